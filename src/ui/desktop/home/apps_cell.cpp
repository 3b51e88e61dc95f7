// The applications cell: the busiest applications now, with bars against the busiest one, and
// the live events under them with Pause and Resume.
#include <QBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/activity/show.h"
#include "ui/desktop/home/apps.h"
#include "ui/desktop/home/page.h"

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

using AppGet = std::function<app::AppRate()>;

// The applications a view lists, each row kept while its name stays.
QWidget* AppRows(UI& ui, QWidget* parent, std::function<std::vector<app::AppRate>(const Tick&)> source,
                 std::function<QWidget*(const std::string&, AppGet, QWidget*)> row, int gap, kit::ListMotion motion = {}) {
  // The list's callbacks and the watcher below run after this function has returned, so they share
  // ownership of items. The watcher writes the chosen applications into it and the list reads them
  // back, keyed by application name.
  auto items = std::make_shared<kit::Signal<std::vector<app::AppRate>>>();
  UI* u = &ui;
  auto* list = kit::List<app::AppRate>(
      parent, [items] { return items->Get(); }, [](const app::AppRate& a) { return a.App; },
      [items, row](const app::AppRate& a, QWidget* p) {
        std::string name = a.App;
        // A row outlives the tick it was built from, so it must not hold on to a's numbers. This
        // getter looks the application up by name in the current items each time it is called, and
        // gives an empty AppRate once the name has left the list.
        AppGet get = [items, name] {
          for (const auto& x : items->Get())
            if (x.App == name) return x;
          return app::AppRate{};
        };
        return row(name, get, p);
      },
      false, gap);
  kit::SetListMotion(list, motion);
  // Each run passes the whole tick through source, which decides which applications are listed and
  // in what order; nothing here sorts them.
  kit::Watch(list, [u, items, source] { items->Set(source(*u->tick.Get())); });
  return list;
}

// A thin bar showing one application's rate against the peak. The watcher works out the share and
// the route and stores them, and painting uses just those stored values, so a repaint never looks
// anything up.
class AppBar : public QWidget {
 public:
  AppBar(QWidget* parent, const Pal& p, AppGet get, std::function<int64_t()> peak, int width)
      : QWidget(parent), pal_(p), get_(std::move(get)), peak_(std::move(peak)) {
    setFixedSize(width, 3);
    // Mouse events go through to the widget underneath, so in the expanded view a click or hover
    // on the bar still reaches the row's button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      // The members are used here, not the constructor's parameters: those were moved from in the
      // initialiser list and are empty by now.
      auto a = get_();
      share_ = appShare(a.Down, peak_());
      route_ = a.Route;
      // Storing new values does not redraw a Qt widget; without this call the bar would keep its
      // old length and colour until something else repainted it.
      update();
    });
  }
  float share() const { return share_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    float r = pal_.r(2);
    g.setBrush(Q(pal_.hair));
    g.drawRoundedRect(QRectF(rect()), r, r);
    g.setBrush(Q(pal_.routeColor(route_)));
    // The cap belongs here because appShare limits its result from below but not from above. With
    // a rate of 100 and a peak of 400 the share is 25, which fills 14 px of a 56 px bar.
    g.drawRoundedRect(QRectF(0, 0, width() * std::min(share_, 100.0f) / 100.0f, height()), r, r);
  }

 private:
  Pal pal_;
  AppGet get_;
  std::function<int64_t()> peak_;
  float share_ = 0;
  std::string route_;
};

std::string Rate(int64_t down) { return controls::fmtBytes(down) + "/s"; }

std::string NoConns() {
  return std::string(i18n::T("现在没有经过 Zorel 的连接", "No connections through Zorel right now"));
}

std::function<int64_t()> Peak(UI& ui) {
  UI* u = &ui;
  // The peak is worked out anew on each call and covers all applications of the tick, not just the
  // listed ones, so a bar's length does not depend on how many rows a cell has room for.
  return [u] { return appsPeak(*u->tick.Get()); };
}

