/*
 * Builds escaped addresses below a checked base address, sends requests through libcurl and turns
 * the answers into results. The file operations fill in a Request and pass it to Do, which asks
 * for a route, runs Once, and may run Once again without the proxy. Once keeps the state of a try
 * in a Transfer on its stack, which the curl callbacks reach through a raw pointer; parseListing
 * works the same way with a ListState and expat. Callbacks can't return an error themselves, so
 * they set a flag or text there and stop the library, and the caller reads that before the
 * library's own code.
 */
#include "webdav/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/url.h"

namespace zorel::webdav {

using i18n::T;

namespace {

// curl_global_init has to run before the first handle is made; call_once makes threads that start
// their first requests together wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Empty, "." and ".." pieces are dropped, not resolved: "a//b/../c/" gives a, b, c. A folder or
// name therefore can't climb above the base path.
std::vector<std::string> Pieces(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  // i may equal the size: "a/" has a last round at 2, where substr gives an empty piece that is
  // dropped. After the last piece j is the size, so i = j + 1 ends the loop.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view p = s.substr(i, j - i);
    if (!p.empty() && p != "." && p != "..") out.emplace_back(p);
    i = j + 1;
  }
  return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view TrimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// scheme://host and the escaped path of the connection's address, query and fragment dropped.
struct Base {
  std::string origin;
  std::string path;
};

// Checks the address anew whenever a base is needed, so a Conn that was never validated still
// fails here before anything is sent.
Result<Base> BaseOf(const Conn& conn) {
  if (auto st = ValidateURL(conn.url); !st) return Fail(st.error());
  auto u = provider::ParseURL(TrimAsciiSpace(conn.url));
  if (!u) return Fail(T("WebDAV 地址无效", "Invalid WebDAV URL"));
  Base b;
  b.origin = AsciiLower(u->scheme) + "://" + u->host;
  // A path that is already escaped is taken as it is; escaping it again would turn "%20" into
  // "%2520".
  b.path = u->rawPath.empty() ? provider::EscapePath(u->path) : u->rawPath;
  return b;
}

// The base path is already escaped and the parts are not, so just the parts go through
// escapeSegment. Base path "/dav/" with parts "a/b" and "c d" gives "/dav/a/b/c%20d".
std::string URLFor(const Base& b, const std::vector<std::string>& parts) {
  std::string path = b.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (const auto& part : parts)
    for (const auto& piece : Pieces(part)) path += "/" + escapeSegment(piece);
  if (path.empty()) path = "/";
  return b.origin + path;
}

// The state of one try, shared by the three curl callbacks. Once owns it, and it must stay in
// place until curl_easy_perform returns.
struct Transfer {
  CURL* h = nullptr;
  const Context* ctx = nullptr;
  bool wantBody = false;
  bool multistatus = false;
  size_t maxBody = 0;
  std::string body;
  size_t discarded = 0;
  bool tooBig = false;
  bool enough = false;  // an unused answer was read as far as it is read
  // Borrowed from the request's body, which outlives the try.
  const std::string* upload = nullptr;
  size_t sent = 0;
};

// Returning fewer bytes than were offered makes curl stop with CURLE_WRITE_ERROR. The flags tooBig
// and enough tell Once that the stop was ordered here.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  long code = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &code);
  if (t->wantBody && (code == 200 || (t->multistatus && code == 207))) {
    // body never grows past maxBody, so the subtraction can't wrap. With maxBody 10, 8 bytes held
    // and 5 arriving, 2 are kept and tooBig is set; a body of exactly 10 passes.
    if (t->body.size() + len > t->maxBody) {
      t->body.append(data, t->maxBody - t->body.size());
      t->tooBig = true;
      return 0;
    }
    t->body.append(data, len);
    return len;
  }
  // Bodies nobody asked for, such as error pages, are counted but not stored. Past the limit the
  // transfer is ended early, yet its status still counts as an answer.
  t->discarded += len;
  if (t->discarded > kDiscard) {
    t->enough = true;
    return 0;
  }
  return len;
}

// Hands curl the next part of the upload. Once sent reaches the size, k is 0, which curl takes as
// the end of the body.
size_t OnRead(char* buf, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t room = size * n;
  size_t left = t->upload->size() - t->sent;
  size_t k = std::min(room, left);
  std::memcpy(buf, t->upload->data() + t->sent, k);
  t->sent += k;
  return k;
}

// A nonzero return makes curl abort the transfer; this is how cancelling the context reaches a
// request that is waiting on the network.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx && t->ctx->Done() ? 1 : 0;
}

