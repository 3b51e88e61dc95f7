/*
 * Fetches a subscription over HTTP with libcurl and reads its describing headers. `fetch` sets the
 * limits and the rule for which bodies are read, then calls the client's `Get`, which runs `Once`
 * through the proxy and, where allowed, again directly. `Once` makes one curl handle and one
 * `Transfer` per hop; curl's callbacks fill that `Transfer` and can stop it early, so its flags
 * have to be read together with curl's result code. Redirects are followed by the loop in `Once`,
 * not by curl, so that the checks run before each connection. The parsers at the end turn header
 * values into usage figures and a file name.
 */
#include "provider/download.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <climits>
#include <mutex>

#include "base/format.h"
#include "base/http_status.h"
#include "base/redact.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/text.h"
#include "provider/url.h"
#include "provider/usage.h"

namespace zorel::provider {

namespace {

// `curl_global_init` has to run before other curl use and not from several threads at once, hence
// the once flag; `Once` calls this before its first handle.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one hop, handed to the callbacks as their user pointer. It lives on the stack of
// `Once` and borrows the context and `onHead`, so it must not outlive the call. The flags tell
// apart the reasons a callback stopped curl, which curl itself reports alike.
struct Transfer {
  const Context* ctx = nullptr;
  size_t maxBody = 0;
  bool cutBody = false;
  bool tooLarge = false;
  bool cut = false;
  bool closed = false;  // onHead wanted no body
  // The status code of the answer whose head is being read.
  int headStatus = 0;
  const std::function<bool(int)>* onHead = nullptr;
  HttpResponse resp;
};

// Returning fewer bytes than were given makes curl stop with `CURLE_WRITE_ERROR`. With a cap of 10
// and 8 bytes held, a chunk of 5 would make 13: when cutting, 2 bytes are added and `cut` is set;
// otherwise nothing is added and `tooLarge` is set. A body of exactly the cap passes.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->maxBody > 0 && t->resp.body.size() + len > t->maxBody) {
    if (t->cutBody) {
      t->resp.body.append(data, t->maxBody - t->resp.body.size());
      t->cut = true;
    } else {
      t->tooLarge = true;
    }
    return 0;
  }
  t->resp.body.append(data, len);
  return len;
}

// curl calls this once per header line, then with an empty line at the end of the head. The status
// has to be read from the status line here, because `onHead` needs it before the transfer is over.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The end of a head: a final answer's body follows.
    if (t->headStatus >= 200 && t->onHead && *t->onHead && !(*t->onHead)(t->headStatus)) {
      t->closed = true;
      return 0;  // curl ends the transfer with a write error, which Once reads as the close
    }
    return len;
  }
  if (line.starts_with("HTTP/")) {
    t->headStatus = 0;
    // Takes three characters after the first space: "HTTP/1.1 404 Not Found" gives 4, 40, 404. A
    // character that is no digit sets the number back to 0.
    if (size_t sp = line.find(' '); sp != std::string_view::npos)
      for (char c : line.substr(sp + 1, 3)) t->headStatus = c >= '0' && c <= '9' ? t->headStatus * 10 + (c - '0') : 0;
    // A new response (after "100 Continue", say): start over.
    t->resp.headers.clear();
    t->resp.reason.clear();
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      size_t sp2 = rest.find(' ');
      // The reason is what follows the second space, so it may hold spaces itself; a status line
      // without one leaves it empty, and `Status` then looks up a text.
      if (sp2 != std::string_view::npos) t->resp.reason = TrimSpace(rest.substr(sp2 + 1));
    }
    return len;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    t->resp.headers.emplace_back(std::string(TrimSpace(line.substr(0, colon))), std::string(TrimSpace(line.substr(colon + 1))));
  return len;
}

// A non-zero result makes curl abort, which is how cancelling the context ends a running transfer;
// `Once` then reports the context's error rather than curl's.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->Done() ? 1 : 0;
}

