// The full settings page of the TV: the sections by group with their values, and the page of
// the open section.
#include <QAccessible>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/section_icon.h"
#include "ui/tv/settings/tv_settings.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;
using setwin::Row;
using setwin::Section;

std::vector<TvSetGroup> tvSettingsGroups() {
  std::vector<TvSetGroup> out;
  for (const setwin::Group& g : setwin::Groups()) {
    TvSetGroup tg;
    tg.secs = setwin::GroupSections(g);
    if (tg.secs.empty()) continue;
    if (!g.zh.empty()) tg.title = std::string(i18n::T(g.zh.c_str(), g.en.c_str()));
    out.push_back(std::move(tg));
  }
  return out;
}

namespace {

// Focuses w on the next turn of the loop when no key is waiting for the focus.
void AutoFocus(UI& ui, QWidget* w) {
  if (!tvs(ui).refocus.empty()) return;
  QPointer<QWidget> wp = w;
  kit::Post([wp] {
    if (wp && wp->isVisible()) kit::FocusOn(wp);
  });
}

Button* SectionRow(UI& ui, QWidget* parent, const Pal& p, const Section& sec) {
  std::string id = sec.id, name = sec.name();
  Button* row = tvRow(ui, parent, "tv-sec:" + id, p, name);
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  if (!l) l = row->row(16, QMargins(22, 12, 22, 12));
  l->addWidget(setwin::SectionIcon(row, id, 24, Fixed(p.ink2)), 0, Qt::AlignVCenter);
  auto* t = Word(row, p, name, {tvScale.body + 1, 700}, Fixed(p.ink));
  t->setMinimumWidth(0);
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(t, 1);
  UI* u = &ui;
  // The value is plain text in the body face (a setting's value, not a label), and the row
  // is named by its section alone.
  auto* v = MakeText(row, p, [u, id] { return phoneSectionValue(*u, id); }, {tvScale.small + 1, 400}, Fixed(p.mute));
  v->setObjectName(QS("tv-sec-value:" + id));
  v->setMinimumWidth(0);
  kit::Watch(v, [v, u, id] {
    std::string now = phoneSectionValue(*u, id);
    v->setVisible(!now.empty());
    v->setAccessible(now);
  });
  l->addWidget(v, 0, Qt::AlignVCenter);
  auto* chev = tvChevron(row, p, 26);
  l->addWidget(chev, 0, Qt::AlignVCenter);
  // The value takes at most 40% of the row.
  struct Cap : QObject {
    QPointer<QWidget> row, value;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize && row && value) value->setMaximumWidth(row->width() * 2 / 5);
      return false;
    }
  };
  auto* cap = new Cap;
  cap->setParent(row);
  cap->row = row;
  cap->value = v;
  row->installEventFilter(cap);
  QObject::connect(row, &QAbstractButton::clicked, row, [u, id] {
    setwin::StateOf(*u).lit.reset();
    tvs(*u).setSec.Set(id);
  });
  return row;
}

}  // namespace

QWidget* tvSettingsList(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return tvPage(parent, "tv-set-all", [u, p](QWidget* panel, QVBoxLayout* col) {
    Button* first = nullptr;
    for (const TvSetGroup& g : tvSettingsGroups()) {
      if (!g.title.empty()) {
        auto* h = tvSection(panel, p, g.title);
        h->setAccessible(g.title);
        kit::SetRole(h, QAccessible::Heading);
        col->addWidget(h);  // the heading's own padding is its room above and below
      } else {
        col->addSpacing(static_cast<int>(tvScale.gap + 12));
      }
      for (const Section* s : g.secs) {
        Button* row = SectionRow(*u, panel, p, *s);
        col->addWidget(row);  // the row keeps its own room below
        if (!first) first = row;
      }
    }
    col->addStretch(1);
    if (first) AutoFocus(*u, first);
  });
}

namespace {

// The rows a search jump lands on flash on their cards; a jump to one row puts the focus on
// its control.
void LightRows(const Pal& p, QWidget* panel, const Section& sec, const std::vector<Row>& rows, const setwin::Light& lit) {
  std::string name = sec.name();
  bool focused = false;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (r.kind != Row::Option || !setwin::Lights(lit, name, {r.title, r.text()})) continue;
    auto* card = panel->findChild<Box*>(QS("tv-opt:" + tvRowKey(r, sec.id, i)));
    if (!card) continue;
    setwin::FlashRow(card, p, p.card);
    if (focused || lit.title.empty()) continue;
    for (QWidget* c : card->findChildren<QWidget*>())
      if (c->focusPolicy() & Qt::TabFocus) {
        focused = true;
        QPointer<QWidget> t = c;
        QTimer::singleShot(0, c, [t] {
          if (t) t->setFocus(Qt::OtherFocusReason);
        });
        break;
      }
  }
}

}  // namespace

