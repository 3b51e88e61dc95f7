// The node picker: the TV sheet of one route group with its strategies and its nodes, fastest
// first. The node list is virtual: only the rows in view exist, and only they keep their
// node's delay measured; the focus walks the list with the arrows, each row built as it comes.
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <set>
#include <unordered_map>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/tv/home/tv_home.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;

namespace {

// How far the picker's body reaches past the sheet's padding on each side, for the node list.
constexpr int kTvPickReachL = 40;
constexpr int kTvPickReachR = 40;

// What one node row shows; the row follows it in place.
struct NodeFace {
  std::string name, display, flag, state;
  int64_t delay = 0;
  bool inUse = false;
  bool operator==(const NodeFace&) const = default;
};

class NodeRow : public controls::Button {
 public:
  NodeRow(QWidget* parent, NodeFace f) : controls::Button(parent), face(std::move(f)) {}
  kit::Signal<NodeFace> face;
};

// The list's state while the body lives: the order shown and the group's view at the last
// snapshot, read by the rows' refresh.
struct ListState {
  std::string group;
  std::shared_ptr<const app::Snapshot> snap;
  app::RouteView route;
  std::vector<tvNodeItem> order;
  bool filled = false;  // the first fill (and its focus) happened
  std::set<NodeRow*> rows;  // the rows that exist now
  NodeFace faceAt(size_t i) const {
    NodeFace f;
    if (!snap || i >= order.size() || order[i].index >= snap->Nodes.size()) return f;
    const tvNodeItem& it = order[i];
    const app::NodeView& n = snap->Nodes[it.index];
    f.name = n.Name;
    f.display = n.Display;
    f.flag = controls::NodeFlag(n);
    f.delay = it.delay;
    f.state = tvDelayState(it.delay, it.tested, it.refused);
    f.inUse = tvInUse(route, n.Name);
    return f;
  }
};

// Up and Down on a node row walk the list row by row: the list scrolls the next row into view,
// building it, and the focus follows; Up on the first row goes back to the strategies. The
// window's spatial focus would only find the rows already built, so this filter on the
// application goes in after it and sees the keys first.
class RowKeys : public QObject {
 public:
  using QObject::QObject;
  // What Up on the first row of a list does (the list owns it).
  struct Up : public QObject {
    Up(QObject* list, std::function<void()> fn) : QObject(list), fn(std::move(fn)) { setObjectName("tv-nodes-up"); }
    std::function<void()> fn;
  };
  static void install() {
    static QPointer<RowKeys> keys;
    if (!qApp) return;
    if (!keys) keys = new RowKeys(qApp);
    qApp->removeEventFilter(keys);
    qApp->installEventFilter(keys);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() != Qt::Key_Up && k->key() != Qt::Key_Down) || (k->modifiers() & ~Qt::KeypadModifier)) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w != QApplication::focusWidget()) return false;
    controls::VirtualList* list = controls::VirtualList::Of(w);
    if (!list || list->objectName() != "tv-nodes") return false;
    int at = list->indexOf(w->property("zorelRowKey").toString().toStdString());
    if (at < 0) return false;
    if (k->key() == Qt::Key_Up && at == 0) {
      if (auto* up = list->findChild<Up*>("tv-nodes-up", Qt::FindDirectChildrenOnly); up && up->fn) up->fn();
      return true;
    }
    int to = k->key() == Qt::Key_Up ? at - 1 : at + 1;
    if (to >= static_cast<int>(list->count())) return true;
    list->setCurrentRow(to);
    if (QWidget* row = list->rowWidget(list->keys()[static_cast<size_t>(to)])) row->setFocus(Qt::TabFocusReason);
    return true;
  }
};

