// The rules tab of a route group: the services list, a service's page (head with its switch
// and menu, name editor, add-rule input, rule lines with the edit dialog), and the delete
// confirmation of a rule or a service.
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QLinearGradient>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/plan.h"
#include "routes/services.h"
#include "routes/shadow.h"
#include "routes/text.h"
#include "routes/user_rule.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/apps_model.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/picker.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/popover.h"
#include "ui/window/tv_moves.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::ColorFn;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;
using i18n::T;
using theme::Color;
using Pal = theme::Pal;
namespace rm = rulesview;

// The state behind the rules tab is made on first use and then kept in the routes page's own
// state. Callbacks throughout the tab capture the returned reference, so r.rules must not be
// replaced while views built from it are alive.
RulesUI& RulesOf(UI& ui) {
  RoutesUI& r = RoutesOf(ui);
  if (!r.rules) r.rules = std::make_shared<RulesUI>();
  return *r.rules;
}

// Hands out the routes built from the shown settings, keeping the last result beside copies of the
// two inputs it came from. The inputs are compared by value. A changed plan puts a new vector in
// the cache rather than altering the old one, so a caller that keeps the shared pointer goes on
// reading a consistent list.
std::shared_ptr<const std::vector<routes::Route>> BuiltRoutes(UI& ui) {
  settings::Settings s = ui.shownSettings();
  RulesUI& r = RulesOf(ui);
  // Built again only when the plan or the rules changed, not on every snapshot.
  if (!r.builtCache || !r.builtPlan || !(*r.builtPlan == s.Routing) || r.builtRules != s.Rules) {
    r.builtCache = std::make_shared<const std::vector<routes::Route>>(routes::Build(s.Routing, s.Rules));
    r.builtPlan = s.Routing;
    r.builtRules = s.Rules;
  }
  return r.builtCache;
}

// An empty list counts as "no applications" only after at has been set. With at still at its
// default value the answer is false, so a list that was not read yet is not taken for an empty
// one.
bool AppPicker::none() const { return at != std::chrono::steady_clock::time_point{} && apps.Peek().empty(); }

namespace rulesparts {


// Reads the routes without making the calling watch depend on them, for click handlers and for
// one-time building. The reference points into the cache: it holds until a later BuiltRoutes call
// finds changed settings and replaces the vector, so copy what has to outlive a settings change.
const std::vector<routes::Route>& builtNow(UI& ui) { return *kit::Untracked([&] { return BuiltRoutes(ui); }); }

// The tracked twin of builtNow: a watch or rebuild key that calls it runs again when the settings
// behind the routes change. The same limit on the reference's lifetime applies.
const std::vector<routes::Route>& built(UI& ui) { return *BuiltRoutes(ui); }

// Returns a copy, so the group can be kept after the cached routes are rebuilt. An unknown id
// gives nullopt.
std::optional<routes::Route> groupOf(const std::vector<routes::Route>& list, const std::string& id) {
  for (const auto& r : list)
    if (r.ID == id) return r;
  return std::nullopt;
}

// Searches the services of all groups and returns a copy of the first with this id. Callers need
// no group, but they must handle nullopt for a service that has gone.
std::optional<routes::Service> serviceOf(const std::vector<routes::Route>& list, const std::string& id) {
  for (const auto& r : list)
    for (const auto& s : r.Services)
      if (s.ID == id) return s;
  return std::nullopt;
}

// The name is read once, without tracking: a text made from it keeps the old name if the group is
// renamed while the text stands.
std::string routeName(UI& ui, const std::string& id) {
  return kit::Untracked([&] { return ui.route(id).Name; });
}

// The size goes through MakeFont so that it follows the palette's font handling; only the families
// are replaced after that. The style hint lets Qt pick some fixed-width face where none of the
// named ones is installed.
QFont mono(const Pal& p, double size) {
  QFont f = controls::MakeFont(p, FontSpec{size, 400});
  f.setFamilies({"SF Mono", "Menlo", "monospace"});
  f.setStyleHint(QFont::Monospace);
  return f;
}

// A wrap of 0 leaves the text as MakeText made it, and another value is handed to setWrap. The
// text and the colour are functions, so a line can follow signals without being rebuilt.
Text* Line(QWidget* parent, const Pal& p, controls::TextFn text, double size, ColorFn color, int wrap) {
  auto* t = MakeText(parent, p, std::move(text), FontSpec{size, 400}, std::move(color));
  if (wrap) t->setWrap(wrap);
  return t;
}

Button* TextBtn(QWidget* parent, const Pal& p, const std::string& key, const std::string& label) {
  auto* b = controls::Btn(parent, p, label);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  return b;
}

// A check box in the palette's text colour.
QCheckBox* Tick(QWidget* parent, const Pal& p, const std::string& label, double size) {
  auto* t = new QCheckBox(QS(label), parent);
  t->setFont(controls::MakeFont(p, FontSpec{size, 400}));
  QPalette qp = t->palette();
  qp.setColor(QPalette::WindowText, controls::Q(p.ink2));
  qp.setColor(QPalette::Text, controls::Q(p.ink));
  qp.setColor(QPalette::Base, controls::Q(p.card));
  t->setPalette(qp);
  return t;
}


// ---- glyphs ----

class GlyphW : public QWidget {
 public:
  // The name and the colour are fixed at construction. A view whose glyph has to change colour or
  // shape must build a new one, as RuleRow does for a dimmed mark. Mouse events pass through to
  // whatever lies under it, so a glyph in a button does not swallow the click.
  GlyphW(QWidget* parent, std::string name, int size, Color c) : QWidget(parent), name_(std::move(name)), c_(c) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // The paths below are drawn on a grid of 24 by 24 units. At size 14 the factor is 14 / 24,
    // about 0.58, and the 1.8 pen shrinks with it to about 1.05 px, so small glyphs keep their
    // proportions.
    g.scale(width() / 24.0, height() / 24.0);
    g.setPen(QPen(controls::Q(c_), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    QPainterPath path;
    const std::string& n = name_;
    // The empty word is the kind picker's detection choice, so it has a drawing of its own here
    // and must be tested before the final branch, which takes any word not matched.
    if (n.empty()) {  // sparkle with a plus
      path.moveTo(10, 3);
      path.quadTo(11, 9, 17, 10);
      path.quadTo(11, 11, 10, 17);
      path.quadTo(9, 11, 3, 10);
      path.quadTo(9, 9, 10, 3);
      path.moveTo(18, 16);
      path.lineTo(18, 22);
      path.moveTo(15, 19);
      path.lineTo(21, 19);
    } else if (n == "domain") {
      path.addEllipse(QPointF(12, 12), 9, 9);
      path.addEllipse(QPointF(12, 12), 3, 3);
    } else if (n == "keyword") {
      path.moveTo(5, 5);
      path.lineTo(19, 5);
      path.moveTo(12, 5);
      path.lineTo(12, 19);
      path.moveTo(9, 19);
      path.lineTo(15, 19);
    } else if (n == "ip") {
      path.addRect(9, 3, 6, 5);
      path.addRect(3, 16, 6, 5);
      path.addRect(15, 16, 6, 5);
      path.moveTo(12, 8);
      path.lineTo(12, 12);
      path.moveTo(6, 16);
      path.lineTo(6, 12);
      path.lineTo(18, 12);
      path.lineTo(18, 16);
    } else if (n == "geo") {
      path.moveTo(12, 3);
      path.lineTo(21, 8);
      path.lineTo(12, 13);
      path.lineTo(3, 8);
      path.closeSubpath();
      path.moveTo(3, 12.5);
      path.lineTo(12, 17.5);
      path.lineTo(21, 12.5);
      path.moveTo(3, 16.5);
      path.lineTo(12, 21.5);
      path.lineTo(21, 16.5);
    } else if (n == "geoip") {
      path.moveTo(12, 21);
      path.cubicTo(7, 15, 5, 12, 5, 9);
      // The arc's box is centred on (12, 9) with radius 7. Starting at 180 degrees puts it at (5,
      // 9), where the curve before it ends, and the negative sweep runs clockwise over the top to
      // (19, 9), where the next curve begins. Changing one of the three means changing the others.
      path.arcTo(5, 2, 14, 14, 180, -180);
      path.cubicTo(19, 12, 17, 15, 12, 21);
      path.addEllipse(QPointF(12, 9), 2.5, 2.5);
    } else if (n == "port") {
      path.moveTo(9, 3);
      path.lineTo(9, 7);
      path.moveTo(15, 3);
      path.lineTo(15, 7);
      path.addRoundedRect(6, 7, 12, 8, 3, 3);
      path.moveTo(12, 15);
      path.lineTo(12, 21);
    } else if (n == "app") {
      path.addRoundedRect(3, 4, 18, 16, 3, 3);
      path.moveTo(3, 9);
      path.lineTo(21, 9);
      path.addEllipse(QPointF(6.5, 6.5), 0.6, 0.6);
      path.addEllipse(QPointF(9, 6.5), 0.6, 0.6);
    } else if (n == "builtin") {
      path.moveTo(12, 3);
      path.lineTo(20, 7.5);
      path.lineTo(20, 16.5);
      path.lineTo(12, 21);
      path.lineTo(4, 16.5);
      path.lineTo(4, 7.5);
      path.closeSubpath();
      path.moveTo(4, 7.5);
      path.lineTo(12, 12);
      path.lineTo(20, 7.5);
      path.moveTo(12, 12);
      path.lineTo(12, 21);
    } else if (n == "set") {
      // Two capsules, from 2.5 to 13.5 and from 10.5 to 21.5, overlap by 3 units in the middle and
      // so read as linked.
      path.addRoundedRect(2.5, 8.5, 11, 7, 3.5, 3.5);
      path.addRoundedRect(10.5, 8.5, 11, 7, 3.5, 3.5);
    } else if (n == "mine") {
      path.addEllipse(QPointF(12, 8), 4, 4);
      path.moveTo(4, 21);
      path.cubicTo(4, 15, 20, 15, 20, 21);
    } else if (n == "custom") {
      path.moveTo(4, 20);
      path.lineTo(5, 15);
      path.lineTo(16, 4);
      path.lineTo(20, 8);
      path.lineTo(9, 19);
      path.closeSubpath();
      path.moveTo(13, 7);
      path.lineTo(17, 11);
    } else {  // the globe ("suffix" and any other word)
      path.addEllipse(QPointF(12, 12), 9, 9);
      path.moveTo(3, 12);
      path.lineTo(21, 12);
      path.moveTo(12, 3);
      path.quadTo(17, 12, 12, 21);
      path.quadTo(7, 12, 12, 3);
    }
    g.drawPath(path);
  }

 private:
  std::string name_;
  Color c_;
};

// The label is both the accessible name and the tip, so the meaning of the picture is also there
// in words. KindMark and SourceMark differ only in where they take the glyph and the label from.
QWidget* Mark(QWidget* parent, const std::string& glyph, int size, Color c, const std::string& label) {
  auto* w = Glyph(parent, glyph, size, c);
  w->setAccessibleName(QS(label));
  kit::SetRole(w, QAccessible::Graphic);
  kit::SetTip(w, label);
  return w;
}

QWidget* KindMark(QWidget* parent, const std::string& kind, Color c) {
  return Mark(parent, kind, 14, c, routes::KindName(kind));
}

QWidget* SourceMark(QWidget* parent, const routes::Service& s, int size, Color c) {
  auto src = rm::serviceSource(s);
  return Mark(parent, src.glyph, size, c, src.label);
}

// ---- the kind picker ----

// A 1-px line along a widget's right edge, kept there as the widget is resized.
struct RightLine : QObject {
  QWidget* line;
  // The host is the QObject parent, so the object is deleted with it and the caller may drop the
  // pointer returned by new.
  RightLine(QWidget* host, const Pal& p) : QObject(host) {
    auto* b = new Box(host);
    b->setObjectName("kind-line");
    b->look.fill = controls::Fixed(p.hair);
    b->follow();
    b->setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(b, controls::A11y::Hidden);
    line = b;
    host->installEventFilter(this);
  }
  // The line is in no layout, so it is placed by hand: on a host 120 px wide it sits at x 119, 1
  // px wide. Show is handled along with Resize so that it is placed when the host first appears,
  // and raise keeps it above children added later. The event is passed on, not consumed.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
      auto* host = static_cast<QWidget*>(o);
      line->setGeometry(host->width() - 1, 0, 1, host->height());
      line->raise();
    }
    return QObject::eventFilter(o, e);
  }
};

