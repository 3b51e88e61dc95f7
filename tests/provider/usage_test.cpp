/*
 * Checks the path from a subscription's usage figures to the warning its owner sees, and how the
 * address of its site is found. Warn picks a key, and Reminder turns that key into text. Site
 * looks first at the announced address, then at node names in the stored file, then at the host of
 * the source. The time-based checks pass in a fixed clock, so results do not depend on when they
 * run.
 */
#include "provider/usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "base/files.h"
#include "helpers.h"
#include "i18n/i18n.h"

namespace zorel::provider {
namespace {

const SysTime kNow = SysTime(std::chrono::seconds(1'800'000'000));
// Gives the Unix seconds of kNow shifted by d, the form the last Usage field takes; a plain 0
// there means no expiry date.
int64_t At(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(kNow.time_since_epoch() + d).count(); }

// Expired beats spent, and spent beats expire. With 100 in total, 50 + 41 = 91 used gives "quota"
// but exactly 90 does not. A total of 0 means no limit, and an expiry equal to now already counts
// as expired.
TEST(Warn, Keys) {
  struct Case {
    std::optional<Usage> u;
    std::string want;
  } cases[] = {
      {std::nullopt, ""},
      {Usage{50, 41, 100, 0}, "quota"},
      {Usage{50, 40, 100, 0}, ""},
      {Usage{60, 40, 100, At(48h)}, "spent"},
      {Usage{60, 40, 100, At(-1s)}, "expired"},
      {Usage{0, 0, 100, At(0s)}, "expired"},
      {Usage{5000, 0, 0, 0}, ""},
      {Usage{0, 0, 0, At(6 * 24h)}, "expire"},
      {Usage{0, 0, 0, At(7 * 24h)}, ""},
  };
  for (auto& c : cases) EXPECT_EQ(Warn(c.u, kNow), c.want);
}

TEST(Reminder, Texts) {
  i18n::Set("en");
  // 3 days 13 hours is worded as 4 days, not cut to 3, while the 11 hours below read as today.
  Usage soon{0, 0, 0, At(3 * 24h + 13h)};
  EXPECT_EQ(Reminder("Air", "expire", soon, kNow).title, "Air expires in 4 days");
  Usage today{0, 0, 0, At(11h)};
  auto r = Reminder("Air", "expire", today, kNow);
  EXPECT_EQ(r.title, "Air expires today");
  EXPECT_EQ(r.advice, "Renew while its nodes still work: once it lapses, its site may not open.");
  // The key alone chooses the wording here: the same usage value serves each of the remaining
  // keys.
  EXPECT_EQ(Reminder("Air", "spent", today, kNow).advice, "Its nodes no longer connect. Renew, then update the subscription.");
  EXPECT_EQ(Reminder("Air", "quota", today, kNow).title, "Air is almost out of data");
  EXPECT_EQ(Reminder("Air", "expired", today, kNow).title, "Air has expired");
  EXPECT_EQ(Reminder("Air", "", today, kNow).title, "");
}

TEST(SiteURL, Normalises) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"shop.example", "https://shop.example"},
      {"  HTTP://Shop.example/a b  ", "http://Shop.example/a%20b"},
      {"https://shop.example:8443/renew?x=1", "https://shop.example:8443/renew?x=1"},
      {"ftp://shop.example", ""},
      {"https://user@shop.example", ""},
      {"https://", ""},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(SiteURL(c.in), c.want) << c.in;
}

TEST(SiteFromNames, WebsiteWordsWin) {
  // The 官网 entry wins although a 网址 entry stands before it; the latter is used only when nothing
  // better is there.
  EXPECT_EQ(siteFromNames({"HK 01", "最新网址: mirror.example", "官网：shop.example/buy"}), "https://shop.example/buy");
  EXPECT_EQ(siteFromNames({"备用网址 http://mirror.example"}), "http://mirror.example");
  EXPECT_EQ(siteFromNames({"Website soon", "HK"}), "");
}

TEST(Site, AnnouncedNamedOrHost) {
  testhelp::StoreDir s;
  auto write = [&](const std::string& id, const std::string& body) { testing::WriteFile(s->Path(id), body); };
  Provider sub;
  sub.Kind = "subscription";
  sub.Source = "https://sub.example:8443/api?token=1";
  auto a = s->create("trojan://p@192.0.2.1:443#HK", sub).result();
  ASSERT_TRUE(a);
  EXPECT_EQ(s->Site(*a), "https://sub.example:8443");

  // The second node's name is percent-encoded 官网 plus an address, so the name must be decoded
  // before it is searched.
  write(a->ID, "trojan://p@192.0.2.1:443#HK\ntrojan://p@192.0.2.1:443#%E5%AE%98%E7%BD%91%20shop.example\n");
  EXPECT_EQ(s->Site(*a), "https://shop.example");
  a->Site = "https://announced.example";
  EXPECT_EQ(s->Site(*a), "https://announced.example");

  Provider links;
  links.Kind = "link";
  auto b = s->create("trojan://p@192.0.2.1:443#HKHKHKHKHK", links).result();
  // A link has no source host to fall back on. This call also reads the file once, which the
  // unchanged-file check below depends on.
  EXPECT_EQ(s->Site(*b), "");

  // An unchanged file (same time and size) is not read again; a changed one is.
  struct stat st {};
  ASSERT_EQ(::stat(s->Path(b->ID).c_str(), &st), 0);
  // Both texts are 35 bytes, so once the time is put back only the content differs. The assertion
  // guards that equality if either text is edited.
  std::string sameSize = "trojan://p@1.2.3.4:1#官网 shop.io";
  ASSERT_EQ(sameSize.size(), static_cast<size_t>(st.st_size));
  write(b->ID, sameSize);
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, s->Path(b->ID).c_str(), times, 0), 0);
  // The new content names a site, so an empty answer shows that the earlier result was reused.
  EXPECT_EQ(s->Site(*b), "");
  write(b->ID, "trojan://p@192.0.2.1:443#官网 a.example");
  ASSERT_EQ(::utimensat(AT_FDCWD, s->Path(b->ID).c_str(), times, 0), 0);
  EXPECT_EQ(s->Site(*b), "https://a.example");  // size changed
}

}  // namespace
}  // namespace zorel::provider
