// The home tab and the node picker in the TV shell of a whole window, as the TV program
// mounts them: from the hero down to a card with the arrows, OK opens the picker over the
// page with the node in use focused, OK on another node selects it, Back gives the card the
// focus again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <atomic>

#include "support.h"
#include "ui/support/render.h"
#include "ui/tv/shell/shell.h"
#include "ui/tv/home/tv_home.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

TEST(TvHomeInTheShell, ArrowsOkAndBackThroughTheWindow) {
  tvSetNative();
  tvInstall();
  // The parts as the TV program's loader registers them.
  UI::registerPart("tv:home", [](UI& ui, const Pal& p, QWidget* parent) { return tvHome(ui, p, parent); });
  UI::registerPart("tv:picker", [](UI& ui, const Pal& p, QWidget* parent) { return tvPicker(ui, p, parent); });
  app::Snapshot s = tvtest::Base();
  s.Nodes.push_back(tvtest::Node("Osaka 03", 60));
  auto actions = std::make_shared<Actions>();
  std::atomic<int> selects{0};
  std::string picked;
  actions->selectNode = [&](const std::string& g, const std::string& n) {
    selects++;
    picked = g + "/" + n;
    return Ok();
  };
  actions->testRoute = [](const Context&, const std::string&) { return Ok(); };
  auto ui = tvtest::UIOf(s);
  static std::vector<std::shared_ptr<UI>> kept;  // a shell is kept by its UI's address
  kept.push_back(ui);
  ui->app = actions;
  MainWindow win(ui);
  win.setAttribute(Qt::WA_DontShowOnScreen, true);
  win.resize(1280, 720);
  BuildRoot(*ui, &win);
  win.show();
  win.activateWindow();
  QApplication::setActiveWindow(&win);
  Settle();
  ASSERT_EQ(ui->shell, "tv");
  auto focused = [] {
    QWidget* f = QApplication::focusWidget();
    return f ? f->objectName().toStdString() : std::string();
  };
  auto press = [&](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &win, &e);
    Settle();
    return focused();
  };
  ASSERT_TRUE(WaitUntil([&] { return focused() == "tv-hero"; })) << focused();
  press(Qt::Key_Down);
  EXPECT_EQ(press(Qt::Key_Down), "tv-group:g1");
  press(Qt::Key_Return);
  EXPECT_EQ(tvs(*ui).pick.Peek(), "g1");
  ASSERT_TRUE(WaitUntil([&] { return focused() == "tv-node:" + s.Nodes[1].Name; })) << focused();
  // Up twice to the fastest node (the list reads 60, 84, 230 ms), OK selects it; the picker
  // stays.
  EXPECT_EQ(press(Qt::Key_Up), "tv-node:" + s.Nodes[0].Name);
  EXPECT_EQ(press(Qt::Key_Up), "tv-node:" + s.Nodes[2].Name);
  press(Qt::Key_Return);
  ASSERT_TRUE(WaitUntil([&] { return selects.load() == 1; }));
  EXPECT_EQ(picked, "g1/" + s.Nodes[2].Name);
  EXPECT_EQ(tvs(*ui).pick.Peek(), "g1");
  press(Qt::Key_Escape);
  EXPECT_EQ(tvs(*ui).pick.Peek(), "");
  EXPECT_TRUE(WaitUntil([&] { return focused() == "tv-group:g1"; })) << focused();
  ui->closeWork();
  UI::registerPart("tv:home", nullptr);
  UI::registerPart("tv:picker", nullptr);
}

}  // namespace
}  // namespace zorel::ui
