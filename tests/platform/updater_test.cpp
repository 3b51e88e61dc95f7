// The updater: the signed feed, the checked download and the atomic replace, against a feed
// and a package served on loopback and signed with a key made here.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/json.h"
#include "i18n/i18n.h"
#include "platform/updater.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::platform {
namespace {

std::string B64(std::string_view in) {
  // Base64 turns each started group of three bytes into four characters, and EVP_EncodeBlock adds
  // a NUL after them: a 32-byte key needs 4 * 11 + 1 = 45 bytes of room.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  // The returned count leaves out the NUL, so this cuts it off: 44 characters stay for a 32-byte
  // key.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Gives the lowercase 64-digit form that the feed's sha256 member holds.
std::string Sha256Hex(std::string_view data) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), sum);
  std::string s;
  static const char d[] = "0123456789abcdef";
  for (unsigned char c : sum) {
    // High half first: the byte 0xab gives d[10] and d[11], so "ab".
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// An Ed25519 key pair made for the test.
class Key {
 public:
  Key() { k_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
  ~Key() { EVP_PKEY_free(k_); }
  // The bare 32 bytes of the public key, the form decodePublicKey is expected to give back
  // whatever text it was handed.
  std::string raw() const {
    std::string r(32, '\0');
    size_t n = 32;
    EVP_PKEY_get_raw_public_key(k_, reinterpret_cast<unsigned char*>(r.data()), &n);
    return r;
  }
  // The same public key wrapped in the standard structure that names its algorithm, which is also
  // what a PEM block carries.
  std::string der() const {
    unsigned char* p = nullptr;
    // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, so it has to be
    // released with OPENSSL_free once copied.
    int n = i2d_PUBKEY(k_, &p);
    std::string s(reinterpret_cast<char*>(p), static_cast<size_t>(n));
    OPENSSL_free(p);
    return s;
  }
  // Returns the signature as base64, ready to be the feed's signature member.
  std::string sign(std::string_view msg) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes the message itself; for the same reason the whole
    // message goes into one EVP_DigestSign call instead of being fed in pieces.
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k_);
    // An Ed25519 signature is exactly 64 bytes long.
    std::string sig(64, '\0');
    size_t n = 64;
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n, reinterpret_cast<const unsigned char*>(msg.data()),
                   msg.size());
    EVP_MD_CTX_free(md);
    return B64(sig);
  }

 private:
  // Owned by this object and freed in its destructor, so a Key is handed on by reference.
  EVP_PKEY* k_ = nullptr;
};

TEST(UpdateFeed, ParsesAndRefusesMalformedFeeds) {
  // The tests compare parts of messages, so the language has to be fixed first.
  i18n::Set("en");
  std::string sha(64, 'a');
  auto feed = [&](Json j) { return j.dump(); };
  // No key made this signature, yet the feed parses: parseFeed looks at the form of the members
  // and leaves verifying to a later step.
  Json good = {{"version", "1.2.0"}, {"notes", "Fixes"}, {"date", "2026-12-01T00:00:00Z"}, {"url", "https://x.test/zorel"},
               {"size", 10},         {"sha256", sha},     {"signature", "c2ln"}};
  auto r = parseFeed(feed(good));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, "1.2.0");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->size, 10);
  // The exact bytes a release key signs: a fixed first line, then version, size and hash, each
  // ended by a line break. Changing this layout would invalidate signatures made over the old one.
  EXPECT_EQ(signedText(*r), "zorel-update\n1.2.0\n10\n" + sha + "\n");

  struct Case {
    const char* key;
    Json value;
    const char* want;
  } cases[] = {
      {"version", nullptr, "no version"},
      {"version", "latest", "not a version"},
      {"url", "file:///etc/passwd", "not an http"},
      {"size", -1, "size is not positive"},
      {"size", "10", "no size"},
      {"sha256", "abc", "64 hex"},
      {"notes", 5, "notes is not a text"},
  };
  for (const auto& c : cases) {
    Json j = good;
    // A null value in the table means that the member is taken out, so the first case tests a
    // missing version and not one set to null. Each case starts from a new copy of the good feed,
    // so just one member is wrong at a time.
    if (c.value.is_null()) j.erase(c.key);
    else j[c.key] = c.value;
    auto bad = parseFeed(feed(j));
    ASSERT_FALSE(bad) << c.key;
    EXPECT_NE(bad.error().message().find(c.want), std::string::npos) << bad.error().message();
    EXPECT_NE(bad.error().message().find("release feed is malformed"), std::string::npos);
  }
  // Valid JSON, but an array where an object is needed; the next one isn't complete JSON.
  EXPECT_FALSE(parseFeed("[1]"));
  EXPECT_FALSE(parseFeed("{"));
  EXPECT_FALSE(parseFeed(std::string(kMaxFeed + 1, ' ')));
}

