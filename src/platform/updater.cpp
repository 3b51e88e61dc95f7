/*
 * Replaces the program's executable with a newer signed release and starts it again. check()
 * fetches the feed and passes it through parseFeed, verifyRelease and compareVersions, in that
 * order; install() verifies the release anew, downloads the package beside the executable and
 * swaps it in by rename. The signature covers version, size and hash, so the package is bound to
 * the release key through its hash, whichever way it comes. Restarting is a separate step over one
 * process-wide record, which armRelaunch fills and relaunchIfArmed acts on.
 */
#include "platform/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/redact.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/download.h"

namespace zorel::platform {

namespace {

// Whitespace is dropped first, so the wrapped lines of a PEM block decode too. EVP_DecodeBlock
// needs whole groups of four and returns padding as zero bytes, which are cut off at the end: 44
// characters ending in one "=" decode to 33 bytes, of which 32 remain.
std::optional<std::string> Base64Decode(std::string_view in) {
  std::string s;
  for (char c : in)
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') s.push_back(c);
  if (s.empty() || s.size() % 4 != 0) return std::nullopt;
  std::string out(s.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  if (s.ends_with("==")) pad = 2;
  else if (s.ends_with("=")) pad = 1;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Hex(const unsigned char* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

bool IsHex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Error Refused(std::string_view why) {
  return Errorf(i18n::T("更新被拒绝：%s", "Update refused: %s"), std::string(why));
}

// One version: numeric parts and the pre-release identifiers.
struct Ver {
  // One to four numbers after a successful ParseVer; an empty pre means a final release.
  std::vector<uint64_t> nums;
  std::vector<std::string> pre;
};

std::optional<Ver> ParseVer(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // The build part is cut before the dash is looked for, so a dash inside it starts no
  // pre-release: "1.2.0+a-b" is plain 1.2.0.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  std::string_view pre;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  Ver v;
  size_t i = 0;
  while (true) {
    size_t j = s.find('.', i);
    std::string_view part = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // Nine digits at most keep std::stoull from throwing. The empty check also refuses "", "1..2"
    // and "1.2.".
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    v.nums.push_back(std::stoull(std::string(part)));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (v.nums.size() > 4) return std::nullopt;
  while (!pre.empty()) {
    size_t j = pre.find('.');
    std::string_view id = pre.substr(0, j);
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    if (j == std::string_view::npos) break;
    pre.remove_prefix(j + 1);
  }
  return v;
}

// The limit of 18 digits keeps a number within 64 bits for std::stoull; a longer identifier is
// compared as text.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// State shared by install() and the curl callbacks for one package. The hash, the file and the
// byte count advance together in OnData, so they describe the same bytes.
struct Download {
  const Context* ctx = nullptr;
  int fd = -1;
  int64_t limit = 0, total = 0, got = 0;
  EVP_MD_CTX* md = nullptr;
  bool tooLarge = false, writeFailed = false;
  const std::function<void(int64_t, int64_t)>* progress = nullptr;
  // The count last given to progress; -1 means that nothing has been told yet.
  int64_t told = -1;
};

// Returning less than len makes curl end the transfer with a write error, so the flags record the
// real reason. A cancelled context needs no flag, because install() asks it again afterwards.
size_t OnData(char* p, size_t sz, size_t n, void* u) {
  auto* d = static_cast<Download*>(u);
  size_t len = sz * n;
  if (d->ctx->Done()) return 0;
  // Checked before writing, so the file can't outgrow the signed size: with a limit of 1000 and
  // 900 bytes received, a block of 200 is refused whole.
  if (d->got + static_cast<int64_t>(len) > d->limit) {
    d->tooLarge = true;
    return 0;
  }
  size_t off = 0;
  // write may take only part of the block or be interrupted by a signal; the loop goes on from
  // where it stopped.
  while (off < len) {
    ssize_t w = ::write(d->fd, p + off, len - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      d->writeFailed = true;
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  EVP_DigestUpdate(d->md, p, len);
  d->got += static_cast<int64_t>(len);
  if (d->progress && *d->progress && d->got != d->told) {
    d->told = d->got;
    (*d->progress)(d->got, d->total);
  }
  return len;
}

// "host:port" of a proxy URL, without its scheme, login or path.
std::string ProxyHostPort(std::string_view proxy) {
  if (auto p = proxy.find("://"); p != std::string_view::npos) proxy.remove_prefix(p + 3);
  if (auto p = proxy.find('/'); p != std::string_view::npos) proxy = proxy.substr(0, p);
  // The last "@" counts, as a password may contain one. The result is shown in an error message,
  // where the login must not appear.
  if (auto p = proxy.rfind('@'); p != std::string_view::npos) proxy.remove_prefix(p + 1);
  return std::string(proxy);
}

// curl calls this also while no data flows, so a cancel is noticed during connecting or a stall,
// when OnData is not called. A nonzero result aborts the transfer.
int OnProgress(void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* d = static_cast<Download*>(u);
  return d->ctx->Done() ? 1 : 0;
}

// What to start after shutdown; an empty exe means that nothing is armed. mu guards both other
// fields.
struct Armed {
  std::mutex mu;
  std::string exe;
  std::vector<std::string> args;
};
Armed& Relaunch() {
  static Armed a;
  return a;
}

}  // namespace

// Checks form only; whether the release is genuine is for verifyRelease. That is why a missing
// signature passes here and is refused there with a message of its own.
Result<Release> parseFeed(std::string_view body) {
  auto bad = [](std::string_view what) {
    return Fail(Errorf(i18n::T("更新源的内容不对：%s", "The release feed is malformed: %s"), std::string(what)));
  };
  if (body.size() > kMaxFeed) return bad("over 1 MiB");
  auto j = ParseJson(body);
  if (!j) return bad(j.error().message());
  if (!j->is_object()) return bad("not a JSON object");
  Release r;
  auto str = [&](const char* key, std::string& out, bool need) -> Status {
    auto it = j->find(key);
    // null counts as missing. A value of another type is an error even for an optional key.
    if (it == j->end() || it->is_null()) {
      if (need) return Fail(Error(Sprintf("no %s", key)));
      return Ok();
    }
    if (!it->is_string()) return Fail(Error(Sprintf("%s is not a text", key)));
    out = it->get<std::string>();
    if (need && out.empty()) return Fail(Error(Sprintf("%s is empty", key)));
    return Ok();
  };
  for (auto [key, out, need] : {std::tuple{"version", &r.version, true}, {"notes", &r.notes, false}, {"date", &r.date, false},
                                {"url", &r.url, true}, {"sha256", &r.sha256, true}, {"signature", &r.signature, false}}) {
    if (auto st = str(key, *out, need); !st) return bad(st.error().message());
  }
  auto sz = j->find("size");
  if (sz == j->end() || !sz->is_number_integer()) return bad("no size");
  r.size = sz->get<int64_t>();
  if (r.size <= 0) return bad("size is not positive");
  if (!ParseVer(r.version)) return bad("version " + Quote(r.version) + " is not a version");
  // Lowered before anything else uses it: signedText and the final comparison in install() both
  // take the hash as it stands here, so the signature must be made over lower-case digits.
  r.sha256 = AsciiLower(r.sha256);
  if (!IsHex64(r.sha256)) return bad("sha256 is not 64 hex digits");
  if (!r.url.starts_with("https://") && !r.url.starts_with("http://")) return bad("url is not an http or https link");
  return r;
}

// The exact bytes the signature is made over; any change to order, separators or number format
// invalidates existing signatures. The link, notes and date are not part of it.
std::string signedText(const Release& r) {
  return "zorel-update\n" + r.version + "\n" + std::to_string(r.size) + "\n" + r.sha256 + "\n";
}

// Takes three forms: base64 of the 32 raw key bytes, base64 of a DER public key, or that DER in a
// PEM block. All of them come out as the 32 raw bytes that verifyRelease needs.
Result<std::string> decodePublicKey(std::string_view text) {
  std::string_view t = TrimAsciiSpace(text);
  if (t.empty()) return Fail(Error(std::string(i18n::T("没有发布密钥", "no release key"))));
  std::string body(t);
  if (t.starts_with("-----BEGIN PUBLIC KEY-----")) {
    auto end = t.find("-----END PUBLIC KEY-----");
    if (end == std::string_view::npos) return Fail(Error(std::string(i18n::T("发布密钥：PEM 块没有结尾", "release key: unterminated PEM block"))));
    // 26 is the length of the BEGIN line; the line breaks left in the body are skipped by
    // Base64Decode.
    body = std::string(t.substr(26, end - 26));
  }
  auto der = Base64Decode(body);
  if (!der) return Fail(Error(std::string(i18n::T("发布密钥：不是 base64", "release key: not base64"))));
  // A DER Ed25519 key is longer than 32 bytes because of its header, so this length can only be
  // the raw form.
  if (der->size() == 32) return *der;
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size()));
  if (!k) return Fail(Error(std::string(i18n::T("发布密钥：不是公钥", "release key: not a public key"))));
  std::string raw(32, '\0');
  size_t len = raw.size();
  // The type is checked as well as the length, since other key types can also have 32 raw bytes. k
  // is freed before the result is looked at, so both outcomes release it.
  bool ok = EVP_PKEY_get_base_id(k) == EVP_PKEY_ED25519 &&
            EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(raw.data()), &len) == 1 && len == 32;
  EVP_PKEY_free(k);
  if (!ok) return Fail(Error(std::string(i18n::T("发布密钥：不是 Ed25519 密钥", "release key: not an Ed25519 key"))));
  return raw;
}

Status verifyRelease(const Release& r, std::string_view rawKey) {
  if (r.signature.empty()) return Fail(Refused(i18n::T("没有签名", "the release has no signature")));
  auto sig = Base64Decode(r.signature);
  // An Ed25519 signature is 64 bytes, which is 88 characters of base64 with "==" at the end.
  if (!sig || sig->size() != 64) return Fail(Refused(i18n::T("签名格式不对", "the signature is malformed")));
  EVP_PKEY* k = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawKey.data()),
                                            rawKey.size());
  if (!k) return Fail(Refused(i18n::T("发布密钥无效", "the release key is invalid")));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::string msg = signedText(r);
  // Ed25519 does its own hashing, so the digest argument must be null and the message is verified
  // in one call. A failed allocation of md ends the chain before it is used; both free calls below
  // accept null.
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, k) == 1 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                             reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(k);
  if (!ok) return Fail(Refused(i18n::T("签名不对，不是用发布密钥签的", "the signature does not match the release key")));
  return Ok();
}

// Gives -1, 0 or 1, or nullopt when either side is not a version; callers must tell nullopt from
// 0.
std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto x = ParseVer(a), y = ParseVer(b);
  if (!x || !y) return std::nullopt;
  size_t n = std::max(x->nums.size(), y->nums.size());
  for (size_t i = 0; i < n; i++) {
    // Missing numbers count as 0, so 1.2 equals 1.2.0.
    uint64_t p = i < x->nums.size() ? x->nums[i] : 0, q = i < y->nums.size() ? y->nums[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  // With equal numbers a final release beats its pre-releases: 1.2.0 is newer than 1.2.0-rc.1.
  if (x->pre.empty() != y->pre.empty()) return x->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); i++) {
    const std::string &p = x->pre[i], &q = y->pre[i];
    if (p == q) continue;
    bool pn = AllDigits(p), qn = AllDigits(q);
    // Compared as numbers, so rc.10 is newer than rc.2, which text order would turn round.
    if (pn && qn) return std::stoull(p) < std::stoull(q) ? -1 : 1;
    // A numeric identifier is older than a textual one: 1.0.0-1 comes before 1.0.0-alpha.
    if (pn != qn) return pn ? -1 : 1;
    return p < q ? -1 : 1;
  }
  // All shared identifiers are equal here, so the longer list is newer: 1.0.0-rc comes before
  // 1.0.0-rc.1.
  if (x->pre.size() != y->pre.size()) return x->pre.size() < y->pre.size() ? -1 : 1;
  return 0;
}

