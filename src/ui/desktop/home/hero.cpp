// The hero cell's faces and their shared pieces.
#include "ui/desktop/home/hero.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLayoutItem>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/reach.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/board.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/hero_parts.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/home/ways.h"
#include "ui/base/skin/logo.h"
#include "ui/base/skin/look.h"
#include "ui/window/helpers.h"

namespace zorel::ui::home {

using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using controls::Text;
using theme::Color;
using theme::Pal;
using namespace heroparts;

namespace heroparts {


// Maps the colour names carried by the hero's messages to the palette. A name not listed here, an
// empty one included, falls back to ink2.
Color Role(const Pal& p, const std::string& role) {
  if (role == "signal") return p.signal;
  if (role == "mute") return p.mute;
  if (role == "ink") return p.ink;
  return p.ink2;
}


// The record that the exit, deck, delay row, buttons and hint of one block all read, so they agree
// with each other. It follows the snapshot and the shown settings; the console and phone flags are
// fixed when it is made. The palette flag is copied out because p is only a reference and the memo
// outlives this call.
NowMemo* NowOf(UI& ui, const Pal& p, bool phone) {
  UI* u = &ui;
  bool console = p.console;
  return kit::MakeMemo<HeroNow>([u, console, phone] { return heroNow(*u->snap.Get(), u->shownSettings(), console, phone); });
}

// The exit node behind a record, read without tracking.
app::NodeView ExOf(UI& ui, const HeroNow& h) {
  // Callers rebuild on the record alone. Reading the snapshot with tracking here would make them
  // rebuild on every snapshot as well.
  return kit::Untracked([&] { return heroHeadline(*ui.snap.Peek(), h.rid, h.phone).node; });
}

QHBoxLayout* Row(QWidget* w, int gap) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}
QVBoxLayout* Col(QWidget* w, int gap) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

void SetOutset(QWidget* w, QMargins m) { controls::SetReach(w, m); }

QMargins OutsetOf(const QWidget* w) { return controls::ReachOf(w); }

void AddOutset(QBoxLayout* l, QWidget* w, int stretch, Qt::Alignment a) {
  controls::AddReaching(l, w, controls::ReachOf(w), stretch, a);
}

double LandedExitWidth(const Pal& p, const std::string& headline, double size, bool ok) {
  if (size <= 0) return 0;
  // Has to stay the same font spec as in ExitText(), or the width worked out here is not that of
  // the text drawn there.
  QFont f = controls::MakeFont(p, {size, 700, false, -0.8 * size / 46, true});
  double w = std::ceil(QFontMetricsF(f).horizontalAdvance(QS(headline)));
  if (ok) w += std::round(0.8 * size) + std::round(0.34 * size);
  return w;
}

// One static text in a fixed colour: it follows nothing, so its callers build it again when the
// words or the colour change. The minimum width of 0 lets a layout squeeze it, and lines of 0 or
// less leaves it unwrapped.
Text* Line(QWidget* parent, const Pal& p, const std::string& text, controls::FontSpec f, Color c, int lines) {
  auto* t = MakeText(parent, p, text, f, Fixed(c));
  t->setMinimumWidth(0);
  if (lines > 0) t->setWrap(lines);
  return t;
}

// Keeps a text at its natural width (no shrinking).
Text* Fixedw(Text* t) {
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return t;
}

// ---- shared pieces ----


class StabBars : public QWidget {
 public:
  // One bar for each test in the history. Each takes its width plus a gap of 3, the last one too:
  // 10 tests at 5 wide make 80. An empty history still keeps the room of one bar.
  StabBars(QWidget* parent, const Pal& p, std::vector<int64_t> hist, int bw, int h, Color c)
      : QWidget(parent), pal_(p), hist_(std::move(hist)), bw_(bw), c_(c) {
    int n = std::max<int>(1, static_cast<int>(hist_.size()));
    setFixedSize(n * (bw + 3), h);
    setObjectName("stability");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    auto hs = stabilityHeights(hist_, height());
    for (size_t i = 0; i < hs.size(); ++i) {
      double x = static_cast<double>(i) * (bw_ + 3);
      // Bars stand on the bottom edge. A value of 0 or less is a failed test and takes the signal
      // colour in place of the given one.
      g.fillRect(QRectF(x, height() - hs[i], bw_, hs[i]), Q(hist_[i] <= 0 ? pal_.signal : c_));
    }
  }

 private:
  Pal pal_;
  std::vector<int64_t> hist_;
  int bw_;
  Color c_;
};

QWidget* Logo(QWidget* parent, const Pal& p, int h) {
  auto* w = new QWidget(parent);
  w->setObjectName("logo");
  auto* l = Row(w, 0);
  l->setContentsMargins(0, 0, 2, 0);
  l->addWidget(skin::LogoMark(w, h, Q(p.ink2)));
  // Each face builds its own logo with the same key, so a swap of faces flies it from the old
  // place to the new one.
  Share(w, logoMatch());
  return w;
}

// The filled or bracketed block around the exit on skins with a pick style, in the accent the
// user chose, whether or not the window is the active one.
class PickBlock : public QWidget {
 public:
  PickBlock(QWidget* parent, const Pal& p) : QWidget(parent), pal_(p) {
    auto* l = Row(this, 0);
    // This padding is what ExitElement() offsets with its outset of 10, 4, 0, 4; the two have to
    // change together.
    l->setContentsMargins(10, 4, 10, 4);
    setObjectName("pick-block");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // Built only where the skin names a pick style, so whatever is not "block" is drawn as
    // brackets.
    if (pal_.pick == "block") g.fillRect(rect(), Q(pal_.accent));
    else skin::BracketBox(g, true, 4, 4, width() - 8, height() - 8, Q(pal_.accentLine));
  }

