// The TUN card drawn from snapshots in its error, installing and active states (light and
// dark, English and Chinese), and its switch driven with a controller stand-in that holds
// its answer: a second flip before the answer starts nothing.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <condition_variable>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/takeover/tun_card.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::takeover {
namespace {

using theme::Color;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;

// Builds the snapshot shared by the tests below: running in rule mode, takeover on, TUN wanted,
// with `pending` naming changes still under way. The stack is gvisor, which is what makes
// segment-2 the current pick in the options test.
app::Snapshot Tun(const std::string& status, const std::string& detail, std::vector<std::string> pending = {}) {
  app::Snapshot s;
  s.State = "running";
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Takeover.Tun.Wanted = true;
  s.Takeover.Tun.Status = status;
  s.Takeover.Tun.Detail = detail;
  s.Pending = std::move(pending);
  settings::Settings st = settings::Defaults();
  st.Tun = true;
  st.TunStack = "gvisor";
  st.DNSMode = "redir-host";
  s.Settings = st;
  return s;
}

// Builds the card on a paper-coloured page and renders it at 460 by 300. `ui` is declared before
// `host`, so destruction in reverse order removes the widgets while the UI they were built on
// still exists.
struct Card {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* card = nullptr;
  QImage img;
  Card(app::Snapshot s, const RenderOptions& o) {
    i18n::Set(o.lang);  // the root view sets it in the window
    ui = FixtureUI(s, o);
    host = std::make_unique<QWidget>();
    theme::Pal p = theme::WindowPal(*theme::Palette(o.dark), nullptr, false);
    auto* page = new controls::Box(host.get());
    page->look.fill = controls::Fixed(p.paper);
    page->follow();
    auto* l = page->column(0, {20, 20, 20, 20});
    card = TunCard(*ui, page, p);
    l->addWidget(card);
    l->addStretch(1);
    auto* hl = new QVBoxLayout(host.get());
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(page);
    Settle();
    img = RenderWidget(host.get(), 460, 300);
  }
  std::string status() {
    // A missing status line reads as an empty string, so the comparison fails with a message
    // instead of a null dereference.
    auto* t = host->findChild<controls::Text*>("tun-status");
    return t ? t->text().toStdString() : "";
  }
  Color statusColor() { return host->findChild<controls::Text*>("tun-status")->color(); }
};

TEST(TunCard, StatusLineInEachState) {
  // Expected unchanged in both languages: an error's detail is shown as it came, not translated,
  // and text() must give all of it however long it is.
  const std::string longDetail = "找不到 /dev/net/tun：容器里没有这个设备，请在宿主机上启用 TUN 模块后重试一二三四五六七八九十";
  struct Case {
    const char* name;
    app::Snapshot s;
    std::string en, zh;
  };
  std::vector<Case> cases = {
      {"error", Tun("error", longDetail), longDetail, longDetail},
      {"installing", Tun("install", "", {"entry:tun"}), "Installing; confirm in the system dialog…", "正在安装，请在系统弹窗中确认…"},
      {"active", Tun("on", "zorel0"), "Active · zorel0", "生效中 · zorel0"},
  };
  // Three states in two appearances and two languages make twelve cards, each kept under its own
  // name, such as tun-card-error-dark-zh.
  for (const auto& c : cases) {
    for (bool dark : {false, true}) {
      for (std::string lang : {"en", "zh"}) {
        SCOPED_TRACE(std::string(c.name) + (dark ? " dark " : " light ") + lang);
        RenderOptions o;
        o.dark = dark;
        o.lang = lang;
        Card k(c.s, o);
        Keep(k.img, std::string("tun-card-") + c.name + (dark ? "-dark-" : "-light-") + lang);
        EXPECT_EQ(k.status(), lang == "en" ? c.en : c.zh);
        theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
        // An error takes the signal colour, active the good one, and installing falls through to
        // the muted one.
        Color want = std::string(c.name) == "error" ? p.signal : std::string(c.name) == "active" ? p.good : p.mute;
        EXPECT_EQ(k.statusColor(), want);
        auto* use = k.host->findChild<QAbstractButton*>("tun-switch");
        ASSERT_NE(use, nullptr);
        // Busy while the change is under way; free otherwise.
        EXPECT_EQ(use->isEnabled(), std::string(c.name) != "installing");
        auto* stun = k.host->findChild<QAbstractButton*>("stun-switch");
        ASSERT_NE(stun, nullptr);
        EXPECT_TRUE(stun->isEnabled());  // TUN is in use
      }
    }
  }
}

TEST(TunCard, GatewayPinsDNSAndTakeoverOffFreesNothing) {
  auto s = Tun("on", "");
  // TUN stays wanted with status "on", yet with takeover off the STUN switch must be disabled and
  // read "Needs TUN".
  s.Takeover.On = false;
  s.Settings->Gateway = true;
  RenderOptions o;
  Card k(s, o);
  Keep(k.img, "tun-card-gateway-light-en");
  auto* note = k.host->findChild<controls::Text*>("tun-dns-note");
  ASSERT_NE(note, nullptr);
  // In Qt isVisible() also requires every ancestor to be shown, so this checks more than the
  // note's existence.
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(k.host->findChild<QAbstractButton*>("stun-switch")->isEnabled());
  EXPECT_EQ(k.host->findChild<controls::Text*>("stun-word")->text().toStdString(), "Needs TUN");
}

TEST(TunCard, SecondFlipBeforeTheAnswerStartsNothing) {
  // Guards `hold` and `calls`, which the answer and the test thread both use.
  std::mutex mu;
  std::condition_variable cv;
  bool hold = true;
  std::vector<bool> calls;
  auto a = std::make_shared<Actions>();
  a->setTun = [&](bool v) -> Status {
    std::unique_lock lock(mu);
    calls.push_back(v);
    // Waiting gives up the mutex, so the test can read `calls` while the answer is held. The
    // answer has to run off the test thread, because `hold` is cleared only after the clicks
    // return.
    cv.wait(lock, [&] { return !hold; });
    return {};
  };
  auto s = Tun("off", "");
  s.Takeover.Tun.Wanted = false;
  RenderOptions o;
  Card k(s, o);
  k.ui->app = a;
  auto* use = k.host->findChild<QAbstractButton*>("tun-switch");
  ASSERT_NE(use, nullptr);
  // Two clicks come back to back and a third after Settle(), so a repeat is tried both before and
  // after the card has had a chance to update.
  use->click();
  use->click();
  Settle();
  use->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !calls.empty();
  }));
  {
    // The scope ends before notify_all(), so the woken answer finds the mutex free.
    std::lock_guard lock(mu);
    hold = false;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return k.ui->inflight.Peek().empty(); }));
  std::lock_guard lock(mu);
  EXPECT_EQ(calls, std::vector<bool>{true});
}

