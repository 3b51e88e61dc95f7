// The skin gallery's signed index: its records, the Ed25519 signature over the index's SHA-256,
// the bounded HTTPS downloads every gallery request goes through, the order of version texts and
// the text helpers the gallery screens use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zorel::skingallery {

struct Entry {
  std::string ID, Version, MinApp, Author, License;
  std::map<std::string, std::string> Names, Notes;
  std::vector<std::string> Tags;
  std::string Accent;
  bool Dark = false, Light = false;
  std::string Zip, ZipSHA;
  int64_t ZipSize = 0;
  std::map<std::string, std::string> Files;     // relative path → SHA-256 (hex)
  std::map<std::string, std::string> Previews;  // preview name → address

  std::string Name(std::string_view lang) const;
  std::string Note(std::string_view lang) const;
  // The preferred preview name for a window of that appearance, or "".
  std::string Cover(bool dark) const;
};

struct Index {
  int64_t Format = 0;
  std::string Generated;
  std::vector<Entry> Packs;
};

// Errors callers tell apart (compare with Error::Is on the kind).
inline constexpr std::string_view kUnsigned = "unsigned";
inline constexpr std::string_view kNeedsNewer = "needsnewer";
inline constexpr std::string_view kMismatch = "mismatch";
inline constexpr std::string_view kBuiltin = "builtin";
inline constexpr std::string_view kNotNewer = "notnewer";
inline constexpr std::string_view kFindings = "findings";
Error ErrUnsigned();

bool ValidID(std::string_view id);
std::string sha(std::string_view bytes);
std::string pick(const std::map<std::string, std::string>& m, std::string_view lang);
// -1, 0 or 1 as version a is lower, equal or higher than b.
int Compare(std::string_view a, std::string_view b);

// Standard base64 (with padding); nullopt when it is not.
std::optional<std::string> Base64(std::string_view text);
// A 32- or 64-byte key in standard base64 ("not an Ed25519 key in base64").
Result<std::string> ParseKey(std::string_view text);
// Plain Ed25519 over a message.
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);
// The index's signature: base64 Ed25519 over SHA-256(index). Anything wrong is ErrUnsigned.
Status Verify(std::string_view publicKey, std::string_view index, std::string_view signatureText);

// The index's entries decoded (unknown keys ignored; entries with invalid ids dropped).
Result<Index> DecodeIndex(std::string_view bytes);

// A bounded GET. Implementations read at most limit + 1 bytes.
class Client {
 public:
  virtual ~Client() = default;
  struct Response {
    int status = 0;
    std::string statusText;  // "404 Not Found"
    std::string body;
    bool over = false;       // more than the limit arrived
  };
  virtual Result<Response> Get(const Context& ctx, const std::string& url, size_t limit) = 0;
};

// libcurl, HTTPS only (also on redirects), 60 seconds a request, no proxy from the environment.
class CurlClient : public Client {
 public:
  explicit CurlClient(std::string caFile = {}) : caFile_(std::move(caFile)) {}
  Result<Response> Get(const Context& ctx, const std::string& url, size_t limit) override;

 private:
  std::string caFile_;
};

// The default index address and the release key.
extern const char* const kDefaultIndexURL;
extern const char* const kReleaseKey;

inline constexpr size_t kIndexLimit = 8u << 20;
inline constexpr size_t kSigLimit = 4096;
inline constexpr size_t kZipLimit = 2621440;
inline constexpr size_t kPreviewLimit = 4u << 20;

// The reference resolved against a base address (RFC 3986).
Result<std::string> resolveURL(const std::string& base, const std::string& ref);

}  // namespace zorel::skingallery
