/*
 * Serves one receive page over HTTP and carries what a phone posts to it into the link action or
 * the settings panel. Starting binds a port and installs two handlers: the first settles whatever
 * needs no body (path, device, method, type, declared length), the second reads a POST's body and
 * hands it to the link or the form branch. State shared by request, timer and caller threads sits
 * under one mutex, which is released before callbacks, panel code or a stop run. A set server
 * pointer means "running"; stopping takes it away once and closes the server on a separate thread.
 * Serving, timer and closing threads are counted, so that quitting can wait for them.
 */
#include "tvrecv/receiver.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/strings.h"
#include "httpd/guard.h"
#include "i18n/i18n.h"
#include "tvrecv/html.h"
#include "nearby/link.h"
#include "provider/text.h"

namespace zorel::tvrecv {

using i18n::T;

namespace {

std::mutex gLiveMu;
// Weak pointers, so that being listed here doesn't keep a receiver alive; make clears out the
// expired ones.
std::vector<std::weak_ptr<linkReceiver>> gLive;
std::atomic<int> gThreads{0};
std::mutex gThreadsMu;
std::condition_variable gThreadsCv;

// The counter is atomic, yet it is lowered under the mutex: otherwise stopAll could test it, find
// it above zero, miss this notification and sleep out its whole wait.
void ThreadDone() {
  std::lock_guard lock(gThreadsMu);
  --gThreads;
  gThreadsCv.notify_all();
}

std::string Esc(std::string_view s) { return HtmlEscape(s); }

// Lower-cased for exact comparison. A missing or unreadable type gives an empty string, which
// matches none of the accepted types and so ends in a 415.
std::string MimeOf(const httplib::Request& req) {
  if (!req.has_header("Content-Type")) return "";
  auto m = provider::ParseMediaType(req.get_header_value("Content-Type"));
  return m ? AsciiLower(m->type) : std::string();
}

// The length the request declares, or -1 when it declares none.
int64_t Declared(const httplib::Request& req) {
  // -1 passes the callers' "greater than the limit" test; an undeclared length is caught by the
  // count servePost keeps while reading.
  if (!req.has_header("Content-Length")) return -1;
  std::string v = req.get_header_value("Content-Length");
  // Eighteen digits stay below INT64_MAX (about 9.2e18), so the sum below can't overflow. Anything
  // longer or not a number counts as the largest length and is refused as too long.
  if (v.empty() || v.size() > 18) return INT64_MAX;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return INT64_MAX;
    n = n * 10 + (c - '0');
  }
  return n;
}

// URL-encoded form values; none when a piece is malformed.
std::optional<FormValues> ParseForm(const std::string& body) {
  FormValues out;
  size_t i = 0;
  // Reaching body.size() is allowed and gives an empty piece, which is skipped. For "a=1&" (size
  // 4) the first piece ends at 3, i becomes 4, the empty piece moves i to 5 and the loop ends.
  while (i <= body.size()) {
    size_t j = body.find('&', i);
    if (j == std::string::npos) j = body.size();
    std::string_view piece(body.data() + i, j - i);
    i = j + 1;
    if (piece.empty()) continue;
    // A piece without "=" is a key with an empty value: substr(0, npos) takes the whole piece.
    size_t eq = piece.find('=');
    auto k = PercentDecode(piece.substr(0, eq), true);
    auto v = PercentDecode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1), true);
    if (!k || !v) return std::nullopt;
    // Repeated fields add up in order: "t=a&t=b" gives t the values a and b.
    out[*k].push_back(*v);
  }
  return out;
}

