#include "handover/handover.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/process.h"
#include "core/manager.h"
#include "i18n/i18n.h"

namespace zorel::handover {

namespace {

constexpr size_t kMaxFile = 64 << 10;

std::string ClaimPath(const std::string& dataDir, const std::string& id) {
  return JoinPath(dataDir, "handover-" + id + ".claimed");
}

bool WellFormedID(std::string_view id) {
  if (id.size() != 26) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return false;
  return true;
}

// A regular file of this user that no one else may read or write.
bool Private(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string randomID() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  unsigned char raw[26];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  std::string out;
  for (unsigned char b : raw) out += kAlphabet[b & 31];
  return out;
}

std::optional<Handover> readHandoverFile(const std::string& path) {
  if (!Private(path)) return std::nullopt;
  auto data = ReadFile(path);
  if (!data || data->size() > kMaxFile) return std::nullopt;
  auto j = ParseJson(*data);
  if (!j || !j->is_object()) return std::nullopt;
  Handover h;
  try {
    const Json& o = *j;
    if (!o.contains("pid") || !o["pid"].is_number_integer()) return std::nullopt;
    h.PID = o["pid"].get<int>();
    if (o.contains("bin") && o["bin"].is_string()) h.Bin = o["bin"].get<std::string>();
    if (o.contains("at") && o["at"].is_string()) h.At = o["at"].get<std::string>();
    if (o.contains("id") && o["id"].is_string()) h.ID = o["id"].get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
  if (h.PID <= 1 || h.Bin.empty() || h.Bin.front() != '/' || !WellFormedID(h.ID)) return std::nullopt;
  return h;
}

std::optional<Handover> readHandover(const std::string& dataDir) { return readHandoverFile(JoinPath(dataDir, kFile)); }

Status writeHandover(const std::string& dataDir, const Handover& h) {
  Json j = Json::object();
  j["pid"] = h.PID;
  j["bin"] = h.Bin;
  j["at"] = h.At;
  j["id"] = h.ID;
  return WriteFileAtomic(JoinPath(dataDir, kFile), j.dump(), WriteOptions{.mode = 0600});
}

std::optional<Handover> pendingHandover(const std::string& dataDir) {
  auto h = readHandover(dataDir);
  if (!h || Exists(ClaimPath(dataDir, h->ID))) return std::nullopt;
  return h;
}

std::optional<Handover> claimHandover(const std::string& dataDir) {
  auto h = pendingHandover(dataDir);
  if (!h) return std::nullopt;
  int fd = ::open(ClaimPath(dataDir, h->ID).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  std::string file = JoinPath(dataDir, kFile);
  for (int i = 0; i < 20; i++) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return h;
}

void dropClaims(const std::string& dataDir) {
  DIR* d = ::opendir(dataDir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.starts_with("handover-") && name.ends_with(".claimed")) ::unlink(JoinPath(dataDir, std::string(name)).c_str());
  }
  ::closedir(d);
}

Status startGuard(const std::string& exe, const std::string& dataDir) {
  if (exe.empty() || exe.front() != '/') return Fail("handover: no program to start the guard with");
  // The guard's exec closes the report pipe; a failed exec writes its errno into it first.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Fail(std::string("handover: pipe: ") + std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Fail(std::string("handover: fork: ") + std::strerror(e));
  }
  if (pid == 0) {
    // The child starts a new session and forks again, so the guard is nobody's child here
    // and no terminal signal reaches it.
    ::close(report[0]);
    ::setsid();
    pid_t g = ::fork();
    if (g < 0) {
      int e = errno;
      (void)!::write(report[1], &e, sizeof e);
      ::_exit(1);
    }
    if (g != 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::signal(SIGPIPE, SIG_DFL);
    const char* argv[] = {exe.c_str(), "--data-dir", dataDir.c_str(), "handover-guard", nullptr};
    ::execv(exe.c_str(), const_cast<char* const*>(argv));
    int e = errno;
    (void)!::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  HoldChild(pid);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ReleaseChild(pid);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err))
    return Fail(std::string("handover: the guard could not be started: ") + std::strerror(err));
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return Fail("handover: the guard could not be started");
  return Ok();
}

bool guardWatch(const std::string& dataDir, Duration limit, Duration step) {
  std::string coreDir = JoinPath(dataDir, "core");
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto h = pendingHandover(dataDir);
    if (!h || core::Left(coreDir) != h->PID) return false;
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(step);
  }
}

StopTexts stopLeftCoreText() {
  return {std::string(i18n::T("Zorel 更新后没有重新打开，代理还在按更新前的配置运行。\n\n重新打开 Zorel 就能接着用。要停止代理并还原系统的网络设置吗？停止后流量不再经过代理。",
                              "Zorel did not reopen after updating, and the proxy is still running with the config it had.\n\n"
                              "Opening Zorel again picks it up. Stop the proxy and put the system's network settings back? "
                              "Traffic will then no longer go through the proxy.")),
          std::string(i18n::T("停止代理", "Stop the Proxy")), std::string(i18n::T("继续代理", "Keep It Running"))};
}

std::pair<bool, Status> askStopLeftCore() {
  StopTexts t = stopLeftCoreText();
  RunOptions o;
  o.timeout = std::chrono::hours(24);
  if (!LookPath("zenity").empty()) {
    o.argv = {"zenity", "--question", "--title", "Zorel", "--text", t.message, "--ok-label", t.yes,
              "--cancel-label", t.no, "--default-cancel", "--width", "440"};
  } else if (!LookPath("kdialog").empty()) {
    o.argv = {"kdialog", "--title", "Zorel", "--warningyesno", t.message, "--yes-label", t.yes, "--no-label", t.no};
  } else {
    return {false, Ok()};
  }
  auto r = RunCommand(o);
  if (!r) return {false, Fail(r.error())};
  return {r->exitCode == 0 && !r->timedOut, Ok()};
}

}  // namespace zorel::handover
