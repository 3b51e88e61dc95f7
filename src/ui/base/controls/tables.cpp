/*
 * Builds the parts of a table: sortable heads, text cells, row looks and a stable row order. Sort
 * state, selection and openness come in as callbacks; watchers and look functions read them, so
 * the caller keeps the state and the widgets only show it. Cut-off cells and long presses are
 * handled by event filters that are children of the widget they watch and go away with it. The
 * order helper is a plain function that keeps refreshed rows where they were.
 */
#include "ui/base/controls/widgets.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"

namespace zorel::ui::controls {


// ---- tables ----

namespace {

// The sort arrow of the line-icon style: a 24-unit box, round caps and joins, stroke 1.8.
class SortMarkW : public QWidget {
 public:
  SortMarkW(QWidget* parent, std::function<bool()> up, ColorFn color, std::function<bool()> shown)
      : QWidget(parent), up_(std::move(up)), color_(std::move(color)), shown_(std::move(shown)) {
    setFixedSize(10, 10);
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Calling up_ and color_ here and dropping the results makes the watcher depend on them, so a
    // change of direction or colour repaints the mark. They are called even while the mark is
    // hidden, which keeps them among the dependencies.
    kit::Watch(this, [this] {
      bool on = !shown_ || shown_();
      (void)up_();
      (void)color_();
      // Kept in the layout while hidden would leave a gap: it is shown and hidden instead.
      setVisible(on);
      update();
    });
  }
  bool up() const { return up_(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 24.0, height() / 24.0);
    QPen pen(Q(color_()), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The y axis points down, so the shaft from 19 to 5 with its head at 5 is the upward arrow.
    if (kit::Untracked([&] { return up_(); })) {
      path.moveTo(12, 19);
      path.lineTo(12, 5);
      path.moveTo(6, 11);
      path.lineTo(12, 5);
      path.lineTo(18, 11);
    } else {
      path.moveTo(12, 5);
      path.lineTo(12, 19);
      path.moveTo(6, 13);
      path.lineTo(12, 19);
      path.lineTo(18, 13);
    }
    p.drawPath(path);
  }

 private:
  std::function<bool()> up_;
  ColorFn color_;
  std::function<bool()> shown_;
};

}  // namespace

Text* TableHeadText(QWidget* parent, const Pal& p, const std::string& label, ColorFn color) {
  return Word(parent, p, label, {10.5, 600, false, 0.6}, std::move(color));
}

QWidget* SortMark(QWidget* parent, bool ascending, Color color) {
  return new SortMarkW(parent, [ascending] { return ascending; }, Fixed(color), nullptr);
}

// An unsorted column shows the direction given by ascFirst: (false, true, false) gives a downward
// arrow, as the current direction counts only for the sorted column.
bool SortMarkUp(bool sorted, bool ascending, bool ascFirst) { return sorted ? ascending : ascFirst; }

// The head only shows the state that sorted and ascending report; a click changes nothing here
// beyond calling the callback. Either state callback may be empty and then counts as false.
Button* TableSortHead(QWidget* parent, const Pal& p, const std::string& label, std::function<bool()> sorted,
                      std::function<bool()> ascending, bool ascFirst, bool right, std::function<void()> click) {
  auto* b = new Button(parent);
  SetA11y(b, A11y::ColumnHeader);
  b->setAccessibleName(QS(label));
  b->ring = [p] { return p.accLine(); };
  b->setMinimumWidth(0);
  auto* l = b->row(3);
  l->setAlignment(right ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
  // The palette is copied because the colour functions outlive this call, while p is only a
  // reference.
  Pal pc = p;
  auto isSorted = [sorted] { return sorted && sorted(); };
  // Sorted wins over hovered, so the head in use keeps its full ink under the pointer.
  auto* t = TableHeadText(b, p, label, [pc, b, isSorted] { return isSorted() ? pc.ink : b->hovered() ? pc.ink2 : pc.mute; });
  // It may shrink to nothing (its minimum width is 0) and ends in "…" when cut.
  t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The mark is visible while the column is sorted or the pointer is over the head, so an unsorted
  // head previews its first direction on hover.
  auto* mark = new SortMarkW(
      b, [isSorted, ascending, ascFirst] { return SortMarkUp(isSorted(), ascending && ascending(), ascFirst); },
      [pc, isSorted] { return isSorted() ? pc.ink : pc.faint; }, [b, isSorted] { return isSorted() || b->hovered(); });
  mark->setObjectName("sort-mark");
  // The stretch goes on the free side and the mark on the inner side of the label. The label's
  // outer edge thus stays in line with the cells below when the mark comes and goes.
  if (right) {
    l->addStretch(1);
    l->addWidget(mark);
    l->addWidget(t, 0);
  } else {
    l->addWidget(t, 0);
    l->addWidget(mark);
    l->addStretch(1);
  }
  QObject::connect(b, &QAbstractButton::clicked, b, [click] {
    if (click) click();
  });
  // The sort a screen reader announces with the head.
  kit::Watch(b, [b, isSorted, ascending] {
    bool on = isSorted();
    bool up = ascending && ascending();
    b->setAccessibleDescription(!on ? QString() : QS(std::string(up ? i18n::T("升序", "ascending") : i18n::T("降序", "descending"))));
  });
  b->follow();
  return b;
}

// One number carries the whole state: 0 is unsorted, above 0 ascending, below 0 descending. With
// dir at -1 the head is sorted and its arrow points down; an empty dir counts as unsorted.
Button* HeadCell(QWidget* parent, const Pal& p, const std::string& label, std::function<int()> dir,
                 std::function<void()> onSort, bool right) {
  // A left-aligned column starts ascending, a right-aligned (numbers) one descending.
  return TableSortHead(
      parent, p, label, [dir] { return dir && dir() != 0; }, [dir] { return dir && dir() > 0; }, !right, right,
      std::move(onSort));
}

Text* Cell(QWidget* parent, const Pal& p, const std::string& text, bool number) {
  auto* t = MakeText(parent, p, text, {12, 400, number}, Fixed(number ? p.ink2 : p.ink));
  SetA11y(t, A11y::Cell);
  // The Ignored policy lets the column set the width whatever the text's length, so long text is
  // cut instead of widening the table.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  if (number) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  CellClip(t, text);
  return t;
}

// Unlike Cell, this one is fixed to its own size and gets no clip tip.
Text* CellNum(QWidget* parent, const Pal& p, const std::string& text, double size, Color color) {
  auto* t = MakeText(parent, p, text, {size, 400, true}, Fixed(color));
  SetA11y(t, A11y::Cell);
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  return t;
}

namespace {

// Answers tooltip requests with the full text while the cell shows it cut.
class ClipTip : public QObject {
 public:
  ClipTip(Text* t, QString full) : QObject(t), t_(t), full_(std::move(full)) {}
  void setFull(QString full) { full_ = std::move(full); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return false;
    auto* he = static_cast<QHelpEvent*>(e);
    // Whether the text is cut is asked at the moment of the request, so a column resized since
    // then gives the right answer.
    if (t_->elided()) {
      QToolTip::showText(he->globalPos(), kit::PlainTip(full_), t_);
      // Returning true stops the event, so neither the text nor its row answers with another tip.
      return true;
    }
    // A cell shown whole has no tip of its own: the row's, if it has one, shows instead.
    QToolTip::hideText();
    return false;
  }

 private:
  Text* t_;
  QString full_;
};

// Press and hold: a timer started by a press, stopped by a release, a move or the widget
// hiding.
class Hold : public QObject {
 public:
  // The timer runs once per press, for as long as the platform's press-and-hold interval.
  Hold(QWidget* w, std::function<void()> fn) : QObject(w), fn_(std::move(fn)) {
    timer_.setSingleShot(true);
    timer_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (fn_) fn_();
    });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
          // Global coordinates keep the distance right even if the widget itself moves under the
          // pointer, as in a scrolling list.
          at_ = m->globalPosition().toPoint();
          timer_.start();
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        // The distance is the sum of both axes: a drift of 6 across and 5 down makes 11 and
        // cancels the hold, while 5 and 5 still counts as holding.
        if (timer_.isActive() && (m->globalPosition().toPoint() - at_).manhattanLength() > 10) timer_.stop();
        break;
      }
      case QEvent::MouseButtonRelease:
      case QEvent::Hide:
      case QEvent::Leave:
        timer_.stop();
        break;
      default:
        break;
    }
    // Events are only watched, so the widget still handles the press and the release itself.
    return false;
  }

