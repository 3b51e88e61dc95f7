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
RunResult check(const std::string& yaml) {
  zorel::testing::TempDir dir;
  std::string file = dir / "config.yaml";
  zorel::testing::WriteFile(file, yaml);
  RunOptions opt;
  opt.argv = {zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-t", "-d", dir.path(), "-f", file};
  opt.env = {std::string("SAFE_PATHS=") + testing::kDataDir + ":" + dir.path()};
  opt.timeout = std::chrono::seconds(60);
  auto r = RunCommand(opt);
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

TEST(StandinCheck, RefusalNamesTheFault) {
  auto yaml = BuildConfig(testing::DefaultSettingsInput());
  ASSERT_TRUE(yaml);
  std::string broken = *yaml;
  auto at = broken.find("MATCH,默认");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, std::string("MATCH,默认").size(), "MATCH,Nowhere");
  RunResult r = check(broken);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT(r.out + r.err, HasSubstr("level=error"));
  EXPECT_THAT(r.out + r.err, HasSubstr("Nowhere"));
}

}  // namespace
}  // namespace zorel::config
