/*
 * Builds the Qt widgets for imported groups: the picker behind a route, the section of inner
 * groups and the page of one such group. The picker and the page both hand MemberList a lookup
 * function instead of a group, so that each refresh finds the group again in the current snapshot.
 * Clicks take two paths: a group row goes through openGroup, which changes the selection in
 * home.sub, and a member row goes through selectMember, which starts a keyed action. An inner
 * group is selected by "g:" and its name, and shownSelection decides whether such a key still
 * counts.
 */
#include "ui/desktop/routes/imported_view.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::ColorFn;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using i18n::T;
using theme::Color;
using Pal = theme::Pal;
namespace rv = routesview;

namespace {


// Callers dereference the returned pointer as a temporary. What they find in the vector stays
// valid because groupsOf holds its own reference until it is called with another snapshot, so
// don't keep a GroupView pointer across a snapshot change.
std::shared_ptr<const std::vector<imported::GroupView>> groups(UI& ui) { return imported::groupsOf(ui.snap.Get()); }

// The order of the tests matters: an untested member has a delay of 0 by default and must not look
// failed. For tested ones 0 is a failure, 199 is good, 200 warns and 500 takes the same colour as
// a failure.
Color delayColor(const Pal& p, const imported::MemberView& m) {
  if (!m.Tested) return p.mute;
  if (m.Delay <= 0) return p.signal;
  if (m.Delay < 200) return p.good;
  if (m.Delay < 500) return p.warn;
  return p.signal;
}

struct MemberItem {
  std::string key;
  imported::MemberView m;
  bool current = false;
  bool operator==(const MemberItem&) const = default;
};

// One member: the current mark, its name (a node's shown name with its flag), a route-group
// tag, and its delay.
QWidget* MemberRow(UI& ui, const Pal& p, const std::string& group, bool selectable, const MemberItem& it,
                   QWidget* parent) {
  const auto& m = it.m;
  auto* row = new Button(parent);
  row->setObjectName(QS(it.key));
  row->setFixedHeight(36);
  row->rest.fill = controls::Fixed(p.sheet);
  row->hover.fill = controls::Fixed(p.hover);
  // Rows of a group the core switches by itself show no hover, matching the click handler that is
  // left out below.
  row->hasHover = selectable;
  row->follow();
  auto* l = row->row(8, QMargins(8, 0, 12, 0));
  auto* mark = MakeText(row, p, std::string(it.current ? "✓" : " "), FontSpec{12, 700}, controls::Fixed(p.ink));
  mark->setFixedWidth(14);
  l->addWidget(mark);
  std::optional<app::NodeView> node;
  if (!m.Node.empty()) {
    auto snap = ui.snap.Peek();
    // The node is copied, so it stays usable after the snapshot pointer leaves scope. The loop
    // doesn't stop at a match, so the last node of that name wins.
    for (const auto& n : snap->Nodes)
      if (n.Name == m.Node) node = n;
  }
  std::string shown = node ? node->Display.str() : imported::bareName(m.Name);
  if (node) l->addWidget(controls::FlagBadge(row, p, controls::NodeFlag(*node), 11));
  auto* name = MakeText(row, p, shown, FontSpec{13, it.current ? 600 : 400}, controls::Fixed(p.ink));
  name->setMinimumWidth(0);
  controls::CellClip(name, shown);
  if (it.current) {
    UI* u = &ui;
    // This is the key selectMember gives its action, so the current member's name shimmers while a
    // switch of this group is pending. Change both strings together.
    kit::Watch(name, [name, u, group, p] { controls::Shimmer(name, u->pending("group:" + group), p); });
  }
  l->addWidget(name, 1);
  if (m.Group) l->addWidget(controls::Tag(row, p, std::string(T("路由组", "Route group")), p.mute));
  std::string word = controls::fmtTest(m.Delay, m.Tested, false);
  if (p.console && m.Tested && m.Delay <= 0) {
    l->addWidget(controls::FailTag(row, p, std::string(T("超时", "Timeout")), 11));
  } else {
    auto* d = MakeText(row, p, word, FontSpec{12, 400, true}, controls::Fixed(delayColor(p, m)));
    d->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    d->setFixedWidth(64);
    l->addWidget(d);
  }
  // The delay word is spoken even where the row shows the timeout tag in its place.
  row->setAccessibleName(QS(shown + " " + word));
  // The current member gets no handler, so clicking it doesn't start a switch to itself.
  if (selectable && !it.current) {
    UI* u = &ui;
    // The name is copied because the click can come after the item this row was built from is
    // gone.
    std::string member = m.Name;
    QObject::connect(row, &QAbstractButton::clicked, row, [u, group, member] { selectMember(*u, group, member); });
  }
  return row;
}

// The members of a group as a virtual list: the key carries what a row shows, so a delay
// change or a new current member rebuilds that row only.
// The key of the lead a member list may carry above its members; no member key starts with a
// control character.
constexpr const char* kMembersLead = "\x02lead";

QWidget* MemberList(UI& ui, const Pal& p, std::function<const imported::GroupView*()> find, QWidget* parent,
                    std::function<QWidget*(QWidget*)> lead = nullptr) {
  UI* u = &ui;
  struct Meta {
    std::string name;
    bool selectable = false;
  };
  // The item builder fills this and the row builder reads it, since a row is given only its own
  // item. Both functions share ownership, and the items have to be produced before any row is
  // built.
  auto meta = std::make_shared<Meta>();
  auto* list = controls::VList<MemberItem>(
      parent, p,
      [find, meta, lead] {
        std::vector<MemberItem> items;
        // Added before the group is looked up, so the lead stays in place when the group is gone
        // and the list has no members.
        if (lead) items.push_back({kMembersLead, {}, false});
        const imported::GroupView* g = find();
        if (!g) return items;
        meta->name = g->Name;
        meta->selectable = g->Selectable;
        // Built from the same vector in the same order, so keys[i] belongs to Members[i].
        auto keys = imported::memberKeys(g->Members);
        items.reserve(g->Members.size());
        for (size_t i = 0; i < g->Members.size(); i++)
          items.push_back({std::move(keys[i]), g->Members[i], g->Members[i].Name == g->Now});
        return items;
      },
      [](const MemberItem& it) {
        // A current, tested member A#1 with a delay of 80 gives "A#1", the \x01 separator and
        // "ct80". The separator keeps the name apart from the state.
        std::string k;
        // The separator, two flags and the longest 64-bit number take 1 + 2 + 20 = 23 characters,
        // so 24 spare ones avoid a second allocation.
        k.reserve(it.key.size() + 24);
        k.append(it.key);
        k.push_back('\x01');
        if (it.current) k.push_back('c');
        if (it.m.Tested) k.push_back('t');
        k.append(std::to_string(it.m.Delay));
        return k;
      },
      [u, p, meta, lead](const MemberItem& it, QWidget* at) -> QWidget* {
        if (lead && it.key == kMembersLead) return lead(at);
        return MemberRow(*u, p, meta->name, meta->selectable, it, at);
      },
      nullptr, 36);
  list->setObjectName("members");
  list->setFrameShape(QFrame::NoFrame);
  list->setAccessibleName(QS(std::string(T("成员", "Members"))));
  return list;
}

}  // namespace