 private:
  std::function<void()> fn_;
  QTimer timer_;
  QPoint at_;
};

}  // namespace

// Clears the widget's own tooltip, as the filter decides when a tip is due. The filter is found
// among the text's children; adding a new one at each refresh would pile up filters holding old
// texts.
void CellClip(Text* t, const std::string& full) {
  t->setWrap(0);
  t->setToolTip(QString());
  // A cell set again (a live row at each poll) keeps its one filter.
  for (QObject* c : t->children())
    if (auto* tip = dynamic_cast<ClipTip*>(c)) {
      tip->setFull(QS(full));
      return;
    }
  t->installEventFilter(new ClipTip(t, QS(full)));
  t->answerTips();
}

// Does the tip part of CellClip alone and leaves the text's wrapping and own tooltip as they are.
void CellClipText(Text* t, const std::string& full) {
  for (QObject* c : t->children())
    if (auto* tip = dynamic_cast<ClipTip*>(c)) {
      tip->setFull(QS(full));
      return;
    }
  t->installEventFilter(new ClipTip(t, QS(full)));
  t->answerTips();
}

// Each call adds a further filter, so calling it twice on one widget makes both callbacks run on a
// hold.
void LongPress(QWidget* w, std::function<void()> fn) { w->installEventFilter(new Hold(w, std::move(fn))); }

