// The main window's dialogs of links and nearby devices, driven through their buttons with a
// controller stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/nearby.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::CutShort;
using ui::testing::Grab;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;

struct WithWindowInNearbyDialogs {
  QWidget win;
  std::shared_ptr<UI> ui;
  theme::Pal pal = theme::PaperLight();
  explicit WithWindowInNearbyDialogs(std::shared_ptr<Actions> a) : ui(UI::newUI(std::move(a))) {
    i18n::Set("en");
    app::Snapshot s;
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    ui->setWindow(&win);
  }
  ~WithWindowInNearbyDialogs() { ui->setWindow(nullptr); }
  // The dialog that shows now, built into the window.
  QPointer<QWidget> last;
  QWidget* dialog() {
    Settle();
    delete last.data();
    last = DialogFor(*ui, pal, &win, OpenDialog(*ui));
    return last.data();
  }
  std::vector<std::string> toasts() {
    Settle();
    return ui->toasts.Peek();
  }
};

// Clicks a button once it takes clicks (a dialog raised from outside holds its action a moment).
void Click(QWidget* dialog, const char* key) {
  ASSERT_NE(dialog, nullptr);
  auto* b = dialog->findChild<QAbstractButton*>(key);
  ASSERT_NE(b, nullptr) << key;
  ASSERT_TRUE(WaitUntil([&] { return b->isEnabled(); }));
  b->click();
}

std::string TextsInNearbyDialogs(QWidget* w) {
  std::string all;
  for (auto* c : w->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(c)) all += t->text().toStdString() + "\n";
  return all;
}

