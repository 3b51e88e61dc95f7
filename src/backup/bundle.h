// The configuration bundle: the one file in which Zorel's portable configuration leaves the
// machine (exports, the undo point of an import, WebDAV backups, nearby offers). A plain
// bundle is a ZIP archive; a sealed one is that archive encrypted under a password
// (PBKDF2-HMAC-SHA-256 for the key, AES-256-GCM for the data).
//
// The JSON parts are carried as opaque bytes: this module never parses settings, provider
// records or rule-set metadata; that is the export and import side's business.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace zorel::backup {

inline constexpr std::string_view kMagic = "NXQWPWG7";
inline constexpr size_t kSaltLen = 16;
inline constexpr size_t kNonceLen = 12;
inline constexpr size_t kTagLen = 16;
inline constexpr size_t kHeaderLen = 8 + kSaltLen + kNonceLen;  // 36
inline constexpr int kIterations = 600000;

inline constexpr size_t kMaxInput = 167772160;     // whole input to Decode (160 MiB)
inline constexpr size_t kMaxEntry = 33554432;      // one entry, uncompressed (32 MiB)
inline constexpr size_t kMaxEntries = 134217728;   // all entries together (128 MiB)

struct Manifest {
  int64_t Format = 0;
  std::string Version;
  std::string OS;
  SysTime CreatedAt{};
};

struct Bundle {
  Manifest manifest;
  std::string Settings;                          // settings.json
  std::string Providers;                         // providers/index.json: a JSON array
  std::map<std::string, std::string> ProviderFiles;  // id -> providers/<id>.txt
  std::string RuleSets;                          // rulesets/index.json: a JSON object
  std::map<std::string, std::string> RuleSetFiles;   // id -> rulesets/<id>.yaml
};

// The five failures of reading a bundle, recognised by their kind (wrapping keeps it).
inline constexpr std::string_view kKindNeedPassword = "backup:needpassword";
inline constexpr std::string_view kKindWrongPassword = "backup:wrongpassword";
inline constexpr std::string_view kKindNotBundle = "backup:notbundle";
inline constexpr std::string_view kKindNewer = "backup:newer";
inline constexpr std::string_view kKindTooBig = "backup:toobig";
Error errNeedPassword();
Error errWrongPassword();
Error errNotBundle();
Error errNewer();
Error errTooBig();

// Ids of provider and rule-set files: 1 to 64 characters, the first an ASCII letter or digit,
// the others letters, digits, "_", "." or "-", and no "..".
bool ValidID(std::string_view id);

// The plain form when the password is empty, else the sealed form (new salt and nonce each
// time).
Result<std::string> Encode(const std::string& password, Bundle bundle);
// Reads either form; the password is used only when the data is sealed.
Result<Bundle> Decode(std::string_view data, const std::string& password);
// Reads at most kMaxInput + 1 bytes of a regular file and decodes them.
Result<Bundle> ReadFile(const std::string& path, const std::string& password);
// Encodes and writes whole (a fresh private temporary file renamed over the path).
Status WriteFile(const std::string& path, const std::string& password, const Bundle& bundle);

// Whether two bundles hold the same configuration (manifests not compared).
bool SameContent(const Bundle& a, const Bundle& b);
// Whether stored bytes decode with this password to the same configuration as the bundle.
bool Holds(std::string_view data, const std::string& password, const Bundle& bundle);
// Whether an error of reading a bundle is a missing or wrong password.
bool IsPassword(const Error& err);
// An error as it is shown now: one of the five failures above (recognised by its kind, also
// when wrapped) in the language in force at this call, whichever language it was made in, with
// any context it was wrapped in kept; any other error is its message as it stands. The
// failure's own message stays the words of the moment it was made, for callers that keep it.
std::string FailureText(const Error& err);

// The manifest's time as written (RFC 3339, UTC, whole seconds) and read back.
std::string FormatTime(SysTime t);

}  // namespace zorel::backup