// One picker in two forms: inside the add-rule box it is a borderless segment at the field's left,
// in the edit dialog a framed control 140 px wide. It holds kind as a bare pointer, so the signal
// must outlive the button. onChange runs after the new kind is set, and only for a choice made in
// the menu; the correction of an unoffered word below does not call it.
Button* KindPicker(QWidget* parent, const Pal& p, kit::Signal<std::string>* kind, bool inBox,
                   std::function<void()> onChange) {
  auto* b = new Button(parent);
  b->setObjectName(inBox ? "kind" : "edit-kind");
  b->setAccessibleName(QS(std::string(T("匹配方式", "Match"))));
  if (inBox) {
    b->rest.fill = controls::Fixed(p.hair2);
    b->hover.fill = controls::Fixed(p.hover);
    b->press.fill = controls::Fixed(p.hair);
    b->hasHover = b->hasPress = true;
    b->ring = [p] { return p.accLine(); };
  } else {
    controls::CtlFrame(b, p, 0, 32);
    b->setFixedWidth(140);
  }
  // CtlFrame is expected to have given the button a horizontal layout, which the cast relies on.
  // In the box form the button has none yet and row makes it.
  QHBoxLayout* l = inBox ? b->row(6, QMargins(10, 0, 8, 0)) : static_cast<QHBoxLayout*>(b->layout());
  if (!inBox) {
    // The frame's own padding on the left, 10 on the right by the chevron.
    l->setSpacing(6);
    QMargins m = l->contentsMargins();
    m.setRight(10);
    l->setContentsMargins(m);
  }
  // A word the picker does not offer becomes detection.
  kit::Watch(b, [kind] {
    std::string k = kind->Get();
    if (rm::offeredKind(k) != k) kind->Set("");
  });
  // A glyph cannot change once made, so it is rebuilt for each kind. The fixed 14 px size of the
  // region round it keeps the word beside it from shifting during the swap.
  auto* icon = kit::Rebuild<std::string>(
      b, [kind] { return kind->Get(); },
      [kind, p](QWidget* at) -> QWidget* { return Glyph(at, kind->Peek(), 14, p.ink2); });
  icon->setFixedSize(14, 14);
  l->addWidget(icon);
  auto* word = controls::WordOf(b, p, [kind] { return rm::kindLabel(kind->Get()); }, FontSpec{12.5, 400}, controls::Fixed(p.ink));
  // In the dialog the button's width is fixed, so the word takes the slack and pushes the chevron
  // to the right edge. In the box the button is as wide as its content and has no slack to give
  // away.
  l->addWidget(word, inBox ? 0 : 1);
  l->addWidget(controls::Chevron(b, [] { return false; }, controls::Fixed(p.mute)));
  if (inBox) {
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The hairline that parts the picker from the text of the field it sits in.
    new RightLine(b, p);
  }
  b->follow();
  // The entries are made at click time, so the radio mark shows the kind as it is now. The empty
  // kind has no word to build a key from and gets "kind-detect".
  QObject::connect(b, &QAbstractButton::clicked, b, [b, p, kind, onChange] {
    std::vector<controls::MenuEntry> entries;
    auto kinds = rm::routeKinds();
    std::string now = kind->Peek();
    for (const auto& k : kinds)
      entries.push_back(controls::MenuRadio("kind-" + (k.empty() ? std::string("detect") : k), rm::kindLabel(k), k == now,
                                            [kind, k, onChange] {
                                              // The kind already chosen changes nothing.
                                              if (kind->Peek() == k) return;
                                              kind->Set(k);
                                              if (onChange) onChange();
                                            }));
    auto* m = new controls::PopMenu(b, p, entries, 220);
    m->open();
  });
  return b;
}

// ---- the add-rule input ----

rm::AddInput addInput(UI& ui, RulesUI& r, const routes::Service& service) {
  // Gathers the input's signals into one value for rm::addView. They are read with Get, so a watch
  // that calls this runs again on a change to any of them, while a one-time caller such as doAdd
  // wraps the call in Untracked.
  rm::AddInput in;
  in.kind = r.kind.Get();
  in.rule = r.rule.Get();
  in.ruleErr = r.ruleErr.Get();
  in.resolve = r.resolve.Get();
  in.apps = r.apps.Get();
  std::string added = r.added.Get();
  if (!added.empty()) {
    // The order may not have been worked out yet. Until it has, addedWord stays empty, and a
    // tracked caller fills it in when the order arrives.
    auto o = r.order.Get();
    if (o) in.addedWord = rm::addedWord(*o, added, builtNow(ui));
  }
  in.findProcessOff = ui.shownSettings().FindProcess == "off";
  in.appsUnknown = ui.tick.Get()->AppsUnknown;
  (void)r.picker.apps.Get();
  // none() only peeks at the list, so the discarded Get just before is what makes a tracked caller
  // run again when the applications change.
  in.noApps = r.picker.none();
  (void)service;
  return in;
}

