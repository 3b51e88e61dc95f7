#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zorel::i18n {
namespace {

class I18n : public ::testing::Test {
 protected:
  void TearDown() override { Set("zh"); }
};

TEST_F(I18n, DefaultIsSimplifiedChinese) {
  EXPECT_EQ(Lang(), "zh");
  EXPECT_EQ(T("你好", "Hello"), "你好");
}

TEST_F(I18n, SetAndFallbacks) {
  struct {
    const char* code;
    const char* lang;
    const char* got;
  } cases[] = {
      {"en", "en", "%s (%s)"},
      {"ja", "ja", "%s (%s)"},          // not in the catalog: the English text
      {"zh-Hant", "zh-Hant", "%s（%s）"},  // not in the catalog: the Simplified Chinese text
      {"zh", "zh", "%s（%s）"},
      {"EN", "zh", "%s（%s）"},
      {"zh-hant", "zh", "%s（%s）"},
      {"", "zh", "%s（%s）"},
      {"fr", "zh", "%s（%s）"},
  };
  for (const auto& c : cases) {
    Set(c.code);
    EXPECT_EQ(Lang(), c.lang) << c.code;
    EXPECT_EQ(T("%s（%s）", "%s (%s)"), c.got) << c.code;
    EXPECT_EQ(En(), std::string_view(c.lang) == "en");
  }
  for (const char* k : {"zh", "zh-Hant", "en", "ja"}) EXPECT_TRUE(Known(k)) << k;
  for (const char* k : {"EN", "zh-hant", "", "fr", "zh_Hant"}) EXPECT_FALSE(Known(k)) << k;
  EXPECT_EQ(Langs(), (std::vector<std::string>{"zh", "zh-Hant", "en", "ja"}));
  EXPECT_EQ(LangNames().at("zh-Hant"), "繁體中文");
  EXPECT_EQ(LangNames().at("ja"), "日本語");
}

TEST_F(I18n, CatalogEntriesWinOverFallbacks) {
  Set("ja");
  EXPECT_EQ(T("Zorel 没在运行：用 `zorel daemon` 启动，或打开应用。", "x"),
            "Zorel は起動していません：`zorel daemon` で起動するか、アプリを開いてください。");
  Set("zh-Hant");
  EXPECT_EQ(T("Zorel 没在运行：用 `zorel daemon` 启动，或打开应用。", "x"), "Zorel 沒在執行：用 `zorel daemon` 啟動，或打開應用程式。");
}

// Call sites that share a Chinese text share its translations, whatever their English texts.
TEST_F(I18n, OneChineseTextHasOneTranslationWhateverItsEnglish) {
  struct Case {
    const char* zh;
    const char* en1;
    const char* en2;
  };
  for (const char* lang : {"ja", "zh-Hant"}) {
    Set(lang);
    for (const auto& c : {Case{"已关闭", "Closed", "Off"}, Case{"已关闭", "closed ", "Closed"}, Case{"关闭", "Off", "Close"}}) {
      EXPECT_NE(T(c.zh, c.en1), c.en1) << lang << " " << c.zh << ": the catalog has it";
      EXPECT_EQ(T(c.zh, c.en1), T(c.zh, c.en2)) << lang << " " << c.zh;
    }
  }
  Set("en");
  EXPECT_EQ(T("已关闭", "Closed"), "Closed");
  EXPECT_EQ(T("已关闭", "Off"), "Off");
}

TEST_F(I18n, MacBecomesTheLocalWord) {
  const char* zh = "这台 Mac 没有连上局域网";
  const char* en = "This Mac isn't on a LAN";
  Set("en");
  EXPECT_EQ(T(zh, en), "This computer isn't on a LAN");
  Set("zh");
  EXPECT_EQ(T(zh, en), "这台电脑没有连上局域网");
  Set("zh-Hant");
  EXPECT_EQ(T(zh, en), "這台電腦沒有連上區域網路");
  Set("ja");
  EXPECT_EQ(T(zh, en), "このパソコンは LAN に接続されていません");
  Set("en");
  struct {
    const char* in;
    const char* want;
  } words[] = {
      {"macOS and MacBook and Mac_1 and Mac2", "macOS and MacBook and Mac_1 and Mac2"},
      {"Mac, Mac.", "computer, computer."},
      {"(Mac)", "(computer)"},
      {"iMac", "iMac"},
  };
  for (const auto& w : words) EXPECT_EQ(T(w.in, w.in), w.want) << w.in;
  Set("zh");
  EXPECT_EQ(T("Mac Mac", "x"), "电脑电脑");
  EXPECT_EQ(T("用 Mac。", "x"), "用电脑。");
  EXPECT_EQ(T("两个  Mac  之间", "x"), "两个 电脑 之间");
}

TEST_F(I18n, ConcurrentUse) {
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; i++) {
    ts.emplace_back([i] {
      for (int k = 0; k < 2000; k++) {
        if (i == 0) Set(k % 2 ? "en" : "zh");
        auto s = T("这台 Mac", "This Mac");
        EXPECT_TRUE(s == "这台电脑" || s == "This computer" || s == "这台 computer" || s == "This电脑") << s;
      }
    });
  }
  for (auto& t : ts) t.join();
}

// A scope speaks for its own thread only: two callers in two languages at once each get
// their own, the process and other threads keep theirs, and scopes nest.
TEST_F(I18n, ScopesAreEachThreadsOwn) {
  Set("zh");
  std::vector<std::thread> ts;
  for (const char* code : {"en", "ja", "zh-Hant", "zh"}) {
    ts.emplace_back([code] {
      Scope speak(code);
      for (int k = 0; k < 2000; k++) ASSERT_EQ(Lang(), code);
      EXPECT_EQ(OwnLang(), "zh");
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(Lang(), "zh");
  {
    Scope en("en");
    EXPECT_EQ(T("其他流量", "Other"), "Other");
    EXPECT_TRUE(En());
    {
      Scope unknown("fr");  // changes nothing
      EXPECT_EQ(Lang(), "en");
      Own own;
      EXPECT_EQ(T("其他流量", "Other"), "其他流量");
      EXPECT_EQ(Lang(), "zh");
      {
        Scope ja("ja");
        EXPECT_EQ(Lang(), "ja");
      }
      EXPECT_EQ(Lang(), "zh");
    }
    EXPECT_EQ(Lang(), "en");
    EXPECT_EQ(OwnLang(), "zh");
    Set("ja");  // the process's language moves under a scope, which keeps its own
    EXPECT_EQ(Lang(), "en");
    EXPECT_EQ(OwnLang(), "ja");
  }
  EXPECT_EQ(Lang(), "ja");
}

// A language pinned by the environment holds over the saved language it was pinned over,
// and gives way once the saved language changes; Set ends a pin.
TEST_F(I18n, PinHoldsUntilTheSavedLanguageChanges) {
  struct Step {
    const char* follow;  // nullptr: Set("zh") instead
    const char* want;
  };
  Pin("en", "zh");
  EXPECT_EQ(Lang(), "en");
  for (const Step& st : {Step{"zh", "en"}, Step{"zh", "en"}, Step{"ja", "ja"}, Step{"zh", "zh"}, Step{"en", "en"}}) {
    Follow(st.follow);
    EXPECT_EQ(Lang(), st.want) << st.follow;
  }
  Pin("ja", "en");
  Set("zh");
  Follow("en");
  EXPECT_EQ(Lang(), "en");  // no pin left to hold
  Follow("zh");
  EXPECT_EQ(Lang(), "zh");  // unpinned, the saved language decides
}

}  // namespace
}  // namespace zorel::i18n
