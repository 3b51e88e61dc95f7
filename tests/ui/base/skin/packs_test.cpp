// Every built-in skin rendered as the window shows it, at the desktop and the phone size, in
// light and dark; the renders are kept under build/renders/ to be looked at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <map>

#include "skin/builtin.h"
#include "ui/support/render.h"
#include "ui/base/skin/skins.h"
#include "ui/base/skin/surface.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::skin {
namespace {

// Draws packs off screen and judges them by counting pixels that differ from a plain background,
// with no stored reference images. The helper copies the shared palette before setting the accent,
// fills with paper, then lays the window surface and, from 520 px wide, a sample map card on top;
// a skin lacking one appearance falls back to its other. The tests call LoadSkins before reading
// the skin list, and those that paint end with TrimBakes.
QImage RenderWindow(const theme::SkinPals& s, bool dark, int w, int h) {
  auto base = dark ? (s.dark ? s.dark : s.light) : (s.light ? s.light : s.dark);
  theme::Pal pal = *base;
  pal.setAccent(s.accent);
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(pal.paper.r, pal.paper.g, pal.paper.b));
  QPainter p(&img);
  if (pal.pack) {
    if (const auto* surf = pal.pack->GetSurface("window")) {
      PaintLayers(p, pal, surf->Layers, "render/" + s.id, false, QRectF(0, 0, w, h), nullptr);
    }
    if (w >= 520 && pal.pack->Surfaces.count("map")) {
      QRectF map(w * 0.25, h * 0.3, 560, 340);
      p.fillRect(map, QColor(pal.card.r, pal.card.g, pal.card.b));
      MapSurface(p, pal, false, map, nullptr);
    }
  }
  return img;
}

TEST(SkinPacks, AllSeventeenRenderAtBothSizesInBothAppearances) {
  LoadSkins();
  const auto& skins = theme::Skins();
  ASSERT_EQ(skins.size(), 17u);
  // Fixed only after the size check, which returns on failure, so a wrong count can't leave the
  // clock fixed for later tests.
  SetFixedClock(2.5, 3);
  // Contact sheets, one per appearance and size, to look at all skins at once.
  std::map<std::string, QImage> sheets;
  for (size_t i = 0; i < skins.size(); i++) {
    const auto& s = skins[i];
    EXPECT_EQ(s.id, zorel::skin::BuiltinOrder()[i]);
    for (bool dark : {false, true}) {
      for (auto [w, h] : {std::pair{1060, 760}, std::pair{390, 844}}) {
        QImage img = RenderWindow(s, dark, w, h);
        std::string tag = std::string(dark ? "dark" : "light") + "-" + std::to_string(w);
        testing::Keep(img, "skin-" + s.id + "-" + tag);
        QImage& sheet = sheets[tag];
        // A third of each render per cell: 1060 × 760 gives 353 × 253. The 6 × 3 grid has 18
        // cells, so an 18th skin still fits but a 19th would fall outside it.
        int tw = w / 3, th = h / 3;
        if (sheet.isNull()) {
          sheet = QImage(tw * 6, th * 3, QImage::Format_ARGB32_Premultiplied);
          sheet.fill(Qt::gray);
        }
        QPainter sp(&sheet);
        sp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Index 16 lands in column 4, row 2. The 2 px taken off each side leave a grey gap between
        // neighbours.
        sp.drawImage(QRect(int(i % 6) * tw, int(i / 6) * th, tw - 2, th - 2), img);
        // The same fallback as in RenderWindow, so the pixels are compared with the paper that was
        // really painted.
        auto base = dark ? (s.dark ? s.dark : s.light) : (s.light ? s.light : s.dark);
        QColor paper(base->paper.r, base->paper.g, base->paper.b);
        int changed = 0;
        for (int y = 0; y < h; y += 4) {
          // Each comparison adds 0 or 1; sampling every fourth pixel both ways reads 265 × 190
          // points at desktop size.
          for (int x = 0; x < w; x += 4) changed += img.pixelColor(x, y) != paper;
        }
        if (s.id == "paper") {
          EXPECT_EQ(changed, 0) << "paper draws no surface";
        } else {
          EXPECT_GT(changed, 20) << s.id << (dark ? " dark " : " light ") << w;
        }
      }
    }
  }
  for (const auto& [tag, sheet] : sheets) testing::Keep(sheet, "skins-sheet-" + tag);
  ClearFixedClock();
  TrimBakes();
}

TEST(SkinPacks, DarkOnlyPacksUseTheirDarkPaletteInLight) {
  LoadSkins();
  for (const auto& s : theme::Skins()) {
    bool darkOnly = s.id == "phosphor" || s.id == "neon" || s.id == "dusk" || s.id == "aurora" || s.id == "obsidian" ||
                    s.id == "mrrobot" || s.id == "machine";
    // Checks both directions: a listed pack that gains a light palette fails, and so does an
    // unlisted one that loses its own.
    EXPECT_EQ(s.light == nullptr, darkOnly) << s.id;
    EXPECT_NE(s.dark, nullptr) << s.id;
  }
}

TEST(SkinPacks, ChristmasMapArtNeedsItsMinimumSize) {
  LoadSkins();
  const theme::SkinPals* xmas = nullptr;
  for (const auto& s : theme::Skins()) {
    if (s.id == "christmas") xmas = &s;
  }
  ASSERT_NE(xmas, nullptr);
  theme::Pal pal = *xmas->dark;
  auto draw = [&](int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    MapSurface(p, pal, false, QRectF(0, 0, w, h), nullptr);
    p.end();
    int lit = 0;
    for (int y = 0; y < h; y += 2) {
      // On the black fill, a grey level above 10 counts as drawn.
      for (int x = 0; x < w; x += 2) lit += qGray(img.pixel(x, y)) > 10;
    }
    return lit;
  };
  // Each of the first two sizes misses one limit by a pixel while the other side is large enough;
  // 520 × 320 meets both exactly.
  EXPECT_EQ(draw(519, 400), 0);
  EXPECT_EQ(draw(600, 319), 0);
  EXPECT_GT(draw(520, 320), 100);
  TrimBakes();
}

}  // namespace
}  // namespace zorel::ui::skin
