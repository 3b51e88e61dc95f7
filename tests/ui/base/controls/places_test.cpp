// Flags and place tags: the built-in round flags, the badges' fallbacks, the flagged row, the
// place name in the interface language, the exit network and the locating tag.
#include <gtest/gtest.h>

#include <cmath>

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Grab;
using ui::testing::Keep;

// Lower-case two-letter codes that must each have a built-in flag image. "fj" is deliberately
// absent: the tests below use it as a country without an image, so adding it here means choosing
// another code for the fallback checks.
const char* kCodes[] = {"ae", "ar", "at", "au", "bd", "be", "br", "ca", "ch", "cl", "cn", "co", "cz", "de", "dk",
                        "eg", "es", "fi", "fr", "gb", "hk", "hu", "id", "ie", "il", "in", "it", "jp", "ke", "kh",
                        "kr", "kz", "mm", "mn", "mo", "mx", "my", "ng", "nl", "no", "nz", "pe", "ph", "pk", "pl",
                        "pt", "qa", "ro", "ru", "sa", "se", "sg", "th", "tr", "tw", "ua", "us", "vn", "za"};

// The flag emoji of a two-letter code.
std::string Emoji(const std::string& code) {
  // Each letter becomes one regional indicator, written as four UTF-8 bytes. For "j" the offset is
  // 9, so the code point is 0x1F1EF and the bytes are F0 9F 87 AF. The first byte can be fixed
  // because all 26 indicators lie below 0x40000, which leaves its low bits zero. OR-ing 0x20 folds
  // capitals to lower case; the input must be plain ASCII letters.
  std::string out;
  for (char c : code) {
    char32_t cp = 0x1F1E6 + static_cast<char32_t>((c | 0x20) - 'a');
    out += static_cast<char>(0xF0);
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Builds a node with just a name and a place. An empty code leaves the flag empty instead of
// encoding anything, and the default source is the one that LocTagFace labels "Measured".
app::NodeView At(const std::string& city, const std::string& code, const std::string& source = "probe") {
  app::NodeView n;
  n.Name = "node";
  app::Place pl;
  pl.City = city;
  pl.Flag = code.empty() ? "" : Emoji(code);
  n.Where.edit().Place = pl;
  n.Where.edit().Source = source;
  return n;
}

// Reads a point given in the widget's own coordinates. The image must be a grab of the whole
// window holding the widget, since the point is first mapped to that window.
QColor Pixel(const QImage& img, QWidget* w, QPoint at) { return img.pixelColor(w->mapTo(w->window(), at)); }

TEST(Places, EveryCountryOfTheCatalogueHasARoundFlag) {
  for (bool dark : {false, true}) {
    theme::Pal p = dark ? theme::PaperDark() : theme::PaperLight();
    QWidget host;
    QPalette qp;
    qp.setColor(QPalette::Window, Q(p.paper));
    host.setPalette(qp);
    auto* grid = new QGridLayout(&host);
    grid->setSpacing(10);
    int i = 0;
    QWidget* jp = nullptr;
    for (const char* code : kCodes) {
      // The lookup takes the bare letters, while the badge below takes the emoji pair, so both
      // ways of naming a country are exercised for every code.
      ASSERT_TRUE(HasFlag(code)) << code;
      auto* cell = new QWidget(&host);
      auto* l = new QHBoxLayout(cell);
      l->setContentsMargins(0, 0, 0, 0);
      QWidget* badge = FlagBadge(cell, p, Emoji(code), 40);
      if (std::string(code) == "jp") jp = badge;
      l->addWidget(badge);
      l->addWidget(MakeText(cell, p, std::string(code), {12, 600}, Fixed(p.ink2)));
      // Ten cells to a row: "jp" has index 27 and lands in row 2, column 7.
      grid->addWidget(cell, i / 10, i % 10);
      ++i;
    }
    QImage img = Grab(&host, 900, 380);
    Keep(img, dark ? "flags-dark" : "flags-light");
    // Round: the corners of a badge's box are left unpainted, its middle is painted.
    ASSERT_TRUE(jp);
    // In a 40 pixel box the centre is (20, 20) and the radius 20, so (1, 1), about 27 away, lies
    // outside the circle. It must equal the window's ground, sampled near the bottom right corner,
    // away from the badges.
    EXPECT_EQ(Pixel(img, jp, {1, 1}), img.pixelColor(895, 375)) << "corner";
    QColor mid = Pixel(img, jp, {20, 20});
    EXPECT_GT(mid.red(), 150) << "the red disc of Japan";
    EXPECT_LT(mid.green(), 60);
  }
  EXPECT_FALSE(HasFlag("FJ"));
  EXPECT_FALSE(HasFlag(""));
}

TEST(Places, TextsThatLeadWithAFlagDrawTheRoundFlag) {
  struct Case {
    const char* text;
    const char* code;
    const char* rest;
  } cases[] = {
      {"🇯🇵 Tokyo Quokka 07", "JP", "Tokyo Quokka 07"},
      {"🇯🇵Tokyo", "JP", "Tokyo"},
      {"🇺🇸🇬🇧 twice", "US", "🇬🇧 twice"},  // only the lead pair
      {"Tokyo 🇯🇵", "", "Tokyo 🇯🇵"},
      {"🇯 one indicator", "", "🇯 one indicator"},
      {"🇿🇿 no such flag", "ZZ", "no such flag"},
      {"", "", ""},
  };
  // LeadFlag gives the code in capitals and puts the remaining words in rest, without the space
  // after the flag. A pair counts even when no image exists for it, as "ZZ" shows; without a
  // leading pair the code is empty and rest is the whole text.
  for (const auto& c : cases) {
    QString rest;
    EXPECT_EQ(LeadFlag(QString::fromUtf8(c.text), &rest), c.code) << c.text;
    EXPECT_EQ(rest.toStdString(), c.rest) << c.text;
  }
  // Drawn: the Japanese flag's red disc where the pair would be boxes; the text keeps its words
  // for a screen reader.
  for (bool dark : {false, true}) {
    Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* t = MakeText(&host, p, "🇯🇵 Tokyo Quokka 07", {14, 600}, Fixed(p.ink));
    t->setGeometry(0, 0, 240, 20);
    host.resize(240, 20);
    host.show();
    ui::testing::Settle();
    EXPECT_EQ(t->accessibleName().toStdString(), "🇯🇵 Tokyo Quokka 07");
    EXPECT_FALSE(t->elided());
    QImage img = ui::testing::Grab(&host, 240, 20);
    QFontMetricsF fm(t->font());
    // The flag's diameter is 0.8 of the font's height. With a height of 17 that is 13.6, rounded
    // to 14, so the sample is taken at x = 7, halfway down the 20 pixel text.
    int d = static_cast<int>(std::round(fm.height() * 0.8));
    QColor mid = img.pixelColor(d / 2, 10);
    EXPECT_GT(mid.red(), 150) << dark;
    EXPECT_LT(mid.green(), 90) << dark;
    EXPECT_LT(mid.blue(), 110) << dark;
    ui::testing::Keep(img, std::string("text-lead-flag-") + (dark ? "dark" : "light"));
  }
}

// While a text shimmers (its node being switched) its lead flag stays the round flag: the band
// runs over the words after it, and never draws the pair of indicators as boxes over the flag.
TEST(Places, AShimmeringTextKeepsItsRoundFlag) {
  kit::SetStill(true);  // the band stands still in the middle
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark);
    Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    // Builds a fresh host on each call, so the two pictures differ only by the shimmer. It also
    // returns where the words begin: flag width plus gap, e.g. 14 + 5 = 19 for a font height of
    // 17.
    auto draw = [&](bool shimmer) {
      QWidget host;
      host.setAttribute(Qt::WA_DontShowOnScreen, true);
      QPalette qp;
      qp.setColor(QPalette::Window, Q(p.paper));
      host.setPalette(qp);
      host.setAutoFillBackground(true);
      auto* t = MakeText(&host, p, "🇯🇵 Tokyo Quokka 07", {14, 600}, Fixed(p.ink));
      t->setGeometry(0, 0, 240, 20);
      if (shimmer) Shimmer(t, true, p);
      host.resize(240, 20);
      host.show();
      ui::testing::Settle();
      QFontMetricsF fm(t->font());
      int lead = static_cast<int>(std::lround(fm.height() * 0.8) + std::lround(fm.height() * 0.3));
      return std::make_pair(ui::testing::Grab(&host, 240, 20), lead);
    };
    auto [plain, lead] = draw(false);
    auto [shining, lead2] = draw(true);
    // The same crop is applied to both pictures, which only makes sense if both texts measured the
    // same font height.
    ASSERT_EQ(lead, lead2);
    ui::testing::Keep(shining, std::string("text-lead-flag-shimmer-") + (dark ? "dark" : "light"));
    // The flag's box is drawn as without the band: the same pixels.
    EXPECT_EQ(shining.copy(0, 0, lead - 2, 20), plain.copy(0, 0, lead - 2, 20));
    // And the band draws the words after it.
    bool words = false;
    // The top right pixel stands for the ground; the search stops at the first pixel right of the
    // flag that differs from it.
    for (int x = lead; x < 240 && !words; ++x)
      for (int y = 0; y < 20 && !words; ++y) words = shining.pixelColor(x, y) != shining.pixelColor(239, 0);
    EXPECT_TRUE(words);
  }
  // Stillness is set outside any widget and outlasts this test, so it is switched back for the
  // tests that follow.
  kit::SetStill(false);
}

