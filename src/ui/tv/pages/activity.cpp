// The TV activity tab: four figures, who is using the connection, the latest events and the
// way to the desktop's activity page. Read-only: only the full-page link takes the focus.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/base/kit/qt.h"
#include "ui/tv/pages/pages.h"

namespace zorel::ui {

using controls::Box;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;

namespace {

// Only one dimension is fixed at a single pixel; the other is left to the layout the line is added
// to, so it stretches along the row or the column. The colour is taken from the palette at build
// time.
QWidget* Hairline(QWidget* parent, const Pal& p, bool vertical) {
  auto* b = new Box(parent);
  if (vertical)
    b->setFixedWidth(1);
  else
    b->setFixedHeight(1);
  b->look.fill = controls::Fixed(p.hair2);
  return b;
}

// The row is built once and its cells stay. Each text reads its own entry of one shared memo over
// the tick, so a new tick changes words and colours in place without making new widgets. The ui is
// kept as a pointer inside the memo and must outlive the row.
QWidget* Figures(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tv-act-figures");
  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(0, 10, 0, 4);
  outer->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 4, 0, 18);
  row->setSpacing(0);
  kit::Memo<std::vector<TvFigure>>* figs = nullptr;
  // The cells below copy the figs pointer into their lambdas, so it has to be set here, before the
  // loop runs.
  kit::Build(w, [&] { figs = kit::MakeMemo<std::vector<TvFigure>>([u] { return tvActFigures(*u->tick.Get()); }); });
  // These names follow the order of tvActFigures, because the same index picks both: cell 3 is
  // named "failed" and reads entry 3 of the memo. Reordering one side alone would put a figure
  // under the wrong object name.
  const char* keys[4] = {"down", "up", "active", "failed"};
  for (int i = 0; i < 4; i++) {
    if (i > 0) row->addWidget(Hairline(w, p, true));
    auto* cell = new QWidget(w);
    cell->setObjectName(QS(std::string("tv-fig:") + keys[i]));
    // The cell's preferred width is ignored and every cell has the same stretch, so a value
    // growing from "9" to "1000" does not shift the columns.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cl = new QVBoxLayout(cell);
    // The first cell has no hairline on its left and needs only a slight indent; the others keep
    // 20 pixels from theirs.
    cl->setContentsMargins(i == 0 ? 2 : 20, 0, 0, 0);
    cl->setSpacing(2);
    auto* label = MakeText(
        cell, p, [figs, i] { return figs->Get()[i].label; }, FontSpec{tvScale.small, 400}, controls::Fixed(p.mute));
    label->setObjectName("label");
    cl->addWidget(label);
    Pal pc = p;
    auto* value = MakeText(
        cell, p, [figs, i] { return figs->Get()[i].value; }, FontSpec{tvScale.big, 700, true, 0, true},
        [figs, i, pc] { return figs->Get()[i].alarm ? pc.signal : pc.ink; });
    value->setObjectName("value");
    cl->addWidget(value);
    row->addWidget(cell, 1);
  }
  outer->addLayout(row);
  outer->addWidget(Hairline(w, p, false));
  return w;
}

// A card holds only its key and looks its entry up again at each read. The same card can therefore
// follow an application whose rate, route or share changes, wherever it stands in the list.
QWidget* AppCard(const Pal& p, QWidget* parent, kit::Memo<std::vector<TvAppBar>>* bars, const std::string& key) {
  auto bar = [bars, key] {
    for (const auto& b : bars->Get())
      if (b.key == key) return b;
    // When the application has left the tick, the lookup yields an empty entry (no name, no rate,
    // pct 2), so a card still alive at that moment has something valid to draw.
    return TvAppBar{};
  };
  auto* card = new QWidget(parent);
  card->setObjectName(QS("tv-app:" + key));
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* col = new QVBoxLayout;
  col->setContentsMargins(4, 10, 4, 10);
  col->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  Pal pc = p;
  auto* dot = new Box(card);
  dot->setFixedSize(10, 10);
  dot->look.radius = 3;
  dot->look.fill = [bar, pc] { return pc.routeColor(bar().route); };
  dot->follow();
  top->addWidget(dot, 0, Qt::AlignVCenter);
  auto* name = MakeText(
      card, p, [bar] { return bar().name; }, FontSpec{tvScale.body, 600}, controls::Fixed(p.ink));
  name->setObjectName("name");
  // The name gives up its own width and takes what the dot and the rate leave, so a long one
  // cannot push the rate out of the card.
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(name, 1);
  auto* rate = MakeText(
      card, p, [bar] { return bar().rate; }, FontSpec{tvScale.small + 1, 600, true}, controls::Fixed(p.ink2));
  rate->setObjectName("rate");
  top->addWidget(rate);
  col->addLayout(top);
  // The bar: a track with the share of the busiest application filled in the group's colour.
  auto* track = new Box(card);
  track->setObjectName("track");
  track->setFixedHeight(3);
  track->look.radius = 2;
  track->look.fill = controls::Fixed(p.hair2);
  // The filled part is a plain child of the track outside any layout; place below sets its
  // geometry by hand.
  auto* fill = new Box(track);
  fill->setObjectName("fill");
  fill->look.radius = 2;
  fill->look.fill = [bar, pc] { return pc.routeColor(bar().route); };
  fill->follow();
  // Reruns fn whenever the watched widget is resized, and returns false so that the widget still
  // handles the event itself.
  struct Fit : QObject {
    std::function<void()> fn;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) fn();
      return false;
    }
  };
  // The width is a whole-number share of the track: 250 pixels at 33 percent give 82. The
  // percentage is read untracked because this also runs from the resize filter; the watch below
  // declares the dependency itself.
  auto place = [track, fill, bar] {
    int pct = kit::Untracked([&] { return bar().pct; });
    fill->setGeometry(0, 0, track->width() * pct / 100, 3);
    fill->setProperty("pct", pct);
  };
  auto* fit = new Fit;
  // The track becomes the owner, so the filter lives exactly as long as the widget it serves.
  fit->setParent(track);
  fit->fn = place;
  track->installEventFilter(fit);
  // Two things move the bar: the filter covers a new track width, this watch a new percentage. The
  // bare read of pct is what subscribes it, since place reads the value untracked; without that
  // line the bar would change only on a resize.
  kit::Watch(track, [bar, place] {
    (void)bar().pct;
    place();
  });
  col->addWidget(track);
  outer->addLayout(col);
  outer->addWidget(Hairline(card, p, false));
  return card;
}

