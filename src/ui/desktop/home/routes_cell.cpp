// The routes cell: a row per route group with its exit and delay; compact, the share bar of
// today's traffic and the compact rows.
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/padlock.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/tv_base.h"

namespace zorel::ui::home {

using controls::Button;
using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using controls::Text;
using theme::Color;
using theme::Pal;

namespace {

using Items = kit::Signal<std::vector<RouteRowItem>>;

RouteRowItem Find(Items& items, const std::string& key) {
  for (const auto& i : items.Get())
    if (i.key() == key) return i;
  return {};
}

// A small padlock, signal-coloured while the lock reports a state.
class LockMark : public QWidget {
 public:
  LockMark(QWidget* parent, Color c) : QWidget(parent), c_(c) {
    setFixedSize(11, 11);
    kit::SetRole(this, QAccessible::Graphic);
  }
  void setColor(Color c) {
    c_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    controls::PaintPadlock(g, QRectF(rect()), Q(c_));
  }

 private:
  Color c_;
};

class ShareBar : public QWidget {
 public:
  ShareBar(UI& ui, const Pal& p, QWidget* parent) : QWidget(parent), ui_(ui), pal_(p) {
    setObjectName("share-bar");
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    std::string tip(i18n::T("今日流量按分组", "Today's traffic by group"));
    kit::SetTip(this, tip);
    setAccessibleName(QS(tip));
    kit::SetRole(this, QAccessible::Chart);
    kit::Watch(this, [this] {
      (void)ui_.snap.Get();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    float r = pal_.r(3);
    clip.addRoundedRect(QRectF(rect()), r, r);
    g.setClipPath(clip);
    g.fillRect(rect(), Q(pal_.hair2));
    for (const auto& s : shareSegments(*ui_.snap.Peek(), static_cast<float>(width())))
      g.fillRect(QRectF(s.x, 0, s.w, height()), Q(pal_.routeColor(s.id)));
  }

 private:
  UI& ui_;
  Pal pal_;
};

// Whether the window has a routes page to open: the main desktop shell, or no shell yet or the
// first-run setup in a desktop build (the touch and TV builds have none).
bool HasRoutesTab(const UI& u) { return u.mainShell(); }

// A node standing for an exit's flag: Flagged draws the flag of the node's place.
app::NodeView PlacedAt(const app::SharedLocated& where) {
  app::NodeView n;
  n.Where = where;
  return n;
}

// What a row's exit is rebuilt on: whether it has a node, which node, and the node's flag.
struct ExitKey {
  bool has = false;
  std::string node, flag;
  bool operator==(const ExitKey&) const = default;
};

Color DelayColor(const Pal& p, const CompactRouteItem& it) {
  if (!it.tested) return p.mute;
  if (it.ms <= 0) return p.signal;
  if (it.ms < 200) return p.good;
  if (it.ms < 500) return p.warn;
  return p.signal;
}

QWidget* RouteRow(UI& ui, const Pal& p, QWidget* parent, std::shared_ptr<Items> items, const std::string& key) {
  RouteRowItem first = kit::Untracked([&] { return Find(*items, key); });
  auto* b = new Button(parent);
  b->setObjectName(QS("route-" + first.rid));
  b->setFixedHeight(34);
  b->setAccessibleName(QS(first.name));
  b->rest.border = nullptr;
  b->ring = [p] { return p.accLine(); };
  auto* row = b->row(10);
  auto item = [items, key] { return Find(*items, key); };
  // Read out as seen: the group's name, then its exit and delay.
  kit::Watch(b, [b, item] {
    RouteRowItem it = item();
    QString name = QS(it.name), says = QS(it.delay.empty() ? it.exit : it.exit + " · " + it.delay);
    if (b->accessibleName() != name) b->setAccessibleName(name);
    if (b->accessibleDescription() != says) b->setAccessibleDescription(says);
  });
  // The card: the row's rule, flying with the group between the cell's views.
  Share(RowLine(b, p.hair2), boxMatch("card:" + first.rid), false);
  Color swatch = first.kind == "dev" ? p.faint : p.routeColor(first.rid);
  auto* sw = controls::Swatch(b, 8, swatch);
  Share(sw, swatchMatch(first.rid), false);
  row->addWidget(sw);
  Pal pc = p;
  auto* name = MakeText(b, p, [item] { return item().name; }, {12.5, 600}, Fixed(p.ink));
  name->setObjectName("name");
  Share(name, routeNameMatch(first.rid));
  // The lock slot sits 6 px after the name, closer than the row's gap, so that the padlock
  // reads as the name's and the exits line up across rows.
  auto* named = new QHBoxLayout();
  named->setContentsMargins(0, 0, 0, 0);
  named->setSpacing(6);
  named->addWidget(name);
  auto* lock = new LockMark(b, p.mute);
  named->addWidget(lock);
  row->addLayout(named);
  UI* u = &ui;
  // Reports, for as long as the row shows it, that this node's delay on the group's test URL is
  // on screen, so it is kept fresh.
  auto seen = [item] {
    RouteRowItem it = item();
    return it.hasNode ? std::make_pair(it.node, it.url) : std::make_pair(std::string(), std::string());
  };
  auto* reporter = kit::Rebuild<std::pair<std::string, std::string>>(b, seen, [u, seen](QWidget* at) -> QWidget* {
    auto [node, url] = kit::Untracked(seen);
    if (node.empty()) return nullptr;
    auto* mark = new QWidget(at);
    mark->setObjectName("seen");
    u->see(mark, node, url);
    return mark;
  });
  // No room of its own (outside the row's layout, so it adds no gap): it is there only to
  // live with the row.
  reporter->setFixedSize(0, 0);
  // The exit: the node's flag before its name, or the word alone; rebuilt when the node or its
  // flag changes, shimmering while the group's switch is under way.
  // The exit text morphs into a new one, also when a new node rebuilds the part: the new text
  // starts from what the one it replaces showed.
  auto exitText = std::make_shared<QPointer<Text>>();
  auto exitWas = std::make_shared<std::string>();
  auto exitKey = [item, exitText, exitWas] {
    RouteRowItem it = item();
    *exitWas = *exitText ? (*exitText)->leavingText().toStdString() : std::string();
    return ExitKey{it.hasNode, it.node, it.hasNode ? controls::NodeFlag(PlacedAt(it.where)) : std::string()};
  };
  auto* exit = kit::Rebuild<ExitKey>(b, exitKey, [item, pc, exitText, exitWas](QWidget* at) -> QWidget* {
    RouteRowItem it = kit::Untracked(item);
    auto text = [item, pc, exitText, exitWas](QWidget* parent) -> QWidget* {
      auto* t = MakeText(parent, pc, [item] { return item().exit; }, {14, 600}, Fixed(pc.ink));
      t->setObjectName("exit");
      t->setMinimumWidth(0);
      t->setMorph(true);
      t->morphFrom(*exitWas);
      *exitText = t;
      kit::Watch(t, [t, item, pc] {
        bool busy = item().busy;
        kit::Untracked([&] {
          controls::Shimmer(t, busy, pc);
          return 0;
        });
      });
      return t;
    };
    if (!it.hasNode) return text(at);
    QWidget* f = controls::Flagged(at, pc, text, 14, PlacedAt(it.where));
    f->setMinimumWidth(0);
    return f;
  });
  exit->setObjectName("exit-part");
  exit->setMinimumWidth(0);
  Share(exit, exitMatch(routeExitMatch(first.rid)));
  row->addWidget(exit, 1);
  auto* delay = MakeText(b, p, [item] { return item().delay; }, {11.5, 400, true}, Fixed(p.mute));
  delay->setObjectName("delay");
  row->addWidget(delay);
  // The delay flies with the group only while it is a figure of a test that answered.
  kit::Watch(delay, [delay, item, rid = first.rid] { Share(delay, item().delayShared ? delayMatch(rid) : std::string()); });
  // A group outside the current mode is drawn faint, all of it: mark, name, lock, flag and
  // figures.
  kit::Watch(b, [b, item] {
    bool dim = item().dim;
    auto* fx = qobject_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
    if (!dim) {
      if (fx) b->setGraphicsEffect(nullptr);
      return;
    }
    if (!fx) {
      fx = new QGraphicsOpacityEffect(b);
      b->setGraphicsEffect(fx);
    }
    fx->setOpacity(0.35);
  });
  kit::Watch(b, [u, b, name, lock, item, pc] {
    RouteRowItem it = item();
    name->setFixedWidth(static_cast<int>(std::ceil(it.nameW)));
    kit::SetTip(name, it.cut ? it.name : std::string());
    lock->setVisible(it.locked || it.anyLocked);
    if (it.locked) {
      const auto& snap = *u->snap.Get();
      std::string tip;
      Color c = pc.mute;
      for (const auto& r : snap.Routes)
        if (r.ID == it.rid) {
          auto [word, why] = lockNow(snap, r);
          if (!word.empty()) c = pc.signal;
          tip = !why.empty() ? why
                             : std::string(i18n::T("出口锁定：", "Exit lock: ")) +
                                   std::string(i18n::T("只走节点；走不了就断开，不改走直连",
                                                       "Only through a node; if none can carry it, it's cut, never sent direct"));
        }
      lock->setColor(c);
      kit::SetTip(lock, tip);
      lock->setAccessibleName(QS(tip));
    } else {
      // The empty slot that keeps the exits in line says nothing, once locked or never.
      lock->setColor(theme::kClear);
      kit::SetTip(lock, std::string());
      lock->setAccessibleName(QString());
    }
    b->update();
  });
  std::string kind = first.kind;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, item, kind] {
    RouteRowItem it = item();
    if (kind == "dev" || HasRoutesTab(*u)) {
      u->openRoutes(kind == "dev" ? "" : it.rid, "");
      return;
    }
    // Opened as another group is anywhere: what was open, typed or wrong in the last group
    // (its open service, a half-typed rule, a name error) goes with it.
    u->home.open("routes", "");
    if (it.opens) openGroup(*u, it.rid);
  });
  b->follow();
  return b;
}

QWidget* MoreRow(UI& ui, const Pal& p, QWidget* parent, std::shared_ptr<Items> items) {
  auto* b = new Button(parent);
  b->setObjectName("routes-more");
  b->setFixedHeight(34);
  b->hasHover = true;
  b->ring = [p] { return p.accLine(); };
  auto* row = b->row(8);
  auto item = [items] { return Find(*items, "more:more"); };
  Pal pc = p;
  auto* swatches = new QWidget(b);
  auto* sl = new QHBoxLayout(swatches);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(3);
  row->addWidget(swatches);
  kit::Watch(swatches, [swatches, sl, item, pc] {
    auto ids = item().hidden;
    kit::Untracked([&] {
      kit::ClearLayout(sl);
      for (const auto& id : ids) sl->addWidget(controls::Swatch(swatches, 7, pc.routeColor(id)));
      return 0;
    });
  });
  row->addWidget(MakeText(b, p, [item] { return Sprintf(i18n::T("+%d 个分组策略", "+%d more groups"), static_cast<int>(item().hidden.size())); },
                          {12.5, 600}, Fixed(p.ink2)));
  auto* down = MakeText(b, p, [item] { return item().down > 0 ? Sprintf(i18n::T("· %d 条不通", "· %d down"), item().down) : std::string(); },
                        {12, 400}, Fixed(p.signal));
  row->addWidget(down);
  row->addStretch(1);
  UI* u = &ui;
  std::string link = HasRoutesTab(ui) ? std::string(i18n::T("路由组 →", "Routes →")) : std::string(i18n::T("展开 →", "Open →"));
  row->addWidget(MakeText(b, p, link, {12, 400}, [pc, b] { return b->hovered() ? pc.ink : pc.mute; }));
  // Read out as it is seen: how many groups the list leaves out, and where the press leads.
  kit::Watch(b, [b, item] { b->setAccessibleName(QS(Sprintf(i18n::T("+%d 个分组策略", "+%d more groups"), static_cast<int>(item().hidden.size())))); });
  b->setAccessibleDescription(QS(link));
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->openRoutes("", ""); });
  b->follow();
  return b;
}

