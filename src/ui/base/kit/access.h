// Roles for painted controls: a widget given a role here is described to assistive technology
// with that role, its accessible name and description, and, for a button, its press action and
// its checked state.
#pragma once

#include <QAccessible>

class QWidget;

namespace zorel::ui::kit {

// Describes w with role r from now on (best right after making w).
void SetRole(QWidget* w, QAccessible::Role r);
// The role SetRole gave w, or NoRole.
QAccessible::Role RoleOf(const QWidget* w);
// SetRole gave w no role: a painted mark or overlay that assistive technology should not list.
bool Unlisted(const QWidget* w);

}  // namespace zorel::ui::kit
