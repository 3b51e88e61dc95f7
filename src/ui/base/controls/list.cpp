/*
 * Shows a long list by keeping widgets just for the rows near the view, and adds table heads, drop
 * marks and move keys for lists and tables. setKeys gives VirtualList its row keys in order;
 * relayout then turns measured or estimated heights into offsets, builds the rows in range,
 * measures them again and places them. Rows going, coming or changing place are animated through
 * leaving_, growing_ and glides_, which feed the same offsets and placement. laying_ and inLayout_
 * keep scroll bar changes and rows from starting a layout inside a layout. Pointer and key events
 * from the viewport and from the rows, through an event filter, meet in pointer and keyPressEvent,
 * and a finished drag is reported through onMove.
 */
#include "ui/base/controls/list.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {

namespace {

// Rows built beyond the visible area on each side, in px: enough for one wheel notch.
constexpr int kOverscan = 64;
// The band along the top and bottom edges where a drag scrolls the list.
constexpr int kEdge = 28;

// The fade of a row growing in or shrinking away (a drag's own faint look is left alone).
constexpr const char* kFade = "row-fade";
// The faint look of a dragged row that had no effect of its own, and the opacity a row's own
// effect had before the drag made it faint.
constexpr const char* kDragFaint = "row-drag";
constexpr const char* kDragWas = "zorelDragWas";

// A widget holds one graphics effect, and setting another deletes the first. So an effect is made
// only where there is none, and its name tells later calls that it may be changed.
void Fade(QWidget* w, double f) {
  auto* e = dynamic_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!e && !w->graphicsEffect()) {
    e = new QGraphicsOpacityEffect(w);
    e->setObjectName(kFade);
    w->setGraphicsEffect(e);
  }
  if (e && e->objectName() == QLatin1String(kFade)) e->setOpacity(std::clamp(f, 0.0, 1.0));
}

void Unfade(QWidget* w) {
  if (w->graphicsEffect() && w->graphicsEffect()->objectName() == QLatin1String(kFade)) w->setGraphicsEffect(nullptr);
}

// A row shown only down to h of its height: the rest is cut off, drawn and hit alike.
void Clip(QWidget* w, int h, int full) {
  if (h < full) w->setMask(QRegion(0, 0, std::max(1, w->width()), std::max(0, h)));
  else if (!w->mask().isEmpty()) w->clearMask();
}

// The place of key among keys, through the table of positions made for them (see reindex).
int Find(const std::vector<std::string>& keys, const std::vector<uint32_t>& slots, const std::string& key) {
  // No table yet: nothing has been indexed, and the mask below would be taken from size zero.
  if (slots.empty()) return -1;
  size_t mask = slots.size() - 1;
  // A slot holds a position plus one, so 0 means free and ends the search. reindex leaves at least
  // half of the slots free, so the probe comes to an end even for a key that is absent.
  for (size_t h = std::hash<std::string_view>()(key) & mask; slots[h]; h = (h + 1) & mask)
    if (keys[slots[h] - 1] == key) return static_cast<int>(slots[h] - 1);
  return -1;
}

// The list whose drag holds the grabbing cursor now (one drag at a time in the application).
const void* g_grabbing = nullptr;

// Compares the address alone and never follows it, since it is also called from the list's
// destroyed signal. A call for a list that holds no grab does nothing, which keeps the override
// cursor's push and pop paired.
void endGrab(const void* list) {
  if (g_grabbing != list) return;
  g_grabbing = nullptr;
  QGuiApplication::restoreOverrideCursor();
}

// A painted overlay: the drop mark or the focus frame round the current row.
class Mark : public QWidget {
 public:
  // Lies over the rows, so it lets the mouse through and stays out of the accessibility tree. It
  // starts hidden; placeMarks gives it a place and shows it.
  Mark(QWidget* parent, QColor c, bool frame) : QWidget(parent), c_(c), frame_(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::SetRole(this, QAccessible::NoRole);
    setAccessibleName(QString());
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (frame_) {
      p.setPen(QPen(c_, 2));
      p.setBrush(Qt::NoBrush);
      // A pen of 2 px runs half outside its path; the inset of 1 px keeps the whole stroke within
      // the widget.
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(c_);
      p.drawRoundedRect(QRectF(rect()), 1, 1);
    }
  }

 private:
  QColor c_;
  bool frame_;
};

}  // namespace

// The estimate is held at 1 px or more so that rows not yet measured get distinct offsets, which
// rowAt needs to tell them apart.
VirtualList::VirtualList(QWidget* parent, const Pal& p, BuildRow build, int estimate)
    : QAbstractScrollArea(parent), pal_(p), build_(std::move(build)), estimate_(std::max(1, estimate)) {
  // Before anything asks about the viewport: it lists its rows through the painted controls'
  // answers, which leave out rows on their way out.
  InstallAccessibility();
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // A list that goes in the middle of a drag gives the cursor back.
  QObject::connect(this, &QObject::destroyed, [self = static_cast<const void*>(this)] { endGrab(self); });
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(20);
  // The bars take the look's colours: the style's own (light) palette would draw a white
  // track in the dark look.
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    QPalette bp = bar->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) bp.setColor(role, Q(p.paper));
    // The style draws these opaque: the hairlines are laid over the paper first.
    theme::Color handle = theme::Over(p.hair, p.paper), edge = theme::Over(p.hair2, p.paper);
    bp.setColor(QPalette::Button, Q(edge));
    for (auto role : {QPalette::Light, QPalette::Midlight}) bp.setColor(role, Q(edge));
    for (auto role : {QPalette::Mid, QPalette::Dark, QPalette::Shadow}) bp.setColor(role, Q(handle));
    bp.setColor(QPalette::WindowText, Q(p.mute));
    bar->setPalette(bp);
  }
  kit::SetRole(this, QAccessible::List);
  headClip_ = new QWidget(this);
  headClip_->hide();
  focusMark_ = new Mark(viewport(), Q(p.accLine()), true);
  mark_ = new Mark(viewport(), Q(p.accLine()), false);
  mark_->setObjectName("drop");
  // Reading current_ with Get ties this watch to the current row, so the focus frame follows each
  // change of it. placeMarks runs untracked, so what it reads adds no further ties.
  kit::Watch(this, [this] {
    (void)current_.Get();
    kit::Untracked([this] {
      placeMarks();
      return 0;
    });
  });
}

// The walk starts at w itself, so a list passed in is its own answer; with nested lists the
// innermost wins.
VirtualList* VirtualList::Of(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* l = dynamic_cast<VirtualList*>(w)) return l;
  return nullptr;
}

int VirtualList::indexOf(const std::string& key) const { return Find(keys_, slots_, key); }

void VirtualList::setSkip(std::function<bool(const std::string&)> skip) { skip_ = std::move(skip); }

bool VirtualList::skip(size_t i) const { return skip_ && i < keys_.size() && skip_(keys_[i]); }

void VirtualList::setMovable(std::function<bool(const std::string&)> movable) { movable_ = std::move(movable); }

// An index out of range and a skipped row cannot be moved. With no predicate set, the other rows
// can.
bool VirtualList::movable(int i) const {
  if (i < 0 || size_t(i) >= keys_.size() || skip(size_t(i))) return false;
  return !movable_ || movable_(keys_[size_t(i)]);
}

// The positions by key: an open-addressed table of positions into keys_ (no copy of a key and
// no allocation per row), so a list of 20,000 rows all moved is indexed again in well under a
// millisecond.
void VirtualList::reindex() {
  // The size is a power of two, so that a mask can stand in for the modulo, and at least twice the
  // number of keys: 20 keys take 64 slots.
  size_t cap = 16;
  while (cap < keys_.size() * 2) cap <<= 1;
  slots_.assign(cap, 0);
  size_t mask = cap - 1;
  for (size_t i = 0; i < keys_.size(); ++i) {
    size_t h = std::hash<std::string_view>()(keys_[i]) & mask;
    bool dup = false;
    while (slots_[h] && !(dup = keys_[slots_[h] - 1] == keys_[i])) h = (h + 1) & mask;
    if (!dup) slots_[h] = static_cast<uint32_t>(i + 1);  // the first of equal keys wins
  }
}

