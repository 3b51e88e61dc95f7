// The TV home page: the takeover-and-mode block with the hero and the mode words, the traffic
// card, the route groups heading, the cards and the link to the full page.
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "base/format.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/format.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/page.h"
#include "ui/phone/hero/hero.h"
#include "ui/base/skin/logo.h"
#include "ui/base/theme/color.h"
#include "ui/tv/home/tv_home.h"
#include "ui/window/helpers.h"

namespace zorel::ui {

using controls::FontSpec;
using controls::MakeText;
using controls::QS;

namespace {

// The hero switch's value: follows the takeover flag over 160 ms (at once when still).
class SwitchValue : public QObject {
 public:
  // The value starts at its end position, so a switch that is built while the takeover is on shows
  // on at once and does not slide there.
  SwitchValue(QObject* owner, bool on) : QObject(owner), v(on ? 1.0 : 0.0) {}
  kit::Signal<double> v;
  // Moves v towards 1 for on and 0 for off. A call during a running animation replaces it.
  void go(bool on) {
    double to = on ? 1.0 : 0.0;
    // The old animation must stop first, or two of them would write v in turn. It deletes itself
    // when stopped, which is why it is held by a QPointer.
    if (anim_) anim_->stop();
    if (kit::Still()) {
      v.Set(to);
      return;
    }
    anim_ = new QVariantAnimation(this);
    anim_->setDuration(160);
    // Starts from where the value stands now, not from the opposite end: turned off at 0.6, it
    // runs from 0.6 to 0 without a jump. Peek reads it without subscribing the caller.
    anim_->setStartValue(v.Peek());
    anim_->setEndValue(to);
    QObject::connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& x) { v.Set(x.toDouble()); });
    anim_->start(QAbstractAnimation::DeleteWhenStopped);
  }

 private:
  QPointer<QVariantAnimation> anim_;
};

// The route comes as a function rather than a string, so the line follows a change of the hero's
// route without being rebuilt. Text and colour each ask tvStateLineOf and therefore stay in step.
controls::Text* stateLine(UI& ui, const Pal& p, QWidget* parent, std::function<std::string()> rid) {
  UI* u = &ui;
  auto words = [u, p, rid] { return tvStateLineOf(*u, p, rid()); };
  auto* t = MakeText(
      parent, p, [words] { return words().text; }, FontSpec{tvScale.small + 1, 500}, [words] { return words().color; });
  t->setObjectName("tv-state");
  t->setMinimumWidth(0);
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  tvShimmer(t, [u] { return u->pending("takeover"); });
  return t;
}

}  // namespace

namespace {

// What the hero shows, computed once per snapshot: every part of the card reads it.
struct HeroFace {
  // The key and hist strings are change keys for the parts of the hero that are rebuilt; the other
  // fields are shown or read in place.
  std::string rid, headline, label, key, delay, hist;
  std::vector<int64_t> history;
  app::NodeView ex;
  theme::Color headCol, delayCol;
  bool on = false, ok = false, tested = false;
  // The history takes part through hist, its text form, so the vector itself is not compared.
  bool operator==(const HeroFace& o) const {
    return rid == o.rid && headline == o.headline && label == o.label && key == o.key && delay == o.delay &&
           hist == o.hist && headCol == o.headCol && delayCol == o.delayCol && on == o.on && ok == o.ok &&
           tested == o.tested;
  }
};

HeroFace heroFace(UI& ui, const Pal& p) {
  tvHeroState h = tvHeroNow(ui, p);
  HeroFace f;
  f.rid = h.rid;
  f.headline = h.headline;
  f.label = tvHeroLabel(h);
  f.on = h.on;
  f.ok = h.ok;
  // The headline slot is rebuilt when this key changes, that is when an exit appears or goes, or
  // when its flag differs. A new headline under the same flag only changes the text in place.
  f.key = h.ok ? "exit:" + controls::NodeFlag(h.ex) : std::string();
  f.ex = h.ex;
  // The delay text is made in any case; this flag decides whether the hero shows it, and without
  // an exit it stays hidden.
  f.tested = h.ok && h.ex.Tested;
  f.delay = controls::fmtTest(h.ex.Delay, h.ex.Tested, h.ex.Refused);
  f.delayCol = tvDelayColor(p, h.ex.Delay, h.ex.Tested);
  // The first match wins. An exit on the accent block needs the colour made for that background,
  // whatever the takeover state. Otherwise a bad state beats on, and an idle hero is muted.
  f.headCol = h.ok && p.pick == "block" ? p.onAccent : h.bad ? p.signal : h.on ? p.ink : p.mute;
  if (h.ok && !h.ex.History.empty()) {
    f.history = h.ex.History;
    // A history of 120 and 80 becomes "h 120 80". Without an exit or a history the string stays
    // empty and the bars are left out.
    f.hist = "h";
    for (int64_t d : h.ex.History) f.hist += " " + std::to_string(d);
  }
  return f;
}

}  // namespace