TEST(LinkDialog, AsksBeforeAddingAndSaysWhyALinkCantBeUsed) {
  std::mutex mu;
  std::vector<std::string> added;
  auto a = std::make_shared<Actions>();
  a->addLinked = [&](const std::string& url) -> Result<std::string> {
    std::lock_guard lock(mu);
    added.push_back(url);
    return std::string("Added Office");
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;

  ui.askLink("", "", "This isn't a Zorel link");
  QWidget* d = w.dialog();
  EXPECT_EQ(d->objectName(), "link-ask");
  EXPECT_NE(TextsInNearbyDialogs(d).find("Can't open this link\nThis isn't a Zorel link"), std::string::npos) << TextsInNearbyDialogs(d);
  Click(d, "link-ok");
  EXPECT_EQ(OpenDialog(ui), "");

  // Two links quickly: the second one shows; the token in the query is never shown.
  ui.askLink("https://first.example/sub", "first.example", "");
  ui.askLink("https://sub.example.com/api/v1/?token=SECRET", "sub.example.com", "");
  d = w.dialog();
  std::string texts = TextsInNearbyDialogs(d);
  EXPECT_NE(texts.find("A link asks to add a subscription from sub.example.com."), std::string::npos) << texts;
  EXPECT_NE(texts.find("sub.example.com/api/v1\n"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("SECRET"), std::string::npos);
  EXPECT_EQ(texts.find("first.example"), std::string::npos);

  Click(d, "link-cancel");
  EXPECT_EQ(OpenDialog(ui), "");
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(added.empty());
  }

  ui.askLink("https://sub.example.com/x", "sub.example.com", "");
  Click(w.dialog(), "link-add");
  EXPECT_EQ(OpenDialog(ui), "");
  EXPECT_EQ(ui.page.Peek(), "providers");  // at once, before the download ends
  ASSERT_TRUE(WaitUntil([&] { return !w.toasts().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(w.toasts(), std::vector<std::string>{"Added Office"});
  std::lock_guard lock(mu);
  EXPECT_EQ(added, std::vector<std::string>{"https://sub.example.com/x"});
}

TEST(LinkDialog, AClickRightAfterTheContentChangesDoesNothingAndAddTakesTheShownLink) {
  std::mutex mu;
  std::vector<std::string> added;
  auto a = std::make_shared<Actions>();
  a->addLinked = [&](const std::string& url) -> Result<std::string> {
    std::lock_guard lock(mu);
    added.push_back(url);
    return std::string("ok");
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;
  ui.askLink("https://harmless.example/sub", "harmless.example", "");
  QWidget* d = w.dialog();
  auto* add = d->findChild<QAbstractButton*>("link-add");
  ASSERT_TRUE(add);
  // Right after the dialog shows, a click (or Enter on it) does nothing, and it has no focus.
  EXPECT_FALSE(add->isEnabled());
  add->click();
  EXPECT_EQ(OpenDialog(ui).rfind("link:", 0), 0u);
  Settle();
  EXPECT_FALSE(add->hasFocus());
  ASSERT_TRUE(WaitUntil([&] { return add->isEnabled(); }));
  // A second link replaces the content: its Add waits again, and acts on the link it shows
  // even when the state moves on before the click.
  ui.askLink("https://other.example/sub", "other.example", "");
  d = w.dialog();
  add = d->findChild<QAbstractButton*>("link-add");
  ASSERT_TRUE(add);
  EXPECT_FALSE(add->isEnabled());
  ui.link.url = "https://swapped.example/evil";  // changed under the dialog, not rebuilt
  ASSERT_TRUE(WaitUntil([&] { return add->isEnabled(); }));
  add->click();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !added.empty();
  }));
  std::lock_guard lock(mu);
  EXPECT_EQ(added, std::vector<std::string>{"https://other.example/sub"});
}

// Adds go one at a time. An Add pressed while another add runs (one of this window's, or one
// the controller marks busy) keeps the dialog and its link, and says why; pressed again once
// the other add is done, it adds.
// Add always closes the dialog and goes to the providers page; an add the controller refuses
// because another one is under way says so in the toast, like any other failure.
TEST(LinkDialog, AnAddWhileAnotherAddRunsClosesAndSaysWhyInTheToast) {
  std::mutex mu;
  std::vector<std::string> tried;
  std::atomic<bool> busy{true};
  auto a = std::make_shared<Actions>();
  a->addLinked = [&](const std::string& url) -> Result<std::string> {
    std::lock_guard lock(mu);
    tried.push_back(url);
    if (busy) return Fail(Error("This is already under way; wait for it to finish"));
    return std::string("Added Office");
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;
  app::Snapshot busySnap;
  busySnap.Settings = settings::Defaults();
  busySnap.Pending = {"add"};
  ui.setSnapshot(busySnap);
  ASSERT_TRUE(WaitUntil([&] { return ui.pending("add"); }));
  ui.page.Set("home");

  ui.askLink("https://sub.example.com/x", "sub.example.com", "");
  Click(w.dialog(), "link-add");
  Settle();
  EXPECT_EQ(OpenDialog(ui), "");
  EXPECT_EQ(ui.page.Peek(), "providers");
  ASSERT_TRUE(WaitUntil([&] { return !w.toasts().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(w.toasts(), std::vector<std::string>{"This is already under way; wait for it to finish"});

  busy = false;
  busySnap.Pending.clear();
  ui.setSnapshot(busySnap);
  ui.page.Set("home");
  ui.askLink("https://sub.example.com/x", "sub.example.com", "");
  Click(w.dialog(), "link-add");
  EXPECT_EQ(OpenDialog(ui), "");
  EXPECT_EQ(ui.page.Peek(), "providers");
  ASSERT_TRUE(WaitUntil([&] { return w.toasts().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(w.toasts().back(), "Added Office");
  std::lock_guard lock(mu);
  EXPECT_EQ(tried, (std::vector<std::string>{"https://sub.example.com/x", "https://sub.example.com/x"}));
}

// The camera's answer reaches its dialog however often the dialog's widget is built again
// meanwhile (a higher dialog covering it, a rebuild of the window); only turning the dialog
// off lets the opening go.
TEST(CameraDialog, TheOpeningsAnswerOutlivesTheWidgetAndEndsWithTheDialog) {
  for (std::string how : {"a higher dialog", "a rebuild", "cancelled"}) {
    SCOPED_TRACE(how);
    std::atomic<bool> release{false};
    std::atomic<int> asked{0};
    auto a = std::make_shared<Actions>();
    a->openCamera = [&](const Context& ctx) -> Status {
      ++asked;
      while (!release && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return Fail(Error("camera: not supported on this platform"));
    };
    WithWindowInNearbyDialogs w(a);
    UI& ui = *w.ui;
    ui.provCameraOpen();
    QWidget* d = w.dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "camera");
    ASSERT_TRUE(WaitUntil([&] { return asked == 1; }));
    if (how == "a higher dialog") {
      ui.askLink("", "", "This isn't a Zorel link");
      Click(w.dialog(), "link-ok");
    } else if (how == "a rebuild") {
      w.dialog();
    } else {
      Click(d, "cam-cancel");
    }
    d = w.dialog();
    Settle();
    if (how == "cancelled") {
      EXPECT_EQ(d, nullptr);
      EXPECT_FALSE(ui.prov.cam.isOpen());  // what the opening reports now is dropped
      release = true;
      continue;
    }
    EXPECT_TRUE(ui.prov.cam.isOpen());
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return !ui.prov.camErr.Peek().empty(); }));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->objectName(), "camera");
    EXPECT_EQ(ui.prov.camErr.Peek(), "camera: not supported on this platform");
    std::string texts = TextsInNearbyDialogs(d);
    EXPECT_NE(texts.find("camera: not supported on this platform"), std::string::npos) << texts;
    auto* preview = d->findChild<QWidget*>("cam-preview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->property("shownText").toString(), QString());
  }
}

TEST(DropDialog, APasswordTypedIsDroppedWhenTheDialogIsCancelled) {
  for (const char* how : {"cancel"}) {
    WithWindowInNearbyDialogs w(std::make_shared<Actions>());
    UI& ui = *w.ui;
    ui.drop.path.Set("/home/me/Downloads/<b>backup</b> with a rather long name.zorel");
    ui.drop.open.Set(true);
    QWidget* d = w.dialog();
    auto* pass = d->findChild<QLineEdit*>("drop-pass");
    ASSERT_TRUE(pass);
    pass->setText("hunter2");
    EXPECT_EQ(ui.drop.pass.Peek(), "hunter2");
    Click(d, "drop-cancel");
    EXPECT_EQ(OpenDialog(ui), "") << how;
    EXPECT_EQ(ui.drop.pass.Peek(), "") << how;
  }
}

struct SendCall {
  std::string addr, via, key;
};

TEST(NearbyLinkDialog, AsksTheDeviceThenSendsFromTheCodeWithItsKey) {
  std::mutex mu;
  std::vector<SendCall> sent;
  std::atomic<bool> reachable{false};
  std::atomic<bool> release{false};
  auto a = std::make_shared<Actions>();
  a->nearbyHello = [&](const std::string& addr) -> Result<nearby::Device> {
    if (!reachable) return Fail(Error("Can't reach that Zorel: connection refused"));
    return nearby::Device{.ID = "0123456789abcdef", .Name = "Studio", .Kind = "windows", .Addr = addr};
  };
  a->nearbySend = [&](const Context& ctx, const std::string& addr, const std::string& via, const std::string& key,
                      std::function<void(const std::string&)> onCode) -> std::pair<nearby::Answer, Status> {
    {
      std::lock_guard lock(mu);
      sent.push_back({addr, via, key});
    }
    onCode("123456");
    while (!release && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ctx.Done()) return {"", Fail(Error("context canceled"))};
    return {"merge", Ok()};
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;

  // A device that does not answer: its message, and no dialog.
  ui.openNearbyLink("192.168.1.20:7901", "KEY");
  ASSERT_TRUE(WaitUntil([&] { return !w.toasts().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(w.toasts().back(), "Can't reach that Zorel: connection refused");
  EXPECT_EQ(OpenDialog(ui), "");

  reachable = true;
  ui.openNearbyLink("192.168.1.20:7901", "KEY");
  ASSERT_TRUE(WaitUntil([&] { Settle(); return ui.nearLink.open.Peek(); }, std::chrono::seconds(20)));
  QWidget* d = w.dialog();
  std::string texts = TextsInNearbyDialogs(d);
  EXPECT_NE(texts.find("Send the configuration to Studio?"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Windows · 192.168.1.20:7901"), std::string::npos) << texts;
  Click(d, "nearby-link-cancel");
  EXPECT_EQ(OpenDialog(ui), "");

  ui.openNearbyLink("192.168.1.20:7901", "KEY");
  ASSERT_TRUE(WaitUntil([&] { Settle(); return ui.nearLink.open.Peek(); }, std::chrono::seconds(20)));
  Click(w.dialog(), "nearby-link-send");
  EXPECT_FALSE(ui.nearLink.open.Peek());  // closed before the send goes
  ASSERT_TRUE(WaitUntil([&] { Settle(); return ui.near.code.Peek() == "123456"; }, std::chrono::seconds(20)));
  // The progress is the nearby section's own bar: the main window shows no dialog for it.
  EXPECT_EQ(OpenDialog(ui), "");
  EXPECT_EQ(ui.near.sending.Peek(), "Studio");
  size_t before = w.toasts().size();
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return w.toasts().size() > before; }, std::chrono::seconds(20)));
  EXPECT_EQ(w.toasts().back(), "Studio took it");
  EXPECT_EQ(ui.near.sending.Peek(), "");
  std::lock_guard lock(mu);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].addr, "192.168.1.20:7901");
  EXPECT_EQ(sent[0].via, "qr");
  EXPECT_EQ(sent[0].key, "KEY");
}

TEST(NearbyLinkDialog, CancellingASendShowsNothing) {
  auto a = std::make_shared<Actions>();
  a->nearbySend = [](const Context& ctx, const std::string&, const std::string&, const std::string&,
                     std::function<void(const std::string&)>) -> std::pair<nearby::Answer, Status> {
    while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {"", Fail(Error("context canceled"))};
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;
  ui.nearbySendTo("list", nearby::Device{.Name = "Laptop", .Addr = "10.0.0.5:7901"}, "");
  ui.nearbySendTo("list", nearby::Device{.Name = "Other", .Addr = "10.0.0.6:7901"}, "");  // one at a time
  EXPECT_EQ(ui.near.sending.Peek(), "Laptop");
  EXPECT_EQ(OpenDialog(ui), "");
  ASSERT_TRUE(ui.near.cancel);
  ui.near.cancel();
  ASSERT_TRUE(WaitUntil([&] { Settle(); return ui.near.sending.Peek().empty(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(w.toasts().empty());
}

// A cancel that comes after the other device answered (pressed at the last moment) does not
// hide the answer.
TEST(NearbyLinkDialog, AnAnswerThatCameBeforeTheCancelIsStillShown) {
  auto a = std::make_shared<Actions>();
  a->nearbySend = [](const Context& ctx, const std::string&, const std::string&, const std::string&,
                     std::function<void(const std::string&)>) -> std::pair<nearby::Answer, Status> {
    while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {"merge", Ok()};
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;
  ui.nearbySendTo("list", nearby::Device{.Name = "Laptop", .Addr = "10.0.0.5:7901"}, "");
  ASSERT_TRUE(ui.near.cancel);
  ui.near.cancel();
  ASSERT_TRUE(WaitUntil([&] { return !w.toasts().empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(w.toasts(), std::vector<std::string>{"Laptop took it"});
  EXPECT_EQ(ui.near.sending.Peek(), "");
}

std::shared_ptr<app::NearbyAsk> Offer(const std::string& name, const std::string& via) {
  auto ask = std::make_shared<app::NearbyAsk>();
  ask->from = nearby::Device{.ID = "0123456789abcdef", .Name = name, .Kind = "mac", .Addr = "192.168.1.20:7901"};
  ask->via = via;
  ask->code = "654321";
  ask->sum = nearby::Summary{.Providers = {"a", "b", "c"}, .New = 2, .Gone = 1, .Rules = 7, .RuleSets = 1};
  return ask;
}

std::string Answered(const std::shared_ptr<app::NearbyAsk>& ask) {
  auto a = ask->wait(Context::WithTimeout(Context::Background(), std::chrono::milliseconds(1)));
  return a ? *a : "(none)";
}

TEST(NearbyOfferDialog, ShowsTheOfferAndAnswersOnce) {
  WithWindowInNearbyDialogs w(std::make_shared<Actions>());
  UI& ui = *w.ui;
  auto first = Offer("Phone", "qr");
  ui.nearbyOffer(first);
  QWidget* d = w.dialog();
  EXPECT_EQ(d->objectName(), "nearby-ask");
  std::string texts = TextsInNearbyDialogs(d);
  for (const char* want : {"Phone\n192.168.1.20:7901\n", "macOS · scanned your code and wants to send you its configuration",
                           "Check that the other screen shows 654321", "Subscriptions\n3 · 2 new to you\n", "Rules\n7\n",
                           "Rule sets\n1\n"})
    EXPECT_NE(texts.find(want), std::string::npos) << want << "\n" << texts;

  // A second offer that replaces an unanswered one declines it.
  auto second = Offer("Laptop", "list");
  second->sum.New = 0;
  ui.nearbyOffer(second);
  d = w.dialog();
  EXPECT_EQ(Answered(first), "reject");
  texts = TextsInNearbyDialogs(d);
  EXPECT_NE(texts.find("macOS · wants to send you its configuration"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Subscriptions\n3\n"), std::string::npos) << texts;

  // Decline and Accept stand in a row from the card's start, 8 apart, the card's gap of 10
  // under the mode cards.
  {
    d->resize(480, 640);
    (void)d->grab();  // lays the dialog out
    auto at = [&](const char* key) {
      auto* b = d->findChild<QWidget*>(key);
      return b ? QRect(b->mapTo(d, QPoint(0, 0)), b->size()) : QRect();
    };
    QRect mode = at("nearby-mode-compatible"), decline = at("nearby-decline"), accept = at("nearby-accept");
    ASSERT_FALSE(decline.isNull());
    EXPECT_EQ(decline.left(), mode.left());
    EXPECT_EQ(accept.left() - decline.right() - 1, 8);
    EXPECT_EQ(std::min(decline.top(), accept.top()) - mode.bottom() - 1, 10);
  }

  // The selected mode card has a 1.5-px border, the other a 1-px one; a click moves both.
  auto border = [&](const char* key) {
    auto* b = d->findChild<controls::Button*>(key);
    return b ? b->rest.borderWidth : -1.0f;
  };
  EXPECT_FLOAT_EQ(border("nearby-mode-compatible"), 1.5f);
  EXPECT_FLOAT_EQ(border("nearby-mode-overwrite"), 1.0f);
  // Overwrite, then Accept.
  Click(d, "nearby-mode-overwrite");
  Settle();
  EXPECT_FLOAT_EQ(border("nearby-mode-compatible"), 1.0f);
  EXPECT_FLOAT_EQ(border("nearby-mode-overwrite"), 1.5f);
  Click(d, "nearby-accept");
  EXPECT_EQ(Answered(second), "overwrite");
  EXPECT_EQ(OpenDialog(ui), "");

  // Accept with the preselected mode merges; Escape declines.
  auto third = Offer("Tablet", "list");
  ui.nearbyOffer(third);
  Click(w.dialog(), "nearby-accept");
  EXPECT_EQ(Answered(third), "merge");
  auto fourth = Offer("Tablet", "list");
  ui.nearbyOffer(fourth);
  w.win.show();
  w.dialog()->show();
  EXPECT_TRUE(ui.runEscape());
  EXPECT_EQ(Answered(fourth), "reject");

  // An offer its sender withdrew closes and stays unanswered (the controller tells the user it
  // was withdrawn only then); a later answer counts for nothing.
  auto fifth = Offer("Tablet", "list");
  ui.nearbyOffer(fifth);
  Settle();
  EXPECT_EQ(Answered(fifth), "(none)");  // the controller's wait ends first
  ASSERT_TRUE(fifth->withdrawn());
  ui.nearbyGone(fifth);
  Settle();
  EXPECT_EQ(OpenDialog(ui), "");
  EXPECT_FALSE(fifth->answered()) << "the dialog that goes with a withdrawn offer answers nothing";
  EXPECT_FALSE(fifth->answer("merge"));
  EXPECT_EQ(Answered(fifth), "(none)");
}

// The offer and link dialogs drawn in both appearances and in English and Chinese, with a long
// device name and a long host, for a look at build/renders.
TEST(NearbyOfferDialog, RendersInBothAppearancesWithLongNames) {
  for (bool dark : {false, true}) {
    for (const char* lang : {"en", "zh"}) {
      WithWindowInNearbyDialogs w(std::make_shared<Actions>());
      w.pal = *theme::Palette(dark);  // the window's own palette, accent included
      i18n::Set(lang);
      std::string tag = std::string(dark ? "dark" : "light") + "-" + lang;
      auto offer = Offer("研发部张伟的工作站 · ThinkPad X1 Carbon Gen 11 (office, second floor)", "qr");
      w.ui->nearbyOffer(offer);
      QWidget* d = w.dialog();
      ASSERT_NE(d, nullptr);
      EXPECT_NE(TextsInNearbyDialogs(d).find("654321"), std::string::npos) << TextsInNearbyDialogs(d);
      Keep(Grab(d, 480, 480), "nearby-offer-" + tag);
      EXPECT_TRUE(CutShort(d).isEmpty()) << CutShort(d).join("; ").toStdString();
      w.ui->nearbyGone(offer);
      Settle();
      ASSERT_EQ(OpenDialog(*w.ui), "");
      w.ui->askLink("https://订阅.很长的域名.example.com/api/v1/client/subscribe?token=SECRET",
                    "订阅.很长的域名.example.com", "");
      d = w.dialog();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(TextsInNearbyDialogs(d).find("SECRET"), std::string::npos);
      Keep(Grab(d, 480, 360), "link-ask-" + tag);
      // Every paragraph has the room its lines need: the card grows with its text.
      EXPECT_TRUE(CutShort(d).isEmpty()) << CutShort(d).join("; ").toStdString();
    }
  }
  i18n::Set("en");
}

TEST(NearbyWords, KindsAndOutcomes) {
  i18n::Set("en");
  struct Kind {
    const char* kind;
    const char* word;
  };
  for (auto [kind, word] : {Kind{"tv", "Android TV"}, Kind{"ios", "iOS"}, Kind{"mac", "macOS"}, Kind{"linux", "Linux"},
                            Kind{"android", "Android"}, Kind{"windows", "Windows"}, Kind{"amiga", "Zorel"}, Kind{"", "Zorel"}})
    EXPECT_EQ(KindWord(kind), word) << kind;
  struct Case {
    std::string answer;
    Status st;
    bool cancelled;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{"", Fail(Error("context canceled")), true, ""},
                                         {"merge", Ok(), true, "Studio took it"},
                                         {"reject", Ok(), true, "Studio turned it down"},
                                         {"", Fail(Error("Can't reach that Zorel: refused")), false, "Can't reach that Zorel: refused"},
                                         {"merge", Ok(), false, "Studio took it"},
                                         {"overwrite", Ok(), false, "Studio took it"},
                                         {"busy", Ok(), false, "Studio is answering another offer; send again later"},
                                         {"expired", Ok(), false, "Studio didn't answer"},
                                         {"reject", Ok(), false, "Studio turned it down"}})
    EXPECT_EQ(NearbyOutcome("Studio", c.answer, c.st, c.cancelled), c.want) << c.answer;
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Only the first exit lock, while no group is locked, asks; Lock changes the plan and then
// closes the group's connections, Cancel changes nothing; later locks and unlocks act at once.
TEST(LockDialog, TheFirstLockAsksAndTheOthersActAtOnce) {
  std::mutex mu;
  settings::Settings stored = settings::Defaults();
  std::string ai = stored.Routing.AddGroup(stored.Rules, "AI");
  ASSERT_FALSE(ai.empty());
  std::vector<std::string> closed;
  auto a = std::make_shared<Actions>();
  a->storedSettings = [&] {
    std::lock_guard lock(mu);
    return stored;
  };
  a->updateSettings = [&](std::function<void(settings::Settings&)> change) -> Status {
    std::lock_guard lock(mu);
    change(stored);
    return Ok();
  };
  a->closeRoute = [&](const std::string& id) {
    std::lock_guard lock(mu);
    closed.push_back(id);
    return 0;
  };
  WithWindowInNearbyDialogs w(a);
  UI& ui = *w.ui;
  app::Snapshot s;
  s.Settings = stored;
  app::RouteView r;
  r.ID = ai;
  r.Name = "AI";
  s.Routes = {r};
  ui.setSnapshot(s);
  Settle();
  auto lockedInStore = [&] {
    std::lock_guard lock(mu);
    return stored.Routing.Locked(ai);
  };

  w.pal.setAccent(theme::kDefaultAccent);  // drawn as the window draws it
  ui.setLocked(ai, true);
  EXPECT_EQ(ui.lockAsk.Peek(), ai);
  QWidget* d = w.dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->objectName(), "lock-ask");
  Keep(Grab(d, 520, 560), "lock-ask-light-en");
  std::string texts = TextsInNearbyDialogs(d);
  EXPECT_NE(texts.find("Lock the exit of AI\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find("keep TUN on"), std::string::npos) << texts;
  Click(d, "lock-no");
  Settle();
  EXPECT_EQ(OpenDialog(ui), "");
  EXPECT_FALSE(lockedInStore());

  ui.setLocked(ai, true);
  Click(w.dialog(), "lock-yes");
  EXPECT_EQ(OpenDialog(ui), "");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !closed.empty();
  }));
  EXPECT_TRUE(lockedInStore());
  // With a group locked, the next change acts at once.
  r.Locked = true;
  s.Routes = {r};
  ui.setSnapshot(s);
  Settle();
  ui.setLocked(ai, false);
  EXPECT_EQ(ui.lockAsk.Peek(), "");
  ASSERT_TRUE(WaitUntil([&] { return !lockedInStore(); }));
}

}  // namespace
}  // namespace zorel::ui
