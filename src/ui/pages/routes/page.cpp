// The routes page: the summary bar, the route groups in match order (dragged or moved with
// Alt+Up / Alt+Down to reorder) beside the detail of the shown group, with its name editor,
// exit lock and delete confirmation.
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/controls/list.h"
#include "ui/controls/widgets.h"
#include "ui/kit/access.h"
#include "ui/kit/qt.h"
#include "ui/kit/tip.h"
#include "ui/pages/routes/model.h"
#include "ui/pages/routes/page.h"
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
namespace rv = routesview;

namespace {

ColorFn C(Color c) { return controls::Fixed(c); }

// Both inputs are read afresh on each call, and the snapshot with Get, so a watcher or text
// function that calls this follows the snapshot. Code that must not follow it wraps the call in
// Untracked, as the detail builder in RoutesPage does.
routesview::MatchOrder orderOf(UI& ui) { return rv::matchOrder(*ui.snap.Get(), ui.shownSettings()); }

int sharePct(double share) { return int(std::floor(share * 100 + 0.5)); }

// One group of the list: swatch, name, lock mark, exit line, delay and rules/share.
QWidget* GroupRow(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  auto* row = new Button(parent);
  row->setObjectName(QS("group-" + id));
  row->setFixedHeight(54);
  // Selection is asked of shownGroup, the same function that chooses the detail pane, so the
  // highlighted row and the detail name the same group.
  row->rest.fill = [&ui, p, id] {
    std::string shown = rv::shownGroup(ui.home.sub.Get(), orderOf(ui));
    return shown == id ? p.hover : p.sheet;
  };
  row->hover.fill = C(p.hover);
  row->hasHover = true;
  row->follow();
  auto* l = row->row(9, QMargins(18, 0, 14, 0));
  // The route is looked up by id on each read instead of being captured, so the texts and colours
  // below show the current snapshot and not the one the row was built from.
  auto view = [&ui, id] {
    auto snap = ui.snap.Get();
    return rv::listedRoute(*snap, orderOf(ui), id);
  };
  // The left bar: the group's colour while selected, the signal colour while in trouble.
  auto* bar = new Box(row);
  bar->setGeometry(0, 0, 2, 54);
  // Without this the bar, which lies on top of the button, would take the mouse presses made on
  // it.
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  bar->look.fill = [&ui, p, id, view] {
    app::RouteView v = view();
    // Trouble is tested first, so a selected group that is in trouble shows the signal colour and
    // not its own.
    if (rv::inTrouble(v)) return p.signal;
    if (rv::shownGroup(ui.home.sub.Get(), orderOf(ui)) == id) return p.routeColor(id);
    return Color{};
  };
  bar->follow();
  // "default" stays at the foot of the list, so it gets no grip and no hint about dragging.
  if (id != "default") {
    auto* grip = controls::Grip(row, 8, C(p.faint));
    grip->setAttribute(Qt::WA_TransparentForMouseEvents);
    grip->move(4, 23);
    kit::SetTip(row, std::string(T("拖动调整顺序", "Drag to reorder")));
  }
  l->addWidget(controls::Swatch(row, 9, p.routeColor(id)));
  auto* mid = new QWidget(row);
  auto* ml = new QVBoxLayout(mid);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(3);
  auto* top = new QHBoxLayout();
  top->setSpacing(5);
  auto* name = MakeText(mid, p, [view] { return view().Name; }, FontSpec{13, 600}, C(p.ink));
  name->setMinimumWidth(0);
  top->addWidget(name, 1);
  // An unlocked group gives an empty text; the widget itself stays in the layout, so locking needs
  // no rebuild of the row.
  auto* lock = MakeText(mid, p, [view] { return view().Locked ? std::string("\xF0\x9F\x94\x92") : std::string(); },
                        FontSpec{11, 400}, C(p.mute));
  lock->setAccessible(std::string(T("出口锁定", "Exit lock")));
  top->addWidget(lock);
  ml->addLayout(top);
  auto* exit = MakeText(
      mid, p, [&ui, view] { return rv::exitWord(*ui.snap.Get(), view()); }, FontSpec{11.5, 400},
      [p, view] {
        app::RouteView v = view();
        // Two cases turn the line to the signal colour: a broken exit on a group that isn't
        // direct, or a locked group that is refused or unheld. A locked group with neither flag
        // and an empty Broken stays muted.
        return ((!v.Broken.empty() && !v.Direct) || (v.Locked && (v.Refused || v.Unheld))) ? p.signal : p.mute;
      });
  ml->addWidget(exit);
  l->addWidget(mid, 1);
  auto* del = new QWidget(row);
  // A fixed width with right-aligned text keeps the delays and shares of different rows in one
  // column.
  del->setFixedWidth(62);
  auto* dl = new QVBoxLayout(del);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->setSpacing(3);
  auto* dw = MakeText(
      del, p, [&ui, view] { return rv::delayWord(*ui.snap.Get(), view()).word; }, FontSpec{12, 400, true},
      [&ui, p, view] {
        // Tone and word come from the same delayWord result for the same view, so the colour
        // matches the text beside it. Tones not listed here are muted.
        switch (rv::delayWord(*ui.snap.Get(), view()).tone) {
          case rv::DelayTone::Good: return p.good;
          case rv::DelayTone::Warn: return p.warn;
          case rv::DelayTone::Bad: return p.signal;
          default: return p.mute;
        }
      });
  dw->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  dl->addWidget(dw);
  auto* rs = MakeText(
      del, p,
      [id, view] {
        app::RouteView v = view();
        // "default" shows its share alone. Another group with 3 rules and a share of 0.125 reads
        // "3 · 13%" in English.
        if (id == "default") return Sprintf("%d%%", sharePct(v.Share));
        return Sprintf(T("%d 条 · %d%%", "%d · %d%%"), v.Rules, sharePct(v.Share));
      },
      FontSpec{10.5, 400, true}, C(p.faint));
  rs->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  dl->addWidget(rs);
  l->addWidget(del);
  // Keeps what isn't a text or fill function up to date: the accessible name, the tip and the
  // dimming, which depends on the snapshot's mode.
  kit::Watch(row, [row, &ui, view, id] {
    app::RouteView v = view();
    row->setAccessibleName(QS(v.Name));
    kit::SetTip(row, v.Name);
    bool dim = rv::dimmed(ui.snap.Get()->Mode, id);
    // The installed effect is itself the record of whether the row is dimmed. Testing for it means
    // that repeated runs neither stack effects nor recreate one that is already there.
    auto* eff = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    if (dim && !eff) {
      eff = new QGraphicsOpacityEffect(row);
      eff->setOpacity(0.35);
      row->setGraphicsEffect(eff);
    } else if (!dim && eff) {
      // Qt deletes the installed effect when it is replaced by null, so nothing else has to free
      // it.
      row->setGraphicsEffect(nullptr);
    }
  });
  QObject::connect(row, &QAbstractButton::clicked, row, [&ui, id] { openGroup(ui, id); });
  return row;
}

// The rest line above "default": how much of today's traffic no rule above matched.
QWidget* RestLine(UI& ui, const Pal& p, QWidget* parent) {
  auto* t = MakeText(
      parent, p,
      [&ui] {
        app::RouteView d = ui.route("default");
        if (d.Share > 0)
          return Sprintf(T("以上规则都没命中 · 今日还剩 %d%% 的流量", "None of the rules above matched · %d%% of today's traffic is left"),
                         sharePct(d.Share));
        return std::string(T("以上规则都没命中", "None of the rules above matched"));
      },
      FontSpec{11, 400}, C(p.mute));
  t->setWrap(2);
  t->setObjectName("rest-line");
  auto* box = new Box(parent);
  box->look.fill = C(p.sheet);
  // The text was made before its box, under parent; moving it makes the box its owner.
  t->setParent(box);
  box->column(0, QMargins(18, 9, 16, 5))->addWidget(t);
  return box;
}

// The left column: a heading whose right side depends on whether the configuration is imported,
// above a list keyed by group id. Rows are built from the id alone and look up their own data, so
// the list deals in keys and order.
QWidget* ListColumn(UI& ui, const Pal& p, QWidget* parent) {
  auto* col = new Box(parent);
  col->setObjectName("xlist");
  col->setFixedWidth(226);
  col->look.fill = C(p.sheet);
  col->setAccessibleName(QS(std::string(T("路由组", "Route groups"))));
  kit::SetRole(col, QAccessible::List);
  auto* l = col->column(0);
  auto* head = new QWidget(col);
  head->setFixedHeight(46);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(18, 0, 10, 0);
  hl->setSpacing(8);
  hl->addWidget(controls::Kicker(head, p, std::string(T("路由组", "Route groups"))));
  auto* right = kit::Rebuild<bool>(
      head, [&ui] { return bool(ui.snap.Get()->Imported); },
      [&ui, p](QWidget* at) -> QWidget* {
        auto* w = new QWidget(at);
        auto* rl = new QHBoxLayout(w);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(8);
        // An imported configuration gets neither the drag hint nor the button for a new group; the
        // list below turns reordering off on the same flag.
        if (!ui.snap.Peek()->Imported) {
          rl->addWidget(controls::InfoTip(
              w, p,
              std::string(T("从上到下匹配：第一个有规则能认出这个连接的路由组决定它走哪里，规则写得多具体都不改变这个顺序。拖动可以调整顺序。",
                            "Tried from the top down: the first group with a rule that knows a connection decides where it "
                            "goes, however specific a rule below is. Drag to reorder."))));
          rl->addStretch(1);
          auto* nb = controls::MakeButton(w, p, std::string(T("＋ 新建路由组", "＋ New")), 4, 28);
          nb->setObjectName("new-group");
          QObject::connect(nb, &QAbstractButton::clicked, nb, [&ui] { newGroupHere(ui); });
          rl->addWidget(nb);
        } else {
          rl->addStretch(1);
          rl->addWidget(MakeText(w, p, std::string(T("从上往下匹配", "Tried top down")), FontSpec{11, 400}, C(p.faint)));
        }
        return w;
      });
  hl->addWidget(right, 1);
  l->addWidget(head);
  // The rows: every listed group, then the rest line and "default" at the foot.
  struct Item {
    std::string key;
  };
  auto* list = controls::VList<Item>(
      col, p,
      [&ui] {
        // The items are worked out again from the match order when it changes. With listed ids a
        // and b and a default, the keys run a, b, the rest line, "default".
        rv::MatchOrder m = orderOf(ui);
        std::vector<Item> items;
        for (const auto& id : rv::listedIDs(m)) items.push_back({id});
        if (m.hasDefault) {
          // The rest line is an ordinary item with a key of its own, so it takes a place among the
          // rows. The row builder, the skip test and onActivate each compare against this key;
          // change it in all of them together.
          items.push_back({"\x01rest"});
          items.push_back({"default"});
        }
        return items;
      },
      [](const Item& it) { return it.key; },
      [&ui, p](const Item& it, QWidget* at) -> QWidget* {
        if (it.key == "\x01rest") return RestLine(ui, p, at);
        return GroupRow(ui, p, it.key, at);
      },
      nullptr, 54);
  list->setObjectName("nrows");
  // The rest line stands for no group, so the list is told to skip it, and onActivate tests the
  // key again before opening anything.
  list->setSkip([](const std::string& k) { return k == "\x01rest"; });
  list->onActivate = [&ui](const std::string& k) {
    if (k != "\x01rest") openGroup(ui, k);
  };
  // The list isn't rebuilt when Imported flips, unlike the heading, so the setting is watched and
  // applied to the living list.
  kit::Watch(list, [&ui, list] { list->setReorderable(!ui.snap.Get()->Imported, 17); });
  list->onMove = [&ui, list](const std::string& key, size_t to) {
    const auto& keys = list->keys();
    // The position is an index into the list's current keys. One past the end is dropped, and a
    // valid one is turned into the key standing there, because moveGroup takes its target as a key
    // and not as a number.
    if (to >= keys.size()) return;
    // Never across "default": it and the rest line stay at the foot.
    moveGroup(ui, key, keys[to]);
  };
  l->addWidget(list, 1);
  return col;
}

// The delete confirmation: the group's services go to the chosen group.
QWidget* DeletePanel(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  // Asks where the services of group id should go before deleting it. The chosen target lives in
  // RoutesUI and not in the panel, so it is still there when the panel is rebuilt, and has to be
  // checked again each time.
  RoutesUI& r = RoutesOf(ui);
  auto* box = new Box(parent);
  box->setObjectName("delete-group");
  box->look.fill = C(p.card);
  box->look.border = C(p.hair);
  box->look.radius = 8;
  auto* l = box->column(10, QMargins(14, 12, 14, 12));
  std::string title = rv::listedRoute(*ui.snap.Peek(), orderOf(ui), id).Name;
  auto* q = MakeText(box, p, Sprintf(T("删除路由组「%s」？", "Delete the group “%s”?"), title), FontSpec{13, 600}, C(p.ink));
  q->setWrap(2);
  l->addWidget(q);
  std::vector<controls::Choice> choices;
  // Every group built from the shown settings is offered as a target except the one being deleted.
  for (const auto& b : routes::Build(ui.shownSettings().Routing, ui.shownSettings().Rules))
    if (b.ID != id) choices.push_back({b.ID, routes::Title(b)});
  // The kept target may be empty, may be this very group, or may have been deleted since. If delTo
  // still says "a" while "a" is being deleted, "a" isn't among the choices and the target falls
  // back to "default".
  if (r.delTo.Peek().empty() || std::none_of(choices.begin(), choices.end(), [&](auto& c) { return c.value == r.delTo.Peek(); }))
    r.delTo.Set("default");
  auto* row = new QHBoxLayout();
  row->addWidget(MakeText(box, p, std::string(T("它的服务交给", "Its services go to")), FontSpec{12, 400}, C(p.mute)));
  auto* sel = controls::Select(box, p, &r.delTo, choices, 28);
  sel->setObjectName("delete-to");
  row->addWidget(sel, 1);
  l->addLayout(row);
  auto* btns = new QHBoxLayout();
  btns->addStretch(1);
  auto* cancel = controls::MakeButton(box, p, std::string(T("取消", "Cancel")), 0, 30);
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [&ui] {
    // The host in Detail needs both signals to show the panel. Clearing delOf as well leaves no
    // group marked once the panel is closed.
    RoutesOf(ui).delOpen.Set(false);
    RoutesOf(ui).delOf.Set("");
  });
  auto* ok = controls::DangerBtn(box, p, std::string(T("删除", "Delete")), true);
  ok->setObjectName("delete-confirm");
  // The target is read at the moment of the click, so it is the one last chosen in the select and
  // not the one from when the panel was built.
  QObject::connect(ok, &QAbstractButton::clicked, ok, [&ui, id] { deleteGroup(ui, id, RoutesOf(ui).delTo.Peek()); });
  btns->addWidget(cancel);
  btns->addWidget(ok);
  l->addLayout(btns);
  return box;
}

