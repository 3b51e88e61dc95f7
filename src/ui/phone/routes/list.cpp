// The phone list of route groups: the groups in match order with "default" set apart at the
// foot, the developer-networks row on top, an imported configuration's inner groups below,
// and the dock that switches the reorder mode and adds a group.
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/padlock.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/rules.h"
#include "ui/phone/routes/routes_phone.h"
#include "ui/desktop/settings/sections.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;
using i18n::T;

namespace {

// Builds the phone page of route groups: a scrolling body of rows above a fixed dock. A row first
// works out a face, a plain value holding what the row shows, and its builder then draws widgets
// from that face without asking the model again. The page's reorder mode is one shared signal,
// which the note, the developer-networks row, the group rows, the inner groups and the dock read
// for themselves, so setting it switches them together. Rows don't change anything directly: their
// handlers open a page, open the node sheet or hand a change to the UI object, which must outlive
// the widgets because the handlers keep a reference to it.
Text* line1(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, theme::Color c) {
  auto* t = MakeText(parent, p, text, f, controls::Fixed(c));
  // A zero minimum and the Ignored policy let the layout squeeze the text below its natural width,
  // so a long name or rule line can't make the page wider than the screen.
  t->setMinimumWidth(0);
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return t;
}

// Qt gives a new layout the style's own margins and spacing. They are zeroed here so that the
// distances inside a row come from the row's own margins and from gap.
QVBoxLayout* bare(QWidget* w, int gap = 0) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

// w inside a box with margins m (texts paint over their whole rect).
QWidget* pad(QWidget* parent, QWidget* w, QMargins m) {
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(m);
  // The caller made w under another parent. It moves into the box here, so from now on it is
  // hidden and deleted together with the box.
  w->setParent(box);
  l->addWidget(w);
  return box;
}

// The lock mark after a locked group's name: in the signal colour, with the reason as its
// tooltip and label, while the lock refuses or can't hold.
QWidget* lockMark(QWidget* parent, const Pal& p, const std::string& why) {
  auto* t = controls::Padlock(parent, 12, controls::Fixed(why.empty() ? p.mute : p.signal));
  t->setObjectName("lock-mark");
  // With no reason to report, the tooltip explains what a lock does in general. Otherwise the
  // reason replaces that text entirely.
  std::string tip = !why.empty() ? why
                                 : std::string(T("出口锁定：", "Exit lock: ")) +
                                       std::string(T("只走节点；走不了就断开，不改走直连",
                                                     "Only through a node; if none can carry it, it's cut, never sent direct"));
  kit::SetTip(t, tip);
  t->setAccessibleName(QS(tip));
  return t;
}

// The left part of a pickable row: pressable, opening the group's page.
Button* pickLeft(QWidget* parent, const Pal& p, const std::string& key, const std::string& label) {
  auto* left = new Button(parent);
  left->setObjectName(QS(key));
  left->press.fill = controls::Fixed(p.hair2);
  left->hasPress = true;
  left->follow();
  left->setMinimumHeight(60);
  left->setMinimumWidth(0);
  // The button gives up its natural width. Callers add it with stretch 1, so it takes the room
  // that the exit button beside it leaves.
  left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  left->setAccessibleName(QS(label));
  // This has to stay a horizontal box: the row builders cast left->layout() to QHBoxLayout to add
  // the swatch and the text column.
  left->row(12, QMargins(16, 8, 8, 8));
  return left;
}

// A group's name with its marks close behind it. lockWhy matters only when locked is set. The name
// goes back from line1's Ignored policy to Preferred, because an ignored width hint would no
// longer tell the layout how much room a short name needs; its zero minimum still lets a long one
// shrink.
QWidget* nameRow(QWidget* parent, const Pal& p, const std::string& name, int weight, bool locked, bool more, int gap,
                 const std::string& lockWhy = {}) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  // The name takes what it needs and gives way first; the marks follow it.
  auto* t = line1(w, p, name, FontSpec{16, weight}, p.ink);
  t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  l->addWidget(t);
  if (locked) l->addWidget(lockMark(w, p, lockWhy), 0, Qt::AlignVCenter);
  if (more) {
    auto* m = MakeText(w, p, std::string("\xE2\x80\xBA"), FontSpec{15, 400}, controls::Fixed(p.faint));
    m->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(m);
  }
  // The stretch takes the spare width, so the marks stay next to a short name instead of drifting
  // to the far end.
  l->addStretch(1);
  return w;
}

