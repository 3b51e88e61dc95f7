// A section's page: its rows in touch form, in a scroll area.
#include <QAccessible>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/desktop/settings/about.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;
using setwin::Row;
using setwin::Section;
using setwin::StateOf;
using theme::Pal;

namespace phoneset {

namespace {


// The widest control kept beside a row's texts in a narrow window.
constexpr int kBesideMax = 170;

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
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* bl = b->row(0);
    auto* t = MakeText(b, p, r.title, {16, 600}, [b, p] { return b->pressedNow() ? p.accentLine : p.ink; });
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
    tl->addWidget(b);
  } else {
    auto* t = MakeText(texts, p, r.title, {16, 600}, Fixed(p.ink));
    t->setWrap(2);
    t->setMinimumWidth(0);
    t->setAccessible(r.title);
    tl->addWidget(t);
  }
  if (r.live || !r.desc.empty()) {
    Row row = r;
    auto* d = MakeText(texts, p, [row] { return row.text(); }, {13, 400}, Fixed(p.mute));
    d->setWrap(kWholePhoneText);
    d->setMinimumWidth(0);
    kit::Watch(d, [d, row] { d->setAccessible(row.text()); });
    tl->addWidget(d);
  }
  texts->setMinimumWidth(0);
  return texts;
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
    auto* box = new Box(parent);
    box->setObjectName(QS("row:" + r.title));
    box->setMinimumHeight(52);
    auto* col = box->column(0);
    auto* line = new QWidget(box);
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(0, 10, 0, 10);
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
      // A control that would squeeze the texts to a sliver lies under them.
      bool under = r.wide || (control && control->sizeHint().width() > kBesideMax);
      if (control && under) {
        if (control->parentWidget() != texts) control->setParent(texts);
        static_cast<QVBoxLayout*>(texts->layout())->addSpacing(8);
        texts->layout()->addWidget(control);
      } else if (control) {
        l->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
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

// The rows a search jump lands on: a steady accent wash for 1.9 s.
void LightUp(const Pal& p, const std::vector<std::pair<Row, QWidget*>>& rows, const Section& sec,
             const setwin::Light& lit) {
  std::string name = sec.name();
  for (const auto& [r, w] : rows) {
    if (r.kind != Row::Option || !setwin::Lights(lit, name, {r.title, r.text()})) continue;
    auto* box = dynamic_cast<Box*>(w);
    if (!box) continue;
    auto on = std::make_shared<bool>(true);
    Pal pal = p;
    box->look.fill = [on, pal] { return *on ? theme::Alpha(pal.accent, 0.18) : theme::kClear; };
    box->look.radius = p.r(6);
    box->update();
    QTimer::singleShot(1900, box, [box, on] {
      *on = false;
      box->update();
    });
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
    if (lit) phoneset::LightUp(p, built, *sec, *lit);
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
