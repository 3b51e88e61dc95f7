#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/process.h"
#include "config/build.h"
#include "config/golden_cases.h"
#include "testing/testing.h"

namespace zorel::config {
namespace {

using ::testing::HasSubstr;

// Runs the stand-in core's check on a configuration; providers' files are in a folder the
// core is told is safe.
RunResult check(const std::string& yaml, const std::string& safe = testing::kDataDir) {
  // The folder holds the configuration the core reads, so it has to outlive the RunCommand call
  // below.
  zorel::testing::TempDir dir;
  std::string file = dir / "config.yaml";
  zorel::testing::WriteFile(file, yaml);
  RunOptions opt;
  opt.argv = {zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-t", "-d", dir.path(), "-f", file};
  opt.env = {"SAFE_PATHS=" + safe + ":" + dir.path()};
  opt.timeout = std::chrono::seconds(60);
  auto r = RunCommand(opt);
  // A run that could not be carried out is recorded without stopping the test, because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : RunResult{};
}

TEST(StandinCheck, AcceptsEveryGoldenConfiguration) {
  std::string dir = std::string(ZOREL_SOURCE_DIR) + "/tests/config/golden";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".yaml") continue;
    seen++;
    auto yaml = ReadFile(entry.path().string());
    ASSERT_TRUE(yaml);
    RunResult r = check(*yaml);
    EXPECT_EQ(r.exitCode, 0) << entry.path().filename() << "\n" << r.out << r.err;
  }
  // Without this floor a folder with no .yaml files would pass having checked nothing; at least 11
  // must be seen.
  EXPECT_GT(seen, 10);
}

TEST(StandinCheck, AcceptsTheBuiltConfigurations) {
  for (const auto& c : testing::GoldenCases()) {
    auto yaml = BuildConfig(c.make());
    ASSERT_TRUE(yaml) << c.name;
    RunResult r = check(*yaml);
    EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
  }
}

// Providers whose files hold nodes with awkward names, so the core compiles and applies
// every filter the configuration carries.
const char* kNodeFile =
    "proxies:\n"
    "  - {name: \"HK 01 | IPLC·x2\", type: ss, server: hk.example.com, port: 8388}\n"
    "  - {name: \"a.b+c*d?e(f)g|h[i]j{k}l^m$n\\\\o\", type: ss, server: a.example.com, port: 8388}\n"
    "  - {name: \"tick`name\", type: ss, server: t.example.com, port: 8388}\n"
    "  - {name: \"剩余流量：10 GB\", type: ss, server: info.example.com, port: 8388}\n"
    "  - {name: \"Landing 1\", type: ss, server: l.example.com, port: 8388}\n";

// takeover 0 turns on neither TUN nor gateway, 1 only TUN, 2 both. lock 0 locks nothing, 1 locks
// the "ai" group, 2 also sets Guard.
Input matrixInput(const std::string& dir, const std::string& mode, int takeover, int lock) {
  Input in = testing::DefaultSettingsInput();
  for (std::string id : {"sub1", "file2"}) {
    ProviderRef ref;
    ref.ID = id;
    ref.Path = dir + "/" + id + ".txt";
    // These must equal the names in kNodeFile after YAML unescaping: the file text there carries
    // two backslashes before the last o, which a double-quoted YAML scalar reads as one, the same
    // single backslash this literal holds.
    ref.Hidden = {"tick`name", "a.b+c*d?e(f)g|h[i]j{k}l^m$n\\o"};
    in.ProviderRefs.push_back(ref);
  }
  ProviderRef comp;
  comp.ID = "chain";
  comp.Path = dir + "/chain.txt";
  comp.Only = {"Landing 1"};
  // The same id "chain" ties this provider to the entry defined below, whose group its connections
  // go through.
  comp.Via = EntryGroupName("chain");
  in.ProviderRefs.push_back(comp);
  in.Entries = {{"chain", "sub1", {"HK 01 | IPLC·x2", "tick`name"}, true}};
  in.ScopedNodes["ai"] = {CoreNodeName("tick`name", "sub1"), CoreNodeName("HK 01 | IPLC·x2", "file2")};
  in.BackupOrder["media"] = {CoreNodeName("a.b+c*d?e(f)g|h[i]j{k}l^m$n\\o", "sub1")};
  in.Mode = mode;
  in.TunOn = takeover >= 1;
  in.GatewayOn = takeover == 2;
  in.Options.BlockSTUN = true;
  in.Options.DNS = mode != "direct";
  in.Options.Sniff = true;
  in.Options.ExtraPorts = std::vector<core::ExtraPort>{{47101, "ai", true}, {47102, "media", false}};
  in.AllowLan = true;
  in.DeviceRoutes = {{"192.168.9.2", "ai"}, {"192.168.9.3", ""}, {"192.168.9.4", "media"}};
  in.UserRules = {{"app", "steam", "ai", "", false}, {"port", "udp:3478", "media", "", false},
                  {"domain", "x(y).example.com", "ai", "", false}, {"ip", "10.9.0.0/16", "dev", "", true}};
  if (lock >= 1) testing::Group(in, "ai")->Locked = true;
  in.Guard = lock == 2;
  return in;
}

TEST(StandinCheck, AcceptsEveryModeTakeoverAndLock) {
  zorel::testing::TempDir dir;
  // The files are written once and shared by all 27 runs (3 modes, 3 takeovers, 3 locks). They lie
  // outside the folder check() creates, hence the second argument below.
  for (std::string id : {"sub1", "file2", "chain"}) zorel::testing::WriteFile(dir / (id + ".txt"), kNodeFile);
  for (std::string mode : {"rule", "global", "direct"}) {
    for (int takeover = 0; takeover <= 2; takeover++) {
      for (int lock = 0; lock <= 2; lock++) {
        auto yaml = BuildConfig(matrixInput(dir.path(), mode, takeover, lock));
        ASSERT_TRUE(yaml);
        RunResult r = check(*yaml, dir.path());
        EXPECT_EQ(r.exitCode, 0) << mode << " takeover " << takeover << " lock " << lock << "\n" << r.out << r.err;
        // Exit code 0 is not enough here: an error that is only logged fails the combination too.
        EXPECT_EQ((r.out + r.err).find("level=error"), std::string::npos) << r.out << r.err;
      }
    }
  }
}

TEST(StandinCheck, RefusalNamesTheFault) {
  auto yaml = BuildConfig(testing::DefaultSettingsInput());
  ASSERT_TRUE(yaml);
  std::string broken = *yaml;
  auto at = broken.find("MATCH,默认");
  // Has to stop the test, since replace() throws when given npos as its position.
  ASSERT_NE(at, std::string::npos);
  // The length is counted in bytes, 12 in UTF-8 (6 for "MATCH," and 3 for each Chinese character),
  // so the whole target is swapped and the rest of the rule stays.
  broken.replace(at, std::string("MATCH,默认").size(), "MATCH,Nowhere");
  RunResult r = check(broken);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT(r.out + r.err, HasSubstr("level=error"));
  EXPECT_THAT(r.out + r.err, HasSubstr("Nowhere"));
}

}  // namespace
}  // namespace zorel::config
