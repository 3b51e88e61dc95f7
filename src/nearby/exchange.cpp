#include "nearby/exchange.h"

#include <curl/curl.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "httpd/guard.h"
#include "i18n/i18n.h"
#include "nearby/link.h"
#include "settings/settings.h"

namespace zorel::nearby {

using i18n::T;

namespace {

constexpr std::string_view kHello = "/nearby/v1/hello";
constexpr std::string_view kOffer = "/nearby/v1/offer";
constexpr std::string_view kHelloTag = "zorel hello v1";
constexpr std::string_view kOfferTag = "zorel offer v1";

bool PlainWord(std::string_view s, size_t max) {
  if (s.size() > max) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '+' || c == '_'))
      return false;
  return true;
}

bool CleanName(std::string_view s) {
  if (s.empty() || s.size() > kMaxName || !ValidUTF8(s)) return false;
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) return false;  // C1 controls
  }
  return true;
}

void WriteJSON(httplib::Response& res, int status, const Json& v) {
  res.status = status;
  res.set_content(DumpJson(v, -1) + "\n", "application/json");
}

void WriteText(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// The standard refusal of a method a path does not take, naming the ones it does.
void NotAllowed(httplib::Response& res, const char* allow) {
  res.set_header("Allow", allow);
  WriteText(res, 405, "Method Not Allowed");
}

Json Reply(const Answer& a, const std::string& err = {}) {
  Json j = Json::object();
  j["answer"] = a;
  if (!err.empty()) j["error"] = err;
  return j;
}

bool FromLocal(const httplib::Request& req, httplib::Response& res) {
  if (Local(req.remote_addr)) return true;
  WriteText(res, 403, "not on this network");
  return false;
}

std::string OfferMessage(std::string_view to, std::string_view eph, std::string_view from, std::string_view body) {
  std::string m(kOfferTag);
  m += to;
  m += eph;
  m += from;
  m += Sha256(body);
  return m;
}

std::string OfferAAD(std::string_view to, std::string_view eph, std::string_view from) {
  std::string m(kOfferTag);
  m += to;
  m += eph;
  m += from;
  return m;
}

std::optional<Device> DecodeFrom(const std::string& header) {
  if (header.empty() || header.size() > kMaxHeader) return std::nullopt;
  auto raw = UnB64url(header);
  if (!raw) return std::nullopt;
  auto j = ParseJson(*raw);
  if (!j) return std::nullopt;
  return CleanDevice(*j);
}

// ---- the client side: straight to the peer, no proxy, no redirects, connections kept ----

struct Got {
  int status = 0;
  std::string body;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* p = static_cast<std::pair<std::string*, size_t>*>(user);
  size_t len = size * n;
  size_t room = p->second > p->first->size() ? p->second - p->first->size() : 0;
  p->first->append(data, std::min(len, room));
  return len;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Context*>(user)->Done() ? 1 : 0;
}

// The exchange's one client: a call takes a handle that still holds its connection to the same
// peer, if one is idle, and gives it back afterwards. At most kIdle handles (one connection
// each) are kept, the oldest going first, and each is closed once it has been idle for
// limits().keepIdle.
class ClientPool {
 public:
  static ClientPool& Get() {
    static ClientPool* pool = new ClientPool();  // never destroyed: its reaper may still wait
    return *pool;
  }

  // A handle for peer (scheme, host and port): an idle one of that peer's, else a new one.
  CURL* take(const std::string& peer) {
    std::vector<CURL*> old;
    CURL* h = nullptr;
    {
      std::lock_guard lock(mu_);
      old = expiredLocked();
      for (auto it = idle_.begin(); it != idle_.end(); ++it)
        if (it->peer == peer) {
          h = it->h;
          idle_.erase(it);
          break;
        }
    }
    for (CURL* o : old) curl_easy_cleanup(o);
    if (h) {
      curl_easy_reset(h);  // the options go; the connection stays
      return h;
    }
    return curl_easy_init();
  }

  // Back idle after a call that worked; one that failed is closed.
  void give(const std::string& peer, CURL* h, bool ok) {
    if (!ok) {
      curl_easy_cleanup(h);
      return;
    }
    std::vector<CURL*> old;
    {
      std::lock_guard lock(mu_);
      old = expiredLocked();
      while (idle_.size() >= kIdle) {
        old.push_back(idle_.front().h);
        idle_.erase(idle_.begin());
      }
      idle_.push_back({peer, h, std::chrono::steady_clock::now()});
      if (!reaper_) {
        reaper_ = true;
        std::thread([this] { reap(); }).detach();
      }
    }
    cv_.notify_all();
    for (CURL* o : old) curl_easy_cleanup(o);
  }

  // The number of idle connections kept (for tests).
  size_t idle() {
    std::lock_guard lock(mu_);
    return idle_.size();
  }

 private:
  static constexpr size_t kIdle = 4;
  struct Idle {
    std::string peer;
    CURL* h;
    SteadyTime since;
  };

  std::vector<CURL*> expiredLocked() {
    std::vector<CURL*> out;
    auto now = std::chrono::steady_clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - it->since >= limits().keepIdle) {
        out.push_back(it->h);
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }

  // Closes idle connections as their time runs out.
  void reap() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (idle_.empty()) {
        cv_.wait(lock);
        continue;
      }
      cv_.wait_until(lock, idle_.front().since + limits().keepIdle);
      std::vector<CURL*> old = expiredLocked();
      lock.unlock();
      for (CURL* o : old) curl_easy_cleanup(o);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Idle> idle_;  // oldest first
  bool reaper_ = false;
};

Result<Got> Call(const Context& ctx, const std::string& url, Duration limit, size_t maxBody,
                 const std::vector<std::string>& headers = {}, const std::string* body = nullptr) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The peer's scheme, host and port: what a kept connection is for.
  const std::string peer = url.substr(0, url.find('/', std::string_view("http://").size()));
  CURL* h = ClientPool::Get().take(peer);
  if (!h) return Fail("out of memory");
  Got g;
  std::pair<std::string*, size_t> sink{&g.body, maxBody};
  curl_slist* hs = nullptr;
  for (const auto& x : headers) hs = curl_slist_append(hs, x.c_str());
  hs = curl_slist_append(hs, "Expect:");
  char err[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN,
                   static_cast<long>(std::max<int64_t>(
                       1, std::chrono::duration_cast<std::chrono::seconds>(limits().keepIdle).count())));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  if (body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_slist_free_all(hs);
  ClientPool::Get().give(peer, h, rc == CURLE_OK);
  if (rc != CURLE_OK) {
    if (ctx.Done()) return Fail(Error("context canceled", 0, Error::kKindCanceled));
    return Fail(std::string(err[0] ? err : curl_easy_strerror(rc)));
  }
  g.status = static_cast<int>(code);
  return g;
}

std::string URLOf(const std::string& addr, std::string_view path) {
  // A zone inside brackets is written %25 in an address.
  std::string a = addr;
  if (size_t z = a.find('%'); z != std::string::npos) a.replace(z, 1, "%25");
  return "http://" + a + std::string(path);
}

}  // namespace

