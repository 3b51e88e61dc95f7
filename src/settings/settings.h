// The settings record: everything the user chose, kept in settings.json in the data
// directory. The core options are embedded (Settings derives from core::Options), so their
// members are reached directly (s.HTTPPort) and their keys stand at the top level of the
// file after the settings' own members. The routing model is kept under `routing`, `rules`
// and `routeTargets`.
//
// A Settings value is a plain value: copying it (or Clone) shares nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "routes/model.h"
#include "settings/core_options.h"

namespace zorel::settings {

using core::StringList;

// A LAN device with a route of its own in gateway mode. Every member is left out of the
// file when empty. A device has exactly one of Route and Bypass.
struct GatewayDevice {
  std::string IP;   // an IPv4 address
  std::string MAC;  // canonical hardware address
  std::string Name;
  std::string Route;  // route-group id
  bool Bypass = false;

  // The IPv4 address of IP; nullopt when empty, malformed or not IPv4.
  std::optional<std::array<uint8_t, 4>> Addr() const;
  bool operator==(const GatewayDevice&) const = default;
};

// The built-in tailnet node (used only when its build flag is set).
struct Tailnet {
  bool On = false;
  std::string Hostname;
  std::string AuthKey;
  std::string ControlURL;
  std::string Domain;
  std::string StateID;
  std::optional<bool> AutoLogin;

  bool Zero() const;
  bool operator==(const Tailnet&) const = default;
};

// This machine's identity among nearby devices.
struct Nearby {
  std::string ID;
  std::string Name;

  bool Zero() const { return ID.empty() && Name.empty(); }
  bool operator==(const Nearby&) const = default;
};

struct Settings : core::Options {
  std::string Language;
  std::string Accent;
  std::string Appearance;
  std::string Borders;
  std::string Skin;
  bool LargeText = false;
  bool SkinStill = false;
  std::string HeroRoute;
  bool SystemProxy = false;
  bool Tun = false;
  bool Paused = false;
  bool Gateway = false;
  bool TunKeepDNS = false;
  bool GatewayAuto = false;
  std::string GatewayAutoLAN;
  std::vector<GatewayDevice> GatewayDevices;
  std::string Mode;
  int MixedPort = 0;
  bool AllowLan = false;
  StringList Bypass;
  std::string LogLevel;
  std::string TestURL;
  std::string DownloadURL;
  std::optional<int> WebDAVKeepBackups;
  routes::RouteTargets RouteTargets;
  std::vector<routes::UserRule> Rules;
  // The file held a list for rules (possibly empty), not null: an empty list is written back
  // as an empty list, an absent one as null.
  bool RulesListed = false;
  routes::Plan Routing;
  std::string ImportedRouting;
  std::vector<std::string> CommonRegions;
  bool StartHidden = false;
  bool TraySpeed = false;
  bool TraySpeedTwoLines = false;
  std::string ToggleShortcut;
  std::string MCPPolicy;
  std::string SubscriptionUserAgent;
  settings::Tailnet Tailnet;
  settings::Nearby Nearby;
  std::vector<std::string> VPNExcluded;
  bool HideFromRecents = false;
  bool NoBootStart = false;
  bool NoNotifySpeed = false;
  bool VPNOnDemand = false;

  bool operator==(const Settings&) const = default;

  // The embedded core options.
  core::Options& CoreOptions() { return *this; }
  const core::Options& CoreOptions() const { return *this; }

  // A deep copy.
  Settings Clone() const { return *this; }
  // "Restore defaults" of the core section: log level, test URLs, bypass and the core
  // options back to their defaults, test sites cleared; the machine's ports, credentials,
  // LAN networks, extra ports and external controller kept.
  void ResetCore();
  // The test sites of one route group.
  std::vector<routes::Target> TargetsOf(std::string_view group) const;
  // The first problem, as a message in the current language; checks in a fixed order.
  Status Validate() const;
};

// The defaults, made once at first use and read-only afterwards.
const Settings& Defaults();

// The default test URL and download test file.
inline constexpr std::string_view kDefaultTestURL = "http://www.gstatic.com/generate_204";
inline constexpr std::string_view kDefaultDownloadURL = "https://speed.cloudflare.com/__down?bytes=50000000";

// settings.json as written: two-space indentation, members in record order, <, > and &
// escaped.
std::string Encode(const Settings& s);
Json ToJson(const Settings& s);

// Reads settings.json over the defaults; the record is always usable (fills and migrations
// applied), the error is that of decoding. Error texts never hold member values.
struct Decoded {
  Settings settings;
  Status err;
};
Decoded Decode(std::string_view data);
// The same over an already parsed value.
Decoded DecodeJson(const Json& j);
// Reads the members of a JSON object over an existing record by the same rules (a member
// given replaces its value, a list is replaced whole, a nested record keeps what is not
// given), then applies the fills and migrations. Returns the first decoding error.
Status DecodeOver(const Json& j, Settings& s);

// A deep copy whose machine-bound members hold the defaults (backups, nearby sending).
Settings Portable(const Settings& s);
// A deep copy of `incoming` whose machine-bound members come from `current`.
Settings KeepMachine(const Settings& current, const Settings& incoming);

// The known skin ids: the built-in ones until the skin registry replaces them.
void SetSkins(const std::vector<std::string>& ids);
std::vector<std::string> SkinIDs();
bool KnownSkin(std::string_view id);

// The rank of an agent policy: "deny" 0, "ask" and "" 1, "allow" 2 (others -1).
int PolicyRank(std::string_view policy);

// Splits a list-valued text at ",", ";", U+FF0C and any Unicode white space, dropping
// empty items.
std::vector<std::string> SplitList(std::string_view s);
// "ink", or "#" and six hexadecimal digits.
bool ValidAccent(std::string_view s);
// Six-byte hardware address in lower case with ":", from ":", "-" or "." forms; empty when
// it is not one.
std::string CanonMAC(std::string_view s);

}  // namespace zorel::settings
