/*
 * Checks how pasted text, QR code texts and local files are sorted, named and taken into a
 * provider store, or refused with an exact message. The first tests call the text functions
 * directly: what kind a text is, which address an import link wraps, whether content holds nodes,
 * what a link is named. The later ones run the same decisions through a store, with a local server
 * answering for subscriptions, so that detection, download, naming and refusal are seen together.
 * Each test that needs a store builds its own, so the provider counts at its end cover only what
 * that test added.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "helpers.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "provider/download.h"
#include "provider/text.h"

namespace zorel::provider {
namespace {

using testhelp::LocalServer;
using testhelp::StoreDir;

class AddTest : public ::testing::Test {
 protected:
  // Messages and generated names are compared word for word in English, and the language is set
  // through a global call, so it is set again before each test rather than left to whatever ran
  // earlier.
  void SetUp() override { i18n::Set("en"); }
};

constexpr const char* kNotRecognized = "Not recognized: paste a subscription link, node links or a Clash config";

// The rows pin down which reading wins. Outer spaces and the case of the scheme don't matter. A
// web address is a subscription only when it stands alone: with a node link on a second line the
// text counts as links, and two http lines with ports and names are proxy nodes. A proxies or
// proxy-providers key makes the text a file, even below a line that is no use by itself.
TEST_F(AddTest, DetectKinds) {
  struct Case {
    std::string text;
    std::string want;  // kind, or the error
  } cases[] = {
      {"  https://sub.example/api?token=1  \n", "subscription"},
      {"HTTPS://sub.example/x", "subscription"},
      {"https://sub.example/x\ntrojan://p@192.0.2.1:443#a", "link"},
      {"ftp://sub.example/x\nsecond line", kNotRecognized},
      {"http://192.0.2.1:8080#A\nhttp://192.0.2.2:8080#B", "link"},
      {"ftp://sub.example/x\nproxies:\n  - {name: a}", "file"},
      {"trojan://p@192.0.2.1:443#a", "link"},
      {"ftp://files.example/list", kNotRecognized},
      {"mode: rule\nproxy-providers: {}\n", "file"},
      {"   ", "The content is empty"},
      {"clash://install-config?url=https%3A%2F%2Fsub.example%2Fs%3Ftoken%3D1", "subscription"},
  };
  for (auto& c : cases) {
    auto k = Detect(c.text);
    // One column holds both outcomes: the kind when Detect succeeds, its error text when it
    // doesn't. A row that expects a kind therefore also fails, with the message shown, if the text
    // is refused.
    EXPECT_EQ(k ? *k : k.error().message(), c.want) << c.text;
  }
}

// Unwrap has no way to fail: a wrapper without a usable address comes back exactly as it went in,
// and so does text that isn't a wrapper. That covers a missing or empty url parameter, Base64 that
// decodes to something other than an address, and several lines.
TEST_F(AddTest, UnwrapOtherClientsLinks) {
  std::string sub = "https://sub.example/s?token=1";
  // Both spellings of Base64 must be understood: the default one, and the raw URL one, which has
  // no padding and uses the URL alphabet. The row with the default form also carries a name after
  // #, which must not end up in the address.
  std::string b64 = EncodeBase64(sub), raw = EncodeBase64(sub, B64::kRawURL);
  struct Case {
    std::string in, want;
  } cases[] = {
      {"clash://install-config?url=https%3A%2F%2Fsub.example%2Fs%3Ftoken%3D1", sub},
      {"Stash://install-config?url=" + std::string("https%3A%2F%2Fsub.example%2Fs%3Ftoken%3D1") + "&name=x", sub},
      {"clash-meta://install-config?name=x", "clash-meta://install-config?name=x"},
      {"mihomo://install-config?url=", "mihomo://install-config?url="},
      {"sub://" + b64 + "#My%20Sub", sub},
      {"sub:///" + raw, sub},
      {"sub://" + EncodeBase64("just words"), "sub://" + EncodeBase64("just words")},
      {"sub://", "sub://"},
      {"https://plain.example/x", "https://plain.example/x"},
      {"line one\nline two", "line one\nline two"},
  };
  for (auto& c : cases) EXPECT_EQ(Unwrap(c.in), c.want) << c.in;
}

// Content passes as links, as Base64 of links with or without padding, or as a config with at
// least one proxy. The refusals are told apart, so the user learns whether the content was blank,
// a web page, unreadable, or a config without nodes. In the raw URL row the two leading bytes,
// 0xfb and 0xff, make the encoded text begin with "-_", characters the standard alphabet doesn't
// have.
TEST_F(AddTest, LooksLikeNodes) {
  std::string links = testhelp::kTwoLinks;
  struct Case {
    std::string content, want;  // "" for no error
  } cases[] = {
      {links, ""},
      {EncodeBase64(links), ""},
      {EncodeBase64(links, B64::kRawStd), ""},
      {"proxies:\n  - {name: a}\n", ""},
      {"  \n ", "The content is empty"},
      {"<!DOCTYPE html><html><body>login</body></html>", "The subscription link returned a web page, not a node list"},
      {"<html>", "The subscription link returned a web page, not a node list"},
      {EncodeBase64("\xfb\xff" + links, B64::kRawURL),
       "No nodes found: the content is not a Clash config, node links or a Base64 subscription"},
      {"proxies:\nproxy-groups: []\n", "This config has no nodes at all: its proxies and proxy-providers are both empty, or "
                                       "still commented out. Put nodes or a subscription link in the file, then add it"},
  };
  for (auto& c : cases) {
    auto st = looksLikeNodes(c.content);
    EXPECT_EQ(st ? "" : st.error().message(), c.want) << c.content;
  }
}

TEST_F(AddTest, LinkNames) {
  std::string vmess = "vmess://" + EncodeBase64(R"({"ps":"x","add":"192.0.2.1"})");
  // The vmess link has no # part, so its protocol stands in for a name; the ps field inside its
  // payload is not used here. The count covers both lines, the named first one included.
  EXPECT_EQ(linkName(vmess + "\ntrojan://p@192.0.2.1:443#T"), "vmess node and 2 nodes in all");
  // A plus sign in the name is read as a space. A broken percent escape, as in the next check,
  // makes the whole name unusable, and the protocol is used again instead of a half-decoded name.
  EXPECT_EQ(linkName("trojan://p@192.0.2.1:443#HK+01"), "HK 01");
  EXPECT_EQ(linkName("trojan://p@192.0.2.1:443#bad%zz"), "trojan node");
}

TEST_F(AddTest, FromQR) {
  std::string link = "trojan://p@192.0.2.1:443#A";
  // Node links win over the subscription address although that comes first. The same link turns up
  // three times, twice within one code, and is returned once.
  auto a = FromQR({"https://sub.example/s", link + " " + link, link});
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, link);
  // With no node links present, the first address is taken and the second dropped, since one
  // provider has one source.
  auto b = FromQR({"nothing", "https://sub.example/one", "https://sub.example/two"});
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "https://sub.example/one");
  // A whole config beats a node link, whatever their order in the list.
  auto f = FromQR({link, "proxies:\n  - {name: a}"});
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, "proxies:\n  - {name: a}");
  EXPECT_EQ(FromQR({}).error().message(), "No QR code found");
  EXPECT_EQ(FromQR({"hello"}).error().message(), "The QR code holds no subscription or node link");
}

TEST_F(AddTest, AddEveryKind) {
  LocalServer srv;
  srv.srv().Get("/named", [](const httplib::Request&, httplib::Response& res) {
    // The file name is sent as a MIME encoded word, the form used for names outside ASCII. It must
    // be decoded before it becomes the provider's name.
    res.set_header("Content-Disposition", "attachment; filename=\"=?UTF-8?B?5py65Zy6?=\"");
    res.set_header("Subscription-Userinfo", "upload=1; download=2; total=3; expire=4");
    res.set_content(EncodeBase64(testhelp::kTwoLinks), "text/plain");
  });
  srv.srv().Get("/anon", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(testhelp::kTwoLinks, "text/plain");
  });
  srv.srv().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>Log in</title>", "text/html");
  });
  CurlClient client;
  StoreDir s;
  auto ctx = Context::Background();

  // The address is padded with spaces to show that they are trimmed before the download and are
  // not kept in Source, which later renewals depend on.
  auto sub = s->Add(ctx, client, "  " + srv.URL("/named?token=1") + "  ");
  ASSERT_TRUE(sub) << sub.error().message();
  EXPECT_EQ(sub->Kind, "subscription");
  EXPECT_EQ(sub->Name, "机场");
  EXPECT_EQ(sub->Source, srv.URL("/named?token=1"));
  EXPECT_EQ(sub->AutoUpdate, 12);
  EXPECT_TRUE(sub->Enabled);
  // The four numbers of the usage header all differ, so two fields swapped in parsing would show
  // up here.
  EXPECT_EQ(sub->Usage, (Usage{1, 2, 3, 4}));
  EXPECT_EQ(s->Names(sub->ID), (std::vector<std::string>{"HK 01", "JP 02"}));

  // This answer carries no file name header, so the name falls back to the host and port of the
  // address unwrapped from the import link.
  auto anon = s->Add(ctx, client, "clash://install-config?url=" + srv.URL("/anon"));
  ASSERT_TRUE(anon);
  // Cuts the host and port out of Source: 7 is the length of the http scheme with its slashes. For
  // host h and port 80, "/anon" is found at 11, and 11 - 7 leaves the four characters "h:80".
  EXPECT_EQ(anon->Name, anon->Source.substr(7, anon->Source.find("/anon") - 7));  // host and port

  auto page = s->Add(ctx, client, srv.URL("/page"));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().message(), "The subscription link returned a web page, not a node list");

  auto links = s->Add(ctx, client, testhelp::kTwoLinks);
  ASSERT_TRUE(links);
  EXPECT_EQ(links->Kind, "link");
  EXPECT_EQ(links->Name, "HK 01 and 2 nodes in all");
  // Pasted links have no address to fetch again, so automatic updates are off, unlike the 12 given
  // to the subscription above.
  EXPECT_EQ(links->AutoUpdate, 0);

  std::string config = "proxies:\n  - {name: A, type: ss, server: 192.0.2.1, port: 1}\n";
  // The same text added twice makes two providers; only the name is kept unique, by a number at
  // the end.
  auto c1 = s->Add(ctx, client, config);
  auto c2 = s->Add(ctx, client, config);
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(c1->Name, "Pasted config");
  EXPECT_EQ(c2->Name, "Pasted config 2");
  EXPECT_EQ(c1->Kind, "file");

  // The only proxy is commented out. A group that still mentions A doesn't count as a node, so the
  // config is refused.
  auto empty = s->Add(ctx, client, "proxies:\n#  - {name: A}\nproxy-groups:\n  - {name: G, proxies: [A]}\n");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message().starts_with("This config has no nodes at all"));

  EXPECT_EQ(s->List().size(), 5u);  // refused texts left nothing behind
  size_t files = 0;
  // PathExists adds 0 or 1 for each record, so five means that each listed provider (two
  // subscriptions, one set of links, two configs) has its content on disk.
  for (auto& p : s->List()) files += PathExists(s->Path(p.ID));
  EXPECT_EQ(files, 5u);
}

TEST_F(AddTest, AddFile) {
  StoreDir s;
  testing::WriteFile(s.tmp / "x/y/nodes.yaml", "proxies:\n  - {name: A, server: 192.0.2.1}\n");
  // A file whose name is nothing but an extension: cutting off ".yaml" leaves an empty name, which
  // is accepted as it is. Its content is links, so the extension doesn't decide how the file is
  // read.
  testing::WriteFile(s.tmp / "x/.yaml", testhelp::kTwoLinks);
  testing::WriteFile(s.tmp / "x/page.html", "<html></html>");
  auto a = s->AddFile(Context::Background(), s.tmp / "x/y/nodes.yaml");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Name, "nodes");
  EXPECT_EQ(a->Source, s.tmp / "x/y/nodes.yaml");
  EXPECT_EQ(a->Kind, "file");
  auto dot = s->AddFile(Context::Background(), s.tmp / "x/.yaml");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->Name, "");
  EXPECT_FALSE(s->AddFile(Context::Background(), s.tmp / "x/page.html"));
  EXPECT_FALSE(s->AddFile(Context::Background(), s.tmp / "x/missing.yaml"));
  EXPECT_EQ(s->List().size(), 2u);
}

// What is not a regular file is refused at once (a FIFO without a writer used to hang the
// request, /dev/zero to fill memory); a file over the download limit gets the download's
// error; a cancelled request reads nothing.
TEST_F(AddTest, AddFileRefusesWhatIsNotASmallRegularFile) {
  StoreDir s;
  std::string fifo = s.tmp / "feed.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = s.tmp / "big.yaml";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit is the smallest size that must be refused, so this also catches a
    // comparison that is off by one.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxBody) + 1), 0);  // sparse: no disk used
    ::close(fd);
  }
  std::string ok = s.tmp / "nodes.yaml";
  testing::WriteFile(ok, "proxies:\n  - {name: A, server: 192.0.2.1}\n");
  struct Case {
    std::string path, err;
  } cases[] = {
      {"/dev/zero", "/dev/zero is not a regular file"},
      {fifo, fifo + " is not a regular file"},
      {s.tmp.path(), s.tmp.path() + " is not a regular file"},
      {big, "the content is over the 32 MiB limit"},
  };
  for (const auto& c : cases) {
    auto r = s->AddFile(Context::Background(), c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message(), c.err);
  }
  // The file given to the cancelled request is a good one, and the same path is added successfully
  // below, so the failure can only come from the cancellation.
  Context cancelled = Context::WithCancel(Context::Background());
  cancelled.Cancel();
  EXPECT_FALSE(s->AddFile(cancelled, ok));
  EXPECT_TRUE(s->List().empty());
  // A file provider whose file became a FIFO fails its reload the same way.
  auto added = s->AddFile(Context::Background(), ok);
  ASSERT_TRUE(added);
  EXPECT_EQ(s->Reload(added->ID, fifo).status.error().message(), fifo + " is not a regular file");
}

}  // namespace
}  // namespace zorel::provider
