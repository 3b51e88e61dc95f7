// The developer tools section and the change preview dialog as widgets, driven with a
// controller stand-in that counts its calls and holds its answers: every control makes one
// call for two quick presses, planning runs off the GUI loop, the armed buttons, the test
// results, the dialog's parts and the renders in both themes and languages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/takeover/card.h"
#include "ui/desktop/takeover/devtools_section.h"
#include "ui/desktop/takeover/preview.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "tick.h"

namespace zorel::ui::takeover {
namespace {

using devtools::Tool;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

// Fills only the four text fields and leaves the rest of Tool at its defaults, so a test that
// needs a port, guard, file, value or restart flag sets it on the result. Called with just an id
// and a state, it gives a tool with source "none" and nothing applied.
Tool SecTool(std::string id, std::string state, std::string source = "none", std::string applied = "") {
  Tool t;
  t.ID = std::move(id);
  t.State = std::move(state);
  t.Source = std::move(source);
  t.Applied = std::move(applied);
  return t;
}

// A tool list with every state, every kind of row and a long outside value.
std::vector<Tool> EveryState() {
  // The order and the numbers matter to the tests: they index this list, [0] as shell, [1] as
  // git-https and [3] as dockerd. Port 17890 equals the MixedPort that ToolsSnap sets, while 7890
  // on containers differs from it and makes the out of date wording. Two tools, shell and
  // containers, have source "zorel", and the undo count is taken from that.
  Tool shell = SecTool("shell", "on", "zorel", "proxy");
  shell.File = "~/.bashrc";
  shell.Guard = "auto";
  shell.Port = 17890;
  Tool https = SecTool("git-https", "on", "follow");
  Tool ssh = SecTool("git-ssh", "other", "own");
  // Markup and wide characters in one value: if a label or tooltip read it as rich text, the tags
  // would vanish and the comparison with the plain string would fail.
  ssh.Value = "<b>socks5://proxy.corp.example:1080</b> 一个很长的公司代理地址";
  Tool docker = SecTool("dockerd", "off");
  docker.Restart = true;
  docker.Guard = "need";
  Tool containers = SecTool("containers", "stale", "zorel", "proxy");
  containers.Port = 7890;
  Tool langs = SecTool("langs", "unknown");
  return {shell, https, ssh, docker, containers, langs};
}

// Builds the running state that a view is drawn from. The pending keys, such as "tool:dockerd" or
// "tools-detect", put a row or the heading into its busy phase without any call being made.
app::Snapshot ToolsSnap(std::vector<Tool> tools, std::vector<std::string> pending = {}) {
  app::Snapshot s;
  s.State = "running";
  s.Tools = std::move(tools);
  s.Pending = std::move(pending);
  settings::Settings st = settings::Defaults();
  st.MixedPort = 17890;
  s.Settings = st;
  // The copy test expects exactly this string on the clipboard.
  s.Dev = {{"exports", "export https_proxy=http://127.0.0.1:17890"}};
  return s;
}

// Calls of the controller stand-in; a held call waits until released.
struct ToolsCalls {
  // Guards calls and hold, which the test changes while calls may be waiting on other threads. A
  // test that sets hold before it builds the view needs no lock; one that sets it afterwards takes
  // this mutex.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  bool hold = false;
  Status commitAnswer;
  // Records the call before it waits, so a test can see in seen() that a call has begun while it
  // is still held. The wait gives up the mutex, which lets seen() and release() in. With hold
  // false the predicate is already true and the call returns at once.
  void add(const std::string& c) {
    std::unique_lock lock(mu);
    calls.push_back(c);
    cv.notify_all();
    cv.wait(lock, [&] { return !hold; });
  }
  // Frees every waiting call and lets later ones through as well, since hold stays false until a
  // test sets it again.
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  // Returns a copy made under the lock, so the caller can compare or walk it while another call is
  // being added.
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  // The lambdas keep a bare pointer to this object, so it has to outlive the view that uses them;
  // the tests declare it before the ToolsView for that reason. refreshTools is not set here,
  // CountedTools adds it.
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->planTool = [this](const std::string& id, const std::string& kind) -> Result<devtools::Change> {
      add("plan " + id + " " + kind);
      devtools::Change c{.ID = id, .Kind = kind};
      // The plan changes one file by one added line. A plan without files would give a dialog with
      // only a close button, and the tests that press "write" or "cancel" would find nothing.
      c.Files.push_back({.File = "~/.bashrc", .Before = "alias ll='ls -l'\n", .After = "alias ll='ls -l'\nexport A=1\n"});
      return c;
    };
    a->commitTool = [this](const devtools::Change& c) {
      add("commit " + c.ID);
      return commitAnswer;
    };
    a->changeTool = [this](const std::string& id, const std::string& kind) {
      add("change " + id + " " + kind);
      return Status{};
    };
    a->testTool = [this](const std::string& id) {
      add("test " + id);
      devtools::Check c;
      c.Result = "ok";
      c.What = "curl";
      c.Via = "127.0.0.1:17890";
      return c;
    };
    a->undoAllTools = [this] {
      add("undo all");
      return Status{};
    };
    a->redetectTools = [this] { add("redetect"); };
    // Six tools come back here whatever the snapshot holds, and this is where the 6 in the
    // "Detected 6 developer tools again" toast comes from.
    a->tools = [] { return EveryState(); };
    return a;
  }
};

// Turns still mode on for a scope. Declare it before the view, so that it is destroyed after the
// view and the widgets live wholly in still mode. It sets the mode to false at the end instead of
// restoring an earlier value, so two must not be nested.
struct StillTools {
  StillTools() { kit::SetStill(true); }
  ~StillTools() { kit::SetStill(false); }
};

// Holds a section built on a fixture UI in a host window that is never put on screen. The tests
// press its widgets through find() and read the shared state through toolsOf(*ui).
struct ToolsView {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* section = nullptr;
  theme::Pal pal;
  // The order counts: language first, then the UI, its actions and its window, and only then the
  // section, which is built from all of them. Without actions the view has a null controller,
  // which is enough for tests that only look at words and renders.
  ToolsView(const app::Snapshot& s, const RenderOptions& o, std::shared_ptr<Actions> a = nullptr, int w = 760, int h = 640) {
    i18n::Set(o.lang);
    ui = FixtureUI(s, o);
    ui->app = std::move(a);
    host = std::make_unique<QWidget>();
    // Qt still lays the window out and reports its children as visible, though nothing appears on
    // the screen. find(), rowOf() and dialog() depend on that, because they skip widgets that are
    // not visible.
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    ui->setWindow(host.get());
    pal = theme::WindowPal(*theme::Palette(o.dark), nullptr, false);
    auto* page = new controls::Box(host.get());
    page->look.fill = controls::Fixed(pal.paper);
    page->follow();
    auto* l = page->column(0, {24, 0, 24, 18});
    // Unfolds the list before the section is built; folded, it has no "tools-card" and so no rows
    // to find.
    toolsOf(*ui).list->Set(true);
    section = ToolsSection(*ui, page, pal);
    l->addWidget(section);
    l->addStretch(1);
    auto* hl = new QVBoxLayout(host.get());
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(page);
    host->resize(w, h);
    host->show();
    Settle();
  }
  // The widgets are destroyed between closeWork and joinWork, while ui is still alive, because the
  // section was built with a reference to it.
  ~ToolsView() {
    ui->closeWork();
    host.reset();
    ui->joinWork();
  }
  // The visible widget of a kind named name in the row of tool id (or anywhere with "").
  template <class W = QAbstractButton>
  W* find(const std::string& id, const char* name) {
    // With an empty id the search covers the whole host, dialog included. Hidden widgets of the
    // same name are passed over and the first visible one wins. Null means no such row or no such
    // widget, so callers check it before they click.
    QWidget* root = host.get();
    if (!id.empty()) root = rowOf(id);
    if (!root) return nullptr;
    for (auto* w : root->findChildren<W*>(name))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // A row is recognised by its accessible name, which has to equal toolName(id); an id whose row
  // is not shown gives null.
  QWidget* rowOf(const std::string& id) {
    for (auto* r : host->findChildren<QWidget*>("row"))
      if (r->accessibleName().toStdString() == toolName(id) && r->isVisible()) return r;
    return nullptr;
  }
  std::string text(const std::string& id, const char* name) {
    auto* t = find<controls::Text>(id, name);
    return t ? t->text().toStdString() : std::string("<none>");
  }
  // Null when no preview is visible, which is how the tests tell that the dialog has closed.
  QWidget* dialog() {
    for (auto* w : host->findChildren<QWidget*>("tool-preview"))
      if (w->isVisible()) return w;
    return nullptr;
  }
  std::vector<std::string> toasts() { return ui->toasts.Peek(); }
};

// All four combinations of language and theme are rendered, kept and checked for their row count;
// the wording is compared in English only.
TEST(ToolsSection, RowsShowEveryStateWithTheirWordsAndDetails) {
  StillTools still;
  for (const char* lang : {"en", "zh"}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::string(lang) + (dark ? " dark" : " light"));
      ToolsView v(ToolsSnap(EveryState()), {.dark = dark, .lang = lang});
      QImage img = RenderWidget(v.host.get(), 760, 640);
      Keep(img, std::string("devtools_list_") + lang + (dark ? "_dark" : "_light"));
      auto rows = v.host->findChildren<QWidget*>("row");
      // One row for each tool in EveryState(). Hidden rows would be counted too, so this also
      // catches duplicates.
      EXPECT_EQ(rows.size(), 6);
      if (std::string(lang) != "en") continue;
      // The four are git-ssh, dockerd, containers and langs. Both tools in state "on" count as
      // being on the proxy, even git-https, which only follows the environment.
      EXPECT_TRUE(Shows(v.host.get(), "4 developer tools aren't on the proxy"));
      struct Case {
        std::string id, state, detail;
      };
      std::vector<Case> cases = {
          {"shell", "Via Zorel", "Proxy written, pointing at Zorel's current port"},
          {"git-https", "Via Zorel", "Follows the terminal's environment, with no setting of its own"},
          {"git-ssh", "Another proxy",
           "Points at <b>socks5://proxy.corp.example:1080</b> 一个很长的公司代理地址, which isn't Zorel's port"},
          {"dockerd", "Not via Zorel", "No proxy is set"},
          {"containers", "Out of date", "Points at 7890, but Zorel now uses 17890, so it can't reach the proxy"},
          {"langs", "Unknown", "Couldn't be read. Open it and test"},
      };
      for (const auto& c : cases) {
        EXPECT_EQ(v.text(c.id, "tool-state"), c.state) << c.id;
        EXPECT_EQ(v.text(c.id, "tool-detail"), c.detail) << c.id;
        auto* d = v.find<controls::Text>(c.id, "tool-detail");
        ASSERT_TRUE(d);
        // Outside text is shown as it is, in tooltips too.
        EXPECT_EQ(d->toolTip(), kit::PlainTip(QString::fromStdString(c.detail))) << c.id;
      }
      // The buttons follow from state and source: a tool that is on through Zorel can be copied
      // and tested, one that follows the environment can be set to direct, one that is off can be
      // connected, and a stale one can be updated.
      EXPECT_TRUE(v.find(std::string("shell"), "copy"));
      EXPECT_TRUE(v.find(std::string("shell"), "test"));
      EXPECT_TRUE(v.find(std::string("git-https"), "direct"));
      EXPECT_TRUE(v.find(std::string("dockerd"), "apply"));
      EXPECT_TRUE(v.find(std::string("containers"), "update"));
      EXPECT_EQ(v.text("git-ssh", "tool-note"), "Your own setting");
      // Counts the tools whose source is "zorel", here shell and containers. The user's own
      // git-ssh setting is not among them.
      EXPECT_TRUE(Shows(v.host.get(), "Undo all 2"));
      EXPECT_TRUE(Shows(v.host.get(), "To undo all in a terminal: "));
      auto* cmd = v.host->findChild<QLabel*>("tools-off-cmd");
      ASSERT_TRUE(cmd);
      EXPECT_EQ(cmd->textFormat(), Qt::PlainText);
      EXPECT_TRUE(cmd->textInteractionFlags() & Qt::TextSelectableByMouse);
      EXPECT_FALSE(v.find<controls::Text>("", "tools-absent")) << "every kind is installed";
    }
  }
}

