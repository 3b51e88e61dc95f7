// The developer tools section against a real controller on a home folder of the test's own,
// with real bash, git, ssh and nc and the stand-in core as Zorel's mixed port: a change
// written through the preview dialog is exactly the diff it showed, a preview whose file
// changed on disk is refused with a toast, Test goes through the stand-in, and Undo all takes
// Zorel's lines out of every file again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

#include "app/app.h"
#include "base/files.h"
#include "base/format.h"
#include "devtools/servers.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"
#include "ui/base/controls/widgets.h"
#include "ui/window/frontend/actions.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/devtools_model.h"
#include "ui/desktop/takeover/devtools_section.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {
namespace {

using devtools::test::need;
using devtools::test::StandinCore;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;
using namespace std::chrono_literals;

constexpr const char* kCheckHost = "check.zorel.test";

class DevtoolsWindow : public ::testing::Test {
 protected:
  zorel::testing::TempDir home_, data_, work_;
  zorel::testing::ScopedEnv core_{"KAVO_CORE", work_ / "no-core"};
  zorel::testing::ScopedEnv shell_{"SHELL", "/bin/bash"};
  zorel::testing::ScopedEnv noProbe_{"ZOREL_NO_PROBE", "1"};
  zorel::testing::ScopedEnv p1_{"https_proxy", std::nullopt}, p2_{"HTTPS_PROXY", std::nullopt};
  zorel::testing::ScopedEnv p3_{"http_proxy", std::nullopt}, p4_{"HTTP_PROXY", std::nullopt};
  zorel::testing::ScopedEnv p5_{"all_proxy", std::nullopt}, p6_{"ALL_PROXY", std::nullopt};
  zorel::testing::RefusingPort closed_;
  std::vector<devtools::SourceSpec> table_;
  std::unique_ptr<app::App> app_;
  std::shared_ptr<UI> ui_;
  std::unique_ptr<QWidget> host_;

  void SetUp() override {
    for (const char* p : {"bash", "git", "ssh", "nc", "curl"})
      if (need(p).empty()) {
        // CI installs them all: there a missing one is a fault of the set-up, not a reason to skip.
        if (zorel::testing::OnCI()) FAIL() << p << " is not installed (scripts/install-deps.sh installs it)";
        GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
      }
    kit::SetStill(true);
  }
  void TearDown() override {
    if (ui_) ui_->closeWork();
    host_.reset();
    if (ui_) ui_->joinWork();
    if (app_) app_->shutdown();
    app_.reset();
    kit::SetStill(false);
  }

  std::string file(const std::string& rel) { return zorel::testing::ReadFileOrDie(home_ / rel); }

