// The local sockets agents and the command line reach the running application through:
// their paths, listening (a private socket, mode 0600 from its creation, that accepts only
// peers of our own user), accepting around the engine's Serve, and dialling.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "mcp/engine.h"

namespace zorel::mcp {

// A path this long or longer does not fit a socket address comfortably; such sockets go to
// the fallback folder instead.
inline constexpr size_t kMaxSocketPath = 100;

// "mcp.sock" in the data directory, or "zorel-<uid>-mcp.sock" in the fallback folder when
// that path would be kMaxSocketPath bytes or longer.
std::string mcpSocketIn(const std::string& dataDir);
// "cli.sock" in dir, or "zorel-<uid>-<first 4 bytes of SHA-256(key) in hex>-cli.sock" in
// the fallback folder. The application passes the data directory as both.
std::string cliSocketIn(const std::string& dir, const std::string& key);
// Older locations of the sockets; on Linux they are the current ones, so both are empty.
std::string olderMCPSocket(const std::string& dataDir);
std::string olderCLISocket(const std::string& dataDir);

// The folder for sockets whose data-directory path is too long: $XDG_RUNTIME_DIR when set
// (the session's private folder), else "zorel-<uid>" under $TMPDIR (or /tmp), a folder of
// our own with mode 0700. Listen checks that it is ours before using it.
std::string socketFallbackDir();

// A connected socket as the engine's stream (the descriptor is not owned).
class SocketStream : public Stream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  zorel::Result<size_t> Read(char* buf, size_t n) override;
  Status Write(std::string_view data) override;
  void CloseRead() override;
  void Abort() override;

 private:
  int fd_;
};

class Listener {
 public:
  Listener(int fd, std::string path, dev_t dev, ino_t ino) : fd_(fd), path_(std::move(path)), dev_(dev), ino_(ino) {}
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Stops listening and removes the socket file (when it still is ours). Safe to call twice.
  void Close();

 private:
  int fd_;
  std::string path_;
  dev_t dev_;
  ino_t ino_;
};

// Listens on a unix socket path. Fails with "mcp: another instance is listening" when
// something answers there; otherwise makes the folder (0700, and it must be ours), replaces a
// stale socket file and listens with the file created as 0600.
zorel::Result<std::unique_ptr<Listener>> Listen(const std::string& path);

// Serves the connections of a listener with the server until the context ends or the
// listener is closed: each connection of our own user is served by Serve in a task of its
// own, others are refused. At the end the listener is closed (the socket file goes), every
// open connection is shut, and Accept returns once their tasks have finished.
void Accept(const Context& ctx, const Server& srv, Listener& listener);

// Connects to a unix socket within the time limit. The descriptor is the caller's to close.
zorel::Result<int> Dial(const std::string& path, Duration timeout);
// Dial, and refuse a socket whose listening process is not of our own user.
zorel::Result<int> DialOwn(const std::string& path, Duration timeout);

// The user id of a connected unix socket's peer.
zorel::Result<uid_t> PeerUid(int fd);

}  // namespace zorel::mcp