// Takes the new order of rows. What was on screen is noted first, then keys, heights and table are
// exchanged, then rows that went, came or moved get their motion, and a layout builds and places
// the result. The order matters: after the exchange the old places can be found only through the
// copies kept here.
void VirtualList::setKeys(std::vector<std::string> keys) {
  // Asked before anything changes, because atEnd reads the scroll bar as the old rows left it. An
  // empty list counts as being at its end.
  bool stick = followEnd_ && (stuck_ || keys_.empty() || atEnd());
  const bool changed = keys != keys_;
  // Motion only in a list on screen that had rows before: the first rows and a hidden page's
  // rows come at once.
  const bool animate = changed && filled_ && (rowMotion_ || moveMotion_) && !kit::Still() && isVisible();
  if (!keys.empty()) filled_ = true;
  std::vector<std::string> oldKeys;
  std::vector<uint32_t> oldSlots;
  std::vector<long long> oldOffs;
  std::unordered_map<std::string, int> drawn;  // built rows' drawn tops, in content coordinates
  if (animate) {
    // The offsets may be stale, and after the exchange they could no longer be made for the old
    // keys.
    offsets();
    oldOffs = offs_;
    if (moveMotion_) {
      int top = verticalScrollBar()->value();
      // The widget's own y already holds the shift of a glide under way, so a row moved again in
      // mid-flight starts from where it is seen.
      for (auto& [k, w] : rows_)
        if (w && w->isVisible()) drawn[k] = w->y() + top;
    }
  }
  if (changed) {
    if (animate) {
      oldKeys.swap(keys_);
      oldSlots.swap(slots_);
    }
    keys_ = std::move(keys);
    reindex();
    // Measurements follow their keys; those of rows that went are dropped.
    heights_.assign(keys_.size(), -1);
    // measured_ outlives the positions, so a reordered list keeps its heights without measuring
    // again; rows with no entry stay at -1 and count with the estimate.
    for (auto it = measured_.begin(); it != measured_.end();) {
      int at = indexOf(it->first);
      if (at < 0) {
        it = measured_.erase(it);
      } else {
        heights_[static_cast<size_t>(at)] = it->second;
        ++it;
      }
    }
    offsDirty_ = true;
  }
  if (animate && rowMotion_) {
    // The first row after old place i that stays (or "" when none does).
    auto next = [&](size_t i) -> std::string {
      for (size_t j = i + 1; j < oldKeys.size(); ++j)
        if (indexOf(oldKeys[j]) >= 0) return oldKeys[j];
      return std::string();
    };
    // Rows going away that are drawn now shrink where they stand.
    std::vector<std::pair<std::string, size_t>> going;
    // Collected first, since leave takes the row out of rows_ and would upset a loop over it.
    for (auto& [k, w] : rows_)
      if (w && w->isVisible() && indexOf(k) < 0) {
        int at = Find(oldKeys, oldSlots, k);
        if (at >= 0) going.emplace_back(k, static_cast<size_t>(at));
      }
    for (auto& [k, at] : going) leave(k, at, next(at));
    // Rows already going stand before the next staying row when theirs goes too.
    for (Leaving& l : leaving_)
      if (!l.anchor.empty() && indexOf(l.anchor) < 0) {
        int at = Find(oldKeys, oldSlots, l.anchor);
        l.anchor = at >= 0 ? next(static_cast<size_t>(at)) : std::string();
      }
    // Rows that come grow in; one coming back while it shrinks grows from where it was.
    for (const std::string& k : keys_) {
      if (Find(oldKeys, oldSlots, k) >= 0) continue;
      double from = 0;
      for (const Leaving& l : leaving_)
        if (l.key == k) from = l.f;
      // The shrinking widget has to go before the key is built anew, but its fraction is read
      // first so the new row starts at the same height.
      dropLeaving(k);
      growIn(k, from);
    }
  }
  // A row that went before it had grown at all simply goes.
  for (auto it = growing_.begin(); it != growing_.end();) {
    if (indexOf(it->first) >= 0) {
      ++it;
      continue;
    }
    // The animation looks its entry up by key and would find nothing; stopping it spares the
    // layouts it would still ask for.
    if (it->second.anim) it->second.anim->stop();
    it = growing_.erase(it);
  }
  // A row coming back under the still flag, or in a list that stopped animating, is built anew.
  for (size_t i = 0; i < leaving_.size();) {
    // The index moves on only when nothing was dropped, since dropping closes the gap in leaving_.
    if (indexOf(leaving_[i].key) >= 0) dropLeaving(leaving_[i].key);
    else ++i;
  }
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (indexOf(it->first) < 0 || !it->second) {
      // The key is copied and the iterator moved on before spare, which erases this very entry.
      std::string k = it->first;
      ++it;
      spare(k);
    } else {
      ++it;
    }
  }
  // Keys that are gone can be neither current nor dragged. The drag ends without a drop, so onMove
  // is not called for a row that no longer exists.
  if (!current_.Peek().empty() && indexOf(current_.Peek()) < 0) current_.Set(std::string());
  if (!dragKey_.empty() && indexOf(dragKey_) < 0) endDrag(false);
  if (onRefresh) {
    // The rows are gathered before the callbacks run, as a callback that calls rebuildRow erases
    // from rows_.
    std::vector<std::pair<std::string, QWidget*>> kept_rows;
    for (auto& [k, w] : rows_)
      if (w) kept_rows.emplace_back(k, w.data());
    for (auto& [k, w] : kept_rows) onRefresh(k, static_cast<size_t>(indexOf(k)), w);
  }
  // Rows drawn now that change place glide from where they are drawn (mid-glide too).
  std::unordered_map<std::string, int> glides;
  // Notes how far a row's old drawn top lies from its new one, in content px: drawn at 300 and now
  // belonging at 100, it gets 200. Rows that stay where they are get no entry.
  auto gl = [&](const std::string& k, int from) {
    int at = indexOf(k);
    if (at < 0) return;
    int d = from - rowTop(static_cast<size_t>(at));
    if (d != 0) glides[k] = d;
  };
  // Without motion the rows must stand at their new places at once; shifts left over from the last
  // order would push them aside.
  if (changed && !animate && !glides_.empty()) {
    // A glide under way ends where the rows now stand.
    glides_.clear();
    if (moveAnim_) moveAnim_->stop();
  }
  if (animate && moveMotion_) {
    for (auto& [k, y] : drawn) gl(k, y);
    // Set before the layout, so that keepGliding holds on to rows whose new place is out of range
    // but which are still seen at the old one.
    if (!glides.empty()) {
      glides_ = glides;
      glideT_ = 0;
    }
  }
  relayout();
  if (animate && moveMotion_) {
    // Rows built for the new order that were not drawn glide in from their old place, or
    // from just outside the view when that was far off.
    int top = verticalScrollBar()->value(), vh = viewport()->height();
    // The layout above may have built rows that were not on screen before. Their start is clamped
    // to one row above the view or to its bottom edge: with 600 px seen from 1000 and a row of 40,
    // an old top of 5000 becomes 1600 and one of 0 becomes 960.
    for (auto& [k, w] : rows_) {
      if (!w || drawn.count(k)) continue;
      int at = Find(oldKeys, oldSlots, k);
      if (at < 0 || static_cast<size_t>(at) >= oldOffs.size()) continue;
      int from = static_cast<int>(oldOffs[static_cast<size_t>(at)]) + pad_.top();
      int h = rowHeight(static_cast<size_t>(indexOf(k)));
      gl(k, std::clamp(from, top - h, top + vh));
    }
    if (!glides.empty()) {
      glides_ = std::move(glides);
      glideT_ = 0;
      if (moveAnim_) moveAnim_->stop();
      // One animation drives all the shifts through glideT_. At 1 the table is emptied, after
      // which glide answers 0 and keepGliding lets go of rows out of range.
      moveAnim_ = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [this](double v) {
        glideT_ = v;
        if (v >= 1) glides_.clear();
        relayout();
      });
      if (moveAnim_) moveAnim_->setObjectName("row-move");
      // The layout above placed the rows without the glides added since; this puts those at their
      // starting places before they are painted.
      placeRows();
    }
  }
  if (stick) {
    // laying_ makes scrollContentsBy ignore this jump, so the layout runs once, by hand, when the
    // bar stands at the end. The new rows measured there may move the end, which layoutOnce
    // follows while stuck_ is set.
    laying_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    laying_ = false;
    relayout();
    stuck_ = true;
  }
}