Limits& limits() {
  static Limits l;
  return l;
}

Error unreachable(const std::string& why) {
  return Error(Sprintf(T("连不上对方的 Zorel：%v", "Can't reach that Zorel: %v"), why));
}

std::optional<Device> CleanDevice(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Device d;
  d.Name = GetString(j, "name");
  d.Kind = GetString(j, "kind");
  d.Version = GetString(j, "version");
  auto key = UnB64url(GetString(j, "key"));
  if (!key || key->size() != 32) return std::nullopt;
  d.Key = *key;
  d.ID = IDOf(d.Key);
  if (GetString(j, "id") != d.ID) return std::nullopt;  // an id is only taken with its key
  if (!CleanName(d.Name)) return std::nullopt;
  // The kind is kept as sent: one this version has no word for reads "Zorel" where it shows.
  if (!PlainWord(d.Version, 32)) d.Version.clear();
  return d;
}

Json DeviceJSON(const Device& d) {
  Json j = Json::object();
  j["id"] = d.ID;
  j["name"] = d.Name;
  j["kind"] = d.Kind;
  if (!d.Version.empty()) j["version"] = d.Version;
  j["key"] = B64url(d.Key);
  return j;
}

namespace {

// A provider's name as the summary lists it: at most 200 bytes, cut before a whole character.
std::string summaryName(const std::string& name) {
  constexpr size_t kMost = 200;
  if (name.size() <= kMost) return name;
  size_t n = kMost;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;
  return name.substr(0, n);
}

}  // namespace

