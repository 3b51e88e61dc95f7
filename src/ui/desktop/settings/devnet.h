// The Developer networks section's words without widgets: what the snapshot's developer-network
// view says, the Tailscale and mesh words, the state word and the facts of the takeover row,
// and the scenario list a switch leaves behind.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "settings/settings.h"

namespace zorel::ui::setwin {

// What detection found of Tailscale.
struct TsFacts {
  bool installed = false;
  std::string state, iface, suffix;
  int peers = 0;
  bool operator==(const TsFacts&) const = default;
};

// The snapshot's developer-network view, as the section reads it.
struct DevView {
  TsFacts ts;
  struct Vpn {
    std::string iface;
    int nets = 0;
    bool operator==(const Vpn&) const = default;
  };
  std::vector<Vpn> vpns;
  std::vector<std::string> domains;  // split DNS, in order
  std::vector<std::string> warnings;
  std::string exports, unsets;
  bool operator==(const DevView&) const = default;
};

// Reads the snapshot's "Dev" record; anything missing or of the wrong type reads as empty.
DevView DevViewOf(const Json& dev);

std::string TailscaleWord(const TsFacts& t);
std::string MeshWord(const settings::Settings& s, const TsFacts& t);
// "Kept direct" or "Not kept direct".
std::string DevnetState(const settings::Settings& s);
// The takeover row's facts: Tailscale, other VPNs (always), split DNS (when there is any).
std::vector<std::pair<std::string, std::string>> DevnetFacts(const settings::Settings& s, const DevView& d);
// The "Other VPNs" and "Split DNS" rows' values; empty when there is nothing.
std::string VpnFact(const DevView& d);
std::string DnsFact(const DevView& d);
// The switched-off scenarios after the scenario id was switched: every copy removed, and the
// id put back once at the end when it is now off.
std::vector<std::string> ScenarioSwitched(const std::vector<std::string>& off, const std::string& id, bool on);

}  // namespace zorel::ui::setwin
