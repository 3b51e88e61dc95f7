// The rules tab of a route group: the services list, a service's page (head with its switch
// and menu, name editor, add-rule input, rule lines with the edit dialog), and the delete
// confirmation of a rule or a service.
#include "ui/desktop/routes/rules.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QFontDatabase>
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
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/apps_model.h"
#include "ui/desktop/routes/detail_scroll.h"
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

RulesUI& RulesOf(UI& ui) {
  RoutesUI& r = RoutesOf(ui);
  if (!r.rules) r.rules = std::make_shared<RulesUI>();
  return *r.rules;
}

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

bool AppPicker::none() const { return at != std::chrono::steady_clock::time_point{} && apps.Peek().empty(); }

namespace {


const std::vector<routes::Route>& builtNow(UI& ui) { return *kit::Untracked([&] { return BuiltRoutes(ui); }); }

const std::vector<routes::Route>& built(UI& ui) { return *BuiltRoutes(ui); }

std::optional<routes::Route> groupOf(const std::vector<routes::Route>& list, const std::string& id) {
  for (const auto& r : list)
    if (r.ID == id) return r;
  return std::nullopt;
}

std::optional<routes::Service> serviceOf(const std::vector<routes::Route>& list, const std::string& id) {
  for (const auto& r : list)
    for (const auto& s : r.Services)
      if (s.ID == id) return s;
  return std::nullopt;
}

std::string routeName(UI& ui, const std::string& id) {
  return kit::Untracked([&] { return ui.route(id).Name; });
}

QFont mono(const Pal& p, double size) {
  QFont f = controls::MakeFont(p, FontSpec{size, 400});
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setFamilies({"SF Mono", "Menlo", fixed.family(), "DejaVu Sans Mono", "monospace"});
  f.setStyleHint(QFont::Monospace);
  return f;
}

Text* Line(QWidget* parent, const Pal& p, controls::TextFn text, double size, ColorFn color, int wrap = 0) {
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

// The page chevron: a small arrow that marks a row opening a page (pointing left: back).
class Chev : public QWidget {
 public:
  Chev(QWidget* parent, bool back, Color c) : QWidget(parent), back_(back), c_(c) {
    setFixedSize(6, 10);
    setAttribute(Qt::WA_TransparentForMouseEvents);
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
  Color c_;
};

// ---- glyphs ----

class GlyphW : public QWidget {
 public:
  GlyphW(QWidget* parent, std::string name, int size, Color c) : QWidget(parent), name_(std::move(name)), c_(c) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.scale(width() / 24.0, height() / 24.0);
    g.setPen(QPen(controls::Q(c_), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    QPainterPath path;
    const std::string& n = name_;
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
  QHBoxLayout* l = inBox ? b->row(6, QMargins(10, 0, 8, 0)) : static_cast<QHBoxLayout*>(b->layout());
  if (!inBox) {
    l->setSpacing(6);
    l->setContentsMargins(10, 0, 10, 0);
  }
  // A word the picker does not offer becomes detection.
  kit::Watch(b, [kind] {
    std::string k = kind->Get();
    if (rm::offeredKind(k) != k) kind->Set("");
  });
  auto* icon = kit::Rebuild<std::string>(
      b, [kind] { return kind->Get(); },
      [kind, p](QWidget* at) -> QWidget* { return Glyph(at, kind->Peek(), 14, p.ink2); });
  icon->setFixedSize(14, 14);
  l->addWidget(icon);
  auto* word = controls::WordOf(b, p, [kind] { return rm::kindLabel(kind->Get()); }, FontSpec{12.5, 400}, controls::Fixed(p.ink));
  l->addWidget(word, inBox ? 0 : 1);
  l->addWidget(controls::Chevron(b, [] { return false; }, controls::Fixed(p.mute)));
  if (inBox) b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  b->follow();
  QObject::connect(b, &QAbstractButton::clicked, b, [b, p, kind, onChange] {
    std::vector<controls::MenuEntry> entries;
    auto kinds = rm::routeKinds();
    std::string now = kind->Peek();
    for (const auto& k : kinds)
      entries.push_back(controls::MenuCheck("kind-" + (k.empty() ? std::string("detect") : k), rm::kindLabel(k), k == now,
                                            [kind, k, onChange] {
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
  rm::AddInput in;
  in.kind = r.kind.Get();
  in.rule = r.rule.Get();
  in.ruleErr = r.ruleErr.Get();
  in.resolve = r.resolve.Get();
  in.apps = r.apps.Get();
  std::string added = r.added.Get();
  if (!added.empty()) {
    auto o = r.order.Get();
    if (o) in.addedWord = rm::addedWord(*o, added, builtNow(ui));
  }
  in.findProcessOff = ui.shownSettings().FindProcess == "off";
  in.appsUnknown = ui.tick.Get()->AppsUnknown;
  (void)r.picker.apps.Get();
  in.noApps = r.picker.none();
  (void)service;
  return in;
}

void clearInput(RulesUI& r) {
  r.ruleErr.Set("");
  r.conflict.Set(nullptr);
  r.added.Set("");
}

void focusRuleField(RulesUI& r) {
  if (r.ruleEl) r.ruleEl->setFocus();
}

void doAdd(UI& ui, const routes::Service& service) {
  RulesUI& r = RulesOf(ui);
  rm::AddView v = kit::Untracked([&] { return rm::addView(addInput(ui, r, service), service); });
  if (!v.canAdd) return;
  if (v.isApp) {
    addApps(ui, service, kit::Untracked([&] { return r.apps.Get(); }));
    return;
  }
  routes::UserRule rule = *v.parsed;
  r.ruleErr.Set("");
  r.conflict.Set(nullptr);
  auto o = rm::addOutcome(builtNow(ui), service.ID, rule);
  if (o.kind == rm::AddOutcome::Here) {
    r.ruleErr.Set(rm::alreadyHere());
    return;
  }
  if (o.kind == rm::AddOutcome::Conflict) {
    r.conflict.Set(std::make_shared<const RuleConflict>(RuleConflict{rule, *o.holder}));
    return;
  }
  setRule(ui, false, rule);
  r.rule.Set("");
  r.added.Set(rm::addedKey(service.ID, rule));
  focusRuleField(r);
}

QWidget* AppsField(UI& ui, const Pal& p, const routes::Service& service, QWidget* parent);

QWidget* RuleInput(UI& ui, const Pal& p, const routes::Service& service, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  auto* w = new QWidget(parent);
  w->setObjectName("rule-input");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto view = [&ui, &r, service] { return rm::addView(addInput(ui, r, service), service); };
  // The input row.
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  auto* box = new Box(w);
  box->setObjectName("rule-box");
  box->setFixedHeight(32);
  box->look.fill = controls::Fixed(p.card);
  box->look.border = [&r, p] {
    if (r.kind.Get() == "app" && r.appsOpen.Get()) return p.accLine();
    return r.ruleErr.Get().empty() ? p.hair : p.signal;
  };
  box->look.radius = p.r(7);
  box->follow();
  auto* bl = box->row(0);
  bl->addWidget(KindPicker(box, p, &r.kind, true, [&r] {
    clearInput(r);
    r.rule.Set("");
  }));
  auto* inner = kit::Rebuild<bool>(
      box, [&r] { return r.kind.Get() == "app"; },
      [&ui, &r, p, service](QWidget* at) -> QWidget* {
        if (r.kind.Peek() == "app") return AppsField(ui, p, service, at);
        auto* f = new QLineEdit(at);
        f->setObjectName("rule");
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
          QString want = QS(r.rule.Get());
          if (f->text() != want) f->setText(want);
        });
        QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) {
          r.rule.Set(s.toStdString());
          clearInput(r);
        });
        QObject::connect(f, &QLineEdit::returnPressed, f, [&ui, service] { doAdd(ui, service); });
        r.ruleEl = f;
        return f;
      });
  bl->addWidget(inner, 1);
  row->addWidget(box, 1);
  auto* add = controls::MakeButton(w, p, std::string(T("添加", "Add")), 0, 32);
  add->setObjectName("add");
  kit::Watch(add, [add, view] {
    add->off = !view().canAdd;
    add->update();
  });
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
  kit::Watch(tick, [tick, &r] { tick->setChecked(r.resolve.Get()); });
  QObject::connect(tick, &QCheckBox::toggled, tick, [&r](bool on) { r.resolve.Set(on); });
  rl->addWidget(tick);
  auto* note = Line(res, p, [] { return rm::resolveNote(); }, 11.5, controls::Fixed(p.faint), 4);
  rl->addWidget(note);
  kit::Watch(res, [res, note, view] {
    rm::AddView v = view();
    res->setVisible(v.resolveOffered);
    note->setVisible(v.showResolveNote);
  });
  col->addWidget(res);
  // The hint line.
  auto* hint = Line(
      w, p, [view] { return view().hint; }, 11.5, ColorFn([view, p] {
        rm::AddView v = view();
        return v.emph ? p.signal : v.strong ? p.ink2 : p.faint;
      }),
      4);
  hint->setObjectName("rule-hint");
  col->addWidget(hint);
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
  return w;
}

// ---- the application rule field ----

void loadApps(UI& ui) {
  RulesUI& r = RulesOf(ui);
  if (!ui.app || !ui.app->runningApps || r.picker.busy) return;
  auto now = std::chrono::steady_clock::now();
  if (r.picker.at != std::chrono::steady_clock::time_point{} && now - r.picker.at < std::chrono::seconds(5)) return;
  r.picker.busy = true;
  auto actions = ui.app;
  std::weak_ptr<UI> self = ui.weak_from_this();
  if (!ui.background([actions, self](const Context&) {
        auto list = actions->runningApps();
        kit::Post([self, list = std::move(list)] {
          auto u = self.lock();
          if (!u) return;
          RulesUI& rr = RulesOf(*u);
          rr.picker.busy = false;
          rr.picker.at = std::chrono::steady_clock::now();
          rr.picker.apps.Set(list);
          rr.picker.listed.Set(rr.picker.listed.Peek() + 1);
        });
      }))
    r.picker.busy = false;
}

// A letter tile standing for a program's icon: Linux programs carry no bundle icon.
class LetterTile : public QWidget {
 public:
  LetterTile(QWidget* parent, const Pal& p, std::string letter, int size)
      : QWidget(parent), p_(p), letter_(QS(letter)), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(this, controls::A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(controls::Q(p_.hair2));
    double rad = std::max(3.0, size_ * 0.24);
    g.drawRoundedRect(QRectF(0, 0, size_, size_), rad, rad);
    g.setFont(controls::MakeFont(p_, FontSpec{size_ * 0.55, 600}));
    g.setPen(controls::Q(p_.ink2));
    g.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, letter_);
  }

 private:
  Pal p_;
  QString letter_;
  int size_;
};

QWidget* AppIcon(QWidget* parent, const Pal& p, const app::AppChoice& c, int size) {
  return new LetterTile(parent, p, rm::appLetter(c), size);
}

QWidget* AppTag(QWidget* parent, const Pal& p, const std::vector<app::AppChoice>& listed, const std::string& name) {
  app::AppChoice c = rm::appTagChoice(listed, name);
  auto* tag = new Box(parent);
  tag->setObjectName(QS("tag:" + QString::fromStdString(name).toLower().toStdString()));
  tag->look.fill = controls::Fixed(p.hair2);
  tag->look.radius = p.r(6);
  tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = tag->row(4, QMargins(3, 2, 7, 2));
  l->addWidget(AppIcon(tag, p, c, 15));
  l->addWidget(MakeText(tag, p, c.Label.empty() ? name : c.Label, FontSpec{12, 500}, controls::Fixed(p.ink)));
  tag->follow();
  return tag;
}

std::string groupTitleIn(const std::vector<routes::Route>& list, const std::string& id) {
  auto g = groupOf(list, id);
  return g ? routes::Title(*g) : std::string();
}

// The panel's rows as they stand: the chosen names, the search text and the last listing.
std::vector<rm::AppRow> appRowsNow(UI& ui) {
  RulesUI& r = RulesOf(ui);
  rm::AppListInput in;
  in.apps = r.apps.Get();
  in.query = r.rule.Get();
  in.listed = r.picker.apps.Get();
  (void)r.picker.listed.Get();
  in.listedYet = r.picker.at != std::chrono::steady_clock::time_point{};
  in.listing = r.picker.busy;
  auto list = kit::Untracked([&] { return BuiltRoutes(ui); });
  in.built = list.get();
  in.svc = kit::Untracked([&] { return RoutesOf(ui).svc.Get(); });
  auto rows = rm::appRows(in, [&list](const std::string& id) { return groupTitleIn(*list, id); });
  // Two chosen names equal but for letter case keep rows of their own.
  std::set<std::string> seen;
  for (auto& row : rows)
    for (int n = 2; !seen.insert(row.key).second; ++n) row.key += "#" + std::to_string(n);
  return rows;
}

int appRowHeight(const rm::AppRow& row) {
  switch (row.kind) {
    case rm::AppRow::Head: return 24;
    case rm::AppRow::Listing:
    case rm::AppRow::NoMatch: return 40;
    case rm::AppRow::UseTyped: return 30;
    default: return row.choice.Label.empty() || row.choice.Label == row.choice.Name ? 32 : 40;
  }
}

QWidget* AppOption(UI& ui, const Pal& p, const rm::AppRow& row, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS(row.key));
  b->setFixedHeight(appRowHeight(row));
  b->hasHover = true;
  b->hover.fill = controls::Fixed(p.hover);
  b->rest.fill = controls::Fixed(theme::kClear);
  b->rest.radius = b->hover.radius = p.r(6);
  b->ring = [p] { return p.accLine(); };
  b->setCheckable(true);
  controls::SetA11y(b, controls::A11y::Toggle);
  b->setAccessibleName(QS(row.text));
  std::string name = row.choice.Name;
  auto picked = [&r, name] { return rm::appPicked(r.apps.Get(), name); };
  auto* l = b->row(8, QMargins(8, 0, 8, 0));
  auto* check = new Box(b);
  check->setFixedSize(16, 16);
  check->look.radius = p.r(4);
  check->look.border = controls::Fixed(p.hair);
  check->look.fill = controls::Fixed(p.card);
  check->follow();
  auto* cl = check->row(0, {});
  auto* mark = MakeText(check, p, std::string("✓"), FontSpec{11, 700}, controls::Fixed(p.ink));
  mark->setAlign(Qt::AlignCenter);
  cl->addWidget(mark);
  l->addWidget(check);
  l->addWidget(AppIcon(b, p, row.choice, 18));
  bool noted = !row.note.empty();
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  const auto& c = row.choice;
  auto* main = MakeText(b, p, c.Label.empty() ? c.Name : c.Label, FontSpec{12.5, 500}, controls::Fixed(noted ? p.mute : p.ink));
  main->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(main);
  if (!c.Label.empty() && c.Label != c.Name) {
    auto* sub = MakeText(b, p, c.Name, FontSpec{11, 400}, controls::Fixed(p.mute));
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(sub);
  }
  l->addLayout(names, 1);
  if (noted) l->addWidget(MakeText(b, p, row.note, FontSpec{11, 400}, controls::Fixed(p.mute)));
  if (c.Conns >= 1) l->addWidget(MakeText(b, p, Sprintf(T("%d 个连接", "%d conns"), c.Conns), FontSpec{11, 400}, controls::Fixed(p.mute)));
  b->follow();
  kit::Watch(b, [b, mark, picked] {
    bool on = picked();
    mark->setVisible(on);
    b->setChecked(on);
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [&r, name] {
    clearInput(r);
    r.apps.Set(rm::clickApp(r.apps.Peek(), name));
  });
  return b;
}

QWidget* AppRowWidget(UI& ui, const Pal& p, const rm::AppRow& row, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  switch (row.kind) {
    case rm::AppRow::Head: {
      auto* w = new QWidget(parent);
      w->setObjectName(QS(row.key));
      auto* l = new QHBoxLayout(w);
      l->setContentsMargins(8, 8, 8, 2);
      l->addWidget(MakeText(w, p, row.text, FontSpec{11, 600}, controls::Fixed(p.mute)));
      return w;
    }
    case rm::AppRow::Listing:
    case rm::AppRow::NoMatch: {
      auto* w = new QWidget(parent);
      w->setObjectName(QS(row.key));
      auto* l = new QHBoxLayout(w);
      l->setContentsMargins(8, 6, 8, 6);
      std::string text = row.text;
      auto* t = Line(w, p, [text] { return text; }, 11.5, controls::Fixed(p.faint), 2);
      t->setMinimumWidth(0);
      l->addWidget(t, 1);
      return w;
    }
    case rm::AppRow::UseTyped: {
      auto* b = new Button(parent);
      b->setObjectName("use-typed");
      b->setFixedHeight(appRowHeight(row));
      b->hasHover = true;
      b->hover.fill = controls::Fixed(p.hover);
      b->rest.fill = controls::Fixed(theme::kClear);
      b->rest.radius = b->hover.radius = p.r(6);
      b->ring = [p] { return p.accLine(); };
      b->setAccessibleName(QS(row.text));
      auto* l = b->row(8, QMargins(8, 0, 8, 0));
      auto* plus = MakeText(b, p, std::string("＋"), FontSpec{13, 400}, controls::Fixed(p.mute));
      plus->setFixedWidth(18);
      plus->setAlign(Qt::AlignCenter);
      l->addWidget(plus);
      auto* t = MakeText(b, p, row.text, FontSpec{12.5, 400}, controls::Fixed(p.ink));
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      l->addWidget(t, 1);
      b->follow();
      std::string name = row.choice.Name;
      QObject::connect(b, &QAbstractButton::clicked, b, [&r, name] {
        r.apps.Set(picker::toggled(r.apps.Peek(), name));
        r.rule.Set("");
      });
      return b;
    }
    default: return AppOption(ui, p, row, parent);
  }
}

void scanFolder(UI& ui);

QWidget* AppsPanel(UI& ui, const Pal& p, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("apps-panel");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  // The search box, which also takes a name that is not running.
  auto* f = new controls::Field(w, p, 32);
  f->setObjectName("rule");
  f->setAccessibleName(QS(std::string(T("新规则", "New rule"))));
  f->setPlaceholderText(QS(std::string(T("搜索，或写应用、进程的名字", "Search, or type an app's or a program's name"))));
  f->setFont(mono(p, 12.5));
  f->setText(QS(r.rule.Peek()));
  kit::Watch(f, [f, &r] {
    QString want = QS(r.rule.Get());
    if (f->text() != want) f->setText(want);
  });
  QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) {
    r.rule.Set(s.toStdString());
    clearInput(r);
  });
  QObject::connect(f, &QLineEdit::returnPressed, f, [&r] {
    std::string typed(routes::trimSpace(r.rule.Peek()));
    if (typed.empty()) return;
    r.apps.Set(rm::typedApp(r.apps.Peek(), typed));
    r.rule.Set("");
  });
  r.ruleEl = f;
  col->addWidget(f);
  // A folder's executables.
  auto* frow = new QHBoxLayout();
  frow->setSpacing(6);
  auto* folder = controls::BusyButton(w, p, std::string(T("从目录添加…", "Add from folder…")),
                                      std::string(T("正在扫描…", "Scanning…")), 0,
                                      [&r] { return r.scanning.Get(); }, 28);
  folder->setObjectName("apps-folder");
  folder->setAccessibleName(QS(std::string(T("从目录添加…", "Add from folder…"))));
  QObject::connect(folder, &QAbstractButton::clicked, folder, [u] { scanFolder(*u); });
  frow->addWidget(folder);
  auto* hint = Line(w, p, [] { return std::string(T("递归扫描可执行文件，已添加的会跳过", "Recursively scans executables; existing rules are skipped")); },
                    11, controls::Fixed(p.faint), 2);
  hint->setMinimumWidth(0);
  frow->addWidget(hint, 1);
  col->addLayout(frow);
  auto* note = Line(w, p, [&r] { return r.appNote.Get(); }, 11, controls::Fixed(p.mute), 2);
  note->setObjectName("apps-note");
  kit::Watch(note, [note, &r] { note->setVisible(!r.appNote.Get().empty()); });
  col->addWidget(note);
  // The list: chosen names no program has, the typed name, then the running programs.
  auto rows = [u] { return appRowsNow(*u); };
  auto* list = controls::VList<rm::AppRow>(
      w, p, rows, [](const rm::AppRow& row) { return row.key; },
      [u, p](const rm::AppRow& row, QWidget* at) { return AppRowWidget(*u, p, row, at); }, nullptr, 32);
  list->setObjectName("apps");
  list->setAccessibleName(QS(std::string(T("选择应用", "Choose apps"))));
  list->setSkip([](const std::string& k) { return k.rfind("head:", 0) == 0 || k == "listing" || k == "no-match"; });
  QPointer<controls::VirtualList> lp(list);
  kit::Watch(list, [lp, rows] {
    int h = 0;
    for (const auto& row : rows()) h += appRowHeight(row) + 1;
    if (lp) lp->setFixedHeight(std::clamp(h + 4, 30, 260));
  });
  col->addWidget(list);
  return w;
}

QWidget* AppsField(UI& ui, const Pal& p, const routes::Service& service, QWidget* parent) {
  (void)service;
  RulesUI& r = RulesOf(ui);
  UI* u = &ui;
  loadApps(ui);
  auto* b = new Button(parent);
  b->setObjectName("apps-pick");
  b->setAccessibleName(QS(std::string(T("选择应用", "Choose apps"))));
  b->rest.fill = controls::Fixed(p.card);
  b->hover.fill = controls::Fixed(p.hover);
  b->hasHover = true;
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(6, QMargins(9, 0, 9, 0));
  auto* tags = kit::Rebuild<std::vector<std::string>>(
      b, [&r] { return r.apps.Get(); },
      [&r, p](QWidget* at) -> QWidget* {
        auto a = r.apps.Peek();
        if (a.empty()) {
          auto* t = MakeText(at, p, std::string(T("选择应用…", "Choose apps…")), FontSpec{12.5, 400}, controls::Fixed(p.faint));
          t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          return t;
        }
        auto* w = new QWidget(at);
        w->setObjectName("apps-tags");
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* hl = new QHBoxLayout(w);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(4);
        auto listed = r.picker.apps.Peek();
        // A few tags; the count of the rest after them.
        constexpr size_t kTags = 6;
        size_t shown = std::min(a.size(), kTags);
        for (size_t i = 0; i < shown; ++i) hl->addWidget(AppTag(w, p, listed, a[i]));
        if (a.size() > shown)
          hl->addWidget(MakeText(w, p, "+" + std::to_string(a.size() - shown), FontSpec{12, 500}, controls::Fixed(p.mute)));
        hl->addStretch(1);
        return w;
      });
  l->addWidget(tags, 1);
  l->addWidget(controls::Chevron(b, [&r] { return r.appsOpen.Get(); }, controls::Fixed(p.mute)));
  b->follow();
  // The panel, below the field while it is open.
  auto* pop = new controls::Popover(b, p, std::string(T("选择应用", "Choose apps")));
  pop->setObjectName("apps-pop");
  pop->setWidth(260, true);
  pop->setSide(controls::Side::Below, 4);
  pop->onClosed = [&r] { r.appsOpen.Set(false); };
  QWidget* content = nullptr;
  kit::Build(pop, [&] {
    content = kit::Rebuild<bool>(
        pop->card(), [&r] { return r.appsOpen.Get(); },
        [u, p](QWidget* at) -> QWidget* {
          if (!RulesOf(*u).appsOpen.Peek()) return nullptr;
          return AppsPanel(*u, p, at);
        });
  });
  pop->body()->addWidget(content);
  QPointer<controls::Popover> pp(pop);
  QPointer<QWidget> ap(b);
  kit::Watch(pop, [pp, ap, &r] {
    bool on = r.appsOpen.Get();
    kit::Untracked([&] {
      if (!on) {
        if (pp && pp->isVisible()) pp->close();
        return 0;
      }
      // Opened once the field is laid out (a field made in this same turn has no place yet).
      kit::Post([pp, ap, &r] {
        if (!pp || !ap || !ap->isVisible() || !r.appsOpen.Peek()) return;
        if (pp->isVisible()) pp->adjustSize();
        else pp->open();
      });
      return 0;
    });
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u, &r] {
    loadApps(*u);
    r.appsOpen.Set(!r.appsOpen.Peek());
  });
  return b;
}

void scanFolder(UI& ui) {
  RulesUI& r = RulesOf(ui);
  if (!ui.app || !ui.app->pickFolder || r.scanning.Peek()) return;
  r.scanning.Set(true);
  auto actions = ui.app;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool started = ui.call<std::pair<Result<app::Scanned>, bool>>(
      "apps-folder",
      [actions](const Context& ctx) -> std::pair<Result<app::Scanned>, bool> {
        auto folder = actions->pickFolder(ctx);
        if (!folder) return {std::unexpected(folder.error()), false};
        if (folder->empty()) return {app::Scanned{}, false};
        std::atomic<bool> stop{false};
        // The scan stops with the window's work.
        std::jthread watch([&stop, &ctx](std::stop_token st) {
          while (!st.stop_requested() && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          stop = true;
        });
        auto r = app::appsInDirectory(*folder, {}, &stop);
        watch.request_stop();
        return {std::move(r), true};
      },
      [self](std::pair<Result<app::Scanned>, bool> res) {
        auto u = self.lock();
        if (!u) return;
        RulesUI& rr = RulesOf(*u);
        rr.scanning.Set(false);
        if (!res.second) return;  // cancelled, or no folder chosen
        if (!res.first) {
          rr.ruleErr.Set(res.first.error().message());
          return;
        }
        const app::Scanned& s = *res.first;
        bool capped = false;
        rr.apps.Set(rm::withFound(rr.apps.Peek(), s.names, kMaxApps, &capped));
        rr.ruleErr.Set("");
        std::string note = app::stoppedWord(s);
        if (capped)
          note += (note.empty() ? "" : " · ") +
                  Sprintf(T("一次最多加 %d 个应用", "At most %d apps are added at once"), int(kMaxApps));
        if (s.unreadable > 0)
          note += (note.empty() ? "" : " · ") + Sprintf(T("跳过了 %d 个读不了的文件夹", "%d unreadable folders skipped"), s.unreadable);
        rr.appNote.Set(note);
      });
  if (!started) r.scanning.Set(false);
}

// ---- rule lines and the edit dialog ----

struct RuleItem {
  routes::Service s;
  routes::Rule l;
};

bool dimmed(UI& ui, const RuleItem& it) {
  if (it.l.Off || it.s.Off) return true;
  auto o = RulesOf(ui).order.Get();
  return o && o->shadows.count(routes::ShadowKey(it.s.ID, it.l.Text));
}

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
                     actions->reroute("", {old});
                     actions->reroute(next.Route, {next});
                   });
}

QWidget* RuleEdit(UI& ui, const Pal& p, const RuleItem& it, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  routes::UserRule old = routes::User(it.l, it.s);
  auto* w = new Box(parent);
  w->setObjectName("rule-edit");
  auto* col = w->column(4, QMargins(0, 6, 0, 6));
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
  f->setText(QS(r.editVal.Peek()));
  QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) {
    r.editVal.Set(s.toStdString());
    r.editErr.Set("");
  });
  QObject::connect(f, &QLineEdit::returnPressed, f, [&ui, it] { saveEdit(ui, it); });
  kit::Watch(f, [f, view, p] {
    QPalette qp = f->palette();
    if (view().inError) f->setStyleSheet(QString());
    f->setProperty("error", view().inError);
    f->setPalette(qp);
    f->update();
  });
  kit::Post([f = QPointer<QWidget>(f)] {
    if (f) f->setFocus();
  });
  row->addWidget(f, 1);
  row->addWidget(KindPicker(w, p, &r.editKind, false, [&r] { r.editErr.Set(""); }));
  row->addWidget(Line(w, p, [] { return std::string(T("走", "via")); }, 12, controls::Fixed(p.mute)));
  auto choices = rm::groupChoices(builtNow(ui), it.s.Group);
  auto* route = controls::SelectBtn(
      w, p,
      [&r, choices] {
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
  kit::Watch(save, [save, view] {
    save->off = !view().canSave;
    save->update();
  });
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
  kit::Watch(note, [note, view] { note->setVisible(!view().note.empty()); });
  col->addWidget(note);
  // The field's border follows the error: a line under it in the signal colour.
  auto* bar = new Box(w);
  bar->setFixedHeight(1);
  bar->look.fill = ColorFn([view, p] { return view().inError ? p.signal : p.hair2; });
  bar->follow();
  col->addWidget(bar);
  return w;
}

void askDelete(UI& ui, ItemDel d) {
  RulesUI& r = RulesOf(ui);
  r.itemDel = std::move(d);
  r.itemOpen.Set(false);
  r.itemOpen.Set(true);
}

QWidget* RuleRow(UI& ui, const Pal& p, const RuleItem& it, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 5, 0, 5);
  row->setSpacing(10);
  Pal pc = p;
  UI* u = &ui;
  auto color = [u, it, pc](Color on) { return ColorFn([u, it, pc, on] { return dimmed(*u, it) ? pc.faint : on; }); };
  auto* mark = kit::Rebuild<bool>(
      w, [u, it] { return dimmed(*u, it); },
      [u, it, pc](QWidget* at) -> QWidget* { return KindMark(at, it.l.Kind, dimmed(*u, it) ? pc.faint : pc.mute); });
  mark->setFixedSize(14, 14);
  row->addWidget(mark);
  auto* val = MakeText(w, p, it.l.Shown(), FontSpec{12.5, 400}, color(p.ink));
  val->setFont(mono(p, 12.5));
  val->setObjectName("rule-value");
  val->setMinimumWidth(0);
  row->addWidget(val, 1);
  if (!it.l.Builtin) {
    routes::UserRule u2 = routes::User(it.l, it.s);
    if ((u2.Kind == "geo" || u2.Kind == "geoip") && u2.Unlisted())
      row->addWidget(Line(w, p, [] { return std::string(T("数据里没有这个列表，未生效", "Not in the data: not in use")); }, 11,
                          controls::Fixed(p.signal)));
  }
  if (it.l.Kind == "ip" || it.l.Kind == "geoip") {
    auto* tick = Tick(w, p, rm::resolveWord(), 11);
    tick->setObjectName("r");
    tick->setChecked(it.l.Resolve);
    QObject::connect(tick, &QCheckBox::toggled, tick, [u, it](bool on) { setResolve(*u, on, it); });
    row->addWidget(tick);
  }
  if (it.l.Builtin) {
    auto* b = TextBtn(w, p, "toggle", std::string(it.l.Off ? T("启用", "Turn on") : T("停用", "Turn off")));
    std::string id = it.s.ID, text = it.l.Text;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, text] {
      u->changeRouting([id, text](settings::Settings& s) { s.Routing.ToggleRule(id, text); });
    });
    row->addWidget(b);
    return w;
  }
  auto kinds = rm::routeKinds();
  if (!it.l.Kind.empty() && std::find(kinds.begin(), kinds.end(), it.l.Kind) != kinds.end()) {
    auto* edit = TextBtn(w, p, "edit", std::string(T("编辑", "Edit")));
    edit->setAccessibleDescription(QS(it.l.Shown()));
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
  // Every rule row has these two buttons: the rule itself tells them apart on the bus.
  del->setAccessibleDescription(QS(it.l.Shown()));
  QObject::connect(del, &QAbstractButton::clicked, del, [u, it] {
    askDelete(*u, ItemDel{"", routes::User(it.l, it.s), it.l.Shown(), routes::ServiceTitle(it.s), 0, false});
  });
  row->addWidget(del);
  return w;
}

