// Receiving from a phone: a small HTTP server the TV starts on its LAN address for one opening
// of its receive panel, so that a phone on the same network can send what is awkward to type
// with a remote control. The phone opens http://<address>:<port>/<token> (shown as a QR code)
// and gets a self-contained page: in link mode a form for one or more links, which become a
// provider; in settings mode a settings panel whose forms are applied one at a time.
//
// A receiver serves once and stops for good: after a link was added, when the TV stops it,
// when its lifetime runs out, or after too many requests for wrong addresses. It only ever
// answers the first device on the LAN that opened its address.
//
// This library belongs to the TV program alone: the desktop program carries none of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

namespace zorel::httpd {
class Server;
}

namespace zorel::app {
class App;
}

namespace zorel::provider {
class HttpClient;
}

namespace zorel::tvrecv {

using Clock = std::chrono::system_clock;

// Why a receiver stopped; the first reason recorded wins.
enum recvEnd : int {
  recvNone = 0,
  recvAdded = 1,          // link mode: the link was added
  recvStopped = 2,        // stopped by the TV
  recvTimedOut = 3,       // the lifetime ran out
  recvTooManyMisses = 4,  // too many requests for wrong addresses
};

struct recvFlash {
  std::string msg;
  bool bad = false;
};

// A posted form: each field's values in the order they came.
using FormValues = std::map<std::string, std::vector<std::string>>;

// The settings panel a receiver serves in settings mode.
class recvPanel {
 public:
  virtual ~recvPanel() = default;
  // The panel's HTML after the page's heading and note; at names the part of the panel the
  // last form came from (empty before any). The panel escapes what it writes.
  virtual std::string body(const std::string& at) = 0;
  // Applies one form: the message to show, and whether it is a failure. Never called twice at
  // once for one receiver, never under the receiver's lock.
  virtual std::pair<std::string, bool> submit(const FormValues& form) = 0;
  virtual std::string title() = 0;
};

struct recvState {
  std::string url;
  bool running = false;
  bool adding = false;
  recvEnd end = recvNone;
  std::string lastErr, lastMsg;
  Clock::time_point stopsAt{};
  std::string peer;  // the device the receiver answers, once one opened it
};

// ---- the LAN address ----

struct IfAddr {
  std::string iface;
  bool up = true;
  std::string addr;  // numeric, IPv4 or IPv6
  int prefix = 0;
};
// The LAN IPv4 address to serve on (empty when there is none) among the machine's addresses
// in the system's order: interfaces that are up and not of tunnels, containers or loopback;
// a private address before any other.
std::string pickLAN(const std::vector<IfAddr>& addrs);
// The machine's addresses (the lookup tests replace).
std::function<std::vector<IfAddr>()>& lanLookup();
std::string lanIPv4();

// ---- what a phone may send ----

// Checks and normalises a received link text: 1 to 500 links (a scheme, "://" and more), one
// a line.
std::optional<std::string> cleanLink(const std::string& text);
// A resolver of host names (the lookup tests replace): the addresses a name has here.
std::function<std::vector<std::string>(const std::string& host)>& hostLookup();
// Whether the device may be made to fetch from host: a name or address that is not, and does
// not resolve here to, a loopback, link-local, unspecified or multicast address.
bool fetchableHost(const std::string& host);
// The same for every http and https link, node server and address an import link carries in
// a clean link text; the first refused host, if any.
std::optional<std::string> refusedFetch(const std::string& cleanText);

// The addresses a fetch for the phone may connect to for host:port: those it resolves to here,
// none of them refused by fetchableHost; an error when there are none. Loopback is let through
// only for the ports tests put in fetchLoopbackPorts.
Result<std::vector<std::string>> pinFetch(const std::string& host, int port);
std::vector<int>& fetchLoopbackPorts();
// A client whose every request is pinned through pinFetch (on each redirect again).
std::shared_ptr<provider::HttpClient> guardedClient(std::shared_ptr<provider::HttpClient> inner);

// What a phone set going (an addition, a rule set's download) runs under this context; quitting
// ends it (linkReceiver::stopAll), so no such work holds the quit up.
Context recvWork();
// The link action of link mode: adds the text as a provider through the controller (at most
// 120 s), its downloads guarded.
Status recvAddLink(app::App& a, const std::string& link);

// 8 characters from a 31-letter alphabet (no i, l, o, 0, 1), from the system's random source.
std::string recvToken();

// ---- the receiver ----

class linkReceiver : public std::enable_shared_from_this<linkReceiver> {
 public:
  using OnLink = std::function<Status(const std::string& link)>;
  // Link mode (onLink) or settings mode (panel); lifetime is the time without use after
  // which it stops (renewed by every use in settings mode).
  static std::shared_ptr<linkReceiver> make(OnLink onLink, std::shared_ptr<recvPanel> panel,
                                            std::chrono::milliseconds lifetime);
  ~linkReceiver();

  // Called after each change a view shows, from any thread: it must only post to the window.
  std::function<void()> changed;

  // Starts serving on address (port chosen by the system); the address to show.
  Result<std::string> start(const std::string& address);
  // Stops serving; safe at any time and more than once.
  void stop(recvEnd why);
  recvState state();

  int64_t maxBody() const { return maxBody_; }
  int maxMisses() const { return maxMisses_; }
  const std::string& token() const { return token_; }

  // Every live receiver stops and the work a phone set going is cancelled (quitting); waits
  // a bounded time for their threads.
  static void stopAll();

 private:
  linkReceiver() = default;
  // Answers a request before its body is read; *handled false lets a POST on to servePost.
  void serveOrPass(const httplib::Request& req, httplib::Response& res, bool* handled);
  void servePost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  void post(const httplib::Request& req, httplib::Response& res, const std::string& body, bool tooLong);
  void postForm(const httplib::Request& req, httplib::Response& res, const std::string& body, bool tooLong);
  bool peerOK(const httplib::Request& req, httplib::Response& res);
  void miss(httplib::Response& res, bool count);
  void arm();  // with mu_ held
  void expire();
  void timerLoop();
  void back(httplib::Response& res, const std::string& at);
  struct Page {
    std::string heading, note;
    bool bad = false;
    bool noForm = false;
    std::string fill, extra;
  };
  void answer(httplib::Response& res, int status, const Page& p);
  std::string page(const Page& p) const;
  void tell();

  OnLink onLink_;
  std::shared_ptr<recvPanel> panel_;
  std::chrono::milliseconds lifetime_{0};
  int64_t maxBody_ = 16384;
  int maxMisses_ = 20;
  std::string token_;

  std::mutex mu_;
  std::shared_ptr<httpd::Server> srv_;
  std::thread serving_;
  std::string url_;
  bool adding_ = false;
  bool expired_ = false;
  int misses_ = 0;
  recvEnd end_ = recvNone;
  bool started_ = false;
  std::string lastErr_, lastMsg_;
  Clock::time_point stopsAt_{};
  std::optional<recvFlash> flash_;
  std::string at_;
  std::string peer_;
  // The lifetime timer: one thread waiting for stopsAt_ (fired_ once it called expire).
  bool fired_ = false;
  std::condition_variable timerCv_;
  std::thread timer_;
  bool timerQuit_ = false;
};

}  // namespace zorel::tvrecv