QWidget* nodeRow(UI& ui, const Pal& p, const std::string& group, const std::string& url, NodeFace face,
                 QWidget* parent) {
  UI* u = &ui;
  auto* row = new NodeRow(parent, face);
  auto* f = &row->face;
  row->setObjectName(QS("tv-node:" + face.name));
  row->setMinimumHeight(58);
  row->rest.radius = p.r(12);
  row->rest.fill = [f, c = p.card] { return f->Get().inUse ? c : theme::kClear; };
  row->focusRing = false;
  row->follow();
  auto* l = row->row(14, QMargins(18, 8, 18, 8));
  controls::SetA11y(row, controls::A11y::Radio);
  row->setCheckable(true);
  row->setAccessibleName(QS(face.display));
  kit::Build(row, [&] {
    kit::Watch(row, [row, f] {
      NodeFace now = f->Get();
      row->setChecked(now.inUse);
      row->setAccessibleName(QS(now.display));
    });
    float size = tvScale.body + 2;
    // The flag and the name, built again when the flag or the weight changes.
    auto* name = kit::Rebuild<std::pair<std::string, bool>>(
        row, [f] { return std::make_pair(f->Get().flag, f->Get().inUse); },
        [p, f, size](QWidget* at) -> QWidget* {
          NodeFace now = kit::Untracked([&] { return f->Get(); });
          auto label = [p, f, size, in = now.inUse](QWidget* host) {
            auto* t = controls::WordOf(
                host, p, [f] { return f->Get().display; }, FontSpec{size, in ? 700 : 500}, controls::Fixed(p.ink));
            t->setObjectName("tv-node-name");
            t->setMinimumWidth(0);
            t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            return t;
          };
          auto* w = new QWidget(at);
          auto* wl = new QHBoxLayout(w);
          wl->setContentsMargins(0, 0, 0, 0);
          wl->setSpacing(static_cast<int>(std::lround(0.34 * size)));
          wl->addWidget(controls::FlagBadge(w, p, now.flag, static_cast<int>(std::lround(0.8 * size))), 0,
                        Qt::AlignVCenter);
          wl->addWidget(label(w), 1);
          w->setMinimumWidth(0);
          w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          return w;
        });
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(name, 1);

    // "In use".
    auto* use = new QWidget(row);
    use->setObjectName("tv-in-use");
    auto* ul = new QHBoxLayout(use);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->setSpacing(8);
    auto* dot = new controls::Box(use);
    dot->setFixedSize(8, 8);
    dot->look.fill = controls::Fixed(p.accLine());
    dot->look.radius = 4;
    ul->addWidget(dot, 0, Qt::AlignVCenter);
    ul->addWidget(MakeText(use, p, TvT("正在使用", "In use"), FontSpec{tvScale.small, 600}, controls::Fixed(p.ink2)));
    kit::Watch(use, [use, f] { use->setVisible(f->Get().inUse); });
    l->addWidget(use, 0);

    // The delay, built again when its state changes.
    auto* delay = kit::Rebuild<std::string>(
        row, [f] { return f->Get().state; },
        [p, f](QWidget* at) -> QWidget* {
          std::string state = kit::Untracked([&] { return f->Get().state; });
          if (state == "untested") {
            auto* t = MakeText(at, p, "\xE2\x80\x94", FontSpec{tvScale.body, 400}, controls::Fixed(p.faint));
            t->setObjectName("tv-node-delay");
            return t;
          }
          if (state.rfind("failed:", 0) == 0) {
            auto* tag = controls::FailTag(at, p, state.substr(7), tvScale.small);
            tag->setObjectName("tv-node-fail");
            return tag;
          }
          auto* w = new QWidget(at);
          auto* wl = new QHBoxLayout(w);
          wl->setContentsMargins(0, 0, 0, 0);
          wl->setSpacing(0);
          auto* n = MakeText(
              w, p, [f] { return std::to_string(f->Get().delay); }, FontSpec{tvScale.body + 2, 700, true},
              [f, p] { return tvDelayColor(p, f->Get().delay, true); });
          n->setObjectName("tv-node-delay");
          wl->addWidget(n, 0, Qt::AlignBaseline);
          wl->addWidget(MakeText(w, p, " ms", FontSpec{tvScale.small, 400}, controls::Fixed(p.mute)), 0, Qt::AlignBaseline);
          return w;
        });
    delay->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(delay, 0);
  });
  QObject::connect(row, &QAbstractButton::clicked, row, [u, row, f, group] {
    row->setChecked(f->Peek().inUse);
    tvNodeOk(*u, group, f->Peek().name);
  });
  tvFocusRoom(row, p);
  ui.seeOn(row, "home", face.name, url);
  return row;
}

