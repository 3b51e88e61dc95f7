// Route groups, rule providers and the ordered rule list of the core's configuration, made
// from the routing model; with the exit lock carried into them, the STUN block and the
// per-device rules of gateway mode.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/input.h"
#include "config/yaml_writer.h"

namespace zorel::config {

// Fills a group's members: "use" the providers (when there are any), "proxies" the members;
// with neither, "proxies" is "DIRECT".
using MemberCompletion = std::function<void(Node& group, const std::vector<std::string>& members)>;

struct Routing {
  std::vector<Node> groups;
  std::vector<std::string> rules;
};

// The proxy groups and rule lines of the route groups; writes "rule-providers" into `top`.
// Fails only when no group has id "default".
Result<Routing> templateRouting(Node& top, const std::vector<std::string>& providers,
                                const MemberCompletion& complete, const Input& in, const core::Options& o);

struct Exit {
  std::string target;
  bool found = false;
};
// The target of a group's rules ("REJECT", "DIRECT" or a group name), and whether it exists.
Exit exitOf(const std::vector<Route>& groups, std::string_view id, bool guarding);

// The STUN refusal lines (none unless STUN blocking, TUN and rule mode).
std::vector<std::string> stunLines(const Input& in, const core::Options& o);
// The overlay's rule lines with their targets.
std::vector<std::string> ownRules(const Overlay& ov);
// The final rule list for a mode.
std::vector<std::string> rulesFor(std::string_view mode, const std::vector<std::string>& front,
                                  const std::vector<std::string>& body, const Overlay& ov,
                                  std::string_view match);

// A line of the refusing group or of a locked group, repeated for every device.
struct heldLine {
  Line line;
  std::string target;
  bool hold = false;  // locked group, target not "REJECT": needs a UDP refusal
};

struct DeviceRules {
  std::vector<std::string> refusals;
  std::vector<std::string> lines;
};
DeviceRules deviceRules(const std::vector<heldLine>& held, bool guarding, const Input& in);

// A group follows the default group: policy Follow, not Direct, not locked, not fixed.
bool follows(const Route& r);
bool fixedGroup(std::string_view id);

// Names of a route group's sub-groups in the core.
std::string AutoName(std::string_view name);                 // name + "·自动"
std::string BackupName(std::string_view name);               // name + "·备用"
std::string BackupStepName(std::string_view name, int step);  // "%s·备用·%d"

// "a.b.c.d/n" with the address masked to the prefix length; empty when it does not parse.
std::string maskedPrefix(std::string_view prefix);

}  // namespace zorel::config
