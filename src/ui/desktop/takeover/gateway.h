// Gateway mode's window logic without widgets: the status line, the automatic handing-out
// block's state, and the device route picker's choices, current choice and words. Plain
// functions over the snapshot's gateway view (the takeover record's "gateway" object) and the
// window's own flip and confirmation state, so they are tested without a display.
#pragma once

#include <string>
#include <vector>

#include "app/snapshot.h"
#include "gateway/devices.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::takeover {

using app::Snapshot;
using theme::Color;
using theme::Pal;

// A text with its colour.
struct Line {
  std::string text;
  Color color;
  bool operator==(const Line&) const = default;
};

// The window's side of a gateway switch: a flip asked for `want` is in flight.
struct GatewayFlip {
  bool flipping = false;
  bool want = false;
};

// The word for how devices join: "Off", "Automatic" or "Manual".
std::string gatewayStep(const Json& view);
// The gateway's one-line status; the first row that holds wins.
Line gatewayStatus(const Pal& pal, const Snapshot& s, GatewayFlip flip);

// The automatic handing-out block: its two lines, the first line's colour and which actions
// it offers ("on", "wanted", "recheck", "check", "turn-on", "ask", or empty for none).
struct AutoState {
  std::string title;
  std::string sub;
  Color col;
  std::string acts;
  bool operator==(const AutoState&) const = default;
};
// `ask` is the confirmation waiting for an answer: empty, "off" or "manual".
AutoState gatewayAutoNow(const Pal& pal, const Snapshot& s, const std::string& ask);

// ---- the device route picker ----

// The labels shown and the values handed to the controller, of equal length.
struct RouteChoices {
  std::vector<std::string> labels;
  std::vector<std::string> values;
};
RouteChoices deviceRouteChoices(const std::vector<app::RouteView>& routes, bool imported);
// The position of the device's recorded choice: the last one when left out, its route group's
// place when listed, else the first.
size_t deviceRouteIndex(const gateway::DeviceView& d, const RouteChoices& c);
// The key of the device rows: the IP address, else the MAC address.
std::string devKey(const gateway::DeviceView& d);
// The key sent to the controller: the MAC address, else the IP address.
std::string deviceSendKey(const gateway::DeviceView& d);
// "Left out", "→ " and the group's name, or empty while the device follows the rules.
std::string deviceRouteWord(const gateway::DeviceView& d);
// The value a picked label stands for (the first choice's when the label is not listed).
std::string deviceRoutePick(const RouteChoices& c, const std::string& label);

}  // namespace zorel::ui::takeover
