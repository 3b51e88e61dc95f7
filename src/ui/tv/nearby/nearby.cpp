// The TV nearby block: the Zorels the search found, each a row that sends this TV's
// configuration there (and cancels the send while it waits), searching again, the row that
// opens the code a phone scans, and the name this TV goes by on the network. The search and
// its results are the settings' nearby section's; the send is the window's.
#include <QHBoxLayout>
#include <QSysInfo>
#include <QVBoxLayout>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/nearby.h"
#include "ui/tv/nearby/tv_near.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

// Builds the block from rows whose texts are functions over shared state, so a change in the found
// list, the searching flag or the window's send state reaches the texts that read it without
// rebuilding the block by hand. tvNearby first starts a search if none was made and asks for this
// TV's name, then adds its rows from top to bottom. A device row takes its label, status and
// action from one tvNearRowFace result, and its press goes to tvNearRowOK, which looks at the same
// send state. The small helpers here adjust rows made by tvRow and tvLine and depend on those
// having a horizontal box layout.
QVBoxLayout* TitleColumn(QWidget* row, QHBoxLayout* l) {
  auto* col = new QVBoxLayout;
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  l->addLayout(col, 1);
  (void)row;
  return col;
}

// The cast is unchecked: pass only rows whose layout really is a QHBoxLayout, as the tvRow and
// tvLine rows here are used.
QHBoxLayout* RowLayout(QWidget* row) { return static_cast<QHBoxLayout*>(row->layout()); }

// A text that shimmers while busy, as wide as its words (the shimmer lies over the text's box).
Text* Shimmering(Text* t, std::function<bool()> on) {
  // Maximum makes the size hint the upper limit, so a layout with room to spare can't stretch the
  // text; the vertical policy stays as it was.
  t->setSizePolicy(QSizePolicy::Maximum, t->sizePolicy().verticalPolicy());
  tvShimmer(t, std::move(on));
  return t;
}

// A row as wide as its page, whatever a long name in it would like: a button of its own
// would not shrink below its text.
controls::Button* Shrinks(controls::Button* row) {
  row->setSizePolicy(QSizePolicy::Preferred, row->sizePolicy().verticalPolicy());
  return row;
}

