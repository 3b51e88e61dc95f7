// The narrow activity page's frame: head (title, errors pill, status line, tab strip), the
// result line, the tab's list, the dock (chips, search, filter, test, live) and the sheets.
#include <QEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <map>

#include "base/files.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/combo.h"
#include "ui/base/controls/reach.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/activity/parts.h"
#include "ui/phone/activity/phone_activity.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

using namespace controls;
using namespace activity;
using phoneact::Fmt;

// ---- the breathing dot ----

BreathingDot::BreathingDot(QWidget* parent, theme::Color c, std::function<bool()> still)
    : QWidget(parent), color_(c), still_(std::move(still)) {
  setFixedSize(14, 14);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  SetA11y(this, A11y::Hidden);
  timer_ = new QTimer(this);
  timer_->setInterval(1000 / 15);
  QObject::connect(timer_, &QTimer::timeout, this, [this] {
    sync();
    update();
  });
}

bool BreathingDot::ticking() const { return timer_->isActive(); }

void BreathingDot::sync() {
  bool moves = isVisible() && !kit::Still() && !(still_ && still_());
  if (moves && !timer_->isActive()) timer_->start();
  else if (!moves && timer_->isActive()) {
    timer_->stop();
    update();
  }
}

void BreathingDot::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  sync();
}

void BreathingDot::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  timer_->stop();
}

void BreathingDot::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  QPointF c(width() / 2.0, height() / 2.0);
  if (timer_->isActive()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    double t = static_cast<double>(ms % 1600);
    double a = 0.5 - 0.5 * std::cos(2 * M_PI * t / 1600);
    QColor halo = Q(color_);
    halo.setAlpha(std::clamp(static_cast<int>(std::lround(halo.alpha() * (0.08 + 0.5 * (1 - a)))), 0, 255));
    g.setBrush(halo);
    g.drawEllipse(c, 4 + 3 * a, 4 + 3 * a);
  }
  g.setBrush(Q(color_));
  g.drawEllipse(c, 4, 4);
}

namespace {

bool SkinStill(UI& ui) {
  auto s = kit::Untracked([&] { return ui.snap.Peek(); });
  return SettingsOf(*s).SkinStill;
}

int Online(UI& ui) {
  int on = 0;
  for (const auto& d : ui.snap.Get()->Devices)
    if (d.is_object() && d.contains("online") && d["online"].is_boolean() && d["online"].get<bool>()) ++on;
  return on;
}

// A button whose face is a rounded paper2 box (the dock's buttons); b when given, else a new
// plain button. A press does not change its face (the live toggle shades its own).
Button* DockBtn(QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                Button* b = nullptr) {
  if (!b) b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  b->setMinimumSize(44, 44);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->rest.fill = Fixed(p.paper2);
  b->rest.radius = p.r(12);
  b->press = b->rest;
  b->ring = Fixed(p.accentLine);  // the keyboard focus ring
  b->follow();
  return b;
}

// A tab's result line: the count of what its filter keeps, its extra control and "Clear
// filter", wrapping as the phone needs.
QWidget* ResultLine(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, std::function<int()> count,
                    const std::string& unit, QWidget* extra, QWidget* parent) {
  return ActResultLine(ui, p, std::move(src), std::move(count), [unit] { return unit; },
                       extra ? std::vector<QWidget*>{extra} : std::vector<QWidget*>{}, nullptr, parent);
}

QWidget* ExportBtn(UI& ui, const Pal& p, std::function<std::shared_ptr<const Logs>()> lines, QWidget* parent) {
  auto* exp = new Button(parent);
  exp->setObjectName("export");
  auto color = CtlFrame(exp, p, 0, 32);
  auto text = [lines] { return Fmt("导出这 %d 行", "Export these %d lines", static_cast<int>(lines()->size())); };
  auto* l = static_cast<QBoxLayout*>(exp->layout());
  auto* t = CtlWord(exp, p, text, color, 500);
  l->addWidget(t);
  kit::Watch(exp, [exp, text, t, lines] {
    exp->setAccessibleName(QS(text()));
    exp->setMinimumWidth(t->sizeHint().width() + 2 * static_cast<int>(CtlPad(32)) + 2);
    exp->setEnabled(!lines()->empty());
  });
  UI* u = &ui;
  QObject::connect(exp, &QAbstractButton::clicked, [u, lines, exp] {
    auto shown = kit::Untracked([&] { return lines(); });
    if (shown->empty()) return;
    std::string body = logFileText(*shown);
    QString path = QFileDialog::getSaveFileName(exp->window(), QS(Tr("导出日志", "Export log")),
                                                QS(HomeDir() + "/" + exportName(std::chrono::system_clock::now())));
    if (path.isEmpty()) return;
    ActExport(*u, path.toStdString(), std::move(body), static_cast<int>(shown->size()));
  });
  exp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return exp;
}

// The connections' result head, the desktop's own, ending in the sort mark: the count of the
// shown rows, Close all (armed by a first tap), Clear filter, wrapping as the phone needs.
QWidget* ConnsHead(UI& ui, const Pal& p, QWidget* parent) {
  return ActResultHead(ui, p, actPhoneSortMark(ui, p, parent), parent);
}

// The dock's fade: a button coming in fades from 0 to full opacity over 200 ms (ease-out) while
// its width opens from 0, one going fades to 0 while it narrows to 0 and then gives its place
// up, so the search bar beside it widens or narrows over the same time. Under the still flag,
// or on a button that wears an effect of its own, it only shows or hides.
void actDockFade(QWidget* w, bool on) {
  static const char* kFade = "dock-fade";
  auto* fx = dynamic_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  bool ours = fx && fx->objectName() == QLatin1String(kFade);
  // Where the button is headed: the last fade's aim, else whether it shows now.
  QVariant aimed = w->property(kFade);
  bool aim = aimed.isValid() ? aimed.toBool() : !w->isHidden();
  if (aim == on) return;
  w->setProperty(kFade, on);
  if (kit::Still() || (w->graphicsEffect() && !ours) || !w->window()->isVisible()) {
    if (ours) fx->setEnabled(false);
    if (QVariant kept = w->property("dock-min"); kept.isValid()) {  // a width move cut short
      w->setMaximumWidth(QWIDGETSIZE_MAX);
      if (w->minimumWidth() == 0) w->setMinimumWidth(kept.toInt());
      w->setProperty("dock-min", QVariant());
    }
    w->setVisible(on);
    return;
  }
  if (!ours) {
    fx = new QGraphicsOpacityEffect(w);
    fx->setObjectName(kFade);
    fx->setOpacity(on ? 0 : 1);
    w->setGraphicsEffect(fx);
  }
  fx->setEnabled(true);
  // The width it has whole; its own minimum is set aside while the width moves.
  static const char* kMin = "dock-min";
  if (!w->property(kMin).isValid()) w->setProperty(kMin, w->minimumWidth());
  int keep = w->property(kMin).toInt();
  int whole = std::max(keep, w->sizeHint().width());
  w->setMinimumWidth(0);
  w->setMaximumWidth(static_cast<int>(std::lround(whole * fx->opacity())));
  if (on) w->setVisible(true);
  QPointer<QWidget> wp(w);
  QPointer<QGraphicsOpacityEffect> fp(fx);
  kit::Animate(fx, fx->opacity(), on ? 1 : 0, 200, QEasingCurve(QEasingCurve::OutCubic), [wp, fp, on, whole, keep](double v) {
    if (!wp || !fp || wp->property("dock-fade").toBool() != on) return;  // a later fade took over
    fp->setOpacity(v);
    wp->setMaximumWidth(static_cast<int>(std::lround(whole * v)));
    if (on ? v >= 1 : v <= 0) {
      fp->setEnabled(false);
      if (!on) wp->setVisible(false);
      wp->setMaximumWidth(QWIDGETSIZE_MAX);
      if (wp->minimumWidth() == 0) wp->setMinimumWidth(keep);
      wp->setProperty("dock-min", QVariant());
    }
  });
}

// A chip's touch face: the element is the 44-px target and its ink face, 36 high, is drawn
// centred in it, so the buttons on it take the whole 44 px.
class ChipFace : public Box {
 public:
  using Box::Box;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    controls::PaintTouchFace(g, rect(), 36, look);
  }
};