// A "g:" key counts only while its group exists and has no route. Otherwise the key goes on to
// shownGroup, which falls back to the first listed route group, then to "default", then to an
// empty string if it isn't a listed id.
std::string shownSelection(UI& ui) {
  std::string sub = ui.home.sub.Get();
  if (sub.rfind("g:", 0) == 0) {
    const imported::GroupView* g = imported::innerGroup(*groups(ui), sub);
    if (g && g->Route.empty()) return sub;
  }
  return rv::shownGroup(sub, MatchOrderOf(ui));
}

// Without an app or its hook this returns before doAction, so no action is left pending. The
// lambda takes copies because it may run after the caller's strings are gone.
void selectMember(UI& ui, const std::string& group, const std::string& member) {
  auto app = ui.app;
  if (!app || !app->selectMember) return;
  ui.doAction("group:" + group, [app, group, member](const Context&) { return app->selectMember(group, member); });
}

QWidget* GroupPicker(UI& ui, const Pal& p, const std::string& routeID, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS("group-picker:" + routeID));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  UI* u = &ui;
  auto* note = MakeText(
      w, p,
      [u, routeID] {
        // The route is read again on each evaluation and matched by its core group name, so the
        // note follows a route whose group changes.
        const imported::GroupView* g = imported::groupOf(*groups(*u), u->route(routeID));
        if (!g || g->Selectable) return std::string();
        return Sprintf(T("这个组是「%s」，由内核自己选择", "This group is %s: the core chooses by itself"), imported::kindWord(g->Kind));
      },
      FontSpec{12, 400}, controls::Fixed(p.mute));
  note->setWrap(2);
  // A manual or missing group leaves the text empty. Hiding the label then removes its line and
  // the 6 px spacing, which an empty visible label would keep.
  kit::Watch(note, [note] { note->setVisible(!note->text().isEmpty()); });
  l->addWidget(note);
  l->addWidget(MemberList(ui, p, [u, routeID] { return imported::groupOf(*groups(*u), u->route(routeID)); }, w), 1);
  return w;
}

