// The skin store against a loopback HTTPS gallery with a test certificate and an index signed
// at test time: a signed pack installs; tampered indexes, wrong keys and crafted zips
// (traversal, links, bombs, extra files, wrong digests) are refused before anything is kept.
#include "skingallery/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gallery_support.h"
#include "skingallery/check.h"
#include "skin/registry.h"

namespace zorel::skingallery {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;

// Starts from the real paper pack in the source tree and swaps the first "paper" and the first
// "1.0.0", quotes included, which is why both lengths are 7. If that pack gets another id or
// version, find returns npos and replace throws std::out_of_range, so this helper has to follow
// it.
std::string PaperJSON(const std::string& id, const std::string& version) {
  std::string s = testing::ReadFileOrDie(std::string(ZOREL_SOURCE_DIR) + "/skins/paper/skin.json");
  s.replace(s.find("\"paper\""), 7, "\"" + id + "\"");
  s.replace(s.find("\"1.0.0\""), 7, "\"" + version + "\"");
  return s;
}

// Stands in for the skin engine and records what the store asks of it. The mutex is there because
// a store that watches a developer folder can register from the watcher's thread. The tests that
// read the lists or set refuse without the lock load no such folder.
struct FakeRegistry : Registry {
  std::mutex mu;
  std::vector<std::string> registered, unregistered;
  bool refuse = false;
  Status Register(const std::string& dir) override {
    std::lock_guard lk(mu);
    // Comes before push_back, so registered holds just the folders that were accepted.
    if (refuse) return Fail("refused by the engine");
    registered.push_back(dir);
    return Ok();
  }
  void Unregister(const std::string& id) override {
    std::lock_guard lk(mu);
    unregistered.push_back(id);
  }
};

class GalleryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    key = std::make_unique<testing::GalleryKey>(tmp / "key");
    gallery = std::make_unique<testing::Gallery>(tmp);
    // Leaves the store without a folder, address or key when openssl could not make what the
    // gallery needs. NEED_GALLERY at the top of a test then ends it before that store is used.
    if (!key->ok() || !gallery->ok()) return;
    store.Dir = tmp / "data/skins";
    store.IndexURL = gallery->URL("/skins/index.json");
    store.PublicKey = key->Public();
    // The gallery's own certificate is handed to the client, because no system authority vouches
    // for a certificate made at test time.
    store.client = std::make_shared<CurlClient>(gallery->cert());
    auto schema = CompileSchema(skinSchema());
    ASSERT_TRUE(schema) << schema.error().message();
    store.schema = *schema;
    store.Engine = engineChecker;
    store.registry = reg;
  }

  // Publishes a pack: its zip (from entries, or as given), and an index entry whose file digests
  // are those of `indexed` (by default, the entries themselves).
  Entry Publish(const std::string& id, const std::string& version, const std::vector<ZipEntry>& entries,
                std::optional<std::map<std::string, std::string>> indexed = std::nullopt, std::string zipOverride = "") {
    // The zip's digest is taken from the bytes really served, so an entry passes the digest check
    // unless a test changes it, and the later checks are reached. For frost 1.0.0 the address is
    // /skins/packs/frost-1.0.0.zip; publishing the same id and version again reuses that address.
    // Nothing is signed here: tests hand the entry straight to Install, or call PublishIndex first
    // to go through Fetch.
    std::string zip = zipOverride.empty() ? testing::MakeZip(tmp / (id + version + ".zip"), entries) : zipOverride;
    Entry e;
    e.ID = id;
    e.Version = version;
    e.Zip = "packs/" + id + "-" + version + ".zip";
    e.ZipSHA = sha(zip);
    // An empty map is not the same as nullopt: it publishes an entry that lists no files, while
    // nullopt lists the digests of the entries.
    if (indexed) {
      e.Files = *indexed;
    } else {
      for (const auto& f : entries) {
        // A name that ends in / is a folder and has no digest. The link and folder-attribute
        // entries carry plain names, so they do get one, and their refusal has to come from their
        // attributes. back() needs a name that is not empty.
        if (f.name.back() != '/') e.Files[f.name] = sha(f.data);
      }
    }
    gallery->Put("/skins/" + e.Zip, zip);
    return e;
  }

  void PublishIndex(const std::vector<Entry>& entries) {
    Json packs = Json::array();
    for (const auto& e : entries) {
      Json files = Json::object();
      for (const auto& [k, v] : e.Files) files[k] = v;
      packs.push_back(Json{{"id", e.ID}, {"version", e.Version}, {"names", {{"zh", e.ID}, {"en", e.ID}}}, {"zip", e.Zip},
                           {"zipSha256", e.ZipSHA}, {"zipSize", 0}, {"files", files}});
    }
    // The signature is made over this exact text, so the dumped string is kept and served as it
    // is; dumping it again with another indent would break the match. Tests use index to serve a
    // changed copy and then put the signed one back.
    index = Json{{"format", 1}, {"packs", packs}}.dump(2);
    gallery->Put("/skins/index.json", index);
    gallery->Put("/skins/index.json.sig", key->Sign(index));
  }

  // Names that begin with a dot are listed too, so an installation folder left behind shows up in
  // a comparison. The result is sorted because directory_iterator gives no order, and a store
  // folder not yet made counts as empty.
  std::vector<std::string> Listing() {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(store.Dir)) return out;
    for (const auto& e : fs::directory_iterator(store.Dir, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Members are destroyed in reverse order. Being first, the temporary folder outlives the store,
  // the gallery and the key, which work inside it.
  testing::TempDir tmp;
  std::unique_ptr<testing::GalleryKey> key;
  std::unique_ptr<testing::Gallery> gallery;
  std::shared_ptr<FakeRegistry> reg = std::make_shared<FakeRegistry>();
  Store store;
  std::string index;
};

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, and from a
// helper function the test would carry on. On CI a failed certificate is a failure rather than a
// skip, so these tests cannot drop out unnoticed. It goes first in a test, before the store or the
// key is used.
#define NEED_GALLERY()                                                                  \
  do {                                                                                  \
    NEED_OPENSSL(*key);                                                                 \
    if (!gallery->ok()) {                                                               \
      if (::zorel::testing::OnCI()) FAIL() << "openssl could not make a certificate";   \
      GTEST_SKIP() << "openssl could not make a certificate";                           \
    }                                                                                   \
  } while (0)

// The fill url(#g) points inside the document itself, which the SVG checks let through.
const std::string kSVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><circle cx=\"2\" cy=\"2\" r=\"1\" fill=\"url(#g)\"/></svg>";

TEST_F(GalleryStore, InstallsASignedPackAndRefusesTamperedIndexes) {
  NEED_GALLERY();
  Entry e = Publish("frost", "1.0.0", {{"skin.json", PaperJSON("frost", "1.0.0")}, {"img/dot.svg", kSVG}});
  PublishIndex({e});

  auto idx = store.Fetch(Context::Background());
  ASSERT_TRUE(idx) << idx.error().message();
  ASSERT_EQ(idx->Packs.size(), 1u);
  Findings found;
  // Installs the entry decoded from the fetched index, not e, so the version, address and digests
  // have made the whole trip through JSON and the signature.
  auto st = store.Install(Context::Background(), idx->Packs[0], &found);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Listing(), std::vector<std::string>{"frost"});
  EXPECT_EQ(testing::ReadFileOrDie(store.Dir + "/frost/img/dot.svg"), kSVG);
  struct stat info{};
  ASSERT_EQ(::stat((store.Dir + "/frost/skin.json").c_str(), &info), 0);
  // The mask removes the file type bits that st_mode also holds and leaves the permissions: the
  // owner may write, others may read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(reg->registered.size(), 1u);
  // The engine is given the final folder, not the temporary one a pack is unpacked into.
  EXPECT_EQ(reg->registered[0], store.Dir + "/frost");
  auto installed = store.Installed();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].meta.Version, "1.0.0");

  // An index changed after signing, a wrong key, a missing signature: refused before decoding.
  gallery->Put("/skins/index.json", index + " ");
  // The added space leaves the index valid JSON, so the signature alone can refuse it.
  auto bad = store.Fetch(Context::Background());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kUnsigned));
  gallery->Put("/skins/index.json", index);
  testing::GalleryKey other(tmp / "other");
  store.PublicKey = other.Public();
  EXPECT_TRUE(store.Fetch(Context::Background()).error().Is(kUnsigned));
  store.PublicKey = key->Public();
  {
    // The lock guards the map the gallery serves from. The block releases it before the next
    // Fetch, whose answer needs the same map.
    std::lock_guard lk(gallery->mu);
    gallery->files.erase("/skins/index.json.sig");
  }
  EXPECT_EQ(store.Fetch(Context::Background()).error().message(), gallery->URL("/skins/index.json.sig") + ": 404 Not Found");
  // Only https is fetched.
  store.IndexURL = "http://127.0.0.1:9/skins/index.json";
  EXPECT_EQ(store.Fetch(Context::Background()).error().message(), "http://127.0.0.1:9/skins/index.json: only https addresses are fetched");
}