// Draws one of two shapes. A group whose exit can be picked gets a split row: the left part opens
// the group's page and the exit button opens the node sheet. Any other group is a single button
// with its delay, or with two arrows while sorting. routeRowFace returns before it sets canPick
// when sorting is on, so a row being sorted takes the second shape.
QWidget* buildRow(UI& ui, const Pal& p, QWidget* at, const std::string& id, const RouteRowFace& f) {
  if (f.canPick) {
    auto* outer = new QWidget(at);
    // The outer box has a name of its own because "route:" + id belongs to the pressable part,
    // here the left button and in the other shape the whole row.
    outer->setObjectName(QS("route-row:" + id));
    outer->setMinimumHeight(60);
    auto* ol = new QHBoxLayout(outer);
    ol->setContentsMargins(0, 0, 16, 0);
    ol->setSpacing(0);
    auto* left = pickLeft(outer, p, "route:" + id, f.name);
    auto* ll = static_cast<QHBoxLayout*>(left->layout());
    ll->addWidget(controls::Swatch(left, 10, f.col));
    auto* col = new QWidget(left);
    auto* cl = bare(col, 2);
    cl->addWidget(nameRow(col, p, f.name, 600, f.locked, true, 5, f.lockWhy));
    cl->addWidget(line1(col, p, f.line, FontSpec{13, 400}, f.lineCol));
    ll->addWidget(col, 1);
    // id is captured by value since the argument is gone by the time of the click. With left as
    // the context object, the connection ends when a rebuild deletes the button.
    QObject::connect(left, &QAbstractButton::clicked, left, [&ui, id] { routesPhoneOpen(ui, id); });
    ol->addWidget(left, 1);
    ol->addWidget(routesPhoneExitBtn(ui, p, outer, "exit:" + id, f.name, f.exitWord, f.failed, f.flag, f.delay, f.exitCol,
                                     f.delayCol, f.busy, [&ui, id] { phoneOpenNodePick(ui, id); }));
    // The face has both values only while the group has a usable node, so rows that go direct or
    // are broken are left out.
    if (!f.node.empty() && !f.url.empty()) ui.seeOn(outer, "home", f.node, f.url);
    return outer;
  }
  auto* row = phoneRow(at, p);
  row->setObjectName(QS("route:" + id));
  row->setAccessibleName(QS(f.name));
  row->setMinimumHeight(52);
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  // Margins of 4 above and below a 44 px arrow add up to 52, the row's minimum height, so the
  // arrows by themselves don't make the row taller.
  if (f.sorting) l->setContentsMargins(16, 4, 8, 4);
  l->addWidget(controls::Swatch(row, 10, f.col));
  auto* col = new QWidget(row);
  auto* cl = bare(col, 2);
  cl->addWidget(nameRow(col, p, f.name, 600, f.locked, false, 6, f.lockWhy));
  cl->addWidget(line1(col, p, f.line, FontSpec{13, 400}, f.lineCol));
  l->addWidget(col, 1);
  if (f.sorting) {
    // No click handler is connected in this mode, so the row leaves the keyboard focus to its
    // arrows.
    row->setFocusPolicy(Qt::NoFocus);
    // f refers to the shared face, which the next update overwrites. The handlers need copies of
    // the neighbours as they were when these arrows were drawn.
    std::string up = f.up, down = f.down;
    // up and down hold the ids of the neighbouring groups. An empty one disables its arrow, so a
    // move doesn't start without a target.
    l->addWidget(routesPhoneMove(ui, p, row, "up:" + id, "\xE2\x86\x91", std::string(T("上移", "Move up")), !up.empty(),
                                 [&ui, id, up] { ui.changeRouting(routesPhoneMoveTo(id, up)); }));
    l->addWidget(routesPhoneMove(ui, p, row, "down:" + id, "\xE2\x86\x93", std::string(T("下移", "Move down")), !down.empty(),
                                 [&ui, id, down] { ui.changeRouting(routesPhoneMoveTo(id, down)); }));
  } else {
    auto* d = MakeText(row, p, f.delay, FontSpec{14, 400, true}, controls::Fixed(f.delayCol));
    d->setObjectName("delay");
    d->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(d);
    l->addWidget(phoneChevron(row, false, controls::Fixed(p.faint)));
    QObject::connect(row, &QAbstractButton::clicked, row, [&ui, id] { routesPhoneOpen(ui, id); });
    if (!f.node.empty() && !f.url.empty()) ui.seeOn(row, "home", f.node, f.url);
  }
  return row;
}

}  // namespace

