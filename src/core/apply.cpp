#include <stdlib.h>
#include <unistd.h>

#include <re2/re2.h>

#include <cstdio>

#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/manager.h"
#include "i18n/i18n.h"

namespace zorel::core {

namespace {

using i18n::T;

constexpr Duration kLoadingWindow = 120s;

// A double-quoted text with backslash escapes, as Go writes string literals.
std::optional<std::string> Unquote(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < q.size(); i++) {
    char c = q[i];
    if (c == '"' || c == '\n') return std::nullopt;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= q.size()) return std::nullopt;
    char e = q[i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x':
      case 'u':
      case 'U': {
        size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        if (i + n >= q.size()) return std::nullopt;
        uint32_t v = 0;
        for (size_t k = 1; k <= n; k++) {
          int h = hex(q[i + k]);
          if (h < 0) return std::nullopt;
          v = v * 16 + static_cast<uint32_t>(h);
        }
        i += n;
        if (e == 'x') out += static_cast<char>(v);
        else if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return std::nullopt;
        else AppendRune(out, v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          if (i + 2 >= q.size()) return std::nullopt;
          uint32_t v = 0;
          for (size_t k = 0; k < 3; k++) {
            char d = q[i + k];
            if (d < '0' || d > '7') return std::nullopt;
            v = v * 8 + static_cast<uint32_t>(d - '0');
          }
          if (v > 255) return std::nullopt;
          out += static_cast<char>(v);
          i += 2;
          break;
        }
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// The core's own messages in a check's output: every level=error or level=fatal msg, one a
// line; without any, the last 3 lines of the output.
std::string CoreMessages(std::string_view output) {
  static const RE2 re(R"re(level=(error|fatal) msg=("(?:[^"\\]|\\.)*"))re");
  std::string out;
  re2::StringPiece input(output.data(), output.size());
  std::string level, quoted;
  while (RE2::FindAndConsume(&input, re, &level, &quoted)) {
    auto text = Unquote(quoted);
    if (!text) continue;
    if (!out.empty()) out += "\n";
    out += *text;
  }
  if (!out.empty()) return out;
  std::string trimmed(TrimAsciiSpace(output));
  if (trimmed.empty()) return "";
  std::vector<std::string> lines;
  size_t i = 0;
  while (i <= trimmed.size()) {
    size_t j = trimmed.find('\n', i);
    if (j == std::string::npos) j = trimmed.size();
    lines.push_back(trimmed.substr(i, j - i));
    i = j + 1;
  }
  size_t from = lines.size() > 3 ? lines.size() - 3 : 0;
  for (size_t k = from; k < lines.size(); k++) {
    if (!out.empty()) out += "\n";
    out += lines[k];
  }
  return out;
}

zorel::Status Manager::Test(const std::string& file) {
  RunOptions opt;
  opt.argv = {BinPath(), "-t", "-d", dir_, "-f", file};
  opt.timeout = limits.check;
  opt.ctx = &closing_;
  opt.dir = dir_;
  opt.env = CoreEnv();
  // Both streams in one, so that the last lines are the last the core printed.
  opt.joinErr = true;
  auto r = RunCommand(opt);
  if (closing_.Done()) return std::unexpected(Error("the core manager is closed", 0, kKindClosed));
  std::string detail;
  if (!r) {
    detail = r.error().message();
  } else {
    if (r->Ok()) return Ok();
    detail = CoreMessages(r->out + r->err);
    if (detail.empty())
      detail = r->timedOut ? std::string(T("内核 30 秒内没有给出结果", "The core gave no answer within 30 seconds"))
                           : r->Describe(limits.check);
  }
  return Fail(Sprintf(T("配置检查失败: %s", "The config check failed: %s"), detail));
}

zorel::Status Manager::Check(std::string_view yaml) {
  // every check has a file of its own, so checks running side by side never share one
  std::string tmpl = path("config.check.XXXXXX.yaml");
  int fd = ::mkstemps(tmpl.data(), 5);
  if (fd < 0) return std::unexpected(Error::FromErrno("create " + path("config.check.yaml")));
  const char* p = yaml.data();
  size_t left = yaml.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error e = Error::FromErrno("write " + tmpl);
      ::close(fd);
      ::unlink(tmpl.c_str());
      return std::unexpected(e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  auto r = Test(tmpl);
  ::unlink(tmpl.c_str());
  return r;
}

void Manager::record(std::optional<std::string> yaml) {
  std::lock_guard lock(mu_);
  loaded_ = std::move(yaml);
  if (loaded_) {
    loading_ = false;
    loadingUntil_.reset();
  }
}

bool Manager::loadingLocked() {
  if (loading_ && loadingUntil_ && std::chrono::steady_clock::now() > *loadingUntil_) {
    loading_ = false;
    loadingUntil_.reset();
  }
  return loading_;
}

bool Manager::Loading() {
  std::lock_guard lock(mu_);
  return loadingLocked();
}

bool Manager::Loaded(std::string_view yaml) {
  std::lock_guard lock(mu_);
  if (!client_ || !loaded_ || loadingLocked()) return false;
  if (!listenErr_.empty() || !tunErr_.empty()) return false;
  return *loaded_ == yaml;
}

ApplyTiming Manager::Timing() const {
  std::lock_guard lock(mu_);
  return timing_;
}

zorel::Status Manager::Apply(std::string_view yaml) {
  std::lock_guard apply(applyMu_);
  ApplyTiming t;
  struct Store {
    Manager* m;
    ApplyTiming* t;
    ~Store() {
      std::lock_guard lock(m->mu_);
      m->timing_ = *t;
    }
  } store{this, &t};
  auto since = [](SteadyTime t0) { return std::chrono::steady_clock::now() - t0; };

  std::string next = path("config.next.yaml"), config = ConfigPath();
  if (auto s = WriteFileAtomic(next, yaml); !s) return s;
  auto client = Client();
  if (!client) {
    // a missing executable is a failed start, not a refused configuration
    if (auto e = missingBin()) return std::unexpected(*e);
    auto t0 = std::chrono::steady_clock::now();
    auto c = Test(next);
    t.Check = since(t0);
    if (!c) return c;
    if (::rename(next.c_str(), config.c_str()) != 0) return std::unexpected(Error::FromErrno("rename " + next));
    {
      std::lock_guard lock(mu_);
      loading_ = false;
      loadingUntil_.reset();
    }
    t0 = std::chrono::steady_clock::now();
    auto s = start();
    t.Start = since(t0);
    if (!s) return s;
    record(std::string(yaml));
    return Ok();
  }

  bool moved;
  {
    std::lock_guard lock(mu_);
    moved = endpointLocked() != startedEndpoint_;
  }
  if (moved) {
    // The core opens its controller (address, socket, secret) only when it starts and
    // keeps it across reloads: a new endpoint takes a restart. The old core and its
    // client stay until the new configuration has passed the check.
    auto t0 = std::chrono::steady_clock::now();
    auto c = Test(next);
    t.Check = since(t0);
    if (!c) return c;
    if (::rename(next.c_str(), config.c_str()) != 0) return std::unexpected(Error::FromErrno("rename " + next));
    Logf("core: the controller endpoint changed, restarting the core");
    Stop();
    {
      std::lock_guard lock(mu_);
      if (cmd_) return std::unexpected(StartError(Error(T("内核没有停下来", "The core did not stop"))));
      loading_ = false;
      loadingUntil_.reset();
    }
    t0 = std::chrono::steady_clock::now();
    auto s = start();
    t.Start = since(t0);
    if (!s) return s;
    record(std::string(yaml));
    return Ok();
  }

  std::string prevListen = ListenError();
  clearErrors();
  Context ctx = Context::WithTimeout(closing_, limits.reload);
  auto t0 = std::chrono::steady_clock::now();
  auto r = (*client)->Reload(ctx, next);
  t.Reload = since(t0);
  bool alive = false;
  if (!r) {
    t0 = std::chrono::steady_clock::now();
    auto c = Test(next);
    t.Check = since(t0);
    if (!c) {
      setListenErr(prevListen);
      return c;
    }
    if (mihomo::IsTimeout(r.error())) {
      Context probe = Context::WithTimeout(Context::Background(), 3s);
      alive = (*client)->Version(probe).has_value();
    }
  }
  if (::rename(next.c_str(), config.c_str()) != 0) return std::unexpected(Error::FromErrno("rename " + next));
  {
    std::lock_guard lock(mu_);
    loading_ = alive;
    if (alive) loadingUntil_ = std::chrono::steady_clock::now() + kLoadingWindow;
    else loadingUntil_.reset();
  }
  if (r) {
    record(std::string(yaml));
    return Ok();
  }
  record(std::nullopt);
  if (alive) {
    // The core still answers and is loading the new configuration: no refusal. The loading
    // window tells the outcome; the configuration stays the one in force.
    Logf("core: the core didn't finish loading the config within %s and is still loading: %s",
         DurationString(limits.reload), r.error().message());
    return Ok();
  }
  return r;
}

}  // namespace zorel::core
