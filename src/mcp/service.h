// Running a server on a local socket in the background: the agent socket (serveMCP) and the
// command line's socket (startCLI) are each one SocketService.
//
//   mcp::SocketService agents("mcp");
//   agents.Start(mcp::mcpSocketIn(dataDir), std::make_shared<mcp::Server>(mcpServer()));
//   ...
//   agents.Stop();  // at quit: the socket file goes, connections close, tasks end
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/context.h"
#include "mcp/engine.h"

namespace zorel::mcp {

// Removes an older socket file that nothing answers on (an empty path does nothing).
void dropOlderSocket(const std::string& path);

class SocketService {
 public:
  // area starts the log lines ("mcp", "cli").
  explicit SocketService(std::string area) : area_(std::move(area)) {}
  ~SocketService() { Stop(); }
  SocketService(const SocketService&) = delete;
  SocketService& operator=(const SocketService&) = delete;

  // Listens on path and serves srv there in a background task until Stop (or the parent
  // context ends). A failure to listen is logged ("<area>: <error>") and kept as the state;
  // the application goes on without the socket. `older` is dropped first when nothing
  // answers on it. Starting again stops the earlier run first.
  void Start(const std::string& path, std::shared_ptr<const Server> srv, const Context& parent = Context::Background(),
             const std::string& older = "");
  // Cancels the run and waits for it: the listener closes, its file goes, connections close.
  void Stop();

  // nullopt before the first start; "" while serving; the listening error's message.
  std::optional<std::string> State() const;
  const std::string& Path() const { return path_; }

 private:
  std::string area_;
  std::string path_;
  Context ctx_;
  std::jthread task_;
  mutable std::mutex mu_;
  std::optional<std::string> state_;
  // Kept for the life of the service: a request left behind at Stop may still be inside it.
  std::shared_ptr<const Server> srv_;
};

}  // namespace zorel::mcp