// Finds a route's display name in the current snapshot; an id that is not there gives an empty
// string.
std::string RouteName(UI& ui, const std::string& id) {
  for (const auto& r : ui.snap.Get()->Routes)
    if (r.ID == id) return r.Name;
  return "";
}

}  // namespace

// The one place that chooses between the frozen events and the live ones. Each event list in this
// cell reads through it, so one Pause holds the normal, compact and expanded forms alike. The
// result is a reference into the pause state or the tick, so use it at once and do not store it.
const std::vector<app::EventView>& ShownEvents(UI& ui) {
  const auto& paused = ui.home.paused.Get();
  // This tests whether a pause exists, not whether it holds events: pausing on an empty list still
  // counts as paused and shows an empty list.
  if (paused) return *paused;
  return ui.tick.Get()->Events;
}

QWidget* EventText(const Pal& p, QWidget* parent, const std::string& key, double size, const app::EventView& e, Color c) {
  auto* t = MakeText(parent, p, e.Text, {size, 400}, Fixed(c));
  t->setObjectName("event-text");
  // The text keeps its natural width, so in an event line the route beside it gets whatever room
  // is left.
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The match is made from the event's key, so the same event carries the same match in whichever
  // form of the cell shows it.
  Share(t, eventMatch(key));
  return t;
}

QWidget* EventLine(UI& ui, const Pal& p, QWidget* parent, const std::string& key, bool narrow, const app::EventView& e) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("event");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  Color c = e.Failed ? p.signal : p.ink2;
  // A narrow line is the text alone, without time or route. It is made directly and not through
  // EventText, so it carries no match.
  if (narrow) {
    auto* t = MakeText(w, p, e.Text, {11.5, 400}, Fixed(c));
    t->setMinimumWidth(0);
    row->addWidget(t, 1);
    return w;
  }
  auto* time = MakeText(w, p, eventClock(e.Time), {11.5, 400, true}, Fixed(p.faint));
  time->setFixedWidth(40);
  row->addWidget(time);
  row->addWidget(EventText(p, w, key, 11.5, e, c));
  auto* route = MakeText(
      w, p,
      [u, e] {
        std::string s = RouteName(*u, e.Route);
        if (!e.Node.empty()) s += " · " + e.Node;
        if (e.Failed) s += std::string(i18n::T(" · 失败", " · Failed"));
        return s;
      },
      {11.5, 400}, Fixed(p.mute));
  route->setMinimumWidth(0);
  row->addWidget(route, 1);
  return w;
}

QWidget* EventLines(UI& ui, const Pal& p, QWidget* parent, int limit, bool narrow, int gap) {
  // The callbacks below keep a plain pointer to the UI and their own copy of the palette. The UI
  // therefore has to outlive the list, while p may go away once this call returns.
  UI* u = &ui;
  auto items = std::make_shared<kit::Signal<std::vector<std::string>>>();
  // Each list needs a shelf of its own. A take drops whatever it does not show, so with a common
  // shelf a short list would remove events that a longer one still has to build.
  auto events = std::make_shared<EventShelf>();
  auto* list = kit::List<std::string>(
      parent, [items] { return items->Get(); }, [](const std::string& k) { return k; },
      [u, p, narrow, events](const std::string& key, QWidget* parent) -> QWidget* {
        return EventLine(*u, p, parent, key, narrow, events->at(key));
      },
      false, gap);
  // A new line comes in from 4 px above its place.
  kit::SetListMotion(list, {-4, false});
  // The order matters: take has filled the shelf before Set publishes the keys, so when the list
  // builds a line for a new key, at() finds its event. The other way round, the line would be
  // built from the empty event.
  kit::Watch(list, [u, items, events, limit] { items->Set(events->take(keyEvents(ShownEvents(*u)), limit)); });
  list->setObjectName("events");
  return list;
}

