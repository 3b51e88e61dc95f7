/*
 * Tests the TV's appearance block, its nearby block and the two nearby dialogs. The rule tests
 * call plain functions; the others build a view in Host, find buttons by objectName through Btn,
 * press them and read the outcome from Fake, the UI's signals or the drawn widgets. Fake's search
 * and send can block while the test goes on, so tests wait for its counters with WaitUntil before
 * they look. Language and the skin list are shared by the whole program: tests that change them
 * set "en" again or hold a SkinList. The render tests draw views in several languages and looks
 * and hand the images to Keep.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <atomic>
#include <mutex>

#include "ui/base/controls/qr_square.h"
#include "app/nearby.h"
#include "i18n/i18n.h"
#include "nearby/link.h"
#include "settings/settings.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/nearby.h"
#include "ui/base/skin/skins.h"
#include "ui/support/render.h"
#include "ui/base/theme/palette.h"
#include "ui/tv/nearby/tv_near.h"
#include "ui/tv/pages/pages.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// A controller stand-in: the settings write path (counting the writes) and the nearby
// search and send, each counted; a send waits until it is cancelled or released.
struct Fake {
  // Guards stored and writes, which a settings write may change on another thread while the test
  // reads them through saved() and written().
  std::mutex mu;
  // Starts from the defaults and is separate from the snapshot MakeUI gives the UI. What a test
  // passes as fill does not appear here, so saved() shows the defaults plus the changes written.
  settings::Settings stored = settings::Defaults();
  int writes = 0;
  // Atomic because the test polls them while a search or send is still blocked in its loop.
  std::atomic<int> browses{0}, sends{0};
  // True lets a search return at once. A test sets it to false before building the view to hold
  // the search in its running state.
  std::atomic<bool> releaseBrowse{true};
  std::vector<nearby::Device> devices;
  // The lambdas keep a pointer to this Fake, so it must outlive the UI and any call still running.
  // Tests declare it before the UI, which makes it the last of the two to be destroyed.
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> change) -> Status {
      // The change and its count happen under one lock, so a test that sees the count go up also
      // sees the new settings. Each call counts, even one that changes nothing, which is how
      // needless writes are caught.
      std::lock_guard l(mu);
      change(stored);
      ++writes;
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard l(mu);
      return stored;
    };
    a->nearbyBrowse = [this](const Context& ctx, Duration) {
      // Counted before the wait, so a test can tell that a search has started while it is still
      // held.
      ++browses;
      while (!releaseBrowse.load() && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Locked after the wait; held during it, the lock would block written() and saved() for as
      // long as the search runs.
      std::lock_guard l(mu);
      return devices;
    };
    a->nearbySend = [this](const Context& ctx, const std::string&, const std::string&, const std::string&,
                           std::function<void(const std::string&)>) -> std::pair<nearby::Answer, Status> {
      // Counted on entry, like a search. The loop ends when the context is done and has no flag to
      // release it, so a test that starts a send also has to cancel it. The result is then an
      // empty answer with the error "cancelled".
      ++sends;
      while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return {"", std::unexpected(Error("cancelled"))};
    };
    return a;
  }
  int written() {
    std::lock_guard l(mu);
    return writes;
  }
  settings::Settings saved() {
    std::lock_guard l(mu);
    return stored;
  }
};

std::shared_ptr<UI> MakeUI(std::shared_ptr<Actions> a, const std::string& lang = "en", bool dark = false,
                           std::function<void(settings::Settings&)> fill = nullptr) {
  tvSetNative();
  skin::LoadSkins();
  auto ui = UI::newUI(std::move(a));
  app::Snapshot s;
  settings::Settings set = settings::Defaults();
  // Language goes into the settings before fill runs, so fill has the last word on every field of
  // set.
  set.Language = lang;
  set.SkinStill = true;
  if (fill) fill(set);
  s.Settings = set;
  s.Core.State = "running";
  ui->setSnapshot(s);
  ui->dark.Set(dark);
  // Sets the language for the whole program and not just for this UI. A test that leaves "zh"
  // behind would change the texts the next one compares.
  i18n::Set(lang);
  return ui;
}

// A bare host at the TV's size with one view, drawn in the TV palette and type scale; the view
// stands in the page's padding (pad), and a view that reaches past its place is given the room.
template <class Build>
std::unique_ptr<QWidget> Host(UI& ui, Build build, int w = 1280, int h = 720,
                              QMargins pad = QMargins(kTvPageSide, 20, kTvPageSide, 20)) {
  // The caller owns the host. The view inside refers to the UI, so a test declares the host after
  // the UI and lets it go first.
  auto host = std::make_unique<QWidget>();
  // Qt treats the host as shown, with layout, focus and grabs working, but puts no window on the
  // screen.
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(pad);
  // Runs before the palette is read and the view is built, since the view is made with the
  // large-text setting in force at that moment.
  tvThemePass(ui, ui.shownSettings().LargeText);
  theme::Pal p = tvLook(LookPal(ui, host.get()));
  QPalette qp = host->palette();
  qp.setColor(QPalette::Window, controls::Q(p.paper));
  host->setPalette(qp);
  host->setAutoFillBackground(true);
  kit::Build(host.get(), [&] {
    tvAddReaching(l, build(p, host.get()));
    // The stretch takes the height left over, so the view keeps its own height at the top. A test
    // whose view should fill the host has to undo this.
    l->addStretch(1);
  });
  host->resize(w, h);
  host->show();
  // Qt gives a focus widget only within the active window, so without these two calls the focus
  // checks would find nothing.
  host->activateWindow();
  QApplication::setActiveWindow(host.get());
  Settle();
  return host;
}

// Returns null when no button has the name, and tests use that to check that a button is absent.
// The name must match exactly and visibility plays no part; Named is the one that skips hidden
// buttons.
QAbstractButton* Btn(QWidget* in, const std::string& key) {
  for (auto* b : in->findChildren<QAbstractButton*>())
    if (b->objectName() == QString::fromStdString(key)) return b;
  return nullptr;
}

// The remote's Back: Escape pressed where the focus is (else on the host).
void Back(QWidget* host) {
  // The target is picked once, before the press, because handling the press may close a dialog and
  // move the focus.
  QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : host;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(to, &release);
  Settle();
}

// Checked, as assistive technology reads a choice.
bool Chosen(QWidget* w) {
  // A widget without an accessible interface counts as not chosen, so a false result alone does
  // not prove that the widget is a choice.
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
  return i && i->state().checked;
}

// Lists buttons not hidden within the given widget. isVisibleTo asks about hiding below that
// widget, so the answer does not depend on the host itself being on screen.
QStringList Named(QWidget* in, const QString& prefix) {
  QStringList out;
  for (auto* b : in->findChildren<QAbstractButton*>())
    if (b->objectName().startsWith(prefix) && b->isVisibleTo(in)) out << b->objectName();
  return out;
}

// Devices made with the defaults share one address, so the id is what tells their rows apart:
// Dev("a", "Den") gives the row "tv-near:a".
nearby::Device Dev(const std::string& id, const std::string& name, const std::string& kind = "linux",
                   const std::string& addr = "192.168.1.20:7901") {
  nearby::Device d;
  d.ID = id;
  d.Name = name;
  d.Kind = kind;
  d.Addr = addr;
  return d;
}

// Skins made for a test, the real list put back after it. The real list is loaded first: a
// later first load (MakeUI's) would otherwise replace the test's skins, and the list put back
// would be the bare default.
struct SkinList {
  // This initializer runs before the constructor's body, so the list is saved before SetSkins
  // replaces it. Swapping the two steps would save the test's own skins.
  std::vector<theme::SkinPals> saved = Loaded();
  explicit SkinList(std::vector<theme::SkinPals> skins) { theme::SetSkins(std::move(skins)); }
  static std::vector<theme::SkinPals> Loaded() {
    skin::LoadSkins();
    return theme::Skins();
  }
  ~SkinList() { theme::SetSkins(saved); }
};
// A side that is not asked for stays null, which makes a skin of one appearance: MadeSkin("night",
// false, true, ...) has dark and no light.
theme::SkinPals MadeSkin(const std::string& id, bool light, bool dark, const std::string& accent) {
  theme::SkinPals s;
  s.id = id;
  if (light) s.light = std::make_shared<theme::Pal>(theme::PaperLight());
  if (dark) s.dark = std::make_shared<theme::Pal>(theme::PaperDark());
  s.accent = accent;
  return s;
}

// ---- appearance rules ----

TEST(TvLookRules, SwatchesSelectionAndNames) {
  i18n::Set("en");
  // Six presets are listed for every skin. A seventh entry comes first when the skin's accent is a
  // valid colour that is no preset, so "#C0FFEE" gives 7 and "ink", itself a preset, gives 6.
  struct Case {
    std::string skinAccent;
    size_t count;
    std::string first;
  };
  for (const Case& c : std::vector<Case>{{"#DDFB4C", 6, "#DDFB4C"},
                                         {"#ddfb4c", 6, "#DDFB4C"},   // a preset in other letters
                                         {"ink", 6, "#DDFB4C"},
                                         {"#12345", 6, "#DDFB4C"},     // not a valid accent
                                         {"#C0FFEE", 7, "#C0FFEE"}}) {
    auto sw = tvSwatches(c.skinAccent);
    EXPECT_EQ(sw.size(), c.count) << c.skinAccent;
    EXPECT_EQ(sw.front().hex, c.first) << c.skinAccent;
    if (c.count == 7) {
      EXPECT_EQ(sw.front().name, "The skin's own");
    }
  }
  auto sw = tvSwatches("#C0FFEE");
  // The skin's own colour takes index 0 and moves the presets up by one, so ink, the last of them,
  // is at 6 here and would be at 5 in the list of six. Letter case does not matter in the match.
  EXPECT_EQ(tvSwatchSelected(sw, "#c0ffee"), 0);
  EXPECT_EQ(tvSwatchSelected(sw, "INK"), 6);
  // A custom colour that is neither a preset nor the skin's own: nothing checked.
  EXPECT_EQ(tvSwatchSelected(sw, "#010203"), -1);
  // The first index is the focused dot and the second the selected one. A focused dot wins: (1, 6)
  // gives "Lime" although 6 is ink. Without focus the selected name shows, and with neither the
  // word is "Custom".
  EXPECT_EQ(tvSwatchName(sw, -1, -1), "Custom");
  EXPECT_EQ(tvSwatchName(sw, 2, -1), "Indigo");
  EXPECT_EQ(tvSwatchName(sw, -1, 6), "Ink");
  EXPECT_EQ(tvSwatchName(sw, 1, 6), "Lime");
  i18n::Set("zh");
  EXPECT_EQ(tvSwatchName(tvSwatches("ink"), -1, -1), "自定");
  i18n::Set("en");
}

TEST(TvLookRules, LooksSkinsAndColours) {
  EXPECT_EQ(tvLookIndex("system"), 0);
  EXPECT_EQ(tvLookIndex("light"), 1);
  EXPECT_EQ(tvLookIndex("dark"), 2);
  // An unknown or empty appearance falls back to index 0, the same as "system".
  EXPECT_EQ(tvLookIndex("sepia"), 0);
  EXPECT_EQ(tvLookIndex(""), 0);

  // "both" stands first on purpose: the lookup of the unknown id "gone" below is answered with it.
  SkinList list({MadeSkin("both", true, true, "#FF6A3D"), MadeSkin("night", false, true, "#C0FFEE"),
                 MadeSkin("day", true, false, "ink")});
  EXPECT_EQ(tvSkinFixed(tvSkinByID("both")), "");
  EXPECT_EQ(tvSkinFixed(tvSkinByID("night")), "dark");
  EXPECT_EQ(tvSkinFixed(tvSkinByID("day")), "light");
  EXPECT_EQ(tvSkinByID("gone").id, "both");

  settings::Settings s = settings::Defaults();
  s.Accent = "#4B3BF5";
  // Picking a skin also replaces the accent with that skin's own, so the "#4B3BF5" set just above
  // is lost.
  tvSkinPick(s, "night");
  EXPECT_EQ(s.Skin, "night");
  EXPECT_EQ(s.Accent, "#C0FFEE");

  // The miniature's palette: dark in a dark window when the skin has one; a light-only skin
  // stays light in any window.
  EXPECT_TRUE(tvPreviewPal(tvSkinByID("both"), true).dark);
  EXPECT_FALSE(tvPreviewPal(tvSkinByID("both"), false).dark);
  EXPECT_FALSE(tvPreviewPal(tvSkinByID("day"), true).dark);
  // The reverse of the light-only case: a dark-only skin stays dark although the window is light.
  EXPECT_TRUE(tvPreviewPal(tvSkinByID("night"), false).dark);

  // The ink dot: the window's ink with a paper mark, whatever the skin.
  theme::Pal p = theme::PaperDark();
  // "ink" is a word and not a colour value, so its dot is taken from the palette passed in and
  // changes with the window.
  auto [dot, mark] = tvSwatchColors(p, "ink");
  EXPECT_EQ(dot, p.ink);
  EXPECT_EQ(mark, p.paper);
}

// ---- nearby rules ----

TEST(TvNearRules, RowFacesAndWords) {
  i18n::Set("en");
  nearby::Device a = Dev("a1", "Living room", "tv", "192.168.1.5:7901");
  // "plan9" is a kind with no name of its own, so the row's status falls back to "Zorel".
  nearby::Device b = Dev("b2", "Study", "plan9", "192.168.1.6:7901");
  auto idle = tvNearRowFace(a, "", false);
  EXPECT_EQ(idle.status, "Android TV · 192.168.1.5:7901");
  EXPECT_EQ(idle.action, "Send");
  EXPECT_EQ(idle.label, "Living room · Send configuration");
  EXPECT_FALSE(idle.other);
  EXPECT_EQ(tvNearRowFace(b, "", false).status, "Zorel · 192.168.1.6:7901");
  // The second argument is the id a send is going to and the third says that a send is running.
  // With "a1", the row of a1 becomes the target and offers Cancel, while the row of b2 is held but
  // keeps the word "Send".
  auto target = tvNearRowFace(a, "a1", true);
  EXPECT_TRUE(target.target);
  EXPECT_EQ(target.status, "Sent, waiting for them to confirm · OK cancels");
  EXPECT_EQ(target.action, "Cancel");
  EXPECT_EQ(target.label, "Living room · Cancel");
  auto other = tvNearRowFace(b, "a1", true);
  EXPECT_TRUE(other.other);
  EXPECT_EQ(other.action, "Send");
  // A send to a device that gave no id: every row waits.
  EXPECT_TRUE(tvNearRowFace(a, "", true).other);

  EXPECT_EQ(tvNearEmptyText(true), "Searching…");
  EXPECT_EQ(tvNearSearchText(true), "Searching…");
  EXPECT_EQ(tvNearSearchText(false), "Search again");
  i18n::Set("zh");
  EXPECT_EQ(tvNearEmptyText(true), "正在搜索…");
  EXPECT_EQ(tvNearSearchText(true), "搜索中…");
  i18n::Set("en");

  // The sources are tried in order: the typed name with its spaces trimmed, the name read earlier,
  // then the host name without ".local" or ".lan". When nothing is left, as with ".local" alone,
  // the name is "Zorel".
  EXPECT_EQ(tvNearName("  Den  ", "read", "box.local"), "Den");
  EXPECT_EQ(tvNearName("", "Read name", "box.local"), "Read name");
  EXPECT_EQ(tvNearName("", "", "box.local"), "box");
  EXPECT_EQ(tvNearName("", "", "box.lan"), "box");
  EXPECT_EQ(tvNearName("", "", ".local"), "Zorel");
}

TEST(TvNearRules, LinkAddressAndOfferLines) {
  EXPECT_EQ(nearbyLinkAddr("https://zorel.app/s#192.168.1.9:7901"), "192.168.1.9:7901");
  EXPECT_EQ(nearbyLinkAddr("zorel://send#10.0.0.2:7901"), "10.0.0.2:7901");
  // Not a LAN address, port 0, or no link at all: the text itself.
  EXPECT_EQ(nearbyLinkAddr("https://zorel.app/s#8.8.8.8:7901"), "https://zorel.app/s#8.8.8.8:7901");
  EXPECT_EQ(nearbyLinkAddr("https://zorel.app/s#192.168.1.9:0"), "https://zorel.app/s#192.168.1.9:0");
  EXPECT_EQ(nearbyLinkAddr("hello"), "hello");

  nearby::Summary s;
  s.Providers = {"a", "b", "c"};
  // New counts those among the three providers that this device lacks, which gives "3 · 2 new to
  // you". At 0 the second half is dropped and the line is just "3".
  s.New = 2;
  s.Rules = 12;
  s.RuleSets = 1;
  i18n::Set("en");
  auto lines = tvAskLines(s);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (tvAskLine{"Subscriptions", "3 · 2 new to you"}));
  EXPECT_EQ(lines[1].value, "12");
  EXPECT_EQ(lines[2].value, "1");
  EXPECT_EQ(lines[3].value, "DNS, sniffing, looks…");
  i18n::Set("zh");
  EXPECT_EQ(tvAskLines(s)[0].value, "3 个 · 2 个你没有");
  EXPECT_EQ(tvAskLines(s)[1].value, "12 条");
  s.New = 0;
  EXPECT_EQ(tvAskLines(s)[0].value, "3 个");
  i18n::Set("en");
  EXPECT_EQ(tvAskLines(s)[0].value, "3");

  // The way the offer came adds the words: "qr" says the sender scanned the code, "list" leaves
  // that out. "fridge" is an unknown kind and is shown as "Zorel".
  EXPECT_EQ(tvAskFromLine("mac", "qr"), "macOS · scanned your code and wants to send you its configuration");
  EXPECT_EQ(tvAskFromLine("fridge", "list"), "Zorel · wants to send you its configuration");
  // The dialog's choice is called "compatible" in its key, but the answer that goes out is
  // "merge". "overwrite" is the same word on both sides.
  EXPECT_EQ(tvAskAccept("compatible"), "merge");
  EXPECT_EQ(tvAskAccept("overwrite"), "overwrite");
}

// ---- the appearance block ----

TEST(TvLookBlock, SkinAndAccentChoicesWriteOnce) {
  Fake f;
  auto ui = MakeUI(f.actions());
  const auto& skins = theme::Skins();
  ASSERT_GE(skins.size(), 2u);
  // The loop below has no break, so other ends as the last skin that is not the current one. Two
  // skins at least are needed for it to be filled, which the assertion above ensures.
  std::string cur = tvSkinByID(ui->shownSettings().Skin).id, other;
  for (const auto& s : skins)
    if (s.id != cur) other = s.id;
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvLookBlock(*ui, p, parent); });
  EXPECT_EQ(Named(host.get(), "tv-skin:").size(), static_cast<qsizetype>(skins.size()));
  auto* curCard = Btn(host.get(), "tv-skin:" + cur);
  ASSERT_NE(curCard, nullptr);
  EXPECT_TRUE(Chosen(curCard));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(curCard)->role(), QAccessible::RadioButton);
  // The current skin's card does nothing.
  curCard->click();
  Settle();
  // Read after Settle, so that a write started by the click has had a chance to show up.
  EXPECT_EQ(f.written(), 0);
  EXPECT_TRUE(Chosen(curCard));
  auto* card = Btn(host.get(), "tv-skin:" + other);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(Chosen(card));
  card->click();
  // The write may finish on another thread, so the test waits for the count before it reads the
  // saved settings.
  ASSERT_TRUE(WaitUntil([&] { return f.written() == 1; }));
  EXPECT_EQ(f.saved().Skin, other);
  // One write carries both fields, since the count is still 1 here: the new skin and the accent
  // that belongs to it.
  EXPECT_EQ(f.saved().Accent, tvSkinByID(other).accent);

  // Accent dots: the selected one does nothing, another writes its value once.
  host.reset();
  // The block is built anew, and the expected selection below is worked out from shownSettings
  // too, so the test does not depend on which skin was picked before.
  host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvLookBlock(*ui, p, parent); });
  std::string accent = ui->shownSettings().Accent;
  auto sw = tvSwatches(tvSkinByID(ui->shownSettings().Skin).accent);
  int sel = tvSwatchSelected(sw, accent);
  ASSERT_GE(sel, 0);
  // Dot names hold the colour in small letters while the swatch list has capitals: "#DDFB4C" is
  // found as "tv-accent:#ddfb4c". The cast to unsigned char is needed because tolower is undefined
  // for negative values.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  auto* selDot = Btn(host.get(), "tv-accent:" + lower(sw[sel].hex));
  ASSERT_NE(selDot, nullptr);
  EXPECT_TRUE(Chosen(selDot));
  selDot->click();
  Settle();
  EXPECT_EQ(f.written(), 1);
  auto* ink = Btn(host.get(), "tv-accent:ink");
  ASSERT_NE(ink, nullptr);
  // Were ink already the selected dot, the click would rightly write nothing and the wait for a
  // second write would fail for the wrong reason.
  ASSERT_NE(sw[sel].hex, "ink");
  ink->click();
  ASSERT_TRUE(WaitUntil([&] { return f.written() == 2; }));
  EXPECT_EQ(f.saved().Accent, "ink");
}

// The skin strip on the settings tab as the shell shows it: it spans the page from edge to edge,
// its first card stands in the page's column (8 under the heading, 12 above the next row), the
// cards scroll on under the page's edges, the focused card's shadow shows in the page's side
// padding, and the rows it lies under keep their clicks.
TEST(TvLookBlock, SkinStripRunsOutToThePageEdges) {
  tvNearInstall();
  std::vector<theme::SkinPals> many;
  // Eight cards are more than a 720-pixel page can show, so the strip has to scroll. Skin "s0" is
  // the current one and stands first.
  for (int i = 0; i < 8; i++) many.push_back(MadeSkin("s" + std::to_string(i), true, true, "#FF6A3D"));
  SkinList list(many);
  Fake f;
  auto ui = MakeUI(f.actions(), "en", false, [](settings::Settings& s) { s.Skin = "s0"; });
  QWidget* page = nullptr;
  auto host = Host(
      *ui,
      [&](const theme::Pal& p, QWidget* parent) {
        // The inner lambda takes the UI pointer and the palette by value, so it does not lean on
        // the parameters of the outer lambda, which returns first.
        UI* u = ui.get();
        page = tvPage(parent, "tv-settings", [u, p](QWidget* panel, QVBoxLayout* column) {
          tvAddReaching(column, tvSettings(*u, p, panel));
          column->addStretch(1);
        });
        return page;
      },
      720, 720, QMargins());
  ASSERT_NE(page, nullptr);
  // The page fills the screen, as in the shell.
  auto* hl = static_cast<QBoxLayout*>(host->layout());
  // Takes the stretch away from the spacer Host added last and gives it to the page, so the page
  // gets the full height. The cast holds because Host installs a QVBoxLayout.
  hl->setStretch(hl->count() - 1, 0);
  hl->setStretchFactor(page, 1);
  Settle();
  QWidget* inner = static_cast<QScrollArea*>(page)->widget();
  auto* area = host->findChild<QScrollArea*>("tv-skins");
  auto* look = host->findChild<QWidget*>("tv-look");
  ASSERT_TRUE(inner && area && look);
  // Measures in the coordinates of the page's scrolled content, so vertical scrolling does not
  // change the numbers. Scrolling the strip sideways still moves its cards in them.
  auto at = [&](QWidget* w) { return QRect(w->mapTo(inner, QPoint(0, 0)), w->size()); };

  // Edge to edge; the cards in the page's column, as the rows above it are.
  EXPECT_EQ(at(area->viewport()).left(), 0);
  EXPECT_EQ(at(area->viewport()).right(), inner->rect().right());
  QWidget* first = Btn(host.get(), "tv-skin:s0");
  QWidget* last = Btn(host.get(), "tv-skin:s7");
  QWidget* phone = host->findChild<QWidget*>("tv-set-phone");
  ASSERT_TRUE(first && last && phone);
  EXPECT_EQ(at(first).left(), kTvPageSide);
  EXPECT_EQ(at(first).left(), at(phone).left());
  controls::Text* heading = nullptr;
  for (auto* w : look->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == "Appearance") heading = t;
  QWidget* looks = host->findChild<QWidget*>("tv-looks");
  ASSERT_TRUE(heading && looks);
  // QRect's bottom() is the last row inside the rectangle, hence the + 1. A heading with top 0 and
  // height 30 has bottom 29, so a card at 38 is 8 below it.
  EXPECT_EQ(at(first).top() - (at(heading).bottom() + 1), 8);
  EXPECT_EQ(at(looks).top() - (at(first).bottom() + 1), 12);

  // The light and dark choices lie over the strip's room below the cards: a press there is theirs.
  auto* dark = Btn(host.get(), "tv-look:dark");
  ASSERT_NE(dark, nullptr);
  // The overlap has to exist for the hit test to mean anything: the dark choice must start above
  // the strip's lower edge. The point tested lies 3 pixels inside the choice, within the shared
  // area.
  ASSERT_TRUE(at(dark).top() < at(area).bottom());
  QPoint onTop = dark->mapTo(host.get(), QPoint(dark->width() / 2, 3));
  QWidget* hit = host->childAt(onTop);
  // childAt returns the deepest widget at the point, so a label inside the button counts as a hit
  // on the button.
  EXPECT_TRUE(hit == dark || dark->isAncestorOf(hit)) << (hit ? hit->objectName().toStdString() : "nothing");
  hit = host->childAt(first->mapTo(host.get(), first->rect().center()));
  EXPECT_TRUE(hit == first || first->isAncestorOf(hit)) << (hit ? hit->objectName().toStdString() : "nothing");

  // The focused first card's shadow shows in the page's padding beside it.
  kit::FocusOn(first);
  Settle();
  ASSERT_TRUE(first->hasFocus());
  QImage shot = host->grab().toImage();
  // The reference colour comes from the same picture, near the screen's edge at the card's height.
  // The shadow then only has to be darker than it, whatever the palette's exact colours are.
  QColor paper = shot.pixelColor(2, first->mapTo(host.get(), first->rect().center()).y());
  QPoint beside = first->mapTo(host.get(), QPoint(-8, first->height() / 2));
  QPoint below = first->mapTo(host.get(), QPoint(first->width() / 2, first->height() + 8));
  EXPECT_LT(shot.pixelColor(beside).lightness(), paper.lightness());
  EXPECT_LT(shot.pixelColor(below).lightness(), paper.lightness());

  // The last card scrolls into the column; the first goes on under the page's left edge.
  kit::FocusOn(last);
  Settle();
  ASSERT_TRUE(last->hasFocus());
  // Both sides are inclusive right edges, so no correction by one is needed.
  EXPECT_EQ(at(last).right(), inner->rect().right() - kTvPageSide);
  EXPECT_LT(at(first).right(), 0);
}

TEST(TvLookBlock, WordChoicesIgnoreTheChosenOne) {
  Fake f;
  // "sepia" is none of the three appearances and is shown as System. A click on System must then
  // write nothing, since it is already the one shown as chosen.
  auto ui = MakeUI(f.actions(), "en", false, [](settings::Settings& s) { s.Appearance = "sepia"; });
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvLookBlock(*ui, p, parent); });
  // An appearance outside the three shows "System" chosen.
  auto* sys = Btn(host.get(), "tv-look:system");
  ASSERT_NE(sys, nullptr);
  EXPECT_TRUE(Chosen(sys));
  sys->click();
  Settle();
  EXPECT_EQ(f.written(), 0);
  auto* dark = Btn(host.get(), "tv-look:dark");
  ASSERT_NE(dark, nullptr);
  dark->click();
  ASSERT_TRUE(WaitUntil([&] { return f.written() == 1; }));
  EXPECT_EQ(f.saved().Appearance, "dark");

  auto* standard = Btn(host.get(), "tv-text:standard");
  auto* large = Btn(host.get(), "tv-text:large");
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(large, nullptr);
  // The settings start from the defaults, where the standard size is the chosen one, so the count
  // stays at 1 from the write above.
  standard->click();
  Settle();
  EXPECT_EQ(f.written(), 1);
  large->click();
  ASSERT_TRUE(WaitUntil([&] { return f.written() == 2; }));
  EXPECT_TRUE(f.saved().LargeText);
}

TEST(TvLookBlock, OneAppearanceSkinsAndTheColourName) {
  SkinList list({MadeSkin("night", false, true, "#C0FFEE"), MadeSkin("both", true, true, "#FF6A3D")});
  Fake f;
  // The accent "#010203" is neither a preset nor the skin's "#C0FFEE", so no dot may be checked
  // and the name line reads "Custom".
  auto ui = MakeUI(f.actions(), "en", true, [](settings::Settings& s) {
    s.Skin = "night";
    s.Accent = "#010203";
  });
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvLookBlock(*ui, p, parent); });
  EXPECT_TRUE(Shows(host.get(), "This skin is dark only"));
  // With a dark-only skin there is nothing to choose between, so the choice is replaced by the
  // sentence checked above.
  EXPECT_EQ(Btn(host.get(), "tv-look:dark"), nullptr);
  // The skin's own accent is no preset: it comes first.
  QStringList dots = Named(host.get(), "tv-accent:");
  // Six presets and the skin's own colour.
  ASSERT_EQ(dots.size(), 7);
  EXPECT_NE(Btn(host.get(), "tv-accent:#c0ffee"), nullptr);
  for (const QString& d : dots) EXPECT_FALSE(Chosen(Btn(host.get(), d.toStdString()))) << d.toStdString();
  auto* name = host->findChild<controls::Text*>("tv-accent-name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Custom");
  // The focused dot's name, then the selected one's again when the focus leaves the row.
  auto* teal = Btn(host.get(), "tv-accent:#14b8a6");
  ASSERT_NE(teal, nullptr);
  // Focus alone changes the name, with no press: the focused dot comes before the selected one.
  // After clearFocus neither exists, and "Custom" returns.
  teal->setFocus();
  Settle();
  EXPECT_EQ(name->text(), "Teal");
  teal->clearFocus();
  Settle();
  EXPECT_EQ(name->text(), "Custom");
}

// ---- the nearby block ----

TEST(TvNearBlock, RowsForNoneOneAndSeveral) {
  auto ui = MakeUI(nullptr);
  auto& n = setwin::NearOf(*ui);
  // Marks the first search as done, so building the block starts none and the test can set the
  // found devices by hand.
  n.searched = true;
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  struct Case {
    std::vector<nearby::Device> found;
    bool noneShown;
  };
  // The cases run one after another on the same block. The last one is empty again, so the three
  // rows must go and the note must come back.
  for (const Case& c : std::vector<Case>{
           {{}, true},
           {{Dev("a", "Den")}, false},
           {{Dev("a", "Den"), Dev("b", "Kitchen", "mac", "192.168.1.30:7901"), Dev("c", "Attic", "ios")}, false},
           {{}, true}}) {
    n.found.Set(setwin::Found{c.found});
    Settle();
    QStringList rows = Named(host.get(), "tv-near:");
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(c.found.size()));
    for (size_t i = 0; i < c.found.size(); ++i) EXPECT_EQ(rows[static_cast<qsizetype>(i)].toStdString(), "tv-near:" + c.found[i].ID);
    auto* none = host->findChild<QWidget*>("tv-near-none");
    ASSERT_NE(none, nullptr);
    // The note's widget exists in every case and is hidden while there are rows, so its visibility
    // is checked and not its presence.
    EXPECT_EQ(none->isVisibleTo(host.get()), c.noneShown);
    if (c.noneShown) {
      EXPECT_TRUE(Shows(host.get(), "None found. The other device needs Zorel open, on the same network."));
    }
  }
  n.found.Set(setwin::Found{{Dev("a", "Den"), Dev("b", "Kitchen", "mac", "192.168.1.30:7901")}});
  Settle();
  auto* kitchen = Btn(host.get(), "tv-near:b");
  ASSERT_NE(kitchen, nullptr);
  EXPECT_EQ(kitchen->accessibleName(), "Kitchen · Send configuration");
  EXPECT_TRUE(Shows(host.get(), "macOS · 192.168.1.30:7901"));
  // A search that finds the same devices keeps the rows; one gone takes its row.
  n.found.Set(setwin::Found{{Dev("a", "Den"), Dev("b", "Kitchen", "mac", "192.168.1.30:7901")}});
  Settle();
  // The pointer is compared, not the text: the same row object must survive a new list with equal
  // contents, so a focus on it is not lost when a search repeats.
  EXPECT_EQ(Btn(host.get(), "tv-near:b"), kitchen);
  n.found.Set(setwin::Found{{Dev("b", "Kitchen", "mac", "192.168.1.30:7901")}});
  Settle();
  EXPECT_EQ(Btn(host.get(), "tv-near:a"), nullptr);
  // Kitchen moves from second to first place and still keeps its row, because rows are matched by
  // device and not by position.
  EXPECT_EQ(Btn(host.get(), "tv-near:b"), kitchen);
  EXPECT_TRUE(Shows(host.get(), "This TV's name"));
}

// A name longer than the page is cut with "…" inside its row; the rows stay as wide as the page.
TEST(TvNearBlock, LongNamesAreCutNotWidened) {
  auto ui = MakeUI(nullptr);
  auto& n = setwin::NearOf(*ui);
  n.searched = true;
  std::string longName;
  // Forty repeats make a name far wider than the 1280-pixel host.
  for (int i = 0; i < 40; ++i) longName += "很长的名字 ";
  n.found.Set(setwin::Found{{Dev("a", longName, "tv")}});
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  auto* row = Btn(host.get(), "tv-near:a");
  ASSERT_NE(row, nullptr);
  EXPECT_LE(row->width(), 1280 - 80);
  bool cut = false;
  // The start of the text picks out the name label, so an elided status or action would not pass
  // for it.
  for (auto* t : row->findChildren<controls::Text*>()) cut = cut || (t->text().startsWith("很长") && t->elided());
  EXPECT_TRUE(cut);
  // What a screen reader gets is the whole name; the cut affects the drawing alone.
  EXPECT_EQ(row->accessibleName().toStdString(), longName + " · Send configuration");
}

TEST(TvNearBlock, SearchesOnceAndIgnoresOKWhileSearching) {
  Fake f;
  // Set before the block is built, because building it starts the first search on its own when
  // none has been made.
  f.releaseBrowse = false;
  f.devices = {Dev("a", "Den")};
  auto ui = MakeUI(f.actions());
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  ASSERT_TRUE(WaitUntil([&] { return f.browses.load() == 1; }));
  auto* search = Btn(host.get(), "tv-near-search");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->accessibleName(), "Searching…");
  EXPECT_TRUE(Shows(host.get(), "Searching…"));
  search->click();
  Settle();
  // A second build of the block (a new visit to the tab) starts nothing either.
  auto again = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  again.reset();
  f.releaseBrowse = true;
  ASSERT_TRUE(WaitUntil([&] { return !setwin::NearOf(*ui).searching.Peek(); }));
  Settle();
  EXPECT_EQ(f.browses.load(), 1);
  EXPECT_EQ(search->accessibleName(), "Search again");
  EXPECT_NE(Btn(host.get(), "tv-near:a"), nullptr);
  // The flag is still true, so this second search returns at once and leaves nothing running.
  search->click();
  ASSERT_TRUE(WaitUntil([&] { return f.browses.load() == 2; }));
}

TEST(TvNearBlock, SendingWaitsCancelsAndHoldsTheOtherRows) {
  Fake f;
  auto ui = MakeUI(f.actions());
  auto& n = setwin::NearOf(*ui);
  n.searched = true;
  n.found.Set(setwin::Found{{Dev("a", "Den"), Dev("b", "Kitchen")}});
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  auto* a = Btn(host.get(), "tv-near:a");
  auto* b = Btn(host.get(), "tv-near:b");
  ASSERT_TRUE(a && b);
  a->click();
  ASSERT_TRUE(WaitUntil([&] { return f.sends.load() == 1; }));
  Settle();
  EXPECT_EQ(a->accessibleName(), "Den · Cancel");
  auto texts = testing::Texts(a);
  EXPECT_TRUE(texts.contains("Sent, waiting for them to confirm · OK cancels")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("Cancel"));
  EXPECT_EQ(b->accessibleName(), "Kitchen · Send configuration");
  // Each row has an action label of this name, so the search is limited to the row in question.
  auto* bAction = b->findChild<controls::Text*>("tv-near-action");
  ASSERT_NE(bAction, nullptr);
  // Worked out the same way as in Host, so the colours can be compared exactly: faint while the
  // row is held, ink2 when it can send.
  theme::Pal p = tvLook(LookPal(*ui, host.get()));
  EXPECT_EQ(bAction->color(), p.faint);
  b->click();
  Settle();
  // The press on a held row neither starts a second send nor disturbs the first.
  EXPECT_EQ(f.sends.load(), 1);
  // OK on the waiting row cancels, without a toast.
  a->click();
  // The sending signal holds a name while a send runs and is empty after it. Fake's send ends with
  // an error here, and the empty toasts show that a cancel is not reported as a failure.
  ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
  Settle();
  EXPECT_TRUE(ui->toasts.Peek().empty());
  EXPECT_EQ(a->accessibleName(), "Den · Send configuration");
  EXPECT_EQ(bAction->color(), p.ink2);
}

// A send started outside the TV rows (All settings › Nearby, a typed address) is still its
// device's: that row waits and cancels, the others hold.
TEST(TvNearBlock, SendStartedElsewhereMarksItsDevicesRow) {
  Fake f;
  auto actions = f.actions();
  // An address typed by hand carries no device id. The answer to the hello supplies "b", which is
  // how the Kitchen row can be found as the target.
  actions->nearbyHello = [](const std::string&) -> Result<nearby::Device> { return Dev("b", "Kitchen", "mac", ""); };
  auto ui = MakeUI(actions);
  auto& n = setwin::NearOf(*ui);
  n.searched = true;
  n.found.Set(setwin::Found{{Dev("a", "Den"), Dev("b", "Kitchen", "mac", "192.168.1.30:7901")}});
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  auto* a = Btn(host.get(), "tv-near:a");
  auto* b = Btn(host.get(), "tv-near:b");
  ASSERT_TRUE(a && b);
  auto* aAction = a->findChild<controls::Text*>("tv-near-action");
  ASSERT_NE(aAction, nullptr);
  theme::Pal p = tvLook(LookPal(*ui, host.get()));
  struct Case {
    const char* how;
    std::function<void()> start;
  };
  for (const Case& c : std::vector<Case>{
           {"the settings' device list", [&] { ui->nearbySendTo("list", Dev("b", "Kitchen", "mac", "192.168.1.30:7901"), ""); }},
           {"a typed address", [&] { setwin::NearbySendAddr(*ui, "192.168.1.30"); }}}) {
    SCOPED_TRACE(c.how);
    // The counter runs on through both cases, so each waits for one more than it found: 0 to 1,
    // then 1 to 2.
    const int before = f.sends.load();
    c.start();
    ASSERT_TRUE(WaitUntil([&] { return f.sends.load() == before + 1; }));
    Settle();
    EXPECT_EQ(b->accessibleName(), "Kitchen · Cancel");
    EXPECT_TRUE(testing::Texts(b).contains("Sent, waiting for them to confirm · OK cancels"));
    EXPECT_EQ(a->accessibleName(), "Den · Send configuration");
    EXPECT_EQ(aAction->color(), p.faint);
    if (before == 0) Keep(Grab(host.get(), 1280, 720), "tv_nearby_sent_elsewhere_en");
    // The row cancels a send it did not start, because what matters is the device the send goes
    // to.
    b->click();
    ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
    Settle();
    EXPECT_TRUE(ui->toasts.Peek().empty());
    EXPECT_EQ(b->accessibleName(), "Kitchen · Send configuration");
    EXPECT_EQ(aAction->color(), p.ink2);
  }
  // Two starts and two cancelling presses make two sends: no press on the waiting row began
  // another.
  EXPECT_EQ(f.sends.load(), 2);
}

// A row that sent once is not the target of a later send to another device of the same name:
// it holds while that send runs, and OK on it leaves that send alone.
TEST(TvNearBlock, AnEndedSendLeavesItsRow) {
  Fake f;
  auto ui = MakeUI(f.actions());
  auto& n = setwin::NearOf(*ui);
  n.searched = true;
  n.found.Set(setwin::Found{{Dev("x", "Living room", "tv", "192.168.1.5:7901"), Dev("z", "Den")}});
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
  auto* x = Btn(host.get(), "tv-near:x");
  ASSERT_NE(x, nullptr);
  x->click();
  ASSERT_TRUE(WaitUntil([&] { return f.sends.load() == 1; }));
  // Ended through the UI and not through the row, so the row has to notice by itself that its send
  // is over.
  ui->near.cancel();
  ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
  Settle();

  // The new target has the same name but another id and address, and it has no row in the list.
  // Matching by name would wrongly mark x as the target.
  ui->nearbySendTo("list", Dev("y", "Living room", "tv", "192.168.1.9:7901"), "");
  ASSERT_TRUE(WaitUntil([&] { return f.sends.load() == 2; }));
  Settle();
  EXPECT_EQ(x->accessibleName(), "Living room · Send configuration");
  EXPECT_FALSE(testing::Texts(x).contains("Sent, waiting for them to confirm · OK cancels"));
  auto* xAction = x->findChild<controls::Text*>("tv-near-action");
  ASSERT_NE(xAction, nullptr);
  EXPECT_EQ(xAction->color(), tvLook(LookPal(*ui, host.get())).faint);
  x->click();
  Settle();
  // The signal holds just the name, which is the same for both devices, so the unchanged send
  // count and the running send together show that the press did nothing.
  EXPECT_EQ(ui->near.sending.Peek(), "Living room");
  EXPECT_EQ(f.sends.load(), 2);
  // Fake's send runs until it is cancelled, so it is ended here and waited for before the test's
  // objects go away.
  ui->near.cancel();
  ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
}

// ---- the dialogs ----

TEST(TvNearCode, OpensFromItsRowAndClosesBackToIt) {
  auto ui = MakeUI(nullptr);
  setwin::NearOf(*ui).searched = true;
  // The block with the row and the dialog share one host, because the focus has to go from the row
  // to the dialog and back.
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->addWidget(tvNearby(*ui, p, w));
    l->addWidget(tvNearbyCode(*ui, p, w));
    return w;
  });
  auto& s = tvs(*ui);
  EXPECT_EQ(host->findChild<QWidget*>("tv-near-code-box"), nullptr);
  auto* row = Btn(host.get(), "tv-near-code");
  ASSERT_NE(row, nullptr);
  row->click();
  Settle();
  EXPECT_TRUE(s.nearCode.Peek());
  // The key of the row that opened the dialog is what closing it uses to send the focus back.
  EXPECT_EQ(s.nearFrom, "tv-near-code");
  ASSERT_NE(host->findChild<QWidget*>("tv-near-code-box"), nullptr);
  EXPECT_NE(host->findChild<QWidget*>("tv-near-code-box-scrim"), nullptr);
  // Without a LAN: a white box, the warning, and the Close button focused.
  EXPECT_TRUE(Shows(host.get(), "Not on a local network"));
  // The explanation runs over several lines, each 1.45 times its size apart.
  controls::Text* say = nullptr;
  for (auto* w : host->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text().startsWith("Scan with a phone that has Zorel")) say = t;
  ASSERT_NE(say, nullptr);
  {
    QFont f = say->font();
    // pixelSize is not positive when the font was set in points, so points are converted at 96 per
    // inch: 18 pt is 24 px. The step is then 24 * 1.45 = 34.8, rounded to 35, and two lines must
    // be exactly 70 high.
    double px = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
    int step = static_cast<int>(std::lround(px * 1.45));
    int lines = static_cast<int>(std::lround(static_cast<double>(say->height()) / step));
    EXPECT_GE(lines, 2);
    EXPECT_EQ(say->height(), lines * step) << "font " << px << " px, " << lines << " lines";
  }
  auto* close = Btn(host.get(), "tv-near-close");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->hasFocus());
  close->click();
  Settle();
  EXPECT_FALSE(s.nearCode.Peek());
  EXPECT_EQ(host->findChild<QWidget*>("tv-near-code-box"), nullptr);
  // Either the row has the focus already or its key is still waiting in refocus; both mean that
  // the focus is on its way back.
  EXPECT_TRUE(row->hasFocus() || s.refocus == "tv-near-code");
  // Back closes it the same way.
  row->click();
  Settle();
  ASSERT_TRUE(s.nearCode.Peek());
  Back(host.get());
  EXPECT_FALSE(s.nearCode.Peek());
  EXPECT_TRUE(row->hasFocus() || s.refocus == "tv-near-code");
}

TEST(TvNearCode, ShowsTheAddressOfTheLink) {
  auto a = std::make_shared<Actions>();
  // One repeated letter, so that any part of the key drawn as text would be found by the search
  // for "kkkk" below.
  std::string key(43, 'k');
  a->nearbyLink = [key] { return nearby::MakeLink("192.168.1.9:7901", key); };
  auto ui = MakeUI(a);
  // Set before the view is built, so the dialog is open from the start and no row is needed.
  tvs(*ui).nearCode.Set(true);
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyCode(*ui, p, parent); });
  // The address appears once the link has been obtained, which may be after the first layout, so
  // the test waits for its chip.
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QWidget*>("tv-near-addr") != nullptr; }));
  // The address alone: the link's key stays in the code.
  QStringList chip = testing::Texts(host->findChild<QWidget*>("tv-near-addr"));
  EXPECT_TRUE(chip.contains("192.168.1.9:7901")) << chip.join("|").toStdString();
  EXPECT_FALSE(testing::Texts(host.get()).join("|").contains("kkkk"));
  EXPECT_FALSE(Shows(host.get(), "Not on a local network"));
  auto* qr = host->findChild<QWidget*>("tv-near-qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->accessibleName(), "QR code");
  // The code fills the box inside its 12-px padding: 236 by 236.
  EXPECT_EQ(static_cast<controls::QrSquare*>(qr)->codeRect(), QRect(12, 12, 236, 236));
  Keep(Grab(host.get(), 1280, 720), "tv_near_code_link_en_light");
  // The texts stand centred beside the code, not at its top.
  auto* texts = host->findChild<QWidget*>("tv-near-texts");
  ASSERT_NE(texts, nullptr);
  QRect q(qr->mapTo(host.get(), QPoint(0, 0)), qr->size());
  QRect t(texts->mapTo(host.get(), QPoint(0, 0)), texts->size());
  // Guards the next check: texts as tall as the code would have the same centre even if they were
  // placed at the top.
  EXPECT_LT(t.height(), q.height() - 20) << "the texts are shorter than the code";
  EXPECT_NEAR(t.center().y(), q.center().y(), 1);
  tvs(*ui).nearCode.Set(false);
}

// An offer with fixed contents, which other tests compare with drawn text: three providers of
// which two are new, and the code 482913. It is not attached to a UI until nearbyOffer is called
// with it.
std::shared_ptr<app::NearbyAsk> Offer(const std::string& name, const std::string& via = "list") {
  auto ask = std::make_shared<app::NearbyAsk>();
  ask->from = Dev("f1", name, "mac", "192.168.1.44:7901");
  ask->via = via;
  ask->sum.Providers = {"a", "b", "c"};
  ask->sum.New = 2;
  ask->sum.Rules = 14;
  ask->sum.RuleSets = 2;
  ask->code = "482913";
  return ask;
}

// Reads the answer an offer got, or nothing if it got none. The probe itself counts as an answer
// when it is the first, so this can be asked once per offer and only at the end.
std::optional<std::string> Answered(app::NearbyAsk& a) {
  // An answer already given refuses the probe; the wait then returns it at once.
  if (a.answer("probe")) return std::nullopt;
  return a.wait(Context::Background());
}

TEST(TvNearAsk, EachAnswerOnceAndTheDialogCloses) {
  // act does the presses in the dialog and want is the answer the sender would get. Leaving with
  // Back must count as a refusal and not leave the offer open.
  struct Case {
    std::string name;
    std::function<void(QWidget* host, UI& ui)> act;
    std::string want;
  };
  std::vector<Case> cases{
      {"accept merges", [](QWidget* h, UI&) { Btn(h, "tv-near-yes")->click(); }, "merge"},
      {"overwrite then accept",
       [](QWidget* h, UI&) {
         // Choosing a mode gives no answer by itself; the accept button sends the mode chosen at
         // that moment.
         Btn(h, "tv-near-mode:overwrite")->click();
         Settle();
         Btn(h, "tv-near-yes")->click();
       },
       "overwrite"},
      {"decline", [](QWidget* h, UI&) { Btn(h, "tv-near-no")->click(); }, "reject"},
      {"back declines", [](QWidget* h, UI&) { Back(h); }, "reject"},
  };
  for (const Case& c : cases) {
    auto ui = MakeUI(nullptr);
    auto ask = Offer("Den");
    // Offered before the host is built, so the dialog is there in the first layout and the opening
    // focus can be checked.
    ui->nearbyOffer(ask);
    Settle();
    auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyAsk(*ui, p, parent); });
    ASSERT_NE(host->findChild<QWidget*>("tv-near-ask"), nullptr) << c.name;
    EXPECT_NE(host->findChild<QWidget*>("tv-near-ask-scrim"), nullptr) << c.name;
    // Merge is chosen when it opens, and the focus starts on Decline.
    auto* merge = Btn(host.get(), "tv-near-mode:compatible");
    ASSERT_NE(merge, nullptr);
    EXPECT_TRUE(Chosen(merge));
    EXPECT_FALSE(Chosen(Btn(host.get(), "tv-near-mode:overwrite")));
    EXPECT_TRUE(Btn(host.get(), "tv-near-no")->hasFocus()) << c.name;
    auto* yes = Btn(host.get(), "tv-near-yes");
    c.act(host.get(), *ui);
    Settle();
    // Both must go: the signal that holds the offer and the dialog drawn from it.
    EXPECT_EQ(ui->near.ask.Peek(), nullptr) << c.name;
    EXPECT_EQ(host->findChild<QWidget*>("tv-near-ask"), nullptr) << c.name;
    // A second press finds no offer: the first answer stands.
    (void)yes;
    // Sent after the dialog has closed, so it must change nothing. In the merge and reject rows a
    // late "overwrite" that got through would show in the comparison below.
    tvNearAnswer(*ui, "overwrite");
    EXPECT_EQ(Answered(*ask), std::optional<std::string>(c.want)) << c.name;
  }
}

// Decline holds the focus when the offer opens but stands out of the Tab order: Tab and
// Shift+Tab pass it by; the remote's arrows still reach it.
TEST(TvNearAsk, TabPassesDeclineByTheArrowsDoNot) {
  auto ui = MakeUI(nullptr);
  ui->nearbyOffer(Offer("Den"));
  Settle();
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyAsk(*ui, p, parent); });
  // Host does not add arrow-key movement by itself, and the last step of this test needs it.
  kit::SpatialFocus(host.get());
  auto* no = Btn(host.get(), "tv-near-no");
  auto* yes = Btn(host.get(), "tv-near-yes");
  auto* overwrite = Btn(host.get(), "tv-near-mode:overwrite");
  ASSERT_TRUE(no && yes && overwrite);
  ASSERT_TRUE(WaitUntil([&] { return no->hasFocus(); }));
  auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
  // A failed ASSERT_NE returns from this lambda alone, which is why the lambda has no result. The
  // key is sent to whatever holds the focus at that moment.
  auto press = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &e);
    Settle();
  };
  // The walk starts from a mode choice, because both directions have to cross the place where
  // Decline stands: Tab must land on accept, and the way back on the same choice.
  overwrite->setFocus(Qt::OtherFocusReason);
  Settle();
  press(Qt::Key_Tab);
  EXPECT_EQ(focused(), "tv-near-yes");
  // Qt reports Shift+Tab as its own key, Backtab, with the Shift modifier set.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), "tv-near-mode:overwrite");
  yes->setFocus(Qt::OtherFocusReason);
  Settle();
  press(Qt::Key_Left);
  EXPECT_EQ(focused(), "tv-near-no");
  // Answered so that the offer does not stay open when the test ends.
  ui->nearbyAnswer("reject");
  Settle();
}

TEST(TvNearAsk, SaysWhoAndWhat) {
  for (std::string via : {"qr", "list"}) {
    auto ui = MakeUI(nullptr);
    ui->nearbyOffer(Offer("Den", via));
    Settle();
    auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyAsk(*ui, p, parent); });
    EXPECT_TRUE(Shows(host.get(), "Den"));
    EXPECT_TRUE(Shows(host.get(), "192.168.1.44:7901"));
    // The expected sentence is made by the same function as the dialog's; its exact wording is
    // pinned down in the LinkAddressAndOfferLines test. Here it has to follow the way the offer
    // came.
    EXPECT_TRUE(Shows(host.get(), QString::fromStdString(tvAskFromLine("mac", via)))) << via;
    EXPECT_TRUE(Shows(host.get(), "3 · 2 new to you"));
    EXPECT_TRUE(Shows(host.get(), "Check that the other screen shows 482913"));
    ui->nearbyAnswer("reject");
    Settle();
  }
}

// The sender's name (title size) and its address (small) stand on one baseline: the lowest
// inked rows of "Den" and of the digits, neither of which reaches below the baseline, agree.
TEST(TvNearAsk, NameAndAddressShareTheirBaseline) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large text" : "normal text");
    auto ui = MakeUI(nullptr, "en", false, [&](settings::Settings& s) { s.LargeText = large; });
    ui->nearbyOffer(Offer("Den"));
    Settle();
    auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyAsk(*ui, p, parent); });
    auto* name = host->findChild<QWidget*>("tv-near-from");
    auto* addr = host->findChild<QWidget*>("tv-near-from-addr");
    ASSERT_TRUE(name && addr);
    // Finds the lowest row with mostly opaque pixels and returns it in host coordinates. The
    // scaling turns image rows into widget rows when a screen has more than one pixel per unit:
    // row 40 of a 60-row picture of a 30-high label becomes 20. If nothing is drawn, last stays at
    // -1 and the check below reports it.
    auto inkBottom = [&](QWidget* w) {
      QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
      int last = -1;
      for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++)
          if (qAlpha(img.pixel(x, y)) > 128) last = y;
      EXPECT_GE(last, 0) << w->objectName().toStdString();
      return w->mapTo(host.get(), QPoint(0, 0)).y() + last * w->height() / std::max(1, img.height());
    };
    // One pixel of difference is allowed, since the two sizes round their glyphs separately.
    EXPECT_LE(std::abs(inkBottom(name) - inkBottom(addr)), 1);
    ui->nearbyAnswer("reject");
    Settle();
  }
}

// ---- renders ----

TEST(TvNearRenders, LookNearbyAndOffer) {
  // Four of the eight combinations, chosen so that each language appears light and dark, and each
  // look with normal and large text.
  struct Case {
    std::string lang;
    bool dark, large;
  };
  for (const Case& c : std::vector<Case>{{"en", false, false}, {"zh", true, false}, {"zh", false, true}, {"en", true, true}}) {
    // Makes the names of the images distinct, for example "zh_light_large", so no case overwrites
    // another's picture.
    std::string tag = c.lang + (c.dark ? "_dark" : "_light") + (c.large ? "_large" : "");
    auto ui = MakeUI(nullptr, c.lang, c.dark, [&](settings::Settings& s) { s.LargeText = c.large; });
    {
      // Each host lives in a block of its own and is gone before the next view is built on the
      // same UI.
      auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvLookBlock(*ui, p, parent); });
      Keep(Grab(host.get(), 1280, 720), "tv_look_" + tag);
    }
    auto& n = setwin::NearOf(*ui);
    n.searched = true;
    // A very long name, a right-to-left name and a short one in the same list show cutting,
    // direction and alignment together.
    n.found.Set(setwin::Found{{Dev("a", "客厅里那台很长很长很长的名字的电视机 · 我家的第二台 Android TV 盒子真的很长很长很长很长很长很长很长很长", "tv"),
                               Dev("b", "מחשב העבודה של דנה", "windows", "192.168.1.31:7901"), Dev("c", "Study", "linux")}});
    {
      auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
      Keep(Grab(host.get(), 1280, 720), "tv_nearby_" + tag);
    }
    n.found.Set(setwin::Found{});
    {
      auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
      Keep(Grab(host.get(), 1280, 720), "tv_nearby_none_" + tag);
    }
    // The dark cases take the right-to-left sender from the list and the light ones the long name
    // by code, so both forms of the sentence are drawn.
    auto ask = Offer(c.dark ? "מחשב העבודה של דנה" : "书房里那台很长很长很长很长的名字的电脑 · 工作用的 MacBook Pro 十六寸", c.dark ? "list" : "qr");
    ui->nearbyOffer(ask);
    Settle();
    {
      auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyAsk(*ui, p, parent); });
      Keep(Grab(host.get(), 1280, 720), "tv_near_ask_" + tag);
    }
    // The offer is closed before the code dialog is opened, so the two do not stand open on one
    // UI.
    ui->nearbyAnswer("reject");
    tvs(*ui).nearCode.Set(true);
    {
      auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearbyCode(*ui, p, parent); });
      Keep(Grab(host.get(), 1280, 720), "tv_near_code_" + tag);
    }
    tvs(*ui).nearCode.Set(false);
    Settle();
  }
  i18n::Set("en");
}

TEST(TvNearRenders, SearchingSendingAndOneAppearance) {
  for (std::string lang : {"en", "zh"}) {
    // Chinese is drawn dark and English light, which covers both looks in two passes.
    bool dark = lang == "zh";
    Fake f;
    // Holds the search that the block starts on being built, so that the searching state can be
    // drawn.
    f.releaseBrowse = false;
    auto ui = MakeUI(f.actions(), lang, dark);
    {
      auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return tvNearby(*ui, p, parent); });
      ASSERT_TRUE(WaitUntil([&] { return f.browses.load() == 1; }));
      Settle();
      Keep(Grab(host.get(), 1280, 720), "tv_nearby_searching_" + lang);
      // Filled before the flag is released. The waiting search reads the list only after it has
      // seen the flag, so it returns these two devices and not the empty list.
      f.devices = {Dev("a", "מחשב העבודה של דנה", "windows"), Dev("b", "书房", "mac", "192.168.1.40:7901")};
      f.releaseBrowse = true;
      // The row's appearance shows that the search has ended and its result has reached the block,
      // so the row can be pressed.
      ASSERT_TRUE(WaitUntil([&] { return Btn(host.get(), "tv-near:a") != nullptr; }));
      Btn(host.get(), "tv-near:a")->click();
      ASSERT_TRUE(WaitUntil([&] { return f.sends.load() == 1; }));
      Settle();
      Keep(Grab(host.get(), 1280, 720), "tv_nearby_sending_" + lang);
      // Cancelled inside the block, while the host, the UI and Fake are all alive to see the send
      // end.
      ui->near.cancel();
      ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
    }
    // Made before the second UI, so that UI and its view see the two test skins; the real list
    // returns at the end of each pass.
    SkinList list({MadeSkin("night", false, true, "#C0FFEE"), MadeSkin("both", true, true, "#FF6A3D")});
    auto ui2 = MakeUI(nullptr, lang, true, [](settings::Settings& s) {
      s.Skin = "night";
      s.Accent = "#010203";
    });
    auto host = Host(*ui2, [&](const theme::Pal& p, QWidget* parent) { return tvLookBlock(*ui2, p, parent); });
    Keep(Grab(host.get(), 1280, 720), "tv_look_darkonly_" + lang);
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// In the TV program the window shows the TV offer dialog, and no desktop dialog of a send
// under way (the device's row says it).
TEST(TvNearWindow, ShowsTheTvOfferDialogAndNoSendingBar) {
  tvNearInstall();
  Fake f;
  auto ui = MakeUI(f.actions());
  // The body is built in a bare host and not in a real window, so the width it lays itself out by
  // is given by hand.
  ui->winW.Set(1280);
  auto host = Host(*ui, [&](const theme::Pal& p, QWidget* parent) { return WindowBody(*ui, p, parent); });
  // Here the offer comes after the body is built, unlike in the dialog tests, so the window has to
  // bring up the dialog by itself.
  ui->nearbyOffer(Offer("Den"));
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QWidget*>("tv-near-ask") != nullptr; }));
  EXPECT_EQ(host->findChild<QWidget*>("nearby-ask"), nullptr);
  ui->nearbyAnswer("reject");
  Settle();
  ui->nearbySendTo("list", Dev("a", "Den"), "");
  ASSERT_TRUE(WaitUntil([&] { return f.sends.load() == 1; }));
  Settle();
  // Checked once the send is running and events have settled, so the bar's absence is not just a
  // matter of looking too early.
  EXPECT_EQ(host->findChild<QWidget*>("nearby-sending"), nullptr);
  // The send would otherwise keep running in Fake, so it is ended and waited for while the host
  // and the UI still exist.
  ui->near.cancel();
  ASSERT_TRUE(WaitUntil([&] { return ui->near.sending.Peek().empty(); }));
}

}  // namespace
}  // namespace zorel::ui
