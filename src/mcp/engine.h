// The MCP engine: JSON-RPC 2.0, one message a line, with the four methods initialize, ping,
// tools/list and tools/call (whose params may name the caller's language, "language": "en",
// for the tool to run in). It knows nothing of the application: the tools, the roles given
// to a session and the approval of changes come from whoever builds the Server.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace zorel::mcp {

// A JSON schema property of a type, with its description when given.
Json Prop(std::string_view type, std::string_view description = {});
// The rank of a log level for "at least this level" filters: info 1, warning 2, error 3,
// anything else 0.
int LevelRank(std::string_view level);

// One message is at most this many bytes (its line end not counted).
inline constexpr size_t kMaxMessage = 4194304;
// The line reader's buffer.
inline constexpr size_t kReadBuffer = 65536;
// Requests one connection may have running at once; past it, the connection is not read
// until one of them has answered.
inline constexpr int kMaxInFlight = 16;
// Bytes of answers one connection may have waiting for a slow reader before it is not read
// further.
inline constexpr size_t kMaxQueued = 4u << 20;
// An answer this large hands the memory its making took back to the system once sent.
inline constexpr size_t kLargeAnswer = 1u << 20;

// Request tasks alive in this process, over all connections (a task left behind by a
// connection that stopped still counts until its tool returns).
int RequestsRunning();

// The protocol versions we speak, newest first.
const std::vector<std::string>& ProtocolVersions();
inline constexpr std::string_view kLatestProtocol = "2025-11-25";

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// One connection's state (one per socket connection, one per HTTP session). The values the
// application keeps here hold true when set: "local", "unattended", "remote", "allowed".
class Session {
 public:
  std::optional<Json> Get(const std::string& key) const;
  void Set(const std::string& key, Json value);
  // Whether the value under key is the boolean true.
  bool Flag(const std::string& key) const;
  // The client's name as told at initialize, or "agent" when none was given.
  std::string Name() const;
  void SetClient(std::string name);

 private:
  mutable std::mutex mu_;
  std::string client_;
  std::map<std::string, Json> vals_;
};

// Name() of a session that may be absent.
std::string SessionName(const Session* s);

// What a tool's run gives back: a text, or a JSON value.
using ToolValue = std::variant<std::string, Json>;

// The answer of tools/call for a tool's value: a text gives one text content; any other value
// is written as indented JSON text, and an object also as structuredContent.
Json Result(const ToolValue& value);
// The answer of tools/call for a tool's error.
Json ErrorResult(std::string_view message);

// The kind of a JSON value as decoding errors name it ("null", "bool", "string", "number",
// "array", "object").
const char* KindName(const Json& v);

struct Tool {
  using RunFn = std::function<zorel::Result<ToolValue>(const Context& ctx, Session& sess, const Json& args)>;

  std::string Name;
  std::string Title;        // optional
  std::string Description;
  std::optional<Json> Input;  // inputSchema; none: an object without properties
  bool ReadOnly = false;
  bool Destructive = false;
  RunFn Run;
};

// A byte stream in both directions, as one connection is.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to n bytes; 0 at the end of the input.
  virtual zorel::Result<size_t> Read(char* buf, size_t n) = 0;
  // Writes all of data (one call per message, so that lines never interleave).
  virtual Status Write(std::string_view data) = 0;
  // Ends a Read blocked in another thread (the server shuts down). Must be safe to call from
  // any thread, more than once.
  virtual void CloseRead() {}
  // Ends the connection both ways, so that a Write blocked on a peer that reads nothing
  // returns. Same rules as CloseRead.
  virtual void Abort() { CloseRead(); }
};

// Reads one message a line from a stream: LF or CR LF ends a line, a last line without an
// end counts, empty lines are skipped, and a line over kMaxMessage is an error.
class LineReader {
 public:
  explicit LineReader(Stream& in) : in_(in), buf_(kReadBuffer) {}
  // The next message; nullopt at the end of the input.
  zorel::Result<std::optional<std::string>> Next();

 private:
  Stream& in_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

// A server held by a shared_ptr (as the socket and HTTP services hold theirs) is kept alive
// by every request it runs, so a request left behind when Serve gives up on it still finds its
// tool when it ends; one that is not must outlive its requests.
class Server : public std::enable_shared_from_this<Server> {
 public:
  std::string Name;
  std::string Title;
  std::string Version;
  std::string Instructions;
  std::vector<Tool> Tools;
  // Called at every initialize, after the client's name is stored, with the raw params.
  std::function<void(Session& sess, const Json& params)> OnInit;
  // How long Serve waits, once its context is cancelled, for the running requests (also
  // cancelled) to finish; past it they are left behind and their answers dropped.
  Duration StopWait = std::chrono::seconds(2);

  // Serves one connection until its input ends or the context is cancelled. Once its input
  // ends, it waits for the running requests to finish and answer, even when the peer has gone
  // entirely (their answers then go nowhere). A cancelled
  // context ends Serve within StopWait whatever the requests do; the requests left behind
  // hold the server (when shared) until they return.
  Status Serve(const Context& ctx, Stream& conn) const;

  // The method dispatcher: the result, or a JSON-RPC error (code, message).
  struct RpcError {
    int code = 0;
    std::string message;
  };
  std::variant<Json, RpcError> handle(const Context& ctx, Session& sess, const std::string& method,
                                      const Json& params) const;

  // The first tool with exactly this name, or nullptr.
  const Tool* find(std::string_view name) const;
};

// Runs a tool with crash protection: the tool's value, or its error ("internal error: %v"
// for a crash).
zorel::Result<ToolValue> run(const Context& ctx, Session& sess, const Json& args, const Tool& tool);

// The JSON text of a response. id is raw JSON text ("null" when absent).
std::string encodeResult(std::string_view id, const Json& result);
std::string encodeError(std::string_view id, int code, std::string_view message);

// The members of a JSON object text with their raw value texts, in the order written (keys
// decoded). Fails when the text is not one JSON object.
zorel::Result<std::vector<std::pair<std::string, std::string>>> RawMembers(std::string_view text);

// One message taken alone, as the HTTP transport gets them: a request (with its raw id), an
// answer to give at once (a parse error, an invalid request), the cancellation of a request,
// or nothing to do (another notification).
struct Incoming {
  enum class Kind { kRequest, kImmediate, kCancel, kNothing };
  Kind kind = Kind::kNothing;
  std::string id;  // the request's raw id; for kCancel, the id of the request to cancel
  std::string method;
  Json params;
  std::string line;  // kImmediate: the response
};
Incoming classify(std::string_view text);
// Runs a request and gives its response text, and whether that response is an error.
std::pair<std::string, bool> answer(const Server& srv, const Context& ctx, Session& sess, const Incoming& req);

}  // namespace zorel::mcp