QWidget* RuleLine(UI& ui, const Pal& p, const RuleItem& it, QWidget* parent) {
  UI* u = &ui;
  auto* region = kit::Rebuild<bool>(
      parent, [u, it] { return !it.l.Builtin && RulesOf(*u).editing.Get() == it.l.Text; },
      [u, it, p](QWidget* at) -> QWidget* {
        if (!it.l.Builtin && RulesOf(*u).editing.Peek() == it.l.Text) return RuleEdit(*u, p, it, at);
        auto* frame = new Box(at);
        frame->setObjectName(QS("line:" + it.l.Text));
        auto* col = frame->column(0);
        col->addWidget(RuleRow(*u, p, it, frame));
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
        line->setFixedHeight(1);
        line->look.fill = controls::Fixed(p.hair2);
        col->addWidget(line);
        return frame;
      });
  return region;
}

// ---- the service page ----

QWidget* ServiceName(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  std::string id = s.ID;
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addWidget(Line(w, p, [] { return std::string(T("名字", "Name")); }, 12, controls::Fixed(p.mute)));
  auto* f = new controls::Field(w, p, 28);
  f->setObjectName("sname");
  f->setAccessibleName(QS(std::string(T("服务名字", "Service name"))));
  f->setFixedWidth(220);
  UI* u = &ui;
  kit::Watch(f, [u, &r, id, f] {
    auto svc = serviceOf(built(*u), id);
    std::string name = svc ? svc->Name : "";
    kit::Untracked([&] {
      if (r.snameOf.Peek() == id && !r.snameErr.Peek().empty()) return;
      r.sname.Set(name);
      r.snameOf.Set(id);
      r.snameErr.Set("");
      if (f->text() != QS(name)) f->setText(QS(name));
    });
  });
  QObject::connect(f, &QLineEdit::textEdited, f, [u, &r, id](const QString& q) {
    std::string text = q.toStdString();
    r.sname.Set(text);
    r.snameOf.Set(id);
    std::string err = routes::ServiceNameError(builtNow(*u), id, text);
    r.snameErr.Set(err);
    if (err.empty()) u->changeSetting("sname:" + id, [id, text](settings::Settings& s) { s.Routing.RenameService(id, text); });
  });
  row->addWidget(f);
  row->addStretch(1);
  col->addLayout(row);
  auto err = [&r, id] { return r.snameOf.Get() == id ? r.snameErr.Get() : std::string(); };
  auto* e = Line(w, p, err, 11.5, controls::Fixed(p.signal));
  e->setObjectName("sname-err");
  e->setContentsMargins(36, 0, 0, 0);
  kit::Watch(e, [e, err] { e->setVisible(!err().empty()); });
  col->addWidget(e);
  return w;
}