TEST_F(GalleryStore, CraftedZipsAreRefusedAndLeaveNothingBehind) {
  NEED_GALLERY();
  std::string json = PaperJSON("frost", "1.0.0");
  // 3 << 20 is 3145728 bytes, above the 2048 KB (2097152 bytes) a pack may unpack to. Zeros
  // compress to very little, so the zip itself stays far below the download cap and the limit on
  // unpacked bytes is the one at work.
  std::string bomb(3u << 20, '\0');
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::optional<std::map<std::string, std::string>> indexed;
    std::string want;
  };
  // With nullopt the index lists the same names and digests as the zip, so a bad path or a link is
  // refused even when the signed entry agrees with it. The cases that are about a mismatch bring
  // their own map. Names are quoted in the messages with escapes, so a\b.svg appears with two
  // backslashes.
  std::vector<Case> cases = {
      {"traversal", {{"skin.json", json}, {"../evil.svg", kSVG}}, std::nullopt, "frost: \"../evil.svg\": not a path inside the pack"},
      {"dot slash", {{"skin.json", json}, {"./a.svg", kSVG}}, std::nullopt, "frost: \"./a.svg\": not a path inside the pack"},
      {"absolute", {{"skin.json", json}, {"/etc/a.svg", kSVG}}, std::nullopt, "frost: \"/etc/a.svg\": not a path inside the pack"},
      {"backslash", {{"skin.json", json}, {"a\\b.svg", kSVG}}, std::nullopt, "frost: \"a\\\\b.svg\": not a path inside the pack"},
      {"drive", {{"skin.json", json}, {"c:a.svg", kSVG}}, std::nullopt, "frost: \"c:a.svg\": not a path inside the pack"},
      {"hidden", {{"skin.json", json}, {"img/.a.svg", kSVG}}, std::nullopt, "frost: \"img/.a.svg\": not a path inside the pack"},
      {"link", {{"skin.json", json}, {"a.svg", "/etc/passwd", ZipEntry::Link}}, std::nullopt, "frost: \"a.svg\": not a plain file"},
      {"folder attributes", {{"skin.json", json}, {"img", "", ZipEntry::DirAttr}}, std::nullopt, "frost: \"img\": not a plain file"},
      {"extra file", {{"skin.json", json}, {"extra.svg", kSVG}}, std::map<std::string, std::string>{{"skin.json", sha(json)}},
       "frost: \"extra.svg\" is in the zip, not in the index"},
      {"missing file", {{"skin.json", json}}, std::map<std::string, std::string>{{"skin.json", sha(json)}, {"a.svg", sha(kSVG)}},
       "frost: \"a.svg\" is in the index, not in the zip"},
      {"wrong digest", {{"skin.json", json}}, std::map<std::string, std::string>{{"skin.json", sha("other")}},
       "frost: skin.json: the download does not match the signed index"},
      {"bomb", {{"skin.json", json}, {"big.png", bomb}}, std::nullopt, "frost: the pack unpacks to more than 2048 KB"},
      // Only the bytes read count: an unindexed file before a large one is named first.
      {"extra before a bomb", {{"skin.json", json}, {"extra.svg", kSVG}, {"big.png", bomb}},
       std::map<std::string, std::string>{{"skin.json", sha(json)}, {"big.png", sha(bomb)}},
       "frost: \"extra.svg\" is in the zip, not in the index"},
      {"unsafe svg", {{"skin.json", json}, {"a.svg", "<svg><script>alert(1)</script></svg>"}}, std::nullopt,
       "frost does not pass the checks:\na.svg: holds \"<script\": an SVG in a pack may not run scripts or load anything"},
  };
  for (auto& c : cases) {
    // Reusing frost 1.0.0 works because none of the cases gets installed; a copy left by one would
    // change what the next one meets.
    Entry e = Publish("frost", "1.0.0", c.entries, c.indexed);
    Findings found;
    auto st = store.Install(Context::Background(), e, &found);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message(), c.want) << c.name;
    // Checks for leftovers as well as for the pack itself, since Listing also shows the hidden
    // installation folders.
    EXPECT_EQ(Listing(), std::vector<std::string>{}) << c.name;
  }
  EXPECT_TRUE(reg->registered.empty());

  // A name twice in an otherwise sound archive (written as b.svg, then renamed in both of its
  // headers), and the same rename in the local header only, which leaves the archive unsound.
  std::string zip = testing::MakeZip(tmp / "twice.zip", {{"skin.json", json}, {"a.svg", kSVG}, {"b.svg", kSVG}});
  // A zip holds each name in its local header and again in the central directory at the end. The
  // renames below count on finding both.
  ASSERT_NE(zip.find("b.svg", zip.find("b.svg") + 1), std::string::npos);
  std::string twice = zip, unsound = zip;
  // Ends because the replacement does not contain the name searched for. Both names have five
  // characters, so the offsets and sizes stored in the archive stay right, and the checksums cover
  // the data, not the names.
  for (size_t at; (at = twice.find("b.svg")) != std::string::npos;) twice.replace(at, 5, "a.svg");
  // Changes the first occurrence, the local header, which comes before the central directory. The
  // two then disagree on the name.
  unsound.replace(unsound.find("b.svg"), 5, "a.svg");
  const std::map<std::string, std::string> both = {{"skin.json", sha(json)}, {"a.svg", sha(kSVG)}};
  // The override's digest is computed from the altered bytes, so the archive passes that check and
  // is opened. The map lists a.svg once, as a map can hold a name no more than once.
  auto twiceSt = store.Install(Context::Background(), Publish("frost", "1.0.0", {}, both, twice));
  ASSERT_FALSE(twiceSt);
  EXPECT_EQ(twiceSt.error().message(), "frost: \"a.svg\" is in the zip twice");
  auto unsoundSt = store.Install(Context::Background(), Publish("frost", "1.0.0", {}, both, unsound));
  ASSERT_FALSE(unsoundSt);
  // The archive library's own words, after the pack's id only.
  EXPECT_EQ(unsoundSt.error().message(), "frost: Zip archive inconsistent");
  EXPECT_EQ(Listing(), std::vector<std::string>{});

  // The zip's own digest, and a zip larger than the download cap.
  Entry e = Publish("frost", "1.0.0", {{"skin.json", json}});
  // Has the right length for a digest but is not this zip's. The zip served is sound, so the
  // refusal comes from the digest alone.
  e.ZipSHA = std::string(64, '0');
  EXPECT_EQ(store.Install(Context::Background(), e).error().message(), "frost: the download does not match the signed index");
  // The cap is 2560 * 1024 = 2621440 bytes, and this body is one byte over.
  Entry big = Publish("frost", "1.0.0", {}, std::map<std::string, std::string>{}, std::string(2621441, 'x'));
  EXPECT_EQ(store.Install(Context::Background(), big).error().message(),
            gallery->URL("/skins/" + big.Zip) + ": larger than 2560 KB");
  Entry exact = Publish("frost", "1.0.0", {}, std::map<std::string, std::string>{}, std::string(2621440, 'x'));
  // A body of exactly the cap is let through the download and then fails for another reason, as a
  // run of x is no zip. That is why the check is on what the message does not say.
  EXPECT_TRUE(store.Install(Context::Background(), exact).error().message().find("larger than") == std::string::npos);
  // Upper-case digests match.
  Entry upper = Publish("frost", "1.0.0", {{"skin.json", json}});
  // The cast matters because toupper is undefined for a negative char.
  for (auto& c : upper.ZipSHA) c = char(std::toupper((unsigned char)c));
  EXPECT_TRUE(store.Install(Context::Background(), upper));
}

