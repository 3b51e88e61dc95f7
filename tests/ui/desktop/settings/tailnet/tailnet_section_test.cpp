// The built-in tailnet's settings section, in a build with the tailnet switch on, against the
// stand-in core's Tailscale node (which reaches nothing beyond this machine).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QVBoxLayout>

#include <atomic>
#include <fstream>

#include "app/app.h"
#include "app/tailnet.h"
#include "base/format.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/tailnet.h"
#include "ui/desktop/settings/window.h"
#include "ui/support/render.h"
#include "ui/window/frontend/actions.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {
namespace {

using namespace std::chrono_literals;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

TEST(TailnetSectionWords, LogLinesAndStateLabels) {
  i18n::Set("en");
  struct Line {
    const char* in;
    const char* out;
  } lines[] = {
      {R"x(time="x" level=warning msg="[Tailscale](ts) login needed")x", "warning · login needed"},
      {R"x(time="x" level=info msg="[Tailscale](ts) tsnet starting")x", "tsnet starting"},
      {R"x(msg="[Tailscale](ts) no level here")x", "no level here"},
      {R"x(level=error msg="[Tailscale](ts)")x", "error · ts)"},
      {"level=info plain line", "level=info plain line"},
  };
  for (const Line& l : lines) EXPECT_EQ(TailnetLogText(l.in), l.out) << l.in;
  struct Word {
    const char* state;
    bool running;
    const char* word;
  } words[] = {{"on", true, "Logged in"},        {"off", false, "Off"},
               {"idle", true, "Starts when the tailnet is used"}, {"idle", false, "Available once VPN is on"},
               {"error", true, "Failed"},        {"login", true, "Needs login"},
               {"starting", true, "Connecting"}, {"paused", true, ""}};
  for (const Word& w : words) EXPECT_EQ(TailnetStateWord({w.state, "", "", ""}, w.running), w.word) << w.state;
}

TEST(TailnetSectionTable, StandsRightAfterDeveloperNetworks) {
  ASSERT_TRUE(devnet::TailnetBuilt());
  std::vector<std::string> ids;
  for (const Section& s : Sections()) ids.push_back(s.id);
  auto at = std::find(ids.begin(), ids.end(), "tailnet");
  ASSERT_NE(at, ids.end());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "tailnet"), 1);
  ASSERT_NE(at, ids.begin());
  EXPECT_EQ(*(at - 1), "devnet");
  EXPECT_EQ(*(at + 1), "backup");
  EXPECT_TRUE(SectionBuilt("tailnet"));
  EXPECT_EQ(SectionByID("tailnet")->name(), "Tailscale");
}

// The controller's side of a window, as far as the settings window hears it: a window exists,
// and the node's kept lines ask the UI for a redraw as the real window's frontend does.
class WindowSide : public app::Frontend {
 public:
  bool hasUI() const override { return true; }
  bool windowShown() const override { return true; }
  void settingsRedraw() override {
    if (auto u = ui.lock()) u->settingsRedraw();
  }
  std::weak_ptr<UI> ui;  // set before the first apply starts the node's log reader
};

