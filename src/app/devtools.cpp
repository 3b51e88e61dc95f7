// The controller's developer tools: detection and mirror probes on their cadence, plans,
// commits, checks and undo on request, the download sources, and the quit warning.
#include <cstdlib>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"

namespace zorel::app {

using namespace std::chrono_literals;

// Built afresh for each operation, so the port and the no-proxy list follow the settings and the
// overlay of that moment. The hook comes last and can therefore override what was filled in before
// it.
devtools::Options App::toolOptions() {
  devtools::Options o;
  o.Home = HomeDir();
  o.DataDir = dataDir_;
  o.Port = settings_->Get().MixedPort;
  o.NoProxy = svc_.dev->overlay().NoProxy;
  if (toolHook_) toolHook_(o);
  return o;
}

// Detection runs without toolsMu_, which is held just to swap the finished list in. toolsView
// therefore doesn't wait out a detection, which may take up to 20 seconds.
void App::refreshTools() {
  std::unique_lock run(toolsRun_, std::try_to_lock);
  if (!run.owns_lock()) return;  // the detection under way publishes a fresh list
  devtools::Options o = toolOptions();
  Context ctx = Context::WithTimeout(life_, 20s);
  auto list = devtools::Detect(ctx, o);
  ctx.Cancel();
  {
    std::lock_guard lock(toolsMu_);
    toolList_ = std::move(list);
  }
  emit();
}

std::vector<devtools::Tool> App::toolsView() {
  std::lock_guard lock(toolsMu_);
  return toolList_;
}

std::vector<devtools::Source> App::sourcesView() {
  std::lock_guard lock(toolsMu_);
  return sourceList_;
}

void App::redetectTools() {
  auto done = begin("tools-detect");
  refreshTools();
  done();
}

Result<devtools::Change> App::planTool(const std::string& id, const std::string& kind) {
  return devtools::Plan(id, kind, toolOptions());
}

// A failed commit returns before the list is detected again. A failed Colima restart comes after
// the write has been made, so the list is still refreshed and the restart's error is what the
// caller gets.
Status App::commitTool(const devtools::Change& c) {
  auto done = begin("tool:" + c.ID);
  devtools::Options o = toolOptions();
  if (auto s = devtools::Commit(c, o); !s) {
    done();
    return s;
  }
  Status result = Ok();
  if (c.ID == "dockerd") result = restartColima(o);
  refreshTools();
  done();
  return result;
}

Status App::changeTool(const std::string& id, const std::string& kind) {
  auto plan = planTool(id, kind);
  if (!plan) return std::unexpected(plan.error());
  return commitTool(*plan);
}

devtools::Check App::testTool(const std::string& id) {
  Context ctx = Context::WithTimeout(life_, 60s);
  auto c = devtools::Test(ctx, id, toolOptions());
  ctx.Cancel();
  return c;
}

Status App::restartColima(const devtools::Options& o) {
  Context ctx = Context::WithTimeout(life_, 300s);
  // Colima not running picks the file up at its next start.
  if (!o.daemonProxy(ctx)) return Ok();
  auto s = devtools::RestartColima(ctx, o);
  ctx.Cancel();
  return s;
}

Status App::undoAllTools() {
  auto done = begin("tools");
  devtools::Options o = toolOptions();
  auto r = devtools::UndoAll(o);
  // UndoAll can report an error and still have undone some tools, so dockerd is looked for in
  // either case. When both the undo and the restart fail, the undo's error is returned.
  Status result = Ok();
  if (r.err) result = Fail(*r.err);
  if (std::find(r.undone.begin(), r.undone.end(), "dockerd") != r.undone.end()) {
    auto s = restartColima(o);
    if (!s && result) result = s;
  }
  refreshTools();
  done();
  return result;
}

void App::refreshSources() {
  devtools::Options o = toolOptions();
  std::vector<devtools::Source> fresh;
  for (const auto& row : o.sources()) fresh.push_back(devtools::readSource(o, row));
  bool changed;
  {
    std::lock_guard lock(toolsMu_);
    // Sizes are compared first, so the loop can index both lists by the same position. A mere
    // change of order counts as a change as well.
    changed = fresh.size() != sourceList_.size();
    for (size_t i = 0; !changed && i < fresh.size(); ++i)
      changed = fresh[i].ID != sourceList_[i].ID || fresh[i].Mirror != sourceList_[i].Mirror ||
                fresh[i].File != sourceList_[i].File;
    // Freshly read rows carry no probe results. The old ones are taken over by ID, so a refresh
    // doesn't blank them until the next probe.
    for (auto& f : fresh)
      for (const auto& old : sourceList_)
        if (old.ID == f.ID) f.Probes = old.Probes;
    sourceList_ = std::move(fresh);
  }
  if (changed) emit();
}

void App::probeSources() {
  std::unique_lock probing(toolsProbing_, std::try_to_lock);
  if (!probing.owns_lock()) return;  // the probe under way publishes fresh results
  probeNow();
}

// A probedAt_ still at its zero value means no probe has finished, so one is run. The lock ends
// before probeSources, because the probe takes toolsMu_ itself and the mutex isn't recursive.
void App::probeSourcesIfOlder(Duration age) {
  {
    std::lock_guard lock(toolsMu_);
    if (probedAt_ != SteadyTime{} && std::chrono::steady_clock::now() - probedAt_ <= age) return;
  }
  probeSources();
}

void App::probeNow() {
  if (life_.Done()) return;  // quitting: nobody reads the results
  refreshSources();
  // ZOREL_NO_PROBE: an offline machine, or a test that must not reach the public registries.
  if (const char* off = std::getenv("ZOREL_NO_PROBE"); off && *off) return;
  int port = core_->Status().state == core::kRunning ? settings_->Get().MixedPort : 0;
  devtools::Prober prober = devtools::NewProber(port);
  devtools::Options o = toolOptions();
  auto list = sourcesView();
  // One slot per source, sized before the threads start: each thread writes its own slot, so no
  // lock is needed, and the joins below come before anything is read.
  std::vector<std::vector<devtools::Probe>> results(list.size());
  Context ctx = Context::WithTimeout(life_, 10s);
  {
    std::vector<std::thread> tasks;
    for (size_t i = 0; i < list.size(); ++i)
      tasks.emplace_back([&, i] { results[i] = prober.probe(ctx, list[i], o.sources()); });
    for (auto& t : tasks) t.join();
  }
  ctx.Cancel();
  {
    // The source list may have been replaced while the probes ran, so results are matched by ID to
    // the list as it is now. A source that has gone is dropped, and a new one keeps what it had.
    std::lock_guard lock(toolsMu_);
    auto next = sourceList_;
    for (auto& s : next)
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].ID == s.ID) s.Probes = results[i];
    sourceList_ = std::move(next);
    probedAt_ = std::chrono::steady_clock::now();
  }
  emit();
}

