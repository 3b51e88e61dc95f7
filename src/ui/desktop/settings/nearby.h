// The Nearby section's rules without widgets, and the section's state: the search, the
// devices found, and what was last read of the network, this device's link and its name.
#pragma once

#include <string>
#include <vector>

#include "nearby/exchange.h"
#include "ui/base/kit/reactive.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

// What the network chip shows: a small kind word and a name (empty when there is none).
struct NearNet {
  std::string kind, name;
  bool operator==(const NearNet&) const = default;
};
// The chip for a network read as (Wi-Fi name, address range).
NearNet NearbyNetOf(const std::string& wifi, const std::string& range);
// The address to say hello to for a typed text: trimmed, with the default port 7901 added to
// a bare host; empty for a blank text.
std::string NearbyAddrOf(const std::string& typed);
// A device row's description: its kind word and its address.
std::string NearbyDesc(const nearby::Device& d);

inline bool SameDevices(const std::vector<nearby::Device>& a, const std::vector<nearby::Device>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ID != b[i].ID || a[i].Name != b[i].Name || a[i].Kind != b[i].Kind || a[i].Version != b[i].Version ||
        a[i].Addr != b[i].Addr || a[i].Key != b[i].Key)
      return false;
  return true;
}

// The devices of a search; equal lists (same devices, same order, all fields equal) are equal.
struct Found {
  std::vector<nearby::Device> list;
  bool operator==(const Found& o) const { return SameDevices(list, o.list); }
};

struct NearState {
  bool searched = false;
  kit::Signal<bool> searching{false};
  kit::Signal<Found> found;
  // Read in the background and posted here; the views read only these.
  kit::Signal<NearNet> net;
  kit::Signal<std::string> link;
  kit::Signal<std::string> name;
  bool reading = false, readAgain = false;
};

// The state of a UI (made on first use).
NearState& NearOf(UI& ui);
// Starts a search unless one runs (or there is no controller).
void NearbySearch(UI& ui);
// Reads the network, this device's link and its name in the background; one read at a time,
// a read asked for meanwhile runs once after it.
void NearbyRead(UI& ui);
// Sends this configuration to the address typed; a failed hello is a toast and sends nothing.
void NearbySendAddr(UI& ui, const std::string& typed);

}  // namespace zorel::ui::setwin