class TailnetSection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devnet::TailnetBuilt());
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    zorel::testing::WriteFile(tmp_ / "data/settings.json",
                              Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","logLevel":"info",)"
                                      R"("devNetOff":true,"skinStill":true,"tailnet":{"on":%s,"autoLogin":false}})",
                                      *port, on_ ? "true" : "false"));
    auto a = app::App::newApp(app::AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res", .frontend = side_});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    node_ = app_->services().dev->tailnet();
    ASSERT_NE(node_, nullptr);
    node_->loginWait = 10s;
    node_->opener = [this](const std::string& url) -> Status {
      std::lock_guard l(mu_);
      opened_.push_back(url);
      if (noBrowser_) return Fail(Error("no opener"));
      return Ok();
    };
    ui_ = UI::newUI(ActionsOf(app_.get(), [] {}, [] {}));
    side_->ui = ui_;
    ui_->setSnapshot(app_->snapshot());
    StateOf(*ui_).section.Set("tailnet");
  }
  void TearDown() override {
    if (ui_) ui_->setWindow(nullptr);
    host_.reset();
    if (ui_) ui_->closeWork();
    if (app_) app_->shutdown();
  }
  void Show() {
    host_ = std::make_unique<QWidget>();
    host_->setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = new QVBoxLayout(host_.get());
    l->setContentsMargins(0, 0, 0, 0);
    kit::Build(host_.get(), [&] { l->addWidget(SettingsPane(*ui_, LookPal(*ui_, host_.get()), host_.get())); });
    host_->resize(900, 900);
    host_->show();
    ui_->setWindow(host_.get());
    Settle();
  }
  // A new snapshot, as the controller hands one to the window.
  void Redraw() {
    ui_->setSnapshot(app_->snapshot());
    Settle();
  }
  // A settings toast: still queued, or shown by the window's toast overlay (which takes it off
  // the queue).
  bool Toasted(const char* text) {
    for (const std::string& t : StateOf(*ui_).toasts.Peek())
      if (t == text) return true;
    return Shows(host_.get(), text);
  }
  // A window toast (not the settings window's own queue).
  bool WindowToasted(const char* text) {
    for (const std::string& t : ui_->toasts.Peek())
      if (t == text) return true;
    return false;
  }
  QAbstractButton* Button(const char* name) { return host_->findChild<QAbstractButton*>(name); }
  bool Visible(const char* name) {
    auto* b = Button(name);
    return b && b->isVisibleTo(host_.get());
  }
  std::vector<std::string> Opened() {
    std::lock_guard l(mu_);
    return opened_;
  }

  bool on_ = true;
  bool noBrowser_ = false;
  zorel::testing::TempDir tmp_;
  zorel::testing::ScopedEnv core_{"KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::shared_ptr<WindowSide> side_ = std::make_shared<WindowSide>();
  std::unique_ptr<app::App> app_;
  app::TailnetNode* node_ = nullptr;
  std::shared_ptr<UI> ui_;
  std::unique_ptr<QWidget> host_;
  std::mutex mu_;
  std::vector<std::string> opened_;
};

TEST_F(TailnetSection, LoginGivesItsLinkThenLogOutStartsAnew) {
  Show();
  // The core has not started: the node waits for it, and a login asks for it first.
  EXPECT_TRUE(Shows(host_.get(), "Available once VPN is on"));
  ASSERT_TRUE(Visible("tn-login-btn"));
  Button("tn-login-btn")->click();
  ASSERT_TRUE(WaitUntil([&] { return Toasted("Turn the VPN on first"); }));
  EXPECT_TRUE(Shows(host_.get(), "The core has said nothing of the node yet"));

  ASSERT_TRUE(app_->applyConfig());
  Redraw();
  EXPECT_TRUE(Shows(host_.get(), "Starts when the tailnet is used"));
  // Log in: the node asks for a login in the browser; the link opens and shows with its buttons.
  Button("tn-login-btn")->click();
  ASSERT_TRUE(WaitUntil([&] { return !Opened().empty(); }, 20s));
  EXPECT_EQ(Opened()[0].rfind("http", 0), 0u) << Opened()[0];
  ASSERT_TRUE(WaitUntil([&] {
    Redraw();
    return Visible("tn-open");
  }, 10s));
  EXPECT_TRUE(Shows(host_.get(), "Needs login"));
  EXPECT_TRUE(Shows(host_.get(), QString::fromStdString(Opened()[0])));
  EXPECT_FALSE(Visible("tn-login-btn"));
  EXPECT_TRUE(Visible("tn-logout"));
  Button("tn-copy")->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Opened()[0]);
  // The log block shows what the core said, and copies all of it.
  EXPECT_TRUE(host_->findChild<QWidget*>("tn-log"));
  ASSERT_TRUE(Visible("tn-log-copy"));
  Button("tn-log-copy")->click();
  std::string all;
  for (const std::string& l : node_->lines()) all += (all.empty() ? "" : "\n") + l;
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), all);

  // Log out: a confirmation first, then a new state and the login forgotten.
  std::string before = app_->settings().Get().Tailnet.StateID;
  Button("tn-logout")->click();
  Settle();
  EXPECT_TRUE(TailnetOf(*ui_).confirm.Peek());
  EXPECT_EQ(app_->settings().Get().Tailnet.StateID, before);
  TailnetLogout(*ui_);
  ASSERT_TRUE(WaitUntil([&] { return Toasted("Logged out"); }, 20s));
  EXPECT_NE(app_->settings().Get().Tailnet.StateID, before);
  EXPECT_FALSE(app_->settings().Get().Tailnet.StateID.empty());
  testing::Keep(testing::Grab(host_.get(), 900, 900), "settings-tailnet-en-light");
}

