#include "settings/store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "settings/print.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::settings {
namespace {

mode_t ModeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Collects log lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    SetLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogCapture() { SetLogSink({}); }
  std::vector<std::string> lines;
};

// A small tmpfs mounted for one test, unmounted at the end.
class SmallMount {
 public:
  explicit SmallMount(const std::string& dir) : dir_(dir) {
    ok_ = MakeDirs(dir) && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
  }
  ~SmallMount() {
    if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

TEST(Store, EmptyDirectoryGivesDefaultsAndWritesOnFirstChange) {
  testing::TempDir tmp;
  std::string dir = tmp / "data/zorel";
  LogCapture log;
  auto store = Open(dir);
  ASSERT_TRUE(store) << store.error().message();
  auto& st = **store;
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(st.Path(), dir + "/settings.json");
  EXPECT_FALSE(PathExists(st.Path()));
  EXPECT_EQ(st.Get(), Defaults());
  EXPECT_EQ(st.Gen(), 0u);
  EXPECT_TRUE(log.lines.empty());

  auto saved = st.Update([](Settings&) {});
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(st.Gen(), 1u);
  EXPECT_EQ(testing::ReadFileOrDie(st.Path()), Encode(Defaults()));
  EXPECT_EQ(ModeOf(st.Path()), 0600u);
  EXPECT_FALSE(PathExists(st.Path() + ".tmp"));
}

TEST(Store, UpdateHandsOutCopiesAndReopensTheSame) {
  testing::TempDir tmp;
  auto store = Open(tmp.path());
  ASSERT_TRUE(store);
  auto saved = (*store)->Update([](Settings& s) {
    s.Mode = "global";
    s.Authentication = std::vector<std::string>{"u:p"};
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Mode, "global");
  // Changing a copy changes nothing stored.
  Settings got = (*store)->Get();
  got.Authentication->push_back("x:y");
  saved->Mode = "direct";
  EXPECT_EQ((*store)->Get().Authentication->size(), 1u);
  EXPECT_EQ((*store)->Get().Mode, "global");

  auto again = Open(tmp.path());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Get(), (*store)->Get());
}

// A file at the name older versions used for the temporary copy is not the store's to use:
// it neither stops a save nor ends up in settings.json, and it is left as it is.
TEST(Store, LeftoverTemporaryFileDoesNotGetInTheWay) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "settings.json.tmp", std::string(10000, 'x'));
  auto store = Open(tmp.path());
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->Update([](Settings& s) { s.Language = "en"; }));
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json.tmp"), std::string(10000, 'x'));
  auto d = Decode(testing::ReadFileOrDie(tmp / "settings.json"));
  EXPECT_TRUE(d.err);
  EXPECT_EQ(d.settings.Language, "en");
}

struct BrokenCase {
  std::string name;
  std::string content;
  std::function<void(const Settings&)> check;
};

