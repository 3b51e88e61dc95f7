/*
 * Checks that a bundle survives the trip through Encode and Decode, or WriteFile and ReadFile,
 * both as a plain ZIP and sealed with a password. Sample supplies one known bundle, ListZip looks
 * into the output with libzip instead of Decode, and MakeZip, Manifest and Rename build archives
 * by hand for the cases that Decode must refuse or tolerate. Expected messages are in English, so
 * a test that changes the language has to set it back before it ends.
 */
#include "backup/bundle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "base/process.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::backup {
namespace {

using testing::TempDir;

// Messages are checked in English.
const bool kEnglish = (i18n::Set("en"), true);

// The files go in as b, then a, and manifest.Format is left unset. Tests rely on both: the entries
// must still come out in id order, and the format read back must be 1 although no caller chose it.
Bundle Sample() {
  Bundle b;
  b.manifest.Version = "1.2.3";
  b.manifest.OS = "linux";
  b.manifest.CreatedAt = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours(8);
  b.Settings = "{\n  \"mode\": \"rule\"\n}";
  b.Providers = "[{\"id\":\"b\"},{\"id\":\"a\"}]";
  b.ProviderFiles = {{"b", "vmess://two"}, {"a", "ss://one"}};
  b.RuleSets = "{\"ads\":{\"behavior\":\"domain\"}}";
  b.RuleSetFiles = {{"ads", "payload:\n  - example.com\n"}};
  return b;
}

struct Entry {
  std::string name;
  int method;
  std::string data;
};

// The entries of a ZIP as a conforming reader sees them.
std::vector<Entry> ListZip(const std::string& data) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves ownership of the bytes with the caller: libzip reads them in place, so data has
  // to outlive za.
  zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr);
  std::vector<Entry> out;
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); i++) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    Entry e{st.name, st.comp_method, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, e.data.data(), e.data.size());
    zip_fclose(f);
    out.push_back(e);
  }
  zip_discard(za);
  return out;
}

// A ZIP of the given entries made by libzip directly (names may repeat through Rename).
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  // zip_close gives up the archive's hold on mem. The extra reference taken here keeps the
  // finished bytes alive until they are read out below; zip_source_free drops it.
  zip_source_keep(mem);
  for (const auto& [name, data] : entries) {
    // This records only a pointer to data; the bytes are read and compressed in zip_close, so
    // entries must stay unchanged until then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), s, 0);
  }
  zip_close(za);
  zip_source_open(mem);
  // Seeking to the end makes the tell that follows give the archive's length, which sizes out.
  zip_source_seek(mem, 0, SEEK_END);
  std::string out(zip_source_tell(mem), '\0');
  zip_source_seek(mem, 0, SEEK_SET);
  zip_source_read(mem, out.data(), out.size());
  zip_source_close(mem);
  zip_source_free(mem);
  return out;
}

std::string Manifest(int format) {
  return "{\"format\":" + std::to_string(format) + ",\"version\":\"1\",\"os\":\"linux\",\"createdAt\":\"2026-12-15T08:00:00Z\"}";
}

// Replaces every occurrence of one name with another of the same length (local headers and
// the central directory alike).
std::string Rename(std::string zip, const std::string& from, const std::string& to) {
  // Equal lengths keep the name length fields and record offsets true, and the checksums cover
  // only the data, so the patched ZIP still parses. Two entries get one name this way because
  // zip_file_add refuses a name already present unless told to overwrite.
  for (size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1)) zip.replace(at, from.size(), to);
  return zip;
}

