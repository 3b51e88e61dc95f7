// The traffic analysis panel: totals, the range, the traffic by group and the busiest sites.
// The usage of the range is fetched off the GUI thread, one fetch at a time, once a second
// while the panel is shown and at once when the range changes.
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/controls/format.h"
#include "ui/controls/widgets.h"
#include "ui/kit/access.h"
#include "ui/kit/qt.h"
#include "ui/kit/tip.h"
#include "ui/pages/home/analysis.h"
#include "ui/pages/home/page.h"

namespace zorel::ui::home {

using controls::Button;
using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using theme::Color;
using theme::Pal;

namespace {

// Reads through Get, so a watch or text getter that calls this runs again when the range changes.
// Code that must not follow the range uses Peek instead.
int Rng(UI& ui) { return rangeIndex(ui.home.anaRng.Get()); }

// Keeps anaSpent filled for as long as owner lives: the timer and the watch both belong to it, so
// deleting the panel ends the asking. Without a spent action neither is set up, and the panel
// shows whatever anaSpent already holds.
void AskSpent(UI& ui, QWidget* owner) {
  if (!ui.app || !ui.app->spent) return;
  UI* u = &ui;
  auto actions = ui.app;
  auto fetch = [u, actions] {
    // The range is read here and captured by value, so the fetching function needs no access to
    // the window's state.
    int rng = rangeIndex(u->home.anaRng.Peek());
    // A fetch still running makes this one wait for the next second.
    u->call<app::Spent>(
        "spent:home", [actions, rng](const Context&) { return actions->spent(rangeOf(rng), 8); },
        [u](app::Spent s) {
          // The range may have changed while the fetch ran. If range 1 was asked for and the user
          // has since picked 3, the answer is dropped and anaSpent stays as it was until a fetch
          // for range 3 returns.
          if (keepFetched(s, rangeIndex(u->home.anaRng.Peek()))) u->home.anaSpent.Set(std::move(s));
        });
  };
  auto* timer = new QTimer(owner);
  timer->setInterval(1000);
  QObject::connect(timer, &QTimer::timeout, owner, fetch);
  timer->start();
  kit::Watch(owner, [u, fetch] {
    (void)u->home.anaRng.Get();
    // Only the range read above should start this watch again, so whatever fetch reads is kept out
    // of its dependencies. Untracked hands back its callable's value, hence the dummy 0.
    kit::Untracked([&] {
      fetch();
      return 0;
    });
  });
}

// A thin bar showing one group's part of the traffic relative to the busiest group, not to the
// sum. The watch turns new usage into share_, a percentage, and paintEvent only draws the stored
// value. The palette and the route are copies, while ui_ is a reference that must outlive the
// widget.
class SpentBar : public QWidget {
 public:
  SpentBar(UI& ui, const Pal& p, QWidget* parent, app::RouteView r) : QWidget(parent), ui_(ui), pal_(p), r_(std::move(r)) {
    setMinimumWidth(24);
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::Watch(this, [this] {
      const auto& s = ui_.home.anaSpent.Get();
      auto it = s.ByRoute.find(r_.ID);
      // With a peak of 400 bytes, a group at 100 gets 25 and the busiest group gets 100. A
      // rejecting group has no bar, and a group missing from the usage counts as zero. The peak is
      // at least 1, so an empty ledger does not divide by zero.
      share_ = r_.Reject || it == s.ByRoute.end() ? 0.0f
                                                   : std::max(0.0f, static_cast<float>(it->second) /
                                                                        static_cast<float>(spentPeak(s)) * 100.0f);
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    float r = pal_.r(2);
    g.setBrush(Q(pal_.hair2));
    g.drawRoundedRect(QRectF(rect()), r, r);
    g.setBrush(Q(pal_.routeColor(r_.ID)));
    // Drawn over the full-width track: at 200 px wide and a share of 25 the coloured part is 50
    // px.
    g.drawRoundedRect(QRectF(0, 0, width() * share_ / 100.0f, height()), r, r);
  }

 private:
  UI& ui_;
  Pal pal_;
  app::RouteView r_;
  float share_ = 0;
};

// The fixed height equals that of a site row, so the note takes up exactly one row's place.
QWidget* Note(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = MakeText(parent, p, text, {11.5, 400}, Fixed(p.mute));
  t->setObjectName("ana-note");
  t->setFixedHeight(30);
  t->setMinimumWidth(0);
  return t;
}

// One clickable row per group, keyed by its ID. Name, colours and the reject flag are fixed when
// the row is built; the bar, the amount and the rate read signals and keep changing afterwards.
// The amount and bar follow the fetched usage, while the rate follows the tick.
QWidget* ByGroup(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* list = kit::List<app::RouteView>(
      parent, [u] { return u->snap.Get()->Routes; }, [](const app::RouteView& r) { return r.ID; },
      [u, p](const app::RouteView& r, QWidget* parent) -> QWidget* {
        auto* b = new Button(parent);
        b->setObjectName(QS("ana-r-" + r.ID));
        b->setAccessibleName(QS(r.Name));
        b->setFixedHeight(30);
        b->hasHover = true;
        b->hover.fill = Fixed(p.hover);
        b->ring = [p] { return p.accLine(); };
        auto* row = b->row(10);
        row->addWidget(controls::Swatch(b, 8, p.routeColor(r.ID)));
        auto* name = MakeText(b, p, r.Name, {12.5, 650}, Fixed(p.ink));
        name->setFixedWidth(76);
        controls::CellClip(name, r.Name);
        row->addWidget(name);
        row->addWidget(new SpentBar(*u, p, b, r), 1);
        // Copied because the lambdas below run long after r, a reference, has gone.
        std::string id = r.ID;
        bool reject = r.Reject;
        row->addWidget(MakeText(b, p, [u, r] { return spentWord(u->home.anaSpent.Get(), r); }, {12.5, 400, true},
                                Fixed(p.ink)));
        auto* rate = MakeText(
            b, p,
            [u, id, reject] {
              // A rejecting group shows no rate, but the cell keeps its fixed width so the columns
              // stay aligned with the other rows.
              if (reject) return std::string();
              const auto& by = u->tick.Get()->ByRoute;
              auto it = by.find(id);
              // A group absent from this tick's map is shown with a rate of 0 rather than left
              // blank.
              return "↓ " + controls::fmtRate(it == by.end() ? 0 : it->second);
            },
            {11.5, 400, true}, Fixed(p.mute));
        rate->setFixedWidth(76);
        rate->setAlign(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(rate);
        QObject::connect(b, &QAbstractButton::clicked, b, [u, id] { u->openRoutes(id, ""); });
        b->follow();
        return b;
      });
  list->setObjectName("ana-routes-list");
  return list;
}

// The note and the list both take their rows from siteRows, so the note is visible exactly when
// the list is empty. Usage held for another range yields no rows, which keeps the old range's
// sites from standing under the new one.
QWidget* Sites(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 6, 0, 0);
  l->setSpacing(0);
  auto* note = Note(box, p, std::string(i18n::T("这段时间没有记录到流量", "No traffic recorded in this range")));
  l->addWidget(note);
  kit::Watch(note, [u, note] { note->setVisible(siteRows(u->home.anaSpent.Get(), Rng(*u)).empty()); });
  auto* list = kit::List<app::HostSpent>(
      box, [u] { return siteRows(u->home.anaSpent.Get(), Rng(*u)); }, siteKey,
      [u, p](const app::HostSpent& h, QWidget* parent) -> QWidget* {
        auto* w = new QWidget(parent);
        w->setObjectName("ana-site");
        w->setFixedHeight(30);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // The second text names the app and, when known, the group: app "curl" in group "Work"
        // reads "curl · Work". A site without a route keeps the faint swatch and the app alone. A
        // route that is no longer in the snapshot still gives its colour but adds no name.
        std::string sub = h.App;
        Color c = p.faint;
        if (!h.Route.empty()) {
          c = p.routeColor(h.Route);
          // Peek keeps the row from depending on the snapshot, so the group name is the one in
          // force when the row was built.
          for (const auto& r : u->snap.Peek()->Routes)
            if (r.ID == h.Route) sub += " · " + r.Name;
        }
        row->addWidget(controls::Swatch(w, 8, c));
        auto* host = MakeText(w, p, h.Host, {12.5, 650}, Fixed(p.ink));
        host->setMinimumWidth(60);
        // The host and the text after it stretch equally, but the host stops at 220 px and leaves
        // any further width to the others.
        host->setMaximumWidth(220);
        controls::CellClip(host, h.Host);
        row->addWidget(host, 1);
        auto* st = MakeText(w, p, sub, {11.5, 400}, Fixed(p.mute));
        st->setMinimumWidth(0);
        controls::CellClip(st, sub);
        row->addWidget(st, 1);
        row->addWidget(controls::Cell(w, p, controls::fmtBytes(h.Bytes), true));
        return w;
      });
  l->addWidget(list);
  return box;
}

}  // namespace

// Builds the whole panel once, top to bottom: head, groups, sites. The width w is read only here,
// so a panel that crosses 720 px changes its layout only when it is built again.
QWidget* AnaDetail(UI& ui, const Pal& p, QWidget* parent, float w) {
  UI* u = &ui;
  auto* v = new QWidget(parent);
  v->setObjectName("ana-detail-panel");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Tied to v, so fetching starts with the panel and stops when it is deleted.
  AskSpent(ui, v);
  // Head: the totals, the start note and the range.
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  head->setContentsMargins(0, 18, 0, 0);
  auto* caption = controls::WordOf(
      v, p,
      [u] {
        // These totals come from the tick and cover today and this month, whatever range is
        // chosen.
        const Tick& t = *u->tick.Get();
        return Sprintf(i18n::T("明细 · 今日 ↓ %s ↑ %s · 本月 ↓ %s", "Details · Today ↓ %s ↑ %s · This month ↓ %s"),
                       controls::fmtBytes(t.TodayDown), controls::fmtBytes(t.TodayUp), controls::fmtBytes(t.MonthDown));
      },
      {10.5, 600, false, 1.5}, Fixed(p.mute));
  // Lets the caption give way first in a narrow panel, leaving room for the note and the range
  // control.
  caption->setMinimumWidth(0);
  head->addWidget(caption, 1);
  auto* note = MakeText(v, p, [u] { return startNote(u->home.anaSpent.Get(), Rng(*u), controls::Now()); }, {11, 400},
                        Fixed(p.mute));
  note->setObjectName("ana-start");
  kit::SetTip(note, std::string(i18n::T("Zorel 启动后才开始按时间记录流量", "Zorel records traffic by time only since it started")));
  head->addWidget(note);
  std::vector<controls::Choice> choices;
  auto labels = rangeLabels();
  // Each choice's id is its index as text, "0", "1" and so on. The control works on anaRng with
  // these ids, and rangeIndex turns the string back into the index, so the order of the labels
  // must match rangeOf.
  for (size_t i = 0; i < labels.size(); ++i) choices.push_back({std::to_string(i), labels[i]});
  head->addWidget(controls::Segmented(v, p, &ui.home.anaRng, choices));
  col->addLayout(head);
  // The grid: by group (the exits come with the map).
  bool side = w >= 720;
  auto* grid = new QBoxLayout(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  grid->setSpacing(side ? 26 : 18);
  grid->setContentsMargins(0, 14, 0, 0);
  auto* routes = new QWidget(v);
  routes->setObjectName("ana-routes");
  auto* rl = new QVBoxLayout(routes);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(6);
  rl->addWidget(controls::Kicker(routes, p, std::string(i18n::T("按分组", "By group"))));
  rl->addWidget(ByGroup(ui, p, routes));
  grid->addWidget(routes, 1);
  col->addLayout(grid);
  auto* hosts = new QWidget(v);
  hosts->setObjectName("ana-hosts");
  auto* hl = new QVBoxLayout(hosts);
  hl->setContentsMargins(0, 20, 0, 0);
  hl->setSpacing(0);
  hl->addWidget(controls::Kicker(hosts, p, std::string(i18n::T("流量最多的网站", "Busiest sites"))));
  hl->addWidget(Sites(ui, p, hosts));
  col->addWidget(hosts);
  return v;
}

}  // namespace zorel::ui::home