// Multistatus parsing: elements matched by local name, whatever their prefix.
struct ListState {
  // Lets the handlers stop the parser; parseListing creates and frees it.
  XML_Parser p = nullptr;
  // Names of the open elements, the root at index 0. A response is thus at index 1 and its href at
  // index 2.
  std::vector<std::string> stack;
  bool inResponse = false;
  std::string href;
  bool collection = false;
  std::vector<std::pair<std::string, bool>> responses;
  std::string fault;
};

// The parser is created without namespace handling, so names arrive with their prefix: "D:href"
// gives "href".
std::string LocalName(const XML_Char* name) {
  std::string_view n(name);
  if (size_t i = n.rfind(':'); i != std::string_view::npos) n = n.substr(i + 1);
  return std::string(n);
}

void OnStart(void* user, const XML_Char* name, const XML_Char**) {
  auto* s = static_cast<ListState*>(user);
  s->stack.push_back(LocalName(name));
  // Bounds the stack for any input: the 33rd open level ends the parse.
  if (s->stack.size() > 32) {
    s->fault = "webdav: the listing is nested too deeply";
    XML_StopParser(s->p, XML_FALSE);
    return;
  }
  // Just a direct child of the root starts an entry, and the fields of the previous one are
  // cleared for it.
  if (s->stack.size() == 2 && s->stack[1] == "response") {
    s->inResponse = true;
    s->href.clear();
    s->collection = false;
  } else if (s->inResponse && s->stack.back() == "collection") {
    // The element counts when a propstat encloses it inside the response, as in
    // response/propstat/prop/resourcetype/collection; one found elsewhere doesn't make the entry a
    // folder.
    for (size_t i = 2; i < s->stack.size(); i++)
      if (s->stack[i] == "propstat") s->collection = true;
  }
}

// The closing element is still on the stack here, so a size of 2 means the response itself ends.
// Popping first would break this test.
void OnEnd(void* user, const XML_Char*) {
  auto* s = static_cast<ListState*>(user);
  if (s->stack.size() == 2 && s->inResponse) {
    s->responses.emplace_back(TrimAsciiSpace(s->href), s->collection);
    s->inResponse = false;
  }
  if (!s->stack.empty()) s->stack.pop_back();
}

// Expat may deliver one text in several calls, hence the append. The size is tested before
// appending, so the last piece may carry href past 65536.
void OnText(void* user, const XML_Char* text, int len) {
  auto* s = static_cast<ListState*>(user);
  if (s->inResponse && s->stack.size() == 3 && s->stack[2] == "href" && s->href.size() < 65536)
    s->href.append(text, static_cast<size_t>(len));
}

// Stopping where the document type begins means that entities declared inside it are never
// expanded.
void OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<ListState*>(user);
  s->fault = "webdav: the listing declares a document type";
  XML_StopParser(s->p, XML_FALSE);
}

}  // namespace

