// Renewing subscriptions against the stand-in core and a local subscription server: renewing
// them all by hand, and the main loop's automatic renewal of those that are due.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "app/app.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace provider_ops_standin {
namespace {

using namespace std::chrono_literals;

// Timers that fire only when the test says so: an emission arms one.
class HeldTimers : public Timers {
 public:
  void After(Duration, std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    armed_.push_back(std::move(fn));
  }
  size_t Armed() {
    std::lock_guard lock(mu_);
    return armed_.size();
  }
  void FireAll() {
    for (;;) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard lock(mu_);
        now.swap(armed_);
      }
      if (now.empty()) return;
      for (auto& f : now) f();
    }
  }

 private:
  std::mutex mu_;
  std::deque<std::function<void()>> armed_;
};

std::string NodesNamed(const std::string& name, int port) {
  return Sprintf("proxies:\n  - {name: %s, type: socks5, server: 127.0.0.1, port: %d}\n", name, port);
}

// A subscription server: each path answers its set content, or 404 while it fails.
class Subscriptions {
 public:
  Subscriptions()
      : srv_([this](httplib::Server& s) {
          s.Get(R"(/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            std::string path = req.matches[1];
            hits_[path]++;
            if (failing_[path]) {
              res.status = 404;
              return;
            }
            res.set_content(content_[path], "text/yaml");
          });
        }) {}
  void Set(const std::string& path, const std::string& content, bool failing = false) {
    std::lock_guard lock(mu_);
    content_[path] = content;
    failing_[path] = failing;
  }
  void Fail(const std::string& path, bool failing) {
    std::lock_guard lock(mu_);
    failing_[path] = failing;
  }
  int Hits(const std::string& path) {
    std::lock_guard lock(mu_);
    return hits_[path];
  }
  std::string URL(const std::string& path) const { return srv_.URL("/" + path); }

 private:
  std::mutex mu_;
  std::map<std::string, std::string> content_;
  std::map<std::string, bool> failing_;
  std::map<std::string, int> hits_;
  testing::LocalServer srv_;
};

// Collects log lines for the life of the object.
class Lines {
 public:
  Lines() {
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~Lines() { SetLogSink(nullptr); }
  int Count(std::string_view part) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) n++;
    return n;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// An application with the stand-in core and four providers: the subscriptions "Alpha" (on)
// and "Beta" (switched off), a file and a list of share links.
class Renewing : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})", *port));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res", .timers = &timers_});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    app_->onSnapshot([](uint64_t, const Snapshot&) {});

    subs_.Set("alpha", NodesNamed("a1", 11));
    subs_.Set("beta", NodesNamed("b1", 21));
    auto http = app_->httpClient();
    alpha_ = AddSub("alpha", "Alpha");
    beta_ = AddSub("beta", "Beta");
    ASSERT_TRUE(app_->providers().SetEnabled(beta_, false).ok());
    testing::WriteFile(tmp_ / "nodes.yaml", NodesNamed("f1", 31));
    auto f = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
    ASSERT_TRUE(f) << f.error().message();
    auto l = app_->providers().Add(Context::Background(), *http, "trojan://pw@127.0.0.1:41#l1\n");
    ASSERT_TRUE(l) << l.error().message();
    ASSERT_EQ(l->Kind, provider::kLink);
    for (const auto& p : app_->providers().List())
      ASSERT_TRUE(app_->providers().SetAutoUpdateMinutes(p.ID, 60).ok());
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_EQ(app_->core().Status().state, "running");
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }

  std::string AddSub(const std::string& path, const std::string& name) {
    auto http = app_->httpClient();
    auto p = app_->providers().Add(Context::Background(), *http, subs_.URL(path));
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return "";
    EXPECT_EQ(p->Kind, provider::kSubscription);
    EXPECT_TRUE(app_->providers().Rename(p->ID, name).ok());
    return p->ID;
  }
  int Reloads() {
    auto log = ReadFile(tmp_ / "data/core/core.log");
    if (!log) return 0;
    int n = 0;
    for (size_t i = log->find("configuration reloaded"); i != std::string::npos; i = log->find("configuration reloaded", i + 1))
      n++;
    return n;
  }
  // Lets every emission asked for so far run, so that the next one shows as an armed timer.
  void Settle() { timers_.FireAll(); }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  HeldTimers timers_;
  Subscriptions subs_;
  std::unique_ptr<App> app_;
  std::string alpha_, beta_;
};