// The widget goes now and its replacement comes with the next scheduled layout, so several
// rebuilds in a row cost one layout. The measured height stays until then and holds the place.
void VirtualList::rebuildRow(const std::string& key) {
  recycle(key);
  schedule();
}

void VirtualList::setMinRowWidth(int w) {
  minRowWidth_ = std::max(0, w);
  schedule();
}

void VirtualList::setPadding(QMargins m) {
  pad_ = m;
  offsDirty_ = true;
  schedule();
}

// The list owns the head: the former one is deleted and the new one becomes a child of headClip_.
// It stands in a margin above the viewport, so it stays put when the rows scroll up and down. Null
// takes the head and its margin away.
void VirtualList::setHead(QWidget* head) {
  delete head_.data();
  head_ = head;
  if (!head) {
    headClip_->hide();
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  head->setParent(headClip_);
  head->show();
  headClip_->show();
  schedule();
}

// Following starts at once only when the view already stands at the end; else it begins when the
// user scrolls there.
void VirtualList::setFollowEnd(bool on) {
  followEnd_ = on;
  stuck_ = on && atEnd();
}

// Two px short still counts as the end. A list that fits its view has a maximum of 0 and is at its
// end too.
bool VirtualList::atEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 2; }

// Rows fill the viewport between the paddings but get no narrower than the minimum; what then
// sticks out is reached with the horizontal bar.
int VirtualList::rowWidth() const {
  return std::max(viewport()->width() - pad_.left() - pad_.right(), minRowWidth_);
}

// A negative height means the row has not been measured since its key came in, and the estimate
// stands in for it.
int VirtualList::fullHeight(size_t i) const {
  if (i >= heights_.size()) return 0;
  return heights_[i] >= 0 ? heights_[i] : estimate_;
}

// The shown share of a row's height; 1 for a row that is not growing. The early return spares a
// lookup per row when nothing grows, as offsets asks for each of them.
double VirtualList::grown(const std::string& key) const {
  if (growing_.empty()) return 1;
  auto it = growing_.find(key);
  return it == growing_.end() ? 1 : it->second.f;
}

// The height the row takes up now: a row of 40 px a quarter grown counts as 10. Placement uses
// fullHeight for the widget itself.
int VirtualList::rowHeight(size_t i) const {
  int h = fullHeight(i);
  if (growing_.empty() || i >= keys_.size()) return h;
  return static_cast<int>(std::lround(h * grown(keys_[i])));
}

// Makes the running sums that positions are read from, one entry more than there are rows: heights
// 30, 40 and 20 give 0, 30, 70, 90. Code that changes keys, heights, or a growing or leaving row
// sets offsDirty_, or the old sums would be used on.
void VirtualList::offsets() {
  if (!offsDirty_ && offs_.size() == keys_.size() + 1) return;
  const size_t n = keys_.size();
  offs_.resize(n + 1);
  // Rows shrinking away take what is left of their height before the row they stood before.
  std::vector<int> before;
  if (!leaving_.empty()) {
    before.assign(n + 1, 0);
    for (const Leaving& l : leaving_) {
      // A leaving row's space is put before its anchor. An empty anchor means the end of the list;
      // an anchor that is not found falls back on the old position, held within the list.
      // placeRows picks the slot by the same rule, and the two must agree.
      int at = l.anchor.empty() ? -1 : indexOf(l.anchor);
      size_t slot = at >= 0 ? static_cast<size_t>(at) : std::min(l.at, n);
      if (l.anchor.empty()) slot = n;
      int h = l.w ? static_cast<int>(std::lround(measure(l.w) * l.f)) : 0;
      before[slot] += h;
    }
  }
  long long y = 0;
  for (size_t i = 0; i < n; ++i) {
    // The gap is added before the row's offset is stored, so offs_[i] is the top of the row itself
    // and the gap lies just above it.
    if (!before.empty()) y += before[i];
    offs_[i] = y;
    y += rowHeight(i);
  }
  if (!before.empty()) y += before[n];
  offs_[n] = y;
  offsDirty_ = false;
}

// In content coordinates, with the top padding and without scrolling. An index of keys_.size() or
// more gives the lower end of the rows, which pointer uses to tell a press below them.
int VirtualList::rowTop(size_t i) {
  offsets();
  return static_cast<int>(offs_[std::min(i, keys_.size())]) + pad_.top();
}

int VirtualList::contentHeight() {
  offsets();
  return static_cast<int>(offs_.back()) + pad_.top() + pad_.bottom();
}

// Finds the last row whose offset is not past y. With offsets 0, 30, 70, a y of 30 gives row 1.
// The answer is clamped: above the rows it is the first, below them the last, so a caller that
// needs a true hit must check the row's bounds itself. -1 means an empty list.
int VirtualList::rowAt(int y) {
  if (keys_.empty()) return -1;
  offsets();
  long long cy = static_cast<long long>(y) - pad_.top();
  auto it = std::upper_bound(offs_.begin(), offs_.end() - 1, cy);
  int i = static_cast<int>(it - offs_.begin()) - 1;
  return std::clamp(i, 0, static_cast<int>(keys_.size()) - 1);
}

// A row whose height depends on its width is asked at the width it will get, others give their
// size hint. The row's own minimum and maximum are applied after that, and a result of zero falls
// back on the estimate, so a row does not vanish from the offsets.
int VirtualList::measure(QWidget* row) const {
  int w = rowWidth();
  int h = row->hasHeightForWidth() ? row->heightForWidth(w) : -1;
  if (h <= 0) h = row->sizeHint().height();
  if (row->minimumHeight() > 0) h = std::max(h, row->minimumHeight());
  if (row->maximumHeight() < QWIDGETSIZE_MAX) h = std::min(h, row->maximumHeight());
  return h > 0 ? h : estimate_;
}

// Gives the widget for a key: the one already built, else a spare one dressed for the new key
// through onRefresh, else a new one from build_. It may be null when build_ gives none; then no
// entry is made and callers pass the row over.
QWidget* VirtualList::build(size_t i) {
  const std::string& key = keys_[i];
  if (auto it = rows_.find(key); it != rows_.end() && it->second) return it->second;
  while (!spare_.empty() && !(own_ && own_(key))) {
    QPointer<QWidget> w = spare_.back();
    spare_.pop_back();
    // A spare widget may have been deleted by others meanwhile; its QPointer is then null and the
    // next one is tried.
    if (!w) continue;
    // The key is set before the refresh, since eventFilter and Reveal read from this property
    // which row a widget is.
    w->setProperty("zorelRowKey", QString::fromStdString(key));
    rows_[key] = w;
    kit::Untracked([&] {
      kit::WithScope none(nullptr);
      onRefresh(key, i, w);
      return 0;
    });
    return w;
  }
  QWidget* w = kit::Untracked([&] {
    kit::WithScope none(nullptr);
    return build_(key, i, viewport());
  });
  if (!w) return nullptr;
  // Placement is in viewport coordinates, so a row built under another parent is moved there.
  if (w->parentWidget() != viewport()) w->setParent(viewport());
  w->installEventFilter(this);
  w->setProperty("zorelRowKey", QString::fromStdString(key));
  rows_[key] = w;
  return w;
}

// Sets a row aside so that build can hand its widget to another key during the next layout. It
// keeps its event filter and is not hidden, so a widget taken up again at once does not flicker;
// those left over are deleted at the end of layoutOnce.
void VirtualList::spare(const std::string& key) {
  auto it = rows_.find(key);
  if (it == rows_.end()) return;
  QPointer<QWidget> w = it->second;
  QWidget* f = QApplication::focusWidget();
  // A widget is not passed on when it cannot be refreshed, belongs to its own key, is being
  // dragged or holds the keyboard focus: the focus or the drag would end up on a different row.
  if (!reuse_ || !onRefresh || !w || key == dragKey_ || (own_ && own_(key)) || (f && (f == w || w->isAncestorOf(f)))) {
    recycle(key);
    return;
  }
  rows_.erase(it);
  spare_.push_back(w);
}

// Ends a row's widget for good. It is taken out of rows_ first, so that the focus events caused
// below no longer find it there.
void VirtualList::recycle(const std::string& key) {
  auto it = rows_.find(key);
  if (it == rows_.end()) return;
  QPointer<QWidget> w = it->second;
  rows_.erase(it);
  if (!w) return;
  // The keyboard stays with the list when its focused row goes.
  if (QWidget* f = QApplication::focusWidget(); f && (f == w || w->isAncestorOf(f))) setFocus(Qt::OtherFocusReason);
  w->hide();
  // The widget lives on until the event loop deletes it, because the call may come from one of its
  // own handlers. Without its filter, events in that time do not reach the list.
  w->removeEventFilter(this);
  w->deleteLater();
}

