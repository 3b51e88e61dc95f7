/*
 * Turns lists of plain entry data into a painted column of button rows, and runs that column
 * either as an embedded panel or as a pop-up with submenus. Small builder functions fill the entry
 * data, one shared routine lays out the rows, and the pop-up takes the enabled rows from it to
 * drive focus and keys. An action chosen in a pop-up first closes the chain from its root and then
 * runs from the event loop. A submenu is another pop-up anchored to its entry's row, and closing
 * gives the keyboard back along the same path.
 */
#include "ui/base/controls/menu.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "ui/base/controls/popover.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {

QMenu* OwnedMenu(QWidget* owner) {
  auto* menu = new QMenu(owner);
  // Later, not at once: the chosen entry is delivered after the menu hid.
  QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  return menu;
}

Button* SelectBtn(QWidget* parent, const Pal& p, TextFn label, std::function<bool()> open, float height) {
  auto* b = new Button(parent);
  ColorFn ink = CtlFrame(b, p, 0, height);
  int pad = static_cast<int>(CtlPad(height));
  // The chevron's side gets 2 less than the label's side, so a padding of 12 gives margins of 12
  // and 10.
  b->layout()->setContentsMargins(pad, 0, pad - 2, 0);
  // The cast is unchecked: the button's layout must exist by now and be a QHBoxLayout.
  auto* row = static_cast<QHBoxLayout*>(b->layout());
  // The label at the start and the chevron at the end, however wide the select is made: the
  // label takes what is left (cut with "…" when short of room), rather than both standing
  // together in the middle.
  row->setAlignment(Qt::AlignVCenter);
  auto* t = CtlWord(b, p, label, ink, 500);
  // A minimum width of 0 lets the layout squeeze the word below the width of its text.
  t->setMinimumWidth(0);
  row->addWidget(t, 1);
  row->addWidget(Chevron(b, std::move(open), Fixed(p.mute)));
  // The accessible name is read from the same function as the visible word, so the two agree.
  kit::Watch(b, [b, label] { b->setAccessibleName(QS(label())); });
  return b;
}

