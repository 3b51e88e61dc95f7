// The traffic analysis panel: totals, the range, the traffic by group and the busiest sites.
// The usage of the range is fetched on the GUI thread at once, then once a second
// while the panel is shown, and again at once when the range changes.
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <utility>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/analysis.h"
#include "ui/desktop/home/hero.h"
#include "ui/desktop/home/page.h"
#include "ui/window/helpers.h"

namespace zorel::ui::home {

using controls::Button;
using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using theme::Color;
using theme::Pal;

namespace {

// The tracked read of the range: a watch or text function that calls it runs again when the range
// changes. Code that must not subscribe uses Peek instead.
int Rng(UI& ui) { return ui.home.anaRng.Get(); }

// Keeps ui.home.anaSpent filled for as long as owner lives; the panel's widgets only read that
// signal. Without an app, or when the app has no spent action, nothing is fetched and the signal
// stays as it is.
void AskSpent(UI& ui, QWidget* owner) {
  if (!ui.app || !ui.app->spent) return;
  UI* u = &ui;
  auto actions = ui.app;
  // The usage is summed from the monitor's ledger in memory: a call is quick, so it is made
  // here on the GUI thread, and the record set always belongs to the range read with it.
  auto fetch = [u, actions] {
    // Read at each fetch, not captured once, so the timer follows the range chosen last. Peek
    // keeps the read from subscribing whoever happens to run the fetch.
    int rng = u->home.anaRng.Peek();
    u->home.anaSpent.Set(actions->spent(rangeOf(rng), 8));
  };
  // At once and then every second while the view lives.
  every(owner, std::chrono::milliseconds(1000), fetch);
  // Again whenever the range changes; the watch's own first run has nothing new to fetch.
  auto first = std::make_shared<bool>(true);
  kit::Watch(owner, [u, fetch, first] {
    (void)u->home.anaRng.Get();
    // The flag is shared with the stored lambda, so the exchange lets exactly one run pass without
    // fetching; without it the panel would fetch twice when it opens.
    if (std::exchange(*first, false)) return;
    // Only the range read above may trigger this watch; whatever the fetch reads on its way must
    // not become a reason to fetch again.
    kit::Untracked([&] {
      fetch();
      return 0;
    });
  });
}

// A group's bar, filled in proportion to the group with the most traffic in the range, not to the
// sum of all. The watch turns the usage into a percentage and asks for a repaint; painting only
// reads that percentage.
class SpentBar : public QWidget {
 public:
  SpentBar(UI& ui, const Pal& p, QWidget* parent, app::RouteView r) : QWidget(parent), ui_(ui), pal_(p), r_(std::move(r)) {
    setMinimumWidth(24);
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::Watch(this, [this] {
      const auto& s = ui_.home.anaSpent.Get();
      auto it = s.ByRoute.find(r_.ID);
      // If the largest group has 400 bytes and this one 100, the share is 25. A rejecting group,
      // or one with no entry, gets 0, and the peak is at least 1, so the division is always
      // defined.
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
    // Drawn over the full-width track: at share 25 a bar 80 px wide is filled for 20 px, and at
    // share 0 the fill has no width, which leaves the bare track.
    g.drawRoundedRect(QRectF(0, 0, width() * share_ / 100.0f, height()), r, r);
  }

 private:
  UI& ui_;
  Pal pal_;
  app::RouteView r_;
  float share_ = 0;
};

// The note that stands in for an empty list: one line under a hairline, 6 px below what is
// above it.
QWidget* Note(QWidget* parent, const Pal& p, const std::string& text) {
  auto* box = new QWidget(parent);
  box->setObjectName("ana-note");
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 6, 0, 0);
  l->setSpacing(0);
  auto* row = new QWidget(box);
  row->setFixedHeight(30);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 0);
  auto* t = MakeText(row, p, text, {11.5, 400}, Fixed(p.mute));
  // The minimum of 0 lets a narrow panel squeeze the note instead of being held open by its text.
  t->setObjectName("ana-note-text");
  t->setMinimumWidth(0);
  rl->addWidget(t, 1);
  RowLine(row, p.hair2, true);
  l->addWidget(row);
  return box;
}

// The frame of a list row: pressable, hovered in `hover`, a hairline along its top; 30 px
// high, on the phone at least 48.
Button* AnaRow(QWidget* parent, const Pal& p, const std::string& key, bool phone) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  if (phone) b->setMinimumHeight(48);
  else b->setFixedHeight(30);
  b->hasHover = true;
  b->hover.fill = Fixed(p.hover);
  // Captures the palette by value, because the button calls this long after the caller's reference
  // may be gone.
  b->ring = [p] { return p.accLine(); };
  RowLine(b, p.hair2, true);
  return b;
}

// A keyed list 6 px below its heading.
QWidget* ListBelow(QWidget* list) {
  // Changes the margins of the list's own layout, so the gap belongs to the list and needs no
  // wrapper; a list without a layout is returned as it is.
  if (list->layout()) list->layout()->setContentsMargins(0, 6, 0, 0);
  return list;
}

// The delay of a node, rebuilt only when whether it is known, tested, refused or its delay
// changes.
QWidget* AnaDelay(QWidget* parent, const Pal& p, std::function<std::pair<app::NodeView, bool>()> node) {
  // Splits the work in two: the first function reads the node tracked and reduces it to a
  // DelayKey, the second builds the text when that key differs from the last one. Polls that
  // change other facts of the node leave the widget alone.
  auto* region = kit::Rebuild<DelayKey>(
      parent,
      [node] {
        auto [n, ok] = node();
        // A node that doesn't count always gives the same default key, so delay changes of a
        // direct group's node cause no rebuild.
        return ok ? DelayKey{true, n.Tested, n.Refused, n.Delay} : DelayKey{};
      },
      [node, p](QWidget* parent) -> QWidget* {
        // Untracked, since the key function already follows the node; a tracked read here would
        // tie the build to every change of the snapshot.
        auto [n, ok] = kit::Untracked([&] { return node(); });
        if (!ok) {
          auto* t = MakeText(parent, p, "—", {12.5, 400}, Fixed(p.mute));
          // The same minimum width as a measured delay below, so the dash and the numbers end in
          // one column.
          t->setMinimumWidth(48);
          t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
          return t;
        }
        std::string text = controls::fmtTest(n.Delay, n.Tested, n.Refused);
        // On a console palette a node that was tested without a positive delay gets a tag instead
        // of coloured text; an untested node still goes on to the plain text below.
        if (p.console && n.Tested && n.Delay <= 0) return controls::FailTag(parent, p, text, 11);
        // Tested delays of 150, 320 and 700 give good, warn and signal. A tested node with a delay
        // of 0 or less is signal too, and an untested one is muted, so the untested check has to
        // come first.
        Color c = !n.Tested ? p.mute : n.Delay <= 0 ? p.signal : n.Delay < 200 ? p.good : n.Delay < 500 ? p.warn : p.signal;
        auto* t = MakeText(parent, p, text, {12.5, 600, true}, Fixed(c));
        t->setMinimumWidth(48);
        t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
        return t;
      });
  region->setObjectName("ana-delay");
  region->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return region;
}

// A site's host in the desktop list: it asks for 220 px whatever its length.
class SiteHostText : public controls::Text {
 public:
  using controls::Text::Text;
  // Only the width is fixed; the height still comes from the text, so the font decides it.
  QSize sizeHint() const override { return {220, controls::Text::sizeHint().height()}; }
};

// What an exit row shows, compared by value so that an unchanged place repaints nothing.
struct PlaceRow {
  std::string key, flag, place, names, display, busiest;
  std::vector<int64_t> samples;
  // Rebuilds just the three facts that AnaDelay reads. The other fields of the node stay at their
  // defaults, so the result is no use for looking up a name or a place.
  app::NodeView node() const {
    app::NodeView n;
    n.Tested = tested;
    n.Refused = refused;
    n.Delay = delay;
    return n;
  }
  bool tested = false, refused = false;
  int64_t delay = 0;
  bool operator==(const PlaceRow&) const = default;
};

// Puts the separator before each name but the first, so one group gives its bare name and no
// groups give an empty text. A group with an empty name at the start adds no separator after it.
std::string JoinNames(const std::vector<app::RouteView>& routes) {
  std::string out;
  for (const auto& r : routes) {
    if (!out.empty()) out += i18n::T("、", ", ");
    out += r.Name;
  }
  return out;
}

// Flattens the exit places into plain values in the same order, so the list shows the largest
// share first. Everything a row needs is computed here, once per snapshot, and not by each row for
// itself.
std::vector<PlaceRow> PlaceRows(const app::Snapshot& s) {
  std::vector<PlaceRow> out;
  for (const auto& x : exitPlaces(s)) {
    // Filled by position: the order must follow PlaceRow's declaration. The first six values are
    // all strings, so swapping two of them would still compile.
    out.push_back({x.key, controls::NodeFlag(x.node), controls::PlaceName(x.node), JoinNames(x.routes), x.node.Display,
                   busiestRoute(x), lastSamples(x.node.History), x.node.Tested, x.node.Refused, x.node.Delay});
  }
  return out;
}

// The list reads a signal of its own rather than the snapshot: the watch at the end turns each
// snapshot into rows and sets that signal, and the rows look themselves up in it by key. The note
// and the list both live in the box, and the note shows only while there are no rows.
QWidget* ByExit(UI& ui, const Pal& p, QWidget* parent, bool phone) {
  UI* u = &ui;
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  // Shared, because the lambdas of the list and its rows go on using the signal after this
  // function returns.
  auto places = std::make_shared<kit::Signal<std::vector<PlaceRow>>>();
  auto* note = Note(box, p, std::string(i18n::T("没有经过节点的流量", "No traffic goes through a node")));
  l->addWidget(note);
  auto find = [places](const std::string& key) {
    for (const auto& x : places->Get())
      if (x.key == key) return x;
    // A row whose place has just left the list reads empty values until it is removed, so readers
    // must cope with an empty flag, no samples and no busiest group.
    return PlaceRow{};
  };
  auto* list = kit::List<PlaceRow>(
      box, [places] { return places->Get(); }, [](const PlaceRow& x) { return x.key; },
      [u, p, find, phone](const PlaceRow& first, QWidget* parent) -> QWidget* {
        // Copied out of first, since the row outlives the value it is built from and finds its
        // current data by this key alone.
        std::string key = first.key;
        auto item = [find, key] { return find(key); };
        auto* b = AnaRow(parent, p, "ana-p-" + key, phone);
        auto* row = b->row(10);
        // Rebuilt by the flag alone, so a new delay or share doesn't recreate the badge.
        auto* flag = kit::Rebuild<std::string>(
            b, [item] { return item().flag; },
            [p, item](QWidget* parent) { return controls::FlagBadge(parent, p, kit::Untracked(item).flag, 14); });
        flag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(flag);
        auto* place = MakeText(b, p, [item] { return item().place; }, {12.5, 650}, Fixed(p.ink));
        place->setObjectName("place");
        // Caps the place at 110 px and gives the rest of the row to the group names, which have
        // the stretch and may shrink to nothing.
        place->setMaximumWidth(110);
        row->addWidget(place);
        auto* groups = MakeText(b, p, [item] { return item().names; }, {11.5, 400}, Fixed(p.mute));
        groups->setObjectName("groups");
        groups->setMinimumWidth(0);
        row->addWidget(groups, 1);
        auto* bars = kit::Rebuild<std::vector<int64_t>>(
            b, [item] { return item().samples; },
            [p, item](QWidget* parent) -> QWidget* {
              auto samples = kit::Untracked(item).samples;
              // A node without samples gets no bars at all, and so no tip that speaks of 0 tests.
              if (samples.empty()) return nullptr;
              // The hero's own stability bars, at 3 px a bar and 12 high.
              QWidget* s = StabilityBars(parent, p, samples, 3, 12);
              s->setObjectName("stability");
              kit::SetTip(s, Sprintf(i18n::T("最近 %d 次测速", "Last %d tests"), static_cast<int>(samples.size())));
              return s;
            });
        bars->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(bars);
        // Always true: exitPlaces has already left out direct groups and groups whose node wasn't
        // found, so each row here has a node to show.
        row->addWidget(AnaDelay(b, p, [item] { return std::pair<app::NodeView, bool>(item().node(), true); }));
        controls::CellClip(place, first.place);
        controls::CellClip(groups, first.names);
        // A kept row's texts follow its place; so do the full texts shown while they are cut.
        kit::Watch(b, [b, place, groups, item] {
          PlaceRow x = item();
          controls::CellClipText(place, x.place);
          controls::CellClipText(groups, x.names);
          b->setAccessibleName(QS(x.place));
          kit::SetTip(b, x.display);
        });
        QObject::connect(b, &QAbstractButton::clicked, b, [u, item] {
          // Read at the click and not when the row is built, as the busiest group of a place can
          // change while the row is kept. The empty id of a place that is gone opens nothing.
          std::string id = kit::Untracked(item).busiest;
          if (!id.empty()) u->openRoutes(id, "");
        });
        b->follow();
        return b;
      });
  list->setObjectName("ana-places-list");
  l->addWidget(ListBelow(list));
  // Comes after the note and the list exist, since its first run already sets the rows and the
  // note's visibility.
  kit::Watch(box, [u, places, note] {
    places->Set(PlaceRows(*u->snap.Get()));
    // Peek, because a tracked read would make this watch depend on the signal it has just set.
    note->setVisible(places->Peek().empty());
  });
  return box;
}

// Lists the snapshot's groups in their own order, idle and rejecting ones included, unlike the
// exit list, which leaves some out. A row is kept by its group's id, and its texts are functions
// that read the usage, the tick or the snapshot again, so the three sources refresh their own
// parts of the row independently.
QWidget* ByGroup(UI& ui, const Pal& p, QWidget* parent, bool phone) {
  UI* u = &ui;
  auto* list = kit::List<app::RouteView>(
      parent, [u] { return u->snap.Get()->Routes; }, [](const app::RouteView& r) { return r.ID; },
      [u, p, phone](const app::RouteView& r, QWidget* parent) -> QWidget* {
        auto* b = AnaRow(parent, p, "ana-r-" + r.ID, phone);
        b->setAccessibleName(QS(r.Name));
        // The group's name follows a rename (the row is kept by its id).
        std::string gid = r.ID, was = r.Name;
        auto named = [u, gid, was] {
          for (const auto& x : u->snap.Get()->Routes)
            if (x.ID == gid) return x.Name;
          // The name from build time stands in when the snapshot no longer lists the group, so a
          // row about to go doesn't turn blank.
          return was;
        };
        std::string id = r.ID;
        bool reject = r.Reject;
        // Shows bytes of the chosen range, or the number of blocked attempts for a rejecting
        // group, while the rate beside it comes from the tick and has nothing to do with the
        // range.
        auto amount = [u, r] { return spentWord(u->home.anaSpent.Get(), r); };
        auto rateText = [u, id] {
          const auto& by = u->tick.Get()->ByRoute;
          auto it = by.find(id);
          // A group with no entry in the tick reads as a rate of 0, so the text never disappears
          // for an idle group.
          return "↓ " + controls::fmtRate(it == by.end() ? 0 : it->second);
        };
        auto node = [u, id] { return routeNode(*u->snap.Get(), id); };
        controls::Text* name = nullptr;
        if (phone) {
          // Two lines: the name and the amount; under them, lined up with the name, the bar,
          // the rate and the delay.
          auto* col = b->column(6, QMargins(0, 8, 0, 8));
          auto* l1 = new QHBoxLayout;
          l1->setSpacing(10);
          l1->addWidget(controls::Swatch(b, 8, p.routeColor(r.ID)));
          name = MakeText(b, p, named, {14, 650}, Fixed(p.ink));
          name->setMinimumWidth(0);
          l1->addWidget(name, 1);
          auto* amt = MakeText(b, p, amount, {13.5, 400, true}, Fixed(p.ink));
          amt->setObjectName("ana-r-amount");
          l1->addWidget(amt);
          col->addLayout(l1);
          auto* l2 = new QHBoxLayout;
          l2->setSpacing(10);
          // 18 is the swatch's 8 px plus the 10 px spacing of the line above, which puts the bar
          // under the name. The two must change together.
          l2->setContentsMargins(18, 0, 0, 0);
          l2->addWidget(new SpentBar(*u, p, b, r), 1);
          // A rejecting group has no rate here; its bar simply takes the room, as nothing below
          // has to line up with it.
          if (!reject) {
            auto* rate = MakeText(b, p, rateText, {12, 400, true}, Fixed(p.mute));
            rate->setObjectName("ana-r-rate");
            l2->addWidget(rate);
          }
          l2->addWidget(AnaDelay(b, p, node));
          col->addLayout(l2);
          // Watches on behalf of the name widget but updates the button, so that a rename reaches
          // screen readers as well as the visible text.
          kit::Watch(name, [b, named] { b->setAccessibleName(QS(named())); });
        } else {
          auto* row = b->row(10);
          row->addWidget(controls::Swatch(b, 8, p.routeColor(r.ID)));
          name = MakeText(b, p, named, {12.5, 650}, Fixed(p.ink));
          // A fixed width, so the bars of all rows start at the same place whatever the names'
          // lengths; the watch below clips a longer name.
          name->setFixedWidth(76);
          kit::Watch(name, [b, name, named] {
            std::string n = named();
            controls::CellClip(name, n);
            b->setAccessibleName(QS(n));
          });
          row->addWidget(name);
          row->addWidget(new SpentBar(*u, p, b, r), 1);
          auto* amt = MakeText(b, p, amount, {12.5, 400, true}, Fixed(p.ink));
          amt->setObjectName("ana-r-amount");
          row->addWidget(amt);
          // A rejecting group keeps an empty cell of the same fixed width. Leaving it out, as the
          // phone form does, would make its bar longer and shift its amount out of the column.
          auto* rate = MakeText(b, p, [reject, rateText] { return reject ? std::string() : rateText(); }, {11.5, 400, true},
                                Fixed(p.mute));
          rate->setObjectName("ana-r-rate");
          rate->setFixedWidth(76);
          rate->setAlign(Qt::AlignRight | Qt::AlignVCenter);
          row->addWidget(rate);
          row->addWidget(AnaDelay(b, p, node));
        }
        name->setObjectName("ana-r-name");
        // The tip speaks of a share of today and a rate now, which a rejecting group doesn't show,
        // so it gets none.
        if (!reject) {
          kit::Watch(b, [u, b, id] {
            // Stays 0 when the group is no longer in the snapshot, so the tip then reads 0%.
            double share = 0;
            for (const auto& x : u->snap.Get()->Routes)
              if (x.ID == id) share = x.Share;
            const auto& by = u->tick.Get()->ByRoute;
            auto it = by.find(id);
            // Adding 0.5 before the cast rounds to the nearest percent: a share of 0.237 gives
            // 24.2 and shows as 24.
            kit::SetTip(b, Sprintf(i18n::T("约占今日 %d%% · 此刻 ↓ %s", "About %d%% of today · Now ↓ %s"),
                                   static_cast<int>(100 * share + 0.5),
                                   controls::fmtBytes(it == by.end() ? 0 : it->second) + "/s"));
          });
        }
        QObject::connect(b, &QAbstractButton::clicked, b, [u, id] { u->openRoutes(id, ""); });
        b->follow();
        return b;
      });
  list->setObjectName("ana-routes-list");
  return ListBelow(list);
}

// The list and the note read the same siteRows, so the note is visible exactly when there are no
// rows. Usage that belongs to another range counts as no rows, which keeps old figures from being
// listed under a newly chosen range.
QWidget* Sites(UI& ui, const Pal& p, QWidget* parent, bool phone) {
  UI* u = &ui;
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* note = Note(box, p, std::string(i18n::T("这段时间没有记录到流量", "No traffic recorded in this range")));
  l->addWidget(note);
  kit::Watch(note, [u, note] { note->setVisible(siteRows(u->home.anaSpent.Get(), Rng(*u)).empty()); });
  auto* list = kit::List<app::HostSpent>(
      box, [u] { return siteRows(u->home.anaSpent.Get(), Rng(*u)); }, siteKey,
      [u, p, phone](const app::HostSpent& first, QWidget* parent) -> QWidget* {
        // A row is kept while its site stays in the list: its figures and its group's name
        // follow the latest usage and snapshot, not the ones it was built with.
        std::string key = siteKey(first);
        auto item = [u, key, first] {
          // Searches by the full key of host, app and group, as a host alone can stand in several
          // rows.
          for (const auto& x : siteRows(u->home.anaSpent.Get(), Rng(*u)))
            if (siteKey(x) == key) return x;
          // A row about to leave the list keeps the figures it was built with instead of dropping
          // to 0.
          return first;
        };
        auto* w = new QWidget(parent);
        w->setObjectName("ana-site");
        RowLine(w, p.hair2, true);
        auto sub = [u, item] {
          app::HostSpent h = item();
          // Traffic without a group shows the app alone, with no separator left hanging after it.
          if (h.Route.empty()) return h.App;
          // The group's name as the snapshot has it; a group it no longer lists has none.
          std::string name;
          for (const auto& r : u->snap.Get()->Routes)
            if (r.ID == h.Route) name = r.Name;
          return h.App + " · " + name;
        };
        // Taking the colour from the first value is enough: the group is part of the key, so a
        // site that moves to another group gets a new row. The same holds for the host's text
        // below.
        Color c = first.Route.empty() ? p.faint : p.routeColor(first.Route);
        if (phone) {
          // The host and its bytes; under them, lined up with the host, the app and group.
          w->setMinimumHeight(52);
          auto* col = new QVBoxLayout(w);
          col->setContentsMargins(0, 8, 0, 8);
          col->setSpacing(3);
          auto* l1 = new QHBoxLayout;
          l1->setSpacing(10);
          l1->addWidget(controls::Swatch(w, 8, c));
          auto* host = MakeText(w, p, first.Host, {14, 650}, Fixed(p.ink));
          host->setObjectName("ana-site-host");
          host->setMinimumWidth(0);
          l1->addWidget(host, 1);
          auto* bytes = MakeText(w, p, [item] { return controls::fmtBytes(item().Bytes); }, {13.5, 400, true}, Fixed(p.ink));
          bytes->setObjectName("ana-site-bytes");
          l1->addWidget(bytes);
          col->addLayout(l1);
          auto* st = MakeText(w, p, sub, {12.5, 400}, Fixed(p.mute));
          st->setObjectName("ana-site-sub");
          st->setMinimumWidth(0);
          auto* l2 = new QHBoxLayout;
          // The swatch's 8 px plus the 10 px spacing, so the second line starts under the host.
          l2->setContentsMargins(18, 0, 0, 0);
          l2->addWidget(st, 1);
          col->addLayout(l2);
          return w;
        }
        w->setFixedHeight(30);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(controls::Swatch(w, 8, c));
        auto* host = new SiteHostText(w, p, {12.5, 650}, Fixed(p.ink));
        host->setText(first.Host);
        host->setObjectName("ana-site-host");
        // 220 wide, giving way down to 60 only when the row is short; the sub text takes what
        // is left from nothing, so hosts of every length stand in one column.
        host->setMinimumWidth(60);
        host->setMaximumWidth(220);
        // Preferred lets the host shrink towards its minimum when the row is short; only the
        // horizontal policy is replaced, the vertical one is kept.
        host->setSizePolicy(QSizePolicy::Preferred, host->sizePolicy().verticalPolicy());
        controls::CellClip(host, first.Host);
        row->addWidget(host, 0);
        auto* st = MakeText(w, p, sub, {11.5, 400}, Fixed(p.mute));
        st->setObjectName("ana-site-sub");
        st->setMinimumWidth(0);
        // Ignored takes the text's own length out of the layout, so a long app or group name can't
        // push the host column narrower while there is room.
        st->setSizePolicy(QSizePolicy::Ignored, st->sizePolicy().verticalPolicy());
        kit::Watch(st, [st, sub] { controls::CellClip(st, sub()); });
        row->addWidget(st, 1);
        auto* bytes = controls::CellNum(w, p, controls::fmtBytes(first.Bytes), 12.5, p.ink);
        bytes->setObjectName("ana-site-bytes");
        // CellNum was given a plain text above, so this watch is what keeps the bytes current
        // while the row is kept.
        kit::Watch(bytes, [bytes, item] { bytes->setText(controls::fmtBytes(item().Bytes)); });
        row->addWidget(bytes);
        return w;
      });
  l->addWidget(ListBelow(list));
  return box;
}

}  // namespace