 private:
  Pal pal_;
};

// Text, colour and tip follow the memo, so a new headline changes this widget in place and can
// morph. Size, shimmer and the accent flag are fixed at the build; ExitElement() builds a new text
// when the size or the switching state changes.
Text* ExitText(QWidget* parent, const Pal& p, NowMemo* m, double size, bool busy, bool onAccent) {
  Pal pc = p;
  auto* t = MakeText(parent, p, [m] { return m->Get().headline; }, {size, 700, false, -0.8 * size / 46, true},
                     [m, pc, onAccent] {
                       const HeroNow& h = m->Get();
                       // On a filled block the accent's own text colour wins over every state, a
                       // bad one included.
                       if (onAccent) return pc.onAccent;
                       return h.bad ? pc.signal : h.on ? pc.ink : pc.mute;
                     });
  t->setObjectName("exit-text");
  t->setMinimumWidth(0);
  // The natural width is ignored, so a long node name is cut to the room there is and does not
  // widen the hero.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  t->setMorph(true);
  kit::Watch(t, [t, m] { kit::SetTip(t, m->Get().headline); });
  controls::Shimmer(t, busy, p);
  return t;
}

// What makes the exit be built anew. The headline is left out on purpose: if its new text comes
// out at the same size, the existing text morphs to it, and only a change of these four fields
// replaces the widgets.
struct ExitLook {
  bool ok = false;
  std::string flag;
  double size = 0;
  bool switching = false;
  bool operator==(const ExitLook&) const = default;
};

// The exit in three forms: bare text, text with a flag, and text with a flag inside the pick
// block. The holder outlives the rebuilds inside it, so the match key, the outset and the
// "exitSize" property are kept on it and not on the parts that come and go.
QWidget* ExitElement(UI& ui, const Pal& p, QWidget* parent, NowMemo* m, std::function<double(const HeroNow&)> sizeOf) {
  UI* u = &ui;
  Pal pc = p;
  auto* holder = new QWidget(parent);
  holder->setObjectName("hero-exit");
  auto* l = Row(holder, 0);
  l->setContentsMargins(0, 0, 0, 0);
  QWidget* region = kit::Rebuild<ExitLook>(
      holder,
      [m, sizeOf] {
        const HeroNow& h = m->Get();
        return ExitLook{h.ok, h.flag, sizeOf(h), h.switching};
      },
      [u, pc, m, sizeOf, holder](QWidget* host) -> QWidget* {
        // Peek, because the key function above already tracks the memo. The builder only needs its
        // present value.
        HeroNow h = m->Peek();
        double size = sizeOf(h);
        holder->setProperty("exitSize", size);
        app::NodeView node = ExOf(*u, h);
        int fs = static_cast<int>(std::lround(size));
        // The pick block's padding reaches out past the exit's place, so its text stands where
        // an unpicked exit's does and the row is no taller.
        SetOutset(holder, h.ok && !pc.pick.empty() ? QMargins(10, 4, 0, 4) : QMargins());
        if (h.ok && !pc.pick.empty()) {
          auto* b = new PickBlock(host, pc);
          b->layout()->addWidget(controls::Flagged(
              b, pc, [&](QWidget* par) { return ExitText(par, pc, m, size, h.switching, pc.pick == "block"); }, fs, node));
          return b;
        }
        // A record that is not ok has no exit to flag, so it falls through to the plain text
        // below, in signal or muted colour as ExitText() decides.
        if (h.ok)
          return controls::Flagged(host, pc, [&](QWidget* par) { return ExitText(par, pc, m, size, h.switching, false); },
                                   fs, node);
        return ExitText(host, pc, m, size, h.switching, false);
      });
  l->addWidget(region, 1);
  // The region lays its widget out itself; let it follow the holder's width.
  region->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Every face's exit is one element, whichever group the hero shows.
  Share(holder, exitMatch("default"));
  return holder;
}

double Measure(const Pal& p, const std::string& text, double size) {
  return QFontMetricsF(controls::MakeFont(p, {size, 700, false, 0, true})).horizontalAdvance(QS(text));
}

// The takeover switch. Its position comes from the snapshot and a flip only asks for the action,
// so what it shows is the state reported back and not the wish of the user.
QWidget* Switch(UI& ui, const Pal& p, QWidget* parent, bool big) {
  UI* u = &ui;
  Pal pc = p;
  QWidget* w = appSwitchOf(
      [pc, big](QWidget* par, kit::Signal<bool>* on) -> QWidget* {
        // The small one is the hero bar's, which only the phone layout has: the phone's size.
        return big ? static_cast<QWidget*>(controls::BigToggle(par, pc, on)) : controls::Toggle(par, pc, on, true);
      },
      parent, [u] { return u->snap.Get()->Takeover.On; },
      [u](bool on) {
        if (!u->app || !u->app->setTakeover) return;
        // The function is copied, so the action holds its own copy and does not reach back through
        // the UI when it runs.
        auto f = u->app->setTakeover;
        u->doAction("takeover", [f, on](const Context&) { return f(on); });
      });
  w->setObjectName("takeover");
  // The board's faces share their switch; the bar's is its own and never flies.
  if (big) Share(w, heroSwitchMatch());
  w->setAccessibleName(QS(std::string(i18n::T("接管", "Take over"))));
  w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Disabled while the action is under way, which keeps a second flip from being sent before the
  // first is answered. The name has to be the one given to doAction() above.
  kit::Watch(w, [w, u] { w->setEnabled(!u->pending("takeover")); });
  return w;
}

// Builds the list of groups once from the present snapshot and settings; an open menu does not
// follow later changes. Choosing an entry stores the group in the settings, and the hero then
// moves to it through its own tracking.
void OpenGroupMenu(UI& ui, const Pal& p, QWidget* anchor, bool phone) {
  const app::Snapshot& s = *ui.snap.Peek();
  settings::Settings shown = kit::Untracked([&] { return ui.shownSettings(); });
  std::string rid = heroRouteFor(s, shown, phone);
  std::vector<controls::MenuEntry> entries;
  // A heading made from a disabled entry without an action, so it reads as a line of text and
  // cannot be chosen.
  auto head = controls::MenuItem("menu-head", std::string(i18n::T("这里显示哪个路由组的出口：", "Show the exit of:")), nullptr);
  head.disabled = true;
  entries.push_back(head);
  UI* u = &ui;
  for (const auto& r : heroChoices(s, shown)) {
    std::string id = r.ID;
    auto e = controls::MenuCheck("route:" + id, r.Name, id == rid, [u, id, rid] {
      // Choosing the group already shown must not count as a change of routing.
      if (id == rid) return;
      u->changeRouting([id](settings::Settings& st) { storeHeroRoute(st, id); });
    });
    // What stands at the right of a group: the word for having no node if it goes direct,
    // otherwise the display name of its node, or a dash when the snapshot has no node of that
    // name.
    std::string exit = r.Direct ? noNodeWord(r) : [&] {
      const app::NodeView* n = nodeNamed(s, r.Node);
      return n ? n->Display.str() : std::string("—");
    }();
    e.trailing = exit;
    entries.push_back(e);
  }
  auto* menu = new controls::PopMenu(anchor, p, entries, 340, controls::MenuWidth::AtMost);
  menu->open();
}

// The group's name beside the state line, as a button with a menu or as plain text, whichever the
// look asks for. It is built again only when that look changes.
QWidget* GroupMenu(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  // The phone shows its own choice of group, and a plain text where it offers none.
  bool phone = kit::Untracked([&] {
    // A width of 0 means the window has not been measured and counts as not a phone; 599 is a
    // phone and 600 is not. The answer is taken once and holds for the life of this widget.
    int w = ui.winW.Get();
    return w > 0 && w < 600;
  });
  auto lookOf = [u, phone] { return heroGroupMenuLook(*u->snap.Get(), u->shownSettings(), phone); };
  return kit::Rebuild<GroupMenuLook>(
      parent, lookOf,
      [u, pc, phone, lookOf](QWidget* host) -> QWidget* {
        GroupMenuLook look = kit::Untracked(lookOf);
        if (look.plain) {
          // The button form below gives its host a reach past its place; plain text has none, so
          // it is set back to zero.
          SetOutset(host, QMargins());
          auto* t = Fixedw(Line(host, pc, heroGroupPlainText(look), {12, 650}, pc.ink));
          t->setObjectName("hero-route-plain");
          return t;
        }
        auto* b = new controls::Button(host);
        b->setObjectName("hero-route");
        std::string label = std::string(i18n::T("换一个路由组显示", "Show another route group"));
        b->setAccessibleName(QS(label));
        kit::SetTip(b, label);
        b->rest.radius = b->hover.radius = b->press.radius = pc.r(5);
        b->hover.fill = b->press.fill = Fixed(theme::Alpha(pc.ink, 0.06));
        // Both states are switched on by hand since the fills above are set directly on the
        // button's looks. follow() comes after them, once the looks are complete.
        b->hasHover = b->hasPress = true;
        b->follow();
        // It reaches 1 above and below and 2 to each side past its place: the name stands 4
        // in from it and the hover fill reaches past the words beside it.
        SetOutset(host, QMargins(2, 1, 2, 1));
        auto* l = b->row(4, QMargins(6, 1, 6, 1));
        l->addWidget(Fixedw(Line(b, pc, look.name, {12, 650}, pc.ink)));
        l->addWidget(controls::Chevron(b, [] { return false; }, Fixed(pc.ink2)), 0, Qt::AlignVCenter);
        QPointer<controls::Button> bp = b;
        QObject::connect(b, &QAbstractButton::clicked, b, [u, pc, bp, phone] {
          if (bp) OpenGroupMenu(*u, pc, bp, phone);
        });
        return b;
      });
}

struct StateKey {
  StateLine line;
  bool operator==(const StateKey&) const = default;
};

// The line under which the hero says what it is doing: a lead, then perhaps the group menu, then
// perhaps a tail. The whole line is the key, so any change in wording, colour or parts builds the
// row again.
QWidget* StateLineView(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = kit::Rebuild<StateLine>(
      parent, [u, pc] { return heroStateLine(*u->snap.Get(), pc.largeText); },
      [u, pc](QWidget* host) -> QWidget* {
        StateLine l = kit::Untracked([&] { return heroStateLine(*u->snap.Peek(), pc.largeText); });
        auto* row = new QWidget(host);
        row->setObjectName("hero-state");
        auto* rl = Row(row, 5);
        auto* lead = Line(row, pc, l.lead, {12, 500}, Role(pc, l.color));
        // A lead followed by the menu, or one that shimmers, keeps its natural width. Any other
        // lead takes the full row and is cut at its end.
        if (l.menu || l.shimmer) Fixedw(lead);
        controls::Shimmer(lead, l.shimmer, pc);
        rl->addWidget(lead, l.menu ? 0 : 1);
        if (l.menu) AddOutset(rl, GroupMenu(*u, pc, row));
        if (!l.tail.empty()) rl->addWidget(Line(row, pc, l.tail, {12, 500}, pc.ink2), 1);
        // A lead that may grow takes the whole row: a spacer beside it would take half.
        else if (l.menu || l.shimmer) rl->addStretch(1);
        return row;
      });
  w->setMinimumWidth(0);
  // The line gives way to its neighbours: in the block's top row a long sentence is cut before it
  // can push the switch out.
  w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Share(w, heroStateMatch());
  return w;
}

// ---- the board's exit block ----

struct DeckKey {
  HeroNow h;
  bool operator==(const DeckKey&) const = default;
};

// 199 is good, 200 and 499 are warnings, 500 is signal. A tested node with 0 or less has failed
// and is signal too; an untested one is muted whatever figure it carries.
Color DelayColor(const Pal& p, int64_t d, bool tested) {
  if (!tested) return p.mute;
  if (d >= 1 && d < 200) return p.good;
  if (d >= 200 && d < 500) return p.warn;
  return p.signal;
}

// "· type · From " and the provider in ink: two texts in a row that cuts the first.
QWidget* FromLine(QWidget* parent, const Pal& p, const HeroNow& h, double size, bool withType) {
  // The words before the provider keep their width and the provider's name takes what is left, so
  // in a tight row the name is cut. The tip holds it whole.
  auto* w = new QWidget(parent);
  w->setObjectName("from");
  auto* l = Row(w, 0);
  std::string pre = "· ";
  if (withType && !h.typ.empty()) pre += h.typ + " · ";
  pre += std::string(i18n::T("来自 ", "From "));
  l->addWidget(Fixedw(Line(w, p, pre, {size, 400}, p.ink2)));
  auto* prov = Line(w, p, h.provider, {size, 600}, p.ink);
  prov->setObjectName("provider");
  l->addWidget(prov, 1);
  kit::SetTip(w, h.provider);
  w->setMinimumWidth(0);
  w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return w;
}

// The text under the exit. A message takes the whole deck; without one, a working exit gets its
// facts, then its address and the sentence where the height bands leave room. The order of these
// tests matters, because a message may exist while the exit is fine.
QWidget* BlockDeck(UI& ui, const Pal& p, QWidget* parent, NowMemo* m, HeroBands b, bool narrow) {
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<HeroNow>(
      parent, [m] { return m->Get(); },
      [u, pc, m, b, narrow](QWidget* host) -> QWidget* {
        HeroNow h = m->Peek();
        auto* w = new QWidget(host);
        w->setObjectName("hero-deck");
        auto* col = Col(w, 4);
        Said msg = heroDeckMessage(h, true);
        if (!msg.text.empty()) {
          // Wraps as far as it needs: the block's height bands already leave room for it.
          auto* t = Line(w, pc, msg.text, {13.5, 400}, Role(pc, msg.color), std::numeric_limits<int>::max());
          t->setObjectName("deck-message");
          controls::Shimmer(t, msg.shimmer, pc);
          col->addWidget(t);
          return w;
        }
        // Nothing to say: the empty widget is still returned, so the rebuild has something to put
        // in place.
        if (!h.on || !h.ok) return w;
        app::NodeView node = ExOf(*u, h);
        auto* facts = new QWidget(w);
        facts->setObjectName("facts");
        auto* fl = Row(facts, 6);
        // In the low band HeroNormal() leaves out the delay row, so the figure moves up here. It
        // appears only after a test that succeeded.
        if (b.low && h.tested && h.delay > 0) {
          fl->addWidget(Fixedw(Line(facts, pc, controls::fmtTest(node.Delay, node.Tested, node.Refused),
                                    {13.5, 650, true}, DelayColor(pc, node.Delay, node.Tested))));
          fl->addWidget(Fixedw(Line(facts, pc, "·", {13.5, 400}, pc.ink2)));
        }
        fl->addWidget(Fixedw(Line(facts, pc, h.place, {13.5, 400}, pc.ink2)));
        fl->addWidget(controls::LocTag(facts, pc, h.src));
        // The narrow block drops the node's type from this row to leave more room for the
        // provider.
        fl->addWidget(FromLine(facts, pc, h, 13.5, !narrow), 1);
        col->addWidget(facts);
        if (!h.net.empty() && !b.noExitIP) {
          auto* ip = Line(w, pc, std::string(i18n::T("出口 IP ", "Exit IP ")) + h.net, {12.5, 400, true}, pc.mute);
          ip->setObjectName("exit-ip");
          kit::SetTip(ip, h.net);
          col->addWidget(ip);
        }
        if (!b.noSentence) {
          std::string sentence = heroBlockShare(h);
          // A count of 0 keeps the sentence on one line, cut at the edge, and the tip then holds
          // all of it. Otherwise it wraps over as many lines as it needs.
          auto* t = Line(w, pc, sentence, {13.5, 400}, pc.ink2, b.oneLine ? 0 : std::numeric_limits<int>::max());
          t->setObjectName("share-sentence");
          if (b.oneLine) kit::SetTip(t, sentence);
          col->addWidget(t);
        }
        return w;
      });
}

// The delay of the exit in large figures with bars of its past tests. It stays an empty widget
// while the exit is off or not ok, and shows only a short note when the node has not been tested.
QWidget* DelayRow(UI& ui, const Pal& p, QWidget* parent, NowMemo* m, HeroBands b) {
  UI* u = &ui;
  Pal pc = p;
  // The row is rebuilt on every change of the record; a new figure morphs from the one it
  // replaces.
  auto figure = std::make_shared<QPointer<Text>>();
  auto was = std::make_shared<std::string>();
  return kit::Rebuild<HeroNow>(
      parent,
      [m, figure, was] {
        *was = *figure ? (*figure)->leavingText().toStdString() : std::string();
        return m->Get();
      },
      [u, pc, m, b, figure, was](QWidget* host) -> QWidget* {
        HeroNow h = m->Peek();
        auto* w = new QWidget(host);
        w->setObjectName("hero-delay");
        if (!h.ok || !h.on) return w;
        app::NodeView n = ExOf(*u, h);
        auto* row = Row(w, 18);
        if (!n.Tested) {
          row->addWidget(Fixedw(Line(w, pc, std::string(i18n::T("还没测速", "Not tested yet")), {15, 500}, pc.mute)), 0,
                         Qt::AlignBottom);
          row->addStretch(1);
          return w;
        }
        auto* fig = new QWidget(w);
        auto* fr = Row(fig, 3);
        std::string text = n.Delay > 0 ? std::to_string(n.Delay) : controls::failWord(n.Refused);
        // A timeout is shown as a tag, not as a figure, so it is not recorded as something the
        // next figure could morph from.
        if (h.timedOut) {
          fr->addWidget(controls::FailTag(fig, pc, text, 20));
        } else {
          // A failure is a word and gets 26 in every band. A measured delay gets 30 where the
          // bands ask for a small one and 38 elsewhere.
          double size = n.Delay <= 0 ? 26 : b.smallDelay ? 30 : 38;
          auto* t = Fixedw(Line(fig, pc, text, {size, 600, true, -1, true}, DelayColor(pc, n.Delay, true)));
          t->setObjectName("delay");
          t->morphFrom(*was);
          *figure = t;
          fr->addWidget(t);
          if (n.Delay > 0) {
            auto* unit = Fixedw(Line(fig, pc, "ms", {14, 500}, pc.mute));
            unit->setObjectName("delay-unit");
            fr->addWidget(unit);
            // The figure and its unit differ in size, so aligning their boxes would leave them on
            // different lines; their baselines are matched. A failure word has no unit and just
            // stands at the bottom.
            OnBaseline(fr, {t, unit});
          } else {
            fr->setAlignment(t, Qt::AlignBottom);
          }
        }
        row->addWidget(fig, 0, Qt::AlignBottom);
        if (!n.History.empty()) {
          std::string cap = Sprintf(i18n::T("最近 %d 次测速", "Last %d tests"), static_cast<int>(n.History.size()));
          Color bc = theme::Alpha(pc.ink, 0.7);
          // The small form has no room for a caption: thinner bars carry the same words as a tip.
          // Both forms give the words to screen readers, since bars alone say nothing there.
          if (b.smallDelay) {
            auto* bars = new StabBars(w, pc, n.History, 5, 16, bc);
            kit::SetTip(bars, cap);
            bars->setAccessibleName(QS(cap));
            row->addWidget(bars, 0, Qt::AlignBottom);
          } else {
            auto* c = new QWidget(w);
            auto* cl = Col(c, 4);
            cl->addWidget(Line(c, pc, cap, {10.5, 400, false, 0.6}, pc.mute));
            auto* bars = new StabBars(c, pc, n.History, 5, 20, bc);
            bars->setAccessibleName(QS(cap));
            cl->addWidget(bars);
            row->addWidget(c, 0, Qt::AlignBottom);
          }
        }
        row->addStretch(1);
        return w;
      });
}

// The parts of the record the buttons depend on. Using this as the key, and not the whole record,
// keeps the buttons in place when only a delay or an address changes, so one is not replaced while
// it is being pressed.
struct Offer {
  std::vector<HeroButton> buttons;
  std::string rid;
  bool autoPick = false;
  bool operator==(const Offer&) const = default;
};

// Carries out a button by its id; an id not listed does nothing. The ids are those heroButtons()
// hands to NodeButtons().
void RunButton(UI& ui, const std::string& id, const std::string& rid, bool autoPick) {
  if (id == "change") {
    ui.home.open("hero", "");
  } else if (id == "auto") {
    // A group that already picks by itself needs no request, so the chosen button can be clicked
    // without effect.
    if (autoPick || !ui.app || !ui.app->selectNode) return;
    auto f = ui.app->selectNode;
    // The action's name holds the group's id, so requests for different groups are told apart. The
    // empty node name is what "auto" sends in place of a chosen node.
    ui.doAction("node:" + rid, [f, rid](const Context&) { return f(rid, ""); });
  } else if (id == "direct") {
    setExitDirectOf(ui, rid, true);
  } else if (id == "use-node") {
    setExitDirectOf(ui, rid, false);
  } else if (id == "add-provider") {
    ui.page.Set("providers");
  }
}

// The row of actions for the shown group. The labels and the set of buttons come from
// heroButtons(), and the click handlers keep copies of the ids because the record they came from
// is local to the builder.
QWidget* NodeButtons(UI& ui, const Pal& p, QWidget* parent, NowMemo* m, bool narrow) {
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<Offer>(
      parent,
      [m, narrow] {
        const HeroNow& h = m->Get();
        return Offer{heroButtons(h, narrow), h.rid, h.autoPick};
      },
      [u, pc, m, narrow](QWidget* host) -> QWidget* {
        HeroNow h = m->Peek();
        auto* w = new QWidget(host);
        w->setObjectName("hero-node-btns");
        auto* row = Row(w, 10);
        for (const auto& hb : heroButtons(h, narrow)) {
          auto* b = controls::PillBtn(w, pc, hb.label, hb.primary);
          b->setObjectName(QS(hb.id));
          b->setAccessibleName(QS(heroButtonName(hb, h.name)));
          // These act on the shown group's exit, unlike the mode cards of the same words.
          if (!h.name.empty()) b->setAccessibleDescription(QS(h.name));
          if (hb.id == "auto" && h.autoPick) {
            // On bracket skins the pick mark below already frames the button, so the heavier
            // border is only for the others.
            if (pc.pick != "bracket") {
              b->rest.border = b->hover.border = Fixed(pc.ink);
              b->rest.borderWidth = b->hover.borderWidth = 1.5f;
            }
            // The group already picks its fastest node: marked as chosen on every skin (the
            // bracket skins' pick mark) and checked to a screen reader; a click keeps it so.
            controls::Picked(b, pc, [] { return true; });
            b->setCheckable(true);
            b->setChecked(true);
            // A checkable button flips at each click; without this the second form of feedback,
            // the check, would go off while the group still picks by itself.
            QObject::connect(b, &QAbstractButton::clicked, b, [b] { b->setChecked(true); });
          }
          // The narrow block's pills: 0/8 in place of the pill's own padding.
          if (narrow && h.ok && h.on && b->layout()) b->layout()->setContentsMargins(8, 0, 8, 0);
          std::string id = hb.id, rid = h.rid;
          bool ap = h.autoPick;
          QObject::connect(b, &QAbstractButton::clicked, b, [u, id, rid, ap] { RunButton(*u, id, rid, ap); });
          row->addWidget(b);
        }
        row->addStretch(1);
        return w;
      });
}

// ---- hint and bars ----

QWidget* HintView(UI& ui, const Pal& p, QWidget* parent, NowMemo* m, bool isShort) {
  // The last line of the block, chosen by the kind of hint: nothing, the exit lock, a button that
  // retakes the network or opens the providers, or a plain sentence. pending() is read inside the
  // key function, so the hint changes as soon as the retake starts and again when it ends.
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<Hint>(
      parent, [u, m, isShort] { return heroHint(m->Get(), u->pending("retake"), isShort); },
      [u, pc, m, isShort](QWidget* host) -> QWidget* {
        Hint hint = kit::Untracked([&] { return heroHint(m->Peek(), u->pending("retake"), isShort); });
        if (hint.kind.empty()) return new QWidget(host);
        // The exit lock's line with its dashed rule and tip, following each snapshot.
        if (hint.kind == "lock") return LockWord(*u, pc, host);
        if (hint.kind == "retake" || hint.kind == "add-provider-hint") {
          auto* b = new controls::Button(host);
          b->setObjectName(QS(hint.kind == "retake" ? "retake" : "add-provider-hint"));
          b->setAccessibleName(QS(hint.text));
          auto* l = b->row(0);
          // One line, cut with "…" where the hero is narrower than the sentence; the tooltip
          // and the accessible name hold it whole.
          auto* t = Line(b, pc, hint.text, {11.5, 600}, Role(pc, hint.color));
          controls::Shimmer(t, hint.busy, pc);
          kit::SetTip(b, hint.text);
          l->addWidget(t);
          // The button may shrink but not grow, and the stretch after it takes the rest, so only
          // the words can be clicked and not the whole row.
          b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
          std::string kind = hint.kind;
          QObject::connect(b, &QAbstractButton::clicked, b, [u, kind] {
            // The kind was copied at the build, so a click does what the words on the button say
            // even if the record has changed since.
            if (kind == "retake") u->issueAction("retake");
            else u->page.Set("providers");
          });
          auto* w = new QWidget(host);
          auto* wl = Row(w, 0);
          wl->addWidget(b);
          wl->addStretch(1);
          return w;
        }
        auto* t = Line(host, pc, hint.text, {hint.kind == "sys-err" ? 11.5 : 12.0, hint.kind == "sys-err" ? 600 : 400},
                       Role(pc, hint.color));
        t->setObjectName(QS(hint.kind == "sys-err" ? "sys-err" : "mode-sentence"));
        const HeroNow h = m->Peek();
        // For a system error the line shows the short text and the tip the detail. Other sentences
        // repeat themselves in the tip, for when the line is cut.
        kit::SetTip(t, hint.kind == "sys-err" ? h.sysDetail : hint.text);
        return t;
      });
}

// Traffic bars of the hero's route. The watch decides whether to repaint and paintEvent() records
// what it drew, so the two compare the same thing: the route and the finished rectangles, not the
// raw history.
class HeroChart : public QWidget {
 public:
  HeroChart(UI& ui, const Pal& p, QWidget* parent) : QWidget(parent), ui_(ui), pal_(p) {
    setObjectName("hero-chart");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Painted again only when the bars it would draw differ: an idle second, or a tick that
    // changed only what the chart does not draw, leaves it as it is.
    kit::Watch(this, [this] {
      (void)ui_.home.histVer.Get();
      (void)ui_.snap.Get();
      // Before the first paint there is nothing to compare with, so the update goes through. The
      // rectangles depend on the widget's size as well, so a changed size also counts as a
      // difference.
      if (drawn_ && now() == shown_) return;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.fillRect(QRectF(0, height() - 1, width(), 1), Q(pal_.hair));
    // Worked out again at paint time and then stored, so shown_ is what is on screen even if
    // several updates were merged into one paint.
    shown_ = now();
    drawn_ = true;
    Color c = theme::Alpha(pal_.routeColor(shown_.route), 0.85);
    for (const auto& r : shown_.bars) g.fillRect(QRectF(r.x, r.y, r.w, r.h), Q(c));
  }

 private:
  // The hero's route and its bars at this size: all the chart draws.
  struct Drawn {
    std::string route;
    std::vector<BarRect> bars;
    bool operator==(const Drawn&) const = default;
  };
  // Everything is read without tracking. The watch subscribes by the two Get() calls in it, and
  // the history is a plain list that histVer stands for.
  Drawn now() const {
    Drawn d;
    d.route = heroRoute(*ui_.snap.Peek(), *kit::Untracked([&] { return ui_.shownSettingsShared(); }));
    std::vector<int64_t> rates;
    rates.reserve(ui_.home.hist.size());
    for (const auto& t : ui_.home.hist) {
      auto it = t.ByRoute.find(d.route);
      // A tick without traffic for this route still adds a 0, which keeps each bar at its own
      // moment. Skipping it would pull older bars together.
      rates.push_back(it == t.ByRoute.end() ? 0 : it->second);
    }
    d.bars = heroBarRects(rates, 0, 0, width(), height());
    return d;
  }

  UI& ui_;
  Pal pal_;
  bool drawn_ = false;
  Drawn shown_;  // what the last paint drew
};

// The strip below the block in a tall cell: a caption and the present rate on one row and the
// chart in the height left. The caption follows the snapshot and the rate follows the tick, so
// each is updated at its own pace.
QWidget* HeroBarsStrip(UI& ui, const Pal& p, QWidget* parent, int height) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("hero-bars");
  w->setFixedHeight(height);
  auto* col = Col(w, 8);
  col->setContentsMargins(24, 0, 24, 18);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  auto* cap = MakeText(
      w, p,
      [u] {
        const app::Snapshot& s = *u->snap.Get();
        std::string rid = heroRoute(s, u->shownSettings());
        std::string name;
        for (const auto& r : s.Routes)
          if (r.ID == rid) name = r.Name;
        return Sprintf(i18n::T("%s · 最近 90 秒", "%s · last 90 seconds"), name);
      },
      {11.5, 400}, Fixed(p.mute));
  cap->setMinimumWidth(0);
  top->addWidget(cap, 1);
  auto* rate = MakeText(
      w, p,
      [u] {
        std::string rid = heroRoute(*u->snap.Get(), *u->shownSettingsShared());
        const Tick& t = *u->tick.Get();
        auto it = t.ByRoute.find(rid);
        // A route that is missing from the tick has moved nothing in it and is shown as 0.
        return "↓ " + controls::fmtBytes(it == t.ByRoute.end() ? 0 : it->second) + "/s";
      },
      {11.5, 400, true}, Fixed(p.ink2));
  rate->setObjectName("hero-rate");
  top->addWidget(Fixedw(rate));
  col->addLayout(top);
  col->addWidget(new HeroChart(ui, p, w), 1);
  return w;
}

// The board's hero height: the layout's heroH for this page.
float BoardHeroH(UI& ui, QWidget* parent) {
  // Climbs from the parent to the page and asks the board's layout for the height, so the hero's
  // block matches the cells beside it. Outside such a page the answer is 0, which HeroNormal()
  // takes as no limit. The values are read without tracking: it is the height at the time of
  // building.
  for (QWidget* w = parent; w; w = w->parentWidget()) {
    if (w->objectName() == "page-home") {
      return kit::Untracked([&] {
        const app::Snapshot& s = *ui.snap.Peek();
        ColumnInput in{!s.Sources.empty(), static_cast<int>(s.Routes.size())};
        // A page not shown yet (built under the first-run setup) has no size of its own: the
        // board then lays itself out for the window, and so does the hero.
        float pw = static_cast<float>(w->width()), ph = static_cast<float>(w->height());
        if (!w->isVisible() || pw <= 0) {
          pw = static_cast<float>(ui.winW.Peek());
          ph = static_cast<float>(ui.winH.Peek() - 50);
        }
        return layBoard("", pw, ph, 0, false, in).heroH;
      });
    }
  }
  return 0;
}

// Keeps the shown exit's test fresh while the face lives.
void SeeExit(UI& ui, QWidget* w, bool phone) {
  // A watch on w: each time the snapshot, the settings or the shown group change, it works out
  // which nodes are on show and hands them to the seer. The seer is shared into the watch, so it
  // lives as long as the watch does and keeps its memory between runs.
  UI* u = &ui;
  auto seer = std::make_shared<Seer>();
  kit::Watch(w, [u, w, seer, phone] {
    const app::Snapshot& s = *u->snap.Get();
    std::string rid = heroRouteFor(s, u->shownSettings(), phone);
    // The hero's exit is always kept fresh; the phone's headline, with the takeover off, shows
    // the group's own node instead and keeps that one fresh as well.
    HeroExit ex = heroExitNode(s, rid);
    std::vector<std::pair<std::string, std::string>> tests;
    if (ex.found) tests.emplace_back(ex.node.Name, ex.url);
    if (phone && !s.Takeover.On) {
      HeroExit own = phoneExit(s, rid);
      std::pair<std::string, std::string> t{own.node.Name, own.url};
      // With takeover off both lookups may end at the same node and address; the check keeps that
      // pair from being tested twice.
      if (own.found && std::find(tests.begin(), tests.end(), t) == tests.end()) tests.push_back(t);
    }
    // Whatever show() reads must not become a reason for this watch to run again.
    kit::Untracked([&] {
      seer->show(*u, w, tests);
      return 0;
    });
  });
}

}  // namespace heroparts

QWidget* HeroStabilityBars(QWidget* parent, const Pal& p, const std::vector<int64_t>& hist, int bw, int h) {
  return new StabBars(parent, p, hist, bw, h, theme::Alpha(p.ink, 0.7));
}

QWidget* StabilityBars(QWidget* parent, const Pal& p, const std::vector<int64_t>& hist, int bw, int h) {
  return HeroStabilityBars(parent, p, hist, bw, h);
}

// Turns direct exit on or off for one group. The first function changes the settings and the
// second asks the core to close the group's route, through a copy of the function so that the
// background task does not need the UI.
void setExitDirectOf(UI& ui, const std::string& id, bool on) {
  UI* u = &ui;
  ui.changeRouting(
      [id, on](settings::Settings& s) {
        s.Routing.ChangePolicy(id, [&](routes::Policy& pol) {
          pol.Direct = on;
          // Cleared for both values of on: after an explicit choice the group has its own setting
          // and no longer follows another.
          pol.Follow = false;
        });
      },
      [u, id] {
        // Closing asks the core: off the window's loop.
        if (u->app && u->app->closeRoute) {
          auto close = u->app->closeRoute;
          u->background([close, id](const Context&) { close(id); });
        }
      });
}

// The hero's full face. The block on top gets the height the board gives a hero, and a cell taller
// than that fills the rest with the traffic strip. Inside the block one memo feeds all the parts,
// and the height bands decide which of them appear.
QWidget* HeroNormal(UI& ui, const Pal& p, QWidget* parent, float W, float H) {
  auto* cell = new QWidget(parent);
  cell->setObjectName("hero-normal");
  float heroH = BoardHeroH(ui, parent);
  float blockH = H;
  float rest = 0;
  float rounded = std::round(heroH);
  // A cell 500 high with a hero of 380.4 gives a block of 380 and 120 for the strip. A cell no
  // taller than the hero, or an unknown hero height of 0, gives the whole cell to the block.
  if (rounded > 0 && H > rounded) {
    blockH = rounded;
    rest = H - rounded;
  }
  auto* outer = Col(cell, 0);
  auto* block = new QWidget(cell);
  block->setObjectName("hero-block");
  block->setFixedHeight(static_cast<int>(blockH));
  auto* col = Col(block, 0);
  col->setContentsMargins(24, 18, 24, 18);
  kit::Build(block, [&] {
    NowMemo* m = NowOf(ui, p, false);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(Logo(block, p, 15));
    top->addWidget(StateLineView(ui, p, block), 1);
    top->addWidget(Switch(ui, p, block, true));
    col->addLayout(top);

    HeroBands b = heroBands(blockH, p.largeText);
    // The block's side margins take 48 of the 52; the other 4 are slack, so the headline is
    // measured a little narrower than its room.
    float w = W - 52;
    bool narrow = p.largeText && w < 400;
    Pal pc = p;
    // Called by the exit whenever the record changes, long after this function has returned, so it
    // holds its own copies of the palette, the bands and the sizes.
    auto sizeOf = [pc, w, b, blockH](const HeroNow& h) {
      auto meas = [pc](const std::string& t, double s) { return Measure(pc, t, s); };
      // The pick block's left padding hangs outside the exit's place, but the 10 at its right lies
      // within it and has to come off the width.
      double fw = (h.ok && !pc.pick.empty() && w > 10) ? w - 10 : w;
      // Each later line overrides the one before: 46 and 30 by default, 36 and 22 in a block under
      // 340, 28 and 22 in the low band. The two smaller pairs apply only to a working exit, so a
      // message as headline keeps the first.
      double size = heroSize(meas, h.headline, h.ok, fw, 46, 30).size;
      if (h.ok && blockH > 0 && blockH < 340) size = heroSize(meas, h.headline, true, fw, 36, 22).size;
      if (b.low && h.ok) size = heroSize(meas, h.headline, true, fw, 28, 22).size;
      return size;
    };
    col->addSpacing(b.gap);
    AddOutset(col, ExitElement(ui, p, block, m, sizeOf));
    col->addSpacing(std::max(0, b.gap - 4));
    col->addWidget(BlockDeck(ui, p, block, m, b, narrow));
    // The low band has no room for the delay row and the buttons. The deck shows the figure there
    // instead, and the stretch keeps the hint at the bottom.
    if (!b.low) {
      col->addStretch(1);
      col->addSpacing(8);
      col->addWidget(DelayRow(ui, p, block, m, b));
      col->addSpacing(b.gap);
      col->addWidget(NodeButtons(ui, p, block, m, narrow));
    } else {
      col->addStretch(1);
    }
    // A block of 290 is short in any case; one of 350 is short only with large text.
    bool isShort = (blockH > 0 && blockH < 300) || (p.largeText && blockH < 370);
    col->addSpacing(10);
    col->addWidget(HintView(ui, p, block, m, isShort));
  });
  // Tied to the cell, so the tests of the shown exit are looked after for as long as this face
  // exists.
  kit::Build(cell, [&] { SeeExit(ui, cell, false); });
  outer->addWidget(block);
  // Under 60 a strip would be all margins and caption, so the room is left blank by the stretch
  // that follows.
  if (rest >= 60) outer->addWidget(HeroBarsStrip(ui, p, cell, static_cast<int>(rest)));
  outer->addStretch(1);
  return cell;
}

// ---- compact ----

// The compact hero is the shared compact frame: the logo heads it, the state line is its head
// extra (a row of its own in "column"), the switch its side part, the exit its value, the
// summary its sub text and the exit's source and way its extras.
QWidget* HeroCompact(UI& ui, const Pal& p, QWidget* parent, const std::string& size) {
  UI* u = &ui;
  Pal pc = p;
  auto* outer = new QWidget(parent);
  outer->setObjectName(QS("hero-compact-" + size));
  auto* ol = Col(outer, 0);
  ol->setContentsMargins(0, 0, 0, 0);
  bool mini = size == "mini";
  kit::Build(outer, [&] {
    SeeExit(ui, outer, false);
    auto state = kit::MakeMemo<CompactState>([u] { return heroCompactState(*u->snap.Get(), u->shownSettings()); });
    // The wide form has the larger exit text; the three others share 17. The flag, the gap and the
    // font all scale from this one number.
    double s = size == "wide" ? 24 : 17;
    auto body = [u, pc, state, s](QWidget* host) {
      auto* holder = new QWidget(host);
      holder->setObjectName("exit");
      auto* hl = Row(holder, 0);
      hl->addWidget(kit::Rebuild<CompactState>(
                        holder,
                        [state] {
                          CompactState c = state->Get();
                          // The name is taken out of the key, so a change of name alone leaves the
                          // widgets standing and the text morphs to it. Changes of the flag or the
                          // busy state still build the exit anew.
                          c.val.clear();
                          return c;
                        },
                        [u, pc, state, s](QWidget* h) -> QWidget* {
                          CompactState c = state->Peek();
                          auto text = [&](QWidget* par) {
                            auto* t = MakeText(par, pc, [state] { return state->Get().val; },
                                               {s, 700, false, -0.8 * s / 46, true}, Fixed(pc.ink));
                            t->setObjectName("exit-text");
                            t->setMinimumWidth(0);
                            t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                            t->setMorph(true);
                            kit::Watch(t, [t, state] { kit::SetTip(t, state->Get().val); });
                            controls::Shimmer(t, c.busy, pc);
                            return t;
                          };
                          if (!c.hasFlag) return text(h);
                          auto* row = new QWidget(h);
                          // At 24 the gap is 8 and the badge below 19; at 17 they are 6 and 14.
                          auto* rl = Row(row, static_cast<int>(std::lround(0.34 * s)));
                          auto* t = text(row);
                          // The badge stands on the text's baseline (its bottom edge is its
                          // baseline), as far above the row's bottom as the text's is.
                          auto* at = new QVBoxLayout;
                          at->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(BelowBaseline(t))));
                          auto* badge = controls::FlagBadge(row, pc, c.flag, static_cast<int>(std::lround(0.8 * s)));
                          badge->setObjectName("exit-flag");
                          at->addWidget(badge);
                          rl->addLayout(at);
                          rl->setAlignment(at, Qt::AlignBottom);
                          rl->addWidget(t, 1, Qt::AlignBottom);
                          return row;
                        }),
                    1);
      holder->setMinimumWidth(0);
      holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      // Its content is one line of the exit text at its bottom: what follows it in the strip
      // stands on that text's baseline.
      QFont face = controls::MakeFont(pc, {s, 700, false, -0.8 * s / 46, true});
      // The spec gives the font to start with, and the font of the text actually built replaces
      // it, so the stored baseline is the one on screen.
      if (auto* t = holder->findChild<controls::Text*>("exit-text")) face = t->font();
      holder->setProperty("baselineFont", face);
      // The same key as in the full face: going between compact and full flies one exit, not two
      // separate ones.
      Share(holder, exitMatch("default"));
      return holder;
    };
    CompactParts parts;
    parts.logo = [pc, size](QWidget* at) -> QWidget* {
      auto* logo = Logo(at, pc, 13);
      if (size == "strip") logo->setContentsMargins(0, 0, 2, 0);
      return logo;
    };
    // The frame offers a size for its value, which is not used: the hero's exit keeps the size
    // chosen above.
    parts.value = [body](QWidget* at, double) { return body(at); };
    parts.sub = [u] { return heroCompactLine(*u->snap.Get(), u->shownSettings()); };
    // The smallest form shows neither the state line nor the switch, so those two parts stay
    // unset.
    if (!mini) {
      parts.headExtra = [u, pc](QWidget* at, QBoxLayout* into) { into->addWidget(StateLineView(*u, pc, at), 1); };
      parts.side = [u, pc](QWidget* at) -> QWidget* { return Switch(*u, pc, at, true); };
    }
    parts.extras = [u, pc](QWidget* outer, QBoxLayout* col) {
      // The few facts the extras show, used as the key. Snapshots arrive for many reasons, and
      // this keeps the two lines from being built again unless the provider or the way of picking
      // has changed.
      struct Meta {
        bool ok = false;
        std::string prov, mode;
        bool operator==(const Meta&) const = default;
      };
      auto* extras = kit::Rebuild<Meta>(
          outer,
          [u] {
            const app::Snapshot& s = *u->snap.Get();
            std::string rid = heroRoute(s, u->shownSettings());
            HeroExit ex = heroExitNode(s, rid);
            Meta m;
            // Without an exit the key stays at its defaults and the builder returns an empty
            // widget, so no line with a blank provider is shown.
            if (!ex.found) return m;
            m.ok = true;
            for (const auto& pv : s.Providers)
              if (pv.ID == ex.node.Provider) m.prov = pv.Name;
            bool autoPick = false;
            for (const auto& r : s.Routes)
              if (r.ID == rid) autoPick = r.Auto;
            m.mode = autoPick ? std::string(i18n::T("自动选最快", "Auto-pick fastest")) : std::string(i18n::T("手动选择", "Manual"));
            return m;
          },
          [u, pc](QWidget* host) -> QWidget* {
            auto* w = new QWidget(host);
            w->setObjectName("extras");
            Meta m = kit::Untracked([&] {
              const app::Snapshot& s = *u->snap.Peek();
              std::string rid = heroRoute(s, u->shownSettings());
              HeroExit ex = heroExitNode(s, rid);
              Meta mm;
              if (!ex.found) return mm;
              mm.ok = true;
              for (const auto& pv : s.Providers)
                if (pv.ID == ex.node.Provider) mm.prov = pv.Name;
              bool autoPick = false;
              for (const auto& r : s.Routes)
                if (r.ID == rid) autoPick = r.Auto;
              mm.mode = autoPick ? std::string(i18n::T("自动选最快", "Auto-pick fastest")) : std::string(i18n::T("手动选择", "Manual"));
              return mm;
            });
            if (!m.ok) return w;
            // The frame's extras column already stands 8 below the summary.
            auto* l = Col(w, 8);
            l->addWidget(Line(w, pc, std::string(i18n::T("来自 ", "From ")) + m.prov, {12, 400}, pc.ink2));
            l->addWidget(Line(w, pc, m.mode, {12, 400}, pc.ink2));
            return w;
          });
      col->addWidget(extras);
    };
    QWidget* frame = CompactWith(ui, pc, outer, size, "hero", parts);
    // The shared frame calls its sub text "sub"; it is renamed here, after the frame is built, so
    // the hero's line can be found under a name of its own.
    for (QWidget* w : frame->findChildren<QWidget*>("sub")) w->setObjectName("summary");
    ol->addWidget(frame);
  });
  return outer;
}