// The name editor: the group's title, saved as typed (the newest text wins).
QWidget* NameEditor(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  // The typed text is kept in RoutesUI together with the id it belongs to, so building the field
  // again for the same group restores what was typed, including a text that couldn't be saved.
  RoutesUI& r = RoutesOf(ui);
  auto* f = new controls::Field(parent, p, 36);
  f->setObjectName("group-name");
  f->setAccessibleName(QS(std::string(T("路由组名称", "Group name"))));
  QFont font = controls::MakeFont(p, FontSpec{20, 600});
  f->setFont(font);
  std::string title = rv::listedRoute(*ui.snap.Peek(), orderOf(ui), id).Name;
  // Text left from another group is replaced by this group's title and its error is cleared. For
  // the same group the draft stays, even where it differs from the saved title.
  if (r.nameOf.Peek() != id) {
    r.nameOf.Set(id);
    r.name.Set(title);
    r.nameErr.Set("");
  }
  f->setText(QS(r.name.Peek()));
  // textEdited is sent for the user's own edits and not for setText, so filling the field above
  // doesn't save anything.
  QObject::connect(f, &QLineEdit::textEdited, f, [&ui, id](const QString& s) {
    RoutesUI& rr = RoutesOf(ui);
    std::string text = s.toStdString();
    // The draft is stored before it is checked, so an emptied field stays empty after a rebuild
    // while the group keeps its last saved name.
    rr.name.Set(text);
    rr.nameOf.Set(id);
    std::string trimmed = text;
    // Leading blanks are cut for the test alone. Two spaces leave nothing and count as empty,
    // since erasing up to npos clears the string, while " ab" passes and is saved with its space.
    trimmed.erase(0, trimmed.find_first_not_of(" \t"));
    if (trimmed.empty()) {
      rr.nameErr.Set(std::string(T("名称不能为空", "The name can't be empty")));
      return;
    }
    rr.nameErr.Set("");
    renameGroup(ui, id, text);
  });
  if (r.focusName) {
    // The request is used once: clearing it here keeps later rebuilds from taking the focus again.
    // The field may be gone by the time the posted function runs, hence the QPointer.
    r.focusName = false;
    kit::Post([f = QPointer<QWidget>(f)] {
      if (f) f->setFocus();
    });
  }
  return f;
}