Result<Summary> Summarize(const std::vector<provider::Provider>& local, const backup::Bundle& b) {
  auto bad = [](const std::string& why) {
    return Fail(Sprintf(T("配置读不了：%v", "The configuration can't be read: %v"), why));
  };
  auto dec = settings::Decode(b.Settings);
  if (!dec.err) return bad(dec.err.error().message());
  Summary s;
  std::set<std::string> localIDs, offered;
  for (const auto& p : local) localIDs.insert(p.ID);
  if (!TrimAsciiSpace(b.Providers).empty()) {
    auto list = ParseJson(b.Providers);
    if (!list) return bad(list.error().message());
    if (!list->is_null() && !list->is_array()) return bad("the provider list is not a JSON array");
    if (list->is_array())
      for (const auto& item : *list) {
        if (!item.is_object()) return bad("a provider is not a JSON object");
        auto p = provider::ProviderFromJson(item);
        s.Providers.push_back(summaryName(p.Name));
        offered.insert(p.ID);
        if (!localIDs.contains(p.ID)) s.New++;
      }
  }
  for (const auto& id : localIDs)
    if (!offered.contains(id)) s.Gone++;
  s.Rules = static_cast<int>(dec.settings.Rules.size());
  if (!TrimAsciiSpace(b.RuleSets).empty()) {
    auto sets = ParseJson(b.RuleSets);
    if (!sets) return bad(sets.error().message());
    // An index is a map from id to record, as an import reads it: anything else is refused
    // here rather than counted as no rule sets.
    if (!sets->is_null()) {
      if (!sets->is_object()) return bad("the rule-set index is not a JSON object");
      for (auto it = sets->begin(); it != sets->end(); ++it)
        if (!it->is_object()) return bad(Sprintf("rule set %q: not a record", it.key()));
      s.RuleSets = static_cast<int>(sets->size());
    }
  }
  return s;
}

// ---- the server ----

Server::Server() = default;
Server::~Server() { Close(); }

int Server::Port() {
  std::lock_guard lock(mu_);
  return port_;
}

std::string Server::OneTimeKey() {
  std::lock_guard lock(mu_);
  return B64url(oneTime_);
}

Server::Window& Server::windowOf(const std::string& ip) {
  auto it = windows_.find(ip);
  if (it != windows_.end()) return it->second;
  // A full table (hellos from every address of the network) forgets its oldest window.
  while (windows_.size() >= kMaxWindows) {
    auto oldest = std::min_element(windows_.begin(), windows_.end(),
                                   [](const auto& a, const auto& b) { return a.second.made < b.second.made; });
    windows_.erase(oldest);
  }
  return windows_[ip];
}

bool Server::declinedLately(const std::string& ip) {
  std::lock_guard lock(mu_);
  auto it = declined_.find(ip);
  return it != declined_.end() && std::chrono::steady_clock::now() - it->second < limits().declineFor;
}

