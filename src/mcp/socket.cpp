/*
 * Carries the connections between processes of one user over Unix sockets: it picks the socket
 * path, dials it, listens on it and serves what arrives. Listen dials the path first to find a
 * running instance, and only then clears the path and binds it. Accept takes the resulting
 * Listener and runs until its context is cancelled, with one detached thread per connection. Both
 * ends compare the peer's user id with their own. On the way out Accept closes the listener, shuts
 * the open connections and waits for their threads.
 */
#include "mcp/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/sha.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"

namespace zorel::mcp {

// ---- Paths ----

std::string socketFallbackDir() {
  // A relative XDG_RUNTIME_DIR is ignored. The folder under TMPDIR or /tmp carries the user id, so
  // users who share that place get separate folders.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') return run;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  return JoinPath(base, Sprintf("zorel-%d", static_cast<int>(geteuid())));
}

std::string mcpSocketIn(const std::string& dataDir) {
  std::string p = JoinPath(dataDir, "mcp.sock");
  if (p.size() < kMaxSocketPath) return p;
  return JoinPath(socketFallbackDir(), Sprintf("zorel-%d-mcp.sock", static_cast<int>(geteuid())));
}

std::string cliSocketIn(const std::string& dir, const std::string& key) {
  std::string p = JoinPath(dir, "cli.sock");
  if (p.size() < kMaxSocketPath) return p;
  unsigned char sum[SHA256_DIGEST_LENGTH];
  // The first four bytes of the hash give eight hex digits, which keep different keys apart in the
  // one fallback folder. Both ends must pass the same key to arrive at the same path.
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), sum);
  std::string hex = Sprintf("%02x%02x%02x%02x", sum[0], sum[1], sum[2], sum[3]);
  return JoinPath(socketFallbackDir(), Sprintf("zorel-%d-%s-cli.sock", static_cast<int>(geteuid()), hex));
}

std::string olderMCPSocket(const std::string&) { return ""; }
std::string olderCLISocket(const std::string&) { return ""; }

namespace {

Status FillAddr(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A path that fills sun_path exactly is refused too, so at least one zero byte from the memset
  // ends it: with the 108 bytes Linux has, 107 is the longest.
  if (path.empty() || path.size() >= sizeof addr.sun_path)
    return Fail(Errorf("mcp: socket path too long: %s", path));
  std::memcpy(addr.sun_path, path.data(), path.size());
  return Ok();
}

// Makes the socket's folder, or checks it: it must be a folder of our own. The fallback
// folder lies in a place other users can write to, so it must also be a real folder (no
// link) that nobody else can enter.
Status PrepareDir(const std::string& dir) {
  const bool shared = dir == socketFallbackDir() && !std::getenv("XDG_RUNTIME_DIR");
  if (shared) {
    // A folder that already exists is no error here; the checks below decide whether it will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(Error::FromErrno("mcp: mkdir " + dir));
  } else if (auto st = MakeDirs(dir, 0700); !st) {
    return Fail(st.error().Wrap("mcp"));
  }
  struct stat st{};
  // lstat does not follow a link, so a link in place of the shared folder fails the S_ISDIR test.
  // Elsewhere stat lets the folder be reached through one.
  if ((shared ? ::lstat(dir.c_str(), &st) : ::stat(dir.c_str(), &st)) != 0)
    return Fail(Error::FromErrno("mcp: stat " + dir));
  if (!S_ISDIR(st.st_mode)) return Fail(Errorf("mcp: %s is not a folder", dir));
  if (st.st_uid != geteuid()) return Fail(Errorf("mcp: the folder %s belongs to another user", dir));
  // chmod follows links, so it may run only after the type and owner checks above.
  if (shared && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return Fail(Error::FromErrno("mcp: chmod " + dir));
  return Ok();
}

void SetBlocking(int fd, bool blocking) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return;
  ::fcntl(fd, F_SETFL, blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK));
}

}  // namespace

