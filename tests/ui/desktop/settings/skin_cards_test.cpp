/*
 * Checks the skin picker of the Appearance section in two ways: table tests call the helpers for
 * texts, columns, bars and colours directly, and the others build the pane and measure its widgets
 * or its pixels. Pane tests go through LookAt, which sets the window's width and the section
 * before it builds, and then find a card by its object name, "skin-" plus the skin's id. The skins
 * are one process-wide list behind theme::Skins(). Tests that need a skin of a certain kind load
 * that list first, and the glow test replaces it and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAccessible>
#include <QLayout>

#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/fixture.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/skin_cards.h"
#include "ui/base/theme/palette.h"
#include "ui/support/render.h"

namespace zorel::ui::setwin {
namespace {

TEST(SkinCards, LocalisedTextsColumnsAndBars) {
  std::map<std::string, std::string> both = {{"zh", "纸"}, {"en", "Paper"}};
  // The exact language wins, then its base ("zh" for "zh-Hant"), then English. With none of these
  // the text is empty, as for "fr" when only "ja" is there.
  struct T {
    std::map<std::string, std::string> texts;
    std::string lang, want;
  } texts[] = {
      {both, "zh-Hant", "纸"}, {both, "ja", "Paper"}, {both, "en", "Paper"}, {both, "zh", "纸"},
      {{{"ja", "紙"}}, "fr", ""}, {{{"ja", "紙"}, {"en", ""}}, "ja", "紙"}, {{{"zh-Hant", "紙"}, {"zh", "纸"}}, "zh-Hant", "紙"},
  };
  for (const T& t : texts) EXPECT_EQ(SkinText(t.texts, t.lang), t.want) << t.lang;
  // A width of zero or less, as before the first layout, gives three columns, and a narrow grid
  // still gets one.
  struct C {
    int w, cols;
  } cols[] = {{0, 3}, {-5, 3}, {500, 3}, {333, 2}, {150, 1}, {1000, 6}};
  for (const C& c : cols) EXPECT_EQ(SkinColumns(c.w), c.cols) << c.w;
  // Too little room draws no bars at all, and however wide the card is, no more than 18 are drawn.
  // That is why the loops below stop at 18.
  EXPECT_EQ(BarsDrawn(4), 0);
  EXPECT_EQ(BarsDrawn(40), 6);
  EXPECT_EQ(BarsDrawn(1000), 18);
  // The heights follow the id's length only, within 5..18.
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(BarHeight(i, 5), BarHeight(i, std::string("paper").size()));
    EXPECT_GE(BarHeight(i, 5), 5);
    EXPECT_LE(BarHeight(i, 5), 18);
  }
  bool differ = false;
  for (int i = 0; i < 18; ++i) differ = differ || BarHeight(i, 5) != BarHeight(i, 6);
  EXPECT_TRUE(differ);
  // Heights are real numbers, not cut to whole pixels: for a 5-byte id, bars 0..3 hash to
  // 2981, 4737, 9420 and 7938 (mod 10000).
  struct H {
    int i;
    double want;
  } heights[] = {{0, 8.8753}, {1, 11.1581}, {2, 17.246}, {3, 15.3194}};
  // A height is 5 + 13 × hash / 10000. For bar 0 that is 5 + 13 × 0.2981 = 8.8753, which whole
  // pixels would turn into 8 or 9.
  for (const H& h : heights) EXPECT_NEAR(BarHeight(h.i, 5), h.want, 1e-9) << h.i;
}

TEST(SkinCards, TypedThemeColoursAndSwatchColours) {
  // Typed text is trimmed, upper-cased and given a leading # if it has none, and empty text means
  // "ink". The word "ink" itself becomes "#INK", which is no colour, so it is refused.
  struct Case {
    std::string typed, stored;
    bool ok;
  } cases[] = {
      {"ddfb4c", "#DDFB4C", true}, {" #4b3bf5 ", "#4B3BF5", true}, {"", "ink", true},
      {"#12345", "#12345", false}, {"ink", "#INK", false},
  };
  for (const Case& c : cases) {
    // Starts as false, so the accepted cases prove that the call sets it.
    bool ok = false;
    EXPECT_EQ(AccentTyped(c.typed, &ok), c.stored) << c.typed;
    EXPECT_EQ(ok, c.ok) << c.typed;
  }
  theme::Pal light = theme::PaperLight(), dark = theme::PaperDark();
  // A swatch isn't always drawn in its stored colour: indigo is lighter on the dark palette, lime
  // is darker on the light one, and "ink" takes the palette's own ink.
  EXPECT_EQ(SwatchColor(dark, "#4B3BF5"), *theme::ParseHex("#7B6DFF"));
  EXPECT_EQ(SwatchColor(light, "#4B3BF5"), *theme::ParseHex("#4B3BF5"));
  EXPECT_EQ(SwatchColor(light, "#DDFB4C"), *theme::ParseHex("#7A9E00"));
  EXPECT_EQ(SwatchColor(light, "ink"), light.ink);
}

// The Appearance section as a window of the given width shows it (under 600 is the phone's).
std::unique_ptr<QWidget> LookAt(UI& ui, int width) {
  // The width is given twice: winW decides between the phone's and the desktop's form, and Pane
  // sizes the widget. They must agree, and both signals are set before the pane is built.
  ui.winW.Set(width);
  StateOf(ui).section.Set("look");
  return fx::Pane(ui, width, 660);
}

TEST(SkinCards, SwatchesAndTheOneModeTextTakeThePhoneSizes) {
  const theme::SkinPals* darkOnly = nullptr;
  skin::LoadSkins();
  for (const auto& s : theme::Skins())
    if (!s.light && s.dark) darkOnly = &s;
  ASSERT_TRUE(darkOnly) << "no built-in skin is dark only";
  // A copy of the id, so nothing below depends on the pointer into the skins list.
  std::string id = darkOnly->id;
  struct Case {
    int width;
    int button, gap;
    double text;
  } cases[] = {{760, 26, 4, 12.5}, {390, 44, 0, 15}};
  for (bool dark : {false, true})
  for (const Case& c : cases) {
    fx::Store store;
    auto ui = fx::MakeUI(store.actions(), "en", dark, [&](app::Snapshot& s) { s.Settings->Skin = id; });
    auto host = LookAt(*ui, c.width);
    testing::Keep(testing::Grab(host.get(), c.width, 660),
                  "settings-look-swatches-" + std::to_string(c.width) + (dark ? "-dark" : "-light"));
    auto* lime = host->findChild<QAbstractButton*>("accent-#DDFB4C");
    ASSERT_TRUE(lime) << c.width;
    EXPECT_EQ(lime->width(), c.button) << c.width;
    EXPECT_EQ(lime->height(), c.button) << c.width;
    auto* indigo = host->findChild<QAbstractButton*>("accent-#4B3BF5");
    ASSERT_TRUE(indigo);
    // Measured from lime's right edge to indigo's left edge. On the phone the gap is 0, as the 44
    // px buttons touch.
    EXPECT_EQ(indigo->x() - (lime->x() + lime->width()), c.gap) << c.width;
    controls::Text* only = nullptr;
    for (auto* w : host->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == "This skin is dark only") only = t;
    ASSERT_TRUE(only) << c.width;
    EXPECT_DOUBLE_EQ(controls::FontPx(only->font()), c.text) << c.width;
  }
}

// A dark-only skin's "Dark" tag sits 6 px after its name, not pushed to the card's right edge.
TEST(SkinCards, TheDarkTagFollowsTheName) {
  skin::LoadSkins();
  const theme::SkinPals* darkOnly = nullptr;
  for (const auto& s : theme::Skins())
    if (!s.light && s.dark) darkOnly = &s;
  ASSERT_TRUE(darkOnly) << "no built-in skin is dark only";
  const std::string id = darkOnly->id;
  struct {
    const char* lang;
    QString tag;
  } cases[] = {{"en", "Dark"}, {"zh", QString::fromUtf8("深色")}};
  for (const auto& c : cases)
  for (bool dark : {false, true}) {
    SCOPED_TRACE(std::string(c.lang) + (dark ? " dark" : " light"));
    fx::Store store;
    auto ui = fx::MakeUI(store.actions(), c.lang, dark, [](app::Snapshot&) {});
    auto host = LookAt(*ui, 760);
    auto* card = host->findChild<QWidget*>(QString::fromStdString("skin-" + id));
    ASSERT_TRUE(card);
    controls::Text* tag = nullptr;
    controls::Text* name = nullptr;
    for (auto* w : card->findChildren<QWidget*>()) {
      auto* t = dynamic_cast<controls::Text*>(w);
      if (!t) continue;
      // The tag is known by its text. The name is the other non-empty text that is a direct child
      // of the card, so texts deeper inside, such as the preview's, aren't taken for it.
      if (t->text() == c.tag) tag = t;
      else if (t->parentWidget() == card && !t->text().isEmpty()) name = t;
    }
    ASSERT_TRUE(tag && name);
    // Uses the name's natural width, so the distance counts from where the text ends. The next
    // check makes sure the label isn't stretched beyond that.
    EXPECT_EQ(tag->x() - (name->x() + name->sizeHint().width()), 6);
    EXPECT_EQ(name->width(), name->sizeHint().width());
    EXPECT_LT(tag->x() + tag->width(), card->width() - 10) << "the tag is not held to the right edge";
  }
}

// However many columns the grid's width gives, they share it equally: a wide window's ninth and
// later columns are as wide as the first.
TEST(SkinCards, EveryColumnOfAWideGridIsEquallyWide) {
  for (bool dark : {false, true}) {
  SCOPED_TRACE(dark ? "dark" : "light");
  fx::Store store;
  auto ui = fx::MakeUI(store.actions(), "en", dark, [](app::Snapshot&) {});
  auto host = LookAt(*ui, 760);
  QWidget* grid = host->findChild<QWidget*>("skins");
  ASSERT_TRUE(grid);
  std::vector<QWidget*> cards;
  for (const auto& s : theme::Skins())
    if (auto* c = host->findChild<QWidget*>(QString::fromStdString("skin-" + s.id))) cards.push_back(c);
  ASSERT_FALSE(cards.empty());
  int most = 0;
  // The window grows, shrinks and grows again, so columns left over from a wider layout would show
  // up as a wrong share.
  for (int window : {2000, 2800, 1000, 2000}) {
    host->resize(window, 660);
    testing::Settle();
    int width = grid->width(), cols = SkinColumns(width);
    most = std::max(most, cols);
    // Between the columns are gaps of 10 px: a grid 1000 wide has 6 columns and 5 gaps, so each
    // card gets 950 / 6, about 158.3. Widgets have whole widths, hence the tolerance of 1.
    double share = (width - 10.0 * (cols - 1)) / cols;
    for (QWidget* c : cards) EXPECT_NEAR(c->width(), share, 1.0) << width << " " << c->objectName().toStdString();
    if (window == 2000 && most == cols)
      testing::Keep(testing::Grab(host.get(), window, 660), std::string("settings-look-wide-") + (dark ? "dark" : "light"));
  }
  // Without this the test could pass without ever having reached a ninth column.
  EXPECT_GE(most, 10);
  }
}

// Each card reads as a button named after its skin on the accessibility bus, inside the grid.
TEST(SkinCards, CardsAreButtonsOnTheAccessibilityBus) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  auto host = LookAt(*ui, 760);
  QWidget* grid = host->findChild<QWidget*>("skins");
  ASSERT_TRUE(grid);
  QAccessibleInterface* g = QAccessible::queryAccessibleInterface(grid);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->childCount(), static_cast<int>(theme::Skins().size()));
  // A missing card makes the query return null, so the assert below catches that as well.
  QAccessibleInterface* card = QAccessible::queryAccessibleInterface(host->findChild<QWidget*>("skin-paper"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->role(), QAccessible::Button);
  EXPECT_EQ(card->text(QAccessible::Name), "Paper");
  EXPECT_FALSE(card->state().invisible);
}

// Under the pointer the picked card of a bracket skin keeps its brackets alone; a card not
// picked shows the hairline.
TEST(SkinCards, APickedBracketCardShowsNoBorderUnderThePointer) {
  skin::LoadSkins();
  std::string id;
  for (const auto& s : theme::Skins()) {
    // Takes the light palette and falls back to the dark one, so a dark-only skin can be found
    // too.
    const auto& pal = s.light ? s.light : s.dark;
    if (pal && pal->pick == "bracket") id = s.id;
  }
  ASSERT_FALSE(id.empty()) << "no built-in skin marks its pick with brackets";
  fx::Store store;
  auto ui = fx::MakeUI(store.actions(), "en", false, [&](app::Snapshot& s) { s.Settings->Skin = id; });
  auto host = LookAt(*ui, 760);
  auto* picked = dynamic_cast<controls::Button*>(host->findChild<QWidget*>(QString::fromStdString("skin-" + id)));
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->hover.border(), theme::kClear);
  EXPECT_EQ(picked->rest.border(), theme::kClear);
  controls::Button* other = nullptr;
  for (auto* w : host->findChildren<QWidget*>())
    if (auto* b = dynamic_cast<controls::Button*>(w); b && w->objectName().startsWith("skin-") && b != picked) other = b;
  ASSERT_TRUE(other);
  EXPECT_NE(other->hover.border(), theme::kClear);
  EXPECT_EQ(other->rest.border(), theme::kClear);
}

// The preview's route name glows on a skin with a glow: its colour shows beside the text,
// where nothing else is drawn.
TEST(SkinCards, ThePreviewsRouteNameGlowsOnAGlowingSkin) {
  skin::LoadSkins();
  // SetSkins replaces the list for the whole process, so a copy is kept to put back at the end.
  std::vector<theme::SkinPals> kept = theme::Skins();
  // Makes two skins that differ only in id and glow. Both use the paper palettes without a pack,
  // so any red found in the preview comes from the glow.
  auto plain = [&](const std::string& id, theme::Color glow) {
    theme::SkinPals s;
    s.id = id;
    s.light = std::make_shared<theme::Pal>(theme::PaperLight());
    s.light->pack = nullptr;
    s.light->glow = glow;
    s.dark = std::make_shared<theme::Pal>(theme::PaperDark());
    s.dark->pack = nullptr;
    s.accent = "#DDFB4C";
    return s;
  };
  std::vector<theme::SkinPals> more = kept;
  more.push_back(plain("glows", *theme::ParseHex("#FF0000")));
  more.push_back(plain("still", theme::kClear));
  theme::SetSkins(more);
  auto redness = [](UI& ui, const std::string& id) {
    auto host = LookAt(ui, 760);
    auto* card = host->findChild<QWidget*>(QString::fromStdString("skin-" + id));
    EXPECT_TRUE(card);
    // An ASSERT can't be used in a lambda that returns a value. A failed EXPECT therefore returns
    // -1, which also fails the "glows" check.
    if (!card) return -1;
    QWidget* preview = nullptr;
    for (auto* w : card->findChildren<QWidget*>())
      if (w->height() == 92) preview = w;
    EXPECT_TRUE(preview);
    if (!preview) return -1;
    QImage img = testing::Grab(preview, preview->width(), 92);
    // Left of the route name (it starts 10 in), at its height (22 to 45 down).
    int most = 0;
    for (int y = 22; y < 45; ++y)
      for (int x = 2; x < 9; ++x) {
        QColor c = img.pixelColor(x, y);
        // How far red exceeds the stronger of the other two channels: grey and white give 0, and a
        // pixel of 250, 240, 235 gives 10.
        most = std::max(most, c.red() - std::max(c.green(), c.blue()));
      }
    return most;
  };
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  EXPECT_GT(redness(*ui, "glows"), 8);
  EXPECT_LE(redness(*ui, "still"), 2);
  theme::SetSkins(kept);
}

}  // namespace
}  // namespace zorel::ui::setwin