QWidget* ServiceEditor(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("editor");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  if (!s.Builtin && !s.Mine) col->addWidget(ServiceName(ui, p, s, w));
  if (!s.Source.empty()) {
    col->addWidget(RuleSetBody(ui, p, s, w));
    col->addStretch(1);
    return w;
  }
  if (!routes::Pointless(s.Group)) col->addWidget(RuleInput(ui, p, s, w));
  if (s.Mine)
    col->addWidget(Line(w, p, [] { return std::string(T("在「活动」里点「让它走…」加的规则放在这里。", "Rules made with Send via… in Activity land here.")); },
                        12, controls::Fixed(p.mute), 2));
  UI* u = &ui;
  std::string id = s.ID;
  auto current = [u, id] {
    auto svc = serviceOf(built(*u), id);
    return svc ? *svc : routes::Service{};
  };
  auto* empty = Line(w, p, [] { return std::string(T("还没有规则，在上面加一条。", "No rules yet. Add one above.")); }, 12,
                     controls::Fixed(p.faint));
  empty->setObjectName("no-rules");
  kit::Watch(empty, [empty, current] { empty->setVisible(current().Rules.empty()); });
  col->addWidget(empty);
  auto* list = kit::List<RuleItem>(
      w,
      [current] {
        routes::Service svc = current();
        std::vector<RuleItem> items;
        for (const auto& l : svc.Rules) items.push_back({svc, l});
        return items;
      },
      [](const RuleItem& it) {
        // The row is rebuilt when what it shows changes.
        return it.l.Text + '\0' + (it.l.Off ? "1" : "0") + (it.l.Resolve ? "1" : "0") + (it.s.Off ? "1" : "0") +
               it.s.Group;
      },
      [u, p](const RuleItem& it, QWidget* at) { return RuleLine(*u, p, it, at); });
  list->setObjectName("rules");
  col->addWidget(list);
  auto* except = Line(w, p, [s] { return rm::exceptNote(s); }, 12, controls::Fixed(p.mute), 3);
  except->setVisible(!s.Except.empty());
  col->addWidget(except);
  col->addStretch(1);
  return w;
}