TEST(Store, BrokenFileIsKeptAsideAndNotOverwrittenAtOpen) {
  const std::vector<BrokenCase> cases = {
      {"empty file", "", [](const Settings& s) { EXPECT_EQ(s, Defaults()); }},
      {"not json", "mode: global\n", [](const Settings& s) { EXPECT_EQ(s, Defaults()); }},
      {"truncated with a secret", "{\n  \"language\": \"en\",\n  \"extSecret\": \"hunter2",
       [](const Settings& s) { EXPECT_EQ(s, Defaults()); }},
      {"wrong type in one member", R"({"language": "en", "mixedPort": "7890", "authentication": ["u:hunter2"]})",
       [](const Settings& s) {
         EXPECT_EQ(s.Language, "en");
         EXPECT_EQ(s.MixedPort, 7899);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    testing::WriteFile(tmp / "settings.json.broken.json", "an older broken copy");
    testing::WriteFile(tmp / "settings.json", c.content);
    LogCapture log;
    auto store = Open(tmp.path());
    ASSERT_TRUE(store) << store.error().message();
    c.check((*store)->Get());
    // The original is untouched, the copy holds its exact bytes, privately.
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json"), c.content);
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json.broken.json"), c.content);
    EXPECT_EQ(ModeOf(tmp / "settings.json.broken.json"), 0600u);
    // The earlier copy is kept too, and the user is told.
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json.broken.1.json"), "an older broken copy");
    EXPECT_NE((*store)->OpenNote().find("settings.json.broken.json"), std::string::npos);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("settings: unreadable, kept as settings.json.broken.json: "), std::string::npos)
        << log.lines[0];
    EXPECT_EQ(log.lines[0].find("hunter2"), std::string::npos) << log.lines[0];
    // The next change writes what could be read.
    ASSERT_TRUE((*store)->Update([](Settings& s) { s.TraySpeed = true; }));
    auto d = Decode(testing::ReadFileOrDie(tmp / "settings.json"));
    EXPECT_TRUE(d.err);
    EXPECT_TRUE(d.settings.TraySpeed);
    d.settings.TraySpeed = false;
    c.check(d.settings);
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json.broken.json"), c.content);
  }
}

// Broken copies are numbered and bounded; the same broken text seen at every start is copied
// once.
TEST(Store, BrokenCopiesAreKeptNumberedAndBounded) {
  testing::TempDir tmp;
  for (int i = 0; i < kKeepBroken + 2; i++) {
    testing::WriteFile(tmp / "settings.json", "broken " + std::to_string(i));
    ASSERT_TRUE(Open(tmp.path()));
    ASSERT_TRUE(Open(tmp.path()));  // the same fault again
  }
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json.broken.json"), "broken " + std::to_string(kKeepBroken + 1));
  for (int n = 1; n < kKeepBroken; n++)
    EXPECT_EQ(testing::ReadFileOrDie(tmp / ("settings.json.broken." + std::to_string(n) + ".json")),
              "broken " + std::to_string(kKeepBroken + 1 - n));
  EXPECT_FALSE(PathExists(tmp / ("settings.json.broken." + std::to_string(kKeepBroken) + ".json")));
}

// A settings.json that is not JSON at all read as defaults: Zorel's own changes (adopting the
// core's selections) stay in memory until the user changes a setting, so the user's file is
// not replaced with defaults behind their back.
TEST(Store, UnreadableTextIsNotOverwrittenUntilTheUserChangesSomething) {
  i18n::Set("en");
  testing::TempDir tmp;
  const std::string truncated = "{\n  \"mixedPort\": 17899,\n  \"language\": \"en";
  testing::WriteFile(tmp / "settings.json", truncated);
  auto store = Open(tmp.path());
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->Adopt([](Settings& s) { s.Mode = "global"; }));
  EXPECT_EQ((*store)->Get().Mode, "global");
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json"), truncated);
  EXPECT_NE((*store)->OpenNote().find("not written over until you change a setting"), std::string::npos)
      << (*store)->OpenNote();
  ASSERT_TRUE((*store)->Update([](Settings& s) { s.TraySpeed = true; }));
  EXPECT_EQ((*store)->OpenNote(), "");
  auto d = Decode(testing::ReadFileOrDie(tmp / "settings.json"));
  EXPECT_TRUE(d.err);
  EXPECT_EQ(d.settings.Mode, "global");
  // A file that read apart from one member is written as usual.
  testing::TempDir tmp2;
  testing::WriteFile(tmp2 / "settings.json", R"({"mixedPort": "x", "language": "en"})");
  auto partly = Open(tmp2.path());
  ASSERT_TRUE(partly);
  ASSERT_TRUE((*partly)->Adopt([](Settings& s) { s.Mode = "global"; }));
  EXPECT_EQ(Decode(testing::ReadFileOrDie(tmp2 / "settings.json")).settings.Mode, "global");
}