// Whether a failed transfer through a proxy failed in reaching that proxy or in having it open
// the tunnel, or ended with nothing received: the failures a direct attempt may answer instead.
// A send or receive error counts only while an HTTP proxy's tunnel was being opened (no 200 to
// its CONNECT yet); once the tunnel is up, such an error is the far server's and stands.
bool ProxyFailure(CURLcode c, bool tunnelling, long connectCode) {
  if (c == CURLE_RECV_ERROR || c == CURLE_SEND_ERROR) return tunnelling && connectCode != 200;
  return c == CURLE_COULDNT_RESOLVE_PROXY || c == CURLE_COULDNT_CONNECT || c == CURLE_PROXY || c == CURLE_GOT_NOTHING;
}

// Whether a proxy is spoken to in HTTP (its CONNECT opens the tunnel), not SOCKS.
bool HttpProxy(std::string_view proxy) {
  auto p = proxy.find("://");
  if (p == std::string_view::npos) return true;
  std::string_view scheme = proxy.substr(0, p);
  return EqualFoldAscii(scheme, "http") || EqualFoldAscii(scheme, "https");
}

// The error kind by which `Once` tells `Get` that a direct attempt is worth making.
constexpr std::string_view kKindProxy = "proxyconnect";

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (EqualFoldAscii(k, name)) return v;
  return {};
}

// A code with neither a reason from the server nor a known text is given as the number alone.
std::string HttpResponse::Status() const {
  std::string r = reason.empty() ? std::string(HttpStatusText(status)) : reason;
  return r.empty() ? std::to_string(status) : std::to_string(status) + " " + r;
}

// The scheme is checked first, so a target other than http or https is refused wherever it comes
// from. From http, both http and https are accepted.
Status checkRedirect(std::string_view from, std::string_view to) {
  auto a = ParseURL(from);
  auto b = ParseURL(to);
  if (!b) return Fail(b.error());
  if (b->scheme != "http" && b->scheme != "https")
    return Fail(Sprintf("refused a redirect to %q", b->scheme));
  if (a && a->scheme == "https" && b->scheme != "https")
    return Fail(Sprintf("refused a redirect from %s to %s", Redact(from), Redact(to)));
  return {};
}

