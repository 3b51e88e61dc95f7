/*
 * Checks the provider store against real temporary folders: an index.json listing the records in
 * order, and one <id>.txt with the content of each. Most tests fill a store through Replace, make
 * one change, then compare the list in memory with the files on disk, often by opening the folder
 * a second time. Faults are injected with SetWriteHook, which is called before a file is put in
 * place and can refuse it. The hook outlives the store it was meant for, so each test clears it
 * before its first assertion that can return early.
 */
#include "provider/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <ctime>

#include "base/files.h"
#include "helpers.h"
#include "i18n/i18n.h"

namespace zorel::provider {
namespace {

using testhelp::StoreDir;

mode_t ModeOf(const std::string& p) {
  // Zeroed so that a failed stat yields mode 0 along with the reported failure. The mask drops the
  // file type bits, which lets callers compare with plain values such as 0700.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

Provider RecInStore(std::string id, std::string name = "", std::string kind = "link") {
  Provider p;
  p.ID = std::move(id);
  // Reads p.ID and not id, which has been moved from by now. An empty name falls back to the id,
  // and that is the name error messages then show.
  p.Name = name.empty() ? p.ID : std::move(name);
  p.Kind = std::move(kind);
  p.Enabled = true;
  return p;
}

std::vector<std::string> Ids(const Store& s) {
  std::vector<std::string> out;
  for (auto& p : s.List()) out.push_back(p.ID);
  return out;
}

// Fills a store with records a, b, c, d (content "<id>-content").
void Fill(Store& s, std::vector<std::string> ids) {
  std::vector<Provider> recs;
  ContentTable files;
  for (auto& id : ids) {
    recs.push_back(RecInStore(id));
    files[id] = id + "-content";
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but
  // carries on.
  ASSERT_TRUE(s.Replace(recs, files));
}

class StoreTest : public ::testing::Test {
 protected:
  // Several tests compare whole messages, so the language is fixed to English.
  void SetUp() override { i18n::Set("en"); }
};

TEST_F(StoreTest, OpenCreatesPrivateFolderAndWritesIndexOnFirstChange) {
  StoreDir s;
  ASSERT_TRUE(s.store);
  EXPECT_EQ(ModeOf(s.dir), 0700u);
  EXPECT_TRUE(s->List().empty());
  // Opening a new store creates its folder but no index; the first save does that, even one that
  // changes no record.
  EXPECT_FALSE(PathExists(s.dir + "/index.json"));
  ASSERT_TRUE(s->Delete("abcdef"));  // deleting an unknown id succeeds and saves
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/index.json"), "[]");
  EXPECT_EQ(ModeOf(s.dir + "/index.json"), 0600u);
}

TEST_F(StoreTest, IndexIsWrittenByteExact) {
  // The zone is fixed for the timestamps in the expected text.
  testing::ScopedEnv tz("TZ", "UTC");
  ::tzset();
  StoreDir s;
  Provider a = RecInStore("a1b2c3", "Tokyo <&> \xE2\x80\xA8", "subscription");
  a.Source = "https://sub.example/api?token=x&y=1";
  a.AutoUpdate = 12;
  a.AutoUpdateMinutes = 90;
  // 1767225600 seconds is the start of 2026 in UTC. The extra 500 ms are written as ".5", without
  // trailing zeros.
  a.UpdatedAt = SysTime(std::chrono::seconds(1767225600) + std::chrono::milliseconds(500));
  a.Usage = Usage{1, 2, 10, 0};
  a.Error = "boom";
  a.Hidden = {"a", "b"};
  a.Site = "https://sub.example";
  // Shows what is left out when empty: source, autoUpdateMinutes, usage, error, hidden, site and
  // the unset parts of the chain. A false enabled, a zero autoUpdate and a zero time are still
  // written, the time as year 1.
  Provider b = RecInStore("0f0f0f", "Chain", "composite");
  b.Enabled = false;
  b.Chain = Chain{"Land", "", "a1b2c3", ""};
  ASSERT_TRUE(s->Replace({a, b}, {{"a1b2c3", "x"}, {"0f0f0f", "y"}}));
  const char* want = R"([
  {
    "id": "a1b2c3",
    "name": "Tokyo \u003c\u0026\u003e \u2028",
    "kind": "subscription",
    "source": "https://sub.example/api?token=x\u0026y=1",
    "enabled": true,
    "autoUpdate": 12,
    "autoUpdateMinutes": 90,
    "updatedAt": "2026-01-01T00:00:00.5Z",
    "usage": {
      "upload": 1,
      "download": 2,
      "total": 10,
      "expire": 0
    },
    "error": "boom",
    "hidden": [
      "a",
      "b"
    ],
    "site": "https://sub.example"
  },
  {
    "id": "0f0f0f",
    "name": "Chain",
    "kind": "composite",
    "enabled": false,
    "autoUpdate": 0,
    "updatedAt": "0001-01-01T00:00:00Z",
    "chain": {
      "landing": "Land",
      "entryFrom": "a1b2c3"
    }
  }
])";
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/index.json"), want);

  // Reading it back gives the same records.
  auto again = Store::Open(s.dir);
  ASSERT_TRUE(again);
  // Members left out and the year 1 time have to come back as the same defaults, or the two lists
  // would differ.
  EXPECT_EQ((*again)->List(), s->List());
  ::unsetenv("TZ");
}

TEST_F(StoreTest, ReadingIsLenient) {
  testing::TempDir tmp;
  // Covers keys in another case, a string where a bool belongs (read as false), a null list, an
  // unknown key and a time with an offset: 10:00 at +08:00 is 02:00 in UTC.
  testing::WriteFile(tmp / "index.json",
                     R"([{"ID":"abc123","Name":"n","kind":"link","enabled":"yes","hidden":null,"extra":1,
                        "updatedAt":"2026-03-01T10:00:00+08:00"}])");
  auto s = Store::Open(tmp.path());
  ASSERT_TRUE(s);
  auto list = (*s)->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, "abc123");
  EXPECT_EQ(list[0].Name, "n");
  EXPECT_FALSE(list[0].Enabled);
  EXPECT_TRUE(list[0].Hidden.empty());
  EXPECT_EQ(FormatRFC3339(list[0].UpdatedAt, true), "2026-03-01T02:00:00Z");

  // Numbers past int64's range in a hand-edited index read as none, not as a wrapped value.
  testing::WriteFile(tmp / "index.json",
                     R"([{"id":"abc123","name":"n","kind":"link","autoUpdate":-1e300,
                        "usage":{"upload":1.5e3,"download":1e30,"total":9.3e18,"expire":-9.3e18}}])");
  auto big = Store::Open(tmp.path());
  ASSERT_TRUE(big);
  auto read = (*big)->List();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].AutoUpdate, 0);
  ASSERT_TRUE(read[0].Usage);
  // 1.5e3 is the whole number 1500 and is kept. int64 ends near 9.22e18, so 9.3e18 and -9.3e18 lie
  // just outside and read as 0, like the far larger values.
  EXPECT_EQ(read[0].Usage->Upload, 1500);
  EXPECT_EQ(read[0].Usage->Download, 0);
  EXPECT_EQ(read[0].Usage->Total, 0);
  EXPECT_EQ(read[0].Usage->Expire, 0);

  testing::WriteFile(tmp / "index.json", "null");
  auto n = Store::Open(tmp.path());
  ASSERT_TRUE(n);
  EXPECT_TRUE((*n)->List().empty());
}