void moveServiceTo(UI& ui, const std::string& svc, const std::string& group) {
  ui.changeRouting([svc, group](settings::Settings& s) { s.Routing.MoveService(s.Rules, svc, group); });
  openGroup(ui, group);
  RoutesOf(ui).svc.Set(svc);
  RoutesOf(ui).reveal.Set(svc);
}

QWidget* ServiceControls(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  UI* u = &ui;
  if (s.Builtin || !s.Source.empty()) {
    auto* t = TextBtn(w, p, "svc-toggle", std::string(s.Off ? T("启用", "Turn on") : T("停用", "Turn off")));
    std::string id = s.ID;
    QObject::connect(t, &QAbstractButton::clicked, t,
                     [u, id] { u->changeRouting([id](settings::Settings& st) { st.Routing.ToggleService(id); }); });
    l->addWidget(t);
  }
  if (!s.Mine) {
    auto* more = controls::SelectBtn(w, p, [] { return std::string(T("更多", "More")); }, [] { return false; }, 28);
    more->setObjectName("svc-more");
    more->setAccessibleName(QS(std::string(T("服务更多", "Service actions"))));
    QObject::connect(more, &QAbstractButton::clicked, more, [u, more, p, s] {
      auto list = builtNow(*u);
      std::vector<controls::MenuEntry> to;
      for (const auto& r : routes::Listed(list)) {
        if (r.ID == "default" || r.ID == s.Group) continue;
        std::string gid = r.ID, sid = s.ID;
        to.push_back(controls::MenuItem("to-" + gid, routes::Title(r), [u, sid, gid] { moveServiceTo(*u, sid, gid); }));
      }
      std::vector<controls::MenuEntry> entries = {controls::Submenu("move-to", std::string(T("移动到", "Move to")), to)};
      auto g = groupOf(list, s.Group);
      int others = 0;
      if (g)
        for (const auto& x : g->Services) others += x.Mine ? 0 : 1;
      if (g && !g->Direct && others >= 2) {
        std::string sid = s.ID;
        entries.push_back(controls::MenuItem("own-group", std::string(T("单独成组", "Own group")), [u, sid] {
          settings::Settings copy = kit::Untracked([&] { return u->shownSettings(); });
          std::string made = copy.Routing.SplitService(copy.Rules, sid);
          if (made.empty()) return;
          u->changeRouting([sid](settings::Settings& st) { st.Routing.SplitService(st.Rules, sid); });
          openGroup(*u, made);
          RoutesOf(*u).svc.Set(sid);
        }));
      }
      if (s.Builtin && s.Changed) {
        std::string sid = s.ID;
        entries.push_back(controls::MenuItem("reset", std::string(T("恢复默认", "Reset")), [u, sid] {
          u->changeRouting([sid](settings::Settings& st) { st.Rules = st.Routing.RemoveService(st.Rules, sid); });
        }));
      }
      if (!s.Builtin) {
        auto e = controls::MenuItem("delete-svc", Sprintf(T("删除服务「%s」", "Delete service “%s”"), routes::ServiceTitle(s)),
                                    [u, s] {
                                      int count = int(s.Rules.size());
                                      if (!s.Source.empty()) {
                                        const Json& sets = u->snap.Peek()->RuleSets;
                                        if (sets.is_object() && sets.contains(s.ID))
                                          count = sets[s.ID].value("count", count);
                                      }
                                      askDelete(*u, ItemDel{s.ID, {}, "", routes::ServiceTitle(s), count, !s.Source.empty()});
                                    });
        e.danger = true;
        entries.push_back(e);
      }
      (new controls::PopMenu(more, p, entries, 300))->open();
    });
    l->addWidget(more);
  }
  return w;
}