// These groups get a plain name instead of an editor, and no delete button.
bool fixedGroup(const std::string& id) { return id == "default" || id == "direct" || id == "reject"; }

// Builds the pane for one group. The id is fixed for the widget's life: RoutesPage makes a new
// pane for another group, while the name of a fixed group, the lock and the exit line update in
// place.
QWidget* Detail(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS("detail-" + id));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(24, 18, 24, 18);
  l->setSpacing(12);
  auto* head = new QHBoxLayout();
  head->setSpacing(10);
  head->addWidget(controls::Swatch(w, 12, p.routeColor(id)));
  if (fixedGroup(id)) {
    head->addWidget(MakeText(w, p, [&ui, id] { return ui.route(id).Name; }, FontSpec{20, 600}, C(p.ink)), 1);
  } else {
    head->addWidget(NameEditor(ui, p, id, w), 1);
  }
  // "default" and "direct" can be locked even though they can't be renamed or deleted; "reject"
  // alone has no lock.
  if (id != "reject") {
    auto* lock = new Button(w);
    lock->setObjectName("group-lock");
    ColorFn label = controls::CtlFrame(lock, p, 0, 30);
    // The visible word and the accessible name both come from this one function, so they change
    // together.
    auto word = [&ui, id] {
      bool on = ui.shownSettings().Routing.Locked(id);
      return std::string(on ? T("已锁定出口", "Exit locked") : T("锁定出口", "Lock exit"));
    };
    kit::Watch(lock, [lock, word] { lock->setAccessibleName(QS(word())); });
    lock->layout()->addWidget(controls::CtlWord(lock, p, word, label, 500));
    QObject::connect(lock, &QAbstractButton::clicked, lock, [&ui, id] {
      // The current state is read at the click and inverted, so a lock changed elsewhere since the
      // pane was built is toggled correctly.
      bool on = kit::Untracked([&] { return ui.shownSettings().Routing.Locked(id); });
      setGroupLocked(ui, id, !on);
    });
    head->addWidget(lock);
  }
  if (!fixedGroup(id)) {
    auto* del = controls::DangerBtn(w, p, std::string(T("删除…", "Delete…")), false);
    del->setObjectName("group-delete");
    QObject::connect(del, &QAbstractButton::clicked, del, [&ui, id] {
      // delOf is set first, so that by the time delOpen turns true the confirmation already names
      // this group and not the one from an earlier opening.
      RoutesOf(ui).delOf.Set(id);
      RoutesOf(ui).delOpen.Set(true);
    });
    head->addWidget(del);
  }
  l->addLayout(head);
  auto* exit = MakeText(
      w, p, [&ui, id] { return rv::exitWord(*ui.snap.Get(), ui.route(id)); }, FontSpec{13, 400}, C(p.mute));
  exit->setObjectName("detail-exit");
  l->addWidget(exit);
  auto* delHost = kit::Rebuild<bool>(
      w, [&ui, id] { return RoutesOf(ui).delOpen.Get() && RoutesOf(ui).delOf.Get() == id; },
      [&ui, p, id](QWidget* at) -> QWidget* {
        // The builder has to return a widget in either case, so a closed confirmation is an empty
        // one.
        if (!(RoutesOf(ui).delOpen.Peek() && RoutesOf(ui).delOf.Peek() == id)) return new QWidget(at);
        return DeletePanel(ui, p, id, at);
      });
  l->addWidget(delHost);
  l->addStretch(1);
  return w;
}

}  // namespace

