// The faces of the phone board's cells: folded, squeezed into a band, open with its drag grab;
// the cell head and the route-group line they share; the map's speed badge; the routes
// cell's selected group.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/hero.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/model.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/home/board.h"

namespace zorel::ui {

using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using controls::Text;
using theme::Color;

namespace {

// The Fixed width policy holds the kicker at its own text width, so in a band the free width goes
// to the value line beside it and in a head to whatever follows the title.
QWidget* Kick(QWidget* parent, const Pal& p, const std::string& text) {
  auto* k = home::CellKicker(parent, p, text);
  k->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return k;
}

// A value line of a band: 13 px, one line cut with "…", taking the free width.
Text* ValueLine(QWidget* parent, const Pal& p, TextFn text, Color c) {
  auto* t = MakeText(parent, p, std::move(text), {13, 400}, Fixed(c));
  // With no minimum and the Ignored policy the layout disregards the text's natural width, so a
  // long event text is cut inside the band and cannot push the row wider than the cell.
  t->setMinimumWidth(0);
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return t;
}

// Makes the bare named container that the faces here build their layouts in; the object name
// carries the cell id or face, such as "strip-apps" or "open-routes".
QWidget* Filling(QWidget* parent, const std::string& name) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS(name));
  return w;
}

// Both translations are format strings, so each must keep exactly one %d: 3 gives "3 groups".
std::string Groups(int n) { return Sprintf(i18n::T("%d 组", "%d groups"), n); }

}  // namespace

// ---- bands ----

QWidget* phoneStrip(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& kind) {
  // The hero draws its own band from the kind. Of the cells handled below, just the events cell
  // looks at the kind; apps and routes show the same band for "mini" and "strip".
  if (id == "hero") return phoneHeroStrip(ui, p, parent, kind);
  auto* w = Filling(parent, "strip-" + id);
  // Any other id, the map among them, gets an empty named widget without a layout, so callers
  // still receive a widget they can place.
  if (id != "apps" && id != "routes" && id != "events") return w;
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(8);
  UI* u = &ui;
  if (id == "apps") {
    row->addWidget(Kick(w, p, std::string(i18n::T("谁在用", "Who's using it"))));
    // The text is a function that reads the tick signal, so the number follows new ticks while the
    // band itself stays in place.
    row->addWidget(ValueLine(w, p, [u] { return std::to_string(u->tick.Get()->Active); }, p.ink), 1);
  } else if (id == "routes") {
    row->addWidget(Kick(w, p, std::string(i18n::T("分组策略", "Route groups"))));
    row->addWidget(ValueLine(w, p, [u] { return Groups(phoneBoardGroups(*u)); }, p.mute), 1);
  } else {
    row->addWidget(Kick(w, p, std::string(i18n::T("刚刚", "Just now"))));
    // A "strip" has room for the first shown event. Other kinds show the title alone, and the
    // stretch then takes the place of the value line so the title stays at the left.
    if (kind == "strip") {
      row->addWidget(ValueLine(
                         w, p,
                         [u] {
                           const auto& ev = home::ShownEvents(*u);
                           // With no events front() would be undefined, so an empty list gives an
                           // empty line.
                           return ev.empty() ? std::string() : ev.front().Text;
                         },
                         p.ink2),
                     1);
    } else {
      row->addStretch(1);
    }
  }
  return w;
}

// ---- heads and lines ----

QWidget* phoneCellHead(QWidget* parent, const Pal& p, const std::string& title,
                       std::function<void(QWidget*, QHBoxLayout*)> trailing) {
  auto* w = new QWidget(parent);
  w->setObjectName("cell-head");
  // phoneRoutesNormal subtracts this same 40 when it works out how many lines fit, so the two
  // numbers must change together. The 14 px top margin leaves 26 px for the content.
  w->setFixedHeight(40);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 14, 16, 0);
  row->setSpacing(8);
  row->setAlignment(Qt::AlignTop);
  row->addWidget(Kick(w, p, title), 0, Qt::AlignTop);
  // A trailing callback has to add its own stretch, as the routes head does between its count and
  // its button; the head adds one just when there is no callback.
  if (trailing) trailing(w, row);
  else row->addStretch(1);
  return w;
}

