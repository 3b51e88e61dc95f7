// The built-in tailnet's section (only in builds with the tailnet switch on): the switch, the
// device name, the control server, the MagicDNS domain, the auth key, the login block with
// its link, automatic login, and the block of what the core said of the node.
#pragma once

#include <string>
#include <vector>

#include "devnet/tailnet.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/window.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

// The section's small state, one per window root.
struct TailnetUI {
  kit::Signal<bool> busy{false};      // a login started here is under way
  kit::Signal<std::string> copy;      // a login link no browser opened, for the clipboard
  kit::Signal<bool> confirm{false};   // the log-out confirmation is open
  kit::Signal<bool> logOpen{false};   // the log shows every kept line, not the last 8
};
TailnetUI& TailnetOf(UI& ui);

// The node's status for the shown settings and the window's snapshot (tracked: it follows the
// settings, the core's state and every redraw of the settings window).
devnet::tailnetStatus TailnetNow(UI& ui);
// The label of a state ("on", "off", "idle", "error", "login", "starting"; else empty).
std::string TailnetStateWord(const devnet::tailnetStatus& st, bool running);
// A kept core line as the log block shows it: the message of a node line, after its level
// unless that is "info"; any other line unchanged.
std::string TailnetLogText(const std::string& line);
// The core's kept lines about the node, oldest first (none without a controller).
std::vector<std::string> TailnetLines(UI& ui);

std::vector<Row> TailnetRows(UI& ui);

// The page's actions.
void TailnetLogin(UI& ui);
void TailnetOpen(UI& ui, const std::string& link);
void TailnetSetControl(UI& ui, const std::string& text);
void TailnetLogout(UI& ui);

}  // namespace zorel::ui::setwin
