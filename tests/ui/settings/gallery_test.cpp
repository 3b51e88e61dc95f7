/*
 * Tests the skin gallery in two layers: its rule functions called directly, then the settings pane
 * and the gallery dialog driven by clicks against a loopback HTTPS server. In the second layer a
 * test publishes packs, signs an index that lists them, and waits for texts and named widgets to
 * appear. GalleryStoreHook is what brings the test's store into the window code. The state behind
 * SkinGallery() outlives a single test, so the fixture resets it before each one and closes the
 * dialog afterwards.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>

#include "skingallery/check.h"
#include "skingallery/gallery_support.h"
#include "skingallery/schema.h"
#include "ui/settings/gallery.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

using skingallery::Entry;
using skingallery::Finding;
using skingallery::Findings;
using testing::Grab;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::WaitUntil;

// The fill matters: a new QImage holds uninitialized memory, while one even colour gives the same
// picture on each run and compresses to a small file even at thousands of pixels a side.
std::string Png(int w, int h, QImage::Format f = QImage::Format_RGB32) {
  QImage img(w, h, f);
  img.fill(0);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

TEST(GalleryRules, ErrorTextsRemovalTextsAndCardWords) {
  i18n::Set("en");
  struct ErrCase {
    Error e;
    Findings f;
    std::string want;
  };
  // The error's kind picks the sentence, whatever its message says. With findings the first one is
  // shown and the rest are counted: three give "a: x (and 2 more)". An empty path drops the "path:
  // " prefix, and an error with neither kind nor findings shows just the first line of its
  // message.
  std::vector<ErrCase> errs = {
      {skingallery::ErrUnsigned(), {}, "The gallery's signature doesn't match; it may have been tampered with, and was not used"},
      {Error("frost: zip digest", 0, skingallery::kMismatch), {}, "The download doesn't match what the gallery lists"},
      {Error("paper is built in", 0, skingallery::kBuiltin), {}, "A built-in skin can't be removed"},
      {Error("frost: checks", 0, skingallery::kFindings), {{"img/a.png", "too large"}}, "img/a.png: too large"},
      {Error("frost: checks", 0, skingallery::kFindings), {{"", "no skin.json"}}, "no skin.json"},
      {Error("frost: checks", 0, skingallery::kFindings), {{"a", "x"}, {"b", "y"}, {"c", "z"}}, "a: x (and 2 more)"},
      {Error("connect: refused\nsecond line"), {}, "connect: refused"},
  };
  for (const auto& c : errs) EXPECT_EQ(SkinErrText(c.e, c.f), c.want) << c.e.message();
  // The version appears only in the text for a skin that has a built-in one to go back to; the
  // plain removal text leaves it out.
  EXPECT_EQ(RemoveText(false, "Frost", "1.2.0"), "“Frost” is deleted from this computer; you can download it again from the gallery");
  EXPECT_EQ(RemoveText(true, "Paper", "1.2.0"), "Deletes the downloaded “Paper” 1.2.0 and goes back to the built-in one");

  struct CardCase {
    const char* what;
    CardFacts f;
    std::string entry;
    CardWord want;
  };
  // A running job wins over what is installed, and a downloaded copy wins over the built-in one.
  // Versions are compared by order, not just for equality: 2.0.0 here against 1.0.0 in the gallery
  // stays Downloaded, so no step back is offered. An update that this app can't install reads
  // NeedsNewer instead of Update.
  std::vector<CardCase> cards = {
      {"downloading", {.busy = "install"}, "1.0.0", CardWord::Downloading},
      {"removing", {.busy = "remove", .has = true, .version = "1.0.0"}, "1.0.0", CardWord::Removing},
      {"built in, not newer", {.builtin = true}, "1.0.0", CardWord::BuiltIn},
      {"built in, newer", {.builtin = true, .builtinNewer = true}, "1.1.0", CardWord::Download},
      {"built in, downloaded", {.has = true, .version = "1.1.0", .builtin = true, .builtinNewer = false}, "1.1.0", CardWord::Downloaded},
      {"installed same", {.has = true, .version = "1.0.0"}, "1.0.0", CardWord::Downloaded},
      {"installed newer here", {.has = true, .version = "2.0.0"}, "1.0.0", CardWord::Downloaded},
      {"update", {.has = true, .version = "1.0.0"}, "1.1.0", CardWord::Update},
      {"needs a newer Zorel", {.has = true, .version = "1.0.0", .installable = false}, "1.1.0", CardWord::NeedsNewer},
      {"new", {}, "1.0.0", CardWord::Download},
  };
  for (const auto& c : cards) EXPECT_EQ(CardWordOf(c.f, c.entry), c.want) << c.what;
}

TEST(GalleryRules, ConfirmationFetchGenerationsAndTheGuard) {
  i18n::Set("en");
  GalleryState s;
  // Remove on A, then on B: only B waits; A's timer leaves B in place, B's clears it.
  int a = AskRemove(s, "a");
  int b = AskRemove(s, "b");
  ConfirmExpired(s, a);
  EXPECT_EQ(s.confirm, "b");
  ConfirmExpired(s, b);
  EXPECT_EQ(s.confirm, "");
  // A fetch answering after a newer one started changes nothing; the newer one lands.
  int g1 = FetchStarted(s);
  int g2 = FetchStarted(s);
  // False means the answer was dropped as stale. Loading has to stay on, because the fetch
  // numbered g2 is still out.
  EXPECT_FALSE(FetchAnswered(s, g1, skingallery::Index{}));
  EXPECT_TRUE(s.loading);
  EXPECT_FALSE(s.idx);
  skingallery::Index idx;
  idx.Packs.push_back(Entry{.ID = "frost"});
  EXPECT_TRUE(FetchAnswered(s, g2, idx));
  EXPECT_FALSE(s.loading);
  ASSERT_TRUE(s.idx);
  // A failed fetch keeps the last index and says why.
  int g3 = FetchStarted(s);
  // True says that the answer belonged to the current fetch, not that the fetch succeeded; the
  // failure itself goes into s.err.
  EXPECT_TRUE(FetchAnswered(s, g3, Fail(skingallery::ErrUnsigned())));
  EXPECT_EQ(s.idx->Packs.size(), 1u);
  EXPECT_EQ(s.err, "The gallery's signature doesn't match; it may have been tampered with, and was not used");
  // The guard gives up on a fetch still waiting, and the late answer is dropped.
  int g4 = FetchStarted(s);
  // The number before g4 plays the guard timer of an earlier fetch, which must not cut off the one
  // now waiting.
  EXPECT_FALSE(GuardFired(s, g4 - 1));
  EXPECT_TRUE(GuardFired(s, g4));
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(s.err, "The gallery didn't answer; press Refresh to try again");
  // The guard was given this same number, so giving up has to retire the generation as well as
  // clear loading; otherwise the late index would still land after the user was told that nothing
  // answered.
  EXPECT_FALSE(FetchAnswered(s, g4, idx));
  // Nothing is loading any more, so even the current number gives the guard nothing to end.
  EXPECT_FALSE(GuardFired(s, s.loadGen));
}

TEST(GalleryRules, PreviewsAreRefusedFromTheirHeaderAndDecodedToTheCard) {
  // 5,600 px a side: refused before a pixel is decoded (the whole picture would take 125 MB).
  std::string huge = Png(5600, 5600, QImage::Format_Mono);
  // At one bit a pixel the raw picture is 5600 / 8 × 5600 = 3.92 MB, and the PNG stays below 4
  // MiB. The refusal below therefore comes from the side length, not from a heavy file.
  ASSERT_LT(huge.size(), 4u << 20);
  auto r = DecodePreview(huge, QSize(186, 118), 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "5600x5600 is larger than 2048 px a side");
  // A large picture is decoded at the card's size times the pixel ratio, covering it.
  auto big = DecodePreview(Png(2000, 1000), QSize(186, 118), 1);
  ASSERT_TRUE(big) << big.error().message();
  // Covering takes the larger of the two scales: 186 / 2000 = 0.093 and 118 / 1000 = 0.118, so the
  // picture becomes about 236 x 118 and the width overhangs the card. At a pixel ratio of 2 the
  // height doubles to 236.
  EXPECT_EQ(big->height(), 118);
  EXPECT_GE(big->width(), 186);
  auto twice = DecodePreview(Png(2000, 1000), QSize(186, 118), 2);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->height(), 236);
  // A small one stays as it is; bytes that are no picture are refused.
  auto small = DecodePreview(Png(100, 60), QSize(186, 118), 1);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), QSize(100, 60));
  EXPECT_FALSE(DecodePreview("not a picture at all", QSize(186, 118), 1));
}

// Makes a pack's skin.json out of the built-in paper skin by replacing the first match of its id,
// version and name. Each searched text is 7 characters with its quotes. If one is missing from the
// source file, find gives npos and replace throws. The new values go in unescaped, so they must
// hold no quote or backslash.
std::string PaperJSON(const std::string& id, const std::string& version) {
  std::string s = zorel::testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) + "/skins/paper/skin.json");
  s.replace(s.find("\"paper\""), 7, "\"" + id + "\"");
  s.replace(s.find("\"1.0.0\""), 7, "\"" + version + "\"");
  s.replace(s.find("\"Paper\""), 7, "\"" + id + "\"");
  return s;
}

const std::string kSVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><circle cx=\"2\" cy=\"2\" r=\"1\"/></svg>";

// Accepts each registration and keeps nothing, so a download can succeed here without leaving a
// skin registered for later tests.
struct NoRegistry : skingallery::Registry {
  Status Register(const std::string&) override { return Ok(); }
  void Unregister(const std::string&) override {}
};

// A loopback HTTPS gallery signed with a key of the test, and a store reading it.
class GalleryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    key = std::make_unique<zorel::testing::GalleryKey>(tmp / "key");
    gallery = std::make_unique<zorel::testing::Gallery>(tmp);
    // Without a key or certificate the store stays null, so each test has to begin with
    // NEED_GALLERY before it touches the fixture.
    if (!key->ok() || !gallery->ok()) return;
    store = std::make_shared<skingallery::Store>();
    store->Dir = tmp / "data/skins";
    store->IndexURL = gallery->URL("/skins/index.json");
    store->PublicKey = key->Public();
    store->AppVersion = "1.0.0";
    // Built with the loopback server's own certificate, for the HTTPS connection. PublicKey is a
    // separate check, on the signature of the index.
    store->client = std::make_shared<skingallery::CurlClient>(gallery->cert());
    auto schema = skingallery::CompileSchema(skingallery::skinSchema());
    ASSERT_TRUE(schema);
    store->schema = *schema;
    store->Engine = skingallery::engineChecker;
    store->registry = std::make_shared<NoRegistry>();
    // The lambda holds its own reference, so the store lives at least until TearDown puts another
    // hook in place.
    GalleryStoreHook() = [s = store] { return s; };
    SkinGallery().open.Set(false);
    SkinGallery().st.Set(GalleryState{});
    SkinGallery().packs.reset();
    SkinGallery().asked.clear();
  }
  // The dialog is closed and its events are handled first, while the hook still gives the test's
  // store; only then does the default lookup come back.
  void TearDown() override {
    SkinGallery().open.Set(false);
    Settle();
    GalleryStoreHook() = [] { return skingallery::skinStoreFor(nullptr); };
  }

  // Zips a two-file pack, puts it on the server and returns its index entry. The hashes are taken
  // from the very bytes served, so the entry matches the download. The pack isn't listed until the
  // caller passes the entry to Index.
  Json Publish(const std::string& id, const std::string& version, const std::string& minApp = "") {
    std::vector<zorel::testing::ZipEntry> entries = {{"skin.json", PaperJSON(id, version)}, {"img/dot.svg", kSVG}};
    std::string zip = zorel::testing::MakeZip(tmp / (id + version + ".zip"), entries);
    std::string path = "packs/" + id + "-" + version + ".zip";
    gallery->Put("/skins/" + path, zip);
    Json files = Json::object();
    for (const auto& f : entries) files[f.name] = skingallery::sha(f.data);
    Json j = {{"id", id},       {"version", version},  {"names", {{"zh", id + " 雪"}, {"en", id}}},
              {"zip", path},    {"zipSha256", skingallery::sha(zip)},
              {"zipSize", 0},   {"files", files},      {"accent", "#6fa8dc"},
              {"notes", {{"en", "Cold blues for long nights, with a note long enough to wrap onto a second line"}}},
              {"tags", {"blue", "calm"}}};
    if (!minApp.empty()) j["minApp"] = minApp;
    return j;
  }
  // The signature covers the exact bytes served. With tamper set, it is made over the text plus
  // one space: the index is still well-formed JSON and the signature is a real one, so only the
  // comparison of the two can refuse it.
  void Index(const Json& packs, bool tamper = false) {
    std::string index = Json{{"format", 1}, {"packs", packs}}.dump(2);
    gallery->Put("/skins/index.json", index);
    gallery->Put("/skins/index.json.sig", key->Sign(tamper ? index + " " : index));
  }
  // The dialog is looked up among the top-level windows, not under the pane. Hidden ones are
  // passed over, so null means that none is open, which the tests wait for after closing.
  QDialog* Dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "skin-gallery-dialog" && d->isVisible()) return d;
    return nullptr;
  }

  // Declared first and so destroyed last: the key, the server and the store are gone before their
  // directory is.
  zorel::testing::TempDir tmp;
  std::unique_ptr<zorel::testing::GalleryKey> key;
  std::unique_ptr<zorel::testing::Gallery> gallery;
  std::shared_ptr<skingallery::Store> store;
};

// A macro, not a function, because FAIL and GTEST_SKIP return from the function they stand in, and
// that has to be the test body. On CI the missing key is a failure, so the run can't pass by
// skipping.
#define NEED_GALLERY()                                                               \
  do {                                                                               \
    if (!key->ok() || !gallery->ok()) {                                              \
      if (::zorel::testing::OnCI()) FAIL() << "openssl could not make a key";        \
      GTEST_SKIP() << "openssl could not make a key or certificate";                 \
    }                                                                                \
  } while (0)

TEST_F(GalleryWindow, DownloadUpdateRemoveWithConfirmationAndATamperedIndex) {
  NEED_GALLERY();
  Json frost = Publish("frost", "1.0.0");
  Json later = Publish("dusk", "1.0.0", "9.0.0");
  Index(Json::array({frost, later}));
  fx::Store settingsStore;
  auto ui = fx::MakeUI(settingsStore.actions());
  StateOf(*ui).section.Set("look");
  auto host = fx::Pane(*ui);
  EXPECT_TRUE(Shows(host.get(), "No skins downloaded yet. Pick one from the gallery, or load your own from a folder."));
  host->findChild<QAbstractButton*>("gallery-open")->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->findChild<QWidget*>("gallery-frost"); }, std::chrono::seconds(15)));
  QDialog* d = Dialog();
  // The "dusk" entry asks for 9.0.0 while the store's AppVersion is 1.0.0.
  EXPECT_TRUE(Shows(d, "Needs Zorel 9.0.0"));
  Keep(Grab(d, 700, 560), "gallery-dialog-en-light");
  // Two quick presses download once.
  auto* get = d->findChild<QAbstractButton*>("gallery-get-frost");
  ASSERT_TRUE(get);
  get->click();
  get->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Downloaded “frost” 1.0.0"); }, std::chrono::seconds(15)));
  ASSERT_TRUE(WaitUntil([&] { return Shows(d, "Downloaded") && host->findChild<QWidget*>("installed-frost"); }));
  // Counted at the server, since the texts in the window would look the same after two downloads.
  EXPECT_EQ(gallery->hits["/skins/packs/frost-1.0.0.zip"], 1);
  // A newer version in the index: the row offers the update once the index is read again.
  Index(Json::array({Publish("frost", "1.1.0"), later}));
  d->findChild<QAbstractButton*>("gallery-refresh")->click();
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QAbstractButton*>("update-frost") != nullptr; }, std::chrono::seconds(15)));
  host->findChild<QAbstractButton*>("update-frost")->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Downloaded “frost” 1.1.0"); }, std::chrono::seconds(15)));
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QAbstractButton*>("update-frost") == nullptr && Shows(host.get(), "v1.1.0"); }));
  // Remove asks first; Cancel keeps it, Confirm removes it.
  d->findChild<QAbstractButton*>("gallery-remove-frost")->click();
  Settle();
  EXPECT_TRUE(Shows(d, "“frost” is deleted from this computer; you can download it again from the gallery"));
  // Remove was pressed in the dialog, yet the pane's row asks too: both read the one confirm
  // field, so Cancel in the pane also ends the question in the dialog.
  ASSERT_TRUE(host->findChild<QAbstractButton*>("remove-frost-cancel"));
  host->findChild<QAbstractButton*>("remove-frost-cancel")->click();
  Settle();
  EXPECT_EQ(SkinGallery().st.Peek().confirm, "");
  host->findChild<QAbstractButton*>("remove-frost")->click();
  Settle();
  host->findChild<QAbstractButton*>("remove-frost-confirm")->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Removed “frost”"); }));
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QWidget*>("installed-frost") == nullptr; }));
  EXPECT_TRUE(d->findChild<QAbstractButton*>("gallery-get-frost"));
  // An index whose signature doesn't match is not used.
  Index(Json::array({frost}), true);
  d->findChild<QAbstractButton*>("gallery-refresh")->click();
  ASSERT_TRUE(WaitUntil([&] {
    return Shows(d, "Couldn't read the gallery: The gallery's signature doesn't match; it may have been tampered with, and was not used");
  }, std::chrono::seconds(15)));
  Keep(Grab(d, 700, 300), "gallery-dialog-unsigned-en-light");
  d->findChild<QAbstractButton*>("gallery-close")->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() == nullptr; }));
}

TEST_F(GalleryWindow, TwelveCardsWithPreviewsAndAnOversizedOneInBothThemes) {
  NEED_GALLERY();
  gallery->Put("/skins/previews/ok.png", Png(400, 254));
  gallery->Put("/skins/previews/huge.png", Png(5600, 5600, QImage::Format_Mono));
  Json packs = Json::array();
  for (int i = 0; i < 12; ++i) {
    Json j = Publish(i == 1 ? "夜色很长很长的名字的皮肤" : "skin" + std::to_string(i), "1.0." + std::to_string(i));
    // Card names such as "gallery-skin11" are built from the id, so the entry published under a
    // long Chinese id gets a plain one back. For the other entries this writes the same value
    // again.
    j["id"] = "skin" + std::to_string(i);
    if (i == 1) j["names"] = {{"en", "A very long skin name that does not fit on the card"}, {"zh", "夜色很长很长的名字的皮肤"}};
    if (i % 3 == 0) j["previews"] = {{"app-light", "previews/ok.png"}, {"app-dark", "previews/ok.png"}};
    if (i == 4) j["previews"] = {{"card-light", "previews/huge.png"}};
    if (i == 5) j["dark"] = true;
    packs.push_back(j);
  }
  Index(packs);
  for (bool dark : {false, true}) {
    // Drops the pictures decoded in the pass before; together with clearing the asked addresses
    // below, this makes the second pass fetch them again.
    SkinGallery().st.Set(GalleryState{});
    fx::Store settingsStore;
    auto ui = fx::MakeUI(settingsStore.actions(), dark ? "zh" : "en", dark);
    StateOf(*ui).section.Set("look");
    auto host = fx::Pane(*ui);
    host->findChild<QAbstractButton*>("gallery-open")->click();
    ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->findChild<QWidget*>("gallery-skin11"); }, std::chrono::seconds(15)));
    // One, not four: cards 0, 3, 6 and 9 share a single address, and the oversized picture is
    // refused and not stored.
    ASSERT_TRUE(WaitUntil([&] { return SkinGallery().st.Peek().previews.size() == 1; }, std::chrono::seconds(15)));
    Settle();
    int shown = 0;
    for (QWidget* w : Dialog()->findChildren<QWidget*>())
      if (w->property("hasImage").toBool()) ++shown;
    EXPECT_EQ(shown, 4);  // the oversized one keeps its placeholder
    // Once per address and pass (the test forgets the asked addresses between passes).
    EXPECT_EQ(gallery->hits["/skins/previews/huge.png"], dark ? 2 : 1);
    EXPECT_EQ(gallery->hits["/skins/previews/ok.png"], dark ? 2 : 1);
    Keep(Grab(Dialog(), 700, 560), std::string("gallery-dialog-12-") + (dark ? "zh-dark" : "en-light"));
    SkinGallery().open.Set(false);
    ASSERT_TRUE(WaitUntil([&] { return Dialog() == nullptr; }));
    SkinGallery().asked.clear();
  }
  // The dark pass switched the language to Chinese, and later tests compare English texts.
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::setwin
