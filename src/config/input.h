// The configuration builder's input: everything BuildConfig reads, filled by the
// controller for every apply, and the names the built configuration gives to what it makes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/overlay.h"
#include "config/route_view.h"
#include "config/yaml_writer.h"
#include <yaml-cpp/yaml.h>
#include "routes/model.h"
#include "settings/core_options.h"

namespace zorel::imported {
// An imported core configuration whose routing replaces the user's.
struct Imported;
}

namespace zorel::config {

// One node provider, written as a proxy provider.
struct ProviderRef {
  std::string ID;
  std::string Path;                 // absolute path of the provider's node file
  std::vector<std::string> Hidden;  // node names the user hid
  std::vector<std::string> Only;    // the only node names to keep (a composite's landing node)
  std::string Via;                  // proxy group to dial through (a composite's entry group)
  // Node records of a configuration file with inline proxy providers; absent otherwise.
  std::optional<std::vector<YAML::Node>> Payload;
};

// The entry group of one composite provider.
struct Entry {
  std::string ID;                  // the composite provider's id
  std::string Provider;            // provider of the entry nodes
  std::vector<std::string> Nodes;  // node names that may serve as entry, in order
  bool Fastest = false;            // pick the fastest of them
};

struct RuleSetRef {
  std::string ID;
  std::string Path;      // absolute path of the rule-set file
  std::string Behavior;  // the core's rule-provider behaviour, written unchanged
};

struct DeviceRoute {
  std::string IP;
  std::string Route;  // route-group id; empty: the device goes direct
};

// A network prefix kept as written; only its masked form is ever emitted.
struct NetPrefix {
  std::string Text;  // "192.168.1.0/24"
};


struct Input {
  std::vector<ProviderRef> ProviderRefs;
  std::vector<config::Entry> Entries;
  std::vector<RuleSetRef> RuleSetRefs;
  std::vector<Route> RouteGroups;
  std::vector<routes::UserRule> UserRules;
  std::string Mode;  // "rule", "global", "direct"
  int MixedPort = 0;
  bool AllowLan = false;
  bool TunOn = false;
  bool GatewayOn = false;
  std::string GatewayAddr;  // the DNS listener's address in gateway mode; empty: every address
  std::optional<NetPrefix> StunLAN;
  std::string LogLevel;
  std::string TestURL;
  std::map<std::string, std::string> GroupURLs;
  std::map<std::string, std::vector<std::string>> ScopedNodes;
  std::map<std::string, std::vector<std::string>> BackupOrder;
  int ProbePort = 0;
  std::map<std::string, std::string> ControllerFields;
  config::Overlay Overlay;
  std::vector<DeviceRoute> DeviceRoutes;
  bool IPv6Usable = false;
  std::shared_ptr<const imported::Imported> Imported;
  bool Guard = false;
  core::Options Options;

  // Some route group has its exit locked.
  bool locks() const;
  // The exit lock guards by refusal: Guard, no imported configuration, and a locked group.
  bool guarding() const;
  // Without an imported configuration, some route group is locked.
  bool anyLocked() const { return !Imported && locks(); }
};

// Names the configuration gives to what it makes; code reading the core's state uses them.
inline constexpr std::string_view kProviderPrefix = "p-";
inline constexpr std::string_view kRuleSetPrefix = "rs-";
inline constexpr std::string_view kEntryPrefix = "zorel-entry-";
inline constexpr std::string_view kNodeMark = "\u200b\u2039";  // U+200B U+2039
inline constexpr std::string_view kProbeGroup = "KAVO-PROBE";
inline constexpr std::string_view kProbeListener = "kavo-probe";
inline constexpr std::string_view kPortListenerPrefix = "zorel-port-";

std::string ProviderName(std::string_view id);      // "p-" + id
std::string RuleSetName(std::string_view id);       // "rs-" + id
std::string EntryGroupName(std::string_view id);    // "zorel-entry-" + id
std::string CoreNodeName(std::string_view node, std::string_view provider);
std::string PortListenerName(int port);             // "zorel-port-" + port
// The provider id of a core node name: the part after the last mark, or empty.
std::string ProviderOfNode(std::string_view coreName);

}  // namespace zorel::config