// The options change the settings through the ordered path: a pick of another stack saves it
// once, a pick of the current one saves nothing, and the STUN switch saves its flip.
TEST(TunCard, OptionsSaveThroughTheSettingsPath) {
  std::mutex mu;
  settings::Settings stored = *Tun("on", "").Settings;
  int saves = 0;
  auto a = std::make_shared<Actions>();
  a->updateSettings = [&](std::function<void(settings::Settings&)> change) -> Status {
    std::lock_guard lock(mu);
    // Each change edits the stored settings in place, so the STUN save keeps the stack saved
    // before it.
    change(stored);
    saves++;
    return {};
  };
  a->storedSettings = [&] {
    std::lock_guard lock(mu);
    return stored;
  };
  RenderOptions o;
  Card k(Tun("on", ""), o);
  k.ui->app = a;
  auto saved = [&] {
    // Count and settings are copied under one lock, so they belong to the same save.
    std::lock_guard lock(mu);
    return std::make_pair(saves, stored);
  };
  auto settled = [&](int n) { return WaitUntil([&] { return saved().first == n && !k.ui->over.Peek(); }); };

  auto* stack = k.host->findChild<QWidget*>("tun-stack");
  ASSERT_NE(stack, nullptr);
  auto* mips = stack->findChild<QAbstractButton*>("segment-3");
  auto* gvisor = stack->findChild<QAbstractButton*>("segment-2");
  ASSERT_TRUE(mips && gvisor);
  // Had this click saved too, the count would go on to 2 after the mips click, where settled(1)
  // wants exactly 1.
  gvisor->click();  // the current stack
  mips->click();
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(saved().second.TunStack, "mips");
  // The test sets no new snapshot after the save, so a card built with gvisor must by now treat
  // mips as current.
  mips->click();
  // Gives a wrong save time to show up; waiting for a count of 1 would succeed at once and prove
  // nothing.
  Settle();
  EXPECT_EQ(saved().first, 1);

  auto* stun = k.host->findChild<QAbstractButton*>("stun-switch");
  ASSERT_NE(stun, nullptr);
  stun->click();
  ASSERT_TRUE(settled(2));
  EXPECT_TRUE(saved().second.BlockSTUN);
  EXPECT_EQ(k.host->findChild<controls::Text*>("stun-word")->text().toStdString(), "Active (rule mode only)");
}

}  // namespace
}  // namespace zorel::ui::takeover
