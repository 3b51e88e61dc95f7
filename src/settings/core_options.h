// The core options: the settings that tune the mihomo core itself. The record is embedded in
// the settings record, so its keys stand at the top level of settings.json after the
// settings' own members. Also the small parsers that validation and the configuration
// builder share.
//
// Lists are std::optional: nullopt is an absent list (written as null), an engaged empty
// vector is an empty list (written as []); copies keep the two apart.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace zorel::core {

using StringList = std::optional<std::vector<std::string>>;

// The items of a list, or an empty vector when it is absent.
inline const std::vector<std::string>& Items(const StringList& l) {
  static const std::vector<std::string> kNone;
  return l ? *l : kNone;
}

// "off", "auto" or "on"; empty only before Fill.
using IPv6Mode = std::string;
inline constexpr std::string_view kIPv6Off = "off";
inline constexpr std::string_view kIPv6Auto = "auto";
inline constexpr std::string_view kIPv6On = "on";

// "on" gives true, "auto" gives whether the machine has usable IPv6, anything else false.
bool Enabled(const IPv6Mode& mode, bool usable);

// An extra local mixed listener bound to one route group.
struct ExtraPort {
  int Port = 0;
  std::string Route;
  bool Lan = false;  // also listen on the LAN (while LAN access is on)

  bool operator==(const ExtraPort&) const = default;
};

struct Options {
  int HTTPPort = 0;
  int SocksPort = 0;
  StringList Authentication;
  StringList LanAllowedIPs;
  std::optional<std::vector<ExtraPort>> ExtraPorts;
  IPv6Mode IPv6;
  bool UnifiedDelay = false;
  bool TCPConcurrent = false;
  std::string FindProcess;
  std::string Interface;
  int KeepAliveInterval = 0;
  bool DisableKeepAlive = false;
  std::string Fingerprint;
  int URLTestInterval = 0;
  int URLTestTolerance = 0;
  int HealthInterval = 0;
  bool DNS = false;
  std::string DNSMode;
  StringList Nameservers;
  StringList DefaultNameservers;
  StringList Fallback;
  StringList ProxyNameservers;
  StringList ProxyNameserverPolicy;
  StringList DirectNameservers;
  StringList NameserverPolicy;
  std::string FakeIPRange;
  StringList FakeIPFilter;
  StringList Hosts;
  bool RespectRules = false;
  bool UseHosts = false;
  bool UseSystemHosts = false;
  bool PreferH3 = false;
  std::string TunStack;
  bool StrictRoute = false;
  std::string TunDevice;
  int TunMTU = 0;
  bool AutoDetectInterface = false;
  StringList DNSHijack;
  bool EndpointIndependentNAT = false;
  bool BlockSTUN = false;
  bool Sniff = false;
  StringList SniffHTTP;
  StringList SniffTLS;
  StringList SniffQUIC;
  bool SniffOverride = false;
  bool SniffForceDNSMapping = false;
  bool SniffParsePureIP = false;
  StringList SniffSkip;
  bool DevOff = false;
  StringList DevOffScenarios;
  StringList DevExtra;
  bool GeoAutoUpdate = false;
  int GeoUpdateInterval = 0;
  std::string GeoIPURL;
  std::string GeoSiteURL;
  std::string MMDBURL;
  std::string ExtController;
  std::string ExtSecret;

  bool operator==(const Options&) const = default;

  // Restores from the defaults what is empty (texts, lists) or not positive (the filled
  // integers); booleans and the other members are left alone.
  void Fill();
  // A deep copy (the members are values, so this is a plain copy; kept for callers that
  // say what they mean).
  Options Clone() const;
  // The first problem, as a message in the current language.
  Status Validate() const;
  // The port of ExtController, 0 when it has none or it is not a number.
  int ExtPort() const;
  // The port of every extra port, in list order.
  std::vector<int> ExtraPortNumbers() const;
};

// The program-wide defaults, made once at first use and read-only afterwards.
const Options& DefaultOptions();

// Fixed table: public resolver host name -> its two IPv4 addresses.
const std::map<std::string, std::pair<std::string, std::string>>& resolverAddrs();

// "key=value" cut at the first "=", both sides trimmed; ok only when both are non-empty.
struct PairResult {
  std::string key;
  std::string value;
  bool ok = false;
};
PairResult Pair(std::string_view s);

// Whether a DNS server entry names an IP address (scheme and port allowed around it).
bool ipServer(std::string_view s);
// Whether a text is a port (1-65535) or a range "a-b" with a <= b <= 65535.
bool portRange(std::string_view s);
// Whether a TUN device name is acceptable on the given operating system ("linux").
bool checkTunDevice(std::string_view name, std::string_view goos);
// The lower-case host name of a DNS server written as a URL; empty for IPs and non-URLs.
std::string nameserverHost(std::string_view server);

// JSON: the options' members, in order, appended to an object (settings.json keeps them
// beside the settings' own members).
void EncodeOptions(const Options& o, Json& obj);
// Reads one member of settings.json into `o` when its name is an option's key (exactly, or
// with `fold` regardless of ASCII case); *matched tells whether it was. A value of the wrong
// type is an error and leaves the option as it was.
Status DecodeOptionMember(std::string_view key, const Json& value, Options& o, bool fold, bool* matched);

// The IPv6 mode as JSON: "off" is false, anything else a string.
Json EncodeIPv6(const IPv6Mode& m);
// Reads the raw form: "" and null keep the value, "on"/true, "off"/false, "auto".
Status DecodeIPv6(const Json& v, IPv6Mode& m);

Json EncodeExtraPort(const ExtraPort& p);

}  // namespace zorel::core