void Server::decline(const std::string& ip) {
  std::lock_guard lock(mu_);
  auto now = std::chrono::steady_clock::now();
  RememberDecline(declined_, ip, now, limits().declineFor);
}

void RememberDecline(std::map<std::string, SteadyTime>& declined, const std::string& ip, SteadyTime now,
                     Duration keep, size_t most) {
  for (auto it = declined.begin(); it != declined.end();)
    it = now - it->second >= keep ? declined.erase(it) : std::next(it);
  // A full table (senders from every address of the network) makes room by forgetting the
  // oldest decline, so the newest sender is always remembered.
  while (!declined.count(ip) && !declined.empty() && declined.size() >= most) {
    auto oldest = std::min_element(declined.begin(), declined.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    declined.erase(oldest);
  }
  declined[ip] = now;
}

namespace {

// What the exchange takes from one connection before a handler sees it: heads are small, a
// body is one sealed offer.
httpd::Limits GuardLimits() {
  httpd::Limits l;
  l.maxHead = 16 * 1024;
  l.maxBody = kMaxOffer + (1u << 20);  // room for a chunked offer's framing
  l.head = std::chrono::seconds(10);
  l.idle = std::chrono::seconds(30);
  l.body = limits().body;
  l.workers = 8;
  l.connections = 128;
  return l;
}

// Whether the kernel makes IPv6 sockets at all. Only a refused family counts: a socket that
// fails for another reason (no descriptors left) says nothing about IPv6, and listening then
// fails with that reason.
bool HasIPv6() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno != EAFNOSUPPORT;
  ::close(fd);
  return true;
}

// The listening socket's options, before it is bound. SO_REUSEADDR alone, as every guarded
// server (no SO_REUSEPORT, with which another program could share our port), and IPv4 peers
// on the IPv6 socket whatever the system's default (net.ipv6.bindv6only) says.
void ListenOptions(socket_t sock) {
  int yes = 1, no = 0;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&ss), &len) == 0 && ss.ss_family == AF_INET6)
    ::setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
}

}  // namespace