// With no tools at all none is off the proxy, so the heading gives the all-clear wording, and the
// card is still there without rows.
TEST(ToolsSection, EmptyListBeforeTheFirstDetection) {
  StillTools still;
  ToolsView v(ToolsSnap({}), {.lang = "en"});
  EXPECT_TRUE(Shows(v.host.get(), "All developer tools are on the proxy"));
  EXPECT_EQ(v.host->findChildren<QWidget*>("row").size(), 0);
  EXPECT_TRUE(v.host->findChild<QWidget*>("tools-card")->isVisible());
  EXPECT_FALSE(v.find<controls::Text>("", "tools-absent"));
  EXPECT_TRUE(Shows(v.host.get(), "To undo all in a terminal: "));
  EXPECT_FALSE(v.find("", "tools-undo")) << "nothing Zorel wrote";
  // The head and the Hide button fold the list.
  auto* sel = v.find("", "tools-list");
  ASSERT_TRUE(sel);
  sel->click();
  Settle();
  EXPECT_FALSE(toolsOf(*v.ui).list->Peek());
  // findChild also returns hidden widgets, so this proves that folding removes the card and does
  // not just hide it.
  EXPECT_FALSE(v.host->findChild<QWidget*>("tools-card"));
}

// Two presses of each control within a moment make one call, while the first is under way.
TEST(ToolsSection, EachControlPressedTwiceMakesOneCall) {
  // Each case gets its own ToolsCalls and ToolsView, so neither a recorded call nor a running mark
  // carries over to the next control.
  StillTools still;
  struct Case {
    const char* name;
    std::string tool;  // "" for the heading's links
    const char* button;
    std::string call;
  };
  // A direct setting written by Zorel also has an "undo" button, but undoing it goes through a
  // plan first, while undo on shell runs at once. The two cases "plan git-https undo" and "change
  // shell undo" pin that difference.
  Tool direct = SecTool("git-https", "off", "zorel", "direct");
  std::vector<Tool> list = EveryState();
  list[1] = direct;
  std::vector<Case> cases = {
      {"undo without preview", "shell", "undo", "change shell undo"},
      {"test", "shell", "test", "test shell"},
      {"connect plans the preview", "git-https", "undo", "plan git-https undo"},
      {"update plans the preview", "containers", "update", "plan containers update"},
      {"undo all", "", "tools-undo", "undo all"},
      {"detect again", "", "tools-detect", "redetect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolsCalls calls;
    calls.hold = true;
    ToolsView v(ToolsSnap(list), {.lang = "en"}, calls.actions());
    QAbstractButton* b = v.find(c.tool, c.button);
    ASSERT_TRUE(b);
    // Two presses before the window has drawn anything in between.
    b->click();
    // No event is handled between the two clicks, so the second reaches the same button before any
    // redraw. What stops it has to be state set during the first press, not a changed look.
    b->click();
    ASSERT_TRUE(WaitUntil([&] { return !calls.seen().empty(); }));
    Settle();
    // The button shown while the first call runs (if any) starts nothing either.
    if (QAbstractButton* again = v.find(c.tool, c.button)) again->click();
    Settle();
    calls.release();
    // Waits for both the work in flight and the running marks to clear; comparing sooner could
    // miss a second call that had not been recorded yet.
    EXPECT_TRUE(WaitUntil([&] { return v.ui->inflight.Peek().empty() && toolsOf(*v.ui).running.Peek().empty(); }));
    Settle();
    // Compares the whole list, so both an extra call and a call of the wrong kind fail.
    EXPECT_EQ(calls.seen(), std::vector<std::string>{c.call});
  }
}

// The plan is held, so everything up to release() happens while it is under way, and the open flag
// has to stay false all that time.
TEST(ToolsSection, PlanningRunsOffTheLoopAndTheDialogOpensWithThePlan) {
  StillTools still;
  ToolsCalls calls;
  calls.hold = true;
  ToolsView v(ToolsSnap(EveryState()), {.lang = "en"}, calls.actions());
  auto* connect = v.find(std::string("containers"), "update");
  ASSERT_TRUE(connect);
  connect->click();
  ASSERT_TRUE(WaitUntil([&] { return !calls.seen().empty(); }));
  // The loop runs on while the plan is made: a timer fires and the button shows busy.
  bool fired = false;
  // If the held plan were waiting on the GUI thread, this timer could not fire and the wait below
  // would fail.
  QTimer::singleShot(0, [&] { fired = true; });
  EXPECT_TRUE(WaitUntil([&] { return fired; }));
  // Looked up again by name instead of reusing the earlier pointer, since the row may have been
  // built anew when it turned busy.
  auto* busy = dynamic_cast<controls::Button*>(v.find(std::string("containers"), "update"));
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->busy);
  EXPECT_FALSE(toolsOf(*v.ui).open.Peek());
  EXPECT_FALSE(v.dialog());
  busy->click();
  // A press of another tool's previewed button waits for the first plan too.
  if (auto* other = v.find(std::string("git-https"), "direct")) other->click();
  Settle();
  calls.release();
  ASSERT_TRUE(WaitUntil([&] { return v.dialog() != nullptr; }));
  // A single entry shows that neither the second press on the busy button nor the press on
  // git-https started a plan of its own.
  EXPECT_EQ(calls.seen(), std::vector<std::string>{"plan containers update"});
  EXPECT_FALSE(dynamic_cast<controls::Button*>(v.find(std::string("containers"), "update"))->busy);
  QWidget* d = v.dialog();
  EXPECT_TRUE(Shows(d, "Containers and docker build: look before it's written"));
  EXPECT_TRUE(Shows(d, "Changes "));
  EXPECT_EQ(d->findChild<QLabel*>("preview-file")->text(), "~/.bashrc");
  // The file name is in the monospace list that ends in the system's own monospace face.
  EXPECT_EQ(d->findChild<QLabel*>("preview-file")->font().families(), (QStringList{"SF Mono", "Menlo", "monospace"}));
  EXPECT_TRUE(d->findChild<QAbstractButton*>("write"));
  // Cancel closes it and writes nothing.
  d->findChild<QAbstractButton*>("cancel")->click();
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return !v.dialog(); }));
  // Still only the plan: a commit would have been the second entry.
  EXPECT_EQ(calls.seen().size(), 1u);
}

