// TUN mode's system side: the TUN core copy (a copy of the core that carries CAP_NET_ADMIN as
// file capabilities), the administrator step that installs it through pkexec, the device check
// for a Zorel that runs as root, the polkit rule that lets the user's core point
// systemd-resolved at the TUN device, and the question whether the TUN link got DNS servers.
//
// The copy lives in a root-owned folder "tun" inside the data directory's bin folder. The
// administrator step never touches a file the user can swap: it moves into that folder
// (checked to be the root-owned folder it made), reads the core from its source with the
// user's own rights (setpriv) into a temporary name there, checks it, sets the capabilities and
// only then renames it into place, all by relative names; it writes the polkit rule from text
// given on its command line. The copy never becomes set-user-ID root: without setcap
// installing fails.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zorel::tun {

// ---- hooks (the system's own operations by default; tests replace them) ----
struct Hooks {
  std::function<uid_t()> euid;
  std::function<uid_t()> uid;
  std::function<gid_t()> gid;                               // the user's own, for reading the core
  std::function<std::string()> user;                       // login name, empty when unknown
  std::function<std::string(const std::string&)> lookPath;  // a program on PATH, empty when none
  std::function<Result<std::string>(const Context&, const std::string& device)> resolvectl;
  std::vector<std::string> toolDirs;                        // where `tool` looks
  std::string rulesDir;                                     // polkit's rules folder
};
Hooks& hooks();
void resetHooks();

// The capabilities given to the copy, and the one checked.
inline constexpr std::string_view kCaps = "cap_net_admin,cap_net_bind_service,cap_net_raw=ep";
inline constexpr int kCapNetAdmin = 12;

// The copy's path for a core and a data directory: the core itself when running as root.
std::string CopyPath(const std::string& dataDir, const std::string& core);

// The copy can make the device.
bool Installed(const std::string& copy);
// Whether a security.capability record grants the capability (effective and permitted).
bool capsAllow(std::string_view record, int cap);
// "-v" of a core: the third field of a first line that starts with "Mihomo"; empty when unknown.
std::string Version(const std::string& bin);
bool Stale(const std::string& core, const std::string& copy);
// Only when running as root: /dev/net/tun and NET_ADMIN are there.
zorel::Status DeviceReady();

// An administrator step: even entries literal shell text, odd entries arguments.
using Step = std::vector<std::string>;
std::string shellQuote(std::string_view s);
std::string script(const std::vector<Step>& steps);
// The first of the tool folders that has the program, else the bare name.
std::string tool(const std::string& name);

// The error of an authorization the user dismissed.
Error Canceled();
bool IsCanceled(const Error& e);

// The step that installs the copy (and the DNS rule where it applies).
Result<Step> InstallStep(const std::string& core, const std::string& copy);
// InstallStep, one authorization, then a check that the copy is in place.
zorel::Status Install(const std::string& core, const std::string& copy);
// After an authorization that ran InstallStep: records the DNS rule it put in place and checks
// that the copy has its rights.
zorel::Status Placed(const std::string& copy);
zorel::Status Admin(std::string_view prompt, const std::vector<Step>& steps);
zorel::Status runAdmin(std::string_view prompt, const std::vector<Step>& steps);
// The message of a failed administrator shell.
Error adminError(int exitCode, std::string_view output, std::string_view failure);

// ---- the DNS rule ----
void SetDevice(const std::string& name);
std::string Device();  // "Meta" when none was set
// A network interface name the kernel would take, not starting with "-".
bool ValidDevice(std::string_view name);
std::string rulePath();
std::string ruleMarkPath(const std::string& copy);
// The rule text for a login name (any: it goes in as a JSON string) and a valid device.
std::string dnsRule(const std::string& user, const std::string& device);
bool ruleApplies();
bool NeedsRule(const std::string& copy);
// The entries that continue an installation step at a literal position; none when the rule
// does not apply. Errors when the device name cannot go into a rule.
Result<Step> ruleStep(const std::string& copy);
// After the administrator step: records in the marker what was put in place.
void noteRule(const std::string& copy);
// {has servers, known}.
std::pair<bool, bool> LinkDNS(const Context& ctx);
std::pair<bool, bool> parseLinkDNS(std::string_view out, const std::string& device);

}  // namespace zorel::tun
