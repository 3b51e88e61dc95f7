#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "core/manager.h"
#include "core/process.h"
#include "i18n/i18n.h"

namespace zorel::core {

namespace {

constexpr size_t kRingLines = 1000;
constexpr int64_t kReadMax = 1 << 20;
constexpr int64_t kTruncateAt = 4 << 20;

const RE2& TunFailure() {
  static const RE2 re(R"re(Start TUN listening error: (.*?)"?\s*$)re");
  return re;
}
const RE2& TunUpLine() {
  static const RE2 re(R"re(\[TUN\] Tun adapter listening at)re");
  return re;
}
// A provider the core could not load, as its error line's message words it.
const RE2& ProviderFailure() {
  static const RE2 re(R"re(^initial proxy provider (\S+) error: (.+)$)re");
  return re;
}
const RE2& PortFailure() {
  static const RE2 re(
      R"re((?:Start (?:Mixed\(http\+socks\)|HTTP|SOCKS) server error|Listener zorel-port-\d+ listen err): listen \S+ \S*:(\d+): bind:)re");
  return re;
}

}  // namespace

// ---- ring ----

namespace {
// The subscriptions whose callback this thread is running (innermost last).
thread_local std::vector<const void*> inCallback;
}  // namespace

void LogRing::Add(const std::string& line) {
  std::vector<std::shared_ptr<Sub>> subs;
  {
    std::lock_guard lock(mu_);
    lines_.push_back(line);
    while (lines_.size() > kRingLines) lines_.pop_front();
    for (auto& [id, sub] : subs_) subs.push_back(sub);
  }
  // Called without the lock, so that a callback may read the ring or end its subscription;
  // an unsubscribe waits for the calls under way.
  for (auto& sub : subs) {
    {
      std::lock_guard lock(mu_);
      if (sub->gone) continue;
      sub->calls++;
    }
    inCallback.push_back(sub.get());
    sub->fn(line);
    inCallback.pop_back();
    std::lock_guard lock(mu_);
    sub->calls--;
    callEnded_.notify_all();
  }
}

std::vector<std::string> LogRing::Lines() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

std::string LogRing::Last(size_t n) const {
  std::lock_guard lock(mu_);
  std::string out;
  size_t from = lines_.size() > n ? lines_.size() - n : 0;
  for (size_t i = from; i < lines_.size(); i++) {
    if (!out.empty()) out += "\n";
    out += lines_[i];
  }
  return out;
}

std::function<void()> LogRing::Subscribe(std::function<void(const std::string&)> fn) {
  std::lock_guard lock(mu_);
  int id = next_++;
  auto sub = std::make_shared<Sub>();
  sub->fn = std::move(fn);
  subs_[id] = sub;
  return [this, id, weak = std::weak_ptr<Sub>(sub)] {
    auto sub = weak.lock();
    if (!sub) return;
    // This thread's own calls of the callback (an unsubscribe from inside it) can't end
    // while it waits here: only the others' are waited for.
    int own = static_cast<int>(std::count(inCallback.begin(), inCallback.end(), sub.get()));
    std::unique_lock lock(mu_);
    subs_.erase(id);
    sub->gone = true;
    callEnded_.wait(lock, [&] { return sub->calls <= own; });
  };
}

// ---- tail ----

LogTail::LogTail(Manager* m, int64_t offset) : m_(m), off_(offset) {}

int64_t LogTail::EndOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_size;
}

void LogTail::Read() {
  std::lock_guard lock(mu_);
  std::string file = m_->path("core.log");
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return;
  if (st.st_size < off_) {
    off_ = 0;
    rest_.clear();
  }
  if (st.st_size == off_) return;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  int64_t want = std::min<int64_t>(st.st_size - off_, kReadMax);
  std::string buf(static_cast<size_t>(want), '\0');
  ssize_t n = ::pread(fd, buf.data(), buf.size(), off_);
  if (n > 0) {
    off_ += n;
    rest_.append(buf.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (;;) {
      size_t nl = rest_.find('\n', start);
      if (nl == std::string::npos) break;
      std::string line = rest_.substr(start, nl - start);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      m_->takeLine(line);
      start = nl + 1;
    }
    rest_.erase(0, start);
  }
  if (off_ > kTruncateAt) {
    int rc;
    do {
      rc = ::truncate(file.c_str(), 0);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      off_ = 0;
      rest_.clear();
    }
  }
  ::close(fd);
}

// ---- error detection ----

void Manager::takeLine(const std::string& line) {
  logs_.Add(line);
  std::string port;
  if (RE2::PartialMatch(line, PortFailure(), &port))
    setListenErr(Sprintf(i18n::T("端口 %s 被其他程序占用或被系统保留，代理没有在监听。关掉那个程序后重启 Zorel，或换一个端口",
                                 "Port %s is taken by another program or reserved by the system, so the proxy isn't "
                                 "listening. Close that program and restart Zorel, or choose another port"),
                         port));
  std::string tun;
  if (RE2::PartialMatch(line, TunFailure(), &tun)) setTunErr(tun);
  else if (RE2::PartialMatch(line, TunUpLine())) setTunErr("");
  if (line.find("level=error") != std::string::npos && line.find("initial proxy provider") != std::string::npos) {
    std::string name, why;
    if (RE2::FullMatch(CoreMessages(line), ProviderFailure(), &name, &why)) setProviderErr(name, why);
  }
}

void Manager::setProviderErr(const std::string& name, const std::string& text) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    auto it = providerErrs_.find(name);
    if (it != providerErrs_.end() && it->second == text) return;
    // Bounded whatever the log holds: a configuration has a few providers, not thousands.
    if (it == providerErrs_.end() && providerErrs_.size() >= 256) return;
    providerErrs_[name] = text;
    hook = OnListenError;
  }
  if (hook) hook();
}

std::map<std::string, std::string> Manager::ProviderErrors() const {
  std::lock_guard lock(mu_);
  return providerErrs_;
}

void Manager::setListenErr(const std::string& text) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    if (listenErr_ == text) return;
    listenErr_ = text;
    hook = OnListenError;
  }
  if (hook) hook();
}

void Manager::setTunErr(const std::string& text) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    if (tunErr_ == text) return;
    tunErr_ = text;
    hook = OnListenError;
  }
  if (hook) hook();
}

void Manager::clearErrors() {
  setListenErr("");
  setTunErr("");
  bool had;
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    had = !providerErrs_.empty();
    providerErrs_.clear();
    hook = OnListenError;
  }
  if (had && hook) hook();
}

std::string Manager::ListenError() const {
  std::lock_guard lock(mu_);
  return listenErr_;
}

std::string Manager::TunError() const {
  std::lock_guard lock(mu_);
  return tunErr_;
}

std::vector<std::string> Manager::Logs() const { return logs_.Lines(); }

std::function<void()> Manager::Subscribe(std::function<void(const std::string&)> fn) {
  return logs_.Subscribe(std::move(fn));
}

std::pair<bool, bool> Manager::TunUp(const Context& ctx) {
  auto client = Client();
  if (!client) return {false, false};
  auto cfg = (*client)->Config(ctx);
  if (!cfg) return {false, false};
  return {cfg->tun.enable, true};
}

}  // namespace zorel::core