TEST(Places, BadgesWithoutAFlagFallBack) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  QWidget* none = FlagBadge(&host, p, "", 32);
  QWidget* fiji = FlagBadge(&host, p, Emoji("fj"), 32);
  QWidget* odd = FlagBadge(&host, p, "??", 32);
  row->addWidget(none);
  row->addWidget(fiji);
  row->addWidget(odd);
  row->addStretch(1);
  QImage img = Grab(&host, 200, 40);
  Keep(img, "flags-fallbacks");
  // Taken from the stretch at the row's right end, where no badge is drawn.
  QColor ground = img.pixelColor(190, 20);
  // No place: a dashed outline only, nothing in the middle.
  EXPECT_EQ(Pixel(img, none, {16, 16}), ground);
  // No image: a hair2 disc (the letters sit in the middle, so look beside them); no letters
  // without regional indicators.
  QColor disc = Pixel(img, odd, {16, 16});
  EXPECT_NE(disc, ground);
  EXPECT_LT(disc.lightness(), ground.lightness());
  EXPECT_EQ(Pixel(img, fiji, {16, 4}), disc);
  EXPECT_EQ(Pixel(img, odd, {8, 16}), disc);
}

TEST(Places, FlaggedRowsScaleWithTheirSize) {
  theme::Pal p = theme::PaperLight();
  // The badge is 0.8 of the given size, rounded: 14 gives 11.2, so 11, and 20 gives 16. The gap
  // grows with the size too.
  for (auto [size, gap, badge] : {std::tuple{14, 5, 11}, std::tuple{20, 7, 16}}) {
    QWidget host;
    auto* l = new QHBoxLayout(&host);
    QWidget* row = Flagged(&host, p, [&](QWidget* parent) { return MakeText(parent, p, std::string("Tokyo 01"), {13}, Fixed(p.ink)); },
                           size, At("东京", "jp"));
    l->addWidget(row);
    // Grabbing shows the host and runs its layouts; the children's sizes are read only after that.
    Grab(&host, 200, 30);
    EXPECT_EQ(row->layout()->spacing(), gap) << size;
    // Direct children only, so widgets nested inside the badge or the text can't shift the order:
    // the badge comes first, then what the callback made.
    auto kids = row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(kids.size(), 2);
    EXPECT_EQ(kids[0]->size(), QSize(badge, badge)) << size;
  }
}