TEST(ToolsSection, APlanBackAfterTheSectionClosedOpensNothing) {
  StillTools still;
  ToolsCalls calls;
  calls.hold = true;
  ToolsView v(ToolsSnap(EveryState()), {.lang = "en"}, calls.actions());
  v.find(std::string("containers"), "update")->click();
  ASSERT_TRUE(WaitUntil([&] { return !calls.seen().empty(); }));
  // Deleting the section takes it out of its parent page, so the host does not delete it a second
  // time. The held plan now has no section to come back to.
  delete v.section;
  Settle();
  calls.release();
  EXPECT_TRUE(WaitUntil([&] { return v.ui->inflight.Peek().empty(); }));
  Settle();
  EXPECT_FALSE(toolsOf(*v.ui).open.Peek());
  // The planning mark must be cleared even though nothing opens. While one plan is marked, presses
  // on other previewed buttons are ignored, so a mark left behind would block them after the next
  // mount.
  EXPECT_TRUE(toolsOf(*v.ui).planning.Peek().empty());
  EXPECT_EQ(toolsOf(*v.ui).mounts, 0);
}

// The dockerd tool has Restart set, so its button takes two presses: the first changes the name
// and sets the "warn" property without a call, the second plans.
TEST(ToolsSection, ColimaButtonsArmFirstAndAnotherPressDisarms) {
  StillTools still;
  ToolsCalls calls;
  ToolsView v(ToolsSnap(EveryState()), {.lang = "en"}, calls.actions());
  auto* connect = dynamic_cast<controls::Button*>(v.find(std::string("dockerd"), "apply"));
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->toolTip(), "When Zorel isn't running, this tool can't reach the proxy");
  connect->click();
  Settle();
  EXPECT_EQ(connect->accessibleName(), "Press again; Colima will restart");
  EXPECT_TRUE(connect->property("warn").toBool());
  EXPECT_TRUE(calls.seen().empty());
  // Another tool's button disarms it (and acts).
  v.find(std::string("shell"), "undo")->click();
  Settle();
  EXPECT_EQ(connect->accessibleName(), "Connect");
  EXPECT_FALSE(connect->property("warn").toBool());
  ASSERT_TRUE(WaitUntil([&] { return calls.seen().size() == 1; }));
  // Being disarmed has put the button back to its start, so it needs both presses again. The
  // events settle in between so that the second press meets an armed button.
  connect->click();
  Settle();
  connect->click();
  ASSERT_TRUE(WaitUntil([&] { return v.dialog() != nullptr; }));
  QWidget* d = v.dialog();
  EXPECT_TRUE(Shows(d, "Colima will restart, and the running containers will stop."));
  EXPECT_TRUE(Shows(d, "Write and restart Colima"));
  // The full list in order: the two arming presses left no trace, and dockerd was planned only
  // once.
  EXPECT_EQ(calls.seen(), (std::vector<std::string>{"change shell undo", "plan dockerd apply"}));
}