QWidget* phoneGroupLine(QWidget* parent, const Pal& p, const std::string& name,
                        std::function<void(QWidget*, QHBoxLayout*)> trailing, Color colour) {
  auto* w = new QWidget(parent);
  // The line height is also the divisor in phoneRoutesNormal's line count; a taller line here
  // without a change there would let the last lines run out of the cell.
  w->setFixedHeight(38);
  w->setAccessibleName(QS(name));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(12);
  row->addWidget(controls::Swatch(w, 10, colour), 0, Qt::AlignVCenter);
  auto* nm = MakeText(w, p, name, {15, 600}, Fixed(p.ink));
  nm->setObjectName("name");
  nm->setMinimumWidth(0);
  // The name gets at most 170 px, so a long group name is clipped and leaves the remaining width
  // to the exit in the trailing part.
  nm->setMaximumWidth(170);
  controls::CellClip(nm, name);
  row->addWidget(nm, 0, Qt::AlignVCenter);
  auto* end = new QWidget(w);
  end->setObjectName("trail");
  end->setMinimumWidth(1);  // 0 would leave the layout's minimum in force
  end->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* el = new QHBoxLayout(end);
  el->setContentsMargins(0, 0, 0, 0);
  el->setSpacing(8);
  // The stretch comes before the trailing content, which pushes that content against the line's
  // right edge.
  el->addStretch(1);
  if (trailing) trailing(end, el);
  row->addWidget(end, 1);
  return w;
}

// The developer line counts against max. With max 4, dev shown and five groups the result is "dev"
// and the first three groups; with max 1 it is "dev" alone. A max of zero or less, from a very low
// cell, gives no lines.
std::vector<std::string> phoneRouteLines(const std::vector<app::RouteView>& groups, bool dev, int max) {
  std::vector<std::string> out;
  if (max <= 0) return out;
  if (dev) out.push_back("dev");
  for (const auto& g : groups) {
    if (static_cast<int>(out.size()) >= max) break;
    // The prefix keeps a group whose id is "dev" apart from the developer line. The list's build
    // callback strips these two characters again to get the id.
    out.push_back("g:" + g.ID);
  }
  return out;
}

namespace {

// Dims a line to 0.4 while dim() holds, with the board's motion.
void DimWhile(QWidget* w, std::function<bool()> dim) {
  auto* fx = new QGraphicsOpacityEffect(w);
  fx->setOpacity(1);
  // The effect starts disabled, so a line at full opacity is painted directly and not through the
  // effect's offscreen rendering.
  fx->setEnabled(false);
  w->setGraphicsEffect(fx);
  // The pointer is shared so that each run of the watcher can reach the animation the previous run
  // started; the QPointer turns null by itself once that animation is deleted.
  auto anim = std::make_shared<QPointer<QVariantAnimation>>();
  kit::Watch(w, [w, fx, dim, anim] {
    // dim() is read outside Untracked, so what it reads makes the watcher run again; the animation
    // work below adds no dependencies of its own.
    bool d = dim();
    kit::Untracked([&] {
      double to = d ? 0.4 : 1.0;
      // A change in mid-motion continues from the current opacity: a line fading out that has
      // reached 0.7 goes back from 0.7 to 1 without a jump. A disabled effect counts as 1,
      // whatever opacity it last held.
      double from = fx->isEnabled() ? fx->opacity() : 1.0;
      // The old animation is stopped first, since otherwise two animations would write to the same
      // effect in turn.
      if (*anim) (*anim)->stop();
      // On the first run of an undimmed line both values are 1, so no animation starts and the
      // effect stays disabled.
      if (std::abs(from - to) < 1e-3) return 0;
      fx->setEnabled(true);
      *anim = kit::Animate(w, from, to, kit::kSmoothMs, kit::Smooth(), [fx, to](double v) {
        fx->setOpacity(v);
        // The animation reports its start value at once, so only a lift back to full
        // opacity that has arrived turns the effect off.
        if (to >= 0.999 && v >= 0.999) fx->setEnabled(false);
      });
      // When no animation comes back, the end state is applied at once: opacity 0.4 with the
      // effect on, or 1 with it off.
      if (!*anim) {
        fx->setOpacity(to);
        fx->setEnabled(to < 0.999);
      }
      return 0;
    });
  });
}

}  // namespace