// Works on bytes, so UTF-8 "é" becomes "%C3%A9". A slash is escaped too, so paths must be split
// before they come here.
std::string escapeSegment(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would give c >> 4 a negative index into hex.
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~' || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool isLoopbackHost(std::string_view host) {
  std::string h(host);
  if (!h.empty() && h.front() == '[') {
    size_t i = h.find(']');
    // "[::1]:8080" has its bracket at 4, so 3 characters from position 1 give "::1". With no
    // closing bracket the rest is taken.
    h = h.substr(1, i == std::string::npos ? std::string::npos : i - 1);
  } else if (size_t i = h.rfind(':'); i != std::string::npos && h.find(':') == i) {
    h = h.substr(0, i);  // host:port (an IPv6 literal has more than one colon)
  }
  if (EqualFoldAscii(h, "localhost")) return true;
  in_addr a4{};
  if (::inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (::inet_pton(AF_INET6, h.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
  }
  return false;
}

Status ValidateURL(std::string_view raw) {
  std::string_view text = TrimAsciiSpace(raw);
  auto u = provider::ParseURL(text);
  if (!u) return Fail(T("WebDAV 地址无效", "Invalid WebDAV URL"));
  if (u->host.empty()) return Fail(T("WebDAV 地址缺少主机名", "The WebDAV URL has no host"));
  if (u->hasUser) return Fail(T("WebDAV 地址里不要带账号密码，请分开填写", "Do not put credentials in the WebDAV URL; use the fields"));
  std::string scheme = AsciiLower(u->scheme);
  // Basic authentication sends the password merely base64-encoded, so plain http is accepted just
  // where the traffic stays on this machine.
  if (!(scheme == "https" || (scheme == "http" && isLoopbackHost(u->host))))
    return Fail(T("WebDAV 地址必须是 https://", "The WebDAV URL must be https://"));
  return Ok();
}

Result<std::string> objectURL(const Conn& conn, const std::string& name) {
  auto b = BaseOf(conn);
  if (!b) return Fail(b.error());
  std::vector<std::string> parts{std::string(TrimSlashes(conn.folder))};
  if (!name.empty()) parts.push_back(name);
  return URLFor(*b, parts);
}

namespace {

// Set by Once and read by Do: the one kind of failure after which a direct try is allowed.
constexpr std::string_view kKindNoProxy = "webdav:noproxy";

// "host:port" of a proxy address, without its scheme, login or path.
std::string ProxyAddr(std::string_view proxy) {
  if (auto i = proxy.find("://"); i != std::string_view::npos) proxy.remove_prefix(i + 3);
  if (auto i = proxy.find('/'); i != std::string_view::npos) proxy = proxy.substr(0, i);
  if (auto i = proxy.rfind('@'); i != std::string_view::npos) proxy.remove_prefix(i + 1);
  return std::string(proxy);
}

// The proxy could not be reached, or gave up before it carried anything: no tunnel answer
// from it and nothing of the request sent. Another try can't send the request twice.
bool ProxyUnreached(CURLcode rc, long connectCode, curl_off_t pretransfer) {
  // Several of these codes can also occur after a request has left, so the code alone proves
  // nothing. A connectCode means the proxy answered a CONNECT, and a nonzero pretransfer means
  // curl had got as far as starting the transfer.
  bool code = rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT || rc == CURLE_PROXY ||
              rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
  return code && connectCode == 0 && pretransfer == 0;
}

// One try through `proxy` ("" direct) within `left`.
Result<Reply> Once(Client& c, const Conn& conn, const Request& req, const std::string& proxy, Duration left) {
  GlobalInit();
  CURL* h = curl_easy_init();
  if (!h) return Fail("webdav: out of memory");
  Transfer t;
  t.h = h;
  t.ctx = c.ctx;
  t.wantBody = req.wantBody;
  t.multistatus = req.multistatus;
  t.maxBody = req.maxBody;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* hdrs = nullptr;
  bool typed = false;
  for (const auto& [k, v] : req.headers) {
    if (EqualFoldAscii(k, "Content-Type")) typed = true;
    hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
  }
  if (req.body && !typed) hdrs = curl_slist_append(hdrs, "Content-Type: application/octet-stream");
  // A header with no value removes the one curl would add itself, so a large upload doesn't wait
  // for a "100 Continue".
  hdrs = curl_slist_append(hdrs, "Expect:");
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
  // Keeps curl from using signals for its timeouts, which would affect the whole process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The caller's proxy, or straight to the server, whatever the environment says.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Curl reads 0 as no limit, so a remainder below one millisecond is raised to 1.
  long ms = std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
  // The request's own limit covers connecting too (curl's default connect limit is shorter).
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // Without this curl doesn't call the progress function, and cancelling would go unnoticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "PUT" && req.body) {
    t.upload = &*req.body;
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    // With the size known up front curl sends a Content-Length instead of a chunked body.
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.body) {
      // Curl doesn't copy these bytes; they must live until the transfer ends. The explicit size
      // lets the body contain zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    }
  }
  if (!conn.user.empty() || !conn.password.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, conn.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, conn.password.c_str());
  }
  CURLcode rc = curl_easy_perform(h);
  long code = 0, connectCode = 0;
  curl_off_t pretransfer = 0;
  // These values belong to the handle and must be read before it is cleaned up.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(h);
  // Comes before the test of rc, where a body over the limit would look like a plain write error.
  if (t.tooBig && !req.cutBody) return Fail(Error(T("备份文件太大了", "That backup file is too big"), 0, kKindTooBig));
  // A write error that OnBody caused on purpose, by cutting the body or leaving an unused one, is
  // a good answer with a valid status.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && (t.enough || t.tooBig))) {
    // After a cancel the context's own error replaces curl's. It doesn't carry kKindNoProxy, so Do
    // won't try again.
    if (c.ctx && c.ctx->Done()) {
      auto st = c.ctx->Err();
      return Fail(st ? Error("context canceled", 0, Error::kKindCanceled) : st.error());
    }
    std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    bool unreached = !proxy.empty() && ProxyUnreached(rc, connectCode, pretransfer);
    return Fail(Error(req.method + " " + req.url + ": " + why, 0, unreached ? kKindNoProxy : ""));
  }
  Reply r;
  r.status = static_cast<int>(code);
  if (req.wantBody && (code == 200 || (req.multistatus && code == 207))) r.body = std::move(t.body);
  return r;
}

}  // namespace

