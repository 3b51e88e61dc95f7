// The virtual list: rows are built only while they are in view (plus a little room above and
// below), keyed so that a row keeps its widget while its key stays, placed at estimated heights
// until they are built and measured. It scrolls smoothly, moves a current row with the
// keyboard, can follow its end as rows come, carries a head that scrolls sideways with the
// rows, can let the user reorder rows by dragging or with Alt+Up / Alt+Down, and can animate
// rows coming, going and changing place.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"

class QTimer;
class QVariantAnimation;

namespace zorel::ui::controls {

class VirtualList : public QAbstractScrollArea {
 public:
  // Builds the row of key (at index, in parent). Runs untracked, with no current scope: the
  // row's reactive parts belong to the row (kit::Watch on it).
  using BuildRow = std::function<QWidget*(const std::string& key, size_t index, QWidget* parent)>;

  VirtualList(QWidget* parent, const Pal& p, BuildRow build, int estimate = 32);
  // The list a row (or anything inside one) belongs to: rows are built before the list's
  // maker has the list in hand, so a row reaches it through its parent.
  static VirtualList* Of(QWidget* w);

  // ---- rows ----
  // The rows in order. Built rows whose key stays keep their widget; rows whose key went end.
  void setKeys(std::vector<std::string> keys);
  const std::vector<std::string>& keys() const { return keys_; }
  size_t count() const { return keys_.size(); }
  int indexOf(const std::string& key) const;
  // Rows the keyboard and the selection pass over (header rows).
  void setSkip(std::function<bool(const std::string& key)> skip);
  // Called for every built row whose key stayed when the keys are set again.
  std::function<void(const std::string& key, size_t index, QWidget* row)> onRefresh;
  // Builds the row of key anew at the next layout (one whose look changed while its key
  // stayed; from onRefresh, the same setKeys lays it out).
  void rebuildRow(const std::string& key);
  // With onRefresh set: a row that leaves the view (or whose key went) is handed to the next
  // row coming into view, through onRefresh with its new key, instead of being built anew.
  // For rows that show only what onRefresh sets.
  void setReuseRows(bool on) { reuse_ = on; }
  // Builds rows as far as one visible height above and below the view, instead of the small
  // wheel-notch margin: for touch lists, where a fling brings a whole screen in at once.
  void setOverscanView(bool on) { overscanView_ = on; }
  // Rows built wherever they are, not only near the view (a list's message and closing note,
  // which a screen reader then reaches without scrolling there).
  void setAlwaysBuilt(std::vector<std::string> keys);
  // Called when a built row comes into the view (some of it inside the viewport of a list
  // that is shown) and when it leaves it: scrolled out, ended, handed on to another key (the
  // old key leaves first), or the list hidden.
  // The rows around the view that are built ahead never come in until scrolled to.
  std::function<void(const std::string& key, QWidget* row, bool inView)> onInView;
  // Whether the row of key is in the view, as last told through onInView.
  bool inView(const std::string& key) const { return inView_.count(key) > 0; }
  // Rows whose key own() holds for are of another kind among reused ones: they are built for
  // their key alone, never handed on and never handed a row that left.
  void setOwnRows(std::function<bool(const std::string& key)> own) { own_ = std::move(own); }

  // ---- motion ----
  // Rows that come grow from no height and fade in; rows that go shrink to nothing and fade
  // out. A going row is kept, key and widget, until it has shrunk away: it takes no input and
  // is hidden from assistive technology from the moment it goes. The first rows a list is
  // given, changes while it is not shown and every change under the still flag are instant.
  void setRowMotion(bool on) { rowMotion_ = on; }
  // Rows whose place changes when the keys are set again glide from where they were drawn to
  // their new place (rows coming into view from far off start just outside it).
  void setMoveMotion(bool on) { moveMotion_ = on; }
  // The rows still shrinking away, in the order they went, and the widget of one of them.
  std::vector<std::string> leavingKeys() const;
  QWidget* leavingRow(const std::string& key) const;
  // Whether any row is growing, shrinking or gliding now.
  bool inMotion() const;

  // ---- look ----
  // Rows are laid out no narrower than w; a narrower view scrolls sideways.
  void setMinRowWidth(int w);
  // Room around the rows inside the scrolled area.
  void setPadding(QMargins m);
  // A head above the rows (owned by the list) that scrolls sideways with them.
  void setHead(QWidget* head);
  QWidget* head() const { return head_; }
  // The estimated height of a row not built yet.
  int estimate() const { return estimate_; }

