#include "ui/base/controls/accessible.h"

#include "ui/base/kit/access.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

namespace {

constexpr const char* kRole = "a11yRole";
constexpr const char* kChosen = "selected";
constexpr const char* kExpanded = "a11yExpanded";
constexpr const char* kHolds = "a11yHolds";

A11y Stored(const QWidget* w) {
  QVariant v = w->property(kRole);
  if (v.isValid()) return static_cast<A11y>(v.toInt());
  // The skin's layers and adornments are decoration.
  const QString& name = w->objectName();
  if (name.startsWith(QLatin1String("adorn-")) || name.startsWith(QLatin1String("skin-"))) return A11y::Hidden;
  return A11y::Auto;
}

// A widget inside a pop-up that is not a Qt menu: the painted menus.
bool InPopup(const QWidget* w) {
  const QWidget* top = w->window();
  return top && top != w && (top->windowFlags() & Qt::Popup) == Qt::Popup;
}

bool IsPopup(const QWidget* w) {
  return w->isWindow() && (w->windowFlags() & Qt::Popup) == Qt::Popup && !w->inherits("QMenu");
}

A11y Resolved(const QWidget* w) {
  A11y r = Stored(w);
  if (r != A11y::Auto) return r;
  if (dynamic_cast<const Text*>(w)) return A11y::Text;
  if (dynamic_cast<const Switch*>(w)) return A11y::Toggle;
  if (IsPopup(w)) return A11y::Menu;
  if (dynamic_cast<const Button*>(w)) return InPopup(w) ? A11y::MenuItem : A11y::Button;
  return A11y::Auto;
}

QAccessible::Role QtRole(A11y r) {
  switch (r) {
    case A11y::Auto: return QAccessible::Client;
    case A11y::Hidden: return QAccessible::NoRole;
    case A11y::Group: return QAccessible::Grouping;
    case A11y::Button: return QAccessible::Button;
    case A11y::Toggle: return QAccessible::CheckBox;
    case A11y::Radio: return QAccessible::RadioButton;
    case A11y::Choices: return QAccessible::Grouping;
    case A11y::Tab: return QAccessible::PageTab;
    case A11y::Tabs: return QAccessible::PageTabList;
    case A11y::MenuItem: return QAccessible::MenuItem;
    case A11y::Menu: return QAccessible::PopupMenu;
    case A11y::List: return QAccessible::List;
    case A11y::ListItem: return QAccessible::ListItem;
    case A11y::Table: return QAccessible::Table;
    case A11y::Row: return QAccessible::Row;
    case A11y::Cell: return QAccessible::Cell;
    case A11y::ColumnHeader: return QAccessible::ColumnHeader;
    case A11y::Dialog: return QAccessible::Dialog;
    case A11y::Text: return QAccessible::StaticText;
  }
  return QAccessible::Client;
}

// Roles whose children are only their look: the name says it all.
bool Leaf(A11y r) {
  switch (r) {
    case A11y::Hidden:
    case A11y::Button:
    case A11y::Toggle:
    case A11y::Radio:
    case A11y::Tab:
    case A11y::MenuItem:
    case A11y::Cell:
    case A11y::ColumnHeader:
    case A11y::Text:
      return true;
    default:
      return false;
  }
}

bool Pressable(A11y r) {
  switch (r) {
    case A11y::Button:
    case A11y::Toggle:
    case A11y::Radio:
    case A11y::Tab:
    case A11y::MenuItem:
    case A11y::Row:
    case A11y::ListItem:
    case A11y::ColumnHeader:
      return true;
    default:
      return false;
  }
}

// The texts a widget shows, in tree order (hidden widgets and decoration left out).
void ShownTexts(const QWidget* w, QStringList& out, int depth = 0) {
  if (depth > 12) return;
  for (QObject* o : w->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (!c || c->isWindow() || c->isHidden() || Stored(c) == A11y::Hidden || kit::Unlisted(c)) continue;
    if (auto* t = dynamic_cast<const Text*>(c)) {
      QString s = t->accessibleName().isEmpty() ? t->text() : t->accessibleName();
      if (!s.trimmed().isEmpty()) out << s;
      continue;
    }
    ShownTexts(c, out, depth + 1);
  }
}

QList<QWidget*> Kids(const QWidget* w) {
  QList<QWidget*> out;
  for (QObject* o : w->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (!c || c->isWindow() || Stored(c) == A11y::Hidden || kit::Unlisted(c)) continue;
    if (c->objectName() == QLatin1String("qt_rubberband")) continue;
    out << c;
  }
  return out;
}

// The rows of a table: its descendants of the row role, in tree order (through scroll areas
// and other holders, not into rows or nested tables).
void RowsOf(const QWidget* w, QList<QWidget*>& out, int depth = 0) {
  if (depth > 8) return;
  for (QWidget* c : Kids(w)) {
    if (c->isHidden()) continue;
    A11y k = Resolved(c);
    if (k == A11y::Row) out << c;
    else if (k != A11y::Table) RowsOf(c, out, depth + 1);
  }
}

class Painted : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit Painted(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface && kind() == A11y::Table) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // ---- a table: rows of the row role, cells their children ----
  QList<QWidget*> rows() const {
    QList<QWidget*> out;
    RowsOf(widget(), out);
    return out;
  }
  static QList<QWidget*> cells(QWidget* row) {
    QList<QWidget*> out;
    for (QWidget* c : Kids(row))
      if (!c->isHidden()) out << c;
    return out;
  }
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    auto rs = rows();
    if (row < 0 || row >= rs.size()) return nullptr;
    auto cs = cells(rs[row]);
    if (cs.isEmpty()) {
      // A row that paints its cells itself answers for them.
      QAccessibleInterface* r = QAccessible::queryAccessibleInterface(rs[row]);
      return r && column >= 0 && column < r->childCount() ? r->child(column) : nullptr;
    }
    if (column < 0 || column >= cs.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(cs[column]);
  }
  int rowCount() const override { return int(rows().size()); }
  int columnCount() const override {
    int n = 0;
    for (QWidget* r : rows()) {
      int k = int(cells(r).size());
      if (k == 0)
        if (QAccessibleInterface* i = QAccessible::queryAccessibleInterface(r)) k = i->childCount();
      n = std::max(n, k);
    }
    return n;
  }
  QString columnDescription(int column) const override {
    auto rs = rows();
    if (rs.isEmpty()) return QString();
    auto cs = cells(rs.first());
    if (column < 0 || column >= cs.size() || Resolved(cs[column]) != A11y::ColumnHeader) return QString();
    return cs[column]->accessibleName();
  }
  QString rowDescription(int) const override { return QString(); }
  QList<int> selectedRows() const override {
    QList<int> out;
    auto rs = rows();
    for (int i = 0; i < rs.size(); ++i)
      if (rs[i]->property(kChosen).toBool()) out << i;
    return out;
  }
  int selectedRowCount() const override { return int(selectedRows().size()); }
  bool isRowSelected(int row) const override { return selectedRows().contains(row); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    auto rs = rows();
    for (int i : selectedRows())
      for (QWidget* c : cells(rs[i]))
        if (auto* x = QAccessible::queryAccessibleInterface(c)) out << x;
    return out;
  }
  int selectedCellCount() const override { return int(selectedCells().size()); }
  QList<int> selectedColumns() const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  bool isColumnSelected(int) const override { return false; }
  // Selection belongs to the screen that owns the table: a press on a row selects it.
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