// The strategy buttons in lines no wider than width.
QWidget* ways(UI& ui, const Pal& p, QWidget* parent, const std::string& id, int width, std::vector<QWidget*>* out) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tv-ways");
  controls::SetA11y(w, controls::A11y::Choices);
  w->setAccessibleName(QS(TvT("策略", "Strategy")));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  int gap = static_cast<int>(tvScale.extra + 4);
  col->setSpacing(gap);
  QHBoxLayout* line = nullptr;
  std::vector<QHBoxLayout*> lines;
  int used = 0;
  QFontMetrics fm(controls::MakeFont(p, FontSpec{tvScale.body - 1, 700}));
  for (const PolicyKind& k : strategy::policyTypes(id)) {
    std::string label = p.cap(k.label);
    int bw = fm.horizontalAdvance(QS(label)) + 36 + 2;
    if (!line || used + gap + bw > width) {
      line = new QHBoxLayout;
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(gap);
      col->addLayout(line);
      lines.push_back(line);
      used = 0;
    } else {
      used += gap;
    }
    used += bw;
    auto* b = new controls::Button(w);
    b->setObjectName(QS("tv-policy:" + k.id));
    b->setFixedHeight(46);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->rest.radius = 23;
    b->rest.fill = controls::Fixed(p.card);
    b->focusRing = false;
    auto* bl = b->column(0, QMargins(18, 0, 18, 0));
    bl->setAlignment(Qt::AlignCenter);
    controls::SetA11y(b, controls::A11y::Radio);
    b->setCheckable(true);
    b->setAccessibleName(QS(k.label));
    auto checked = [u, id, kind = k.id] {
      return strategy::policyType(shownPolicy(*u, id), id, groupLocked(*u, id)) == kind;
    };
    kit::Build(b, [&] {
      kit::Watch(b, [b, checked] { b->setChecked(checked()); });
      auto* face = kit::Rebuild<bool>(b, checked, [p, label, checked](QWidget* at) -> QWidget* {
        bool on = kit::Untracked(checked);
        auto* c = new QWidget(at);
        auto* cl = new QVBoxLayout(c);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(0);
        auto* t = controls::Word(c, p, label, FontSpec{tvScale.body - 1, on ? 700 : 500}, controls::Fixed(on ? p.ink : p.ink2));
        t->setAlign(Qt::AlignCenter);
        cl->addWidget(t, 0, Qt::AlignHCenter);
        auto* rule = tvRule(c, p, [on] { return on; });
        rule->setFixedSize(16, 2);
        cl->addSpacing(3);
        cl->addWidget(rule, 0, Qt::AlignHCenter);
        return c;
      });
      bl->addWidget(face, 0, Qt::AlignCenter);
    });
    QObject::connect(b, &QAbstractButton::clicked, b, [u, b, id, kind = k.id, checked] {
      b->setChecked(kit::Untracked(checked));
      tvPolicyOk(*u, id, kind);
    });
    tvFocusRoom(b, p);
    line->addWidget(b);
    out->push_back(b);
  }
  for (QHBoxLayout* each : lines) each->addStretch(1);
  return w;
}