TEST_F(StoreTest, UndecodableIndexIsKeptAside) {
  // Three ways to be undecodable: broken syntax, an object in place of the list, and a list whose
  // entries aren't objects.
  for (std::string bad : {"{not json", R"({"id":"x"})", "[1, 2]"}) {
    SCOPED_TRACE(bad);
    testing::TempDir tmp;
    testing::WriteFile(tmp / "index.json", bad);
    auto s = Store::Open(tmp.path());
    ASSERT_TRUE(s);
    EXPECT_TRUE((*s)->List().empty());
    EXPECT_NE((*s)->OpenNote(), "");
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json.broken.json"), bad);
    // This save writes a fresh index; the copy set aside must not change with it.
    ASSERT_TRUE((*s)->Delete("abcdef"));
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json.broken.json"), bad);
  }
}

// An index that can't be read nor set aside (here the aside name is taken by a folder) still
// opens the store, empty; no save writes over the file until it could be set aside.
TEST_F(StoreTest, UndecodableIndexThatCantBeSetAsideIsLeftInPlace) {
  testing::TempDir tmp;
  const std::string bad = "[{\"id\":\"abc123\",\"source\":\"https://sub.example/token\"";
  testing::WriteFile(tmp / "index.json", bad);
  // Writing a file below the aside name turns that name into a folder, so the index can't be moved
  // or copied there.
  testing::WriteFile(tmp / "index.json.broken.json/in-the-way", "x");
  auto s = Store::Open(tmp.path());
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE((*s)->List().empty());
  EXPECT_NE((*s)->OpenNote(), "");
  // Deleting an unknown id normally succeeds, so this failure comes from the save, which refuses
  // to write over the unreadable index.
  EXPECT_FALSE((*s)->Delete("abcdef"));
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json"), bad);

  // With the name free again, the next save first sets the old index aside and then writes its
  // own, with no need to reopen the store.
  std::filesystem::remove_all(tmp / "index.json.broken.json");
  ASSERT_TRUE((*s)->Delete("abcdef"));
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json.broken.json"), bad);
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json"), "[]");
}

