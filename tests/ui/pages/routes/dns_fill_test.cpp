// The note under an imported configuration that copies its DNS entries into the settings once:
// its words, its two steps, and the toasts after the copy succeeded or failed.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <atomic>
#include <memory>

#include "i18n/i18n.h"
#include "ui/kit/qt.h"
#include "ui/pages/routes/dns_fill.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

// The language is global to the process. One test switches to Chinese halfway, so SetUp selects
// English again before each test, and TearDown leaves "zh" for whatever runs next.
class DnsFill : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
};

TEST_F(DnsFill, SkippedEntriesAreCountedAndCutAtFour) {
  struct Case {
    std::vector<std::string> skipped;
    std::string want;
  };
  // The count covers the whole list while the names stop at four: four entries are listed in full,
  // six give "6 entries", a to d, then "and more". An empty list gives no text at all.
  std::vector<Case> cases = {
      {{}, ""},
      {{"a", "b", "c", "d"}, "4 entries can't be held and are skipped: a, b, c, d"},
      {{"a", "b", "c", "d", "e", "f"}, "6 entries can't be held and are skipped: a, b, c, d and more"},
  };
  for (const auto& c : cases) EXPECT_EQ(dnsFillSkipped(c.skipped), c.want);
  EXPECT_EQ(dnsFillConfirm({"nameserver", "hosts"}),
            "The config's nameserver, hosts will replace the same entries in Settings › DNS; nothing else changes, and "
            "the DNS mode, listener and hijack stay Zorel's. Later updates of the config won't change them.");
  i18n::Set("zh");
  EXPECT_EQ(dnsFillDone({"nameserver", "hosts"}), "已填入 nameserver、hosts，可以在「设置 › DNS」里修改");
  Json im = Json::object();
  // The 3 is not a string and must be passed over without losing the names on either side of it; a
  // missing key, as below, reads as an empty list.
  im["dnsFill"] = Json::array({"nameserver", 3, "hosts"});
  EXPECT_EQ(dnsFillNames(im, "dnsFill"), (std::vector<std::string>{"nameserver", "hosts"}));
  EXPECT_TRUE(dnsFillNames(im, "dnsSkipped").empty());
}

// Shows one note in a real widget. With actions the UI is built on them and given an empty
// snapshot; with null it is a fixture UI without those callbacks. asking is declared before host,
// so it outlives the widgets that hold its address.
struct Note {
  std::shared_ptr<UI> ui;
  kit::Signal<bool> asking{false};
  std::unique_ptr<QWidget> host;
  QWidget* note = nullptr;
  Note(std::shared_ptr<Actions> actions, const Json& im, bool dark = false) {
    RenderOptions o;
    o.dark = dark;
    ui = actions ? UI::newUI(actions) : FixtureUI(app::Snapshot{}, o);
    if (actions) ui->setSnapshot(app::Snapshot{});
    host = std::make_unique<QWidget>();
    host->resize(560, 200);
    // note stays null when there is nothing to offer, hence the check before setGeometry.
    kit::Build(host.get(), [&] { note = ImportedDNSFill(*ui, (dark ? theme::PaperDark() : theme::PaperLight()), im, &asking, host.get()); });
    if (note) note->setGeometry(10, 10, 540, 180);
    host->show();
    ui->setWindow(host.get());  // toasts are shown
    testing::Settle();
  }
  // Looks a widget up by object name and, through W, by type; null when there is none, which the
  // tests use to show that a step is absent.
  template <class W = QWidget>
  W* find(const char* name) {
    return host->findChild<W*>(name);
  }
  // Runs before the members go: the UI lets go of the window while host still exists, then its
  // work is closed and joined, so no job outlives this object.
  ~Note() {
    ui->setWindow(nullptr);
    ui->closeWork();
    ui->joinWork();
  }
};

// dnsFill is written even when empty, but dnsSkipped is left out altogether, so both forms of the
// input get exercised.
Json View(std::vector<std::string> fill, std::vector<std::string> skipped) {
  Json im = Json::object();
  im["dnsFill"] = fill;
  if (!skipped.empty()) im["dnsSkipped"] = skipped;
  return im;
}