QWidget* nodeList(UI& ui, const Pal& p, QWidget* parent, const std::string& id, std::function<void()> up) {
  UI* u = &ui;
  auto st = std::make_shared<ListState>();
  st->group = id;
  auto* box = new QWidget(parent);
  box->setObjectName("tv-nodes-box");
  auto* bl = new QVBoxLayout(box);
  bl->setContentsMargins(0, static_cast<int>(2 + tvScale.extra), 0, 0);
  bl->setSpacing(0);
  auto* empty = MakeText(box, p, TvT("还没有节点：在「提供商」里从手机添加。", "No nodes yet: add some under Providers, from a phone."),
                         FontSpec{tvScale.body, 400}, controls::Fixed(p.mute));
  empty->setObjectName("tv-nodes-empty");
  empty->setWrap(3);
  empty->setContentsMargins(kTvPickReachL, 12, kTvPickReachR, 0);
  bl->addWidget(empty);
  std::string url = kit::Untracked([&] { return u->route(id).Main.URL; });
  int step = static_cast<int>(58 + 4 + 0.5 * tvScale.extra);
  auto* list = new controls::VirtualList(
      box, p,
      [u, p, st, id, url](const std::string&, size_t i, QWidget* at) -> QWidget* {
        QWidget* row = nodeRow(*u, p, id, url, st->faceAt(i), at);
        auto* nr = static_cast<NodeRow*>(row);
        st->rows.insert(nr);
        std::weak_ptr<ListState> ws = st;
        QObject::connect(row, &QObject::destroyed, [ws, nr] {
          if (auto s = ws.lock()) s->rows.erase(nr);
        });
        return row;
      },
      step);
  list->setObjectName("tv-nodes");
  // The remote's focus stops on the rows, never on the list around them.
  list->setFocusPolicy(Qt::NoFocus);
  list->setFrameShape(QFrame::NoFrame);
  list->setAccessibleName(QS(TvT("节点", "Nodes")));
  // The rows keep the width of the content above; the list reaches 40 px past it on each side,
  // so a focused row's lift and shadow have room at its sides.
  list->setPadding(QMargins(kTvPickReachL, 0, kTvPickReachR, 0));
  list->setAttribute(Qt::WA_TranslucentBackground);
  list->viewport()->setAutoFillBackground(false);
  bl->addWidget(list, 1);
  QPointer<controls::VirtualList> lp(list);
  new RowKeys::Up(list, std::move(up));
  RowKeys::install();
  list->onRefresh = [st](const std::string&, size_t i, QWidget* row) {
    if (auto* r = dynamic_cast<NodeRow*>(row)) r->face.Set(st->faceAt(i));
  };
  kit::Watch(list, [u, st, id, lp, empty] {
    std::shared_ptr<const app::Snapshot> s = u->snap.Get();
    app::RouteView r = u->route(id);
    std::vector<tvNodeItem> order = tvNodes(*u, id);
    kit::Untracked([&] {
      st->snap = s;
      st->route = r;
      st->order = std::move(order);
      if (!lp) return 0;
      // The same nodes in the same order (a delay changed in place): only the rows that exist
      // follow, without setting twenty thousand keys again.
      const std::vector<std::string>& had = lp->keys();
      bool same = had.size() == st->order.size();
      for (size_t i = 0; same && i < had.size(); ++i) same = had[i] == s->Nodes[st->order[i].index].Name;
      if (same) {
        for (NodeRow* row : st->rows) {
          int at = lp->indexOf(row->face.Peek().name);
          if (at >= 0) row->face.Set(st->faceAt(static_cast<size_t>(at)));
        }
      } else {
        std::vector<std::string> keys;
        keys.reserve(st->order.size());
        for (const tvNodeItem& it : st->order) keys.push_back(s->Nodes[it.index].Name);
        lp->setKeys(std::move(keys));
      }
      empty->setVisible(st->order.empty());
      lp->setVisible(!st->order.empty());
      return 0;
    });
  });
  // Opening focuses the node in use, or the best node when the group has none; a broken group
  // or a node not in the list focuses no row. Later snapshots never move the focus. The sheet
  // may not be laid out on the first turn: the attempt waits for the list to have a height.
  auto attempt = std::make_shared<std::function<void(int)>>();
  std::weak_ptr<std::function<void(int)>> weak = attempt;
  *attempt = [st, lp, weak](int left) {
    if (!lp || st->filled) return;
    if (lp->viewport()->height() <= 0 && left > 0) {
      auto again = weak.lock();
      if (again) QTimer::singleShot(20, lp, [again, left] { (*again)(left - 1); });
      return;
    }
    st->filled = true;
    int at = -1;
    if (st->route.Node.empty()) {
      if (!st->order.empty()) at = 0;
    } else if (st->route.Broken.empty()) {
      at = lp->indexOf(st->route.Node);
    }
    if (at < 0) return;
    lp->layoutNow();
    lp->scrollToRow(static_cast<size_t>(at), controls::VirtualList::Where::Center);
    lp->setCurrentRow(at);
    if (QWidget* w = lp->rowWidget(lp->keys()[static_cast<size_t>(at)])) w->setFocus(Qt::OtherFocusReason);
  };
  // The list keeps the attempt alive as long as it may run.
  QObject::connect(list, &QObject::destroyed, [attempt] {});
  QTimer::singleShot(0, list, [attempt] { (*attempt)(25); });
  return box;
}

}  // namespace