// Runs the request and its redirects through one given proxy, or directly when `proxy` is empty.
// Each pass of the loop is a full request with a new handle, so headers and body of a redirect
// don't leak into the next answer, and `pin` is asked again for the new host.
Result<HttpResponse> CurlClient::Once(const Context& ctx, const HttpRequest& req, const std::string& proxy) {
  GlobalInit();
  std::string url = req.url;
  for (int hop = 0;; hop++) {
    if (auto st = ctx.Err(); !st) return Fail(st.error());
    CURL* h = curl_easy_init();
    if (!h) return Fail("curl: out of memory");
    Transfer t;
    t.ctx = &ctx;
    t.maxBody = req.maxBody;
    t.cutBody = req.cutBody;
    t.onHead = &req.onHead;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* hdrs = nullptr;
    for (auto& [k, v] : req.headers) hdrs = curl_slist_append(hdrs, (k + ": " + v).c_str());
    curl_slist* pinned = nullptr;
    if (req.pin) {
      auto u = ParseURL(url);
      if (!u) {
        curl_slist_free_all(hdrs);
        curl_easy_cleanup(h);
        return Fail(u.error());
      }
      std::string host = u->Hostname();
      int port = u->Port().empty() ? (u->scheme == "https" ? 443 : 80) : std::atoi(u->Port().c_str());
      // A refusal comes either as an error, passed on as it is, or as an empty list. Both leave
      // before anything is sent, freeing the list and handle made so far.
      auto addrs = req.pin(host, port);
      if (!addrs || addrs->empty()) {
        curl_slist_free_all(hdrs);
        curl_easy_cleanup(h);
        return Fail(addrs ? Error("refused " + host) : addrs.error());
      }
      // The connection goes to the addresses checked, directly or through a proxy's tunnel.
      // Directly, curl is given all of them as the name's and tries each in turn, as a dialer
      // does; a proxy's tunnel goes to one address, the first.
      auto bracket = [](const std::string& a) { return a.find(':') != std::string::npos ? "[" + a + "]" : a; };
      std::string name = bracket(host);
      std::string p = std::to_string(port);
      if (proxy.empty() && addrs->size() > 1) {
        std::vector<std::string> all;
        for (const auto& a : *addrs) all.push_back(bracket(a));
        // The form is host:port:address,address, with IPv6 addresses in brackets. The URL keeps
        // its name, so the Host header and the certificate check still use it.
        pinned = curl_slist_append(pinned, (host + ":" + p + ":" + Join(all, ",")).c_str());
        curl_easy_setopt(h, CURLOPT_RESOLVE, pinned);
      } else {
        // The form is host:port:address:port, for example "a.test:443:[::1]:443". curl keeps only
        // a pointer to this list, so it is freed after the transfer.
        pinned = curl_slist_append(pinned, (name + ":" + p + ":" + bracket(addrs->front()) + ":" + p).c_str());
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, pinned);
      }
      // Without a tunnel, an HTTP proxy would be sent a plain http address whole and would resolve
      // the name itself, passing by the pinned address.
      if (!proxy.empty()) curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    // Keeps curl from using signals for timeouts, which don't suit a program with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // curl must not follow redirects itself: it would skip `checkRedirect` and `pin`. It still
    // works out the absolute target, read below as `CURLINFO_REDIRECT_URL`.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Set even when empty, since curl would otherwise take a proxy from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // curl calls the progress function only when this is 0.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (auto left = ctx.Remaining()) {
      long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*left).count());
      // 0 would mean no limit to curl, so a remainder of 0.4 ms, cut to 0, becomes 1. Each hop
      // gets what is left of the deadline, not a fresh allowance.
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(ms, 1L));
    }
    CURLcode code = curl_easy_perform(h);
    long status = 0, connectCode = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    char* loc = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &loc);
    // Copied because the string belongs to the handle, which is freed just below.
    std::string next = loc ? loc : "";
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(h);
    curl_slist_free_all(pinned);

    if (code == CURLE_WRITE_ERROR && (t.cut || t.closed)) code = CURLE_OK;  // cut or closed where the caller asked
    if (code != CURLE_OK) {
      // Checked before curl's own message, which would only speak of a failed write.
      if (t.tooLarge) return Fail(Error(Sprintf("response body larger than %d bytes", req.maxBody), 0, "toolarge"));
      if (auto st = ctx.Err(); !st) return Fail(st.error());
      // The only time limit given to curl is the context's deadline.
      if (code == CURLE_OPERATION_TIMEDOUT && ctx.Deadline())
        return Fail(Error("context deadline exceeded", 0, Error::kKindDeadline));
      std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(code);
      // After a redirect the hop's address differs from the one asked for, and the message may
      // name either.
      msg = RedactIn(RedactIn(msg, url), req.url);
      // A CONNECT is sent only to an HTTP proxy, and only for an https address or a pinned
      // request; elsewhere send and receive errors don't count as the proxy's.
      bool tunnelling = !proxy.empty() && HttpProxy(proxy) && (req.pin || EqualFoldAscii(std::string_view(url).substr(0, 6), "https:"));
      Error e(msg, 0, !proxy.empty() && ProxyFailure(code, tunnelling, connectCode) ? kKindProxy : "");
      return Fail(e);
    }
    t.resp.status = static_cast<int>(status);
    bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // A redirect status without a target is returned as an ordinary answer for the caller to
    // judge.
    if (!redirect || next.empty()) return std::move(t.resp);
    // `hop` is 0 for the first request, so at most 10 requests are made; a redirect in the tenth
    // answer ends here.
    if (hop >= 9) return Fail("stopped after 10 redirects");
    if (auto st = checkRedirect(url, next); !st) return Fail(st.error());
    url = next;
  }
}