// A removable chip: the edit button (head and value) and the remove button on an ink face.
// A chip's words, which change while its field stays in force (another status, a value added).
struct ChipWords {
  std::string head, value;
  bool operator==(const ChipWords&) const = default;
};

QWidget* Removable(const Pal& p, const ActChip& c, QWidget* parent, std::function<ChipWords()> words) {
  auto* chip = new ChipFace(parent);
  chip->setObjectName(QS(c.key));
  chip->setFixedHeight(controls::kTouchTarget);
  // Never squeezed by the strip (it scrolls instead); only a chip wider than 280 cuts its value.
  chip->setMaximumWidth(280);
  chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  chip->look.fill = Fixed(p.ink);
  chip->look.radius = std::min(p.r(18), 18.f);
  auto* face = chip;
  auto* fl = chip->row(0, {});
  auto* edit = new Button(face);
  edit->setObjectName("edit");
  auto* el = edit->row(5, QMargins(13, 0, 2, 0));
  auto* head = Word(edit, p, c.head, FontSpec{13, 400}, Fixed(theme::Alpha(p.paper, 0.7)));
  el->addWidget(head);
  auto* value = new Text(edit, p, FontSpec{14, 600}, Fixed(p.paper));
  // The skin's label face, without the capitals of a word: the value is the user's own text.
  if (!p.label.empty()) {
    QFont vf = value->font();
    vf.setFamilies(FaceFamilies(p.label));
    value->setFont(vf);
  }
  value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  value->setMinimumWidth(0);
  el->addWidget(value, 1);
  edit->ring = Fixed(p.paper);
  auto editFn = c.edit;
  QObject::connect(edit, &QAbstractButton::clicked, [editFn] { editFn(); });
  fl->addWidget(edit, 1);
  auto* x = new Button(face);
  x->setObjectName("x");
  x->setFixedSize(44, 44);
  auto* xl = x->row(0, {});
  auto* xt = new Text(x, p, FontSpec{16, 400}, Fixed(theme::Alpha(p.paper, 0.8)));
  xt->setText("×");
  xt->setAlign(Qt::AlignCenter);
  xl->addWidget(xt);
  x->ring = Fixed(p.paper);
  // The words follow the field's condition while the chip, and the focus on it, stay.
  kit::Watch(chip, [chip, words, head, value, edit, x] {
    ChipWords w = words();
    kit::Untracked([&] {
      head->setText(w.head);
      head->setMinimumWidth(head->sizeHint().width());
      value->setText(w.value);
      CellClip(value, w.value);
      edit->setAccessibleName(QS(w.head + " " + w.value));
      x->setAccessibleName(QS(Tr("去掉", "Remove") + " " + w.head));
      chip->updateGeometry();
      return 0;
    });
  });
  auto removeFn = c.remove;
  QObject::connect(x, &QAbstractButton::clicked, [removeFn] { removeFn(); });
  // The remove target reaches 4 px back over the edit button's end.
  controls::AddReaching(fl, x, QMargins(4, 0, 0, 0));
  return chip;
}

// The dock's search state follows the keyboard focus of its input, and the input keeps the
// dock's one placeholder word: the desktop form words its placeholder anew as conditions come
// and go and as it is resized, so the word is put back before any paint that would show another.
// Its suggestions reach from the input to the search bar's right edge (the input alone is
// narrow beside the dock's buttons).
struct DockSearch : QObject {
  ActivityState* st = nullptr;
  controls::ComboField* in = nullptr;
  QWidget* bar = nullptr;
  QString word;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == bar) {
      if (e->type() == QEvent::Resize) reach();
      return false;
    }
    switch (e->type()) {
      case QEvent::FocusIn: st->searching.Set(true); break;
      case QEvent::FocusOut: st->searching.Set(false); break;
      case QEvent::Paint:
        if (in->placeholderText() != word) in->setPlaceholderText(word);
        break;
      case QEvent::Resize:
      case QEvent::Move: reach(); break;
      default: break;
    }
    return false;
  }
  void reach() { in->minPopupWidth = std::max(0, bar->width() - in->mapTo(bar, QPoint(0, 0)).x()); }
};

