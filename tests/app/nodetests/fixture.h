// A controller on the stand-in core with one file provider of two nodes, and loopback HTTP
// servers for the test addresses: one that answers at once, one that answers late and one
// port where nothing listens. "At once" is 3 ms: the core counts whole milliseconds, and a
// delay of 0 reads as a failed test, which a loopback page answering in under 1 ms would be.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/node_tests.h"
#include "base/format.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {

class NodeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    ok_ = std::make_unique<testing::LocalServer>([](httplib::Server& s) {
      s.Get("/204", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        res.status = 204;
      });
      s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.status = 204;
      });
    });
    dead_ = testing::FreePort();
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"%s"})", *port, OK()));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res", .frontend = MakeFrontend()});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    tests_ = std::dynamic_pointer_cast<NodeTests>(app_->services().tests);
    ASSERT_TRUE(tests_);
    testing::WriteFile(tmp_ / "nodes.yaml", Nodes());
    auto p = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
    ASSERT_TRUE(p) << p.error().message();
    provider_ = p->ID;
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_EQ(app_->core().Status().state, "running");
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }

  // The window side the controller is given (none: headless).
  virtual std::shared_ptr<Frontend> MakeFrontend() { return nullptr; }

  virtual std::string Nodes() {
    return "proxies:\n"
           "  - {name: \"东京 01\", type: socks5, server: 127.0.0.1, port: 1}\n"
           "  - {name: \"US Seattle\", type: socks5, server: 127.0.0.1, port: 2}\n";
  }

  std::string OK() const { return ok_->URL("/204"); }
  std::string Slow() const { return ok_->URL("/slow"); }
  std::string Dead() const { return "http://127.0.0.1:" + std::to_string(dead_) + "/"; }
  std::string Node(const std::string& n) const { return config::CoreNodeName(n, provider_); }

  const NodeView* Find(const Snapshot& s, const std::string& name) {
    for (const auto& n : s.Nodes)
      if (n.Name == name) return &n;
    return nullptr;
  }
  const RouteView* FindRoute(const Snapshot& s, const std::string& id) {
    for (const auto& r : s.Routes)
      if (r.ID == id) return &r;
    return nullptr;
  }
  void Pin(const std::string& node) {
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
      auto* g = s.Routing.group("default");
      g->Policy.Follow = false;
      g->Policy.Mode = "fixed";
      g->Policy.Fixed = node;
    }));
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<testing::LocalServer> ok_;
  int dead_ = 0;
  std::unique_ptr<App> app_;
  std::shared_ptr<NodeTests> tests_;
  std::string provider_;
};

}  // namespace zorel::app