QScrollArea* Scroll(QWidget* parent, QWidget* content, QMargins m) {
  auto* sc = new QScrollArea(parent);
  sc->setFrameShape(QFrame::NoFrame);
  sc->setWidgetResizable(true);
  sc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setContentsMargins(m);
  sc->setWidget(content);
  sc->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return sc;
}

QWidget* ServicePage(UI& ui, const Pal& p, const routes::Service& s, QWidget* parent) {
  auto* page = new Box(parent);
  page->setObjectName(QS("svc:" + s.ID));
  page->look.fill = controls::Fixed(p.sheet);
  auto* col = page->column(0);
  UI* u = &ui;
  ui.escAway(page, [u] { popService(*u); });
  auto* head = new Box(page);
  head->setObjectName("svc-head");
  auto* hl = head->row(6, QMargins(12, 8, 24, 8));
  auto* back = new Button(head);
  back->setObjectName("back");
  back->setAccessibleName(QS(std::string(T("返回分组规则", "Back to group rules"))));
  kit::SetTip(back, std::string(T("返回分组规则 · Esc", "Back to group rules · Esc")));
  ColorFn ink = controls::CtlFrame(back, p, 4, 28);
  auto* bl = back->layout();
  static_cast<QHBoxLayout*>(bl)->setContentsMargins(8, 0, 10, 0);
  static_cast<QHBoxLayout*>(bl)->setSpacing(6);
  bl->addWidget(new Chev(back, true, ink()));
  bl->addWidget(controls::CtlWord(back, p, [] { return std::string(T("分组规则", "Group rules")); }, ink, 500));
  QObject::connect(back, &QAbstractButton::clicked, back, [u] { popService(*u); });
  hl->addWidget(back);
  hl->addWidget(Line(head, p, [] { return std::string("/"); }, 12, controls::Fixed(p.faint)));
  hl->addSpacing(2);
  hl->addWidget(SourceMark(head, s, 15, p.mute));
  std::string id = s.ID;
  auto* title = MakeText(
      head, p,
      [u, id, s] {
        auto now = serviceOf(built(*u), id);
        return routes::ServiceTitle(now ? *now : s);
      },
      FontSpec{14, 650}, controls::Fixed(p.ink));
  title->setObjectName("svc-title");
  hl->addWidget(title, 1);
  auto* controls = kit::Rebuild<std::string>(
      head,
      [u, id] {
        auto now = serviceOf(built(*u), id);
        if (!now) return std::string();
        return now->ID + '\0' + now->Name + '\0' + (now->Off ? "1" : "0") + (now->Builtin ? "1" : "0") +
               (now->Changed ? "1" : "0") + (now->Mine ? "1" : "0") + '\0' + now->Source + '\0' + now->Group;
      },
      [u, id, p](QWidget* at) -> QWidget* {
        auto now = serviceOf(builtNow(*u), id);
        if (!now) return nullptr;
        return ServiceControls(*u, p, *now, at);
      });
  hl->addWidget(controls);
  auto* line = new Box(page);
  line->setFixedHeight(1);
  line->look.fill = controls::Fixed(p.hair2);
  col->addWidget(head);
  col->addWidget(line);
  auto* body = new QWidget();
  auto* bcol = new QVBoxLayout(body);
  bcol->setContentsMargins(24, 10, 24, 18);
  bcol->addWidget(ServiceEditor(ui, p, s, body));
  auto* sc = Scroll(page, body, QMargins(0, 0, 0, 0));
  sc->setObjectName(QS("svc-body:" + s.ID));
  detailScrollState(ui, sc);
  col->addWidget(sc, 1);
  return page;
}

// ---- the services list ----

}  // namespace

std::function<QWidget*(UI&, const Pal&, const std::string&, QWidget*)>& servicesHeadPhoneHook() {
  static std::function<QWidget*(UI&, const Pal&, const std::string&, QWidget*)> hook;
  return hook;
}

void pullService(UI& ui, const std::string& group, const std::string& svc) {
  ui.changeRouting([svc, group](settings::Settings& s) { s.Routing.MoveService(s.Rules, svc, group); });
  clearRuleDraft(ui);
  RoutesOf(ui).reveal.Set(svc);
}

void newService(UI& ui, const std::string& group) {
  std::string name(T("新服务", "New service"));
  settings::Settings copy = kit::Untracked([&] { return ui.shownSettings(); });
  std::string id = copy.Routing.AddService(copy.Rules, group, name);
  if (id.empty()) return;
  ui.changeRouting([group, name](settings::Settings& s) { s.Routing.AddService(s.Rules, group, name); });
  clearRuleDraft(ui);
  pushService(ui, id);
}