// A second fault does not cost the first copy (it holds the user's subscription links):
// earlier copies are numbered, a few at most.
TEST_F(StoreTest, BrokenIndexCopiesAreKeptNumbered) {
  testing::TempDir tmp;
  // One round more than the store keeps, so the oldest copy must drop out. If kKeepBroken were 3,
  // the rounds would write 0 to 3: the unnumbered copy holds 3, number 1 holds 2, number 2 holds
  // 1, and 0 is gone.
  for (int i = 0; i < kKeepBroken + 1; i++) {
    testing::WriteFile(tmp / "index.json", "{broken " + std::to_string(i));
    ASSERT_TRUE(Store::Open(tmp.path()));
  }
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json.broken.json"), "{broken " + std::to_string(kKeepBroken));
  for (int n = 1; n < kKeepBroken; n++)
    EXPECT_EQ(testing::ReadFileOrDie(tmp / ("index.json.broken." + std::to_string(n) + ".json")),
              "{broken " + std::to_string(kKeepBroken - n));
  EXPECT_FALSE(PathExists(tmp / ("index.json.broken." + std::to_string(kKeepBroken) + ".json")));
}

// A member of the wrong type (or a number out of range) keeps the entry and the rest of the
// list, copies the file aside and says so.
TEST_F(StoreTest, WrongTypeInsideAnEntryIsReportedAndCopied) {
  // The second value, 1e400, is too large even for a double, so it fails while the number is being
  // read. A value such as -1e300 can still be read and is then out of int64's range.
  for (std::string bad : {R"([{"id":"abc123","name":"n","kind":"file","enabled":"yes"}])",
                          R"([{"id":"abc123","name":"n","kind":"file","autoUpdate":1e400}])"}) {
    SCOPED_TRACE(bad);
    testing::TempDir tmp;
    testing::WriteFile(tmp / "index.json", bad);
    auto s = Store::Open(tmp.path());
    ASSERT_TRUE(s);
    ASSERT_EQ((*s)->List().size(), 1u);
    EXPECT_EQ((*s)->List()[0].Name, "n");
    EXPECT_NE((*s)->OpenNote().find("index.json.broken.json"), std::string::npos);
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json.broken.json"), bad);
    // The index itself stays as it was: opening only copies it, and nothing has been saved yet.
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "index.json"), bad);
  }
}