// The word comes from a posted form and goes into a Location header, so just 1 to 16 letters a to
// z pass; line breaks and other header text can't.
bool AtWord(const std::string& at) {
  if (at.empty() || at.size() > 16) return false;
  for (char c : at)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// A missing field and an empty one look the same to the caller.
std::string First(const FormValues& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() || it->second.empty() ? std::string() : it->second.front();
}

// An error to show on the phone: its first line, cut short, so that nothing a download
// brought rides along.
std::string Shown(std::string_view err) {
  std::string s(err.substr(0, err.find('\n')));
  if (s.size() > 200) s = s.substr(0, 200) + "…";
  return s;
}

// Inline, because the Content-Security-Policy set in serveOrPass lets no stylesheet be loaded. The
// dark block has to stay last: its selectors weigh the same as the ones they override, so the
// later rule wins.
constexpr const char* kStyle =
    "body{font:16px/1.45 system-ui,-apple-system,sans-serif;margin:0;padding:24px 16px;background:#f6f4ef;color:#1d1c1a}"
    "main{max-width:480px;margin:0 auto}h1{font-size:22px;margin:0 0 6px}"
    "label{display:block;margin:16px 0 6px;color:#5d5a55}"
    "textarea,input,select{box-sizing:border-box;width:100%;font:15px/1.4 ui-monospace,monospace;padding:10px;"
    "border:1px solid #ccc8bf;border-radius:10px;background:#fff;color:inherit}"
    "select,input[type=text],input[type=password],input[type=number]{font-family:inherit;min-height:44px}"
    "button{margin-top:12px;width:100%;padding:13px;font:inherit;font-weight:600;border:0;border-radius:10px;"
    "background:#1d1c1a;color:#fff}.ok{color:#22703a}.bad{color:#b3261e}"
    "details{border-top:1px solid #dcd8cf;padding:4px 0 14px}details:last-of-type{border-bottom:1px solid #dcd8cf}"
    "summary{cursor:pointer;padding:12px 0;font-weight:600;font-size:18px}"
    "h2{font-size:15px;margin:18px 0 0;color:#5d5a55}.sub,small{display:block;color:#7a766e;font-size:13px;margin-top:4px}"
    "label.check{display:flex;gap:10px;align-items:center;color:inherit}label.check input{width:22px;height:22px;flex:none}"
    ".row{display:flex;gap:8px;align-items:flex-end}.row>*{flex:1}.row button{flex:none;padding:12px 16px}"
    ".note{white-space:pre-wrap;position:sticky;top:0;padding:10px 12px;border-radius:10px;background:#ebe7de;margin:8px 0}"
    "@media(prefers-color-scheme:dark){body{background:#161513;color:#eceae4}label{color:#aaa69d}"
    "textarea,input,select{background:#22211e;border-color:#3a3833}button{background:#eceae4;color:#161513}"
    ".ok{color:#7fd197}.bad{color:#ff8a80}details,details:last-of-type{border-color:#3a3833}h2{color:#aaa69d}"
    ".sub,small{color:#8d897f}label.check{color:inherit}.note{background:#26241f}}";

}  // namespace

// Receivers exist just as shared pointers, since start takes weak and shared pointers to itself.
// The constructor is private, hence new instead of make_shared. A panel's forms may hold 256 KiB,
// a link text 16 KiB.
std::shared_ptr<linkReceiver> linkReceiver::make(OnLink onLink, std::shared_ptr<recvPanel> panel,
                                                 std::chrono::milliseconds lifetime) {
  std::shared_ptr<linkReceiver> r(new linkReceiver());
  r->onLink_ = std::move(onLink);
  r->panel_ = std::move(panel);
  r->lifetime_ = lifetime;
  r->maxBody_ = r->panel_ ? 262144 : 16384;
  r->token_ = recvToken();
  std::lock_guard lock(gLiveMu);
  std::erase_if(gLive, [](const std::weak_ptr<linkReceiver>& w) { return w.expired(); });
  gLive.push_back(r);
  return r;
}

// No joinable thread can be left here, which would terminate the process: the timer thread owns
// the receiver until a stop, and that stop moves serving_ out.
linkReceiver::~linkReceiver() = default;