Result<Reply> Do(Client& c, const Conn& conn, const Request& req) {
  // Fixed before the first try so that both share one limit: with 90 s, a proxy that fails after
  // 20 s leaves about 70 s for the direct try.
  auto end = std::chrono::steady_clock::now() + c.timeout;
  Client::Route route = c.routeFor ? c.routeFor(req.url) : Client::Route{};
  auto r = Once(c, conn, req, route.proxy, c.timeout);
  // The same transport as every other fetch: a request that carries no body goes again
  // directly when the proxy could not be reached; one with a body is never sent twice.
  if (r || req.body || route.proxy.empty() || !route.directFallback || !r.error().Is(kKindNoProxy)) return r;
  auto left = std::chrono::duration_cast<Duration>(end - std::chrono::steady_clock::now());
  // With no time left the proxy's failure is the one reported.
  if (left <= Duration::zero()) return r;
  auto direct = Once(c, conn, req, "", left);
  // These kinds go back unwrapped, since they are not about failing to connect; other failures are
  // reported together with the proxy's address.
  if (direct || direct.error().Is(kKindTooBig) || direct.error().Is(Error::kKindCanceled) ||
      direct.error().Is(Error::kKindDeadline))
    return direct;
  return Fail(Errorf(T("系统代理 %s 连不上，直连也失败: %w",
                       "The system proxy %s can't be reached, and connecting directly failed too: %w"),
                     ProxyAddr(route.proxy), direct.error()));
}

// A server refuses MKCOL when the parent is missing, so "a/b" sends "a/" and then "a/b/". If a
// later one fails, the folders made so far remain.
Status EnsureDir(Client& c, const Conn& conn) {
  auto pieces = Pieces(TrimSlashes(conn.folder));
  if (pieces.empty()) return Ok();
  auto b = BaseOf(conn);
  if (!b) return Fail(b.error());
  std::string prefix;
  for (const auto& p : pieces) {
    prefix += (prefix.empty() ? "" : "/") + p;
    auto r = Do(c, conn, {.method = "MKCOL", .url = URLFor(*b, {prefix}) + "/"});
    if (!r) return Fail(r.error());
    // 201 means created; 405 is the answer for a folder that already exists, the usual case after
    // the first upload.
    if (r->status != 201 && r->status != 405)
      return Fail(Sprintf(T("建不了 WebDAV 目录（HTTP %d）", "Can't create the WebDAV folder (HTTP %d)"), r->status));
  }
  return Ok();
}

// The folder requests run before each upload and have their own time limits, so the whole call can
// take longer than c.timeout. They carry no body and may fall back to a direct try; the PUT may
// not.
Status Put(Client& c, const Conn& conn, const std::string& name, std::string_view data) {
  if (auto st = EnsureDir(c, conn); !st) return st;
  auto url = objectURL(conn, name);
  if (!url) return Fail(url.error());
  auto r = Do(c, conn, {.method = "PUT", .url = *url, .body = std::string(data)});
  if (!r) return Fail(r.error());
  if (r->status != 200 && r->status != 201 && r->status != 204)
    return Fail(Sprintf(T("上传失败（HTTP %d）", "Upload failed (HTTP %d)"), r->status));
  return Ok();
}

// A file over the default maxBody fails with kKindTooBig instead of coming back cut.
Result<std::string> Get(Client& c, const Conn& conn, const std::string& name) {
  auto url = objectURL(conn, name);
  if (!url) return Fail(url.error());
  auto r = Do(c, conn, {.method = "GET", .url = *url, .wantBody = true});
  if (!r) return Fail(r.error());
  if (r->status != 200) return Fail(Sprintf(T("下载失败（HTTP %d）", "Download failed (HTTP %d)"), r->status));
  return std::move(r->body);
}

