// The routes page: the summary bar, the route groups in match order (dragged or moved with
// Alt+Up / Alt+Down to reorder) beside the detail of the shown group, with its name editor,
// exit lock and delete confirmation.
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/plan.h"
#include "routes/services.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/padlock.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/imported_view.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/outset.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/picker.h"
#include "ui/desktop/routes/picker_view.h"
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"
#include "ui/desktop/routes/send_via.h"
#include "ui/desktop/activity/state.h"
#include "ui/window/tv_base.h"
#include "ui/window/tv_moves.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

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


const routesview::MatchOrder& orderOf(UI& ui) { return MatchOrderOf(ui); }

int sharePct(double share) { return int(std::floor(share * 100 + 0.5)); }

// In the home cell the detail's head and the list column are big collapse targets: a press and
// release on the widget itself (not on a row or control inside it, which take their own
// clicks) closes the cell.
class CellHeadCloser : public QObject {
 public:
  CellHeadCloser(UI& ui, QWidget* head) : QObject(head), ui_(ui) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return false;
    if (e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      pressed_ = me->button() == Qt::LeftButton;
      return pressed_;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(e);
      bool inside = w->rect().contains(me->position().toPoint());
      bool was = pressed_;
      pressed_ = false;
      if (was && me->button() == Qt::LeftButton && inside) {
        // Later: the cell's closing removes this head.
        UI* u = &ui_;
        QMetaObject::invokeMethod(w, [u] { closeCell(*u); }, Qt::QueuedConnection);
        return true;
      }
    }
    return false;
  }

 private:
  UI& ui_;
  bool pressed_ = false;
};