TEST(Bundle, PlainFormIsAZipWithTheEntriesInOrder) {
  auto data = Encode("", Sample());
  ASSERT_TRUE(data) << data.error().message();
  auto entries = ListZip(*data);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
  }
  // Provider files follow the fixed entries in id order, so a comes ahead of b although Sample
  // lists b first, and entries[4] below is the file of provider a.
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "settings.json", "providers/index.json",
                                             "rulesets/index.json", "providers/a.txt", "providers/b.txt",
                                             "rulesets/ads.yaml"}));
  EXPECT_EQ(entries[0].data,
            "{\n  \"format\": 1,\n  \"version\": \"1.2.3\",\n  \"os\": \"linux\",\n  \"createdAt\": \"2026-12-15T08:00:00Z\"\n}");
  EXPECT_EQ(entries[1].data, Sample().Settings);
  EXPECT_EQ(entries[4].data, "ss://one");

  // Any password reads a plain bundle.
  for (const std::string pw : {"", "whatever"}) {
    auto back = Decode(*data, pw);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(SameContent(*back, Sample()));
    EXPECT_EQ(back->manifest.Version, "1.2.3");
    EXPECT_EQ(back->manifest.Format, 1);
    EXPECT_EQ(back->manifest.CreatedAt, Sample().manifest.CreatedAt);
  }
}

TEST(Bundle, BlankIndexesAreWrittenAsEmptyJson) {
  Bundle b;
  b.Settings = "{}";
  // Whitespace alone counts as blank, just like RuleSets, which is left unset. Providers fall back
  // to an empty array and rule sets to an empty object, and with no files to add the archive stops
  // at four entries.
  b.Providers = "  \n";
  auto data = Encode("", b);
  ASSERT_TRUE(data);
  auto entries = ListZip(*data);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].data, "[]");
  EXPECT_EQ(entries[3].data, "{}");
}

TEST(Bundle, SealedFormOpensOnlyWithItsPassword) {
  auto sealed = Encode("pässword", Sample());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->substr(0, 8), "NXQWPWG7");
  auto again = Encode("pässword", Sample());
  ASSERT_TRUE(again);
  EXPECT_NE(*sealed, *again);  // new salt and nonce every time
  for (const auto& data : {*sealed, *again}) {
    auto b = Decode(data, "pässword");
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_TRUE(SameContent(*b, Sample()));
  }
  EXPECT_TRUE(Holds(*sealed, "pässword", Sample()));
  EXPECT_FALSE(Holds(*sealed, "other", Sample()));

  // An empty password on sealed data gets its own kind, so a caller can ask for a password instead
  // of reporting a wrong one.
  auto none = Decode(*sealed, "");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kKindNeedPassword));
  EXPECT_EQ(none.error().message(), "This file has a password; enter it");
  auto wrong = Decode(*sealed, "passwörd");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(kKindWrongPassword));
  EXPECT_EQ(wrong.error().message(), "Wrong password, or the file is damaged");

  // A changed byte of the salt, the nonce, the data or the tag: the seal does not open.
  for (size_t at : {size_t(8), size_t(30), size_t(40), sealed->size() - 1}) {
    std::string bad = *sealed;
    bad[at] ^= 0x01;
    auto r = Decode(bad, "pässword");
    ASSERT_FALSE(r) << at;
    EXPECT_TRUE(r.error().Is(kKindWrongPassword)) << at;
  }
  // Cut short: a header that is not whole is not a bundle; a whole header without data is a
  // seal that does not open.
  auto cut30 = Decode(sealed->substr(0, 30), "pässword");
  ASSERT_FALSE(cut30);
  EXPECT_TRUE(cut30.error().Is(kKindNotBundle));
  EXPECT_EQ(cut30.error().message(), "This is not a configuration exported by Zorel");
  auto cut36 = Decode(sealed->substr(0, 36), "pässword");
  ASSERT_FALSE(cut36);
  EXPECT_TRUE(cut36.error().Is(kKindWrongPassword));
}