namespace {

QWidget* ServicesHead(UI& ui, const Pal& p, const std::string& group, QWidget* parent) {
  // A narrow window shows the phone form, when the phone pages are built in.
  int width = ui.winW.Peek();
  if (width > 0 && width < 600 && servicesHeadPhoneHook()) return servicesHeadPhoneHook()(ui, p, group, parent);
  auto* w = new QWidget(parent);
  w->setObjectName("services-head");
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 4, 0, 8);
  l->setSpacing(8);
  UI* u = &ui;
  auto* count = MakeText(
      w, p,
      [u, group] {
        auto g = groupOf(built(*u), group);
        return rm::servicesHead(g ? rm::servicesListed(g->Services) : 0);
      },
      FontSpec{11.5, 700}, controls::Fixed(p.mute));
  count->setObjectName("services-count");
  l->addWidget(count);
  if (routes::Pointless(group)) {
    l->addStretch(1);
    return w;
  }
  l->addStretch(1);
  auto* move = controls::SelectBtn(w, p, [] { return std::string(T("移入服务…", "Move here…")); }, [] { return false; }, 32);
  move->setObjectName("move-in");
  move->setAccessibleName(QS(std::string(T("移入已有服务…", "Move a service here…"))));
  move->setMinimumWidth(96);
  move->setMaximumWidth(200);
  QObject::connect(move, &QAbstractButton::clicked, move, [u, move, p, group] {
    std::vector<controls::MenuEntry> entries;
    for (const auto& r : builtNow(*u)) {
      if (r.ID == group) continue;
      for (const auto& s : r.Services) {
        if (s.Mine) continue;
        std::string sid = s.ID;
        entries.push_back(controls::MenuItem("pull-" + sid, routes::Title(r) + " / " + routes::ServiceTitle(s),
                                             [u, group, sid] { pullService(*u, group, sid); }));
      }
    }
    (new controls::PopMenu(move, p, entries, 320))->open();
  });
  l->addWidget(move);
  auto* imp = controls::MakeButton(w, p, std::string(T("＋ 导入规则集", "＋ Import rule set")), 0, 32);
  imp->setObjectName("import-set");
  QObject::connect(imp, &QAbstractButton::clicked, imp, [u] { openRuleSetImport(*u); });
  l->addWidget(imp);
  auto* add = controls::MakeButton(w, p, std::string(T("＋ 新建服务", "＋ New service")), 0, 32);
  add->setObjectName("new-service");
  QObject::connect(add, &QAbstractButton::clicked, add, [u, group] { newService(*u, group); });
  l->addWidget(add);
  return w;
}

// A rule-set head moves among the group's rule sets: dragged with the mouse onto another
// rule set's head it takes that one's place; Alt+Up / Alt+Down on a focused head moves it
// before the rule set above or after the one below (the keyboard's way).
class SetMover : public QObject {
 public:
  SetMover(QWidget* row, UI* u, std::string group, std::string id)
      : QObject(row), row_(row), u_(u), group_(std::move(group)), id_(std::move(id)) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: return key(static_cast<QKeyEvent*>(e)) || QObject::eventFilter(o, e);
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) pressAt_ = m->globalPosition().toPoint();
        dragging_ = false;
        return false;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!(m->buttons() & Qt::LeftButton) || pressAt_.isNull()) return false;
        if (!dragging_ && (m->globalPosition().toPoint() - pressAt_).manhattanLength() >= 6) {
          dragging_ = true;
          row_->setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) mark(headAt(m->globalPosition().toPoint()));
        return dragging_;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        pressAt_ = QPoint();
        if (!dragging_) return false;
        dragging_ = false;
        row_->unsetCursor();
        mark(nullptr);
        if (auto* b = qobject_cast<QAbstractButton*>(row_)) b->setDown(false);
        QWidget* onto = headAt(m->globalPosition().toPoint());
        if (onto && onto != row_) move(onto->property("setId").toString().toStdString());
        return true;  // a drag is not a click
      }
      default: return QObject::eventFilter(o, e);
    }
  }

 private:
  std::vector<std::string> sets() const {
    std::vector<std::string> out;
    if (auto g = groupOf(builtNow(*u_), group_))
      for (const auto& s : g->Services)
        if (!s.Source.empty()) out.push_back(s.ID);
    return out;
  }
  // The rule-set head of this group under a point of the screen.
  QWidget* headAt(QPoint global) const {
    QWidget* list = row_->window();
    for (const auto& id : sets()) {
      auto* w = list->findChild<QWidget*>(QS("svc-row:" + id));
      if (w && w->isVisible() && QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global)) return w;
    }
    return nullptr;
  }
  // Where the head would land: a line over the head under the pointer.
  void mark(QWidget* onto) {
    if (onto == row_) onto = nullptr;
    if (!onto) {
      if (line_) line_->hide();
      return;
    }
    if (!line_) {
      line_ = new QWidget(onto->parentWidget());
      line_->setObjectName("set-drop");
      line_->setAttribute(Qt::WA_TransparentForMouseEvents);
      line_->setAutoFillBackground(true);
      QPalette qp = line_->palette();
      qp.setColor(QPalette::Window, row_->palette().color(QPalette::Highlight));
      line_->setPalette(qp);
    }
    bool below = onto->y() > row_->y();
    line_->setGeometry(onto->x(), below ? onto->geometry().bottom() - 1 : onto->y(), onto->width(), 2);
    line_->show();
    line_->raise();
  }
  void move(const std::string& target) {
    if (target.empty() || target == id_) return;
    std::string id = id_;
    u_->changeRouting([id, target](settings::Settings& st) { st.Routing.MoveRuleSet(id, target); });
    UI* u = u_;
    kit::Post([u, id] {
      // The row is built again in its new place: the keyboard follows it.
      if (QWidget* w = u->window() ? u->window()->findChild<QWidget*>(QS("svc-row:" + id)) : nullptr) w->setFocus();
    });
  }
  bool key(QKeyEvent* k) {
    if (!(k->modifiers() & Qt::AltModifier) || (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down)) return false;
    auto list = sets();
    auto it = std::find(list.begin(), list.end(), id_);
    if (it == list.end()) return true;
    if (k->key() == Qt::Key_Up && it != list.begin()) move(*(it - 1));
    if (k->key() == Qt::Key_Down && it + 1 != list.end()) move(*(it + 1));
    return true;
  }

  QWidget* row_;
  UI* u_;
  std::string group_, id_;
  QPoint pressAt_;
  bool dragging_ = false;
  QPointer<QWidget> line_;
};

QWidget* ServiceRow(UI& ui, const Pal& p, const std::string& group, const routes::Service& s, QWidget* parent) {
  UI* u = &ui;
  std::string id = s.ID;
  auto* row = new Button(parent);
  row->setObjectName(QS("svc-row:" + id));
  row->setAccessibleName(QS(routes::ServiceTitle(s)));
  row->hover.fill = controls::Fixed(p.hover);
  row->hasHover = true;
  row->ring = [p] { return p.accLine(); };
  auto* l = row->row(10, QMargins(24, 9, 24, 9));
  if (s.Off) {
    auto* eff = new QGraphicsOpacityEffect(row);
    eff->setOpacity(0.5);
    row->setGraphicsEffect(eff);
  }
  l->addWidget(SourceMark(row, s, 16, p.mute));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = MakeText(row, p, routes::ServiceTitle(s), FontSpec{13, 600}, controls::Fixed(p.ink));
  title->setMinimumWidth(0);
  texts->addWidget(title);
  auto summary = [u, s] { return rm::rowSummary(s, u->snap.Get()->RuleSets); };
  auto* sum = MakeText(row, p, [summary] { return summary().text; }, FontSpec{11.5, 400},
                       ColorFn([summary, p] { return summary().warn ? p.signal : p.mute; }));
  sum->setObjectName("svc-summary");
  sum->setMinimumWidth(0);
  texts->addWidget(sum);
  l->addLayout(texts, 1);
  if (!s.Source.empty()) {
    // On TV: an up and a down button, moving the rule set among the group's rule sets.
    auto near = [u, group, id] {
      std::pair<std::string, std::string> out;
      auto g = groupOf(built(*u), group);
      if (!g) return out;
      std::vector<std::string> sets;
      for (const auto& sv : g->Services)
        if (!sv.Source.empty()) sets.push_back(sv.ID);
      auto it = std::find(sets.begin(), sets.end(), id);
      if (it == sets.end()) return out;
      if (it != sets.begin()) out.first = *(it - 1);
      if (it + 1 != sets.end()) out.second = *(it + 1);
      return out;
    };
    if (auto* moves = tvMovesFor(
            ui, p, row, "set:" + id, [title = routes::ServiceTitle(s)] { return title; },
            [near] {
              auto n = near();
              return std::make_pair(!n.first.empty(), !n.second.empty());
            },
            [u, id, near](bool up) {
              auto n = kit::Untracked(near);
              const std::string& target = up ? n.first : n.second;
              if (target.empty()) return;
              u->changeRouting([id, target](settings::Settings& st) { st.Routing.MoveRuleSet(id, target); });
            }))
      l->addWidget(moves, 0, Qt::AlignVCenter);
  }
  l->addWidget(new Chev(row, false, p.mute));
  row->follow();
  QObject::connect(row, &QAbstractButton::clicked, row, [u, id] { pushService(*u, id); });
  if (!s.Source.empty()) {
    row->setProperty("setId", QS(id));
    row->installEventFilter(new SetMover(row, u, group, id));
  }
  // Reveal: scrolled into view once, after layout.
  kit::Watch(row, [u, id, row] {
    if (RoutesOf(*u).reveal.Get() != id) return;
    kit::Untracked([&] { RoutesOf(*u).reveal.Set(""); });
    kit::Post([row = QPointer<QWidget>(row)] {
      if (!row) return;
      for (QWidget* w = row->parentWidget(); w; w = w->parentWidget())
        if (auto* sc = qobject_cast<QScrollArea*>(w)) {
          sc->ensureWidgetVisible(row);
          break;
        }
    });
  });
  return row;
}