TEST_F(StoreTest, EditsReturnTheStoredRecord) {
  StoreDir s;
  Fill(*s, {"aaaaaa"});
  auto o = s->SetEnabled("aaaaaa", false);
  ASSERT_TRUE(o.ok());
  EXPECT_FALSE(o.record.Enabled);
  EXPECT_FALSE(s->Get("aaaaaa")->Enabled);

  o = s->Rename("aaaaaa", "  Home  ");
  EXPECT_EQ(o.record.Name, "Home");
  // The name is trimmed before it is checked, so blanks and tabs alone count as empty.
  o = s->Rename("aaaaaa", " \t ");
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.status.error().message(), "The name can't be empty");

  o = s->SetEnabled("nope00", true);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.status.error().message(), "No such Provider: nope00");
}

TEST_F(StoreTest, AutoUpdateMinutesAreClamped) {
  struct Case {
    int64_t in, minutes, hours;
  } cases[] = {{5, 15, 1}, {90, 90, 2}, {-3, 0, 0}, {0, 0, 0}, {15, 15, 1}, {60, 60, 1}, {61, 61, 2}};
  StoreDir s;
  Fill(*s, {"aaaaaa"});
  for (auto c : cases) {
    auto o = s->SetAutoUpdateMinutes("aaaaaa", c.in);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o.record.AutoUpdateMinutes, c.minutes) << c.in;
    EXPECT_EQ(o.record.AutoUpdate, c.hours) << c.in;
  }
}

TEST_F(StoreTest, IntervalPrefersMinutesWithAFloor) {
  struct Case {
    int64_t hours, minutes, want;
  } cases[] = {{12, 0, 12 * 60}, {12, 10, 15}, {0, 0, 0}, {-1, 0, 0}, {1, 30, 30}, {0, -5, 0}};
  for (auto c : cases) {
    Provider p;
    p.AutoUpdate = c.hours;
    p.AutoUpdateMinutes = c.minutes;
    EXPECT_EQ(p.IntervalMinutes(), c.want) << c.hours << "h " << c.minutes << "m";
  }
}

TEST_F(StoreTest, HideKeepsASortedListWithoutDuplicates) {
  StoreDir s;
  Fill(*s, {"aaaaaa"});
  s->Hide("aaaaaa", "c", true);
  s->Hide("aaaaaa", "a", true);
  EXPECT_EQ(s->Hide("aaaaaa", "b", true).record.Hidden, (std::vector<std::string>{"a", "b", "c"}));
  // Hiding a name a second time succeeds and changes nothing, so callers needn't check first.
  EXPECT_EQ(s->Hide("aaaaaa", "b", true).record.Hidden, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s->Hide("aaaaaa", "b", false).record.Hidden, (std::vector<std::string>{"a", "c"}));
  auto o = s->Hide("aaaaaa", "", true);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.status.error().message(), "The node has no name");
}

TEST_F(StoreTest, Move) {
  struct Case {
    std::string id, target;
    bool moved;
    std::vector<std::string> want;
  } cases[] = {
      {"a", "c", true, {"b", "c", "a", "d"}},
      {"d", "b", true, {"a", "d", "b", "c"}},
      {"a", "a", false, {"a", "b", "c", "d"}},
      {"a", "zz", false, {"a", "b", "c", "d"}},
      {"zz", "a", false, {"a", "b", "c", "d"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id + "->" + c.target);
    StoreDir s;
    Fill(*s, {"a", "b", "c", "d"});
    std::string before = testing::ReadFileOrDie(s.dir + "/index.json");
    // An unknown id, or a record moved onto itself, is no error: the call succeeds with false and
    // the index keeps its bytes.
    auto r = s->Move(c.id, c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.moved);
    EXPECT_EQ(Ids(*s), c.want);
    if (!c.moved) {
      EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/index.json"), before);
    }
  }
}

// An add whose index cannot be saved keeps the new record in the list and its file, returns
// them with the error, and the next save that succeeds writes the record.
TEST_F(StoreTest, FailedSaveWhileAddingKeepsTheRecordForTheNextSave) {
  StoreDir s;
  // The index cannot be written (as on a full disk).
  SetWriteHook([](std::string_view stage, const std::string& path) -> Status {
    // Refuses only the index, so the content file is still written and the add fails halfway.
    if (stage == "before" && path.ends_with("/index.json")) return Fail("no space left on device");
    return Ok();
  });
  Provider rec;
  rec.Kind = "link";
  Outcome r = s->create(testhelp::kTwoLinks, rec);
  // Cleared before the first ASSERT, since an early return would leave the fault in force for
  // later tests.
  SetWriteHook(nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.status.error().message().find("no space left on device"), std::string::npos);
  ASSERT_TRUE(ValidID(r.record.ID));
  // result() gives nothing on failure, so a caller who wants the record that was kept has to read
  // r.record.
  EXPECT_FALSE(r.result());
  EXPECT_EQ(Ids(*s), std::vector<std::string>{r.record.ID});
  EXPECT_EQ(*s->Content(r.record.ID), testhelp::kTwoLinks);
  EXPECT_FALSE(PathExists(s.dir + "/index.json"));
  // A save writes the whole list, so renaming the record also brings it into the index for the
  // first time.
  ASSERT_TRUE(s->Rename(r.record.ID, "Mine").ok());
  auto reopened = Store::Open(s.dir);
  ASSERT_TRUE(reopened);
  auto list = (*reopened)->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, r.record.ID);
  EXPECT_EQ(list[0].Name, "Mine");
}

