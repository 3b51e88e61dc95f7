// The command-line client: `zorel <command>` parsed against the command tree and sent as tool
// calls to the running instance over its command-line socket.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace zorel::cli {

// Where output goes. Write returns false once the text could not be written.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual bool Write(std::string_view s) = 0;
};

// Writes to a file descriptor (standard output or error).
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  bool Write(std::string_view s) override;

 private:
  int fd_;
};

// Collects the text (tests, and callers that post-process output).
class StringWriter : public Writer {
 public:
  bool Write(std::string_view s) override;
  std::string str() const;

 private:
  mutable std::mutex mu_;
  std::string buf_;
};

using LocalFunc = std::function<Status(const std::vector<std::string>&)>;
struct Ctx;

// What the caller hands the command-line client.
struct Env {
  std::vector<std::string> Args;  // the arguments after the program name, --data-dir removed
  Writer* Stdout = nullptr;
  Writer* Stderr = nullptr;
  bool TTY = false;  // standard output is a terminal
  std::function<std::string(std::string_view)> Getenv;
  std::string Socket;       // the instance's command-line socket
  std::string OlderSocket;  // tried when Socket can't be dialled
  std::string Version;
  std::map<std::string, LocalFunc> Local;  // commands run in this process
  std::function<Status(Ctx&)> TUI;            // the full-screen interface, when built in
  std::function<Result<std::string>(std::string_view)> Password;
  std::function<Result<std::string>(std::string_view)> Ask;  // one line from the person
  std::function<bool()> Person;                               // a person sits at the terminal
  zorel::Context Context;                                     // ends watching loops
  Duration Poll{};                                            // zero: 700 ms
};

// Runs one command line; the result is the exit status (0, 1 or 2).
int Run(Env env);

// The file is a character device.
bool IsTerminal(int fd);
// IsTerminal and the terminal reports a window size with neither side zero.
bool atTerminal(int fd);

// A text in Simplified Chinese and English.
struct words {
  std::string_view zh;
  std::string_view en;
  std::string String() const;
};

struct Flag {
  std::string Name;
  std::string Short;
  std::string Kind;  // "bool", "int" or "string"
  words Help;
  std::vector<std::string> Choices;
};

struct Ctx;

struct Command {
  std::string Name;
  std::vector<std::string> Aliases;
  std::string Args;
  words Short;
  std::vector<std::string> Examples;
  std::vector<Flag> Flags;
  std::vector<std::shared_ptr<Command>> Sub;
  std::string Default;
  int Min = 0;
  int Max = 0;  // negative: no limit
  std::vector<std::string> Choices;
  bool Raw = false;
  std::function<Status(Ctx&)> Run;

  const Command* find(std::string_view word) const;
};

class client;

// One table cell: its text and an SGR colour code ("" for none).
struct cell {
  std::string text;
  std::string color;
};

// One invocation.
struct Ctx {
  Ctx();
  ~Ctx();
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  Env env;
  const Command* root = nullptr;
  std::vector<const Command*> path;
  std::vector<std::string> args;
  std::map<std::string, std::string> flags;
  bool json = false;
  bool color = false;
  Writer* out = nullptr;
  Writer* errw = nullptr;
  std::unique_ptr<client> cl;
  // When set, every tool call (the dial included) must be answered within it.
  std::optional<Duration> callLimit;

  std::string flag(std::string_view name) const;
  bool has(std::string_view name) const;
  int64_t intFlag(std::string_view name, int64_t fallback) const;
  std::string arg(size_t i) const;
  std::string getenv(std::string_view name) const;

  // One tool call over the command-line socket; the answer is raw JSON (an object or a string).
  Result<std::string> call(std::string_view tool, const Json& arguments = Json::object());
  // call, with the answer parsed (an object, or a string).
  Result<Json> get(std::string_view tool, const Json& arguments = Json::object());
  // Closes the connection to the instance, if one is open.
  void closeClient();

  // A usage error naming the path reached so far.
  Error usage(std::string_view msg) const;

  // Output (render.cpp).
  std::string paint(std::string_view text, std::string_view color) const;
  void print(std::string_view text) const;  // to out, as it is
  void println(std::string_view text) const;
  void table(const std::vector<std::string>& headers, const std::vector<std::vector<cell>>& rows) const;
  void printJSON(std::string_view data, bool compact = false) const;
  void done(std::string_view answer, std::string_view message) const;
  void report(std::string_view answer, bool ok) const;
  void warn(std::string_view message) const;
  std::function<void()> spin(std::string_view message) const;
};

// The help request: `Run` prints the help of the matched path.
Error HelpRequest();
bool IsHelp(const Error& e);
// A misuse of the command line, made for the given path name ("zorel route use").
Error UsageError(std::string_view msg, std::string_view pathName);
bool IsUsage(const Error& e);
// The path name a usage error was made for.
std::string UsagePath(const Error& e);

// Parsing and help.
Status parse(const Command& root, const std::vector<std::string>& words, Ctx& c);
bool isFlag(std::string_view word);
std::string pathName(const std::vector<const Command*>& path);
std::string suggest(std::string_view word, const std::vector<std::string>& candidates);
int distance(std::string_view a, std::string_view b);
void writeHelp(Writer& w, const std::vector<const Command*>& path);
void writeColumns(Writer& w, const std::vector<std::pair<std::string, std::string>>& rows);

// The global options every command accepts.
const std::vector<Flag>& globalFlags();

// The command tree, built afresh in the current language.
std::shared_ptr<Command> tree();

// Tables built once per process.
// Rank of each agent-policy value: "deny" 0, "ask" and "" 1, "allow" 2; -1 for others.
int policyRank(std::string_view v);
// "&", "<", ">" as markup entities, in one pass.
std::string escapeMarkup(std::string_view s);
// The command to use for a setting that has one of its own; "" for others.
std::string ownCommandOf(std::string_view key);

// The AI agent that runs this command line, from the agent variables; "" for none.
std::string detectAgent(const std::function<std::string(std::string_view)>& getenv);

// Text from outside (names, hosts, log lines) made harmless for a terminal: line breaks and
// tabs become blanks, other control characters caret notation ("^["), C1 controls and
// invalid bytes U+FFFD, so no escape sequence reaches the terminal.
std::string clean(std::string_view s);

}  // namespace zorel::cli