TEST(Bundle, WhatIsNotABundle) {
  std::string settings = "{}";
  struct Case {
    const char* what;
    std::string data;
    std::string_view kind;
  };
  // After the first row, each archive has just the fault its label names, so the kind can be
  // traced to it. Format 0 is no bundle at all, while 2 asks for an update. The message check at
  // the end takes the format 2 row as cases[5], so a row put in ahead of it shifts that index.
  std::vector<Case> cases = {
      {"not a zip", "hello, this is text", kKindNotBundle},
      {"no manifest", MakeZip({{"settings.json", settings}}), kKindNotBundle},
      {"no settings", MakeZip({{"manifest.json", Manifest(1)}}), kKindNotBundle},
      {"format 0", MakeZip({{"manifest.json", Manifest(0)}, {"settings.json", settings}}), kKindNotBundle},
      {"manifest not JSON", MakeZip({{"manifest.json", "{"}, {"settings.json", settings}}), kKindNotBundle},
      {"format 2", MakeZip({{"manifest.json", Manifest(2)}, {"settings.json", settings}}), kKindNewer},
      {"two settings.json",
       Rename(MakeZip({{"manifest.json", Manifest(1)}, {"settings.json", settings}, {"settingsXjson", settings}}),
              "settingsXjson", "settings.json"),
       kKindNotBundle},
      // A manifest whose known keys are of the wrong type does not read as one.
      {"version a number", MakeZip({{"manifest.json", R"({"format":1,"version":5})"}, {"settings.json", settings}}),
       kKindNotBundle},
      {"os an object", MakeZip({{"manifest.json", R"({"format":1,"os":{}})"}, {"settings.json", settings}}),
       kKindNotBundle},
      {"createdAt not a time",
       MakeZip({{"manifest.json", R"({"format":1,"createdAt":"yesterday"})"}, {"settings.json", settings}}),
       kKindNotBundle},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.data, "");
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().Is(c.kind)) << c.what << ": " << r.error().message();
  }
  // Null stands for a key left out.
  EXPECT_TRUE(Decode(MakeZip({{"manifest.json", R"({"format":1,"version":null,"os":null,"createdAt":null})"},
                              {"settings.json", settings}}),
                     ""));
  auto newer = Decode(cases[5].data, "");
  EXPECT_EQ(newer.error().message(), "This file comes from a newer Zorel; update first");
}

TEST(Bundle, ExtraAndBadlyNamedEntriesAreIgnored) {
  // Reading is lenient where Encode is strict: an entry with a bad id is dropped and the rest
  // still loads. Here deeper/x holds a slash, ..evil starts with a dot and -x with a dash, so ok
  // is the one provider file left. Settings.json differs by case, so it neither replaces the
  // settings nor counts as a duplicate.
  auto data = MakeZip({{"manifest.json", Manifest(1)},
                       {"settings.json", "{}"},
                       {"README.txt", "hello"},
                       {"providers/deeper/x.txt", "nope"},
                       {"providers/..evil.txt", "nope"},
                       {"providers/-x.txt", "nope"},
                       {"providers/ok.txt", "yes"},
                       {"Settings.json", "case matters"}});
  auto b = Decode(data, "");
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->Settings, "{}");
  EXPECT_EQ(b->ProviderFiles, (std::map<std::string, std::string>{{"ok", "yes"}}));
}

TEST(Bundle, SizeLimits) {
  TempDir dir;
  // A file one byte over the input limit is refused before anything is read.
  std::string big = dir / "big.zorel";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kMaxInput + 1), 0);
    ::close(fd);
  }
  auto r = ReadFile(big, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kKindTooBig)) << r.error().message();
  EXPECT_EQ(r.error().message(), "That configuration file is too big");

  // An entry that declares 40 MiB is refused by its declared size (its real data is small).
  std::string zip = MakeZip({{"manifest.json", Manifest(1)}, {"settings.json", std::string(100, 'x')}});
  // Patch the uncompressed size of settings.json in its central directory record.
  size_t cd = zip.find("PK\x01\x02", 0);
  cd = zip.find("PK\x01\x02", cd + 4);  // the second record
  ASSERT_NE(cd, std::string::npos);
  uint32_t size = 40u << 20;
  // The uncompressed size sits 24 bytes into the record as a little-endian 32-bit number. memcpy
  // writes 41943040 in the host's byte order, so this relies on a little-endian machine.
  std::memcpy(zip.data() + cd + 24, &size, 4);
  auto e = Decode(zip, "");
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().Is(kKindTooBig)) << e.error().message();
}

