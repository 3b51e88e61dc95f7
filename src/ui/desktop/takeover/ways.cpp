#include "ui/desktop/takeover/ways.h"

#include <QBoxLayout>
#include <QWidgetItem>

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/reach.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/takeover/model.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;

namespace {

// On skins that pick with brackets a way word stands in a box this much larger on each side,
// the box reaching past the word's place so that nothing around it moves.
constexpr int kBracketX = 8, kBracketY = 3;

bool Bracket(const Pal& p) { return p.pick == "bracket"; }

// A way word over its underline; a click asks for that way alone. The word is the way's shared
// element: it flies to and from the way's title in the takeover table.
controls::Button* WayWord(UI* u, QWidget* parent, const Pal& p, std::string_view way) {
  std::string id(way);
  auto* b = new controls::Button(parent);
  b->setObjectName(QS(id));
  b->setAccessibleName(QS(wayLabel(id)));
  b->setCursor(Qt::PointingHandCursor);
  auto* col = Bracket(p) ? b->column(3, {kBracketX, kBracketY, kBracketX, kBracketY}) : b->column(3);
  Color faded = theme::ToContrast(4.8, p.ink, p.paper);
  auto color = [u, b, p, id, faded] {
    WordLook w = wordLook(*u->snap.Get(), id);
    if (w.picked) return w.on ? p.ink : p.ink2;
    return b->hovered() ? p.ink2 : faded;
  };
  FontSpec f{20, 600};
  f.display = true;
  auto* word = controls::MakeText(b, p, wayLabel(id), f, color);
  controls::DispIn(word, p);
  word->setObjectName("word");
  home::Share(word, home::entryMatch(id));
  col->addWidget(word);
  auto* bar = new controls::Box(b);
  bar->setFixedHeight(2);
  bar->look.fill = [u, id, color] { return wordLook(*u->snap.Get(), id).picked ? color() : theme::kClear; };
  bar->follow();
  col->addWidget(bar);
  kit::Watch(word, [u, word, p, id] { controls::Shimmer(word, wordLook(*u->snap.Get(), id).busy, p); });
  controls::Picked(b, p, [u, id] { return wordLook(*u->snap.Get(), id).picked; });
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
    if (!u->app || !u->app->setWay) return;
    // The snapshot's busy keys come after the click: this window's own in-flight marks
    // refuse a second way change until the first one's answer is back.
    if (u->pending(busyKey(kSys)) || u->pending(busyKey(kTun))) return;
    if (!pickWayCalls(*u->snap.Peek(), id, true)) return;
    u->doAction(busyKey(id), [f = u->app->setWay, id](const Context&) { return f(id); });
  });
  return b;
}

}  // namespace

QWidget* WayLineView(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* line = new QWidget(parent);
  line->setObjectName("ways");
  auto* row = new QHBoxLayout(line);
  // A bracket box round a word takes the gaps beside it and the line's own padding above and
  // below; on the left the line reaches out into its parent's padding (see AddWayLine).
  bool bracket = Bracket(p);
  row->setContentsMargins(0, bracket ? 6 - kBracketY : 6, 0, bracket ? 6 - kBracketY : 6);
  row->setSpacing(bracket ? 12 - kBracketX : 12);
  if (bracket) controls::SetReach(line, QMargins(kBracketX, 0, 0, 0));
  auto* words = new QWidget(line);
  auto* wr = new QHBoxLayout(words);
  wr->setContentsMargins(0, 0, 0, 0);
  wr->setSpacing(bracket ? 18 - 2 * kBracketX : 18);
  wr->addWidget(WayWord(u, words, p, kSys));
  wr->addWidget(WayWord(u, words, p, kTun));
  words->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(words);

  auto* status = new QWidget(line);
  auto* sr = new QHBoxLayout(status);
  sr->setContentsMargins(0, 0, 0, 0);
  sr->setSpacing(6);
  sr->addStretch(1);
  auto* dot = new controls::Box(status);
  dot->setFixedSize(6, 6);
  dot->look.radius = p.r(3);
  dot->look.fill = [u, p] { return wayLine(p, *u->snap.Get()).status.dot; };
  dot->follow();
  sr->addWidget(dot, 0, Qt::AlignVCenter);
  auto* text = controls::MakeText(
      status, p, [u, p] { return wayLine(p, *u->snap.Get()).status.text; }, FontSpec{11.5},
      [u, p] { return wayLine(p, *u->snap.Get()).status.color; });
  text->setObjectName("way-status");
  // Shrinks, cut short with "…"; its tooltip holds it whole.
  text->setMinimumWidth(1);
  sr->addWidget(text);
  kit::Watch(text, [u, p, text] {
    WayLine l = wayLine(p, *u->snap.Get());
    controls::Shimmer(text, l.shimmer, p);
    kit::SetTip(text, l.tip);
  });
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(status, 1);
  return line;
}

void AddWayLine(QBoxLayout* l, QWidget* line) {
  QMargins reach = controls::ReachOf(line);
  if (reach.isNull()) l->addWidget(line);
  else controls::AddReaching(l, line, reach);
}

std::string modeKey(const std::string& mode) { return "mode-" + mode; }

QWidget* ModeLineView(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  controls::SegOptions opts;
  opts.key = [](int i) { return modeKey(modeIds()[i]); };
  opts.pad = kModePad;
  // The three segments share the card's width equally; a word too long for its third is cut.
  opts.fill = true;
  opts.tip = [](int i) { return modeTip(modeIds()[i]); };
  auto* seg = controls::SegmentedBy(
      parent, p, static_cast<int>(modeIds().size()), [](int i) { return modeLabel(modeIds()[i]); },
      [u] {
        const auto& ids = modeIds();
        auto it = std::find(ids.begin(), ids.end(), u->snap.Get()->Mode);
        return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
      },
      [u](int i) {
        std::string mode = modeIds()[i];
        if (!pickModeCalls(*u->snap.Peek(), mode, u->app && u->app->setMode)) return;
        // No busy key: a second choice made before the first one's snapshot came is asked for
        // too (the controller runs mode changes one at a time and ends on the newest).
        u->doAction("", [f = u->app->setMode, mode](const Context&) { return f(mode); });
      },
      28, opts);
  seg->setObjectName("home-mode");
  seg->setAccessibleName(QS(std::string(i18n::T("模式", "Mode"))));
  return seg;
}

}  // namespace zorel::ui::takeover
