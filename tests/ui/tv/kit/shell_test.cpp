/*
 * Tests the TV shell's navigation: leaving levels with Back, moving and restoring the focus,
 * choosing tabs and opening pages. A test usually takes a UI from MakeUI, reaches its shell with
 * tvs, sets signals such as pick, full and setSec, makes one call and reads the result with Peek.
 * String keys join the parts: tvRefocus registers a widget under a key, tvBack leaves a key in
 * refocus, and the widget registered under it takes the focus. Tests that read Focused() need a
 * shown, active window and widgets whose objectName equals their key. The hooks and the rail
 * switch take no UI, so a test that changes them puts them back.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "support.h"

namespace zorel::ui {
namespace {

using namespace tvtest;

// The key alone is filled, because tvBack builds the focus target from it: Choice("mode") leads to
// "tv-choice:mode".
std::shared_ptr<tvChoice> Choice(const std::string& key) {
  auto c = std::make_shared<tvChoice>();
  c->key = key;
  return c;
}

TEST(TvBack, StepsOutOneLevelAndNamesTheKeyThatGetsTheFocus) {
  // One row is a starting state, the key expected in refocus after a single Back, and a check of
  // what stayed open. The test registers no widget for these keys, so the key remains in refocus,
  // where it can be read.
  struct Case {
    const char* name;
    std::function<void(UI&, tvShell&)> set;
    const char* refocus;
    std::function<void(UI&, tvShell&)> check;
  };
  // Declared outside the table because two lambdas of the edit row share it by reference: set
  // installs a callback that raises it, and check reads it after the press.
  int kept = 0;
  const Case cases[] = {
      {"choice over an edit and a picker",
       [](UI&, tvShell& s) {
         // Three levels are open at once, so the row fixes their order: the choice goes first,
         // while the edit and the picker must survive the same press.
         s.choice.Set(Choice("mode"));
         s.edit.Set(std::make_shared<tvEdit>());
         s.pick.Set("g1");
       },
       "tv-choice:mode",
       [](UI&, tvShell& s) {
         EXPECT_FALSE(s.choice.Peek());
         EXPECT_TRUE(s.edit.Peek());
         EXPECT_EQ(s.pick.Peek(), "g1");
       }},
      {"edit keeps its pending change",
       [&kept](UI&, tvShell& s) {
         // Closing an edit with Back must run its keep callback exactly once. The key "port" gives
         // the target "tv-edit:port", and the picker below stays for the next press.
         auto e = std::make_shared<tvEdit>();
         e->key = "port";
         e->keep = [&kept] { ++kept; };
         s.edit.Set(e);
         s.pick.Set("g1");
       },
       "tv-edit:port",
       [&kept](UI&, tvShell& s) {
         EXPECT_FALSE(s.edit.Peek());
         EXPECT_EQ(kept, 1);
         EXPECT_EQ(s.pick.Peek(), "g1");
       }},
      {"picker over a full page",
       [](UI&, tvShell& s) {
         // The picker lies above the full page, so the press clears pick and leaves full at
         // "home".
         s.pick.Set("g2");
         s.full.Set("home");
       },
       "tv-group:g2", [](UI&, tvShell& s) { EXPECT_EQ(s.full.Peek(), "home"); }},
      {"settings section",
       [](UI& ui, tvShell& s) {
         // An open section counts as a level here because the settings page is both the current
         // tab and the open full page. The next row holds the same setSec value under another tab.
         ui.page.Set("settings");
         s.full.Set("settings");
         s.setSec.Set("look");
       },
       "tv-sec:look",
       [](UI&, tvShell& s) {
         EXPECT_EQ(s.setSec.Peek(), "");
         EXPECT_EQ(s.full.Peek(), "settings");
       }},
      {"a section left open under another tab's full page is not a step",
       [](UI& ui, tvShell& s) {
         // setSec is still "look", yet the press must close the full page at once. If the section
         // counted here, the first press would change nothing the user can see.
         ui.page.Set("activity");
         s.full.Set("activity");
         s.setSec.Set("look");
       },
       "tv-full:activity", [](UI& ui, tvShell& s) {
         EXPECT_EQ(s.full.Peek(), "");
         EXPECT_EQ(ui.page.Peek(), "activity");
       }},
      {"another tab goes home",
       [](UI& ui, tvShell&) { ui.page.Set("providers"); }, "tv-tab:home",
       [](UI& ui, tvShell&) { EXPECT_EQ(ui.page.Peek(), "home"); }},
  };
  for (const Case& c : cases) {
    // Puts the row's name into failures raised inside c.check too, whose expectations know nothing
    // of the row.
    SCOPED_TRACE(c.name);
    auto ui = MakeUI();
    // A new UI for each row keeps signals from carrying over. The shell is taken by reference,
    // since tvBack changes the one that belongs to this UI.
    auto& s = tvs(*ui);
    c.set(*ui, s);
    tvBack(*ui);
    EXPECT_EQ(s.refocus, c.refocus);
    c.check(*ui, s);
  }
}

TEST(TvBack, TakesBackOnlyWithSomethingToLeave) {
  // Back is taken when any of the three values differs from the resting state: no picker, no full
  // page, the home tab. In the third row the tab is home but its full page is open, which is still
  // something to leave.
  struct Case {
    const char* pick;
    const char* full;
    const char* page;
    bool takes;
  };
  const Case cases[] = {
      {"", "", "home", false}, {"g1", "", "home", true},     {"", "home", "home", true},
      {"", "", "activity", true}, {"", "", "settings", true},
  };
  for (const Case& c : cases) {
    auto ui = MakeUI();
    auto& s = tvs(*ui);
    s.pick.Set(c.pick);
    s.full.Set(c.full);
    ui->page.Set(c.page);
    EXPECT_EQ(tvTakesBack(*ui), c.takes) << c.pick << "|" << c.full << "|" << c.page;
    // The hook must agree with the direct call in every row, since the window asks through the
    // hook.
    EXPECT_EQ(tvHooks().takesBack(*ui), c.takes);
  }
}

// Three presses from an open settings section: the section's row, the tab's full-page link,
// then the home tab hold the focus in turn.
TEST(TvBack, GivesTheFocusBackToWhatOpenedEachLevel) {
  auto ui = MakeUI();
  Win win(ui);
  // Each button's objectName is also its registered key, so Focused(), which reads the objectName,
  // can be compared with the key.
  for (const char* key : {"tv-tab:home", "tv-full:settings", "tv-sec:look", "tv-other"}) {
    auto* b = new QPushButton(key, win.w.get());
    b->setObjectName(key);
    win.col->addWidget(b);
    tvRefocus(*ui, b, key);
  }
  win.show();
  // The start is a button that no step returns to, so even the first match proves that the focus
  // moved.
  win.w->findChild<QWidget*>("tv-other")->setFocus();
  auto& s = tvs(*ui);
  ui->page.Set("settings");
  s.full.Set("settings");
  s.setSec.Set("look");
  // From the innermost level outwards: the first press clears setSec, the second clears full, the
  // third changes the page to home. Settle is needed between press and check because the focus can
  // move later than the call.
  for (const char* want : {"tv-sec:look", "tv-full:settings", "tv-tab:home"}) {
    tvBack(*ui);
    Settle();
    EXPECT_EQ(Focused(), want);
    // An empty refocus shows that the key was used up when its button took the focus. A key left
    // here would still be waiting for a widget.
    EXPECT_EQ(s.refocus, "");
  }
  EXPECT_EQ(ui->page.Peek(), "home");
  EXPECT_FALSE(tvTakesBack(*ui));
}

// The rail's tab change reaches the TV kit through the window's hooks: with the switch on the
// focus moves from the old tab's button to the new one's; with it off nothing moves.
TEST(TvFocus, TheRailsTabChangeMovesTheFocusOnlyWithTheSwitchOn) {
  auto ui = MakeUI();
  (void)tvs(*ui);
  // Calling an empty std::function throws, so the test stops here when the hook is not filled.
  ASSERT_TRUE(static_cast<bool>(tvHooks().railFocus)) << "the TV kit fills the rail's hook";
  // Off runs before on, each in a new window that starts on the home button, so a move in the
  // second pass owes nothing to the first.
  for (int on : {0, 1}) {
    Win win(ui);
    auto* home = new QPushButton("home", win.w.get());
    home->setObjectName("rail:home");
    auto* act = new QPushButton("activity", win.w.get());
    act->setObjectName("rail:activity");
    win.col->addWidget(home);
    win.col->addWidget(act);
    win.show();
    home->setFocus();
    Settle();
    tvRailFocusSwitch() = on;
    tvHooks().railFocus(*ui, {{"home", home}, {"activity", act}}, "activity");
    Settle();
    // Put back after Settle, so that work the hook may have posted still runs with the switch as
    // this pass set it, and before the next pass or test.
    tvRailFocusSwitch() = 0;
    EXPECT_EQ(Focused(), on ? "rail:activity" : "rail:home") << on;
  }
}

TEST(TvFocus, RegistryKeepsTheNewerElementWhenBuildsOverlap) {
  auto ui = MakeUI();
  auto& s = tvs(*ui);
  auto older = std::make_unique<QPushButton>();
  auto newer = std::make_unique<QPushButton>();
  // Two scopes stand for two builds alive at the same time. Both register the key "tv-prov:a", and
  // the later registration must win.
  kit::Scope oldScope, newScope;
  {
    // While WithScope is in force, the registration belongs to that scope, and disposing the scope
    // is what ends it.
    kit::WithScope in(&oldScope);
    tvRefocus(*ui, older.get(), "tv-prov:a");
  }
  {
    kit::WithScope in(&newScope);
    tvRefocus(*ui, newer.get(), "tv-prov:a");
  }
  // The older build ends after the newer one registered.
  oldScope.dispose();
  // The older build ends twice over, by its scope and then by its widget. Neither end may remove
  // an entry that now points to the newer button.
  older.reset();
  // count comes before the lookup because operator[] on a map would insert an empty entry for a
  // missing key.
  ASSERT_TRUE(s.els.count("tv-prov:a"));
  EXPECT_EQ(s.els["tv-prov:a"].data(), newer.get());
  // The newer one's end removes the key.
  newScope.dispose();
  EXPECT_FALSE(s.els.count("tv-prov:a"));
  // Without a scope, the element's own end removes it.
  auto lone = std::make_unique<QPushButton>();
  tvRefocus(*ui, lone.get(), "tv-lone");
  lone.reset();
  EXPECT_FALSE(s.els.count("tv-lone"));
}

TEST(TvFocus, AKeyFocusedBackBeforeItsElementExistsTakesTheFocusWhenBuilt) {
  auto ui = MakeUI();
  Win win(ui);
  auto* first = new QPushButton("first", win.w.get());
  first->setObjectName("first");
  win.col->addWidget(first);
  win.show();
  first->setFocus();
  // No widget is registered under this key yet, so the focus stays on "first" and the key waits in
  // refocus.
  tvFocusBack(*ui, "tv-group:g1");
  Settle();
  EXPECT_EQ(Focused(), "first");
  EXPECT_EQ(tvs(*ui).refocus, "tv-group:g1");
  // The page is rebuilt and the element comes.
  auto* card = new QPushButton("card");
  card->setObjectName("tv-group:g1");
  // The card has no parent and is not shown, so it cannot hold the focus yet. The waiting key is
  // consumed at once all the same, and the focus follows when the card is in the window, hence the
  // WaitUntil below.
  tvRefocus(*ui, card, "tv-group:g1");
  EXPECT_EQ(tvs(*ui).refocus, "");
  win.col->addWidget(card);
  card->show();
  EXPECT_TRUE(WaitUntil([] { return Focused() == "tv-group:g1"; }));
  // A later focus-back replaces a waiting key; the posted attempt finds the live element.
  tvFocusBack(*ui, "tv-nothing");
  tvFocusBack(*ui, "tv-group:g1");
  // The focus is put on "first" after the request but before events run. Ending on the card
  // therefore proves that the attempt comes from the event loop.
  first->setFocus();
  Settle();
  EXPECT_EQ(Focused(), "tv-group:g1");
}

TEST(TvFocus, TheFocusedKeySurvivesARebuildOfTheWindow) {
  tvSetNative();
  auto ui = MakeUI();
  Win win(ui);
  // The one signal the rebuilt region reads, so setting it to 1 replaces the whole page with new
  // buttons.
  kit::Signal<int> look{0};
  QWidget* region = nullptr;
  kit::Build(win.w.get(), [&] {
    region = kit::Rebuild<int>(
        win.w.get(), [&] { return look.Get(); },
        [&](QWidget* parent) -> QWidget* {
          auto* page = new QWidget(parent);
          auto* l = new QVBoxLayout(page);
          kit::Build(page, [&] {
            for (const char* key : {"tv-prov:a", "tv-prov:b", "tv-prov:c"}) {
              auto* b = new QPushButton(key, page);
              b->setObjectName(key);
              l->addWidget(b);
              tvRefocus(*ui, b, key);
            }
          });
          return page;
        });
  });
  win.col->addWidget(region);
  win.show();
  QWidget* before = win.w->findChild<QWidget*>("tv-prov:b");
  before->setFocus();
  Settle();
  // The theme pass remembers the key, then the look changes and everything is built again.
  tvThemePass(*ui, false);
  // The key has to be taken while the old button still holds the focus; once the page is replaced
  // there is no focused button to read it from.
  EXPECT_EQ(tvs(*ui).refocus, "tv-prov:b");
  look.Set(1);
  Settle();
  // Looked up again by name, because the pointer in before belongs to the page that was replaced.
  QWidget* after = win.w->findChild<QWidget*>("tv-prov:b");
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(WaitUntil([] { return Focused() == "tv-prov:b"; }));
  EXPECT_EQ(tvs(*ui).els["tv-prov:b"].data(), after);
  // Exactly three entries: the old page's end removed none of the new registrations and left none
  // of its own behind.
  EXPECT_EQ(tvs(*ui).els.size(), 3u);
}

TEST(TvFocus, FirstFocusIsGivenOncePerShell) {
  auto ui = MakeUI();
  Win win(ui);
  auto* a = new QPushButton("a", win.w.get());
  a->setObjectName("a");
  auto* b = new QPushButton("b", win.w.get());
  b->setObjectName("b");
  win.col->addWidget(a);
  win.col->addWidget(b);
  // Asked for before the window is shown, so the request has to wait until the button can take the
  // focus.
  tvFirstFocus(*ui, a);
  win.show();
  EXPECT_TRUE(WaitUntil([] { return Focused() == "a"; }));
  // The shell has already given its first focus, which its focused flag records, so this request
  // is ignored.
  tvFirstFocus(*ui, b);
  Settle();
  EXPECT_EQ(Focused(), "a");
  EXPECT_TRUE(tvs(*ui).focused);
  // The same UI keeps its shell; another UI has one of its own.
  EXPECT_EQ(&tvs(*ui), &tvs(*ui));
  auto other = MakeUI();
  EXPECT_FALSE(tvs(*other).focused);
}

TEST(TvTabs, ChoosingATabClosesWhatIsOpenButNotTheNearbyCode) {
  auto ui = MakeUI();
  auto& s = tvs(*ui);
  ui->page.Set("settings");
  s.full.Set("settings");
  s.setSec.Set("look");
  s.pick.Set("g1");
  s.choice.Set(Choice("x"));
  s.edit.Set(std::make_shared<tvEdit>());
  s.nearCode.Set(true);
  // The chosen tab is already the current one. Everything open must close even though page does
  // not change.
  tvChooseTab(*ui, "settings");
  EXPECT_EQ(s.full.Peek(), "");
  EXPECT_EQ(s.setSec.Peek(), "");
  EXPECT_EQ(s.pick.Peek(), "");
  EXPECT_FALSE(s.choice.Peek());
  EXPECT_FALSE(s.edit.Peek());
  EXPECT_TRUE(s.nearCode.Peek());
  EXPECT_EQ(ui->page.Peek(), "settings");
  std::vector<std::string> ids;
  for (const auto& t : tvTabs()) ids.push_back(t.id);
  // Comparing whole vectors fixes the order of the tabs as well as their ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"home", "activity", "providers", "settings"}));
}

TEST(TvOpenFrom, RemembersTheKeyAndOpensThroughTheHook) {
  auto ui = MakeUI();
  std::vector<bool> opened;
  // The old hook is kept and restored because the lambda below refers to the local vector opened,
  // which ends with the test.
  auto saved = tvOpenHook();
  tvOpenHook() = [&](UI&, bool settingsMode) { opened.push_back(settingsMode); };
  tvOpenFrom(*ui, "tv-prov-add", false);
  EXPECT_EQ(tvs(*ui).recvFrom, "tv-prov-add");
  tvOpenFrom(*ui, "tv-set-phone", true);
  EXPECT_EQ(tvs(*ui).recvFrom, "tv-set-phone");
  EXPECT_EQ(opened, (std::vector<bool>{false, true}));
  tvOpenHook() = saved;
  // Without a receiving library nothing opens, and nothing breaks.
  tvOpenHook() = nullptr;
  tvOpenFrom(*ui, "tv-prov-add", false);
  tvOpenHook() = saved;
}

TEST(TvFullLink, BelongsToTheCurrentTabAndOpensItsFullPage) {
  for (const char* tab : {"home", "activity", "settings"}) {
    auto ui = MakeUI();
    ui->page.Set(tab);
    // Declared after the UI, so the host and the link inside it are destroyed first.
    QWidget host;
    auto* b = tvFullLink(*ui, &host, TvPal(false), "All");
    EXPECT_EQ(b->objectName().toStdString(), std::string("tv-full:") + tab);
    // The link is registered under its own objectName, so Back from the full page can return the
    // focus to it.
    EXPECT_EQ(tvs(*ui).els[std::string("tv-full:") + tab].data(), b);
    auto* sub = b->findChild<controls::Text*>("tv-full-sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->text().toStdString(), std::string(tab) == "settings"
                                             ? "Every setting, each changed by the remote"
                                             : "The desktop's full page: every feature is here");
    b->click();
    EXPECT_EQ(tvs(*ui).full.Peek(), tab);
  }
}

}  // namespace
}  // namespace zorel::ui
