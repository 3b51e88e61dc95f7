// The settings sections' icons: outline drawings on a 24-unit square, stroked 1.8 wide with
// round caps and joins in one colour, no fill.
#pragma once

#include <QPainterPath>

#include <string>

#include "ui/base/controls/widgets.h"

class QWidget;

namespace zorel::ui::setwin {

// The drawing of the section with the id, on the 24-unit square; empty for an unknown id.
QPainterPath SectionIconPath(const std::string& id);

// The section's icon as a size × size widget in the colour color gives (re-read reactively).
// Hidden from assistive technology: the item or heading that holds it carries the name.
QWidget* SectionIcon(QWidget* parent, const std::string& id, int size, controls::ColorFn color);

}  // namespace zorel::ui::setwin
