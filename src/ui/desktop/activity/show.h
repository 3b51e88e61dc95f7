// Other screens open the activity page on the connections they point at.
#pragma once

#include <string>

namespace zorel::ui {

class UI;

// The connections tab with one condition, field is value: the open detail and the filter
// popover closed, the query cleared and every status listed. The caller shows the page.
void showConnsOf(UI& ui, const std::string& field, const std::string& value);
// The connections tab with no condition, no query, every status and the popover closed.
void showAllConns(UI& ui);

}  // namespace zorel::ui