TEST_F(GalleryStore, UpdatesKeepTheOldCopyWhenTheNewOneIsRefused) {
  NEED_GALLERY();
  Entry v1 = Publish("frost", "1.0.0", {{"skin.json", PaperJSON("frost", "1.0.0")}});
  ASSERT_TRUE(store.Install(Context::Background(), v1));
  Entry v2 = Publish("frost", "1.1.0", {{"skin.json", PaperJSON("frost", "1.1.0")}});
  Index idx;
  // The index offers both versions, and Updates returns just the one above the installed 1.0.0. An
  // equal version is not an update.
  idx.Packs = {v1, v2};
  auto ups = store.Updates(idx);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].Entry.Version, "1.1.0");
  // The engine refuses only when Register is called, after the pack's own checks have passed. The
  // store must then have 1.0.0 back in place under frost, with no installation folder beside it.
  reg->refuse = true;
  auto st = store.Install(Context::Background(), v2);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "frost: refused by the engine");
  EXPECT_EQ(store.Installed().at(0).meta.Version, "1.0.0");
  EXPECT_EQ(Listing(), std::vector<std::string>{"frost"});
  reg->refuse = false;
  ASSERT_TRUE(store.Install(Context::Background(), v2));
  EXPECT_EQ(store.Installed().at(0).meta.Version, "1.1.0");
  // skin.json's own version must be the index's.
  Entry liar = Publish("frost", "1.2.0", {{"skin.json", PaperJSON("frost", "1.1.5")}});
  EXPECT_EQ(store.Install(Context::Background(), liar).error().message(),
            "frost: skin.json says version 1.1.5, the index 1.2.0: the download does not match the signed index");
}

