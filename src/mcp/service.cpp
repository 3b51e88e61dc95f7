/*
 * Runs a server on a local socket in a background thread. Start ends any earlier run, then waits
 * until the new thread has either a listener or an error; Stop cancels the context and joins the
 * thread.
 */
#include "mcp/service.h"

#include <unistd.h>

#include <future>

#include "base/log.h"
#include "mcp/socket.h"

namespace zorel::mcp {

void dropOlderSocket(const std::string& path) {
  if (path.empty()) return;
  // An answer means another process still serves there, so only the probe is closed and the file
  // stays.
  if (auto fd = Dial(path, std::chrono::seconds(1)); fd) {
    ::close(*fd);
    return;
  }
  ::unlink(path.c_str());
}

void SocketService::Start(const std::string& path, std::shared_ptr<const Server> srv, const Context& parent,
                          const std::string& older) {
  Stop();
  path_ = path;
  srv_ = srv;
  ctx_ = Context::WithCancel(parent);
  // The state is settled before Start returns, so callers see at once whether it serves.
  std::promise<void> settled;
  // Taken before the promise is moved into the task.
  auto ready = settled.get_future();
  task_ = std::jthread([this, path, srv, older, ctx = ctx_, settled = std::move(settled)]() mutable {
    dropOlderSocket(older);
    auto listener = Listen(path);
    {
      std::lock_guard lock(mu_);
      state_ = listener ? "" : listener.error().message();
    }
    if (!listener) Logf("%s: %s", area_, listener.error().message());
    settled.set_value();
    if (!listener) return;
    Accept(ctx, *srv, **listener);
  });
  ready.wait();
}

void SocketService::Stop() {
  // Cancel comes before the join, which would otherwise wait on a running Accept.
  ctx_.Cancel();
  if (task_.joinable()) task_.join();
}

std::optional<std::string> SocketService::State() const {
  std::lock_guard lock(mu_);
  return state_;
}

}  // namespace zorel::mcp
