/*
 * Follows changelog text and update state to what the settings show: parsed entries, the choice of
 * entries to list, issue links, and the update row's words, buttons, bar and toasts. The early
 * tests and the wording tests pass plain values to functions and compare the results. The others
 * build the row in a host widget from a UI whose snapshot is set beforehand, and let events settle
 * before they look at the widgets. The toast test also holds back the action's answer, so that
 * click, closing and answer come in a fixed order.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHBoxLayout>

#include <future>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/changelog.h"
#include "ui/desktop/settings/sections.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

TEST(Changelog, HeadingsVersionsDatesAndNotes) {
  struct Case {
    std::string text;
    // An entry's fields are version, date, notes and the "new" mark. The version loses its
    // brackets or leading v, and the notes lose the blank lines around them. "[1.2]" has two
    // parts, so its heading and its note are both skipped; "-2026" is no full date, so that date
    // stays empty.
    std::vector<ChangelogEntry> want;
  } cases[] = {
      {"# Log\nintro\n## [Unreleased]\n- x\n", {}},
      {"## v1.2.3-beta.1 - 2027-01-05\n- a\n", {{"1.2.3-beta.1", "2027-01-05", "- a", false}}},
      {"## [1.2.3]\n\n### Fixed\n- b\n  - c\n\n", {{"1.2.3", "", "### Fixed\n- b\n  - c", false}}},
      {"## [0.5.4] - 2026-12-13\r\n- one\r\n## [0.5.3] - 2026-12-01\r\n- two\r\n",
       {{"0.5.4", "2026-12-13", "- one", false}, {"0.5.3", "2026-12-01", "- two", false}}},
      {"## [1.2] - x\n- not a version\n## [2.0.0]-2026\n- tight dash\n", {{"2.0.0", "", "- tight dash", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseChangelog(c.text), c.want) << c.text;
  // The program's own changelog has the running version.
  auto own = ParseChangelog(ChangelogText());
  // Stops here on an empty list, since front() on one is undefined.
  ASSERT_FALSE(own.empty());
  // The newest entry comes first, so a new version heading at the top of the changelog needs this
  // number changed too.
  EXPECT_EQ(own.front().Version, "0.1.0");
}

TEST(Changelog, ShownEntriesFromAVersionAndTheFoundUpdate) {
  std::vector<ChangelogEntry> parsed;
  for (const char* v : {"0.5.4", "0.5.3", "0.5.2", "0.5.1"}) parsed.push_back({v, "", "- n", false});
  // Receives the count of entries before the list is cut down.
  size_t all = 0;
  // The list runs from the newest entry down to the given version, that one included: 0.5.4, 0.5.3
  // and 0.5.2 make 3 of the 4.
  EXPECT_EQ(ShownEntries(parsed, std::nullopt, "0.5.2", false, &all).size(), 3u);
  EXPECT_EQ(all, 4u);
  EXPECT_EQ(ShownEntries(parsed, std::nullopt, "", false).size(), 4u);
  // A version the changelog lacks cuts nothing, just like an empty one.
  EXPECT_EQ(ShownEntries(parsed, std::nullopt, "9.9.9", false).size(), 4u);
  ChangelogEntry found{"0.6.0", "2027-01-01", "- new", true};
  // With true the found entry stands alone, yet the total still counts the others: 4 parsed + 1
  // found = 5.
  auto alone = ShownEntries(parsed, found, "", true, &all);
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_TRUE(alone[0].Next);
  EXPECT_EQ(all, 5u);
  EXPECT_EQ(ShownEntries(parsed, found, "", false).front().Version, "0.6.0");
  // A found version the changelog has already is not added twice, and has no "new" mark.
  ChangelogEntry known{"0.5.4", "", "- dup", true};
  // The found version is one of the parsed ones here, so there is no separate entry to stand alone
  // and all 4 are listed despite the true.
  auto list = ShownEntries(parsed, known, "", true);
  EXPECT_EQ(list.size(), 4u);
  EXPECT_FALSE(list[0].Next);
  // Only the found notes, with nothing parsed.
  EXPECT_EQ(ShownEntries({}, found, "", true).size(), 1u);
}

TEST(Changelog, IssueReferencesLinkOnlyToThisProject) {
  const std::string repo = "https://github.com/zorel-app/zorel";
  struct Case {
    std::string ref;
    std::optional<std::string> link;
  } cases[] = {
      {"#12", repo + "/issues/12"},
      {"GH-7", repo + "/issues/7"},
      {"gh-7", repo + "/issues/7"},
      {"Zorel-App/Zorel#3", repo + "/issues/3"},
      {"other/repo#12", std::nullopt},
      {"#0", std::nullopt},
      {"#", std::nullopt},
      {"#1x", std::nullopt},
  };
  // The prefix and the project name match whatever their letter case. The number must be digits to
  // the end and above 0.
  for (const Case& c : cases) EXPECT_EQ(IssueLink(c.ref, repo), c.link) << c.ref;
  EXPECT_EQ(LinkIssues("- fixed #12 and other/repo#4, not #0", repo),
            "- fixed [#12](" + repo + "/issues/12) and other/repo#4, not #0");
  // A # straight after a letter starts no reference, so "a#1" stays as typed.
  EXPECT_EQ(LinkIssues("### Heading\n- a#1 stays", repo), "### Heading\n- a#1 stays");
  // What Markdown shows as code keeps its references as typed; the text around them links.
  const std::string l12 = "[#12](" + repo + "/issues/12)";
  struct Code {
    std::string notes, want;
  } code[] = {
      {"- run `zorel fix #12` for #12", "- run `zorel fix #12` for " + l12},
      {"- ``a ` #12`` and `#12`#12", "- ``a ` #12`` and `#12`" + l12},
      {"- an open ` #12", "- an open ` " + l12},
      {"```\nfixed #12\n```\nsee #12", "```\nfixed #12\n```\nsee " + l12},
      {"  ~~~~ sh\n#12\n~~~\n#12\n~~~~\n#12", "  ~~~~ sh\n#12\n~~~\n#12\n~~~~\n" + l12},
      {"```\n#12 never closed", "```\n#12 never closed"},
  };
  // A code span closes at a run of as many backticks as opened it, and a backtick without a
  // partner opens nothing. A fence of four tildes is not closed by three, and a fence that is
  // never closed runs to the end of the notes.
  for (const Code& c : code) EXPECT_EQ(LinkIssues(c.notes, repo), c.want) << c.notes;
  // A build that names no repository links nothing: no reference becomes a dead link.
  for (const char* ref : {"#12", "GH-7", "zorel-app/zorel#3"}) EXPECT_EQ(IssueLink(ref, ""), std::nullopt) << ref;
  EXPECT_EQ(LinkIssues("- fixed #12 and GH-7", ""), "- fixed #12 and GH-7");
}

// Builds a snapshot whose running version is 0.5.0. A null update means none was found, and the
// row then goes by info alone.
app::Snapshot Snap(Json update, Json info) {
  app::Snapshot s;
  s.Version = "0.5.0";
  s.Update = std::move(update);
  s.UpdateInfo = std::move(info);
  return s;
}

TEST(UpdateRow, WordsAndButtonsByState) {
  i18n::Set("en");
  Json can = {{"can", true}};
  struct Case {
    Json update, info;
    std::string text;
    // Compared as a whole list, so the order of the keys counts too. The download bar is listed
    // among the buttons, under its own key.
    std::vector<std::string> keys;
  } cases[] = {
      {nullptr, {{"can", false}}, "This copy cannot update itself: it is a development build, or its package manager updates it",
       {"changelog"}},
      {nullptr, {{"can", true}, {"checking", true}}, "Checking…", {"changelog", "update-check"}},
      {nullptr, {{"can", true}, {"latest", true}}, "0.5.0 is the latest version", {"changelog", "update-check"}},
      {nullptr, can, "Version 0.5.0", {"changelog", "update-check"}},
      {{{"status", "available"}, {"version", "0.6.0"}, {"notes", "- x"}}, can,
       "Version 0.6.0，Downloads and installs in the background without touching the network; you choose when to restart",
       {"update-notes", "update-start"}},
      {{{"status", "available"}, {"version", "0.6.0"}}, can,
       "Version 0.6.0，Downloads and installs in the background without touching the network; you choose when to restart",
       {"changelog", "update-start"}},
      {{{"status", "downloading"}, {"version", "0.6.0"}, {"percent", 99}}, can, "Downloading 99%",
       {"update-bar", "update-cancel"}},
      {{{"status", "downloading"}, {"version", "0.6.0"}, {"percent", 100}}, can, "Installing…", {}},
      {{{"status", "ready"}, {"version", "0.6.0"}}, can,
       "Version 0.6.0 is installed and takes effect after a restart. The network drops for a few seconds while Zorel "
       "restarts; otherwise the update takes effect the next time Zorel opens",
       {"changelog", "update-restart"}},
      {{{"status", "failed"}, {"version", "0.6.0"}, {"error", "disk full\nline 2\nline 3"}}, can, "Update failed：disk full",
       {"changelog", "update-start"}},
      {{{"status", "restarting"}, {"version", "0.6.0"}}, can, "Restarting…", {}},
  };
  for (const Case& c : cases) {
    app::Snapshot s = Snap(c.update, c.info);
    // Two rows are easy to miss: at 100 percent the words change to "Installing…" while the status
    // is still "downloading", and a failure shows just the first line of its error.
    EXPECT_EQ(UpdateRowText(s), c.text) << c.update.dump();
    std::vector<std::string> keys;
    for (const UpdateButton& b : UpdateRowButtons(s)) keys.push_back(b.key);
    EXPECT_EQ(keys, c.keys) << c.update.dump();
  }
  // The buttons are built again for a new percent, not for the same state again.
  app::Snapshot a = Snap({{"status", "downloading"}, {"version", "0.6.0"}, {"percent", 40}}, can);
  app::Snapshot b = Snap({{"status", "downloading"}, {"version", "0.6.0"}, {"percent", 41}}, can);
  EXPECT_NE(UpdateRowKey(a), UpdateRowKey(b));
  // The second snapshot is made anew from the same values, so the key has to depend on content and
  // not on the object.
  EXPECT_EQ(UpdateRowKey(a), UpdateRowKey(Snap(a.Update, can)));
}

// The row's download bar fills percent × 56 / 100: at 99 % the fill runs 55.44 px, so the
// 56th column is partly accent, not bare track.
TEST(UpdateRow, TheDownloadBarFillsItsExactShare) {
  // The snapshot is filled in before the row is built, so the bar is at 99 from its first paint.
  auto ui = fx::MakeUI(std::make_shared<Actions>(), "en", false, [](app::Snapshot& s) {
    s.Version = "0.5.0";
    s.UpdateInfo = {{"can", true}};
    s.Update = {{"status", "downloading"}, {"version", "0.6.0"}, {"percent", 99}};
  });
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* l = new QHBoxLayout(&host);
  Row row = UpdateRow(*ui);
  ASSERT_TRUE(row.control);
  kit::Build(&host, [&] { l->addWidget(row.control(&host, p)); });
  host.resize(420, 48);
  host.show();
  testing::Settle();
  auto* bar = host.findChild<QWidget*>("update-bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->size(), QSize(56, 3));
  EXPECT_EQ(bar->accessibleName(), "99%");
  // Pixels count from 0, so x = 55 is the 56th and last column, and y = 1 is the middle of the
  // three rows.
  QImage img = testing::Grab(bar, 56, 3);
  // The last column: 0.44 of it accent over the hair track.
  QColor hair = controls::Q(p.hair), accent = controls::Q(p.accent), at = img.pixelColor(55, 1);
  // Two colours count as alike when their red, green and blue differences add up to less than 12.
  // The blended pixel has to be further than that from both plain colours.
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
  };
  EXPECT_FALSE(near(at, hair)) << at.name().toStdString() << " is bare track";
  EXPECT_FALSE(near(at, accent)) << at.name().toStdString() << " is full fill";
}

// "Check for updates" shimmers while a check runs (and takes no click meanwhile); once the
// check is over it is a still, plain button again.
TEST(UpdateRow, TheCheckButtonShimmersWhileACheckRuns) {
  auto ui = fx::MakeUI(std::make_shared<Actions>(), "en", false, [](app::Snapshot& s) {
    s.Version = "0.5.0";
    s.UpdateInfo = {{"can", true}, {"checking", true}};
  });
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* l = new QHBoxLayout(&host);
  Row row = UpdateRow(*ui);
  ASSERT_TRUE(row.control);
  kit::Build(&host, [&] { l->addWidget(row.control(&host, p)); });
  host.resize(420, 48);
  host.show();
  testing::Settle();
  // Looks the button up again on each call: a new snapshot can replace it, and a pointer kept from
  // before would then dangle.
  auto check = [&] { return host.findChild<QAbstractButton*>("update-check"); };
  // A missing button reads as not shimmering, so the tests assert that the button exists before
  // they trust a false.
  auto shimmers = [&] {
    auto* word = check() ? check()->findChild<controls::Text*>() : nullptr;
    return word && word->findChild<QWidget*>("shimmer") != nullptr;
  };
  ASSERT_NE(check(), nullptr);
  EXPECT_TRUE(shimmers());
  EXPECT_FALSE(check()->isEnabled());
  // The name stays the same during the check, so a screen reader still finds the button by it.
  EXPECT_EQ(check()->accessibleName(), "Check for updates");
  testing::Keep(testing::Grab(&host, 420, 48), "settings-update-checking");
  app::Snapshot s = *ui->snap.Peek();
  // Replaces the whole object, so "checking" is gone rather than false; a missing key has to count
  // as no check running.
  s.UpdateInfo = {{"can", true}};
  ui->setSnapshot(s);
  testing::Settle();
  ASSERT_NE(check(), nullptr);
  EXPECT_FALSE(shimmers());
  EXPECT_TRUE(check()->isEnabled());
}

TEST(UpdateRow, FoundNotesBecomeTheFirstEntry) {
  app::Snapshot s = Snap({{"status", "available"}, {"version", "0.6.0"}, {"notes", "  - new  \n"}, {"date", "2027-01-05T10:00:00Z"}},
                         {{"can", true}});
  auto e = NextEntry(s);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Version, "0.6.0");
  EXPECT_EQ(e->Notes, "- new");
  // Ten characters are a bare day such as 2027-01-05, with the time cut off. Just the length is
  // compared, so the test does not pin which day is shown.
  EXPECT_EQ(e->Date.size(), 10u);
  EXPECT_TRUE(e->Next);
  // Notes of spaces alone give no entry at all, though the version and date are still there.
  s.Update["notes"] = "   ";
  EXPECT_FALSE(NextEntry(s));
}

// The main window's update line and the settings row read the same notes the same way: notes
// of white space alone are none in both. The row's buttons are built again when what it reads
// of the notes changes, even at the same length, and not for white space around them.
TEST(UpdateRow, TheLineAndTheRowReadTheNotesAlike) {
  i18n::Set("en");
  Json can = {{"can", true}};
  struct Case {
    const char* notes;
    bool has;
  } cases[] = {{"- faster", true}, {"", false}, {" \n\t ", false}, {"\n- faster\n", true}};
  for (const char* status : {"available", "ready"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(status) + " notes=" + Json(c.notes).dump());
      app::Snapshot s = Snap({{"status", status}, {"version", "0.6.0"}, {"notes", c.notes}}, can);
      auto line = updateLine(s);
      ASSERT_TRUE(line);
      EXPECT_EQ(line->open, c.has);
      // The tip goes with the notes: a line that opens them has one, and a line without notes has
      // none.
      EXPECT_EQ(line->tip.empty(), !c.has);
      EXPECT_EQ(UpdateRowButtons(s).front().key, c.has ? "update-notes" : "changelog");
    }
  }
  // Status and version are fixed here, so a difference between two keys can come from the notes
  // alone.
  auto key = [&](const char* notes) {
    return UpdateRowKey(Snap({{"status", "available"}, {"version", "0.6.0"}, {"notes", notes}}, can));
  };
  EXPECT_NE(key("   "), key("- x"));
  EXPECT_NE(key("- a"), key("- b"));
  EXPECT_EQ(key("- a"), key("- a\n"));
}

// A failed check's toast is seen: among the settings toasts while the settings view shows
// them, and in the main window when that view was closed before the answer came (the
// settings queue would hold it until settings opened again).
TEST(UpdateRow, AFailedChecksToastShowsWhereItIsSeen) {
  const std::string why = "Could not check for updates: no route to host";
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "settings closed before the answer" : "settings open");
    // Declared before the UI that points to it, so it is still alive when that pointer is cleared
    // at the end of the turn.
    QWidget mainWin;
    auto gate = std::make_shared<std::promise<void>>();
    // The action keeps its own copy of this shared future, and one set_value releases every wait
    // on it.
    std::shared_future<void> open = gate->get_future().share();
    auto a = std::make_shared<Actions>();
    a->update = [open, why](const std::string& key) -> Status {
      // Holds the answer back until the gate opens. The click and the opening happen on the test's
      // own thread, so the action has to run on another one; otherwise click() would never return.
      open.wait();
      if (key != "update-check") return Ok();
      return Fail(Error(why));
    };
    auto ui = fx::MakeUI(a, "en", false, [](app::Snapshot& s) {
      s.Version = "0.5.0";
      s.UpdateInfo = {{"can", true}};
    });
    ui->setWindow(&mainWin);
    theme::Pal p = theme::PaperLight();
    auto host = std::make_unique<QWidget>();
    auto* l = new QVBoxLayout(host.get());
    Row row = UpdateRow(*ui);
    // The host stands in for the settings view: it holds both the row and the place where that
    // view shows its toasts.
    kit::Build(host.get(), [&] {
      l->addWidget(row.control(host.get(), p));
      l->addWidget(SettingsToasts(*ui, p, host.get()));
    });
    host->resize(420, 200);
    host->show();
    testing::Settle();
    auto* check = host->findChild<QAbstractButton*>("update-check");
    // A failed assert leaves the test at once, so the gate is opened first and nothing can be left
    // waiting on it.
    if (!check) gate->set_value();
    ASSERT_NE(check, nullptr);
    check->click();
    // Hidden after the click and before the gate opens, so the answer is sure to find the view
    // closed.
    if (closed) host->hide();
    gate->set_value();
    // The answer is in once its toast is: in the main window, or among the settings toasts.
    ASSERT_TRUE(testing::WaitUntil([&] {
      // Accepts a toast in either place, so one that lands in the wrong place fails the checks
      // below with its text instead of timing out here. The widget is looked for as well, because
      // a shown toast may already have left the queue.
      return !ui->toasts.Peek().empty() || !StateOf(*ui).toasts.Peek().empty() ||
             host->findChild<QWidget*>("settings-toast") != nullptr;
    }));
    testing::Settle();
    std::vector<std::string> inMain = ui->toasts.Peek();
    std::vector<std::string> shownInSettings;
    // Takes just the texts that sit directly in a toast, so the row's own words are not mistaken
    // for one.
    for (auto* x : host->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(x); t && t->parentWidget() && t->parentWidget()->objectName() == "settings-toast")
        shownInSettings.push_back(t->text().toStdString());
    if (closed) {
      EXPECT_EQ(inMain, std::vector<std::string>{why});
      // The queue has to be empty as well as the screen, or the toast would turn up a second time
      // when settings next opens.
      EXPECT_TRUE(StateOf(*ui).toasts.Peek().empty());
      EXPECT_TRUE(shownInSettings.empty());
    } else {
      EXPECT_TRUE(inMain.empty());
      EXPECT_EQ(shownInSettings, std::vector<std::string>{why});
    }
    // The widgets were built on the UI, so they go first. The window is then unset before mainWin
    // is destroyed, which leaves the UI no dangling pointer.
    host.reset();
    ui->setWindow(nullptr);
  }
}

}  // namespace
}  // namespace zorel::ui::setwin
