// Quitting: the undo steps run at once under one deadline, each on its own task, so that a
// step that hangs or throws keeps neither the others nor the process from ending.
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>

#include "app/app.h"
#include "base/log.h"
#include "base/strings.h"
#include "mcp/engine.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

struct QuitResult {
  std::string name;
  Duration took{};
};

// Room for one result per step: a step task never waits to deliver, even after the collector
// has given up.
struct ResultQueue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<QuitResult> items;
};

}  // namespace

std::vector<std::string> runQuitSteps(const Context& ctx, const std::vector<QuitStep>& steps) {
  auto q = std::make_shared<ResultQueue>();
  for (const auto& step : steps) {
    std::thread([q, step, ctx] {
      SteadyTime t0 = std::chrono::steady_clock::now();
      try {
        step.run(ctx);
      } catch (const std::exception& e) {
        Logf("quit: %s: %v", step.name, e.what());
      } catch (...) {
        Logf("quit: %s: %v", step.name, "unknown exception");
      }
      std::lock_guard lock(q->mu);
      q->items.push_back({step.name, std::chrono::steady_clock::now() - t0});
      q->cv.notify_all();
    }).detach();
  }
  std::vector<std::string> pending;
  for (const auto& s : steps) pending.push_back(s.name);
  std::vector<std::string> finished;
  std::unique_lock lock(q->mu);
  while (!pending.empty()) {
    if (q->items.empty()) {
      auto left = ctx.Remaining();
      if (ctx.Done()) break;
      // Wake now and then to notice a cancelled context without a deadline.
      Duration wait = left ? std::min<Duration>(*left, 50ms) : Duration(50ms);
      q->cv.wait_for(lock, wait);
      continue;
    }
    QuitResult r = q->items.front();
    q->items.pop_front();
    finished.push_back(Sprintf("%s %dms", r.name, std::chrono::duration_cast<std::chrono::milliseconds>(r.took).count()));
    std::erase(pending, r.name);
  }
  lock.unlock();
  if (!pending.empty()) {
    Logf("quit: gave up on %s (%s)", Join(pending, ", "), Join(finished, ", "));
    return pending;
  }
  Logf("quit: %s", Join(finished, ", "));
  return {};
}

std::shared_future<void> quitBound(std::shared_future<void> done, Duration limit) {
  auto bound = std::make_shared<std::promise<void>>();
  std::shared_future<void> out = bound->get_future().share();
  std::thread([done, limit, bound] {
    if (done.wait_for(limit) != std::future_status::ready)
      Logf("quit: shutdown still running after %s; quitting without it", DurationString(limit));
    bound->set_value();
  }).detach();
  return out;
}

bool App::beforeQuit(bool sessionEnding) {
  if (leaving_.exchange(true)) return false;
  struct Clear {
    std::atomic<bool>& f;
    ~Clear() { f = false; }
  } clear{leaving_};
  if (sessionEnding) handingOver_ = false;
  // At the end of a desktop session this runs on the GUI thread after its loop has ended: the
  // windows and the tray go at once, not in steps that nothing would run.
  fe_->onLoop([fe = fe_] { fe->hideWindows(); });
  fe_->onLoop([fe = fe_] { fe->removeTray(); });
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  std::thread([this, done] {
    shutdown();
    done->set_value();
  }).detach();
  quitBound(finished, 12s).wait();
  return true;
}

bool App::leftBehind() {
  {
    std::lock_guard lock(shutdownMu_);
    if (!shutdownDone_) return true;
  }
  return leftBehind_.load() || mcp::RequestsRunning() > 0;
}

bool releaseApp(std::unique_ptr<App>& a, std::string_view who) {
  if (!a) return true;
  if (a->leftBehind()) {
    Logf("%s: a task ignored its cancellation; ending without waiting for it", who);
    return false;
  }
  a.reset();
  return true;
}

bool App::isQuitting() {
  std::lock_guard lock(mu_);
  return quitting_;
}

void App::setHeadless() { headless_ = true; }

void App::quit() {
  {
    std::lock_guard lock(mu_);
    if (headless_) {
      if (!stopClosed_) {
        stopClosed_ = true;
        stopCv_.notify_all();
      }
      return;
    }
  }
  fe_->post([fe = fe_] { fe->quitApp(); });
}

bool App::waitStop(Duration d) {
  std::unique_lock lock(mu_);
  return stopCv_.wait_for(lock, d, [this] { return stopClosed_; });
}

void App::shutdown() {
  std::call_once(quitOnce_, [this] {
    {
      std::lock_guard lock(mu_);
      quitting_ = true;
    }
    stopServers();
    // Nearby devices stop taking offers now. Stopping waits for an offer being imported,
    // which can take the core's whole reload: the quit steps do not wait behind it for long,
    // and the shutdown ends only once it has ended.
    auto nearbyStopped = std::make_shared<std::promise<void>>();
    std::shared_future<void> nearbyDone = nearbyStopped->get_future().share();
    std::thread([this, nearbyStopped] {
      svc_.nearby->stop();
      nearbyStopped->set_value();
    }).detach();
    (void)nearbyDone.wait_for(2s);
    std::map<std::string, std::function<void()>> hooks;
    {
      std::lock_guard lock(shutHooksMu_);
      hooks.swap(shutHooks_);
    }
    for (auto& [name, fn] : hooks) fn();
    if (!(handingOver_.load() && svc_.update->handOver())) {
      Context ctx = Context::WithTimeout(Context::Background(), 8s);
      auto pending = runQuitSteps(ctx, {
                            {"gateway", [this](const Context& c) { quitGateway(c); }},
                            {"system proxy", [this](const Context& c) { quitSystemProxy(c); }},
                            {"system dns", [this](const Context& c) { quitSystemDNS(c); }},
                            {"core", [this](const Context& c) { quitCore(c); }},
                            {"update", [this](const Context& c) { quitUpdate(c); }},
                        });
      ctx.Cancel();
      if (!pending.empty()) leftBehind_ = true;
    }
    nearbyDone.wait();
    std::lock_guard lock(shutdownMu_);
    shutdownDone_ = true;
  });
}

void App::onShutdown(const std::string& name, std::function<void()> fn) {
  std::lock_guard lock(shutHooksMu_);
  shutHooks_[name] = std::move(fn);
}

void App::quitGateway(const Context& ctx) { svc_.gateway->quit(ctx); }

void App::quitSystemProxy(const Context& ctx) { svc_.proxy->quit(ctx, settings_->Get().MixedPort); }

void App::quitSystemDNS(const Context& ctx) { svc_.takeover->quitSystemDNS(ctx); }

void App::quitCore(const Context&) {
  core_->Close();
  releaseMonitor();
}

void App::releaseMonitor() {
  std::function<void()> cancel;
  {
    std::lock_guard lock(mu_);
    cancel = std::move(monCancel_);
    monCancel_ = nullptr;
  }
  if (cancel) cancel();
  svc_.monitor->flush();
}

void App::quitUpdate(const Context& ctx) { svc_.update->quit(ctx); }

}  // namespace zorel::app