TEST_F(GalleryStore, BuiltinsRemovalAndRecovery) {
  NEED_GALLERY();
  store.Builtin = {"paper"};
  store.BuiltinVersion = [](const std::string&) { return std::string("1.0.0"); };
  // The same version as the built-in copy is refused with kNotNewer; 1.0.1 below is accepted.
  Entry same = Publish("paper", "1.0.0", {{"skin.json", PaperJSON("paper", "1.0.0")}});
  auto st = store.Install(Context::Background(), same);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "paper 1.0.0: the app's own copy is as new");
  EXPECT_TRUE(st.error().Is(kNotNewer));
  // With no downloaded copy there is nothing to remove but the app's own, which is refused. Once
  // 1.0.1 is installed the same call succeeds: it deletes the downloaded folder and unregisters
  // the id.
  EXPECT_TRUE(store.Remove("paper").error().Is(kBuiltin));
  Entry newer = Publish("paper", "1.0.1", {{"skin.json", PaperJSON("paper", "1.0.1")}});
  ASSERT_TRUE(store.Install(Context::Background(), newer));
  ASSERT_TRUE(store.Remove("paper"));
  EXPECT_EQ(Listing(), std::vector<std::string>{});
  EXPECT_EQ(reg->unregistered, std::vector<std::string>{"paper"});
  // Ids are checked before they become paths.
  EXPECT_EQ(store.Remove("../data").error().message(), "\"../data\" is not a skin id");
  // Removing an id that is not installed succeeds.
  EXPECT_TRUE(store.Remove("nothing-here"));

  // A crash between the two renames of an update left the old copy in the installation folder.
  std::string tmpDir = store.Dir + "/.install-frost-abc123";
  fs::create_directories(tmpDir + "/old");
  testing::WriteFile(tmpDir + "/old/skin.json", PaperJSON("frost", "1.0.0"));
  // This second folder holds no old copy, so there is nothing to put back. The listing after
  // Recover shows that both installation folders are gone and frost alone has returned.
  fs::create_directories(store.Dir + "/.install-gone-xyz/gone");
  store.Recover();
  EXPECT_EQ(Listing(), std::vector<std::string>{"frost"});
  EXPECT_EQ(store.Installed().at(0).meta.ID, "frost");
  // A folder whose skin.json names another id is not listed.
  fs::create_directories(store.Dir + "/other");
  testing::WriteFile(store.Dir + "/other/skin.json", PaperJSON("else", "1.0.0"));
  EXPECT_EQ(store.Installed().size(), 1u);
}