QWidget* phoneRoutesNormal(UI& ui, const Pal& p, QWidget* parent, PhoneRect r) {
  UI* u = &ui;
  auto* w = Filling(parent, "routes-normal");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(phoneCellHead(w, p, std::string(i18n::T("分组策略", "Route groups")), [u, p](QWidget* h, QHBoxLayout* into) {
    auto* count = MakeText(h, p, [u] { return Groups(phoneBoardGroups(*u)); }, {12, 400}, Fixed(p.faint));
    count->setObjectName("groups-count");
    into->addWidget(count, 0, Qt::AlignTop);
    into->addStretch(1);
    // The button reaches up over the head's top padding and into the cell's right margin, so
    // its 40 px stand in the 40-px head without being cut.
    phoneOverhang(into, phoneAddRuleButton(*u, p, h), QMargins(0, 14, 8, 0), 0, Qt::AlignTop);
  }));
  // Whole lines that fit under the 40-px head: a height of 200 leaves 160, and 160 / 38 is 4.2, so
  // 4 lines. The cast drops the fraction, so no line is cut at the bottom.
  int max = static_cast<int>((r.H - 40) / 38);
  // Shared between the list's two callbacks: the first refills it with the views behind the keys,
  // and the second reads the name for a new line from it.
  auto groups = std::make_shared<std::map<std::string, app::RouteView>>();
  // What each group's exit shows: the group's view and its node's test, found in one pass over
  // the nodes; an exit is built again only when its own entry changed.
  kit::Memo<std::map<std::string, std::string>>* exits = nullptr;
  // The memo has to exist before the list is created, because the list's build callback copies the
  // pointer when it is made.
  kit::Build(w, [&] {
    exits = kit::MakeMemo<std::map<std::string, std::string>>([u] {
      auto snap = u->snap.Get();
      home::NodeFinder nodes(*snap);
      std::map<std::string, std::string> out;
      for (const auto& g : snap->Routes) {
        std::string k = app::ToJson(g).dump();
        if (const app::NodeView* n = nodes.find(g.Node)) {
          // The entry is used just for comparison and never parsed. Of the history it holds the
          // length alone, so a new exit is built when the number of entries changes.
          k += Sprintf("|%d|%d|%d|%d|", n->Delay, static_cast<int>(n->Tested), static_cast<int>(n->Refused),
                       static_cast<int64_t>(n->History.size()));
          if (auto t = n->Routes.find(g.ID); t != n->Routes.end()) k += speed::ToJson(t->second).dump();
        }
        // Assignment lets the last route with a repeated id win, the same choice the exit's lookup
        // makes further down.
        out["g:" + g.ID] = std::move(k);
      }
      return out;
    });
  });
  auto* lines = kit::List<std::string>(
      w,
      [u, max, groups] {
        bool dev = u->tick.Get()->Active > 0 &&
                   home::devNetsShown(*u->snap.Get(), u->shownSettings(), u->app ? u->app->devOverlay : nullptr);
        auto shown = phoneGroupsShown(*u);
        groups->clear();
        for (const auto& g : shown) (*groups)["g:" + g.ID] = g;
        return phoneRouteLines(shown, dev, max);
      },
      [](const std::string& k) { return k; },
      [u, p, groups, exits](const std::string& key, QWidget* parent) -> QWidget* {
        if (key == "dev") {
          auto* line = phoneGroupLine(
              parent, p, std::string(i18n::T("开发者网络", "Developer networks")),
              [u, p](QWidget* end, QHBoxLayout* into) {
                auto* t = MakeText(
                    end, p,
                    [u] {
                      std::string e = home::devExit(*u->snap.Get(), u->shownSettings());
                      return e.empty() ? std::string(i18n::T("直接连接", "Direct")) : e;
                    },
                    {13, 400}, Fixed(p.mute));
                t->setMinimumWidth(0);
                into->addWidget(t, 0, Qt::AlignVCenter);
              },
              p.faint);
          line->setObjectName("dev");
          if (auto* nm = line->findChild<Text*>("name")) nm->setColor(Fixed(p.faint));
          return line;
        }
        std::string id = key.substr(2);
        app::RouteView first = (*groups)[key];
        auto* line = phoneGroupLine(
            parent, p, first.Name,
            [u, p, exits, key](QWidget* end, QHBoxLayout* into) {
              // The exit follows the group's view; the line itself stays.
              into->addWidget(kit::Rebuild<std::string>(
                                  end,
                                  [exits, key] {
                                    const auto& all = exits->Get();
                                    auto it = all.find(key);
                                    return it == all.end() ? std::string() : it->second;
                                  },
                                  [u, p, key](QWidget* host) -> QWidget* {
                                    // From the snapshot itself: the list's own copy may be a
                                    // turn behind.
                                    const app::RouteView* found = nullptr;
                                    // Peek reads the snapshot without tracking it, so the exit is
                                    // rebuilt through its entry in the memo and not on every
                                    // snapshot. A group that has gone yields an empty entry and no
                                    // exit.
                                    for (const auto& g : u->snap.Peek()->Routes)
                                      if ("g:" + g.ID == key) found = &g;  // the last "default" counts
                                    if (!found) return nullptr;
                                    return phoneGroupExit(*u, p, host, *found);
                                  }),
                              0, Qt::AlignVCenter);
            },
            p.routeColor(id));
        line->setObjectName(QS(key));
        DimWhile(line, [u, id] { return routesview::dimmed(u->snap.Get()->Mode, id); });
        return line;
      });
  lines->setObjectName("route-lines");
  col->addWidget(lines);
  col->addStretch(1);
  return w;
}