  void start(int port, const std::string& checkURL) {
    i18n::Set("en");
    zorel::testing::WriteFile(data_ / "settings.json", Sprintf(R"({"language":"en","mixedPort":%d})", port));
    auto a = app::App::newApp(app::AppDeps{.dataDir = data_.path(), .resourcesDir = work_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> urls;
    for (const char* id : {"npm", "pypi", "golang", "rust"}) urls[id] = {closed_.URL("/"), {closed_.URL("/m/")}};
    table_ = devtools::sourcesWith(urls);
    std::string home = home_.path();
    app_->setToolOptionsHook([this, home, checkURL](devtools::Options& o) {
      o.Home = home;
      // The tools' own location variables of this process must not move their files.
      o.Getenv = [](std::string_view) { return std::string(); };
      o.Shell = "bash";
      // The developer networks kept off the proxy name the test's own domain (.test): this
      // home has none, so the check's name goes through the proxy.
      o.NoProxy.clear();
      o.Hosts.checkURL = checkURL;
      o.Sources = &table_;
    });
    app_->refreshTools();

    ui_ = UI::newUI(ActionsOf(app_.get(), [] {}, [] {}));
    ui_->setSnapshot(app_->snapshot());
    host_ = std::make_unique<QWidget>();
    host_->setAttribute(Qt::WA_DontShowOnScreen, true);
    ui_->setWindow(host_.get());
    auto* l = new QVBoxLayout(host_.get());
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    auto* page = new controls::Box(host_.get());
    page->look.fill = controls::Fixed(p.paper);
    page->follow();
    page->column(0, {24, 0, 24, 18})->addWidget(ToolsSection(*ui_, page, p));
    page->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    l->addWidget(page);
    showTools(*ui_);
    // The controller's snapshots reach the window as they would through the frontend.
    auto* poll = new QTimer(host_.get());
    app::App* a2 = app_.get();
    UI* u = ui_.get();
    QObject::connect(poll, &QTimer::timeout, [a2, u] { u->setSnapshot(a2->snapshot()); });
    poll->start(50);
    host_->resize(780, 700);
    host_->show();
    Settle();
  }

  QWidget* row(const std::string& id) {
    for (auto* r : host_->findChildren<QWidget*>("row"))
      if (r->isVisible() && r->accessibleName().toStdString() == toolName(id)) return r;
    return nullptr;
  }
  QAbstractButton* button(const std::string& id, const char* name) {
    QWidget* r = row(id);
    if (!r) return nullptr;
    for (auto* b : r->findChildren<QAbstractButton*>(name))
      if (b->isVisible()) return b;
    return nullptr;
  }
  std::string detail(const std::string& id) {
    QWidget* r = row(id);
    auto* t = r ? r->findChild<controls::Text*>("tool-detail") : nullptr;
    return t ? t->text().toStdString() : std::string();
  }
  std::string stateWord(const std::string& id) {
    QWidget* r = row(id);
    auto* t = r ? r->findChild<controls::Text*>("tool-state") : nullptr;
    return t ? t->text().toStdString() : std::string();
  }
  QWidget* dialog() {
    for (auto* w : host_->findChildren<QWidget*>("tool-preview"))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // The rows of one file's diff as the dialog shows them.
  std::map<std::string, std::vector<std::string>> shownDiffs() {
    std::map<std::string, std::vector<std::string>> out;
    QWidget* d = dialog();
    if (!d) return out;
    for (auto* name : d->findChildren<QLabel*>("preview-file")) {
      QWidget* fileBox = name->parentWidget()->parentWidget();
      auto& rows = out[name->text().toStdString()];
      for (auto* l : fileBox->findChildren<QLabel*>("diff-text")) rows.push_back(l->text().toStdString());
    }
    return out;
  }
  // The rows the dialog would show for a file now holding after.
  std::vector<std::string> rowsFor(const std::string& before, const std::string& after) {
    theme::Pal p = theme::PaperLight();
    std::vector<std::string> out;
    for (const auto& d : devtools::diffTexts(before, after, 2)) out.push_back(diffRow(p, d).text);
    return out;
  }
  // Presses an action button (twice when it arms first) and waits for the dialog.
  QWidget* preview(const std::string& id, const char* action) {
    QAbstractButton* b = button(id, action);
    EXPECT_TRUE(b) << id << " " << action;
    if (!b) return nullptr;
    b->click();
    EXPECT_TRUE(WaitUntil([&] { return dialog() != nullptr; }, 30s)) << id << " " << action;
    Settle();
    return dialog();
  }
  bool toasted(const std::string& text) {
    for (const auto& t : ui_->toasts.Peek())
      if (t == text) return true;
    return false;
  }
};

TEST_F(DevtoolsWindow, ConnectWritesThePreviewedDiffTestGoesThroughTheStandinUndoAllGivesEverythingBack) {
  StandinCore core(work_ / "core", {kCheckHost});
  ASSERT_TRUE(core.proc->listening(core.port)) << core.proc->log();
  zorel::testing::LocalServer site([](httplib::Server& s) {
    s.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  });
  std::string checkURL = Sprintf("http://%s:%d/generate_204", kCheckHost, site.port());

  // The user's own files, one of them without a final line feed.
  std::map<std::string, std::string> files = {
      {".bashrc", "alias ll='ls -l'\nexport EDITOR=vi"},
      {".gitconfig", "[user]\n\tname = Me\n"},
      {".ssh/config", "Host box\n  User me\n"},
  };
  for (const auto& [rel, text] : files) zorel::testing::WriteFile(home_ / rel, text);
  // What undo leaves: the files as they were, but the start-up file keeps the line feed the
  // block was put after.
  std::map<std::string, std::string> undone = files;
  undone[".bashrc"] += "\n";

  start(core.port, checkURL);
  ASSERT_TRUE(WaitUntil([&] { return row("shell") && row("git-ssh"); }, 30s));
  EXPECT_EQ(stateWord("shell"), "Not via Zorel");
  Keep(host_->grab().toImage(), "devtools_e2e_before");

  // Connect the terminal through its preview: what is written is what was shown.
  QWidget* d = preview("shell", "apply");
  ASSERT_TRUE(d);
  auto shown = shownDiffs();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_TRUE(shown.count("~/.bashrc"));
  EXPECT_EQ(file(".bashrc"), files[".bashrc"]) << "nothing is written while the dialog is open";
  Keep(host_->grab().toImage(), "devtools_e2e_preview");
  d->findChild<QAbstractButton*>("write")->click();
  ASSERT_TRUE(WaitUntil([&] { return stateWord("shell") == "Via Zorel"; }, 30s)) << stateWord("shell");
  EXPECT_EQ(rowsFor(files[".bashrc"], file(".bashrc")), shown["~/.bashrc"]);

  // Test goes through the stand-in core.
  ASSERT_TRUE(WaitUntil([&] { return button("shell", "test") != nullptr; }, 30s)) << "the row's buttons are back";
  button("shell", "test")->click();
  std::string via = Sprintf("127.0.0.1:%d", core.port);
  ASSERT_TRUE(WaitUntil([&] { return detail("shell").starts_with("✓"); }, 60s)) << detail("shell");
  EXPECT_NE(detail("shell").find("curl " + checkURL + " went through Zorel (" + via + ")"), std::string::npos) << detail("shell");
  EXPECT_NE(core.proc->log().find(kCheckHost), std::string::npos) << core.proc->log();

  // A preview whose file changes on disk before Write is refused, and the file keeps the
  // person's edit.
  d = preview("git-ssh", "apply");
  ASSERT_TRUE(d);
  ASSERT_TRUE(shownDiffs().count("~/.ssh/config"));
  std::string edited = files[".ssh/config"] + "Host other\n  User you\n";
  zorel::testing::WriteFile(home_ / ".ssh/config", edited);
  d->findChild<QAbstractButton*>("write")->click();
  ASSERT_TRUE(WaitUntil([&] { return !ui_->toasts.Peek().empty(); }, 30s));
  std::string toast = ui_->toasts.Peek().back();
  EXPECT_NE(toast.find("~/.ssh/config"), std::string::npos) << toast;
  EXPECT_EQ(file(".ssh/config"), edited);
  files[".ssh/config"] = undone[".ssh/config"] = edited;

  // Planned again over the edit, it is written as shown.
  ASSERT_TRUE(WaitUntil([&] { return button("git-ssh", "apply") != nullptr; }, 30s));
  d = preview("git-ssh", "apply");
  ASSERT_TRUE(d);
  shown = shownDiffs();
  d->findChild<QAbstractButton*>("write")->click();
  ASSERT_TRUE(WaitUntil([&] { return stateWord("git-ssh") == "Via Zorel"; }, 30s)) << stateWord("git-ssh");
  EXPECT_EQ(rowsFor(edited, file(".ssh/config")), shown["~/.ssh/config"]);
  std::string ssh = zorel::testing::ReadFileOrDie(home_ / ".ssh/config");
  EXPECT_NE(ssh.find(Sprintf("127.0.0.1:%d", core.port)), std::string::npos) << ssh;

  // Undo all takes Zorel's lines out and leaves the user's, the ssh edit among them.
  // The link is built again while it works: it is looked up each time.
  auto undo = [&]() -> QAbstractButton* {
    for (auto* b : host_->findChildren<QAbstractButton*>("tools-undo"))
      if (b->isVisible()) return b;
    return nullptr;
  };
  ASSERT_TRUE(WaitUntil([&] { return undo() && undo()->accessibleName() == "Undo all 2"; }, 30s));
  undo()->click();
  ASSERT_TRUE(WaitUntil([&] { return stateWord("shell") == "Not via Zorel" && stateWord("git-ssh") == "Not via Zorel"; }, 60s));
  for (const auto& [rel, text] : undone) EXPECT_EQ(file(rel), text) << rel << " still holds Zorel's lines or lost the user's";
  EXPECT_FALSE(PathExists(home_ / ".zshenv")) << "undo creates no file";
  EXPECT_TRUE(WaitUntil([&] { return undo() == nullptr; })) << "nothing Zorel wrote is left";
  Keep(host_->grab().toImage(), "devtools_e2e_after");
}

}  // namespace
}  // namespace zorel::ui::takeover
