#include "ui/base/skin/skins.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QCoreApplication>

#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "skin/registry.h"
#include "testing/testing.h"
#include "ui/base/kit/motion.h"
#include "ui/base/skin/look.h"
#include "ui/base/skin/surface.h"
#include "ui/support/render.h"

namespace zorel::ui::skin {
namespace {

namespace sk = zorel::skin;
using zorel::testing::TempDir;
using zorel::testing::WriteFile;

std::shared_ptr<theme::Pal> Find(const std::string& id, bool dark) {
  for (const auto& s : theme::Skins()) {
    if (s.id == id) return dark ? s.dark : s.light;
  }
  return nullptr;
}

TEST(Skins, ListFollowsTheRegistryAndTheSettings) {
  LoadSkins();
  ASSERT_EQ(theme::Skins().size(), 17u);
  EXPECT_EQ(theme::Skins()[0].id, "paper");
  EXPECT_EQ(settings::SkinIDs().size(), 17u);
  EXPECT_TRUE(settings::KnownSkin("christmas"));
  auto phosphor = Find("phosphor", false);
  EXPECT_EQ(phosphor, nullptr);
  auto dark = Find("phosphor", true);
  ASSERT_NE(dark, nullptr);
  EXPECT_TRUE(dark->dark);
  // A preset name in the pack becomes its family list.
  EXPECT_EQ(dark->font, "SF Mono, Menlo, IBM Plex Mono, PingFang SC, monospace");
  EXPECT_EQ(dark->round, 0);
  EXPECT_GT(dark->glow.a, 0);
  auto machine = Find("machine", true);
  EXPECT_TRUE(machine->caps);
  EXPECT_TRUE(machine->console);
  EXPECT_EQ(machine->pick, "bracket");
  EXPECT_EQ(machine->label, "Jost, Calden Sans, PingFang SC, system-ui");
  EXPECT_TRUE(dark->mono());
}

TEST(Skins, EnvironmentMotionLanguageAndAccent) {
  LoadSkins();
  theme::Pal pal = *Find("christmas", true);
  pal.setAccent("#4B3BF5");
  kit::SetStill(false);
  EXPECT_FALSE(SkinEnv(pal, 1, false, 699).Motion);
  EXPECT_TRUE(SkinEnv(pal, 1, false, 700).Motion);
  EXPECT_FALSE(SkinEnv(pal, 1, true, 1200).Motion);
  kit::SetStill(true);
  EXPECT_FALSE(SkinEnv(pal, 1, false, 1200).Motion);
  kit::SetStill(false);

  auto lang = std::string(i18n::Lang());
  i18n::Set("zh-Hant");
  EXPECT_EQ(SkinEnv(pal, 1, false, 100).Lang, "zh-Hant");
  i18n::Set("ja");
  EXPECT_EQ(SkinEnv(pal, 1, false, 100).Lang, "ja");
  i18n::Set("xx");
  EXPECT_EQ(SkinEnv(pal, 1, false, 100).Lang, "zh");
  i18n::Set(lang);

  // The accent token is the window's accent, not the pack's.
  auto env = SkinEnv(pal, 2, false, 100);
  auto c = env.Token("accent");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((sk::Color{c->r, c->g, c->b, c->a}), (sk::Color{pal.accent.r, pal.accent.g, pal.accent.b, pal.accent.a}));
  EXPECT_FALSE(env.Token("ink").has_value());
  EXPECT_EQ(env.Scale, 2);
  // The three tokens are the palette's accent fields, in an inactive window as in an active one.
  for (bool active : {true, false}) {
    theme::Pal w = pal;
    w.active = [active] { return active; };
    for (bool inactive : {false, true}) {
      auto e = SkinEnv(w, 1, inactive, 800);
      for (auto [name, want] : std::vector<std::pair<std::string, theme::Color>>{
               {"accent", w.accent}, {"accentLine", w.accentLine}, {"onAccent", w.onAccent}}) {
        auto got = e.Token(name);
        ASSERT_TRUE(got.has_value()) << name;
        EXPECT_EQ((sk::Color{got->r, got->g, got->b, got->a}), (sk::Color{want.r, want.g, want.b, want.a}))
            << name << " active " << active << " inactive " << inactive;
      }
    }
  }
}

TEST(Skins, BakesFollowTheLanguage) {
  LoadSkins();
  theme::Pal pal = *Find("christmas", true);
  pal.setAccent("#C8302A");
  auto draw = [&] {
    QImage img(560, 340, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    MapSurface(p, pal, true, QRectF(0, 0, 560, 340), nullptr);
    return img;
  };
  auto lang = std::string(i18n::Lang());
  TrimBakes();
  i18n::Set("en");
  QImage en = draw();
  i18n::Set("zh");
  QImage zh = draw();
  i18n::Set(lang);
  EXPECT_NE(en, zh);  // the greeting changed; a stale bake would show the English one
  TrimBakes();
}

// A change of the registry (a developer reload, a reinstall) paints every open window again.
TEST(Skins, ARegistryChangeRedrawsTheOpenWindows) {
  LoadSkins();
  struct Counting : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { paints++; }
  } w;
  w.resize(80, 60);
  w.show();
  ASSERT_TRUE(zorel::testing::Eventually([&] {
    QCoreApplication::processEvents();
    return w.paints > 0;
  }));
  int before = w.paints;
  TempDir t;
  std::string dir = t / "redrawn";
  WriteFile(dir + "/skin.json", R"({"format": 1, "id": "redrawn", "version": "1.0.0", "minApp": "0.5.0",
    "names": {"zh": "重画", "en": "Redrawn"}, "accent": "#123456", "light": {"paper": "#ffffff", "paper2": "#f0f0f0",
    "card": "#ffffff", "sheet": "#ffffff", "ink": "#000000", "ink2": "#333333", "mute": "#555555", "faint": "#aaaaaa",
    "hair": "#dddddd", "hair2": "#eeeeee", "hover": "#f5f5f5", "signal": "#c00000", "good": "#008000", "warn": "#a06000",
    "route": {"default": "#0050c0", "ai": "#7030a0", "media": "#c02060", "dev": "#207050", "direct": "#606060"}}})");
  ASSERT_TRUE(sk::Register(dir));
  EXPECT_TRUE(zorel::testing::Eventually([&] {
    QCoreApplication::processEvents();
    return w.paints > before;
  }));
  sk::Unregister("redrawn");
  QCoreApplication::processEvents();
}

TEST(Skins, DeveloperFolderReloadsAndReportsErrorsWithPositions) {
  LoadSkins();
  std::mutex mu;
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view l) {
    std::lock_guard lk(mu);
    lines.emplace_back(l);
  });
  TempDir t;
  std::string dir = t / "paper";
  std::string good = R"({"format": 1, "id": "paper", "version": "2.0.0", "minApp": "0.5.0",
    "names": {"zh": "纸", "en": "Dev paper", "xx": "?"}, "accent": "#123456", "light": {"paper": "#ffffff", "paper2": "#f0f0f0",
    "card": "#ffffff", "sheet": "#ffffff", "ink": "#000000", "ink2": "#333333", "mute": "#555555", "faint": "#aaaaaa",
    "hair": "#dddddd", "hair2": "#eeeeee", "hover": "#f5f5f5", "signal": "#c00000", "good": "#008000", "warn": "#a06000", "route": {"default": "#0050c0", "ai": "#7030a0", "media": "#c02060", "dev": "#207050", "direct": "#606060"}}})";
  WriteFile(dir + "/skin.json", "{\"id\": \"paper\",\n  \"light\": {},}");
  DevWatch w{dir};
  w.Check();
  {
    std::lock_guard lk(mu);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("skin " + dir + ": skin.json: line 2, column 15: a trailing comma before '}'"), std::string::npos)
        << lines[0];
  }
  EXPECT_TRUE(sk::Get("paper")->Builtin);
  w.Check();  // nothing changed: no second attempt
  EXPECT_EQ(lines.size(), 1u);

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(dir + "/skin.json", good);
  w.Check();
  auto p = sk::Get("paper");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->Builtin);
  EXPECT_EQ(p->Version, "2.0.0");
  {
    std::lock_guard lk(mu);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("skin paper: names.xx: warning: unknown language"), std::string::npos) << lines[1];
    EXPECT_NE(lines.back().find("skin " + dir + ": loaded paper 2.0.0"), std::string::npos) << lines.back();
  }
  // The list follows on the GUI loop; the developer pack takes the built-in's place.
  ASSERT_TRUE(zorel::ui::testing::WaitUntil([] { return theme::Skins()[0].light && !theme::Skins()[0].light->pack->Builtin; }));
  EXPECT_EQ(theme::Skins().size(), 17u);
  // A change anywhere in the folder's tree, however deep, loads the pack again.
  std::string deep = dir;
  for (int i = 0; i < 24; ++i) deep += "/d" + std::to_string(i);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(deep + "/note.txt", "x");
  size_t before = lines.size();
  w.Check();
  {
    std::lock_guard lk(mu);
    ASSERT_GT(lines.size(), before);
    EXPECT_NE(lines.back().find("skin " + dir + ": loaded paper 2.0.0"), std::string::npos) << lines.back();
  }
  sk::Unregister("paper");
  ASSERT_TRUE(zorel::ui::testing::WaitUntil([] { return theme::Skins()[0].light->pack->Builtin; }));
  SetLogSink(nullptr);
}

