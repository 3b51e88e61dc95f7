// The global shortcut: accelerator texts, their labels and the one-shortcut state.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <set>

#include "i18n/i18n.h"
#include "ui/window/frontend/hotkey.h"

namespace zorel::ui {
namespace {

TEST(Hotkey, ParsesAcceleratorsAndLabelsThemInOneOrder) {
  struct {
    std::string text, label;
    uint32_t keysym;
  } good[] = {
      {"Ctrl+Alt+Z", "Ctrl+Alt+Z", 'z'},
      {"Shift+CommandOrControl+k", "Ctrl+Shift+K", 'k'},
      {"Super+Alt+Space", "Alt+Super+Space", 0x20},
      {"F9", "F9", 0xffc6},
      {"Ctrl+F12", "Ctrl+F12", 0xffc9},
      {"Ctrl++", "Ctrl++", '+'},
      {"Ctrl+Shift+Plus", "Ctrl+Shift+Plus", '+'},
      {"Meta+Up", "Super+Up", 0xff52},
  };
  for (const auto& c : good) {
    auto a = ParseAccel(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error().message();
    EXPECT_EQ(a->keysym, c.keysym) << c.text;
    EXPECT_EQ(HotkeyLabel(c.text), c.label) << c.text;
  }
  for (std::string bad : {"", "Ctrl+", "Hyper+Z", "Ctrl+NoSuchKey", "Z", "Shift+Z", "Ctrl+F25", "Ctrl+é"})
    EXPECT_FALSE(ParseAccel(bad)) << bad;
  EXPECT_EQ(HotkeyLabel("Hyper+Z"), "Hyper+Z");
}

// A desktop that takes any key except those in taken.
struct Desk {
  std::set<std::string> taken, held;
  std::vector<std::string> log;
  int presses = 0;
  Hotkeys keys{[this](const std::string& a, std::function<void()>) -> Status {
                 log.push_back("reg " + a);
                 if (taken.count(a) || held.count(a)) return Fail("another program holds this shortcut");
                 held.insert(a);
                 return Ok();
               },
               [this](const std::string& a) {
                 log.push_back("unreg " + a);
                 held.erase(a);
               },
               [this] { ++presses; }};
};

TEST(Hotkey, OneShortcutIsRegisteredAndSwappedSafely) {
  i18n::Set("en");
  Desk d;
  ASSERT_TRUE(d.keys.set("Ctrl+Alt+Z"));
  EXPECT_EQ(d.held, std::set<std::string>{"Ctrl+Alt+Z"});
  // The same again registers nothing new.
  size_t n = d.log.size();
  EXPECT_TRUE(d.keys.set("Ctrl+Alt+Z"));
  EXPECT_EQ(d.log.size(), n);
  // A refused one keeps the previous one registered and says which shortcut failed.
  d.taken.insert("Ctrl+Shift+K");
  Status st = d.keys.set("Ctrl+Shift+K");
  ASSERT_FALSE(st);
  EXPECT_EQ(std::string(st.error().message()),
            "Can't use the shortcut Ctrl+Shift+K: another program holds this shortcut");
  EXPECT_EQ(d.keys.registered(), "Ctrl+Alt+Z");
  EXPECT_EQ(d.held, std::set<std::string>{"Ctrl+Alt+Z"});
  // Clearing leaves nothing registered.
  EXPECT_TRUE(d.keys.set(""));
  EXPECT_TRUE(d.held.empty());
  EXPECT_EQ(d.keys.registered(), "");
}

TEST(Hotkey, RecordingLiftsTheShortcutAndTheEndRegistersTheStoredOne) {
  Desk d;
  ASSERT_TRUE(d.keys.set("Ctrl+Alt+Z"));
  d.keys.pause();
  EXPECT_TRUE(d.held.empty());
  // A change while recording does nothing at once.
  EXPECT_TRUE(d.keys.set("Ctrl+Alt+X"));
  EXPECT_TRUE(d.held.empty());
  EXPECT_TRUE(d.keys.resume());
  EXPECT_FALSE(d.keys.resume()) << "only the first resume was paused";
  ASSERT_TRUE(d.keys.set("Ctrl+Alt+X"));  // what the start does with the stored setting
  EXPECT_EQ(d.held, std::set<std::string>{"Ctrl+Alt+X"});
}

TEST(Hotkey, WithoutAnX11SessionRegisteringSaysWhy) {
  // The tests run on the offscreen platform: there is no key grab to make.
  ASSERT_NE(QGuiApplication::platformName(), "xcb");
  HotkeyRegistrar r = SystemHotkeys();
  Status st = r.reg("Ctrl+Alt+Z", [] {});
  ASSERT_FALSE(st);
  EXPECT_NE(std::string(st.error().message()).find("X11"), std::string::npos) << st.error().message();
}

}  // namespace
}  // namespace zorel::ui