  // ---- scrolling ----
  enum class Where { Nearest, Top, Center, Bottom };
  void scrollToRow(size_t index, Where where = Where::Nearest);
  void scrollToKey(const std::string& key, Where where = Where::Nearest);
  // While on and the view is at the end, rows that come keep it at the end; scrolling away
  // pauses it and coming back to the end resumes it.
  void setFollowEnd(bool on);
  bool followEnd() const { return followEnd_; }
  bool atEnd() const;
  // Animated scrolling to a vertical offset (a jump under the still flag).
  void glideTo(int y);

  // ---- selection and keys ----
  // The current row's key ("" when none): rows read it to draw their selection.
  kit::Signal<std::string>& current() { return current_; }
  int currentRow() const;
  void setCurrentRow(int index);
  // Enter (or Space on the list itself) on the current row.
  std::function<void(const std::string& key)> onActivate;
  // True while the pointer is over the rows.
  kit::Signal<bool>& pointerOver() { return pointerOver_; }

  // ---- reordering ----
  // Rows can be dragged (from their left gripWidth px, or anywhere when 0) and moved with
  // Alt+Up / Alt+Down. A move calls onMove(key, to): take the row out and put it at the index
  // the row at `to` had, so a row dragged down lands after the target and one dragged up
  // before it. The list does not change its keys itself: the owner sets them again.
  void setReorderable(bool on, int gripWidth = 0);
  std::function<void(const std::string& key, size_t to)> onMove;
  // The rows that can be dragged and dropped onto (every row but the skipped ones when unset):
  // a drag starts only on one of them and lands only on another.
  void setMovable(std::function<bool(const std::string& key)> movable);
  bool dragging() const { return !dragKey_.empty(); }
  // The drop target while dragging (-1 otherwise) and the drop mark.
  int dropTarget() const { return dragging() ? dropAt_ : -1; }
  QWidget* dropMark() const { return mark_; }

  // ---- state ----
  QWidget* rowWidget(const std::string& key) const;
  size_t builtRows() const { return rows_.size(); }
  // Row geometry in content coordinates (estimated until measured).
  int rowTop(size_t index);
  int rowHeight(size_t index) const;
  int contentHeight();
  // Lays the rows out now (normally done on the next event-loop turn).
  void layoutNow();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void schedule();
  void relayout();
  void layoutOnce();
  bool inLayout_ = false;
  bool layoutAgain_ = false;
  void offsets();
  int rowAt(int y);  // content y → row index (clamped), -1 when empty
  void placeRows();
  void noteInView();  // tells onInView of rows that came into the view or left it
  int fullHeight(size_t i) const;  // measured (or estimated), before any growing
  double grown(const std::string& key) const;  // how far a coming row has grown (1: whole)
  int glide(const std::string& key) const;  // a gliding row's offset from its place now
  bool keepGliding(const std::string& key, int index);  // gliding through the view: stays built
  void leave(const std::string& key, size_t oldIndex, const std::string& anchor);
  void growIn(const std::string& key, double from);
  void dropLeaving(const std::string& key);
  int rowWidth() const;
  int measure(QWidget* row) const;
  QWidget* build(size_t i);
  void recycle(const std::string& key);
  void updateBars();
  void placeHead();
  void placeMarks();
  int step(int from, int dir) const;  // the next row from `from` the keyboard may stop on
  bool skip(size_t i) const;
  void moveCurrent(int to);
  // Dragging, in viewport coordinates.
  bool pointer(QWidget* from, QEvent* e);
  void dragTo(QPoint viewportPos);
  int dropRow(QPoint viewportPos);  // the movable row under the pointer, -1 beside or between rows
  void endDrag(bool drop);
  void autoScroll();

