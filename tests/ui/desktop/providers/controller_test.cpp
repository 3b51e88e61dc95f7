// The providers page against a real controller on the stand-in core: the names and calls the
// page sends are the ones the controller takes, from snapshots the controller built.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

#include <mutex>

#include "app/app.h"
#include "app/provider_ops.h"
#include "base/format.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/node_row.h"
#include "ui/desktop/providers/page.h"
#include "ui/support/render.h"
#include "ui/window/frontend/actions.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers::controller_test {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;
constexpr auto kLimit = std::chrono::seconds(30);

// The window side the controller asks for files: it records each dialog's title and answers
// with the path it is given (empty: cancelled).
struct FileAsker : app::Frontend {
  std::mutex mu;
  std::vector<std::string> titles;
  std::string answer;
  Result<std::string> openFile(const std::string& title, const std::string&, const std::vector<std::string>&) override {
    std::lock_guard lock(mu);
    titles.push_back(title);
    return answer;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mu);
    return titles;
  }
};

const char* kNodes =
    "proxies:\n"
    "  - {name: \"Tokyo 01\", type: socks5, server: 127.0.0.1, port: 1}\n"
    "  - {name: \"US Seattle\", type: socks5, server: 127.0.0.1, port: 2}\n";

class ProvidersController : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = zorel::testing::FreePort();
    zorel::testing::WriteFile(tmp_ / "data/settings.json", Sprintf(R"({"language":"en","mixedPort":%d})", port));
    files_ = std::make_shared<FileAsker>();
    auto a = app::App::newApp(app::AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res", .frontend = files_});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
  }
  void TearDown() override {
    if (ui_) ui_->closeWork();
    host_.reset();
    ui_.reset();
    if (app_) app_->shutdown();
  }

  // The providers page on the controller's snapshot, showing provider id.
  void show(const std::string& id) {
    RegisterProvidersPage();
    RenderOptions o;
    ui_ = FixtureUI(app_->snapshot(), o);
    ui_->app = ActionsOf(app_.get(), [] {}, [] {});
    ui_->page.Set("providers");
    ui_->prov.open.Set(id);
    RenderWindow(ui_, o, &host_);
    ui_->setWindow(host_.get());
    kit::Watch(host_.get(), [this] {
      for (const auto& t : ui_->toasts.Get()) toasts_.push_back(t);
    });
  }
  // The window takes the controller's newest snapshot.
  void fresh() {
    ui_->setSnapshot(app_->snapshot());
    Settle();
  }
  std::vector<std::string> hidden(const std::string& id) { return app_->providers().Get(id)->Hidden; }

  zorel::testing::TempDir tmp_;
  zorel::testing::ScopedEnv core_{"KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::shared_ptr<FileAsker> files_;
  std::unique_ptr<app::App> app_;
  std::shared_ptr<UI> ui_;
  std::unique_ptr<QWidget> host_;
  std::vector<std::string> toasts_;
};

void ClickTick(NodeRow* row) {
  ASSERT_NE(row, nullptr);
  QPointF at = QRectF(row->partRect(NodeRow::Tick)).center();
  ASSERT_FALSE(row->partRect(NodeRow::Tick).isEmpty());
  QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(row, &release);
}