QWidget* tvSettingsSection(UI& ui, const Pal& p, QWidget* parent, const Section& sec) {
  UI* u = &ui;
  std::string id = sec.id, name = sec.name();
  const Section* secp = &sec;  // the sections table lives as long as the process
  return tvPage(parent, "tv-sec-page:" + id, [u, p, id, name, secp](QWidget* panel, QVBoxLayout* col) {
    auto* head = new QWidget(panel);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 10, 0, 6);
    hl->setSpacing(16);
    auto* back = new Button(head);
    back->setObjectName("tv-sec-back");
    back->setAccessibleName(QS(TvT("返回全部设置", "Back to all settings")));
    back->rest.fill = Fixed(p.card);
    back->rest.radius = 24;
    back->focusRing = false;
    back->setFixedHeight(48);
    auto* bl = back->row(8, QMargins(18, 0, 18, 0));
    bl->addWidget(MakeText(back, p, "‹", {24, 300}, Fixed(p.ink2)), 0, Qt::AlignVCenter);
    bl->addWidget(Word(back, p, TvT("全部设置", "All settings"), {tvScale.small + 1, 600}, Fixed(p.ink2)), 0,
                  Qt::AlignVCenter);
    tvFocusRoom(back, p);
    tvRefocus(*u, back, "tv-sec-back");
    QObject::connect(back, &QAbstractButton::clicked, back, [u] { tvBack(*u); });
    hl->addWidget(back, 0, Qt::AlignVCenter);
    auto* title = MakeText(head, p, name, {tvScale.title, 800, false, 0, true}, Fixed(p.ink));
    title->setAccessible(name);
    kit::SetRole(title, QAccessible::Heading);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hl->addWidget(title, 1, Qt::AlignVCenter);
    auto* applying = MakeText(head, p, TvT("正在应用…", "Applying…"), {tvScale.small, 500}, Fixed(p.mute));
    applying->setObjectName("tv-sec-applying");
    applying->setAccessible(TvT("正在应用…", "Applying…"));
    kit::Watch(applying, [applying, u, p] {
      bool on = u->pending("settings");
      applying->setVisible(on);
      Shimmer(applying, on, p);
    });
    hl->addWidget(applying, 0, Qt::AlignVCenter);
    col->addWidget(head);
    AutoFocus(*u, back);

    // The section's rows, read once from the settings as shown; each row follows its own value.
    // A search jump's highlight is taken (and so dropped) here whether or not it is for
    // this section; the rows it names flash once they are built.
    std::optional<setwin::Light> lit = setwin::StateOf(*u).lighting(id, std::chrono::steady_clock::now());
    // Built in the page's scope: what the rows make without an owner of their own ends with it.
    std::vector<Row> rows;
    kit::Build(panel, [&] {
      rows = kit::Untracked([&] { return setwin::SectionRows(*u, id); });
      for (size_t i = 0; i < rows.size(); ++i)
        col->addWidget(tvOptRow(*u, p, panel, rows[i], tvRowKey(rows[i], id, i)));
    });
    if (lit) LightRows(p, panel, *secp, rows, *lit);
    col->addStretch(1);
    // The controls stand at the rows' right ends, away from the back button and from wide
    // controls under the texts: Up and Down go through them in their order on the page.
    kit::FocusGroup(panel, Qt::Vertical);
  });
}

QWidget* tvSettingsAll(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* region = kit::Rebuild<std::string>(
      parent, [u] { return tvs(*u).setSec.Get(); },
      [u, p](QWidget* in) -> QWidget* {
        std::string id = kit::Untracked([u] { return tvs(*u).setSec.Get(); });
        const Section* sec = id.empty() ? nullptr : setwin::SectionByID(id);
        return kit::Untracked([&] { return sec ? tvSettingsSection(*u, p, in, *sec) : tvSettingsList(*u, p, in); });
      });
  region->setObjectName("tv-settings-all");
  return region;
}

namespace {
[[maybe_unused]] const bool kListRegistered = [] {
  UI::registerPart("tv:settingsList", [](UI& ui, const Pal& p, QWidget* parent) { return tvSettingsAll(ui, p, parent); });
  tvOptRowHook() = [](UI& ui, const Pal& p, QWidget* parent, const Row& r, const std::string& key) {
    return tvOptRow(ui, p, parent, r, key);
  };
  return true;
}();
}  // namespace

}  // namespace zorel::ui