TEST_F(TailnetSection, ALinkNoBrowserOpensIsCopied) {
  noBrowser_ = true;
  Show();
  ASSERT_TRUE(app_->applyConfig());
  Redraw();
  Button("tn-login-btn")->click();
  ASSERT_TRUE(WaitUntil([&] { return WindowToasted("No browser to open it: the link is copied"); }, 20s));
  EXPECT_FALSE(Toasted("No browser to open it: the link is copied")) << "a window toast, not a settings one";
  ASSERT_FALSE(Opened().empty());
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), Opened()[0]);
}

TEST_F(TailnetSection, TheDomainRowAndTheKeysPlaceholderFollowTheControlServer) {
  Show();
  auto* domain = host_->findChild<QWidget*>("field-tn-domain");
  auto* key = host_->findChild<QLineEdit*>("field-tn-key");
  ASSERT_TRUE(domain && key);
  EXPECT_FALSE(domain->isVisibleTo(host_.get()));
  EXPECT_TRUE(key->placeholderText().startsWith("tskey-"));
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  std::string before = app_->settings().Get().Tailnet.StateID;
  auto* control = host_->findChild<QLineEdit*>("field-tn-control");
  ASSERT_TRUE(control);
  // Blanks are no server: nothing changes, and the field shows the stored (empty) server again.
  control->setText("   ");
  Q_EMIT control->textEdited(control->text());
  Q_EMIT control->editingFinished();
  Settle();
  EXPECT_EQ(control->text(), "");
  EXPECT_EQ(app_->settings().Get().Tailnet.StateID, before);
  control->setText("https://hs.example.com");
  Q_EMIT control->textEdited(control->text());
  Q_EMIT control->editingFinished();
  ASSERT_TRUE(WaitUntil([&] { return app_->settings().Get().Tailnet.ControlURL == "https://hs.example.com"; }, 20s));
  // A new server: a state of its own.
  EXPECT_NE(app_->settings().Get().Tailnet.StateID, before);
  ASSERT_TRUE(WaitUntil([&] { return domain->isVisibleTo(host_.get()); }));
  EXPECT_FALSE(key->placeholderText().startsWith("tskey-"));
  // The same server with a slash added is no move.
  ASSERT_TRUE(WaitUntil([&] { return !ui_->over.Peek(); }, 20s));
  std::string moved = app_->settings().Get().Tailnet.StateID;
  control->setText("https://hs.example.com/");
  Q_EMIT control->textEdited(control->text());
  Q_EMIT control->editingFinished();
  ASSERT_TRUE(WaitUntil([&] { return app_->settings().Get().Tailnet.ControlURL == "https://hs.example.com/"; }, 20s));
  EXPECT_EQ(app_->settings().Get().Tailnet.StateID, moved);
}

// The log-out sheet names where the device stays by the control server shown at the moment it
// opens: typing a server (or clearing it) in the open section changes the next sheet's words.
TEST_F(TailnetSection, TheLogOutSheetFollowsTheControlServerTypedInTheOpenSection) {
  Show();
  const QString admin =
      "This device forgets its login and will log in anew. It stays in the Tailscale admin console: remove it there if you "
      "want.";
  const QString own =
      "This device forgets its login and will log in anew. It stays on the control server: remove it there if you want.";
  auto* control = host_->findChild<QLineEdit*>("field-tn-control");
  ASSERT_TRUE(control);
  struct Step {
    const char* url;
    const QString& shown;
    const QString& not_shown;
  } steps[] = {{"", admin, own}, {"https://hs.example.com", own, admin}, {"", admin, own}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.url);
    if (control->text() != st.url) {
      control->setText(st.url);
      Q_EMIT control->textEdited(control->text());
      Q_EMIT control->editingFinished();
      ASSERT_TRUE(WaitUntil([&] { return app_->settings().Get().Tailnet.ControlURL == st.url; }, 20s));
      ASSERT_TRUE(WaitUntil([&] { return !ui_->over.Peek(); }, 20s));
      Redraw();
    }
    ASSERT_TRUE(Visible("tn-logout"));
    Button("tn-logout")->click();
    Settle();
    ASSERT_TRUE(TailnetOf(*ui_).confirm.Peek());
    EXPECT_TRUE(Shows(host_.get(), st.shown));
    EXPECT_FALSE(Shows(host_.get(), st.not_shown));
    TailnetOf(*ui_).confirm.Set(false);
    Settle();
  }
}