TEST(Places, NamesNetworksAndTags) {
  i18n::Set("en");
  app::NodeView none;
  none.Where.edit().Source = "locating";
  EXPECT_EQ(PlaceName(none), "Locating");
  none.Where.edit().Source = "unknown";
  EXPECT_EQ(PlaceName(none), "Unknown location");
  // The place holds its city in Chinese; the English name is looked up when PlaceName is called,
  // so the same node reads differently after the language changes.
  EXPECT_EQ(PlaceName(At("大阪", "jp")), "Osaka");
  i18n::Set("zh");
  EXPECT_EQ(PlaceName(At("大阪", "jp")), "大阪");
  EXPECT_EQ(PlaceName(none), "位置未知");
  i18n::Set("en");
  EXPECT_EQ(NodeFlag(At("大阪", "jp")), Emoji("jp"));
  EXPECT_EQ(NodeFlag(none), "");

  // The address is required: without it the result is empty. The organisation is shown only behind
  // a network number, so an ASN of 0 drops both. The last row uses the largest 32-bit value, which
  // would print as negative if it passed through a signed int.
  struct {
    std::string ip;
    uint32_t asn;
    std::string org, want;
  } nets[] = {
      {"203.0.113.9", 64500, "ExampleNet", "203.0.113.9 · AS64500 ExampleNet"},
      {"203.0.113.9", 64500, "", "203.0.113.9 · AS64500"},
      {"203.0.113.9", 0, "ExampleNet", "203.0.113.9"},
      {"", 64500, "ExampleNet", ""},
      {"2001:db8::1", 4294967295u, "Big", "2001:db8::1 · AS4294967295 Big"},
  };
  for (const auto& c : nets) {
    app::Located l;
    l.IP = c.ip;
    l.ASN = c.asn;
    l.Org = c.org;
    EXPECT_EQ(ExitNet(l), c.want) << c.ip << " " << c.asn;
  }

  theme::Pal p = theme::PaperLight();
  struct {
    std::string source, text;
    theme::Color color;
  } tags[] = {{"probe", "Measured", p.good}, {"name", "By name", p.mute}, {"locating", "Locating", p.warn},
              {"", "Unknown", p.warn},       {"unknown", "Unknown", p.warn}};
  // An empty source and "unknown" must give the same face, while "locating" shares their colour
  // but has its own word.
  for (const auto& c : tags) {
    LocFace f = LocTagFace(p, c.source);
    EXPECT_EQ(f.text, c.text) << c.source;
    EXPECT_EQ(f.color, c.color) << c.source;
  }
  i18n::Set("zh");
  EXPECT_EQ(LocTagFace(p, "probe").text, "实测");
  // The language is shared by the whole process, so English is put back for later tests.
  i18n::Set("en");
}

TEST(Places, SolidTagsPickTheTextThatContrastsMore) {
  theme::Pal p = theme::PaperLight();
  p.tags = "solid";
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  // The two fills lie at opposite ends of lightness: on the dark blue the light palette's paper
  // contrasts more, on the pale yellow its ink does.
  QWidget* dark = Tag(&host, p, "Measured", theme::Color{25, 25, 76, 255});
  QWidget* light = Tag(&host, p, "Measured", theme::Color{242, 230, 128, 255});
  // The tag's one text is its only child widget.
  auto textOf = [](QWidget* tag) { return static_cast<Text*>(tag->findChildren<QWidget*>().front()); };
  row->addWidget(dark);
  row->addWidget(light);
  // These two tags are only drawn into the kept picture; no expectation reads them.
  row->addWidget(LocTag(&host, theme::PaperLight(), "probe"));
  row->addWidget(LocTag(&host, theme::PaperDark(), "name"));
  row->addStretch(1);
  Keep(Grab(&host, 400, 30), "places-tags");
  EXPECT_EQ(textOf(dark)->color(), p.paper);
  EXPECT_EQ(textOf(light)->color(), p.ink);
}

}  // namespace
}  // namespace zorel::ui::controls