QWidget* CompactRow(const Pal& p, QWidget* parent, std::shared_ptr<kit::Signal<std::vector<CompactRouteItem>>> items,
                    const std::string& id) {
  auto item = [items, id] {
    for (const auto& i : items->Get())
      if (i.id == id) return i;
    return CompactRouteItem{};
  };
  auto* w = new QWidget(parent);
  w->setObjectName(QS("compact-route-" + id));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 8, 0, 8);
  row->setSpacing(10);
  // The card: the rule under every row but the last, resizing with the group between views.
  Share(RowLine(w, p.hair2, false, [item] { return !item().last; }), boxMatch("card:" + id));
  auto* bar = new controls::Box(w);
  bar->setFixedWidth(3);
  bar->look.fill = Fixed(p.routeColor(id));
  bar->look.radius = p.r(2);
  Share(bar, swatchMatch(id));
  row->addWidget(bar);
  auto* col = new QVBoxLayout;
  col->setSpacing(3);
  auto* l1 = new QHBoxLayout;
  l1->setSpacing(8);
  auto* name = MakeText(w, p, [item] { return item().name; }, {11, 600}, Fixed(p.mute));
  name->setMinimumWidth(0);
  Share(name, routeNameMatch(id));
  l1->addWidget(name, 1);
  // The share and the delay never shrink: a long exit name gives way first.
  auto* share = MakeText(w, p, [item] { return sharePercent(item().share); }, {11, 400, true}, Fixed(p.faint));
  share->setSizePolicy(QSizePolicy::Fixed, share->sizePolicy().verticalPolicy());
  l1->addWidget(share);
  col->addLayout(l1);
  auto* l2 = new QHBoxLayout;
  l2->setSpacing(8);
  Pal pc = p;
  // The exit: the node's flag before its name, or the word saying why there is none; rebuilt
  // when that or the flag changes, the texts following the item in place.
  auto exitKey = [item] {
    CompactRouteItem it = item();
    return ExitKey{it.has, std::string(), it.has ? controls::NodeFlag(PlacedAt(it.where)) : std::string()};
  };
  auto* exit = kit::Rebuild<ExitKey>(w, exitKey, [item, pc](QWidget* at) -> QWidget* {
    CompactRouteItem it = kit::Untracked(item);
    if (!it.has) {
      auto* t = MakeText(at, pc, [item] { return item().word; }, {14, 600}, Fixed(pc.ink2));
      t->setObjectName("exit");
      t->setMinimumWidth(0);
      return t;
    }
    auto text = [item, pc](QWidget* parent) -> QWidget* {
      auto* t = MakeText(parent, pc, [item] { return item().display; }, {14, 600}, Fixed(pc.ink));
      t->setObjectName("exit");
      t->setMinimumWidth(0);
      kit::Watch(t, [t, item] { kit::SetTip(t, item().display); });
      return t;
    };
    // Badge and gap of a 13.5-px flagged row: 14 rounds to the same 11-px badge and 5-px gap.
    QWidget* f = controls::Flagged(at, pc, text, 14, PlacedAt(it.where));
    f->setMinimumWidth(0);
    return f;
  });
  exit->setObjectName("exit-part");
  exit->setMinimumWidth(0);
  // The exit and the delay keep their places in the row and only resize between forms.
  Stay(exit, exitMatch(routeExitMatch(id)));
  l2->addWidget(exit, 1);
  // The delay: nothing untested; on a console skin a timed-out node's failure tag; else the
  // delay text in its colour. Rebuilt only when that kind changes.
  auto kind = [item, pc] {
    CompactRouteItem it = item();
    if (!it.has || !it.tested) return 0;
    return pc.console && it.ms <= 0 ? 1 : 2;
  };
  auto* delay = kit::Rebuild<int>(w, kind, [item, pc, kind](QWidget* at) -> QWidget* {
    int k = kit::Untracked(kind);
    if (k == 0) return nullptr;
    if (k == 1) {
      QWidget* tag = controls::FailTag(at, pc, kit::Untracked([&] { return item().delay; }), 10.5);
      tag->setObjectName("delay-fail");
      tag->setSizePolicy(QSizePolicy::Fixed, tag->sizePolicy().verticalPolicy());
      return tag;
    }
    auto* t = MakeText(at, pc, [item] { return item().delay; }, {11.5, 600}, [item, pc] { return DelayColor(pc, item()); });
    t->setObjectName("delay");
    t->setSizePolicy(QSizePolicy::Fixed, t->sizePolicy().verticalPolicy());
    return t;
  });
  delay->setObjectName("delay-part");
  delay->setSizePolicy(QSizePolicy::Fixed, delay->sizePolicy().verticalPolicy());
  Stay(delay, delayMatch(id));
  l2->addWidget(delay);
  col->addLayout(l2);
  row->addLayout(col, 1);
  return w;
}

}  // namespace