// Puts off the layout to the event loop and folds requests into one. The timer is bound to this,
// so it does not fire after the list is gone.
void VirtualList::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    relayout();
  });
}

void VirtualList::layoutNow() { relayout(); }

void VirtualList::updateBars() {
  int vh = viewport()->height();
  int total = contentHeight();
  // A new range can move the bar's value, which calls scrollContentsBy; laying_ keeps that from
  // starting a layout or changing stuck_ from here.
  laying_ = true;
  verticalScrollBar()->setRange(0, std::max(0, total - vh));
  verticalScrollBar()->setPageStep(std::max(1, vh));
  // With a viewport of 800, paddings of 10 and a minimum row width of 1000, the content is 1020
  // wide and the bar runs from 0 to 220.
  int tw = rowWidth() + pad_.left() + pad_.right();
  horizontalScrollBar()->setRange(0, std::max(0, tw - viewport()->width()));
  horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
  laying_ = false;
}

void VirtualList::placeHead() {
  if (!head_) return;
  int hh = measure(head_);
  QMargins vm = viewportMargins();
  // Set only when it differs: a new margin resizes the viewport, and that asks for yet another
  // layout.
  if (vm.top() != hh) setViewportMargins(0, hh, 0, 0);
  QRect vr = viewport()->geometry();
  headClip_->setGeometry(vr.left(), vr.top() - hh, vr.width(), hh);
  // The head moves sideways with the rows, so its columns stay above theirs, and headClip_ cuts
  // off what sticks out.
  head_->setGeometry(pad_.left() - horizontalScrollBar()->value(), 0, rowWidth(), hh);
}

// The way into a layout for scrolling, resizing and animation steps. It does nothing while the
// list itself moves its bars.
void VirtualList::relayout() {
  if (laying_) return;
  // A row that asks for a layout while it is being built (one that measures itself as it
  // unfolds) must not have the list build its key a second time: the layout runs again after.
  if (inLayout_) {
    layoutAgain_ = true;
    return;
  }
  inLayout_ = true;
  // Three passes at most, so a row that asks for a layout each time it is touched cannot keep the
  // list here forever.
  for (int pass = 0; pass < 3; ++pass) {
    layoutAgain_ = false;
    layoutOnce();
    if (!layoutAgain_) break;
  }
  inLayout_ = false;
}

// One full pass: head, offsets and bars first, as they settle the viewport's size; then rows are
// built and measured until the range holds still; then rows out of range go and the rest are
// placed.
void VirtualList::layoutOnce() {
  placeHead();
  offsets();
  updateBars();
  const int vh = viewport()->height();
  int top = verticalScrollBar()->value();
  int first = 0, last = -1;
  // Rows are built beyond the view by the fixed margin or, with overscanView_, by a whole view on
  // each side.
  const int over = overscanView_ ? std::max(vh, kOverscan) : kOverscan;
  // Rows that scrolled out are set aside before any are built, so that settle finds their widgets
  // among the spares. Done after it, new widgets would be made for the rows coming in.
  if (reuse_ && onRefresh && !keys_.empty()) {
    int lo = rowAt(std::max(0, top - over)), hi = rowAt(top + vh + over);
    std::vector<std::string> out;
    for (auto& [k, w] : rows_) {
      int i = indexOf(k);
      if (w && (i < lo || i > hi) && !keepGliding(k, i) && !always(k)) out.push_back(k);
    }
    for (const auto& k : out) spare(k);
  }
  // Rows met for the first time are measured; a row above the first visible one that turns
  // out taller or shorter than estimated moves the view with it, so what is seen stays put.
  auto settle = [&] {
    for (int pass = 0; pass < 4; ++pass) {
      if (keys_.empty()) break;
      int anchor = rowAt(top);
      int anchorShift = 0;
      first = rowAt(std::max(0, top - over));
      last = rowAt(top + vh + over);
      bool changed = false;
      std::vector<int> at;
      for (int i = first; i <= last; ++i) at.push_back(i);
      // Rows that must stay built are measured along with the range, wherever they stand.
      for (const auto& k : always_)
        if (int i = indexOf(k); i >= 0 && (i < first || i > last)) at.push_back(i);
      for (int i : at) {
        QWidget* w = build(static_cast<size_t>(i));
        if (!w) continue;
        int h = measure(w);
        if (heights_[i] != h) {
          // The shown height is compared, not the full one, so a row half grown moves the view by
          // half the difference.
          int old = rowHeight(static_cast<size_t>(i));
          heights_[i] = h;
          measured_[keys_[i]] = h;
          changed = true;
          // An example: a row above the view was taken for 40 px and measures 60. The rows below
          // it move down by 20, so the bar goes from 500 to 520 and the picture stays still.
          if (i < anchor) anchorShift += rowHeight(static_cast<size_t>(i)) - old;
        }
      }
      if (!changed) break;
      offsDirty_ = true;
      offsets();
      updateBars();
      if (anchorShift != 0) {
        laying_ = true;
        verticalScrollBar()->setValue(top + anchorShift);
        laying_ = false;
      }
      // Read back from the bar, which may have clamped the value to its range.
      top = verticalScrollBar()->value();
    }
  };
  settle();
  // Following the end: the rows measured there can move the end again.
  for (int k = 0; k < 3 && stuck_ && followEnd_ && top != verticalScrollBar()->maximum(); ++k) {
    laying_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    laying_ = false;
    top = verticalScrollBar()->value();
    settle();
  }
  // Rows out of the range end (the dragged row stays: it holds the pointer).
  std::vector<std::string> gone;
  // Gathered first and recycled afterwards, since recycle erases from rows_. A row still gliding
  // across the view stays until it is out of sight.
  for (auto& [k, w] : rows_) {
    int i = indexOf(k);
    if (!w || ((i < first || i > last) && !(i >= 0 && always(k)))) {
      if (k != dragKey_ && !(w && keepGliding(k, i))) gone.push_back(k);
    }
  }
  for (const auto& k : gone) recycle(k);
  // Spares last for one layout only: what no row has taken up by now is deleted, so their number
  // does not grow with scrolling.
  for (auto& w : spare_)
    if (w) {
      w->hide();
      w->removeEventFilter(this);
      w->deleteLater();
    }
  spare_.clear();
  placeRows();
}

// Puts the built rows where the offsets, the scroll bars and the glides say, without building or
// measuring rows for new keys. setKeys calls it by itself to move rows to the start of a glide.
void VirtualList::placeRows() {
  offsets();
  const int rw = rowWidth();
  const int hx = horizontalScrollBar()->value();
  const int top = verticalScrollBar()->value();
  for (auto& [k, w] : rows_) {
    int at = indexOf(k);
    if (!w || at < 0) continue;
    size_t i = static_cast<size_t>(at);
    int full = fullHeight(i), h = rowHeight(i);
    // The widget has its full height even while it grows, and Clip hides the lower part; so its
    // contents are not laid out afresh at each step of the animation.
    w->setGeometry(pad_.left() - hx, static_cast<int>(offs_[i]) + pad_.top() - top + glide(k), rw, full);
    if (h <= 0 && full > 0) {
      w->hide();  // not grown at all yet
      continue;
    }
    Clip(w, h, full);
    if (h < full) Fade(w, grown(k));
    if (!w->isVisible()) w->show();
  }
  // Rows shrinking away, stacked in the order they went before the row they stood before.
  if (!leaving_.empty()) {
    const size_t n = keys_.size();
    // offs_[slot] is the top of the staying row, so the gap begins its own height above that. With
    // 30 and 10 px left before a row at 100, the first stands at 60 and the second at 90.
    std::vector<int> below(n + 1, 0);  // height of the going rows still to stack at a slot
    std::vector<std::pair<size_t, int>> placed;
    for (const Leaving& l : leaving_) {
      int at = l.anchor.empty() ? -1 : indexOf(l.anchor);
      size_t slot = l.anchor.empty() ? n : at >= 0 ? static_cast<size_t>(at) : std::min(l.at, n);
      int h = l.w ? static_cast<int>(std::lround(measure(l.w) * l.f)) : 0;
      below[slot] += h;
      placed.emplace_back(slot, h);
    }
    for (size_t g = 0; g < leaving_.size(); ++g) {
      QWidget* w = leaving_[g].w;
      auto [slot, h] = placed[g];
      int y = static_cast<int>(offs_[slot]) - below[slot];
      below[slot] -= h;
      if (!w) continue;
      int full = measure(w);
      w->setGeometry(pad_.left() - hx, y + pad_.top() - top, rw, full);
      if (h <= 0) {
        w->hide();
        continue;
      }
      Clip(w, h, full);
      Fade(w, leaving_[g].f);
    }
  }
  placeMarks();
  noteInView();
}