QWidget* phoneAppsNormal(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = Filling(parent, "apps-normal");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(phoneCellHead(w, p, std::string(i18n::T("谁在用", "Who's using it"))));
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 0, 16, 0);
  body->setSpacing(4);
  auto* big = new QHBoxLayout;
  big->setSpacing(0);
  auto* n = MakeText(w, p, [u] { return std::to_string(u->tick.Get()->Active); }, {24, 700, true}, Fixed(p.ink));
  n->setObjectName("active");
  big->addWidget(n, 0, Qt::AlignBottom);
  auto* word = MakeText(w, p, std::string(i18n::T(" 个连接", " connections")), {13, 400, true}, Fixed(p.mute));
  word->setMinimumWidth(0);
  big->addWidget(word, 1, Qt::AlignBottom);
  body->addLayout(big);
  auto* top = MakeText(
      w, p,
      [u] {
        const auto& apps = u->tick.Get()->Apps;
        if (apps.empty()) return std::string(i18n::T("现在没人在用", "Nobody right now"));
        return apps.front().App + " · " + controls::fmtBytes(apps.front().Down) + "/s";
      },
      {13, 400}, Fixed(p.mute));
  top->setObjectName("top-app");
  top->setMinimumWidth(0);
  top->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  body->addWidget(top);
  col->addLayout(body);
  col->addStretch(1);
  return w;
}

QWidget* phoneEventsNormal(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = Filling(parent, "events-normal");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(phoneCellHead(w, p, std::string(i18n::T("刚刚", "Just now"))));
  struct Shown {
    std::vector<app::EventView> first;
    bool operator==(const Shown&) const = default;
  };
  auto* lines = kit::Rebuild<Shown>(
      w,
      [u] {
        // Only copies of the first two events are compared, so a change further down the list does
        // not rebuild the lines.
        const auto& ev = home::ShownEvents(*u);
        return Shown{std::vector<app::EventView>(ev.begin(), ev.begin() + static_cast<long>(std::min<size_t>(2, ev.size())))};
      },
      [u, p](QWidget* host) -> QWidget* {
        auto* box = new QWidget(host);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(16, 0, 16, 0);
        l->setSpacing(4);
        // Read untracked, because the function above already decides when to rebuild; a tracked
        // read here could add rebuilds for events that are not shown.
        const auto& ev = kit::Untracked([&]() -> const std::vector<app::EventView>& { return home::ShownEvents(*u); });
        if (ev.empty()) {
          auto* none = MakeText(box, p, std::string(i18n::T("没有经过 Zorel 的流量", "No traffic through Zorel")), {13, 400},
                                Fixed(p.mute));
          none->setWrap(2);
          l->addWidget(none);
          return box;
        }
        for (size_t i = 0; i < ev.size() && i < 2; ++i) {
          const auto& e = ev[i];
          auto* t = MakeText(box, p, e.Text, {13, 400}, Fixed(e.Failed ? p.signal : p.ink2));
          t->setObjectName(QS("event-" + std::to_string(i)));
          t->setMinimumWidth(0);
          t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          kit::SetTip(t, phoneClock(e.Time) + " " + e.Text);
          l->addWidget(t);
        }
        return box;
      });
  col->addWidget(lines);
  col->addStretch(1);
  return w;
}

