// The network database against .mmdb fixtures written at test time with Debian's MaxMind DB
// writer, checked with mmdblookup as the reference reader, and downloads from a loopback
// HTTPS server.
#include "asn/asn.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/process.h"
#include "testing/mmdb.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::asn {
namespace {

using namespace std::chrono_literals;

std::string Fixture(const testing::TempDir& tmp, const std::string& name, const std::string& type) {
  return testing::WriteASNFixture(tmp / name, type);
}

#define NEED(x, what)                                   \
  do {                                                  \
    if ((x).empty()) {                                  \
      if (testing::OnCI()) FAIL() << what;              \
      GTEST_SKIP() << what;                             \
    }                                                   \
  } while (0)

// An HTTPS server on loopback with a certificate made for the test.
class TLSServer {
 public:
  explicit TLSServer(const testing::TempDir& tmp) {
    cert_ = tmp / "cert.pem";
    key_ = tmp / "key.pem";
    auto r = RunCommand({.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", key_, "-out", cert_, "-days", "1", "-subj", "/CN=127.0.0.1",
                                  "-addext", "subjectAltName=IP:127.0.0.1"},
                         .timeout = 30s});
    if (!r || !r->Ok()) return;
    srv_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
    srv_->Get("/asn.mmdb", [this](const httplib::Request&, httplib::Response& res) {
      hits++;
      std::lock_guard lock(mu);
      res.status = status;
      res.set_content(body, "application/octet-stream");
    });
    port_ = srv_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_->listen_after_bind(); });
    while (!srv_->is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TLSServer() {
    if (!srv_) return;
    srv_->stop();
    thread_.join();
  }
  bool ok() const { return srv_ != nullptr; }
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/asn.mmdb"; }
  const std::string& cert() const { return cert_; }

  std::mutex mu;
  std::string body;
  int status = 200;
  std::atomic<int> hits{0};

 private:
  std::string cert_, key_;
  std::unique_ptr<httplib::SSLServer> srv_;
  std::thread thread_;
  int port_ = 0;
};

std::string MmdbLookup(const std::string& file, const std::string& ip) {
  auto r = RunCommand({.argv = {"mmdblookup", "--file", file, "--ip", ip, "autonomous_system_organization"}, .timeout = 10s});
  return r && r->Ok() ? r->out : "";
}

TEST(Asn, ReadsTheFixtureAsTheReferenceReaderDoes) {
  testing::TempDir tmp;
  std::string file = Fixture(tmp, "ASN.mmdb", "GeoLite2-ASN");
  NEED(file, "libmaxmind-db-writer-perl is not installed");
  if (LookPath("mmdblookup").empty()) {
    if (testing::OnCI()) FAIL() << "mmdb-bin is not installed";
    GTEST_SKIP() << "mmdb-bin is not installed";
  }
  EXPECT_NE(MmdbLookup(file, "203.0.113.7").find("Example Net"), std::string::npos);
  auto r = Open(file);
  ASSERT_TRUE(r) << r.error().message();
  Info i = Read(**r, "203.0.113.7");
  EXPECT_EQ(i.Number, 64500u);
  EXPECT_EQ(i.Org, "Example Net");
  EXPECT_EQ(Read(**r, "2001:db8::5").Org, "Six Net");
  EXPECT_EQ(Read(**r, "198.51.100.1").Number, 0u);

  std::string country = Fixture(tmp, "country.mmdb", "GeoLite2-Country");
  auto c = Open(country);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "asn: \"GeoLite2-Country\" is not an ASN database");
  testing::WriteFile(tmp / "junk.mmdb", "not a database");
  EXPECT_FALSE(Open(tmp / "junk.mmdb"));
}

// An open database is held in memory: the file shortened or emptied in place afterwards (by
// anything) changes no answer and cannot bring the process down, as a mapping of it would.
TEST(Asn, AnOpenDatabaseOutlivesItsFileCutShort) {
  testing::TempDir tmp;
  std::string file = Fixture(tmp, "ASN.mmdb", "GeoLite2-ASN");
  NEED(file, "libmaxmind-db-writer-perl is not installed");
  auto r = Open(file);
  ASSERT_TRUE(r) << r.error().message();
  DB db({.path = file, .url = "https://127.0.0.1:9/none"});
  (void)db.Lookup("203.0.113.7");
  db.Wait();
  ASSERT_EQ(::truncate(file.c_str(), 0), 0);
  EXPECT_EQ(Read(**r, "203.0.113.7").Org, "Example Net");
  EXPECT_EQ(Read(**r, "2001:db8::5").Org, "Six Net");
  auto [n, org, ok] = db.Lookup("2001:db8::5");  // not memoised: read from the database
  EXPECT_TRUE(ok);
  EXPECT_EQ(org, "Six Net");
}

TEST(Asn, LookupsOnDiskMemoAndAddressesNeverAsked) {
  testing::TempDir tmp;
  std::string file = Fixture(tmp, "ASN.mmdb", "GeoLite2-ASN");
  NEED(file, "libmaxmind-db-writer-perl is not installed");
  DB db({.path = file, .url = "https://127.0.0.1:9/none"});
  for (const char* a : {"192.168.1.1", "127.0.0.1", "::", "10.1.1.1", "fd00::1", "not an address", ""})
    EXPECT_FALSE(std::get<2>(db.Lookup(a))) << a;
  // The first public lookup opens the file and answers from it.
  auto [n, org, ok] = db.Lookup("203.0.113.7");
  EXPECT_TRUE(ok);
  EXPECT_EQ(n, 64500u);
  EXPECT_EQ(org, "Example Net");
  EXPECT_FALSE(std::get<2>(db.Lookup("198.51.100.1")));  // a miss, memoised
}