// The whole card is one toggle button. A single HeroFace memo feeds its parts: plain texts and
// colours read it directly, while the headline slot, the bars and the seen mark are rebuilt when
// their own key changes. A press goes to tvHeroOk, and the result comes back through the snapshot.
QWidget* tvHero(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* card = tvCard(parent, "tv-hero", p, "");
  card->rest.radius = p.r(10);
  if (auto* l = card->layout()) {
    l->setContentsMargins(16, 10, 16, 10);
    l->setSpacing(6);
  }
  auto* col = static_cast<QVBoxLayout*>(card->layout());
  controls::SetA11y(card, controls::A11y::Toggle);
  card->setCheckable(true);
  kit::Build(card, [&] {
    kit::Memo<HeroFace>* face = kit::MakeMemo<HeroFace>([u, p] { return heroFace(*u, p); });
    kit::Watch(card, [face, card] {
      const HeroFace& h = face->Get();
      card->setChecked(h.on);
      card->setAccessibleName(QS(h.label));
    });
    // While the takeover is off the hero shows the group's own exit: the window hears that the
    // home page shows its delay test for as long as that node stays the one shown.
    auto* seen = kit::Rebuild<std::string>(
        card,
        [u, face] {
          // The key is empty while the takeover is on or there is no exit, which removes the mark.
          // Otherwise it joins route, node name and the route's Main.URL, so a change of one of
          // them makes a new mark. The \x01 keeps neighbouring fields from running together.
          const HeroFace& h = face->Get();
          if (h.on || !h.ok) return std::string();
          return h.rid + '\x01' + h.ex.Name + '\x01' + u->route(h.rid).Main.URL;
        },
        [u, face](QWidget* at) -> QWidget* {
          // Untracked, so that only the key decides when the mark is replaced and an unrelated
          // change of the face, such as a new delay, does not.
          HeroFace h = kit::Untracked([&] { return face->Get(); });
          if (h.on || !h.ok) return nullptr;
          auto* mark = new QWidget(at);
          // Here phoneExit is called for the mark it gets as owner, not for its result; tvHeroNow
          // makes the same query without an owner.
          kit::Untracked([&] { return phoneExit(*u, h.rid, mark); });
          return mark;
        });
    seen->setObjectName("tv-hero-seen");
    // The region exists only for the lifetime of its mark: it takes no room and is hidden from
    // accessibility.
    seen->setFixedSize(0, 0);
    controls::SetA11y(seen, controls::A11y::Hidden);
    col->addStretch(1);

    // The logo and the state line.
    auto* top = new QWidget(card);
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(10);
    tl->addWidget(skin::LogoMark(top, 18, controls::Q(p.ink2)), 0);
    tl->addWidget(stateLine(ui, p, top, [face] { return face->Get().rid; }), 1);
    col->addWidget(top);

    // The headline, the delay, the history and the switch.
    auto* row = new QWidget(card);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(14);
    // With a pick style the headline's slot is padded 4 / 10 for the block or the brackets,
    // and the padding reaches out past the slot, so the headline stands where it would stand
    // without one and the row is no taller. Qt clips a child to its parent: the row itself
    // reaches out by the same amount (into the card's padding) and holds the room in its own
    // margins while no padded slot uses it.
    const QMargins reach = p.pick.empty() ? QMargins() : QMargins(10, 4, 0, 4);
    auto slot = kit::Rebuild<std::string>(
        row, [face] { return face->Get().key; },
        [u, p, face, rl, reach](QWidget* at) -> QWidget* {
          HeroFace h0 = kit::Untracked([&] { return face->Get(); });
          // With an exit the padded box fills the reach, so the row's margins go to zero; without
          // one the row holds the room itself. This runs on each rebuild of the slot because the
          // two cases swap as exits come and go.
          rl->setContentsMargins(h0.ok ? QMargins() : reach);
          bool block = h0.ok && p.pick == "block";
          float size = tvScale.hero;
          // The headline builder is a function of its parent because it is used in two ways:
          // directly in the slot when there is no exit, and inside Flagged next to the node's flag
          // when there is one.
          auto text = [u, p, face](QWidget* in) {
            auto* t = MakeText(
                in, p, [face] { return face->Get().headline; },
                FontSpec{tvScale.hero, 700, false, -0.8 * tvScale.hero / 46, true}, [face] { return face->Get().headCol; });
            t->setObjectName("tv-headline");
            t->setMinimumWidth(0);
            t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            std::string rid = kit::Untracked([&] { return face->Get().rid; });
            tvShimmer(t, [u, rid] { return u->pending("node:" + rid); });
            return t;
          };
          if (!h0.ok) return text(at);
          auto* box = new controls::Box(at);
          auto* bl = box->row(0, p.pick.empty() ? QMargins() : QMargins(10, 4, 10, 4));
          box->setObjectName("tv-headline-pick");
          // The block style fills the box with the accent, and heroFace picks the matching
          // headline colour. The other non-empty styles leave the fill alone and are drawn by
          // Picked below.
          if (block) box->look.fill = controls::Fixed(p.accent);
          box->setMinimumWidth(0);
          box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          auto* f = controls::Flagged(box, p, text, static_cast<int>(size), h0.ex);
          f->setMinimumWidth(0);
          f->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          bl->addWidget(f, 1);
          // The headline's mark does not depend on a choice, so its condition is constantly true;
          // the mode buttons pass their checked state instead.
          if (!p.pick.empty() && !block) controls::Picked(box, p, [] { return true; });
          return box;
        });
    slot->setMinimumWidth(0);
    slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rl->addWidget(slot, 1);

    auto* delay = MakeText(
        row, p, [face] { return face->Get().delay; }, FontSpec{tvScale.small + 1, 600, true},
        [face] { return face->Get().delayCol; });
    delay->setObjectName("tv-hero-delay");
    delay->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    kit::Watch(delay, [face, delay] { delay->setVisible(face->Get().tested); });
    rl->addWidget(delay);

    auto* bars = kit::Rebuild<std::string>(
        row, [face] { return face->Get().hist; },
        [p, face](QWidget* at) -> QWidget* {
          // The key hist tells when to rebuild, but the numbers come from the vector, so the text
          // form is not parsed back.
          std::vector<int64_t> hist = kit::Untracked([&] { return face->Get().history; });
          if (hist.empty()) return nullptr;
          auto* b = home::StabilityBars(at, p, hist, 4, 16);
          b->setObjectName("tv-hero-bars");
          return b;
        });
    bars->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    rl->addWidget(bars);

    auto* sw = new QWidget(row);
    sw->setObjectName("tv-switch");
    sw->setFixedSize(52, 30);
    // The switch only shows the state. Mouse clicks pass through it to the card, which is the real
    // button, and for the same reason accessibility sees the card alone.
    sw->setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(sw, controls::A11y::Hidden);
    // Peek gives the state at building time without a dependency; later changes arrive through the
    // Watch below.
    auto* val = new SwitchValue(sw, ui.snap.Peek()->Takeover.On);
    kit::Watch(sw, [face, val] {
      bool on = face->Get().on;
      // The Watch is to depend on the face alone. Untracked keeps whatever go touches, such as the
      // animated value, from becoming a dependency, and the comma gives the lambda a result, since
      // go returns void.
      kit::Untracked([&] { return val->go(on), 0; });
    });
    tvSwitchFace(sw, p, [val] { return val->v.Get(); });
    tvShimmer(sw, [u] { return u->pending("takeover"); });
    rl->addSpacing(4);
    rl->addWidget(sw);
    tvAddReaching(col, row, reach);
    col->addStretch(1);
  });
  QObject::connect(card, &QAbstractButton::clicked, card, [u, card] {
    // Qt flips a checkable button before it emits clicked. The state is put back to what the
    // snapshot says, so the card does not claim a change that has not happened: with the takeover
    // off, a press leaves it unchecked until the snapshot turns on and the Watch checks it.
    card->setChecked(u->snap.Peek()->Takeover.On);
    tvHeroOk(*u);
  });
  tvFirstFocus(ui, card);
  tvRefocus(ui, card, "tv-hero");
  return card;
}

