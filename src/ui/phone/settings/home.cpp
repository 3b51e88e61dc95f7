// The settings home list: the sections in their groups with their values, the takeover
// switch, the search results while a search runs, and the search bar.
#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/phone/settings/settings_phone.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/section_icon.h"
#include "ui/desktop/settings/window.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using namespace controls;
using setwin::Row;
using setwin::Section;
using setwin::StateOf;
using theme::Pal;

namespace {

// The search a results list is being built for: its words and the section whose rows are
// built now. A phone switch built meanwhile shows only when it holds every word.
struct SearchBuild {
  const std::vector<std::string>* words = nullptr;
  std::string secName;
};
SearchBuild& Building() {
  static SearchBuild b;
  return b;
}

[[maybe_unused]] const bool kMatchLent = (phoneOptMatchHook() =
                             [](UI&, const std::string& label, const std::string& desc) {
                               const SearchBuild& b = Building();
                               if (!b.words || b.words->empty()) return true;
                               return setwin::RowMatches(*b.words, b.secName, {label, desc});
                             },
                         true);

// The core's line under the groups: its state's dot, "mihomo", the version and the state word.
QWidget* CoreLine(UI& ui, const Pal& p, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setObjectName("core-line");
  auto* l = new QHBoxLayout(line);
  l->setContentsMargins(16, 24, 16, 0);
  l->setSpacing(8);
  UI* u = &ui;
  auto* dot = new Box(line);
  dot->setFixedSize(7, 7);
  dot->look.radius = p.r(4);
  dot->look.fill = [u, p] {
    std::string s = u->snap.Get()->Core.State;
    return s == "running" ? p.good : s == "starting" ? p.warn : s == "error" ? p.signal : p.faint;
  };
  dot->follow();
  l->addWidget(dot, 0, Qt::AlignVCenter);
  auto text = [u] {
    const app::CoreView& c = u->snap.Get()->Core;
    std::string t = "mihomo";
    if (!c.Version.empty()) t += " " + c.Version;
    std::string word = setwin::CoreStateWord(c.State);
    if (!word.empty()) t += " · " + word;
    return t;
  };
  // The version is the core's own answer: plain text, cut to the width.
  auto* t = MakeText(line, p, text, {13, 400}, Fixed(p.mute));
  t->setObjectName("core-state");
  t->setMinimumWidth(0);
  kit::Watch(t, [t, text] { t->setAccessible(text()); });
  l->addWidget(t, 1);
  return line;
}

// The groups of sections, each under its caption, then the core's line.
QWidget* Groups(UI& ui, const Pal& p, QWidget* parent, std::function<void(const std::string&)> open, bool withTakeover) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  if (withTakeover) col->addWidget(phoneTakeover(ui, p, w));
  UI* u = &ui;
  int at = 0;
  for (const setwin::Group& g : setwin::Groups()) {
    std::vector<const Section*> secs;
    for (const Section* s : setwin::GroupSections(g))
      if (setwin::SectionBuilt(s->id)) secs.push_back(s);
    if (secs.empty()) continue;
    if (!g.zh.empty()) {
      auto* cap = phoneSec(w, p, std::string(i18n::T(g.zh, g.en)));
      cap->setAccessible(std::string(i18n::T(g.zh, g.en)));
      kit::SetRole(cap, QAccessible::Heading);
      col->addWidget(cap);
    } else {
      col->addSpacing(16);
    }
    auto* list = new QWidget(w);
    list->setObjectName(QS("group:" + std::to_string(at++)));
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    for (size_t i = 0; i < secs.size(); ++i) {
      if (i) ll->addWidget(phoneRule(list, p));
      std::string id = secs[i]->id;
      Pal pc = p;
      Button* row = phoneListRow(
          list, p, "sec:" + id, [pc, id](QWidget* at) -> QWidget* { return setwin::SectionIcon(at, id, 20, Fixed(pc.ink2)); },
          secs[i]->name(), "", [u, id] { return phoneSectionValue(*u, id); });
      row->setCursor(Qt::PointingHandCursor);
      QObject::connect(row, &QAbstractButton::clicked, row, [open, id] {
        // Posted: opening may end the list this row is in (the narrow settings window).
        kit::Post([open, id] { open(id); });
      });
      ll->addWidget(row);
    }
    col->addWidget(list);
  }
  col->addWidget(CoreLine(ui, p, w));
  return w;
}

