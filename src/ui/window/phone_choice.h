// The seam through which the narrow window's choice row reaches a desktop card shown in the
// phone layout (the TUN card under the phone hero): the phone kit lends it, and a program or
// test built without the phone layout leaves it empty, so the card keeps its segmented control.
// The same goes for the choice that picks its form by the layout (optSegHook).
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

// A choice keyed key that takes the layout's form when built: the TV settings' choice pill
// while their panels build it, the choice row above on a narrow window, else a 28-px segmented
// control over labels that follows index() and reports a change to set. Lent by the phone kit
// as the choice row is; empty without the phone layout.
using OptSegHook = std::function<QWidget*(UI&, QWidget* parent, const theme::Pal&, const std::string& key,
                                          const std::string& title, std::function<int()> index,
                                          std::vector<std::string> labels, std::function<void(int)> set)>;
OptSegHook& optSegHook();

}  // namespace zorel::ui