namespace {

// The newest events as their texts alone, 12 px in mute whatever their outcome: the compact
// cell's quiet tail.
QWidget* EventTexts(UI& ui, const Pal& p, QWidget* parent, int limit) {
  UI* u = &ui;
  auto items = std::make_shared<kit::Signal<std::vector<std::string>>>();
  auto events = std::make_shared<EventShelf>();
  auto* list = kit::List<std::string>(
      parent, [items] { return items->Get(); }, [](const std::string& k) { return k; },
      [p, events](const std::string& key, QWidget* parent) -> QWidget* {
        QWidget* t = EventText(p, parent, key, 12, events->at(key), p.mute);
        // Here the text is the whole row, so it takes the row's object name in place of the one
        // EventText gave it.
        t->setObjectName("event");
        // Cut with "…" rather than widening the narrow cell past its frame.
        t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        t->setMinimumWidth(0);
        return t;
      },
      false, 2);
  // Same path as in EventLines: shown events, keys, shelf, then the list. A pause therefore
  // freezes this tail too.
  kit::Watch(list, [u, items, events, limit] { items->Set(events->take(keyEvents(ShownEvents(*u)), limit)); });
  list->setObjectName("events");
  return list;
}

}  // namespace

QWidget* EventsFoot(UI& ui, const Pal& p, QWidget* parent, bool narrow) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("events-foot");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 6, 0, 0);
  row->setSpacing(12);
  if (narrow) {
    row->addStretch(1);
  } else {
    auto* state = MakeText(
        w, p,
        [u] {
          const Tick& t = *u->tick.Get();
          std::string s = Sprintf(i18n::T("%d 个连接 · ", "%d connections · "), static_cast<int>(t.Active));
          const auto& paused = u->home.paused.Get();
          if (!paused) return s + std::string(i18n::T("实时", "Live"));
          // The frozen list is compared with the live tick, so the number can change while the
          // lines stand still. If the newest frozen event is from 14:07:42 and the tick holds
          // events from 14:07:45, 14:07:44 and 14:07:42, it says 2 new.
          return s + Sprintf(i18n::T("已暂停 · %d 条新事件", "Paused · %d new"), newSincePause(*paused, t));
        },
        {11, 400}, Fixed(p.mute));
    state->setObjectName("events-state");
    state->setMinimumWidth(0);
    row->addWidget(state, 1);
  }
  // The link is rebuilt from a plain yes or no, since its word depends on whether a pause exists
  // and not on which events it holds.
  auto* pause = kit::Rebuild<bool>(
      w, [u] { return u->home.paused.Get().has_value(); },
      [u, p](QWidget* parent) -> QWidget* {
        bool paused = u->home.paused.Peek().has_value();
        auto* b = controls::Link(parent, p, paused ? std::string(i18n::T("继续", "Resume")) : std::string(i18n::T("暂停", "Pause")),
                                 [u] {
                                   // The state is read again at the click. Pausing stores the
                                   // tick's full event list, uncut by any limit, so that each view
                                   // can still take as many lines as it has room for; resuming
                                   // drops that list.
                                   if (u->home.paused.Peek()) u->home.paused.Set(std::nullopt);
                                   else u->home.paused.Set(u->tick.Peek()->Events);
                                 });
        b->setObjectName("pause");
        return b;
      });
  row->addWidget(pause);
  auto* log = controls::Link(w, p, std::string(i18n::T("完整日志 →", "Full log →")), [u] {
    // The tab is chosen before the page changes, so the activity page already stands on the logs
    // when it comes up.
    u->act.tab.Set("logs");
    u->page.Set("activity");
  });
  log->setObjectName("full-log");
  row->addWidget(log);
  return w;
}

