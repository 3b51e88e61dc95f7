/*
 * Builds small GeoSite and GeoIP files byte by byte and checks which list names are read from
 * them. Names come back in lower case, sorted and without duplicates; a malformed file gives one
 * fixed parse error. Results are cached by file size and modification time, and a shared hook,
 * installed by Use or cleared with SetHook(nullptr), gives the names by kind.
 */
#include "geodata/geodata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace zorel::geodata {
namespace {

using V = std::vector<std::string>;

// Protocol-buffers pieces, written by hand.
std::string varint(uint64_t v) {
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 gives AC 02.
  // The loop body runs before the test so that 0 still yields one byte.
  std::string out;
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (v);
  return out;
}
// Field number above, three bits of wire type below: field 1 with type 2 is 1 << 3 | 2, or 0x0A.
std::string tag(int field, int wire) { return varint(static_cast<uint64_t>(field) << 3 | wire); }
std::string bytesField(int field, const std::string& data) { return tag(field, 2) + varint(data.size()) + data; }
// One list entry: its name, then a few domains (field 2) as the real files have them.
std::string entry(const std::string& name) {
  return bytesField(1, name) + bytesField(2, bytesField(2, "example.com")) + bytesField(2, bytesField(2, "example.org"));
}

std::string write(const testing::TempDir& dir, const std::string& name, const std::string& data) {
  std::string path = dir / name;
  testing::WriteFile(path, data);
  return path;
}

V listsOf(const std::string& path) {
  auto r = Lists(path);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? **r : V{};
}

TEST(ListsTest, ReadsNames) {
  testing::TempDir dir;
  // a long entry makes the reader skip beyond its buffer
  std::string big = bytesField(1, "google") + bytesField(2, std::string(10000, 'x'));
  std::string data = bytesField(1, entry("CN")) + bytesField(1, big) + bytesField(1, entry("cn")) +
                     // the name after other fields
                     bytesField(1, tag(3, 0) + varint(300) + tag(4, 1) + std::string(8, '\1') + tag(5, 5) +
                                       std::string(4, '\2') + bytesField(2, "zz") + bytesField(1, "Apple")) +
                     // no name at all
                     bytesField(1, bytesField(2, "nameless")) +
                     // top-level fields other than 1, of each skippable wire type
                     tag(2, 0) + varint(1) + tag(3, 1) + std::string(8, '\0') + bytesField(4, "other") +
                     tag(5, 5) + std::string(4, '\0') + bytesField(1, entry("private"));
  EXPECT_EQ(listsOf(write(dir, "GeoSite.dat", data)), (V{"apple", "cn", "google", "private"}));
  EXPECT_EQ(listsOf(write(dir, "empty.dat", "")), V{});
}

TEST(ListsTest, MalformedFilesFail) {
  testing::TempDir dir;
  std::string good = bytesField(1, entry("cn"));
  // The lengths are chosen to sit at the limits. The entry that claims 20 name bytes holds 3, and
  // the 30 zeros after it keep the file long enough, so the check has to be against the entry's
  // end. Nine varint bytes carry 63 bits, leaving one for the tenth, so a tenth byte of 2
  // overflows 64 bits.
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"group start wire type", good + tag(2, 3)},
      {"group end wire type", good + tag(2, 4)},
      {"wire type 6", good + tag(2, 6)},
      {"wire type 7", good + tag(2, 7)},
      {"length past the end", tag(1, 2) + varint(100) + "short"},
      {"length past the entry", bytesField(1, tag(1, 2) + varint(20) + "abc") + std::string(30, '\0')},
      {"varint of eleven bytes", tag(2, 0) + std::string(10, '\x80') + "\x01"},
      {"tenth varint byte above one", tag(2, 0) + std::string(9, '\x80') + "\x02"},
      {"cut inside a name", good.substr(0, good.size() - 1)},
      {"cut inside fixed64", tag(2, 1) + "1234"},
      {"bad field in entry", bytesField(1, tag(2, 7))},
  };
  for (const auto& c : cases) {
    auto r = Lists(write(dir, "bad.dat", c.data));
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().message(), "geodata: not a GeoSite or GeoIP file") << c.what;
  }
  auto missing = Lists(dir / "none.dat");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().NotExist());
}

void setMtime(const std::string& path, time_t sec) {
  struct timespec times[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ListsTest, CacheFollowsSizeAndTime) {
  testing::TempDir dir;
  std::string path = write(dir, "GeoIP.dat", bytesField(1, entry("aa")));
  setMtime(path, 1700000000);
  EXPECT_EQ(listsOf(path), (V{"aa"}));
  // same size and time: the cached names, the file is not read again
  testing::WriteFile(path, bytesField(1, entry("bb")));
  // Writing moved the modification time; setting it back leaves size and time as cached, since
  // "aa" and "bb" are equally long.
  setMtime(path, 1700000000);
  EXPECT_EQ(listsOf(path), (V{"aa"}));
  // a new time: read again
  setMtime(path, 1700000100);
  EXPECT_EQ(listsOf(path), (V{"bb"}));
  // a new size: read again
  testing::WriteFile(path, bytesField(1, entry("ccc")));
  setMtime(path, 1700000100);
  EXPECT_EQ(listsOf(path), (V{"ccc"}));
}

TEST(HookTest, UseReadsTheCoreDirectory) {
  // The hook outlives a test, so it is cleared first here and again at the end, when the directory
  // it points at goes away.
  SetHook(nullptr);
  EXPECT_FALSE(HookNames("geo").has_value());
  testing::TempDir dir;
  write(dir, "GeoSite.dat", bytesField(1, entry("youtube")));
  Use(dir.path());
  auto site = HookNames("geo");
  ASSERT_TRUE(site.has_value());
  EXPECT_EQ(**site, (V{"youtube"}));
  // GeoIP.dat is missing: unknown, while GeoSite still works
  EXPECT_FALSE(HookNames("geoip").has_value());
  // Use came earlier, so the file has to be looked up at call time and the failed lookup above
  // must not be remembered.
  write(dir, "GeoIP.dat", bytesField(1, entry("cn")));
  auto ip = HookNames("geoip");
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(**ip, (V{"cn"}));
  SetHook(nullptr);
}

}  // namespace
}  // namespace zorel::geodata

namespace zorel::geodata {
namespace {

// Any bytes give names or the parse error, never a crash or a hang.
TEST(ListsTest, ArbitraryBytes) {
  testing::TempDir dir;
  std::string base = bytesField(1, entry("cn")) + bytesField(1, entry("us"));
  // A fixed seed gives the same inputs on every run, so a failure can be repeated.
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int i = 0; i < 500; i++) {
    std::string data = base;
    int flips = 1 + static_cast<int>(next() % 4);
    for (int k = 0; k < flips; k++) data[next() % data.size()] = static_cast<char>(next() & 0xff);
    // Every input has the same length, so each gets its own path to keep cached names of an
    // earlier one out of the result.
    auto r = Lists(write(dir, "f" + std::to_string(i) + ".dat", data));
    if (!r) {
      EXPECT_EQ(r.error().message(), "geodata: not a GeoSite or GeoIP file");
    }
  }
}

}  // namespace
}  // namespace zorel::geodata