  Pal pal_;
  BuildRow build_;
  int estimate_;
  std::vector<std::string> keys_;
  std::vector<uint32_t> slots_;  // positions + 1 by key hash (0: empty); see reindex
  void reindex();
  std::vector<int> heights_;  // -1: not measured
  std::unordered_map<std::string, int> measured_;
  std::vector<long long> offs_;  // row tops; offs_[n] is the total
  bool offsDirty_ = true;
  std::unordered_map<std::string, QPointer<QWidget>> rows_;
  std::unordered_map<std::string, QPointer<QWidget>> inView_;  // as last told
  bool reuse_ = false;
  bool overscanView_ = false;
  std::vector<std::string> always_;
  bool always(const std::string& key) const;
  std::function<bool(const std::string&)> own_;
  std::vector<QPointer<QWidget>> spare_;  // rows waiting for a new key while laying out
  void spare(const std::string& key);
  std::function<bool(const std::string&)> skip_;
  std::function<bool(const std::string&)> movable_;
  bool movable(int i) const;
  int minRowWidth_ = 0;
  QMargins pad_;
  QWidget* headClip_ = nullptr;
  QPointer<QWidget> head_;
  bool followEnd_ = false;
  bool stuck_ = false;  // following and at the end
  bool laying_ = false;
  bool scheduled_ = false;
  QPointer<QVariantAnimation> glide_;
  int glideTarget_ = 0;
  kit::Signal<std::string> current_{std::string()};
  kit::Signal<bool> pointerOver_{false};
  QWidget* focusMark_ = nullptr;
  // Reordering.
  bool reorderable_ = false;
  int grip_ = 0;
  std::string pressKey_;
  QPoint pressAt_;
  std::string dragKey_;
  int dropAt_ = -1;
  QPoint dragPos_;
  QWidget* mark_ = nullptr;
  QTimer* scrollTimer_ = nullptr;
  // Motion.
  bool rowMotion_ = false;
  bool moveMotion_ = false;
  bool filled_ = false;  // keys were set once
  struct Leaving {
    std::string key;
    std::string anchor;  // the staying row it stands before ("" at the end)
    size_t at = 0;       // its place when it went, for when the anchor goes too
    double f = 1;        // how much of it is left
    QPointer<QWidget> w;
    QPointer<QVariantAnimation> anim;
  };
  std::vector<Leaving> leaving_;
  struct Growing {
    double f = 0;
    QPointer<QVariantAnimation> anim;
  };
  std::unordered_map<std::string, Growing> growing_;
  std::unordered_map<std::string, int> glides_;  // key → drawn top − place when the glide began
  double glideT_ = 1;
  QPointer<QVariantAnimation> moveAnim_;
};

// A virtual list over items read reactively: when items() changes, the keys are set again; a
// built row whose key stayed gets refresh(row, item) (when given) instead of being built anew.
template <class Item>
VirtualList* VList(QWidget* parent, const Pal& p, std::function<std::vector<Item>()> items,
                   std::function<std::string(const Item&)> key, std::function<QWidget*(const Item&, QWidget*)> build,
                   std::function<void(QWidget*, const Item&)> refresh = nullptr, int estimate = 32) {
  auto last = std::make_shared<std::vector<Item>>();
  auto* list = new VirtualList(
      parent, p, [last, build](const std::string&, size_t i, QWidget* at) { return build((*last)[i], at); }, estimate);
  if (refresh)
    list->onRefresh = [last, refresh](const std::string&, size_t i, QWidget* row) { refresh(row, (*last)[i]); };
  kit::Watch(list, [list, last, items = std::move(items), key = std::move(key)] {
    std::vector<Item> now = items();
    kit::Untracked([&] {
      std::vector<std::string> ks;
      ks.reserve(now.size());
      for (const Item& it : now) ks.push_back(key(it));
      *last = std::move(now);
      list->setKeys(std::move(ks));
      return 0;
    });
  });
  return list;
}

// Scrolls w into view in the list or scroll area that holds it (the row of a virtual list
// through its key; a widget in a QScrollArea with a margin round it).
void Reveal(QWidget* w, VirtualList::Where where = VirtualList::Where::Nearest);

// ---- table heads over a virtual list ----

struct Column {
  std::string key, label;
  int width = 0;        // fixed width (0: stretches)
  int stretch = 1;      // share of the free width when width is 0
  bool right = false;   // numbers: right-aligned, first sorted descending
  bool sortable = true;
};

// A head row of sort heads: a click on the sorted column turns its direction, a click on
// another column sorts by it, ascending for left-aligned and descending for right-aligned
// columns. gap and margins match the rows'.
QWidget* TableHead(QWidget* parent, const Pal& p, const std::vector<Column>& columns, kit::Signal<std::string>* sortKey,
                   kit::Signal<bool>* ascending, int gap = 10, QMargins margins = QMargins(4, 6, 4, 6));
// Lays cells out as the head lays its columns (same widths, stretch and gap).
QHBoxLayout* TableRowLayout(QWidget* row, const std::vector<Column>& columns, const std::vector<QWidget*>& cells,
                            int gap = 10, QMargins margins = QMargins(4, 8, 4, 8));

// ---- drop marks for lists that are not virtual ----

// A 2-px bar in the accent line along the top (where() < 0) or bottom (> 0) edge of entry,
// hidden while where() is 0. Takes no input and is hidden from assistive technology.
QWidget* DropMark(QWidget* entry, const Pal& p, std::function<int()> where);
// The keyboard path of reordering for an entry of a plain list: Alt+Up and Alt+Down on the
// entry (or anything focused inside it) call up() and down().
void MoveKeys(QWidget* entry, std::function<void()> up, std::function<void()> down);
// The grip: three bars of a size × size box, in the colour.
QWidget* Grip(QWidget* parent, int size, ColorFn color);

}  // namespace zorel::ui::controls