TEST_F(GalleryStore, DeveloperFoldersAreWatched) {
  // A short poll lets the watcher notice the edits below quickly.
  store.poll = std::chrono::milliseconds(30);
  // A folder named as an id must hold that id; one whose name could not be an id is not held
  // to skin.json's id, by the gallery's checks nor by the skin engine's.
  std::string named = tmp / "work/other";
  fs::create_directories(named);
  testing::WriteFile(named + "/skin.json", PaperJSON("frost", "1.0.0"));
  // "other" could be an id, so it has to match skin.json, which says frost. "Frost Work" below has
  // capitals and a space, so the same skin.json loads from there.
  auto refused = store.LoadDir(named, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(store.Installed().empty());
  std::string dir = tmp / "work/Frost Work";
  fs::create_directories(dir);
  testing::WriteFile(dir + "/skin.json", PaperJSON("frost", "1.0.0"));
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> seen;
  // The callback runs on the watcher's thread, hence the mutex and the condition variable. It
  // refers to locals of this test, while the store lives on in the fixture, so the Remove further
  // down has to end the watcher before the function returns.
  auto id = store.LoadDir(dir, [&](const std::string& id, const Status& r) {
    std::lock_guard lk(mu);
    // An empty message stands for a successful reload, which is what the second wait below looks
    // for.
    seen.emplace_back(id, r ? "" : r.error().message());
    cv.notify_all();
  });
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, "frost");
  ASSERT_EQ(store.Installed().size(), 1u);
  EXPECT_TRUE(store.Installed()[0].Dev);
  // The watcher can catch a save half-written (truncated, then filled), so each step waits for
  // the report of the finished file rather than counting reports.
  auto waitLast = [&](auto&& ok) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return !seen.empty() && ok(seen.back().second); });
  };
  // A broken edit is reported; the next good save registers again.
  testing::WriteFile(dir + "/skin.json", "{");
  ASSERT_TRUE(waitLast([](const std::string& m) { return m.starts_with("skin.json: not JSON"); }));
  testing::WriteFile(dir + "/skin.json", PaperJSON("frost", "1.0.1"));
  ASSERT_TRUE(waitLast([](const std::string& m) { return m.empty(); }));
  std::string json = PaperJSON("frost", "1.0.1");
  // Changes the id inside a folder already loaded as frost. The watcher reports this and does not
  // move the skin to the new id by itself.
  json.replace(json.find("\"frost\""), 7, "\"frosty\"");
  testing::WriteFile(dir + "/skin.json", json);
  ASSERT_TRUE(waitLast([](const std::string& m) {
    return m == "id: \"frost\" changed to \"frosty\"; load the folder again";
  }));
  // Removing a developer folder leaves it on disk and stops watching it.
  ASSERT_TRUE(store.Remove("frost"));
  EXPECT_TRUE(fs::exists(dir + "/skin.json"));
  EXPECT_TRUE(store.Installed().empty());
  // A folder that fails the checks is refused with its findings and not watched.
  std::string bad = tmp / "work/bad";
  fs::create_directories(bad);
  testing::WriteFile(bad + "/skin.json", PaperJSON("bad", "1.0.0"));
  testing::WriteFile(bad + "/notes.txt", "x");
  Findings f;
  // A null callback is allowed. The findings are compared whole, so notes.txt must be the one
  // thing reported.
  auto r = store.LoadDir(bad, nullptr, &f);
  ASSERT_FALSE(r);
  EXPECT_EQ(f, (Findings{{"notes.txt", "not a file a pack may hold (skin.json, and PNG, WebP or SVG images)"}}));
  // A folder that does not exist still gets a stamp and raises no error.
  EXPECT_EQ(stamp(tmp / "nowhere"), "empty");
}