// A selected Fill row darkens from 0.06 to 0.09 ink while active. An open row keeps its paper
// colour whether active or not, so the hover colour appears only on closed ones.
Color TableRowColor(const Pal& p, RowKind kind, bool flag, bool active) {
  switch (kind) {
    case RowKind::Fill:
      if (flag) return theme::Alpha(p.ink, active ? 0.09 : 0.06);
      return active ? p.hover : theme::kClear;
    case RowKind::Open:
    case RowKind::OpenTouch:
      if (flag) return p.paper2;
      return active ? p.hover : theme::kClear;
  }
  return theme::kClear;
}

namespace {
void RowLook(Button* row, const Pal& p, RowKind kind, std::function<bool()> flag) {
  // Only a row that still has the plain button role is changed; a role set by the caller
  // beforehand stays.
  if (A11yOf(row) == A11y::Button) SetA11y(row, A11y::Row);
  // The flag and the pointer state are read each time the fill is evaluated. A touch row answers
  // to a press where the other kinds answer to hover.
  row->rest.fill = [row, p, kind, flag] {
    bool active = kind == RowKind::OpenTouch ? row->pressedNow() : row->hovered();
    return TableRowColor(p, kind, flag && flag(), active);
  };
  // Selected rows are selected, open rows expanded, to assistive technology too.
  kit::Watch(row, [row, kind, flag] {
    bool on = flag && flag();
    if (kind == RowKind::Fill) SetChosen(row, on);
    else SetExpanded(row, on);
  });
  row->follow();
}
}  // namespace

void TableRowFill(Button* row, const Pal& p, std::function<bool()> selected) {
  RowLook(row, p, RowKind::Fill, std::move(selected));
}
void TableRowOpen(Button* row, const Pal& p, std::function<bool()> open) { RowLook(row, p, RowKind::Open, std::move(open)); }
void TableRowOpenTouch(Button* row, const Pal& p, std::function<bool()> open) {
  RowLook(row, p, RowKind::OpenTouch, std::move(open));
}

// Returns the fresh keys, with those already held first in their held order and new ones after
// them in fresh order. Held c, a, x with fresh a, b, c gives c, a, b: x is gone and b is new. The
// result has exactly as many entries as fresh.
std::vector<std::string> HeldOrder(const std::vector<std::string>& held, const std::vector<std::string>& fresh) {
  std::unordered_map<std::string, size_t> pos;
  pos.reserve(fresh.size());
  // For a key that occurs twice in fresh, the last index is kept; the earlier one isn't marked as
  // taken and is added by the final loop.
  for (size_t i = 0; i < fresh.size(); ++i) pos[fresh[i]] = i;
  std::vector<char> taken(fresh.size(), 0);
  std::vector<std::string> out;
  out.reserve(fresh.size());
  for (const auto& h : held) {
    auto it = pos.find(h);
    // Skips keys that have disappeared and repeats within held, so no fresh entry is output twice.
    if (it == pos.end() || taken[it->second]) continue;
    taken[it->second] = 1;
    out.push_back(fresh[it->second]);
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    if (!taken[i]) out.push_back(fresh[i]);
  return out;
}


}  // namespace zorel::ui::controls