namespace {

// Transparent margin the pop-up keeps round its panel for the shadow to be painted in. The
// constructor uses 14 at the sides, 7 above and 20 below, uneven because the shadow is shifted
// down by 8.
constexpr int kShadowRoom = 14;

// The check mark slot of a checkable entry: a tick while checked, or a dot for a radio choice.
class CheckMark : public QWidget {
 public:
  // The owner is held as a plain pointer, so it must outlive the mark. EntryRow passes the row as
  // both parent and owner, which ensures that.
  CheckMark(QWidget* parent, QAbstractButton* owner, ColorFn color, bool radio = false)
      : QWidget(parent), owner_(owner), color_(std::move(color)), radio_(radio) {
    setFixedSize(14, 14);
    // Clicks on the mark fall through to the row beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!owner_->isChecked()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are given on a 14 by 14 grid, whatever the widget's real size.
    p.scale(width() / 14.0, height() / 14.0);
    if (radio_) {
      p.setPen(Qt::NoPen);
      p.setBrush(Q(kit::Untracked([&] { return color_(); })));
      p.drawEllipse(QPointF(7, 7), 3, 3);
      return;
    }
    QPen pen(Q(kit::Untracked([&] { return color_(); })), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(3, 7.4);
    path.lineTo(5.8, 10.2);
    path.lineTo(11, 4.2);
    p.drawPath(path);
  }

 private:
  QAbstractButton* owner_;
  ColorFn color_;
  bool radio_ = false;
};

// Builds one row: mark slot, label with its line below, trailing words and submenu arrow.
// checkSlot is decided for the whole panel, so a plain entry beside a checkable one also gets a
// mark. That mark paints nothing, as the row is never checked, but it keeps the labels in one
// column.
Button* EntryRow(QWidget* parent, const Pal& p, const MenuEntry& e, bool checkSlot) {
  auto* b = new Button(parent);
  // The role first: an interface made for an event before it would keep the button's role.
  kit::SetRole(b, e.radio ? QAccessible::RadioButton : QAccessible::MenuItem);
  b->setObjectName(QS(e.key));
  b->setAccessibleName(QS(e.label));
  if (!e.sub.empty()) b->setAccessibleDescription(QS(e.sub));
  b->hasHover = b->hasPress = true;
  b->rest.radius = b->hover.radius = b->press.radius = p.r(7);
  b->hover.fill = Fixed(p.hover);
  b->press.fill = Fixed(p.hair2);
  b->ring = [p] { return p.accLine(); };
  if (e.checkable) {
    // Checkable has to come first, since Qt ignores setChecked on a button that is not checkable.
    b->setCheckable(true);
    b->setChecked(e.checked);
  }
  // PopMenu later tests this enabled state to leave the row out of keyboard movement.
  if (e.disabled) b->setEnabled(false);
  // Disabled wins over danger: an entry with both flags is drawn faint.
  Color ink = e.disabled ? p.faint : e.danger ? p.signal : p.ink;
  auto* row = b->row(8, QMargins(checkSlot ? 6 : 10, 7, 10, 7));
  if (checkSlot) {
    auto* mark = new CheckMark(b, b, Fixed(ink), e.radio);
    mark->setObjectName("entry-check");
    row->addWidget(mark, 0, Qt::AlignTop);
  }
  auto* col = new QVBoxLayout;
  col->setSpacing(2);
  col->setContentsMargins(0, 0, 0, 0);
  auto* label = MakeText(b, p, e.label, {13, 500}, Fixed(ink));
  label->setObjectName("entry-label");
  label->setWrap(2);
  col->addWidget(label);
  if (!e.sub.empty()) {
    auto* sub = MakeText(b, p, e.sub, {11.5, 400}, Fixed(e.disabled ? p.faint : p.mute));
    sub->setObjectName("entry-sub");
    sub->setWrap(3);
    col->addWidget(sub);
  }
  row->addLayout(col, 1);
  if (!e.trailing.empty()) {
    auto* t = MakeText(b, p, e.trailing, {11.5, 400, true}, Fixed(p.mute));
    t->setObjectName("entry-trailing");
    row->addWidget(t, 0, Qt::AlignTop);
  }
  if (!e.children.empty()) {
    auto* more = MakeText(b, p, std::string("›"), {14, 500}, Fixed(p.mute));
    more->setObjectName("entry-more");
    row->addWidget(more, 0, Qt::AlignVCenter);
    // Starts as false here; openSub sets it while the submenu is up and the submenu's onClosed
    // resets it.
    b->setProperty("zorelExpanded", false);
  }
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The label and the line under it may wrap, so the row's height depends on its width, and a
  // layout asks for that only when the policy says so.
  sp.setHeightForWidth(true);
  b->setSizePolicy(sp);
  b->follow();
  return b;
}

// Shared by MenuPanel and PopMenu. When rows is given, it receives the entry rows in order,
// disabled ones included but no separators or section heads. The pointers stored there point into
// entries, so that vector must stay alive and unchanged while they are used.
QWidget* BuildPanel(QWidget* parent, const Pal& p, const std::vector<MenuEntry>& entries, int width, MenuWidth how,
                    std::function<void()> picked, std::vector<std::pair<Button*, const MenuEntry*>>* rows) {
  auto* panel = new FitBox(parent);
  panel->setObjectName("menu-panel");
  kit::SetRole(panel, QAccessible::PopupMenu);
  panel->look.fill = Fixed(p.sheet);
  panel->look.border = Fixed(p.hair);
  panel->look.radius = p.r(10);
  panel->look.sy = 8;
  panel->look.blur = 24;
  panel->look.shadow = Fixed(theme::Alpha(theme::kBlack, p.dark ? 0.45 : 0.16));
  panel->setFixedWidth(width);
  // A single checkable entry is enough to give the whole panel the mark slot.
  bool checkSlot = std::any_of(entries.begin(), entries.end(), [](const MenuEntry& e) { return e.checkable; });
  auto* col = panel->column(0, QMargins(5, 5, 5, 5));
  for (const MenuEntry& e : entries) {
    if (e.separator) {
      col->addSpacing(4);
      auto* line = new Box(panel);
      line->setObjectName("menu-separator");
      kit::SetRole(line, QAccessible::Separator);
      line->look.fill = Fixed(p.hair);
      line->setFixedHeight(1);
      col->addWidget(line);
      col->addSpacing(4);
      continue;
    }
    if (e.section) {
      // The head lines up with the entries' labels.
      auto* holder = new QWidget(panel);
      auto* hl = new QHBoxLayout(holder);
      // With a mark slot the label starts at 28: the row's margin of 6, the mark's 14 and the
      // spacing of 8. These numbers repeat those in EntryRow and must change together with them.
      hl->setContentsMargins(checkSlot ? 6 + 14 + 8 : 10, 6, 10, 3);
      auto* head = Word(holder, p, e.label, {10.5, 600, false, 0.6}, Fixed(p.mute));
      kit::SetRole(head, QAccessible::StaticText);
      head->setObjectName("menu-section");
      head->setAccessibleName(QS(e.label));
      hl->addWidget(head);
      col->addWidget(holder);
      continue;
    }
    Button* row = EntryRow(panel, p, e, checkSlot);
    if (e.children.empty()) {
      // The action is copied into the handler, so a click does not need the entries to be alive
      // still. An entry with children gets no handler here; PopMenu connects its own to open the
      // submenu.
      QObject::connect(row, &QAbstractButton::clicked, row, [picked, action = e.action] {
        if (picked) picked();
        if (action) action();
      });
    }
    if (rows) rows->emplace_back(row, &e);
    col->addWidget(row);
  }
  // Entries measure themselves on one line; a menu that may be narrower takes that width.
  if (how == MenuWidth::AtMost) panel->setFixedWidth(std::min(width, col->sizeHint().width()));
  panel->follow();
  return panel;
}

}  // namespace

MenuEntry MenuItem(const std::string& key, const std::string& label, std::function<void()> action) {
  MenuEntry e;
  e.key = key;
  e.label = label;
  e.action = std::move(action);
  return e;
}

MenuEntry MenuCheck(const std::string& key, const std::string& label, bool checked, std::function<void()> action) {
  MenuEntry e = MenuItem(key, label, std::move(action));
  e.checkable = true;
  e.checked = checked;
  return e;
}

MenuEntry MenuRadio(const std::string& key, const std::string& label, bool checked, std::function<void()> action) {
  MenuEntry e = MenuCheck(key, label, checked, std::move(action));
  // The entry stays checkable, which is what reserves the slot; this flag turns the tick into a
  // dot and changes the accessible role.
  e.radio = true;
  return e;
}

MenuEntry MenuSection(const std::string& label) {
  MenuEntry e;
  e.label = label;
  e.section = true;
  return e;
}

MenuEntry MenuSeparator() {
  MenuEntry e;
  e.separator = true;
  return e;
}

MenuEntry Submenu(const std::string& key, const std::string& label, std::vector<MenuEntry> children) {
  MenuEntry e;
  e.key = key;
  e.label = label;
  e.children = std::move(children);
  return e;
}

QWidget* MenuPanel(QWidget* parent, const Pal& p, const std::vector<MenuEntry>& entries, int width,
                   std::function<void()> picked, MenuWidth how) {
  return BuildPanel(parent, p, entries, width, how, std::move(picked), nullptr);
}

PopMenu::PopMenu(QWidget* anchor, const Pal& p, const std::vector<MenuEntry>& entries, int width, MenuWidth how)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      anchor_(anchor),
      pal_(p),
      width_(width),
      how_(how) {
  setObjectName("pop-menu");
  setAttribute(Qt::WA_TranslucentBackground);
  // Closing deletes the pop-up, so whatever may run after a close holds it through a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  kit::SetRole(this, QAccessible::PopupMenu);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(kShadowRoom, kShadowRoom / 2, kShadowRoom, kShadowRoom + 6);
  QPointer<PopMenu> self(this);
  // A choice closes the menus first; its action runs once the pop-ups are gone, so a dialog it
  // opens is not taken down with them.
  std::vector<MenuEntry> later = entries;
  // Wraps the actions of this level only. Entries with children are passed over, and their
  // children are wrapped by the submenu's own constructor, so self there is the submenu and
  // closeAll climbs from it.
  for (MenuEntry& e : later) {
    if (!e.action || !e.children.empty()) continue;
    e.action = [self, action = e.action] {
      if (self) self->closeAll();
      // The timer's context is the application and not this menu, which may be deleted before the
      // timer fires.
      QTimer::singleShot(0, qApp, action);
    };
  }
  std::vector<std::pair<Button*, const MenuEntry*>> rows;
  l->addWidget(BuildPanel(this, p, later, width, how, nullptr, &rows));
  // Keeps the enabled rows and their entries under one shared index. For entries A, disabled B and
  // C, index 0 is A and index 1 is C. The entries are copied because the pointers lead into a
  // local vector.
  for (auto& [row, e] : rows) {
    if (!row->isEnabled()) continue;
    int i = static_cast<int>(rows_.size());
    row->installEventFilter(this);
    rows_.push_back(row);
    rowEntries_.push_back(*e);
    if (!e->children.empty()) QObject::connect(row, &QAbstractButton::clicked, this, [this, i] { openSub(i); });
  }
  adjustSize();
}

void PopMenu::open() {
  adjustSize();
  QWidget* panel = findChild<QWidget*>("menu-panel");
  // The panel's offset within the pop-up, which is the shadow's margin.
  QPoint inset = panel ? panel->pos() : QPoint(kShadowRoom, kShadowRoom / 2);
  QSize size = panel ? panel->size() : this->size();
  QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
  QScreen* screen = anchor_->screen();
  QRect room = screen ? screen->availableGeometry() : QRect();
  QPoint at = parentMenu_ ? PlaceBeside(a, size, room, Side::Right, 2) : PlaceBeside(a, size, room, Side::Below, 4);
  // The 5 matches the top margin that BuildPanel gives the panel.
  if (parentMenu_) at.ry() -= 5;  // the submenu's first entry beside its entry
  // The place was worked out for the visible panel, so the window goes up and left by the inset. A
  // panel meant for (100, 200) with an inset of (14, 7) puts the window at (86, 193).
  move(at - inset);
  show();
  focusRow(0);
}

int PopMenu::focused() const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i]->hasFocus()) return static_cast<int>(i);
  return -1;
}