// It takes the room the buttons beside it give up or claim: their fade narrows or widens them
// over the same 200 ms (ease-out), so its width moves with them.
QWidget* SearchBar(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  UI* u = &ui;
  ActivityState* st = &Act(ui);
  Pal pc = p;
  auto* bar = new Box(parent);
  bar->setObjectName(QS(src->key + "pbar"));
  bar->look.fill = Fixed(p.paper2);
  bar->look.radius = p.r(12);
  bar->look.borderWidth = 1.5;
  bar->look.border = [st, pc] { return st->searching.Get() ? pc.ink2 : theme::kClear; };
  bar->follow();
  bar->setMinimumHeight(44);
  bar->setMinimumWidth(0);
  bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* l = bar->row(8, QMargins(12, 0, 6, 0));
  l->addWidget(phoneact::Magnifier(bar, 19, p.mute));
  l->addWidget(kit::Rebuild<int>(
                   bar, [st] { return st->qGen.Get(); },
                   [u, st, pc, src, bar](QWidget* at) -> QWidget* {
                     // The activity screen's filter input, in its narrow form (keyed "fq" and
                     // the generation, 15 px, "Search"): typing suggests fields and values.
                     QWidget* made = ActFilterInput(*u, pc, src, at);
                     auto* in = dynamic_cast<controls::ComboField*>(made);
                     if (!in) return made;
                     in->setObjectName(QS(src->key + "fq" + std::to_string(kit::Untracked([&] { return st->qGen.Peek(); }))));
                     in->setFixedHeight(40);
                     int pad = static_cast<int>(CtlPad(40)) - 4;
                     in->setTextMargins(pad, 0, pad, 0);
                     in->setFont(MakeFont(pc, FontSpec{15, 400}));
                     in->setMinimumWidth(0);
                     in->minPopupWidth = 0;
                     auto* dock = new DockSearch;
                     dock->setParent(in);
                     dock->st = st;
                     dock->in = in;
                     dock->bar = bar;
                     dock->word = QS(Tr("搜索", "Search"));
                     in->setPlaceholderText(dock->word);
                     in->installEventFilter(dock);
                     bar->installEventFilter(dock);
                     return in;
                   }),
               1);
  auto* x = new Button(bar);
  x->setObjectName(QS(src->key + "pq-x"));
  x->setFixedSize(44, 44);
  auto* xl = x->row(0, {});
  auto* xt = new Text(x, p, FontSpec{17, 400}, Fixed(p.mute));
  xt->setText("×");
  xt->setAlign(Qt::AlignCenter);
  xl->addWidget(xt);
  x->setAccessibleName(QS(Tr("清空搜索", "Clear the search")));
  x->ring = Fixed(p.accentLine);
  // Padding 0/6/0/12; the shown clear button takes the 6 px on the right (its 44-px target
  // reaches the bar's edge), so the hidden one leaves the padding in place.
  kit::Watch(x, [x, l, src] {
    bool shown = !src->q->Get().empty();
    x->setVisible(shown);
    l->setContentsMargins(12, 0, shown ? 0 : 6, 0);
  });
  QObject::connect(x, &QAbstractButton::clicked, [src] { src->q->Set(""); });
  l->addWidget(x);
  return bar;
}

}  // namespace

// ---- the head ----

// The current tab's underline within the tab: the top two rows of a 3-px bar with rounded
// ends (the third row is drawn over the hairline under the tabs).
class UnderBar : public QWidget {
 public:
  UnderBar(QWidget* parent, const Pal& p, std::function<bool()> current) : QWidget(parent), pal_(p), current_(std::move(current)) {
    setFixedHeight(2);
    kit::Watch(this, [this] {
      on_ = current_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!on_) return;
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(pal_.accentLine));
    float r = pal_.r(2);
    g.drawRoundedRect(QRectF(0, 0, width(), 3), r, r);
  }

 private:
  Pal pal_;
  std::function<bool()> current_;
  bool on_ = false;
};

QWidget* actPhoneTabs(UI& ui, const Pal& p, QWidget* parent) {
  auto* strip = new QWidget(parent);
  strip->setObjectName("act-src");
  SetA11y(strip, A11y::Tabs);
  auto* l = new QHBoxLayout(strip);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  UI* u = &ui;
  ActivityState* st = &Act(ui);
  Pal pc = p;
  struct Def {
    const char* id;
    const char* zh;
    const char* en;
  };
  for (const Def& d : {Def{"conns", "连接", "Connections"}, Def{"logs", "日志", "Log"}, Def{"devices", "设备 %d", "Devices %d"}}) {
    std::string id = d.id;
    std::string zh = d.zh, en = d.en;
    auto label = [u, id, zh, en] {
      if (id == "devices") return Fmt("设备 %d", "Devices %d", Online(*u));
      return std::string(i18n::T(zh, en));
    };
    auto* b = new Button(strip);
    b->setObjectName(QS("tab:" + id));
    SetA11y(b, A11y::Tab);
    b->ring = Fixed(p.accentLine);
    b->setFixedHeight(44);
    auto* col = b->column(0, QMargins(8, 0, 8, 0));
    auto current = [u, id] { return actPhoneTab(u->act.tab.Get()) == id; };
    auto* t = WordOf(
        b, p, label, FontSpec{16, 500},
        [current, b, pc] { return current() ? pc.ink : b->pressedNow() ? pc.ink2 : pc.mute; });
    t->setAlign(Qt::AlignCenter);
    col->addStretch(1);
    col->addWidget(phoneact::Pad(t, QMargins(0, 8, 0, 0)));
    // The 3-px underline's top two rows; its last row covers the head's hairline (TabRule).
    auto* under = new UnderBar(b, p, current);
    under->setObjectName("tab-under");
    col->addSpacing(4);
    col->addWidget(under);
    // On skins that pick with brackets the current tab wears them too.
    controls::Picked(b, p, current);
    kit::Watch(b, [b, t, label, current, pc] {
      b->setAccessibleName(QS(label()));
      SetChosen(b, current());
      // Only the weight changes: the label face and its caps spacing stay as WordOf made them.
      QFont f = t->font();
      f.setWeight(current() ? QFont::Bold : QFont::Medium);
      t->setFont(f);
      b->setMinimumWidth(t->sizeHint().width() + 16);
    });
    QObject::connect(b, &QAbstractButton::clicked, [u, st, id] {
      if (actPhoneTab(u->act.tab.Peek()) == id) return;
      u->act.tab.Set(id);
      st->pop.Set(false);
    });
    l->addWidget(b);
  }
  l->addStretch(1);
  return strip;
}

