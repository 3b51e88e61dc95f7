#include "ui/desktop/activity/show.h"

#include "ui/desktop/activity/state.h"

namespace zorel::ui {

// The state's own operations, so that a filter set from another screen also closes the
// popover: a popover left marked open would open again, uninvited, on the chip made here.
void showConnsOf(UI& ui, const std::string& field, const std::string& value) { Act(ui).showConnsOf(ui, field, value); }

void showAllConns(UI& ui) { Act(ui).showAllConns(ui); }

}  // namespace zorel::ui
