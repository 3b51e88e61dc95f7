// User rules: the grammar that turns what a person types or pastes into a rule, the core
// rule text of each rule, the words that name and describe it, and the list operations.
// Bad input never throws: it comes back as an error whose text is the message in the
// current language.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "routes/model.h"

namespace zorel::routes {

// Where the core can tell which program opened a connection.
inline constexpr bool kAppRules = true;
#ifdef __APPLE__
inline constexpr bool kMacOS = true;
#else
inline constexpr bool kMacOS = false;
#endif

// The seven kinds a person picks from, in order ("app" is not among them).
const std::vector<std::string>& Kinds();
// The seven kinds and "app".
std::vector<std::string> AllKinds();
// Ports no rule may include: 53, 80, 443.
inline constexpr int kBlockedPorts[] = {53, 80, 443};

// Parses what a person typed or pasted. kind may be empty to let the grammar decide.
Result<UserRule> ParseRule(std::string_view kind, std::string_view text, std::string_view route);
Result<UserRule> parseRule(std::string_view kind, std::string_view text, std::string_view route, bool typed);

// A core port rule line: (network lower-cased or empty, ports as written).
std::optional<std::pair<std::string, std::string>> PortRule(std::string_view line);
// The program name of an executable path.
std::string AppOf(std::string_view path);
// The registrable domain of a host (the lower-cased host when there is none).
std::string Site(std::string_view host);
// 0: the list is in the geo data; 1: the data is known and lacks it; 2: unknown.
int geoHeld(std::string_view kind, std::string_view name);
// Up to three list names close to the given one: those beginning with it, then those
// holding it.
std::vector<std::string> nearLists(const std::vector<std::string>& names, std::string_view name);

std::string KindName(std::string_view kind);
std::string AppNote(std::string_view name);
bool IsWebKit(std::string_view name);
bool UsesWebKit(std::string_view name);
// Only "ip" and "geoip" rules can have the core resolve host names.
bool Resolvable(std::string_view kind);

// Port values.
std::string portShown(std::string_view value);
std::pair<std::string, std::string> splitPorts(std::string_view value);
bool looksLikePorts(std::string_view text);

// Core types the grammar knows, and the ones it refuses.
std::string kindOfType(std::string_view coreType);
bool refusedType(std::string_view coreType);

}  // namespace zorel::routes

namespace zorel::routes {
// Whether a port list (the ports part of a port value) holds the port; a list that does not
// read holds nothing.
bool portsHold(std::string_view ports, int port);
// A leading or trailing network word ("tcp"/"udp") of a lower-cased text and the rest.
std::pair<std::string, std::string> CutNetwork(std::string_view lowered);
}  // namespace zorel::routes