  A11y kind() const { return Resolved(widget()); }

  QAccessible::Role role() const override {
    A11y k = kind();
    if (k == A11y::Auto && widget()->isWindow()) return QAccessible::Window;
    return QtRole(k);
  }

  QString text(QAccessible::Text t) const override {
    QWidget* w = widget();
    if (t == QAccessible::Name) {
      if (!w->accessibleName().isEmpty()) return w->accessibleName();
      if (auto* x = dynamic_cast<const Text*>(w)) return x->text();
      A11y k = kind();
      if (k == A11y::Auto) return QAccessibleWidget::text(t);
      if (k == A11y::Hidden || k == A11y::Table || k == A11y::List || k == A11y::Choices || k == A11y::Tabs ||
          k == A11y::Menu)
        return QString();
      QStringList texts;
      ShownTexts(w, texts);
      if (texts.isEmpty()) return QString();
      // A dialog and a group are named by their heading; the rest by all they show.
      if (k == A11y::Dialog || k == A11y::Group) return texts.first();
      return texts.join(QLatin1Char(' '));
    }
    if (t == QAccessible::Description) return w->accessibleDescription();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    QWidget* w = widget();
    A11y k = kind();
    if (k == A11y::Hidden) st.invisible = true;
    if (k == A11y::Text) st.readOnly = true;
    if (auto* b = dynamic_cast<const Button*>(w)) {
      if (b->busy) st.busy = true;
      // Shown but not usable now: disabled for assistive tech, while its input still works.
      if (b->off) st.disabled = true;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
      st.checkable = true;
      st.checked = b->isChecked();
    }
    QVariant chosen = w->property(kChosen);
    if (chosen.isValid()) {
      if (k == A11y::Radio || k == A11y::MenuItem) {
        st.checkable = true;
        st.checked = chosen.toBool();
      } else {
        st.selectable = true;
        st.selected = chosen.toBool();
      }
    }
    QVariant open = w->property(kExpanded);
    if (open.isValid()) {
      st.expandable = true;
      st.expanded = open.toBool();
      st.collapsed = !open.toBool();
    }
    return st;
  }

  bool leaf() const { return Leaf(kind()) && !widget()->property(kHolds).toBool(); }

  int childCount() const override { return leaf() ? 0 : int(Kids(widget()).size()); }

