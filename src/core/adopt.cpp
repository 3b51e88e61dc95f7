#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "core/guard.h"
#include "core/manager.h"
#include "core/process.h"

namespace zorel::core {

int LiveCore(const std::string& pidFile) {
  auto data = ReadFile(pidFile);
  if (!data) return 0;
  std::string s = *data;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
  long pid = std::stol(s);
  if (pid <= 1 || pid > INT32_MAX) return 0;
  RunOptions opt;
  opt.argv = {"ps", "-p", std::to_string(pid), "-o", "comm="};
  opt.timeout = 5s;
  auto out = Output(opt);
  if (!out) return 0;
  if (out->find("mihomo") == std::string::npos) return 0;
  return static_cast<int>(pid);
}

int Left(const std::string& dir) { return LiveCore(JoinPath(dir, "mihomo.pid")); }

int Manager::Detach() {
  std::lock_guard lock(mu_);
  if (closed_ || !cmd_ || !client_ || status_.state != kRunning) return 0;
  int pid = cmd_->Pid();
  // The core outlives this program: its guard lets it go.
  if (guard_) guard_->Release();
  guard_.reset();
  closed_ = true;
  detached_ = true;
  if (cancel_) cancel_->Cancel();
  cmd_.reset();
  client_.reset();
  loaded_.reset();
  status_ = core::Status{};
  return pid;
}

bool Manager::TakeOver(int pid, const std::string& version) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || cmd_) return false;
  }
  if (pid < 2) return false;
  if (LiveCore(path("mihomo.pid")) != pid) return false;
  auto client = NewClient();
  Context ctx = Context::WithTimeout(Context::Background(), 3s);
  auto v = client->Version(ctx);
  if (!v) return false;
  auto global = client->HasProxy(ctx, "GLOBAL");
  if (!global || !*global) return false;
  if (!version.empty() && v->version != version) return false;
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
    loaded_.reset();
    loading_ = false;
    loadingUntil_.reset();
  }
  clearErrors();
  auto tail = std::make_shared<LogTail>(this, LogTail::EndOf(path("core.log")));
  return watch(std::make_shared<AdoptedProcess>(pid), tail, true).has_value();
}

}  // namespace zorel::core