// The head's hairline under the tabs. The current tab's underline reaches 1 px past the tab,
// over this line: a child can't be drawn outside its parent, so the line draws that pixel row
// of the underline itself, where the underline stands.
class TabRule : public Box {
 public:
  TabRule(QWidget* parent, const Pal& p, QWidget* tabs, std::function<std::string()> current)
      : Box(parent), pal_(p), tabs_(tabs), current_(std::move(current)) {
    setObjectName("tab-rule");
    setFixedHeight(1);
    look.fill = Fixed(p.hair);
    follow();
    if (tabs) tabs->installEventFilter(this);
    kit::Watch(this, [this] {
      (void)current_();
      update();
    });
  }
  // The span of this line the current tab's underline covers (empty when none shows).
  QRect covered() const {
    if (!tabs_) return {};
    QWidget* tab = tabs_->findChild<QWidget*>(QString::fromStdString("tab:" + kit::Untracked(current_)));
    QWidget* under = tab ? tab->findChild<QWidget*>("tab-under") : nullptr;
    if (!under || !under->isVisible()) return {};
    QPoint at = under->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
    return QRect(at.x(), 0, under->width(), 1).intersected(rect());
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Move || e->type() == QEvent::LayoutRequest) update();
    return Box::eventFilter(o, e);
  }
  void paintEvent(QPaintEvent* e) override {
    Box::paintEvent(e);
    QRect c = covered();
    if (c.isEmpty()) return;
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setClipRect(c);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(pal_.accentLine));
    // The bar's last row, with its rounded ends.
    float r = pal_.r(2);
    g.drawRoundedRect(QRectF(c.x(), -2, c.width(), 3), r, r);
  }

 private:
  Pal pal_;
  QPointer<QWidget> tabs_;
  std::function<std::string()> current_;
};


QWidget* actPhoneHead(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("act-head");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  UI* u = &ui;
  ActivityState* st = &Act(ui);
  Pal pc = p;
  auto* upper = new QWidget(w);
  auto* ul = new QVBoxLayout(upper);
  ul->setContentsMargins(16, 0, 16, 0);
  ul->setSpacing(0);
  // Title row.
  auto* tr = new QHBoxLayout();
  tr->setSpacing(10);
  auto* title = phoneTitle(upper, p, [] { return Tr("活动", "Activity"); });
  title->setObjectName("act-title");
  title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The title's own padding gives way to the head's.
  if (auto* pad = dynamic_cast<phonekit::PadText*>(title)) {
    pad->setPad(QMargins(0, 12, 0, 4));
    tr->addWidget(title);
  } else {
    tr->addWidget(phoneact::Pad(title, QMargins(0, 12, 0, 4)));
  }
  tr->addStretch(1);
  auto* errs = new Button(upper);
  errs->setObjectName("errors");
  errs->setFixedHeight(44);
  errs->ring = Fixed(p.accentLine);
  auto* el = errs->row(0, {});
  auto* face = new Box(errs);
  face->setFixedHeight(32);
  face->look.radius = p.r(9999) > 16 ? 16 : p.r(9999);
  face->look.fill = [errs, pc] { return theme::Mix(pc.paper, pc.signal, errs->pressedNow() ? 0.2 : 0.12); };
  face->follow();
  auto* fl = face->row(6, QMargins(10, 0, 8, 0));
  fl->addWidget(new phoneact::Painted(face, 6, 6, [pc](QPainter& g, QRectF r) {
    g.setPen(Qt::NoPen);
    g.setBrush(Q(pc.signal));
    g.drawEllipse(r);
  }));
  auto errText = [st] {
    int n = st->newErrors();
    return n == 1 ? Tr("1 条错误", "1 error") : Fmt("%d 条错误", "%d errors", n);
  };
  auto* et = MakeText(face, p, errText, FontSpec{13, 600, true}, Fixed(p.signal));
  fl->addWidget(et);
  auto* chev = phoneChevron(face, false, Fixed(p.signal));
  chev->setFixedSize(12, 12);
  fl->addWidget(chev);
  el->addWidget(face);
  errs->setAccessibleName(QS(Tr("打开日志，只看错误", "Open the log, errors only")));
  QObject::connect(errs, &QAbstractButton::clicked, [u, st] { st->showErrors(*u); });
  kit::Watch(errs, [errs, st, u, et] {
    errs->setVisible(st->newErrors() >= 1 && actPhoneTab(u->act.tab.Get()) != "logs");
    et->setMinimumWidth(et->sizeHint().width());
  });
  tr->addWidget(errs);
  auto* trw = new QWidget(upper);
  trw->setMinimumHeight(40);
  trw->setLayout(tr);
  ul->addWidget(trw);
  // Status line.
  auto* status = MakeText(
      upper, p,
      [u] {
        auto t = u->tick.Get();
        std::string f = Tr("↓ %s · ↑ %s · 今日 %s", "↓ %s · ↑ %s · Today %s");
        for (const std::string& v : {fmtRate(t->Down), fmtRate(t->Up), fmtBytes(t->TodayDown + t->TodayUp)}) {
          auto at = f.find("%s");
          if (at != std::string::npos) f.replace(at, 2, v);
        }
        if (actPhoneTab(u->act.tab.Get()) != "devices") return f;
        std::string d = Tr("%d / %d 台设备在线 · ", "%d / %d devices online · ");
        d.replace(d.find("%d"), 2, std::to_string(Online(*u)));
        d.replace(d.find("%d"), 2, std::to_string(u->snap.Get()->Devices.size()));
        return d + f;
      },
      FontSpec{13, 400, true}, Fixed(p.mute));
  status->setObjectName("act-status");
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ul->addWidget(phoneact::Pad(status, QMargins(8, 0, 8, 4)));
  // Tab strip, reaching 8 px into the side padding.
  auto* tabs = actPhoneTabs(ui, p, upper);
  tabs->setContentsMargins(0, 0, 0, 0);
  auto* tw = new QWidget(upper);
  auto* twl = new QHBoxLayout(tw);
  twl->setContentsMargins(0, 0, 0, 0);
  twl->addWidget(tabs);
  ul->addWidget(tw);
  ul->setContentsMargins(8, 0, 8, 0);
  tr->setContentsMargins(8, 0, 8, 0);
  col->addWidget(upper);
  col->addWidget(new TabRule(w, p, tabs, [u] { return actPhoneTab(u->act.tab.Get()); }));
  // Lower box: the tab's result line.
  auto* lower = new QWidget(w);
  auto* ll = new QVBoxLayout(lower);
  ll->setContentsMargins(16, 12, 16, 0);
  ll->addWidget(kit::Rebuild<std::string>(
      lower, [u] { return actPhoneTab(u->act.tab.Get()); },
      [u, st, pc](QWidget* at) -> QWidget* {
        std::string tab = kit::Untracked([&] { return actPhoneTab(u->act.tab.Peek()); });
        if (tab == "logs") {
          auto lines = kit::MakeMemo<std::shared_ptr<const Logs>>([st] {
            return std::make_shared<const Logs>(filterLogs(*st->logs.Get(), st->level.Get(), st->logQ.Get(), st->logConds.Get()));
          });
          auto get = [lines] { return lines->Get(); };
          return ResultLine(*u, pc, ActLogSrc(*u, pc), [get] { return static_cast<int>(get()->size()); },
                            Tr("行日志", "log lines"), ExportBtn(*u, pc, get, at), at);
        }
        if (tab == "devices")
          return ResultLine(
              *u, pc, ActDevSrc(*u, pc),
              [u, st] {
                return static_cast<int>(
                    filterDevices(devicesOf(u->snap.Get()->Devices), st->devSt.Get(), st->devQ.Get(), st->devConds.Get()).size());
              },
              Tr("台设备", "devices"), nullptr, at);
        return ConnsHead(*u, pc, at);
      }));
  col->addWidget(lower);
  return w;
}

