// A section's page: its rows in touch form, in a scroll area.
#include <QAccessible>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/desktop/settings/about.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/window.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;
using setwin::Row;
using setwin::Section;
using setwin::StateOf;
using theme::Pal;

namespace phoneset {

namespace {


// The narrowest label kept beside a row's control: a narrower row puts the control under it.
constexpr int kLabelMin = 180;

// Descriptions and notes wrap to as many lines as they take: none is cut short.
constexpr int kWholePhoneText = 1000;

// The label block: the title (16 px, weight 600) over the description (13 px); during a
// search the title is a button that opens the row on its section's page.
QWidget* Label(UI& ui, const Pal& p, QWidget* parent, const Row& r, const Section& sec, bool search) {
  auto* texts = new QWidget(parent);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  if (search) {
    auto* b = new Button(texts);
    b->setObjectName(QS("jump:" + r.title));
    b->setAccessibleName(QS(r.title));
    kit::SetTip(b, Tr("在设置页中显示", "Show on its page"));
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    b->rest.radius = b->hover.radius = b->press.radius = p.r(3);
    auto* bl = b->row(0);
    auto* t = MakeText(b, p, r.title, {16, 600}, [b, p] { return b->hovered() ? p.accentLine : p.ink; });
    t->setWrap(2);
    t->setMinimumWidth(0);
    bl->addWidget(t, 1);
    b->setCursor(Qt::PointingHandCursor);
    UI* u = &ui;
    std::string id = sec.id, title = r.title;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, title] {
      // Posted: the jump ends the search, and with it this button.
      kit::Post([u, id, title] {
        StateOf(*u).jump(id, title, std::chrono::steady_clock::now());
        phoneShowSection(*u, id);
      });
    });
    tl->addWidget(b, 0, Qt::AlignLeft);
  } else {
    auto* t = MakeText(texts, p, r.title, {16, 600}, Fixed(p.ink));
    t->setWrap(2);
    t->setMinimumWidth(0);
    t->setAccessible(r.title);
    // The title a search jump marks.
    t->setProperty("rowTitle", true);
    tl->addWidget(t);
  }
  // A description that reads empty as the row is built adds nothing.
  if (!kit::Untracked([&] { return r.text(); }).empty()) {
    Row row = r;
    auto* d = MakeText(texts, p, [row] { return row.text(); }, {.size = 13, .weight = 400, .lineHeight = 1.35}, Fixed(p.mute));
    d->setWrap(kWholePhoneText);
    d->setMinimumWidth(0);
    kit::Watch(d, [d, row] { d->setAccessible(row.text()); });
    tl->addWidget(d);
  }
  texts->setMinimumWidth(0);
  return texts;
}

// An option row of the phone: the control beside the texts while a label of 180 fits beside
// it, else under them, as the row's width changes.
class PhoneRowBox : public Box {
 public:
  using Box::Box;
  QHBoxLayout* across = nullptr;
  QVBoxLayout* texts = nullptr;
  QWidget* control = nullptr;
  bool under = false;
  void place() {
    if (!control || !across || !texts || width() <= 0) return;
    QMargins m = contentsMargins() + across->contentsMargins();
    int room = width() - m.left() - m.right() - across->spacing() - control->sizeHint().width();
    bool want = room < kLabelMin;
    if (want == under) return;
    under = want;
    setwin::PlaceRowControl(across, texts, control, gap_, under);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    Box::resizeEvent(e);
    place();
  }

 private:
  QSpacerItem* gap_ = nullptr;  // owned by the texts' layout while the control is under them
};

// The control holder of a phone row: at least 44 high, its controls 8 apart and centred.
QWidget* Holder(QWidget* parent, QWidget* control) {
  auto* h = new QWidget(parent);
  h->setObjectName("holder");
  h->setMinimumHeight(44);
  auto* l = new QHBoxLayout(h);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  control->setParent(h);
  l->addWidget(control, 0, Qt::AlignVCenter);
  // The controls a builder laid out side by side keep the phone's gap between them.
  if (auto* inner = qobject_cast<QBoxLayout*>(control->layout()); inner && inner->direction() == QBoxLayout::LeftToRight)
    inner->setSpacing(8);
  h->setSizePolicy(control->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  return h;
}

// A 1-px line in hair2 under a row.
QWidget* Line(QWidget* parent, const Pal& p) {
  auto* b = new Box(parent);
  b->setFixedHeight(1);
  b->look.fill = Fixed(p.hair2);
  b->setAttribute(Qt::WA_TransparentForMouseEvents);
  return b;
}

}  // namespace