TEST(ToolsSection, TestResultsShowUntilTheStateChangesAndWriteClearsThem) {
  StillTools still;
  ToolsCalls calls;
  ToolsView v(ToolsSnap(EveryState()), {.lang = "en"}, calls.actions());
  {
    // The view already exists here, so hold is changed under the lock that the calls wait with.
    std::lock_guard lock(calls.mu);
    calls.hold = true;
  }
  v.find(std::string("shell"), "test")->click();
  Settle();
  // While it runs: "Testing…" in place of the buttons, and no detail line.
  EXPECT_EQ(v.text("shell", "tool-phase"), "Testing…");
  EXPECT_FALSE(v.find(std::string("shell"), "test"));
  EXPECT_FALSE(v.find<controls::Text>("shell", "tool-detail"));
  // The row shows no test button while a test runs, so the second test is started through the
  // function itself. It must be dropped, which the count of three calls at the end confirms.
  testToolNow(*v.ui, EveryState()[0]);
  calls.release();
  ASSERT_TRUE(WaitUntil([&] { return v.text("shell", "tool-detail").starts_with("✓ curl went through Zorel"); }));
  EXPECT_TRUE(v.find(std::string("shell"), "test")) << "the buttons are back";
  // The tool leaves the state it was tested in: the why-text is back.
  auto tools = EveryState();
  // Changes state and port together: 7890 against the snapshot's 17890 gives the out of date text,
  // and the result stored for state "on" no longer applies.
  tools[0].State = "stale";
  tools[0].Port = 7890;
  v.ui->setSnapshot(ToolsSnap(tools));
  Settle();
  EXPECT_EQ(v.text("shell", "tool-detail"), "Points at 7890, but Zorel now uses 17890, so it can't reach the proxy");
  EXPECT_EQ(v.find<controls::Text>("shell", "tool-state")->text(), "Out of date");
  // A written change forgets every stored result.
  v.ui->setSnapshot(ToolsSnap(EveryState()));
  Settle();
  EXPECT_TRUE(v.text("shell", "tool-detail").starts_with("✓")) << "kept while the state is the tested one";
  v.find(std::string("containers"), "update")->click();
  ASSERT_TRUE(WaitUntil([&] { return v.dialog() != nullptr; }));
  v.dialog()->findChild<QAbstractButton*>("write")->click();
  Settle();
  EXPECT_TRUE(toolsOf(*v.ui).done.Peek().empty());
  EXPECT_EQ(v.text("shell", "tool-detail"), "Proxy written, pointing at Zorel's current port");
  // The three are the shell test, the containers plan and the containers commit.
  ASSERT_TRUE(WaitUntil([&] { return calls.seen().size() == 3; }));
  EXPECT_EQ(calls.seen().front(), "test shell") << "a second test while one runs is ignored";
  EXPECT_EQ(calls.seen().back(), "commit containers");
}

