// The seam through which the TV program puts an up and a down button on the items of the
// desktop's reorderable lists (the providers side list, the route groups in match order, a
// group's rule sets). The desktop program leaves it empty and its lists stay as they are.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

// name() is the item's name for the buttons' labels and can() whether the item can move up
// and down now (both tracked); move(true) moves it one place up, move(false) one place down.
// Returns the pair's widget in parent.
using TvMovesHook = std::function<QWidget*(
    UI&, const theme::Pal&, QWidget* parent, const std::string& listKey, std::function<std::string()> name,
    std::function<std::pair<bool, bool>()> can, std::function<void(bool up)> move)>;
TvMovesHook& tvMovesHook();

// The pair for one list item while the TV flag is on and the TV program filled the seam; null
// otherwise (the desktop).
QWidget* tvMovesFor(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& listKey,
                    std::function<std::string()> name, std::function<std::pair<bool, bool>()> can,
                    std::function<void(bool up)> move);

}  // namespace zorel::ui
