#include "mcp/bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/format.h"
#include "base/process.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "mcp/socket.h"

extern char** environ;

namespace zorel::mcp {

namespace {

// Writes all of p, waiting for room when fd is non-blocking. `wake`, when not -1, ends the
// wait early: the write is then abandoned as a clean stop.
Status WriteAll(int fd, const char* p, size_t n, bool socket, int wake = -1) {
  while (n > 0) {
    ssize_t w = socket ? ::send(fd, p, n, MSG_NOSIGNAL) : ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pf[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        if (::poll(pf, wake >= 0 ? 2 : 1, -1) > 0 && wake >= 0 && pf[1].revents) return Ok();
        continue;
      }
      return Fail(Error::FromErrno(socket ? "write to the app" : "write output"));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Ok();
}

// Input to the socket, on its own thread so that a full socket never stops the answers from
// flowing the other way. Ends at the input's end (shutting the socket's sending half so the
// server answers what it has and closes) or when `wake` becomes readable.
Status CopyIn(int in, int sock, int wake) {
  std::vector<char> buf(65536);
  for (;;) {
    pollfd fds[2] = {{in, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("poll"));
    }
    if (fds[1].revents) return Ok();
    if (!fds[0].revents) continue;
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(Error::FromErrno("read input"));
    }
    if (r == 0) {
      ::shutdown(sock, SHUT_WR);
      return Ok();
    }
    if (auto st = WriteAll(sock, buf.data(), static_cast<size_t>(r), true, wake); !st) return st;
  }
}

// The socket to the output until the server closes the connection.
Status CopyOut(int sock, int out) {
  std::vector<char> buf(65536);
  for (;;) {
    pollfd pf{sock, POLLIN, 0};
    if (::poll(&pf, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("poll"));
    }
    ssize_t r = ::recv(sock, buf.data(), buf.size(), 0);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ECONNRESET) return Ok();
      return Fail(Error::FromErrno("read from the app"));
    }
    if (r == 0) return Ok();  // the server has answered everything and closed
    if (auto st = WriteAll(out, buf.data(), static_cast<size_t>(r), false); !st) return st;
  }
}

// Copies both directions at once, each on its own, until the server closes the connection.
// A failing input ends the bridge at once with its error. Once the output copy has ended (the
// server closed, or the agent's output can't be written) nothing more can be delivered: the
// input copy is told to stop and the socket is shut, since a copy blocked in sending to a
// server that no longer reads (it stops reading a peer that doesn't take its answers) would
// otherwise never return. What that copy reports after the end is of no interest.
Status Copy(int sock, int in, int out) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return Fail(Error::FromErrno("pipe"));
  Status inSt = Ok();
  std::atomic<bool> outDone{false};
  std::thread inCopy([&] {
    Status st = CopyIn(in, sock, wake[0]);
    if (!st && outDone) st = Ok();
    inSt = st;
    // a failed input stops the other copy too: the server sees the end and the read ends
    if (!inSt) ::shutdown(sock, SHUT_RDWR);
  });
  Status outSt = CopyOut(sock, out);
  outDone = true;
  char one = 1;
  (void)!::write(wake[1], &one, 1);
  ::shutdown(sock, SHUT_RDWR);
  inCopy.join();
  ::close(wake[0]);
  ::close(wake[1]);
  if (!inSt) return inSt;
  return outSt;
}

}  // namespace

Status Bridge(const std::vector<std::string>& paths, int in, int out, const std::function<Status()>& start,
              const BridgeOptions& opt) {
  int sock = -1;
  Error kept("no socket to dial");
  for (size_t i = 0; i < paths.size() && sock < 0; i++) {
    auto fd = DialOwn(paths[i], opt.dialTimeout);
    if (fd) {
      sock = *fd;
    } else if (i == 0) {
      kept = fd.error();
    }
  }
  if (sock < 0 && start && !paths.empty()) {
    if (auto st = start(); !st) return Fail(Errorf("the app isn't running and couldn't be started: %w", st.error()));
    auto until = std::chrono::steady_clock::now() + opt.startWait;
    for (;;) {
      auto fd = DialOwn(paths[0], opt.retryDial);
      if (fd) {
        sock = *fd;
        break;
      }
      kept = fd.error();
      if (std::chrono::steady_clock::now() + opt.retryEvery >= until) break;
      std::this_thread::sleep_for(opt.retryEvery);
    }
  }
  if (sock < 0) return Fail(Errorf("the app isn't running (no %s): %w", Join(paths, ", "), kept));
  Status st = Copy(sock, in, out);
  ::close(sock);
  return st;
}

Status startOwnApp(const std::string& dataDir, const std::vector<std::string>& args) {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return Fail(Errorf("find our own program: %s", ec.message()));
  std::string exePath = exe.string();

  // Everything the children need is made before forking.
  std::vector<std::string> argvS = {exePath};
  argvS.insert(argvS.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvS) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envS;
  for (char** e = environ; e && *e; e++)
    if (dataDir.empty() || std::string_view(*e).substr(0, 15) != "ZOREL_DATA_DIR=") envS.emplace_back(*e);
  if (!dataDir.empty()) envS.push_back("ZOREL_DATA_DIR=" + dataDir);
  std::vector<char*> envp;
  for (auto& e : envS) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail(Error::FromErrno("start " + exePath));
  pid_t mid = ::fork();
  if (mid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Fail(Error::FromErrno("start " + exePath, err));
  }
  if (mid == 0) {
    // The middle child starts the program in a session of its own and leaves at once, so
    // the program is nobody's child here and needs no waiting for.
    ::close(report[0]);
    ::setsid();
    pid_t pid = ::fork();
    if (pid < 0) {
      int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(1);
    }
    if (pid == 0) {
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
      }
      ::execve(exePath.c_str(), argv.data(), envp.data());
      int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t r;
  while ((r = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (r == static_cast<ssize_t>(sizeof err)) return Fail(Error::FromErrno("start " + exePath, err));
  return Ok();
}

Status runMCPBridgeNoStart(const std::string& dataDir) {
  IgnoreSigpipe();
  std::vector<std::string> paths = {mcpSocketIn(dataDir)};
  if (auto older = olderMCPSocket(dataDir); !older.empty()) paths.push_back(older);
  bool any = false;
  for (const auto& p : paths) {
    if (auto fd = DialOwn(p, std::chrono::seconds(2))) {
      ::close(*fd);
      any = true;
      break;
    }
  }
  if (!any)
    return Fail(std::string(i18n::T("Zorel 没在运行：用 `zorel daemon` 启动，或打开应用。",
                                    "Zorel isn't running: start it with `zorel daemon`, or open the app.")));
  return Bridge(paths, 0, 1, nullptr);
}

Status runMCPBridge(const std::string& dataDir, const std::vector<std::string>& startArgs) {
  IgnoreSigpipe();
  std::vector<std::string> paths = {mcpSocketIn(dataDir)};
  if (auto older = olderMCPSocket(dataDir); !older.empty()) paths.push_back(older);
  return Bridge(paths, 0, 1, [&] { return startOwnApp(dataDir, startArgs); });
}

}  // namespace zorel::mcp