// The tools section on its own clock with its refreshes counted; its mount asks for one.
struct CountedTools {
  StillTools still;
  ToolsCalls calls;
  // Atomic because the test reads it on its own thread while a refresh may be counted on another.
  std::atomic<int> refreshes{0};
  ToolsView v{ToolsSnap(EveryState()), {.lang = "en"}, counting()};

  std::shared_ptr<Actions> counting() {
    auto a = calls.actions();
    a->refreshTools = [this] { refreshes++; };
    return a;
  }
};

TEST(ToolsSection, CopyCommandAndOneRefreshAMinuteAcrossMounts) {
  CountedTools t;
  ToolsView& v = t.v;
  EXPECT_TRUE(WaitUntil([&] { return t.refreshes.load() == 1; }));
  // Mounted again within the minute: no second refresh.
  auto* again = ToolsSection(*v.ui, v.host.get(), v.pal);
  Settle();
  delete again;
  Settle();
  // Lets outstanding work finish first, so a refresh that came late would still be counted by the
  // next check.
  EXPECT_TRUE(WaitUntil([&] { return v.ui->inflight.Peek().empty(); }));
  EXPECT_EQ(t.refreshes.load(), 1);

  v.find(std::string("shell"), "copy")->click();
  Settle();
  ASSERT_FALSE(v.toasts().empty());
  EXPECT_EQ(v.toasts().back(), "Proxy command copied");
  if (auto* cb = QGuiApplication::clipboard()) {
    EXPECT_EQ(cb->text(), "export https_proxy=http://127.0.0.1:17890");
  }
  EXPECT_EQ(v.find(std::string("shell"), "copy")->toolTip(), "Only the terminal window you paste it into");
}

