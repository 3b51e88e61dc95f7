/*
 * Keeps a line edit and a shared string signal in step and floats a list of suggestions under the
 * field. Typing, a click in the field or an arrow key leads to suggest(), which refills shown_,
 * hands the list one key per entry, then sizes, places and shows the popup. The row builder and
 * pick() read shown_ by index, so shown_ and the list's keys have to change together. Taking a row
 * hides the popup, writes the value to the field and then to the signal, and calls onPick last.
 */
#include "ui/base/controls/combo.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

#include "ui/base/controls/popover.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {

namespace {

constexpr int kRowHeight = 30;
// The list is at most this high; the popup's shadow falls 10 below with a 30-px blur, in room
// kept around the card.
constexpr int kSugListMax = 320;
constexpr int kSugShadowRoom = 40;

QString Fold(const std::string& s) { return QString::fromStdString(s).toCaseFolded(); }

}  // namespace

std::vector<Suggestion> FilterSuggestions(const std::vector<Suggestion>& all, const std::string& query, size_t limit) {
  std::vector<Suggestion> starts, contains;
  QString q = Fold(query).trimmed();
  for (const Suggestion& s : all) {
    // Entries that start with the query can fill the limit alone, and then nothing later could be
    // kept. With limit 2 and query "a", the entries "ba", "ab", "ac" give "ab" and "ac"; "ba"
    // waits in contains and finds no room.
    if (starts.size() >= limit) break;
    QString label = Fold(s.label.empty() ? s.value : s.label);
    QString value = Fold(s.value);
    if (q.isEmpty() || label.startsWith(q) || value.startsWith(q)) starts.push_back(s);
    else if (contains.size() < limit && (label.contains(q) || value.contains(q))) contains.push_back(s);
  }
  for (auto& s : contains) {
    if (starts.size() >= limit) break;
    starts.push_back(std::move(s));
  }
  return starts;
}

ComboField::ComboField(QWidget* parent, const Pal& p, kit::Signal<std::string>* text,
                       std::function<std::vector<Suggestion>(const std::string&)> suggest, float height)
    : Field(parent, p, height), pal_(p), text_(text), suggest_(std::move(suggest)) {
  setText(QS(text->Peek()));
  kit::Watch(this, [this] {
    std::string t = text_->Get();
    kit::Untracked([&] {
      if (!setting_ && this->text().toStdString() != t) setText(QS(t));
      return 0;
    });
  });
  // textEdited comes only from the user's edits, not from setText, so a value set by the signal or
  // by pick() does not open the list. setting_ keeps a watch that runs inside Set from calling
  // setText, which would send the caret to the end.
  QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    setting_ = true;
    text_->Set(t.toStdString());
    setting_ = false;
    this->suggest();
  });

  // The list floats under the field without taking the keyboard from it.
  popup_ = new QWidget(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  popup_->setObjectName("suggestions");
  popup_->setAttribute(Qt::WA_ShowWithoutActivating);
  popup_->setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(popup_);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new Box(popup_);
  card->look.fill = Fixed(p.sheet);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(10);
  card->look.sy = 10;
  card->look.blur = 30;
  card->look.shadow = Fixed(theme::Color{0, 0, 0, 41});
  card->shadowRoom = kSugShadowRoom;
  auto* col = card->column(0, QMargins(4 + kSugShadowRoom, 4 + kSugShadowRoom, 4 + kSugShadowRoom, 4 + kSugShadowRoom));
  outer->addWidget(card);
  Pal pc = p;
  list_ = new VirtualList(
      card, p,
      [this, pc](const std::string& key, size_t i, QWidget* at) -> QWidget* {
        (void)key;
        const Suggestion& s = shown_[i];
        auto* b = new Button(at);
        b->setFocusPolicy(Qt::NoFocus);
        b->hasHover = true;
        b->rest.radius = b->hover.radius = pc.r(6);
        b->hover.fill = Fixed(pc.hover);
        // The closures hold the key and not s, which refers into shown_ and ends when suggest()
        // replaces it. A click turns the key back into an index, and pick() ignores one out of
        // range.
        std::string k = key;
        b->rest.fill = [this, k, pc] { return list_->current().Get() == k ? pc.hover : theme::kClear; };
        b->setFixedHeight(rowHeight ? rowHeight(i) : kRowHeight);
        kit::SetRole(b, QAccessible::ListItem);
        if (fillRow) {
          fillRow(b, s, i);
          b->follow();
          QObject::connect(b, &QAbstractButton::clicked, b, [this, k] { pick(list_->indexOf(k)); });
          return b;
        }
        std::string label = s.label.empty() ? s.value : s.label;
        b->setAccessibleName(QS(label));
        auto* row = b->row(8, QMargins(8, 0, 8, 0));
        auto* t = MakeText(b, pc, label, {12.5, 500}, Fixed(pc.ink));
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(t, 1);
        if (!s.detail.empty()) row->addWidget(MakeText(b, pc, s.detail, {11.5, 400, true}, Fixed(pc.mute)));
        b->follow();
        QObject::connect(b, &QAbstractButton::clicked, b, [this, k] { pick(list_->indexOf(k)); });
        return b;
      },
      kRowHeight);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setObjectName("sugs");
  list_->setAccessibleName(QS(std::string("Suggestions")));
  col->addWidget(list_);
  popup_->hide();
}