TEST_F(DnsFill, TheNoteAsksThenCopiesAndToastsWhatChanged) {
  // Nothing to copy: no note.
  {
    Note n(nullptr, View({}, {}));
    EXPECT_EQ(n.note, nullptr);
  }
  struct Case {
    const char* name;
    bool fails;
    std::string toast;
  };
  // The offer names nameserver and hosts, but the successful copy returns hosts alone. A toast
  // built from the offer instead of the result would therefore fail the first case.
  std::vector<Case> cases = {
      {"copied: the toast names what the controller changed", false, "Copied hosts; change them in Settings › DNS"},
      {"refused: its message, back to the offer", true, "No imported config's routing is in use"},
  };
  for (const auto& c : cases) {
    auto actions = std::make_shared<Actions>();
    std::atomic<int> calls{0};
    // fails is copied while calls is captured by reference; calls is declared before n, so it is
    // still alive when n's destructor joins the work.
    actions->fillImportedDNS = [&, fails = c.fails]() -> Result<std::vector<std::string>> {
      ++calls;
      if (fails) return std::unexpected(Error("No imported config's routing is in use"));
      return std::vector<std::string>{"hosts"};
    };
    Note n(actions, View({"nameserver", "hosts"}, {"a", "b", "c", "d", "e", "f"}));
    ASSERT_NE(n.note, nullptr) << c.name;
    EXPECT_EQ(n.note->objectName(), "dns-fill");
    ASSERT_NE(n.find<QAbstractButton>("ask"), nullptr) << c.name;
    // The button that copies must not exist before the first step is taken.
    EXPECT_EQ(n.find("fill"), nullptr);
    n.find<QAbstractButton>("ask")->click();
    testing::Settle();
    EXPECT_TRUE(n.asking.Peek());
    ASSERT_NE(n.find("confirm"), nullptr) << c.name;
    EXPECT_TRUE(testing::Shows(n.find("confirm"), "The config's nameserver, hosts will replace"));
    EXPECT_TRUE(testing::Shows(n.find("skipped"), "6 entries can't be held and are skipped: a, b, c, d and more"));
    testing::Keep(n.host->grab().toImage(), std::string("routes-dns-fill-confirm-") + (c.fails ? "refused" : "copied"));
    EXPECT_TRUE(n.ui->toasts.Peek().empty()) << "no message before the copy ran";
    n.find<QAbstractButton>("fill")->click();
    testing::Settle();
    // The confirm step closes on the click in both cases; the outcome is told by the toast, which
    // may come later and is waited for.
    EXPECT_FALSE(n.asking.Peek()) << c.name;
    ASSERT_TRUE(testing::WaitUntil([&] { return !n.ui->toasts.Peek().empty(); })) << c.name;
    EXPECT_EQ(n.ui->toasts.Peek().back(), c.toast) << c.name;
    EXPECT_EQ(calls.load(), 1) << c.name;
    // Back at the offer after success as well as after a refusal, so the copy can be asked for
    // again.
    EXPECT_NE(n.find("ask"), nullptr) << c.name;
  }
}

TEST_F(DnsFill, CancelAndNoControllerOnlyLeaveTheConfirmStep) {
  for (bool dark : {false, true}) {
    Note n(nullptr, View({"nameserver"}, {}), dark);
    // Opens the confirm step through the signal itself, without clicking "ask".
    n.asking.Set(true);
    testing::Settle();
    EXPECT_EQ(n.find("skipped"), nullptr);
    testing::Keep(n.host->grab().toImage(), std::string("routes-dns-fill-") + (dark ? "dark" : "light"));
    n.find<QAbstractButton>("cancel")->click();
    testing::Settle();
    EXPECT_FALSE(n.asking.Peek());
    n.asking.Set(true);
    testing::Settle();
    // With no controller behind the UI, the click still closes the step, and neither a success nor
    // an error toast may appear.
    n.find<QAbstractButton>("fill")->click();
    testing::Settle();
    EXPECT_FALSE(n.asking.Peek());
    EXPECT_TRUE(n.ui->toasts.Peek().empty());
  }
}

}  // namespace
}  // namespace zorel::ui