// A folder loaded again, or removed, ends its old watcher then, not when the store goes; after
// StopWatching no watcher calls back.
TEST_F(GalleryStore, ReplacedAndRemovedWatchersEnd) {
  store.poll = std::chrono::milliseconds(10);
  std::string dir = tmp / "work/frost";
  fs::create_directories(dir);
  testing::WriteFile(dir + "/skin.json", PaperJSON("frost", "1.0.0"));
  // Each load of the same folder replaces the watcher of the load before, so five loads leave one.
  for (int i = 0; i < 5; i++) ASSERT_TRUE(store.LoadDir(dir, nullptr));
  EXPECT_EQ(store.watchers(), 1u) << "one folder, one watcher";
  ASSERT_TRUE(store.Remove("frost"));
  // Checked without waiting: the watcher must be gone by the time Remove returns.
  EXPECT_EQ(store.watchers(), 0u);

  // Atomic because the watcher's thread would increment it while the test reads it.
  std::atomic<int> calls{0};
  ASSERT_TRUE(store.LoadDir(dir, [&](const std::string&, const Status&) { calls++; }));
  store.StopWatching();
  EXPECT_EQ(store.watchers(), 0u);
  testing::WriteFile(dir + "/skin.json", PaperJSON("frost", "1.0.1"));
  // Ten poll intervals of 10 ms, time enough for a watcher still running to see the edit above and
  // call back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace zorel::skingallery

namespace zorel::skingallery {
namespace {

// PaperJSON can be used here because the unnamed namespace is one and the same throughout a source
// file.
TEST(GalleryStoreSetup, OverridesPreviewsAndTheStoredPacks) {
  testing::TempDir tmp;
  testing::GalleryKey key(tmp / "k");
  NEED_OPENSSL(key);
  // The pack must be on disk before newSkinStore runs, which registers the packs it finds under
  // the data folder's skins.
  std::filesystem::create_directories(tmp / "data/skins/frost");
  testing::WriteFile(tmp / "data/skins/frost/skin.json", PaperJSON("frost", "1.0.0"));
  {
    testing::ScopedEnv index("ZOREL_SKIN_INDEX", "https://127.0.0.1:1/skins/index.json");
    testing::ScopedEnv k("ZOREL_SKIN_KEY", key.PublicBase64());
    auto s = newSkinStore({.dataDir = tmp / "data", .appVersion = "0.5.0", .overrides = true, .builtin = {"paper"}});
    EXPECT_EQ(s->IndexURL, "https://127.0.0.1:1/skins/index.json");
    EXPECT_EQ(s->PublicKey, key.Public());
    EXPECT_TRUE(s->schema);
    // The stored pack was registered with the skin engine.
    auto p = skin::Get("frost");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Dir, tmp / "data/skins/frost");
    // The engine's list is shared by the whole process, so the pack is taken out again for the
    // tests that follow.
    skin::Unregister("frost");
    // Both variables are still set in this block, so this shows that overrides = false keeps them
    // out of the store.
    auto none = newSkinStore({.dataDir = tmp.path(), .overrides = false});
    EXPECT_EQ(none->IndexURL, "");
    EXPECT_EQ(none->PublicKey, "");
  }
  {
    testing::ScopedEnv k("ZOREL_SKIN_KEY", "not a key");
    // A key that cannot be parsed does not reach the store as raw text, and the store is still
    // made.
    EXPECT_EQ(newSkinStore({.dataDir = tmp.path(), .overrides = true})->PublicKey, "");
  }
  skin::Unregister("frost");

  // The length is given because the literal contains zero bytes, where a plain conversion would
  // stop. The 16 bytes are the PNG signature (8), the length of the first chunk (4) and its type,
  // IHDR (4).
  std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Appends width and height as big-endian 32-bit numbers, so 1280, or 0x500, becomes 00 00 05 00.
  // The five bytes after them fill the 13 that IHDR announces. No checksum or pixels follow, so
  // checkPreview has to judge by the header alone.
  auto sized = [&](uint32_t w, uint32_t h) {
    std::string b = png;
    for (uint32_t v : {w, h}) {
      for (int s = 24; s >= 0; s -= 8) b += char((v >> s) & 0xff);
    }
    return b + std::string(5, '\0');
  };
  EXPECT_TRUE(checkPreview(sized(1280, 800)));
  EXPECT_EQ(checkPreview(sized(100000, 100000)).error().message(), "preview: 100000×100000 px is too large to show");
  // An SVG preview that points to an outside image is refused, one that only draws passes, and
  // text that is neither PNG nor SVG is refused as well.
  EXPECT_FALSE(checkPreview("<svg><image href=\"https://x.example/a.png\"/></svg>"));
  EXPECT_TRUE(checkPreview("<svg><rect width=\"1\" height=\"1\"/></svg>"));
  EXPECT_FALSE(checkPreview("just text"));
}

}  // namespace
}  // namespace zorel::skingallery