// These rows keep a widget wherever the view is. They are built by the next layout, not here; keys
// the list does not have are passed over.
void VirtualList::setAlwaysBuilt(std::vector<std::string> keys) {
  if (keys == always_) return;
  always_ = std::move(keys);
  schedule();
}

bool VirtualList::always(const std::string& key) const {
  return !always_.empty() && std::find(always_.begin(), always_.end(), key) != always_.end();
}

// Tells onInView which rows came into view or left it since the last call. Both lists are made and
// inView_ is brought up to date before the first callback, so a callback that causes another
// layout starts from a finished state.
void VirtualList::noteInView() {
  if (!onInView) return;
  const QRect view = viewport()->rect();
  const bool shown = isVisible();
  // A hidden list shows no rows, so hiding a page reports its rows as gone and showing it reports
  // them again. Overscan rows are built but lie outside the viewport and do not count.
  auto shows = [&](QWidget* w) { return shown && w && !w->isHidden() && w->geometry().intersects(view); };
  // Leaving first: a row handed on to another key leaves under its old key before it comes
  // in under the new one.
  std::vector<std::pair<std::string, QPointer<QWidget>>> left;
  for (auto it = inView_.begin(); it != inView_.end();) {
    auto now = rows_.find(it->first);
    // The widget is compared too: a row rebuilt under the same key leaves with the old widget and
    // comes with the new one.
    if (now == rows_.end() || now->second != it->second || !shows(it->second)) {
      left.emplace_back(it->first, it->second);
      it = inView_.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<std::pair<std::string, QWidget*>> came;
  for (auto& [k, w] : rows_)
    if (shows(w) && !inView_.count(k)) {
      inView_.emplace(k, w);
      came.emplace_back(k, w.data());
    }
  for (auto& [k, w] : left)
    if (w) onInView(k, w, false);
  for (auto& [k, w] : came) onInView(k, w, true);
}

// What is left of the way: a row 200 px off its place is shifted by 150 at a quarter of the
// motion, and by 0 at the end.
int VirtualList::glide(const std::string& key) const {
  if (glides_.empty()) return 0;
  auto it = glides_.find(key);
  return it == glides_.end() ? 0 : static_cast<int>(std::lround(it->second * (1 - glideT_)));
}

// True while a moving row is still seen though its new place may be out of range; recycling it
// then would make it vanish in mid-flight.
bool VirtualList::keepGliding(const std::string& key, int index) {
  if (glides_.empty() || index < 0 || !glides_.count(key)) return false;
  int y = rowTop(static_cast<size_t>(index)) + glide(key);
  int top = verticalScrollBar()->value();
  return y + rowHeight(static_cast<size_t>(index)) > top && y < top + viewport()->height();
}

// Turns a built row into a picture that shrinks away. It moves from rows_ to leaving_, so the key
// is free to be built again while the old widget is still drawn. A row without a widget has
// nothing to show and is left out.
void VirtualList::leave(const std::string& key, size_t oldIndex, const std::string& anchor) {
  auto it = rows_.find(key);
  if (it == rows_.end() || !it->second) return;
  QPointer<QWidget> w = it->second;
  rows_.erase(it);
  // From now on the row is only drawn: no pointer, no keyboard, nothing for a screen reader.
  if (QWidget* f = QApplication::focusWidget(); f && (f == w || w->isAncestorOf(f))) setFocus(Qt::OtherFocusReason);
  w->removeEventFilter(this);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setEnabled(false);
  SetA11y(w, A11y::Hidden);
  if (QAccessible::isActive()) {
    QAccessibleEvent hide(w.data(), QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hide);
  }
  w->setProperty("zorelLeaving", true);
  // A row still growing shrinks back from where it got to.
  double from = 1;
  if (auto g = growing_.find(key); g != growing_.end()) {
    from = g->second.f;
    if (g->second.anim) g->second.anim->stop();
    growing_.erase(g);
  }
  Leaving l;
  l.key = key;
  l.anchor = anchor;
  l.at = oldIndex;
  l.f = from;
  l.w = w;
  // The callback finds its entry by key at each step, since leaving_ is a vector and its elements
  // move when others come or go. Each step changes the space the row takes, so the offsets are
  // made anew.
  l.anim = kit::Animate(this, from, 0, kit::kSmoothMs, kit::Smooth(), [this, key](double v) {
    for (Leaving& x : leaving_)
      if (x.key == key) {
        x.f = v;
        if (v <= 0) x.anim = nullptr;  // ending: dropped below, not stopped
      }
    offsDirty_ = true;
    if (v <= 0) dropLeaving(key);
    relayout();
  });
  if (l.anim) l.anim->setObjectName("row-leave");
  // No animation means no later step to remove the row, so it is dropped right after it was added.
  bool still = !l.anim;
  leaving_.push_back(std::move(l));
  if (still) dropLeaving(key);
  offsDirty_ = true;
}

// Ends the shrinking of a row at once and frees the space it held. A key that is not leaving is
// ignored.
void VirtualList::dropLeaving(const std::string& key) {
  for (auto it = leaving_.begin(); it != leaving_.end(); ++it) {
    if (it->key != key) continue;
    if (it->anim) it->anim->stop();
    if (QWidget* w = it->w) {
      w->hide();
      w->deleteLater();
    }
    leaving_.erase(it);
    offsDirty_ = true;
    return;
  }
}

// Lets a row grow from the given share of its height to the whole. The widget need not exist yet:
// growing_ alone shapes the offsets, and placeRows clips and fades the row once it is built.
void VirtualList::growIn(const std::string& key, double from) {
  if (auto it = growing_.find(key); it != growing_.end() && it->second.anim) it->second.anim->stop();
  if (from >= 1) {
    // Already whole (it came back before its leave had moved): nothing to grow.
    growing_.erase(key);
    if (QWidget* w = rowWidget(key)) {
      Unfade(w);
      w->clearMask();
    }
    return;
  }
  growing_[key].f = from;
  // Animate may run to its end at once (the still flag) and erase the entry: it is looked up
  // again afterwards, never held across the call.
  QVariantAnimation* anim = kit::Animate(this, from, 1, kit::kSmoothMs, kit::Smooth(), [this, key](double v) {
    auto it = growing_.find(key);
    // The row may have gone in the meantime; setKeys has then erased the entry.
    if (it == growing_.end()) return;
    it->second.f = v;
    if (v >= 1) {
      // A row with no entry counts as whole, so erasing it ends the growth; the fade and the mask
      // must then be taken off the widget, as placeRows no longer touches the fade.
      growing_.erase(it);
      if (QWidget* w = rowWidget(key)) {
        Unfade(w);
        w->clearMask();
      }
    }
    offsDirty_ = true;
    relayout();
  });
  offsDirty_ = true;
  auto it = growing_.find(key);
  if (it == growing_.end()) return;
  if (anim) {
    anim->setObjectName("row-grow");
    it->second.anim = anim;
  } else {
    // Nothing will drive this entry, and left at its start it would keep the row small for good;
    // without it the row is whole at once.
    growing_.erase(it);
  }
}

std::vector<std::string> VirtualList::leavingKeys() const {
  std::vector<std::string> out;
  for (const Leaving& l : leaving_) out.push_back(l.key);
  return out;
}

QWidget* VirtualList::leavingRow(const std::string& key) const {
  for (const Leaving& l : leaving_)
    if (l.key == key) return l.w.data();
  return nullptr;
}

bool VirtualList::inMotion() const { return !leaving_.empty() || !growing_.empty() || !glides_.empty(); }

// Places the focus frame and the drop line anew. It runs after each placement of rows and when the
// focus, the current row or the drop target changes.
void VirtualList::placeMarks() {
  const int top = verticalScrollBar()->value();
  const int hx = horizontalScrollBar()->value();
  int ci = indexOf(current_.Peek());
  // The focus may sit on the list or on something inside a row; both show the frame.
  bool focused = hasFocus() || (QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget()));
  if (ci >= 0 && focused && rows_.count(keys_[ci])) {
    focusMark_->setGeometry(pad_.left() - hx, rowTop(ci) - top, rowWidth(), rowHeight(ci));
    focusMark_->show();
    // Rows built later lie above the marks among the viewport's children, so the mark is raised
    // each time.
    focusMark_->raise();
  } else {
    focusMark_->hide();
  }
  int di = dragging() ? indexOf(dragKey_) : -1;
  if (di >= 0 && dropAt_ >= 0 && dropAt_ != di) {
    // The dragged row takes the place of its target. Carried down from 1 to 3 it ends up below
    // that row, so the line is at its lower edge; carried up, at its upper edge.
    int y = di < dropAt_ ? rowTop(dropAt_) + rowHeight(dropAt_) - 1 : rowTop(dropAt_) - 1;
    mark_->setGeometry(pad_.left() - hx, y - top, rowWidth(), 2);
    mark_->show();
    mark_->raise();
  } else {
    mark_->hide();
  }
}

void VirtualList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  relayout();
}