QWidget* ServicesList(UI& ui, const Pal& p, const std::string& group, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  UI* u = &ui;
  if (routes::Pointless(group)) {
    auto* note = new Box(w);
    note->look.fill = controls::Fixed(p.hair2);
    note->look.radius = p.r(8);
    note->column(0, QMargins(12, 9, 12, 9))
        ->addWidget(Line(note, p,
                         [] {
                           return std::string(T("没命中上面任何规则的流量走这里。这里的规则排在最后，不会改变任何流量的去向，所以不能在这里加规则或服务；想让一个网站走这里的出口，就让上面的路由组都不认它。",
                                                "Traffic no rule above matched goes here. Rules here come last and change nothing, so none can be added here; to send a site out this way, leave it to no group above."));
                         },
                         12, controls::Fixed(p.mute), 4));
    col->addWidget(note);
    col->addSpacing(10);
  }
  col->addWidget(ServicesHead(ui, p, group, w));
  auto* imp = kit::Rebuild<bool>(
      w, [u] { return RulesOf(*u).rs.open.Get(); },
      [u, p, group](QWidget* at) -> QWidget* {
        if (!RulesOf(*u).rs.open.Peek()) return nullptr;
        return RuleSetImport(*u, p, group, at);
      });
  col->addWidget(imp);
  auto* list = kit::List<routes::Service>(
      w,
      [u, group] {
        auto g = groupOf(built(*u), group);
        if (!g) return std::vector<routes::Service>{};
        return rm::serviceList(*g, rm::ownFirst(*g));
      },
      [](const routes::Service& s) {
        // A row is rebuilt when its head changes (title, source, off).
        return s.ID + '\0' + routes::ServiceTitle(s) + '\0' + (s.Off ? "1" : "0") + s.Source;
      },
      [u, p, group](const routes::Service& s, QWidget* at) -> QWidget* {
        auto* frame = new QWidget(at);
        auto* fl = new QVBoxLayout(frame);
        fl->setContentsMargins(-24, 0, -24, 0);
        fl->setSpacing(0);
        fl->addWidget(ServiceRow(*u, p, group, s, frame));
        auto* line = new Box(frame);
        line->setFixedHeight(1);
        line->look.fill = controls::Fixed(p.hair2);
        fl->addWidget(line);
        return frame;
      });
  list->setObjectName("services");
  col->addWidget(list);
  col->addStretch(1);
  return w;
}

// The item delete confirmation.
QWidget* ItemDialog(UI& ui, const Pal& p, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  const ItemDel d = r.itemDel;
  auto* card = new Box(parent);
  card->setObjectName("item-del");
  card->look.fill = controls::Fixed(p.card);
  card->look.border = controls::Fixed(p.hair);
  card->look.radius = p.r(10);
  auto* col = card->column(12, QMargins(16, 14, 16, 14));
  UI* u = &ui;
  ui.escAway(card, [u] { RulesOf(*u).itemOpen.Set(false); });
  std::string title, body, yes;
  if (d.svc.empty()) {
    title = Sprintf(T("删除「%s」里的这条规则？", "Delete this rule of “%s”?"), d.in);
    body = std::string(T("删除后，匹配它的连接改按其他规则走。", "What it matched follows the other rules."));
    yes = std::string(T("删除规则", "Delete rule"));
  } else {
    title = Sprintf(T("删除服务「%s」？", "Delete service “%s”?"), d.in);
    body = d.count < 1 ? std::string(T("这个服务里没有规则，删除不影响现在的流量。",
                                       "This service has no rules; deleting it doesn't change current traffic."))
                       : Sprintf(T("它的 %d 条规则会一起删除，匹配它们的连接改按其他规则走。",
                                   "Its %d rules go with it; what they matched follows the other rules."),
                                 d.count);
    yes = std::string(T("删除服务", "Delete service"));
  }
  auto* t = MakeText(card, p, title, FontSpec{18, 700}, controls::Fixed(p.ink));
  t->setWrap(2);
  col->addWidget(t);
  if (d.svc.empty()) {
    auto* v = MakeText(card, p, d.text, FontSpec{12.5, 400}, controls::Fixed(p.ink));
    v->setFont(mono(p, 12.5));
    col->addWidget(v);
  }
  col->addWidget(Line(card, p, [body] { return body; }, 12.5, controls::Fixed(p.ink2), 3));
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = controls::MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
  cancel->setObjectName("item-cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] { RulesOf(*u).itemOpen.Set(false); });
  row->addWidget(cancel);
  auto* ok = controls::DangerBtn(card, p, yes, true);
  ok->setObjectName("item-yes");
  QObject::connect(ok, &QAbstractButton::clicked, ok, [u, d] {
    RulesOf(*u).itemOpen.Set(false);
    if (d.svc.empty()) {
      setRule(*u, true, d.rule);
      return;
    }
    popService(*u);
    std::string id = d.svc;
    // A rule set's file stays in the store until the controller next keeps only the sets in
    // use (at start).
    u->changeRouting([id](settings::Settings& s) { s.Rules = s.Routing.RemoveService(s.Rules, id); });
  });
  row->addWidget(ok);
  col->addLayout(row);
  return card;
}

}  // namespace

QWidget* Glyph(QWidget* parent, const std::string& name, int size, theme::Color color) {
  return new GlyphW(parent, name, size, color);
}

// ---- operations ----

void clearRuleDraft(UI& ui) {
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

void pushService(UI& ui, const std::string& id) {
  RoutesOf(ui).svc.Set(id);
  clearRuleDraft(ui);
}

void popService(UI& ui) {
  if (kit::Untracked([&] { return RoutesOf(ui).svc.Get(); }).empty()) return;
  RoutesOf(ui).svc.Set("");
  clearRuleDraft(ui);
}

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

size_t addApps(UI& ui, const routes::Service& service, const std::vector<std::string>& names) {
  RulesUI& r = RulesOf(ui);
  r.ruleErr.Set("");
  r.conflict.Set(nullptr);
  // Beyond the cap the names wait for the next Add.
  size_t take = std::min(names.size(), kMaxApps);
  std::vector<std::string> kept(names.begin() + take, names.end());
  std::vector<std::string> keptHead;
  std::vector<routes::UserRule> rules;
  std::string err, added;
  std::shared_ptr<const RuleConflict> conflict;
  auto list = builtNow(ui);
  // From the last name to the first: the message and the mark end up on the earliest name.
  for (size_t i = take; i-- > 0;) {
    const std::string& n = names[i];
    auto parsed = routes::ParseRule("app", n, service.Group);
    if (!parsed) {
      err = Sprintf("%s：%v", n, parsed.error());
      keptHead.insert(keptHead.begin(), n);
      continue;
    }
    routes::UserRule u = *parsed;
    if (!service.Mine) u.Service = service.ID;
    auto o = rm::addOutcome(list, service.ID, u);
    if (o.kind == rm::AddOutcome::Here) continue;
    if (o.kind == rm::AddOutcome::Conflict) {
      if (!conflict) conflict = std::make_shared<const RuleConflict>(RuleConflict{u, *o.holder});
      continue;
    }
    rules.insert(rules.begin(), u);
    added = rm::addedKey(service.ID, u);
  }
  if (!rules.empty()) {
    auto actions = ui.app;
    std::string route = service.Group;
    ui.changeRouting(
        [rules](settings::Settings& s) {
          for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
            s.Routing.Claim(s.Rules, *it);
            s.Rules = routes::Upsert(s.Rules, *it);
          }
        },
        [actions, route, rules] {
          if (actions && actions->reroute) actions->reroute(route, rules);
        });
    r.added.Set(added);
  }
  keptHead.insert(keptHead.end(), kept.begin(), kept.end());
  r.apps.Set(keptHead);
  r.rule.Set("");
  r.appsOpen.Set(false);
  if (conflict) r.conflict.Set(conflict);
  if (!kept.empty()) r.ruleErr.Set(Sprintf(T("一次最多加 %d 个应用", "At most %d apps are added at once"), int(kMaxApps)));
  else if (!err.empty()) r.ruleErr.Set(err);
  return kept.size();
}

// ---- views ----