// Qt would delete the popup as a child, but only in the base destructor, after shown_ and the
// callbacks are gone. Deleting it here ends the rows while the object their closures use is still
// whole.
ComboField::~ComboField() { delete popup_.data(); }

bool ComboField::suggesting() const { return popup_ && popup_->isVisible(); }

int ComboField::highlighted() const { return list_->currentRow(); }

void ComboField::suggest() {
  shown_ = suggest_ ? suggest_(text().toStdString()) : std::vector<Suggestion>{};
  if (shown_.empty() || !hasFocus()) {
    hidePopup();
    return;
  }
  std::vector<std::string> keys;
  keys.reserve(shown_.size());
  // The index keeps keys apart even for equal entries: two with value "a" begin "0:a" and "1:a".
  // The texts give a different entry at the same index a different key.
  for (size_t i = 0; i < shown_.size(); ++i)
    keys.push_back(std::to_string(i) + ":" + shown_[i].value + "\x1f" + shown_[i].label + "\x1f" + shown_[i].detail);
  list_->setKeys(std::move(keys));
  list_->setCurrentRow(-1);
  place();
  popup_->show();
  list_->layoutNow();
}

void ComboField::place() {
  int lh = 0;
  for (size_t i = 0; i < shown_.size(); ++i) {
    int row = rowHeight ? rowHeight(i) : kRowHeight;
    // Whole rows are added while they fit: ten plain rows make 300, and an eleventh would make
    // 330, so the list stays at 300. A tall row that does not fit can still raise the height, up
    // to the maximum: a first row of 400 gives 320 and not 0.
    if (lh + row > kSugListMax) {
      lh = std::max(lh, std::min(kSugListMax, row));
      break;
    }
    lh += row;
  }
  // The 8 is the card's inner margin, 4 above and 4 below the list.
  int h = lh + 8;
  QSize size(std::max(width(), minPopupWidth), h);
  popup_->resize(size.grownBy(QMargins(kSugShadowRoom, kSugShadowRoom, kSugShadowRoom, kSugShadowRoom)));
  list_->setFixedHeight(lh);
  QRect a(mapToGlobal(QPoint(0, 0)), this->size());
  QRect room = screen() ? screen()->availableGeometry() : QRect();
  // The card stands 6 px under the field; the popup reaches past it by the shadow's room.
  popup_->move(PlaceBeside(a, size, room, Side::Below, 6) - QPoint(kSugShadowRoom, kSugShadowRoom));
}

void ComboField::hidePopup() {
  if (popup_) popup_->hide();
}

void ComboField::pick(int i) {
  if (i < 0 || i >= static_cast<int>(shown_.size())) return;
  // A copy, because the signal's watchers or onPick may call suggest() and replace shown_ while
  // the entry is still in use.
  Suggestion s = shown_[i];
  hidePopup();
  setText(QS(s.value));
  setting_ = true;
  text_->Set(s.value);
  setting_ = false;
  if (onPick) onPick(s);
}

void ComboField::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
      if (!suggesting()) {
        suggest();
        if (!suggesting()) break;
      }
      int n = static_cast<int>(shown_.size());
      int at = list_->currentRow();
      // Both directions wrap. With 3 rows, Down goes from -1 to 0 and from 2 to 0; Up goes from -1
      // or 0 to 2. A list just opened stands at -1, so the key press that opens it also highlights
      // a row.
      int next = e->key() == Qt::Key_Down ? (at + 1) % n : (at <= 0 ? n - 1 : at - 1);
      list_->setCurrentRow(next);
      return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (suggesting() && list_->currentRow() >= 0) {
        pick(list_->currentRow());
        return;
      }
      hidePopup();
      break;
    case Qt::Key_Escape:
      if (suggesting()) {
        hidePopup();
        return;
      }
      break;
    default:
      break;
  }
  Field::keyPressEvent(e);
}

void ComboField::focusOutEvent(QFocusEvent* e) {
  Field::focusOutEvent(e);
  // A click on the list itself does not take the focus; anything else ends the suggestions.
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) hidePopup();
}

void ComboField::mousePressEvent(QMouseEvent* e) {
  Field::mousePressEvent(e);
  if (!suggesting()) suggest();
}

}  // namespace zorel::ui::controls