TEST(SkinLook, BracketsAndGlow) {
  QImage img(80, 40, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    BracketBox(p, false, 10, 10, 30, 12, Qt::black);
  }
  // arms of 4 on a 30 × 12 box: (13, 10) is on the arm, (15, 10) on the dashed line only
  EXPECT_EQ(qGray(img.pixel(13, 10)), 0);
  EXPECT_GT(qGray(img.pixel(15, 11)), 60);
  LoadSkins();
  theme::Pal neon = *Find("neon", true);
  neon.setAccent("#FF3FA4");
  EXPECT_TRUE(DisplayGlows(neon, neon.ink));
  EXPECT_FALSE(DisplayGlows(neon, neon.faint));
  EXPECT_GT(LitGlow(neon).alpha(), 0);
  theme::Pal robot = *Find("mrrobot", true);
  EXPECT_EQ(LitGlow(robot).alpha(), 0);  // console skins have flat controls
  theme::Pal paper = *Find("paper", false);
  EXPECT_FALSE(DisplayGlows(paper, paper.ink));
}

}  // namespace
}  // namespace zorel::ui::skin

namespace zorel::ui::skin {
namespace {

// Menus and dialogs take the accent itself even when their palette was built while the
// window was inactive (before it was first shown): it is not rebuilt when the window activates.
// Their selection is the accent line at a quarter of its alpha, under the ink.
TEST(SkinLook, TheApplicationPaletteTakesTheAccentInAnyWindowState) {
  auto Q = [](theme::Color c) { return QColor(c.r, c.g, c.b, c.a); };
  for (bool dark : {false, true}) {
    theme::Pal p = dark ? theme::PaperDark() : theme::PaperLight();
    p.setAccent("#4B3BF5");
    for (bool active : {true, false}) {
      theme::Pal w = theme::WindowPal(p, [active] { return active; }, false);
      QPalette q = ThemeOf(w);
      for (auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(q.color(group, QPalette::Highlight), Q(theme::Alpha(p.accentLine, 0.25))) << dark << active << group;
        EXPECT_EQ(q.color(group, QPalette::HighlightedText), Q(p.ink)) << dark << active << group;
        EXPECT_EQ(q.color(group, QPalette::Link), Q(p.accent)) << dark << active << group;
      }
    }
  }
}

// A chosen item's bracket mark and an accent control's glow keep the accent while the window
// is inactive, where the window's own accent colours turn neutral.
TEST(SkinLook, PickMarksAndGlowKeepTheAccentInAnInactiveWindow) {
  auto Q = [](theme::Color c) { return QColor(c.r, c.g, c.b, c.a); };
  theme::Pal p = theme::PaperLight();
  p.setAccent("#4B3BF5");
  p.pick = "bracket";
  p.glow = theme::Color{75, 59, 245, 160};
  for (bool active : {true, false}) {
    theme::Pal w = theme::WindowPal(p, [active] { return active; }, false);
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
      QPainter g(&img);
      PaintPicked(g, w, QRectF(5, 5, 30, 30), true);
    }
    // On the corner's bracket: the accent line laid over white.
    QColor want = Q(theme::Over(p.accentLine, theme::Color{255, 255, 255, 255})), got = img.pixelColor(6, 6);
    EXPECT_NEAR(got.red(), want.red(), 2) << active;
    EXPECT_NEAR(got.green(), want.green(), 2) << active;
    EXPECT_NEAR(got.blue(), want.blue(), 2) << active;
    EXPECT_EQ(LitGlow(w), Q(theme::Alpha(p.accent, 0.5))) << active;
  }
}

std::string DevPackJson(const std::string& version) {
  return R"({"format": 1, "id": "devpack", "version": ")" + version + R"(", "minApp": "0.5.0",
    "names": {"zh": "开发", "en": "Dev"}, "accent": "#123456", "dark": {"paper": "#000000", "paper2": "#111111",
    "card": "#111111", "sheet": "#111111", "ink": "#ffffff", "ink2": "#cccccc", "mute": "#999999", "faint": "#555555",
    "hair": "#333333", "hair2": "#222222", "hover": "#1a1a1a", "signal": "#ff5050", "good": "#50d050", "warn": "#e0b040",
    "route": {"default": "#70a0ff", "ai": "#c090ff", "media": "#ff80b0", "dev": "#70e0b0", "direct": "#a0a0a0"}}})";
}