QWidget* AppsNormal(UI& ui, const Pal& p, QWidget* parent, float w, float h) {
  bool narrow = w < 260;
  auto* v = new QWidget(parent);
  v->setObjectName("apps-normal");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(24, 14, 24, 18);
  col->setSpacing(0);
  col->addWidget(CellKicker(v, p, "apps", std::string(i18n::T("连接", "Connections"))));
  col->addSpacing(8);
  UI* u = &ui;
  auto* none = MakeText(v, p, NoConns(), {12, 400}, Fixed(p.mute));
  col->addWidget(none);
  // This hint follows the live tick even during a pause, because the application rows are never
  // frozen.
  kit::Watch(none, [u, none] { none->setVisible(u->tick.Get()->Apps.empty()); });
  // Both this count and the event limit below are fixed when the cell is built; another height
  // takes effect by building the cell again.
  size_t n = normalAppCount(h);
  auto peak = Peak(ui);
  col->addWidget(AppRows(
      ui, v,
      [n](const Tick& t) {
        // The smaller of the two counts keeps the end iterator inside the vector when the tick has
        // fewer applications than the cell has rows.
        return std::vector<app::AppRate>(t.Apps.begin(), t.Apps.begin() + static_cast<long>(std::min(n, t.Apps.size())));
      },
      [p, narrow, peak](const std::string& name, AppGet get, QWidget* parent) -> QWidget* {
        auto* r = new QWidget(parent);
        r->setObjectName(QS("app-" + name));
        auto* row = new QHBoxLayout(r);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // The name and its host stand closer together than the row's parts.
        auto* who = new QHBoxLayout();
        who->setContentsMargins(0, 0, 0, 0);
        who->setSpacing(6);
        auto* nm = MakeText(r, p, name, {12, 400}, Fixed(p.ink));
        nm->setObjectName("name");
        // The name carries the same match here, in the compact form and in the expanded one; that
        // is what ties the three together for the flight between them.
        Share(nm, appMatch(name));
        nm->setMaximumWidth(110);
        who->addWidget(nm);
        if (!narrow) {
          auto* host = MakeText(r, p, [get] { return get().Host; }, {12, 400}, Fixed(p.mute));
          host->setObjectName("host");
          host->setMinimumWidth(0);
          who->addWidget(host, 1);
        } else {
          // The stretch stands in for the missing host text, keeping the name at the left and the
          // rate at the right edge.
          who->addStretch(1);
        }
        row->addLayout(who, 1);
        if (!narrow) row->addWidget(new AppBar(r, p, get, peak, 56));
        auto* rate = MakeText(r, p, [get] { return Rate(get().Down); }, {12, 400, true}, Fixed(p.ink2));
        // A fixed width keeps the right-aligned rates in one column and stops the rest of the row
        // from shifting as the digits change.
        rate->setFixedWidth(64);
        rate->setAlign(Qt::AlignRight | Qt::AlignVCenter);
        Share(rate, rateMatch(name));
        row->addWidget(rate);
        return r;
      },
      4, {0, true}));
  struct Dashed : QWidget {
    Color c;
    Dashed(QWidget* parent, Color color) : QWidget(parent), c(color) { setFixedHeight(1); }
    void paintEvent(QPaintEvent*) override {
      QPainter g(this);
      QPen pen(Q(c), 1, Qt::DashLine);
      g.setPen(pen);
      g.drawLine(0, 0, width(), 0);
    }
  };
  col->addSpacing(7);
  col->addWidget(new Dashed(v, p.hair));
  col->addSpacing(6);
  auto* events = new QWidget(v);
  auto* el = new QVBoxLayout(events);
  el->setContentsMargins(0, 0, 0, 0);
  el->setSpacing(5);
  auto* quiet = MakeText(events, p, std::string(i18n::T("没有经过 Zorel 的流量", "No traffic through Zorel")), {11.5, 400},
                         Fixed(p.mute));
  el->addWidget(quiet);
  // Unlike the hint above, this one follows the shown events: paused on an empty list, it stays
  // visible even while new events arrive.
  kit::Watch(quiet, [u, quiet] { quiet->setVisible(ShownEvents(*u).empty()); });
  // For a cell 190 high the limit is (190 - 125) / 20 = 3.25, cut to 3 lines; below 145 it is 1,
  // and from 245 up it is 6.
  el->addWidget(EventLines(ui, p, events, eventLimit(h), narrow, 5));
  el->addStretch(1);
  events->setMinimumHeight(0);
  // The events take all spare height, which holds the foot at the bottom of the cell.
  col->addWidget(events, 1);
  col->addWidget(EventsFoot(ui, p, v, narrow));
  return v;
}