// ---- Streams ----

zorel::Result<size_t> SocketStream::Read(char* buf, size_t n) {
  // Returns 0 for the end of the input, so callers must not take 0 for "try again"; an interrupted
  // call is repeated here.
  for (;;) {
    ssize_t r = ::recv(fd_, buf, n, 0);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    // A connection shut from our side while reading ends like the end of the input.
    if (errno == ECONNRESET || errno == EBADF || errno == ENOTCONN) return size_t{0};
    return Fail(Error::FromErrno("mcp: read"));
  }
}

Status SocketStream::Write(std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the process.
    ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("mcp: write"));
    }
    data.remove_prefix(static_cast<size_t>(r));
  }
  return Ok();
}

// Ends a recv that another thread is blocked in, while writing still works. The descriptor stays
// open, so its number cannot be reused under that thread.
void SocketStream::CloseRead() { ::shutdown(fd_, SHUT_RD); }

void SocketStream::Abort() { ::shutdown(fd_, SHUT_RDWR); }

// ---- Dialling ----

zorel::Result<int> Dial(const std::string& path, Duration timeout) {
  sockaddr_un addr;
  if (auto st = FillAddr(path, addr); !st) return Fail(st.error());
  // Non-blocking, so that a full backlog shows as EAGAIN and the deadline holds; a blocking
  // connect would wait for as long as the backlog is full.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(Error::FromErrno("dial unix " + path + ": socket"));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    // A full backlog: try again until the time is up.
    if (err == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    ::close(fd);
    if (err == EAGAIN) return Fail(Error("dial unix " + path + ": i/o timeout", ETIMEDOUT, "timeout"));
    return Fail(Error::FromErrno("dial unix " + path + ": connect", err));
  }
  // SocketStream expects a blocking descriptor: its Read and Write would report EAGAIN as a
  // failure. The caller now owns fd and must close it.
  SetBlocking(fd, true);
  return fd;
}

zorel::Result<uid_t> PeerUid(int fd) {
  // The kernel recorded these credentials when the peer called connect or listen; the peer does
  // not send them itself.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return Fail(Error::FromErrno("SO_PEERCRED"));
  return cred.uid;
}

zorel::Result<int> DialOwn(const std::string& path, Duration timeout) {
  auto fd = Dial(path, timeout);
  if (!fd) return fd;
  auto uid = PeerUid(*fd);
  // An owner that cannot be read counts as a foreign one, and the connection is closed before
  // anything is written to it.
  if (!uid || *uid != geteuid()) {
    ::close(*fd);
    return Fail(Errorf("dial unix %s: the socket belongs to another user", path));
  }
  return fd;
}

// ---- Listening ----

Listener::~Listener() { Close(); }