// The mark's 44-px target reaches 8 above and below its place, so it takes 28 of the result
// line's height.
QWidget* actPhoneSortMark(UI& ui, const Pal& p, QWidget* parent) {
  ActivityState* st = &Act(ui);
  Pal pc = p;
  auto* b = new Button(parent);
  b->setObjectName("sortmark");
  b->setMinimumHeight(44);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  controls::SetReach(b, QMargins(0, 8, 0, 8));
  b->ring = Fixed(p.accentLine);
  // Drawn at 0.7 while pressed.
  auto* dim = new QGraphicsOpacityEffect(b);
  dim->setOpacity(0.7);
  dim->setEnabled(false);
  b->setGraphicsEffect(dim);
  QObject::connect(b, &QAbstractButton::pressed, dim, [dim] { dim->setEnabled(true); });
  QObject::connect(b, &QAbstractButton::released, dim, [dim] { dim->setEnabled(false); });
  auto* l = b->row(0, QMargins(8, 0, 0, 0));
  l->addWidget(kit::Rebuild<std::string>(
      b, [st] { return st->sort.Get() + (st->asc.Get() ? "\1" : "\2"); },
      [st, pc](QWidget* at) -> QWidget* {
        auto [sort, asc] = kit::Untracked([&] { return std::make_pair(st->sort.Peek(), st->asc.Peek()); });
        auto* w = new QWidget(at);
        auto* wl = new QHBoxLayout(w);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(3);
        wl->addWidget(TableHeadText(w, pc, actSortTitle(sort), Fixed(pc.ink)));
        wl->addWidget(SortMark(w, asc, pc.ink));
        return w;
      }));
  kit::Watch(b, [b, st] {
    b->setAccessibleName(QS(Tr("排序：", "Sorted by ") + actSortLabel(st->sort.Get(), st->asc.Get())));
    b->setMinimumWidth(b->layout()->sizeHint().width());
  });
  QObject::connect(b, &QAbstractButton::clicked, [st] {
    st->popField.Set("_sort");
    st->pop.Set(true);
  });
  return b;
}

// ---- the dock ----

QWidget* actPhoneChipRow(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  // Keyed by field ("view", "sort", "cond:"+id): a chip stays while its field is in force, its
  // words following the condition.
  auto words = std::make_shared<kit::Signal<std::map<std::string, ChipWords>>>(std::map<std::string, ChipWords>{});
  auto* row = kit::List<ActChip>(
      parent, [u, src] { return actPhoneInForce(*u, src); }, [](const ActChip& c) { return c.key; },
      [pc, words](const ActChip& c, QWidget* at) {
        std::string key = c.key;
        ChipWords first{c.head, c.value};
        return Removable(pc, c, at, [words, key, first] {
          const auto& m = words->Get();
          auto it = m.find(key);
          return it == m.end() ? first : it->second;
        });
      },
      true, 8);
  // Each chip's words now (a chip built before they are read shows the words it was built with).
  kit::Watch(row, [u, src, words] {
    std::map<std::string, ChipWords> m;
    for (const auto& c : actPhoneInForce(*u, src)) m[c.key] = {c.head, c.value};
    kit::Untracked([&] {
      words->Set(std::move(m));
      return 0;
    });
  });
  row->setObjectName(QS(src->key + "chips"));
  return row;
}