TEST(Bundle, IdsOfFiles) {
  struct Case {
    std::string id;
    bool ok;
  };
  // The limit is 64 characters, hence the pair of 64 and 65. A dot or dash may stand inside an id
  // but not at its start, and two dots in a row are refused even in the middle. An id becomes part
  // of an entry name such as providers/a.txt.
  for (const auto& c : std::vector<Case>{{"a", true},
                                         {"sub-1.2_x", true},
                                         {std::string(64, 'a'), true},
                                         {std::string(65, 'a'), false},
                                         {"", false},
                                         {"-a", false},
                                         {".a", false},
                                         {"a..b", false},
                                         {"a/b", false},
                                         {"a b", false},
                                         {"é", false}})
    EXPECT_EQ(ValidID(c.id), c.ok) << c.id;

  Bundle b = Sample();
  b.ProviderFiles["a..b"] = "x";
  auto r = Encode("", b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "backup: bad provider id \"a..b\"");
  b = Sample();
  b.RuleSetFiles["-x"] = "x";
  r = Encode("", b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "backup: bad rule set id \"-x\"");
}

TEST(Bundle, SameContentAndIsPassword) {
  Bundle a = Sample(), b = Sample();
  b.manifest.Version = "other";
  EXPECT_TRUE(SameContent(a, b));
  Bundle empty1, empty2;
  // Indexes left empty equal the empty JSON that Encode writes for them, so a bundle without
  // providers or rule sets still matches after a round trip.
  empty2.Providers = "[]";
  empty2.RuleSets = "{}";
  EXPECT_TRUE(SameContent(empty1, empty2));
  b.ProviderFiles["a"] = "ss://onE";
  EXPECT_FALSE(SameContent(a, b));
  b = Sample();
  b.RuleSetFiles["more"] = "";
  EXPECT_FALSE(SameContent(a, b));

  EXPECT_TRUE(IsPassword(errNeedPassword()));
  // Wrap adds context but keeps the kind, which lets IsPassword still recognise the error.
  EXPECT_TRUE(IsPassword(errWrongPassword().Wrap("import")));
  EXPECT_FALSE(IsPassword(errNotBundle()));
  EXPECT_FALSE(IsPassword(errNewer()));
  EXPECT_FALSE(IsPassword(errTooBig()));
}