QWidget* phoneCellNormal(UI& ui, const Pal& p, QWidget* parent, const std::string& id, PhoneRect r) {
  if (id == "map") return home::AnaCell(ui, p, parent, "normal", r.W, r.H);
  if (id == "routes") return phoneRoutesNormal(ui, p, parent, r);
  if (id == "apps") return phoneAppsNormal(ui, p, parent);
  if (id == "events") return phoneEventsNormal(ui, p, parent);
  // The hero is the fallback for any unknown id, in line with phoneCellName.
  return phoneHeroNormal(ui, p, parent, r.W);
}

// ---- the open frame and its grab ----

namespace {

// The grab: dragged along the vertical axis, it settles back when let go; a drop more than
// 300 px down folds the board.
class Grab : public QWidget {
 public:
  Grab(UI& ui, const Pal& p, QWidget* parent, float w) : QWidget(parent), ui_(ui) {
    setObjectName("grab");
    kit::SetRole(this, QAccessible::NoRole);
    // The grab covers the top 14 px except the rightmost 64, which stay free for the face beneath.
    // The handle is centred on the full cell width: for w = 360 the grab is 296 wide and the
    // handle runs from 162 to 198.
    setGeometry(0, 0, std::max(0, static_cast<int>(std::lround(w)) - 64), 14);
    setCursor(Qt::OpenHandCursor);
    auto* handle = new controls::Box(this);
    handle->setObjectName("grab-handle");
    handle->setAttribute(Qt::WA_TransparentForMouseEvents);
    Color ink = p.ink;
    handle->look.fill = Fixed(theme::Alpha(ink, 0.18));
    handle->look.radius = 2;
    handle->setGeometry(static_cast<int>(std::lround(w / 2 - 18)), 5, 36, 4);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Global coordinates are needed because the grab moves under the pointer; positions local to
    // the widget would shift with every move and distort the distance.
    startY_ = e->globalPosition().y();
    rest_ = pos();
    held_ = true;
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!held_) return;
    float dy = static_cast<float>(e->globalPosition().y() - startY_);
    // A movement of up to 2 px does not count as a drag, so a plain press leaves the flag alone.
    // Once set, it stays until the release.
    if (!ui_.phone.dragging.Peek() && std::abs(dy) > 2) ui_.phone.dragging.Set(true);
    move(rest_.x(), rest_.y() + static_cast<int>(std::lround(dy)));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!held_) return;
    held_ = false;
    float dy = static_cast<float>(e->globalPosition().y() - startY_);
    // The position and the drag flag are restored before the fold, so the board folds from a
    // settled state. A drop at exactly 300 px does not fold; 301 does.
    move(rest_);
    ui_.phone.dragging.Set(false);
    if (phoneGrabFolds(dy)) phoneFold(ui_);
  }

 private:
  UI& ui_;
  double startY_ = 0;
  QPoint rest_;
  bool held_ = false;
};

}  // namespace

QWidget* phoneCellGrab(UI& ui, const Pal& p, QWidget* parent, float w) { return new Grab(ui, p, parent, w); }

QWidget* phoneCellExpanded(UI& ui, const Pal& p, QWidget* parent, const std::string& id, float w) {
  auto* frame = Filling(parent, "open-" + id);
  auto* l = new QVBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  QWidget* face = nullptr;
  if (id == "apps") face = phoneAppsExpanded(ui, p, frame);
  else if (id == "events") face = phoneEventsExpanded(ui, p, frame);
  else if (id == "routes") face = phoneRoutesExpanded(ui, p, frame, w);
  else face = home::HeroExpanded(ui, p, frame, w);
  l->addWidget(face, 1);
  // The grab is placed by its own geometry and not by the layout, so it lies over the top of the
  // face without taking height from it.
  auto* grab = phoneCellGrab(ui, p, frame, w);
  grab->raise();
  return frame;
}

// ---- the selected group ----

std::string phoneGroupSel(UI& ui) {
  std::string id = ui.home.sub.Get();
  // This returns before the snapshot is read, so a caller with no group selected does not depend
  // on snapshot changes here.
  if (id.empty()) return "";
  auto snap = ui.snap.Get();
  for (const auto& r : snap->Routes)
    if (r.ID == id) return id;
  // Here "g:" is part of an inner group's own id, unlike the list keys above, where it is put in
  // front of a route's id. When neither lookup finds the group the result is "", while home.sub
  // itself is left as it is.
  if (id.rfind("g:", 0) == 0) {
    auto groups = imported::groupsOf(snap);
    if (groups && imported::innerGroup(imported::innerGroups(*groups), id)) return id;
  }
  return "";
}

}  // namespace zorel::ui