TEST(Asn, DownloadsOnlyWhatOpensAsAnASNDatabase) {
  testing::TempDir tmp;
  std::string good = Fixture(tmp, "fixture.mmdb", "GeoLite2-ASN");
  NEED(good, "libmaxmind-db-writer-perl is not installed");
  std::string wrong = Fixture(tmp, "wrong.mmdb", "GeoLite2-Country");
  TLSServer srv(tmp);
  if (!srv.ok()) {
    if (testing::OnCI()) FAIL() << "openssl could not make a certificate";
    GTEST_SKIP() << "openssl could not make a certificate";
  }
  std::string path = tmp / "data/ASN.mmdb";
  SysTime clock = std::chrono::system_clock::now();
  std::atomic<int> loads{0};

  // A database of another kind: nothing is written.
  {
    std::lock_guard lock(srv.mu);
    srv.body = testing::ReadFileOrDie(wrong);
  }
  {
    DB db({.path = path, .url = srv.URL(), .now = [&] { return clock; }, .caFile = srv.cert()});
    db.OnLoad = [&] { loads++; };
    EXPECT_FALSE(std::get<2>(db.Lookup("203.0.113.7")));
    db.Wait();
    EXPECT_FALSE(PathExists(path));
    // A second lookup within the hour starts nothing.
    (void)db.Lookup("203.0.113.7");
    db.Wait();
    EXPECT_EQ(srv.hits.load(), 1);
    // An hour later: a 404, then an oversized body, then the real thing.
    {
      std::lock_guard lock(srv.mu);
      srv.status = 404;
    }
    clock += 61min;
    (void)db.Lookup("203.0.113.7");
    db.Wait();
    EXPECT_EQ(srv.hits.load(), 2);
    EXPECT_FALSE(PathExists(path));
    {
      std::lock_guard lock(srv.mu);
      srv.status = 200;
      srv.body = std::string(kMaxBytes + 1, 'x');
    }
    clock += 61min;
    (void)db.Lookup("203.0.113.7");
    db.Wait();
    EXPECT_FALSE(PathExists(path));
    {
      std::lock_guard lock(srv.mu);
      srv.body = testing::ReadFileOrDie(good);
    }
    clock += 61min;
    (void)db.Lookup("203.0.113.7");
    db.Wait();
    ASSERT_TRUE(PathExists(path));
    EXPECT_EQ(loads.load(), 1);
    auto [n, org, ok] = db.Lookup("203.0.113.7");
    EXPECT_TRUE(ok);
    EXPECT_EQ(org, "Example Net");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder the download made is an ordinary one (the file itself is private).
    mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat((tmp / "data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
  }
  // A file 31 days old answers at once while a new one downloads; a bad download keeps it.
  {
    std::lock_guard lock(srv.mu);
    srv.body = "garbage";
  }
  struct utimbuf old{};
  old.actime = old.modtime = std::chrono::system_clock::to_time_t(clock - std::chrono::hours(24 * 31));
  ASSERT_EQ(::utime(path.c_str(), &old), 0);
  DB db2({.path = path, .url = srv.URL(), .now = [&] { return clock; }, .caFile = srv.cert()});
  EXPECT_TRUE(std::get<2>(db2.Lookup("203.0.113.7")));
  db2.Wait();
  EXPECT_TRUE(std::get<2>(db2.Lookup("203.0.113.7")));
  EXPECT_EQ(Open(path).has_value(), true);
  // Plain HTTP is never used.
  testing::TempDir other;
  DB plain({.path = other / "ASN.mmdb", .url = "http://127.0.0.1:9/asn.mmdb", .now = [&] { return clock; }});
  (void)plain.Lookup("203.0.113.7");
  plain.Wait();
  EXPECT_FALSE(PathExists(other / "ASN.mmdb"));
}

// A stale file whose refresh failed keeps serving and is fetched again on the hour, until a
// download succeeds; then the fresh file is left alone.
// A file on disk answers the first lookup (nothing to tell the views: only a download is told);
// with a transport given,
// a missing file is fetched through it (the controller's proxy-or-direct client), and what it
// brings is taken only when it opens as an ASN database and fits the cap.
TEST(Asn, AFileOnDiskIsToldAndDownloadsGoThroughTheGivenTransport) {
  testing::TempDir tmp;
  std::string good = Fixture(tmp, "fixture.mmdb", "GeoLite2-ASN");
  NEED(good, "libmaxmind-db-writer-perl is not installed");
  std::string bytes = testing::ReadFileOrDie(good);
  {
    std::string path = tmp / "fresh/ASN.mmdb";
    ASSERT_TRUE(MakeDirs(tmp / "fresh", 0700));
    testing::WriteFile(path, bytes);
    std::atomic<int> loads{0}, asked{0};
    DB db({.path = path,
           .fetch = [&](const Context&, const std::string&, size_t) -> Result<std::string> {
             asked++;
             return bytes;
           }});
    db.OnLoad = [&] { loads++; };
    EXPECT_TRUE(std::get<2>(db.Lookup("203.0.113.7")));
    db.Wait();
    EXPECT_EQ(loads.load(), 0);
    EXPECT_EQ(asked.load(), 0) << "a fresh file is not fetched";
    EXPECT_TRUE(std::get<2>(db.Lookup("203.0.113.7")));
  }
  struct Case {
    const char* name;
    std::function<Result<std::string>()> answer;
    bool taken;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"the database", [&]() -> Result<std::string> { return bytes; }, true, ""},
      {"a refusal", []() -> Result<std::string> { return Fail("503 Service Unavailable"); }, false,
       "asn: 503 Service Unavailable"},
      {"not a database", []() -> Result<std::string> { return std::string("<html>"); }, false, "asn: "},
      {"too large", []() -> Result<std::string> { return std::string(static_cast<size_t>(kMaxBytes) + 1, 'x'); }, false,
       "asn: database too large"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = tmp / ("d" + std::to_string(n++));
    std::atomic<int> asked{0};
    size_t capAsked = 0;
    DB db({.path = dir + "/ASN.mmdb",
           .fetch = [&](const Context&, const std::string& url, size_t cap) {
             asked++;
             capAsked = cap;
             EXPECT_EQ(url, std::string(kDefaultURL));
             return c.answer();
           }});
    std::mutex logMu;
    std::vector<std::string> logged;
    SetLogSink([&](std::string_view line) {
      std::lock_guard lock(logMu);
      logged.emplace_back(line);
    });
    (void)db.Lookup("203.0.113.7");
    db.Wait();
    SetLogSink(nullptr);
    {
      std::lock_guard lock(logMu);
      bool found = false;
      for (const auto& l : logged) found = found || (l.find("asn:") != std::string::npos && l.find(c.log) != std::string::npos);
      if (c.log.empty()) {
        for (const auto& l : logged) EXPECT_EQ(l.find("asn:"), std::string::npos) << l;
      } else {
        EXPECT_TRUE(found) << "no log line holds " << c.log;
      }
    }
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(capAsked, static_cast<size_t>(kMaxBytes) + 1);
    EXPECT_EQ(std::get<2>(db.Lookup("203.0.113.7")), c.taken);
    EXPECT_EQ(PathExists(dir + "/ASN.mmdb"), c.taken);
  }
}

TEST(Asn, AStaleDatabaseIsFetchedAgainAfterAFailedRefresh) {
  testing::TempDir tmp;
  std::string good = Fixture(tmp, "fixture.mmdb", "GeoLite2-ASN");
  NEED(good, "libmaxmind-db-writer-perl is not installed");
  TLSServer srv(tmp);
  if (!srv.ok()) {
    if (testing::OnCI()) FAIL() << "openssl could not make a certificate";
    GTEST_SKIP() << "openssl could not make a certificate";
  }
  std::string path = tmp / "data/ASN.mmdb";
  ASSERT_TRUE(MakeDirs(tmp / "data", 0700));
  testing::WriteFile(path, testing::ReadFileOrDie(good));
  SysTime clock = std::chrono::system_clock::now();
  struct utimbuf old{};
  old.actime = old.modtime = std::chrono::system_clock::to_time_t(clock - std::chrono::hours(24 * 31));
  ASSERT_EQ(::utime(path.c_str(), &old), 0);
  {
    std::lock_guard lock(srv.mu);
    srv.status = 503;
  }
  std::atomic<int> loads{0};
  DB db({.path = path, .url = srv.URL(), .now = [&] { return clock; }, .caFile = srv.cert()});
  db.OnLoad = [&] { loads++; };
  EXPECT_TRUE(std::get<2>(db.Lookup("203.0.113.7"))) << "the old file answers at once";
  db.Wait();
  EXPECT_EQ(srv.hits.load(), 1);
  EXPECT_EQ(loads.load(), 0) << "only a download is told to the views";
  // The old file answers; each lookup of a new address checks the schedule.
  const char* addresses[] = {"203.0.113.7", "203.0.113.8", "203.0.113.9", "203.0.113.10", "203.0.113.11"};
  struct Step {
    Duration advance;
    int status;
    int hits;  // downloads asked for after the step
    int loads;
  };
  const Step steps[] = {
      {30min, 503, 1, 0},  // within the hour: nothing
      {31min, 503, 2, 0},  // an hour after the failed one: tried again, fails again
      {61min, 200, 3, 1},  // and again: this one succeeds
      {5h, 200, 3, 1},     // a fresh file is not fetched again
  };
  size_t next = 1;
  for (const Step& s : steps) {
    {
      std::lock_guard lock(srv.mu);
      srv.status = s.status;
      srv.body = testing::ReadFileOrDie(good);
    }
    clock += s.advance;
    (void)db.Lookup(addresses[next++]);
    db.Wait();
    EXPECT_EQ(srv.hits.load(), s.hits) << "after " << DurationString(s.advance);
    EXPECT_EQ(loads.load(), s.loads) << "after " << DurationString(s.advance);
  }
  EXPECT_TRUE(std::get<2>(db.Lookup("203.0.113.7")));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, old.modtime);
}

}  // namespace
}  // namespace zorel::asn