// The minute's step refreshes only when more than a minute has passed since the last refresh,
// on a precise timer that never ticks early.
TEST(ToolsSection, TheMinutesStepRefreshesOnlyAfterMoreThanAMinute) {
  CountedTools t;
  ToolsView& v = t.v;
  // The refresh from mounting has to be in before the clock is turned back, so that the counts
  // below start from 1.
  ASSERT_TRUE(WaitUntil([&] { return t.refreshes.load() == 1; }));
  QTimer* minute = nullptr;
  // The section's minute timer is known only by its interval of 60000 ms. This works before the
  // first tick alone, because start(0) replaces the interval; the pointer is therefore kept.
  for (auto* tm : v.section->findChildren<QTimer*>())
    if (tm->interval() == 60000) minute = tm;
  ASSERT_NE(minute, nullptr);
  EXPECT_EQ(minute->timerType(), Qt::PreciseTimer);
  // Fires the timer's own handler once on the next turn of the loop, so the test need not wait a
  // real minute. As a single shot it goes inactive after firing, and the wait below uses that to
  // know the step ran.
  auto tick = [&] {
    minute->setSingleShot(true);
    minute->start(0);
  };
  // 57 s since the last refresh: nothing.
  toolsOf(*v.ui).at = std::chrono::steady_clock::now() - std::chrono::seconds(57);
  tick();
  ASSERT_TRUE(WaitUntil([&] { return !minute->isActive(); })) << "the step ran";
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return v.ui->inflight.Peek().empty(); }));
  EXPECT_EQ(t.refreshes.load(), 1) << "a step within the minute refreshed";
  // 61 s: the step refreshes.
  toolsOf(*v.ui).at = std::chrono::steady_clock::now() - std::chrono::seconds(61);
  tick();
  EXPECT_TRUE(WaitUntil([&] { return t.refreshes.load() == 2; }));
}

// The plan is let through and only the commit is held, so the row can be looked at between the
// press on "write" and the refusal.
TEST(ToolsSection, WritingShowsItsPhaseAndARefusedCommitIsToasted) {
  StillTools still;
  ToolsCalls calls;
  // The message is expected word for word as the toast, so the reason for a refusal reaches the
  // user unchanged.
  calls.commitAnswer = Fail(std::string("~/.bashrc changed after its preview; look again"));
  calls.hold = false;
  ToolsView v(ToolsSnap(EveryState()), {.lang = "en"}, calls.actions());
  v.find(std::string("containers"), "update")->click();
  ASSERT_TRUE(WaitUntil([&] { return v.dialog() != nullptr; }));
  {
    std::lock_guard lock(calls.mu);
    calls.hold = true;
  }
  v.dialog()->findChild<QAbstractButton*>("write")->click();
  Settle();
  // The dialog closes on the press itself; the commit is still held at this point.
  EXPECT_FALSE(toolsOf(*v.ui).open.Peek());
  EXPECT_EQ(v.text("containers", "tool-phase"), "Writing…") << "from the press on, before any snapshot says busy";
  calls.release();
  ASSERT_TRUE(WaitUntil([&] {
    auto t = v.toasts();
    return !t.empty() && t.back() == "~/.bashrc changed after its preview; look again";
  }));
  // A Colima tool says it restarts while its commit runs.
  v.ui->setSnapshot(ToolsSnap(EveryState(), {"tool:dockerd"}));
  Settle();
  EXPECT_EQ(v.text("dockerd", "tool-phase"), "Restarting Colima…");
}