// The right part of a pickable row: a flag and the exit's name on one line, the delay below it.
// Group rows and inner groups share it; inner groups pass an empty delay, which drops the second
// line and leaves just the name in the accessible description.
QWidget* routesPhoneExitBtn(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& title,
                            const std::string& exitWord, bool failed, const std::string& flag, const std::string& delay,
                            theme::Color exitCol, theme::Color delayCol, bool busy, std::function<void()> action) {
  (void)ui;
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->rest.fill = controls::Fixed(p.hair2);
  b->rest.border = controls::Fixed(p.hair);
  b->rest.radius = 10 * p.round;
  // The pressed look starts as a copy, so the fill, border and radius of the resting look must be
  // set before this line. Only the fill differs afterwards.
  b->press = b->rest;
  b->press.fill = controls::Fixed(p.hair);
  b->hasPress = true;
  b->follow();
  b->setMinimumHeight(44);
  // The cap keeps a long node name from taking the row away from the group's own name. Inside the
  // button the exit word has a zero minimum width, so it shrinks to fit.
  b->setMaximumWidth(176);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  b->setAccessibleName(QS(Sprintf(T("换「%s」的节点", "Change %s's node"), title)));
  // The button is one control to a screen reader: what it shows (the exit and its delay) is
  // its description.
  b->setAccessibleDescription(QS(delay.empty() ? exitWord : exitWord + " · " + delay));
  auto* l = b->row(6, QMargins(10, 6, 10, 6));
  auto* col = new QWidget(b);
  col->setMinimumWidth(0);
  auto* cl = bare(col, 1);
  auto* er = new QWidget(col);
  auto* erl = new QHBoxLayout(er);
  erl->setContentsMargins(0, 0, 0, 0);
  erl->setSpacing(4);
  if (!flag.empty()) erl->addWidget(controls::FlagBadge(er, p, flag, 12));
  auto* word = MakeText(er, p, exitWord, FontSpec{13, 600}, controls::Fixed(exitCol));
  word->setObjectName("exit-word");
  word->setMinimumWidth(0);
  erl->addWidget(word, 1);
  if (busy) controls::Shimmer(word, true, p);
  cl->addWidget(er);
  if (!delay.empty()) {
    // failed is set only under a palette with console on. Under the others a failed test still
    // gets here as ordinary text in the colour chosen by delayCol.
    if (failed) {
      cl->addWidget(controls::FailTag(col, p, delay, 10.5), 0, Qt::AlignLeft);
    } else {
      auto* d = MakeText(col, p, delay, FontSpec{11.5, 400, true}, controls::Fixed(delayCol));
      d->setObjectName("exit-delay");
      cl->addWidget(d);
    }
  }
  l->addWidget(col, 1);
  // The button has no open and closed state of its own, so the chevron's state function is a
  // constant.
  l->addWidget(controls::Chevron(b, [] { return false; }, controls::Fixed(p.mute)));
  QObject::connect(b, &QAbstractButton::clicked, b, [action] {
    // Calling an empty std::function throws, so a button made without an action simply does
    // nothing.
    if (action) action();
  });
  return b;
}

// One arrow of a row being sorted. At the end of the list it is drawn faint and disabled rather
// than left out, so the arrows stay in line from row to row.
QWidget* routesPhoneMove(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& glyph,
                         const std::string& label, bool enabled, std::function<void()> action) {
  (void)ui;
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setFixedSize(44, 44);
  b->rest.border = controls::Fixed(enabled ? p.hair : p.hair2);
  b->rest.radius = 10 * p.round;
  // Copied after the border and radius are set, for the same reason as in the exit button; a
  // disabled arrow also gets no pressed look.
  b->press = b->rest;
  b->press.fill = controls::Fixed(p.hair2);
  b->hasPress = enabled;
  b->follow();
  b->setAccessibleName(QS(label));
  b->setEnabled(enabled);
  auto* l = b->row(0);
  auto* g = MakeText(b, p, glyph, FontSpec{18, 600}, controls::Fixed(enabled ? p.ink : p.faint));
  g->setAlign(Qt::AlignCenter);
  l->addWidget(g, 1);
  QObject::connect(b, &QAbstractButton::clicked, b, [b, action] {
    if (b->isEnabled() && action) action();
  });
  return b;
}