bool WindowHasRoutesTab(const UI& u) { return HasRoutesTab(u); }

QWidget* RoutesNormal(UI& ui, const Pal& p, QWidget* parent, float w, float h, bool isShort) {
  auto* v = new QWidget(parent);
  v->setObjectName("routes-normal-view");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(24, 16, 24, 18);
  col->setSpacing(6);
  col->addWidget(CellKicker(v, p, "routes", std::string(i18n::T("分组策略", "Route groups"))));
  auto items = std::make_shared<Items>();
  UI* u = &ui;
  QFont face = controls::MakeFont(p, {12.5, 600});
  kit::Watch(v, [u, items, w, h, isShort, face, p] {
    const auto& snap = *u->snap.Get();
    settings::Settings set = u->shownSettings();
    RouteRowsIn in;
    in.order = set.Routing.GroupOrder();
    in.isShort = isShort;
    in.w = w;
    in.h = h;
    in.console = p.console;
    // The developer-networks row stands first only in a window narrow enough for the phone
    // layout; the desktop board leaves it out.
    int winW = u->winW.Get();
    DevOverlayOf overlay;
    if (u->app && u->app->devOverlay) overlay = u->app->devOverlay;
    if (winW > 0 && winW < 600 && devNetsShown(snap, set, overlay)) {
      in.dev = true;
      in.devExit = devExit(snap, set);
    }
    QFontMetricsF fm(face);
    in.measure = [fm](const std::string& t) { return static_cast<float>(fm.horizontalAdvance(QS(t))); };
    items->Set(routeRows(snap, in));
  });
  auto* list = kit::List<RouteRowItem>(
      nullptr, [items] { return items->Get(); }, [](const RouteRowItem& i) { return i.key(); },
      [u, p, items](const RouteRowItem& i, QWidget* parent) -> QWidget* {
        if (i.kind == "more") return MoreRow(*u, p, parent, items);
        return RouteRow(*u, p, parent, items, i.key());
      });
  list->setObjectName("routes-normal");
  if (isShort) {
    auto* scroll = new QScrollArea(v);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
  } else {
    // The box may be shorter than its rows, and cuts them at its bottom: the list keeps its own
    // height inside it (laid out by hand, so its rows never squeeze), and the box ignores that
    // height in the cell's layout.
    auto* clip = new QWidget(v);
    clip->setObjectName("routes-clip");
    list->setParent(clip);
    struct Fit : QObject {
      QWidget* box;
      QWidget* list;
      Fit(QWidget* b, QWidget* l) : QObject(b), box(b), list(l) {}
      bool eventFilter(QObject*, QEvent* e) override {
        // The box's size, and the list's own content changing its height.
        if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) {
          int h = list->hasHeightForWidth() ? list->heightForWidth(box->width()) : list->sizeHint().height();
          QRect want(0, 0, box->width(), std::max(h, 0));
          if (list->geometry() != want) list->setGeometry(want);
        }
        return false;
      }
    };
    auto* fit = new Fit(clip, list);
    clip->installEventFilter(fit);
    list->installEventFilter(fit);
    clip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    clip->setMinimumHeight(0);
    col->addWidget(clip, 1);
  }
  return v;
}