TEST(ToolsSection, UndoAllArmsWhenColimaRestartsAndDetectToastsTheCount) {
  StillTools still;
  ToolsCalls calls;
  auto tools = EveryState();
  // Makes dockerd one of the tools that Zorel wrote, so the count rises from 2 to 3 and undoing
  // all now includes a Colima restart. That is why the link arms here, while in the two presses
  // test it acts at once.
  tools[3] = SecTool("dockerd", "on", "zorel", "proxy");
  tools[3].Restart = true;
  ToolsView v(ToolsSnap(tools), {.lang = "en"}, calls.actions());
  // The link is built again while it works: it is looked up each time.
  auto undo = [&] { return v.find("", "tools-undo"); };
  ASSERT_TRUE(undo());
  EXPECT_EQ(undo()->accessibleName(), "Undo all 3");
  undo()->click();
  Settle();
  EXPECT_EQ(undo()->accessibleName(), "Press again; Colima will restart");
  EXPECT_TRUE(calls.seen().empty());
  undo()->click();
  ASSERT_TRUE(WaitUntil([&] { return calls.seen().size() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return v.ui->inflight.Peek().empty(); }));
  Settle();
  ASSERT_TRUE(undo());
  // The snapshot has not changed, so the count is still 3; the link has only lost its armed
  // wording.
  EXPECT_EQ(undo()->accessibleName(), "Undo all 3");
  v.find("", "tools-detect")->click();
  ASSERT_TRUE(WaitUntil([&] {
    auto t = v.toasts();
    return !t.empty() && t.back() == "Detected 6 developer tools again";
  }));
  // While the controller detects, the link gives way to its busy word.
  v.ui->setSnapshot(ToolsSnap(tools, {"tools-detect"}));
  Settle();
  EXPECT_FALSE(v.find("", "tools-detect"));
  EXPECT_TRUE(v.find<controls::Text>("", "tools-detecting"));
}

// The preview dialog for an error, a plan with nothing to change, and a long diff.
TEST(ToolPreview, ErrorNothingToChangeAndALongDiff) {
  // The previews are put straight into the shared state, with no controller and no planning, so
  // each case shows exactly the change or the error it names.
  StillTools still;
  std::string longLine = "export NO_PROXY=" + std::string(40, 'a') + ".example,localhost,127.0.0.1,::1,一二三四五六七八九十,"
                         + std::string(160, 'b');
  std::string before, after;
  // Thirty shared lines and one long added line, repeated for three files, make the diff overflow
  // both ways.
  for (int i = 0; i < 30; ++i) before += "line " + std::to_string(i) + "\n";
  after = before + longLine + "\n";
  struct Case {
    const char* name;
    ToolPreview pv;
    std::vector<const char*> shows;
    std::vector<const char*> buttons;
  };
  Tool docker = SecTool("dockerd", "off");
  docker.Restart = true;
  devtools::Change big{.ID = "shell", .Kind = "apply"};
  for (const char* f : {"~/.bashrc", "~/.zshenv", "~/.profile <x>"})
    big.Files.push_back({.File = f, .Before = before, .After = after});
  std::vector<Case> cases = {
      {"error", {docker, {}, "read ~/.colima/default/colima.yaml: <denied>"}, {"read ~/.colima/default/colima.yaml: <denied>"}, {"close"}},
      {"nothing", {docker, {.ID = "dockerd", .Kind = "apply"}, ""}, {"The file already says this; there's nothing to change."}, {"close"}},
      {"long diff", {SecTool("shell", "off"), big, ""}, {"Terminal: look before it's written"}, {"cancel", "write"}},
  };
  for (const char* lang : {"en", "zh"}) {
    for (bool dark : {false, true}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + lang + (dark ? " dark" : ""));
        ToolsView v(ToolsSnap(EveryState()), {.dark = dark, .lang = lang}, nullptr, 760, 720);
        ToolsUI& st = toolsOf(*v.ui);
        // The preview is set before open, so the dialog already has its content when it appears.
        st.preview.Set(std::make_shared<ToolPreview>(c.pv));
        st.open.Set(true);
        Settle();
        QWidget* d = v.dialog();
        ASSERT_TRUE(d);
        if (std::string(c.name) == "long diff") {
          Keep(RenderWidget(v.host.get(), 760, 720), std::string("devtools_preview_") + lang + (dark ? "_dark" : "_light"));
          // Found again after the render, so the checks below do not lean on a pointer taken
          // before it.
          d = v.dialog();
        }
        if (std::string(lang) == "en") {
          for (const char* s : c.shows) EXPECT_TRUE(Shows(d, s)) << s;
        }
        for (const char* b : {"close", "cancel", "write"}) {
          // Each of the three buttons has to be there exactly when the case lists it: an error or
          // an empty plan offers only "close", a real diff only "cancel" and "write".
          bool want = std::find(c.buttons.begin(), c.buttons.end(), std::string(b)) != c.buttons.end();
          EXPECT_EQ(d->findChild<QAbstractButton*>(b) != nullptr, want) << b;
        }
        // In the first two cases the tool has Restart set but there are no files to write; in the
        // long diff there are files but shell restarts nothing. Neither half alone may bring up
        // the warning.
        EXPECT_FALSE(d->findChild<QWidget*>("preview-colima")) << "no warning without files to write";
        if (std::string(c.name) != "long diff") continue;
        auto files = d->findChildren<QLabel*>("preview-file");
        ASSERT_EQ(files.size(), 3);
        EXPECT_EQ(files[2]->text(), "~/.profile <x>");
        EXPECT_EQ(files[2]->textFormat(), Qt::PlainText);
        // The long line is one line: its box scrolls sideways, the files scroll down.
        auto* box = d->findChild<QScrollArea*>("diff-scroll");
        ASSERT_TRUE(box);
        // A maximum above 0 means that the content is wider than the box. Had the line wrapped,
        // there would be nothing to scroll to.
        EXPECT_GT(box->horizontalScrollBar()->maximum(), 0);
        QLabel* longRow = nullptr;
        for (auto* l : box->findChildren<QLabel*>("diff-text"))
          if (l->text().contains("NO_PROXY")) longRow = l;
        ASSERT_TRUE(longRow);
        EXPECT_FALSE(longRow->wordWrap());
        EXPECT_EQ(longRow->textFormat(), Qt::PlainText);
        // Each diff row keeps its kind as a character code in the "op" property; '+' marks this
        // line as added.
        EXPECT_EQ(longRow->property("op").toInt(), '+');
        auto* diffs = d->findChild<QScrollArea*>("diffs");
        ASSERT_TRUE(diffs);
        // The height stays at 340 however long the diff is, and the rest is reached by the
        // vertical scroll bar checked next.
        EXPECT_EQ(diffs->height(), 340);
        EXPECT_GT(diffs->verticalScrollBar()->maximum(), 0);
      }
    }
  }
}

