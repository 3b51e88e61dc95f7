// The caps on a provider's nodes and on all providers' nodes: counted without building the
// nodes, refused whole with a message that names the cap, and nothing of the store changed.
#include <dirent.h>
#include <gtest/gtest.h>

#include <mutex>

#include "base/files.h"
#include "helpers.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "provider/nodes.h"
#include "provider/text.h"

namespace zorel::provider {
namespace {

using testhelp::LocalServer;
using testhelp::StoreDir;

std::string Links(size_t n, const std::string& tag = "n") {
  std::string out;
  out.reserve(n * 40);
  for (size_t i = 0; i < n; i++) out += "trojan://p@192.0.2.1:443#" + tag + std::to_string(i) + "\n";
  return out;
}

std::string Records(size_t n) {
  std::string out = "proxies:\n";
  for (size_t i = 0; i < n; i++) out += "  - {name: r" + std::to_string(i) + ", type: ss, server: 192.0.2.1, port: 1}\n";
  return out;
}

// The files of the store's folder, index.json included.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NodeCaps, CountsEntriesAndStopsPastTheLimit) {
  struct Case {
    const char* what;
    std::string content;
    size_t limit;
    size_t want;
  };
  const Case cases[] = {
      {"links", Links(7), 100, 7},
      {"links with other lines", "# note\n" + Links(3) + "\nnot a link\n", 100, 3},
      {"links in Base64", EncodeBase64(Links(5)), 100, 5},
      {"links past the limit", Links(50), 10, 11},
      {"records", Records(12), 100, 12},
      {"records past the limit", Records(30), 10, 11},
      {"records and inline payloads",
       "proxies:\n  - {name: a, type: ss}\n"
       "proxy-providers:\n"
       "  x: {type: inline, payload: [{name: b, type: ss}, {name: c, type: ss}]}\n"
       "  y:\n    type: inline\n    payload:\n      - {name: d, type: ss}\n"
       "  z: {type: http, url: 'http://127.0.0.1:1/', path: ./z.yaml}\n"
       "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\n",
       100, 4},
      {"records nested elsewhere are not nodes", "other:\n  proxies:\n    - {name: a}\nproxies: []\n", 100, 0},
      {"only the first document", Records(2) + "---\n" + Records(5), 100, 2},
      {"nothing", "", 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(countNodes(c.content, c.limit), c.want) << c.what;
}

// A subscription server whose answer the test sets.
struct Feed {
  LocalServer srv;
  std::mutex mu;
  std::string body;
  Feed() {
    srv.srv().Get("/s", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.set_content(body, "text/plain");
    });
  }
  void Set(std::string b) {
    std::lock_guard lock(mu);
    body = std::move(b);
  }
};

TEST(NodeCaps, AProviderPastTheCapIsRefusedWholeAndOneAtTheCapIsTaken) {
  i18n::Set("en");
  StoreDir s;
  ASSERT_TRUE(s.store);
  Feed feed;
  CurlClient client;
  auto ctx = Context::Background();
  const std::string cap = "at most 50000 nodes";

  // Past the cap, as a file, a subscription or pasted text: nothing is kept.
  testing::WriteFile(s.tmp / "big.txt", Links(kMaxNodes + 1));
  testing::WriteFile(s.tmp / "big.yaml", Records(kMaxNodes + 1));
  feed.Set(Links(kMaxNodes + 1));
  std::vector<std::pair<std::string, Result<Provider>>> refused;
  refused.emplace_back("file of links", s->AddFile(ctx, s.tmp / "big.txt"));
  refused.emplace_back("file of records", s->AddFile(ctx, s.tmp / "big.yaml"));
  refused.emplace_back("subscription", s->Add(ctx, client, feed.srv.URL("/s")));
  refused.emplace_back("pasted links", s->Add(ctx, client, Links(kMaxNodes + 1)));
  for (auto& [what, r] : refused) {
    ASSERT_FALSE(r) << what;
    EXPECT_TRUE(r.error().Is(kKindTooMany)) << what;
    EXPECT_NE(r.error().message().find(cap), std::string::npos) << what << ": " << r.error().message();
  }
  EXPECT_TRUE(s->List().empty());
  EXPECT_TRUE(Files(s.dir).empty());

  // At the cap: taken.
  feed.Set(Links(kMaxNodes, "s"));
  auto sub = s->Add(ctx, client, feed.srv.URL("/s"));
  ASSERT_TRUE(sub) << sub.error().message();
  EXPECT_EQ(s->Names(sub->ID).size(), kMaxNodes);

  // A renewal past the cap is refused and the last content stays.
  auto before = s->Content(sub->ID);
  ASSERT_TRUE(before);
  feed.Set(Links(kMaxNodes + 1, "t"));
  Renewal r = s->UpdateChanged(ctx, client, sub->ID);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.changed);
  EXPECT_NE(r.status.error().message().find(cap), std::string::npos);
  EXPECT_EQ(s->Content(sub->ID).value_or(""), *before);
  EXPECT_NE(s->Get(sub->ID)->Error.find(cap), std::string::npos);
  // And so is a reload of a file past the cap.
  testing::WriteFile(s.tmp / "small.txt", Links(2, "f"));
  auto file = s->AddFile(ctx, s.tmp / "small.txt");
  ASSERT_TRUE(file) << file.error().message();
  auto reload = s->Reload(file->ID, s.tmp / "big.txt");
  ASSERT_FALSE(reload.ok());
  EXPECT_EQ(s->Content(file->ID).value_or(""), Links(2, "f"));
}

TEST(NodeCaps, AllProvidersTogetherHaveACap) {
  i18n::Set("en");
  StoreDir s;
  ASSERT_TRUE(s.store);
  auto ctx = Context::Background();
  const std::string cap = "all Providers together can hold at most 100000 nodes";
  testing::WriteFile(s.tmp / "a.txt", Links(kMaxNodes, "a"));
  testing::WriteFile(s.tmp / "b.yaml", Records(kMaxNodes - 2));
  ASSERT_TRUE(s->AddFile(ctx, s.tmp / "a.txt"));
  auto b = s->AddFile(ctx, s.tmp / "b.yaml");
  ASSERT_TRUE(b);
  auto files = Files(s.dir);
  // Three more would pass the total; two reach it.
  testing::WriteFile(s.tmp / "c.txt", Links(3, "c"));
  auto c = s->AddFile(ctx, s.tmp / "c.txt");
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().Is(kKindTooMany));
  EXPECT_NE(c.error().message().find(cap), std::string::npos) << c.error().message();
  EXPECT_EQ(s->List().size(), 2u);
  EXPECT_EQ(Files(s.dir), files);
  // A provider's own file is not counted twice when it is renewed: b may grow by two.
  testing::WriteFile(s.tmp / "b.yaml", Records(kMaxNodes));
  auto grown = s->Reload(b->ID, "");
  EXPECT_TRUE(grown.ok()) << grown.status.error().message();
  // Now nothing more fits.
  testing::WriteFile(s.tmp / "d.txt", Links(1, "d"));
  auto d = s->AddFile(ctx, s.tmp / "d.txt");
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().message().find(cap), std::string::npos);
}