// Builds the whole panel once for the width and form it is given; from then on only the parts that
// read signals change. The fetch started here fills the usage, which the start note, the group
// rows and the site rows read, while the totals come from the tick and the exits from the
// snapshot. Choosing a range in the head sets the range signal, which makes the fetch run at once.
QWidget* AnaDetail(UI& ui, const Pal& p, QWidget* parent, float w) {
  UI* u = &ui;
  // The phone layout's forms: taken when the panel is built, as the window is then.
  bool phone = kit::Untracked([&] {
    int ww = ui.winW.Get();
    // A width of 0 means that none is known yet and counts as the desktop form. 599 is a phone,
    // 600 is not.
    return ww > 0 && ww < 600;
  });
  auto* v = new QWidget(parent);
  v->setObjectName("ana-detail-panel");
  v->setProperty("phone", phone);
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // Owned by the panel, so the fetching each second ends when the panel is destroyed.
  AskSpent(ui, v);
  // Head: the totals, the start note and the range.
  auto* headBox = new QWidget(v);
  headBox->setObjectName("ana-head");
  // Used twice, for the note's text and for its visibility, so the two can't disagree on when
  // there is something to say.
  auto start = [u] { return startNote(u->home.anaSpent.Get(), Rng(*u), controls::Now()); };
  auto labels = rangeLabels();
  // Each branch makes its own note; the object name and the visibility watch after them apply to
  // both forms.
  controls::Text* note = nullptr;
  if (phone) {
    auto* head = new QVBoxLayout(headBox);
    head->setSpacing(8);
    head->setContentsMargins(0, 18, 0, 0);
    head->addWidget(controls::Kicker(headBox, p, std::string(i18n::T("明细", "Details"))));
    auto* totals = MakeText(
        headBox, p,
        [u] {
          const Tick& t = *u->tick.Get();
          return Sprintf(i18n::T("今日 ↓ %s ↑ %s · 本月 ↓ %s", "Today ↓ %s ↑ %s · This month ↓ %s"),
                         controls::fmtBytes(t.TodayDown), controls::fmtBytes(t.TodayUp), controls::fmtBytes(t.MonthDown));
        },
        {13, 400, true}, Fixed(p.ink2));
    totals->setObjectName("ana-totals");
    totals->setMinimumWidth(0);
    head->addWidget(totals);
    note = MakeText(headBox, p, start, {12, 400}, Fixed(p.mute));
    note->setMinimumWidth(0);
    head->addWidget(note);
    head->addWidget(controls::ActSeg(headBox, p, &ui.home.anaRng, labels), 0, Qt::AlignLeft);
  } else {
    auto* head = new QHBoxLayout(headBox);
    head->setSpacing(12);
    head->setContentsMargins(0, 18, 0, 0);
    auto* inner = new QHBoxLayout;
    inner->setSpacing(10);
    auto* caption = controls::WordOf(
        headBox, p,
        [u] {
          const Tick& t = *u->tick.Get();
          return Sprintf(i18n::T("明细 · 今日 ↓ %s ↑ %s · 本月 ↓ %s", "Details · Today ↓ %s ↑ %s · This month ↓ %s"),
                         controls::fmtBytes(t.TodayDown), controls::fmtBytes(t.TodayUp), controls::fmtBytes(t.MonthDown));
        },
        {10.5, 600, false, 1.5}, Fixed(p.mute));
    caption->setObjectName("ana-totals");
    caption->setMinimumWidth(0);
    inner->addWidget(caption, 1);
    note = MakeText(headBox, p, start, {11, 400}, Fixed(p.mute));
    kit::SetTip(note, std::string(i18n::T("Zorel 启动后才开始按时间记录流量", "Zorel records traffic by time only since it started")));
    inner->addWidget(note);
    // The caption and the start note, of two sizes, stand on one baseline.
    OnBaseline(inner, {caption, note});
    head->addLayout(inner, 1);
    // The pair is as high as its taller text, centred beside the range control.
    head->setAlignment(inner, Qt::AlignVCenter);
    head->addWidget(controls::ActSeg(headBox, p, &ui.home.anaRng, labels));
  }
  note->setObjectName("ana-start");
  // Hidden and not just empty, so that the layout gives the note neither a line nor spacing while
  // there is nothing to say.
  kit::Watch(note, [note, start] { note->setVisible(!start().empty()); });
  col->addWidget(headBox);
  // The grid: by group and by exit, side by side when there is room (never on the phone).
  bool side = w >= 720 && !phone;
  auto* gridBox = new QWidget(v);
  gridBox->setObjectName("ana-grid");
  gridBox->setProperty("side", side);
  auto* grid = new QBoxLayout(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, gridBox);
  grid->setSpacing(side ? 26 : 18);
  grid->setContentsMargins(0, 14, 0, 0);
  auto* routes = new QWidget(gridBox);
  routes->setObjectName("ana-routes");
  auto* rl = new QVBoxLayout(routes);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  rl->addWidget(controls::Kicker(routes, p, std::string(i18n::T("按分组", "By group"))));
  rl->addWidget(ByGroup(ui, p, routes, phone));
  grid->addWidget(routes, 1);
  auto* places = new QWidget(gridBox);
  places->setObjectName("ana-places");
  auto* pl = new QVBoxLayout(places);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  pl->addWidget(controls::Kicker(places, p, std::string(i18n::T("按出口", "By exit"))));
  pl->addWidget(ByExit(ui, p, places, phone));
  // Takes up the spare height, so a short exit list stays at the top beside a longer group list.
  pl->addStretch(1);
  // With their own width hints ignored and an equal stretch of 1, the two columns share the width
  // evenly; otherwise the one with longer texts would take more. Stacked blocks need none of this.
  if (side) {
    routes->setMinimumWidth(0);
    places->setMinimumWidth(0);
    routes->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    places->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  grid->addWidget(places, 1);
  col->addWidget(gridBox);
  auto* hosts = new QWidget(v);
  hosts->setObjectName("ana-hosts");
  auto* hl = new QVBoxLayout(hosts);
  hl->setContentsMargins(0, 20, 0, 0);
  hl->setSpacing(0);
  hl->addWidget(controls::Kicker(hosts, p, std::string(i18n::T("流量最多的网站", "Busiest sites"))));
  hl->addWidget(Sites(ui, p, hosts, phone));
  col->addWidget(hosts);
  return v;
}

// An overlay of four figures that places itself in its parent's top right corner, without a layout
// of the parent. Values are functions over the snapshot and the tick, so they refresh on their
// own; a longer value changes the size hint, and the helper below then moves the block to keep its
// right edge in place.
QWidget* MapStats(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("map-stats");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(18);
  // Captures the locals by reference, which holds only because it is called within this function
  // and never stored. The value and colour functions are handed on to the text and outlive it, so
  // they must capture by value.
  auto figure = [&](const std::string& label, controls::TextFn value, controls::ColorFn color, const std::string& tip,
                    const char* name) {
    auto* f = new QWidget(w);
    f->setObjectName(name);
    auto* col = new QVBoxLayout(f);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(1);
    auto* l = MakeText(f, p, label, {10.5, 400}, Fixed(p.mute));
    l->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    col->addWidget(l, 0, Qt::AlignRight);
    auto* v = MakeText(f, p, std::move(value), {15, 750, true}, std::move(color));
    v->setObjectName("value");
    v->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    col->addWidget(v, 0, Qt::AlignRight);
    if (!tip.empty()) kit::SetTip(f, tip);
    f->setAccessibleName(QS(label));
    row->addWidget(f);
  };
  figure(
      std::string(i18n::T("平均延迟", "Avg delay")),
      [u] {
        const app::Snapshot& s = *u->snap.Get();
        // The average is taken over the same exit places that the next figure counts, so a node
        // that only an unused group points to doesn't affect it.
        return avgDelay(s, exitPlaces(s));
      },
      Fixed(p.ink), std::string(i18n::T("正在用的节点的平均延迟", "Average delay of the nodes in use")), "stat-delay");
  figure(
      std::string(i18n::T("出口", "Exits")), [u] { return std::to_string(exitPlaces(*u->snap.Get()).size()); },
      Fixed(p.ink), std::string(i18n::T("流量此刻从几个地方出去", "How many places traffic leaves through now")),
      "stat-exits");
  figure(std::string(i18n::T("连接", "Conns")), [u] { return std::to_string(u->tick.Get()->Active); }, Fixed(p.ink), "",
         "stat-conns");
  Pal pc = p;
  figure(
      std::string(i18n::T("失败", "Failed")), [u] { return std::to_string(u->tick.Get()->Failed); },
      [u, pc] { return u->tick.Get()->Failed < 1 ? pc.ink : pc.signal; },
      std::string(i18n::T("最近 10 分钟连不上的连接", "Connections that failed in the last 10 minutes")), "stat-failed");
  // Stands 16 from the top and 20 from the right of its parent, whatever its size.
  struct Place : QObject {
    QWidget* w;
    // A child of the block it places, so it goes with it, and Qt then drops it as the parent's
    // event filter too.
    explicit Place(QWidget* s) : QObject(s), w(s) {}
    void fit() {
      if (!w->parentWidget()) return;
      QSize sz = w->sizeHint();
      // With a parent 800 px wide and a hint 260 wide, the left edge is at 800 - 20 - 260 = 520.
      // Setting the geometry can send the block a resize that leads back here, but the second pass
      // computes the same rectangle and it ends there.
      w->setGeometry(w->parentWidget()->width() - 20 - sz.width(), 16, sz.width(), sz.height());
    }
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) fit();
      // Returning false lets the event go on to its widget; this filter only listens.
      return false;
    }
  };
  auto* place = new Place(w);
  // The parent's resizes move the corner, and the block's own layout requests change its size, so
  // both are watched.
  if (parent) parent->installEventFilter(place);
  w->installEventFilter(place);
  // Places the block right away instead of waiting for the first event.
  place->fit();
  // Puts the block above the siblings that exist by now, since no layout keeps them from
  // overlapping it.
  w->raise();
  return w;
}

}  // namespace zorel::ui::home
