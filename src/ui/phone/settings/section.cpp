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
#include "ui/phone/settings/touch.h"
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
    d->setWrap(4);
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

QWidget* RowView(UI& ui, const Pal& p, QWidget* parent, const Row& r, const Section& sec, const std::string& win,
                 bool search) {
  if (r.kind == Row::Heading) {
    auto* t = Word(parent, p, r.title, {13, 500}, Fixed(p.mute));
    t->setContentsMargins(0, 20, 0, 4);
    t->setAccessible(r.title);
    kit::SetRole(t, QAccessible::Heading);
    return t;
  }
  if (r.kind == Row::Note) {
    Row note = r;
    auto* t = MakeText(parent, p, [note] { return note.live ? note.live() : note.title; }, {13, 400}, Fixed(p.mute));
    t->setWrap(4);
    t->setContentsMargins(0, 8, 0, 8);
    kit::Watch(t, [t, note] { t->setAccessible(note.live ? note.live() : note.title); });
    return t;
  }
  QWidget* w = nullptr;
  if (r.kind == Row::Block) {
    w = r.control ? r.control(parent, p) : new QWidget(parent);
  } else if (r.flip && !search) {
    auto flip = r.flip;
    Row row = r;
    TextFn desc = (r.live || !r.desc.empty()) ? TextFn([row] { return row.text(); }) : TextFn();
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(SwitchRow(box, p, "switch:" + r.title, r.title, desc, flip->on, flip->off, flip->set));
    col->addWidget(Line(box, p));
    w = box;
  } else {
    auto* box = new Box(parent);
    box->setObjectName(QS("row:" + r.title));
    auto* col = box->column(0);
    auto* line = new QWidget(box);
    auto* l = new QHBoxLayout(line);
    l->setContentsMargins(0, 10, 0, 10);
    l->setSpacing(12);
    QWidget* texts = Label(ui, p, line, r, sec, search);
    l->addWidget(texts, 1);
    QWidget* control = nullptr;
    if (r.pick) {
      auto pick = r.pick;
      control = ChoiceRow(ui, line, p, win, sec.id + ":" + r.title, r.title, pick->labels, pick->index, pick->choose);
      control->setMaximumWidth(200);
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
    } else if (r.control) {
      control = r.control(r.wide ? texts : line, p);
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
                      const std::string& id, const std::string& win) {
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
          QWidget* w = phoneset::RowView(ui, p, inner, r, *sec, win, false);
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
  return phoneSecBody(ui, p, parent, "phone-sec:" + id, QMargins(16, 0, 16, 24), id, phoneset::kMainWin);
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
