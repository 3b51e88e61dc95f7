/*
 * Answers where a node's traffic leaves from, using a cache of probe results, a memo of places
 * read from names and a trace page fetched with curl. Probe runs Through, fetchTrace and record in
 * turn; record fills the cache that Guess looks at first. Two locks divide the state: mu_ guards
 * the cache, the memo and the trace URL, while slotMu_ guards the flag that hands out the probe
 * route. Network and geo::FromName are called with mu_ released.
 */
#include "locate/locate.h"

#include <curl/curl.h>

#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "base/http_status.h"
#include "base/utf8.h"
#include "config/input.h"

namespace zorel::locate {

using namespace std::chrono_literals;

Json ToJson(const Result& r) {
  Json j = Json::object();
  if (r.Place) j["place"] = geo::ToJson(*r.Place);
  j["source"] = r.Source;
  if (!r.IP.empty()) j["ip"] = r.IP;
  j["at"] = FormatRFC3339Nano(r.At);
  return j;
}

Trace parseTrace(std::string_view text) {
  Trace t;
  size_t i = 0;
  // The bound includes size() so that a last line without a newline is handled; i then becomes
  // size() + 1 and the loop ends.
  while (i <= text.size()) {
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = TrimSpace(text.substr(i, nl - i));
    i = nl + 1;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "ip") t.ip = v;
    if (k == "loc") t.loc = v;
    if (k == "colo") t.colo = v;
  }
  return t;
}

// A missing or unreadable file just means an empty cache, and entries that aren't objects are
// skipped. An entry without a valid time keeps the epoch, which is too old for Guess to use.
Locator::Locator(std::string path, std::string traceURL) : path_(std::move(path)), traceURL_(std::move(traceURL)) {
  if (path_.empty()) return;
  auto text = ReadFile(path_);
  if (!text) return;
  auto j = ParseJson(*text);
  if (!j || !j->is_object()) return;
  for (const auto& [node, v] : j->items()) {
    if (!v.is_object()) continue;
    Result r;
    if (v.contains("place")) r.Place = geo::PlaceFromJson(v["place"]);
    if (v.contains("source") && v["source"].is_string()) r.Source = v["source"].get<std::string>();
    if (v.contains("ip") && v["ip"].is_string()) r.IP = v["ip"].get<std::string>();
    if (v.contains("at") && v["at"].is_string())
      if (auto t = ParseRFC3339(v["at"].get<std::string>())) r.At = *t;
    cache_[node] = std::move(r);
  }
}

// Works on its own copy of the result, so the network found here doesn't enter the cache.
Result Locator::withNetwork(Result r) {
  if (Network && !r.IP.empty()) {
    auto [asn, org, ok] = Network(r.IP);
    if (ok) {
      r.ASN = asn;
      r.Org = org;
    }
  }
  return r;
}

Result Locator::Guess(const std::string& node, const std::string& name) {
  SysTime t = now();
  std::optional<Result> cached;
  std::optional<std::pair<geo::Place, bool>> memo;
  {
    std::lock_guard lock(mu_);
    // A measurement exactly 24 hours old still counts. One without a place is ignored, and the
    // name decides.
    if (auto it = cache_.find(node); it != cache_.end() && it->second.Place && t - it->second.At <= 24h)
      cached = it->second;
    if (!cached)
      if (auto m = named_.find(name); m != named_.end()) memo = places_[m->second];
  }
  if (cached) return withNetwork(*cached);
  if (!memo) {
    // Worked out without the lock, so two callers may do the same name at once; the second then
    // stores an equal answer. Names that suggest no place are remembered too, through the pair's
    // flag.
    memo = geo::FromName(name);
    std::lock_guard lock(mu_);
    if (named_.size() >= kNamedMost) named_.clear();
    auto at = std::find(places_.begin(), places_.end(), *memo);
    if (at == places_.end()) {
      if (places_.size() >= kNamedMost) {  // never with real places: there are only so many
        // The values in named_ are positions in places_, so emptying places_ means emptying both.
        // Clearing named_ alone, as above, leaves the positions valid.
        places_.clear();
        named_.clear();
      }
      at = places_.insert(places_.end(), *memo);
    }
    named_[name] = static_cast<uint32_t>(at - places_.begin());
  }
  Result r;
  r.At = t;
  if (memo->second) {
    r.Place = memo->first;
    r.Source = "name";
  }
  return r;
}

// The time comes back whatever its age, also past the 24 hours after which Guess turns to the
// name.
std::optional<SysTime> Locator::Probed(const std::string& node) {
  std::lock_guard lock(mu_);
  if (auto it = cache_.find(node); it != cache_.end() && it->second.Place) return it->second.At;
  return std::nullopt;
}

