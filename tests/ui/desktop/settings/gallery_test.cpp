/*
 * Checks the skin gallery in two layers. The GalleryRules tests call plain functions on a
 * GalleryState, fact structs or picture bytes, with no window. The GalleryWindow tests serve
 * signed packs from a loopback HTTPS server: Publish puts a zip there and returns its index entry,
 * Index signs the list, and a store set through GalleryStoreHook reads it for the dialog and the
 * settings pane. Both views share the process-wide SkinGallery() state, so SetUp resets it, and
 * the tests wait on its fields or on the texts shown.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <set>

#include <QScrollArea>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QTimer>

#include "base/files.h"
#include "skingallery/check.h"
#include "skingallery/link.h"
#include "skingallery/gallery_support.h"
#include "skingallery/schema.h"
#include "ui/desktop/settings/gallery.h"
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

// Encodes a picture whose pixels are all 0, which PNG packs very small; the format sets the bit
// depth, so Format_Mono gives a huge picture in few bytes.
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
  // The kind of error picks the text and its message is ignored, except for an error without a
  // code, which shows its first line only. For kFindings the first finding speaks: a path is put
  // before the text, an empty path leaves the text alone, and three findings give "a: x (and 2
  // more)".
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
  EXPECT_EQ(RemoveText(false, "Frost", "1.2.0"), "“Frost” is deleted from this computer; you can download it again from the gallery");
  // With true a built-in skin lies under the download, so removing goes back to it and the version
  // is named; with false nothing is left on this computer and the version doesn't appear.
  EXPECT_EQ(RemoveText(true, "Paper", "1.2.0"), "Deletes the downloaded “Paper” 1.2.0 and goes back to the built-in one");

  struct CardCase {
    const char* what;
    CardFacts f;
    std::string entry;
    CardWord want;
  };
  // A running job comes first, whatever is installed. After that versions are compared as older or
  // newer, not just as different: 2.0.0 here against 1.0.0 in the gallery reads Downloaded, while
  // 1.0.0 against 1.1.0 reads Update. An update that this program is too old for reads NeedsNewer
  // in place of Update. Fields left out keep their defaults, and installable must default to true
  // for the last case to read Download.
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

// Removal questions and fetches both hand out a number when they start, and whoever finishes later
// must show that number: an outdated one changes nothing. The steps share one state, so their
// order matters.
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
  EXPECT_TRUE(FetchAnswered(s, g3, Fail(skingallery::ErrUnsigned())));
  EXPECT_EQ(s.idx->Packs.size(), 1u);
  EXPECT_EQ(s.err, "The gallery's signature doesn't match; it may have been tampered with, and was not used");
  // The guard gives up on a fetch still waiting, and the late answer is dropped.
  int g4 = FetchStarted(s);
  EXPECT_FALSE(GuardFired(s, g4 - 1));
  EXPECT_TRUE(GuardFired(s, g4));
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(s.err, "The gallery didn't answer; press Refresh to try again");
  EXPECT_FALSE(FetchAnswered(s, g4, idx));
  // Even the current number does nothing now, because no fetch is loading any more.
  EXPECT_FALSE(GuardFired(s, s.loadGen));
}

// LinkActOf picks the one action a link's view offers. A skin that is usable and not older than
// the gallery's gives Using or Use, and only after that does installable count: with 1.0.0 on both
// sides and installable false the answer is Use, not NeedsNewer. A download that isn't usable
// gives Get even when the versions match.
TEST(GalleryRules, ASkinLinkOffersWhatFitsTheLinkedSkin) {
  struct Case {
    const char* what;
    LinkFacts f;
    std::string entry;
    LinkAct want;
  };
  std::vector<Case> cases = {
      {"downloading wins over everything", {.busy = "install", .has = true, .version = "1.0.0", .on = true}, "1.0.0", LinkAct::Downloading},
      {"in use and current", {.has = true, .version = "1.0.0", .on = true, .usable = true}, "1.0.0", LinkAct::Using},
      {"in use, a newer one in the gallery", {.has = true, .version = "1.0.0", .on = true, .usable = true}, "1.1.0", LinkAct::Get},
      {"built in and in use", {.on = true, .builtin = true, .usable = true}, "1.0.0", LinkAct::Using},
      {"built in, not in use", {.builtin = true, .usable = true}, "1.0.0", LinkAct::Use},
      {"built in, the gallery's is newer", {.builtin = true, .builtinNewer = true, .usable = true}, "2.0.0", LinkAct::Get},
      {"downloaded, not in use", {.has = true, .version = "1.2.0", .usable = true}, "1.2.0", LinkAct::Use},
      {"downloaded but not drawable here", {.has = true, .version = "1.2.0"}, "1.2.0", LinkAct::Get},
      {"needs a newer Zorel", {.installable = false}, "1.0.0", LinkAct::NeedsNewer},
      {"current beats needing a newer Zorel", {.has = true, .version = "1.0.0", .usable = true, .installable = false}, "1.0.0", LinkAct::Use},
      {"new", {}, "1.0.0", LinkAct::Get},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkActOf(c.f, c.entry), c.want) << c.what;

  skingallery::Index idx;
  // frost is listed twice with another skin between, and the lookup must give 2.0.0, not the first
  // match.
  idx.Packs = {Entry{.ID = "frost", .Version = "1.0.0"}, Entry{.ID = "dusk", .Version = "1.0.0"}, Entry{.ID = "frost", .Version = "2.0.0"}};
  struct Find {
    std::string id;
    std::string version;  // empty: none
  };
  for (const auto& c : std::vector<Find>{{"frost", "2.0.0"}, {"dusk", "1.0.0"}, {"nope", ""}, {"", ""}, {"Frost!", ""}}) {
    auto e = LinkedEntry(&idx, c.id);
    EXPECT_EQ(e ? e->Version : "", c.version) << c.id;
  }
  EXPECT_FALSE(LinkedEntry(nullptr, "frost"));
}

TEST(GalleryRules, PreviewsAreRefusedFromTheirHeaderAndDecodedToTheCard) {
  // 5,600 px a side: refused before a pixel is decoded (the whole picture would take 125 MB).
  std::string huge = Png(5600, 5600, QImage::Format_Mono);
  // Under 4 MiB encoded, so what gets refused is the picture's dimensions and not a heavy file.
  ASSERT_LT(huge.size(), 4u << 20);
  auto r = DecodePreview(huge, QSize(186, 118), 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "5600x5600 is larger than 2048 px a side");
  // A large picture is decoded at the card's size times the pixel ratio, covering it.
  auto big = DecodePreview(Png(2000, 1000), QSize(186, 118), 1);
  ASSERT_TRUE(big) << big.error().message();
  // Covering means scaling by the larger ratio: 2000 by 1000 onto 186 by 118 needs 0.118 for the
  // height against 0.093 for the width, which gives about 236 by 118. At pixel ratio 2 the height
  // doubles to 236.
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
  // A picture Qt could decode but no preview may be (a PPM) never reaches the decoder.
  QImage ppm(40, 20, QImage::Format_RGB32);
  ppm.fill(Qt::red);
  QByteArray ppmBytes;
  QBuffer ppmBuf(&ppmBytes);
  ppmBuf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(ppm.save(&ppmBuf, "PPM"));
  EXPECT_FALSE(DecodePreview(ppmBytes.toStdString(), QSize(186, 118), 1));
}

// Turns the repository's paper skin into one with another id and version. The 7 is the length of
// each replaced word with its two quotes, such as "paper". Only the first match is replaced, and
// skin.json has to contain all three strings: for a missing one find returns npos and replace
// throws std::out_of_range.
std::string PaperJSON(const std::string& id, const std::string& version) {
  std::string s = zorel::testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) + "/skins/paper/skin.json");
  s.replace(s.find("\"paper\""), 7, "\"" + id + "\"");
  s.replace(s.find("\"1.0.0\""), 7, "\"" + version + "\"");
  s.replace(s.find("\"Paper\""), 7, "\"" + id + "\"");
  return s;
}

const std::string kSVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><circle cx=\"2\" cy=\"2\" r=\"1\"/></svg>";

struct NoRegistry : skingallery::Registry {
  Status Register(const std::string&) override { return Ok(); }
  void Unregister(const std::string&) override {}
};

// A loopback HTTPS gallery signed with a key of the test, and a store reading it.
class GalleryWindow : public ::testing::Test {
 protected:
  // Leaves early when no key or certificate could be made, with store still null, so each test
  // starts with NEED_GALLERY.
  void SetUp() override {
    key = std::make_unique<zorel::testing::GalleryKey>(tmp / "key");
    gallery = std::make_unique<zorel::testing::Gallery>(tmp);
    if (!key->ok() || !gallery->ok()) return;
    store = std::make_shared<skingallery::Store>();
    store->Dir = tmp / "data/skins";
    store->IndexURL = gallery->URL("/skins/index.json");
    store->PublicKey = key->Public();
    store->AppVersion = "1.0.0";
    store->client = std::make_shared<skingallery::CurlClient>(gallery->cert());
    auto schema = skingallery::CompileSchema(skingallery::skinSchema());
    ASSERT_TRUE(schema);
    store->schema = *schema;
    store->Engine = skingallery::engineChecker;
    store->registry = std::make_shared<NoRegistry>();
    // The hook's lambda holds its own reference to the store, so the store lives for as long as
    // the hook can return it.
    GalleryStoreHook() = [s = store] { return s; };
    // SkinGallery() is one state for the whole process: an index, packs or asked preview addresses
    // from the last test would otherwise show up in this one.
    SkinGallery().open.Set(false);
    SkinGallery().st.Set(GalleryState{});
    SkinGallery().packs.reset();
    SkinGallery().asked.clear();
  }
  void TearDown() override {
    // Closing comes before the hook is put back, so the dialog goes while its own store is still
    // the one returned.
    SkinGallery().open.Set(false);
    Settle();
    GalleryStoreHook() = [] { return skingallery::skinStoreFor(nullptr); };
  }

  // The entry returned is only JSON: the pack isn't offered until the caller passes it to Index.
  // names gives the bare id in English and the id with a suffix in Chinese, and minApp is left out
  // when empty, so such a pack makes no version demand.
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
  // Replaces the index and its signature together; a dialog sees them at its next read. With
  // tamper the signature is made over the index plus one trailing space, so the file is still
  // valid JSON with a real signature by the right key, just not over these bytes.
  void Index(const Json& packs, bool tamper = false) {
    std::string index = Json{{"format", 1}, {"packs", packs}}.dump(2);
    gallery->Put("/skins/index.json", index);
    gallery->Put("/skins/index.json.sig", key->Sign(tamper ? index + " " : index));
  }
  // Looked up anew at each call, since the dialog comes and goes; a hidden one counts as none,
  // which lets the waits take null for closed.
  QDialog* Dialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "skin-gallery-dialog" && d->isVisible()) return d;
    return nullptr;
  }

  // Declared first and so destroyed last: the folder outlives the key, the gallery and the store
  // that use it.
  zorel::testing::TempDir tmp;
  std::unique_ptr<zorel::testing::GalleryKey> key;
  std::unique_ptr<zorel::testing::Gallery> gallery;
  std::shared_ptr<skingallery::Store> store;
};

// A macro because FAIL and GTEST_SKIP return from the function they stand in, which must be the
// test itself. On CI the missing key is a failure, elsewhere a skip.
#define NEED_GALLERY()                                                               \
  do {                                                                               \
    if (!key->ok() || !gallery->ok()) {                                              \
      if (::zorel::testing::OnCI()) FAIL() << "openssl could not make a key";        \
      GTEST_SKIP() << "openssl could not make a key or certificate";                 \
    }                                                                                \
  } while (0)

// Walks one pack through its whole life with the pane and the dialog open side by side, checking
// that a change made in either shows in both. dusk asks for 9.0.0 while the store's AppVersion is
// 1.0.0, so it stays in the list as a skin that can't be downloaded.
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
  EXPECT_TRUE(Shows(d, "Needs Zorel 9.0.0"));
  Keep(Grab(d, 700, 560), "gallery-dialog-en-light");
  // Two quick presses download once.
  auto* get = d->findChild<QAbstractButton*>("gallery-get-frost");
  ASSERT_TRUE(get);
  get->click();
  // The test processes no events between the two clicks, so the second comes before the button
  // could be redrawn as busy.
  get->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Downloaded “frost” 1.0.0"); }, std::chrono::seconds(15)));
  ASSERT_TRUE(WaitUntil([&] { return Shows(d, "Downloaded") && host->findChild<QWidget*>("installed-frost"); }));
  EXPECT_EQ(gallery->hits["/skins/packs/frost-1.0.0.zip"], 1);
  // While a downloaded pack is being updated, its card still offers its removal.
  SkinGallery().update([](GalleryState& s) { s.busy["frost"] = "install"; });
  Settle();
  EXPECT_TRUE(Shows(d, "Downloading…"));
  EXPECT_TRUE(d->findChild<QAbstractButton*>("gallery-remove-frost"));
  SkinGallery().update([](GalleryState& s) { s.busy.erase("frost"); });
  Settle();
  // A newer version in the index: the row offers the update once the index is read again.
  Index(Json::array({Publish("frost", "1.1.0"), later}));
  d->findChild<QAbstractButton*>("gallery-refresh")->click();
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QAbstractButton*>("update-frost") != nullptr; }, std::chrono::seconds(15)));
  // The rows work from the packs read at the folder's last change: a gallery change that leaves
  // the folder alone reads no skin.json from the GUI thread, so a pack rewritten behind the
  // store's back still shows as it was read.
  {
    std::string meta = tmp / "data/skins/frost/skin.json";
    std::string was = zorel::testing::ReadFileOrDie(meta);
    // The disk now says 1.1.0, the same as the index. A row that read the file would find nothing
    // to update and lose its button; the row that keeps it is working from the 1.0.0 read earlier.
    ASSERT_TRUE(WriteFileAtomic(meta, PaperJSON("frost", "1.1.0")));
    SkinGallery().update([](GalleryState& s) { s.busy["elsewhere"] = "install"; });
    Settle();
    EXPECT_TRUE(host->findChild<QAbstractButton*>("update-frost"));
    SkinGallery().update([](GalleryState& s) { s.busy.erase("elsewhere"); });
    Settle();
    // Put back so that the update below starts from an installed 1.0.0 again.
    ASSERT_TRUE(WriteFileAtomic(meta, was));
  }
  host->findChild<QAbstractButton*>("update-frost")->click();
  ASSERT_TRUE(WaitUntil([&] { return Shows(host.get(), "Downloaded “frost” 1.1.0"); }, std::chrono::seconds(15)));
  ASSERT_TRUE(WaitUntil([&] { return host->findChild<QAbstractButton*>("update-frost") == nullptr && Shows(host.get(), "v1.1.0"); }));
  // Remove asks first; Cancel keeps it, Confirm removes it.
  d->findChild<QAbstractButton*>("gallery-remove-frost")->click();
  Settle();
  EXPECT_TRUE(Shows(d, "“frost” is deleted from this computer; you can download it again from the gallery"));
  ASSERT_TRUE(host->findChild<QAbstractButton*>("remove-frost-cancel"));
  // The question was asked in the dialog and is cancelled in the pane: confirm is one shared
  // value, so both show the same question.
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
  // A short body on a tall window gives a short dialog: no blank band stands above "Close".
  host->resize(760, 1300);
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->height() < 420; })) << Dialog()->height();
  {
    QWidget* win = d->parentWidget() ? d->parentWidget()->window() : nullptr;
    ASSERT_TRUE(win);
    // The dialog may be at most the window's height less 90; for a window 1300 high that is 1210,
    // and it must stay more than 400 under it, so below 810.
    EXPECT_LT(d->height(), win->height() - 90 - 400);
    auto* close = d->findChild<QAbstractButton*>("gallery-close");
    auto* err = d->findChild<QWidget*>("gallery-error");
    ASSERT_TRUE(close && err);
    EXPECT_LT(close->mapTo(d, QPoint(0, 0)).y() - err->mapTo(d, QPoint(0, err->height())).y(), 60);
  }
  d->findChild<QAbstractButton*>("gallery-close")->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() == nullptr; }));
}

// The dialog's guard against a fetch that never answers: armed once when a fetch starts (the
// gallery's other changes meanwhile leave it as it was), stopped once the fetch answers, and
// giving up with its message when the fetch keeps silent.
TEST_F(GalleryWindow, TheFetchGuardIsArmedOncePerFetch) {
  NEED_GALLERY();
  // Puts the global limit back in its destructor, because a failed ASSERT leaves the test early
  // and later tests would run with the changed value.
  struct KeepGuard {
    std::chrono::milliseconds was = gGalleryGuard;
    ~KeepGuard() { gGalleryGuard = was; }
  } keepGuard;
  // Ten minutes, the 600000 ms read below, is long enough not to fire while the test looks at the
  // timer.
  gGalleryGuard = std::chrono::minutes(10);
  fx::Store settingsStore;
  auto ui = fx::MakeUI(settingsStore.actions());
  StateOf(*ui).section.Set("look");
  auto host = fx::Pane(*ui);
  // A fetch under way whose answer has not come.
  int gen = 0;
  // The fetch is started by hand and no request is made for it, so it stays open until the test
  // answers it with gen.
  SkinGallery().update([&](GalleryState& s) { gen = FetchStarted(s); });
  host->findChild<QAbstractButton*>("gallery-open")->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() != nullptr; }));
  Settle();
  QDialog* d = Dialog();
  auto* guard = d->findChild<QTimer*>("gallery-guard");
  ASSERT_NE(guard, nullptr);
  EXPECT_TRUE(guard->isActive());
  EXPECT_EQ(guard->interval(), 600000);
  // A guard started again would take the time set now.
  gGalleryGuard = std::chrono::minutes(20);
  for (const char* id : {"frost", "dusk", "paper"}) {
    SkinGallery().update([&](GalleryState& s) {
      AskRemove(s, id);
      s.busy[id] = "install";
    });
    Settle();
  }
  EXPECT_EQ(d->findChildren<QTimer*>("gallery-guard").size(), 1u);
  EXPECT_TRUE(guard->isActive());
  EXPECT_EQ(guard->interval(), 600000);  // armed once, for this fetch
  // The fetch answers: nothing is left to guard.
  SkinGallery().update([&](GalleryState& s) {
    s.busy.clear();
    s.confirm.clear();
    FetchAnswered(s, gen, skingallery::Index{});
  });
  Settle();
  EXPECT_FALSE(guard->isActive());
  // A fetch that keeps silent: the guard gives up on it and says so.
  gGalleryGuard = std::chrono::milliseconds(50);
  // The short limit is set before the fetch starts, since the guard takes its time when it is
  // armed.
  SkinGallery().update([&](GalleryState& s) { gen = FetchStarted(s); });
  Settle();
  EXPECT_TRUE(guard->isActive());
  ASSERT_TRUE(WaitUntil([&] { return !SkinGallery().st.Peek().loading; }));
  Settle();
  EXPECT_EQ(SkinGallery().st.Peek().err, "The gallery didn't answer; press Refresh to try again");
  EXPECT_TRUE(Shows(d, "Couldn't read the gallery: The gallery didn't answer; press Refresh to try again"))
      << testing::Texts(d).join(" | ").toStdString();
  EXPECT_FALSE(guard->isActive());
}

// Opens one link after another on the same UI, then follows the actions their views offer. Every
// link must bring up the look section with an empty search, whatever was open before.
TEST_F(GalleryWindow, ASkinLinkOpensAppearanceWithThatSkinAndWhatCanBeDoneWithIt) {
  NEED_GALLERY();
  // The built-in versions are all 1.0.0. Against the index that makes paper and aurora current and
  // sakura outdated, 1.0.0 to 2.0.0, so its link offers an update.
  store->Builtin = {"paper", "aurora", "sakura"};
  store->BuiltinVersion = [](const std::string&) { return std::string("1.0.0"); };
  Index(Json::array({Publish("frost", "1.0.0"), Publish("dusk", "1.0.0", "9.0.0"), Publish("paper", "1.0.0"),
                     Publish("aurora", "1.0.0"), Publish("sakura", "2.0.0")}));
  fx::Store settingsStore;
  settingsStore.stored.Language = "en";
  auto ui = fx::MakeUI(settingsStore.actions());
  StateOf(*ui).section.Set("dns");
  StateOf(*ui).query.Set("port");
  struct Case {
    std::string link;
    std::vector<std::string> shows, hides;
    const char* button;  // the action button the view offers, or null
  };
  const std::string head = "A link opened this skin:";
  // An id is lowercased on the way, so FROST finds frost and not_an-ID! is quoted as not_an-id!.
  // The path a/b is taken as a link but gives an empty id, which opens the whole gallery with no
  // heading and no error. paper is the skin in use, so it has no button.
  std::vector<Case> cases = {
      {"zorel://skin/FROST", {head, "Download and use", "The gallery's signature and each file's hash are checked first."},
       {"You're using this skin."}, "link-get"},
      {"ZOREL:skin/dusk", {head, "This skin needs Zorel 9.0.0 or later."}, {"Download and use"}, nullptr},
      {"zorel:///skin/paper/", {head, "You're using this skin."}, {"Use this skin"}, nullptr},
      {"zorel://skin/aurora", {head, "Use this skin"}, {"You're using this skin."}, "link-use"},
      {"zorel://skin/sakura", {head, "Update to 2.0.0 and use"}, {}, "link-get"},
      {"zorel://skin/nope", {"The gallery has no skin “nope”.", "Show all skins"}, {head}, nullptr},
      {"zorel://skin/not_an-ID!", {"The gallery has no skin “not_an-id!”."}, {head}, nullptr},
      {"zorel://skin/a/b", {}, {head, "The gallery has no skin"}, nullptr},
  };
  for (const auto& c : cases) {
    auto [id, ok] = skingallery::skinLinkID(c.link);
    ASSERT_TRUE(ok) << c.link;
    OpenSkinLink(*ui, id);
    EXPECT_EQ(StateOf(*ui).section.Peek(), "look") << c.link;
    EXPECT_EQ(StateOf(*ui).query.Peek(), "") << c.link;
    ASSERT_TRUE(SettingsWindow(*ui)) << c.link;
    Settle();
    // Either sign will do: skin-link for a link with its own view, gallery-frost for one that
    // shows the whole list. loading must be over as well, or the checks could run against a dialog
    // still waiting.
    ASSERT_TRUE(WaitUntil([&] {
      return Dialog() && !SkinGallery().st.Peek().loading &&
             (Dialog()->findChild<QWidget*>("skin-link") || Dialog()->findChild<QWidget*>("gallery-frost"));
    }, std::chrono::seconds(15))) << c.link;
    Settle();
    QDialog* d = Dialog();
    for (const auto& t : c.shows) EXPECT_TRUE(Shows(d, QString::fromStdString(t))) << c.link << ": " << t;
    for (const auto& t : c.hides) EXPECT_FALSE(Shows(d, QString::fromStdString(t))) << c.link << ": " << t;
    if (c.button) { EXPECT_TRUE(d->findChild<QAbstractButton*>(c.button)) << c.link; }
    // Holds both ways: link-get is there when the case names it and absent in the other cases, the
    // link-use one included.
    EXPECT_EQ(d->findChild<QAbstractButton*>("link-get") != nullptr, c.button && std::string(c.button) == "link-get") << c.link;
    if (id.empty()) { EXPECT_FALSE(d->findChild<QWidget*>("skin-link")) << c.link; }
    // The dialog and the link's view read on the accessibility bus, their names notwithstanding.
    for (QWidget* w : {static_cast<QWidget*>(d), d->findChild<QWidget*>("skin-link"), d->findChild<QWidget*>("skin-link-head")})
      if (QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr) {
        EXPECT_NE(i->role(), QAccessible::NoRole) << c.link << " " << w->objectName().toStdString();
        EXPECT_FALSE(i->state().invisible) << c.link << " " << w->objectName().toStdString();
      }
    if (QWidget* head = d->findChild<QWidget*>("skin-link-head")) {
      // The card's row stands right under the heading's line: only the heading's own margin
      // is above it.
      QWidget* card = d->findChild<QWidget*>(QString::fromStdString("gallery-" + id));
      ASSERT_TRUE(card) << c.link;
      EXPECT_EQ(card->mapTo(d, QPoint(0, 0)).y(), head->mapTo(d, QPoint(0, head->height())).y()) << c.link;
    }
    if (c.link == "zorel://skin/FROST") Keep(Grab(d, 700, 420), "skin-link-en-light");
    if (c.link == "zorel://skin/nope") Keep(Grab(d, 700, 300), "skin-link-missing-en-light");
  }
  // The index was read once: a link while it is at hand and without an error reads nothing.
  EXPECT_EQ(gallery->hits["/skins/index.json"], 1);

  // Another link replaces the view: "Use this skin" takes the first click and switches to it,
  // skin and accent together, and the view says so.
  OpenSkinLink(*ui, "aurora");
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->findChild<QAbstractButton*>("link-use"); }));
  auto* use = Dialog()->findChild<QAbstractButton*>("link-use");
  EXPECT_TRUE(use->isEnabled());
  use->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Shows(Dialog(), "You're using this skin."); }))
      << (Dialog() ? testing::Texts(Dialog()).join(" | ").toStdString() : "no dialog") << " skin " << ui->shownSettings().Skin;
  std::string accent;
  for (const auto& sk : theme::Skins())
    if (sk.id == "aurora") accent = sk.accent;
  ASSERT_TRUE(WaitUntil([&] { return settingsStore.saved().Skin == "aurora"; }));
  EXPECT_EQ(settingsStore.saved().Accent, accent);

  // Not found: "Show all skins" goes back to the whole gallery.
  OpenSkinLink(*ui, "nope");
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->findChild<QAbstractButton*>("gallery-all"); }));
  Dialog()->findChild<QAbstractButton*>("gallery-all")->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog()->findChild<QWidget*>("skin-link") == nullptr; }));
  EXPECT_TRUE(Dialog()->findChild<QWidget*>("gallery-dusk"));
  EXPECT_EQ(SkinGallery().st.Peek().focus, "");

  // "Download and use" fetches the pack; closing the dialog forgets the link.
  OpenSkinLink(*ui, "frost");
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->findChild<QAbstractButton*>("link-get"); }));
  EXPECT_TRUE(Dialog()->findChild<QAbstractButton*>("link-get")->isEnabled());
  Dialog()->findChild<QAbstractButton*>("link-get")->click();
  // The hit shows that the request came in, and an empty busy that the install behind it has
  // ended; only then is Has meaningful.
  ASSERT_TRUE(WaitUntil([&] { return gallery->hits["/skins/packs/frost-1.0.0.zip"] == 1 && SkinGallery().st.Peek().busy.empty(); },
                        std::chrono::seconds(15)));
  EXPECT_TRUE(store->Has("frost"));
  ASSERT_TRUE(WaitUntil([&] { return SettingsWindow(*ui)->findChild<QWidget*>("installed-frost") != nullptr; }));
  EXPECT_EQ(gallery->hits["/skins/packs/frost-1.0.0.zip"], 1);
  Dialog()->findChild<QAbstractButton*>("gallery-close")->click();
  ASSERT_TRUE(WaitUntil([&] { return Dialog() == nullptr; }));
  EXPECT_EQ(SkinGallery().st.Peek().focus, "");

  // A link while the last read failed reads the index again.
  Index(Json::array({Publish("frost", "1.0.0")}), true);
  // The error is put in by hand; with an index at hand, it is what makes the link read again. The
  // new index has a wrong signature, so a fresh read shows itself by its message and by the second
  // hit.
  SkinGallery().update([](GalleryState& s) { s.err = "earlier failure"; });
  OpenSkinLink(*ui, "frost");
  ASSERT_TRUE(WaitUntil([&] { return Dialog() && Shows(Dialog(), "Couldn't read the gallery: The gallery's signature doesn't match; it may have been tampered with, and was not used"); },
                        std::chrono::seconds(15)))
      << (Dialog() ? testing::Texts(Dialog()).join(" | ").toStdString() : "no dialog") << " hits " << gallery->hits["/skins/index.json"];
  EXPECT_EQ(gallery->hits["/skins/index.json"], 2);
  EXPECT_FALSE(Dialog()->findChild<QAbstractButton*>("gallery-all"));
  SettingsWindow(*ui)->close();
  ASSERT_TRUE(WaitUntil([&] { return SettingsWindow(*ui) == nullptr && Dialog() == nullptr; }));
}

// Runs the full dialog twice, English and light, then Chinese and dark, and checks previews and
// wrapping in both passes.
TEST_F(GalleryWindow, TwelveCardsWithPreviewsAndAnOversizedOneInBothThemes) {
  NEED_GALLERY();
  gallery->Put("/skins/previews/ok.png", Png(400, 254));
  gallery->Put("/skins/previews/huge.png", Png(5600, 5600, QImage::Format_Mono));
  Json packs = Json::array();
  for (int i = 0; i < 12; ++i) {
    Json j = Publish(i == 1 ? "夜色很长很长的名字的皮肤" : "skin" + std::to_string(i), "1.0." + std::to_string(i));
    // Publish built its zip under the name given above; the entry gets a plain id here, so card
    // names run from gallery-skin0 to gallery-skin11. No pack is downloaded in this test.
    j["id"] = "skin" + std::to_string(i);
    if (i == 1) j["names"] = {{"en", "A very long skin name that does not fit on the card"}, {"zh", "夜色很长很长的名字的皮肤"}};
    // Cards 0, 3, 6 and 9 share one preview address, so four cards show a picture from a single
    // download.
    if (i % 3 == 0) j["previews"] = {{"app-light", "previews/ok.png"}, {"app-dark", "previews/ok.png"}};
    if (i == 4) j["previews"] = {{"card-light", "previews/huge.png"}};
    if (i == 5) j["dark"] = true;
    packs.push_back(j);
  }
  Index(packs);
  for (bool dark : {false, true}) {
    SkinGallery().st.Set(GalleryState{});
    fx::Store settingsStore;
    auto ui = fx::MakeUI(settingsStore.actions(), dark ? "zh" : "en", dark);
    StateOf(*ui).section.Set("look");
    auto host = fx::Pane(*ui);
    host->findChild<QAbstractButton*>("gallery-open")->click();
    ASSERT_TRUE(WaitUntil([&] { return Dialog() && Dialog()->findChild<QWidget*>("gallery-skin11"); }, std::chrono::seconds(15)));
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
    // The dialog follows its window; the cards wrap to the width left and all can be reached.
    struct Size {
      int w, h, columns;
    } sizes[] = {{760, 660, 3}, {520, 600, 2}, {380, 500, 1}};
    for (const Size& z : sizes) {
      host->resize(z.w, z.h);
      Settle();
      QDialog* d = Dialog();
      ASSERT_TRUE(d);
      QWidget* win = d->parentWidget() ? d->parentWidget()->window() : nullptr;
      ASSERT_TRUE(win);
      // For the 760 by 660 window the limits are 712 and 570, for 520 by 600 they are 472 and 510,
      // for 380 by 500 they are 332 and 410; the 240 and 200 floors don't come into play.
      EXPECT_LE(d->width(), std::max(240, win->width() - 48)) << z.w;
      EXPECT_LE(d->height(), std::max(200, win->height() - 90)) << z.w;
      auto* list = d->findChild<QScrollArea*>("skin-gallery-list");
      ASSERT_TRUE(list);
      QWidget* flow = list->widget();
      QWidget* last = d->findChild<QWidget*>("gallery-skin11");
      ASSERT_TRUE(flow && last);
      // The last card must lie inside the scrolled widget, or scrolling to the end would leave
      // part of it out of reach.
      EXPECT_LE(last->geometry().right(), flow->width()) << z.w;
      EXPECT_LE(last->geometry().bottom(), flow->height()) << z.w;
      QWidget* first = d->findChild<QWidget*>("gallery-skin0");
      ASSERT_TRUE(first);
      // Cards of one row share a top: the number of distinct x positions is the column count.
      std::set<int> xs;
      for (int i = 0; i < 12; ++i)
        if (QWidget* c = d->findChild<QWidget*>(QString("gallery-skin%1").arg(i))) xs.insert(c->x());
      EXPECT_EQ(static_cast<int>(xs.size()), z.columns) << z.w;
      if (!dark && z.w == 380) Keep(Grab(d, d->width(), d->height()), "gallery-dialog-narrow-en-light");
    }
    SkinGallery().open.Set(false);
    ASSERT_TRUE(WaitUntil([&] { return Dialog() == nullptr; }));
    SkinGallery().asked.clear();
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::setwin
