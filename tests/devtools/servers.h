// Real servers for the checks, each on loopback and owned by the test: the stand-in core,
// tinyproxy, microsocks, sshd, and git's http-backend behind a small web server.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/strings.h"
#include "testing/local_server.h"
#include "testing/testing.h"

// Declared here so that Child can hand this process's own environment to posix_spawn; a started
// program therefore sees the variables in force when it is spawned.
extern char** environ;

namespace zorel::devtools::test {

// Tells whether something listens on a loopback TCP port by making one connection and closing it
// unused. The server sees a client that sends nothing, and a closed port refuses at once, so
// polling costs little.
inline bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A program run for the length of a test, its output in a log file; killed at the end.
class Child {
 public:
  // argv[0] has to be a path, as from need(), because posix_spawn does not search PATH. The list
  // is taken by value since the spawn call wants writable char pointers.
  Child(std::vector<std::string> argv, const std::string& log) : log_(log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order, so stdout must already be the log here. Sharing one descriptor
    // also gives stderr the same file offset, and neither stream overwrites the other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args;
    // These pointers lead into argv's own strings, which stay unchanged until the spawn call
    // returns; the null entry ends the array.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // A failed spawn leaves -1, which started() reports as false and the destructor skips.
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() {
    // kill() with 0 or -1 would signal a whole group or every process within reach, so a child
    // that never started must stop here. Otherwise the waitpid that follows reaps the killed
    // process and leaves no zombie.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  // A copy would hold the same pid and kill and reap it a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  // Reads the file afresh on each call, so a failing check can print what the program has written
  // so far; an unreadable log gives an empty string.
  std::string log() const {
    auto r = ReadFile(log_);
    return r ? *r : std::string();
  }
  // Waits until the port accepts connections.
  bool listening(int port) const {
    return zorel::testing::Eventually([&] { return accepts(port); }, std::chrono::seconds(15));
  }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// Looks in the system folders before PATH, so a daemon in /usr/sbin is found even when the PATH of
// the test leaves that folder out.
inline std::string need(const std::string& program) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/bin"}) {
    std::string p = JoinPath(dir, program);
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return LookPath(program);
}

// The stand-in core with a mixed port, everything direct, and names mapped to loopback.
struct StandinCore {
  // Chosen by the member initializer, before the constructor body runs, so the configuration text
  // already has the number.
  int port = zorel::testing::FreePort();
  std::unique_ptr<Child> proc;
  StandinCore(const std::string& dir, const std::vector<std::string>& names) {
    std::string cfg = Sprintf("mixed-port: %d\nmode: direct\nlog-level: info\nhosts:\n", port);
    for (const auto& n : names) cfg += "  " + n + ": 127.0.0.1\n";
    zorel::testing::WriteFile(dir + "/config.yaml", cfg);
    // Started only after its configuration is on disk. The constructor does not wait for the port;
    // callers use proc->listening(port) first.
    proc = std::make_unique<Child>(
        std::vector<std::string>{zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-d", dir, "-f",
                                 dir + "/config.yaml"},
        dir + "/core.log");
  }
};

// git's smart HTTP server: http-backend run as CGI for each request.
class GitServer {
 public:
  explicit GitServer(std::string root) : root_(std::move(root)) {
    // Turns one web request into one run of the backend: the request line and headers become CGI
    // variables, the body becomes its input, and its output is split back into headers and body.
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      RunOptions r;
      r.argv = {"git", "http-backend"};
      std::string query;
      // PATH_INFO carries the path alone, so the query is cut from the raw target:
      // "/r/info/refs?service=git-upload-pack" gives "service=git-upload-pack", and no "?" gives
      // an empty string.
      if (size_t q = req.target.find('?'); q != std::string::npos) query = req.target.substr(q + 1);
      r.env = {"GIT_PROJECT_ROOT=" + root_,
               "GIT_HTTP_EXPORT_ALL=1",
               "REQUEST_METHOD=" + req.method,
               "PATH_INFO=" + req.path,
               "QUERY_STRING=" + query,
               "CONTENT_TYPE=" + req.get_header_value("Content-Type"),
               "CONTENT_LENGTH=" + std::to_string(req.body.size()),
               "GIT_PROTOCOL=" + req.get_header_value("Git-Protocol"),
               "REMOTE_ADDR=127.0.0.1"};
      r.input = req.body;
      r.timeout = std::chrono::seconds(20);
      auto out = RunCommand(r);
      if (!out) {
        res.status = 500;
        return;
      }
      std::string_view all = out->out;
      // A blank line ends the CGI headers, written with CRLF or with bare LF. The skip is the
      // length of the separator found, 4 or 2, so the body starts exactly after it; output with
      // neither is answered with 500.
      size_t split = all.find("\r\n\r\n");
      size_t skip = 4;
      if (split == std::string_view::npos) {
        split = all.find("\n\n");
        skip = 2;
      }
      if (split == std::string_view::npos) {
        res.status = 500;
        return;
      }
      std::string type = "text/plain";
      // Status and content type are pulled out because the library sets them in its own way; the
      // other headers pass through under their original spelling. "Status: 404 Not Found" becomes
      // 404, as atoi stops at the space.
      for (const auto& line : splitLinesCRLF(all.substr(0, split))) {
        size_t c = line.find(':');
        if (c == std::string::npos) continue;
        std::string k = AsciiLower(line.substr(0, c));
        std::string v(TrimAsciiSpace(std::string_view(line).substr(c + 1)));
        if (k == "status") res.status = std::atoi(v.c_str());
        else if (k == "content-type") type = v;
        else res.set_header(line.substr(0, c), v);
      }
      // The body is copied by length, so pack data with zero bytes survives.
      res.set_content(std::string(all.substr(split + skip)), type);
      // Counts only requests answered from the backend's output; the early 500 returns above skip
      // it. It is atomic because the handlers run on the server's threads while the test reads it.
      hits++;
    };
    srv_ = std::make_unique<zorel::testing::LocalServer>([&](httplib::Server& s) {
      s.Get(R"(/.*)", handle);
      s.Post(R"(/.*)", handle);
    });
  }
  int port() const { return srv_->port(); }
  std::atomic<int> hits{0};

 private:
  static std::vector<std::string> splitLinesCRLF(std::string_view s) {
    std::vector<std::string> out;
    for (auto& l : ::zorel::devtools::splitNL(s)) {
      // Splitting at LF leaves the CR of a CRLF line behind, which would otherwise end up in the
      // header value.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out.push_back(l);
    }
    return out;
  }
  std::string root_;
  // Declared after root_ and hits, so it is destroyed before the members its handlers use.
  std::unique_ptr<zorel::testing::LocalServer> srv_;
};

// A Docker engine stand-in on a unix socket: answers GET /info with the proxy it was given and
// the distribution endpoint with a status.
class FakeEngine {
 public:
  FakeEngine(const std::string& path, std::string proxy, int distStatus) : proxy_(std::move(proxy)), dist_(distStatus) {
    MakeDirs(DirName(path));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path is a short fixed array, 108 bytes on Linux with the ending zero, so the socket path
    // must fit in it.
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    // The thread starts once the socket is listening, so a client can connect as soon as the
    // constructor returns. Connections are served one at a time.
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string req;
        char buf[4096];
        // The request head may arrive in pieces, so reading goes on to the blank line; end of
        // input or an error stops it early. A body is not waited for.
        while (req.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          req.append(buf, static_cast<size_t>(n));
        }
        std::string body, status = "200 OK";
        if (req.starts_with("GET /info")) {
          body = "{\"ID\":\"x\",\"HttpProxy\":\"" + proxy_ + "\"}";
        } else if (dist_ == 200) {
          body = "{}";
        } else {
          // A distStatus of 404 gives the status line "HTTP/1.1 404 Error" with a JSON message as
          // body.
          status = std::to_string(dist_) + " Error";
          body = "{\"message\":\"no such image\"}";
        }
        std::string resp = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::write(c, resp.data(), resp.size());
        ::close(c);
      }
    });
  }
  // Closing a descriptor does not wake a thread blocked in accept(); on Linux the shutdown does.
  // accept() then fails, the loop returns, and join() can finish.
  ~FakeEngine() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

 private:
  std::string proxy_;
  int dist_;
  int fd_ = -1;
  std::thread thread_;
};

}  // namespace zorel::devtools::test