QWidget* AppsCompact(UI& ui, const Pal& p, QWidget* parent, const std::string& form) {
  UI* u = &ui;
  // The parts are mostly functions that CompactWith receives, so they capture the palette by value
  // and read the tick when they run, not now.
  CompactParts parts;
  parts.title = std::string(i18n::T("连接", "Connections"));
  parts.value = [u, p](QWidget* w, double size) -> QWidget* {
    auto* t = MakeText(
        w, p, [u] { return u->tick.Get()->Apps.empty() ? std::string("—") : u->tick.Get()->Apps.front().App; },
        {size, 600, false, 0, true}, Fixed(p.ink));
    t->setObjectName("top-app");
    t->setMinimumWidth(0);
    // The first application's name flies into its row.
    kit::Watch(t, [t, u] {
      const auto& apps = u->tick.Get()->Apps;
      Share(t, apps.empty() ? std::string() : appMatch(apps.front().App));
    });
    return t;
  };
  parts.sub = [u] {
    const Tick& t = *u->tick.Get();
    std::string conns = Sprintf(i18n::T("共 %d 个连接", "%d connections"), static_cast<int>(t.Active));
    // This return must come before front() is used below, which is undefined on an empty vector.
    if (t.Apps.empty()) return conns;
    return Rate(t.Apps.front().Down) + " · " + conns;
  };
  parts.extras = [u, p](QWidget* w, QBoxLayout* into) {
    into->addWidget(AppRows(
        *u, w,
        [](const Tick& t) {
          std::vector<app::AppRate> out;
          // Starts at 1 because the first application is already the cell's large value. Five
          // applications give rows for the second and third; a single one gives no rows.
          for (size_t i = 1; i < t.Apps.size() && i < 3; ++i) out.push_back(t.Apps[i]);
          return out;
        },
        [p](const std::string& name, AppGet get, QWidget* parent) -> QWidget* {
          auto* r = new QWidget(parent);
          r->setObjectName(QS("app-" + name));
          auto* row = new QHBoxLayout(r);
          row->setContentsMargins(0, 0, 0, 0);
          row->setSpacing(8);
          auto* nm = MakeText(r, p, name, {12, 400}, Fixed(p.ink2));
          Share(nm, appMatch(name));
          nm->setMinimumWidth(0);
          row->addWidget(nm, 0);
          auto* rate = MakeText(r, p, [get] { return Rate(get().Down); }, {12, 400, true}, Fixed(p.mute));
          Share(rate, rateMatch(name));
          row->addWidget(rate);
          row->addStretch(1);
          return r;
        },
        0));
    into->addWidget(EventTexts(*u, p, w, 3));
  };
  return CompactWith(ui, p, parent, form, "apps", parts);
}

