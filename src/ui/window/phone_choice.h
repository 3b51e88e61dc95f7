// The seam through which the narrow window's choice row reaches a desktop card shown in the
// phone layout (the TUN card under the phone hero): the phone kit lends it, and a program or
// test built without the phone layout leaves it empty, so the card keeps its segmented control.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

// A choice row keyed key: the current label of labels at index() and a chevron; a tap opens the
// pick list headed title, whose pick calls set with the index. Returns the row in parent.
using PhoneChoiceHook = std::function<QWidget*(UI&, QWidget* parent, const theme::Pal&, const std::string& key,
                                               const std::string& title, std::vector<std::string> labels,
                                               std::function<int()> index, std::function<void(int)> set)>;
PhoneChoiceHook& phoneChoiceHook();

}  // namespace zorel::ui