// Rows are placed by a layout instead of being shifted by the base class. Moves made by the list
// itself are ignored, so stuck_ changes with scrolling from outside the layout: leaving the end
// stops the following, coming back resumes it.
void VirtualList::scrollContentsBy(int, int) {
  if (laying_) return;
  stuck_ = followEnd_ && atEnd();
  relayout();
}

void VirtualList::scrollToRow(size_t index, Where where) {
  if (index >= keys_.size()) return;
  // Twice: building the rows near the target measures them, which can move it.
  for (int pass = 0; pass < 2; ++pass) {
    int vh = viewport()->height();
    int y = rowTop(index), h = rowHeight(index);
    int top = verticalScrollBar()->value();
    int want = top;
    switch (where) {
      case Where::Top:
        want = y;
        break;
      case Where::Bottom:
        want = y + h - vh;
        break;
      case Where::Center:
        want = y + h / 2 - vh / 2;
        break;
      // Moves the view by the least that shows the row: up to its top when it starts above, else
      // until its lower edge meets the view's. A row wholly in view moves nothing.
      case Where::Nearest:
        if (y < top) want = y;
        else if (y + h > top + vh) want = y + h - vh;
        break;
    }
    // A wheel glide still running would pull the bar away again at its next step.
    if (glide_) glide_->stop();
    verticalScrollBar()->setValue(want);
    relayout();
  }
}

void VirtualList::scrollToKey(const std::string& key, Where where) {
  int i = indexOf(key);
  if (i >= 0) scrollToRow(static_cast<size_t>(i), where);
}

// The target is kept in glideTarget_, so the next wheel notch can build on it. It is clamped
// first; otherwise notches past the end would pile up and have to be scrolled back.
void VirtualList::glideTo(int y) {
  QScrollBar* bar = verticalScrollBar();
  y = std::clamp(y, bar->minimum(), bar->maximum());
  glideTarget_ = y;
  if (glide_) glide_->stop();
  glide_ = kit::Animate(this, bar->value(), y, 140, QEasingCurve::OutCubic,
                        [bar](double v) { bar->setValue(static_cast<int>(std::lround(v))); });
}

void VirtualList::wheelEvent(QWheelEvent* e) {
  QPoint px = e->pixelDelta();
  QPoint deg = e->angleDelta();
  bool sideways = e->modifiers() & Qt::ShiftModifier;
  // Touchpads give pixels, taken as they are. A wheel notch of 120 makes three single steps: 3 *
  // 20 = 60 px.
  int dy = !px.isNull() ? px.y() : deg.y() * 3 * verticalScrollBar()->singleStep() / 120;
  int dx = !px.isNull() ? px.x() : deg.x() * 3 * horizontalScrollBar()->singleStep() / 120;
  if (sideways && dx == 0) std::swap(dx, dy);
  if (dx != 0) horizontalScrollBar()->setValue(horizontalScrollBar()->value() - dx);
  if (dy != 0) {
    if (!px.isNull()) {
      // Touchpads already move smoothly.
      if (glide_) glide_->stop();
      verticalScrollBar()->setValue(verticalScrollBar()->value() - dy);
    } else {
      // Quick notches add up: from 100, two of 60 px aim at 160 and then at 220, though the bar
      // has hardly moved between them.
      int from = glide_ ? glideTarget_ : verticalScrollBar()->value();
      glideTo(from - dy);
    }
  }
  // Accepted even at the ends of the range, so a scrolling parent does not start to move.
  e->accept();
}

int VirtualList::currentRow() const { return indexOf(current_.Peek()); }

// An index out of range clears the current row. The row is stored by key, so it follows its row
// when the order changes.
void VirtualList::setCurrentRow(int index) {
  if (index < 0 || index >= static_cast<int>(keys_.size())) {
    current_.Set(std::string());
    return;
  }
  current_.Set(keys_[index]);
  scrollToRow(static_cast<size_t>(index));
  placeMarks();
}

// The next row in the given direction that is not skipped, or from itself when there is none. from
// may lie just outside the list: Home starts at -1 and End at n.
int VirtualList::step(int from, int dir) const {
  int n = static_cast<int>(keys_.size());
  for (int i = from + dir; i >= 0 && i < n; i += dir)
    if (!skip(static_cast<size_t>(i))) return i;
  return from;
}

void VirtualList::moveCurrent(int to) {
  int n = static_cast<int>(keys_.size());
  if (n == 0) return;
  to = std::clamp(to, 0, n - 1);
  // A page step can land on a skipped row. The nearest one below is taken, else the nearest above;
  // when both searches come back empty the current row stays.
  if (skip(to)) {
    int down = step(to, 1), up = step(to, -1);
    to = down != to ? down : up;
    if (skip(to)) return;
  }
  setCurrentRow(to);
}

void VirtualList::keyPressEvent(QKeyEvent* e) {
  int n = static_cast<int>(keys_.size());
  int cur = currentRow();
  bool alt = e->modifiers() & Qt::AltModifier;
  int key = e->key();
  if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    if (reorderable_ && cur >= 0 && onMove) {
      int to = key == Qt::Key_Up ? cur - 1 : cur + 1;
      // With movable_ set, the row and the neighbour whose place it takes must both be movable.
      if (to >= 0 && to < n && (!movable_ || (movable(cur) && movable(to)))) {
        onMove(keys_[cur], static_cast<size_t>(to));
        // onMove may have brought in a new order by now; the current key leads to the row's new
        // place.
        scrollToKey(current_.Peek());
        placeMarks();
      }
    }
    // Taken even when the row cannot move, so Alt with an arrow does not fall through to plain
    // navigation.
    e->accept();
    return;
  }
  int visible = 0;
  if (n > 0) {
    int vh = viewport()->height();
    // A page is counted in estimated rows: a view of 600 px and an estimate of 40 make 15,
    // whatever the rows really measure.
    visible = std::max(1, vh / std::max(1, estimate_));
  }
  switch (key) {
    case Qt::Key_Down:
      // With no current row, the arrows start at the row at the top of the view instead of the
      // first of the list.
      moveCurrent(cur < 0 ? rowAt(verticalScrollBar()->value()) : step(cur, 1));
      break;
    case Qt::Key_Up:
      moveCurrent(cur < 0 ? rowAt(verticalScrollBar()->value()) : step(cur, -1));
      break;
    case Qt::Key_PageDown:
      moveCurrent((cur < 0 ? 0 : cur) + visible);
      break;
    case Qt::Key_PageUp:
      moveCurrent((cur < 0 ? 0 : cur) - visible);
      break;
    case Qt::Key_Home:
      moveCurrent(step(-1, 1));
      break;
    case Qt::Key_End:
      moveCurrent(step(n, -1));
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (cur >= 0 && onActivate) onActivate(keys_[cur]);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(e);
      return;
  }
  e->accept();
}

void VirtualList::showEvent(QShowEvent* e) {
  // The base class runs first, then the rows in view are told; the same holds for hiding.
  QAbstractScrollArea::showEvent(e);
  noteInView();
}

void VirtualList::hideEvent(QHideEvent* e) {
  QAbstractScrollArea::hideEvent(e);
  noteInView();
}