QWidget* RoutesPage(UI& ui, const Pal& p, QWidget* parent) {
  auto* page = new Box(parent);
  page->setObjectName("page-routes");
  page->look.fill = C(p.sheet);
  auto* col = page->column(0);
  kit::Build(page, [&] {
    auto* bar = kit::Rebuild<bool>(
        page, [&ui] { return bool(ui.snap.Get()->Imported); },
        [&ui, p](QWidget* at) -> QWidget* {
          // An imported configuration shows no summary; the empty widget keeps the bar's place in
          // the column.
          if (ui.snap.Peek()->Imported) return new QWidget(at);
          auto* b = new Box(at);
          b->setObjectName("routes-bar");
          b->look.fill = C(p.paper);
          auto* bl = b->row(12, QMargins(24, 8, 24, 8));
          auto* sum = MakeText(
              b, p,
              [&ui] {
                // One copy of the settings serves both arguments, so the routing and the rules
                // summed up belong to the same state.
                settings::Settings s = ui.shownSettings();
                return rv::summaryText(rv::summarize(routes::Build(s.Routing, s.Rules)));
              },
              FontSpec{12, 400, true}, C(p.mute));
          sum->setObjectName("routes-summary");
          bl->addWidget(sum, 1);
          return b;
        });
    col->addWidget(bar);
    auto* pane = new QWidget(page);
    auto* pl = new QHBoxLayout(pane);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    pl->addWidget(ListColumn(ui, p, pane));
    auto* line = new Box(pane);
    line->setFixedWidth(1);
    line->look.fill = C(p.hair);
    pl->addWidget(line);
    // The key is the shown group's id and nothing else. Adding live values to it would rebuild the
    // pane, and the name field in it, whenever they changed.
    auto* detail = kit::Rebuild<std::string>(
        pane, [&ui] { return rv::shownGroup(ui.home.sub.Get(), orderOf(ui)); },
        [&ui, p](QWidget* at) -> QWidget* {
          // orderOf reads the snapshot with Get. Untracked keeps that read from tying the building
          // of the pane to the snapshot, as the key function already follows it.
          std::string id = rv::shownGroup(ui.home.sub.Peek(), kit::Untracked([&] { return orderOf(ui); }));
          // With no group to show, the pane is left empty.
          if (id.empty()) return new QWidget(at);
          return Detail(ui, p, id, at);
        });
    detail->setObjectName("detail");
    pl->addWidget(detail, 1);
    col->addWidget(pane, 1);
  });
  return page;
}

namespace {
// The lambda runs during static initialization, so the page is registered without a call from
// elsewhere; the bool just gives it something to initialize.
const bool registered = [] {
  UI::registerPage("routes", [](UI& ui, const Pal& p, QWidget* parent) { return RoutesPage(ui, p, parent); });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