// Puts the mode words on the left and the sentence about the current mode on the right. The group
// keeps its natural width and the sentence takes what is left, wrapped in at most two lines.
QWidget* tvModes(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tv-modes-panel");
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(6, 0, 6, 2);
  l->setSpacing(14);
  kit::Build(w, [&] {
    // The radio group of the three modes.
    auto* group = new QWidget(w);
    group->setObjectName("tv-modes");
    controls::SetA11y(group, controls::A11y::Choices);
    group->setAccessibleName(QS(TvT("模式", "Mode")));
    auto* gl = new QHBoxLayout(group);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(4);
    std::vector<QWidget*> buttons;
    for (const std::string& mode : tvModeList()) {
      auto* b = new controls::Button(group);
      std::string key = "tv-mode:" + mode;
      b->setObjectName(QS(key));
      b->rest.radius = p.r(10);
      b->rest.fill = controls::Fixed(theme::kClear);
      b->focusRing = false;
      auto* bl = b->column(0, QMargins(12, static_cast<int>(5 + tvScale.modePad), 12, static_cast<int>(6 + tvScale.modePad)));
      bl->setAlignment(Qt::AlignLeft);
      controls::SetA11y(b, controls::A11y::Radio);
      b->setCheckable(true);
      b->setAccessibleName(QS(panelModeWord(mode)));
      // One tracked test serves the button's state, the word's colour, the shimmer, the rule and
      // the bracket, so they all move together when the snapshot's mode changes.
      auto checked = [u, mode] { return u->snap.Get()->Mode == mode; };
      kit::Build(b, [&] {
        kit::Watch(b, [b, checked] { b->setChecked(checked()); });
        auto* word = MakeText(
            b, p, home::modeWord(mode), FontSpec{tvScale.word, 600, false, 0, true},
            [checked, p] { return checked() ? p.ink : p.faint; });
        controls::DispIn(word, p);
        word->setObjectName("word");
        // Only the word of the mode the snapshot reports can shimmer; without the first test all
        // three words would shimmer while a change is pending.
        tvShimmer(word, [u, checked] { return checked() && u->pending("mode"); });
        bl->addWidget(word);
        auto* rule = tvRule(b, p, checked);
        rule->setFixedHeight(3);
        rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bl->addSpacing(4);
        bl->addWidget(rule);
        if (p.pick == "bracket") controls::Picked(b, p, checked);
      });
      QObject::connect(b, &QAbstractButton::clicked, b, [u, b, mode] {
        // Undoes Qt's own toggle. Pressing the current mode would otherwise uncheck it and leave
        // no mode marked, because tvModeOk does nothing in that case and no new snapshot would
        // repair it.
        b->setChecked(u->snap.Peek()->Mode == mode);
        tvModeOk(*u, mode);
      });
      tvFocusRoom(b, p);
      tvRefocus(ui, b, key);
      gl->addWidget(b, 0, Qt::AlignBottom);
      buttons.push_back(b);
    }
    kit::FocusGroup(group, Qt::Horizontal);
    // Installed after FocusGroup. Qt asks the event filter installed last first, so Home and End
    // reach this one before filters set on the buttons earlier.
    tvFocusEnds(buttons);
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(group, 0, Qt::AlignBottom);

    auto* says = MakeText(
        w, p,
        [u] {
          // The text's layout breaks lines at the line separator, not at a line feed.
          std::string t = tvModeSaysOf(*u->snap.Get());
          // The replacement holds no line feed byte, so each round removes one and the loop ends.
          // The text for the rule mode without an import has exactly one.
          for (size_t at; (at = t.find('\n')) != std::string::npos;) t.replace(at, 1, "\u2028");
          return t;
        },
        FontSpec{14, 400}, controls::Fixed(p.mute));
    says->setObjectName("tv-mode-says");
    says->setWrap(2);
    says->setLineHeight(1.35);
    says->setBalanced(true);
    says->setMinimumWidth(0);
    says->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(says, 1, Qt::AlignVCenter);
  });
  return w;
}