TEST_F(StoreTest, DeleteRemovesRecordAndFile) {
  StoreDir s;
  Fill(*s, {"aaaaaa", "bbbbbb"});
  ASSERT_TRUE(s->Delete("aaaaaa"));
  EXPECT_EQ(Ids(*s), std::vector<std::string>{"bbbbbb"});
  // The content file goes together with its record, while the other record's file is left alone.
  EXPECT_FALSE(PathExists(s.dir + "/aaaaaa.txt"));
  EXPECT_TRUE(PathExists(s.dir + "/bbbbbb.txt"));
}

TEST_F(StoreTest, UnusedName) {
  StoreDir s;
  ASSERT_TRUE(s->Replace({RecInStore("a", "Pasted config"), RecInStore("b", "Pasted config 2"), RecInStore("c", "Other")},
                         {{"a", ""}, {"b", ""}, {"c", ""}}));
  // The bare name and the one with 2 are taken, so the count goes on to 3. A name nobody uses
  // comes back without a number.
  EXPECT_EQ(s->unusedName("Pasted config"), "Pasted config 3");
  EXPECT_EQ(s->unusedName("Fresh"), "Fresh");
}

TEST_F(StoreTest, ReplaceChecksEveryRecordFirst) {
  StoreDir s;
  Fill(*s, {"keep01"});
  // In turn: a record without content, an id used twice, an empty id, an id with a path in it, and
  // an id with a dot. All but the first do have content under their id, so it is the id that gets
  // them refused.
  struct Case {
    std::vector<Provider> recs;
    ContentTable files;
    std::string want;
  } cases[] = {
      {{RecInStore("n1", "One"), RecInStore("n2", "Two")}, {{"n1", "x"}}, "Provider Two is incomplete"},
      {{RecInStore("n1", "One"), RecInStore("n1", "Again")}, {{"n1", "x"}}, "Provider Again is incomplete"},
      {{RecInStore("", "Nameless")}, {{"", "x"}}, "Provider Nameless is incomplete"},
      {{RecInStore("../evil", "")}, {{"../evil", "x"}}, "Provider ../evil is incomplete"},
      {{RecInStore("a.b", "Dot")}, {{"a.b", "x"}}, "Provider Dot is incomplete"},
  };
  for (auto& c : cases) {
    auto st = s->Replace(c.recs, c.files);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    // The first two cases begin with a valid record, so a Replace that worked record by record
    // would already have changed something here.
    EXPECT_EQ(Ids(*s), std::vector<std::string>{"keep01"});
    EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/keep01.txt"), "keep01-content");
  }
  EXPECT_FALSE(PathExists(s.tmp / "evil.txt"));
}

