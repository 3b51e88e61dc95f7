/*
 * Drives the rule-set import form and the app-rule adder through a rendered window, with real
 * downloads from a local HTTP server and settings kept in memory. Actions built by a Controller
 * are handed to the UI, so work started by typing or clicking ends up in the Controller's settings
 * and counters, which the tests then compare with the page state and the widgets. Results may
 * arrive later, so tests wait for a state to appear, settle, and only then check exact counts. A
 * new snapshot has to be set before the window can show settings changed since the last one.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include <atomic>
#include <mutex>

#include "i18n/i18n.h"
#include "provider/download.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ruleset/store.h"
#include "testing/local_server.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/rules.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

using zorel::testing::LocalServer;

// A controller stand-in: stored settings changed through updateSettings (one save each),
// rule sets read for real through the download client, and the re-routings counted.
struct Controller {
  // Guards stored, which the actions change and the test bodies read. The counters are atomic, so
  // a wait can poll them without this lock.
  std::mutex mu;
  settings::Settings stored;
  std::atomic<int> saves{0}, reroutes{0};
  // Sum of the rules handed to reroute; compared with reroutes, it tells many one-rule calls from
  // a few large ones.
  std::atomic<size_t> rerouted{0};
  provider::CurlClient http;

  // Every call builds a fresh set of actions over the same state, so a test can replace one entry
  // and keep the rest working. The lambdas hold this as a plain pointer: the Controller has to
  // outlive any UI that uses them, hence its declaration before the UI in the tests.
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) -> Status {
      std::lock_guard lock(mu);
      change(stored);
      ++saves;
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard lock(mu);
      return stored;
    };
    // The lock is not taken here, so a slow download does not block reads or changes of the
    // settings.
    a->checkRuleSet = [this](const Context& ctx, const std::string& source) { return ruleset::Fetch(ctx, http, source); };
    a->importRuleSet = [this](const ruleset::Checked& c, const std::string& group) -> Result<std::string> {
      std::lock_guard lock(mu);
      // An import changes stored directly instead of going through updateSettings, so it counts
      // its own save, before the outcome is known.
      ++saves;
      return stored.Routing.AddRuleSet(stored.Rules, group, c.Name(), c.Source);
    };
    a->reroute = [this](const std::string&, const std::vector<routes::UserRule>& rules) {
      ++reroutes;
      rerouted += rules.size();
      return 0;
    };
    return a;
  }
};

// Builds a UI opened on the rules tab of the "ai" route. The snapshot copies the settings as they
// are at this call: whatever a test adds to stored beforehand is shown, later changes are not.
// English is set because the tests compare visible texts.
std::shared_ptr<UI> withController(Controller& c) {
  i18n::Set("en");
  app::Snapshot snap;
  for (const auto& r : routes::Build(c.stored.Routing, c.stored.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    snap.Routes.push_back(v);
  }
  snap.Settings = c.stored;
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  auto ui = FixtureUI(snap, RenderOptions{});
  ui->app = c.actions();
  ui->page.Set("routes");
  openRoutes(*ui, "ai", "");
  ui->home.dtab.Set("rules");
  return ui;
}

// Gathers what a user could read or hover below w: shown texts, tooltips, accessible names and the
// contents of line edits. It serves to prove that a secret appears in none of them.
QString everything(QWidget* w) {
  QString all = testing::Texts(w).join("\n");
  for (auto* c : w->findChildren<QWidget*>()) {
    all += "\n" + c->toolTip() + "\n" + c->accessibleName();
    if (auto* f = qobject_cast<QLineEdit*>(c)) all += "\n" + f->text();
  }
  return all;
}

// Letter by letter, each edit's effects run at once: faster than the typing pause.
void typeLetters(QLineEdit* f, const std::string& text) {
  // Starts at one letter, so "htt" arrives as "h", "ht", "htt". The field must survive every
  // flush, as the same pointer is used throughout.
  for (size_t i = 1; i <= text.size(); ++i) {
    QString s = QString::fromStdString(text.substr(0, i));
    f->setText(s);
    // Qt emits textEdited for user input only, not for setText, so the signal is sent by hand.
    Q_EMIT f->textEdited(s);
    kit::Flush();
  }
}

TEST(RuleSetImportForm, ReadsOnceRefusesDuplicatesAndImports) {
  // Travels in the user part of the link and must not be visible anywhere once the import is done.
  const std::string token = "t0ken-ABC";
  // Counted in the server's handlers, which run outside the test's thread, hence atomic.
  std::atomic<int> hits{0}, configHits{0};
  LocalServer srv([&](httplib::Server& s) {
    s.Get("/ads.yaml", [&](const httplib::Request&, httplib::Response& r) {
      ++hits;
      r.set_content("payload:\n  - '+.ads.example'\n  - 'tracker.example'\n", "text/yaml");
    });
    s.Get("/config.yaml", [&](const httplib::Request&, httplib::Response& r) {
      ++configHits;
      r.set_content("proxies: []\nproxy-groups:\n  - {name: Media, type: select, proxies: [DIRECT]}\nrules:\n  - DOMAIN-SUFFIX,a.example,Media\n  - MATCH,DIRECT\n",
                    "text/yaml");
    });
  });
  Controller c;
  auto ui = withController(c);
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, RenderOptions{}, &host);
  openRuleSetImport(*ui);
  testing::Settle();
  testing::Keep(RenderWindow(ui, RenderOptions{}, &host), "rules-import-empty");
  auto* src = host->findChild<QLineEdit*>("src");
  ASSERT_NE(src, nullptr);
  // Nothing to import yet: Import is dimmed. The card keeps 10 px from the service list.
  auto* goFirst = host->findChild<controls::Button*>("import");
  ASSERT_NE(goFirst, nullptr);
  EXPECT_DOUBLE_EQ(goFirst->shownOpacity(), 0.45);
  {
    QWidget* card = host->findChild<QWidget*>("import");
    QWidget* place = host->findChild<QWidget*>("import-place");
    ASSERT_TRUE(card && place);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge: a
    // card at y 0 and 50 high has bottom 49, and a place 60 high leaves 60 - 50 = 10.
    EXPECT_EQ(place->height() - (card->geometry().bottom() + 1), 10);
  }

  // A link with a user part, typed letter by letter: read once.
  std::string link = "http://user:" + token + "@127.0.0.1:" + std::to_string(srv.port()) + "/ads.yaml";
  typeLetters(src, link);
  ASSERT_TRUE(testing::WaitUntil([&] { return RulesOf(*ui).rs.checked.Peek() != nullptr; }, std::chrono::seconds(20)));
  testing::Settle();
  // Dozens of partial links were typed on the way, yet the server saw a single request.
  EXPECT_EQ(hits.load(), 1);
  // The source is named by host and port alone, without the user part.
  EXPECT_TRUE(testing::Shows(host.get(), "2 rules · from 127.0.0.1:" + QString::number(srv.port())));
  testing::Keep(RenderWindow(ui, RenderOptions{}, &host), "rules-import-checked");
  EXPECT_DOUBLE_EQ(host->findChild<controls::Button*>("import")->shownOpacity(), 1.0);

  // Import: the form closes and the new service's page opens.
  auto* go = host->findChild<QAbstractButton*>("import");
  ASSERT_NE(go, nullptr);
  go->click();
  go->click();  // a double click starts one import
  ASSERT_TRUE(testing::WaitUntil([&] { return !RoutesOf(*ui).svc.Peek().empty(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(RulesOf(*ui).rs.open.Peek());
  std::string made = RoutesOf(*ui).svc.Peek();
  {
    std::lock_guard lock(c.mu);
    // One save after two clicks shows that the second click started nothing.
    EXPECT_EQ(c.saves.load(), 1);
    EXPECT_FALSE(routes::Build(c.stored.Routing, c.stored.Rules).empty());
  }
  // The window shows the stored settings with the new service.
  {
    // The mutex is not recursive, so nothing setSnapshot runs on this thread may call an action
    // that takes it.
    std::lock_guard lock(c.mu);
    auto snap = *ui->snap.Peek();
    snap.Settings = c.stored;
    // The Controller produces no rule-set details, so they are written by hand to match the two
    // rules served. Each Text value becomes part of a preview row's object name below.
    snap.RuleSets[made] = {{"count", 2},
                           {"updatedAt", "2026-01-01T00:00:00Z"},
                           {"preview", Json::array({{{"Kind", "suffix"}, {"Value", "ads.example"}, {"Text", "DOMAIN-SUFFIX,ads.example"}},
                                                    {{"Kind", "domain"}, {"Value", "tracker.example"}, {"Text", "DOMAIN,tracker.example"}}})}};
    ui->setSnapshot(snap);
  }
  testing::Settle();
  QImage img = RenderWindow(ui, RenderOptions{}, &host);
  testing::Keep(img, "rules-import-done");
  ASSERT_NE(host->findChild<QWidget*>(QString::fromStdString("svc:" + made)), nullptr);
  // The preview rows are keyed by their rules' texts, each with a hairline along its bottom.
  for (const char* rule : {"DOMAIN-SUFFIX,ads.example", "DOMAIN,tracker.example"}) {
    SCOPED_TRACE(rule);
    QWidget* row = host->findChild<QWidget*>(QString("preview:") + rule);
    ASSERT_NE(row, nullptr);
    QWidget* line = row->findChild<QWidget*>("preview-rule", Qt::FindDirectChildrenOnly);
    ASSERT_NE(line, nullptr);
    // The line is a direct child, so its geometry is in the row's own coordinates: in a row 40
    // high it sits at y 39, one pixel tall.
    EXPECT_EQ(line->geometry(), QRect(0, row->height() - 1, row->width(), 1));
  }
  EXPECT_FALSE(everything(host.get()).contains(QString::fromStdString(token)));
  popService(*ui);
  testing::Settle();
  RenderWindow(ui, RenderOptions{}, &host);
  EXPECT_FALSE(everything(host.get()).contains(QString::fromStdString(token)));

  // The same link again: already imported, nothing fetched.
  openRuleSetImport(*ui);
  testing::Settle();
  RenderWindow(ui, RenderOptions{}, &host);
  typeLetters(host->findChild<QLineEdit*>("src"), link);
  testing::Settle();
  // No wait for a download is needed: the duplicate is found from the stored settings.
  EXPECT_NE(RulesOf(*ui).rs.dup.Peek(), "");
  EXPECT_TRUE(testing::Shows(host.get(), "View"));
  {
    auto* see = host->findChild<QAbstractButton*>("see");
    ASSERT_NE(see, nullptr);
    controls::Text* word = nullptr;
    for (auto* w : see->findChildren<QWidget*>())
      if (!word) word = dynamic_cast<controls::Text*>(w);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->text(), "View");
    EXPECT_TRUE(word->font().underline());
  }
  EXPECT_EQ(hits.load(), 1);
  testing::Keep(RenderWindow(ui, RenderOptions{}, &host), "rules-import-duplicate");

  // A whole configuration says so.
  src = host->findChild<QLineEdit*>("src");
  // The whole configuration is served on a path with its own counter, so hits still speaks for the
  // rule set alone.
  typeLetters(src, srv.URL("/config.yaml"));
  ASSERT_TRUE(testing::WaitUntil([&] { return !RulesOf(*ui).rs.err.Peek().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(configHits.load(), 1);
  RenderWindow(ui, RenderOptions{}, &host);
  EXPECT_NE(host->findChild<QWidget*>("import-err"), nullptr);
  testing::Keep(RenderWindow(ui, RenderOptions{}, &host), "rules-import-config");
}

// Every chosen program is added, each rule a routing change of its own (re-routed on its
// own); a refused name stays chosen with its reason, the rest are added all the same.
// Text that is no link or path yet is judged by the check after the typing pause, never
// at once while it is typed; a window without a controller judges nothing.
TEST(RuleSetImportForm, ABadSourceIsJudgedAfterThePauseOnly) {
  for (bool controller : {true, false}) {
    SCOPED_TRACE(controller ? "with a controller" : "without one");
    Controller c;
    auto ui = withController(c);
    // Dropped before the first render, so the form never sees a controller in this round.
    if (!controller) ui->app = nullptr;
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, RenderOptions{}, &host);
    openRuleSetImport(*ui);
    testing::Settle();
    RenderWindow(ui, RenderOptions{}, &host);
    auto* src = host->findChild<QLineEdit*>("src");
    ASSERT_NE(src, nullptr);
    typeLetters(src, "htt");
    EXPECT_EQ(RulesOf(*ui).rs.err.Peek(), "");
    // With a controller a check is already pending right after typing, though no error shows yet;
    // without one none is started.
    EXPECT_EQ(RulesOf(*ui).rs.checking.Peek(), controller);
    if (controller) {
      ASSERT_TRUE(testing::WaitUntil([&] { return !RulesOf(*ui).rs.err.Peek().empty(); }, std::chrono::seconds(20)));
      EXPECT_FALSE(RulesOf(*ui).rs.checking.Peek());
    } else {
      testing::Settle();
      EXPECT_EQ(RulesOf(*ui).rs.err.Peek(), "");
    }
  }
}

// A refused import shows its message and empties the checked set; the unchanged source is
// not read again, however often the form is drawn anew, until the text changes.
TEST(RuleSetImportForm, AFailedImportStaysUntilTheTextChanges) {
  std::atomic<int> hits{0};
  LocalServer srv([&](httplib::Server& s) {
    s.Get("/ads.yaml", [&](const httplib::Request&, httplib::Response& r) {
      ++hits;
      r.set_content("payload:\n  - '+.ads.example'\n", "text/yaml");
    });
  });
  Controller c;
  auto ui = withController(c);
  // Only the import is replaced; checking still downloads through the Controller, so the failure
  // comes after a successful read.
  auto actions = c.actions();
  actions->importRuleSet = [](const ruleset::Checked&, const std::string&) -> Result<std::string> {
    return Fail("the disk is full");
  };
  ui->app = actions;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, RenderOptions{}, &host);
  openRuleSetImport(*ui);
  testing::Settle();
  RenderWindow(ui, RenderOptions{}, &host);
  auto* src = host->findChild<QLineEdit*>("src");
  ASSERT_NE(src, nullptr);
  typeLetters(src, srv.URL("/ads.yaml"));
  ASSERT_TRUE(testing::WaitUntil([&] { return RulesOf(*ui).rs.checked.Peek() != nullptr; }, std::chrono::seconds(20)));
  testing::Settle();
  ASSERT_EQ(hits.load(), 1);
  RenderWindow(ui, RenderOptions{}, &host);
  auto* go = host->findChild<QAbstractButton*>("import");
  ASSERT_NE(go, nullptr);
  go->click();
  ASSERT_TRUE(testing::WaitUntil([&] { return !RulesOf(*ui).rs.err.Peek().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(RulesOf(*ui).rs.checked.Peek(), nullptr);
  EXPECT_EQ(RulesOf(*ui).rs.err.Peek(), "the disk is full");

  // Drawn again, and submitted again: nothing is read, the message stays.
  for (int i = 0; i < 2; ++i) {
    // Setting the same snapshot again forces a redraw without changing any data.
    ui->setSnapshot(*ui->snap.Peek());
    testing::Settle();
    RenderWindow(ui, RenderOptions{}, &host);
    auto* f = host->findChild<QLineEdit*>("src");
    ASSERT_NE(f, nullptr);
    // Submits the form as Enter would, with the text untouched.
    Q_EMIT f->returnPressed();
    testing::Settle();
  }
  EXPECT_FALSE(RulesOf(*ui).rs.checking.Peek());
  EXPECT_EQ(RulesOf(*ui).rs.err.Peek(), "the disk is full");
  EXPECT_EQ(hits.load(), 1);
  EXPECT_TRUE(testing::Shows(host.get(), "the disk is full"));

  // A changed text is checked anew.
  typeLetters(host->findChild<QLineEdit*>("src"), srv.URL("/ads.yaml?v=2"));
  ASSERT_TRUE(testing::WaitUntil([&] { return RulesOf(*ui).rs.checked.Peek() != nullptr; }, std::chrono::seconds(20)));
  EXPECT_EQ(RulesOf(*ui).rs.err.Peek(), "");
  EXPECT_EQ(hits.load(), 2);
}

// Adds 600 names in one call, one of them refused, and checks that the other 599 are stored and
// re-routed one by one.
TEST(AppRules, EveryChosenAppIsAddedEachAsItsOwnChange) {
  Controller c;
  // Added before the UI is built, so the first snapshot already contains the service.
  std::string svc = c.stored.Routing.AddService(c.stored.Rules, "ai", "Tools");
  auto ui = withController(c);
  routes::Service service;
  for (const auto& r : routes::Build(c.stored.Routing, c.stored.Rules))
    for (const auto& s : r.Services)
      if (s.ID == svc) service = s;
  ASSERT_EQ(service.ID, svc);
  std::vector<std::string> names;
  // Index 3 gets the refused name: tool-0, tool-1, tool-2, bad,name, tool-4 and so on up to
  // tool-599.
  for (int i = 0; i < 600; ++i) names.push_back(i == 3 ? "bad,name" : "tool-" + std::to_string(i));
  addApps(*ui, service, names);
  // Read straight after the call: refusals are known by the time addApps returns, while the
  // re-routings are waited for below.
  const std::string err = RulesOf(*ui).ruleErr.Peek();
  EXPECT_NE(err.find("bad,name"), std::string::npos) << err;
  EXPECT_EQ(RulesOf(*ui).apps.Peek(), std::vector<std::string>{"bad,name"});
  EXPECT_FALSE(RulesOf(*ui).appsOpen.Peek());
  ASSERT_TRUE(testing::WaitUntil([&] { return c.reroutes.load() >= 599; }, std::chrono::seconds(20)));
  testing::Settle();
  // The wait ends at 599 or more; settling first and then testing for equality also catches a
  // surplus call.
  EXPECT_EQ(c.reroutes.load(), 599);
  EXPECT_EQ(c.rerouted.load(), 599u);
  std::lock_guard lock(c.mu);
  size_t apps = 0;
  // The condition adds 1 or 0, counting the app rules that belong to this service.
  for (const auto& r : c.stored.Rules) apps += r.Kind == "app" && r.Service == svc;
  EXPECT_EQ(apps, 599u);
}

}  // namespace
}  // namespace zorel::ui