// The card shows the rates of the latest tick, the bars, the totals of today and this month, and
// the legend of the busiest groups. The whole card is a button that opens the activity page.
QWidget* tvTraffic(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* card = tvCard(parent, "tv-numbers", p, TvT("活动", "Activity"));
  if (auto* l = card->layout()) {
    l->setContentsMargins(20, 12, 20, 12);
    l->setSpacing(4);
  }
  auto* col = static_cast<QVBoxLayout*>(card->layout());
  card->setMinimumWidth(0);
  kit::Build(card, [&] {
    // A tracked read: each text that calls it is refreshed with every new tick, without rebuilding
    // the card.
    auto now = [u] { return u->tick.Get(); };
    // The rates.
    auto* rates = new QWidget(card);
    auto* rl = new QHBoxLayout(rates);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(18);
    std::vector<QWidget*> groups;
    // Called twice while the card is built, which is why capturing by reference is enough here.
    // The text functions inside outlive the call and so take now and down by value.
    auto rate = [&](bool down) {
      auto* g = new QWidget(rates);
      auto* gl = new QHBoxLayout(g);
      gl->setContentsMargins(0, 0, 0, 0);
      gl->setSpacing(4);
      auto num = MakeText(
          g, p,
          [now, down] { return std::string(down ? "↓ " : "↑ ") + controls::splitRate(down ? now()->Down : now()->Up).first; },
          down ? FontSpec{tvScale.title, 600, true, 0, true} : FontSpec{tvScale.body + 2, 600, true},
          controls::Fixed(down ? p.ink : p.ink2));
      num->setObjectName(down ? "tv-down" : "tv-up");
      auto unit = MakeText(
          g, p, [now, down] { return controls::splitRate(down ? now()->Down : now()->Up).second; },
          FontSpec{down ? tvScale.small : 14.0, 400}, controls::Fixed(p.mute));
      unit->setObjectName(down ? "tv-down-unit" : "tv-up-unit");
      gl->addWidget(num);
      gl->addWidget(unit);
      // The figure and its unit stand on one baseline (a box layout's own baseline alignment
      // centres them); the group then stands on it too, as deep as its deeper text.
      home::OnBaseline(gl, {num, unit});
      // Records the font of whichever text reaches further below the baseline; on a tie it is the
      // figure's. It has to be set before the two groups are aligned with each other below.
      g->setProperty("baselineFont", home::BelowBaseline(num) >= home::BelowBaseline(unit) ? num->font() : unit->font());
      rl->addWidget(g);
      groups.push_back(g);
    };
    rate(true);
    rate(false);
    home::OnBaseline(rl, groups);
    rl->addStretch(1);
    col->addWidget(rates);

    auto* bars = home::TrafficBarsView(ui, p, card, 60);
    bars->setMinimumHeight(40);
    col->addWidget(bars, 1);

    auto* totals = new QWidget(card);
    auto* tl = new QHBoxLayout(totals);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(10);
    auto* today = MakeText(
        totals, p,
        [now] {
          return Sprintf(i18n::T("今日 %s · 本月 %s", "Today %s · This month %s"), controls::fmtBytes(now()->TodayDown),
                         controls::fmtBytes(now()->MonthDown));
        },
        FontSpec{14, 400}, controls::Fixed(p.mute));
    today->setObjectName("tv-totals");
    // Takes the free width (so "Color = route" stands at the card's right edge) and is never
    // squeezed: a narrow card takes the room from "Color = route", which can give way entirely.
    today->setSizePolicy(QSizePolicy::MinimumExpanding, today->sizePolicy().verticalPolicy());
    tl->addWidget(today, 1);
    auto* colour = MakeText(totals, p, TvT("颜色 = 路由", "Color = route"), FontSpec{14, 400}, controls::Fixed(p.mute));
    colour->setObjectName("tv-colour-route");
    colour->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tl->addWidget(colour, 0);
    col->addWidget(totals);

    // The legend: the three groups that carried the most traffic.
    auto* legend = kit::Rebuild<std::pair<std::vector<tvLegend>, int>>(
        card, [u] { return tvLegendItems(phoneGroupsShown(*u), tvLegendTraffic(*u)); },
        [u, p](QWidget* at) -> QWidget* {
          // Computed again instead of being handed over by Rebuild, and untracked so that the key
          // above stays the only trigger.
          auto items = kit::Untracked([&] { return tvLegendItems(phoneGroupsShown(*u), tvLegendTraffic(*u)); });
          auto* w = new QWidget(at);
          w->setObjectName("tv-legend");
          auto* l = new QHBoxLayout(w);
          l->setContentsMargins(0, 0, 0, 0);
          l->setSpacing(12);
          for (const tvLegend& e : items.first) {
            auto* it = new QWidget(w);
            it->setObjectName(QS("tv-legend:" + e.id));
            auto* il = new QHBoxLayout(it);
            il->setContentsMargins(0, 0, 0, 0);
            il->setSpacing(6);
            auto* sw = new controls::Box(it);
            sw->setFixedSize(12, 3);
            sw->look.fill = controls::Fixed(p.routeColor(e.id));
            sw->look.radius = 1;
            il->addWidget(sw, 0, Qt::AlignVCenter);
            auto* name = MakeText(it, p, e.name, FontSpec{14, 400}, controls::Fixed(p.ink2));
            name->setMinimumWidth(0);
            // A cap per name, so that one long group name cannot push the other entries out of the
            // row.
            name->setMaximumWidth(100);
            name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            il->addWidget(name, 1);
            it->setMinimumWidth(0);
            l->addWidget(it, 0);
          }
          // The count is shown only when groups were left out: five groups give three entries and
          // "+2".
          if (items.second > 0) {
            auto* more = MakeText(w, p, Sprintf("+%d", items.second), FontSpec{14, 400}, controls::Fixed(p.mute));
            more->setObjectName("tv-legend-more");
            l->addWidget(more, 0);
          }
          // Takes the free width, so the entries stay together at the left.
          l->addStretch(1);
          return w;
        });
    legend->setMinimumWidth(0);
    col->addWidget(legend);
  });
  QObject::connect(card, &QAbstractButton::clicked, card, [u] { u->page.Set("activity"); });
  tvRefocus(ui, card, "tv-numbers");
  return card;
}