TEST_F(StoreTest, ReplaceSwapsContentsAndDropsStrayFiles) {
  StoreDir s;
  Fill(*s, {"old001", "both01"});
  testing::WriteFile(s.dir + "/notes.md", "mine");
  // extra1 has content but no record, so no file is written for it. Files of dropped records are
  // removed, while notes.md isn't a provider's file and stays.
  ASSERT_TRUE(s->Replace({RecInStore("both01"), RecInStore("new001")}, {{"both01", "B"}, {"new001", "N"}, {"extra1", "E"}}));
  EXPECT_EQ(Ids(*s), (std::vector<std::string>{"both01", "new001"}));
  EXPECT_FALSE(PathExists(s.dir + "/old001.txt"));
  EXPECT_FALSE(PathExists(s.dir + "/extra1.txt"));
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/both01.txt"), "B");
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/notes.md"), "mine");

  // The snapshot pairs the records with their contents by id, in the same two shapes Replace
  // takes.
  auto snap = s->Snapshot();
  EXPECT_EQ(snap.records, s->List());
  EXPECT_EQ(snap.contents, (ContentTable{{"both01", "B"}, {"new001", "N"}}));
}

// The index that names the new records is saved before any old file goes or is overwritten:
// a Replace whose index cannot be saved (a full disk, or a kill at that moment) leaves the old
// index with every file it names, each with its old nodes.
TEST_F(StoreTest, ReplaceKeepsOldFilesUntilTheNewIndexIsSaved) {
  StoreDir s;
  Fill(*s, {"old001", "both01"});
  std::string index = testing::ReadFileOrDie(s.dir + "/index.json");
  std::vector<std::string> seenAtIndexWrite;
  SetWriteHook([&](std::string_view stage, const std::string& path) -> Status {
    if (stage != "before" || !path.ends_with("/index.json")) return Ok();
    // Notes whether the old file is still there at the very moment the index is about to be
    // written; looking after the call couldn't show the order.
    seenAtIndexWrite.push_back(PathExists(s.dir + "/old001.txt") ? "old file there" : "old file gone");
    return Fail("no space left on device");
  });
  auto st = s->Replace({RecInStore("both01"), RecInStore("new001")}, {{"both01", "B"}, {"new001", "N"}});
  SetWriteHook(nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(seenAtIndexWrite, std::vector<std::string>{"old file there"});
  EXPECT_EQ(Ids(*s), (std::vector<std::string>{"old001", "both01"}));
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/index.json"), index);
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/old001.txt"), "old001-content");
  EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/both01.txt"), "both01-content");
  EXPECT_FALSE(PathExists(s.dir + "/new001.txt"));
  // New contents may be written under temporary names before the index is saved. A failed Replace
  // has to clear those away too.
  for (const auto& e : std::filesystem::directory_iterator(s.dir))
    EXPECT_FALSE(IsLeftTemp(e.path().filename().string())) << e.path();
}

// A content that can't be put in place after the new index was saved takes its record out;
// when the index naming that record can't be saved again either, the record's file stays, so
// that the index on disk never lists a provider whose file is gone.
TEST_F(StoreTest, ReplaceKeepsTheFileOfARecordTheSavedIndexStillLists) {
  // Both passes fail on both01.txt after the first index save. They differ in whether the second
  // save, the one that leaves both01 out, gets through.
  for (bool secondSave : {true, false}) {
    SCOPED_TRACE(secondSave ? "the index is saved again" : "the index can't be saved again");
    StoreDir s;
    Fill(*s, {"old001", "both01"});
    int indexWrites = 0;
    SetWriteHook([&](std::string_view stage, const std::string& path) -> Status {
      if (stage != "before") return Ok();
      if (path.ends_with("/both01.txt")) return Fail("input/output error");
      // The counter goes up only for index writes, in both passes. Fill saved its index before the
      // hook was set, so 1 is the index with both records and 2 is the corrected one.
      if (path.ends_with("/index.json") && ++indexWrites == 2 && !secondSave) return Fail("no space left on device");
      return Ok();
    });
    auto st = s->Replace({RecInStore("both01"), RecInStore("new001")}, {{"both01", "B"}, {"new001", "N"}});
    SetWriteHook(nullptr);
    ASSERT_FALSE(st);
    // In memory both01 is gone either way, even when the index on disk still names it.
    EXPECT_EQ(Ids(*s), std::vector<std::string>{"new001"});
    EXPECT_EQ(testing::ReadFileOrDie(s.dir + "/new001.txt"), "N");
    EXPECT_FALSE(PathExists(s.dir + "/old001.txt"));
    auto reopened = Store::Open(s.dir);
    ASSERT_TRUE(reopened);
    for (const auto& p : (*reopened)->List()) {
      EXPECT_TRUE(PathExists(s.dir + "/" + p.ID + ".txt")) << p.ID;
    }
    // With the second save done, the disk lists new001 alone. Without it, both01 is still listed
    // too, and its file must be there.
    EXPECT_EQ((*reopened)->List().size(), secondSave ? 1u : 2u);
  }
}

TEST_F(StoreTest, MalformedIdsNeverReachTheFileSystem) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "index.json", R"([{"id":"../victim","name":"bad","kind":"link"}])");
  testing::WriteFile(tmp / "victim.txt", "precious");
  auto opened = Store::Open(tmp / "providers");
  // The index is planted in the store's folder and the store is opened again to read it. From
  // there "../victim" would point at victim.txt one level up.
  testing::WriteFile(tmp / "providers/index.json", R"([{"id":"../victim","name":"bad","kind":"link"}])");
  opened = Store::Open(tmp / "providers");
  ASSERT_TRUE(opened);
  Store& s = **opened;
  ASSERT_EQ(s.List().size(), 1u);  // kept, not lost
  EXPECT_EQ(s.Path("../victim"), "");
  EXPECT_FALSE(s.Content("../victim"));
  EXPECT_TRUE(s.Names("../victim").empty());
  // The record can be deleted like any other, but no file is touched, because the id gives no
  // path.
  ASSERT_TRUE(s.Delete("../victim"));
  EXPECT_TRUE(s.List().empty());
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "victim.txt"), "precious");
}

