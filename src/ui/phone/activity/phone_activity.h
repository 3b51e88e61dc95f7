// The activity page in a narrow window: one page with three tabs (connections, log lines,
// LAN devices) sharing a head, a result line, the tab's list and a dock, plus the sheets of
// a connection, a log line, the address test and the filter. It keeps no state of its own:
// everything lives in the activity screen's shared state (Act(ui)), polled by that screen.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "ui/phone/activity/activity_model.h"
#include "ui/phone/activity/filter_sheet.h"

namespace zorel::ui {

// The whole page, with its sheets mounted (the activity screen's narrow form).
QWidget* actPhonePage(UI& ui, const theme::Pal& p, QWidget* parent);
// The activity tab's body of the phone shell ("phone:activity"): the activity screen, which
// polls as on the desktop and shows the page above while the window is narrow.
QWidget* actPhoneTabBody(UI& ui, const theme::Pal& p, QWidget* parent);
// Lends the narrow form to the activity screen and registers "phone:activity" (done at start;
// tests call it themselves).
void actPhoneRegister();

// ---- pieces ----

QWidget* actPhoneHead(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* actPhoneTabs(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* actPhoneDock(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent);
QWidget* actPhoneLive(UI& ui, const theme::Pal& p, QWidget* parent);
// The chips in force for a source, in a row.
QWidget* actPhoneChipRow(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent);
QWidget* actPhoneSortMark(UI& ui, const theme::Pal& p, QWidget* parent);

// A 14 x 14 dot that breathes (a halo swelling and fading over 1.6 s, 15 frames a second)
// while it is shown and motion is allowed; under the still flag or the skin's still setting it
// is a plain dot and nothing repaints it.
class BreathingDot : public QWidget {
 public:
  BreathingDot(QWidget* parent, theme::Color c, std::function<bool()> still);
  bool ticking() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void sync();
  theme::Color color_;
  std::function<bool()> still_;
  class QTimer* timer_ = nullptr;
};

// ---- the tabs' lists and the sheets ----

QWidget* actPhoneConns(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* actPhoneLogList(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* actPhoneDevList(UI& ui, const theme::Pal& p, QWidget* parent);
// Each mounts its sheet on host and returns it.
QWidget* actPhoneConnSheet(UI& ui, const theme::Pal& p, QWidget* host);
QWidget* actPhoneLogSheet(UI& ui, const theme::Pal& p, QWidget* host);
QWidget* actPhoneTestSheet(UI& ui, const theme::Pal& p, QWidget* host);
QWidget* actPhoneFilterSheet(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* host);
// The bodies of the connection and log-line sheets, on their own (the sheets show them).
QWidget* actPhoneConnBody(UI& ui, const theme::Pal& p, QWidget* parent);
QWidget* actPhoneLogBody(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui
