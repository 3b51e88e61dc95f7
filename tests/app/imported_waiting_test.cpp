// The issue that tells what an imported configuration still waits for: its subscriptions that
// the core holds without nodes and its rule sets without rules.
#include <gtest/gtest.h>

#include "app/app.h"
#include "i18n/i18n.h"
#include "imported/imported.h"

namespace zorel::app {
namespace {

// A parse error is recorded without stopping the test and comes back as null, so callers assert
// the result before using it. The callback answers every name with an empty list.
std::shared_ptr<const imported::Imported> Parse(const std::string& yaml) {
  auto r = imported::ParseImported(yaml, [](const std::string&) { return std::vector<std::string>{}; });
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : nullptr;
}

// The tests refer to these entries by name. The hosts of the http URLs end up in the issue's
// detail, while inl has no URL and so covers the case without a host.
constexpr const char* kConfig = R"(proxies:
  - {name: A, type: socks5, server: 127.0.0.1, port: 1}
proxy-providers:
  up:
    type: http
    url: http://subs.example.net/up.yaml
    interval: 3600
  inl:
    type: inline
    payload:
      - {name: B, type: socks5, server: 127.0.0.1, port: 2}
proxy-groups:
  - {name: Proxy, type: select, proxies: [A], use: [up, inl]}
rule-providers:
  ads:
    type: http
    behavior: domain
    url: https://rules.example.org/ads.yaml
  cn:
    type: http
    behavior: domain
    url: https://rules.example.org/cn.yaml
rules:
  - RULE-SET,ads,REJECT
  - RULE-SET,cn,DIRECT
  - MATCH,Proxy
)";

TEST(ImportedWaiting, IssueNamesWhatIsStillDownloading) {
  i18n::Set("en");
  auto imp = Parse(kConfig);
  ASSERT_TRUE(imp);

  EXPECT_FALSE((App::ImportedWaiting{}).issue(imp.get())) << "nothing waits";
  EXPECT_FALSE((App::ImportedWaiting{{"ads"}, {"up"}}).issue(nullptr)) << "no configuration routes";

  // The first list holds rule sets, the second subscriptions. With both waiting, the headline
  // speaks of the subscription alone and the rule sets show only in the detail.
  auto both = App::ImportedWaiting{{"ads", "cn"}, {"up"}}.issue(imp.get());
  ASSERT_TRUE(both);
  EXPECT_EQ(both->Level, "warn");
  EXPECT_EQ(both->Action, "providers");
  EXPECT_EQ(both->Label, "View");
  EXPECT_EQ(both->Text, "This config's subscription up has no nodes yet");
  // Three waiting entries give two hosts: the subscription's comes first, and the one ads and cn
  // share is listed once.
  EXPECT_EQ(both->Detail,
            "The core downloads them straight from subs.example.net, rules.example.org and has not got them yet. "
            "Subscriptions without nodes: up. Empty rule sets: ads, cn. The rules that use them match nothing until "
            "they arrive. If these addresses can't be opened from this network, go back to Zorel's routing, or point "
            "the config at a mirror that can be reached directly.");

  // With no subscription waiting, the headline counts rule sets instead, here 1, and the detail
  // drops its subscription sentence.
  auto sets = App::ImportedWaiting{{"cn"}, {}}.issue(imp.get());
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->Text, "1 of this config's rule sets haven't been downloaded");
  EXPECT_EQ(sets->Detail.find("Subscriptions without nodes"), std::string::npos);

  // A provider given inline has no address: the first sentence names none.
  auto inl = App::ImportedWaiting{{}, {"inl"}}.issue(imp.get());
  ASSERT_TRUE(inl);
  // The empty host list leaves two spaces in a row after "from", which this prefix has to match
  // exactly.
  EXPECT_TRUE(inl->Detail.starts_with("The core downloads them straight from  and has not got them yet. "))
      << inl->Detail;

  // The language is global and read when the issue is built, so the same configuration now gives
  // Chinese text, with names joined by "、".
  i18n::Set("zh");
  auto zh = App::ImportedWaiting{{"ads", "cn"}, {}}.issue(imp.get());
  ASSERT_TRUE(zh);
  EXPECT_EQ(zh->Text, "这份配置有 2 个规则集还没下载下来");
  EXPECT_NE(zh->Detail.find("空的规则集：ads、cn。"), std::string::npos) << zh->Detail;
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::app