TEST(ToolPreview, EscapeClosesAndTheCardsDevRowOpensTheSection) {
  StillTools still;
  ToolsView v(ToolsSnap(EveryState()), {.lang = "en"});
  ToolsUI& st = toolsOf(*v.ui);
  // An empty change with an error text is enough to open the dialog, so Escape can be tried
  // without a plan.
  st.preview.Set(std::make_shared<ToolPreview>(ToolPreview{SecTool("shell", "off"), {}, "boom"}));
  st.open.Set(true);
  Settle();
  ASSERT_TRUE(v.dialog());
  // True means that something took the Escape; the open flag and the vanished dialog then show it
  // was the preview.
  EXPECT_TRUE(v.ui->runEscape());
  Settle();
  EXPECT_FALSE(st.open.Peek());
  EXPECT_TRUE(WaitUntil([&] { return !v.dialog(); }));

  // The takeover card lends this section to its expanded form, and its Dev tools row unfolds it.
  st.list->Set(false);
  auto build = UI::partBuilder("takeover:tools");
  ASSERT_TRUE(build);
  std::unique_ptr<QWidget> normalHost = std::make_unique<QWidget>();
  normalHost->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(normalHost.get());
  // The card sits in a second window but on the same UI as v. A click there sets the shared list
  // flag, and the section in v's own host unfolds in answer.
  l->addWidget(TakeoverNormal(*v.ui, normalHost.get(), v.pal));
  v.ui->home.devOpen.Set(true);
  normalHost->resize(480, 400);
  normalHost->show();
  Settle();
  auto* row = normalHost->findChild<QAbstractButton*>("tools-row");
  ASSERT_TRUE(row);
  row->click();
  Settle();
  EXPECT_TRUE(st.list->Peek());
  EXPECT_TRUE(WaitUntil([&] { return v.host->findChild<QWidget*>("tools-card") != nullptr; }));
}

TEST(ToolsSection, TheBoardsDevToolsRowOpensTheExpandedCardOnTheUnfoldedList) {
  StillTools still;
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  app::Snapshot s = SnapshotFromJson(Json::parse(f.readAll().toStdString()));
  // Replaces the fixture's tools, so the count of six rows below depends only on EveryState().
  s.Tools = EveryState();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    RegisterCard();
    i18n::Set("en");
    RenderOptions o;
    o.dark = dark;
    o.width = 1062;
    o.height = 690;
    auto ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    std::unique_ptr<QWidget> page(home::HomePage(*ui, p, nullptr));
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    page->resize(1062, 690);
    page->show();
    ui->home.devOpen.Set(true);
    Settle();
    QAbstractButton* row = nullptr;
    // Takes a visible row only, since the page may hold others of that name that are not on show.
    for (auto* b : page->findChildren<QAbstractButton*>("tools-row"))
      if (b->isVisible()) row = b;
    ASSERT_TRUE(row);
    row->click();
    Settle();
    // The click leaves a request in goSec for the section to go to; once it is empty the request
    // has been taken up and the card can be looked for.
    EXPECT_TRUE(WaitUntil([&] { return panelOf(*ui).goSec.Peek().empty(); }));
    Settle();
    QWidget* card = nullptr;
    for (auto* c : page->findChildren<QWidget*>("tools-card"))
      if (c->isVisible()) card = c;
    ASSERT_TRUE(card) << "the list is unfolded in the expanded card";
    EXPECT_EQ(card->findChildren<QWidget*>("row").size(), 6);
    Keep(RenderWidget(page.get(), 1062, 690), std::string("devtools_board_") + (dark ? "dark" : "light"));
    // The page goes while ui is still alive, and the events settle before the next theme builds
    // its own.
    page.reset();
    Settle();
  }
}

}  // namespace
}  // namespace zorel::ui::takeover