// Drops what the last attempt said but keeps what was typed. Used where the text itself stays
// valid, such as after a change of kind; clearRuleDraft is the wider reset.
void clearInput(RulesUI& r) {
  r.ruleErr.Set("");
  r.conflict.Set(nullptr);
  r.added.Set("");
}

void focusRuleField(RulesUI& r) {
  if (r.ruleEl) r.ruleEl->setFocus();
}

// Shared by the Add button and the Enter key. Enter does not pass through the button's off state,
// so canAdd is tested again here. There are three ends: a rule this service already holds sets the
// error text, one held elsewhere opens the conflict panel, and otherwise the rule is written. In
// the first two the settings and the typed text stay as they are.
void doAdd(UI& ui, const routes::Service& service) {
  RulesUI& r = RulesOf(ui);
  rm::AddView v = kit::Untracked([&] { return rm::addView(addInput(ui, r, service), service); });
  if (!v.canAdd) return;
  if (v.isApp) {
    addApps(ui, service, kit::Untracked([&] { return r.apps.Get(); }));
    return;
  }
  // For anything but applications, canAdd is taken to mean that the text parsed, so parsed is read
  // without a test of its own.
  routes::UserRule rule = *v.parsed;
  r.ruleErr.Set("");
  r.conflict.Set(nullptr);
  auto o = rm::addOutcome(builtNow(ui), service.ID, rule);
  if (o.kind == rm::AddOutcome::Here) {
    r.ruleErr.Set(rm::alreadyHere());
    return;
  }
  if (o.kind == rm::AddOutcome::Conflict) {
    // The panel gets its own copy of the rule and of the present holder, so its button still moves
    // the rule the panel describes, not whatever the field says by then.
    r.conflict.Set(std::make_shared<const RuleConflict>(RuleConflict{rule, *o.holder}));
    return;
  }
  setRule(ui, false, rule);
  // The field is emptied before the added mark is set, and the focus goes back to it so that
  // several rules can be typed in a row. The kind and the resolve choice are left as they were for
  // the next one.
  r.rule.Set("");
  r.added.Set(rm::addedKey(service.ID, rule));
  focusRuleField(r);
}

QWidget* AppsField(UI& ui, const Pal& p, const routes::Service& service, QWidget* parent);

// Builds the row with the kind picker, field and Add button, then the resolve block, the hint, the
// application note and the conflict panel. They do not talk to each other: each reads the signals
// in RulesUI, and writes there what the others need. The widgets belong to parent, while into only
// lays them out.
void RuleInput(UI& ui, const Pal& p, const routes::Service& service, QWidget* parent, QVBoxLayout* into) {
  RulesUI& r = RulesOf(ui);
  QWidget* w = parent;
  QVBoxLayout* col = into;
  // The button, the hint and the resolve block all ask this one function and so cannot disagree on
  // whether the input may be added. The service is captured by value: a later change to it is not
  // seen here until the input is built again.
  auto view = [&ui, &r, service] { return rm::addView(addInput(ui, r, service), service); };
  // The input row.
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* box = new Box(w);
  box->setObjectName("rule-box");
  box->setFixedHeight(32);
  // The box may shrink to nothing on a narrow editor: the Add button stays in view.
  box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  box->setMinimumWidth(0);
  box->look.fill = controls::Fixed(p.card);
  // A text field's hover and focus look: the pointer over the box, the focus in its field.
  auto* looks = new controls::FieldLooks(box);
  box->installEventFilter(looks);
  box->look.border = [&r, p, looks] {
    // With applications there is no text field to hold the focus, so their open list lights the
    // border in its place.
    if (looks->focus.Get() || (r.kind.Get() == "app" && r.appsOpen.Get())) return p.accLine();
    return looks->over.Get() ? p.mute : p.hair;
  };
  box->look.radius = p.r(7);
  box->follow();
  // While the field has the focus, the soft ring round the box as well.
  auto* ring = controls::OuterRing::WhereRoom(box, p, p.r(7));
  // The ring is held weakly because the watch lives as long as the box, not the ring.
  kit::Watch(box, [ring = QPointer<controls::OuterRing>(ring), looks] {
    if (ring) ring->setOn(looks->focus.Get());
  });
  auto* bl = box->row(0);
  // Another kind reads the typed value another way; the value itself stays.
  bl->addWidget(KindPicker(box, p, &r.kind, true, [&r] { clearInput(r); }));
  // The key is whether the kind is "app", not the kind itself. Switching from one typed kind to
  // another thus keeps the same field with its caret, and only the placeholder changes.
  auto* inner = kit::Rebuild<bool>(
      box, [&r] { return r.kind.Get() == "app"; },
      [&ui, &r, p, service, looks](QWidget* at) -> QWidget* {
        // The field being replaced may go while it has the focus, without a focus-out reaching the
        // filter. Clearing the flag by hand keeps the border and the ring from staying lit.
        looks->focus.Set(false);
        if (r.kind.Peek() == "app") return AppsField(ui, p, service, at);
        auto* f = new QLineEdit(at);
        f->setObjectName("rule");
        f->installEventFilter(looks);
        f->setAccessibleName(QS(std::string(T("新规则", "New rule"))));
        f->setFrame(false);
        f->setFont(mono(p, 12.5));
        f->setTextMargins(9, 0, 9, 0);
        QPalette qp = f->palette();
        qp.setColor(QPalette::Base, controls::Q(p.card));
        qp.setColor(QPalette::Text, controls::Q(p.ink));
        qp.setColor(QPalette::PlaceholderText, controls::Q(p.faint));
        f->setPalette(qp);
        f->setText(QS(r.rule.Peek()));
        kit::Watch(f, [f, &r] {
          f->setPlaceholderText(QS(rm::rulePlaceholder(r.kind.Get())));
          // The comparison matters while typing: the edit writes the signal, which runs this
          // watch, and setText on an unchanged text would throw the caret to the end and clear the
          // undo history.
          QString want = QS(r.rule.Get());
          if (f->text() != want) f->setText(want);
        });
        // textEdited fires for the user's edits and not for setText. With textChanged, the
        // emptying of the field after an add would come back through here and could wipe the
        // messages that doAdd manages.
        QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) {
          r.rule.Set(s.toStdString());
          clearInput(r);
        });
        QObject::connect(f, &QLineEdit::returnPressed, f, [&ui, service] { doAdd(ui, service); });
        // focusRuleField finds the field through this pointer, so each newly built field has to
        // record itself.
        r.ruleEl = f;
        return f;
      });
  bl->addWidget(inner, 1);
  row->addWidget(box, 1);
  auto* add = controls::MakeButton(w, p, std::string(T("添加", "Add")), 0, 32);
  add->setObjectName("add");
  kit::Watch(add, [add, view] { add->setOff(!view().canAdd); });
  QObject::connect(add, &QAbstractButton::clicked, add, [&ui, service] { doAdd(ui, service); });
  row->addWidget(add);
  col->addLayout(row);
  // The resolve block.
  auto* res = new QWidget(w);
  res->setObjectName("resolve");
  auto* rl = new QVBoxLayout(res);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(2);
  auto* tick = Tick(res, p, rm::resolveWord(), 12);
  tick->setObjectName("resolve-box");
  // The box and the signal write to each other. This settles after one round, because toggled is
  // emitted only when the checked state really changes.
  kit::Watch(tick, [tick, &r] { tick->setChecked(r.resolve.Get()); });
  QObject::connect(tick, &QCheckBox::toggled, tick, [&r](bool on) { r.resolve.Set(on); });
  rl->addWidget(tick);
  auto* note = Line(res, p, [] { return rm::resolveNote(); }, 11.5, controls::Fixed(p.faint), 4);
  rl->addWidget(note);
  // The two visibilities are separate: the whole block goes when the kind of rule has nothing to
  // resolve, and within a visible block the note may still be hidden.
  kit::Watch(res, [res, note, view] {
    rm::AddView v = view();
    res->setVisible(v.resolveOffered);
    note->setVisible(v.showResolveNote);
  });
  col->addWidget(res);
  // The hint line.
  auto* hint = Line(
      w, p, [view] { return view().hint; }, 11.5, ColorFn([view, p] {
        // emph wins over strong: with both set the hint takes the signal colour, with strong alone
        // the second ink, and with neither the faint one.
        rm::AddView v = view();
        return v.emph ? p.signal : v.strong ? p.ink2 : p.faint;
      }),
      4);
  hint->setObjectName("rule-hint");
  col->addWidget(hint);
  // The application note: for the first chosen app that has one.
  auto* appNote = kit::Rebuild<std::string>(
      w,
      [&r] {
        // The key is the note's text itself, so choosing another application that leads to the
        // same note does not rebuild the panel.
        if (r.kind.Get() != "app") return std::string();
        for (const auto& name : r.apps.Get())
          if (std::string note = routes::AppNote(name); !note.empty()) return note;
        return std::string();
      },
      [&r, p](QWidget* at) -> QWidget* {
        std::string note;
        kit::Untracked([&] {
          if (r.kind.Peek() != "app") return 0;
          // note is overwritten for each name, and the loop stops at the first that is not empty.
          // When no application has one, it ends up holding the last, empty answer, and the
          // builder then shows nothing.
          for (const auto& name : r.apps.Peek())
            if (note = routes::AppNote(name); !note.empty()) break;
          return 0;
        });
        if (note.empty()) return nullptr;
        auto* row = new Box(at);
        row->setObjectName("app-note");
        row->look.fill = controls::Fixed(p.hair2);
        row->look.radius = p.r(8);
        auto* nl = row->row(10, QMargins(10, 7, 10, 7));
        nl->addWidget(Line(row, p, [note] { return note; }, 12, controls::Fixed(p.ink), 4), 1);
        return row;
      });
  appNote->setObjectName("app-note-at");
  col->addWidget(appNote);
  // The conflict panel.
  auto* conflict = kit::Rebuild<std::shared_ptr<const RuleConflict>>(
      w, [&r] { return r.conflict.Get(); },
      [&ui, &r, p, service](QWidget* at) -> QWidget* {
        auto c = r.conflict.Peek();
        if (!c) return nullptr;
        auto* panel = new Box(at);
        panel->setObjectName("conflict");
        panel->look.fill = controls::Fixed(p.hair2);
        panel->look.radius = p.r(8);
        auto* pl = panel->row(10, QMargins(10, 7, 10, 7));
        std::string text = rm::conflictText(c->rule, routeName(ui, c->from.Group), c->from);
        auto* t = Line(panel, p, [text] { return text; }, 12, controls::Fixed(p.ink), 3);
        pl->addWidget(t, 1);
        auto* move = TextBtn(panel, p, "move-here", std::string(T("移过来", "Move it here")));
        // Moving is an ordinary setRule with the rule that was refused: the claim made there
        // settles the former holder, and no removal is sent from here. What follows is the ending
        // of a plain add.
        QObject::connect(move, &QAbstractButton::clicked, move, [&ui, &r, c, service] {
          setRule(ui, false, c->rule);
          r.rule.Set("");
          r.conflict.Set(nullptr);
          r.added.Set(rm::addedKey(service.ID, c->rule));
          focusRuleField(r);
        });
        pl->addWidget(move);
        auto* cancel = TextBtn(panel, p, "cancel-move", std::string(T("取消", "Cancel")));
        QObject::connect(cancel, &QAbstractButton::clicked, cancel, [&r] { r.conflict.Set(nullptr); });
        pl->addWidget(cancel);
        return panel;
      });
  col->addWidget(conflict);
}