// Unlike AppCard, the row takes fixed values. An event's key contains its time and text, so a
// change in either arrives as another key.
QWidget* EventRow(const Pal& p, QWidget* parent, const TvEventLine& e) {
  auto* line = tvLine(parent, p);
  line->setObjectName(QS(e.key));
  // The cast relies on tvLine giving its widget a horizontal box layout; it is unchecked, so a
  // different layout there would break this row.
  auto* l = static_cast<QHBoxLayout*>(line->layout());
  auto* time = MakeText(line, p, e.time, FontSpec{tvScale.small, 400, true}, controls::Fixed(p.faint));
  time->setObjectName("time");
  l->addWidget(time);
  auto* text =
      MakeText(line, p, e.text, FontSpec{tvScale.small + 1, 400}, controls::Fixed(e.failed ? p.signal : p.ink));
  text->setObjectName("text");
  text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(text, 1);
  return line;
}

// A column of the lists: its heading, the empty text while items() is empty, and the rows.
QWidget* ListColumn(const Pal& p, QWidget* parent, const std::string& heading, const std::string& empty,
                    std::function<bool()> none, std::function<QWidget*(QWidget*)> rows) {
  auto* col = new QWidget(parent);
  // With the preferred width ignored, the two lists share the page by their stretch alone, however
  // long their texts are.
  col->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(tvSection(col, p, heading));
  auto* note = MakeText(col, p, empty, FontSpec{tvScale.body, 400}, controls::Fixed(p.mute));
  note->setObjectName("empty");
  note->setWrap(3);
  // The note and the list both stay in the column; only the note's visibility follows none().
  kit::Watch(note, [note, none] { note->setVisible(none()); });
  l->addWidget(note);
  l->addWidget(rows(col));
  l->addStretch(1);
  return col;
}

}  // namespace

// One memo per list turns the tick into view data, and the empty note and the rows of a list read
// the same memo, so they cannot disagree about whether there is anything to show.
QWidget* tvActivity(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  return tvPage(parent, "tv-activity", [u, pc](QWidget* panel, QVBoxLayout* column) {
    column->setSpacing(0);
    column->addWidget(Figures(*u, pc, panel));
    kit::Memo<std::vector<TvAppBar>>* bars = nullptr;
    kit::Memo<std::vector<TvEventLine>>* events = nullptr;
    // Both pointers are copied into the lambdas of the columns below, so the memos must exist
    // before ListColumn is called.
    kit::Build(panel, [&] {
      bars = kit::MakeMemo<std::vector<TvAppBar>>([u] { return tvAppBars(*u->tick.Get()); });
      events = kit::MakeMemo<std::vector<TvEventLine>>([u] { return tvEventLines(*u->tick.Get()); });
    });
    auto* lists = new QHBoxLayout;
    lists->setSpacing(static_cast<int>(2 * tvScale.gap));
    auto* left = ListColumn(
        pc, panel, TvT("谁在用", "Who's using it"),
        TvT("现在没有经过 Zorel 的连接", "No connections go through Zorel now"), [bars] { return bars->Get().empty(); },
        [pc, bars](QWidget* at) {
          auto* list = kit::List<TvAppBar>(
              at, [bars] { return bars->Get(); }, [](const TvAppBar& b) { return b.key; },
              [pc, bars](const TvAppBar& b, QWidget* in) { return AppCard(pc, in, bars, b.key); });
          list->setObjectName("tv-apps");
          return list;
        });
    left->setObjectName("tv-act-apps");
    auto* right = ListColumn(
        pc, panel, TvT("刚刚", "Just now"), TvT("还没有新的连接", "No new connections yet"),
        [events] { return events->Get().empty(); },
        [pc, events](QWidget* at) {
          auto* list = kit::List<TvEventLine>(
              at, [events] { return events->Get(); }, [](const TvEventLine& e) { return e.key; },
              [pc](const TvEventLine& e, QWidget* in) { return EventRow(pc, in, e); });
          list->setObjectName("tv-events");
          return list;
        });
    right->setObjectName("tv-act-events");
    // Top alignment lets each column keep its own height, so a short list starts level with a long
    // one.
    lists->addWidget(left, 1, Qt::AlignTop);
    lists->addWidget(right, 1, Qt::AlignTop);
    column->addLayout(lists);
    column->addWidget(tvFullLink(*u, panel, pc, TvT("全部连接与日志", "All connections and the log")));
    column->addStretch(1);
  });
}

}  // namespace zorel::ui
