#include "app/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "testing/testing.h"

namespace zorel::app {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

struct Locale {
  ScopedEnv zl{"ZOREL_LANG", std::nullopt};
  ScopedEnv all{"LC_ALL", std::nullopt};
  ScopedEnv msgs{"LC_MESSAGES", std::nullopt};
  ScopedEnv lang{"LANG", std::nullopt};
};

TEST(Language, ZorelLangWinsOnlyWhenExact) {
  TempDir dir;
  Locale clean;
  testing::WriteFile(dir / "settings.json", R"({"language":"en"})");
  {
    ScopedEnv z("ZOREL_LANG", "ja");
    EXPECT_EQ(cliLanguage(dir.path()), "ja");
  }
  for (const char* v : {"EN", "zh-hant", "fr", ""}) {
    ScopedEnv z("ZOREL_LANG", v);
    EXPECT_EQ(cliLanguage(dir.path()), "en") << v;
  }
}

TEST(Language, SavedFileDecides) {
  TempDir dir;
  Locale clean;
  ScopedEnv lang("LANG", "ja_JP.UTF-8");
  struct {
    const char* file;
    const char* want;
  } cases[] = {
      {R"({"language":"zh-Hant"})", "zh-Hant"},
      {R"({"LANGUAGE":"en"})", "en"},  // member names match regardless of case
      {R"({"mixedPort":7890})", "zh"},
      {R"({"language":"fr"})", "zh"},
      {R"({"language":""})", "zh"},
      {R"({"language":7})", "zh"},
      {R"({"language":)", "zh"},
      // A broken file is broken whatever its language says (the settings store finds it so).
      {R"({"language":"en","bypass":[1,2,)", "zh"},
      {R"({"language":"en"} trailing)", "zh"},
      {R"({"nested":{"language":"en"},"language":"ja"})", "ja"},
      {"", "zh"},
  };
  for (const auto& c : cases) {
    testing::WriteFile(dir / "settings.json", c.file);
    EXPECT_EQ(savedLanguage(dir.path()), c.want) << c.file;
  }
}

TEST(Language, LocaleWithoutSettings) {
  TempDir dir;
  struct {
    const char* all;
    const char* msgs;
    const char* lang;
    const char* want;
  } cases[] = {
      {nullptr, nullptr, "zh_TW.UTF-8", "zh-Hant"},
      {nullptr, nullptr, "zh_HK.UTF-8", "zh-Hant"},
      {nullptr, nullptr, "zh_CN.UTF-8", "zh"},
      {nullptr, nullptr, "zh-TW", "zh"},
      {nullptr, nullptr, "ja_JP.UTF-8", "ja"},
      {nullptr, nullptr, "C.UTF-8", "en"},
      {nullptr, nullptr, "en_US.UTF-8", "en"},
      {nullptr, nullptr, "sr_RS@latin", "en"},
      {"C", nullptr, "zh_CN.UTF-8", "en"},
      {"", "zh_TW.UTF-8", "ja_JP.UTF-8", "zh-Hant"},
      {nullptr, nullptr, "zh_Hant_TW", "zh-Hant"},
      {nullptr, nullptr, nullptr, "en"},
  };
  for (const auto& c : cases) {
    Locale clean;
    ScopedEnv a("LC_ALL", c.all ? std::optional<std::string>(c.all) : std::nullopt);
    ScopedEnv m("LC_MESSAGES", c.msgs ? std::optional<std::string>(c.msgs) : std::nullopt);
    ScopedEnv l("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
    EXPECT_EQ(savedLanguage(dir.path()), c.want) << (c.lang ? c.lang : "-");
  }
}

// A settings.json that is there but can't be read says nothing: the locale decides, as when
// there is no file at all.
TEST(Language, UnreadableSettingsFollowTheLocale) {
  TempDir dir;
  Locale clean;
  ScopedEnv lang("LANG", "ja_JP.UTF-8");
  std::filesystem::create_directories(dir / "settings.json");
  EXPECT_EQ(savedLanguage(dir.path()), "ja");
}

// Every locale the system knows maps to one of the four codes the way its name says.
TEST(Language, SystemLocaleNames) {
  std::ifstream f("/usr/share/i18n/SUPPORTED");
  if (!f) {
    if (::zorel::testing::OnCI()) FAIL() << "no /usr/share/i18n/SUPPORTED";
    GTEST_SKIP() << "no /usr/share/i18n/SUPPORTED";
  }
  TempDir dir;
  Locale clean;
  std::string line;
  int seen = 0;
  std::set<std::string> hant = {"zh_TW.UTF-8", "zh_TW", "zh_HK.UTF-8", "zh_HK", "zh_TW.EUC-TW", "zh_HK.BIG5-HKSCS", "zh_TW.BIG5"};
  while (std::getline(f, line)) {
    std::string name = line.substr(0, line.find(' '));
    if (name.empty()) continue;
    ScopedEnv l("LANG", name);
    std::string got = savedLanguage(dir.path());
    std::string want = name.starts_with("zh_TW") || name.starts_with("zh_HK") ? "zh-Hant"
                       : name.starts_with("zh")                               ? "zh"
                       : name.starts_with("ja")                               ? "ja"
                                                                              : "en";
    EXPECT_EQ(got, want) << name;
    seen++;
  }
  EXPECT_GT(seen, 100);
}

}  // namespace
}  // namespace zorel::app
