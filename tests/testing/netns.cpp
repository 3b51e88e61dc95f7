#include "testing/netns.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorel::testing {

bool OnCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

bool Put(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

namespace {

pid_t Spawn(const std::vector<std::string>& argv, bool quiet) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (quiet) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

}  // namespace

int Sh(const std::vector<std::string>& argv) {
  pid_t pid = Spawn(argv, false);
  if (pid < 0) return -1;
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int Start(const std::vector<std::string>& argv) { return Spawn(argv, false); }

namespace {

// The child of InNetns and InMountns: new namespaces of the kinds in flags, a user namespace
// too when not root, then the body; its report goes back over a pipe.
NetnsResult InNamespaces(int flags, bool loopback, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {false, std::strerror(errno)};
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  // Nothing written before the fork is printed twice, and the child's own output (gtest's
  // failure lines among it) is out before it ends.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return {false, std::strerror(errno)};
  if (pid == 0) {
    ::close(fds[0]);
    auto report = [&](char tag, const std::string& text) {
      std::string m = std::string(1, tag) + text;
      std::fflush(stdout);
      std::fflush(stderr);
      (void)!::write(fds[1], m.data(), m.size());
      ::_exit(0);
    };
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) report('N', std::string("unshare: ") + std::strerror(errno));
    if (uid != 0) {
      Put("/proc/self/setgroups", "deny");
      if (!Put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !Put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        report('N', "user namespace maps refused");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      report('N', std::string("mount: ") + std::strerror(errno));
    if (loopback && Sh({"ip", "link", "set", "lo", "up"}) != 0) report('N', "ip link set lo up failed");
    std::string why = body();
    report('R', why);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (got.empty()) return {true, "the child ended without a report"};
  if (got[0] == 'N') return {false, got.substr(1)};
  return {true, got.substr(1)};
}

}  // namespace

NetnsResult InNetns(const std::function<std::string()>& body) {
  return InNamespaces(CLONE_NEWNET | CLONE_NEWNS, true, body);
}

NetnsResult InMountns(const std::function<void()>& body) {
  bool failedBefore = ::testing::Test::HasFailure();
  return InNamespaces(CLONE_NEWNS, false, [&]() -> std::string {
    body();
    return ::testing::Test::HasFailure() && !failedBefore ? "failed in the mount namespace (above)" : "";
  });
}

}  // namespace zorel::testing

namespace {
// No test locates an exit on the internet: the controllers and daemons the tests start fetch
// the trace page from a loopback port where nothing listens, unless a test names its own.
const bool kTraceOnLoopback = [] {
  ::setenv("ZOREL_TRACE_URL", "http://127.0.0.1:9/cdn-cgi/trace", 0);
  ::setenv("ZOREL_ASN_URL", "https://127.0.0.1:9/asn.mmdb", 0);
  return true;
}();
}  // namespace