// The name and swatch are fixed when the row is built, while the line under them looks its group
// up by name. The functions copy strings and don't hold g, which may belong to a short-lived
// vector.
QWidget* ImportedItem(UI& ui, const Pal& p, std::function<bool()> selected, const imported::GroupView& g,
                      QWidget* parent) {
  UI* u = &ui;
  std::string key = "g:" + g.Name;
  auto* row = new Button(parent);
  row->setObjectName(QS(g.Name));
  // The rest and hover fills agree for a selected row, so pointing at it doesn't hide the
  // selection.
  row->rest.fill = [selected, p] { return selected() ? p.hair2 : p.sheet; };
  row->hover.fill = [selected, p] { return selected() ? p.hair2 : p.hover; };
  row->hasHover = true;
  row->rest.radius = row->hover.radius = 8 * p.round;
  row->follow();
  auto* rl = row->column(2, QMargins(10, 8, 10, 8));
  auto* top = new QHBoxLayout();
  top->setSpacing(7);
  top->addWidget(controls::Swatch(row, 8, g.Route.empty() ? p.hair : p.routeColor(g.Route)));
  auto* name = MakeText(row, p, g.Name, FontSpec{13, 600}, controls::Fixed(p.ink));
  name->setMinimumWidth(0);
  top->addWidget(name, 1);
  rl->addLayout(top);
  std::string gname = g.Name;
  auto* sub = MakeText(
      row, p,
      [u, gname] {
        for (const auto& x : *groups(*u))
          if (x.Name == gname) return imported::kindWord(x.Kind) + " · " + imported::nowWord(*u->snap.Get(), x);
        return std::string();
      },
      FontSpec{11.5, 400}, controls::Fixed(p.mute));
  // 15 is the swatch's 8 plus the spacing of 7, which puts this line under the name. Change it
  // along with those two.
  sub->setContentsMargins(15, 0, 0, 0);
  rl->addWidget(sub);
  row->setAccessibleName(QS(g.Name));
  QObject::connect(row, &QAbstractButton::clicked, row, [u, key] { openGroup(*u, key); });
  return row;
}

QWidget* InnerGroupsSection(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return kit::Rebuild<std::vector<imported::GroupView>>(
      parent, [u] { return imported::innerGroups(*groups(*u)); },
      [u, p](QWidget* at) -> QWidget* {
        // The function above already tracks the groups; reading them untracked here keeps the
        // builder from adding a dependency of its own.
        auto inner = kit::Untracked([&] { return imported::innerGroups(*groups(*u)); });
        if (inner.empty()) return new QWidget(at);
        auto* box = new Box(at);
        box->setObjectName("inner-groups");
        box->look.fill = controls::Fixed(p.sheet);
        auto* outer = box->column(0);
        // The heading's top rule runs from one edge of the column to the other; the rows
        // under it sit 8 px in.
        auto* rule = new Box(box);
        rule->setObjectName("inner-rule");
        rule->setFixedHeight(1);
        rule->look.fill = controls::Fixed(p.hair);
        outer->addWidget(rule);
        auto* head = MakeText(box, p, std::string(T("只被其他组使用的组", "Groups only other groups use")), FontSpec{11, 400},
                              controls::Fixed(p.mute));
        head->setObjectName("inner-head");
        // The left 18 is the 8 px inset of the rows plus the 10 px margin inside each, so the
        // heading lines up with the rows' swatches.
        head->setContentsMargins(18, 12, 16, 4);
        outer->addWidget(head);
        auto* l = new QVBoxLayout();
        l->setContentsMargins(8, 0, 8, 8);
        l->setSpacing(2);
        outer->addLayout(l);
        for (const auto& g : inner) {
          // Copied for the selected function, which outlives the local vector that g refers to.
          std::string key = "g:" + g.Name;
          l->addWidget(ImportedItem(*u, p, [u, key] { return u->home.sub.Get() == key; }, g, box));
        }
        return box;
      });
}

QWidget* InnerGroupPage(UI& ui, const Pal& p, const std::string& key, QWidget* parent, bool onPage) {
  UI* u = &ui;
  // Gives null once the group is gone or a route shows it. The page then keeps its title, with
  // empty facts and no members.
  auto find = [u, key]() -> const imported::GroupView* {
    const imported::GroupView* g = imported::innerGroup(*groups(*u), key);
    return g && g->Route.empty() ? g : nullptr;
  };
  // The key must start with "g:": the prefix is cut without a check, and a key shorter than two
  // characters makes substr throw.
  std::string name = key.substr(2);
  // The page scrolls as one: its name and facts lead the member list, whose rows are still
  // built only while in view.
  auto lead = [p, name, find](QWidget* at) -> QWidget* {
    auto* w = new QWidget(at);
    w->setObjectName("inner-lead");
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 8);
    l->setSpacing(8);
    auto* title = MakeText(w, p, name, FontSpec{20, 700}, controls::Fixed(p.ink));
    title->setWrap(2);
    l->addWidget(title);
    auto* facts = MakeText(
        w, p,
        [find] {
          const imported::GroupView* g = find();
          return g ? imported::factsLine(*g) : std::string();
        },
        FontSpec{12.5, 400}, controls::Fixed(p.mute));
    facts->setObjectName("inner-facts");
    l->addWidget(facts);
    return w;
  };
  // MemberList returns a plain QWidget; the cast gives access to setPadding, so MemberList has to
  // keep returning the list itself and not a wrapper around it.
  auto* list = static_cast<controls::VirtualList*>(MemberList(ui, p, find, parent, lead));
  // Replaces the "members" name set by MemberList, so each inner page's list can be told apart by
  // its group.
  list->setObjectName(QS("inner:" + name));
  list->setPadding(QMargins(24, onPage ? 14 : 0, 24, 18));
  return list;
}

}  // namespace zorel::ui
