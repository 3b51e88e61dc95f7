/*
 * Checks how a key press becomes shortcut text and how that text is shown again on each system.
 * The first test calls the conversions directly, the second feeds keys to HotkeyKey over hand-made
 * actions that log pause and resume, and the third sends Qt events to the button in a rendered
 * pane. Both recording tests wait for ui->over to turn false before they compare the stored
 * settings.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "fixture.h"
#include "i18n/i18n.h"
#include "ui/desktop/settings/hotkey_rec.h"
#include "ui/desktop/settings/model.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {
namespace {

// Text and ok are separate results: Shift+A is composed in full yet refused, while Ctrl+Escape has
// no text at all. The order of words is fixed, so Meta, Shift and Control with K give
// "Ctrl+Shift+Super+K" whatever order the flags are written in.
TEST(Hotkey, ComposingAndShowing) {
  struct Case {
    Qt::KeyboardModifiers mods;
    int key;
    std::string text;
    bool ok;
  } cases[] = {
      {Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space, "Ctrl+Alt+Space", true},
      {Qt::NoModifier, Qt::Key_F5, "F5", true},  // a function key alone
      {Qt::ShiftModifier, Qt::Key_A, "Shift+A", false},  // Shift alone is not enough
      {Qt::MetaModifier | Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_K, "Ctrl+Shift+Super+K", true},
      {Qt::ControlModifier, Qt::Key_Escape, "", false},  // no name
      {Qt::AltModifier, Qt::Key_QuoteLeft, "Alt+`", true},
  };
  for (const auto& c : cases) {
    Composed got = HotkeyOf(c.mods, c.key);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.ok, c.ok) << c.text;
  }
  // The system is a parameter, so the Windows and macOS labels can be checked on any machine. The
  // macOS label joins symbols without a plus sign, and "Ctrl++" must not lose its key when the
  // text is split at plus signs.
  struct Label {
    std::string sys, text, shown;
  } labels[] = {
      {"linux", "", ""},
      {"linux", "cmd+Shift+K", "Shift+Super+K"},  // modifiers in their order, words canonical
      {"windows", "Super+K", "Win+K"},
      {"darwin", "Ctrl+Alt+Up", "⌃⌥↑"},
      {"linux", "Ctrl++", "Ctrl++"},  // the key is "+" itself
      {"linux", "Hyper+Ctrl+X", "Ctrl+X"},  // unknown modifiers are left out
  };
  for (const auto& l : labels) EXPECT_EQ(HotkeyLabelOn(l.sys, l.text), l.shown) << l.text;
  // The label ends in a plus sign because the key is still to come; with no modifiers it is empty,
  // not a lone plus.
  EXPECT_EQ(ModsLabel("linux", Qt::ControlModifier | Qt::ShiftModifier), "Ctrl+Shift+");
  EXPECT_EQ(ModsLabel("linux", Qt::NoModifier), "");
  EXPECT_EQ(HotkeyMod("Option"), "alt");
  // An empty result means the word is no known modifier.
  EXPECT_EQ(HotkeyMod("fn"), "");
}

TEST(Hotkey, RecordingPausesStoresAndResumes) {
  i18n::Set("en");
  // The lambdas below hold references to stored and calls, so both are declared before the UI and
  // outlive it.
  settings::Settings stored = settings::Defaults();
  std::vector<std::string> calls;
  auto a = std::make_shared<Actions>();
  a->updateSettings = [&](std::function<void(settings::Settings&)> change) -> Status {
    change(stored);
    return Ok();
  };
  a->storedSettings = [&] { return stored; };
  a->pauseHotkey = [&] { calls.push_back("pause"); };
  a->resumeHotkey = [&] { calls.push_back("resume"); };
  auto ui = UI::newUI(a);
  State& st = StateOf(*ui);

  EXPECT_FALSE(HotkeyKey(*ui, Qt::Key_K, Qt::ControlModifier, false));  // not recording
  StartHotkeyRec(*ui);
  EXPECT_TRUE(st.recOn.Peek());
  // True means the key was taken, even though the combination is refused; recording stays on and
  // the hint says what is lacking.
  EXPECT_TRUE(HotkeyKey(*ui, Qt::Key_A, Qt::ShiftModifier, false));
  EXPECT_EQ(st.recHint.Peek(), "Hold Ctrl, Alt or Super with it");
  EXPECT_TRUE(st.recOn.Peek());  // goes on
  // This combination would be accepted as a fresh press, as the same call without the repeat flag
  // shows.
  EXPECT_TRUE(HotkeyKey(*ui, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, true));  // auto-repeat: nothing
  EXPECT_TRUE(st.recOn.Peek());
  EXPECT_TRUE(HotkeyKey(*ui, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, false));
  EXPECT_FALSE(st.recOn.Peek());
  // The shown value is already new here, before the wait; the stored one is read only after it.
  EXPECT_EQ(ui->shownSettings().ToggleShortcut, "Ctrl+Alt+K");
  ASSERT_TRUE(testing::WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_EQ(stored.ToggleShortcut, "Ctrl+Alt+K");
  // One pair covers the whole recording: the refused key and the repeat add no calls.
  EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume"}));

  // Escape ends without storing; Backspace clears.
  StartHotkeyRec(*ui);
  EXPECT_TRUE(HotkeyKey(*ui, Qt::Key_Escape, Qt::NoModifier, false));
  EXPECT_FALSE(st.recOn.Peek());
  EXPECT_EQ(ui->shownSettings().ToggleShortcut, "Ctrl+Alt+K");
  StartHotkeyRec(*ui);
  EXPECT_TRUE(HotkeyKey(*ui, Qt::Key_Backspace, Qt::NoModifier, false));
  EXPECT_EQ(ui->shownSettings().ToggleShortcut, "");
  ASSERT_TRUE(testing::WaitUntil([&] { return !ui->over.Peek(); }));
  EXPECT_EQ(stored.ToggleShortcut, "");
  // Three recordings, ended by storing, cancelling and clearing, each add one pause and one
  // resume: 3 x 2 = 6.
  EXPECT_EQ(calls.size(), 6u);
  EndHotkeyRec(*ui);  // not recording: nothing
  EXPECT_EQ(calls.size(), 6u);
}

// The recorder button as the window delivers keys to it: Tab and Shift+Tab are keys to record
// (Qt would move the focus with them first), and modifiers held at the click show at once.
TEST(Hotkey, TheButtonRecordsTabsAndShowsTheClicksModifiers) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  State& st = StateOf(*ui);
  // The section is chosen before the pane is built, so that the button can be found in it.
  st.section.Set("general");
  auto host = fx::Pane(*ui);
  auto* b = host->findChild<QAbstractButton*>("hotkey");
  ASSERT_TRUE(b);
  auto press = [&](int key, Qt::KeyboardModifiers mods) {
    QKeyEvent down(QEvent::KeyPress, key, mods);
    // sendEvent delivers at once and does not take ownership, so events on the stack will do. It
    // enters through the widget's event handling, where Qt turns Tab into a focus move.
    QApplication::sendEvent(b, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(b, &up);
    testing::Settle();
  };
  // Qt reports Shift+Tab as Key_Backtab, which has to be recorded under the name "Tab" with Shift
  // taken from the modifiers.
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    const char* stored;  // empty: not acceptable, recording goes on with the hint
  } cases[] = {
      {"Tab alone", Qt::Key_Tab, Qt::NoModifier, ""},
      {"Shift+Tab alone", Qt::Key_Backtab, Qt::ShiftModifier, ""},
      {"Super+Tab", Qt::Key_Tab, Qt::MetaModifier, "Super+Tab"},
      {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+Tab"},
      {"Super+Shift+Tab", Qt::Key_Backtab, Qt::MetaModifier | Qt::ShiftModifier, "Shift+Super+Tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The click holds Ctrl+Alt but the key that follows brings its own modifiers: "Super+Tab" must
    // be stored without the click's Ctrl+Alt.
    QTest::mouseClick(b, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    testing::Settle();
    ASSERT_TRUE(st.recOn.Peek());
    EXPECT_TRUE(testing::Shows(host.get(), "Ctrl+Alt+…"));
    press(c.key, c.mods);
    if (std::string(c.stored).empty()) {
      EXPECT_TRUE(st.recOn.Peek());
      EXPECT_EQ(st.recHint.Peek(), "Hold Ctrl, Alt or Super with it");
      // Recording is still on after a refused key, so Escape ends it and the next case's click
      // starts a new one.
      press(Qt::Key_Escape, Qt::NoModifier);
      EXPECT_FALSE(st.recOn.Peek());
      continue;
    }
    EXPECT_FALSE(st.recOn.Peek());
    ASSERT_TRUE(testing::WaitUntil([&] { return !ui->over.Peek(); }));
    EXPECT_EQ(store.saved().ToggleShortcut, c.stored);
  }
}

}  // namespace
}  // namespace zorel::ui::setwin