// A bad key doesn't stop construction: key_ stays empty, and disabledReason() gives keyErr_ as the
// reason.
SelfUpdater::SelfUpdater(UpdaterOptions o) : o_(std::move(o)) {
  if (auto k = decodePublicKey(o_.publicKey)) key_ = *k;
  else keyErr_ = k.error().message();
}

std::string SelfUpdater::disabledReason() const {
  if (o_.feedURL.empty()) return std::string(i18n::T("没有设置更新源", "no release feed is set"));
  if (key_.empty()) return keyErr_;
  if (o_.exe.empty()) return std::string(i18n::T("找不到正在运行的程序文件", "the running executable is unknown"));
  // The folder matters rather than the file, because install() creates a new file there and
  // renames it over the executable.
  if (::access(DirName(o_.exe).c_str(), W_OK) != 0) return std::string(i18n::T("程序所在的文件夹不可写", "the program's folder is not writable"));
  return {};
}

bool SelfUpdater::enabled() const { return disabledReason().empty(); }

// An empty optional means there is nothing newer; failures to fetch, parse or verify are errors.
// The version is compared only after the signature has been verified.
Result<std::optional<Release>> SelfUpdater::check(const Context& ctx) {
  if (auto why = disabledReason(); !why.empty()) return Fail(Error(Sprintf(i18n::T("无法更新：%s", "updates are off: %s"), why)));
  std::shared_ptr<provider::HttpClient> client = o_.feedClient;
  if (!client) client = std::make_shared<provider::CurlClient>();
  provider::HttpRequest req;
  req.url = o_.feedURL;
  // The same limit as in parseFeed, applied already while the body is received.
  req.maxBody = kMaxFeed;
  auto resp = client->Get(ctx, req);
  if (!resp) return Fail(Errorf(i18n::T("读取更新源失败：%w", "Reading the release feed failed: %w"), resp.error()));
  if (resp->status != 200)
    return Fail(Errorf(i18n::T("读取更新源失败：%w", "Reading the release feed failed: %w"), Error(resp->Status())));
  auto r = parseFeed(resp->body);
  if (!r) return Fail(r.error());
  if (auto st = verifyRelease(*r, key_); !st) return Fail(st.error());
  auto c = compareVersions(r->version, o_.running);
  // A running version that does not parse (a development build) takes any signed release.
  if (c && *c <= 0) return std::optional<Release>{};
  return std::optional<Release>{std::move(*r)};
}

