// The main window's views: the window with its own title bar, the root view with its shells
// and page layers, the title bar, the state pill with its list, and the first-run setup.
#pragma once

#include <QWidget>

class QVBoxLayout;

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/controls/menu.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using theme::Pal;

// The main window: no system title bar; closing hides it unless the program is quitting.
class MainWindow : public QWidget {
 public:
  explicit MainWindow(std::shared_ptr<UI> ui);
  std::shared_ptr<UI> ui() const { return ui_; }
  // Lets the next close through (the program quits).
  void setQuitting(bool on) { quitting_ = on; }
  std::function<void(bool)> onShown;  // true when shown, false when hidden
  std::function<void(const QStringList&)> onDrop;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  std::shared_ptr<UI> ui_;
  bool quitting_ = false;
};

// The root view into host (the window, or a bare widget for renders): look key, shells,
// pages, toasts, shortcuts.
void BuildRoot(UI& ui, QWidget* host);
// The window body for one palette.
// Where no shell shows the routes page (not the main shell, not the setup), it gives way to the
// home board with its routes cell open.
void LeaveRoutesPage(UI& ui, const std::string& shell);
QWidget* WindowBody(UI& ui, const Pal& p, QWidget* parent);
// The look key the content is rebuilt on.
std::string LookKey(UI& ui);
// The palette of the current look for a window.
Pal LookPal(UI& ui, QWidget* window);

QWidget* MainPages(UI& ui, const Pal& p, QWidget* parent);
QWidget* PhoneFrame(UI& ui, const Pal& p, QWidget* parent);
QWidget* TitleBar(UI& ui, const Pal& p, QWidget* parent);
// The narrow window's compact bar above the phone shell: dragging it moves the window; it
// holds the window's minimise and close controls.
QWidget* PhoneWindowBar(UI& ui, const Pal& p, QWidget* parent);
QWidget* SettingsButton(UI& ui, const Pal& p, QWidget* parent);
QWidget* StatePill(UI& ui, const Pal& p, QWidget* parent);
QWidget* StateList(UI& ui, const Pal& p, QWidget* parent);
// One entry of the state list (after a hairline when rule), and its calm line (the "off" form
// when off), for other lists of the same lines (the phone's state sheet).
struct StateItem;
QWidget* StateEntry(UI& ui, const Pal& p, QWidget* parent, const StateItem& item, bool rule);
QWidget* StateCalm(UI& ui, const Pal& p, QWidget* parent, bool off);
QWidget* SetupPage(UI& ui, const Pal& p, QWidget* parent);
QWidget* Toaster(UI& ui, const Pal& p, QWidget* parent);
// The import dialog of a dropped backup (shown while drop.open is set).
QWidget* DropDialog(UI& ui, const Pal& p, QWidget* parent);
// The window's dialogs (nearby_dialogs.cpp), bottom to top: a send under way, the quit
// warning, the exit lock's question, a dropped backup's import, the camera, a link's question,
// a send link's confirmation and an incoming offer. Each gives the key of its dialog while its
// state asks for it (empty while it does not); its dialog is built again when the key changes.
// OpenDialog is the topmost one open; DialogFor builds a dialog by its key.
using DialogKey = std::function<std::string(UI&)>;
const std::vector<DialogKey>& DialogKeys();
std::string OpenDialog(UI& ui);
QWidget* DialogFor(UI& ui, const Pal& p, QWidget* parent, const std::string& which);
QWidget* LinkDialog(UI& ui, const Pal& p, QWidget* parent);
// The first exit lock's confirmation, open while lockAsk names a group.
QWidget* LockDialog(UI& ui, const Pal& p, QWidget* parent);
// The dimmed layer (keyed key, into *scrim) and the card of a dialog w wide, as tall as its
// content needs at that width; returns the card's column.
QVBoxLayout* DialogCard(UI& ui, const Pal& p, QWidget* parent, const char* key, int w, controls::Box** scrim);
// Reading QR codes (scan.cpp): the scan button of the add field, its menu's entries, and the
// camera dialog (shown while prov.camOpen is on).
controls::Button* ProvScanBtn(UI& ui, const Pal& p, QWidget* parent);
std::vector<controls::MenuEntry> ProvScanMenu(UI& ui);
QWidget* CameraDialog(UI& ui, const Pal& p, QWidget* parent);
// The view of a screen scan's hint on one display: the codes' frames and labels (and, around a
// lone code, the display dimmed), drawn at opacity shown (0 to 1).
class QRHintView : public QWidget {
 public:
  QRHintView(QWidget* parent, const Pal& p, std::vector<app::Frontend::Display> rects, bool ok);
  void setShown(double t);
  double shown() const { return shown_; }
  // Where the label of code i is drawn.
  QRectF labelRect(size_t i) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Pal pal_;
  std::vector<app::Frontend::Display> rects_;
  bool ok_;
  double shown_ = 0;
  QString label_;
  QFont font_;
};
QWidget* NearbyLinkDialog(UI& ui, const Pal& p, QWidget* parent);
QWidget* NearbyOfferDialog(UI& ui, const Pal& p, QWidget* parent);
// "macOS" for "mac" and so on; "Zorel" for a kind not known here.
std::string KindWord(const std::string& kind);
// The toast of a finished send; empty when it was cancelled.
std::string NearbyOutcome(const std::string& name, const std::string& answer, const Status& st, bool cancelled);
// Placeholder of a screen that is not plugged in yet.
QWidget* PagePlaceholder(UI& ui, const Pal& p, QWidget* parent, const std::string& name);