// The toggle blends its colours over 150 ms (pressed paper2 to hair2, the hair border while
// paused), shrinks to 0.96 while pressed and its width goes from the face it had to the new
// face's over the same time; each new row rises into place from 3 px lower and opacity 0 over
// 150 ms. The leaving row is not faded out: the rebuilt row replaces it at once.
// A new live/paused row enters from opacity 0 and 3 px lower over 150 ms: a top margin of
// 6 px in its vertically centred row lowers the content by 3.
void RowIn(QWidget* w) {
  if (kit::Still()) return;
  auto* fx = new QGraphicsOpacityEffect(w);
  fx->setOpacity(0);
  w->setGraphicsEffect(fx);
  w->layout()->setContentsMargins(0, 6, 0, 0);
  QPointer<QWidget> wp(w);
  kit::Animate(w, 0, 1, 150, kit::Bezier(0.25, 0.1, 0.25, 1), [wp](double t) {
    if (!wp) return;
    if (t >= 1) {
      wp->setGraphicsEffect(nullptr);
      wp->layout()->setContentsMargins(0, 0, 0, 0);
      return;
    }
    if (auto* e = dynamic_cast<QGraphicsOpacityEffect*>(wp->graphicsEffect())) e->setOpacity(t);
    wp->layout()->setContentsMargins(0, static_cast<int>(std::lround(6 * (1 - t))), 0, 0);
  });
}

namespace {

// The live toggle's one effect: the dock's fade (it is the dock-fade opacity effect the fade
// looks for) that also draws the button, children and all, at its press scale about its
// centre. At rest, whole and unscaled, it is switched off and costs nothing.
class LiveLook : public QGraphicsOpacityEffect {
 public:
  explicit LiveLook(QObject* parent) : QGraphicsOpacityEffect(parent) {
    setObjectName("dock-fade");
    setOpacity(1);
    setEnabled(false);
  }
  double scale() const { return scale_; }
  void setScale(double s) {
    scale_ = s;
    setProperty("scale", s);
    if (s != 1 && !isEnabled()) {
      // Off, the effect showed the button whole: it goes on at full opacity.
      setOpacity(1);
      setEnabled(true);
    } else if (s == 1 && opacity() >= 1) {
      setEnabled(false);
    }
    update();
  }

 protected:
  void draw(QPainter* p) override {
    if (scale_ == 1) {
      QGraphicsOpacityEffect::draw(p);
      return;
    }
    QPoint off;
    QPixmap pic = sourcePixmap(Qt::LogicalCoordinates, &off, QGraphicsEffect::NoPad);
    if (pic.isNull()) return;
    p->save();
    p->setOpacity(p->opacity() * opacity());
    QPointF c = QRectF(off, pic.deviceIndependentSize()).center();
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    p->translate(c);
    p->scale(scale_, scale_);
    p->translate(-c);
    p->drawPixmap(off, pic);
    p->restore();
  }

 private:
  double scale_ = 1;
};

// The live toggle's button: its width follows its face, blended over 150 ms from the width it
// had when the face changed (blendWidth), so "Live" and "Paused" do not jump.
class LiveToggle : public Button {
 public:
  using Button::Button;
  QSize sizeHint() const override {
    QSize s = Button::sizeHint();
    if (from_ >= 0) s.setWidth(static_cast<int>(std::lround(from_ + (s.width() - from_) * t_)));
    return s;
  }
  QSize minimumSizeHint() const override {
    QSize s = Button::minimumSizeHint();
    if (from_ >= 0) s.setWidth(std::min(s.width(), sizeHint().width()));
    return s;
  }
  void blendWidth() {
    if (layout()) layout()->invalidate();
    int gen = ++gen_;
    if (kit::Still() || !isVisible() || width() <= 0) {
      from_ = -1;
      updateGeometry();
      return;
    }
    from_ = width();
    t_ = 0;
    QPointer<LiveToggle> me(this);
    kit::Animate(this, 0, 1, 150, kit::Bezier(0.25, 0.1, 0.25, 1), [me, gen](double v) {
      if (!me || me->gen_ != gen) return;
      me->t_ = v;
      if (v >= 1) me->from_ = -1;
      me->updateGeometry();
    });
    updateGeometry();
  }

 private:
  double from_ = -1;  // the width the blend starts from; below 0: none running
  double t_ = 1;
  int gen_ = 0;  // a later change takes over a running blend
};

}  // namespace