// The settings window is asked to read the node again by every snapshot the window is handed,
// and by every line the node keeps or forgets: new lines show, and forgotten ones go, with
// nothing else happening.
TEST_F(TailnetSection, TheLogFollowsTheNodeWithoutAnythingElseHappening) {
  Show();
  int before = StateOf(*ui_).outside.Peek();
  ui_->setSnapshot(app_->snapshot());
  Settle();
  EXPECT_EQ(StateOf(*ui_).outside.Peek(), before + 1);
  ASSERT_TRUE(app_->applyConfig());
  {
    std::ofstream log(app_->core().Dir() + "/core.log", std::ios::app);
    for (int i = 1; i <= 3; i++) log << "time=\"x\" level=info msg=\"[Tailscale](ts) step " << i << "\"\n";
  }
  ASSERT_TRUE(WaitUntil([&] { return Shows(host_.get(), "step 3"); }, 10s));
  node_->forget(app_->settings().Get().Tailnet.StateID);
  EXPECT_TRUE(WaitUntil([&] { return !Shows(host_.get(), "step 3"); }, 10s));
}

// A line of the node's, as the core writes it to its log.
void Say(const std::string& logFile, const std::string& words) {
  std::ofstream log(logFile, std::ios::app);
  log << "time=\"x\" level=info msg=\"[Tailscale](ts) " << words << "\"\n";
}

bool Kept(app::TailnetNode* node, const std::string& words) {
  for (const std::string& l : node->lines())
    if (l.find(words) != std::string::npos) return true;
  return false;
}

// A change that brings a new node (a new control server, a logout) forgets what the old node
// said, but not what the new one said while the change was applied (its login link comes then,
// when automatic login kicks it): here every save is followed, before it returns, by a line the
// node keeps.
TEST_F(TailnetSection, WhatTheNewNodeSaysWhileItsChangeIsAppliedStays) {
  ASSERT_TRUE(app_->applyConfig());
  Show();
  std::string logFile = app_->core().Dir() + "/core.log";
  auto saves = std::make_shared<std::atomic<int>>(0);
  auto save = ui_->app->updateSettings;
  ui_->app->updateSettings = [save, saves, logFile, node = node_](std::function<void(settings::Settings&)> fn) {
    Status st = save(std::move(fn));
    if (!st) return st;
    std::string words = "new node " + std::to_string(++*saves);
    Say(logFile, words);
    EXPECT_TRUE(zorel::testing::Eventually([&] { return Kept(node, words); })) << words;
    return st;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a new control server", [&] { TailnetSetControl(*ui_, "https://hs.example.com"); }},
      {"a logout", [&] { TailnetLogout(*ui_); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string old = "old node " + std::to_string(++n), fresh = "new node " + std::to_string(n);
    Say(logFile, old);
    ASSERT_TRUE(WaitUntil([&] { return Kept(node_, old); }, 10s));
    c.change();
    // The old node's line goes once the change is stored; the new node's stays, and shows.
    ASSERT_TRUE(WaitUntil([&] { return !Kept(node_, old); }, 20s));
    EXPECT_EQ(saves->load(), n);
    EXPECT_TRUE(Kept(node_, fresh));
    EXPECT_TRUE(WaitUntil([&] { return Shows(host_.get(), QString::fromStdString(fresh)); }, 10s));
  }
}

// The log block keeps to the last 8 lines until "Show all", and copies every kept line; the
// buttons of both blocks are the phone's 44-px buttons, in rows that wrap at a narrow width.
TEST_F(TailnetSection, TheLogShowsTheLastEightAndCopiesAll) {
  ASSERT_TRUE(app_->applyConfig());
  {
    std::ofstream log(app_->core().Dir() + "/core.log", std::ios::app);
    for (int i = 1; i <= 9; i++) log << "time=\"x\" level=info msg=\"[Tailscale](ts) step " << i << "\"\n";
  }
  ASSERT_TRUE(WaitUntil([&] { return node_->lines().size() == 9; }, 10s)) << node_->lines().size();
  Show();
  Redraw();
  auto shownLines = [&] {
    int n = 0;
    for (int i = 1; i <= 9; i++) n += Shows(host_.get(), QString("step %1").arg(i)) ? 1 : 0;
    return n;
  };
  EXPECT_FALSE(Shows(host_.get(), "step 1"));
  EXPECT_TRUE(Shows(host_.get(), "step 2"));
  EXPECT_TRUE(Shows(host_.get(), "step 9"));
  EXPECT_EQ(shownLines(), 8);
  ASSERT_TRUE(Visible("tn-log-all"));
  EXPECT_TRUE(Shows(host_.get(), "Show all"));
  Button("tn-log-copy")->click();
  std::string all;
  for (const std::string& l : node_->lines()) all += (all.empty() ? "" : "\n") + l;
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), all);
  EXPECT_EQ(QApplication::clipboard()->text().count('\n'), 8);
  Button("tn-log-all")->click();
  Settle();
  EXPECT_EQ(shownLines(), 9);
  EXPECT_TRUE(Shows(host_.get(), "Latest only"));

  for (const char* name : {"tn-login-btn", "tn-logout", "tn-log-all", "tn-log-copy"}) {
    ASSERT_TRUE(Visible(name)) << name;
    EXPECT_EQ(Button(name)->height(), 44) << name;
  }
  // The login block's hairline is its bottom edge, 10 px under the buttons.
  auto* frame = host_->findChild<QWidget*>("tn-login-frame");
  auto* line = host_->findChild<QWidget*>("tn-login-line");
  auto* logout = Button("tn-logout");
  ASSERT_TRUE(frame && line && logout);
  EXPECT_EQ(line->height(), 1);
  EXPECT_EQ(line->geometry().bottom(), frame->rect().bottom());
  EXPECT_EQ(line->mapTo(frame, QPoint(0, 0)).y() - logout->mapTo(frame, QPoint(0, logout->height())).y(), 10);

  // Narrow, in Japanese: the log buttons wrap inside their row, and nothing is cut short.
  i18n::Set("ja");
  Redraw();
  host_->resize(340, 900);
  Settle();
  auto* showAll = Button("tn-log-all");
  auto* copy = Button("tn-log-copy");
  ASSERT_TRUE(showAll && copy);
  QWidget* row = copy->parentWidget();
  EXPECT_LE(copy->mapTo(row, QPoint(copy->width(), 0)).x(), row->width());
  EXPECT_LE(showAll->mapTo(row, QPoint(showAll->width(), 0)).x(), row->width());
  EXPECT_TRUE(testing::CutShort(host_.get()).isEmpty()) << testing::CutShort(host_.get()).join(", ").toStdString();
  i18n::Set("en");
}

