/*
 * Builds a select-style button and the pop-up menu that goes with it. MenuPanel paints a sheet and
 * stacks a row for an entry or a thin line for a separator; PopMenu wraps such a panel in a Qt
 * popup window. A click on a row runs the panel's picked callback and then the entry's action.
 * PopMenu passes no picked callback: it replaces the actions with ones that close the window and
 * queue the real action. When the window hides, onClosed is called, and closing also deletes the
 * widget.
 */
#include "ui/controls/menu.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "ui/kit/qt.h"

namespace zorel::ui::controls {

Button* SelectBtn(QWidget* parent, const Pal& p, TextFn label, std::function<bool()> open, float height) {
  auto* b = new Button(parent);
  ColorFn ink = CtlFrame(b, p, 0, height);
  int pad = static_cast<int>(CtlPad(height));
  // CtlFrame has set equal side margins; the right one loses 2 px so that the chevron sits nearer
  // the edge. A height of 28 gives 10 left and 8 right.
  b->layout()->setContentsMargins(pad, 0, pad - 2, 0);
  auto* t = CtlWord(b, p, label, ink, 500);
  auto* row = static_cast<QHBoxLayout*>(b->layout());
  row->addWidget(t);
  row->addWidget(Chevron(b, std::move(open), Fixed(p.mute)));
  kit::Watch(b, [b, label] { b->setAccessibleName(QS(label())); });
  return b;
}

namespace {

// Transparent margin that leaves the panel's shadow room to paint. open() takes it off again, so
// that the panel and not the window lines up with the anchor.
constexpr int kShadowRoom = 14;

Button* EntryRow(QWidget* parent, const Pal& p, const MenuEntry& e) {
  auto* b = new Button(parent);
  b->setObjectName(QS(e.key));
  b->setAccessibleName(QS(e.label));
  if (!e.sub.empty()) b->setAccessibleDescription(QS(e.sub));
  b->hasHover = b->hasPress = true;
  b->rest.radius = b->hover.radius = b->press.radius = p.r(7);
  b->hover.fill = Fixed(p.hover);
  b->press.fill = Fixed(p.hair2);
  b->ring = [p] { return p.accLine(); };
  auto* col = b->column(2, QMargins(10, 7, 10, 7));
  auto* label = MakeText(b, p, e.label, {13, 500}, Fixed(p.ink));
  label->setObjectName("entry-label");
  label->setWrap(2);
  col->addWidget(label);
  if (!e.sub.empty()) {
    auto* sub = MakeText(b, p, e.sub, {11.5, 400}, Fixed(p.mute));
    sub->setObjectName("entry-sub");
    sub->setWrap(3);
    col->addWidget(sub);
  }
  // The label and the line under it wrap, so the row's height depends on its width. The flag makes
  // the panel's layout ask for that height.
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  b->setSizePolicy(sp);
  b->follow();
  return b;
}

}  // namespace

QWidget* MenuPanel(QWidget* parent, const Pal& p, const std::vector<MenuEntry>& entries, int width,
                   std::function<void()> picked) {
  auto* panel = new FitBox(parent);
  panel->setObjectName("menu-panel");
  panel->look.fill = Fixed(p.sheet);
  panel->look.border = Fixed(p.hair);
  panel->look.radius = p.r(10);
  panel->look.sy = 8;
  panel->look.blur = 24;
  panel->look.shadow = Fixed(theme::Alpha(theme::kBlack, p.dark ? 0.45 : 0.16));
  panel->setFixedWidth(width);
  auto* col = panel->column(0, QMargins(5, 5, 5, 5));
  for (const MenuEntry& e : entries) {
    if (e.separator) {
      col->addSpacing(4);
      auto* line = new Box(panel);
      line->setObjectName("menu-separator");
      line->look.fill = Fixed(p.hair);
      line->setFixedHeight(1);
      col->addWidget(line);
      col->addSpacing(4);
      continue;
    }
    Button* row = EntryRow(panel, p, e);
    // The callbacks are copied into the lambda, so the entries vector need not outlive this call.
    QObject::connect(row, &QAbstractButton::clicked, row, [picked, action = e.action] {
      if (picked) picked();
      if (action) action();
    });
    col->addWidget(row);
  }
  panel->follow();
  return panel;
}

PopMenu::PopMenu(QWidget* anchor, const Pal& p, const std::vector<MenuEntry>& entries, int width)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), anchor_(anchor) {
  setObjectName("pop-menu");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(kShadowRoom, kShadowRoom / 2, kShadowRoom, kShadowRoom + 6);
  QPointer<PopMenu> self(this);
  // A choice closes the menu first; its action runs once the pop-up is gone, so a dialog it
  // opens is not taken down with the pop-up.
  std::vector<MenuEntry> later = entries;
  for (MenuEntry& e : later) {
    if (!e.action) continue;
    e.action = [self, action = e.action] {
      if (self) self->close();
      // The timer's context is qApp and not the menu, so the queued action still runs after the
      // menu has been deleted.
      QTimer::singleShot(0, qApp, action);
    };
  }
  l->addWidget(MenuPanel(this, p, later, width, nullptr));
  adjustSize();
}

void PopMenu::open() {
  adjustSize();
  // The offsets cancel the layout margins: the window starts at the anchor's height + 4 - 7, its
  // top margin is 7, and the panel ends up 4 px below the anchor.
  QPoint below = anchor_->mapToGlobal(QPoint(-kShadowRoom, anchor_->height() + 4 - kShadowRoom / 2));
  QScreen* screen = anchor_->screen();
  QRect room = screen ? screen->availableGeometry() : QRect();
  if (room.isValid() && below.y() + height() > room.bottom()) {
    // Adding back the bottom margin of 20 leaves the same 4 px gap above the anchor. If the window
    // would pass the top of the screen, it stays below.
    QPoint above = anchor_->mapToGlobal(QPoint(-kShadowRoom, -height() - 4 + kShadowRoom + 6));
    if (above.y() >= room.top()) below = above;
  }
  move(below);
  show();
  // Focus goes to the first row, so that the arrow keys and Enter work at once.
  if (auto* first = findChild<Button*>()) first->setFocus(Qt::PopupFocusReason);
}

void PopMenu::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
    focusNextPrevChild(e->key() == Qt::Key_Down);
    return;
  }
  QWidget::keyPressEvent(e);
}

void PopMenu::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (onClosed) {
    // The callback is moved out and cleared before it runs, so another hide can't call it twice
    // and it may set a new onClosed itself.
    auto fn = std::move(onClosed);
    onClosed = nullptr;
    fn();
  }
}

}  // namespace zorel::ui::controls
