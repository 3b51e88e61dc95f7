// The way line and the mode line drawn from snapshots and driven with a controller stand-in
// that holds its answers: quick second clicks start nothing, a click on the only wanted way
// or on the current mode starts nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBoxLayout>

#include <condition_variable>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/takeover/ways.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;

app::Snapshot Ways(bool on, bool sys, bool tun, const std::string& status, std::vector<std::string> pending = {}) {
  app::Snapshot s;
  s.Mode = "global";
  s.Takeover.On = on;
  s.Takeover.System.Wanted = sys;
  s.Takeover.System.Status = sys ? status : "off";
  s.Takeover.Tun.Wanted = tun;
  s.Takeover.Tun.Status = tun ? status : "off";
  s.Pending = std::move(pending);
  return s;
}

// A controller stand-in whose answers wait until released.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = true;
  std::vector<std::string> calls;
  Status answer(const std::string& c) {
    std::unique_lock lock(mu);
    calls.push_back(c);
    cv.wait(lock, [&] { return !hold; });
    return {};
  }
  void release() {
    {
      std::lock_guard lock(mu);
      hold = false;
    }
    cv.notify_all();
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->setWay = [this](const std::string& w) { return answer("way " + w); };
    a->setMode = [this](const std::string& m) { return answer("mode " + m); };
    return a;
  }
};

struct Lines {
  std::shared_ptr<UI> ui;
  std::unique_ptr<controls::Box> host;
  QImage img;
  Lines(const app::Snapshot& s, const RenderOptions& o) {
    i18n::Set(o.lang);
    ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(o.dark), nullptr, false);
    host = std::make_unique<controls::Box>();
    host->look.fill = controls::Fixed(p.paper);
    host->follow();
    auto* l = host->column(4, {24, 14, 24, 14});
    l->addWidget(WayLineView(*ui, host.get(), p));
    l->addWidget(ModeLineView(*ui, host.get(), p));
    l->addStretch(1);
    Settle();
    img = RenderWidget(host.get(), 460, 130);
  }
  std::string status() { return host->findChild<controls::Text*>("way-status")->text().toStdString(); }
  QAbstractButton* button(const char* name) { return host->findChild<QAbstractButton*>(name); }
};

TEST(WayLine, StatusInEachStateBothAppearancesAndLanguages) {
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string en, zh;
  };
  std::vector<Case> cases = {
      {"sys-active", Ways(true, true, false, "on"), "Active", "生效中"},
      {"both", Ways(true, true, true, "on"), "Both are on · Change it in Settings", "两个都开着 · 在设置里改"},
      {"off", Ways(false, true, false, "on"), "Takes effect once taken over", "接管后生效"},
      {"hijacked", Ways(true, true, false, "hijacked"), "Changed by another app", "被其他程序改掉了"},
      {"installing", Ways(true, false, true, "install", {"entry:tun"}), "Installing; confirm in the system dialog…",
       "正在安装，请在系统弹窗中确认…"},
  };
  for (const auto& c : cases) {
    for (bool dark : {false, true}) {
      for (std::string lang : {"en", "zh"}) {
        SCOPED_TRACE(std::string(c.name) + (dark ? " dark " : " light ") + lang);
        RenderOptions o;
        o.dark = dark;
        o.lang = lang;
        Lines k(c.s, o);
        Keep(k.img, std::string("takeover-ways-") + c.name + (dark ? "-dark-" : "-light-") + lang);
        EXPECT_EQ(k.status(), lang == "en" ? c.en : c.zh);
      }
    }
  }
  i18n::Set("zh");
}

TEST(WayLine, QuickSecondClicksStartNothing) {
  struct Case {
    const char* name;
    app::Snapshot s;
    std::vector<const char*> clicks;
    std::vector<std::string> calls;
  };
  std::vector<Case> cases = {
      {"tun twice", Ways(true, true, false, "on"), {"tun", "tun"}, {"way tun"}},
      {"tun then sys", Ways(true, true, false, "on"), {"tun", "sys"}, {"way tun"}},
      {"the only wanted way", Ways(true, true, false, "on"), {"sys"}, {}},
      {"both wanted: sys", Ways(true, true, true, "on"), {"sys", "sys"}, {"way sys"}},
      {"a way change pending", Ways(true, true, false, "on", {"entry:sys"}), {"tun"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Held h;
    RenderOptions o;
    Lines k(c.s, o);
    k.ui->app = h.actions();
    for (const char* b : c.clicks) {
      ASSERT_NE(k.button(b), nullptr);
      k.button(b)->click();
    }
    if (!c.calls.empty()) ASSERT_TRUE(WaitUntil([&] { return !h.seen().empty(); }));
    Settle();
    h.release();
    ASSERT_TRUE(WaitUntil([&] { return k.ui->inflight.Peek().empty(); }));
    EXPECT_EQ(h.seen(), c.calls);
  }
  i18n::Set("zh");
}

TEST(ModeLine, TheCurrentModeAndQuickSecondClicksStartNothing) {
  Held h;
  RenderOptions o;
  Lines k(Ways(true, true, false, "on"), o);
  k.ui->app = h.actions();
  auto* mode = k.host->findChild<QWidget*>("home-mode");
  ASSERT_NE(mode, nullptr);
  auto* global = mode->findChild<QAbstractButton*>("segment-1");
  auto* direct = mode->findChild<QAbstractButton*>("segment-2");
  ASSERT_TRUE(global && direct);
  global->click();  // the current mode
  direct->click();
  direct->click();
  ASSERT_TRUE(WaitUntil([&] { return !h.seen().empty(); }));
  Settle();
  h.release();
  ASSERT_TRUE(WaitUntil([&] { return k.ui->inflight.Peek().empty(); }));
  EXPECT_EQ(h.seen(), std::vector<std::string>{"mode direct"});
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
