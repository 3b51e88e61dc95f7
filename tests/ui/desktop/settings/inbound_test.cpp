/*
 * Checks the text rules behind the inbound and about settings: parsing whole numbers, splitting,
 * masking and replacing logins, and building the about rows from a snapshot. Most checks call the
 * functions directly with tables of input; the authentication hint is looked for in a rendered
 * pane. The language set through i18n::Set carries over from call to call, so tests choose it
 * before comparing texts and go back to English after using another.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>

#include "i18n/i18n.h"
#include "ui/desktop/settings/about.h"
#include "ui/desktop/settings/inbound.h"
#include "ui/desktop/settings/model.h"
#include "fixture.h"

namespace zorel::ui::setwin {
namespace {

// Outer spaces and one sign are accepted, then only digits up to the end, and the value must fit
// in int64_t: 9223372036854775807 passes and one more is refused, not wrapped. Negative numbers
// parse too, so a result says nothing about a setting's own range.
TEST(SettingsInbound, WholeNumbersAsTyped) {
  struct Case {
    const char* text;
    // Empty means refused, which keeps "0" apart from text that is no number.
    std::optional<int64_t> want;
  } cases[] = {
      {"8080", 8080},  {"  8080 ", 8080}, {"+7", 7},          {"-3", -3},
      {"0", 0},        {"15s", {}},       {"1e3", {}},        {"", {}},
      {"  ", {}},      {"-", {}},         {"+-1", {}},        {"--1", {}},
      {"7 8", {}},     {"0x10", {}},      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},        {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWhole(c.text), c.want) << "[" << c.text << "]";
  i18n::Set("en");
  EXPECT_EQ(WholeToast("Keep-alive interval"), "Keep-alive interval must be a whole number");
  i18n::Set("zh");
  // The field name goes into the message as given, so the caller passes it already translated.
  EXPECT_EQ(WholeToast("保活间隔"), "保活间隔要是整数");
  i18n::Set("en");
}

TEST(SettingsInbound, LoginsAreShownMaskedAndSetPerUser) {
  settings::Settings s;
  EXPECT_FALSE(LanLoginOf(s).found);
  // The first two entries lack a user or a password and are passed over. The third is split at its
  // first colon, so "alice:pa:ss" gives the password "pa:ss".
  s.Authentication = std::vector<std::string>{":nouser", "nopass:", "alice:pa:ss"};
  LanLogin l = LanLoginOf(s);
  EXPECT_TRUE(l.found);
  EXPECT_EQ(l.user, "alice");
  EXPECT_EQ(l.password, "pa:ss");
  // The mask is four dots for a password of six characters and of one alike, so it does not show
  // the length.
  EXPECT_EQ(AuthShown({"alice:s3cret", "bob:x"}), (std::vector<std::string>{"alice:••••", "bob:••••"}));
  i18n::Set("en");
  struct Case {
    std::vector<std::string> before;
    std::string user, password;
    std::vector<std::string> want;  // empty: refused
    std::string refusal;             // the entry as the refusal names it
  } cases[] = {
      {{}, "alice", "s3cret", {"alice:s3cret"}, ""},
      {{"alice:old", "bob:b"}, " alice ", "new:pw", {"alice:new:pw", "bob:b"}, ""},
      {{"bob:b"}, "carol", "c", {"bob:b", "carol:c"}, ""},
      {{}, "", "s3cret", {}, ":••••"},
      {{}, "a:b", "s3cret", {}, "a:b:••••"},
      {{}, "alice", "", {}, "alice:"},
      {{}, "alice", "line\nbreak", {}, "alice:••••"},
  };
  for (const auto& c : cases) {
    // The user is trimmed and an existing entry is replaced in its place: " alice " with "new:pw"
    // turns "alice:old" into "alice:new:pw", still ahead of bob. A new user goes to the end. A
    // colon in the user is refused, since "a:b:s3cret" would be read back as user "a".
    auto got = AuthWith(c.before, c.user, c.password);
    // An empty list can stand for refusal because a success holds at least the entry just set.
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.user;
      // The refusal never carries the password.
      if (!c.password.empty()) {
        // An empty password is left out, as searching for an empty string finds it at position 0.
        EXPECT_EQ(got.error().message().find(c.password), std::string::npos);
      }
      EXPECT_EQ(got.error().message(), "Authentication must be user:password: " + c.refusal);
    } else {
      ASSERT_TRUE(got) << c.user;
      EXPECT_EQ(*got, c.want) << c.user;
    }
  }
}

TEST(SettingsInbound, TheAuthenticationHintSpeaksOfThisComputer) {
  struct Case {
    const char* lang;
    const char* want;
  } cases[] = {{"en", "user:password; LAN devices sign in first, this computer never does"},
               {"ja", "ユーザー名:パスワード。LAN のデバイスは先にログインし、このパソコンは不要です"},
               {"zh", "用户名:密码；局域网设备要先登录，本机不用"}};
  for (const Case& c : cases) {
    // LAN access is switched on in the snapshot before the pane is built.
    auto ui = fx::MakeUI(std::make_shared<Actions>(), c.lang, false, [](app::Snapshot& s) { s.Settings->AllowLan = true; });
    StateOf(*ui).section.Set("inbound");
    auto host = fx::Pane(*ui);
    EXPECT_TRUE(testing::Shows(host.get(), QString::fromUtf8(c.want))) << c.lang;
  }
  i18n::Set("en");
}

TEST(SettingsAbout, RowsFromTheSnapshot) {
  i18n::Set("en");
  app::Snapshot s;
  s.Core.State = "stopped";
  auto rows = AboutRows(s);
  // Stops the test here if rows are missing, since the indexing below is unchecked.
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0], std::make_pair(std::string("Core version"), std::string("—")));
  EXPECT_EQ(rows[1], std::make_pair(std::string("Core state"), std::string("Stopped")));
  EXPECT_EQ(rows[2], std::make_pair(std::string("Running config"), std::string("—")));
  EXPECT_EQ(rows[3].first, "Proxy core");
  // rfind with position 0 tests for a prefix, leaving the source address itself open; the next
  // check only wants it without a scheme.
  EXPECT_EQ(rows[3].second.rfind("mihomo · GPL-3.0 · no warranty · license included in the app, source at ", 0), 0u);
  EXPECT_EQ(rows[3].second.find("://"), std::string::npos);
  // Unknown memory leaves its row out, whereas an unknown version keeps its row with a dash.
  for (const auto& r : rows) EXPECT_NE(r.first, "Core memory");
  EXPECT_EQ(rows.back().second, "This product includes GeoLite2 data created by MaxMind, available from https://www.maxmind.com.");
  // The interface font named is the one in use, and a licence is claimed only for faces the
  // window has.
  auto font = [](const std::vector<std::pair<std::string, std::string>>& rs) {
    // The row is found by its title in either language, as its position is not fixed; "(none)"
    // makes a missing row fail the comparison.
    for (const auto& r : rs)
      if (r.first == "Interface font" || r.first == "UI フォント") return r.second;
    return std::string("(none)");
  };
  // The expected text depends on the fonts present in this run, and both families are needed for
  // the licence wording.
  bool shipped = QFontDatabase::hasFamily("Jost") && QFontDatabase::hasFamily("IBM Plex Mono");
  EXPECT_EQ(font(rows), shipped ? "The system's sans-serif face; some skins use Jost and IBM Plex Mono · SIL OFL 1.1 · "
                                  "licenses included in the app"
                                : "The system's sans-serif face");
  i18n::Set("ja");
  // Only the start is compared, because the rest varies with the fonts.
  EXPECT_EQ(font(AboutRows(s)).rfind("システムのサンセリフ体", 0), 0u);
  i18n::Set("en");
  // A two-line core error shows its first line; memory shows once known.
  s.Core = {"error", "1.19.2", 64 << 20, "bind: address in use\nsecond line"};
  s.ConfigPath = "/home/u/.local/share/zorel/core/config.yaml";
  rows = AboutRows(s);
  EXPECT_EQ(rows[0].second, "1.19.2");
  EXPECT_EQ(rows[1].second, "Error · bind: address in use");
  EXPECT_EQ(rows[2].second, s.ConfigPath);
  // The memory row comes right after "Proxy core" and moves the later rows down by one.
  EXPECT_EQ(rows[4].first, "Core memory");
  // The guide: Chinese editions for Chinese, English for the rest.
  std::string docs(DocsURL());
  // The expected addresses are built on DocsURL(), so only the path per language is tested:
  // "zh-Hant" shares the path of "zh", and "ja" falls back to the English one.
  for (auto [lang, path] : std::vector<std::pair<std::string, std::string>>{
           {"zh", "/docs/"}, {"zh-Hant", "/docs/"}, {"en", "/en/docs/"}, {"ja", "/en/docs/"}})
    EXPECT_EQ(GuideURL(lang), docs + path) << lang;
}

}  // namespace
}  // namespace zorel::ui::setwin