void PopMenu::focusRow(int i) {
  // With no row to choose, the pop-up itself takes the keyboard, so Escape still reaches it.
  if (rows_.empty()) {
    setFocus(Qt::PopupFocusReason);
    return;
  }
  int n = static_cast<int>(rows_.size());
  // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added n:
  // with 5 rows, -1 becomes 4 and 5 becomes 0.
  i = ((i % n) + n) % n;
  rows_[i]->setFocus(Qt::PopupFocusReason);
}

void PopMenu::step(int dir) {
  int at = focused();
  // With no row focused, down starts at the first row and up at the last, through index -1.
  focusRow(at < 0 ? (dir > 0 ? 0 : -1) : at + dir);
}

void PopMenu::openSub(int i) {
  if (i < 0 || i >= static_cast<int>(rows_.size()) || rowEntries_[i].children.empty()) return;
  // The old submenu closes before the property is set below, because its onClosed clears that
  // property, possibly on this same row.
  if (sub_) sub_->close();
  Button* row = rows_[i];
  auto* sub = new PopMenu(row, pal_, rowEntries_[i].children, width_, how_);
  // Must be set before open(), which reads it to choose between beside and below.
  sub->parentMenu_ = this;
  row->setProperty("zorelExpanded", true);
  QPointer<Button> keep(row);
  sub->onClosed = [keep] {
    if (keep) keep->setProperty("zorelExpanded", false);
  };
  sub_ = sub;
  sub->open();
}