namespace {

// "host:port" of a proxy URL, without its scheme, login or path.
std::string ProxyHostPort(std::string_view proxy) {
  if (auto p = proxy.find("://"); p != std::string_view::npos) proxy.remove_prefix(p + 3);
  if (auto p = proxy.find('/'); p != std::string_view::npos) proxy = proxy.substr(0, p);
  if (auto p = proxy.rfind('@'); p != std::string_view::npos) proxy.remove_prefix(p + 1);
  return std::string(proxy);
}

}  // namespace

// The direct attempt starts again from the original address under the same context, so it has only
// the time the proxy attempt left. Other failures, such as a refused redirect, are returned
// without a second try.
Result<HttpResponse> CurlClient::Get(const Context& ctx, const HttpRequest& req) {
  auto r = Once(ctx, req, opt_.proxy);
  if (r || opt_.proxy.empty() || !opt_.directFallback || !r.error().Is(kKindProxy)) return r;
  auto direct = Once(ctx, req, "");
  if (direct) return direct;
  return Fail(Errorf(i18n::T("系统代理 %s 连不上，直连也失败: %w", "The system proxy %s can't be reached, and connecting directly failed too: %w"),
                     ProxyHostPort(opt_.proxy), direct.error()));
}

Result<Download> fetch(const Context& parent, HttpClient& client, const std::string& address, std::string_view userAgent) {
  Context ctx = Context::WithTimeout(parent, kFetchTimeout);
  // Cancels the derived context on each way out, early returns included.
  struct Release {
    Context& c;
    ~Release() { c.Cancel(); }
  } release{ctx};
  auto failed = [](const Error& cause) {
    return Fail(Errorf(i18n::T("下载订阅失败: %w", "Downloading the subscription failed: %w"), cause));
  };
  auto u = ParseURL(address);
  if (!u) return Fail(u.error());
  if (u->scheme != "http" && u->scheme != "https")
    return failed(Error(Sprintf("unsupported protocol scheme %q", u->scheme)));
  if (u->host.empty()) return failed(Error("no Host in request URL"));
  HttpRequest req;
  req.url = address;
  req.headers.emplace_back("User-Agent", userAgent.empty() ? std::string(kDefaultUserAgent) : std::string(userAgent));
  req.maxBody = kMaxBody;
  // A body over the limit is no error here: its first 32 MiB are parsed as the subscription.
  req.cutBody = true;
  // Captured by reference and set while `Get` runs, so that the failure branch knows whether a
  // 200's body had begun.
  bool reading = false;
  // Only a 200's body is read; a redirect's head goes on to the next hop, and any other answer
  // is closed at its head, so an error page that stalls or runs long can't hide its status.
  req.onHead = [&reading](int status) {
    reading = status == 200;
    return reading || (status >= 300 && status < 400);
  };
  auto resp = client.Get(ctx, req);
  if (!resp) {
    // A failure while the body was read (the deadline included) is passed on as it came.
    if (reading) return Fail(resp.error());
    return failed(resp.error());
  }
  // Answers closed at their head arrive here as successes of `Get`, with their status and reason
  // kept.
  if (resp->status != 200) return Fail(Sprintf(i18n::T("下载订阅失败: %s", "Downloading the subscription failed: %s"), resp->Status()));
  Download d;
  d.body = std::move(resp->body);
  d.usage = parseUsage(resp->Header("Subscription-Userinfo"));
  d.filename = filenameOf(resp->Header("Content-Disposition"));
  d.site = SiteURL(resp->Header("Profile-Web-Page-Url"));
  return d;
}