  QAccessibleInterface* child(int index) const override {
    if (leaf()) return nullptr;
    auto kids = Kids(widget());
    if (index < 0 || index >= kids.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(kids[index]);
  }

  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!c || leaf()) return -1;
    return int(Kids(widget()).indexOf(qobject_cast<QWidget*>(c->object())));
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    A11y k = kind();
    if (Pressable(k) && widget()->isEnabled() && qobject_cast<QAbstractButton*>(widget())) {
      names.prepend(k == A11y::Toggle ? toggleAction() : pressAction());
    }
    return names;
  }

  void doAction(const QString& name) override {
    auto* b = qobject_cast<QAbstractButton*>(widget());
    if (b && b->isEnabled() && (name == pressAction() || name == toggleAction())) {
      // Queued: a press that opens a modal menu must not hold the bus call that made it.
      QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
      return;
    }
    QAccessibleWidget::doAction(name);
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    return QAccessibleWidget::keyBindingsForAction(name);
  }
};

// A scroll area (Qt's own, or any without an interface of its kind): its view, and the bars
// and corner that show. The toolkit's answer for one takes a child from that list by the
// index a reader asks for, unchecked; a reader that counted the children and then asks for
// one after a bar hid (the content shrank, the page went away) would make it read past the
// list's end and hand a stray pointer on. Here an index past the end is no child.
class Scrolled : public QAccessibleWidget {
 public:
  explicit Scrolled(QAbstractScrollArea* a) : QAccessibleWidget(a, QAccessible::Client) {}

  bool isValid() const override { return QAccessibleWidget::isValid() && area() && area()->viewport(); }

  int childCount() const override { return int(parts().size()); }

  QAccessibleInterface* child(int index) const override {
    auto ps = parts();
    if (index < 0 || index >= ps.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(ps[index]);
  }

  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!c || !c->object()) return -1;
    return int(parts().indexOf(qobject_cast<QWidget*>(c->object())));
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    if (!area() || !area()->isVisible()) return nullptr;
    for (QWidget* w : parts())
      if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(x, y)) return QAccessible::queryAccessibleInterface(w);
    return nullptr;
  }

 private:
  QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

  QList<QWidget*> parts() const {
    QList<QWidget*> out;
    QAbstractScrollArea* a = area();
    if (!a) return out;
    if (QWidget* v = a->viewport()) out << v;
    for (QScrollBar* b : {a->horizontalScrollBar(), a->verticalScrollBar()})
      if (b && b->isVisible() && b->parentWidget()) out << b->parentWidget();
    if (QWidget* c = a->cornerWidget(); c && c->isVisible()) out << c;
    return out;
  }
};

// Asked for every object without an interface of its own: answers for the painted controls
// and plain widgets (which hold them) and for scroll areas, and leaves Qt's other widgets to Qt.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* w = static_cast<QWidget*>(object);
  // A widget given its role by the kit (menu entries, list rows, popovers, and unlisted
  // decoration) is the kit's to answer.
  if (kit::RoleOf(w) != QAccessible::NoRole || kit::Unlisted(w)) return nullptr;
  const char* own = w->metaObject()->className();
  if (className == QLatin1String(own)) {  // the painted pieces are answered at their most derived class
    bool painted = dynamic_cast<Text*>(w) || dynamic_cast<Button*>(w) || dynamic_cast<Switch*>(w) ||
                   w->property(kRole).isValid() || IsPopup(w);
    if (painted || className == QLatin1String("QWidget")) return new Painted(w);
  }
  // Reached only when no class below has an interface (a text edit or an item view keeps Qt's).
  if (className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea"))
    return new Scrolled(static_cast<QAbstractScrollArea*>(w));
  return nullptr;
}

}  // namespace

void InstallAccessibility() {
  static const bool once = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)once;
}

void SetA11y(QWidget* w, A11y role) {
  InstallAccessibility();
  if (!w) return;
  w->setProperty(kRole, static_cast<int>(role));
}

A11y A11yOf(const QWidget* w) { return w ? Resolved(w) : A11y::Auto; }

void SetChosen(QWidget* w, bool on) {
  if (!w) return;
  QVariant old = w->property(kChosen);
  w->setProperty(kChosen, on);
  if (old.isValid() && old.toBool() == on) return;
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  A11y k = Resolved(w);
  if (k == A11y::Radio || k == A11y::MenuItem) changed.checked = true;
  else changed.selected = true;
  QAccessibleStateChangeEvent ev(w, changed);
  QAccessible::updateAccessibility(&ev);
}

void SetHoldsControls(QWidget* w, bool on) {
  if (w) w->setProperty(kHolds, on);
}

void SetExpanded(QWidget* w, bool on) {
  if (!w) return;
  QVariant old = w->property(kExpanded);
  w->setProperty(kExpanded, on);
  if (old.isValid() && old.toBool() == on) return;
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  changed.expanded = true;
  changed.collapsed = true;
  QAccessibleStateChangeEvent ev(w, changed);
  QAccessible::updateAccessibility(&ev);
}

QAccessible::Role RoleOf(QWidget* w) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
  return i ? i->role() : QAccessible::NoRole;
}

}  // namespace zorel::ui::controls
