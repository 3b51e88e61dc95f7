// The name of the tab that holds the takeover switches, for texts that send the user there:
// "Control" in the phone layout and the touch and TV editions, "Proxy" in the desktop window.
#pragma once

#include <functional>
#include <string>

namespace zorel::ui {

class UI;

// The phone layout plugs in its own choice when it is built in; unset, the desktop's text.
using HomeTabChoice = std::function<std::string(UI&, const char* zhPhone, const char* enPhone, const char* zhDesk,
                                                const char* enDesk)>;
HomeTabChoice& homeTabChoice();
std::string HomeTabText(UI& ui, const char* zhPhone, const char* enPhone, const char* zhDesk, const char* enDesk);

}  // namespace zorel::ui