// ---- state items (pure over the snapshot) ----

struct UpdateLine {
  std::string dot, text, shortText, detail, note, tip;
  int percent = -1;
  bool busy = false;
  bool open = false;
  struct Action {
    std::string key, label, tip;
  };
  std::vector<Action> actions;
};

struct StateItem {
  std::string key, level, shortText, text, detail;
  std::optional<app::Issue> issue;
  std::optional<UpdateLine> up;
};

std::string stateName(const std::string& state);
theme::Color stateColor(const Pal& p, const std::string& state);
theme::Color dotColor(const Pal& p, const std::string& level);
std::vector<StateItem> stateItems(const app::Snapshot& s, const std::optional<UpdateLine>& up);
// The update state as one line of the state list: a found, downloading, ready, failed or
// restarting update, or how the last update restart went; none otherwise.
std::optional<UpdateLine> updateLine(const app::Snapshot& s);
// The update's download progress: a 56 × 3 track filled to percent × 56 / 100 in the accent.
QWidget* updateBar(QWidget* parent, const Pal& p, int percent);

struct PillFace {
  bool progress = false, busy = false;
  int percent = 0;  // the update's progress, 0 to 100, while the face shows it
  std::string word, act;
  int more = 0;
  bool quiet = false;
  theme::Color bg, dot, strong;
  bool operator==(const PillFace&) const = default;
};
// The update record as the pill reads it: status and percent (none when there is none).
struct UpdateRec {
  std::string status;
  int percent = 0;
};
std::string pillProgress(const UpdateRec& u);
PillFace pillFace(const Pal& p, const app::Snapshot& s, const std::optional<UpdateRec>& update,
                  const std::optional<UpdateLine>& up);

// The fingerprints of the state list's entries.
struct StateSaid {
  std::string key, said;
  bool rule = false;
  bool operator==(const StateSaid&) const = default;
};
std::vector<StateSaid> stateSaid(UI& ui, const std::vector<StateItem>& items);
// "%d exits · %s ms on average · %d connections".
std::string calmLine(const app::Snapshot& s, int64_t active);

// What the add text will be added as: the detection error, or the kind's word and its detail
// (all empty for an empty text).
struct DetectLine {
  std::string error, kind, detail;
  bool operator==(const DetectLine&) const = default;
};
DetectLine detectLine(const std::string& input);
std::string provKindWord(const std::string& kind);
std::string provDetectDetail(const std::string& kind, const std::string& text);
// The host of a link: after the first "://", before the next "/".
std::string provHost(const std::string& text);

// Setup colours (background, foreground).
std::pair<theme::Color, theme::Color> setupColors(const Pal& p);

}  // namespace zorel::ui