QWidget* actPhoneLive(UI& ui, const Pal& p, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  auto* b = static_cast<LiveToggle*>(DockBtn(parent, p, "pause", "", new LiveToggle(parent)));
  auto* look = new LiveLook(b);
  b->setGraphicsEffect(look);
  struct Shade {
    kit::Signal<double> k{0.0};
    int gen = 0;  // a later change takes over a running blend
  };
  auto pressK = std::make_shared<Shade>();
  auto pausedK = std::make_shared<Shade>();
  auto poseK = std::make_shared<Shade>();
  pausedK->k.Set(kit::Untracked([&] { return st->paused.Peek(); }) ? 1.0 : 0.0);
  b->rest.fill = [pressK, pc] { return theme::Mix(pc.paper2, pc.hair2, pressK->k.Get()); };
  b->rest.border = [pausedK, pc] { return theme::Mix(theme::kClear, pc.hair, pausedK->k.Get()); };
  b->press = b->rest;
  b->follow();
  auto blend = [b](std::shared_ptr<Shade> sh, double to) {
    int gen = ++sh->gen;
    double from = sh->k.Peek();
    if (from == to || kit::Still()) {
      sh->k.Set(to);
      return;
    }
    kit::Animate(b, from, to, 150, kit::Bezier(0.25, 0.1, 0.25, 1), [sh, gen](double v) {
      if (sh->gen == gen) sh->k.Set(v);
    });
  };
  kit::Watch(b, [b, pressK, poseK, blend] {
    double down = b->pressedNow() ? 1.0 : 0.0;
    blend(pressK, down);
    blend(poseK, down);
  });
  kit::Watch(b, [poseK, look] {
    double k = poseK->k.Get();
    kit::Untracked([&] {
      look->setScale(1 - 0.04 * k);
      return 0;
    });
  });
  kit::Watch(b, [st, pausedK, blend] { blend(pausedK, st->paused.Get() ? 1.0 : 0.0); });
  // Before the face is rebuilt: showing the new face lays the dock out at once, and the blend
  // must start from the width the old face had.
  kit::Watch(b, [b, st] {
    (void)st->paused.Get();
    kit::Untracked([&] {
      b->blendWidth();
      return 0;
    });
  });
  auto* l = b->row(0, QMargins(12, 0, 12, 0));
  l->addWidget(kit::Rebuild<bool>(
      b, [st] { return st->paused.Get(); },
      [st, pc, u, first = std::make_shared<bool>(true)](QWidget* at) -> QWidget* {
        bool paused = kit::Untracked([&] { return st->paused.Peek(); });
        auto* w = new QWidget(at);
        w->setObjectName(paused ? "paused" : "live");
        auto* wl = new QHBoxLayout(w);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(paused ? 6 : 7);
        if (paused) {
          wl->addWidget(new phoneact::Painted(w, 14, 14, [pc](QPainter& g, QRectF r) {
            double k = r.width() / 24.0;
            QPainterPath path;
            path.moveTo(7 * k, 4.5 * k);
            path.lineTo(19.5 * k, 12 * k);
            path.lineTo(7 * k, 19.5 * k);
            path.closeSubpath();
            QPen pen(Q(pc.ink2), 2 * k);
            pen.setJoinStyle(Qt::RoundJoin);
            g.setPen(pen);
            g.setBrush(Q(pc.ink2));
            g.drawPath(path);
          }));
          wl->addWidget(Word(w, pc, Tr("已暂停", "Paused"), FontSpec{14, 600}, Fixed(pc.ink2)));
        } else {
          auto* dot = new BreathingDot(w, pc.good, [u] { return SkinStill(*u); });
          dot->setObjectName("breath");
          wl->addWidget(dot);
          wl->addWidget(Word(w, pc, Tr("实时", "Live"), FontSpec{14, 600}, Fixed(pc.ink)));
        }
        if (!*first) RowIn(w);  // the first face is simply there
        *first = false;
        return w;
      }));
  kit::Watch(b, [b, st] {
    bool paused = st->paused.Get();
    b->setAccessibleName(QS(paused ? Tr("已暂停，点按继续", "Paused, tap to resume") : Tr("实时，点按暂停", "Live, tap to pause")));
    SetChosen(b, !paused);
    b->update();
  });
  QObject::connect(b, &QAbstractButton::clicked, [st] { st->paused.Set(!st->paused.Peek()); });
  return b;
}

QWidget* actPhoneDock(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  auto* dock = new Box(parent);
  dock->setObjectName("act-dock");
  dock->look.fill = Fixed(p.paper);
  dock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* col = dock->column(8, QMargins(0, 0, 0, 8));
  col->addWidget(phoneact::Line(dock, p.hair));
  // The chips, while anything narrows the list.
  auto* chips = new QScrollArea(dock);
  chips->setObjectName(QS(src->key + "pchips"));
  chips->setFrameShape(QFrame::NoFrame);
  chips->setWidgetResizable(true);
  chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chips->viewport()->setAutoFillBackground(false);
  chips->setFixedHeight(44);
  auto* inner = new QWidget();
  inner->setAutoFillBackground(false);
  auto* il = new QHBoxLayout(inner);
  il->setContentsMargins(16, 0, 16, 0);
  il->setSpacing(8);
  il->addWidget(actPhoneChipRow(ui, p, src, inner));
  il->addStretch(1);
  chips->setWidget(inner);
  kit::Watch(chips, [chips, u, src] { chips->setVisible(actPhoneFilterCount(*u, *src) > 0); });
  col->addWidget(chips);
  // The control row.
  auto* row = new QHBoxLayout();
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(8);
  row->addWidget(SearchBar(ui, p, src, dock), 1);
  auto* cancel = new Button(dock);
  cancel->setObjectName(QS(src->key + "pq-cancel"));
  cancel->setMinimumHeight(44);
  auto* cl = cancel->row(0, QMargins(4, 0, 4, 0));
  auto* cw = Word(cancel, p, Tr("取消", "Cancel"), FontSpec{15, 600}, [cancel, pc] { return cancel->pressedNow() ? pc.mute : pc.ink; });
  cl->addWidget(cw);
  cancel->setMinimumWidth(cw->sizeHint().width() + 8);
  cancel->setAccessibleName(QS(Tr("取消搜索", "Cancel the search")));
  cancel->ring = Fixed(p.accentLine);
  // It acts as the press lands: the input keeps the typed words and loses its focus.
  QObject::connect(cancel, &QAbstractButton::pressed, [st] {
    st->searching.Set(false);
    st->qGen.Set(st->qGen.Peek() + 1);
  });
  row->addWidget(cancel);
  auto* filter = DockBtn(dock, p, src->key + "pfilter", Tr("筛选", "Filter"));
  auto count = [u, src] { return actPhoneFilterCount(*u, *src) + (src->q->Get().empty() ? 0 : 1); };
  filter->rest.fill = [count, pc] { return count() > 0 ? pc.ink : pc.paper2; };
  filter->follow();
  auto* fl = filter->row(6, QMargins(12, 0, 12, 0));
  auto* fw = Word(filter, p, Tr("筛选", "Filter"), FontSpec{14, 600}, [count, pc] { return count() > 0 ? pc.paper : pc.ink; });
  fl->addWidget(fw);
  auto* fn = MakeText(filter, p, [count] { return std::to_string(count()); }, FontSpec{12, 700, true},
                      [count, pc] { return count() > 0 ? pc.paper : pc.ink; });
  fn->setObjectName("pfilter-n");
  fl->addWidget(fn);
  kit::Watch(filter, [filter, fn, fw, count] {
    int n = count();
    fn->setVisible(n > 0);
    filter->setMinimumWidth(fw->sizeHint().width() + (n > 0 ? fn->sizeHint().width() + 6 : 0) + 24);
  });
  QObject::connect(filter, &QAbstractButton::clicked, [st] {
    st->popField.Set("");
    st->popPill.Set(false);
    st->popQ.Set("");
    st->popNeg.Set(false);
    st->pop.Set(true);
  });
  row->addWidget(filter);
  QWidget* test = nullptr;
  if (src->key.empty()) {
    auto* t = DockBtn(dock, p, "test", Tr("测试一个地址走哪个路由", "Test where an address goes"));
    auto* tl = t->row(0, QMargins(12, 0, 12, 0));
    auto* tw = Word(t, p, Tr("测试", "Test"), FontSpec{14, 600}, Fixed(p.ink));
    tl->addWidget(tw);
    t->setMinimumWidth(tw->sizeHint().width() + 24);
    QObject::connect(t, &QAbstractButton::clicked, [st] { st->testSheet.Set(true); });
    row->addWidget(t);
    test = t;
  }
  auto* live = actPhoneLive(ui, p, dock);
  row->addWidget(live);
  kit::Watch(dock, [st, u, cancel, filter, test, live] {
    bool searching = st->searching.Get();
    actDockFade(cancel, searching);
    actDockFade(filter, !searching);
    actDockFade(live, !searching);
    if (test) actDockFade(test, !searching && !u->snap.Get()->Imported.has_value());
  });
  col->addLayout(row);
  return dock;
}