void Listener::Close() {
  // Makes a second call harmless, as when Accept has closed the listener and the destructor runs
  // later.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // Remove the file only while it is still the one we made: a later instance may have
  // replaced it.
  struct stat st{};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

zorel::Result<std::unique_ptr<Listener>> Listen(const std::string& path) {
  // Must come before the unlink below, which would otherwise take the path from an instance that
  // still answers.
  if (auto probe = Dial(path, std::chrono::seconds(1)); probe) {
    ::close(*probe);
    return Fail("mcp: another instance is listening");
  }
  sockaddr_un addr;
  if (auto st = FillAddr(path, addr); !st) return Fail(st.error());
  if (auto st = PrepareDir(DirName(path)); !st) return Fail(st.error());
  struct stat old{};
  // bind fails on a path that exists, even if it is only a socket file left by an ended process.
  // lstat and unlink act on a link itself, not on its target.
  if (::lstat(path.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return Fail(Errorf("mcp: %s is a folder", path));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(Error::FromErrno("mcp: remove " + path));
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(Error::FromErrno("mcp: socket"));
  // The file bind creates takes the socket's own mode (less the umask), so it is private from
  // its first moment; changing the process-wide umask instead would race other threads.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return Fail(Error::FromErrno("mcp: chmod socket", err));
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(Error::FromErrno("mcp: listen unix " + path, err));
  }
  struct stat st{};
  // lstat records the device and inode by which Close later recognises this file.
  if (::lstat(path.c_str(), &st) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return Fail(Error::FromErrno("mcp: listen unix " + path, err));
  }
  // Tests the mode the file really got: 0600 & 077 is 0 and passes, while 0660 & 077 leaves 060
  // and is refused.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return Fail(Errorf("mcp: the socket %s is open to other users", path));
  }
  return std::make_unique<Listener>(fd, path, st.st_dev, st.st_ino);
}

// ---- Accepting ----

namespace {

// Shared by Accept, the cancellation callback and the connection threads through a shared_ptr, so
// the wake descriptor is closed only after the last of them lets go. mu guards open and tasks.
struct AcceptState {
  int wake = -1;
  std::mutex mu;
  std::condition_variable cv;
  std::set<int> open;
  int tasks = 0;
  bool closing = false;
  ~AcceptState() {
    if (wake >= 0) ::close(wake);
  }
  void Wake() const {
    // The counter is never read back, so the descriptor stays readable and a poll that starts
    // after the cancellation returns at once.
    uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
};

}  // namespace

// Returns only after every connection thread has finished with srv and the state. The threads hold
// srv by reference, so that wait is what keeps the reference valid.
void Accept(const Context& ctx, const Server& srv, Listener& listener) {
  auto state = std::make_shared<AcceptState>();
  state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ctx.OnCancel([state] { state->Wake(); });

  for (;;) {
    if (ctx.Done() || listener.fd() < 0) break;
    pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {state->wake, POLLIN, 0}};
    // The cancellation wakes the wait through the event descriptor; without one, look again
    // four times a second.
    int n = ::poll(fds, state->wake >= 0 ? 2 : 1, state->wake >= 0 ? -1 : 250);
    if (n < 0 && errno != EINTR) break;
    if (ctx.Done()) break;
    if (n <= 0 || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))) continue;
    if (fds[0].revents & POLLNVAL) break;
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) break;  // the listener is closed
      // When descriptors run out, for example, the connection stays pending and poll returns at
      // once; the pause below keeps the loop from spinning.
      if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto uid = PeerUid(fd);
    if (!uid || *uid != geteuid()) {
      Logf("mcp: refused a connection on %s from user %d", listener.path(), uid ? static_cast<int>(*uid) : -1);
      ::close(fd);
      continue;
    }
    {
      // Counted before the thread starts, so the final wait cannot see zero tasks while one is
      // about to run.
      std::lock_guard lock(state->mu);
      state->open.insert(fd);
      state->tasks++;
    }
    auto serve = [state, fd, &srv, ctx] {
      SocketStream stream(fd);
      (void)srv.Serve(ctx, stream);
      // Erasing and closing happen under one lock. Otherwise the shutdown loop at the end could
      // hit a number already reused for another descriptor.
      std::lock_guard lock(state->mu);
      state->open.erase(fd);
      ::close(fd);
      if (--state->tasks == 0) state->cv.notify_all();
    };
    try {
      std::thread(serve).detach();
    } catch (const std::system_error&) {
      // No thread was started, so its bookkeeping is undone here.
      std::lock_guard lock(state->mu);
      state->open.erase(fd);
      ::close(fd);
      if (--state->tasks == 0) state->cv.notify_all();
    }
  }

  // Closed before the wait, so no new client can connect while the old ones finish.
  listener.Close();
  std::unique_lock lock(state->mu);
  // Wakes threads blocked in a read. Only shutdown is used, because each thread closes its own
  // descriptor.
  for (int fd : state->open) ::shutdown(fd, SHUT_RDWR);
  // The wait releases mu, which the ending threads need for their last step.
  state->cv.wait(lock, [&] { return state->tasks == 0; });
}

}  // namespace zorel::mcp
