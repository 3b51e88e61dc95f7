// The core's handover across an update restart, as the controller takes part in it: the old
// version leaves its core running (handOver), the new one adopts it (takeOverCore), and the
// detached guard stops it on the user's word when no new version came (runHandoverGuard).
#include "app/handover.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/daemon.h"
#include "base/files.h"
#include "base/log.h"
#include "base/time.h"
#include "handover/handover.h"
#include "platform/updater.h"
#include "tun/tun.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

std::string& GuardProgram() {
  static std::string p;
  return p;
}

std::function<std::string()>& IDSource() {
  static std::function<std::string()> f;
  return f;
}

// How long the guard waits for the new version; tests shorten it with ZOREL_HANDOVER_WAIT_MS.
Duration GuardWait() {
  if (const char* v = std::getenv("ZOREL_HANDOVER_WAIT_MS"); v && *v) {
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return 30s;
}

class HandoverSlot : public Updater {
 public:
  HandoverSlot(App& a, std::shared_ptr<Updater> inner) : a_(a), inner_(std::move(inner)) {}

  void setNotify(std::function<void()> fn) override { inner_->setNotify(std::move(fn)); }
  void loop(const Context& ctx) override { inner_->loop(ctx); }
  void quit(const Context& ctx) override { inner_->quit(ctx); }
  Json view() override { return inner_->view(); }
  Json info() override { return inner_->info(); }
  Status checkNow() override { return inner_->checkNow(); }
  void startDownload() override { inner_->startDownload(); }
  void cancelDownload() override { inner_->cancelDownload(); }
  void restart() override { inner_->restart(); }
  void dismiss() override { inner_->dismiss(); }
  void loadOutcome() override { inner_->loadOutcome(); }

  void takeOverCore() override {
    auto h = handover::claimHandover(a_.dataDir());
    if (!h) return;
    bool took = false;
    if (h->Bin == a_.core().BinPath()) {
      std::string version = tun::Version(h->Bin);
      if (!version.empty()) took = a_.core().TakeOver(h->PID, version);
    }
    Duration ago{};
    if (auto at = ParseRFC3339(h->At)) ago = std::chrono::round<std::chrono::seconds>(std::chrono::system_clock::now() - *at);
    Logf("handover: core %d (%s) left %s ago, taken over: %s", h->PID, h->Bin, DurationString(ago), took ? "true" : "false");
  }

  bool handOver() override {
    if (a_.headless()) return false;
    core::Status cs = a_.core().Status();
    if (cs.state != core::kRunning || cs.pid <= 1) return false;
    const std::string& dir = a_.dataDir();
    // Without an id no next version could claim the core and the guard would end at once:
    // a core left so would run on unwatched. The quit stops it as usual instead.
    std::string id = IDSource() ? IDSource()() : handover::randomID();
    if (id.empty()) {
      Logf("handover: no random id for the handover; stopping the core instead");
      return false;
    }
    handover::dropClaims(dir);
    handover::Handover h{static_cast<int>(cs.pid), a_.core().BinPath(),
                         FormatRFC3339Nano(std::chrono::system_clock::now()), id};
    if (auto st = handover::writeHandover(dir, h); !st) {
      Logf("handover: %s", st.error().message());
      return false;
    }
    int let = a_.core().Detach();
    if (let != h.PID) {
      ::unlink(JoinPath(dir, handover::kFile).c_str());
      if (let == 0) return false;
      h.PID = let;
      if (auto st = handover::writeHandover(dir, h); !st) Logf("handover: %s", st.error().message());
    }
    a_.releaseMonitor();
    std::string exe = GuardProgram().empty() ? platform::selfExecutable() : GuardProgram();
    if (auto st = handover::startGuard(exe, dir); !st) Logf("handover: no guard: %s", st.error().message());
    Logf("handover: left core %d running for the next version", h.PID);
    return true;
  }

 private:
  App& a_;
  std::shared_ptr<Updater> inner_;
};

}  // namespace

std::shared_ptr<Updater> makeHandover(App& a, std::shared_ptr<Updater> inner) {
  return std::make_shared<HandoverSlot>(a, std::move(inner));
}

void setGuardProgram(std::string exe) { GuardProgram() = std::move(exe); }

void setHandoverIDSource(std::function<std::string()> fn) { IDSource() = std::move(fn); }

Result<bool> endLeftCore(AppDeps deps, int pid) {
  auto built = App::newApp(std::move(deps));
  if (!built) return Fail(built.error());
  std::unique_ptr<App> a = std::move(*built);
  a->setHeadless();
  a->core().OnStatus = nullptr;
  if (!a->core().TakeOver(pid, "")) Logf("handover: core %d did not answer; ending it by its pid", pid);
  a->shutdown();
  Logf("handover: core %d ended on the user's word", pid);
  // A quit step given up on (a stuck gateway or proxy step) still runs on its own thread and
  // uses the controller: it is kept, not destroyed under that step.
  if (!releaseApp(a, "handover")) {
    (void)a.release();
    return false;
  }
  return true;
}

Status runHandoverGuard(const std::string& dataDir) {
  if (!handover::guardWatch(dataDir, GuardWait(), 250ms)) return Ok();
  auto [yes, err] = handover::askStopLeftCore();
  if (!err) Logf("handover: %s", err.error().message());
  if (!yes || running(dataDir)) return Ok();
  auto h = handover::claimHandover(dataDir);
  if (!h) return Ok();
  auto released = endLeftCore(AppDeps{.dataDir = dataDir}, h->PID);
  if (!released) return Fail(released.error());
  if (!*released) {
    // What still runs may use the kept controller: the guard ends here, before the process's
    // own teardown could free what that step uses.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return Ok();
}

}  // namespace zorel::app