// ---- rule lines and the edit dialog ----

bool dimmed(UI& ui, const RuleItem& it) {
  // A rule is drawn faint when it or its whole service is off, or when the order lists it as
  // shadowed under its service id and text. Without an order yet, only the switches count. The
  // order is read with Get, so the rows change by themselves when it arrives.
  if (it.l.Off || it.s.Off) return true;
  auto o = RulesOf(ui).order.Get();
  return o && o->shadows.count(routes::ShadowKey(it.s.ID, it.l.Text));
}

// A built-in rule has no entry in s.Rules, so its setting goes into the plan under the service id
// and the rule's text. One of the user's rules is replaced by a copy with the new flag, and the
// follow-up hands that copy to reroute with its group.
void setResolve(UI& ui, bool on, const RuleItem& it) {
  if (it.l.Builtin) {
    std::string id = it.s.ID, text = it.l.Text;
    ui.changeRouting([id, text, on](settings::Settings& s) { s.Routing.SetResolve(id, text, on); });
    return;
  }
  routes::UserRule old = routes::User(it.l, it.s);
  routes::UserRule next = old;
  next.Resolve = on;
  auto actions = ui.app;
  ui.changeRouting([old, next](settings::Settings& s) { s.Rules = routes::Edit(s.Rules, old, next); },
                   [actions, next] {
                     if (actions && actions->reroute) actions->reroute(next.Route, {next});
                   });
}

// Enter in the field calls this too, so canSave is tested again whatever the Save button shows. A
// refusal leaves the editor open with its reason. Otherwise the editor is closed first and the
// change goes out with copies of both rules, since the follow-up may need them after the row is
// gone.
void saveEdit(UI& ui, const RuleItem& it) {
  RulesUI& r = RulesOf(ui);
  routes::UserRule old = routes::User(it.l, it.s);
  rm::EditView v = kit::Untracked([&] {
    return rm::editView({r.editVal.Get(), r.editKind.Get(), r.editRoute.Get(), r.editErr.Get(), old});
  });
  if (!v.canSave) return;
  routes::UserRule next = *v.parsed;
  r.editErr.Set("");
  std::string refusal = rm::editRefusal(builtNow(ui), it.s, old, next, [&ui](const std::string& id) { return routeName(ui, id); });
  if (!refusal.empty()) {
    r.editErr.Set(refusal);
    return;
  }
  r.editing.Set("");
  auto actions = ui.app;
  ui.changeRouting([old, next](settings::Settings& s) { s.Rules = routes::Edit(s.Rules, old, next); },
                   [actions, old, next] {
                     if (!actions || !actions->reroute) return;
                     // The old rule is sent with the empty route, as setRule does for a removal,
                     // and the new one after it with its group. Both are needed because an edit
                     // may change what the rule matches as well as where it goes.
                     actions->reroute("", {old});
                     actions->reroute(next.Route, {next});
                   });
}