// An empty value gives none, but any other text gives a `Usage`, even if no known key is in it.
// Pieces without "=" are skipped, keys are matched with regard to case, and the last of a repeated
// key wins.
std::optional<Usage> parseUsage(std::string_view value) {
  if (value.empty()) return std::nullopt;
  Usage u;
  size_t pos = 0;
  for (;;) {
    size_t semi = value.find(';', pos);
    std::string_view piece = TrimSpace(value.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = TrimSpace(piece.substr(0, eq));
      std::string_view val = TrimSpace(piece.substr(eq + 1));
      int64_t n = 0;
      {
        std::string_view digits = val;
        bool neg = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
          neg = digits.front() == '-';
          digits.remove_prefix(1);
        }
        // Only whole decimal numbers count; "1.5" or an empty value leaves `n` at 0, which is
        // still stored under its key.
        bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (ok) {
          // `from_chars` refuses a leading "+", so the sign was taken off and only "-" is put
          // back.
          std::string s = (neg ? "-" : "") + std::string(digits);
          auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
          // `from_chars` leaves `n` untouched when the number doesn't fit, so it is set to the
          // nearest limit: twenty nines become `INT64_MAX`.
          if (ec == std::errc::result_out_of_range) n = neg ? INT64_MIN : INT64_MAX;
          (void)p;
        }
      }
      if (key == "upload") u.Upload = n;
      else if (key == "download") u.Download = n;
      else if (key == "total") u.Total = n;
      else if (key == "expire") u.Expire = n;
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return u;
}

// Undoes the encodings from the outside in: header words, then percent signs, then the character
// set of the bytes. The order matters, as the first two can yield bytes that aren't UTF-8. A
// decoding that fails in the first two steps leaves the text as it was.
std::string cleanFilename(std::string_view name) {
  std::string s(TrimSpace(name));
  if (s.find("=?") != std::string::npos) {
    if (auto d = DecodeHeaderWords(s)) s = *d;
  }
  if (s.find('%') != std::string::npos) {
    if (auto d = PercentDecode(s, false)) s = *d;
  }
  if (!ValidUTF8(s)) {
    auto d = DecodeGB18030(s);
    // A replacement character means some bytes had no meaning in GB18030 either; no name is better
    // than a garbled one.
    if (!d || !ValidUTF8(*d) || d->find("\xEF\xBF\xBD") != std::string::npos) return {};
    s = *d;
  }
  return std::string(TrimSpace(s));
}

// The strict parser goes first; the splitting by hand below is for headers it can't read or whose
// name comes out empty.
std::string filenameOf(std::string_view value) {
  if (auto mt = ParseMediaType(value)) {
    if (auto it = mt->params.find("filename"); it != mt->params.end()) {
      std::string n = cleanFilename(it->second);
      if (!n.empty()) return n;
    }
  }
  std::string plain, extended;
  size_t pos = 0;
  auto unquote = [](std::string_view v) {
    v = TrimSpace(v);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return v;
  };
  for (;;) {
    size_t semi = value.find(';', pos);
    std::string_view piece = TrimSpace(value.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string key = AsciiLower(TrimSpace(piece.substr(0, eq)));
      std::string_view val = piece.substr(eq + 1);
      if (key == "filename") {
        plain = unquote(val);
      } else if (key == "filename*") {
        std::string_view v = unquote(val);
        // What stands before the two quotes, the character set, is ignored: `cleanFilename` works
        // it out from the bytes. "UTF-8''a%20b.yaml" gives "a b.yaml"; a value without the two
        // quotes is passed over.
        if (size_t q = v.find("''"); q != std::string_view::npos) {
          if (auto d = PercentDecode(v.substr(q + 2), false)) extended = *d;
        }
      }
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  // The extended name wins wherever it stood in the header; the plain one is used when it is
  // missing or unreadable.
  if (std::string n = cleanFilename(extended); !n.empty()) return n;
  return cleanFilename(plain);
}

}  // namespace zorel::provider