// A vertically scrolling page: a fixed-height row with the takeover block and the traffic card,
// then the groups heading, the cards and the link. The sections read the snapshot themselves, so
// the page is built once and not again for each change.
QWidget* tvHome(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* area = new QScrollArea(parent);
  area->setObjectName("tv-home");
  area->setFocusPolicy(Qt::NoFocus);  // the remote's focus lands on the cards, not on the view
  area->setFrameShape(QFrame::NoFrame);
  // The inner widget takes the view's width. Together with the hidden horizontal bar this makes
  // the cards share the width that is there instead of running off to the side.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setAttribute(Qt::WA_TranslucentBackground);
  area->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget(area);
  inner->setAutoFillBackground(false);
  auto* l = new QVBoxLayout(inner);
  l->setContentsMargins(40, 4, 40, 22);
  l->setSpacing(0);
  kit::Build(inner, [&] {
    auto* top = new QWidget(inner);
    top->setFixedHeight(160);
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(static_cast<int>(tvScale.gap));
    auto* block = new controls::Box(top);
    block->setObjectName("tv-takeover-mode");
    block->setAccessibleName(QS(TvT("接管与模式", "Takeover and mode")));
    controls::SetA11y(block, controls::A11y::Group);
    block->look.fill = controls::Fixed(p.card);
    block->look.radius = p.r(14);
    block->setMinimumWidth(0);
    block->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* bl = block->column(2, QMargins(6, 6, 6, 6));
    bl->addWidget(tvHero(ui, p, block), 1);
    bl->addWidget(tvModes(ui, p, block), 0);
    // Stretch factors of 17 to 10: of 1080 pixels left after the gap the block gets 680 and the
    // traffic card 400. Both ignore their width hints, so long texts inside do not shift the
    // split.
    tl->addWidget(block, 17);
    auto* traffic = tvTraffic(ui, p, top);
    traffic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tl->addWidget(traffic, 10);
    l->addSpacing(static_cast<int>(2 + tvScale.extra));
    l->addWidget(top);

    // A count of 0 gives the bare heading; the Watch below puts in the real number of groups.
    auto* heading = tvSection(inner, p, tvGroupsHeading(0));
    heading->setObjectName("tv-groups-heading");
    kit::Watch(heading, [u, heading] { heading->setText(tvGroupsHeading(phoneGroupsShown(*u).size())); });
    l->addWidget(heading);
    l->addWidget(tvGroups(ui, p, inner));
    l->addWidget(tvFullLink(ui, inner, p, TvT("全部分组与规则", "All groups and rules")));
    l->addStretch(1);
  });
  // Handed over last, because QScrollArea needs the widget's layout to be in place by then. The
  // area owns the widget from here on.
  area->setWidget(inner);
  return area;
}