// The editor that stands in a rule's line. Its draft is in the edit signals of RulesUI, which the
// row's Edit button fills before this is built. The rule as it was is taken from it at build time,
// and saving replaces exactly that one.
QWidget* RuleEdit(UI& ui, const Pal& p, const RuleItem& it, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  routes::UserRule old = routes::User(it.l, it.s);
  auto* w = new Box(parent);
  w->setObjectName(QS(it.l.Text));
  // The box spans the page's padding as a rule's line does; the column and the line under it
  // keep inside that padding.
  auto* outer = w->column(0, QMargins(kRuleLineEdge, 0, kRuleLineEdge, 0));
  auto* col = new QVBoxLayout();
  col->setContentsMargins(0, 6, 0, 6);
  col->setSpacing(4);
  outer->addLayout(col);
  // Leaving this way does the same as Cancel: the line turns back into a row and the error is
  // dropped. The other draft values may stay, as the next Edit click overwrites them.
  ui.escAway(w, [&r] {
    r.editing.Set("");
    r.editErr.Set("");
  });
  auto view = [&r, old] { return rm::editView({r.editVal.Get(), r.editKind.Get(), r.editRoute.Get(), r.editErr.Get(), old}); };
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* f = new controls::Field(w, p, 32);
  f->setObjectName("edit");
  f->setAccessibleName(QS(std::string(T("编辑规则", "Edit rule"))));
  f->setFont(mono(p, 12.5));
  // A single fill from the draft. After this, text flows from the field to the signal and not
  // back, so the caret is not disturbed while typing.
  f->setText(QS(r.editVal.Peek()));
  QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) {
    r.editVal.Set(s.toStdString());
    r.editErr.Set("");
  });
  QObject::connect(f, &QLineEdit::returnPressed, f, [&ui, it] { saveEdit(ui, it); });
  f->setError([view] { return view().inError; });
  // At this point the editor is still being built and not yet in place, so the focus is asked for
  // on a later turn of the loop. By then the editor may be gone already, hence the weak pointer.
  kit::Post([f = QPointer<QWidget>(f)] {
    if (f) f->setFocus();
  });
  row->addWidget(f, 1);
  row->addWidget(KindPicker(w, p, &r.editKind, false, [&r] { r.editErr.Set(""); }));
  row->addWidget(Line(w, p, [] { return std::string(T("走", "via")); }, 12, controls::Fixed(p.mute)));
  // Two lists of equal order: names in first, ids in second. Both the button's text and its menu
  // match them by index. They are taken when the editor opens, so a group added later is not
  // offered until it is opened again.
  auto choices = rm::groupChoices(builtNow(ui), it.s.Group);
  auto* route = controls::SelectBtn(
      w, p,
      [&r, choices] {
        // The draft holds an id, so its name is looked up by position: if it equals second[2],
        // first[2] is shown. An id that is not among the choices falls back to the first name, and
        // an empty list gives an empty text.
        std::string now = r.editRoute.Get();
        for (size_t i = 0; i < choices.second.size(); ++i)
          if (choices.second[i] == now) return choices.first[i];
        return choices.first.empty() ? std::string() : choices.first[0];
      },
      [] { return false; }, 32);
  route->setObjectName("route");
  route->setAccessibleName(QS(std::string(T("路由组", "Route group"))));
  route->setFixedWidth(130);
  QObject::connect(route, &QAbstractButton::clicked, route, [&r, route, p, choices] {
    std::vector<controls::MenuEntry> entries;
    for (size_t i = 0; i < choices.second.size(); ++i) {
      std::string id = choices.second[i];
      entries.push_back(controls::MenuCheck("to-" + id, choices.first[i], id == r.editRoute.Peek(), [&r, id] {
        r.editRoute.Set(id);
        r.editErr.Set("");
      }));
    }
    (new controls::PopMenu(route, p, entries, 240))->open();
  });
  row->addWidget(route);
  auto* save = controls::MakeButton(w, p, std::string(T("保存", "Save")), 1, 32);
  save->setObjectName("save");
  kit::Watch(save, [save, view] { save->setOff(!view().canSave); });
  QObject::connect(save, &QAbstractButton::clicked, save, [&ui, it] { saveEdit(ui, it); });
  row->addWidget(save);
  auto* cancel = controls::MakeButton(w, p, std::string(T("取消", "Cancel")), 0, 32);
  cancel->setObjectName("cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [&r] {
    r.editing.Set("");
    r.editErr.Set("");
  });
  row->addWidget(cancel);
  col->addLayout(row);
  auto* note = Line(
      w, p, [view] { return view().note; }, 11.5, ColorFn([view, p] { return view().noteErr ? p.signal : p.ink2; }), 3);
  note->setObjectName("edit-note");
  // Hidden, not just empty, so that it takes no height in the column.
  kit::Watch(note, [note, view] { note->setVisible(!view().note.empty()); });
  col->addWidget(note);
  auto* bar = new Box(w);
  bar->setObjectName("edit-line");
  bar->setFixedHeight(1);
  bar->look.fill = controls::Fixed(p.hair2);
  bar->follow();
  outer->addWidget(bar);
  return w;
}

// The item is stored before the dialog opens, since the dialog reads it from there. Setting the
// signal to false first makes the true a fresh change even when a dialog is already open for
// another item.
void askDelete(UI& ui, ItemDel d) {
  RulesUI& r = RulesOf(ui);
  r.itemDel = std::move(d);
  r.itemOpen.Set(false);
  r.itemOpen.Set(true);
}

// One rule's line at rest. Its texts and ticks come from the copy in it and stay as built; only
// the dimming follows signals. A built-in rule gets a toggle and returns early, because it can be
// switched off but neither edited nor deleted.
QWidget* RuleRow(UI& ui, const Pal& p, const RuleItem& it, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 5, 0, 5);
  row->setSpacing(10);
  Pal pc = p;
  UI* u = &ui;
  auto color = [u, it, pc](Color on) { return ColorFn([u, it, pc, on] { return dimmed(*u, it) ? pc.faint : on; }); };
  // A glyph keeps the colour it was made with, so the mark is rebuilt when the dimming flips,
  // while the text beside it merely asks its colour function again.
  auto* mark = kit::Rebuild<bool>(
      w, [u, it] { return dimmed(*u, it); },
      [u, it, pc](QWidget* at) -> QWidget* { return KindMark(at, it.l.Kind, dimmed(*u, it) ? pc.faint : pc.mute); });
  mark->setFixedSize(14, 14);
  row->addWidget(mark);
  auto* val = MakeText(w, p, it.l.Shown(), FontSpec{12.5, 400}, color(p.ink));
  val->setFont(mono(p, 12.5));
  val->setObjectName("rule-value");
  // Without this a long value would claim its full width and push the buttons out of a narrow row.
  val->setMinimumWidth(0);
  row->addWidget(val, 1);
  if (!it.l.Builtin) {
    routes::UserRule u2 = routes::User(it.l, it.s);
    // These two kinds name a list in the geo data instead of spelling out what they match, so they
    // alone can point at a list that is not there.
    if ((u2.Kind == "geo" || u2.Kind == "geoip") && u2.Unlisted())
      row->addWidget(Line(w, p, [] { return std::string(T("数据里没有这个列表，未生效", "Not in the data: not in use")); }, 11,
                          controls::Fixed(p.signal)));
  }
  // Resolving a name to an address matters only for rules that match on addresses, so the other
  // kinds get no tick.
  if (it.l.Kind == "ip" || it.l.Kind == "geoip") {
    auto* tick = Tick(w, p, rm::resolveWord(), 11);
    tick->setObjectName("r");
    // Set before the signal is connected: the other way round, merely building a row with the
    // option on would write the settings.
    tick->setChecked(it.l.Resolve);
    QObject::connect(tick, &QCheckBox::toggled, tick, [u, it](bool on) { setResolve(*u, on, it); });
    row->addWidget(tick);
  }
  if (it.l.Builtin) {
    auto* b = TextBtn(w, p, "toggle", std::string(it.l.Off ? T("启用", "Turn on") : T("停用", "Turn off")));
    b->setAccessibleName(QS(Sprintf(it.l.Off ? T("启用规则 %s", "Turn on rule %s") : T("停用规则 %s", "Turn off rule %s"),
                                    it.l.Shown())));
    std::string id = it.s.ID, text = it.l.Text;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, text] {
      u->changeRouting([id, text](settings::Settings& s) { s.Routing.ToggleRule(id, text); });
    });
    row->addWidget(b);
    return w;
  }
  auto kinds = rm::routeKinds();
  // Editing is offered only for kinds the picker lists. For another kind the picker in the editor
  // would reset the word to detection as soon as it was built and so change the rule's meaning.
  // Such a rule can still be deleted.
  if (!it.l.Kind.empty() && std::find(kinds.begin(), kinds.end(), it.l.Kind) != kinds.end()) {
    auto* edit = TextBtn(w, p, "edit", std::string(T("编辑", "Edit")));
    // Every rule row has these buttons: their names carry the rule, so a screen reader tells
    // them apart.
    edit->setAccessibleName(QS(Sprintf(T("编辑规则 %s", "Edit rule %s"), it.l.Shown())));
    edit->setAccessibleDescription(QS(it.l.Shown()));
    // editing is set last because it is what turns the line into an editor, and the editor's field
    // reads editVal once while being built. Set first, it would open with the draft of the
    // previous edit.
    QObject::connect(edit, &QAbstractButton::clicked, edit, [u, it] {
      RulesUI& r = RulesOf(*u);
      r.editVal.Set(it.l.Value);
      r.editKind.Set(it.l.Kind);
      r.editRoute.Set(it.s.Group);
      r.editErr.Set("");
      r.editing.Set(it.l.Text);
    });
    row->addWidget(edit);
  }
  auto* del = TextBtn(w, p, "delete", std::string(T("删除", "Delete")));
  del->setAccessibleName(QS(Sprintf(T("删除规则 %s", "Delete rule %s"), it.l.Shown())));
  del->setAccessibleDescription(QS(it.l.Shown()));
  QObject::connect(del, &QAbstractButton::clicked, del, [u, it] {
    askDelete(*u, ItemDel{"", routes::User(it.l, it.s), it.l.Shown(), routes::ServiceTitle(it.s)});
  });
  row->addWidget(del);
  return w;
}