// Number parts compare as numbers, so 1.10.0 is above 1.9.0 and beta.2 below beta.10. A
// pre-release comes before its release, a missing last part counts as zero, and a leading v or a
// build suffix after + makes no difference.
TEST(UpdateFeed, OrdersVersions) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1.2.0", "1.1.9", 1},   {"1.10.0", "1.9.0", 1},          {"v1.2.3", "1.2.3", 0},     {"1.2", "1.2.0", 0},
      {"1.2.0-beta.1", "1.2.0", -1}, {"1.2.0-beta.2", "1.2.0-beta.10", -1}, {"1.2.0-rc.1", "1.2.0-beta.1", 1},
      {"0.1.0", "0.1.0+build5", 0},
  };
  for (const auto& c : cases) {
    auto got = compareVersions(c.a, c.b);
    ASSERT_TRUE(got) << c.a << " " << c.b;
    // Reduced to its sign, since the size of the result is no part of what is tested.
    EXPECT_EQ(*got > 0 ? 1 : *got < 0 ? -1 : 0, c.want) << c.a << " vs " << c.b;
  }
  EXPECT_FALSE(compareVersions("dev", "1.0.0"));
  EXPECT_FALSE(compareVersions("1..2", "1.0.0"));
}

TEST(UpdateFeed, ReadsTheReleaseKeyInItsTextForms) {
  Key k;
  std::string raw = k.raw();
  // The wrapped key is 44 bytes, so 60 base64 characters, which fit on a single PEM line of at
  // most 64.
  std::string pem = "-----BEGIN PUBLIC KEY-----\n" + B64(k.der()) + "\n-----END PUBLIC KEY-----\n";
  for (const std::string& text : {B64(raw), B64(k.der()), pem}) {
    auto got = decodePublicKey(text);
    ASSERT_TRUE(got) << text << ": " << got.error().message();
    EXPECT_EQ(*got, raw);
  }
  EXPECT_FALSE(decodePublicKey(""));
  EXPECT_FALSE(decodePublicKey("not base64!"));
  // Proper base64, but it holds five bytes and not a key.
  EXPECT_FALSE(decodePublicKey(B64("short")));
}

// A feed and its package on loopback; what is served can be changed between requests.
struct Site {
  // Guards feed and pkg, which the server's handlers read while a test may be replacing them.
  std::mutex mu;
  std::string feed, pkg;
  // Counts package requests, so a test can show that a refusal came before any download. It is
  // atomic because tests read it without taking mu.
  std::atomic<int> pkgGets{0};
  // Declared last on purpose of order: the members its handlers use are built before the server
  // and destroyed after it.
  testing::LocalServer srv{[this](httplib::Server& s) {
    s.Get("/feed.json", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      res.set_content(feed, "application/json");
    });
    s.Get("/zorel", [this](const httplib::Request&, httplib::Response& res) {
      pkgGets++;
      std::lock_guard lock(mu);
      res.set_content(pkg, "application/octet-stream");
    });
  }};
  void serve(std::string f, std::string p) {
    std::lock_guard lock(mu);
    feed = std::move(f);
    pkg = std::move(p);
  }
};