QWidget* AppsExpanded(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* v = new QWidget(parent);
  v->setObjectName("apps-expanded");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* all = controls::Btn(v, p, std::string(i18n::T("在活动中查看 →", "View in Activity →")));
  all->setObjectName("view-activity");
  QObject::connect(all, &QAbstractButton::clicked, all, [u] {
    // The filter is reset before the page changes, so the activity page comes up with all
    // connections.
    showAllConns(*u);
    u->page.Set("activity");
  });
  col->addWidget(DetailHead(ui, p, v, "apps", std::string(i18n::T("连接", "Connections")),
                            std::string(i18n::T("应用与实时事件", "Apps and live events")), all));
  auto* scroll = new QScrollArea(v);
  scroll->setObjectName("apps-x");
  scroll->setFrameShape(QFrame::NoFrame);
  // The body follows the viewport's width. Without this it would keep its own preferred size, and
  // with the horizontal bar switched off any part beyond the edge could not be scrolled to.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  // Made without a parent, since setWidget below hands it to the scroll area, which then owns it.
  auto* body = new QWidget;
  auto* bl = new QVBoxLayout(body);
  // The rows reach 6 px past the text on both sides, so their hover fill frames the text;
  // everything else keeps the 24-px side padding.
  bl->setContentsMargins(18, 14, 18, 18);
  bl->setSpacing(0);
  auto* head = new QVBoxLayout();
  // These 6 px and the body's 18 make the 24 px at which the text inside the rows starts too.
  head->setContentsMargins(6, 0, 6, 0);
  head->addWidget(controls::Kicker(body, p, std::string(i18n::T("谁在用", "Who's using it"))));
  bl->addLayout(head);
  auto peak = Peak(ui);
  bl->addWidget(AppRows(
      ui, body, [](const Tick& t) { return t.Apps; },
      [u, p, peak](const std::string& name, AppGet get, QWidget* parent) -> QWidget* {
        auto* b = new Button(parent);
        b->setObjectName(QS("app-" + name));
        // The button's words are separate child widgets, so it needs a name of its own for
        // assistive tools.
        b->setAccessibleName(QS(name));
        b->hasHover = true;
        b->hover.fill = Fixed(p.hover);
        b->rest.radius = b->hover.radius = p.r(6);
        b->ring = [p] { return p.accLine(); };
        auto* row = b->row(14, QMargins(6, 11, 6, 11));
        RowLine(b, p.hair2);
        auto* nm = MakeText(b, p, name, {15, 700}, Fixed(p.ink));
        Share(nm, appMatch(name));
        nm->setObjectName("name");
        // The same width in each row makes the hosts start in one column; the tip gives the full
        // name where it does not fit.
        nm->setFixedWidth(160);
        nm->setWrap(0);
        kit::SetTip(nm, name);
        row->addWidget(nm);
        auto* host = MakeText(b, p, [get] { return get().Host; }, {12, 400}, Fixed(p.mute));
        host->setMinimumWidth(0);
        row->addWidget(host, 1);
        row->addWidget(new AppBar(b, p, get, peak, 100));
        auto* rate = MakeText(b, p, [get] { return Rate(get().Down); }, {12, 400, true}, Fixed(p.ink));
        rate->setFixedWidth(80);
        rate->setAlign(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(rate);
        auto* conns = MakeText(b, p, [get] { return Sprintf(i18n::T("%d 连接", "%d conns"), static_cast<int>(get().Conns)); },
                               {12, 400}, Fixed(p.mute));
        conns->setMinimumWidth(54);
        row->addWidget(conns);
        row->addWidget(MakeText(b, p, "›", {13, 400}, Fixed(p.mute)));
        // The name is captured, not a position, so a click still opens the right connections after
        // the rows have changed order. The filter is set before the page is switched.
        QObject::connect(b, &QAbstractButton::clicked, b, [u, name] {
          showConnsOf(*u, "app", name);
          u->page.Set("activity");
        });
        b->follow();
        return b;
      },
      0));
  auto* tail = new QVBoxLayout();
  tail->setContentsMargins(6, 0, 6, 0);
  tail->setSpacing(0);
  auto* none = MakeText(body, p, NoConns(), {12.5, 400}, Fixed(p.mute));
  none->setContentsMargins(0, 20, 0, 20);
  tail->addWidget(none);
  kit::Watch(none, [u, none] { none->setVisible(u->tick.Get()->Apps.empty()); });
  tail->addSpacing(22);
  tail->addWidget(controls::Kicker(body, p, std::string(i18n::T("实时事件", "Live events"))));
  tail->addSpacing(8);
  // A limit of -1 takes every shown event, as this list can scroll, and the lines always have
  // their time and route. The next line replaces the object name that EventLines set.
  auto* events = EventLines(ui, p, body, -1, false, 7);
  events->setObjectName("events-x");
  tail->addWidget(events);
  bl->addLayout(tail);
  bl->addStretch(1);
  scroll->setWidget(body);
  // This has to come after setWidget, which turns the body's background fill on; set earlier, it
  // would be undone.
  body->setAutoFillBackground(false);
  col->addWidget(scroll, 1);
  // The foot sits outside the scroll area, so Pause and the log link stay in reach wherever the
  // list is scrolled.
  auto* foot = new QWidget(v);
  auto* fl = new QVBoxLayout(foot);
  fl->setContentsMargins(24, 0, 24, 14);
  fl->addWidget(EventsFoot(ui, p, foot, false));
  col->addWidget(foot);
  return v;
}

}  // namespace zorel::ui::home