// Registers the builders for all the hero's forms under "home:hero:" and the form's name, which is
// how the board asks for them.
void RegisterHero() {
  auto sized = [](QWidget* parent) {
    // The size is taken from the parent at the moment of building. The faces get plain numbers, so
    // they do not follow a later resize through them.
    QSize s = parent ? parent->size() : QSize();
    return std::pair<float, float>(static_cast<float>(s.width()), static_cast<float>(s.height()));
  };
  UI::registerPart("home:hero:normal", [sized](UI& ui, const Pal& p, QWidget* parent) {
    auto [w, h] = sized(parent);
    return HeroNormal(ui, p, parent, w, h);
  });
  for (const char* form : {"mini", "strip", "column", "wide"}) {
    // Copied to a string that the builder then owns, since the loop variable is gone by the time a
    // part is built.
    std::string f = form;
    UI::registerPart("home:hero:" + f, [f](UI& ui, const Pal& p, QWidget* parent) { return HeroCompact(ui, p, parent, f); });
  }
  UI::registerPart("home:hero:expanded", [sized](UI& ui, const Pal& p, QWidget* parent) {
    // The expanded face is given the width only.
    return HeroExpanded(ui, p, parent, sized(parent).first);
  });
}

namespace {
// Runs the registration while static objects are set up, before main(). The comma expression
// exists to give the constant a value; the call on its left is what matters.
const bool kHeroRegistered = (RegisterHero(), true);
}

}  // namespace zorel::ui::home
