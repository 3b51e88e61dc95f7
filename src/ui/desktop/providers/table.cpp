/*
 * Builds the node table of one provider: the filter bar, the sortable column head, the virtual
 * list of rows, and the small painted parts such as ticks, history bars and route chips. NodeTable
 * sets up a chain of memos that goes from the snapshot to the provider, its rows, the positions
 * left after filter, sort and grouping, and last the list's slots. Input takes the other way
 * round: typing and clicks write the signals in u->prov, the memos that read them compute again,
 * and a final watch gives the list new keys or refreshes the built rows in place. Positions and
 * slots mean something only together with the rows they were taken from.
 */
#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/provider_index.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>

#include <cmath>
#include <optional>
#include <set>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/popover.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/providers/node_row.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {

// Replaces one placeholder per call, the first "%d" or, when there is none, the first "%s". A text
// with two numbers needs two nested calls, the inner one filling the left number. A text without a
// placeholder comes back unchanged.
std::string FillOne(std::string f, const std::string& v) {
  for (const char* d : {"%d", "%s"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}


// ---- columns ----

// The eight columns: the tick, node, exit location, protocol, last 12, ping, delay, in use by.
struct Col {
  int width;    // fixed, or 0 to grow
  int stretch;  // share of the free width (tenths)
  int min;
  bool right;
};
// The fixed columns add up to 18 + 92 + 76 + 52 + 72 = 310 px. In a 640 px head with 12 px gaps
// and 8 px side margins, 640 - 310 - 84 - 16 = 230 px are left for the three growing columns. They
// share them 20:11:10, about 112, 62 and 56 px, so the node column is just above its minimum of
// 110.
const Col kCols[8] = {{18, 0, 0, false}, {0, 20, 110, false}, {0, 11, 0, false}, {92, 0, 0, false},
                      {76, 0, 0, false}, {52, 0, 0, true},    {72, 0, 0, true},  {0, 10, 0, false}};

// Lays the cells out as the eight columns, gap px apart.
QHBoxLayout* Cols(QWidget* row, const std::vector<QWidget*>& cells, int gap, QMargins m) {
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(m);
  l->setSpacing(gap);
  // Cells past the eighth are not laid out, and fewer cells than eight give fewer columns.
  for (size_t i = 0; i < 8 && i < cells.size(); ++i) {
    auto* wrap = new QWidget(row);
    wrap->setMinimumWidth(kCols[i].min);
    auto* wl = new QHBoxLayout(wrap);
    wl->setContentsMargins(0, 0, 0, 0);
    wl->setSpacing(6);
    wl->setAlignment((kCols[i].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    // A null cell still leaves its empty wrapper in the row, so the columns after it stay in
    // place.
    if (cells[i]) {
      cells[i]->setParent(wrap);
      // A cell that ignores its own width gets the stretch and fills the wrapper; others keep
      // their size and follow the column's alignment.
      wl->addWidget(cells[i], cells[i]->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored ? 1 : 0);
    }
    if (kCols[i].width > 0) {
      wrap->setFixedWidth(kCols[i].width);
      l->addWidget(wrap, 0);
    } else {
      // Ignored takes the content's width out of the sum, so the growing columns depend on the
      // stretch alone. With another policy a long title would widen its own column.
      wrap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      l->addWidget(wrap, kCols[i].stretch);
    }
  }
  return l;
}

// ---- the many-tick: all of a set of nodes in or out of use at once ----

void HideMany(UI* u, const Rows& rows) {
  if (!u->app || !u->app->changeHidden) return;
  bool hide = false;
  // manyNames picks the nodes to change and sets hide, the direction for all of them.
  std::vector<std::string> names = manyNames(rows, &hide);
  if (names.empty()) return;
  auto fn = u->app->changeHidden;
  // The key is made of the first name and the number of names, for example "hide-many:A:3".
  std::string key = "hide-many:" + names.front() + ":" + std::to_string(names.size());
  // The call holds copies of the function, the names and the direction, so it works on the set as
  // it was at the click even if the rows change while it runs.
  u->call<Result<app::NodesHidden>>(
      key, [fn, names, hide](const Context&) { return fn(names, hide); },
      [u, hide, n = names.size()](Result<app::NodesHidden> r) {
        if (!r) {
          u->toast(std::string(r.error().message()));
          return;
        }
        // A refused re-apply is the answer: only its refusal is said.
        if (!r->applied) {
          u->toast(std::string(r->applied.error().message()));
          return;
        }
        // Bringing nodes back is not announced; only taking them out of use shows a toast, with
        // the count and what the answer's pickedBy adds.
        if (hide) u->toast(removedManyWord(n, r->pickedBy));
      });
}

// many is read reactively; nodes only on a click.
QWidget* ManyCheck(UI& ui, const Pal& p, const std::string& key, std::function<Many()> many, std::function<Rows()> nodes,
                   QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  // The button is built anew whenever the value of many changes, so the tick, the tip and the
  // enabled state below are plain values read once per build.
  auto* region = kit::Rebuild<Many>(parent, many, [u, pc, key, nodes, many](QWidget* at) -> QWidget* {
    Many m = kit::Untracked(many);
    auto* b = new Button(at);
    b->setObjectName(QS("ck:" + key));
    b->setFixedSize(18, 18);
    b->ring = [pc] { return pc.accLine(); };
    auto* l = b->row(0);
    l->setAlignment(Qt::AlignCenter);
    l->addWidget(new CheckMark(b, pc, m.all, m.some));
    // A partly ticked set gets the "bring back" words: only a fully ticked one offers to take the
    // nodes out of use.
    std::string tip = m.all ? std::string(T("这些都不再使用", "Take these out of use")) : std::string(T("这些都恢复使用", "Bring these back into use"));
    b->setAccessibleName(QS(tip));
    kit::SetTip(b, tip);
    b->setEnabled(!m.none);
    b->follow();
    // The nodes are asked for at the click, so it acts on the current set and not on the one the
    // button was built with.
    QObject::connect(b, &QAbstractButton::clicked, b, [u, nodes] { HideMany(u, kit::Untracked(nodes)); });
    return b;
  });
  // The region keeps the button's size, so replacing the button does not shift its neighbours.
  region->setFixedSize(18, 18);
  return region;
}

}  // namespace

// Builds a group's head: a tick for all its members, then one wide fold button that holds the
// chevron, flag, name and count. It is built for the given members and does not follow later ones
// itself; in the table, RowHost builds it again when the row's data differ.
QWidget* provGroupRow(UI& ui, const Pal& p, const std::string& group, const std::string& key,
                      const Rows& members, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* row = new Box(parent);
  row->setObjectName(QS("g:" + key));
  row->setMinimumHeight(34);
  auto* l = row->row(12, QMargins(8, 0, 8, 0));
  // The bottom line is a child outside the layout, placed by hand, so it spans the whole width
  // over the layout's margins.
  auto* bottom = new Box(row);
  bottom->look.fill = Fixed(p.hair);
  bottom->setAttribute(Qt::WA_TransparentForMouseEvents);
  struct Pin : QObject {
    QWidget *row, *line;
    bool eventFilter(QObject*, QEvent* e) override {
      // The line sits in the last pixel row: in a head 34 px tall it is at y = 33. The filter
      // returns false, so the row still handles its own resize.
      if (e->type() == QEvent::Resize) line->setGeometry(0, row->height() - 1, row->width(), 1);
      return false;
    }
  };
  auto* pin = new Pin;
  // The row owns the filter, so both go together and the filter's pointers to row and line do not
  // outlive them.
  pin->setParent(row);
  pin->row = row;
  pin->line = bottom;
  row->installEventFilter(pin);
  // One shared copy of the members serves both callbacks of the tick, which run after this
  // function has returned.
  auto held = std::make_shared<Rows>(members);
  l->addWidget(ManyCheck(ui, p, "g:" + key, [held] { return manyOf(*held); }, [held] { return *held; }, row), 0,
               Qt::AlignVCenter);
  std::string fk = foldKey(group, key);
  auto* fold = new Button(row);
  fold->setObjectName("fold");
  std::string word = provGroupWord(group, key);
  fold->setAccessibleName(QS(word));
  fold->ring = [pc] { return pc.accLine(); };
  auto* fl = fold->row(8);
  // The shut set holds the folded groups only, so a group that is not in it, such as one that has
  // just appeared, is open.
  auto open = [u, fk] { return !u->prov.shut.Get().count(fk); };
  fl->addWidget(Chevron(fold, open, Fixed(p.mute)), 0, Qt::AlignVCenter);
  // A key that ends in "~off" gets no flag and shows its total alone, without a number of usable
  // nodes. The length is tested first because size() - 4 would wrap around on a shorter key.
  bool off = key.size() >= 4 && key.compare(key.size() - 4, 4, "~off") == 0;
  if (group == "place" && !off) {
    auto* flag = FlagBadge(fold, p, provFlagOf(key), 16);
    flag->setObjectName("group-flag");
    fl->addWidget(flag, 0, Qt::AlignVCenter);
  }
  auto* t = MakeText(fold, p, word, {12.5, 700}, Fixed(p.ink));
  t->setObjectName("group-word");
  kit::Watch(t, [t, fold, pc, word] {
    bool under = fold->hovered();
    t->setFont(MakeFont(pc, {12.5, 700, false, 0, false, under}));
    t->update();
    (void)word;
  });
  fl->addWidget(t);
  int usable = 0;
  // Slow nodes count as usable too. With 12 members, of which 7 are good and 2 slow, the English
  // count reads "12 · 9 up".
  for (const auto& m : members) usable += m->st == "good" || m->st == "slow";
  std::string count = off ? std::to_string(members.size())
                          : FillOne(FillOne(std::string(T("%d 个 · %d 可用", "%d · %d up")), std::to_string(members.size())),
                                 std::to_string(usable));
  auto* c = MakeText(fold, p, count, {11.5, 400, true}, Fixed(p.mute));
  c->setObjectName("group-count");
  fl->addWidget(c);
  fl->addStretch(1);
  fold->follow();
  QObject::connect(fold, &QAbstractButton::clicked, fold, [u, fk] {
    // The toggle works on a copy and sets the whole set back, so the signal gets a new value
    // rather than a change made behind it.
    std::set<std::string> next = u->prov.shut.Peek();
    if (next.count(fk))
      next.erase(fk);
    else
      next.insert(fk);
    u->prov.shut.Set(std::move(next));
  });
  l->addWidget(fold, 1);
  return row;
}

namespace {

// Counts the row contents built, both node rows and each build inside a RowHost. Refreshing a node
// row in place does not count.
long gRowBuilds = 0;

// A list row's host: it keeps its widget while its row stays the same, and builds its content
// again when the row changed (a fold, a member more). Node rows paint themselves instead.
class RowHost : public TableRow {
 public:
  RowHost(QWidget* parent, std::function<QWidget*(const ListRow&, QWidget*)> build, std::string key)
      : TableRow(parent, std::move(key)), build_(std::move(build)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
  }
  void setRow(const ListRow& r) override {
    // An equal row costs nothing. The test of inner_ lets the first call through even when the row
    // equals the default now_.
    if (inner_ && r == now_) return;
    now_ = r;
    if (inner_) {
      // The old content may be the sender of the click that led here, as with a fold, so it is
      // deleted later from the event loop. Hiding it first takes it out of sight and out of the
      // layout until then.
      inner_->hide();
      inner_->deleteLater();
    }
    inner_ = build_(r, this);
    if (inner_) layout()->addWidget(inner_);
    // The host takes its content's object name, so it goes by names such as "msg", "more" or "g:"
    // plus the group's key.
    setObjectName(inner_ ? inner_->objectName() : QString());
    ++gRowBuilds;
  }

 private:
  std::function<QWidget*(const ListRow&, QWidget*)> build_;
  ListRow now_;
  QWidget* inner_ = nullptr;
};

// The table's stages past the rows: positions, and the shape of the rows they were taken from
// (equal positions of another list of names are not the same rows).
struct Shown {
  Idx at;
  uint64_t shape = 0;
  bool operator==(const Shown&) const = default;
};
// The provider as its table reads it: only the fields its rows use move the table on.
struct TableOf {
  ProviderView v;
  bool operator==(const TableOf& o) const {
    return v.ID == o.v.ID && v.Kind == o.v.Kind && v.Enabled == o.v.Enabled && v.Error == o.v.Error &&
           v.Nodes == o.v.Nodes && v.Hidden == o.v.Hidden;
  }
};

// What the list's keys are made from. While two values are equal the keys are kept, and only the
// contents of built rows are refreshed.
struct Listed {
  std::vector<Slot> slots;
  std::vector<std::string> heads;  // the group heads' keys, which follow their rows' content
  // Copied from Shown, so that equal slots over another list of names still compare as different
  // and the keys are made again.
  uint64_t shape = 0;
  bool operator==(const Listed&) const = default;
};

// ---- the state and region filters ----

struct Opt {
  // One line of a filter menu: key is what goes into the selection set and word is what is
  // displayed.
  std::string key, word;
  int count = 0;
  // Makes a new widget on each call, because the same option can appear in the trigger and in the
  // popover at once, each with its own parent. It may be empty.
  std::function<QWidget*(QWidget*)> mark;
};

QWidget* OptRow(const Pal& p, const Opt& o, bool ticked, std::function<void()> click, QWidget* parent) {
  auto* b = new Button(parent);
  b->setObjectName(QS("o:" + o.key));
  b->setAccessibleName(QS(o.word));
  b->rest.radius = b->hover.radius = b->press.radius = p.r(6);
  b->hasHover = true;
  b->hover.fill = Fixed(p.hover);
  Pal pc = p;
  b->ring = [pc] { return pc.accLine(); };
  auto* l = b->row(9, QMargins(8, 6, 8, 6));
  l->addWidget(new CheckMark(b, p, ticked, false), 0, Qt::AlignVCenter);
  if (o.mark)
    if (QWidget* m = o.mark(b)) l->addWidget(m, 0, Qt::AlignVCenter);
  auto* w = MakeText(b, p, o.word, {12.5, 400}, Fixed(p.ink));
  // The word gives up its own width and takes what is left, which keeps the count at the right
  // edge.
  w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(w, 1);
  l->addWidget(MakeText(b, p, std::to_string(o.count), {11.5, 400, true}, Fixed(p.mute)));
  b->follow();
  QObject::connect(b, &QAbstractButton::clicked, b, [click] { click(); });
  return b;
}

// Joins the options into one string that changes when a key, word, count or the order changes. The
// separators keep fields apart: without them word "b1" with count 2 and word "b" with count 12
// would both end in "b12". The mark is not part of it, so a change of the mark alone builds
// nothing again.
std::string OptsSig(const std::vector<Opt>& opts) {
  std::string s;
  for (const auto& o : opts) s += o.key + "\x1f" + o.word + "\x1f" + std::to_string(o.count) + "\x1e";
  return s;
}

// A filter button with a popover of ticks, both driven by the signals open and sel. An empty sel
// means no filter, so the button shows the none words and every option appears ticked. A negative
// total leaves out the number beside those words.
QWidget* Multi(UI& ui, const Pal& p, const std::string& key, const std::string& none, std::function<int()> total,
               kit::Signal<bool>* open, kit::Signal<std::set<std::string>>* sel, std::function<std::vector<Opt>()> options,
               int popW, QWidget* parent) {
  (void)ui;
  Pal pc = p;
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(none));
  ColorFn label = CtlFrame(b, p, 0, 32);
  // The trigger gives way when the bar is short of room (its chosen words elide), down to no
  // width; the frame alone would keep it at its size.
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  b->setMinimumWidth(1);
  QMargins pad = b->layout()->contentsMargins();
  pad.setRight(10);
  b->layout()->setContentsMargins(pad);
  // The frame: mute while open, a 1.5 px ink border while a choice is in force.
  Look rest = b->rest;
  kit::Watch(b, [b, open, sel, pc, rest] {
    bool on = open->Get();
    bool chosen = !sel->Get().empty();
    // A choice in force wins over the open state, and the hover look takes the same border so that
    // it does not flicker back under the mouse.
    b->rest.border = chosen ? Fixed(pc.ink) : on ? Fixed(pc.mute) : rest.border;
    b->rest.borderWidth = chosen ? 1.5f : rest.borderWidth;
    b->hover.border = b->rest.border;
    b->hover.borderWidth = b->rest.borderWidth;
    SetExpanded(b, on);
    b->update();
  });
  // The trigger's content depends on the choice, the options and the total, and this string is
  // where they are tracked. The builder reads them untracked, so a rebuild happens only when the
  // string differs. The set is sorted, so the order of ticking makes no difference.
  auto sig = [sel, options, total] {
    std::string s;
    for (const auto& k : sel->Get()) s += k + ",";
    return s + "|" + OptsSig(options()) + "|" + std::to_string(total());
  };
  auto* content = kit::Rebuild<std::string>(b, sig, [pc, key, none, total, sel, options, open](QWidget* at) -> QWidget* {
    auto* w = new QWidget(at);
    // The content lies over the button, so it lets the mouse through; otherwise it would take the
    // clicks meant for the button.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    std::set<std::string> s = kit::Untracked([&] { return sel->Peek(); });
    std::vector<Opt> opts = kit::Untracked(options);
    std::vector<Opt> chosen;
    // The chosen words come in the order of the options, and a chosen key that is not among the
    // options is left out.
    for (const auto& o : opts)
      if (s.count(o.key)) chosen.push_back(o);
    if (!chosen.empty()) {
      std::string words;
      for (size_t i = 0; i < chosen.size(); ++i) {
        // At most four marks are drawn but all the words are joined: five chosen regions show four
        // flags and five names, cut to the width below.
        if (i < 4 && chosen[i].mark)
          if (QWidget* m = chosen[i].mark(w)) l->addWidget(m, 0, Qt::AlignVCenter);
        words += (words.empty() ? "" : std::string(T("、", ", "))) + (key == "regions" ? provRegionName(chosen[i].key) : chosen[i].word);
      }
      auto* t = MakeText(w, pc, words, {12.5, 600}, Fixed(pc.ink));
      t->setObjectName("chosen");
      t->setMaximumWidth(170);
      t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      CellClip(t, words);
      l->addWidget(t, 1);
    } else {
      auto* t = MakeText(w, pc, none, {12.5, 400}, Fixed(pc.ink));
      t->setObjectName("none");
      l->addWidget(t);
      int n = kit::Untracked(total);
      if (n >= 0) l->addWidget(MakeText(w, pc, std::to_string(n), {12.5, 400, true}, Fixed(pc.mute)));
    }
    l->addWidget(Chevron(w, [open] { return open->Get(); }, Fixed(pc.mute)), 0, Qt::AlignVCenter);
    return w;
  });
  b->layout()->addWidget(content);
  b->follow();
  (void)label;
  // The popover of options.
  auto* pop = new Popover(b, p, none);
  pop->setObjectName(QS(key + "-pop"));
  pop->card()->look.fill = Fixed(p.sheet);
  pop->setWidth(popW, false);
  auto* scroll = new QScrollArea(pop->card());
  scroll->setObjectName(QS(key + "-opts"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QString());
  scroll->viewport()->setAutoFillBackground(false);
  // Like the trigger's string but without the total, which the list does not show.
  auto optsSig = [sel, options] {
    std::string s;
    for (const auto& k : sel->Get()) s += k + ",";
    return s + "|" + OptsSig(options());
  };
  auto* list = kit::Rebuild<std::string>(scroll, optsSig, [pc, sel, options](QWidget* at) -> QWidget* {
    auto* w = new QWidget(at);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    std::set<std::string> s = kit::Untracked([&] { return sel->Peek(); });
    std::vector<Opt> opts = kit::Untracked(options);
    std::vector<std::string> keys;
    for (const auto& o : opts) keys.push_back(o.key);
    // With nothing chosen every row is ticked, since the empty set stands for all options.
    for (const auto& o : opts)
      l->addWidget(OptRow(pc, o, s.empty() || s.count(o.key), [sel, keys, k = o.key] {
        // The choice is read at the click, and the full list of keys goes along so that msToggle
        // can work from the "all" state, where the set itself names none.
        sel->Set(msToggle(sel->Peek(), keys, k));
      }, w));
    return w;
  });
  scroll->setWidget(list);
  kit::Watch(scroll, [scroll, list] {
    (void)list;
    // The height is kept between 30 and 320 px: a list of 500 px shows 320 and scrolls, and an
    // empty one still takes 30.
    int h = list->sizeHint().height();
    scroll->setFixedHeight(std::min(320, std::max(h, 30)));
  });
  pop->body()->setContentsMargins(4, 4, 4, 4);
  pop->body()->addWidget(scroll);
  auto* foot = new Box(pop->card());
  auto* fl = foot->row(8, QMargins(8, 6, 4, 2));
  auto* topLine = new Box(foot);
  topLine->look.fill = Fixed(p.hair2);
  topLine->setFixedHeight(1);
  // Selecting all stores the empty set rather than every key, so options that appear later are
  // included as well.
  auto* all = Link(foot, p, std::string(T("全选", "Select all")), [sel] { sel->Set({}); });
  all->setObjectName(QS(key + "-all"));
  fl->addWidget(all);
  fl->addStretch(1);
  auto* done = MakeButton(foot, p, std::string(T("完成", "Done")), 0, 26);
  done->setObjectName(QS(key + "-done"));
  // Done only closes the popover: each tick has already taken effect through sel.
  QObject::connect(done, &QAbstractButton::clicked, done, [open] { open->Set(false); });
  fl->addWidget(done);
  pop->body()->addWidget(topLine);
  pop->body()->addWidget(foot);
  pop->bind(open);
  QObject::connect(b, &QAbstractButton::clicked, b, [open] { open->Set(!open->Peek()); });
  return b;
}

// A dot of a state for the options: filled, or a hollow ring for nodes not in use.
class StateDot : public QWidget {
 public:
  StateDot(QWidget* parent, const Pal& p, const std::string& st) : QWidget(parent), pal_(p), st_(st) {
    setFixedSize(7, 7);
    SetA11y(this, A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    if (st_ == "off") {
      g.setPen(QPen(Q(pal_.faint), 1.5));
      g.setBrush(Qt::NoBrush);
      // The ring is drawn 0.75 px inside the edge, half the 1.5 px pen, so that its outer side is
      // not cut off by the widget.
      g.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
      return;
    }
    g.setPen(Qt::NoPen);
    g.setBrush(Q(stateColor(pal_, st_)));
    float r = pal_.r(4);
    g.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  Pal pal_;
  std::string st_;
};

}  // namespace

// ---- exported pieces ----

QWidget* StateDotOf(QWidget* parent, const Pal& p, const std::string& state) { return new StateDot(parent, p, state); }

// The count only grows, so the builds caused by a step are the difference between two readings.
long tableRowBuilds() { return gRowBuilds; }

// The order of the tests matters. Untested comes first, because its ms says nothing; then a tested
// value of 0 or less is a failure and must not fall into the "below 200" case. At the limits, 199
// is good, 200 and 499 are warn, and 500 is signal.
Color delayColor(const Pal& p, int64_t ms, bool tested) {
  if (!tested) return p.mute;
  if (ms <= 0) return p.signal;
  if (ms < 200) return p.good;
  if (ms < 500) return p.warn;
  return p.signal;
}

CheckMark::CheckMark(QWidget* parent, const Pal& p, bool checked, bool partial)
    : QWidget(parent), pal_(p), checked_(checked), partial_(partial) {
  setFixedSize(14, 14);
  // The mark sits inside a button, which should get the click. For the same reason it is hidden
  // from accessibility: the button carries the name.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  SetA11y(this, A11y::Hidden);
}

void CheckMark::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  float r = pal_.r(4);
  if (!checked_ && !partial_) {
    g.setPen(QPen(Q(pal_.faint), 1.5));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(box, r, r);
    return;
  }
  g.setPen(Qt::NoPen);
  g.setBrush(Q(pal_.ink));
  g.drawRoundedRect(QRectF(rect()), r, r);
  g.setPen(QPen(Q(pal_.paper), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  // Checked wins when both flags are set. The empty state has returned above, so the else branch
  // is the partly ticked one.
  if (checked_ || !partial_) {
    QPainterPath tick;
    tick.moveTo(3.5, 7.2);
    tick.lineTo(6, 9.6);
    tick.lineTo(10.6, 4.6);
    g.drawPath(tick);
  } else {
    // The dash leaves 3.5 px on each side: in the 14 px box it runs from x = 3.5 to 10.5 at y = 7.
    g.drawLine(QPointF(3.5, height() / 2.0), QPointF(width() - 3.5, height() / 2.0));
  }
}

std::string historyTip(const std::vector<int64_t>& results) {
  // Only the last twelve results count: with 15 results the loop starts at index 3. A result of 0
  // or less is a failure.
  size_t from = results.size() > 12 ? results.size() - 12 : 0;
  int fails = 0;
  for (size_t i = from; i < results.size(); ++i) fails += results[i] <= 0;
  if (fails == 0) return std::string(T("最近 12 次：都成功", "Last 12: all fine"));
  return FillOne(std::string(T("最近 12 次：失败 %d 次", "Last 12: %d failed")), std::to_string(fails));
}

HistoryBars::HistoryBars(QWidget* parent, const Pal& p, const std::vector<int64_t>& results)
    : QWidget(parent), pal_(p) {
  size_t from = results.size() > 12 ? results.size() - 12 : 0;
  results_.assign(results.begin() + static_cast<std::ptrdiff_t>(from), results.end());
  // Twelve bars of 4 px with eleven gaps of 2 px make 70 px; paintEvent steps by the same 6 px per
  // bar.
  setFixedSize(12 * 4 + 11 * 2, 14);
  std::string tip = historyTip(results_);
  kit::SetTip(this, tip);
  SetA11y(this, A11y::Cell);
  setAccessibleName(QS(tip));
  setObjectName("history");
}

// Returns exactly twelve bars, oldest first, so the newest result is always at the right end.
// Missing results are filled in on the left as stubs 2 px high: with five results there are seven
// stubs and then five bars.
std::vector<HistoryBars::Bar> historyBars(const Pal& p, const std::vector<int64_t>& results) {
  size_t from = results.size() > 12 ? results.size() - 12 : 0;
  std::vector<HistoryBars::Bar> out;
  out.reserve(12);
  // Starting at 1 keeps the division below valid when every result is a failure.
  int64_t mx = 1;
  for (size_t i = from; i < results.size(); ++i) mx = std::max(mx, results[i]);
  for (size_t i = results.size() - from; i < 12; ++i) out.push_back({2, p.hair2, true});
  for (size_t i = from; i < results.size(); ++i) {
    int64_t v = results[i];
    if (v <= 0) {
      // A failure takes the full 14 px in the signal colour, so it stands out among delays, whose
      // bars are always shorter.
      out.push_back({14, p.signal, false});
      continue;
    }
    // A shorter delay gives a taller bar, measured against the slowest of the twelve. With a
    // maximum of 400, a delay of 100 gives 14 × (1 - 100/500) = 11.2 px. The slowest gives 14 ×
    // 0.2 = 2.8, which is raised to 3 and so stays taller than a stub.
    double h = std::max(3.0, 14.0 * (1.0 - static_cast<double>(v) / (1.25 * static_cast<double>(mx))));
    Color c = delayColor(p, v, true);
    // Delays are drawn at 80 percent of the colour's opacity, for example 255 becomes 204;
    // failures keep the full colour.
    c.a = static_cast<uint8_t>(std::lround(c.a * 0.8));
    out.push_back({h, c, false});
  }
  return out;
}

std::vector<HistoryBars::Bar> HistoryBars::bars() const { return historyBars(pal_, results_); }

void HistoryBars::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  double x = 0;
  for (const Bar& b : bars()) {
    g.setBrush(Q(b.c));
    // The bars stand on the bottom edge, so y is the widget's height less the bar's.
    g.drawRoundedRect(QRectF(x, height() - b.h, 4, b.h), 1, 1);
    x += 6;
  }
}

std::vector<UsedChip> usedChipsOf(const app::Snapshot& snap, const Pal& p, const std::string& node) {
  std::vector<UsedChip> out;
  // Routes without a node are skipped first, or an empty node name would match all of them.
  for (const auto& g : snap.Routes)
    if (!g.Node.empty() && g.Node == node) out.push_back({g.ID, g.Name, p.routeColor(g.ID)});
  return out;
}

std::string usedNames(const std::vector<UsedChip>& chips) {
  std::string all;
  for (const auto& c : chips) {
    if (!all.empty()) all += std::string(T("、", ", "));
    all += c.name;
  }
  return all;
}

// Measures the chips for a cell at x, w wide and h high, and decides how many fit; paintUsed draws
// from the result without measuring again. When some are left out, the fit also holds the text and
// place of a "+n" pill. No chips give a fit with nothing shown.
UsedFit fitUsed(const std::vector<UsedChip>& chips, const QFont& chip, const QFont& more, double x, double w, double h) {
  UsedFit f;
  if (chips.empty()) return f;
  QFontMetricsF fm(chip), fmc(more);
  // The widths go into the fixed array inside the fit, and into the vector only when there are
  // more chips than it holds, which saves an allocation in the usual case.
  if (chips.size() > f.small.size()) f.big.resize(chips.size());
  double* widths = f.big.empty() ? f.small.data() : f.big.data();
  auto countW = [&](int n) { return 12 + fmc.horizontalAdvance(QStringLiteral("+") + QString::number(n)); };
  f.shown = fitChips(
      static_cast<int>(chips.size()),
      [&](int i) {
        // The 13 px in front of the name are the 8 px colour square and a 5 px space. The exact
        // width is stored for painting, while the fitting uses it rounded up so that the chips
        // never need more than was counted.
        widths[i] = 13 + fm.horizontalAdvance(QS(chips[static_cast<size_t>(i)].name));
        return static_cast<int>(std::ceil(widths[i]));
      },
      [&](int n) { return static_cast<int>(std::ceil(countW(n))); }, static_cast<int>(w));
  if (f.shown < static_cast<int>(chips.size())) {
    double cx = x;
    // The pill follows the last shown chip, each chip with a 6 px gap. From x = 100 with chips of
    // 50 and 60 px it starts at 100 + 56 + 66 = 222; with five chips and two shown it reads "+3".
    for (int i = 0; i < f.shown; ++i) cx += widths[i] + 6;
    int n = static_cast<int>(chips.size()) - f.shown;
    f.moreText = QStringLiteral("+") + QString::number(n);
    double ch = fmc.height() + 2;
    f.more = QRectF(cx, (h - ch) / 2, countW(n), ch);
  }
  return f;
}

// Needs the fit made from the same chips and fonts and the same x and h. The pill's rectangle is
// absolute from fitUsed, while the chips are placed from the x given here, so another x would pull
// them apart.
void paintUsed(QPainter& g, const Pal& p, const std::vector<UsedChip>& chips, const UsedFit& fit, const QFont& chip,
               const QFont& more, double x, double h) {
  g.setRenderHint(QPainter::Antialiasing);
  g.setFont(chip);
  double cy = h / 2;
  for (int i = 0; i < fit.shown; ++i) {
    const UsedChip& c = chips[static_cast<size_t>(i)];
    g.setPen(Qt::NoPen);
    g.setBrush(Q(c.color));
    g.drawRoundedRect(QRectF(x, cy - 4, 8, 8), 2, 2);
    g.setPen(Q(p.ink));
    // Takes the square and space off again to get the name's width. The extra pixel in the
    // rectangle keeps rounding from cutting the last letter.
    double tw = fit.chipW(i) - 13;
    g.drawText(QRectF(x + 13, 0, tw + 1, h), Qt::AlignLeft | Qt::AlignVCenter, QS(c.name));
    x += fit.chipW(i) + 6;
  }
  if (!fit.more.isNull()) {
    g.setPen(Qt::NoPen);
    g.setBrush(Q(p.hair2));
    g.drawRoundedRect(fit.more, fit.more.height() / 2, fit.more.height() / 2);
    g.setFont(more);
    g.setPen(Q(p.ink2));
    g.drawText(fit.more, Qt::AlignCenter, fit.moreText);
  }
}

// Builds the table for one provider and returns it as a child of parent. The callbacks keep the UI
// pointer and copies of the palette, so the UI has to outlive the widget. What happens after the
// build comes through the signals and memos, not through further calls.
QWidget* NodeTable(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = pv.ID;
  auto* w = new QWidget(parent);
  w->setObjectName("nodes");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The table's stages, each compared with its last value so an unchanged provider stops early.
  // Past the rows they hold positions in the rows, not copies: a snapshot where one node's delay
  // changed makes one new row, and when the order shown stays the list keeps its keys and only
  // the rows in view are refreshed.
  kit::Memo<TableOf>* view = nullptr;
  kit::Memo<Rows>* rows = nullptr;
  kit::Memo<Shown>* shown = nullptr;
  kit::Memo<Listed>* listed = nullptr;
  kit::Memo<FilterCounts>* counts = nullptr;
  // The callbacks further down copy these memo pointers, so this block has to fill them before the
  // bar, the head and the list are made; a callback made earlier would hold null.
  kit::Build(w, [&] {
    // Rows equal to the last snapshot's keep their pointer, so the later stages compare
    // pointers. The shape counts changes of the names listed or their order.
    // The table lives as long as its provider stays open: it follows the provider's view in
    // every snapshot (a rename or an update does not build it again), and only the fields
    // that its rows read move it on.
    ProviderView first = pv;
    view = kit::MakeMemo<TableOf>([u, id, first] {
      TableOf t{provByID(u->snap.Get()->Providers, id)};
      // When the snapshot no longer has the provider, the lookup gives an empty ID and the table
      // goes on with the view it was opened with.
      if (t.v.ID.empty()) t.v = first;
      return t;
    });
    auto last = std::make_shared<Rows>();
    auto shape = std::make_shared<uint64_t>(0);
    // The snapshot's index tells whether this provider's nodes changed: a snapshot that
    // changed only other providers' nodes does not walk this one's.
    auto watch = std::make_shared<ProviderWatch>(id);
    auto since = std::make_shared<RowsSince>();
    rows = kit::MakeMemo<Rows>(
        [u, view, last, shape, watch, since] {
          std::shared_ptr<const app::Snapshot> s = u->snap.Get();
          Rows next = since->rows(*s, view->Get().v, u->prov.tid.Get(), *last);
          // The new rows are compared before they replace the last ones. The counter is a plain
          // shared number and not a signal: the next stage reads it when it runs because the rows
          // changed.
          if (!sameShape(next, *last)) ++*shape;
          *last = next;
          return next;
        },
        sameRows);
    // Rows whose change leaves what is shown as it was (a delay, with no sort or grouping by
    // delay) keep the last positions: no filter, sort or grouping pass over every row.
    struct Last {
      bool has = false;
      Rows rows;
      View v;
      Shown shown;
    };
    auto lastShown = std::make_shared<Last>();
    shown = kit::MakeMemo<Shown>([u, rows, shape, lastShown] {
      View v;
      // Each filter, sort and group signal is read on every run, before the shortcut below is
      // tried, so that the memo keeps following all of them.
      v.q = u->prov.q.Get();
      v.states = u->prov.states.Get();
      v.regions = u->prov.regions.Get();
      v.sortCol = u->prov.sortCol.Get();
      v.sortDir = u->prov.sortDir.Get();
      v.group = u->prov.group.Get();
      const Rows& rs = rows->Get();
      Last& l = *lastShown;
      // The positions are worked out again on the first run, when the view's settings changed, or
      // when the changed rows could alter what is shown. Otherwise the old positions are kept
      // together with the shape they were made with.
      if (!l.has || !(l.v == v) || !provShowsAsBefore(rs, l.rows, v)) l.shown = Shown{provShownAt(rs, v), *shape};
      l.has = true;
      // The rows are stored even when the positions were kept, so the next run compares with the
      // latest rows and not with older ones.
      l.rows = rs;
      l.v = v;
      return l.shown;
    });
    listed = kit::MakeMemo<Listed>([u, rows, shown, view] {
      const Rows& rs = rows->Get();
      const Shown& sh = shown->Get();
      std::string group = u->prov.group.Get();
      Listed l;
      // Folding comes in here, after the positions are settled. A click on a fold therefore makes
      // new slots but no new filter or sort pass.
      l.slots = provSlots(rs, sh.at, group, u->prov.shut.Get(), view->Get().v);
      // Slots of kind 4 are the group heads. Their keys are kept because they can change while the
      // slots themselves stay equal.
      for (const Slot& sl : l.slots)
        if (sl.kind == 4) l.heads.push_back(provSlotKey(sl, rs, sh.at, group));
      l.shape = sh.shape;
      return l;
    });
    struct LastCounts {
      bool has = false;
      Rows rows;
      View v;
      FilterCounts c;
    };
    auto lastCounts = std::make_shared<LastCounts>();
    counts = kit::MakeMemo<FilterCounts>([u, rows, lastCounts] {
      // The chosen states are left out of this view, so ticking a state does not change the
      // numbers beside the states. The keywords and the regions do change them.
      View v;
      v.q = u->prov.q.Get();
      v.regions = u->prov.regions.Get();
      const Rows& rs = rows->Get();
      LastCounts& l = *lastCounts;
      if (!l.has || !(l.v == v) || !provShowsAsBefore(rs, l.rows, v)) l.c = provFilterCounts(rs, v.q, v.regions);
      l.has = true;
      l.rows = rs;
      l.v = v;
      return l.c;
    });
  });

  // ---- the filter bar ----
  auto* bar = new QWidget(w);
  bar->setObjectName("filters");
  auto* bl = new QHBoxLayout(bar);
  bl->setContentsMargins(0, 0, 0, 10);
  bl->setSpacing(8);
  auto* search = new Field(bar, p, 32);
  search->setObjectName("q");
  search->setAccessibleName(QS(std::string(T("筛选节点", "Filter nodes"))));
  search->setPlaceholderText(QS(std::string(T("关键字，多个用逗号分开", "Keywords, separated by commas"))));
  search->setFixedWidth(210);
  search->setText(QS(ui.prov.q.Peek()));
  // textEdited is sent for the user's typing only, not for setText, so the watch below does not
  // feed its own change back into the signal.
  QObject::connect(search, &QLineEdit::textEdited, search, [u](const QString& s) { u->prov.q.Set(s.toStdString()); });
  kit::Watch(search, [search, u] {
    QString now = QS(u->prov.q.Get());
    // Setting equal text would still move the cursor to the end while the user types in the
    // middle, so it is set only when it differs.
    if (search->text() != now) search->setText(now);
  });
  // Lets a plain Escape clear a filled search field. With an empty field or with a modifier held
  // the event passes on, so Escape can still do its other work.
  struct EscClears : QObject {
    UI* u;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() != Qt::Key_Escape || k->modifiers() != Qt::NoModifier || u->prov.q.Peek().empty()) return false;
      // Qt sends this event before it looks for shortcuts. Accepting it makes Escape arrive as a
      // normal key press here, and that second event does the clearing.
      if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
      }
      u->prov.q.Set("");
      return true;
    }
  };
  auto* esc = new EscClears;
  esc->u = u;
  esc->setParent(search);
  search->installEventFilter(esc);
  bl->addWidget(search);

  auto stateOpts = [u, counts, pc] {
    const FilterCounts& c = counts->Get();
    std::vector<Opt> out;
    // The chosen states are passed along with the counts, so the options depend on both.
    for (const auto& st : stateOptions(c, u->prov.states.Get())) {
      int n = st == "good" ? c.states.good : st == "slow" ? c.states.slow : st == "bad" ? c.states.bad
                                          : st == "untested" ? c.states.untested : c.states.off;
      out.push_back({st, provStateWord(st), n, [pc, st](QWidget* at) -> QWidget* { return new StateDot(at, pc, st); }});
    }
    return out;
  };
  auto* states = Multi(ui, p, "states", std::string(T("全部状态", "All states")), [counts] { return counts->Get().total(); },
                       &ui.prov.stOpen, &ui.prov.states, stateOpts, 230, bar);
  bl->addWidget(states);
  auto regionOpts = [counts, pc] {
    const FilterCounts& c = counts->Get();
    std::vector<Opt> out;
    // Each code in order needs an entry in regions: at() throws when one is missing.
    for (const auto& cc : c.order)
      out.push_back({cc, regionMenuLabel(cc), c.regions.at(cc),
                     [pc, cc](QWidget* at) -> QWidget* { return FlagBadge(at, pc, provFlagOf(cc), 14); }});
    return out;
  };
  // The total of -1 means that this trigger shows no number beside "All regions".
  auto* regions = Multi(ui, p, "regions", std::string(T("全部地区", "All regions")), [] { return -1; }, &ui.prov.regOpen,
                        &ui.prov.regions, regionOpts, 320, bar);
  // With a single region or none there is nothing to choose, so the filter is hidden.
  kit::Watch(regions, [regions, counts] { regions->setVisible(counts->Get().order.size() > 1); });
  bl->addWidget(regions);
  auto* clear = Link(bar, p, std::string(T("清除", "Clear")), [u] {
    u->prov.states.Set({});
    u->prov.regions.Set({});
    u->prov.q.Set("");
  });
  clear->setObjectName("clear");
  kit::Watch(clear, [clear, u] {
    clear->setVisible(!u->prov.states.Get().empty() || !u->prov.regions.Get().empty() || !u->prov.q.Get().empty());
  });
  bl->addWidget(clear);
  bl->addStretch(1);
  bl->addWidget(MakeText(bar, p, std::string(T("分组方式", "Group by")), {12, 400}, Fixed(p.mute)));
  std::vector<Choice> groupings;
  for (const auto& [v, l] : provGroupWords()) groupings.push_back({v, l});
  auto* groupSel = Select(bar, p, &ui.prov.group, groupings, 32);
  groupSel->setObjectName("group");
  groupSel->setAccessibleName(QS(std::string(T("分组方式", "Group by"))));
  groupSel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  {
    // The select's word may be cut by its layout: it keeps room for the widest choice.
    QFontMetrics fm(MakeFont(p, {13, 500}));
    int widest = 0;
    for (const auto& c : groupings) widest = std::max(widest, fm.horizontalAdvance(QS(c.label)));
    // The width is set once from the widest label, so the control does not change size with the
    // choice; 44 px are added for the rest of the control.
    groupSel->setFixedWidth(widest + 44);
  }
  bl->addWidget(groupSel);
  col->addWidget(bar);

  // ---- the column head ----
  // The heads follow the sort themselves: the head is built again only for a new delay title.
  auto headKey = [u] {
    std::string tid = u->prov.tid.Get();
    // The bar in front keeps a route with an empty name apart from having no route at all, which
    // gives an empty string.
    return tid.empty() ? std::string() : "|" + u->route(tid).Name;
  };
  auto* head = kit::Rebuild<std::string>(w, headKey, [u, pc, rows, shown](QWidget* at) -> QWidget* {
    auto* h = new QWidget(at);
    h->setObjectName("head");
    h->setMinimumHeight(30);
    std::vector<QWidget*> cells(8, nullptr);
    // The head's tick covers every node that passes the filters. Folding is applied only in a
    // later stage, so nodes inside folded groups are included.
    cells[0] = ManyCheck(
        *u, pc, "all", [rows, shown] { return manyOf(rows->Get(), shown->Get().at); },
        [rows, shown] {
          Rows out;
          const Rows& rs = rows->Get();
          for (uint32_t i : shown->Get().at) out.push_back(rs[i]);
          return out;
        },
        h);
    std::string tid = kit::Untracked([&] { return u->prov.tid.Peek(); });
    std::string delayTitle = tid.empty() ? std::string(T("延迟", "Delay")) : kit::Untracked([&] { return u->route(tid).Name; });
    // A route with an empty name falls back to the general title, so the head is not left blank.
    if (delayTitle.empty()) delayTitle = std::string(T("延迟", "Delay"));
    struct HeadDef {
      const char* key;
      std::string label;
      bool right;
    };
    std::vector<HeadDef> defs = {{"name", std::string(T("节点", "Node")), false},
                                 {"place", std::string(T("出口位置", "Exit location")), false},
                                 {"proto", std::string(T("协议", "Protocol")), false},
                                 {"hist", std::string(T("最近 12 次", "Last 12")), false},
                                 {"ping", "Ping", true},
                                 {"delay", delayTitle, true},
                                 {"use", std::string(T("正在用", "In use by")), false}};
    for (size_t i = 0; i < defs.size(); ++i) {
      std::string k = defs[i].key;
      auto* b = TableSortHead(
          h, pc, defs[i].label, [u, k] { return u->prov.sortCol.Get() == k; }, [u] { return u->prov.sortDir.Get() > 0; },
          true, defs[i].right, [u, k] {
            // The sort is read at the click, provSortBy changes the column and direction in place,
            // and both are written back.
            std::string c = u->prov.sortCol.Peek();
            int d = u->prov.sortDir.Peek();
            provSortBy(k, c, d);
            u->prov.sortCol.Set(c);
            u->prov.sortDir.Set(d);
          });
      b->setObjectName(QS("h:" + k));
      b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      // Column 0 is the tick, so the seven titles fill cells 1 to 7.
      cells[i + 1] = b;
    }
    // The gap and side margins are those of the group heads, and both ticks are 18 px wide, so the
    // ticks stand in one line.
    Cols(h, cells, 12, QMargins(8, 4, 8, 4));
    TableHeadRule(h, pc);
    return h;
  });
  col->addWidget(head);

  // ---- the rows ----
  auto build = [u, pc](const ListRow& r, QWidget* at) -> QWidget* {
    // These kinds belong to ListRow and are not the numbers of Slot: a group head is kind 4 there,
    // and kind 0 with it.head set here. Node rows are kind 0 as well but do not come this way, as
    // they are made as NodeRow below.
    switch (r.kind) {
      case 0:
        return provGroupRow(*u, pc, r.it.group, r.it.key, r.it.members ? *r.it.members : Rows(), at);
      case 1: {
        auto* m = new QWidget(at);
        m->setObjectName("msg");
        auto* l = new QVBoxLayout(m);
        l->setContentsMargins(8, 14, 8, 14);
        auto* t = MakeText(m, pc, r.msg, {12, 400}, Fixed(pc.mute));
        t->setObjectName("msg-text");
        t->setWrap(3);
        l->addWidget(t);
        return m;
      }
      case 2: {
        auto* m = new QWidget(at);
        m->setObjectName("more");
        auto* l = new QVBoxLayout(m);
        // The left margin is the row's 8 px plus the 18 px of the tick column.
        l->setContentsMargins(8 + 18, 10, 8, 10);
        auto* t = MakeText(m, pc, FillOne(std::string(T("还有 %d 个节点…", "%d more nodes…")), std::to_string(r.more)), {12, 400},
                           Fixed(pc.mute));
        t->setObjectName("more-text");
        l->addWidget(t);
        TableRowRule(m, pc);
        return m;
      }
      default: {
        auto* m = new QWidget(at);
        m->setObjectName("note");
        auto* l = new QVBoxLayout(m);
        l->setContentsMargins(8, 12, 8, 16);
        // The number filled in is the same limit at which delayColor leaves the good colour. It is
        // written here as text, so a change to one does not reach the other.
        auto* t = MakeText(m, pc,
                           FillOne(std::string(T("慢或不稳：延迟 %d ms 以上，或最近 12 次里失败 3 次以上。取消勾选的节点不再使用：路由组不会选它，订阅更新后仍保持，也不再测速。",
                                      "Slow or unsteady: %d ms or more, or 3 failures in the last 12. An unticked node is "
                                      "not in use: route groups don't pick it, it stays so when the subscription updates, "
                                      "and it isn't tested.")),
                                "200"),
                           {11.5, 400, false, 0, false, false, 1.5}, Fixed(pc.mute));
        t->setObjectName("note-text");
        t->setWrap(4);
        l->addWidget(t);
        return m;
      }
    }
  };
  // The rows built now (the list keeps only those in view), refreshed in place when their
  // content changes without a change of the keys. A node's row paints itself and takes a new
  // row in place; the other rows build their content again.
  auto hosts = std::make_shared<std::set<TableRow*>>();
  auto rowAt = [u, rows, shown, listed, view](size_t i) {
    // Everything is read with Peek, so asking for a row subscribes nobody. The index must belong
    // to the current slots, since it is not checked.
    const Listed& l = listed->Peek();
    return provSlotRow(l.slots[i], rows->Peek(), shown->Peek().at, u->prov.group.Peek(), view->Peek().v);
  };
  auto look = MakeRowLook(p);
  auto* list = new VirtualList(
      w, p,
      [u, look, build, hosts, rowAt](const std::string& key, size_t i, QWidget* at) -> QWidget* {
        ListRow r = rowAt(i);
        TableRow* row = nullptr;
        // A node row needs all three conditions; heads, messages and notes go into a RowHost. The
        // test in fits has to stay the same as this one, or rows would be rebuilt or filled with
        // the wrong kind.
        if (r.kind == 0 && !r.it.head && r.it.r) {
          row = new NodeRow(*u, look, key, r, at);
          ++gRowBuilds;
        } else {
          row = new RowHost(at, build, key);
          // The host's constructor makes only an empty frame, so the first content has to be set
          // here.
          row->setRow(r);
        }
        hosts->insert(row);
        // The set is held by the connection itself, so it still exists when the rows are destroyed
        // together with the list. The handler uses the pointer only as a key, because the row is
        // already half destroyed by then.
        QObject::connect(row, &QObject::destroyed, [hosts, row] { hosts->erase(row); });
        return row;
      },
      32);
  // A row whose kind changed under the same key (never for names, which carry their
  // provider's mark) is built anew.
  auto fits = [](TableRow* row, const ListRow& r) {
    bool node = r.kind == 0 && !r.it.head && r.it.r;
    return node == (dynamic_cast<NodeRow*>(row) != nullptr);
  };
  list->onRefresh = [list, rowAt, fits](const std::string& key, size_t i, QWidget* w) {
    auto* row = dynamic_cast<TableRow*>(w);
    if (!row) return;
    ListRow r = rowAt(i);
    // A row of the same sort takes the new data in place; otherwise its widget has the wrong class
    // and must be replaced.
    if (fits(row, r))
      row->setRow(r);
    else
      list->rebuildRow(key);
  };
  // Only the node rows in view are measured, not those built around it.
  list->onInView = [](const std::string&, QWidget* w, bool in) {
    if (auto* row = dynamic_cast<NodeRow*>(w)) row->setInView(in);
  };
  // Empty until the first run, so that run always sets the keys. After that it holds what the
  // current keys were made from.
  auto keyed = std::make_shared<std::optional<Listed>>();
  kit::Watch(list, [list, u, rows, shown, listed, hosts, keyed, rowAt, fits] {
    const Listed& l = listed->Get();
    // Read only to subscribe. A changed delay can leave the slots equal, and without these reads
    // the visible rows would keep the old number.
    rows->Get();
    shown->Get();
    // Setting keys and rows can run other code that reads signals; untracked, those reads do not
    // become reasons to run this watch again.
    kit::Untracked([&] {
      if (!*keyed || **keyed != l) {
        *keyed = l;
        list->setKeys(provSlotKeys(l.slots, rows->Peek(), shown->Peek().at, u->prov.group.Peek()));
        return 0;
      }
      // The same keys: only the content of rows in view may have changed.
      std::vector<TableRow*> now(hosts->begin(), hosts->end());
      bool again = false;
      for (TableRow* h : now) {
        // Skips a widget that the list no longer uses for its key, such as one waiting to be
        // deleted; the next test skips keys that are gone from the list.
        if (list->rowWidget(h->key()) != h) continue;
        int i = list->indexOf(h->key());
        if (i < 0) continue;
        ListRow r = rowAt(static_cast<size_t>(i));
        if (fits(h, r)) {
          h->setRow(r);
        } else {
          list->rebuildRow(h->key());
          again = true;
        }
      }
      // One layout after the loop serves all rebuilt rows; rows refreshed in place do not ask for
      // one.
      if (again) list->layoutNow();
      return 0;
    });
  });
  list->setObjectName("rows");
  list->setMinimumHeight(0);
  // At this width the node column still has its minimum, as worked out at kCols.
  list->setMinRowWidth(640);
  col->addWidget(list, 1);
  (void)id;
  return w;
}

}  // namespace zorel::ui::providers