TEST_F(StoreTest, CreateDrawsAFreshId) {
  StoreDir s;
  // The record comes in without an id and with a zero time; create fills in both, the id as six
  // lowercase hex digits.
  Provider r = RecInStore("");
  auto a = s->create("content", r).result();
  ASSERT_TRUE(a);
  EXPECT_TRUE(ValidID(a->ID));
  EXPECT_EQ(a->ID.size(), 6u);
  EXPECT_EQ(a->ID.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->UpdatedAt, SysTime{});
  EXPECT_EQ(*s->Content(a->ID), "content");
  EXPECT_EQ(ModeOf(s->Path(a->ID)), 0600u);
}

TEST_F(StoreTest, OwnNodes) {
  struct Case {
    const char* content;
    bool want;
  } cases[] = {
      {testhelp::kTwoLinks, true},
      {"proxies:\n  - {name: a, type: ss, server: 192.0.2.1, port: 1}\n", true},
      {"proxy-providers:\n  sub: {type: http, url: 'https://x.example/s'}\nproxy-groups: []\n", false},
  };
  StoreDir s;
  for (auto& c : cases) {
    auto p = s->create(c.content, RecInStore("")).result();
    ASSERT_TRUE(p);
    EXPECT_EQ(s->OwnNodes(p->ID), c.want) << c.content;
  }
  EXPECT_TRUE(s->OwnNodes("abcdef"));  // unreadable
}

TEST_F(StoreTest, NoNodesNamesEmptyConfigs) {
  EXPECT_TRUE(noNodes(testhelp::kTwoLinks));
  EXPECT_TRUE(noNodes("proxies:\n  - {name: a}\n"));
  // The only node is commented out, so proxies is there but empty. The group still names a, and
  // that mention must not count as a node.
  auto st = noNodes("proxies:\n#  - {name: a}\nproxy-groups:\n  - {name: g, proxies: [a]}\n");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("This config has no nodes at all"));
}

}  // namespace
}  // namespace zorel::provider