// The first function works out the face, stores it in the shared copy and returns it as the value
// to watch; the builder then draws from that copy. Anything a row shows must therefore be part of
// RouteRowFace, or a change to it would not redraw the row. sorting may be empty, as it is for the
// "default" row, and then counts as off.
QWidget* routesPhoneRow(UI& ui, const Pal& p, QWidget* parent, const std::string& id, std::function<bool()> sorting) {
  auto face = std::make_shared<RouteRowFace>();
  UI* u = &ui;
  return kit::Rebuild<RouteRowFace>(
      parent,
      [u, p, id, sorting, face] {
        *face = routeRowFace(*u, p, id, sorting ? sorting() : false);
        return *face;
      },
      [u, p, id, face](QWidget* at) -> QWidget* { return buildRow(*u, p, at, id, *face); });
}

// Works like routesPhoneRow, with the face stored by the first function and read by the builder. A
// group that isn't selectable becomes one plain row whose second line joins its kind and its
// current exit, since there is no button to show the exit on.
QWidget* routesPhoneInnerRow(UI& ui, const Pal& p, QWidget* parent, const std::string& name) {
  auto face = std::make_shared<InnerFace>();
  UI* u = &ui;
  return kit::Rebuild<InnerFace>(
      parent,
      [u, p, name, face] {
        *face = innerFace(*u, p, name);
        return *face;
      },
      [u, p, name, face](QWidget* at) -> QWidget* {
        // The handlers below capture this reference. It names the UI object itself and not a
        // local, so it stays valid after the builder has returned.
        UI& ui = *u;
        const InnerFace& f = *face;
        // Inner groups are addressed by name behind "g:", for example "g:Video", while route
        // groups use their bare id. quickGroup and innerFace look inner groups up by the same
        // form.
        std::string key = "g:" + name;
        if (f.selectable) {
          auto* outer = new QWidget(at);
          outer->setObjectName(QS("inner-row:" + name));
          outer->setMinimumHeight(60);
          auto* ol = new QHBoxLayout(outer);
          ol->setContentsMargins(0, 0, 16, 0);
          ol->setSpacing(0);
          auto* left = pickLeft(outer, p, "inner:" + name, name);
          auto* ll = static_cast<QHBoxLayout*>(left->layout());
          ll->addWidget(controls::Swatch(left, 10, f.col));
          auto* col = new QWidget(left);
          auto* cl = bare(col, 2);
          cl->addWidget(nameRow(col, p, name, 500, false, true, 5));
          cl->addWidget(line1(col, p, f.kind, FontSpec{13, 400}, p.mute));
          ll->addWidget(col, 1);
          QObject::connect(left, &QAbstractButton::clicked, left, [&ui, key] { routesPhoneOpen(ui, key); });
          ol->addWidget(left, 1);
          // An inner face carries no delay and no failure, hence the empty text and the fixed
          // false.
          ol->addWidget(routesPhoneExitBtn(ui, p, outer, "inner-exit:" + name, name, f.word, false, f.flag, "", p.ink,
                                           p.mute, f.busy, [&ui, key] { phoneOpenNodePick(ui, key); }));
          return outer;
        }
        auto* row = phoneRow(at, p);
        row->setObjectName(QS("inner:" + name));
        row->setAccessibleName(QS(name));
        auto* l = static_cast<QHBoxLayout*>(row->layout());
        l->addWidget(controls::Swatch(row, 10, f.col));
        auto* col = new QWidget(row);
        auto* cl = bare(col, 2);
        cl->addWidget(line1(col, p, name, FontSpec{16, 500}, p.ink));
        cl->addWidget(line1(col, p, f.kind + " · " + f.word, FontSpec{13, 400}, p.mute));
        l->addWidget(col, 1);
        l->addWidget(phoneChevron(row, false, controls::Fixed(p.faint)));
        QObject::connect(row, &QAbstractButton::clicked, row, [&ui, key] { routesPhoneOpen(ui, key); });
        return row;
      });
}