QWidget* NearRow(UI& ui, const Pal& p, const nearby::Device& d, QWidget* parent) {
  UI* u = &ui;
  // The last argument is left blank because the watch below supplies the accessible name.
  auto* row = Shrinks(tvRow(ui, parent, "tv-near:" + d.ID, p, ""));
  // The device is captured by value, since these functions run long after the reference passed in
  // may be gone. Each call computes the face afresh from the current send state.
  auto face = [u, d] { return tvNearRowFace(d, tvNearTarget(*u), !u->near.sending.Get().empty()); };
  // The spoken name follows the send: it offers sending at first, and cancelling while this device
  // is the target.
  kit::Watch(row, [row, face] { row->setAccessibleName(QS(face().label)); });
  QObject::connect(row, &QAbstractButton::clicked, row, [u, d] { tvNearRowOK(*u, d); });
  auto* l = RowLayout(row);
  auto* col = TitleColumn(row, l);
  auto* name = Word(row, p, d.Name, {tvScale.body + 1, 700}, Fixed(p.ink));
  // Lets a long name be squeezed below its full width; otherwise it would push the action off the
  // row.
  name->setMinimumWidth(0);
  col->addWidget(name);
  auto* status = MakeText(row, p, [face] { return face().status; }, {tvScale.small, 400}, Fixed(p.mute));
  status->setObjectName("tv-near-status");
  status->setMinimumWidth(0);
  // Shimmers on the target's row alone, while the other rows keep their kind and address still.
  Shimmering(status, [face] { return face().target; });
  col->addWidget(status, 0, Qt::AlignLeft);
  // During a send the other rows' action turns faint, matching tvNearRowOK, which ignores a press
  // on them.
  auto* action = MakeText(row, p, [face] { return face().action; }, {tvScale.small + 1, 600},
                          [face, p] { return face().other ? p.faint : p.ink2; });
  action->setObjectName("tv-near-action");
  // Fixed keeps the action word at its full width; the title column, which has the stretch, gives
  // way instead.
  action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  l->addWidget(action, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

QWidget* tvNearby(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* block = new QWidget(parent);
  block->setObjectName("tv-nearby");
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  kit::Build(block, [&] {
    setwin::NearState& n = setwin::NearOf(ui);
    // The flag lives in the settings' nearby state, not in this block, so building the block again
    // doesn't repeat a search already recorded there.
    if (!n.searched) setwin::NearbySearch(ui);
    // The name this TV goes by, read in the background.
    setwin::NearbyRead(ui);

    col->addWidget(tvSection(block, p, TvT("附近的 Zorel", "Nearby Zorels")));
    auto* about = MakeText(block, p,
                           TvT("把这台电视的配置发给同一个网络里的 Zorel，对方确认后接收。",
                               "Send this TV's configuration to a Zorel on the same network; it's taken once they confirm."),
                           {tvScale.small, 400}, Fixed(p.mute));
    about->setWrap(2);
    auto* aboutRow = new QHBoxLayout;
    aboutRow->setContentsMargins(4, 0, 0, 0);
    aboutRow->addWidget(about, 1);
    col->addLayout(aboutRow);
    col->addSpacing(12);

    // Rows are keyed by device ID, the same ID that names the row and is compared with the send's
    // target, so IDs have to be distinct within the list.
    col->addWidget(kit::List<nearby::Device>(
        block, [u] { return setwin::NearOf(*u).found.Get().list; }, [](const nearby::Device& d) { return d.ID; },
        [u, p](const nearby::Device& d, QWidget* in) { return NearRow(*u, p, d, in); }));

    // Shared by the empty line, the search row's title and its spoken name, so all three change
    // together.
    auto searching = [u] { return setwin::NearOf(*u).searching.Get(); };
    auto* empty = tvLine(block, p);
    empty->setObjectName("tv-near-none");
    auto* et = MakeText(empty, p, [searching] { return tvNearEmptyText(searching()); }, {tvScale.small + 1, 400},
                        Fixed(p.mute));
    et->setWrap(2);
    Shimmering(et, searching);
    RowLayout(empty)->addWidget(et, 1, Qt::AlignLeft);
    // The gap below belongs to the empty line: it goes away with it.
    auto* emptyGap = new QWidget(block);
    emptyGap->setFixedHeight(10);
    // Visibility depends on the list alone. While a search runs with nothing found the line says
    // so; if a device is already listed, the line stays hidden and only the search row shows the
    // progress.
    kit::Watch(empty, [empty, emptyGap, u] {
      bool none = setwin::NearOf(*u).found.Get().list.empty();
      empty->setVisible(none);
      emptyGap->setVisible(none);
    });
    col->addWidget(empty);
    col->addWidget(emptyGap);

    // The idle wording is just a starting name; the watch on the next line replaces it with the
    // current one.
    auto* search = Shrinks(tvRow(ui, block, "tv-near-search", p, tvNearSearchText(false)));
    kit::Watch(search, [search, searching] { search->setAccessibleName(QS(tvNearSearchText(searching()))); });
    QObject::connect(search, &QAbstractButton::clicked, search, [u] { setwin::NearbySearch(*u); });
    {
      auto* sc = TitleColumn(search, RowLayout(search));
      auto* title = WordOf(search, p, [searching] { return tvNearSearchText(searching()); }, {tvScale.body + 1, 700},
                           Fixed(p.ink));
      // The title is kept to its words' width by this and the left alignment, so the shimmer
      // doesn't run across the whole row.
      Shimmering(title, searching);
      sc->addWidget(title, 0, Qt::AlignLeft);
      auto* hint = MakeText(search, p,
                            TvT("没找到时，在全部设置 › 附近的 Zorel 里可以直接填对方的地址",
                                "Not listed? All settings › Nearby takes its address"),
                            {tvScale.small, 400}, Fixed(p.mute));
      hint->setMinimumWidth(0);
      sc->addWidget(hint);
    }
    col->addWidget(search);

    std::string scanTitle = TvT("扫码发给这台电视", "Scan to send to this TV");
    auto* scan = Shrinks(tvRow(ui, block, "tv-near-code", p, scanTitle));
    QObject::connect(scan, &QAbstractButton::clicked, scan, [u] {
      tvShell& s = tvs(*u);
      // Set before the signal, so whatever reacts to nearCode already finds which row opened it.
      // The text must stay equal to the key given to tvRow above.
      s.nearFrom = "tv-near-code";
      s.nearCode.Set(true);
    });
    {
      auto* sl = RowLayout(scan);
      auto* sc = TitleColumn(scan, sl);
      sc->addWidget(Word(scan, p, scanTitle, {tvScale.body + 1, 700}, Fixed(p.ink)));
      auto* hint = MakeText(scan, p,
                            TvT("用装了 Zorel 的手机扫码，手机的配置会发到这里",
                                "A phone with Zorel scans it, and sends its configuration here"),
                            {tvScale.small, 400}, Fixed(p.mute));
      hint->setMinimumWidth(0);
      sc->addWidget(hint);
      auto* open = MakeText(scan, p, TvT("打开", "Open"), {tvScale.small + 1, 600}, Fixed(p.ink2));
      // As with a device row's action, the word keeps its width and the hint beside it shrinks.
      open->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      sl->addWidget(open, 0, Qt::AlignVCenter);
    }
    col->addWidget(scan);

    auto* nameLine = tvLine(block, p);
    nameLine->setObjectName("tv-near-name");
    auto* nl = RowLayout(nameLine);
    nl->addWidget(MakeText(nameLine, p, TvT("这台电视的名字", "This TV's name"), {tvScale.small + 1, 400}, Fixed(p.mute)), 1);
    // Read once per build and captured by value; it is the last resort, after the saved name and
    // the one read in the background.
    std::string host = QSysInfo::machineHostName().toStdString();
    // A function rather than a fixed string, so the line updates when the setting changes or the
    // background read delivers a name.
    auto* name = MakeText(
        nameLine, p,
        [u, host] { return tvNearName(u->shownSettings().Nearby.Name, setwin::NearOf(*u).name.Get(), host); },
        {tvScale.small + 1, 600}, Fixed(p.ink));
    name->setObjectName("tv-near-myname");
    nl->addWidget(name);
    col->addWidget(nameLine);
    col->addSpacing(10);
  });
  return block;
}

}  // namespace zorel::ui
