// Matching connections against rules without asking the core: whether a user rule takes a
// connection, whether it is the rule the core reported for one, which compiled line would take
// a typed connection, and the service behind a reported rule. Geo lists are never consulted,
// program rules never take a typed connection, and a name the core would look up first makes
// an answer not sure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "routes/model.h"
#include "routes/route.h"

namespace zorel::routes {

// Does the rule take a connection to host (may be empty) and port (0: unknown) at address
// (may be empty)?
bool MatchesConn(const UserRule& r, std::string_view host, int port, bool udp, std::string_view address);
// MatchesConn with port 0 over TCP: a port rule never matches through it.
bool Matches(const UserRule& r, std::string_view host, std::string_view address);
// Does an "app" rule take a program by its name or, without one, by its executable path?
bool MatchesApp(const UserRule& r, std::string_view name, std::string_view path);
// Is the rule the one the core reports for a connection (its rule type and payload)?
bool Matched(const UserRule& r, std::string_view type, std::string_view payload);

// Does a compiled line take a connection? Rule-set, geo and program lines take nothing.
bool takes(const Line& l, std::string_view host, int port, bool udp, std::string_view address);
// The same for a host or an address alone.
bool Takes(const Line& l, std::string_view text);

// The text of a rule set's rule that takes a host or an address, given the set's service id.
using SetMatch = std::function<std::optional<std::string>(const std::string& serviceID, const std::string& host,
                                                          const std::string& address)>;

struct Explained {
  std::string Route;  // empty: no line takes it
  std::string Rule;
  std::string Set;
  bool Mine = false;
  bool Sure = false;
};
// Which line of the routes and the user rules takes a typed connection. An address given as
// host is taken as the address.
Explained ExplainConn(std::string_view host, int port, bool udp, const std::vector<UserRule>& rules,
                      const SetMatch& match, const std::vector<Route>& routes);

struct Conn {
  std::string Host;
  int Port = 0;
  bool UDP = false;
};
// Reads a typed connection: an optional network word, then a name, an address, a host and a
// port, or a URL.
Result<Conn> ParseConn(std::string_view text);

// The service whose rule the core reported for a connection.
std::optional<Service> FindMatched(const std::vector<Route>& routes, std::string_view type, std::string_view payload);

}  // namespace zorel::routes