// The slot is a flag and not a held mutex, so waiting callers can keep checking their context. fn
// must not call Through on the same Locator: it would wait for the slot its own caller holds until
// the context ends.
Status Locator::Through(const Context& ctx, mihomo::Client& client, int port, const std::string& node,
                        const std::function<Status(const std::string& proxyURL)>& fn) {
  {
    std::unique_lock lock(slotMu_);
    while (slotHeld_) {
      if (auto e = ctx.Err(); !e) return e;
      // A cancelled context doesn't signal slotCv_, so the wait wakes every 20 ms to look at it.
      slotCv_.wait_for(lock, 20ms);
    }
    if (auto e = ctx.Err(); !e) return e;
    slotHeld_ = true;
  }
  struct Release {
    Locator* l;
    ~Release() {
      std::lock_guard lock(l->slotMu_);
      l->slotHeld_ = false;
      l->slotCv_.notify_one();
    }
  } release{this};
  if (auto st = client.Select(ctx, std::string(config::kProbeGroup), node); !st)
    return Fail(Errorf("select %s: %w", node, st.error()));
  return fn(Sprintf("http://127.0.0.1:%d", port));
}

namespace {

size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t len = size * n;
  size_t room = 65536 - std::min<size_t>(body->size(), 65536);
  body->append(data, std::min(len, room));
  // Returning less than len makes curl stop the transfer. With 60,000 bytes held and 10,000
  // arriving, 5,536 are kept and 0 is returned; fetchTrace recognises the full body and accepts
  // it.
  return body->size() >= 65536 ? 0 : len;
}

}  // namespace

zorel::Result<std::string> Locator::fetchTrace(const Context& ctx, int port) {
  CURL* easy = curl_easy_init();
  if (!easy) return Fail("trace: cannot make an HTTP request");
  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string proxy = port ? Sprintf("http://127.0.0.1:%d", port) : "";
  std::string url;
  {
    std::lock_guard lock(mu_);
    url = traceURL_;
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // For port 0 the string is empty, which tells curl to use no proxy at all, even if the
  // environment names one.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  Duration limit = 8s;
  if (auto left = ctx.Remaining(); left && *left < limit) limit = *left;
  // At least 1 ms, because curl takes 0 as no time limit: 0.4 ms left on the context would
  // otherwise round down to that.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                   std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())));
  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);
  bool capped = rc == CURLE_WRITE_ERROR && body.size() >= 65536;
  if (rc != CURLE_OK && !capped) return Fail(Sprintf("trace: %s", errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  if (code != 200) return Fail(Sprintf("trace: %d %s", code, HttpStatusText(code)));
  return body;
}

// An answer with neither ip nor loc leaves the cache alone. One whose place isn't known still
// replaces the old entry, and Guess then goes by the name.
std::pair<Result, Status> Locator::record(const std::string& node, std::string_view text) {
  Trace t = parseTrace(text);
  Result r;
  r.At = now();
  if (t.ip.empty() && t.loc.empty()) return {r, Fail("trace: no ip or loc in the answer")};
  r.Source = "probe";
  r.IP = t.ip;
  if (auto [p, ok] = geo::FromTrace(t.loc, t.colo); ok) r.Place = p;
  Status saved;
  {
    std::lock_guard lock(mu_);
    cache_[node] = r;
    saved = saveLocked();
  }
  return {withNetwork(r), saved};
}

std::pair<Result, Status> Locator::Probe(const Context& ctx, mihomo::Client& client, int port, const std::string& node) {
  std::string text;
  auto st = Through(ctx, client, port, node, [&](const std::string&) -> Status {
    auto body = fetchTrace(ctx, port);
    if (!body) return Fail(body.error());
    text = std::move(*body);
    return Ok();
  });
  if (!st) {
    Result r;
    r.At = now();
    return {r, st};
  }
  // Runs once Through has returned, so the probe route is free again while the file is written.
  return record(node, text);
}

// The caller holds mu_, which keeps the pointers into cache_ valid and saves in order. The whole
// cache is written each time.
Status Locator::saveLocked() {
  if (path_.empty()) return Ok();
  Json j = Json::object();
  std::map<std::string, const Result*> sorted;
  for (const auto& [k, v] : cache_) sorted[k] = &v;
  for (const auto& [k, v] : sorted) j[k] = ToJson(*v);
  if (auto st = MakeDirs(DirName(path_), 0755); !st) return st;
  return WriteFileAtomicAs(path_, ".locate-", "", DumpJson(j, 2), 0600);
}

}  // namespace zorel::locate
