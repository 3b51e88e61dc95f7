// What the rules tab's three files (rules.cpp, rules_apps.cpp, rules_services.cpp) share: the
// readers of the built routes, the small text, button and glyph widgets, and the tab's pieces
// each file builds for the others. Private to this folder.
#pragma once

#include <QMargins>
#include <QPainter>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "routes/model.h"
#include "routes/route.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"
#include "ui/desktop/routes/rules.h"

class QCheckBox;
class QScrollArea;
class QVBoxLayout;
class QFont;
class QWidget;

namespace zorel::ui {

class UI;

namespace rulesparts {

// rules.cpp: readers of the routes built from the shown settings, the small widgets, the add-rule
// input and the rule rows.
const std::vector<routes::Route>& builtNow(UI& ui);
const std::vector<routes::Route>& built(UI& ui);
std::optional<routes::Route> groupOf(const std::vector<routes::Route>& list, const std::string& id);
std::optional<routes::Service> serviceOf(const std::vector<routes::Route>& list, const std::string& id);
std::string routeName(UI& ui, const std::string& id);
QFont mono(const theme::Pal& p, double size);
controls::Text* Line(QWidget* parent, const theme::Pal& p, controls::TextFn text, double size, controls::ColorFn color,
                     int wrap = 0);
controls::Button* TextBtn(QWidget* parent, const theme::Pal& p, const std::string& key, const std::string& label);
// A note box of the group detail's tabs: 12 px ink2 on fill (hair2, or a tint), padding 9/12,
// rounded by the look; hidden while the text is empty.
QWidget* DetailNote(QWidget* parent, const theme::Pal& p, controls::TextFn text, controls::ColorFn fill);
QCheckBox* Tick(QWidget* parent, const theme::Pal& p, const std::string& label, double size);
QWidget* Mark(QWidget* parent, const std::string& glyph, int size, theme::Color c, const std::string& label);
QWidget* KindMark(QWidget* parent, const std::string& kind, theme::Color c);
QWidget* SourceMark(QWidget* parent, const routes::Service& s, int size, theme::Color c);
void clearInput(RulesUI& r);
void focusRuleField(RulesUI& r);
// The add-rule input's five parts (the input row, the resolve block, the hint line, the
// application note and the conflict panel), added to the service editor's column in order.
void RuleInput(UI& ui, const theme::Pal& p, const routes::Service& service, QWidget* parent, QVBoxLayout* into);
// The service page's side padding: the page's rule lines span it, their content stands inside it.
inline constexpr int kRuleEdge = 24;
// A rule's line (and its edit box) pads its content by this much on each side.
inline constexpr int kRuleLineEdge = 28;
void askDelete(UI& ui, ItemDel d);

struct RuleItem {
  routes::Service s;
  routes::Rule l;
};

QWidget* RuleLine(UI& ui, const theme::Pal& p, const RuleItem& it, QWidget* parent);

// The page chevron: a small arrow that marks a row opening a page (pointing left: back).
class Chev : public QWidget {
 public:
  Chev(QWidget* parent, bool back, theme::Color c) : QWidget(parent), back_(back), c_(c) {
    setFixedSize(6, 10);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(this, controls::A11y::Hidden);  // a mark inside its button or row
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(controls::Q(c_), back_ ? 1.4 : 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    double w = width(), h = height();
    QPointF pts[3] = {back_ ? QPointF(w - 1, 1) : QPointF(1, 1), back_ ? QPointF(1, h / 2) : QPointF(w - 1, h / 2),
                      back_ ? QPointF(w - 1, h - 1) : QPointF(1, h - 1)};
    g.drawPolyline(pts, 3);
  }

 private:
  bool back_;
  theme::Color c_;
};

// rules_apps.cpp: the application rule field.
QWidget* AppsField(UI& ui, const theme::Pal& p, const routes::Service& service, QWidget* parent);

// rules_services.cpp: a service's page, the services list, the item delete confirmation, and a
// scroll area without a frame around content.
QWidget* ServicePage(UI& ui, const theme::Pal& p, const routes::Service& s, QWidget* parent);
QWidget* ServicesList(UI& ui, const theme::Pal& p, const std::string& group, QWidget* parent);
QWidget* ItemDialog(UI& ui, const theme::Pal& p, QWidget* parent);
// A scroll area over content whose bar takes the look's colours.
QScrollArea* Scroll(QWidget* parent, QWidget* content, QMargins m, const theme::Pal& p);

}  // namespace rulesparts
}  // namespace zorel::ui
