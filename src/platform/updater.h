// Our own updater: a release feed names the newest version and its package, signed with the
// release key; the package is downloaded into a private file beside the executable, checked
// against the signed size and SHA-256, and only then renamed over the executable (the old one
// stays aside as "<exe>.old" until the new version has started).
//
// The feed is one JSON object:
//   {"version": "1.2.0", "notes": "…", "date": "2026-12-01T00:00:00Z",
//    "url": "https://…/zorel", "size": 123456, "sha256": "<64 hex digits>",
//    "signature": "<base64 Ed25519 signature of signedText>"}
// The signature covers the version, the size and the hash, so neither a replayed old package
// nor a tampered one is installed, whatever the feed's other members say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zorel::provider {
class HttpClient;
}

namespace zorel::platform {

struct Release {
  std::string version;
  std::string notes;
  std::string date;  // as the feed gives it (RFC 3339), may be empty
  std::string url;
  int64_t size = 0;
  std::string sha256;     // lower-case hex
  std::string signature;  // base64
};

inline constexpr size_t kMaxFeed = 1u << 20;
inline constexpr int64_t kMaxPackage = int64_t{512} << 20;

// Decodes a feed; an error names what is missing or malformed.
Result<Release> parseFeed(std::string_view body);
// The text the release key signs: "zorel-update\n<version>\n<size>\n<sha256>\n".
std::string signedText(const Release& r);

// The release key from its text form: base64 of the 32-byte raw key or of its DER
// SubjectPublicKeyInfo, or the PEM "PUBLIC KEY" block. Answers the raw 32 bytes.
Result<std::string> decodePublicKey(std::string_view text);
// Checks the feed's signature with the raw public key.
Status verifyRelease(const Release& r, std::string_view rawKey);

// Orders versions "1.2.3", "v1.2.3-beta.2": numeric parts first, a pre-release below its
// release. Answers <0, 0, >0; nullopt when either does not parse.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

struct PackageRoute {
  std::string proxy;
  bool directFallback = false;
};

struct UpdaterOptions {
  std::string feedURL;    // empty: updates are not possible here
  std::string publicKey;  // text form (decodePublicKey); empty or bad: not possible
  std::string running;    // the running version
  std::string exe;        // the executable an install replaces
  int64_t maxPackage = kMaxPackage;
  std::shared_ptr<provider::HttpClient> feedClient;  // null: a direct client
  // How the package download goes: its proxy as curl takes it ("" direct), and whether it may
  // go once directly when that proxy can't be reached. None: direct.
  std::function<PackageRoute(std::string_view url)> routeFor;
};

class SelfUpdater {
 public:
  explicit SelfUpdater(UpdaterOptions o);
  // A feed, a key that decodes and an executable that can be replaced.
  bool enabled() const;
  // Why enabled() is false ("" when it is true).
  std::string disabledReason() const;
  // Reads the feed: the release when it is newer than the running version and signed by the
  // release key; none when nothing is newer.
  Result<std::optional<Release>> check(const Context& ctx);
  // Downloads, checks and installs the release. progress gets bytes done and in total. A
  // cancelled install answers an error of kind "canceled". Nothing is replaced on any error.
  Status install(const Context& ctx, const Release& r, const std::function<void(int64_t, int64_t)>& progress);

 private:
  UpdaterOptions o_;
  std::string key_;
  std::string keyErr_;
};

// The executable of this process (links resolved), or "" when it can't be read.
std::string selfExecutable();
// Removes "<exe>.old" left by an install (the new version has started).
void dropOldExecutable(const std::string& exe);

// The relaunch after the ordinary quit: arm remembers the program and its arguments, and the
// process entry calls relaunchIfArmed as its last step, which replaces the process with the
// installed version (answers only when that failed).
void armRelaunch(std::string exe, std::vector<std::string> args);
bool relaunchArmed();
Status relaunchIfArmed();

}  // namespace zorel::platform