void VirtualList::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  placeMarks();
}

void VirtualList::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  placeMarks();
}

bool VirtualList::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::Enter:
      pointerOver_.Set(true);
      break;
    case QEvent::Leave:
      pointerOver_.Set(false);
      break;
    case QEvent::Resize:
      if (!laying_) relayout();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      // A true answer ends the event here. That happens for moves and the release of a drag;
      // presses go on to the base class.
      if (pointer(viewport(), e)) return true;
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// Sees the events of the row widgets themselves; build installs it and leave and recycle take it
// off.
bool VirtualList::eventFilter(QObject* o, QEvent* e) {
  auto* w = qobject_cast<QWidget*>(o);
  if (!w) return false;
  switch (e->type()) {
    case QEvent::FocusIn: {
      std::string k = w->property("zorelRowKey").toString().toStdString();
      // Focus reaching a row by Tab or by click makes it the current one, so the arrow keys go on
      // from there.
      if (indexOf(k) >= 0) current_.Set(k);
      placeMarks();
      break;
    }
    case QEvent::FocusOut:
      placeMarks();
      break;
    case QEvent::KeyPress: {
      // Moving keys pressed on a focused row move the list's current row, and the focus with it.
      auto* k = static_cast<QKeyEvent*>(e);
      switch (k->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: {
          keyPressEvent(k);
          QWidget* now = rowWidget(current_.Peek());
          // The focus goes along only when the new row takes focus at all; otherwise it stays on
          // the row that had it.
          if (now && now != w && now->focusPolicy() != Qt::NoFocus) now->setFocus(Qt::TabFocusReason);
          // Consumed, because a key the row ignores would go on to its parents, reach the list and
          // move the current row twice.
          return true;
        }
        default:
          break;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return pointer(w, e);
    default:
      break;
  }
  return false;
}

// A grip width of 0 lets the whole row start a drag. Turning it off gives up a drag under way
// without a drop.
void VirtualList::setReorderable(bool on, int gripWidth) {
  reorderable_ = on;
  grip_ = std::max(0, gripWidth);
  if (!on) endDrag(false);
}

// Handles presses, moves and releases from the viewport and from rows alike, in viewport
// coordinates. A press marks a row, a move far enough turns it into a drag, and the release drops
// it. True means the event belongs to the drag and must not reach the row.
bool VirtualList::pointer(QWidget* from, QEvent* e) {
  auto* m = static_cast<QMouseEvent*>(e);
  QPoint at = from->mapTo(viewport(), m->position().toPoint());
  if (from == viewport()) at = m->position().toPoint();
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      if (m->button() != Qt::LeftButton) return false;
      int i = rowAt(at.y() + verticalScrollBar()->value());
      // rowAt answers with the last row for a press in the empty space below, so that is ruled out
      // here.
      if (i < 0 || at.y() + verticalScrollBar()->value() >= rowTop(keys_.size())) return false;
      if (!skip(static_cast<size_t>(i))) current_.Set(keys_[i]);
      pressKey_.clear();
      if (reorderable_ && movable(i)) {
        int x = at.x() + horizontalScrollBar()->value() - pad_.left();
        // The grip is measured from the row's left edge with sideways scrolling counted in, so it
        // scrolls away with the row.
        if (grip_ == 0 || x < grip_) {
          pressKey_ = keys_[i];
          pressAt_ = at;
        }
      }
      // The row still gets the press: until the pointer has moved far enough this may be a plain
      // click.
      return false;
    }
    case QEvent::MouseMove: {
      if (dragging()) {
        dragTo(at);
        return true;
      }
      if (pressKey_.empty() || !(m->buttons() & Qt::LeftButton)) return false;
      if ((at - pressAt_).manhattanLength() < QApplication::startDragDistance()) return false;
      dragKey_ = pressKey_;
      pressKey_.clear();
      if (QWidget* row = rowWidget(dragKey_)) {
        // The row under the pointer must not take the drag's release for a click.
        if (auto* b = qobject_cast<QAbstractButton*>(row)) b->setDown(false);
        row->setProperty("dragging", true);
        // The dragged row is drawn faint while it is carried. A row with an opacity of its own
        // (dimmed, fading) keeps that effect: it is set faint and given back its opacity when
        // the drag ends.
        if (auto* own = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect())) {
          row->setProperty(kDragWas, own->opacity());
          own->setOpacity(0.35);
        } else {
          auto* faint = new QGraphicsOpacityEffect(row);
          faint->setObjectName(kDragFaint);
          faint->setOpacity(0.35);
          row->setGraphicsEffect(faint);
        }
        row->update();
      }
      // The grabbing hand over whatever the pointer crosses (the rows keep cursors of their own).
      if (!g_grabbing) QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
      g_grabbing = this;
      dragTo(at);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      pressKey_.clear();
      if (!dragging() || m->button() != Qt::LeftButton) return false;
      dragPos_ = at;
      endDrag(true);
      return true;
    }
    default:
      return false;
  }
}

// Follows the pointer: the drop target is found anew and, near the top or bottom edge, a timer
// scrolls on. The timer is needed because a pointer held still sends no more moves.
void VirtualList::dragTo(QPoint pos) {
  dragPos_ = pos;
  dropAt_ = dropRow(pos);
  placeMarks();
  int vh = viewport()->height();
  bool edge = pos.y() < kEdge || pos.y() > vh - kEdge;
  if (edge) {
    if (!scrollTimer_) {
      scrollTimer_ = new QTimer(this);
      scrollTimer_->setInterval(16);
      QObject::connect(scrollTimer_, &QTimer::timeout, this, [this] { autoScroll(); });
    }
    if (!scrollTimer_->isActive()) scrollTimer_->start();
  } else if (scrollTimer_) {
    scrollTimer_->stop();
  }
}

void VirtualList::autoScroll() {
  if (!dragging()) {
    scrollTimer_->stop();
    return;
  }
  int vh = viewport()->height();
  int y = dragPos_.y();
  int speed = 0;
  // The nearer the edge, the faster: 8 px from the top gives (28 - 8) / 2 = 10 px per tick.
  // Outside the view it would grow further, so it is clamped to 16 below.
  if (y < kEdge) speed = -std::max(2, (kEdge - y) / 2);
  else if (y > vh - kEdge) speed = std::max(2, (y - (vh - kEdge)) / 2);
  if (speed == 0) {
    scrollTimer_->stop();
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  int before = bar->value();
  bar->setValue(before + std::clamp(speed, -16, 16));
  // The bar did not move, so the list is at its end and further ticks would do nothing.
  if (bar->value() == before) {
    scrollTimer_->stop();
    return;
  }
  // The rows have moved under a still pointer, so another one may be the target now.
  dropAt_ = dropRow(dragPos_);
  placeMarks();
}

int VirtualList::dropRow(QPoint pos) {
  // Only a row the pointer is inside takes the drop: a release beside the list, above or below
  // it, or in a gap a leaving row still holds, gives the drag up.
  if (!viewport()->rect().contains(pos)) return -1;
  int x = pos.x() + horizontalScrollBar()->value() - pad_.left();
  if (x < 0 || x >= rowWidth()) return -1;
  int y = pos.y() + verticalScrollBar()->value();
  int i = rowAt(y);
  // rowAt clamps and knows nothing of gaps, so the row's own bounds are checked.
  if (i < 0 || y < rowTop(static_cast<size_t>(i)) || y >= rowTop(static_cast<size_t>(i)) + rowHeight(static_cast<size_t>(i)))
    return -1;
  if (movable_ && !movable(i)) return -1;
  return i;
}

void VirtualList::endDrag(bool drop) {
  if (scrollTimer_) scrollTimer_->stop();
  if (dragKey_.empty()) return;
  std::string key = dragKey_;
  int to = dropAt_;
  // The drag's state is cleared before onMove runs: it may call setKeys, which would find the drag
  // still on and end it a second time.
  dragKey_.clear();
  dropAt_ = -1;
  endGrab(this);
  if (QWidget* row = rowWidget(key)) {
    row->setProperty("dragging", false);
    auto* fx = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
    QVariant was = row->property(kDragWas);
    // An effect made for the drag is removed; one the row had before gets its opacity back. The
    // stored value is then cleared, so the next drag does not restore an old one.
    if (fx && fx->objectName() == QLatin1String(kDragFaint))
      row->setGraphicsEffect(nullptr);
    else if (fx && was.isValid())
      fx->setOpacity(was.toDouble());
    row->setProperty(kDragWas, QVariant());
    row->update();
  }
  placeMarks();
  int from = indexOf(key);
  if (drop && onMove && from >= 0 && to >= 0 && to != from) onMove(key, static_cast<size_t>(to));
  schedule();
}

// Null for a row that is not built now, and for one that is leaving, which leavingRow finds.
QWidget* VirtualList::rowWidget(const std::string& key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : it->second.data();
}

// Scrolls whatever holds w. In a VirtualList the row is found by climbing to the widget that
// carries the key, and the list scrolls to that key; elsewhere the nearest QScrollArea above is
// used.
void Reveal(QWidget* w, VirtualList::Where where) {
  if (!w) return;
  if (VirtualList* list = VirtualList::Of(w)) {
    for (QWidget* row = w; row && row != list; row = row->parentWidget()) {
      QVariant key = row->property("zorelRowKey");
      if (key.isValid()) {
        list->scrollToKey(key.toString().toStdString(), where);
        return;
      }
    }
    return;
  }
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      // For the centre the margin is half of the space left over: a view of 500 and a widget of
      // 100 give 200 above and below. A widget taller than the view gets 0.
      int margin = where == VirtualList::Where::Center ? std::max(0, (area->viewport()->height() - w->height()) / 2) : 16;
      area->ensureWidgetVisible(w, 0, margin);
      return;
    }
  }
}