Status App::setSource(const std::string& id, const std::string& mirror) {
  auto done = begin("source:" + id);
  if (auto s = devtools::SetMirror(id, mirror, toolOptions()); !s) {
    done();
    return s;
  }
  refreshSources();
  spawn([this] { probeSources(); });
  done();
  return Ok();
}

void App::startTools() {
  spawn([this] { refreshTools(); });
  spawn([this] { probeSources(); });
}

// Moves with the developer-network loop's ticks (about every 5 minutes while the user is
// present); daemon mode never runs it.
bool App::devTicked() {
  // The count goes up in daemon mode too, since it is the first operand. At the slot's default of
  // 20 seconds a tick, 15 ticks make 300 seconds.
  if (++toolTicks_ % 15 != 0 || headless_.load()) return false;
  spawn([this] {
    refreshTools();
    probeSources();
  });
  return true;
}

std::vector<devtools::Tool> App::quitWarning() { return devtools::atRiskFromFiles(toolOptions()); }

void App::requestQuit() {
  auto atRisk = quitWarning();
  if (atRisk.empty() || !fe_->hasUI()) {
    fe_->post([fe = fe_] { fe->quitApp(); });
    return;
  }
  // The list is copied into the step, which may run after this function has returned.
  fe_->post([fe = fe_, atRisk] { fe->confirmQuit(atRisk); });
}

}  // namespace zorel::app