QWidget* tvPickerBody(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  UI* u = &ui;
  auto* body = new QWidget(parent);
  body->setObjectName("tv-pick-body");
  // The body reaches out to the panel's edges (the caller gives it that room) for the node
  // list; everything else stands in by as much.
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* top = new QVBoxLayout();
  top->setContentsMargins(kTvPickReachL, 0, kTvPickReachR, 0);
  top->setSpacing(0);
  l->addLayout(top);
  kit::Build(body, [&] {
    auto* head = new QWidget(body);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(12);
    auto* sq = new controls::Box(head);
    sq->setFixedSize(14, 14);
    sq->look.fill = controls::Fixed(p.routeColor(id));
    sq->look.radius = 4;
    hl->addWidget(sq, 0, Qt::AlignVCenter);
    auto* name = MakeText(
        head, p, [u, id] { return u->route(id).Name; }, FontSpec{tvScale.big, 700, false, 0, true},
        controls::Fixed(p.ink));
    name->setObjectName("tv-pick-title");
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hl->addWidget(name, 1);
    auto* testing = MakeText(head, p, TvT("正在测速…", "Testing…"), FontSpec{tvScale.small, 400}, controls::Fixed(p.mute));
    testing->setObjectName("tv-pick-testing");
    kit::Watch(testing, [u, id, testing, p] {
      bool on = u->pending("test:" + id);
      testing->setVisible(on);
      controls::Shimmer(testing, on, p);
    });
    hl->addWidget(testing, 0);
    top->addWidget(head);

    auto* hint = MakeText(body, p, TvT("按返回键关闭", "Press back to close"), FontSpec{tvScale.small, 400},
                          controls::Fixed(p.faint));
    hint->setObjectName("tv-pick-hint");
    top->addSpacing(2);
    top->addWidget(hint);

    auto buttons = std::make_shared<std::vector<QWidget*>>();
    top->addSpacing(static_cast<int>(12 + tvScale.extra));
    top->addWidget(ways(ui, p, body, id, 580 - 36 - 40, buttons.get()));
    top->addSpacing(static_cast<int>(tvScale.extra + 4));
    kit::FocusGroup(body->findChild<QWidget*>("tv-ways"), Qt::Horizontal);
    tvFocusEnds(*buttons);
    std::vector<QPointer<QWidget>> ws(buttons->begin(), buttons->end());
    auto focusWays = [ws, u, id] {
      std::string kind = kit::Untracked([&] { return strategy::policyType(shownPolicy(*u, id), id, groupLocked(*u, id)); });
      for (const auto& b : ws)
        if (b && b->objectName() == QS("tv-policy:" + kind)) return b->setFocus(Qt::TabFocusReason);
      if (!ws.empty() && ws.front()) ws.front()->setFocus(Qt::TabFocusReason);
    };

    // The lower part: a message while the group uses no node of its own, else the nodes.
    auto* lower = kit::Rebuild<std::string>(
        body, [u, id] { return tvPickerNote(*u, id); },
        [u, p, id, focusWays](QWidget* at) -> QWidget* {
          std::string note = kit::Untracked([&] { return tvPickerNote(*u, id); });
          if (!note.empty()) {
            auto* t = MakeText(at, p, note, FontSpec{tvScale.body, 400}, controls::Fixed(p.mute));
            t->setObjectName("tv-pick-note");
            t->setWrap(3);
            t->setContentsMargins(kTvPickReachL, 12, kTvPickReachR, 0);
            return t;
          }
          return nodeList(*u, p, at, id, focusWays);
        });
    l->addWidget(lower, 1);
  });
  return body;
}

QWidget* tvPicker(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto& sh = tvs(ui);
  auto* region = kit::Rebuild<std::string>(parent, [&sh] { return sh.pick.Get(); }, [u, p](QWidget* at) -> QWidget* {
    std::string id = kit::Untracked([&] { return tvs(*u).pick.Peek(); });
    if (id.empty()) return nullptr;
    return tvSheet(*u, at, "tv-pick", [u] { tvBack(*u); }, 580, p, [u, p, id](QWidget* panel, QVBoxLayout* column) {
      // The body reaches past the panel's padding on both sides (see tvPickerBody).
      tvAddReaching(column, tvPickerBody(*u, p, panel, id), QMargins(kTvPickReachL, 0, kTvPickReachR, 0), 1);
    });
  });
  region->setObjectName("tv-picker");
  // Covers the window while open; takes nothing while closed.
  class Fit : public QObject {
   public:
    Fit(QWidget* w) : QObject(w), w_(w) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize && w_->parentWidget()) w_->setGeometry(w_->parentWidget()->rect());
      return false;
    }
    QWidget* w_;
  };
  if (parent) {
    parent->installEventFilter(new Fit(region));
    region->setGeometry(parent->rect());
  }
  kit::Watch(region, [&sh, region] {
    bool open = !sh.pick.Get().empty();
    kit::Untracked([&] {
      region->setVisible(open);
      if (open) {
        if (region->parentWidget()) region->setGeometry(region->parentWidget()->rect());
        region->raise();
      }
      return 0;
    });
  });
  // A group that leaves the snapshot closes its picker.
  kit::Watch(region, [u, &sh] {
    std::string id = sh.pick.Get();
    if (id.empty() || !u->route(id).ID.empty()) return;
    kit::Untracked([&] { return sh.pick.Set(""), 0; });
  });
  return region;
}

}  // namespace zorel::ui