// ---- table heads ----

QWidget* TableHead(QWidget* parent, const Pal& p, const std::vector<Column>& columns, kit::Signal<std::string>* sortKey,
                   kit::Signal<bool>* ascending, int gap, QMargins margins) {
  auto* head = new Box(parent);
  head->setObjectName("table-head");
  // The head's rule: a hairline along its bottom.
  head->look.fill = Fixed(theme::kClear);
  kit::SetRole(head, QAccessible::Row);
  std::vector<QWidget*> cells;
  for (const Column& c : columns) {
    QWidget* cell = nullptr;
    if (c.sortable && sortKey && ascending) {
      std::string key = c.key;
      bool right = c.right;
      cell = TableSortHead(
          head, p, c.label, [sortKey, key] { return sortKey->Get() == key; }, [ascending] { return ascending->Get(); },
          !right, right, [sortKey, ascending, key, right] {
            // A click on the sorted column turns the order round. Another column becomes the key
            // and starts ascending, or descending when it is aligned right.
            if (sortKey->Peek() == key) {
              ascending->Set(!ascending->Peek());
            } else {
              sortKey->Set(key);
              ascending->Set(!right);
            }
          });
      kit::SetRole(cell, QAccessible::ColumnHeader);
    } else {
      auto* t = TableHeadText(head, p, c.label, Fixed(p.mute));
      if (c.right) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
      t->setAccessible(c.label);
      cell = t;
    }
    cell->setObjectName(QString::fromStdString("head-" + c.key));
    cells.push_back(cell);
  }
  TableRowLayout(head, columns, cells, gap, margins);
  auto* rule = new Box(head);
  rule->setObjectName("head-rule");
  rule->look.fill = Fixed(p.hair);
  rule->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Keeps the rule on the last pixel row of the head at each resize and above the cells. It is a
  // child of the head and goes with it.
  struct Fit : QObject {
    QWidget* rule;
    explicit Fit(QWidget* h, QWidget* r) : QObject(h), rule(r) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Resize) {
        auto* w = static_cast<QWidget*>(o);
        rule->setGeometry(0, w->height() - 1, w->width(), 1);
        rule->raise();
      }
      return false;
    }
  };
  head->installEventFilter(new Fit(head, rule));
  return head;
}

// Pairs cells and columns by index. Head and rows that pass the same columns, gap and margins line
// up with each other.
QHBoxLayout* TableRowLayout(QWidget* row, const std::vector<Column>& columns, const std::vector<QWidget*>& cells,
                            int gap, QMargins margins) {
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(margins);
  l->setSpacing(gap);
  for (size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
    QWidget* c = cells[i];
    // A null cell takes no space in the layout at all, so the cells after it move up.
    if (!c) continue;
    if (columns[i].width > 0) {
      c->setFixedWidth(columns[i].width);
      l->addWidget(c, 0);
    } else {
      c->setMinimumWidth(0);
      // Ignored drops the cell's own width hint, so a long text cannot widen its column and the
      // widths depend on the stretch alone: with 300 px to share, 2 and 1 get 200 and 100.
      c->setSizePolicy(QSizePolicy::Ignored, c->sizePolicy().verticalPolicy());
      l->addWidget(c, std::max(1, columns[i].stretch));
    }
  }
  return l;
}

// ---- marks for lists that are not virtual ----

namespace {

// A drop line for one entry, steered by where: a negative value puts it at the top edge, a
// positive one at the bottom, 0 hides it. The watch follows the signals where reads, and the event
// filter follows the entry's size.
class EdgeMark : public QWidget {
 public:
  EdgeMark(QWidget* entry, Color c, std::function<int()> where)
      : QWidget(entry), c_(c), where_(std::move(where)) {
    setObjectName("drop");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::SetRole(this, QAccessible::NoRole);
    entry->installEventFilter(this);
    kit::Watch(this, [this] {
      int w = where_ ? where_() : 0;
      kit::Untracked([&] {
        place(w);
        return 0;
      });
    });
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // The lower line hangs on the entry's height, so it is placed again. No watch is running here,
    // so where is read untracked.
    if (e->type() == QEvent::Resize) place(kit::Untracked([&] { return where_ ? where_() : 0; }));
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(c_));
    p.drawRoundedRect(QRectF(rect()), 1, 1);
  }

 private:
  void place(int w) {
    QWidget* entry = parentWidget();
    if (w == 0) {
      hide();
      return;
    }
    setGeometry(0, w < 0 ? 0 : entry->height() - 2, entry->width(), 2);
    show();
    raise();
  }
  Color c_;
  std::function<int()> where_;
};

class GripMark : public QWidget {
 public:
  GripMark(QWidget* parent, int size, ColorFn color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::SetRole(this, QAccessible::NoRole);
    // Reads the colour just to be told when it changes; the painting then reads it again
    // untracked.
    kit::Watch(this, [this] {
      (void)color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(kit::Untracked([&] { return color_(); })));
    // Three bars of 1.5 px with gaps of 2.5 make 9.5 px, centred: in a mark of 16 px the first
    // starts at 3.25 and the next ones follow 4 px apart.
    double total = 3 * 1.5 + 2 * 2.5;
    double y = (height() - total) / 2;
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(0, y + i * 4.0, width(), 1.5), 1, 1);
  }

 private:
  ColorFn color_;
};

}  // namespace

QWidget* DropMark(QWidget* entry, const Pal& p, std::function<int()> where) {
  return new EdgeMark(entry, p.accLine(), std::move(where));
}

namespace {

// Catches Alt with Up or Down anywhere inside an entry. A key press goes to the widget with the
// focus, so the filter sits on the entry and on the widgets under it, and ChildAdded brings in
// those added later.
class MoveKeysFilter : public QObject {
 public:
  MoveKeysFilter(QWidget* entry, std::function<void()> up, std::function<void()> down)
      : QObject(entry), entry_(entry), up_(std::move(up)), down_(std::move(down)) {
    entry->installEventFilter(this);
    for (QWidget* w : entry->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::ChildAdded) {
      if (auto* c = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) c->installEventFilter(this);
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (!(k->modifiers() & Qt::AltModifier) || (k->key() != Qt::Key_Up && k->key() != Qt::Key_Down)) return false;
    (void)o;
    auto& fn = k->key() == Qt::Key_Up ? up_ : down_;
    if (fn) fn();
    // Taken even when there is no function for the direction, as at the first or last entry, so
    // the control with the focus does not act on it.
    return true;
  }

 private:
  QWidget* entry_;
  std::function<void()> up_, down_;
};

}  // namespace

void MoveKeys(QWidget* entry, std::function<void()> up, std::function<void()> down) {
  // The filter is a child of the entry, which deletes it; nobody else needs to hold it.
  new MoveKeysFilter(entry, std::move(up), std::move(down));
}

QWidget* Grip(QWidget* parent, int size, ColorFn color) { return new GripMark(parent, size, std::move(color)); }

}  // namespace zorel::ui::controls
