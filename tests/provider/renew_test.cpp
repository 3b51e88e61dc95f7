/*
 * Exercises how a stored subscription is renewed, given another link, reloaded from a file and
 * scheduled, against an HTTP server running inside the test process. The fixture adds one
 * subscription from that server before each test; a test then swaps the server's answer through
 * Set, calls the store, and reads the result from the returned record or from the store by sub.ID.
 * The vet callback and the write hook let a test step into a renewal midway. Callbacks that
 * capture locals by reference must not run once those locals are gone, hence the resets to
 * nullptr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "helpers.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "provider/text.h"

namespace zorel::provider {
namespace {

using testhelp::LocalServer;
using testhelp::StoreDir;

// A subscription server whose answer the test changes.
struct FeedInRenew {
  LocalServer srv;
  // The handler runs on the server's thread while the test changes the answer, so both take this
  // lock. It covers body, usage, site and status.
  std::mutex mu;
  std::string body = testhelp::kTwoLinks;
  std::string usage = "upload=1; download=2; total=100; expire=0";
  std::string site = "shop.example";
  int status = 200;
  FeedInRenew() {
    // The pattern matches /s, /s2 and /s3 alike, so a changed link still gets the current answer.
    // An empty usage or site leaves its header out instead of sending it blank.
    srv.srv().Get(R"(/s.*)", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.status = status;
      if (!usage.empty()) res.set_header("Subscription-Userinfo", usage);
      if (!site.empty()) res.set_header("Profile-Web-Page-Url", site);
      res.set_content(body, "text/plain");
    });
  }
  // f runs with the lock held, so a request sees the old answer or the new one, not a mix of
  // fields. Calling Set again from inside f would lock the same mutex twice.
  void Set(std::function<void(FeedInRenew&)> f) {
    std::lock_guard lock(mu);
    f(*this);
  }
};

// Members are destroyed in reverse order, so the store goes before the client and the server it
// was used with. sub is a copy taken in SetUp and doesn't follow later changes; tests use its ID
// and ask the store for the rest.
class RenewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto p = s->Add(ctx, client, feed.srv.URL("/s?token=1"));
    ASSERT_TRUE(p) << p.error().message();
    sub = *p;
  }
  FeedInRenew feed;
  CurlClient client;
  StoreDir s;
  Context ctx = Context::Background();
  Provider sub;
};

TEST_F(RenewTest, IdenticalContentStillRenews) {
  // A zero time and a planted error make the renewal visible although the bytes stay the same:
  // changed is false, yet the time is set and the error is wiped.
  s->update(sub.ID, [](Provider& p) {
    p.UpdatedAt = SysTime{};
    p.Error = "old failure";
  });
  auto r = s->UpdateChanged(ctx, client, sub.ID);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.changed);
  EXPECT_NE(r.record.UpdatedAt, SysTime{});
  EXPECT_EQ(r.record.Error, "");

  // The next answer has new nodes and neither header, so the record has to drop its old usage and
  // site.
  feed.Set([](FeedInRenew& f) {
    f.body = "trojan://p@192.0.2.9:443#New";
    f.usage.clear();
    f.site.clear();
  });
  r = s->UpdateChanged(ctx, client, sub.ID);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(r.record.Usage);
  EXPECT_EQ(r.record.Site, "");
  EXPECT_EQ(s->Names(sub.ID), std::vector<std::string>{"New"});
}

TEST_F(RenewTest, RefusedContentKeepsTheOldAndHoldsBack) {
  struct Case {
    std::function<void(FeedInRenew&)> serve;
    bool vetRefuses;
    std::string want;
  } cases[] = {
      {[](FeedInRenew& f) { f.body = "<html>sorry</html>"; }, false, "The subscription link returned a web page, not a node list"},
      {[](FeedInRenew& f) { f.status = 500; }, false, "Downloading the subscription failed: 500 Internal Server Error"},
      {[](FeedInRenew& f) { f.body = "trojan://p@192.0.2.9:443#New"; }, true, "the core refuses it"},
  };
  std::string before = *s->Content(sub.ID);
  for (auto& c : cases) {
    // Without this reset the 500 of the second case would still be served in the third, and the
    // vet would not be reached.
    feed.Set([](FeedInRenew& f) {
      f.status = 200;
      f.body = testhelp::kTwoLinks;
    });
    feed.Set(c.serve);
    std::atomic<int> vetted{0};
    s->SetVet([&](const std::string& id, std::string_view) -> Status {
      vetted++;
      EXPECT_EQ(id, sub.ID);
      if (c.vetRefuses) return Fail("the core refuses it");
      return {};
    });
    // Clears the hold-back left by the previous case. With the record also aged by 13 hours, the
    // fresh failure is what keeps it from being due below.
    s->setFailed(sub.ID, SysTime{});
    s->update(sub.ID, [](Provider& p) { p.UpdatedAt = std::chrono::system_clock::now() - 13h; });
    auto r = s->UpdateChanged(ctx, client, sub.ID);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status.error().message(), c.want);
    EXPECT_EQ(r.record.Error, c.want);
    EXPECT_EQ(*s->Content(sub.ID), before);
    // The vet sees only content that got through the download and the content check, so the counts
    // are 0, 0 and 1.
    EXPECT_EQ(vetted.load(), c.vetRefuses ? 1 : 0);
    auto now = std::chrono::system_clock::now();
    EXPECT_TRUE(s->Due(now).empty());
    // now is read after the failure, so 11 minutes later is past the ten-minute hold-back whose
    // edge DueFollowsIntervalsAndFailures checks.
    EXPECT_EQ(s->Due(now + 11min), std::vector<std::string>{sub.ID});
  }
  s->SetVet(nullptr);
}

// A renewal whose provider is deleted while it downloads leaves no file behind.
TEST_F(RenewTest, RenewalRacingDeleteLeavesNoOrphanFile) {
  feed.Set([](FeedInRenew& f) { f.body = "trojan://p@192.0.2.9:443#New"; });
  std::string path = s->Path(sub.ID);
  // The vet runs after the download and before the new content is stored, which puts the delete
  // right in that gap.
  s->SetVet([&](const std::string& id, std::string_view) -> Status {
    (void)s->Delete(id);  // the user deletes it meanwhile
    return Ok();
  });
  auto r = s->UpdateChanged(ctx, client, sub.ID);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(s->List().empty());
}

// New content is written without the store's lock: the list can be read while the file is
// being put in place, by a renewal, a change of link or a reload (which writes its file also
// when it holds the same bytes).
TEST_F(RenewTest, ContentIsWrittenWhileTheListStaysReadable) {
  std::string path = s.tmp / "nodes.yaml";
  testing::WriteFile(path, "proxies:\n  - {name: A, server: 192.0.2.1}\n");
  auto f = s->AddFile(ctx, path);
  ASSERT_TRUE(f);
  std::vector<std::string> written;
  std::vector<std::thread> readers;  // joined after the writes
  SetWriteHook([&](std::string_view stage, const std::string& p) -> Status {
    if (stage != "before" || !p.ends_with(".txt")) return Ok();
    // Shared with the reader by value, because a reader that is kept waiting can outlive this call
    // of the hook.
    auto done = std::make_shared<std::atomic<bool>>(false);
    readers.emplace_back([this, done] {
      (void)s->List();
      *done = true;
    });
    // Waits at most 1000 x 10 ms, about ten seconds. If the writer held the store's lock, joining
    // the reader here would hang; the timeout turns that into a "(list waited)" entry that fails
    // the comparison below.
    for (int i = 0; i < 1000 && !*done; i++) std::this_thread::sleep_for(10ms);
    written.push_back(*done ? BaseName(p) : BaseName(p) + " (list waited)");
    return Ok();
  });
  feed.Set([](FeedInRenew& f) { f.body = "trojan://p@192.0.2.9:443#Renewed"; });
  EXPECT_TRUE(s->UpdateChanged(ctx, client, sub.ID).ok());
  EXPECT_TRUE(s->SetSource(ctx, client, sub.ID, feed.srv.URL("/s?token=2")).ok());
  EXPECT_TRUE(s->Reload(f->ID, "").ok());  // the same bytes as before
  SetWriteHook(nullptr);
  for (auto& t : readers) t.join();
  // sub appears once although two calls concern it: the second link serves the same body, so only
  // the renewal brings new bytes.
  EXPECT_EQ(written, (std::vector<std::string>{sub.ID + ".txt", f->ID + ".txt"}));
}

TEST_F(RenewTest, DueFollowsIntervalsAndFailures) {
  auto base = std::chrono::system_clock::now();
  s->update(sub.ID, [&](Provider& p) { p.UpdatedAt = base - 1h; });  // due since 09:00 at 10:00
  // With 60 minutes and a last update one hour before base, the record is due at exactly base, so
  // the limit is inclusive.
  s->update(sub.ID, [&](Provider& p) { p.AutoUpdate = 0; p.AutoUpdateMinutes = 60; });
  EXPECT_EQ(s->Due(base), std::vector<std::string>{sub.ID});
  s->setFailed(sub.ID, base);
  struct Case {
    Duration after;
    bool due;
  } cases[] = {{0min, false}, {5min, false}, {9min + 59s, false}, {10min, true}};
  // A failure holds the record back for ten minutes: at 9min 59s it is still held, at 10min it is
  // due again.
  for (auto c : cases) EXPECT_EQ(!s->Due(base + c.after).empty(), c.due) << DurationString(c.after);
  s->setFailed(sub.ID, base + 5min);  // the clock was set back: holds nothing back
  EXPECT_EQ(s->Due(base), std::vector<std::string>{sub.ID});

  s->setFailed(sub.ID, SysTime{});
  s->SetEnabled(sub.ID, false);
  EXPECT_TRUE(s->Due(base).empty());
  s->SetEnabled(sub.ID, true);
  s->SetAutoUpdateMinutes(sub.ID, 0);
  EXPECT_TRUE(s->Due(base + 1000h).empty());

  auto links = s->Add(ctx, client, testhelp::kTwoLinks);
  // Switched on and with a zero time, this record would be overdue if its kind could be renewed.
  // sub is off by now, so an empty result speaks for this record alone.
  s->update(links->ID, [](Provider& p) { p.AutoUpdate = 1; p.UpdatedAt = SysTime{}; });
  EXPECT_TRUE(s->Due(base).empty());
}

TEST_F(RenewTest, SetSource) {
  auto links = s->Add(ctx, client, testhelp::kTwoLinks);
  EXPECT_EQ(s->SetSource(ctx, client, links->ID, feed.srv.URL("/s")).status.error().message(),
            "Only a subscription's link can be changed");
  EXPECT_EQ(s->SetSource(ctx, client, sub.ID, "https://a.example/x\nhttps://b.example/y").status.error().message(),
            "Enter a subscription link (http:// or https://)");
  EXPECT_EQ(s->SetSource(ctx, client, "abcdef", feed.srv.URL("/s")).status.error().message(), "No such Provider: abcdef");

  std::string next = feed.srv.URL("/s2?token=2");
  std::string encoded;
  for (char c : next) encoded += (c == ':' || c == '/' || c == '?' || c == '=') ? Sprintf("%%%02X", c) : std::string(1, c);
  feed.Set([](FeedInRenew& f) { f.body = "trojan://p@192.0.2.9:443#Moved"; });
  auto o = s->SetSource(ctx, client, sub.ID, "stash://install-config?url=" + encoded);
  ASSERT_TRUE(o.ok()) << o.status.error().message();
  EXPECT_EQ(o.record.Source, next);
  EXPECT_EQ(s->Names(sub.ID), std::vector<std::string>{"Moved"});

  feed.Set([](FeedInRenew& f) { f.status = 404; });
  o = s->SetSource(ctx, client, sub.ID, feed.srv.URL("/s3"));
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.record.Source, next);
  EXPECT_EQ(s->Get(sub.ID)->Error, "");  // a failed change of link records nothing
}

TEST_F(RenewTest, ReloadFileProviders) {
  std::string path = s.tmp / "nodes.yaml";
  testing::WriteFile(path, "proxies:\n  - {name: A, server: 192.0.2.1}\n");
  auto f = s->AddFile(ctx, path);
  ASSERT_TRUE(f);

  EXPECT_FALSE(s->UpdateChanged(ctx, client, f->ID).changed);
  EXPECT_TRUE(s->UpdateChanged(ctx, client, f->ID).ok());

  std::string other = s.tmp / "other.yaml";
  testing::WriteFile(other, "proxies:\n  - {name: B, server: 192.0.2.2}\n");
  // A path given to Reload becomes the record's new source; the later calls with an empty path
  // read that same file again.
  auto o = s->Reload(f->ID, other);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.record.Source, other);
  EXPECT_EQ(s->Names(f->ID), std::vector<std::string>{"B"});

  testing::WriteFile(other, "<html>moved</html>");
  o = s->Reload(f->ID, "");
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.record.Error, "The subscription link returned a web page, not a node list");
  EXPECT_EQ(s->Names(f->ID), std::vector<std::string>{"B"});

  testing::WriteFile(other, "proxies:\n  - {name: C, server: 192.0.2.3}\n");
  o = s->Reload(f->ID, "");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.record.Error, "");

  // Pasted text has no file behind it, so an empty path leaves Reload nothing to read.
  auto pasted = s->Add(ctx, client, "proxies:\n  - {name: P, server: 192.0.2.4}\n");
  EXPECT_EQ(s->Reload(pasted->ID, "").status.error().message(), "There is no telling which file this Provider came from");
  EXPECT_TRUE(s->Reload(sub.ID, path).ok());  // not a file provider: unchanged
}

TEST_F(RenewTest, ConcurrentRenewalsOfOneProvider) {
  feed.Set([](FeedInRenew& f) { f.body = "trojan://p@192.0.2.9:443#Both"; });
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; i++)
    ts.emplace_back([&] {
      // Each thread has its own client, so the store and the provider's record are what the four
      // renewals contend for. Those that find the content already replaced must succeed too.
      CurlClient c;
      if (!s->UpdateChanged(ctx, c, sub.ID).ok()) failures++;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(s->Names(sub.ID), std::vector<std::string>{"Both"});
}

}  // namespace
}  // namespace zorel::provider