QWidget* devItem(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return kit::Rebuild<DevShown>(
      parent, [u] { return devShown(*u); },
      [u, p](QWidget* at) -> QWidget* {
        // The watched function above already subscribes to what devShown reads. Reading it
        // untracked here keeps the builder from subscribing a second time.
        DevShown d = kit::Untracked([&] { return devShown(*u); });
        // A rebuild has to return a widget, so a hidden row becomes an empty one.
        if (d.empty) return new QWidget(at);
        auto* b = new Button(at);
        b->setObjectName("devnets:");
        b->hover.fill = controls::Fixed(p.hover);
        b->hover.radius = 8 * p.round;
        b->hasHover = true;
        b->follow();
        b->setAccessibleName(QS(std::string(T("开发者网络", "Developer networks"))));
        kit::SetTip(b, std::string(T("在设置的「开发者网络」里查看和调整", "See and change it under Developer networks in Settings")));
        auto* l = b->column(2, QMargins(10, 8, 10, 8));
        auto* top = new QWidget(b);
        auto* tl = new QHBoxLayout(top);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->setSpacing(8);
        // The swatch and the title fly to and from the routes cell's other views as the
        // developer networks' mark and name. While the list's entry slide runs, the "›" comes
        // in from 18 px beside its place and the lines from the other side.
        auto* mark = controls::Swatch(top, 9, p.faint);
        FlyAs(mark, RoutesFly::Swatch, "devnets");
        tl->addWidget(mark);
        auto* title = line1(top, p, std::string(T("开发者网络", "Developer networks")), FontSpec{13, 600}, p.ink);
        FlyAs(title, RoutesFly::Name, "devnets");
        tl->addWidget(title, 1);
        tl->addWidget(SlideIn(*u, MakeText(top, p, std::string("\xE2\x80\xBA"), FontSpec{13, 400}, controls::Fixed(p.mute)), 18));
        l->addWidget(top);
        auto* ln = line1(b, p, d.line, FontSpec{11.5, 400}, p.mute);
        // The left margin of 17 is the 9 px swatch plus the 8 px spacing of the top line, so this
        // text starts right under the title.
        l->addWidget(SlideIn(*u, pad(b, ln, QMargins(17, 0, 0, 0)), -18));
        // With 0 ahead the line is left out; with 3 it says that 3 of the user's rules go before
        // the developer networks.
        if (d.ahead >= 1) {
          auto* a = line1(b, p, Sprintf(T("你的 %d 条规则在这些网络里，排在它前面", "%d of your rules are inside them and go before it"), d.ahead),
                          FontSpec{11.5, 400}, p.ink2);
          l->addWidget(SlideIn(*u, pad(b, a, QMargins(17, 0, 0, 0)), -18));
        }
        QObject::connect(b, &QAbstractButton::clicked, b, [u] {
          setwin::OpenDevnet(*u);
        });
        return b;
      });
}