// Works in stages that leave the installed program untouched until the last: verify, download to a
// temporary file, check size and hash, set the mode, keep the old file, rename. An early return
// leaves the removal of the temporary file to cleanup.
Status SelfUpdater::install(const Context& ctx, const Release& r, const std::function<void(int64_t, int64_t)>& progress) {
  if (auto why = disabledReason(); !why.empty()) return Fail(Error(Sprintf(i18n::T("无法更新：%s", "updates are off: %s"), why)));
  // The feed was checked when it was read; check again what is about to be installed.
  if (auto st = verifyRelease(r, key_); !st) return st;
  if (auto c = compareVersions(r.version, o_.running); c && *c <= 0)
    return Fail(Refused(Sprintf(i18n::T("版本 %s 不比正在运行的 %s 新", "version %s is not newer than the running %s"), r.version,
                                o_.running)));
  if (r.size > o_.maxPackage)
    return Fail(Refused(Sprintf(i18n::T("安装包有 %d 字节，超过上限", "the package has %d bytes, over the limit"), r.size)));

  // The temporary file must be in the executable's own folder: rename can't cross file systems,
  // and only rename replaces the program in one step.
  std::string dir = DirName(o_.exe);
  std::string tmpl = JoinPath(dir, "." + BaseName(o_.exe) + ".update-XXXXXX");
  // mkstemp fills the X's in place, so tmpl holds the real name only after this call.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return Fail(Error(Sprintf(i18n::T("更新：无法创建下载文件：%s", "update: can't create the download file: %s"), std::strerror(errno)), errno));
  std::string tmp = tmpl;
  // Holds references, so it sees it when fd is set to -1 later and doesn't close it twice.
  struct Cleanup {
    int& fd;
    std::string& path;
    bool keep = false;
    ~Cleanup() {
      if (fd >= 0) ::close(fd);
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{fd, tmp};

  Download d;
  d.ctx = &ctx;
  d.fd = fd;
  d.limit = r.size;
  d.total = r.size;
  d.progress = &progress;
  d.md = EVP_MD_CTX_new();
  if (!d.md || EVP_DigestInit_ex(d.md, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(d.md);
    return Fail("update: SHA-256 is unavailable");
  }
  // One try through `proxy` ("" direct); `unreached` tells whether it ended before reaching the
  // proxy, so that nothing of the download has come.
  char errbuf[CURL_ERROR_SIZE] = {0};
  // Both tries write to the same Download. A second try is valid only while the first has stored
  // and hashed nothing, which unreached guarantees through got == 0.
  auto perform = [&](const std::string& proxy, bool* unreached) -> CURLcode {
    *unreached = false;
    errbuf[0] = 0;
    CURL* h = curl_easy_init();
    if (!h) return CURLE_OUT_OF_MEMORY;
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A link that starts with https may not be redirected to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, r.url.starts_with("https://") ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // An empty string turns proxies off explicitly; left unset, curl would take one from the
    // environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    // Makes an HTTP status of 400 or more an error, so that an error page isn't stored as the
    // package.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    // Less than one byte a second for 60 seconds counts as stalled. A slow but moving download has
    // no time limit of its own, only the context's.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    if (auto left = ctx.Remaining()) {
      long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*left).count());
      // 0 would mean no limit to curl, so an expired deadline becomes 1 ms.
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(ms, 1L));
    }
    CURLcode code = curl_easy_perform(h);
    // Both values must be read before the handle is cleaned up. A nonzero connect code means that
    // the proxy answered a CONNECT; a nonzero pretransfer time means that the connection was ready
    // for the request.
    long connectCode = 0;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_cleanup(h);
    bool connectFailure = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT || code == CURLE_PROXY ||
                          code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
    *unreached = !proxy.empty() && connectFailure && connectCode == 0 && pretransfer == 0 && d.got == 0;
    return code;
  };
  // Like the controller's other downloads: through the proxy the request would use, and once
  // directly when that proxy can't be reached, unless the route says never to leave directly.
  // The package is checked against the signed size and hash whichever way it comes.
  PackageRoute route = o_.routeFor ? o_.routeFor(r.url) : PackageRoute{};
  bool unreached = false;
  CURLcode code = perform(route.proxy, &unreached);
  bool fellBack = false;
  // ctx.Err() is true while the context is still good, so a cancelled download isn't tried again.
  if (code != CURLE_OK && unreached && route.directFallback && ctx.Err()) {
    Logf("update: the proxy can't be reached; downloading the package directly");
    fellBack = true;
    code = perform("", &unreached);
  }
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int sumLen = 0;
  // Finished and freed before the results are judged, so that none of the returns below has to
  // release md.
  EVP_DigestFinal_ex(d.md, sum, &sumLen);
  EVP_MD_CTX_free(d.md);

  // The order of these checks picks the message: a cancel, an oversized body and a failed write
  // all make curl fail as well, and its own error would hide the cause.
  if (auto st = ctx.Err(); !st) return Fail(st.error());
  if (d.tooLarge)
    return Fail(Refused(Sprintf(i18n::T("下载的内容比签名写的 %d 字节多", "the download is longer than the signed %d bytes"), r.size)));
  if (d.writeFailed) return Fail(Error(Sprintf(i18n::T("更新：写入下载内容失败：%s", "update: writing the download failed: %s"), std::strerror(errno)), errno));
  if (code != CURLE_OK) {
    std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(code);
    Error why(RedactIn(msg, r.url));
    if (fellBack)
      why = Errorf(i18n::T("系统代理 %s 连不上，直连也失败: %w", "The system proxy %s can't be reached, and connecting directly failed too: %w"),
                   ProxyHostPort(route.proxy), why);
    return Fail(Errorf(i18n::T("下载更新失败：%w", "Downloading the update failed: %w"), why));
  }
  // Only a shortfall gets here, since OnData refuses anything beyond the signed size.
  if (d.got != r.size)
    return Fail(Refused(Sprintf(i18n::T("下载不完整：收到 %d 字节，应为 %d 字节", "the download is incomplete: %d of %d bytes"), d.got,
                                r.size)));
  if (Hex(sum, sumLen) != r.sha256)
    return Fail(Refused(i18n::T("下载内容的 SHA-256 与签名的不一致", "the download's SHA-256 differs from the signed one")));

  struct stat old {};
  mode_t mode = 0755;
  // The old permissions are kept, with read and execute for the owner added and write for group
  // and others removed below: 0775 becomes 0755, and 0600 becomes 0700.
  if (::stat(o_.exe.c_str(), &old) == 0) mode = (old.st_mode & 0777) | 0500;
  // mkstemp made the file 0600, which can't be executed. The fsync must come before the rename, or
  // a crash could leave the program's name on incomplete data.
  if (::fchmod(fd, mode & ~mode_t{022} & 0755) != 0 || ::fsync(fd) != 0)
    return Fail(Error("update: " + std::string(std::strerror(errno)), errno));
  ::close(fd);
  fd = -1;
  // The old executable stays as <exe>.old until the new version has started.
  std::string aside = o_.exe + ".old";
  ::unlink(aside.c_str());
  // A hard link keeps the program's own name in place throughout, where renaming it away would
  // leave a gap. link doesn't overwrite, hence the unlink before it. ENOENT is accepted: with no
  // old program there is nothing to keep.
  if (::link(o_.exe.c_str(), aside.c_str()) != 0 && errno != ENOENT)
    return Fail(Error(Sprintf(i18n::T("更新：无法保留旧程序：%s", "update: can't keep the old program aside: %s"), std::strerror(errno)), errno));
  if (::rename(tmp.c_str(), o_.exe.c_str()) != 0) {
    // Saved because the unlink may change errno.
    int e = errno;
    ::unlink(aside.c_str());
    return Fail(Error(Sprintf(i18n::T("更新：无法替换程序：%s", "update: can't replace the program: %s"), std::strerror(e)), e));
  }
  // After the rename the temporary name no longer exists, so there is nothing left to remove.
  cleanup.keep = true;
  // Syncing the folder puts the rename itself on disk. A failure is ignored, as the new program is
  // already in place.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Ok();
}

