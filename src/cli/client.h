// The client side of the command-line socket: one connection per invocation, JSON-RPC 2.0
// with one message per line, `initialize` first and then one `tools/call` at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "cli/cli.h"

namespace zorel::cli {

// The error kind of errNotRunning.
inline constexpr std::string_view kNotRunning = "notrunning";
// The error kind of a tool the running instance does not serve.
inline constexpr std::string_view kUnknownTool = "unknowntool";
// "Zorel isn't running: …", wrapping what failed (its text is not shown).
Error errNotRunning(const Error& cause);

// The agent name sent in `initialize` for a detected agent: "Zorel CLI" without one.
std::string clientName(std::string_view agent);

class client {
 public:
  ~client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Connects to env.Socket (then env.OlderSocket) within 2 seconds each and says `initialize`.
  // With a deadline, the whole exchange must end by then.
  static Result<std::unique_ptr<client>> dial(const Env& env, std::optional<SteadyTime> deadline = std::nullopt);

  // One JSON-RPC exchange; the raw result.
  Result<Json> request(std::string_view method, const Json& params);
  // One tool call, in this program's current language (i18n::Lang): the answer as JSON
  // text, an object or a string.
  Result<std::string> call(std::string_view tool, const Json& arguments);
  void close();

  // Answers must come by then (none: wait as long as the instance keeps the connection).
  void setDeadline(std::optional<SteadyTime> d) { deadline_ = d; }
  int64_t lastID() const { return id_; }

 private:
  explicit client(int fd) : fd_(fd) {}
  Result<std::string> readLine();

  int fd_ = -1;
  std::string buf_;
  int64_t id_ = 0;
  std::optional<SteadyTime> deadline_;
  std::string mine_, theirs_;  // this program's version and the running instance's
};

}  // namespace zorel::cli