namespace {

// A service's page over the services list: at slide 1 the page covers the list; on the way
// the list moves 30 % of the width to the left under a light veil and the page comes in from
// the right with a shadow on its left edge.
class SlideStack : public QWidget {
 public:
  SlideStack(QWidget* parent, const Pal& p) : QWidget(parent), veil_(new Box(this)) {
    auto level = level_;
    veil_->look.fill = [level] { return theme::Alpha(theme::kBlack, 0.08 * *level); };
    veil_->setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(veil_, controls::A11y::Hidden);
    (void)p;
  }
  void setLayers(QWidget* list, QWidget* page) {
    list_ = list;
    page_ = page;
    shade_ = new Shade(this);
    place();
  }
  void setSlide(double v) {
    *level_ = v;
    place();
  }
  // Moves to target over 380 ms (at once under the still flag); done runs when it rests there.
  void slideTo(double target, std::function<void()> done) {
    if (anim_) anim_->stop();
    target_ = target;
    place();
    if (*level_ == target) {
      place();
      if (done) done();
      return;
    }
    QPointer<SlideStack> self(this);
    anim_ = kit::Animate(this, *level_, target, 380, QEasingCurve(QEasingCurve::OutCubic), [self, target, done](double v) {
      if (!self) return;
      self->setSlide(v);
      if (v == target && done) done();
    });
  }
  double slide() const { return *level_; }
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
      QLinearGradient grad(width(), 0, 0, 0);
      grad.setColorAt(0, QColor(0, 0, 0, 31));
      grad.setColorAt(1, QColor(0, 0, 0, 0));
      g.fillRect(rect(), grad);
    }
  };

  void place() {
    int w = width() > 0 ? width() : 560, h = height();
    double v = *level_;
    if (list_) {
      list_->setGeometry(static_cast<int>(-0.3 * w * v), 0, w, h);
      list_->setVisible(v < 1 || target_ < 1);
      list_->setAttribute(Qt::WA_TransparentForMouseEvents, v > 0 || target_ > 0);
    }
    veil_->setGeometry(0, 0, w, h);
    veil_->setVisible(v > 0 && v < 1);
    veil_->raise();
    veil_->update();
    if (page_) {
      int x = static_cast<int>(w * (1 - v));
      page_->setGeometry(x, 0, w, h);
      page_->setVisible(v > 0);
      // Leaving: the page takes no input and leaves assistive technology.
      page_->setAttribute(Qt::WA_TransparentForMouseEvents, target_ == 0);
      controls::A11y want = target_ == 0 ? controls::A11y::Hidden : controls::A11y::Auto;
      if (controls::A11yOf(page_) != want) {
        controls::SetA11y(page_, want);
        if (QAccessible::isActive()) {
          QAccessibleEvent ev(page_, want == controls::A11y::Hidden ? QAccessible::ObjectHide : QAccessible::ObjectShow);
          QAccessible::updateAccessibility(&ev);
        }
      }
      page_->raise();
      if (shade_) {
        shade_->setGeometry(x - 16, 0, 16, h);
        shade_->setVisible(v > 0 && v < 1);
        shade_->raise();
      }
    }
  }

  std::shared_ptr<double> level_ = std::make_shared<double>(0);
  double target_ = 0;
  Box* veil_;
  QWidget* list_ = nullptr;
  QWidget* page_ = nullptr;
  Shade* shade_ = nullptr;
  QPointer<QVariantAnimation> anim_;
};

}  // namespace

QWidget* RulesTab(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  auto* host = new QWidget(parent);
  host->setObjectName(QS("rules-tab:" + id));
  auto* col = new QVBoxLayout(host);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (ui.snap.Peek()->Imported) {
    const Json& im = *ui.snap.Peek()->Imported;
    std::string name = im.value("name", std::string());
    int count = im.value("rules", 0);
    col->addWidget(Line(host, p,
                        [name, count] {
                          return Sprintf(T("按「%s」自带的规则分流，共 %d 条 · 只读，在配置文件里修改。",
                                           "Routed by the rules %s comes with, %d of them · read-only, changed in the config."),
                                         name, count);
                        },
                        12, controls::Fixed(p.mute), 3));
    col->addStretch(1);
    return host;
  }
  // The current service: the open one when this group holds it.
  auto current = [u, id] {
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
  cl->setContentsMargins(24, 12, 24, 18);
  cl->addWidget(ServicesList(*u, p, id, content));
  auto* sc = Scroll(stack, content, QMargins(0, 0, 0, 0));
  sc->setObjectName(QS("rules:" + id));
  std::shared_ptr<ScrollState> listScroll = detailScrollState(*u, sc);
  auto shown = std::make_shared<kit::Signal<std::string>>(kit::Untracked(current));
  auto* page = new QWidget(stack);
  page->setObjectName("stack-page");
  auto* pl = new QVBoxLayout(page);
  pl->setContentsMargins(0, 0, 0, 0);
  kit::Build(page, [&] {
    pl->addWidget(kit::Rebuild<std::string>(page, [shown] { return shown->Get(); }, [u, p, shown](QWidget* at) -> QWidget* {
      std::string svc = shown->Peek();
      if (svc.empty()) return nullptr;
      auto s = serviceOf(builtNow(*u), svc);
      if (!s) return nullptr;
      return ServicePage(*u, p, *s, at);
    }));
  });
  stack->setLayers(sc, page);
  stack->setSlide(shown->Peek().empty() ? 0 : 1);
  QPointer<SlideStack> sp(stack);
  auto wasOpen = std::make_shared<bool>(!shown->Peek().empty());
  kit::Watch(stack, [u, sp, shown, current, listScroll, wasOpen] {
    std::string svc = current();
    kit::Untracked([&] {
      if (!sp) return 0;
      if (!svc.empty()) {
        // Another service while a page is open: its content is replaced at once.
        shown->Set(svc);
        sp->slideTo(1, nullptr);
      } else {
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
  auto* del = kit::Rebuild<bool>(
      host, [u] { return RulesOf(*u).itemOpen.Get(); },
      [u, p](QWidget* at) -> QWidget* {
        if (!RulesOf(*u).itemOpen.Peek()) return nullptr;
        return ItemDialog(*u, p, at);
      });
  col->addWidget(del);
  return host;
}

QWidget* GroupTabs(UI& ui, const Pal& p, const std::string& id, QWidget* strategy, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("group-tabs");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* tabsBox = new QWidget(w);
  tabsBox->setObjectName("tabs");
  auto* tabs = new QHBoxLayout(tabsBox);
  tabs->setContentsMargins(0, 4, 0, 0);
  tabs->setSpacing(24);
  auto tab = [&](const std::string& key, const std::string& label, std::function<std::string()> count) {
    auto* b = new Button(w);
    b->setObjectName(QS("tab-" + (key.empty() ? std::string("strategy") : key)));
    b->setAccessibleName(QS(label));
    kit::SetRole(b, QAccessible::PageTab);
    b->ring = [p] { return p.accLine(); };
    auto* bl = b->row(6, QMargins(0, 4, 0, 6));
    auto on = [u, key] { return (u->home.dtab.Get() == "rules") == (key == "rules"); };
    bl->addWidget(MakeText(b, p, label, FontSpec{13, 600}, ColorFn([on, p] { return on() ? p.ink : p.mute; })));
    if (count) bl->addWidget(MakeText(b, p, count, FontSpec{11.5, 500, true}, controls::Fixed(p.faint)));
    b->follow();
    auto* line = new Box(b);
    line->setFixedHeight(2);
    line->look.fill = ColorFn([on, p] { return on() ? p.ink : theme::kClear; });
    line->follow();
    QObject::connect(b, &QAbstractButton::clicked, b, [u, key] {
      if (key == "rules" && u->home.dtab.Peek() == "rules") popService(*u);
      u->home.dtab.Set(key);
    });
    auto* holder = new QWidget(w);
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    hl->addWidget(b);
    hl->addWidget(line);
    tabs->addWidget(holder);
  };
  tab("", std::string(T("当前分组的代理策略", "This group's strategy")), nullptr);
  tab("rules", std::string(T("分组规则", "Group rules")),
      routes::Pointless(id) ? std::function<std::string()>() : [u, id] { return std::to_string(u->route(id).Rules); });
  tabs->addStretch(1);
  col->addWidget(tabsBox);
  // The head ends with a hair line under the tabs.
  auto* rule = new Box(w);
  rule->setObjectName("head-line");
  rule->setFixedHeight(1);
  rule->look.fill = controls::Fixed(p.hair);
  col->addWidget(rule);
  col->addSpacing(8);
  col->addWidget(strategy, 1);
  auto* rules = kit::Rebuild<bool>(
      w, [u] { return u->home.dtab.Get() == "rules"; },
      [u, p, id](QWidget* at) -> QWidget* {
        if (u->home.dtab.Peek() != "rules") return nullptr;
        return RulesTab(*u, p, id, at);
      });
  col->addWidget(rules, 1);
  kit::Watch(w, [u, strategy, rules] {
    bool on = u->home.dtab.Get() == "rules";
    strategy->setVisible(!on);
    rules->setVisible(on);
    // The strategy tab has no scroll of its own: the title fold follows none.
    if (!on) kit::Untracked([&] { return RoutesOf(*u).dsc.Set(nullptr), 0; });
  });
  return w;
}

}  // namespace zorel::ui