// Lets Home and End jump to the first and last button. One filter object serves all of them; an
// empty list installs nothing, so front and back have an element to return.
void tvFocusEnds(const std::vector<QWidget*>& buttons) {
  class Ends : public QObject {
   public:
    Ends(QObject* owner, std::vector<QPointer<QWidget>> bs) : QObject(owner), bs_(std::move(bs)) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::KeyPress) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      // Only the bare keys count. The keypad flag is let through because Home and End on the
      // number pad carry it; with Ctrl, Shift or Alt the event goes on to the button.
      if ((k->key() != Qt::Key_Home && k->key() != Qt::Key_End) || (k->modifiers() & ~Qt::KeypadModifier)) return false;
      // A button may be destroyed before the filter is, hence the guarded pointers. The key is
      // consumed even when its target is gone.
      QPointer<QWidget> to = k->key() == Qt::Key_Home ? bs_.front() : bs_.back();
      if (to) to->setFocus(Qt::TabFocusReason);
      return true;
    }

   private:
    std::vector<QPointer<QWidget>> bs_;
  };
  if (buttons.empty()) return;
  // The first button owns the filter, which ends its life with it; Qt drops a destroyed filter
  // from the other buttons by itself.
  auto* ends = new Ends(buttons.front(), std::vector<QPointer<QWidget>>(buttons.begin(), buttons.end()));
  for (QWidget* b : buttons) b->installEventFilter(ends);
}

}  // namespace zorel::ui