// ---- the page ----

QWidget* actPhonePage(UI& ui, const Pal& p, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("act-phone");
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  st->phone = true;  // the connection detail takes its narrow form
  kit::Build(page, [&] {
    // Leaving a tab closes the sheets that belong to it.
    kit::Watch(page, [u, st] {
      std::string tab = u->act.tab.Get();
      kit::Untracked([&] {
        if (tab != "conns") {
          st->open.Set("");
          st->connSheet.Set(false);
          st->testSheet.Set(false);
        }
        if (tab != "logs") {
          st->logOpen.Set(0);
          st->logSheet.Set(false);
        }
        return 0;
      });
    });
    // The page going (the window widening) closes what it opened.
    std::weak_ptr<UI> wu = ui.weak_from_this();
    QObject::connect(page, &QObject::destroyed, [wu] {
      auto uu = wu.lock();
      if (!uu || !uu->act.st) return;
      ActivityState& s = Act(*uu);
      s.open.Set("");
      s.logOpen.Set(0);
      s.pop.Set(false);
      s.testSheet.Set(false);
    });
    col->addWidget(actPhoneHead(ui, p, page));
    auto* note = MakeText(page, p,
                          Tr("内核现在认不出这台电脑上的连接来自哪个应用，按应用的规则不会生效。",
                             "The core can't tell which app on this computer opened a connection, so rules for apps won't "
                             "match for now."),
                          FontSpec{12, 400}, Fixed(p.signal));
    note->setObjectName("apps-unknown");
    note->setWrap(1000);  // as many lines as the note takes
    QWidget* notePad = phoneact::Pad(note, QMargins(16, 8, 16, 0));
    kit::Watch(note, [notePad, u] { notePad->setVisible(u->tick.Get()->AppsUnknown); });
    col->addWidget(notePad);
    auto* list = kit::Rebuild<std::string>(
        page, [u] { return actPhoneTab(u->act.tab.Get()); },
        [u, pc](QWidget* at) -> QWidget* {
          std::string tab = kit::Untracked([&] { return actPhoneTab(u->act.tab.Peek()); });
          if (tab == "logs") return actPhoneLogList(*u, pc, at);
          if (tab == "devices") return actPhoneDevList(*u, pc, at);
          return actPhoneConns(*u, pc, at);
        });
    list->setObjectName("act-list");
    list->setMinimumHeight(0);
    col->addWidget(list, 1);
    col->addWidget(kit::Rebuild<std::string>(
        page, [u] { return actPhoneTab(u->act.tab.Get()); },
        [u, pc](QWidget* at) -> QWidget* {
          std::string tab = kit::Untracked([&] { return actPhoneTab(u->act.tab.Peek()); });
          return actPhoneDock(*u, pc, actPhoneSrc(*u, pc, tab), at);
        }));
    // The filter sheet of the tab shown, then the connection, log-line and test sheets.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    kit::Watch(page, [u, pc, page, sheet] {
      std::string tab = actPhoneTab(u->act.tab.Get());
      kit::Untracked([&] {
        if (*sheet) delete sheet->data();
        *sheet = actPhoneFilterSheet(*u, pc, actPhoneSrc(*u, pc, tab), page);
        return 0;
      });
    });
    actPhoneConnSheet(ui, p, page);
    actPhoneLogSheet(ui, p, page);
    actPhoneTestSheet(ui, p, page);
  });
  return page;
}

QWidget* actPhoneFilterSheet(UI& ui, const Pal& p, std::shared_ptr<ActSrc> src, QWidget* host) {
  UI* u = &ui;
  return phoneFilterSheet(ui, host, p, &Act(ui).pop, [u, src] { return actPhoneFilterSpec(*u, src); });
}

QWidget* actPhoneTabBody(UI& ui, const Pal& p, QWidget* parent) { return ActivityPage(ui, p, parent); }

void actPhoneRegister() {
  static bool done = false;
  if (done) return;
  done = true;
  ActPhoneForm() = [](UI& ui, const Pal& p, QWidget* parent) { return actPhonePage(ui, p, parent); };
  UI::registerPart("phone:activity", [](UI& ui, const Pal& p, QWidget* parent) { return actPhoneTabBody(ui, p, parent); });
}

namespace {
const bool kRegistered = [] {
  actPhoneRegister();
  return true;
}();
}  // namespace

}  // namespace zorel::ui