// Switches one line between its row and its editor. The open editor is named by the rule's text in
// a single signal, so opening another rule closes the first. The key is a bool, so of all the
// lines only the two that flip are rebuilt. A built-in rule with the same text as the one being
// edited stays a row.
QWidget* RuleLine(UI& ui, const Pal& p, const RuleItem& it, QWidget* parent) {
  UI* u = &ui;
  auto* region = kit::Rebuild<bool>(
      parent, [u, it] { return !it.l.Builtin && RulesOf(*u).editing.Get() == it.l.Text; },
      [u, it, p](QWidget* at) -> QWidget* {
        if (!it.l.Builtin && RulesOf(*u).editing.Peek() == it.l.Text) return RuleEdit(*u, p, it, at);
        auto* frame = new Box(at);
        frame->setObjectName(QS(it.l.Text));
        // The frame spans the page's padding, so the line under it runs edge to edge.
        auto* outer = frame->column(0);
        auto* col = new QVBoxLayout();
        col->setContentsMargins(kRuleLineEdge, 0, kRuleLineEdge, 0);
        col->setSpacing(0);
        outer->addLayout(col);
        col->addWidget(RuleRow(*u, p, it, frame));
        // Worked out anew from the current order at each read. Before there is an order the note
        // is empty, and the watch below hides its line.
        auto note = [u, it] {
          auto o = RulesOf(*u).order.Get();
          if (!o) return rm::OrderNote{};
          return rm::ruleOrderNote(*o, it.s, it.l, builtNow(*u));
        };
        auto* n = MakeText(frame, p, [note] { return note().text; }, FontSpec{11, 400},
                           ColorFn([note, p] { return note().strong ? p.signal : p.mute; }));
        n->setWrap(3);
        n->setObjectName("order-note");
        kit::Watch(n, [n, note] { n->setVisible(!note().text.empty()); });
        col->addWidget(n);
        auto* line = new Box(frame);
        line->setObjectName("rule-line");
        line->setFixedHeight(1);
        line->look.fill = controls::Fixed(p.hair2);
        outer->addWidget(line);
        return frame;
      });
  return region;
}

}  // namespace rulesparts

using namespace rulesparts;


QWidget* Glyph(QWidget* parent, const std::string& name, int size, theme::Color color) {
  return new GlyphW(parent, name, size, color);
}

// ---- operations ----

void clearRuleDraft(UI& ui) {
  // Clears what belongs to the service being left: the typed rule with its messages, the open rule
  // editor and the name editor. The kind and the chosen applications are not touched.
  RulesUI& r = RulesOf(ui);
  r.rule.Set("");
  r.ruleErr.Set("");
  r.added.Set("");
  r.conflict.Set(nullptr);
  r.resolve.Set(false);
  r.editing.Set("");
  r.editErr.Set("");
  r.snameOf.Set("");
  r.snameErr.Set("");
}

// Opening a service is just a change of this signal: the watch in RulesTab sees it and slides the
// page in. The draft is cleared so that text typed on one service's page does not turn up on
// another's.
void pushService(UI& ui, const std::string& id) {
  RoutesOf(ui).svc.Set(id);
  clearRuleDraft(ui);
}

void popService(UI& ui) {
  // With no service open this returns before the clearing, so a needless call changes nothing.
  if (kit::Untracked([&] { return RoutesOf(ui).svc.Get(); }).empty()) return;
  RoutesOf(ui).svc.Set("");
  clearRuleDraft(ui);
}

// The single way to write or remove a rule from these views. Removing skips the claim. For adding,
// Claim gets the rules as they stand before the new one joins them, so it has to come before
// Upsert. The follow-up passes the rule to reroute, with the empty route for a removal.
void setRule(UI& ui, bool remove, const routes::UserRule& rule) {
  auto actions = ui.app;
  ui.changeRouting(
      [remove, rule](settings::Settings& s) {
        if (remove) {
          s.Rules = routes::Remove(s.Rules, rule);
          return;
        }
        s.Routing.Claim(s.Rules, rule);
        s.Rules = routes::Upsert(s.Rules, rule);
      },
      [actions, remove, rule] {
        if (actions && actions->reroute) actions->reroute(remove ? "" : rule.Route, {rule});
      });
}

// Adds the chosen applications one by one and sorts out those that cannot be added. A name that
// fails to parse stays chosen beside its message, one that is already here is passed over in
// silence, and a conflict goes to the panel.
void addApps(UI& ui, const routes::Service& service, const std::vector<std::string>& names) {
  RulesUI& r = RulesOf(ui);
  // A copy, not a reference: each setRule in the loop changes the settings, and the cached routes
  // may then be replaced under a reference.
  auto list = builtNow(ui);
  r.ruleErr.Set("");
  r.conflict.Set(nullptr);
  std::vector<std::string> kept;
  // From the last name to the first: the message and the mark end up on the earliest name.
  // Each added rule is a change of its own; the lookups go by the routes read at the start.
  for (size_t i = names.size(); i-- > 0;) {
    const std::string& n = names[i];
    auto parsed = routes::ParseRule("app", n, service.Group);
    if (!parsed) {
      r.ruleErr.Set(Sprintf("%s：%v", n, parsed.error()));
      // Inserting at the front undoes the backward walk. With names a, b, c where a and c fail,
      // kept goes from c to a, c, and the last message written is the one for a.
      kept.insert(kept.begin(), n);
      continue;
    }
    routes::UserRule u = *parsed;
    // For the user's own service the field is left as the parser set it; for any other the rule
    // has to say which service it belongs to.
    if (!service.Mine) u.Service = service.ID;
    auto o = rm::addOutcome(list, service.ID, u);
    if (o.kind == rm::AddOutcome::Here) continue;
    if (o.kind == rm::AddOutcome::Conflict) {
      // The panel has room for one conflict. As the walk runs backwards, the one shown is the
      // nearest to the end of names.
      if (!r.conflict.Peek()) r.conflict.Set(std::make_shared<const RuleConflict>(RuleConflict{u, *o.holder}));
      continue;
    }
    setRule(ui, false, u);
    r.added.Set(rm::addedKey(service.ID, u));
  }
  r.apps.Set(kept);
  r.rule.Set("");
  r.appsOpen.Set(false);
}

// ---- views ----

namespace {

// A service's page over the services list: at slide 1 the page covers the list; on the way
// the list moves 30 % of the width to the left under a light veil and the page comes in from
// the right with a shadow on its left edge.
class SlideStack : public QWidget {
 public:
  SlideStack(QWidget* parent, const Pal& p) : QWidget(parent), veil_(new Box(this)) {
    // The fill function shares ownership of the level rather than capturing the widget, so it
    // reads the current value at each paint without depending on this object. Halfway through a
    // slide the veil's strength is 0.08 * 0.5 = 0.04.
    auto level = level_;
    veil_->look.fill = [level] { return theme::Alpha(theme::kBlack, 0.08 * *level); };
    veil_->setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(veil_, controls::A11y::Hidden);
    (void)p;
  }
  // The veil dims the list layer and moves with it.
  void setLayers(QWidget* list, QWidget* page) {
    // Call this once, before the first slide; until then place skips the layers. Moving the veil
    // into the list puts it in the list's coordinates, so it travels along. Qt hides a widget
    // whose parent changes, and place sets its visibility again.
    list_ = list;
    page_ = page;
    veil_->setParent(list);
    shade_ = new Shade(this);
    place();
  }
  // Jumps to a position and leaves target_ alone. Input, visibility and accessibility depend on
  // the target as well, so a slideTo with the same end should follow.
  void setSlide(double v) {
    *level_ = v;
    place();
  }
  // Moves to target over 380 ms (at once under the still flag); done runs when it rests there.
  void slideTo(double target, std::function<void()> done) {
    // A slide that is cut short does not run its done. RulesTab relies on this: a service opened
    // again during the slide back is not emptied when the old slide would have ended.
    if (anim_) anim_->stop();
    // The target is set and applied before the first step, so that the list is already visible,
    // and a leaving page already out of reach, when the movement starts.
    target_ = target;
    place();
    if (*level_ == target) {
      place();
      if (done) done();
      return;
    }
    QPointer<SlideStack> self(this);
    // A spring without bounce: run linearly and read the spring's value at each step.
    double from = *level_;
    anim_ = kit::Animate(this, 0, 1, 380, QEasingCurve(QEasingCurve::Linear), [self, from, target, done](double t) {
      if (!self) return;
      // The last step uses target itself, because place compares the level with exactly 0 and 1,
      // and a rounding remainder would leave the veil and the shadow up. On the way back from 1 to
      // 0, a spring value of 0.25 gives 1 - 0.25 = 0.75.
      self->setSlide(t >= 1 ? target : from + (target - from) * kit::SpringAt(t, 0));
      if (t >= 1 && done) done();
    });
  }
  double slide() const { return *level_; }
  // The layers are placed by hand and not by a layout, so the size has to be passed on from the
  // list.
  QSize sizeHint() const override { return list_ ? list_->sizeHint() : QWidget::sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    place();
  }