// Renewing all renews every enabled subscription and nothing else, applies once, and with
// a failed subscription goes on with the others and names the failed one.
TEST_F(Renewing, UpdateAllRenewsOnlyTheEnabledSubscriptions) {
  int alphaHits = subs_.Hits("alpha"), betaHits = subs_.Hits("beta");
  std::string fileBefore = *app_->providers().Content(app_->providers().List()[2].ID);
  int reloads = Reloads();
  auto st = updateAll(*app_, Context::Background());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(subs_.Hits("alpha"), alphaHits + 1);
  EXPECT_EQ(subs_.Hits("beta"), betaHits) << "a subscription switched off is not renewed";
  EXPECT_EQ(*app_->providers().Content(app_->providers().List()[2].ID), fileBefore);
  EXPECT_EQ(Reloads(), reloads + 1);

  // A second enabled subscription whose server fails: the first is renewed all the same.
  subs_.Set("gamma", NodesNamed("g1", 51));
  std::string gamma = AddSub("gamma", "Gamma");
  subs_.Fail("gamma", true);
  subs_.Set("alpha", NodesNamed("a2", 12));
  reloads = Reloads();
  st = updateAll(*app_, Context::Background());
  ASSERT_FALSE(st);
  std::string msg = st.error().message();
  EXPECT_TRUE(msg.starts_with("Gamma: ")) << msg;
  EXPECT_EQ(msg.find('\n'), std::string::npos) << "one failure, one line: " << msg;
  EXPECT_EQ(msg.find(subs_.URL("gamma")), std::string::npos) << "the link is masked: " << msg;
  EXPECT_NE(app_->providers().Content(alpha_)->find("a2"), std::string::npos);
  EXPECT_EQ(subs_.Hits("beta"), betaHits);
  EXPECT_EQ(Reloads(), reloads + 1) << "what was renewed is applied";
}

// The main loop's renewal: only what is due is fetched; the core is loaded again only when
// some content changed, and the views are told when anything was due.
TEST_F(Renewing, AutomaticRenewalAppliesOnlyWhatChanged) {
  struct Case {
    const char* name;
    Duration after;  // the clock handed to the renewal, past the last renewal
    bool change;     // Alpha's server has new nodes
    bool fail;       // Alpha's server fails
    bool fetched, changed, applied, emitted;
  };
  const Case cases[] = {
      {"nothing due", 10min, false, false, false, false, false, false},
      {"due, unchanged", 2h, false, false, true, false, false, true},
      {"due, changed", 4h, true, false, true, true, true, true},
      {"due, failing", 6h, false, true, true, false, false, true},
  };
  Lines log;
  auto start = std::chrono::system_clock::now();
  int node = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.change) {
      node++;
      subs_.Set("alpha", NodesNamed("a" + std::to_string(node), node));
    }
    subs_.Fail("alpha", c.fail);
    Settle();
    ASSERT_EQ(timers_.Armed(), 0u);
    int alphaHits = subs_.Hits("alpha"), betaHits = subs_.Hits("beta");
    int reloads = Reloads(), failures = log.Count("auto update:");

    bool changed = autoUpdateProviders(*app_, start + c.after);

    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(subs_.Hits("alpha"), alphaHits + (c.fetched ? 1 : 0));
    EXPECT_EQ(subs_.Hits("beta"), betaHits) << "a subscription switched off is never due";
    EXPECT_EQ(Reloads(), reloads + (c.applied ? 1 : 0));
    EXPECT_EQ(timers_.Armed() > 0, c.emitted);
    EXPECT_EQ(log.Count("auto update:"), failures + (c.fail ? 1 : 0));
    if (c.change) {
      EXPECT_NE(app_->providers().Content(alpha_)->find("a" + std::to_string(node)), std::string::npos);
    }
  }
  EXPECT_FALSE(app_->providers().Get(alpha_)->Error.empty()) << "the failure is on the provider";
}