// The page has two parts in one column: the scroll area, which takes the free height, and below it
// the dock, which stays in place while the groups scroll. Parts that come and go are rebuilt
// separately, so a change in one doesn't rebuild the page or lose its scroll position.
QWidget* routesPhoneList(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* page = new Box(parent);
  page->setObjectName("phone-routes-page");
  page->look.fill = controls::Fixed(p.paper);
  page->setAccessibleName(QS(std::string(T("路由组", "Route groups"))));
  auto* pl = page->column(0);
  kit::Build(page, [&] {
    // Held by a shared pointer because the functions and handlers below use it long after this
    // function returns. The mode belongs to the page: a newly built one starts with it off.
    auto sorting = std::make_shared<kit::Signal<bool>>(false);
    auto imported = [u] { return u->snap.Get()->Imported.has_value(); };
    // An imported configuration overrides the mode, since its own order is the one in use. The
    // signal itself isn't cleared.
    auto ordering = [sorting, imported] { return sorting->Get() && !imported(); };
    // Needed for the developer-networks row: devShown takes its count of rules ahead from the
    // analysis started here.
    keepOrder(ui, page);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("phone-routes");
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width. With the horizontal bar off as well, long texts have
    // to shrink or wrap, as they can't be scrolled sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A phone page scrolls by touch, wheel and focus without a bar of its own.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(scroll);
    inner->setObjectName("phone-routes-body");
    inner->setAutoFillBackground(false);
    auto* il = new QVBoxLayout(inner);
    il->setContentsMargins(0, 0, 0, 16);
    il->setSpacing(0);

    auto* top = new QWidget(inner);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(16, 0, 16, 0);
    tl->addWidget(RoutesTop(ui, p, top));
    il->addWidget(top);

    auto* note = MakeText(
        inner, p,
        [imported, ordering] {
          if (imported())
            return std::string(T("用的是这份配置自己的路由组，从上往下匹配。", "This config's own route groups are in use, tried top down."));
          if (ordering())
            return std::string(T("按 ↑ ↓ 调整顺序，改动马上生效。其他流量总在最后。",
                                 "Press ↑ ↓ to reorder; changes apply at once. Other traffic is always last."));
          return std::string(T("从上到下匹配：第一个有规则能认出这个连接的路由组决定它走哪里。",
                               "Tried from the top down: the first group with a rule that knows a connection decides where it goes."));
        },
        FontSpec{13, 400, false, 0, false, false, 1.4}, controls::Fixed(p.mute));
    note->setObjectName("routes-note");
    note->setWrap(4);
    auto* noteBox = new QWidget(inner);
    auto* nl = new QVBoxLayout(noteBox);
    nl->setContentsMargins(16, 8, 16, 8);
    // The note was made under the body before its box existed, so it is moved into the box here.
    note->setParent(noteBox);
    nl->addWidget(note);
    il->addWidget(noteBox);

    // The watched value is just whether the row belongs on the page. Changes to its text are
    // handled by the rebuild inside devItem.
    il->addWidget(kit::Rebuild<bool>(
        inner, [imported, ordering] { return !imported() && !ordering(); },
        [u, p, imported, ordering](QWidget* at) -> QWidget* {
          bool shown = kit::Untracked([&] { return !imported() && !ordering(); });
          auto* w = new QWidget(at);
          auto* l = new QVBoxLayout(w);
          l->setContentsMargins(8, 0, 8, 0);
          if (shown) l->addWidget(devItem(*u, p, w));
          return w;
        }));

    // The groups in match order without "default", which gets its own block below. An order of a,
    // b, default gives a, b.
    auto ids = [u] {
      std::vector<std::string> out;
      for (const auto& g : MatchOrderOf(*u).groups)
        if (g.ID != "default") out.push_back(g.ID);
      return out;
    };
    auto firstID = [ids] {
      auto v = ids();
      return v.empty() ? std::string() : v.front();
    };
    auto* groups = kit::List<std::string>(
        inner, ids, [](const std::string& id) { return id; },
        [u, p, ordering, firstID](const std::string& id, QWidget* at) -> QWidget* {
          auto* w = new QWidget(at);
          w->setObjectName(QS("group-item:" + id));
          auto* l = bare(w);
          auto* rule = phoneRule(w, p);
          rule->setObjectName("rule");
          // The first group has no line above it. This is watched rather than decided once,
          // because a move changes which group is first: when b goes above a, b's line disappears
          // and a's appears.
          kit::Watch(rule, [rule, firstID, id] { rule->setVisible(firstID() != id); });
          l->addWidget(rule);
          // The mode is passed as a function, not as its present value, so an existing row can
          // switch to arrows and back.
          l->addWidget(routesPhoneRow(*u, p, w, id, ordering));
          return w;
        });
    groups->setObjectName("phone-groups");
    il->addWidget(groups);

    il->addWidget(kit::Rebuild<std::string>(
        inner,
        [u] {
          const auto& m = MatchOrderOf(*u);
          return m.hasDefault ? m.def.ID : std::string();
        },
        [u, p](QWidget* at) -> QWidget* {
          bool has = kit::Untracked([&] { return MatchOrderOf(*u).hasDefault; });
          auto* w = new QWidget(at);
          w->setObjectName("default-block");
          auto* l = bare(w);
          // Without a "default" group the block stays as an empty widget with no margin, so it
          // takes no height.
          if (!has) return w;
          l->setContentsMargins(0, 8, 0, 0);
          // The rest line may slide in with the list's entry, as the desktop cell's does.
          l->addWidget(SlideIn(*u, RoutesRestLine(*u, p, w), -18));
          // No sorting function is passed: this group stays last and never shows arrows.
          l->addWidget(routesPhoneRow(*u, p, w, "default", nullptr));
          return w;
        }));

    auto innerNames = [u, ordering] {
      std::vector<std::string> out;
      // While sorting the list counts as empty, which removes the whole section, its heading
      // included.
      if (ordering()) return out;
      for (const auto& g : imported::innerGroups(*imported::groupsOf(u->snap.Get()))) out.push_back(g.Name);
      return out;
    };
    // Only the change between some and none rebuilds the section; a changed set of names is left
    // to the list inside it.
    il->addWidget(kit::Rebuild<bool>(
        inner, [innerNames] { return !innerNames().empty(); },
        [u, p, innerNames](QWidget* at) -> QWidget* {
          auto* w = new QWidget(at);
          auto* l = bare(w);
          if (kit::Untracked([&] { return innerNames().empty(); })) return w;
          l->addWidget(phoneSec(w, p, std::string(T("只被其他组使用的组", "Groups only other groups use"))));
          auto firstName = [innerNames] {
            auto v = innerNames();
            return v.empty() ? std::string() : v.front();
          };
          auto* list = kit::List<std::string>(
              w, innerNames, [](const std::string& n) { return n; },
              [u, p, firstName](const std::string& name, QWidget* at2) -> QWidget* {
                auto* item = new QWidget(at2);
                auto* il2 = bare(item);
                auto* rule = phoneRule(item, p);
                kit::Watch(rule, [rule, firstName, name] { rule->setVisible(firstName() != name); });
                il2->addWidget(rule);
                il2->addWidget(routesPhoneInnerRow(*u, p, item, name));
                return item;
              });
          list->setObjectName("phone-inner");
          l->addWidget(list);
          return w;
        }));
    il->addStretch(1);
    // The body is handed over once its layout exists, as Qt requires; a layout added afterwards
    // could leave the body invisible.
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false);  // setWidget turns it on
    pl->addWidget(scroll, 1);

    // The dock: reorder and new group, gone while an imported configuration routes.
    pl->addWidget(kit::Rebuild<bool>(
        page, imported,
        [u, p, sorting, imported](QWidget* at) -> QWidget* {
          auto* w = new QWidget(at);
          auto* l = bare(w);
          if (kit::Untracked(imported)) return w;
          auto* edge = new Box(w);
          edge->setFixedHeight(1);
          edge->look.fill = controls::Fixed(p.hair2);
          l->addWidget(edge);
          auto* dock = new Box(w);
          dock->setObjectName("dock");
          dock->look.fill = controls::Fixed(p.paper);
          auto* dl = dock->row(0, QMargins(16, 8, 16, 8));
          // A rebuild of its own, so that switching the mode replaces the buttons and leaves the
          // dock's box and edge alone.
          dl->addWidget(kit::Rebuild<bool>(
              dock, [sorting] { return sorting->Get(); },
              [u, p, sorting](QWidget* at2) -> QWidget* {
                bool on = kit::Untracked([&] { return sorting->Get(); });
                auto* r = new QWidget(at2);
                auto* rl = new QHBoxLayout(r);
                rl->setContentsMargins(0, 0, 0, 0);
                rl->setSpacing(8);
                auto* sort = phoneBtn(r, p, on ? std::string(T("完成", "Done")) : std::string(T("调整顺序", "Reorder")), on);
                sort->setObjectName("sort");
                QObject::connect(sort, &QAbstractButton::clicked, sort, [sorting] {
                  // A click handler only needs the value at this moment, so it reads the signal
                  // without subscribing.
                  bool now = kit::Untracked([&] { return sorting->Get(); });
                  sorting->Set(!now);
                });
                rl->addWidget(sort);
                rl->addStretch(1);
                if (!on) {
                  auto* nb = phoneBtn(r, p, std::string(T("＋ 新建路由组", "＋ New route group")), false);
                  nb->setObjectName("new-group");
                  QObject::connect(nb, &QAbstractButton::clicked, nb, [u] {
                    // newGroupHere must run first, as the new group's id is read from the
                    // selection afterwards. If that is still empty, no page is pushed.
                    newGroupHere(*u);
                    std::string id = kit::Untracked([&] { return u->home.sub.Get(); });
                    if (!id.empty()) phonePush(*u, routesPhonePath(id));
                  });
                  rl->addWidget(nb);
                }
                return r;
              }),
              1);
          l->addWidget(dock);
          return w;
        }));
  });
  return page;
}

}  // namespace zorel::ui
