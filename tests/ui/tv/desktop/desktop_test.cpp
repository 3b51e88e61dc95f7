// Without the TV libraries the window never enters the TV layout: the flag stays off, its seams
// stay empty and the shared pieces behave as the desktop needs them.
#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>

#include "ui/window/render.h"
#include "ui/window/tv_base.h"

namespace zorel::ui {
namespace {

app::Snapshot Fixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

TEST(TvDesktop, TheDesktopWindowHasNoTvLayout) {
  for (const char* fixture : {"ok.json", "empty.json"}) {
    RenderOptions o;
    o.width = 1280;
    o.height = 720;
    auto ui = FixtureUI(Fixture(fixture), o);
    ui->page.Set("providers");
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    SCOPED_TRACE(fixture);
    EXPECT_FALSE(tvNative());
    EXPECT_FALSE(tvHooks().view);
    EXPECT_EQ(ui->shell, "main");
    EXPECT_FALSE(tvEmpty(*ui));
    EXPECT_EQ(tvSendBtn(*ui, Pal{}, host.get()), nullptr);
    EXPECT_EQ(host->findChild<QWidget*>("tv-view"), nullptr);
    EXPECT_EQ(host->findChild<QWidget*>("tv-mounts"), nullptr);
    EXPECT_EQ(textSizes(), (std::vector<std::string>{"100%", "125%"}));
  }
}

TEST(TvDesktop, LargeTextStillUsesTheThemesScaleAndThePaletteIsUnchanged) {
  RenderOptions o;
  auto ui = FixtureUI(Fixture("ok.json"), o);
  Pal p = *theme::Palette(false);
  Pal q = tvLook(p);
  EXPECT_EQ(theme::Contrast(p.mute, q.mute), 1.0);
  EXPECT_EQ(theme::Contrast(p.faint, q.faint), 1.0);
  TvScale before = tvScale;
  tvThemePass(*ui, true);
  EXPECT_EQ(tvScale.body, before.body);
}

}  // namespace
}  // namespace zorel::ui