std::string selfExecutable() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminating zero, so the length comes from n.
  std::string p(buf, static_cast<size_t>(n));
  // After a replace the link reads "<path> (deleted)"; the path is the installed one.
  if (p.ends_with(" (deleted)")) p.resize(p.size() - 10);
  return p;
}

void dropOldExecutable(const std::string& exe) {
  // Without the check an empty path would remove a file named ".old" in the working directory.
  if (!exe.empty()) ::unlink((exe + ".old").c_str());
}

// A later call replaces what an earlier one set, and an empty exe disarms. args leaves out the
// program name, which relaunchIfArmed puts first.
void armRelaunch(std::string exe, std::vector<std::string> args) {
  std::lock_guard lock(Relaunch().mu);
  Relaunch().exe = std::move(exe);
  Relaunch().args = std::move(args);
}

bool relaunchArmed() {
  std::lock_guard lock(Relaunch().mu);
  return !Relaunch().exe.empty();
}

// On success it doesn't return, as execv replaces the process under the same process ID without
// running destructors; cleanup must be done before the call. Ok therefore means that nothing was
// armed.
Status relaunchIfArmed() {
  std::string exe;
  std::vector<std::string> args;
  {
    std::lock_guard lock(Relaunch().mu);
    exe = Relaunch().exe;
    args = Relaunch().args;
  }
  if (exe.empty()) return Ok();
  // The pointers refer to the local exe and args, which must stay unchanged until execv. The list
  // has to end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(exe.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  // Reached only when execv failed; the record stays armed.
  return Fail(Error("relaunch " + exe + ": " + std::strerror(errno), errno));
}

}  // namespace zorel::platform