 private:
  // The page's shadow on its left edge while it moves.
  class Shade : public QWidget {
   public:
    explicit Shade(QWidget* parent) : QWidget(parent) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      controls::SetA11y(this, controls::A11y::Hidden);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter g(this);
      // The gradient runs from the right edge, which touches the page, to the left: alpha 31 of
      // 255, about 12 %, fading to nothing.
      QLinearGradient grad(width(), 0, 0, 0);
      grad.setColorAt(0, QColor(0, 0, 0, 31));
      grad.setColorAt(1, QColor(0, 0, 0, 0));
      g.fillRect(rect(), grad);
    }
  };

  void place() {
    // Before the first layout the width is 0, and 560 stands in so that the layers have a distance
    // between them. At that width and a level of 0.5, the list is at x -84, the page at 280 and
    // the shadow from 264 to 280.
    int w = width() > 0 ? width() : 560, h = height();
    double v = *level_;
    if (list_) {
      list_->setGeometry(static_cast<int>(-0.3 * w * v), 0, w, h);
      // The list is hidden only when the page rests over it. As soon as the target is below 1 it
      // has to be there, since the page is about to uncover it.
      list_->setVisible(v < 1 || target_ < 1);
      // The list takes no clicks from the moment a page starts to come in until the slide back has
      // fully ended.
      list_->setAttribute(Qt::WA_TransparentForMouseEvents, v > 0 || target_ > 0);
    }
    veil_->setGeometry(list_ ? list_->rect() : QRect(0, 0, w, h));
    veil_->setVisible(v > 0 && v < 1);
    veil_->raise();
    // The level can change while the veil's geometry stays the same, so the repaint is asked for
    // explicitly.
    veil_->update();
    if (page_) {
      int x = static_cast<int>(w * (1 - v));
      page_->setGeometry(x, 0, w, h);
      page_->setVisible(v > 0);
      // Leaving: the page takes no input and leaves assistive technology.
      page_->setAttribute(Qt::WA_TransparentForMouseEvents, target_ == 0);
      controls::A11y want = target_ == 0 ? controls::A11y::Hidden : controls::A11y::Auto;
      // place runs on each step of a slide. The comparison sends assistive technology a single
      // hide or show per change of direction instead of one per frame.
      if (controls::A11yOf(page_) != want) {
        controls::SetA11y(page_, want);
        if (QAccessible::isActive()) {
          QAccessibleEvent ev(page_, want == controls::A11y::Hidden ? QAccessible::ObjectHide : QAccessible::ObjectShow);
          QAccessible::updateAccessibility(&ev);
        }
      }
      // Stacking order matters here: the page goes above the list, and the shadow above both, just
      // outside the page's left edge.
      page_->raise();
      if (shade_) {
        shade_->setGeometry(x - 16, 0, 16, h);
        shade_->setVisible(v > 0 && v < 1);
        shade_->raise();
      }
    }
  }

  std::shared_ptr<double> level_ = std::make_shared<double>(0);
  // Where the stack is heading, which differs from the level during a slide. place needs both to
  // tell a page coming in from one going out.
  double target_ = 0;
  Box* veil_;
  QWidget* list_ = nullptr;
  QWidget* page_ = nullptr;
  Shade* shade_ = nullptr;
  QPointer<QVariantAnimation> anim_;
};

}  // namespace

namespace rulesparts {

// The text function serves twice, for the words and for the visibility, so the box disappears
// while there is nothing to say.
QWidget* DetailNote(QWidget* parent, const Pal& p, controls::TextFn text, ColorFn fill) {
  auto* box = new Box(parent);
  box->look.fill = std::move(fill);
  box->look.radius = 8 * p.round;
  auto* t = MakeText(box, p, text, FontSpec{12, 400}, controls::Fixed(p.ink2));
  t->setWrap(6);
  box->column(0, QMargins(12, 9, 12, 9))->addWidget(t);
  kit::Watch(box, [box, text] { box->setVisible(!text().empty()); });
  return box;
}

}  // namespace rulesparts

// Builds one of three bodies: a read-only account under an imported configuration, an empty host
// for a group that is not built, or the services list with a service's page sliding over it. The
// choice is made once, at build time; inside the third body a watch on the open service drives the
// slide.
QWidget* RulesTab(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  auto* host = new QWidget(parent);
  host->setObjectName(QS("rules-tab:" + id));
  auto* col = new QVBoxLayout(host);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (ui.snap.Peek()->Imported) {
    // Read-only: the configuration's own rules, and how many of them point at this group.
    auto* content = new QWidget();
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(24, 14, 24, 14);
    cl->setSpacing(8);
    cl->addWidget(DetailNote(
        content, p,
        [u] {
          std::shared_ptr<const app::Snapshot> snap = u->snap.Get();
          // The tab was built for an imported configuration, but this text follows the snapshot
          // and may be asked again after the configuration has gone, before the tab is rebuilt. An
          // empty text then hides the note.
          if (!snap->Imported) return std::string();
          return Sprintf(T("按「%s」自带的规则分流，共 %d 条 · 只读，在配置文件里修改。",
                           "Routed by the rules %s comes with, %d of them · read-only, changed in the config."),
                         snap->Imported->value("name", std::string()), snap->Imported->value("rules", 0));
        },
        controls::Fixed(p.hair2)));
    auto pointing = [u, id] {
      std::shared_ptr<const app::Snapshot> snap = u->snap.Get();
      auto groups = imported::groupsOf(snap);
      // No groups or no match for this route gives an empty text, which hides the line. A group
      // with zero rules is a different case and gets a sentence of its own.
      const imported::GroupView* g = groups ? imported::groupOf(*groups, u->route(id)) : nullptr;
      if (!g) return std::string();
      if (g->Rules <= 0) return std::string(T("没有规则直接指向这里", "No rule points here directly"));
      return Sprintf(T("其中 %d 条规则指向「%s」", "%d of them point to %s"), g->Rules, g->Name);
    };
    auto* line = Line(content, p, pointing, 12, controls::Fixed(p.mute), 3);
    line->setObjectName("rules-pointing");
    line->setContentsMargins(2, 0, 2, 0);
    kit::Watch(line, [line, pointing] { line->setVisible(!pointing().empty()); });
    cl->addWidget(line);
    cl->addStretch(1);
    auto* sc = Scroll(host, content, QMargins(0, 0, 0, 0), p);
    sc->setObjectName(QS("rules:" + id));
    sc->setMinimumHeight(0);
    detailScrollState(*u, sc);
    col->addWidget(sc, 1);
    return host;
  }
  // A group the shown settings do not build (gone, or not made yet) has no services to list.
  if (!kit::Untracked([&] { return bool(groupOf(built(*u), id)); })) return host;
  // The current service: the open one when this group holds it.
  auto current = [u, id] {
    // Gives the empty string when no service is open, and also when the open one is not in this
    // group or has been deleted. The stack then slides back to the list by itself.
    std::string svc = RoutesOf(*u).svc.Get();
    if (svc.empty()) return std::string();
    auto g = groupOf(built(*u), id);
    if (!g) return std::string();
    for (const auto& s : g->Services)
      if (s.ID == svc) return svc;
    return std::string();
  };
  // The list stays built under the page, which slides in over it from the right.
  auto* stack = new SlideStack(host, p);
  auto* content = new QWidget();
  auto* cl = new QVBoxLayout(content);
  // The list pads all but its rows by 24 a side itself: the rows and the lines between them
  // run from edge to edge.
  cl->setContentsMargins(0, 12, 0, 18);
  cl->addWidget(ServicesList(*u, p, id, content));
  // The list layer: the list's scroll, with the veil over it while a page slides.
  auto* listBox = new QWidget(stack);
  listBox->setObjectName("stack-list");
  auto* ll = new QVBoxLayout(listBox);
  ll->setContentsMargins(0, 0, 0, 0);
  auto* sc = Scroll(listBox, content, QMargins(0, 0, 0, 0), p);
  sc->setObjectName(QS("rules:" + id));
  sc->setMinimumHeight(0);
  ll->addWidget(sc);
  std::shared_ptr<ScrollState> listScroll = detailScrollState(*u, sc);
  // What the page displays, which may lag behind current: when a service is closed it keeps its id
  // until the slide back ends, so the page does not go blank while still in view.
  auto shown = std::make_shared<kit::Signal<std::string>>(kit::Untracked(current));
  auto* page = new QWidget(stack);
  // Keyed by the service it shows.
  kit::Watch(page, [page, shown] {
    std::string svc = shown->Get();
    page->setObjectName(svc.empty() ? QString() : QS("stack-page:" + svc));
  });
  auto* pl = new QVBoxLayout(page);
  pl->setContentsMargins(0, 0, 0, 0);
  kit::Build(page, [&] {
    pl->addWidget(kit::Rebuild<std::string>(page, [shown] { return shown->Get(); }, [u, p, shown](QWidget* at) -> QWidget* {
      std::string svc = shown->Peek();
      if (svc.empty()) return nullptr;
      // Looked up once for each service shown, as a copy. If it is gone by now, the page stays
      // empty.
      auto s = serviceOf(builtNow(*u), svc);
      if (!s) return nullptr;
      return ServicePage(*u, p, *s, at);
    }));
  });
  stack->setLayers(listBox, page);
  // A tab built with a service already open starts on its page without a slide. The watch below
  // then calls slideTo with the same end, which finds the level there and just settles the target.
  stack->setSlide(shown->Peek().empty() ? 0 : 1);
  QPointer<SlideStack> sp(stack);
  // Remembers the state between runs of the watch, so that the scroll is published again on a real
  // return to the list and not on a first run that finds no service open.
  auto wasOpen = std::make_shared<bool>(!shown->Peek().empty());
  kit::Watch(stack, [u, sp, shown, current, listScroll, wasOpen] {
    // This is the one tracked read. The rest runs untracked, so that setting shown and reading the
    // scroll do not become reasons to run again.
    std::string svc = current();
    kit::Untracked([&] {
      if (!sp) return 0;
      if (!svc.empty()) {
        // Another service while a page is open: its content is replaced at once.
        shown->Set(svc);
        sp->slideTo(1, nullptr);
      } else {
        // Emptying shown destroys the page's content, so it waits until the page has left the
        // view.
        sp->slideTo(0, [shown] { shown->Set(""); });
        // Back on the list: the title fold follows the list's scroll again.
        if (*wasOpen) republishScroll(*u, listScroll);
      }
      *wasOpen = !svc.empty();
      return 0;
    });
  });
  stack->setObjectName(QS("rules-stack:" + id));
  col->addWidget(stack, 1);
  return host;
}

