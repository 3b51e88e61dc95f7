// The "dns" mapping of the core's configuration: the user's DNS options, the developer
// networks' DNS, DNS for the domains of locked route groups sent through those groups, and
// the DNS servers for the nodes' own server names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/input.h"
#include "config/yaml_writer.h"

namespace zorel::config {

// Domain pattern ("example.com", "+.example.com", "geosite:x", "rule-set:rs-x") to servers.
using NameserverPolicy = std::map<std::string, std::vector<std::string>>;

// Servers of "pattern=server" lines, then of overlay policies for patterns the lines did not
// name (those accumulate; a pattern the user set keeps only the user's servers).
NameserverPolicy dnsPolicy(const std::vector<std::string>& lines, const std::vector<OverlayPolicy>& overlay);
// The nameserver policy of the locked groups' domains, or none.
std::optional<NameserverPolicy> lockedDNS(const Input& in, const core::Options& o);
// The domain pattern of a rule line, or none; `behaviors` maps rule-set ids to behaviours.
std::optional<std::string> policyPattern(const Line& line, const std::map<std::string, std::string>& behaviors);
// The servers that can be reached through a proxy group.
std::vector<std::string> proxiable(const std::vector<std::string>& servers);
// The fake-IP filter without "+.stun.*.*".
std::vector<std::string> withoutSTUNFilter(const std::vector<std::string>& filter);
// Adds "direct-nameserver" and its follow-policy flag; `system` are the servers that stand
// for "system" (none: keep the list as written).
void directDNS(Node& dns, const std::optional<std::vector<std::string>>& system, const core::Options& o);
// Adds the keys for resolving the nodes' own server names.
void nodeDNS(Node& dns, const core::Options& o);

// The DNS listener of gateway mode: port 53 on this computer's LAN address, on every address
// when none is known.
std::string gatewayDNSListen(const std::string& lanAddr);
inline constexpr int kDNSListenPort = 1053;
// The port of the core's DNS listener on loopback in this process: kDNSListenPort, or another
// one a development run uses beside an installed release.
int DNSListenPort();
void SetDNSListenPort(int port);

// The whole "dns" mapping; `o` is the builder's filled copy of the options.
Node dnsSection(const Input& in, const core::Options& o, bool ipv6On);

}  // namespace zorel::config