// Each opening of the window loads the folder again at once; one watcher runs at a time, so a
// save reloads it once.
TEST(Skins, EachOpeningReloadsAndOneWatcherRuns) {
  LoadSkins();
  std::mutex mu;
  int loaded = 0, saved = 0;
  SetLogSink([&](std::string_view l) {
    std::lock_guard lk(mu);
    if (l.find(": loaded devpack 1.0.0") != std::string_view::npos) loaded++;
    if (l.find(": loaded devpack 1.0.1") != std::string_view::npos) saved++;
  });
  TempDir t;
  std::string dir = t / "devpack";
  WriteFile(dir + "/skin.json", DevPackJson("1.0.0"));
  zorel::testing::ScopedEnv env("ZOREL_SKIN_DEV", dir);
  EXPECT_EQ(DevSkinID(), "devpack") << "named as soon as the window opens";
  StartSkinDev();
  StartSkinDev();  // the window opened a second time
  ASSERT_TRUE(zorel::ui::testing::WaitUntil([] { return sk::Get("devpack") != nullptr; })) << "loaded in the background";
  ASSERT_TRUE(zorel::ui::testing::WaitUntil([] {
    for (const auto& s : theme::Skins()) {
      if (s.id == "devpack") return true;
    }
    return false;
  }));
  // Each opening's watcher loads the folder once at its start (the first may be stopped
  // before its load is in).
  ASSERT_TRUE(zorel::ui::testing::WaitUntil([&] {
    std::lock_guard lk(mu);
    return loaded >= 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int atStart;
  {
    std::lock_guard lk(mu);
    atStart = loaded;
    EXPECT_LE(loaded, 2);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(dir + "/skin.json", DevPackJson("1.0.1"));
  ASSERT_TRUE(zorel::ui::testing::WaitUntil([] { return sk::Get("devpack") && sk::Get("devpack")->Version == "1.0.1"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(loaded, atStart);
    EXPECT_EQ(saved, 1) << "one watcher, one reload per save";
  }
  EXPECT_EQ(theme::Skins().back().id, "devpack");
  EXPECT_TRUE(settings::KnownSkin("devpack"));
  StopSkinDev();
  SetLogSink(nullptr);
}

// Once the application object has gone, the watcher has ended: a save then reloads nothing
// (it would rebuild the skin list from the watcher's thread while the program is taken down).
TEST(Skins, DeveloperWatcherEndsWithTheApplication) {
  TempDir t;
  std::string dir = t / "devpack";
  WriteFile(dir + "/skin.json", DevPackJson("1.0.0"));
  RunOptions r;
  r.argv = {SKIN_DEV_EXIT, dir, DevPackJson("1.0.1")};
  r.timeout = std::chrono::seconds(60);
  auto got = RunCommand(r);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->Ok()) << got->err;
  EXPECT_EQ(got->out, "before 1 after 0\n") << got->err;
}

}  // namespace
}  // namespace zorel::ui::skin