QWidget* GroupTabs(UI& ui, const Pal& p, const std::string& id, std::function<QWidget*(QWidget*)> strategy,
                   QWidget* parent) {
  // The open tab is kept in home.dtab, outside these widgets, so it survives a rebuild of the
  // view. strategy is a builder and not a widget because the body is thrown away and made again on
  // each switch; it is called with the new parent each time.
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("group-tabs");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* tabsBox = new QWidget(w);
  tabsBox->setObjectName("tabs");
  // The detail lays this out over its whole width: the tabs row keeps the head's 24 px a side.
  auto* tabs = new QHBoxLayout(tabsBox);
  tabs->setContentsMargins(24, 4, 24, 0);
  tabs->setSpacing(24);
  auto tab = [&](const std::string& key, const std::string& label, std::function<std::string()> count) {
    auto* b = new Button(w);
    b->setObjectName(QS("tab:" + key));
    b->setAccessibleName(QS(label));
    kit::SetRole(b, QAccessible::PageTab);
    b->ring = [p] { return p.accLine(); };
    // The first tab has the empty key and counts as open for any value other than "rules". With
    // dtab "" it compares false with false and is on; with "rules" it compares true with false and
    // is off, while the rules tab is on.
    auto on = [u, key] { return (u->home.dtab.Get() == "rules") == (key == "rules"); };
    auto* outer = b->column(0, QMargins(0, 4, 0, 0));
    auto* bl = new QHBoxLayout();
    bl->setContentsMargins(0, 0, 0, 6);
    bl->setSpacing(4);
    outer->addLayout(bl);
    auto* caption = controls::Word(b, p, label, FontSpec{12.5, 500},
                                   ColorFn([on, p, b] { return on() ? p.ink : b->hovered() ? p.ink2 : p.mute; }));
    caption->setObjectName("tab-caption");
    // Open, the caption is set heavier; its box follows the wider text.
    kit::Watch(caption, [caption, on] {
      QFont f = caption->font();
      int weight = on() ? 650 : 500;
      // Leaving early when the weight already fits spares the layout a needless pass; a real
      // change needs updateGeometry, as the heavier text is wider.
      if (f.weight() == QFont::Weight(weight)) return;
      f.setWeight(QFont::Weight(weight));
      caption->setFont(f);
      caption->updateGeometry();
    });
    bl->addWidget(caption, 0, Qt::AlignBottom);
    if (count) {
      auto* n = MakeText(b, p, count, FontSpec{10.5, 400, true}, controls::Fixed(p.mute));
      n->setObjectName("tab-count");
      // Bottoms aligned and the smaller face's descent made up: the two texts share a baseline.
      int lift = QFontMetrics(caption->font()).descent() - QFontMetrics(n->font()).descent();
      // With descents of 4 and 3 the lift is 1 px. A negative difference is cut to 0, since the
      // margin may not pull the count below the row.
      n->setContentsMargins(0, 0, 0, std::max(0, lift));
      kit::Watch(n, [n, count] { n->setVisible(!count().empty()); });
      bl->addWidget(n, 0, Qt::AlignBottom);
    }
    bl->addStretch(1);
    auto* line = new Box(b);
    line->setFixedHeight(2);
    // The line is made clear rather than hidden, so its 2 px stay reserved and the captions do not
    // move when the tab changes.
    line->look.fill = ColorFn([on, p] { return on() ? p.ink : theme::kClear; });
    line->follow();
    outer->addWidget(line);
    b->follow();
    QObject::connect(b, &QAbstractButton::clicked, b, [u, key] {
      // A click on the rules tab while it is already open goes back from a service to the list.
      // Coming from the other tab, the open service stays as it was. The test has to come before
      // the Set, after which dtab would say "rules" in both cases.
      if (key == "rules" && u->home.dtab.Peek() == "rules") popService(*u);
      u->home.dtab.Set(key);
    });
    tabs->addWidget(b, 0, Qt::AlignBottom);
  };
  tab("", std::string(T("当前分组的代理策略", "This group's strategy")), nullptr);
  // The rules count: under an imported configuration the rules of its group behind this route
  // group (none without one); else the group's own, none for "default".
  tab("rules", std::string(T("分组规则", "Group rules")), [u, id]() -> std::string {
    auto snap = u->snap.Get();
    if (snap->Imported) {
      auto groups = imported::groupsOf(snap);
      const imported::GroupView* g = imported::groupOf(*groups, u->route(id));
      return g ? std::to_string(g->Rules) : std::string();
    }
    // An empty count hides the number beside the caption, which a "0" would not.
    if (routes::Pointless(id)) return std::string();
    return std::to_string(u->route(id).Rules);
  });
  tabs->addStretch(1);
  col->addWidget(tabsBox);
  // The head ends with a hair line under the tabs, from one edge of the detail to the other.
  auto* rule = new Box(w);
  rule->setObjectName("head-line");
  rule->setFixedHeight(1);
  rule->look.fill = controls::Fixed(p.hair);
  col->addWidget(rule);
  // The tab body: built anew whenever the open tab or the group's refusing changes. Neither
  // body is padded here; each pads its own blocks.
  auto* body = kit::Rebuild<std::pair<std::string, bool>>(
      w, [u, id] { return std::make_pair(u->home.dtab.Get(), u->route(id).Reject); },
      [u, p, id, strategy](QWidget* at) -> QWidget* {
        if (u->home.dtab.Peek() == "rules") return RulesTab(*u, p, id, at);
        QWidget* built = strategy(at);
        // The title fold follows this body's scroll, or none where its content has none (the
        // node picker's list publishes its own once built).
        kit::Untracked([&] { return republishScroll(*u, heldScroll(built)), 0; });
        return built;
      });
  body->setObjectName("tab-body");
  col->addWidget(body, 1);
  return w;
}

}  // namespace zorel::ui
