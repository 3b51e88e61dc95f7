// The TV shell drawn at 1280 × 720: light and dark, English and Chinese, standard and large
// text, kept under build/renders/ to look at.
#include <gtest/gtest.h>

#include "ui/tv/shell/support.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using ui::testing::CutShort;
using ui::testing::Keep;

TEST(TvRender, TheShellInBothLooksLanguagesAndTextSizes) {
  auto saved = tvClockSource();
  tvClockSource() = [] { return QTime(9, 5); };
  for (bool dark : {false, true})
    for (const char* lang : {"en", "zh"})
      for (bool large : {false, true}) {
        RenderOptions o;
        o.dark = dark;
        o.lang = lang;
        TvWindow w = OpenTv(o, "activity", large);
        std::string name = std::string("tv-shell-") + (dark ? "dark" : "light") + "-" + lang + (large ? "-large" : "");
        Keep(w.img, name);
        SCOPED_TRACE(name);
        EXPECT_EQ(w.img.size(), QSize(1280, 720));
        // The bar keeps its tabs and clock whole, and the large scale makes the words bigger.
        EXPECT_TRUE(CutShort(w.find("tv-top")).isEmpty()) << CutShort(w.find("tv-top")).join(", ").toStdString();
        QWidget* word = w.find("tv-tab-word:activity");
        ASSERT_NE(word, nullptr);
        EXPECT_NEAR(word->font().pixelSize() > 0 ? word->font().pixelSize() : word->font().pointSizeF(),
                    large ? 18 : 16, 1.5);
        QWidget* top = w.find("tv-top");
        EXPECT_EQ(top->mapTo(w.host.get(), QPoint(0, 0)).y(), 0);
        EXPECT_EQ(top->width(), 1280);
      }
  tvClockSource() = saved;
}

}  // namespace
}  // namespace zorel::ui
