// The desktop's reduced motion stills the window's motion without a new look: the window is
// built again only when its look changes.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "ui/base/kit/motion.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;

TEST(LookMotion, TheDesktopsReducedMotionStillsWithoutARebuild) {
  kit::SetLessMotion(false);
  RenderOptions o;
  auto ui = FixtureUI(app::Snapshot{}, o);
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  host->resize(o.width, o.height);
  ui->setWindow(host.get());
  BuildRoot(*ui, host.get());
  host->show();
  Settle();
  bool setting = ui->shownSettings().SkinStill;
  std::string key = LookKey(*ui);
  for (bool less : {true, false}) {
    SCOPED_TRACE(less ? "reduced" : "back");
    QPointer<QWidget> body = host->findChild<QWidget*>("window-body");
    ASSERT_TRUE(body);
    kit::SetLessMotion(less);
    Settle();
    EXPECT_FALSE(body.isNull()) << "the window was built again";
    EXPECT_EQ(kit::Still(), less || setting);
    EXPECT_EQ(LookKey(*ui), key);
  }
  ui->setWindow(nullptr);
}

}  // namespace
}  // namespace zorel::ui