// A release of `content` signed by `signer`, its members changed by edit after signing.
std::string FeedOf(const Site& site, const Key& signer, const std::string& version, const std::string& content,
                   const std::function<void(Json&)>& edit = {}) {
  // The signed text covers version, size and hash, so filling in these three is enough to sign.
  Release r;
  r.version = version;
  r.size = static_cast<int64_t>(content.size());
  r.sha256 = Sha256Hex(content);
  Json j = {{"version", version},
            {"notes", "What changed"},
            {"date", "2026-12-01T09:41:00Z"},
            {"url", site.srv.URL("/zorel")},
            {"size", r.size},
            {"sha256", r.sha256},
            {"signature", signer.sign(signedText(r))}};
  // Calling an empty std::function would throw, so the default is skipped. The signature above is
  // already made and still covers the values from before the edit.
  if (edit) edit(j);
  return j.dump();
}

// Gives each test its own folder with an "old program" in it, its own release key and its own
// site. GoogleTest builds a new fixture for every test, so pkgGets starts at zero each time.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    exe = dir / "zorel";
    testing::WriteFile(exe, "old program");
    ::chmod(exe.c_str(), 0755);
  }
  // An updater that trusts this fixture's key and believes it runs the given version; with the
  // default 1.0.0, a feed for 1.2.0 counts as newer.
  SelfUpdater updater(std::string running = "1.0.0") {
    return SelfUpdater(UpdaterOptions{.feedURL = site.srv.URL("/feed.json"),
                                      .publicKey = B64(key.raw()),
                                      .running = std::move(running),
                                      .exe = exe});
  }
  // The folder holds the program and nothing else (no temporary file left).
  std::vector<std::string> files() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempDir dir;
  std::string exe;
  Key key;
  Site site;
  std::string next = "new program, version 1.2.0\n" + std::string(70000, 'x');
};

