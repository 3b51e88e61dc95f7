/*
 * Takes the gallery index from downloaded bytes to usable records, and holds the text helpers
 * those records need. Verify hashes the raw index bytes and checks the Ed25519 signature over that
 * digest, while DecodeIndex parses the same bytes into entries. Neither calls the other, so a
 * caller that needs a signed index has to run both, on identical bytes. CurlClient::Get does the
 * downloading under a byte limit, and Compare orders version texts. Failures come back as Result
 * or Status values, and DecodeIndex catches what the JSON library throws.
 */
#include "skingallery/index.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/http_status.h"

namespace zorel::skingallery {

// The gallery's address and the public key its index is signed with.
const char* const kDefaultIndexURL = "https://skins.zorel.app/skins/index.json";
const char* const kReleaseKey = "Ld5rPq3HOMDLzcEKIlTpz9BapArz0ts0ECrRRf3sBQ8=";

Error ErrUnsigned() { return Error("the skin index is not signed with the release key", 0, kUnsigned); }

// Accepts 2 to 32 bytes of lower-case ASCII letters, digits and inner hyphens: "a-1" passes, "-a",
// "A1" and "a" do not. The length test comes first because front() and back() must not be called
// on empty text.
bool ValidID(std::string_view id) {
  if (id.size() < 2 || id.size() > 32) return false;
  auto ok = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  if (!std::all_of(id.begin(), id.end(), ok)) return false;
  return id.front() != '-' && id.back() != '-';
}

// Returns the digest as 64 lower-case hex digits, high half of each byte first, so a byte of 63
// becomes "3f". Empty input still has a digest. Comparing the result with other hex text needs the
// same letter case.
std::string sha(std::string_view bytes) {
  unsigned char sum[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), sum, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string o;
  for (unsigned k = 0; k < n; k++) {
    o += hex[sum[k] >> 4];
    o += hex[sum[k] & 15];
  }
  return o;
}

// Falls back from the wanted language to "en" and then "zh". An empty text counts as missing: with
// {"de": "", "en": "Dawn"}, asking for "de" gives "Dawn". The result is empty when none of the
// three has text.
std::string pick(const std::map<std::string, std::string>& m, std::string_view lang) {
  auto get = [&](std::string_view k) {
    auto it = m.find(std::string(k));
    return it == m.end() ? std::string() : it->second;
  };
  if (auto s = get(lang); !s.empty()) return s;
  if (auto s = get("en"); !s.empty()) return s;
  return get("zh");
}

std::string Entry::Name(std::string_view lang) const { return pick(Names, lang); }
std::string Entry::Note(std::string_view lang) const { return pick(Notes, lang); }

// Puts the kind of preview ahead of its appearance: a dark window tries app-dark, app-light,
// window-dark, then window-light. An app picture in the wrong appearance therefore beats a window
// picture in the right one.
std::string Entry::Cover(bool dark) const {
  std::string want = dark ? "dark" : "light", other = dark ? "light" : "dark";
  for (const char* pre : {"app", "window"}) {
    for (const auto& a : {want, other}) {
      std::string n = std::string(pre) + "-" + a;
      if (Previews.count(n)) return n;
    }
  }
  // The remaining fallbacks keep one fixed order, with light ahead of dark even for a dark window.
  for (const char* n : {"app-light", "app-dark", "app-map-light", "app-map-dark", "window-light", "window-dark", "map-light", "map-dark",
                        "card-light", "card-dark"}) {
    if (Previews.count(n)) return n;
  }
  return "";
}

namespace {

// Orders one dot-separated part. Two numbers compare by value, so "9" is below "10"; a number is
// below any text, so "10" is below "rc"; two texts compare by bytes. Digits too large for int64
// fail to parse and are ordered as text.
int comparePart(std::string_view a, std::string_view b) {
  auto num = [](std::string_view s, int64_t& v) {
    if (s.empty()) return false;
    std::string_view t = s;
    // std::from_chars takes no leading plus, so it is removed first. A lone "+" leaves nothing and
    // is not a number.
    if (t.front() == '+') t.remove_prefix(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  int64_t x = 0, y = 0;
  bool na = num(a, x), nb = num(b, y);
  if (na && nb) return x < y ? -1 : x > y ? 1 : 0;
  if (na) return -1;
  if (nb) return 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and empty text gives one empty piece, so the
// result is never empty. The pieces are views into s and must not outlive its text.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

// Compares part by part until one differs. zeroFill decides what a missing part means: with it
// "1.2" equals "1.2.0", as releases need; without it the shorter list is lower, so "rc" comes
// before "rc.1", as pre-releases need.
int compareDots(std::string_view a, std::string_view b, bool zeroFill) {
  auto pa = Split(a, '.'), pb = Split(b, '.');
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; i++) {
    if (i < pa.size() && i < pb.size()) {
      if (int c = comparePart(pa[i], pb[i])) return c;
    } else if (!zeroFill) {
      return i >= pa.size() ? -1 : 1;
    } else {
      int c = comparePart(i < pa.size() ? pa[i] : "0", i < pb.size() ? pb[i] : "0");
      if (c) return c;
    }
  }
  return 0;
}

// Reads an object of texts. A missing key or another type gives an empty map, and members that are
// not strings are skipped, so one odd value does not lose the rest.
std::map<std::string, std::string> TextMap(const nlohmann::json& j, const char* key) {
  std::map<std::string, std::string> m;
  if (j.contains(key) && j[key].is_object()) {
    for (auto it = j[key].begin(); it != j[key].end(); ++it) {
      if (it.value().is_string()) m[it.key()] = it.value().get<std::string>();
    }
  }
  return m;
}

}  // namespace

// Splits each version into release and pre-release before comparing: "v1.2.0-rc.1+7" becomes
// "1.2.0" and "rc.1". The pre-release counts only when the releases are equal, and text after "+"
// plays no part.
int Compare(std::string_view a, std::string_view b) {
  auto prep = [](std::string_view s, std::string_view& rel, std::string_view& pre) {
    if (s.starts_with("v")) s.remove_prefix(1);
    // The "+" is cut before the hyphen is looked for; otherwise "1.0+a-b" would seem to have the
    // pre-release "b".
    if (auto p = s.find('+'); p != std::string_view::npos) s = s.substr(0, p);
    auto d = s.find('-');
    rel = s.substr(0, d);
    pre = d == std::string_view::npos ? std::string_view() : s.substr(d + 1);
    return d != std::string_view::npos;
  };
  std::string_view ra, pa, rb, pb;
  bool ha = prep(a, ra, pa), hb = prep(b, rb, pb);
  if (int c = compareDots(ra, rb, true)) return c;
  // Equal pre-release texts are equal versions ("1.0-" is "1.0": an empty pre-release is none).
  if (pa == pb) return 0;
  // A release is higher than its own pre-releases: "1.0" comes after "1.0-rc".
  if (!ha && hb) return 1;
  if (ha && !hb) return -1;
  return compareDots(pa, pb, false);
}

// Decodes groups of four characters strictly: whitespace is refused, so callers trim first. Empty
// text decodes to an empty string, not to nullopt.
std::optional<std::string> Base64(std::string_view t) {
  if (t.size() % 4 != 0) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < t.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; k++) {
      char c = t[i + k];
      if (c == '=') {
        // Padding may stand only in the third or fourth place of the last group.
        if (i + 4 != t.size() || k < 2) return std::nullopt;
        v[k] = 0;
        pad++;
      } else {
        // Once padding has begun no other character may follow, so "TQ=A" is refused.
        if (pad) return std::nullopt;
        v[k] = val(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    // Four 6-bit values make 24 bits, written out as up to three bytes. "TWFu" gives 19, 22, 5 and
    // 46, which join to the bytes of "Man"; "TQ==" has two paddings and yields only "M".
    uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out += char(n >> 16);
    if (pad < 2) out += char((n >> 8) & 0xff);
    if (pad < 1) out += char(n & 0xff);
  }
  return out;
}

namespace {
// Signature and key texts may end in a newline, which Base64 would refuse. The casts matter
// because std::isspace is undefined for negative char values.
std::string_view TrimWS(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

// Both lengths are accepted here, but Verify and VerifyEd25519 take only the 32-byte public key.
Result<std::string> ParseKey(std::string_view text) {
  auto k = Base64(TrimWS(text));
  if (!k || (k->size() != 32 && k->size() != 64)) return Fail("not an Ed25519 key in base64");
  return *k;
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
  // The length check must precede the OpenSSL call below, which is told to read 32 bytes whatever
  // the view holds.
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), 32),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a digest
  // named here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a valid signature. A mismatch gives 0 and other errors may be negative, so a
  // plain truth test would accept some failures.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The signed message is the digest's 32 raw bytes, neither the hex text sha() makes nor the index
// itself. A signing tool has to do the same or each signature fails here.
Status Verify(std::string_view publicKey, std::string_view index, std::string_view signatureText) {
  if (publicKey.size() != 32) return std::unexpected(ErrUnsigned());
  auto sig = Base64(TrimWS(signatureText));
  if (!sig) return std::unexpected(ErrUnsigned());
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(index.data(), index.size(), digest, &n, EVP_sha256(), nullptr);
  if (!VerifyEd25519(publicKey, std::string_view(reinterpret_cast<const char*>(digest), n), *sig)) return std::unexpected(ErrUnsigned());
  return Ok();
}

Result<Index> DecodeIndex(std::string_view bytes) {
  nlohmann::json j;
  try {
    // Depth is bounded by the parser callback; the index is signed but still kept in bounds.
    int depth = 0;
    // Throwing from the callback ends the parse at once, and the catch below turns it into a
    // failed Result. Returning false would only drop the value and read on.
    j = nlohmann::json::parse(bytes, [&](int d, nlohmann::json::parse_event_t, nlohmann::json&) {
      depth = std::max(depth, d);
      if (d > 32) throw std::runtime_error("nesting deeper than 32");
      return true;
    });
  } catch (const std::exception& e) {
    return Fail(std::string("the skin index: ") + e.what());
  }
  if (!j.is_object()) return Fail("the skin index: not an object");
  Index idx;
  try {
    // An absent or null format leaves 0, which the check at the end accepts. A text makes get
    // throw, which fails the whole index.
    if (j.contains("format") && !j["format"].is_null()) {
      const Json& f = j["format"];
      // A number past int64's range is no format this app reads (its conversion has no value).
      bool huge = f.is_number_float() && !(f.get<double>() >= -9.2e18 && f.get<double>() <= 9.2e18);
      // Out-of-range values of either sign become INT64_MAX, so the check at the end refuses 1e300
      // and -1e300 alike.
      idx.Format = huge ? INT64_MAX : f.get<int64_t>();
    }
    if (j.contains("generated") && j["generated"].is_string()) idx.Generated = j["generated"].get<std::string>();
    if (j.contains("packs") && j["packs"].is_array()) {
      for (const auto& p : j["packs"]) {
        if (!p.is_object()) return Fail("the skin index: a pack is not an object");
        Entry e;
        // A field of the wrong type reads as if it were missing, so it cannot fail the index.
        auto str = [&](const char* k) { return p.contains(k) && p[k].is_string() ? p[k].get<std::string>() : std::string(); };
        e.ID = str("id");
        e.Version = str("version");
        e.MinApp = str("minApp");
        e.Author = str("author");
        e.License = str("license");
        e.Names = TextMap(p, "names");
        e.Notes = TextMap(p, "notes");
        if (p.contains("tags") && p["tags"].is_array()) {
          for (const auto& t : p["tags"]) {
            if (t.is_string()) e.Tags.push_back(t.get<std::string>());
          }
        }
        e.Accent = str("accent");
        e.Dark = p.contains("dark") && p["dark"].is_boolean() && p["dark"].get<bool>();
        e.Light = p.contains("light") && p["light"].is_boolean() && p["light"].get<bool>();
        e.Zip = str("zip");
        e.ZipSHA = str("zipSha256");
        if (p.contains("zipSize") && p["zipSize"].is_number_integer()) e.ZipSize = p["zipSize"].get<int64_t>();
        e.Files = TextMap(p, "files");
        e.Previews = TextMap(p, "previews");
        // A bad id drops just this pack, whereas a pack that is not an object fails the whole
        // index above.
        if (!ValidID(e.ID)) continue;
        idx.Packs.push_back(std::move(e));
      }
    }
  } catch (const std::exception& e) {
    return Fail(std::string("the skin index: ") + e.what());
  }
  // Checked after the packs are read, so a malformed pack is reported before a format that is too
  // new.
  if (idx.Format > 1) return Fail("the skin index is format " + std::to_string(idx.Format) + "; this app reads 1");
  return idx;
}

// libcurl resolves a relative reference against the address already in the handle, so the base has
// to be set first. With a base path of /skins/index.json, "x.zip" becomes /skins/x.zip; a full
// address in ref replaces the base.
Result<std::string> resolveURL(const std::string& base, const std::string& ref) {
  CURLU* u = curl_url();
  if (!u) return Fail("cannot parse addresses");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> guard(u, curl_url_cleanup);
  if (auto rc = curl_url_set(u, CURLUPART_URL, base.c_str(), 0); rc != CURLUE_OK) {
    return Fail("parse " + base + ": " + curl_url_strerror(rc));
  }
  if (auto rc = curl_url_set(u, CURLUPART_URL, ref.c_str(), 0); rc != CURLUE_OK) {
    return Fail("parse " + ref + ": " + curl_url_strerror(rc));
  }
  char* out = nullptr;
  if (curl_url_get(u, CURLUPART_URL, &out, 0) != CURLUE_OK || !out) return Fail("parse " + ref + ": cannot resolve");
  std::string s = out;
  // libcurl allocated this text, so it is copied first and then released with curl_free.
  curl_free(out);
  return s;
}

namespace {
struct Body {
  std::string data;
  size_t limit = 0;
  bool over = false;
};
// libcurl's write callback. Returning fewer bytes than were offered makes the transfer stop with
// CURLE_WRITE_ERROR, which Get recognises by the over flag.
size_t WriteBody(char* p, size_t sz, size_t n, void* ud) {
  auto* b = static_cast<Body*>(ud);
  size_t len = sz * n;
  size_t room = b->limit + 1 - b->data.size();
  if (len > room) {
    b->data.append(p, room);
    b->over = true;
    return 0;  // stop reading: one byte past the limit is enough to know
  }
  b->data.append(p, len);
  return len;
}
}  // namespace

// Succeeds for any HTTP status, a 404 included, and for a body cut off at the limit. Callers have
// to look at status and over before using the body.
Result<Client::Response> CurlClient::Get(const Context& ctx, const std::string& url, size_t limit) {
  if (!url.starts_with("https://")) return Fail(url + ": only https addresses are fetched");
  CURL* h = curl_easy_init();
  if (!h) return Fail("cannot make an HTTP request");
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> guard(h, curl_easy_cleanup);
  Body body;
  body.limit = limit;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // An empty text turns proxies off; leaving the option unset would let environment variables
  // choose one.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (!caFile_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.c_str());
  // The plus turns the lambda into a plain function pointer, which a variadic call needs. A
  // nonzero return aborts the transfer, and this is how cancellation reaches a running download.
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, +[](void* c, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const Context*>(c)->Done() ? 1 : 0;
  });
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  // Progress callbacks are off by default, so without this line the cancellation check would not
  // run.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  // A write error that WriteBody caused by reaching the limit is a normal result, returned with
  // over set.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.over)) {
    // Asked before libcurl's own message is used, so a canceled download carries the canceled kind
    // instead of a generic abort text.
    if (ctx.Done()) return Fail(Error(url + ": canceled", 0, Error::kKindCanceled));
    return Fail(url + ": " + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  }
  Response r;
  r.status = int(code);
  r.statusText = std::to_string(code) + " " + std::string(HttpStatusText(code));
  r.over = body.over;
  r.body = std::move(body.data);
  return r;
}

}  // namespace zorel::skingallery