// The section in Chinese and Japanese, light and dark, after a login asked for its link:
// nothing is cut short, and the link and the log lines wrap inside their blocks.
TEST_F(TailnetSection, RendersInChineseAndJapaneseLightAndDark) {
  ASSERT_TRUE(app_->applyConfig());
  auto [st, err] = node_->login(Context::Background());
  ASSERT_TRUE(err) << err.error().message();
  for (std::string lang : {"zh", "ja"})
    for (bool dark : {false, true}) {
      ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
        s.Language = lang;
        s.Tailnet.Hostname = "研发部三楼会议室的共享工作站テスト";
      }));
      ui_->setSnapshot(app_->snapshot());
      ui_->dark.Set(dark);
      i18n::Set(lang);
      Show();
      Redraw();
      std::string tag = lang + (dark ? "-dark" : "-light");
      EXPECT_TRUE(Shows(host_.get(), QString::fromStdString(TailnetStateWord(node_->status(), true)))) << tag;
      EXPECT_TRUE(Visible("tn-open")) << tag;
      EXPECT_TRUE(testing::CutShort(host_.get()).isEmpty()) << tag << " " << testing::CutShort(host_.get()).join(", ").toStdString();
      testing::Keep(testing::Grab(host_.get(), 900, 900), "settings-tailnet-" + tag);
    }
  i18n::Set("en");
}

class TailnetSectionOff : public TailnetSection {
 protected:
  TailnetSectionOff() { on_ = false; }
};

TEST_F(TailnetSectionOff, OnlyTheNoteAndTheSwitch) {
  Show();
  EXPECT_TRUE(Shows(host_.get(), "Built-in Tailscale"));
  EXPECT_TRUE(Shows(host_.get(), "Off"));
  EXPECT_FALSE(Shows(host_.get(), "Device name"));
  EXPECT_FALSE(Visible("tn-login-btn"));
  EXPECT_FALSE(host_->findChild<QWidget*>("tn-log-block") && host_->findChild<QWidget*>("tn-log-block")->isVisibleTo(host_.get()));
}

}  // namespace
}  // namespace zorel::ui::setwin
