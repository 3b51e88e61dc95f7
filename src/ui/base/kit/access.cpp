#include "ui/base/kit/access.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace zorel::ui::kit {

namespace {

constexpr const char* kRoleProperty = "zorelAccessibleRole";

// A widget with its given role; buttons keep their press action and report checkable and
// checked, so menu entries and segments read like the controls they are.
class RoleWidget : public QAccessibleWidget {
 public:
  RoleWidget(QWidget* w, QAccessible::Role r) : QAccessibleWidget(w, r) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Decoration: a reader that reaches it through a parent of the toolkit's skips it.
    if (role() == QAccessible::NoRole) {
      s.invisible = true;
      return s;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(widget())) {
      if (b->isCheckable()) {
        s.checkable = true;
        s.checked = b->isChecked();
      }
      if (b->isDown()) s.pressed = true;
    }
    if (widget()->property("zorelSelected").toBool()) s.selected = true;
    if (widget()->property("zorelExpanded").isValid()) {
      s.expandable = true;
      s.expanded = widget()->property("zorelExpanded").toBool();
    }
    return s;
  }

  QString text(QAccessible::Text t) const override {
    if (role() == QAccessible::NoRole) return QString();
    return QAccessibleWidget::text(t);
  }

  // Children SetRole gave no role are decoration (a map's painted layers): not listed.
  int childCount() const override { return role() == QAccessible::NoRole ? 0 : int(kids().size()); }
  QAccessibleInterface* child(int index) const override {
    auto k = kids();
    if (index < 0 || index >= k.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(k[index]);
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    if (!c) return -1;
    return int(kids().indexOf(qobject_cast<QWidget*>(c->object())));
  }

  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (qobject_cast<QAbstractButton*>(widget()) && widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      if (auto* b = qobject_cast<QAbstractButton*>(widget()); b && b->isEnabled()) b->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  QList<QWidget*> kids() const {
    QList<QWidget*> out;
    for (QObject* o : widget()->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (!c || c->isWindow() || Unlisted(c)) continue;
      out << c;
    }
    return out;
  }
};

QAccessibleInterface* Factory(const QString&, QObject* o) {
  if (!o || !o->isWidgetType()) return nullptr;
  QVariant v = o->property(kRoleProperty);
  if (!v.isValid()) return nullptr;
  return new RoleWidget(static_cast<QWidget*>(o), static_cast<QAccessible::Role>(v.toInt()));
}

}  // namespace

void SetRole(QWidget* w, QAccessible::Role r) {
  static bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  if (!w) return;
  w->setProperty(kRoleProperty, static_cast<int>(r));
  // While assistive technology listens, an event of the widget (its name set, say) may have
  // made an interface with the toolkit's role already: it is replaced.
  if (QAccessible::isActive()) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
    if (i && i->role() != r) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
  }
}

QAccessible::Role RoleOf(const QWidget* w) {
  QVariant v = w ? w->property(kRoleProperty) : QVariant();
  return v.isValid() ? static_cast<QAccessible::Role>(v.toInt()) : QAccessible::NoRole;
}

bool Unlisted(const QWidget* w) {
  QVariant v = w ? w->property(kRoleProperty) : QVariant();
  return v.isValid() && static_cast<QAccessible::Role>(v.toInt()) == QAccessible::NoRole;
}

}  // namespace zorel::ui::kit