// Renaming re-applies the configuration only for a file provider while an imported
// configuration routes (its name is the imported groups' source there); every other rename
// only emits. A move re-applies only when it moved something.
TEST_F(Renewing, RenameAndMoveApplyOnlyWhatTheCoreCanSee) {
  std::string file;
  for (const auto& p : app_->providers().List())
    if (p.Kind == provider::kFile) file = p.ID;
  ASSERT_FALSE(file.empty());
  struct Case {
    const char* name;
    bool imported;
    std::function<Status()> run;
    bool applied;
    bool emitted;
  };
  const Case cases[] = {
      {"file renamed, own routing", false, [&] { return renameProvider(*app_, file, "Local 2"); }, false, true},
      {"file renamed, imported routing", true, [&] { return renameProvider(*app_, file, "Local 3"); }, true, true},
      {"subscription renamed, imported routing", true, [&] { return renameProvider(*app_, alpha_, "Alpha 2"); }, false,
       true},
      {"moved onto itself", false, [&] { return moveProvider(*app_, alpha_, alpha_); }, false, false},
      {"moved onto an unknown id", false, [&] { (void)moveProvider(*app_, alpha_, "ffffff"); return Ok(); }, false,
       false},
      {"moved onto another", false, [&] { return moveProvider(*app_, alpha_, beta_); }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app_->settings().Update([&](settings::Settings& s) { s.ImportedRouting = c.imported ? file : ""; }));
    Settle();
    int reloads = Reloads();
    Status st = c.run();
    EXPECT_TRUE(st) << st.error().message();
    EXPECT_EQ(Reloads(), reloads + (c.applied ? 1 : 0));
    EXPECT_EQ(timers_.Armed() > 0, c.emitted);
  }
}

// A change of a provider refuses to start while another holds the provider's key: a link
// change and a renewal side by side could leave the old link's nodes under the new link.
TEST_F(Renewing, AChangeUnderWayRefusesASecondOnTheSameProvider) {
  subs_.Set("other", NodesNamed("o1", 61));
  struct Case {
    const char* name;
    std::string key;
    std::function<Status()> run;
  };
  const Case cases[] = {
      {"renew", "provider:" + alpha_, [&] { return updateProvider(*app_, Context::Background(), alpha_); }},
      {"new link", "provider:" + alpha_,
       [&] { return setProviderSource(*app_, Context::Background(), alpha_, subs_.URL("other")); }},
      {"switch off", "provider:" + alpha_, [&] { return setProviderEnabled(*app_, alpha_, false); }},
      {"delete", "provider:" + alpha_, [&] { return deleteProvider(*app_, alpha_); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = app_->providers().Get(alpha_);
    ASSERT_TRUE(before);
    std::string content = *app_->providers().Content(alpha_);
    int hits = subs_.Hits("alpha") + subs_.Hits("other");
    {
      auto held = BusyKey::Take(*app_, c.key);
      ASSERT_TRUE(held);
      Status st = c.run();
      ASSERT_FALSE(st) << "ran beside the change holding its key";
      EXPECT_EQ(st.error().message(), "This is already under way; wait for it to finish");
    }
    EXPECT_EQ(subs_.Hits("alpha") + subs_.Hits("other"), hits);
    EXPECT_EQ(app_->providers().Get(alpha_), before);
    EXPECT_EQ(*app_->providers().Content(alpha_), content);
  }
}

}  // namespace
}  // namespace provider_ops_standin
}  // namespace zorel::app