Status Delete(Client& c, const Conn& conn, const std::string& name) {
  auto url = objectURL(conn, name);
  if (!url) return Fail(url.error());
  auto r = Do(c, conn, {.method = "DELETE", .url = *url});
  if (!r) return Fail(r.error());
  if (r->status != 200 && r->status != 204 && r->status != 404)
    return Fail(Sprintf(T("删不掉旧备份（HTTP %d）", "Can't delete the old backup (HTTP %d)"), r->status));
  return Ok();
}

Status Move(Client& c, const Conn& conn, const std::string& from, const std::string& to) {
  auto src = objectURL(conn, from);
  if (!src) return Fail(src.error());
  auto dst = objectURL(conn, to);
  if (!dst) return Fail(dst.error());
  // Destination has to be a full address, so it is built and escaped the same way as the source.
  // The server answers 201 for a new target and 204 for a replaced one.
  auto r = Do(c, conn, {.method = "MOVE", .url = *src, .headers = {{"Destination", *dst}, {"Overwrite", "T"}}});
  if (!r) return Fail(r.error());
  if (r->status != 201 && r->status != 204)
    return Fail(Sprintf(T("WebDAV 上的文件改不了名（HTTP %d）", "Can't rename the file on the WebDAV server (HTTP %d)"),
                        r->status));
  return Ok();
}

Result<std::vector<std::string>> parseListing(std::string_view xml) {
  ListState s;
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) return Fail("webdav: out of memory");
  s.p = p;
  XML_SetUserData(p, &s);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  XML_SetStartDoctypeDeclHandler(p, OnDoctype);
  // The whole text goes in as the final piece, so a listing that breaks off midway is an error,
  // not a shorter list.
  XML_Status st = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  std::string err;
  // Stopping the parser also makes XML_Parse fail, so the handler's own reason is looked at first.
  if (!s.fault.empty()) {
    err = s.fault;
  } else if (st != XML_STATUS_OK) {
    err = Sprintf("XML syntax error on line %d: %s", static_cast<int>(XML_GetCurrentLineNumber(p)),
                  std::string(XML_ErrorString(XML_GetErrorCode(p))));
  }
  XML_ParserFree(p);
  if (!err.empty()) return Fail(err);
  std::vector<std::string> names;
  for (auto& [href, folder] : s.responses) {
    std::string_view h = href;
    while (!h.empty() && h.back() == '/') h.remove_suffix(1);
    // The listed folder usually appears among its own members; it is left out here as a
    // collection.
    if (h.empty() || folder) continue;
    size_t i = h.rfind('/');
    // Split first, decode second: "/dav/b%20c.zip" gives "b c.zip", and an escaped slash inside a
    // name doesn't cut it.
    auto name = PercentDecode(i == std::string_view::npos ? h : h.substr(i + 1));
    // An entry whose escapes can't be decoded is skipped without failing the rest.
    if (!name || name->empty()) continue;
    names.push_back(std::move(*name));
  }
  return names;
}

Result<std::vector<std::string>> List(Client& c, const Conn& conn) {
  auto url = objectURL(conn, "");
  if (!url) return Fail(url.error());
  std::string u = *url;
  while (!u.empty() && u.back() == '/') u.pop_back();
  // objectURL gives no trailing slash except for a bare "/"; stripping and adding makes it exactly
  // one, the form for a collection.
  u += "/";
  static const std::string kBody =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><propfind xmlns=\"DAV:\"><prop><resourcetype/></prop></propfind>";
  // The request carries a body, so Do doesn't repeat it directly when the proxy can't be reached.
  Request req{.method = "PROPFIND",
              .url = u,
              .body = kBody,
              .wantBody = true,
              .multistatus = true,
              .headers = {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}},
              .maxBody = kMaxListing,
              .cutBody = true};
  // A longer listing is cut at 4 MiB, where it then fails to parse.
  auto got = Do(c, conn, req);
  if (!got) return Fail(got.error());
  Reply& r = *got;
  if (r.status != 207 && r.status != 200)
    return Fail(Sprintf(T("列不出 WebDAV 目录（HTTP %d）", "Can't list the WebDAV folder (HTTP %d)"), r.status));
  return parseListing(r.body);
}

}  // namespace zorel::webdav