// A section's heading in the results: the settings window's own; a tap also shows the section.
QWidget* ResultHead(UI& ui, const Pal& p, QWidget* parent, const Section& sec) {
  UI* u = &ui;
  std::string sid = sec.id;
  return setwin::SearchHead(ui, p, parent, sec, "head:" + sec.id, [u, sid] { phoneShowSection(*u, sid); });
}

// The search results for the words: the rows of every section that hold them all, under
// their section's heading, found by the settings window's own index and match.
QWidget* Results(UI& ui, const Pal& p, QWidget* parent, const std::vector<std::string>& words) {
  auto* w = new QWidget(parent);
  w->setObjectName("results");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(16, 0, 16, 0);
  col->setSpacing(0);
  // Read once per search: the rows of every section and their prepared texts.
  auto rows = std::make_shared<std::map<std::string, std::vector<Row>>>();
  auto index = std::make_shared<std::vector<setwin::SearchEntry>>();
  kit::Untracked([&] {
    for (const Section& sec : setwin::Sections()) {
      if (!setwin::SectionBuilt(sec.id)) continue;
      std::vector<Row>& rs = (*rows)[sec.id] = setwin::SectionRows(ui, sec.id);
      std::string name = sec.name();
      for (size_t i = 0; i < rs.size(); ++i) {
        const Row& r = rs[i];
        if (r.kind != Row::Option) continue;
        index->push_back({sec.id, i, name, r.title, r.live ? "" : setwin::SearchText(name, {r.title, r.desc}), r.live, r.show, r.sub});
      }
    }
    return 0;
  });
  // The hits are found with the rows' conditions tracked: a condition that changes during the
  // search adds its rows to the results or takes them out.
  auto found = [index, words] { return setwin::FindRows(*index, words); };
  auto sign = [found] {
    std::string k;
    for (const setwin::SearchHit& h : found()) {
      k += h.sec + ":";
      for (size_t i : h.rows) k += std::to_string(i) + ",";
      k += ";";
    }
    return k;
  };
  UI* u = &ui;
  Pal pc = p;
  std::vector<std::string> ws = words;
  col->addWidget(kit::Rebuild<std::string>(w, sign, [u, pc, rows, found, ws](QWidget* region) -> QWidget* {
    auto* box = new QWidget(region);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);
    std::vector<setwin::SearchHit> hits = kit::Untracked(found);
    for (const setwin::SearchHit& h : hits) {
      const Section& sec = *setwin::SectionByID(h.sec);
      bl->addWidget(ResultHead(*u, pc, box, sec));
      Building() = SearchBuild{&ws, sec.name()};
      for (size_t i : h.rows) bl->addWidget(phoneset::RowView(*u, pc, box, (*rows)[h.sec][i], sec, true));
      Building() = SearchBuild{};
    }
    if (hits.empty()) {
      auto* none = MakeText(box, pc, Tr("没有相符的设置", "No settings match"), {13, 400}, Fixed(pc.mute));
      none->setObjectName("no-match");
      none->setAlign(Qt::AlignCenter);
      none->setContentsMargins(0, 48, 0, 48);
      none->setAccessible(Tr("没有相符的设置", "No settings match"));
      bl->addWidget(none);
    }
    return box;
  }));
  return w;
}

}  // namespace

QWidget* phoneTakeover(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("takeover-block");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* cap = phoneSec(w, p, Tr("接管", "Takeover"));
  cap->setAccessible(Tr("接管", "Takeover"));
  kit::SetRole(cap, QAccessible::Heading);
  col->addWidget(cap);
  auto* pad = new QWidget(w);
  auto* pl = new QVBoxLayout(pad);
  pl->setContentsMargins(16, 0, 16, 0);
  UI* u = &ui;
  pl->addWidget(phoneSwitch(
      ui, pad, p, "takeover", phoneFlags().mobile ? std::string("VPN") : Tr("接管流量", "Take over traffic"),
      [u] { return u->snap.Get()->Takeover.On ? Tr("生效中", "On") : Tr("已关闭", "Off"); },
      [u] { return u->snap.Get()->Takeover.On; }, [u] { return u->pending("takeover"); },
      [u](bool on) {
        // The switch moves when the next snapshot says so; a failure is a toast.
        if (!u->app || !u->app->setTakeover) return;
        auto set = u->app->setTakeover;
        u->doAction("takeover", [set, on](const Context&) { return set(on); });
      }));
  col->addWidget(pad);
  return w;
}