QWidget* RoutesCompact(UI& ui, const Pal& p, QWidget* parent, const std::string& form) {
  UI* u = &ui;
  CompactParts parts;
  parts.title = std::string(i18n::T("分组策略", "Route groups"));
  if (form == "strip") {
    parts.value = [u, p](QWidget* w, double) -> QWidget* {
      auto* chips = new QWidget(w);
      auto* l = new QHBoxLayout(chips);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(14);
      kit::Watch(chips, [u, p, chips, l] {
        auto snap = u->snap.Get();
        kit::Untracked([&] {
          kit::ClearLayout(l);
          for (const auto& r : proxiedRoutes(*snap)) {
            const app::NodeView* n = nodeNamed(*snap, r.Node);
            auto* chip = new QWidget(chips);
            auto* cl = new QHBoxLayout(chip);
            cl->setContentsMargins(0, 0, 0, 0);
            cl->setSpacing(5);
            cl->addWidget(controls::Swatch(chip, 8, p.routeColor(r.ID)));
            cl->addWidget(MakeText(chip, p, r.Name + " → " + (n ? (n->Display.empty() ? n->Name : n->Display) : "—"),
                                   {12.5, 400}, Fixed(p.ink2)));
            l->addWidget(chip);
          }
          l->addStretch(1);
          return 0;
        });
      });
      return chips;
    };
  } else {
    parts.value = [u, p](QWidget* w, double) -> QWidget* { return new ShareBar(*u, p, w); };
    parts.extras = [u, p](QWidget* w, QBoxLayout* into) {
      auto items = std::make_shared<kit::Signal<std::vector<CompactRouteItem>>>();
      auto* rows = kit::List<CompactRouteItem>(
          w, [items] { return items->Get(); }, [](const CompactRouteItem& i) { return i.id; },
          [p, items](const CompactRouteItem& i, QWidget* parent) { return CompactRow(p, parent, items, i.id); });
      rows->setObjectName("rows");
      kit::Watch(rows, [u, items] { items->Set(compactRouteItems(*u->snap.Get())); });
      into->addWidget(rows);
    };
  }
  return CompactWith(ui, p, parent, form, "routes", parts);
}

}  // namespace zorel::ui::home
