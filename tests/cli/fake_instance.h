// A stand-in for the running instance's command-line socket: a unix socket in a temporary
// folder that answers JSON-RPC lines the way the instance does.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "testing/testing.h"

namespace zorel::cli::testing {

// How a tool answers: the JSON-RPC "result" for the call, or, with rpcError set, a JSON-RPC
// error with that message. hang: the answer never comes.
struct Reply {
  Json result;
  std::string rpcError;
  bool hang = false;
  bool drop = false;  // the connection is closed instead of answering
  Json rawError;      // when set, sent as the JSON-RPC "error" member as it is (malformed answers)
};

// A tool result holding an object (as text and as structured content).
inline Reply Object(const Json& obj) {
  return {Json{{"content", Json::array({Json{{"type", "text"}, {"text", DumpJson(obj)}}})}, {"structuredContent", obj}}, "", false, false};
}
// A tool result holding a sentence.
inline Reply Text(const std::string& s) {
  return {Json{{"content", Json::array({Json{{"type", "text"}, {"text", s}}})}}, "", false, false};
}
// A failed tool.
inline Reply ToolError(const std::string& s) {
  Json content = s.empty() ? Json::array() : Json::array({Json{{"type", "text"}, {"text", s}}});
  return {Json{{"content", content}, {"isError", true}}, "", false, false};
}

class FakeInstance {
 public:
  using Tool = std::function<Reply(const Json& args)>;

  FakeInstance() : FakeInstance("") {}
  // Listens at the given path (a socket in its own temporary folder when empty).
  explicit FakeInstance(std::string socketPath) {
    path_ = socketPath.empty() ? tmp_ / "cli.sock" : socketPath;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 16) != 0) std::abort();
    if (::pipe(wake_) != 0) std::abort();
    th_ = std::thread([this] { Serve(); });
  }
  ~FakeInstance() {
    stop_ = true;
    if (::write(wake_[1], "x", 1) != 1) std::abort();
    th_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  const std::string& path() const { return path_; }
  void On(const std::string& tool, Tool t) {
    std::lock_guard lock(mu_);
    tools_[tool] = std::move(t);
  }
  void On(const std::string& tool, Reply r) {
    On(tool, [r](const Json&) { return r; });
  }
  // Lines sent before every answer (notifications, stale answers, junk).
  // The version the instance names at initialize (none by default).
  void ServerVersion(std::string v) {
    std::lock_guard lock(mu_);
    version_ = std::move(v);
  }
  void Noise(std::vector<std::string> lines) {
    std::lock_guard lock(mu_);
    noise_ = std::move(lines);
  }

  // Every request received, in order.
  std::vector<Json> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The tool calls received: name and arguments.
  std::vector<std::pair<std::string, Json>> Calls() const {
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& r : Requests())
      if (r.value("method", "") == "tools/call") out.emplace_back(r["params"]["name"].get<std::string>(), r["params"]["arguments"]);
    return out;
  }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || stop_) break;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      connections_++;
      Handle(c);
      ::close(c);
    }
  }

  void Send(int c, const std::string& line) {
    std::string l = line + "\n";
    ::send(c, l.data(), l.size(), MSG_NOSIGNAL);
  }

  void Handle(int c) {
    std::string buf;
    for (;;) {
      pollfd p[2] = {{c, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || stop_) return;
      char chunk[4096];
      ssize_t n = ::read(c, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        auto req = ParseJson(line);
        if (!req) return;
        std::vector<std::string> noise;
        Tool tool;
        std::string method = req->value("method", "");
        std::string name = method == "tools/call" ? (*req)["params"].value("name", "") : "";
        {
          std::lock_guard lock(mu_);
          requests_.push_back(*req);
          noise = noise_;
          if (auto it = tools_.find(name); it != tools_.end()) tool = it->second;
        }
        Json answer = {{"jsonrpc", "2.0"}, {"id", (*req)["id"]}};
        if (method == "initialize") {
          answer["result"] = Json{{"protocolVersion", "2025-06-18"}};
          std::string version;
          {
            std::lock_guard lock(mu_);
            version = version_;
          }
          if (!version.empty()) answer["result"]["serverInfo"] = Json{{"name", "zorel"}, {"version", version}};
        } else if (!tool) {
          answer["error"] = Json{{"code", -32602}, {"message", "unknown tool: " + name}};
        } else {
          Reply r = tool((*req)["params"].value("arguments", Json::object()));
          if (r.drop) return;
          if (r.hang) {
            // keep the connection open without answering until the test ends or the client leaves
            for (;;) {
              pollfd q[2] = {{c, POLLIN, 0}, {wake_[0], POLLIN, 0}};
              if (::poll(q, 2, -1) <= 0 || stop_ || (q[0].revents & (POLLIN | POLLHUP))) return;
            }
          }
          if (!r.rawError.is_null()) answer["error"] = r.rawError;
          else if (!r.rpcError.empty()) answer["error"] = Json{{"code", -32603}, {"message", r.rpcError}};
          else answer["result"] = r.result;
        }
        for (const auto& l : noise) Send(c, l);
        Send(c, DumpJson(answer, -1));
      }
    }
  }

  zorel::testing::TempDir tmp_;
  std::string path_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::map<std::string, Tool> tools_;
  std::vector<std::string> noise_;
  std::string version_;
  std::vector<Json> requests_;
  std::thread th_;
};

}  // namespace zorel::cli::testing
