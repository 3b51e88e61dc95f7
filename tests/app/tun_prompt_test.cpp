// The administrator prompt's hold on the main window: what it raises, flashes and hides, and
// that ending it twice ends it once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/takeover.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// Stands in for the main window and writes down each call that would change it, in order. Show and
// Hide also flip visible_, so a later IsVisible answers for what the prompt did. minimized_ keeps
// its first value: neither Show nor Focus clears it.
class FakeWindow : public PromptWindow {
 public:
  FakeWindow(bool visible, bool minimized) : visible_(visible), minimized_(minimized) {}
  void FlashFrame(bool on) override { calls.push_back(on ? "flash" : "unflash"); }
  void Focus() override { calls.push_back("focus"); }
  void Hide() override {
    calls.push_back("hide");
    visible_ = false;
  }
  bool IsMinimized() override { return minimized_; }
  bool IsVisible() override { return visible_; }
  uintptr_t NativeHandle() override { return 42; }
  void Show() override {
    calls.push_back("show");
    visible_ = true;
  }
  std::vector<std::string> calls;

 private:
  bool visible_, minimized_;
};

// Plays the controller's part. The callbacks from make() hold this object's address and read its
// fields when called, so a test can change an answer between the start and the end of a prompt. It
// must therefore outlive the hold.
struct Side {
  std::vector<std::string> calls;  // the window's and these, in order
  std::vector<bool> asking;
  uint64_t shows = 7;
  bool current = true;
  bool leaving = false;
  int onGui = 0;
  PromptSide make(FakeWindow* w) {
    PromptSide s;
    // The work runs at once on the calling thread, so its calls are already recorded when
    // tunPromptWindow returns. The counter tells whether window work was handed over at all.
    s.onGui = [this](std::function<void()> work) {
      onGui++;
      work();
    };
    // This goes into the window's own list when there is one, which lets a test check its order
    // against focus and flash.
    s.appFocus = [this, w] { (w ? w->calls : calls).push_back("front"); };
    s.stillCurrent = [this] { return current; };
    s.leaving = [this] { return leaving; };
    s.showGen = [this] { return shows; };
    s.asking = [this](bool on) { asking.push_back(on); };
    return s;
  }
};

TEST(TunPrompt, RaisesTheWindowByItsStateAndPutsBackOnlyWhatItShowed) {
  struct Case {
    std::string name;
    bool visible, minimized;
    std::vector<std::string> during, after;
  } cases[] = {
      {"hidden", false, false, {"show", "focus", "front", "flash"}, {"unflash", "hide"}},
      {"hidden and minimised", false, true, {"show", "focus", "front", "flash"}, {"unflash", "hide"}},
      {"visible", true, false, {"focus", "front", "flash"}, {"unflash"}},
      {"visible and minimised", true, true, {"flash"}, {"unflash"}},
  };
  for (const auto& c : cases) {
    auto w = std::make_shared<FakeWindow>(c.visible, c.minimized);
    Side side;
    PromptHold hold = tunPromptWindow(w, side.make(w.get()));
    EXPECT_EQ(hold.handle, 42u) << c.name;
    EXPECT_EQ(w->calls, c.during) << c.name;
    EXPECT_EQ(side.asking, (std::vector<bool>{true})) << c.name;
    // Cleared so that the next comparison sees only what ending the prompt does.
    w->calls.clear();
    hold.finish();
    hold.finish();
    EXPECT_EQ(w->calls, c.after) << c.name << ": the second end does nothing";
    EXPECT_EQ(side.asking, (std::vector<bool>{true, false})) << c.name;
  }
}

TEST(TunPrompt, AWindowShownOrReplacedMeanwhileStays) {
  for (bool showAgain : {true, false}) {
    auto w = std::make_shared<FakeWindow>(false, false);
    Side side;
    PromptHold hold = tunPromptWindow(w, side.make(w.get()));
    // The window starts hidden, so the prompt showed it and would normally hide it at the end.
    // Either change must cancel that hide, while the flashing still stops.
    if (showAgain)
      side.shows++;  // the user brought the window forward during the prompt
    else
      side.current = false;  // the controller has another window now
    w->calls.clear();
    hold.finish();
    EXPECT_EQ(w->calls, (std::vector<std::string>{"unflash"})) << showAgain;
  }
}

TEST(TunPrompt, WithoutAWindowOrWhileLeavingOnlyTheMarkChanges) {
  {
    Side side;
    PromptHold hold = tunPromptWindow(nullptr, side.make(nullptr));
    EXPECT_EQ(hold.handle, 0u);
    hold.finish();
    hold.finish();
    // With no window nothing is sent to the GUI side, yet the asking mark is still set and cleared
    // once.
    EXPECT_EQ(side.onGui, 0);
    EXPECT_EQ(side.asking, (std::vector<bool>{true, false}));
  }
  {
    auto w = std::make_shared<FakeWindow>(false, false);
    Side side;
    // Set before the prompt starts, so the window is left alone and the handle is 0 although
    // FakeWindow would give 42.
    side.leaving = true;
    PromptHold hold = tunPromptWindow(w, side.make(w.get()));
    EXPECT_EQ(hold.handle, 0u);
    hold.finish();
    EXPECT_TRUE(w->calls.empty());
    EXPECT_EQ(side.onGui, 1) << "the end has no window work to do";
    EXPECT_EQ(side.asking, (std::vector<bool>{true, false}));
  }
}

// The controller puts its prompt in the slot at start and takes it out when it goes; the
// prompt shows as the TUN entry's asking mark until it ends.
TEST(TunPrompt, TheControllersPromptMarksTheTunEntry) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  {
    auto made = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
    ASSERT_TRUE(made) << made.error().message();
    std::unique_ptr<App> a = std::move(*made);
    TunPrompt prompt = tunPromptSlot();
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(a->snapshot().Takeover.Tun.Asking);
    PromptHold hold = prompt();
    // This App has no window here, so the handle is 0, but the mark must still show.
    EXPECT_EQ(hold.handle, 0u);
    EXPECT_TRUE(a->snapshot().Takeover.Tun.Asking);
    EXPECT_TRUE(ToJson(a->snapshot().Takeover)["tun"].value("asking", false));
    hold.finish();
    EXPECT_FALSE(a->snapshot().Takeover.Tun.Asking);
    a->shutdown();
  }
  // Checked after the block, when the App is destroyed: a prompt left in the slot could call into
  // an object that is gone.
  EXPECT_FALSE(tunPromptSlot());
}

}  // namespace
}  // namespace zorel::app
