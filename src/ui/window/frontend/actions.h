// What the window asks of the controller, wired to the controller's own operations: the
// takeover switches, the mode and the node picks go through the takeover service and the
// route operations (busy keys, re-applying, pointing the desktop's proxy), never through a
// bare settings edit.
#pragma once

#include <functional>
#include <memory>

#include "ui/window/ui.h"

namespace zorel::app {
class App;
}

namespace zorel::ui {

std::shared_ptr<Actions> ActionsOf(app::App* a, std::function<void()> show, std::function<void()> quit);

}  // namespace zorel::ui