TEST_F(UpdaterTest, AGoodReleaseReplacesTheProgramAndKeepsTheOldAside) {
  site.serve(FeedOf(site, key, "1.2.0", next), next);
  auto u = updater();
  ASSERT_TRUE(u.enabled()) << u.disabledReason();
  // The result has two layers: the outer one tells whether the check itself worked, the inner
  // optional whether it found a newer release. That is why the release is reached with two stars.
  auto found = u.check(Context::Background());
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.2.0");
  EXPECT_EQ((*found)->notes, "What changed");

  int64_t lastDone = 0, lastTotal = 0;
  // Progress may repeat a value but never fall, and has to end with both numbers at the full
  // package size.
  auto st = u.install(Context::Background(), **found, [&](int64_t done, int64_t total) {
    EXPECT_GE(done, lastDone);
    lastDone = done;
    lastTotal = total;
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(lastDone, static_cast<int64_t>(next.size()));
  EXPECT_EQ(lastTotal, static_cast<int64_t>(next.size()));
  EXPECT_EQ(testing::ReadFileOrDie(exe), next);
  // The replaced program stays beside the new one until dropOldExecutable is called; install
  // doesn't remove it.
  EXPECT_EQ(testing::ReadFileOrDie(exe + ".old"), "old program");
  struct stat sb {};
  ASSERT_EQ(::stat(exe.c_str(), &sb), 0);
  // The new file must be executable too, or the program could not be started after the update.
  EXPECT_EQ(sb.st_mode & 0777, 0755u);
  EXPECT_EQ(files(), (std::vector<std::string>{"zorel", "zorel.old"}));
  dropOldExecutable(exe);
  EXPECT_EQ(files(), (std::vector<std::string>{"zorel"}));
}

TEST_F(UpdaterTest, RefusesWhatTheReleaseKeyDidNotSign) {
  Key other;
  std::string body = next;
  struct Case {
    const char* name;
    std::string feed;
    const char* want;
  } cases[] = {
      {"other key", FeedOf(site, other, "1.2.0", body), "does not match the release key"},
      {"no signature", FeedOf(site, key, "1.2.0", body, [](Json& j) { j.erase("signature"); }), "has no signature"},
      {"garbled signature", FeedOf(site, key, "1.2.0", body, [](Json& j) { j["signature"] = "AAAA"; }), "malformed"},
      // The version, the size and the hash are what is signed: changing any breaks it.
      {"raised version", FeedOf(site, key, "1.2.0", body, [](Json& j) { j["version"] = "9.0.0"; }), "does not match"},
      {"other hash", FeedOf(site, key, "1.2.0", body, [](Json& j) { j["sha256"] = std::string(64, '0'); }), "does not match"},
      {"other size", FeedOf(site, key, "1.2.0", body, [](Json& j) { j["size"] = 5; }), "does not match"},
  };
  for (const auto& c : cases) {
    site.serve(c.feed, body);
    // Every case has to fail in check, from the feed alone. The served package is the right one
    // throughout, so only the feed can be the cause.
    auto got = updater().check(Context::Background());
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().message().find("Update refused"), std::string::npos) << got.error().message();
    EXPECT_NE(got.error().message().find(c.want), std::string::npos) << c.name << ": " << got.error().message();
  }
  EXPECT_EQ(site.pkgGets.load(), 0);
  EXPECT_EQ(testing::ReadFileOrDie(exe), "old program");
}

// The feeds here are properly signed, so check passes and install has to notice the difference.
// The tampered body swaps three bytes for three and keeps its 70027 bytes, so only the hash gives
// it away; the others have 35013 and 70031 bytes and fail on length.
TEST_F(UpdaterTest, RefusesADownloadThatDiffersFromTheSignedOne) {
  struct Case {
    const char* name;
    std::string signedBody, servedBody;
    const char* want;
  } cases[] = {
      {"tampered", next, std::string(next).replace(10, 3, "bad"), "SHA-256 differs"},
      {"truncated", next, next.substr(0, next.size() / 2), "incomplete"},
      {"longer", next, next + "more", "longer than the signed"},
  };
  for (const auto& c : cases) {
    site.serve(FeedOf(site, key, "1.2.0", c.signedBody), c.servedBody);
    auto u = updater();
    auto found = u.check(Context::Background());
    ASSERT_TRUE(found && found->has_value()) << c.name;
    auto st = u.install(Context::Background(), **found, {});
    ASSERT_FALSE(st) << c.name;
    EXPECT_NE(st.error().message().find(c.want), std::string::npos) << c.name << ": " << st.error().message();
    EXPECT_EQ(testing::ReadFileOrDie(exe), "old program") << c.name;
    // A failed install must clear away its partial download and must not leave an .old copy
    // either.
    EXPECT_EQ(files(), (std::vector<std::string>{"zorel"})) << c.name;
  }
}

// 1.0.0-rc.1 belongs here because a pre-release comes before 1.0.0. For check, such a feed is no
// error, just an empty result, whereas install refuses it with a message.
TEST_F(UpdaterTest, NeverGoesBackToAnOlderOrTheSameVersion) {
  for (const char* v : {"0.9.0", "1.0.0", "1.0.0-rc.1"}) {
    site.serve(FeedOf(site, key, v, next), next);
    auto u = updater("1.0.0");
    auto found = u.check(Context::Background());
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_FALSE(found->has_value()) << v;
    // Nor is an older release installed when handed over directly.
    Release r = *parseFeed(FeedOf(site, key, v, next));
    auto st = u.install(Context::Background(), r, {});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("not newer than the running 1.0.0"), std::string::npos) << st.error().message();
  }
  // Even the direct calls to install asked for no package: the versions are compared before the
  // download.
  EXPECT_EQ(site.pkgGets.load(), 0);
  EXPECT_EQ(testing::ReadFileOrDie(exe), "old program");
}

TEST_F(UpdaterTest, ACancelledDownloadEndsAsCancelledAndReplacesNothing) {
  // 4 MiB, so that plenty is still to come when the first progress is reported.
  std::string big(4 << 20, 'z');
  site.serve(FeedOf(site, key, "1.2.0", big), big);
  auto u = updater();
  auto found = u.check(Context::Background());
  ASSERT_TRUE(found && found->has_value());
  Context ctx = Context::WithCancel(Context::Background());
  // Cancels from inside the running download, as soon as some bytes have arrived; a report of zero
  // bytes is let pass.
  auto st = u.install(ctx, **found, [&](int64_t done, int64_t) {
    if (done > 0) ctx.Cancel();
  });
  ASSERT_FALSE(st);
  // The kind of the error, not its text, lets a caller tell a cancelled update from a failed one.
  EXPECT_TRUE(st.error().Is(Error::kKindCanceled)) << st.error().message();
  EXPECT_EQ(testing::ReadFileOrDie(exe), "old program");
  EXPECT_EQ(files(), (std::vector<std::string>{"zorel"}));
}