namespace {

// The phone's text size beside a number field (its unit).
constexpr float kUnitText = 13.5f;
// A field of a fixed width is this wide on the phone, whatever its desktop width.
constexpr int kFixedField = 140;

// A row's fields in their phone form, as the row's builder made them: every one-line field
// 44 high in the phone's frame (15-px text, 12 px in, radius 10), one of a fixed width 140
// wide; a list's box and its adding field alike, with the phone's hint; a number's unit at
// the phone's size. Returns what stands for the control (the frame of a control that is itself
// a field).
QWidget* PhoneFields(QWidget* control, const Pal& p, const Row& r) {
  // Found by their types: the widgets' own classes carry no meta-object of their own.
  std::vector<QWidget*> all{control};
  for (auto* w : control->findChildren<QWidget*>()) all.push_back(w);
  std::vector<Field*> fields;
  Box* list = nullptr;
  for (QWidget* w : all) {
    if (auto* f = dynamic_cast<Field*>(w); f && !f->bare) fields.push_back(f);
    if (auto* b = dynamic_cast<Box*>(w); b && r.edit && r.edit->list && b->objectName() == QS("list-" + r.key)) list = b;
  }
  if (list) {
    // The list's box is the token field's frame: at least 44 high, radius 10; its adding field
    // types in it, bare, at 15 px, 12 px in from the box's edge.
    list->look.radius = p.r(10);
    list->setMinimumHeight(44);
    list->update();
    // Its items read at the phone's 15 px too, those built later as the list scrolls as well.
    list->setProperty("itemPx", 15.0);
    for (auto* w : list->findChildren<QWidget*>()) {
      if (!w->property("listIndex").isValid()) continue;
      for (auto* t : w->findChildren<Text*>(QString(), Qt::FindDirectChildrenOnly)) {
        QFont font = t->font();
        controls::SetFontPx(font, controls::FontPx(MakeFont(p, {15, 400})));
        t->setFont(font);
      }
    }
    for (Field* f : fields) {
      f->bare = true;
      QFont font = f->font();
      controls::SetFontPx(font, controls::FontPx(MakeFont(p, {15, 400})));
      f->setFont(font);
      f->setFixedHeight(40);
      f->setTextMargins(9, 0, 9, 0);
      f->setPlaceholderText(QS(Tr("输入后按回车添加", "Type, then Enter to add")));
    }
    return control;
  }
  QWidget* stands = control;
  for (Field* f : fields) {
    bool fixed = f->minimumWidth() == f->maximumWidth() && f->maximumWidth() < QWIDGETSIZE_MAX;
    if (fixed) f->setFixedWidth(kFixedField);
    QWidget* frame = phoneFieldFrame(f, p);
    if (f == control) stands = frame;
  }
  // A number's unit: the text beside its field.
  if (!fields.empty() && !dynamic_cast<Field*>(control)) {
    for (auto* w : control->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (auto* t = dynamic_cast<Text*>(w)) t->setFont(MakeFont(p, {kUnitText, 400}));
  }
  return stands;
}

// One action of a row: the compact phone button (its label and "…" while the work runs, and
// disabled then), or the two-press danger row at the phone's touch size.
QWidget* PhoneAct(QWidget* parent, const Pal& p, const std::string& key, const Row::Act& a) {
  QWidget* w = nullptr;
  if (a.danger) {
    auto* d = setwin::DangerButton(parent, p, a.label, a.run, setwin::DangerSize{44, 16, 10, 14.5f});
    d->setObjectName(QS("act:" + key));
    d->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    d->layout()->setAlignment(Qt::AlignCenter);
    w = d;
  } else {
    auto busy = a.busy;
    auto run = a.run;
    std::string label = a.label;
    Pal pc = p;
    w = kit::Rebuild<bool>(
        parent, [busy] { return busy && busy(); },
        [pc, key, label, busy, run](QWidget* at) -> QWidget* {
          bool now = kit::Untracked([&] { return busy && busy(); });
          auto* b = phoneBtnSmall(at, pc, now ? label + "\xE2\x80\xA6" : label);
          b->setObjectName(QS("act:" + key));
          b->setEnabled(!now);
          b->setCursor(Qt::PointingHandCursor);
          QObject::connect(b, &QAbstractButton::clicked, b, [busy, run] {
            if (busy && kit::Untracked([&] { return busy(); })) return;
            if (run) run();
          });
          return b;
        });
  }
  if (a.shown) {
    auto shown = a.shown;
    kit::Watch(w, [w, shown] { w->setVisible(shown()); });
  }
  return w;
}

QWidget* PhoneActs(QWidget* parent, const Pal& p, const Row& r) {
  std::string key = r.key.empty() ? r.title : r.key;
  if (r.more.empty()) return PhoneAct(parent, p, key, *r.act);
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  l->addWidget(PhoneAct(holder, p, key, *r.act));
  for (size_t i = 0; i < r.more.size(); ++i)
    if (r.more[i]) l->addWidget(PhoneAct(holder, p, key + "." + std::to_string(i + 1), *r.more[i]));
  return holder;
}

}  // namespace

QWidget* RowView(UI& ui, const Pal& p, QWidget* parent, const Row& r, const Section& sec, bool search) {
  if (r.kind == Row::Heading) {
    // 0.42 of the row's height above, 2 below.
    auto* t = Word(parent, p, r.title, {13, 700}, Fixed(p.mute));
    t->setContentsMargins(0, 22, 0, 2);
    t->setAccessible(r.title);
    kit::SetRole(t, QAccessible::Heading);
    return t;
  }
  if (r.kind == Row::Note) {
    Row note = r;
    // The note stands on a hairline: 6 below its text, nothing elsewhere.
    auto* box = new Box(parent);
    box->setObjectName("note");
    auto* col = box->column(0);
    auto* t = MakeText(box, p, [note] { return note.live ? note.live() : note.title; }, {13, 400}, Fixed(p.mute));
    t->setWrap(kWholePhoneText);
    t->setMinimumWidth(0);
    kit::Watch(t, [t, note] { t->setAccessible(note.live ? note.live() : note.title); });
    col->addWidget(t);
    col->addSpacing(6);
    auto* rule = new Box(box);
    rule->look.fill = Fixed(p.hair);
    rule->setFixedHeight(1);
    col->addWidget(rule);
    return box;
  }
  QWidget* w = nullptr;
  if (r.kind == Row::Block) {
    w = r.control ? r.control(parent, p) : new QWidget(parent);
  } else if (r.flip && !search) {
    auto flip = r.flip;
    Row row = r;
    TextFn desc = (r.live || !r.desc.empty()) ? TextFn([row] { return row.text(); }) : TextFn();
    w = phoneSwitch(ui, parent, p, "switch:" + r.title, r.title, desc, flip->on, flip->off, flip->set);
    if (!w) {
      // Left out by a search: nothing in its place.
      w = new QWidget(parent);
      w->setFixedHeight(0);
      w->hide();
      return w;
    }
  } else {
    auto* box = new PhoneRowBox(parent);
    box->setObjectName(QS("row:" + r.title));
    box->setMinimumHeight(52);
    auto* col = box->column(0);
    auto* line = new QWidget(box);
    auto* l = new QHBoxLayout(line);
    // A wide row: 11 above and below, its control 4 under the texts.
    l->setContentsMargins(0, r.wide ? 11 : 10, 0, r.wide ? 11 : 10);
    l->setSpacing(8);  // the phone's gap between the texts and the control
    QWidget* texts = Label(ui, p, line, r, sec, search);
    l->addWidget(texts, 1);
    QWidget* control = nullptr;
    if (r.pick) {
      auto pick = r.pick;
      control = phoneChoice(ui, line, p, sec.id + ":" + r.title, r.title, pick->labels, pick->index, pick->choose);
      control->setMaximumWidth(200);
      control->setCursor(Qt::PointingHandCursor);
      l->addWidget(control, 0, Qt::AlignVCenter);
    } else if (r.flip) {
      // Listed by a search: the switch alone beside the jump title.
      auto flip = r.flip;
      auto* on = setwin::Mirror<bool>(
          line, [flip] { return flip->on(); }, [flip](const bool& v) { flip->set(v); });
      auto* sw = Toggle(line, p, on, true);
      sw->setAccessibleName(QS(r.title));
      if (flip->off) kit::Watch(sw, [sw, flip] {
          bool o = flip->off();
          sw->setEnabled(!o);
          sw->disabledLook = o;
          sw->update();
        });
      l->addWidget(sw, 0, Qt::AlignVCenter);
    } else if (r.act || r.control) {
      control = r.act ? PhoneActs(r.wide ? texts : line, p, r) : r.control(r.wide ? texts : line, p);
      if (control && !r.act) control = PhoneFields(control, p, r);
      if (control && !r.wide) control = Holder(line, control);
      auto* tl = static_cast<QVBoxLayout*>(texts->layout());
      if (control && r.wide) {
        if (control->parentWidget() != texts) control->setParent(texts);
        tl->addSpacing(4 - tl->spacing());
        tl->addWidget(control);
      } else if (control) {
        // Beside the texts while a label of 180 fits, else under them (PhoneRowBox::place).
        l->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        box->across = l;
        box->texts = tl;
        box->control = control;
      }
    }
    col->addWidget(line);
    col->addWidget(Line(box, p));
    w = box;
  }
  // Sub-options stand 16 in under their row; in the results they stand on their own.
  if (r.sub && !search) w->setContentsMargins(16, 0, 0, 0);
  if (r.show && !search) {
    auto show = r.show;
    kit::Watch(w, [w, show] { w->setVisible(show()); });
  }
  return w;
}

namespace {

// The mark a search jump puts on a row's title: the title's text widened by 4 on every side,
// in the accent (mute in an inactive window) at the flash's level, rising, dipping and fading
// over 1.9 s as the window's own rows do.
void MarkTitle(QWidget* row, QWidget* title, const Pal& p) {
  auto* mark = new Box(row);
  mark->setObjectName("flash-mark");
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto level = std::make_shared<double>(0);
  Pal pal = p;
  mark->look.fill = [level, pal] {
    return theme::Alpha(pal.drawnActive() ? pal.accent : pal.mute, (pal.drawnActive() ? 0.3 : 0.22) * *level);
  };
  mark->look.radius = p.r(3) + 4;
  QPointer<QWidget> t = title;
  auto fit = [mark, row, t] {
    if (!t) return;
    QRect r(t->mapTo(row, QPoint(0, 0)), t->size());
    r.setWidth(std::min(t->width(), t->sizeHint().width()));
    mark->setGeometry(r.adjusted(-4, -4, 4, 4));
    mark->lower();
  };
  fit();
  // The title may move while the row settles (the page's layout, a control wrapping under).
  auto* a = new QVariantAnimation(mark);
  a->setObjectName("settings-flash");
  a->setDuration(1900);
  a->setStartValue(0.0);
  a->setEndValue(1900.0);
  QObject::connect(a, &QVariantAnimation::valueChanged, mark, [mark, level, fit](const QVariant& v) {
    *level = setwin::FlashLevel(v.toDouble());
    mark->setProperty("flash", *level);
    fit();
    mark->update();
  });
  QObject::connect(a, &QVariantAnimation::finished, mark, [mark] { mark->deleteLater(); });
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

// A lit row: its title marked, and, the first time one is lit for this page, the page glided
// so that the row's middle is at the page's middle.
void LightRow(QWidget* box, const Pal& p, QScrollArea* sa, bool scroll) {
  QWidget* title = nullptr;
  for (auto* c : box->findChildren<QWidget*>())
    if (c->property("rowTitle").toBool() || c->objectName() == "switch-label") {
      title = c;
      break;
    }
  if (title) MarkTitle(box, title, p);
  else if (auto* b = dynamic_cast<Box*>(box)) setwin::FlashRow(b, p);
  if (!scroll || !sa) return;
  QPointer<QScrollArea> sp = sa;
  QPointer<QWidget> target = box;
  // Once the page is laid out in its place (a page pushed on the router shows a turn or
  // more after it is built).
  auto glide = std::make_shared<std::function<void(int)>>();
  std::weak_ptr<std::function<void(int)>> self = glide;
  *glide = [sp, target, self](int tries) {
    if (!sp || !target || !sp->widget()) return;
    if ((!sp->isVisible() || sp->viewport()->height() <= 0 || target->height() <= 0) && tries > 0) {
      QTimer::singleShot(16, target, [again = self.lock(), tries] {
        if (again) (*again)(tries - 1);
      });
      return;
    }
    // The row's middle at the page's middle, read again at every step: the page may still
    // be settling its layout as the glide starts.
    auto goal = [sp, target] {
      if (!sp || !target || !sp->widget()) return 0;
      QPoint at = target->mapTo(sp->widget(), QPoint(0, 0));
      int mid = at.y() + target->height() / 2 - sp->viewport()->height() / 2;
      return std::clamp(mid, 0, sp->verticalScrollBar()->maximum());
    };
    QScrollBar* bar = sp->verticalScrollBar();
    QPointer<QScrollBar> b = bar;
    int from = bar->value();
    if (!kit::Animate(bar, 0, 1, 250, QEasingCurve::OutCubic, [b, goal, from](double e) {
          if (b) b->setValue(static_cast<int>(std::lround(from + (goal() - from) * e)));
        }))
      bar->setValue(goal());
  };
  QTimer::singleShot(0, box, [glide] { (*glide)(60); });
}

// The rows a search jump lands on: each one's title marked, and the first one scrolled to the
// middle of the page. A row its condition hides is not on the page as shown: it neither lights
// nor scrolls then, and lights (scrolling only when no row did yet) whenever its condition
// turns true while the page lives.
void LightUp(const Pal& p, const std::vector<std::pair<Row, QWidget*>>& rows, const Section& sec,
             const setwin::Light& lit, QScrollArea* sa) {
  std::string name = sec.name();
  auto scroll = std::make_shared<bool>(lit.scroll);
  QPointer<QScrollArea> sp = sa;
  Pal pal = p;
  for (const auto& [r, w] : rows) {
    if (r.kind != Row::Option) continue;
    QWidget* box = w;
    if (auto show = r.show; show && !kit::Untracked([&] { return show(); })) {
      auto light = std::make_shared<setwin::Light>(lit);
      Row row = r;
      auto was = std::make_shared<bool>(false);
      kit::Watch(box, [box, show, light, row, name, scroll, sp, pal, was] {
        bool now = show();
        bool turned = now && !*was;
        *was = now;
        if (!turned) return;
        kit::Untracked([&] {
          if (!setwin::Lights(*light, name, {row.title, row.text()})) return 0;
          LightRow(box, pal, sp, *scroll);
          *scroll = false;
          return 0;
        });
      });
      continue;
    }
    if (!setwin::Lights(lit, name, {r.title, r.text()})) continue;
    LightRow(box, p, sa, *scroll);
    *scroll = false;
  }
}

}  // namespace

}  // namespace phoneset

QWidget* phoneSecBody(UI& ui, const Pal& p, QWidget* parent, const std::string& key, QMargins pad,
                      const std::string& id) {
  auto* sa = new QScrollArea(parent);
  sa->setObjectName(controls::QS(key));
  sa->setFrameShape(QFrame::NoFrame);
  sa->setWidgetResizable(true);
  sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette qp = sa->palette();
  qp.setColor(QPalette::Window, Qt::transparent);
  sa->setPalette(qp);
  sa->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(pad);
  col->setSpacing(0);
  sa->setWidget(inner);
  UI* u = &ui;
  auto* applying = MakeText(inner, p, Tr("正在应用…", "Applying…"), {13, 500}, Fixed(p.mute));
  applying->setObjectName("applying");
  applying->setContentsMargins(0, 0, 0, 8);
  applying->setAccessible(Tr("正在应用…", "Applying…"));
  kit::Watch(applying, [applying, u, p] {
    bool on = u->pending("settings");
    applying->setVisible(on);
    Shimmer(applying, on, p);
  });
  col->addWidget(applying);
  setwin::State& st = StateOf(ui);
  std::optional<setwin::Light> lit = st.lighting(id, std::chrono::steady_clock::now());
  const Section* sec = setwin::SectionByID(id);
  if (sec) {
    std::vector<std::pair<Row, QWidget*>> built;
    kit::Untracked([&] {
      kit::Build(inner, [&] {
        for (const Row& r : setwin::SectionRows(ui, id)) {
          QWidget* w = phoneset::RowView(ui, p, inner, r, *sec, false);
          col->addWidget(w);
          built.push_back({r, w});
        }
      });
      return 0;
    });
    if (lit) phoneset::LightUp(p, built, *sec, *lit, sa);
  }
  col->addStretch(1);
  return sa;
}

QWidget* phoneSettingsPage(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, const std::string& id,
                           QWidget* parent) {
  const Section* sec = setwin::SectionByID(id);
  if (route) route->title.Set(sec ? sec->name() : std::string());
  return phoneSecBody(ui, p, parent, "phone-sec:" + id, QMargins(16, 0, 16, 24), id);
}

void phoneOpenSection(UI& ui, const std::string& id) {
  setwin::State& st = StateOf(ui);
  st.section.Set(id);
  st.lit.reset();
  phonePush(ui, "/settings/sec/" + id);
}

void phoneShowSection(UI& ui, const std::string& id) {
  if (setwin::SettingsWindow(ui)) {
    StateOf(ui).winSec.Set(id);
    return;
  }
  phonePush(ui, "/settings/sec/" + id);
}

namespace {
[[maybe_unused]] const bool kSectionPageRegistered = [] {
  phonePage("/settings/sec/{id}", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
    std::string id = route ? route->param("id") : std::string();
    return phoneSettingsPage(ui, p, route, id, parent);
  });
  // The built-in tailnet's own route (its section exists only in builds with the tailnet).
  phonePage("/settings/tailnet", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
    return phoneSettingsPage(ui, p, route, "tailnet", parent);
  });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