// A settings.json that is there but can't be read (a folder in its place, no right to read
// it, far larger than Zorel ever writes) counts as a missing one: the store opens with the
// defaults and says why. The file is kept: Zorel's own changes stay in memory, and the user's
// first change moves it aside whole, as settings.json.broken.json, before writing.
TEST(Store, UnreadableFileGivesDefaultsAndIsKeptAside) {
  i18n::Set("en");
  struct Case {
    std::string name;
    std::function<bool(const std::string& path)> make;  // false: not possible here
    std::function<void(const std::string& aside)> kept;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"a folder",
       [](const std::string& p) { return bool(MakeDirs(p)) && bool(WriteFileAtomic(p + "/inside", "x")); },
       [](const std::string& aside) { EXPECT_EQ(testing::ReadFileOrDie(aside + "/inside"), "x"); },
       "The settings file can't be read and was left as it is: "},
      {"over 16 MiB",
       [](const std::string& p) {
         int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
         bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(kMaxFileSize) + 1) == 0;
         if (fd >= 0) ::close(fd);
         return ok;
       },
       [](const std::string& aside) {
         struct stat st{};
         ASSERT_EQ(::stat(aside.c_str(), &st), 0);
         EXPECT_EQ(st.st_size, static_cast<off_t>(kMaxFileSize) + 1);
       },
       "over 16 MiB"},
      {"no right to read it",
       [](const std::string& p) {
         if (::geteuid() == 0) return false;  // root reads every file
         testing::WriteFile(p, R"({"language": "ja"})");
         return ::chmod(p.c_str(), 0) == 0;
       },
       [](const std::string& aside) {
         ::chmod(aside.c_str(), 0600);
         EXPECT_EQ(testing::ReadFileOrDie(aside), R"({"language": "ja"})");
       },
       "can't be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    const std::string path = tmp / "settings.json", aside = tmp / "settings.json.broken.json";
    if (!c.make(path)) continue;
    testing::WriteFile(aside, "an older broken copy");
    auto store = Open(tmp.path());
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ((*store)->Get(), Defaults());
    EXPECT_NE((*store)->OpenNote().find(c.note), std::string::npos) << (*store)->OpenNote();
    // Zorel's own change is not written.
    ASSERT_TRUE((*store)->Adopt([](Settings& s) { s.Mode = "global"; }));
    EXPECT_EQ(testing::ReadFileOrDie(aside), "an older broken copy");
    // The user's change is, after the file went aside whole; the earlier copy is kept too.
    ASSERT_TRUE((*store)->Update([](Settings& s) { s.TraySpeed = true; }));
    c.kept(aside);
    EXPECT_EQ(testing::ReadFileOrDie(tmp / "settings.json.broken.1.json"), "an older broken copy");
    auto d = Decode(testing::ReadFileOrDie(path));
    EXPECT_TRUE(d.err);
    EXPECT_TRUE(d.settings.TraySpeed);
    EXPECT_EQ(d.settings.Mode, "global");
    EXPECT_EQ((*store)->OpenNote(), "");
  }
}

TEST(Store, FolderThatCannotBeMadeFailsTheOpen) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "file", "x");
  EXPECT_FALSE(Open(tmp / "file/data"));
}

TEST(Store, ConcurrentUpdatesAllLand) {
  testing::TempDir tmp;
  auto store = Open(tmp.path());
  ASSERT_TRUE(store);
  Store& st = **store;
  constexpr int kThreads = 6, kEach = 20;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++) {
    ts.emplace_back([&st, t] {
      for (int i = 0; i < kEach; i++) {
        auto r = st.Update([t](Settings& s) {
          s.CommonRegions.push_back("t" + std::to_string(t));
          s.MixedPort = 10000 + static_cast<int>(s.CommonRegions.size());
        });
        EXPECT_TRUE(r);
        (void)st.Get();
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(st.Gen(), static_cast<uint64_t>(kThreads * kEach));
  Settings got = st.Get();
  EXPECT_EQ(got.CommonRegions.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(got.MixedPort, 10000 + kThreads * kEach);
  auto d = Decode(testing::ReadFileOrDie(st.Path()));
  EXPECT_TRUE(d.err);
  EXPECT_EQ(d.settings, got);
}

TEST(Store, FailedSaveKeepsTheFileAndTheStoredRecord) {
  struct Case {
    std::string name;
    std::function<void(const std::string& dir)> breakIt;
  };
  const std::vector<Case> cases = {
      {"full file system",
       [](const std::string& dir) {
         // Fill what is left of the small tmpfs.
         std::string filler(4096, 'f');
         int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         while (::write(fd, filler.data(), filler.size()) > 0) {
         }
         ::close(fd);
       }},
      {"read-only mount",
       [](const std::string& dir) {
         ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    std::string dir = tmp / "mnt";
    // The small tmpfs lives in a mount namespace of the test's own.
    auto ns = testing::InMountns([&] {
      SmallMount mount(dir);
      ASSERT_TRUE(mount.ok()) << std::strerror(errno);
      auto store = Open(dir);
      ASSERT_TRUE(store);
      ASSERT_TRUE((*store)->Update([](Settings& s) { s.Language = "en"; }));
      std::string before = testing::ReadFileOrDie(dir + "/settings.json");
      Settings stored = (*store)->Get();

      c.breakIt(dir);
      auto r = (*store)->Update([](Settings& s) {
        s.Language = "ja";
        // Big enough not to fit in what is left.
        s.CommonRegions.assign(4000, "XX");
      });
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find("settings.json"), std::string::npos) << r.error().message();
      EXPECT_EQ(testing::ReadFileOrDie(dir + "/settings.json"), before);
      EXPECT_EQ((*store)->Get(), stored);
      EXPECT_EQ((*store)->Gen(), 1u);
    });
    ZOREL_MOUNTNS_OR_SKIP(ns);
    EXPECT_EQ(ns.why, "");
  }
}

}  // namespace
}  // namespace zorel::settings