// Nodes the controller took out of use come back from the table: by the row's tick and by the
// head's tick over all of them. The controller keeps plain names; the rows name the nodes as
// it knows them, with the provider's mark.
TEST_F(ProvidersController, NodesTakenOutOfUseComeBackFromTheTable) {
  zorel::testing::WriteFile(tmp_ / "nodes.yaml", kNodes);
  auto p = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
  ASSERT_TRUE(p) << p.error().message();
  const std::string id = p->ID;
  ASSERT_TRUE(app_->applyConfig());
  const std::string tokyo = config::CoreNodeName("Tokyo 01", id), seattle = config::CoreNodeName("US Seattle", id);
  ASSERT_TRUE(app::hideNodes(*app_, {tokyo, seattle}, true));
  ASSERT_EQ(hidden(id), (std::vector<std::string>{"Tokyo 01", "US Seattle"}));
  show(id);
  auto* table = host_->findChild<controls::VirtualList*>("rows");
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->indexOf(seattle), -1) << "the hidden row is named as the controller knows the node";
  // The head's tick brings every node back.
  auto* all = host_->findChild<QAbstractButton*>("ck:all");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->accessibleName(), "Bring these back into use");
  all->click();
  ASSERT_TRUE(WaitUntil([&] { return hidden(id).empty() && ui_->inflight.Peek().empty(); }, kLimit))
      << (toasts_.empty() ? "" : toasts_.back());
  // One node out of use again, brought back by its own tick.
  ASSERT_TRUE(app::hideNodes(*app_, {seattle}, true));
  fresh();
  table = host_->findChild<controls::VirtualList*>("rows");
  ASSERT_NE(table, nullptr);
  table->layoutNow();
  ClickTick(dynamic_cast<NodeRow*>(table->rowWidget(seattle)));
  ASSERT_TRUE(WaitUntil([&] { return hidden(id).empty() && ui_->inflight.Peek().empty(); }, kLimit))
      << (toasts_.empty() ? "" : toasts_.back());
  for (const auto& t : toasts_) EXPECT_EQ(t.find("is no Provider's node"), std::string::npos) << t;
}

// "Reload" reads a file provider again from its file: the recorded one, or, for a pasted
// configuration that has none, the one the controller's dialog asks for by the provider's
// name; a cancelled dialog changes nothing and says nothing.
TEST_F(ProvidersController, ReloadReadsTheFileOrAsksForIt) {
  auto nodes = [](int n, const std::string& tag) {
    std::string y = "proxies:\n";
    for (int i = 0; i < n; ++i)
      y += Sprintf("  - {name: \"%s %d\", type: socks5, server: 127.0.0.1, port: %d}\n", tag, i + 1, i + 1);
    return y;
  };
  zorel::testing::WriteFile(tmp_ / "kept.yaml", nodes(2, "Kept"));
  auto kept = app_->providers().AddFile(Context::Background(), tmp_ / "kept.yaml");
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_TRUE(app_->applyConfig());
  auto pasted = app::addProvider(*app_, Context::Background(), nodes(2, "Pasted"));
  ASSERT_TRUE(pasted) << pasted.error().message();
  ASSERT_EQ(pasted->Kind, "file");
  zorel::testing::WriteFile(tmp_ / "chosen.yaml", nodes(3, "Chosen"));
  const std::string asks = "Choose the file of " + pasted->Name;
  struct {
    std::string name, id, answer;
    std::function<void()> before;
    std::vector<std::string> asked;
    int64_t nodes;
  } cases[] = {
      {"a file with its path recorded", kept->ID, "", [&] { zorel::testing::WriteFile(tmp_ / "kept.yaml", nodes(4, "Kept")); },
       {}, 4},
      {"a pasted configuration, the dialog cancelled", pasted->ID, "", [] {}, {asks}, 2},
      {"a pasted configuration, a file chosen", pasted->ID, tmp_ / "chosen.yaml", [] {}, {asks}, 3},
  };
  show(kept->ID);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    {
      std::lock_guard lock(files_->mu);
      files_->titles.clear();
      files_->answer = c.answer;
    }
    ui_->prov.open.Set(c.id);
    fresh();
    size_t toasted = toasts_.size();
    auto* actions = host_->findChild<QWidget*>("actions");
    ASSERT_NE(actions, nullptr);
    auto* reload = actions->findChild<QAbstractButton*>("reload");
    ASSERT_NE(reload, nullptr);
    reload->click();
    ASSERT_TRUE(WaitUntil([&] { return ui_->inflight.Peek().empty(); }, kLimit));
    EXPECT_EQ(files_->asked(), c.asked);
    int64_t now = -1;
    for (const auto& pv : app_->snapshot().Providers)
      if (pv.ID == c.id) now = pv.Nodes;
    EXPECT_EQ(now, c.nodes);
    Settle();
    EXPECT_EQ(toasts_.size(), toasted) << toasts_.back();
  }
}

}  // namespace
}  // namespace zorel::ui::providers::controller_test
