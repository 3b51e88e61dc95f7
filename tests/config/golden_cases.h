// The inputs whose built configurations are kept as golden files under golden/.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "config/fixture.h"
#include "routes/build.h"

namespace zorel::config::testing {

// Provider files live here in the golden inputs (the stand-in core is told it is safe).
inline constexpr const char* kDataDir = "/zorel-data";

// The default settings: the real route template with no rules, default core options.
inline Input DefaultSettingsInput() {
  Input in = BaseInput();
  // The plan is empty, so the routes come from Build alone. Cases below look up "ai" in the result
  // and dereference it, so a route with that id has to exist.
  in.RouteGroups = routes::Build(routes::Plan{}, {});
  in.Options = core::DefaultOptions().Clone();
  // BaseInput switches IPv6 off; the golden inputs use "auto". Every golden case starts here, so a
  // change to this function can show up in all the golden files.
  in.Options.IPv6 = "auto";
  return in;
}

// Adds four providers that differ in one respect each: plain, with hidden nodes, with an inline
// payload, and limited to one node reached through an entry group. The ids must agree across the
// references, entries and node names set below.
inline Input WithProviders(Input in) {
  ProviderRef a;
  a.ID = "sub1";
  a.Path = std::string(kDataDir) + "/providers/sub1.txt";
  ProviderRef b;
  b.ID = "file2";
  b.Path = std::string(kDataDir) + "/providers/file2.txt";
  // The names hold a backtick and a dot, which hiddenPattern has to escape, as \x60 and \.
  // respectively.
  b.Hidden = {"Old`node", "HK.01"};
  ProviderRef c;
  c.ID = "inl3";
  c.Path = std::string(kDataDir) + "/providers/inl3.txt";
  // The quotes around 123 keep the password a string; bare digits would read as a number in YAML.
  c.Payload = std::vector<YAML::Node>{
      YAML::Load("{name: \"SG 01\", type: ss, server: sg.example.com, port: 8388, cipher: aes-128-gcm, "
                 "password: \"123\", udp: true}")};
  ProviderRef comp;
  comp.ID = "chain4";
  comp.Path = std::string(kDataDir) + "/providers/chain4.txt";
  comp.Only = {"Landing 1"};
  // The same id as the first entry below, so this names that entry's group, "zorel-entry-chain4".
  comp.Via = EntryGroupName("chain4");
  in.ProviderRefs = {a, b, c, comp};
  // Both entries draw on sub1: one lists two nodes, the other has an empty list, so both shapes
  // are covered.
  in.Entries = {{"chain4", "sub1", {"HK 01", "JP 02"}, true}, {"chain5", "sub1", {}, false}};
  // CoreNodeName appends the provider mark, so these are names as the groups' filters must match
  // them. The two nodes come from different providers, so the scope spans both.
  in.ScopedNodes["ai"] = {CoreNodeName("US 01", "sub1"), CoreNodeName("US 02", "file2")};
  in.BackupOrder["default"] = {CoreNodeName("HK 01", "sub1"), CoreNodeName("SG 01", "inl3")};
  return in;
}

struct GoldenCase {
  std::string name;
  // A function and not a finished Input, so the input is built fresh on every call.
  std::function<Input()> make;
};

// Returns null for an unknown id. The pointer goes into the given input and must not outlive it.
inline Route* Group(Input& in, std::string_view id) { return FindRoute(in, id); }

// The builders capture nothing and start from DefaultSettingsInput, so no case depends on another
// or on their order.
inline std::vector<GoldenCase> GoldenCases() {
  return {
      {"default", [] { return DefaultSettingsInput(); }},
      {"providers", [] { return WithProviders(DefaultSettingsInput()); }},
      {"mode-global",
       [] {
         Input in = DefaultSettingsInput();
         in.Mode = "global";
         return in;
       }},
      {"mode-direct",
       [] {
         Input in = DefaultSettingsInput();
         in.Mode = "direct";
         return in;
       }},
      {"locked-cut",
       [] {
         Input in = WithProviders(DefaultSettingsInput());
         Group(in, "ai")->Locked = true;
         // A locked group outside rule mode brings the cut mode, in which the other groups' lines
         // go to GLOBAL. The two user rules cover a UDP port for the locked group and a domain for
         // an ordinary one.
         in.Mode = "global";
         in.UserRules = {{"port", "udp:3478", "ai", "", false}, {"domain", "api.example.com", "media", "", false}};
         return in;
       }},
      {"locked-guard",
       [] {
         Input in = DefaultSettingsInput();
         Group(in, "ai")->Locked = true;
         // Guard has no effect unless a group is locked, so the case needs both settings.
         in.Guard = true;
         return in;
       }},
      {"stun-block",
       [] {
         Input in = DefaultSettingsInput();
         // STUN lines are written with TUN on and in rule mode, so the option alone would change
         // nothing in the rules.
         in.TunOn = true;
         in.Options.BlockSTUN = true;
         return in;
       }},
      {"gateway-devices",
       [] {
         Input in = WithProviders(DefaultSettingsInput());
         in.TunOn = true;
         in.GatewayOn = true;
         in.Options.BlockSTUN = true;
         in.StunLAN = NetPrefix{"192.168.50.1/24"};
         Group(in, "ai")->Locked = true;
         // One device to an ordinary group, one going direct by its empty route, one to the locked
         // group, and a link-local IPv6 address, which gets no line.
         in.DeviceRoutes = {{"192.168.50.10", "media"}, {"192.168.50.11", ""}, {"192.168.50.12", "ai"},
                            {"fe80::2", "ai"}};
         in.UserRules = {{"app", "steam", "ai", "", false}, {"ip", "203.0.113.0/24", "ai", "", false}};
         return in;
       }},
      {"extra-ports",
       [] {
         Input in = DefaultSettingsInput();
         in.AllowLan = true;
         in.Options.HTTPPort = 7891;
         in.Options.SocksPort = 7892;
         // The ports cover an ordinary group, the direct one, an id that belongs to no route, and
         // the reject group.
         in.Options.ExtraPorts = std::vector<core::ExtraPort>{
             {7893, "ai", false}, {7894, "direct", false}, {7895, "deleted", false}, {7896, "reject", false}};
         in.Options.Authentication = std::vector<std::string>{"me:secret"};
         // Spaces around the entry and its "=", an entry without "=", and a plain one.
         in.Options.Hosts = std::vector<std::string>{" router.lan = 192.168.1.1 ", "broken",
                                                     "dns.alidns.com=223.5.5.5"};
         in.Options.ExtController = "127.0.0.1:9090";
         in.Options.ExtSecret = "s3cret";
         return in;
       }},
      {"tun",
       [] {
         Input in = DefaultSettingsInput();
         in.TunOn = true;
         in.Options.TunDevice = "zorel0";
         in.Options.Sniff = true;
         in.Overlay.TunExclude = {"100.64.0.0/10"};
         in.Overlay.SniffSkip = {"10.0.0.0/8"};
         return in;
       }},
      {"dns-fake-ip",
       [] {
         Input in = DefaultSettingsInput();
         in.Options.DNS = true;
         in.Options.Fallback = std::vector<std::string>{"https://dns.google/dns-query"};
         in.Options.NameserverPolicy = std::vector<std::string>{"+.corp.example=10.0.0.53"};
         in.Options.ProxyNameservers = std::vector<std::string>{"https://cloudflare-dns.com/dns-query"};
         // TUN is off in this case, so "system" stays in the list as written.
         in.Options.DirectNameservers = std::vector<std::string>{"system", "223.5.5.5"};
         return in;
       }},
      {"dns-redir-host",
       [] {
         Input in = DefaultSettingsInput();
         in.Options.DNS = true;
         in.Options.DNSMode = "redir-host";
         in.Options.RespectRules = true;
         in.Options.ProxyNameservers = std::vector<std::string>{"223.5.5.5"};
         return in;
       }},
      {"dns-overlay",
       [] {
         Input in = DefaultSettingsInput();
         // "Tailscale-net" has to match in the policy's "#" part, the rules and the outbound,
         // since the first two refer to the outbound by that name.
         in.Overlay.Policy = {{"+.ts.net", "100.100.100.100#Tailscale-net"}};
         in.Overlay.Rules = {{"DOMAIN-SUFFIX,ts.net", "Tailscale-net"},
                             {"IP-CIDR,100.64.0.0/10,no-resolve", "Tailscale-net"}};
         in.Overlay.Outbounds = {{"Tailscale-net", "tailscale0", std::nullopt}};
         in.Overlay.Hosts = {{"peer.ts.net", {"100.64.0.2"}}};
         in.Overlay.FakeIPFilter = {"+.ts.net"};
         return in;
       }},
      {"dns-gateway",
       [] {
         Input in = DefaultSettingsInput();
         in.TunOn = true;
         in.GatewayOn = true;
         // The gateway forces fake-ip, so this setting must not show in the result.
         in.Options.DNSMode = "redir-host";
         return in;
       }},
  };
}

}  // namespace zorel::config::testing