// An imported configuration brings its providers all at once: they are held to the same caps.
TEST(NodeCaps, AnImportedSetIsHeldToTheCaps) {
  auto rec = [](const std::string& id, std::string_view kind) {
    Provider p;
    p.ID = id;
    p.Kind = std::string(kind);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<Provider> records;
    ContentTable contents;
    bool ok;
  } cases[] = {
      {"small set", {rec("a", kLink), rec("b", kLink)}, {{"a", Links(3)}, {"b", Links(4)}}, true},
      {"one past its cap", {rec("a", kLink)}, {{"a", Links(kMaxNodes + 1)}}, false},
      {"all past theirs", {rec("a", kLink), rec("b", kLink), rec("c", kLink)},
       {{"a", Links(kMaxNodes)}, {"b", Links(kMaxNodes)}, {"c", Links(1)}}, false},
      // A composite's file copies its landing provider's nodes: they are not counted twice.
      {"composite not counted", {rec("a", kLink), rec("b", kLink), rec("c", kComposite)},
       {{"a", Links(kMaxNodes)}, {"b", Links(kMaxNodes)}, {"c", Links(kMaxNodes)}}, true},
  };
  for (const auto& c : cases) {
    Status st = VetSizes(c.records, c.contents);
    EXPECT_EQ(bool(st), c.ok) << c.name;
    if (!st) {
      EXPECT_EQ(st.error().kind(), kKindTooMany) << c.name;
    }
  }
}

}  // namespace
}  // namespace zorel::provider
