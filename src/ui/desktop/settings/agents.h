// What the agent access section shows, without widgets: the set-up lines agents are given,
// the status rows and the words of a logged change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mcp/gate.h"

namespace zorel::ui::setwin {

// A word quoted for a POSIX shell (left bare when nothing in it is special to the shell).
std::string ShellQuote(const std::string& s);
// The MCP client configuration that starts this program at path over stdio.
std::string McpJSON(const std::string& path);
// The path agents start this program by: the running executable, its links resolved.
// Replaceable (tests point it elsewhere); the section asks it each time it is built.
extern std::function<std::string()> SelfPath;
std::string RunningExecutable();
// The status rows: the agent server (none: not tried yet; "": serving; else its error), the
// socket (empty without a controller: "—"), and the HTTP endpoint when it published a state.
struct HttpView {
  std::string url, error;
};
std::vector<std::pair<std::string, std::string>> McpStatusRows(const std::optional<std::string>& server,
                                                                const std::string& socket,
                                                                const std::optional<HttpView>& http);
// The outcome word of a logged change, and its line: client · what [· first line of the error].
std::string OutcomeWord(const std::string& outcome);
std::string ChangeLine(const mcp::agentChange& c);
// The index of the stored policy among ask, allow and deny (empty and unknown: ask).
int PolicyIndex(const std::string& policy);

}  // namespace zorel::ui::setwin