// The package comes through the proxy of its route and, when that proxy can't be reached, once
// directly, unless the route forbids leaving directly (the exit lock).
TEST_F(UpdaterTest, APackageWhoseProxyCantBeReachedComesDirectlyUnlessItsRouteForbidsIt) {
  testing::RefusingPort proxy;
  site.serve(FeedOf(site, key, "1.2.0", next), next);
  // The order matters: the round with fallback replaces the program, so the round that expects
  // "old program" has to come first.
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "direct fallback" : "no direct fallback");
    auto u = SelfUpdater(UpdaterOptions{.feedURL = site.srv.URL("/feed.json"),
                                        .publicKey = B64(key.raw()),
                                        .running = "1.0.0",
                                        .exe = exe,
                                        .routeFor = [&](std::string_view) {
                                          // Both names are captured by reference, which holds
                                          // because proxy and fallback outlive the updater of this
                                          // round.
                                          return PackageRoute{proxy.URL(""), fallback};
                                        }});
    // Works in both rounds although the proxy refuses connections: the route is asked for the
    // package, not for the feed.
    auto found = u.check(Context::Background());
    ASSERT_TRUE(found && found->has_value());
    // The site is shared by both rounds, so requests are counted from here and not from zero.
    int gets = site.pkgGets;
    auto st = u.install(Context::Background(), **found, {});
    if (!fallback) {
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().message().find("Downloading the update failed"), std::string::npos) << st.error().message();
      EXPECT_EQ(site.pkgGets.load(), gets) << "the package was fetched directly";
      EXPECT_EQ(testing::ReadFileOrDie(exe), "old program");
      EXPECT_EQ(files(), (std::vector<std::string>{"zorel"}));
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(site.pkgGets.load(), gets + 1);
    EXPECT_EQ(testing::ReadFileOrDie(exe), next);
  }
}

TEST_F(UpdaterTest, IsOffWithoutAFeedOrAKey) {
  EXPECT_FALSE(SelfUpdater(UpdaterOptions{.feedURL = "", .publicKey = B64(key.raw()), .running = "1.0.0", .exe = exe}).enabled());
  SelfUpdater noKey(UpdaterOptions{.feedURL = site.srv.URL("/feed.json"), .publicKey = "", .running = "1.0.0", .exe = exe});
  EXPECT_FALSE(noKey.enabled());
  // A newer, properly signed release is on offer, so the failing check is due to the updater being
  // off and not to the feed.
  site.serve(FeedOf(site, key, "1.2.0", next), next);
  EXPECT_FALSE(noKey.check(Context::Background()));
}

TEST_F(UpdaterTest, RelaunchStartsTheInstalledProgram) {
  std::string mark = dir / "started";
  // The package is a shell script that writes its first argument to the mark file, which shows
  // both that the installed file ran and that the argument reached it.
  std::string script = "#!/bin/sh\necho \"$1\" > '" + mark + "'\n";
  site.serve(FeedOf(site, key, "1.2.0", script), script);
  auto u = updater();
  auto found = u.check(Context::Background());
  ASSERT_TRUE(found && found->has_value());
  ASSERT_TRUE(u.install(Context::Background(), **found, {}));
  // Relaunching replaces the running process, so it happens in a child and the test program lives
  // on to look at the outcome.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // Arming only notes the program and its arguments; relaunchIfArmed acts on them. Should it
  // return, 127 reports that nothing was started, and _exit keeps the child from running the test
  // program's own exit handlers.
  if (pid == 0) {
    armRelaunch(exe, {"--from-update"});
    (void)relaunchIfArmed();
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero is the script's own exit status, so the child didn't fall through to 127.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::ReadFileOrDie(mark), "--from-update\n");
  // The child armed its own copy of the state after the fork, so the parent's is unchanged.
  EXPECT_FALSE(relaunchArmed());
}

}  // namespace
}  // namespace zorel::platform