// A layer over the whole of a row, following its size, that takes no input and is not read by
// assistive technology: the row's selection backdrop (under the row's content), or a 1-px rule
// along its top, bottom or right edge.
class RowLayer : public QWidget {
 public:
  enum Kind { Fill, Top, Bottom, Right };
  RowLayer(QWidget* row, Kind kind, ColorFn color) : QWidget(row), kind_(kind), color_(std::move(color)) {
    setObjectName(kind == Fill ? "backdrop" : kind == Top ? "top-rule" : kind == Bottom ? "bottom-rule" : "right-rule");
    controls::SetA11y(this, controls::A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    row->installEventFilter(this);
    setGeometry(row->rect());
    kit::Watch(this, [this] {
      now_ = color_();
      update();
    });
    if (kind == Fill) lower();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    if (now_.a == 0) return;
    QPainter g(this);
    QRect r = kind_ == Fill     ? rect()
              : kind_ == Top    ? QRect(0, 0, width(), 1)
              : kind_ == Bottom ? QRect(0, height() - 1, width(), 1)
                                : QRect(width() - 1, 0, 1, height());
    g.fillRect(r, controls::Q(now_));
  }

 private:
  Kind kind_;
  ColorFn color_;
  Color now_;
};

// A quiet control for a header: the quiet frame, 28 px high, 8 px a side.
Button* QuietBtn(QWidget* parent, const Pal& p, const std::string& label) {
  Button* b = controls::MakeButton(parent, p, label, 4, 28);
  b->layout()->setContentsMargins(8, 0, 8, 0);
  return b;
}

// The home cell's entry slide (none on the page).
QWidget* slid(UI& ui, bool onPage, QWidget* w, double offset) { return onPage ? w : SlideIn(ui, w, offset); }

// The node a group's row shows: a group that goes through a node, of a node the snapshot has.
std::optional<app::NodeView> rowNode(UI& ui, const app::RouteView& v) {
  if (v.Direct || !v.Broken.empty() || v.Node.empty()) return std::nullopt;
  return ui.node(v.Node);
}

// One group of the list: swatch, name, lock mark, exit line, delay and rules/share. On the home
// cell (onPage false) its card, swatch, name, exit and tested delay fly with the board's views
// and the rest slides in with the list.
QWidget* GroupRow(UI& ui, const Pal& p, const std::string& id, QWidget* parent, bool onPage) {
  auto* row = new Button(parent);
  row->setObjectName(QS("group-" + id));
  row->setFixedHeight(54);
  row->rest.fill = controls::Fixed(p.sheet);
  row->hover.fill = controls::Fixed(p.hover);
  row->hasHover = true;
  row->follow();
  auto* l = row->row(9, QMargins(18, 0, 14, 0));
  auto view = [&ui, id] {
    auto snap = ui.snap.Get();
    return rv::listedRoute(*snap, orderOf(ui), id);
  };
  // The selection's backdrop, under the row's content.
  auto* back = new RowLayer(row, RowLayer::Fill, [&ui, p, id] { return shownSelection(ui) == id ? p.hover : theme::kClear; });
  slid(ui, onPage, back, -18);
  // The rule under the row; on the home cell the group's card, flying with it.
  auto* rule = new RowLayer(row, RowLayer::Bottom, controls::Fixed(p.hair2));
  if (!onPage) FlyAs(rule, RoutesFly::Card, id);
  // The left bar: the group's colour while selected, the signal colour while in trouble.
  auto* bar = new Box(row);
  bar->setObjectName("trouble-bar");
  bar->setGeometry(0, 0, 2, 54);
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  kit::SetRole(bar, QAccessible::NoRole);
  bar->look.fill = [&ui, p, id, view] {
    app::RouteView v = view();
    std::optional<app::NodeView> n = v.Direct || v.Node.empty() ? std::nullopt : ui.node(v.Node);
    if (rv::inTrouble(v, n ? &*n : nullptr)) return p.signal;
    if (shownSelection(ui) == id) return p.routeColor(id);
    return theme::kClear;
  };
  bar->follow();
  slid(ui, onPage, bar, -18);
  if (id != "default") {
    // The handle: a strip along the left edge with the grab hand; a press on it goes on to
    // the row, where the list starts the drag. Its bars turn ink2 while the row is hovered.
    auto* strip = new QWidget(row);
    strip->setObjectName("grip");
    strip->setGeometry(0, 0, 17, 54);
    strip->setCursor(Qt::OpenHandCursor);
    kit::SetTip(strip, std::string(T("拖动调整顺序", "Drag to reorder")));
    kit::SetRole(strip, QAccessible::NoRole);
    auto* grip = controls::Grip(strip, 8, [row, p] {
      return row->hovered() || row->property("dragging").toBool() ? p.ink2 : p.faint;
    });
    grip->move(4, 23);
    slid(ui, onPage, strip, -18);
    // An imported configuration keeps its own order: no handle, tooltip or grab hand then.
    kit::Watch(strip, [&ui, strip] { strip->setVisible(!ui.snap.Get()->Imported); });
  }
  auto* swatch = controls::Swatch(row, 9, p.routeColor(id));
  swatch->setObjectName("swatch");
  if (!onPage) FlyAs(swatch, RoutesFly::Swatch, id);
  l->addWidget(swatch);
  auto* mid = new QWidget(row);
  auto* ml = new QVBoxLayout(mid);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(3);
  auto* top = new QHBoxLayout();
  top->setSpacing(5);
  auto* name = MakeText(mid, p, [view] { return view().Name; }, FontSpec{13, 600}, controls::Fixed(p.ink));
  name->setObjectName("name");
  name->setMinimumWidth(0);
  if (!onPage) FlyAs(name, RoutesFly::Name, id);
  top->addWidget(name);
  // The padlock of a locked group: in the signal colour, with the reason as its tooltip and
  // label, while the lock refuses or can't hold.
  auto lockWhy = [&ui, view] { return rv::lockNow(*ui.snap.Get(), view()).second; };
  auto* lock = controls::Padlock(mid, 11, [p, lockWhy] { return lockWhy().empty() ? p.mute : p.signal; });
  lock->setObjectName("lock-mark");
  kit::Watch(lock, [lock, view, lockWhy] {
    lock->setVisible(view().Locked);
    std::string why = lockWhy();
    std::string tip = !why.empty() ? why
                                   : std::string(T("出口锁定：", "Exit lock: ")) +
                                         std::string(T("只走节点；走不了就断开，不改走直连",
                                                       "Only through a node; if none can carry it, it's cut, never sent direct"));
    kit::SetTip(lock, tip);
    lock->setAccessibleName(QS(tip));
  });
  top->addWidget(lock);
  auto* mark = new Box(mid);
  mark->setObjectName("draft-mark");
  Color tint = p.warn;
  tint.a = uint8_t(std::lround(tint.a * 0.22));
  mark->look.fill = controls::Fixed(tint);
  mark->look.radius = 4 * p.round;
  mark->column(0, QMargins(5, 1, 5, 1))
      ->addWidget(MakeText(mark, p, std::string(T("未应用", "Unapplied")), FontSpec{10.5, 600}, controls::Fixed(p.ink2)));
  kit::SetTip(mark, std::string(T("这个路由组的节点有更改还没有应用，打开它来应用或放弃",
                                  "This group's nodes have changes not applied yet: open it to apply or discard them")));
  mark->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  kit::Watch(mark, [mark, &ui, id] { mark->setVisible(drafted(ui, id)); });
  top->addWidget(mark);
  top->addStretch(1);
  ml->addLayout(top);
  // The exit line: the node's flag badge before its shown name, or the group's exit word
  // alone; rebuilt when the node or its flag changes, the text shimmering while a switch of
  // the group's node is under way.
  struct ExitNode {
    std::string node, flag;
    bool operator==(const ExitNode&) const = default;
  };
  auto exitNode = [&ui, view]() -> std::optional<app::NodeView> { return rowNode(ui, view()); };
  // The exit text morphs into a new one, also when a new node or flag rebuilds the part: the
  // new text starts from what the one it replaces showed.
  auto exitText = std::make_shared<QPointer<controls::Text>>();
  auto exitWas = std::make_shared<std::string>();
  auto* exitPart = kit::Rebuild<ExitNode>(
      mid,
      [exitNode, exitText, exitWas] {
        *exitWas = *exitText ? (*exitText)->leavingText().toStdString() : std::string();
        std::optional<app::NodeView> n = exitNode();
        return n ? ExitNode{n->Name, controls::NodeFlag(*n)} : ExitNode{};
      },
      [&ui, p, id, view, exitNode, exitText, exitWas](QWidget* at) -> QWidget* {
        auto text = [&ui, p, id, view, exitNode, exitText, exitWas](QWidget* parent) -> QWidget* {
          auto* exit = MakeText(
              parent, p,
              [&ui, view, exitNode] {
                if (std::optional<app::NodeView> n = exitNode()) return n->Display.str();
                return rv::exitWord(*ui.snap.Get(), view());
              },
              FontSpec{11.5, 400}, [p, view] { return rv::exitBad(view()) ? p.signal : p.mute; });
          exit->setObjectName("exit");
          exit->setMinimumWidth(0);
          exit->setMorph(true);
          exit->morphFrom(*exitWas);
          *exitText = exit;
          kit::Watch(exit, [&ui, exit, p, id] {
            const auto& pending = ui.snap.Get()->Pending;
            bool busy = std::find(pending.begin(), pending.end(), "node:" + id) != pending.end();
            kit::Untracked([&] {
              controls::Shimmer(exit, busy, p);
              return 0;
            });
          });
          return exit;
        };
        std::optional<app::NodeView> n = kit::Untracked(exitNode);
        if (!n) return text(at);
        // 11 rounds to the same 9-px badge and 4-px gap as the line's 11.5 px.
        QWidget* f = controls::Flagged(at, p, text, 11, *n);
        f->setMinimumWidth(0);
        return f;
      });
  exitPart->setObjectName("exit-line");
  exitPart->setMinimumWidth(0);
  if (!onPage) FlyAs(exitPart, RoutesFly::Exit, id);
  ml->addWidget(exitPart);
  l->addWidget(mid, 1);
  // While the row shows a node's delay, the delay is kept fresh: it is measured as long as the
  // row is built (on the routes page, or the board while the home cell shows it).
  auto seen = [&ui, view] {
    app::RouteView v = view();
    std::optional<app::NodeView> n = rowNode(ui, v);
    return n ? std::make_pair(v.Node, v.Main.URL) : std::make_pair(std::string(), std::string());
  };
  auto* reporter = kit::Rebuild<std::pair<std::string, std::string>>(
      row, seen, [&ui, seen, onPage](QWidget* at) -> QWidget* {
        auto [node, url] = kit::Untracked(seen);
        if (node.empty() || url.empty()) return nullptr;
        auto* mark = new QWidget(at);
        mark->setObjectName("seen");
        ui.seeOn(mark, onPage ? "routes" : "home", node, url);
        return mark;
      });
  reporter->setObjectName("seen-part");
  reporter->setFixedSize(0, 0);  // no room of its own: it is there only to live with the row
  auto* del = new QWidget(row);
  del->setFixedWidth(62);
  auto* dl = new QVBoxLayout(del);
  dl->setContentsMargins(0, 0, 0, 0);
  dl->setSpacing(3);
  auto* dw = MakeText(
      del, p, [&ui, view] { return rv::delayWord(*ui.snap.Get(), view()).word; }, FontSpec{12, 400, true},
      [&ui, p, view] {
        switch (rv::delayWord(*ui.snap.Get(), view()).tone) {
          case rv::DelayTone::Good: return p.good;
          case rv::DelayTone::Warn: return p.warn;
          case rv::DelayTone::Bad: return p.signal;
          default: return p.mute;
        }
      });
  dw->setObjectName("delay");
  dw->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  auto* delayRow = new QHBoxLayout();
  delayRow->setSpacing(0);
  delayRow->addStretch(1);
  delayRow->addWidget(dw);
  dl->addLayout(delayRow);
  if (!onPage) {
    // A delay the group's node answered flies with the group (a failure too, unless the skin
    // shows failures as tags); any other slides in with the list.
    auto flies = [&ui, p, view] {
      app::RouteView v = view();
      rv::DelayWord d = rv::delayWord(*ui.snap.Get(), v);
      return rowNode(ui, v).has_value() && d.tested && (d.delay > 0 || !p.console);
    };
    if (!kit::Untracked(flies)) SlideIn(ui, dw, 18);
    kit::Watch(dw, [dw, id, flies] {
      bool on = flies();
      kit::Untracked([&] {
        FlyAs(dw, RoutesFly::Delay, on ? id : std::string());
        return 0;
      });
    });
  }
  auto* rs = MakeText(
      del, p,
      [id, view] {
        app::RouteView v = view();
        if (id == "default") return Sprintf("%d%%", sharePct(v.Share));
        return Sprintf(T("%d 条 · %d%%", "%d · %d%%"), v.Rules, sharePct(v.Share));
      },
      FontSpec{10.5, 400, true}, controls::Fixed(p.faint));
  rs->setObjectName("rules-share");
  rs->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  kit::Watch(rs, [rs, view] {
    app::RouteView v = view();
    kit::SetTip(rs, Sprintf(T("%d 条规则 · 约占今日 %d%% 的流量", "%d rules · about %d%% of today's traffic"), v.Rules,
                            sharePct(v.Share)));
  });
  slid(ui, onPage, rs, 18);
  dl->addWidget(rs);
  l->addWidget(del);
  if (id != "default") {
    // On TV: an up and a down button, moving the group one place in the match order.
    auto near = [&ui, id] {
      std::pair<std::string, std::string> out;
      if (ui.snap.Get()->Imported) return out;
      auto ids = rv::listedIDs(orderOf(ui));
      auto it = std::find(ids.begin(), ids.end(), id);
      if (it == ids.end()) return out;
      if (it != ids.begin()) out.first = *(it - 1);
      if (it + 1 != ids.end()) out.second = *(it + 1);
      return out;
    };
    if (auto* moves = tvMovesFor(
            ui, p, row, "group:" + id, [view] { return view().Name; },
            [near] {
              auto n = near();
              return std::make_pair(!n.first.empty(), !n.second.empty());
            },
            [&ui, id, near](bool up) {
              auto n = kit::Untracked(near);
              const std::string& target = up ? n.first : n.second;
              if (!target.empty()) moveGroup(ui, id, target);
            }))
      l->addWidget(moves, 0, Qt::AlignVCenter);
  }
  kit::Watch(row, [row, &ui, view, id] {
    app::RouteView v = view();
    row->setAccessibleName(QS(v.Name));
    kit::SetTip(row, v.Name);
    bool dim = rv::dimmed(ui.snap.Get()->Mode, id);
    auto* eff = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    if (dim && !eff) {
      eff = new QGraphicsOpacityEffect(row);
      eff->setOpacity(0.35);
      row->setGraphicsEffect(eff);
    } else if (!dim && eff) {
      row->setGraphicsEffect(nullptr);
    }
  });
  QObject::connect(row, &QAbstractButton::clicked, row, [&ui, id] { openGroup(ui, id); });
  return row;
}

// The rest line above "default": how much of today's traffic no rule above matched.
QWidget* RestLine(UI& ui, const Pal& p, QWidget* parent, bool onPage) {
  auto* t = MakeText(
      parent, p,
      [&ui] {
        app::RouteView d = ui.route("default");
        if (d.Share > 0)
          return Sprintf(T("以上规则都没命中 · 今日还剩 %d%% 的流量", "None of the rules above matched · %d%% of today's traffic is left"),
                         sharePct(d.Share));
        return std::string(T("以上规则都没命中", "None of the rules above matched"));
      },
      FontSpec{11, 400}, controls::Fixed(p.mute));
  t->setWrap(2);
  t->setObjectName("rest-line");
  auto* box = new Box(parent);
  box->setObjectName("rest");
  box->look.fill = controls::Fixed(p.sheet);
  t->setParent(box);
  box->column(0, QMargins(18, 9, 16, 5))->addWidget(t);
  new RowLayer(box, RowLayer::Top, controls::Fixed(p.hair));
  return slid(ui, onPage, box, -18);
}

// The keys of the list's rows that are not groups: the rest line above "default", the restore
// row and the inner groups of an imported configuration.
constexpr std::string_view kRestKey = "\x01rest";
constexpr std::string_view kRestoreKey = "\x01restore";
constexpr std::string_view kInnerKey = "\x01inner";

// Every field of the inner groups, named, as one text: it changes whenever any of them does.
std::string InnerGroupsText(const std::vector<imported::GroupView>& inner) {
  std::string out;
  for (const auto& g : inner) {
    out += "Name=" + g.Name + "\nKind=" + g.Kind + "\nRoute=" + g.Route + "\nNow=" + g.Now + "\nExit=" + g.Exit +
           "\nRules=" + std::to_string(g.Rules) + "\nSelectable=" + (g.Selectable ? "true" : "false") + "\nMembers=";
    for (const auto& m : g.Members)
      out += "{Name=" + m.Name + " Node=" + m.Node + " Group=" + (m.Group ? "true" : "false") +
             " Delay=" + std::to_string(m.Delay) + " Tested=" + (m.Tested ? "true" : "false") + "}";
    out += "\n";
  }
  return out;
}

// The restore row under "default": a menu of the built-in groups the user deleted.
QWidget* RestoreRow(UI& ui, const Pal& p, const std::vector<std::string>& ids, QWidget* at) {
  auto* row = new Box(at);
  row->setObjectName("restore-row");
  row->look.fill = controls::Fixed(p.sheet);
  new RowLayer(row, RowLayer::Top, controls::Fixed(p.hair));
  auto* rl = row->row(0, QMargins(14, 10, 14, 12));
  auto open = std::make_shared<kit::Signal<bool>>(false);
  auto* b = controls::SelectBtn(row, p, [] { return std::string(T("恢复内置分组", "Restore built-in")); },
                                [open] { return open->Get(); }, 28);
  b->setObjectName("restore-groups");
  b->setAccessibleName(QS(std::string(T("恢复内置分组", "Restore built-in"))));
  QObject::connect(b, &QAbstractButton::clicked, b, [&ui, p, b, ids, open] {
    std::vector<controls::MenuEntry> entries;
    auto tmpl = routes::Template();
    for (const auto& id : ids) {
      std::string title = id;
      for (const auto& r : tmpl)
        if (r.ID == id) title = routes::Title(r);
      entries.push_back(controls::MenuItem("restore:" + id, Sprintf(T("恢复「%s」", "Restore “%s”"), title), [&ui, id] {
        ui.changeRouting([id](settings::Settings& s) { s.Routing.RestoreGroup(s.Rules, id); });
        openGroup(ui, id);
      }));
    }
    auto* menu = new controls::PopMenu(b, p, entries, 240);
    open->Set(true);
    menu->onClosed = [open] { open->Set(false); };
    menu->open();
  });
  rl->addWidget(b, 1);
  return row;
}

// The list column. On the home cell (onPage false) its heading is the board cell's, flying with
// the cell, and a click on the column itself (not on a row or control) closes the cell.
QWidget* ListColumn(UI& ui, const Pal& p, QWidget* parent, bool onPage) {
  std::string title(onPage ? T("路由组", "Route groups") : T("分组策略", "Route groups"));
  QWidget* col = nullptr;
  QVBoxLayout* l = nullptr;
  if (onPage) {
    auto* box = new Box(parent);
    box->look.fill = controls::Fixed(p.sheet);
    kit::SetRole(box, QAccessible::List);
    col = box;
    l = box->column(0, QMargins(0, 0, 1, 0));
  } else {
    // On the home cell the column is itself a button: a press on it (not taken by a row or a
    // control inside), Space or Enter on it, or a reader's press action closes the cell.
    auto* btn = new controls::Button(parent);
    // As tall as the pane gives it, as the page's column is (a button is fixed to its hint).
    btn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    btn->rest.fill = controls::Fixed(p.sheet);
    btn->setCursor(Qt::ArrowCursor);
    btn->follow();
    UI* u = &ui;
    // Later: the cell's closing removes this column.
    QObject::connect(btn, &QAbstractButton::clicked, btn,
                     [u, btn] { QMetaObject::invokeMethod(btn, [u] { closeCell(*u); }, Qt::QueuedConnection); });
    col = btn;
    l = btn->column(0, QMargins(0, 0, 1, 0));
  }
  col->setObjectName("xlist");
  col->setFixedWidth(226);
  col->setAccessibleName(QS(title));
  // Its right border, a hair inside its width: the content takes the rest.
  new RowLayer(col, RowLayer::Right, controls::Fixed(p.hair));
  auto* head = new QWidget(col);
  head->setObjectName("xlist-head");
  head->setFixedHeight(46);
  auto* hl = new QHBoxLayout(head);
  // 10 from the column's outer edge: the column keeps its last pixel for the border line.
  hl->setContentsMargins(18, 0, 9, 0);
  hl->setSpacing(8);
  auto* kicker = controls::Kicker(head, p, title);
  kicker->setObjectName("kicker");
  kicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  if (!onPage) FlyAs(kicker, RoutesFly::Kicker, "routes");
  hl->addWidget(kicker);
  // The order's info mark sits 2 px nearer the title than the header's gap.
  hl->addSpacing(-2);
  auto* right = kit::Rebuild<bool>(
      head, [&ui] { return bool(ui.snap.Get()->Imported); },
      [&ui, p, onPage](QWidget* at) -> QWidget* {
        auto* w = new QWidget(at);
        auto* rl = new QHBoxLayout(w);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(8);
        if (!ui.snap.Peek()->Imported) {
          auto* info = controls::InfoTip(
              w, p,
              std::string(T("从上到下匹配：第一个有规则能认出这个连接的路由组决定它走哪里，规则写得多具体都不改变这个顺序。拖动可以调整顺序。",
                            "Tried from the top down: the first group with a rule that knows a connection decides where it "
                            "goes, however specific a rule below is. Drag to reorder.")));
          info->setObjectName("order-info");
          rl->addWidget(slid(ui, onPage, info, -18));
          rl->addStretch(1);
          auto* nb = QuietBtn(w, p, std::string(T("＋ 新建路由组", "＋ New")));
          nb->setObjectName("new-group");
          QObject::connect(nb, &QAbstractButton::clicked, nb, [&ui] { newGroupHere(ui); });
          rl->addWidget(slid(ui, onPage, nb, 18));
        } else {
          rl->addStretch(1);
          auto* note = MakeText(w, p, std::string(T("从上往下匹配", "Tried top down")), FontSpec{11, 400}, controls::Fixed(p.faint));
          note->setObjectName("order-note");
          note->setContentsMargins(0, 0, 8, 0);
          rl->addWidget(slid(ui, onPage, note, 18));
        }
        return w;
      });
  hl->addWidget(right, 1);
  l->addWidget(head);
  // The rows: every listed group, then the rest line and "default", then the restore row and
  // the inner groups, all scrolling with the list.
  struct Item {
    std::string key;
    std::vector<std::string> restorable;
  };
  auto* list = controls::VList<Item>(
      col, p,
      [&ui] {
        rv::MatchOrder m = orderOf(ui);
        std::vector<Item> items;
        for (const auto& id : rv::listedIDs(m)) items.push_back({id, {}});
        if (m.hasDefault) {
          items.push_back({std::string(kRestKey), {}});
          items.push_back({"default", {}});
        }
        std::shared_ptr<const app::Snapshot> snap = ui.snap.Get();
        if (!snap->Imported) {
          // Built-in groups the user deleted can be restored; a new set of them builds the row anew.
          std::vector<std::string> ids = ui.shownSettings().Routing.Restorable();
          if (!ids.empty()) {
            std::string key(kRestoreKey);
            for (const auto& id : ids) key += '\0' + id;
            items.push_back({key, ids});
          }
        } else if (auto groups = imported::groupsOf(snap)) {
          // The section is built anew when the shown group changes or any field of an inner
          // group does.
          auto inner = imported::innerGroups(*groups);
          if (!inner.empty()) items.push_back({std::string(kInnerKey) + shownSelection(ui) + '\0' + InnerGroupsText(inner), {}});
        }
        return items;
      },
      [](const Item& it) { return it.key; },
      [&ui, p, onPage](const Item& it, QWidget* at) -> QWidget* {
        if (it.key == kRestKey) return RestLine(ui, p, at, onPage);
        if (it.key.rfind(kRestoreKey, 0) == 0) return RestoreRow(ui, p, it.restorable, at);
        if (it.key.rfind(kInnerKey, 0) == 0) return slid(ui, onPage, InnerGroupsSection(ui, p, at), -18);
        return GroupRow(ui, p, it.key, at, onPage);
      },
      nullptr, 54);
  list->setObjectName("nrows");
  list->setFrameShape(QFrame::NoFrame);
  // The rest line, the restore row and the inner groups are not groups of the match order.
  auto extra = [](const std::string& k) { return !k.empty() && k[0] == '\x01'; };
  list->setSkip(extra);
  list->onActivate = [&ui, extra](const std::string& k) {
    if (!extra(k)) openGroup(ui, k);
  };
  kit::Watch(list, [&ui, list] { list->setReorderable(!ui.snap.Get()->Imported, 17); });
  // "default" and what follows it stay at the foot: none of them is dragged nor marked as a drop.
  list->setMovable([extra](const std::string& k) { return k != "default" && !extra(k); });
  list->onMove = [&ui, list](const std::string& key, size_t to) {
    const auto& keys = list->keys();
    if (to >= keys.size()) return;
    moveGroup(ui, key, keys[to]);
  };
  l->addWidget(list, 1);
  return col;
}

// The delete confirmation: what happens to the group's services and rules, the group that takes
// them, and (for what the user added) the choice to delete them with it.
// A dialog over the routes screen, 400 wide (narrower on a narrow window); closing it, by
// Cancel, Delete or Escape, clears the group it was for.
QWidget* DeletePanel(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  RoutesUI& r = RoutesOf(ui);
  Box* scrim = nullptr;
  auto* l = DialogCard(ui, p, parent, "del-dialog", 400, &scrim);
  l->setSpacing(12);
  auto* box = l->parentWidget();
  UI* self = &ui;
  auto close = [self] {
    RoutesOf(*self).delOpen.Set(false);
    RoutesOf(*self).delOf.Set("");
  };
  ui.escAway(scrim, close);
  std::string title;
  {
    // A group that is gone has nothing to delete: the dialog stays empty (Cancel's Escape
    // still closes it).
    settings::Settings now = kit::Untracked([&] { return ui.shownSettings(); });
    auto built = routes::Build(now.Routing, now.Rules);
    auto it = std::find_if(built.begin(), built.end(), [&](const auto& b) { return b.ID == id; });
    if (it == built.end()) return scrim;
    // The title as the shown settings have it: a rename not yet in a snapshot counts.
    title = routes::Title(*it);
  }
  // The name goes in as it is (one pass: a "%d" in a name stays a "%d").
  auto* q = MakeText(box, p, Sprintf(T("删除「%s」？", "Delete “%s”?"), title), FontSpec{18, 700}, controls::Fixed(p.ink));
  q->setObjectName("delete-title");
  q->setWrap(2);
  l->addWidget(q);
  std::vector<controls::Choice> choices;
  settings::Settings shown = kit::Untracked([&] { return ui.shownSettings(); });
  auto builtList = routes::Build(shown.Routing, shown.Rules);
  bool builtin = false;
  bool services = false;
  int ownRules = 0, ownServices = 0;
  for (const auto& b : builtList) {
    if (b.ID != id) {
      choices.push_back({b.ID, routes::Title(b)});
      continue;
    }
    std::tie(ownRules, ownServices) = routes::Own(shown.Rules, b);
    for (const auto& s : b.Services) {
      if (s.Mine) continue;
      services = true;
      builtin = builtin || s.Builtin;
    }
    // The group's own rules move to the receiving group like its services do, so a group
    // holding only those still changes traffic and still needs a group to hand them to.
    services = services || ownRules > 0;
  }
  if (r.delTo.Peek().empty() || std::none_of(choices.begin(), choices.end(), [&](auto& c) { return c.value == r.delTo.Peek(); }))
    r.delTo.Set("default");
  bool canDrop = ownRules + ownServices > 0;
  if (!canDrop) r.delDrop.Set(false);
  auto* why = MakeText(box, p,
                       services ? std::string(T("分组的服务和规则会交给另一个分组，流量从那里出去。",
                                                "The group's services and rules go to another group, and their traffic "
                                                "leaves from there."))
                                : std::string(T("这个分组里没有服务，删除不影响现在的流量。",
                                                "This group has no services; deleting it doesn't change current traffic.")),
                       FontSpec{.size = 12.5, .weight = 400, .lineHeight = 1.45}, controls::Fixed(p.ink2));
  why->setObjectName("delete-why");
  why->setWrap(4);
  l->addWidget(why);
  std::string handTo(T("服务交给", "Hand services to"));
  auto* toRow = new QWidget(box);
  auto* row = new QHBoxLayout(toRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(MakeText(toRow, p, handTo, FontSpec{12.5, 400}, controls::Fixed(p.mute)));
  auto* sel = controls::Select(toRow, p, &r.delTo, choices, 32);
  sel->setObjectName("del-to");
  sel->setAccessibleName(QS(handTo));
  row->addWidget(sel, 1);
  l->addWidget(toRow);
  if (canDrop) {
    // The user's own rules and services can go with the group; the built-in services still
    // move to the chosen group, so the choice of group stays while there are any.
    auto* drop = new QCheckBox(QS(routes::OwnLabel(ownRules, ownServices)), box);
    drop->setObjectName("drop");
    drop->setFont(controls::MakeFont(p, FontSpec{12.5, 400}));
    QPalette qp = drop->palette();
    qp.setColor(QPalette::WindowText, controls::Q(p.ink2));
    qp.setColor(QPalette::Text, controls::Q(p.ink));
    qp.setColor(QPalette::Base, controls::Q(p.card));
    drop->setPalette(qp);
    drop->setChecked(r.delDrop.Peek());
    UI* u = &ui;
    QObject::connect(drop, &QCheckBox::toggled, drop, [u](bool on) { RoutesOf(*u).delDrop.Set(on); });
    l->addWidget(drop);
  }
  UI* u0 = &ui;
  kit::Watch(toRow, [toRow, u0, services, builtin] {
    toRow->setVisible(services && (builtin || !RoutesOf(*u0).delDrop.Get()));
  });
  auto* btns = new QHBoxLayout();
  btns->setSpacing(8);
  btns->setContentsMargins(0, 4, 0, 0);
  btns->addStretch(1);
  auto* cancel = controls::MakeButton(box, p, std::string(T("取消", "Cancel")), 0, 32);
  cancel->setObjectName("del-cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
  // The danger button, at the panel's 32 px.
  auto* ok = controls::MakeButton(box, p, std::string(T("删除", "Delete")), 2, 32);
  ok->setObjectName("del-yes");
  QObject::connect(ok, &QAbstractButton::clicked, ok, [&ui, id, canDrop] {
    RoutesUI& rr = RoutesOf(ui);
    deleteGroup(ui, id, rr.delTo.Peek(), canDrop && rr.delDrop.Peek());
  });
  btns->addWidget(cancel);
  btns->addWidget(ok);
  l->addLayout(btns);
  return scrim;
}

// The name editor: the group's title, saved as typed (the newest text wins).
QWidget* NameEditor(UI& ui, const Pal& p, const std::string& id, QWidget* parent, double size = 21) {
  RoutesUI& r = RoutesOf(ui);
  auto* f = new controls::Field(parent, p, static_cast<float>(std::round(size * 1.7)));
  f->setObjectName("name");
  f->setAccessibleName(QS(std::string(T("路由组名字", "Route group name"))));
  // It reads as the plain title it stands for; an invalid text shows only as its border.
  f->setTitleLook();
  f->setError([&r, id] { return r.nameOf.Get() == id && !r.nameErr.Get().empty(); });
  // The skin's display face at the title's size (scaled for large text).
  QFont font = controls::MakeFont(p, FontSpec{size, 700, false, 0, true});
  f->setFont(font);
  std::string title = rv::listedRoute(*ui.snap.Peek(), orderOf(ui), id).Name;
  if (r.nameOf.Peek() != id) {
    r.nameOf.Set(id);
    r.name.Set(title);
    r.nameErr.Set("");
  }
  f->setText(QS(r.name.Peek()));
  // The group's title as the shown settings build it: a rename made elsewhere (another window,
  // the command line, an agent) reaches the editor, unless the text typed here is held with its
  // error.
  UI* u = &ui;
  kit::Watch(f, [u, id, f] {
    std::string now;
    for (const auto& g : *BuiltRoutes(*u))
      if (g.ID == id) now = routes::Title(g);
    kit::Untracked([&] {
      RoutesUI& rr = RoutesOf(*u);
      // A group gone empties the editor, unless the text typed here is held with its error.
      if (rr.nameOf.Peek() == id && !rr.nameErr.Peek().empty()) return 0;
      rr.nameOf.Set(id);
      rr.nameErr.Set("");
      // The plan keeps names trimmed: text typed with a blank at its end stays as typed.
      if (std::string(TrimSpace(f->text().toStdString())) != now) {
        rr.name.Set(now);
        f->setText(QS(now));
      }
      return 0;
    });
  });
  QObject::connect(f, &QLineEdit::textEdited, f, [&ui, id](const QString& s) {
    RoutesUI& rr = RoutesOf(ui);
    std::string text = s.toStdString();
    rr.name.Set(text);
    rr.nameOf.Set(id);
    std::string err = routes::GroupNameError(*kit::Untracked([&] { return BuiltRoutes(ui); }), id, text);
    rr.nameErr.Set(err);
    if (err.empty()) renameGroup(ui, id, text);
  });
  if (r.focusName) {
    r.focusName = false;
    kit::Post([f = QPointer<QWidget>(f)] {
      if (f) f->setFocus();
    });
  }
  return f;
}

QWidget* Note(QWidget* parent, const Pal& p, controls::TextFn text, ColorFn fill) {
  return rulesparts::DetailNote(parent, p, std::move(text), std::move(fill));
}

// The segmented choice of a group's strategy kind: the kit's segmented track, its segments
// sharing the row's width and keyed by the kind id. It is rebuilt when the lock flips, which
// enables or disables "direct" and "follow" (and, while locked, when the pick moves); otherwise
// the picked segment follows the policy by itself.
QWidget* PolicySeg(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  using Key = std::pair<bool, std::string>;
  return kit::Rebuild<Key>(
      parent,
      [&ui, id] {
        bool locked = groupLocked(ui, id);
        return Key{locked, locked ? strategy::policyType(shownPolicy(ui, id), id, locked) : std::string()};
      },
      [&ui, p, id](QWidget* at) -> QWidget* {
        bool locked = kit::Untracked([&] { return groupLocked(ui, id); });
        auto kinds = std::make_shared<std::vector<PolicyKind>>(strategy::policyTypes(id));
        auto pickedAt = [&ui, id, kinds] {
          std::string picked = strategy::policyType(shownPolicy(ui, id), id, groupLocked(ui, id));
          for (size_t i = 0; i < kinds->size(); ++i)
            if ((*kinds)[i].id == picked) return static_cast<int>(i);
          return -1;
        };
        // A kind that leaves the group's own node is closed while the exit is locked, except
        // the one that is picked (so the choice still shows where the group is).
        auto closed = [kinds, locked, pickedAt](int i) {
          const std::string& k = (*kinds)[i].id;
          return locked && (k == "direct" || k == "follow") && kit::Untracked(pickedAt) != i;
        };
        controls::SegOptions o;
        o.key = [kinds](int i) { return (*kinds)[i].id; };
        o.fill = true;
        o.pad = 4;
        o.enabled = [closed](int i) { return !closed(i); };
        o.tip = [closed](int i) {
          return closed(i) ? std::string(T("已锁定出口，先关掉出口锁定", "The exit is locked; turn the lock off first"))
                           : std::string();
        };
        auto* seg = controls::SegmentedBy(
            at, p, static_cast<int>(kinds->size()), [kinds](int i) { return (*kinds)[i].label; }, pickedAt,
            [&ui, id, kinds](int i) { setPolicyType(ui, id, (*kinds)[i].id); }, 32, o);
        seg->setObjectName("policy");
        return seg;
      });
}

// The apply-or-discard bar of a group's unapplied draft.
QWidget* DraftBar(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  return kit::Rebuild<bool>(
      parent, [&ui, id] { return drafted(ui, id); },
      [&ui, p, id](QWidget* at) -> QWidget* {
        if (!kit::Untracked([&] { return drafted(ui, id); })) return new QWidget(at);
        auto* bar = new Box(at);
        bar->setObjectName(QS("draft:" + id));
        bar->look.fill = controls::Fixed(p.sheet);
        // A hair line along its top only: the bar sits on the foot of the tab.
        auto* outer = bar->column(0, QMargins(0, 0, 0, 0));
        auto* top = new Box(bar);
        top->setObjectName("draft-line");
        top->setFixedHeight(1);
        top->look.fill = controls::Fixed(p.hair);
        outer->addWidget(top);
        auto* bl = new QHBoxLayout();
        bl->setSpacing(12);
        bl->setContentsMargins(24, 12, 24, 12);
        outer->addLayout(bl);
        auto* col = new QVBoxLayout();
        col->setSpacing(2);
        col->addWidget(MakeText(bar, p, std::string(T("节点的更改还没有应用", "Node changes not applied yet")), FontSpec{12.5, 600},
                                controls::Fixed(p.ink)));
        auto* note = MakeText(bar, p,
                              std::string(T("应用时会重新加载一次内核配置，所有经过代理节点的连接会断开一次，其他路由组的也一样。",
                                            "Applying reloads the core's config once, which drops every connection through a "
                                            "proxy node once, in the other route groups too.")),
                              FontSpec{11.5, 400}, controls::Fixed(p.mute));
        note->setWrap(3);
        col->addWidget(note);
        bl->addLayout(col, 1);
        auto* discard = controls::MakeButton(bar, p, std::string(T("放弃更改", "Discard")), 0, 32);
        discard->setObjectName("discard");
        kit::SetTip(discard, std::string(T("放弃这些更改，回到正在生效的设置", "Drop these changes and go back to what is in effect")));
        QObject::connect(discard, &QAbstractButton::clicked, discard, [&ui, id] { discardDraft(ui, id); });
        auto* apply = controls::MakeButton(bar, p, std::string(T("应用更改", "Apply")), 1, 32);
        apply->setObjectName("apply");
        kit::SetTip(apply, std::string(T("应用这些更改：经过代理节点的连接会断开一次",
                                          "Apply these changes: connections through proxy nodes are dropped once")));
        QObject::connect(apply, &QAbstractButton::clicked, apply, [&ui, id] { applyDraft(ui, id); });
        bl->addWidget(discard);
        bl->addWidget(apply);
        return bar;
      });
}

// A scroll view over a column of the strategy tab, followed by the detail's title fold while the
// tab shows it (kept on tab for its return from the rules tab).
QScrollArea* StrategyScroll(UI& ui, const Pal& p, const std::string& id, QWidget* tab, QWidget* parent, QWidget* content) {
  auto* sc = rulesparts::Scroll(parent, content, QMargins(0, 0, 0, 0), p);
  sc->setObjectName(QS("pol:" + id));
  sc->setMinimumHeight(0);
  QPointer<QWidget> shownTab(tab);
  holdScroll(tab, detailScrollState(ui, sc, [shownTab] { return shownTab && shownTab->isVisibleTo(shownTab->window()); }));
  return sc;
}

// The strategy tab: the kind choice, the off-node note, what the strategy holds, the draft bar.
// The tab has no padding of its own: each block pads itself, and the draft bar spans the tab.
QWidget* StrategyTab(UI& ui, const Pal& p, const std::string& id, QWidget* parent, const std::string& place = "routes") {
  auto* w = new QWidget(parent);
  w->setObjectName(QS("strategy:" + id));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  if (ui.snap.Peek()->Imported) {
    // The core group behind this route: its strategy is the config's, its members are picked here.
    auto noteText = [&ui, id] {
      std::shared_ptr<const app::Snapshot> snap = ui.snap.Get();
      if (!snap->Imported) return std::string();
      auto groups = imported::groupsOf(snap);
      const imported::GroupView* g = groups ? imported::groupOf(*groups, ui.route(id)) : nullptr;
      if (!g) return std::string();
      return Sprintf(T("这个分组来自导入的配置「%s」，类型是%s。策略在配置文件里改；下面可以换成员节点。",
                       "This group is from the imported config %s, of kind %s. Its strategy is changed in the config; "
                       "its members can be changed below."),
                     snap->Imported->value("name", std::string()), imported::kindWord(g->Kind));
    };
    auto* head = new QWidget(w);
    head->setObjectName("imported-note");
    head->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* hl = new QVBoxLayout(head);
    hl->setContentsMargins(24, 12, 24, 0);
    hl->addWidget(Note(head, p, noteText, controls::Fixed(p.hair2)));
    kit::Watch(head, [head, noteText] { head->setVisible(!noteText().empty()); });
    l->addWidget(head);
    l->addWidget(GroupPicker(ui, p, id, w), 1);
    holdScroll(w, nullptr);
    return w;
  }
  if (id == "direct" || id == "reject") {
    auto* content = new QWidget();
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(24, 14, 24, 14);
    cl->addWidget(Note(
        content, p,
        [&ui, id] {
          return std::string(ui.route(id).Reject || id == "reject"
                                 ? T("命中这里规则的连接会被拒绝，不经过节点，所以没有节点策略。",
                                     "Connections matching the rules here are refused, with no node, so there's no node strategy.")
                                 : T("这里的流量直接连接，不经过节点，所以没有节点策略。",
                                     "Traffic here connects directly, with no node, so there's no node strategy."));
        },
        controls::Fixed(p.hair2)));
    cl->addStretch(1);
    l->addWidget(StrategyScroll(ui, p, id, w, w, content), 1);
    return w;
  }
  Color tint = p.warn;
  tint.a = uint8_t(std::lround(tint.a * 0.13));
  // The lead block: the kind choice and, while the group uses no node of its own, the off note.
  // Its sides are padded by the picker's inset where it heads the node picker.
  auto lead = [&ui, p, id, tint](QWidget* at, int sides) {
    auto* box = new QWidget(at);
    box->setObjectName("lead");
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(sides, 16, sides, 8);
    bl->setSpacing(12);
    bl->addWidget(PolicySeg(ui, p, id, box));
    bl->addWidget(Note(
        box, p,
        [&ui, id] { return strategy::offNote(shownPolicy(ui, id), id, groupLocked(ui, id), ui.snap.Get()->Mode); },
        controls::Fixed(tint)));
    return box;
  };
  auto offNode = [&ui, id] {
    routes::Policy pol = shownPolicy(ui, id);
    return pol.Direct || strategy::following(pol, id, groupLocked(ui, id));
  };
  auto* body = kit::Rebuild<bool>(
      w, offNode,
      [&ui, p, id, place, lead, offNode, w](QWidget* at) -> QWidget* {
        if (kit::Untracked(offNode)) {
          auto* content = new QWidget();
          auto* cl = new QVBoxLayout(content);
          cl->setContentsMargins(0, 0, 0, 8);
          cl->addWidget(lead(content, 24));
          cl->addStretch(1);
          return StrategyScroll(ui, p, id, w, at, content);
        }
        // The picker shows the lead block at its head (above its list, see NodePicker); the
        // title folds with the node list's scroll. The picker stands 24 px in from the tab's
        // sides, the lead block with it.
        auto* inset = new QWidget(at);
        inset->setObjectName("picker-inset");
        auto* il = new QVBoxLayout(inset);
        il->setContentsMargins(24, 0, 24, 0);
        il->setSpacing(0);
        QWidget* picker = NodePicker(ui, p, id, lead(inset, 0), inset, place);
        il->addWidget(picker, 1);
        if (auto* nodes = picker->findChild<QAbstractScrollArea*>("nodes")) {
          QPointer<QWidget> shownTab(w);
          holdScroll(w, detailScrollState(ui, nodes, [shownTab] { return shownTab && shownTab->isVisibleTo(shownTab->window()); }));
        } else {
          holdScroll(w, nullptr);
          if (w->isVisibleTo(w->window())) kit::Untracked([&] { return RoutesOf(ui).dsc.Set(nullptr), 0; });
        }
        return inset;
      });
  l->addWidget(body, 1);
  l->addWidget(DraftBar(ui, p, id, w));
  return w;
}

bool fixedGroup(const std::string& id) { return rv::fixedGroupId(id); }

// A small padlock drawn in the given colour: the exit-lock mark of the detail's title row.
class HeadLockGlyph : public QWidget {
 public:
  HeadLockGlyph(QWidget* parent, int size, ColorFn color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(size, size);
    kit::Watch(this, [this] {
      (void)color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    controls::PaintPadlock(g, QRectF(rect()), controls::Q(color_()));
  }

 private:
  ColorFn color_;
};

// The group's exit is locked: in the snapshot, or in the shown settings a moment before the
// snapshot catches up (never for the fixed groups, nor under an imported configuration).
bool headLocked(UI& ui, const std::string& id) {
  if (ui.route(id).Locked) return true;
  if (ui.snap.Get()->Imported || fixedGroup(id)) return false;
  return ui.shownSettings().Routing.Locked(id);
}

// The exit-lock mark: the padlock and the lock's state word (in the signal colour while the lock
// refuses or cannot hold), else "Exit locked".
QWidget* LockMarkRow(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("locked");
  w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  auto word = [&ui, id] { return rv::lockNow(*ui.snap.Get(), ui.route(id)).first; };
  ColorFn tone = [word, p] { return word().empty() ? p.mute : p.signal; };
  l->addWidget(new HeadLockGlyph(w, 12, tone));
  l->addWidget(MakeText(w, p, [word] {
    std::string s = word();
    return s.empty() ? std::string(T("已锁定出口", "Exit locked")) : s;
  }, FontSpec{12, 600}, tone));
  kit::Watch(w, [&ui, w, id] { w->setVisible(headLocked(ui, id)); });
  // The tooltip and the label: why the lock refuses or can't hold, else what the lock does.
  kit::Watch(w, [&ui, w, id] {
    std::string why = rv::lockNow(*ui.snap.Get(), ui.route(id)).second;
    std::string tip = !why.empty() ? why
                                   : std::string(T("出口锁定：", "Exit lock: ")) +
                                         std::string(T("只走节点；走不了就断开，不改走直连",
                                                       "Only through a node; if none can carry it, it's cut, never sent direct"));
    kit::SetTip(w, tip);
    w->setAccessibleName(QS(tip));
  });
  return w;
}

// The group's "More" button and its menu (exit lock, delete), built as it opens.
QWidget* GroupMore(UI& ui, const Pal& p, const std::string& id, bool known, QWidget* parent) {
  // Shown closed, as the service's "More" is: its menu is a pop-up of its own over the button.
  auto* b = controls::SelectBtn(parent, p, [] { return std::string(T("更多", "More")); }, [] { return false; }, 28);
  b->setObjectName("more");
  b->setAccessibleName(QS(std::string(T("更多", "More"))));
  auto items = [&ui, id, known] {
    return rv::groupMoreItems(id, known, bool(ui.snap.Get()->Imported), shownPolicy(ui, id).Direct);
  };
  kit::Watch(b, [b, items] {
    auto m = items();
    b->setVisible(m.lock || m.remove);
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [&ui, p, b, id, items] {
    auto m = kit::Untracked(items);
    std::vector<controls::MenuEntry> entries;
    std::string lockTip;  // the exit lock's explanation, shown as the item's tooltip
    if (m.lock) {
      bool on = kit::Untracked([&] { return ui.shownSettings().Routing.Locked(id); });
      auto lock = controls::MenuCheck("exit-lock", std::string(T("出口锁定", "Exit lock")), on,
                                      [&ui, id, on] { setGroupLocked(ui, id, !on); });
      std::string why = kit::Untracked([&] { return rv::lockNow(*ui.snap.Peek(), ui.route(id)).second; });
      lockTip = on && !why.empty() ? why
                                   : std::string(T("只走节点；走不了就断开，不改走直连",
                                                   "Only through a node; if none can carry it, it's cut, never sent direct"));
      entries.push_back(lock);
    }
    if (m.remove) {
      std::string title = id;
      auto list = kit::Untracked([&] { return BuiltRoutes(ui); });
      for (const auto& r : *list)
        if (r.ID == id) title = routes::Title(r);
      auto del = controls::MenuItem("delete-group", Sprintf(T("删除分组「%s」", "Delete group “%s”"), title), [&ui, id] {
        RoutesUI& rr = RoutesOf(ui);
        rr.delOf.Set(id);
        rr.delDrop.Set(false);
        rr.delTo.Set("default");
        rr.delOpen.Set(true);
      });
      del.danger = true;
      entries.push_back(del);
    }
    if (entries.empty()) return;
    auto* menu = new controls::PopMenu(b, p, entries, 300);
    if (auto* item = lockTip.empty() ? nullptr : menu->findChild<QWidget*>("exit-lock")) {
      kit::SetTip(item, lockTip);
      item->setAccessibleDescription(QS(lockTip));
    }
    menu->open();
  });
  return b;
}

// The collapse button of the expanded home cell.
QWidget* DetailClose(UI& ui, const Pal& p, const std::string& key, QWidget* parent) {
  auto* b = controls::IconBtn(parent, p, "×", std::string(T("收起", "Collapse")), 18);
  b->setObjectName(QS(key));
  QObject::connect(b, &QAbstractButton::clicked, b, [&ui] { closeCell(ui); });
  return b;
}

// The head's pieces that follow the fold's progress (0 open, 1 folded).
struct HeadParts {
  QPointer<QWidget> detail;   // its top margin is the head's top padding
  QPointer<QWidget> tabs;     // its top margin shrinks with the fold
  QPointer<QWidget> closeTitle, closeTabs;
};

// The title box folds away while the shown body is scrolled down (HeadFold), gliding with the
// shared animation; folded, it leaves assistive technology. An error in this group's name
// editor keeps it open. As it folds the head's top padding goes from 12 to 4 px, the tabs move
// up to it, and the home cell's collapse button moves from the title row to the tabs row.
void FoldTitle(UI& ui, QWidget* fold, QWidget* title, const std::string& id, HeadParts parts) {
  struct State {
    HeadFold rule;
    bool folded = false;
    double progress = 0;
    QPointer<QVariantAnimation> anim;
  };
  auto st = std::make_shared<State>();
  QPointer<QWidget> box(fold);
  QPointer<QWidget> row(title);
  auto apply = [box, row, st, parts] {
    if (!box) return;
    double pr = st->progress;
    int titleH = row ? row->height() : 0;
    if (pr > 0 && titleH > 0) {
      // The fold box holds the title row and the name error line; the row folds, the rest follows.
      int natural = box->sizeHint().height();
      box->setMaximumHeight(std::max(0, static_cast<int>(std::lround(natural * (1 - pr)))));
    } else {
      box->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    auto* fx = qobject_cast<QGraphicsOpacityEffect*>(box->graphicsEffect());
    if (pr > 0) {
      if (!fx) {
        fx = new QGraphicsOpacityEffect(box);
        box->setGraphicsEffect(fx);
      }
      fx->setOpacity((1 - pr) * (1 - pr));
    } else if (fx) {
      box->setGraphicsEffect(nullptr);
    }
    if (parts.detail && parts.detail->layout()) {
      QMargins m = parts.detail->layout()->contentsMargins();
      m.setTop(static_cast<int>(std::lround(12 - 8 * pr)));
      parts.detail->layout()->setContentsMargins(m);
    }
    if (parts.tabs && parts.tabs->layout()) {
      QMargins m = parts.tabs->layout()->contentsMargins();
      m.setTop(static_cast<int>(std::lround(4 * (1 - pr))));
      parts.tabs->layout()->setContentsMargins(m);
    }
    if (parts.closeTitle) parts.closeTitle->setVisible(pr < 1);
    if (parts.closeTabs) {
      parts.closeTabs->setVisible(pr > 0);
      auto* cfx = qobject_cast<QGraphicsOpacityEffect*>(parts.closeTabs->graphicsEffect());
      if (!cfx) {
        cfx = new QGraphicsOpacityEffect(parts.closeTabs);
        parts.closeTabs->setGraphicsEffect(cfx);
      }
      cfx->setOpacity(pr);
    }
  };
  apply();
  UI* u = &ui;
  kit::Watch(fold, [u, id, box, row, st, apply] {
    RoutesUI& r = RoutesOf(*u);
    std::shared_ptr<ScrollState> sc = r.dsc.Get();
    float y = sc ? static_cast<float>(sc->y.Get()) : 0.f;
    float ymax = sc ? static_cast<float>(sc->ymax.Get()) : 0.f;
    bool held = !r.nameErr.Get().empty() && r.nameOf.Get() == id;
    if (!box) return;
    QWidget* measured = row ? row.data() : box.data();
    float h = static_cast<float>(measured->isVisible() ? measured->height() : measured->sizeHint().height());
    bool folded = st->rule.step(sc ? sc->serial : 0, y, ymax, h, held);
    if (folded == st->folded) return;
    st->folded = folded;
    controls::SetA11y(box, folded ? controls::A11y::Hidden : controls::A11y::Auto);
    if (QAccessible::isActive()) {
      QAccessibleEvent ev(box, folded ? QAccessible::ObjectHide : QAccessible::ObjectShow);
      QAccessible::updateAccessibility(&ev);
    }
    if (st->anim) st->anim->stop();
    st->anim = kit::Animate(box, st->progress, folded ? 1 : 0, kit::kSmoothMs, kit::Smooth(), [st, apply](double v) {
      st->progress = v;
      apply();
    });
  });
}

// Calls fit whenever the watched widget is resized.
class DetailResizeWatch : public QObject {
 public:
  DetailResizeWatch(QObject* owner, std::function<void()> fit) : QObject(owner), fit_(std::move(fit)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) fit_();
    return false;
  }

 private:
  std::function<void()> fit_;
};

// The name editor's width follows its text (or the group's title) and the detail's width.
void FitNameEditor(UI& ui, const Pal&, const std::string& id, QWidget* editor, QWidget* detail) {
  QPointer<QWidget> ed(editor);
  QPointer<QWidget> d(detail);
  auto fit = [&ui, id, ed, d] {
    if (!ed || !d) return;
    RoutesUI& r = RoutesOf(ui);
    std::string text;
    if (r.nameOf.Peek() == id) {
      text = r.name.Peek();
    } else {
      auto list = kit::Untracked([&] { return BuiltRoutes(ui); });
      for (const auto& x : *list)
        if (x.ID == id) text = routes::Title(x);
    }
    float w = static_cast<float>(QFontMetricsF(ed->font()).horizontalAdvance(QS(text)));
    // The text's width and 12 px for the editor's padding and border; the cap is a share of
    // the detail column's whole width (its paddings included).
    float width = static_cast<float>(std::max(0, d->width()));
    ed->setFixedWidth(static_cast<int>(std::ceil(rv::nameWidth(w, width))));
  };
  kit::Watch(editor, [&ui, fit] {
    RoutesUI& r = RoutesOf(ui);
    (void)r.name.Get();
    (void)r.nameOf.Get();
    kit::Untracked([&] { return fit(), 0; });
  });
  detail->installEventFilter(new DetailResizeWatch(editor, fit));
}

// place: the page whose measured nodes the strategy tab's delays count among (empty: the routes
// page for the page form, the home board for the cell's).
QWidget* Detail(UI& ui, const Pal& p, const std::string& id, QWidget* parent, bool onPage = true,
                std::string place = {}) {
  bool imported = bool(ui.snap.Peek()->Imported);
  bool known = false;
  if (!imported) {
    auto list = kit::Untracked([&] { return BuiltRoutes(ui); });
    for (const auto& r : *list)
      if (r.ID == id) known = true;
  }
  auto* w = new QWidget(parent);
  w->setObjectName(QS("detail-" + id));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(24, 12, 24, 18);
  l->setSpacing(0);
  auto* title = new QWidget(w);
  title->setObjectName("title");
  HeadParts parts;
  parts.detail = w;
  auto summary = [&ui, id] { return rv::headSummary(ui.route(id)); };
  auto* sum = MakeText(title, p, summary, FontSpec{12, 400}, controls::Fixed(p.mute));
  sum->setObjectName("head-summary");
  sum->setMinimumWidth(0);
  kit::Watch(sum, [sum, summary] { kit::SetTip(sum, summary()); });
  int winW = ui.winW.Peek();
  bool phone = winW > 0 && winW < 600 && groupRenamePhoneHook();
  // The home cell's collapse button ends the title row, 8 px into the head's right padding.
  bool closeInTitle = !onPage && !phone;
  if (phone) {
    // A narrow window renames in a sheet and its Back bar already names the group: the title
    // row holds only the Rename button (for a group that can be renamed) before the lock
    // mark, the summary and More, wrapping onto further lines when they do not fit.
    auto* wrap = new controls::WrapRow(title, 10, 6);
    if (known && !fixedGroup(id)) wrap->addWidget(groupRenamePhoneHook()(ui, p, id, title));
    wrap->addWidget(LockMarkRow(ui, p, id, title));
    wrap->addWidget(sum);
    wrap->setGrow(sum);
    wrap->addWidget(GroupMore(ui, p, id, known, title));
  } else {
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* head = new QHBoxLayout(title);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    head->addWidget(controls::Swatch(title, 12, p.routeColor(id)));
    if (!known) {
      auto* name = MakeText(title, p, [&ui, id] { return ui.route(id).Name; }, FontSpec{22, 700}, controls::Fixed(p.ink));
      name->setObjectName("group-title");
      name->setMinimumWidth(0);
      head->addWidget(name);
    } else if (fixedGroup(id)) {
      // In the display face, as the name editor it stands for.
      head->addWidget(MakeText(title, p, [&ui, id] { return ui.route(id).Name; }, FontSpec{21, 700, false, 0, true},
                               controls::Fixed(p.ink)));
    } else {
      auto* editor = NameEditor(ui, p, id, title);
      head->addWidget(editor);
      FitNameEditor(ui, p, id, editor, w);
    }
    head->addWidget(LockMarkRow(ui, p, id, title));
    head->addWidget(sum, 1);
    head->addWidget(GroupMore(ui, p, id, known, title));
    if (closeInTitle) {
      // The fold box reaches 8 px past the head's padding (below), so the button's right edge
      // stands where the tabs row's one does.
      auto* close = DetailClose(ui, p, "collapse", title);
      head->addWidget(close);
      parts.closeTitle = close;
    }
  }
  auto* fold = new QWidget(w);
  fold->setObjectName("title-fold");
  if (!onPage) {
    fold->setCursor(Qt::PointingHandCursor);
    fold->installEventFilter(new CellHeadCloser(ui, fold));
  }
  auto* fl = new QVBoxLayout(fold);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->setSpacing(0);
  fl->addWidget(title);
  if (known && !phone) {
    // Why the name typed is refused, under the title while it is this group's.
    auto errText = [&ui, id] {
      RoutesUI& r = RoutesOf(ui);
      return r.nameOf.Get() == id ? r.nameErr.Get() : std::string();
    };
    auto* err = MakeText(fold, p, errText, FontSpec{11.5, 400}, controls::Fixed(p.signal));
    err->setObjectName("name-error");
    err->setContentsMargins(22, 4, closeInTitle ? 8 : 0, 0);
    err->setMinimumWidth(0);
    kit::Watch(err, [err, errText] { err->setVisible(!errText().empty()); });
    fl->addWidget(err);
  }
  if (closeInTitle)
    l->addItem(new OutsetItem(fold, QMargins(0, 0, 8, 0)));
  else
    l->addWidget(fold);
  // The node picker keeps the delays it shows fresh for the page the detail stands on.
  if (place.empty()) place = onPage ? "routes" : "home";
  auto* tabsBody = GroupTabs(
      ui, p, id, [&ui, p, id, place](QWidget* at) { return StrategyTab(ui, p, id, at, place); }, w);
  parts.tabs = tabsBody->findChild<QWidget*>("tabs");
  if (!onPage && parts.tabs) {
    // The whole head closes the cell: the tabs row's free room as well as the title.
    parts.tabs->setCursor(Qt::PointingHandCursor);
    parts.tabs->installEventFilter(new CellHeadCloser(ui, parts.tabs));
  }
  if (!onPage && parts.tabs) {
    if (auto* tl = qobject_cast<QHBoxLayout*>(parts.tabs->layout())) {
      auto* close = DetailClose(ui, p, "collapse-tabs", parts.tabs);
      tl->addWidget(close, 0, Qt::AlignVCenter);
      // 8 px into the head's right padding, as the title row's button.
      QMargins m = tl->contentsMargins();
      m.setRight(m.right() - 8);
      tl->setContentsMargins(m);
      parts.closeTabs = close;
    }
  }
  // The tabs, the head's line and the tab body span the detail's width: the tabs row keeps the
  // frame's padding itself (GroupTabs), and each tab body pads its own blocks.
  l->addItem(new OutsetItem(tabsBody, QMargins(24, 0, 24, 18)));
  l->setStretch(l->count() - 1, 1);
  FoldTitle(ui, fold, title, id, parts);
  // The delete confirmations open on the routes dialog layer: the routes page's own, or, away
  // from it, the one on the window.
  MountRoutesDialogs(ui, p, w);
  return w;
}

}  // namespace

namespace {

// The detail column: the top notes, then the shown group's detail (an inner group's page, or
// nothing). On the home cell an inner group's page has the collapse button over it; a route
// group's detail carries its own in its head.
QWidget* DetailColumn(UI& ui, const Pal& p, QWidget* parent, bool onPage) {
  auto* col = new Box(parent);
  col->setObjectName("detail");
  col->look.fill = controls::Fixed(p.sheet);
  auto* l = col->column(0);
  l->addWidget(RoutesTop(ui, p, col));
  auto* body = kit::Rebuild<std::string>(
      col, [&ui] { return shownSelection(ui) + (ui.snap.Get()->Imported ? "\x01i" : ""); },
      [&ui, p, onPage](QWidget* at) -> QWidget* {
        std::string id = kit::Untracked([&] { return shownSelection(ui); });
        if (id.empty()) return new QWidget(at);
        if (id.rfind("g:", 0) != 0) return Detail(ui, p, id, at, onPage);
        if (onPage) return InnerGroupPage(ui, p, id, at);
        auto* w = new QWidget(at);
        auto* wl = new QVBoxLayout(w);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(0);
        auto* top = new QHBoxLayout();
        top->setContentsMargins(24, 8, 14, 0);
        top->addStretch(1);
        top->addWidget(DetailClose(ui, p, "collapse", w));
        wl->addLayout(top);
        wl->addWidget(InnerGroupPage(ui, p, id, w, false), 1);
        return w;
      });
  body->setObjectName("detail-body");
  l->addWidget(body, 1);
  return col;
}

}  // namespace

QWidget* RoutesPage(UI& ui, const Pal& p, QWidget* parent) {
  auto* page = new Box(parent);
  page->setObjectName("routes-page");
  page->look.fill = controls::Fixed(p.sheet);
  // A hair along the top parts the page from the title bar.
  new RowLayer(page, RowLayer::Top, controls::Fixed(p.hair));
  auto* col = page->column(0, QMargins(0, 1, 0, 0));
  // Escape on this page leaves a service page of the rules tab. It is held while a rule is being
  // edited too, and then does nothing here: the editor's own Escape cancels the edit.
  UI* u = &ui;
  ui.escAway(
      page,
      [u] {
        if (RulesOf(*u).editing.Peek().empty() && u->home.dtab.Peek() == "rules" && !RoutesOf(*u).svc.Peek().empty())
          popService(*u);
      },
      [u] {
        return u->page.Peek() == "routes" && (!RulesOf(*u).editing.Peek().empty() ||
                                              (u->home.dtab.Peek() == "rules" && !RoutesOf(*u).svc.Peek().empty()));
      });
  kit::Build(page, [&] {
    // The bar, while Zorel's own routing is in use: the summary and the address tester.
    auto* bar = kit::Rebuild<bool>(
        page, [&ui] { return bool(ui.snap.Get()->Imported); },
        [&ui, p](QWidget* at) -> QWidget* {
          if (ui.snap.Peek()->Imported) return new QWidget(at);
          auto* b = new Box(at);
          b->setObjectName("routes-bar");
          b->look.fill = controls::Fixed(p.paper);
          new RowLayer(b, RowLayer::Bottom, controls::Fixed(p.hair));
          auto* bl = b->row(12, QMargins(24, 8, 24, 8));
          auto* sum = MakeText(
              b, p,
              [&ui] {
                settings::Settings s = ui.shownSettings();
                return rv::summaryText(rv::summarize(routes::Build(s.Routing, s.Rules)));
              },
              FontSpec{12, 400, true}, controls::Fixed(p.mute));
          sum->setObjectName("routes-summary");
          sum->setMinimumWidth(0);
          bl->addWidget(sum, 1);
          bl->addWidget(TesterBar(ui, p, b));
          return b;
        });
    col->addWidget(bar);
    auto* pane = new QWidget(page);
    auto* pl = new QHBoxLayout(pane);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    pl->addWidget(ListColumn(ui, p, pane, true));
    pl->addWidget(DetailColumn(ui, p, pane, true), 1);
    col->addWidget(pane, 1);
    RoutesDialogs(ui, p, page);
  });
  return page;
}

QWidget* RoutesListColumn(UI& ui, const Pal& p, QWidget* parent, bool onPage) { return ListColumn(ui, p, parent, onPage); }

QWidget* AddressTester(UI& ui, const Pal& p, QWidget* parent) {
  auto* part = kit::Rebuild<bool>(
      parent, [&ui] { return bool(ui.snap.Get()->Imported); },
      [&ui, p](QWidget* at) -> QWidget* {
        if (ui.snap.Peek()->Imported) return nullptr;
        return TesterBar(ui, p, at);
      });
  part->setObjectName("address-tester");
  // Gone from its bar altogether, gaps and all, while there is nothing to show.
  kit::Watch(part, [&ui, part] { part->setVisible(!ui.snap.Get()->Imported); });
  return part;
}

std::function<QWidget*(UI&, const Pal&, const std::string&, QWidget*)>& groupRenamePhoneHook() {
  static std::function<QWidget*(UI&, const Pal&, const std::string&, QWidget*)> hook;
  return hook;
}

QWidget* RoutesNameEditor(UI& ui, const Pal& p, const std::string& id, QWidget* parent, double size) {
  return NameEditor(ui, p, id, parent, size);
}

QWidget* GroupDeleteDialog(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  return DeletePanel(ui, p, id, parent);
}

QWidget* RoutesGroupDetail(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  // The phone's group page and home routes cell: the phone shell counts every page but the
  // providers' as the home board, so their nodes are kept measured under "home".
  return Detail(ui, p, id, parent, true, "home");
}

QWidget* RoutesRestLine(UI& ui, const Pal& p, QWidget* parent) { return RestLine(ui, p, parent, true); }

QWidget* RoutesDetailColumn(UI& ui, const Pal& p, QWidget* parent, bool onPage) {
  return DetailColumn(ui, p, parent, onPage);
}

namespace {
const bool registered = [] {
  UI::registerPage("routes", [](UI& ui, const Pal& p, QWidget* parent) { return RoutesPage(ui, p, parent); });
  // UI::openRoutes hands the group and the service to this screen (the board plugs in the same
  // where it is linked).
  if (!UI::groupOpener()) UI::groupOpener() = showGroupAndService;
  UI::scopeUndrafter() = [](UI& ui, const std::string& id) { undraft(ui, id, drafts::revertScope); };
  // The strategy tab lent to other views (the home board's hero): the host names the group in
  // its "route" property and the view in "place".
  UI::registerPart("groupPolicyTabOn", [](UI& ui, const Pal& p, QWidget* parent) -> QWidget* {
    std::string id = parent ? parent->property("route").toString().toStdString() : std::string();
    std::string place = parent ? parent->property("place").toString().toStdString() : std::string();
    if (id.empty()) return new QWidget(parent);
    return StrategyTab(ui, p, id, parent, place.empty() ? "routes" : place);
  });
  // The address tester, lent to the activity page's connection bar and the phone's test sheet;
  // nothing while an imported configuration routes (it has no rules of ours to test against).
  UI::registerPart("addressTester", [](UI& ui, const Pal& p, QWidget* parent) -> QWidget* { return AddressTester(ui, p, parent); });
  // The "Send via…" button of the connection the activity page is building a row for now.
  UI::registerPart("actRouteBtn", [](UI& ui, const Pal& p, QWidget* parent) -> QWidget* {
    app::ConnView c = ui.act.st ? ui.act.st->routeConn : app::ConnView{};
    return ActRouteBtn(ui, p, c, parent);
  });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