void Server::Routes(httplib::Server& s) {
  // Only the two paths ever reach the router; the rest is refused here.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (req.path == kHello) {
      // A GET route answers HEAD too (the head of the same reply, without its body).
      if (req.method != "GET" && req.method != "HEAD") {
        NotAllowed(res, "GET, HEAD");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!FromLocal(req, res)) return httplib::Server::HandlerResponse::Handled;
      Device me = Self ? Self() : Device{};
      Json j = DeviceJSON(me);
      std::string eph;
      {
        std::lock_guard lock(mu_);
        eph = windowOf(PeerIP(req.remote_addr)).eph.publicKey();
      }
      j["offerKey"] = B64url(eph);
      if (identity) {
        std::string msg(kHelloTag);
        msg += eph;
        j["sig"] = B64url(identity->Sign(msg));
      }
      WriteJSON(res, 200, j);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == kOffer) {
      if (req.method != "POST") {
        NotAllowed(res, "POST");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!FromLocal(req, res)) return httplib::Server::HandlerResponse::Handled;
      if (!DecodeFrom(req.get_header_value("X-Zorel-From"))) {
        WriteText(res, 400, "who is sending");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (declinedLately(PeerIP(req.remote_addr))) {
        WriteJSON(res, 429, Reply("reject", "declined lately"));
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    WriteText(res, 404, "404 page not found");
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Post(std::string(kOffer), [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    auto from = DecodeFrom(req.get_header_value("X-Zorel-From"));
    if (!from) return WriteText(res, 400, "who is sending");
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return WriteJSON(res, 409, Reply("busy"));
    struct Clear {
      std::atomic<bool>& b;
      ~Clear() { b = false; }
    } clear{busy_};

    std::string body;
    bool tooBig = false, late = false;
    auto until = std::chrono::steady_clock::now() + limits().body;
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxOffer) {
      tooBig = true;
    } else {
      bool ok = reader([&](const char* data, size_t len) {
        if (body.size() + len > kMaxOffer) {
          tooBig = true;
          return false;
        }
        if (std::chrono::steady_clock::now() > until) {
          late = true;
          return false;
        }
        body.append(data, len);
        return true;
      });
      if (!ok && !tooBig) late = true;
    }
    if (tooBig) return WriteText(res, 413, "too big");
    if (late) return WriteText(res, 408, "the configuration didn't arrive");

    // Which offer window it was sealed for, with what key, and by whom.
    std::string to, eph, sig;
    if (auto h = req.get_header_value("X-Zorel-Offer"); !h.empty() && h.size() <= kMaxHeader)
      if (auto raw = UnB64url(h))
        if (auto j = ParseJson(*raw); j && j->is_object()) {
          to = UnB64url(GetString(*j, "to")).value_or("");
          eph = UnB64url(GetString(*j, "eph")).value_or("");
          sig = UnB64url(GetString(*j, "sig")).value_or("");
        }
    std::string via = req.get_param_value("via") == "qr" ? "qr" : "list";
    if (!Verify(from->Key, OfferMessage(to, eph, from->Key, body), sig)) return WriteText(res, 400, "who is sending");
    const std::string peer = PeerIP(req.remote_addr);
    Window w;
    std::string oneTime;
    {
      std::lock_guard lock(mu_);
      auto it = windows_.find(peer);
      if (it == windows_.end() || to != it->second.eph.publicKey())
        return WriteJSON(res, 410, Reply("failed", "this offer was already used, or is out of date"));
      // The sender's window is used up by this offer, whatever becomes of it.
      w = std::move(it->second);
      windows_.erase(it);
      oneTime = oneTime_;
    }
    auto shared = w.eph.Agree(eph);
    if (!shared) return WriteJSON(res, 400, Reply("failed", "the configuration doesn't open"));
    OfferKeys keys = DeriveKeys(*shared, via == "qr" ? oneTime : "", w.eph.publicKey(), eph);
    auto plain = Open(keys.key, body, OfferAAD(to, eph, from->Key));
    if (!plain)
      return WriteJSON(res, 400,
                       Reply("failed", "the configuration doesn't open: the key is wrong, or it was changed on the way"));
    if (via == "qr") {
      // The link's key opened this offer: it is spent. A wrong key spends nothing, so nobody
      // who never saw the link can spoil it for the one who did.
      std::lock_guard lock(mu_);
      if (oneTime_ == oneTime) oneTime_ = RandomBytes(32);
    }
    auto decoded = backup::Decode(*plain, "");
    if (!decoded) return WriteJSON(res, 400, Reply("failed", decoded.error().message()));
    if (!Receive) return WriteJSON(res, 200, Reply("reject"));

    Context open;
    {
      std::lock_guard lock(mu_);
      open = open_;
    }
    Offer o;
    o.From = *from;
    o.From.Addr = peer;
    o.Via = via;
    o.Code = keys.code;
    o.Bundle = std::move(*plain);
    o.Decoded = std::move(*decoded);
    o.Open = open;
    // The offer lasts as long as the sender waits for it and the server is open, at most its
    // time: closing the server withdraws it at once, and so does a sender that went away.
    Context ctx = Context::WithTimeout(open, Timeout > Duration::zero() ? Timeout : std::chrono::seconds(120));
    httpd::PeerWatch watch(httpd::CurrentSocket(), [ctx] { ctx.Cancel(); });
    auto [answer, err] = Receive(ctx, o);
    watch.Stop();
    bool timedOut = ctx.Done() && !ctx.Err() && ctx.Err().error().Is(Error::kKindDeadline);
    bool closed = open.Done();  // the server shut meanwhile: neither side turned the offer down
    ctx.Cancel();
    bool failed = !err;
    if (!failed && answer == "reject") {
      decline(o.From.Addr);
      return WriteJSON(res, 200, Reply("reject"));
    }
    if (failed && (answer == "merge" || answer == "overwrite"))
      return WriteJSON(res, 200, Reply("failed", err.error().message()));
    if (failed || answer.empty())
      return WriteJSON(res, 200, Reply(closed ? "closed" : timedOut ? "expired" : "reject"));
    WriteJSON(res, 200, Reply(answer));
  });
}

Result<int> Server::Start(int port) {
  // ":port" on every address: an IPv6 socket that takes IPv4 peers as well (they arrive as
  // ::ffff:a.b.c.d, see PeerIP), or an IPv4 one where the kernel has no IPv6.
  {
    std::lock_guard lock(mu_);
    if (srv_) return Fail("the exchange server is running already");
  }
  const std::string host = HasIPv6() ? "::" : "0.0.0.0";
  auto s = std::make_shared<httpd::Server>(GuardLimits());
  s->set_socket_options(ListenOptions);
  Routes(*s);
  int bound = 0;
  if (port > 0 && s->bind_to_port(host, port)) bound = port;
  if (bound == 0) {
    // Taken (or none asked for): any free port.
    errno = 0;
    int p = s->bind_to_any_port(host);
    if (p <= 0) {
      int e = errno;
      return Fail(Error(Sprintf("listen tcp %s: %s", HostPort("", 0), e ? std::strerror(e) : "can't listen"), e));
    }
    bound = p;
  }
  std::lock_guard lock(mu_);
  if (srv_) {
    s->Stop();
    return Fail("the exchange server is running already");
  }
  srv_ = s;
  port_ = bound;
  if (open_.Done()) open_ = Context::WithCancel(Context::Background());
  thread_ = std::thread([this, s, where = HostPort(host, bound)] {
    if (s->listen_after_bind()) return;
    int e = errno;
    // Our own Shut ends the loop too; only an end nobody asked for is told.
    std::lock_guard lock(mu_);
    if (srv_ == s) Logf("nearby: accept tcp %s: %s", where, e ? std::strerror(e) : "the server stopped");
  });
  return bound;
}

void Server::Shut() {
  std::shared_ptr<httpd::Server> srv;
  std::thread thread;
  {
    std::lock_guard lock(mu_);
    srv.swap(srv_);
    thread.swap(thread_);
    port_ = 0;
    open_.Cancel();  // offers waiting for their user end now: nothing waits on them
  }
  if (srv) srv->Shut();
  // The accept loop ends at once and closes its socket: the port is free.
  if (thread.joinable()) thread.join();
  std::lock_guard lock(mu_);
  if (srv) shut_.push_back(srv);
}

void Server::Settle() {
  std::lock_guard once(settleMu_);
  std::vector<std::shared_ptr<httpd::Server>> srv;
  {
    std::lock_guard lock(mu_);
    srv.swap(shut_);
  }
  for (auto& s : srv) s->Stop();
}

void Server::Close() {
  Shut();
  Settle();
}

// ---- the client side ----

Result<Hello> SayHello(const Context& ctx, const std::string& addr) {
  if (!localHost(addr))
    return Fail(T("只能发给同一局域网里的设备", "Only devices on this local network can be sent to"));
  auto got = Call(ctx, URLOf(addr, kHello), limits().hello, 4096);
  if (!got) return Fail(unreachable(got.error().message()));
  if (got->status != 200) return Fail(unreachable(Sprintf("HTTP %d", got->status)));
  auto j = ParseJson(got->body);
  std::optional<Device> d = j ? CleanDevice(*j) : std::nullopt;
  if (!d) return Fail(unreachable("not a Zorel"));
  Hello h;
  h.offerKey = UnB64url(GetString(*j, "offerKey")).value_or("");
  std::string msg(kHelloTag);
  msg += h.offerKey;
  if (h.offerKey.size() != 32 || !Verify(d->Key, msg, UnB64url(GetString(*j, "sig")).value_or("")))
    return Fail(unreachable("not a Zorel"));
  d->Addr = addr;
  h.device = *d;
  return h;
}

std::optional<SealedOffer> SealOffer(const Hello& to, const std::string& bundle, const std::string& oneTimeKey,
                                     Device self, const Identity& identity) {
  Ephemeral mine = Ephemeral::Make();
  auto shared = mine.Agree(to.offerKey);
  if (!shared) return std::nullopt;
  OfferKeys keys = DeriveKeys(*shared, oneTimeKey, to.offerKey, mine.publicKey());
  self.Key = identity.publicKey();
  self.ID = identity.id();
  SealedOffer out;
  out.code = keys.code;
  out.body = Seal(keys.key, bundle, OfferAAD(to.offerKey, mine.publicKey(), self.Key));
  Json offer = Json::object();
  offer["to"] = B64url(to.offerKey);
  offer["eph"] = B64url(mine.publicKey());
  offer["sig"] = B64url(identity.Sign(OfferMessage(to.offerKey, mine.publicKey(), self.Key, out.body)));
  out.from = B64url(DumpJson(DeviceJSON(self), -1));
  out.offer = B64url(DumpJson(offer, -1));
  return out;
}

std::pair<Answer, Status> Send(const Context& ctx, const SendArgs& a) {
  if (!localHost(a.addr))
    return {"", Fail(T("只能发给同一局域网里的设备", "Only devices on this local network can be sent to"))};
  if (!a.identity) return {"", Fail("nearby: no identity")};
  std::string oneTime;
  if (!a.oneTimeKey.empty()) {
    auto k = UnB64url(a.oneTimeKey);
    if (!k || k->size() != 32) return {"", Fail("nearby: the link's key is malformed")};
    oneTime = *k;
  }
  auto hello = SayHello(ctx, a.addr);
  if (!hello) return {"", Fail(hello.error())};
  auto sealed = SealOffer(*hello, a.bundle, oneTime, a.self, *a.identity);
  if (!sealed) return {"", Fail(unreachable("not a Zorel"))};
  if (a.onCode) a.onCode(sealed->code);
  std::vector<std::string> headers = {"X-Zorel-From: " + sealed->from, "X-Zorel-Offer: " + sealed->offer,
                                      "Content-Type: application/octet-stream"};
  auto got = Call(ctx, URLOf(a.addr, std::string(kOffer) + "?via=" + a.via), limits().send, 65536, headers, &sealed->body);
  if (!got) {
    if (got.error().Is(Error::kKindCanceled)) return {"", Fail(got.error())};
    return {"", Fail(unreachable(got.error().message()))};
  }
  if (got->status / 100 == 3) return {"", Fail(unreachable(Sprintf("HTTP %d", got->status)))};
  auto j = ParseJson(got->body);
  std::string answer = j && j->is_object() ? GetString(*j, "answer") : "";
  if (answer.empty()) return {"", Fail(unreachable(Sprintf("HTTP %d", got->status)))};
  std::string err = GetString(*j, "error").substr(0, 300);
  if (answer == "failed")
    return {answer, Fail(Sprintf(T("对方导入失败：%s", "The import failed there: %s"), ToValidUTF8(err)))};
  if (answer == "reject" && got->status == 429)
    return {answer, Fail(T("对方刚拒绝过，一分钟后再发", "They just turned one down; send again in a minute"))};
  if (answer == "closed")
    return {answer, Fail(T("对方在回答前停止了接收（它那边换了端口，或者 Zorel 退出了），请再发一次",
                           "They stopped listening before answering (their port changed, or Zorel stopped "
                           "there); send it again"))};
  static const std::set<std::string> known = {"merge", "overwrite", "reject", "expired", "busy"};
  if (!known.contains(answer)) return {"", Fail(unreachable(Sprintf("HTTP %d", got->status)))};
  return {answer, Ok()};
}

}  // namespace zorel::nearby