// A failure kept from one language is shown in the language in force when it is shown, its
// wrapping context kept; its own message and kind stay as made.
TEST(Bundle, FailuresTakeTheirWordsWhenShown) {
  struct Case {
    Error (*make)();
    const char* en;
    const char* ja;
  } cases[] = {
      {errNeedPassword, "This file has a password; enter it", "このファイルにはパスワードが設定されています。パスワードを入力してください"},
      {errWrongPassword, "Wrong password, or the file is damaged", "パスワードが違うか、ファイルが壊れています"},
      {errNotBundle, "This is not a configuration exported by Zorel", "これは Zorel がエクスポートした設定ファイルではありません"},
      {errNewer, "This file comes from a newer Zorel; update first",
       "このファイルは新しいバージョンの Zorel で作られています。先に更新してください"},
      {errTooBig, "That configuration file is too big", "設定ファイルが大きすぎます"},
  };
  for (const Case& c : cases) {
    // Both errors are made while Chinese is in force, which fixes their own messages in it. The
    // table has no Chinese column, so zh keeps that text for the comparisons below.
    i18n::Set("zh");
    Error kept = c.make();
    Error wrapped = c.make().Wrap("webdav restore");
    std::string zh = kept.message();
    i18n::Set("en");
    EXPECT_EQ(kept.message(), zh);
    EXPECT_NE(zh, c.en);
    EXPECT_EQ(FailureText(kept), c.en);
    EXPECT_EQ(FailureText(wrapped), std::string("webdav restore: ") + c.en);
    i18n::Set("ja");
    EXPECT_EQ(FailureText(kept), c.ja);
    EXPECT_EQ(FailureText(c.make()), c.ja);
    {
      i18n::Scope caller("en");
      EXPECT_EQ(FailureText(wrapped), std::string("webdav restore: ") + c.en);
    }
    EXPECT_EQ(wrapped.kind(), c.make().kind());
    i18n::Set("zh");
    EXPECT_EQ(FailureText(wrapped), "webdav restore: " + zh);
  }
  // Back to English for the tests that follow, as kEnglish sets it only once at load.
  i18n::Set("en");
  // Without a known kind the error's own message is shown; with one, the kind picks the words and
  // the message x is dropped.
  EXPECT_EQ(FailureText(Error("disk full")), "disk full");
  EXPECT_EQ(FailureText(Error("x", 0, kKindNotBundle)), "This is not a configuration exported by Zorel");
}

TEST(Bundle, WriteFileIsPrivateAndKeepsTheOldFileOnFailure) {
  TempDir dir;
  std::string path = dir / "out.zorel";
  ASSERT_TRUE(WriteFile(path, "", Sample()));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = ReadFile(path, "");
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameContent(*back, Sample()));

  Bundle bad = Sample();
  // The slash makes this id invalid, so WriteFile has to fail without harming the file already at
  // path.
  bad.ProviderFiles["../x"] = "x";
  EXPECT_FALSE(WriteFile(path, "", bad));
  EXPECT_TRUE(ReadFile(path, ""));  // the earlier file is whole
  auto missing = ReadFile(dir / "none.zorel", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().NotExist());
}

// The seal against Node's own PBKDF2 and AES-GCM, both ways.
TEST(Bundle, SealMatchesAnIndependentImplementation) {
  bool haveNode = !LookPath("node").empty();
  if (!haveNode) {
    // On CI a missing node fails the test, so the check cannot drop out unnoticed.
    if (testing::OnCI()) FAIL() << "node is needed for this test";
    GTEST_SKIP() << "node is not installed";
  }
  TempDir dir;
  std::string script = std::string(ZOREL_SOURCE_DIR) + "/tests/backup/crypt.js";
  std::string pw = "correct horse ✓";
  ASSERT_TRUE(WriteFile(dir / "ours.zorel", pw, Sample()));
  // The script's output is a plain ZIP, so ReadFile needs no password for it. The non-ASCII
  // character in pw checks that both sides turn a password into the same bytes.
  auto open = RunProcess({.argv = {"node", script, "open", dir / "ours.zorel", pw, dir / "opened.zip"}});
  ASSERT_TRUE(open && open->Ok()) << (open ? open->err : open.error().message());
  auto plain = ReadFile(dir / "opened.zip", "");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_TRUE(SameContent(*plain, Sample()));

  ASSERT_TRUE(WriteFile(dir / "plain.zorel", "", Sample()));
  auto seal = RunProcess({.argv = {"node", script, "seal", dir / "plain.zorel", pw, dir / "theirs.zorel"}});
  ASSERT_TRUE(seal && seal->Ok()) << (seal ? seal->err : seal.error().message());
  auto theirs = ReadFile(dir / "theirs.zorel", pw);
  ASSERT_TRUE(theirs) << theirs.error().message();
  EXPECT_TRUE(SameContent(*theirs, Sample()));
  auto wrong = ReadFile(dir / "theirs.zorel", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().Is(kKindWrongPassword));
}

}  // namespace
}  // namespace zorel::backup
