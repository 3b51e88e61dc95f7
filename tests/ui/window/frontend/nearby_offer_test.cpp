// An incoming nearby offer through the real window: the controller puts it to the main
// window's dialog, and when its sender gives up the dialog goes with the withdrawn toast.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/nearby.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/support/render.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"
#include "session.h"

namespace zorel::ui {
namespace {

using namespace std::chrono_literals;

// Whether the window shows a toast with this text.
bool Shows(QWidget* win, const std::string& text) {
  for (QWidget* t : win->findChildren<QWidget*>("toast"))
    if (t->accessibleName().toStdString() == text) return true;
  return false;
}

nearby::Offer StudioOffer() {
  nearby::Offer o;
  o.From = {.ID = "0123456789abcdef", .Name = "Studio", .Kind = "linux", .Version = "1.0", .Addr = "127.0.0.1"};
  o.Via = "list";
  o.Code = "482913";
  o.Decoded.Settings = "{}";
  return o;
}

TEST(NearbyOfferWindow, ASenderWhoGivesUpTakesTheDialogAwayWithTheWithdrawnToast) {
  frontend_session::EnglishData d;
  WindowFrontend wf = NewWindowFrontend(d.data(), false);
  std::unique_ptr<app::App> a;
  ASSERT_NO_FATAL_FAILURE(frontend_session::StartApp(d, wf, a));
  QPointer<MainWindow> win = frontend_session::OpenWindow(wf);
  ASSERT_TRUE(win);
  UI& ui = *win->ui();
  auto* near = app::nearbyOf(*a);
  ASSERT_NE(near, nullptr);
  const std::string withdrawn = "The sender withdrew the configuration";

  struct Case {
    const char* name;
    bool answerAsItGoes;  // the user answers after the sender gave up, before the window hears it
    bool toast;
  };
  // The toast that shows stays a while: the silent case goes first.
  for (const Case& c : {Case{"the user answers as it goes", true, false}, Case{"the sender gives up", false, true}}) {
    SCOPED_TRACE(c.name);
    Context giveUp = Context::WithCancel(Context::Background());
    std::pair<nearby::Answer, Status> got{"unset", Ok()};
    std::thread receiving([&] { got = near->receive(giveUp, StudioOffer()); });
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui.near.ask.Peek() != nullptr; })) << "the offer never reached the window";
    auto ask = ui.near.ask.Peek();
    giveUp.Cancel();
    receiving.join();  // what the controller tells the window is queued on the GUI loop by now
    EXPECT_EQ(got.first, "");
    EXPECT_FALSE(static_cast<bool>(got.second));
    if (c.answerAsItGoes) ui.nearbyAnswer("merge");
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return ui.near.ask.Peek() == nullptr; }));
    if (c.toast) {
      EXPECT_TRUE(ui::testing::WaitUntil([&] { return Shows(win, withdrawn); })) << "no withdrawn toast";
    } else {
      // Long enough for a toast the controller queued to have landed.
      (void)ui::testing::WaitUntil([] { return false; }, 300ms);
      EXPECT_FALSE(Shows(win, withdrawn)) << "an ask the user answered was taken off the screen by them";
    }
    EXPECT_TRUE(ask->withdrawn());
  }

  win->setQuitting(true);
  win->close();
  wf.finish();
  a->shutdown();
}

}  // namespace
}  // namespace zorel::ui