void PopMenu::closeAll() {
  PopMenu* root = this;
  while (root->parentMenu_) root = root->parentMenu_;
  // Children first: each closes its own submenu on hiding.
  root->close();
}

void PopMenu::keyPressEvent(QKeyEvent* e) {
  int at = focused();
  switch (e->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Down:
      step(1);
      return;
    case Qt::Key_Up:
      step(-1);
      return;
    case Qt::Key_Home:
      focusRow(0);
      return;
    case Qt::Key_End:
      focusRow(-1);
      return;
    case Qt::Key_Right:
      if (at >= 0 && !rowEntries_[at].children.empty()) openSub(at);
      return;
    case Qt::Key_Left:
      if (parentMenu_) close();
      return;
    default:
      break;
  }
  // A letter goes to the next entry whose label starts with it.
  QString t = e->text();
  // The search starts after the focused row and comes to that row last: from index 1 of 4 it tries
  // 2, 3, 0, 1. A letter without a match is swallowed.
  if (t.size() == 1 && t[0].isLetterOrNumber() && !rows_.empty()) {
    int n = static_cast<int>(rows_.size());
    for (int k = 1; k <= n; ++k) {
      int i = ((at < 0 ? -1 : at) + k) % n;
      if (rows_[i]->accessibleName().startsWith(t, Qt::CaseInsensitive)) {
        focusRow(i);
        return;
      }
    }
    return;
  }
  QWidget::keyPressEvent(e);
}

// Key presses go to the focused row, so the menu sees them first through this filter. Returning
// true keeps a key from the row, and false lets the row act on it.
bool PopMenu::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QWidget::eventFilter(o, e);
  auto* k = static_cast<QKeyEvent*>(e);
  // The entries keep Enter and Space; the menu moves between them.
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (int at = focused(); at >= 0 && !rowEntries_[at].children.empty()) {
        openSub(at);
        return true;
      }
      return false;
    case Qt::Key_Space:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return false;
    default:
      keyPressEvent(k);
      return true;
  }
}

void PopMenu::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // The submenu goes first, since its own hiding may focus a row of this menu; the line below then
  // moves the focus on to the anchor.
  if (sub_) sub_->close();
  // The keyboard goes back where the menu came from: the parent's entry or the anchor.
  if (anchor_ && anchor_->isVisible()) anchor_->setFocus(Qt::PopupFocusReason);
  if (onClosed) {
    // Moved out and cleared before the call, so a second hide cannot run it again.
    auto fn = std::move(onClosed);
    onClosed = nullptr;
    fn();
  }
}

}  // namespace zorel::ui::controls