QWidget* phoneSettingsList(UI& ui, const Pal& p, QWidget* parent, std::function<void(const std::string&)> open,
                           bool withTakeover) {
  auto* page = new Box(parent);
  page->setObjectName("phone-settings");
  page->look.fill = Fixed(p.paper);
  auto* col = page->column(0);
  UI* u = &ui;
  setwin::State& st = StateOf(ui);

  auto* head = new QWidget(page);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 16, 0);
  hl->setSpacing(0);
  auto* title = phoneTitle(head, p, [] { return Tr("设置", "Settings"); });
  title->setAccessible(Tr("设置", "Settings"));
  hl->addWidget(title, 1);
  auto* applying = MakeText(head, p, Tr("正在应用…", "Applying…"), {13, 500}, Fixed(p.mute));
  applying->setObjectName("applying");
  applying->setAccessible(Tr("正在应用…", "Applying…"));
  kit::Watch(applying, [applying, u, p] {
    bool on = u->pending("settings");
    applying->setVisible(on);
    Shimmer(applying, on, p);
  });
  hl->addWidget(applying, 0, Qt::AlignVCenter);
  col->addWidget(head);

  auto scroll = std::make_shared<PhoneScroll>();
  col->addWidget(phoneTitleEdge(page, p, scroll));

  auto* sa = new QScrollArea(page);
  sa->setObjectName("phone-set");
  sa->setFrameShape(QFrame::NoFrame);
  sa->setWidgetResizable(true);
  sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette qp = sa->palette();
  qp.setColor(QPalette::Window, Qt::transparent);
  sa->setPalette(qp);
  sa->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(0, 0, 0, 24);
  il->setSpacing(0);
  sa->setWidget(inner);
  ReportScroll(sa, scroll);
  Pal pal = p;
  // Rebuilt only when the words change: letter case and spacing alone leave it.
  il->addWidget(kit::Rebuild<std::string>(
      inner, [&st] { return setwin::SearchKey(st.query.Get()); },
      [u, pal, open, withTakeover, &st](QWidget* region) -> QWidget* {
        std::vector<std::string> words = setwin::SearchWords(st.query.Peek());
        if (words.empty()) return Groups(*u, pal, region, open, withTakeover);
        return Results(*u, pal, region, words);
      }));
  il->addStretch(1);
  col->addWidget(sa, 1);

  auto* rule = new Box(page);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair2);
  col->addWidget(rule);
  auto* bar = new Box(page);
  bar->look.fill = Fixed(p.paper);
  auto* bl = bar->row(0, {16, 8, 16, 8});
  auto* find = new Field(bar, p, 44);
  find->setObjectName("find");
  find->setFont(MakeFont(p, {15, 400}));
  find->setMinimumWidth(0);
  find->setPlaceholderText(QS(Tr("搜索设置", "Search settings")));
  find->setAccessibleName(QS(Tr("搜索设置", "Search settings")));
  find->setClearButtonEnabled(false);
  find->setText(QS(st.query.Peek()));
  QObject::connect(find, &QLineEdit::textEdited, find, [&st](const QString& t) { st.query.Set(t.toStdString()); });
  kit::Watch(find, [find, &st] {
    QString q = QS(st.query.Get());
    if (find->text() != q) find->setText(q);
  });
  bl->addWidget(find, 1);
  col->addWidget(bar);
  return page;
}

QWidget* phoneSettingsHome(UI& ui, const Pal& p, QWidget* parent) {
  auto* home = phoneSettingsList(
      ui, p, parent, [u = &ui](const std::string& id) { phoneOpenSection(*u, id); }, true);
  // The settings' toasts show among the window's own.
  setwin::State& st = StateOf(ui);
  UI* u = &ui;
  kit::Watch(home, [u, &st] {
    std::vector<std::string> q = st.toasts.Get();
    if (q.empty()) return;
    kit::Untracked([&] {
      for (const std::string& t : q) u->toast(t);
      st.toasts.Set({});
      return 0;
    });
  });
  return home;
}

namespace {
[[maybe_unused]] const bool registered = [] {
  UI::registerPart("phone:settings", [](UI& ui, const Pal& p, QWidget* parent) { return phoneSettingsHome(ui, p, parent); });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