// Call it without mu_ held: a listener that asks for state() would otherwise lock the same mutex
// twice.
void linkReceiver::tell() {
  if (changed) changed();
}

Result<std::string> linkReceiver::start(const std::string& address) {
  // The lock is held through the whole start (binding a local port is quick): a stop that
  // comes meanwhile (stopAll at a quit, on another thread) waits for it and then stops what it
  // started, lifetime timer and all, instead of finding no server yet and leaving one behind
  // that serves with its timer already told to quit.
  std::unique_lock lock(mu_);
  if (started_) return Fail("a receiver starts once");
  // Set before binding, so a start that fails uses the receiver up as well.
  started_ = true;
  // The guard's body ceiling comes to 98304 bytes in link mode (16384 * 2 + 65536) and 589824 in
  // settings mode. A body between our limit and that still reaches our own 413 page.
  httpd::Limits l;
  l.maxHead = 16 * 1024;
  // The guard only keeps absurd bodies out; the limit a phone sees is ours, read below.
  l.maxBody = size_t(maxBody_) * 2 + 65536;
  l.head = std::chrono::seconds(10);
  l.idle = std::chrono::seconds(20);
  l.body = std::chrono::seconds(30);
  l.workers = 4;
  l.connections = 32;
  auto srv = std::make_shared<httpd::Server>(l);
  // The receiver owns the server and the server owns these handlers; a strong pointer in them
  // would be a cycle that keeps both alive.
  std::weak_ptr<linkReceiver> weak = weak_from_this();
  srv->set_pre_routing_handler([weak](const httplib::Request& req, httplib::Response& res) {
    auto self = weak.lock();
    if (!self) return httplib::Server::HandlerResponse::Handled;
    bool handled = true;
    self->serveOrPass(req, res, &handled);
    // Handled means the response is complete. Unhandled sends the request on to the POST route
    // below, the one route there is.
    return handled ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  srv->Post("/" + token_, [weak](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    if (auto self = weak.lock()) self->servePost(req, res, reader);
  });
  // Cleared so that an error left by an earlier call isn't reported as the reason; zero afterwards
  // selects the fallback text.
  errno = 0;
  int port = srv->bind_to_any_port(address);
  if (port <= 0) {
    // The system's own reason, as it refused the address (an address this device doesn't
    // hold any more, one that doesn't parse).
    int e = errno;
    return Fail(Error(Sprintf("listen tcp %s: %s", nearby::HostPort(address, 0), e ? std::strerror(e) : "no such address"), e));
  }
  // A colon marks an IPv6 address, which needs brackets in a URL to keep its colons apart from the
  // port's.
  std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  std::string url = "http://" + host + ":" + std::to_string(port) + "/" + token_;
  auto self = shared_from_this();
  srv_ = srv;
  url_ = url;
  // Must come before the timer thread can look: with stopsAt_ still at its initial value, the
  // timer would fire at once.
  arm();
  // Counted before the thread exists, so stopAll can't read zero while one is just being started.
  ++gThreads;
  serving_ = std::thread([srv] {
    srv->listen_after_bind();
    ThreadDone();
  });
  ++gThreads;
  // The strong pointer keeps a started receiver alive until stop sets timerQuit_, even if its
  // owner lets go of it.
  std::thread([self] {
    self->timerLoop();
    ThreadDone();
  }).detach();
  lock.unlock();
  tell();
  return url;
}

// Sleeps until stopsAt_, and after each wake tests everything again, so a moved deadline or a
// spurious wake does no harm. fired_ is set before expire runs: when an addition holds the stop
// back, the deadline stays in the past and the loop would otherwise spin. The lock is dropped
// because expire takes it itself.
void linkReceiver::timerLoop() {
  std::unique_lock lock(mu_);
  while (!timerQuit_) {
    if (!fired_ && Clock::now() >= stopsAt_) {
      fired_ = true;
      lock.unlock();
      expire();
      lock.lock();
      continue;
    }
    if (fired_) timerCv_.wait(lock);
    else timerCv_.wait_until(lock, stopsAt_);
  }
}

// Counts the whole lifetime from now: with 10 minutes, a use at minute 4 moves the end from 10 to
// 14. The notification makes the timer thread pick up the new time.
void linkReceiver::arm() {
  stopsAt_ = Clock::now() + lifetime_;
  fired_ = false;
  timerCv_.notify_all();
}

void linkReceiver::expire() {
  {
    std::lock_guard lock(mu_);
    if (!srv_) return;
    // An addition under way isn't cut off. The request that runs it finds expired_ set when it is
    // done and stops the receiver after preparing its answer.
    if (adding_) {
      expired_ = true;
      return;
    }
  }
  stop(recvTimedOut);
}

// Whoever moves srv_ out under the lock does the closing; later calls find it empty and return.
// That also makes the first reason stay.
void linkReceiver::stop(recvEnd why) {
  std::shared_ptr<httpd::Server> s;
  std::thread serving;
  {
    std::lock_guard lock(mu_);
    timerQuit_ = true;
    timerCv_.notify_all();
    s = std::move(srv_);
    srv_.reset();
    serving = std::move(serving_);
    if (s) {
      if (end_ == recvNone) end_ = why;
    } else if (!started_ && end_ == recvNone) {
      // Stopped before it was started: marking it started makes a later start fail instead of
      // serving after the stop.
      started_ = true;
      end_ = why;
    }
  }
  if (!s) return;
  tell();
  // Closing waits for the requests in flight, this one's among them when a request stops
  // the receiver: it runs on a thread of its own.
  ++gThreads;
  std::thread([s, serving = std::move(serving)]() mutable {
    // Stop has to come before join, which waits for listen_after_bind to return.
    s->Stop();
    if (serving.joinable()) serving.join();
    ThreadDone();
  }).detach();
}

// Copied under one lock, so the values belong to the same moment. The address stays filled in
// after a stop; running tells whether it is served.
recvState linkReceiver::state() {
  std::lock_guard lock(mu_);
  recvState st;
  st.url = url_;
  st.running = srv_ != nullptr;
  st.adding = adding_;
  st.end = end_;
  st.lastErr = lastErr_;
  st.lastMsg = lastMsg_;
  st.stopsAt = stopsAt_;
  st.peer = peer_;
  return st;
}

void cancelRecvWork();

void linkReceiver::stopAll() {
  // An addition in flight ends with its context, so its request lets the server close.
  cancelRecvWork();
  // Strong pointers are collected first and the list's lock released: stop calls the listener,
  // which might make another receiver and need that lock.
  std::vector<std::shared_ptr<linkReceiver>> live;
  {
    std::lock_guard lock(gLiveMu);
    for (auto& w : gLive)
      if (auto r = w.lock()) live.push_back(r);
  }
  for (auto& r : live) r->stop(recvStopped);
  std::unique_lock lock(gThreadsMu);
  // The result is ignored: after three seconds quitting goes on, finished threads or not.
  gThreadsCv.wait_for(lock, std::chrono::seconds(3), [] { return gThreads.load() == 0; });
}

// ---- answers ----

std::string linkReceiver::page(const Page& p) const {
  std::string h = p.heading.empty() ? std::string(T("发送到 Zorel", "Send to Zorel")) : p.heading;
  std::string out;
  // Heading, note and fill are escaped below, but extra goes in as it is, so it must already be
  // finished HTML.
  out.reserve(4096 + p.extra.size());
  out += "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Zorel</title><style>";
  out += kStyle;
  out += "</style></head><body><main><h1>" + Esc(h) + "</h1>";
  if (!p.note.empty())
    out += "<p class=\"note " + std::string(p.bad ? "bad" : "ok") + "\" role=\"status\">" + Esc(p.note) + "</p>";
  if (!p.noForm) {
    // With no action attribute the form posts to the page's own address, token included.
    out += "<form method=\"post\"><label for=\"l\">" + Esc(T("订阅链接或节点链接", "Subscription or node link")) +
           "</label><textarea id=\"l\" name=\"link\" rows=\"5\" maxlength=\"" + std::to_string(maxBody_) +
           "\" required autofocus autocapitalize=\"off\" autocomplete=\"off\" spellcheck=\"false\" "
           "placeholder=\"https://…  vmess://…\">" +
           Esc(p.fill) + "</textarea><button type=\"submit\">" + Esc(T("发送到这台设备", "Send to this device")) +
           "</button></form>";
  }
  out += p.extra;
  out += "</main></body></html>";
  return out;
}

void linkReceiver::answer(httplib::Response& res, int status, const Page& p) {
  res.status = status;
  res.set_content(page(p), "text/html; charset=utf-8");
}

// A 303 makes the browser fetch the page with GET, so reloading it doesn't send the form again. A
// part named "rules" adds "#rules"; a word AtWord refuses leads to the plain page.
void linkReceiver::back(httplib::Response& res, const std::string& at) {
  res.status = 303;
  res.set_header("Location", "/" + token_ + (AtWord(at) ? "#" + at : std::string()));
}

void linkReceiver::miss(httplib::Response& res, bool count) {
  answer(res, 404, {"", std::string(T("这个地址已失效，请在设备上重新打开。", "This address no longer works. Open it again on the device.")),
                    true, true, "", ""});
  if (!count) return;
  bool full = false;
  {
    std::lock_guard lock(mu_);
    // With a limit of 20, the twentieth counted miss stops the receiver. The stop waits until the
    // lock is released, since it takes mu_ too.
    full = ++misses_ >= maxMisses_;
  }
  if (full) stop(recvTooManyMisses);
}

// Testing and claiming peer_ happen under one lock, so two devices arriving together can't both
// become the first. An address outside the network is turned away before it could claim the place.
bool linkReceiver::peerOK(const httplib::Request& req, httplib::Response& res) {
  // Only devices of this LAN, and only the first one that opened the address.
  if (!nearby::Local(req.remote_addr)) {
    answer(res, 403, {"", std::string(T("只接受同一局域网里的设备", "Only a device on this network can send here")), true,
                      true, "", ""});
    return false;
  }
  bool other = false;
  {
    std::lock_guard lock(mu_);
    if (peer_.empty()) peer_ = req.remote_addr;
    else other = peer_ != req.remote_addr;
  }
  if (!other) return true;
  // Another device is told what a wrong address is told, and counts as one.
  miss(res, true);
  return false;
}

void linkReceiver::serveOrPass(const httplib::Request& req, httplib::Response& res, bool* handled) {
  *handled = true;
  // Set before any check, so refusals carry these headers too.
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");
  // The path is checked before the device, so a wrong address never claims the receiver. Browsers
  // ask for the favicon on their own, which is why it doesn't count as a miss.
  if (req.path != "/" + token_) {
    miss(res, req.path != "/favicon.ico");
    return;
  }
  bool changedPeer = false;
  {
    std::lock_guard lock(mu_);
    // Read before peerOK fills peer_ in. Two first requests at once may both see it empty, which
    // costs one extra tell.
    changedPeer = peer_.empty();
  }
  if (!peerOK(req, res)) return;
  if (changedPeer) tell();
  const std::string& m = req.method;
  std::string busyNote = std::string(T("这里只收订阅链接或节点链接", "This only takes a subscription or node link"));
  if (panel_) {
    {
      std::lock_guard lock(mu_);
      // Any use of the panel renews the lifetime, except while a form is being applied; postForm
      // renews it when that ends, unless the time ran out meanwhile.
      if (srv_ && !adding_) arm();
    }
    std::string formsOnly(T("这里只收表单", "This only takes its own forms"));
    if (m == "GET" || m == "HEAD") {
      std::optional<recvFlash> flash;
      std::string at;
      {
        std::lock_guard lock(mu_);
        // Swapping takes the note out, so it is shown once and gone on a reload; at_ stays.
        flash.swap(flash_);
        at = at_;
      }
      Page p{panel_->title(), flash ? flash->msg : "", flash && flash->bad, true, "", panel_->body(at)};
      answer(res, 200, p);
      return;
    }
    if (m == "POST") {
      if (MimeOf(req) != "application/x-www-form-urlencoded") {
        answer(res, 415, {panel_->title(), formsOnly, true, true, "", ""});
        return;
      }
      if (Declared(req) > maxBody_) {
        // The body is left unread, so the connection can't be kept: the leftover bytes would be
        // taken for the next request.
        res.set_header("Connection", "close");
        answer(res, 413, {panel_->title(), std::string(T("内容太长", "Too long")), true, true, "", ""});
        return;
      }
      *handled = false;
      return;
    }
    res.set_header("Allow", "GET, POST");
    answer(res, 405, {panel_->title(), formsOnly, true, true, "", ""});
    return;
  }
  if (m == "GET" || m == "HEAD") {
    answer(res, 200, {});
    return;
  }
  if (m == "POST") {
    int64_t declared = Declared(req);
    std::string mime = MimeOf(req);
    // The type is judged only when the length is acceptable; a body that is both too long and of a
    // wrong type gets the 413 below.
    if (declared <= maxBody_ && mime != "application/x-www-form-urlencoded" && mime != "text/plain") {
      answer(res, 415, {"", busyNote, true, false, "", ""});
      return;
    }
    if (declared > maxBody_) {
      res.set_header("Connection", "close");
      answer(res, 413,
             {"", std::string(T("内容太长，这里只收订阅链接或节点链接", "Too long: this only takes a subscription or node link")),
              true, false, "", ""});
      return;
    }
    *handled = false;
    return;
  }
  res.set_header("Allow", "GET, POST");
  answer(res, 405, {"", busyNote, true, false, "", ""});
}

// Counts the bytes as they arrive, whatever length was declared: exactly maxBody_ bytes pass, one
// more ends the read.
void linkReceiver::servePost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  std::string body;
  bool tooLong = false;
  size_t cap = size_t(maxBody_);
  bool ok = reader([&](const char* data, size_t len) {
    if (body.size() + len > cap) {
      tooLong = true;
      return false;
    }
    body.append(data, len);
    return true;
  });
  // A read that broke off for another reason is refused the same way, so a partial body is never
  // applied.
  if (!ok) tooLong = true;
  if (panel_) postForm(req, res, body, tooLong);
  else post(req, res, body, tooLong);
}

void linkReceiver::post(const httplib::Request& req, httplib::Response& res, const std::string& body, bool tooLong) {
  std::string only(T("这里只收订阅链接或节点链接", "This only takes a subscription or node link"));
  if (tooLong) {
    res.set_header("Connection", "close");
    answer(res, 413,
           {"", std::string(T("内容太长，这里只收订阅链接或节点链接", "Too long: this only takes a subscription or node link")),
            true, false, "", ""});
    return;
  }
  std::string text;
  // Plain text is the link text itself; a form carries it in its "link" field.
  if (MimeOf(req) == "text/plain") {
    text = body;
  } else {
    auto form = ParseForm(body);
    if (!form) {
      answer(res, 400, {"", only, true, false, "", ""});
      return;
    }
    text = First(*form, "link");
  }
  auto clean = cleanLink(text);
  if (!clean) {
    // The rejected text is put back into the form for correcting, but not beyond 2048 bytes.
    answer(res, 400, {"", std::string(T("这不是订阅链接或节点链接", "That isn't a subscription or node link")), true, false,
                      text.size() <= 2048 ? text : "", ""});
    return;
  }
  // The device fetches a subscription and connects to a node for the phone: never to itself
  // or to the services only it can reach.
  if (auto refused = refusedFetch(*clean)) {
    answer(res, 400, {"", Sprintf(T("这台设备不连 %s", "This device won't connect to %s"), *refused), true, false, *clean, ""});
    return;
  }
  bool busy = false;
  {
    std::lock_guard lock(mu_);
    // Testing and setting adding_ under one lock lets a single request through. A receiver that
    // has stopped gives the same answer as a busy one.
    busy = adding_ || !srv_;
    if (!busy) {
      adding_ = true;
      lastErr_.clear();
    }
  }
  if (busy) {
    answer(res, 409, {"", std::string(T("正在添加上一个链接，请稍等", "Still adding the last link. Wait a moment.")), true,
                      false, *clean, ""});
    return;
  }
  {
    tell();
    // Runs without mu_, so state(), the timer and other requests go on meanwhile. With no action
    // set, the link counts as added.
    Status st = onLink_ ? onLink_(*clean) : Status(Ok());
    bool expired = false;
    {
      std::lock_guard lock(mu_);
      adding_ = false;
      // Read in the same locked step that clears adding_: a timer that fired earlier left its mark
      // here, and one that fires later finds adding_ false and stops the receiver itself.
      expired = expired_;
      if (!st) lastErr_ = Shown(st.error().message());
    }
    if (!st) {
      tell();
      // After a failure the receiver goes on serving and the form keeps the link, so the phone can
      // try again.
      answer(res, 422, {"", Sprintf(T("没有添加：%s", "Not added: %s"), Shown(st.error().message())), true, false, *clean, ""});
      if (expired) stop(recvTimedOut);
      return;
    }
    answer(res, 200, {"", std::string(T("已添加到 Zorel，可以关掉这个页面了。", "Added to Zorel. You can close this page.")), false,
                      true, "", ""});
    // The answer is filled in first; closing waits for requests in flight, this one included.
    stop(recvAdded);
  }
}

// An outcome isn't written into this response: it is left in flash_, and the redirect has the
// phone fetch the page that shows it. Bodies that are too long or malformed are answered directly.
void linkReceiver::postForm(const httplib::Request&, httplib::Response& res, const std::string& body, bool tooLong) {
  std::string formsOnly(T("这里只收表单", "This only takes its own forms"));
  if (tooLong) {
    res.set_header("Connection", "close");
    answer(res, 413, {panel_->title(), std::string(T("内容太长", "Too long")), true, true, "", ""});
    return;
  }
  auto form = ParseForm(body);
  if (!form) {
    answer(res, 400, {panel_->title(), formsOnly, true, true, "", ""});
    return;
  }
  std::string at = First(*form, "at");
  {
    std::lock_guard lock(mu_);
    // A second form is dropped, not queued; its sender finds the reason as the note on the next
    // page.
    if (adding_ || !srv_) {
      at_ = at;
      flash_ = recvFlash{std::string(T("上一项还没做完，请稍等再试", "Still doing the last one. Wait a moment and try again.")),
                         true};
      back(res, at);
      return;
    }
    adding_ = true;
  }
  tell();
  auto [msg, bad] = panel_->submit(*form);
  bool expired = false;
  {
    std::lock_guard lock(mu_);
    adding_ = false;
    flash_ = recvFlash{msg, bad};
    at_ = at;
    // The page uses flash_ up, while these two stay for state(). A success clears the previous
    // error.
    lastMsg_ = msg;
    lastErr_ = bad ? msg : std::string();
    expired = expired_;
    // The lifetime starts again from the end of the work, so a slow form doesn't use it up. Once
    // it has expired or been stopped, it isn't revived.
    if (!expired && srv_) arm();
  }
  tell();
  back(res, at);
  if (expired) stop(recvTimedOut);
}

}  // namespace zorel::tvrecv
