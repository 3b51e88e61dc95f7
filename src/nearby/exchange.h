// The nearby exchange: a small HTTP server that a running instance offers on the LAN while
// nearby sharing runs (one listener on its port for every address, LAN callers only) ("GET /nearby/v1/hello" says who is there, "POST
// /nearby/v1/offer" offers a configuration), the client calls that use it, the memory of recent
// refusals and the summary of an offered configuration. Offers travel sealed (nearby/seal.h).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/bundle.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "nearby/seal.h"
#include "provider/store.h"

namespace httplib {
class Server;
}
namespace zorel::httpd {
class Server;
}

namespace zorel::nearby {

inline constexpr size_t kMaxOffer = 64u << 20;  // the sealed body of an offer
inline constexpr size_t kMaxName = 200;         // bytes of a device's name
inline constexpr size_t kMaxHeader = 4096;      // bytes of each of the offer's headers

struct Device {
  std::string ID;       // 16 lower-case hex digits: the id of Key
  std::string Name;
  std::string Kind;     // "linux", "tv", "ios", "mac", "android", "windows"
  std::string Version;
  std::string Addr;     // where it was reached (ip:port); set by whoever learns it
  std::string Key;      // the identity's public key (32 raw bytes)
};

// Device records from the network: the id must be the key's, the name 1-200 bytes of UTF-8
// without control characters, the kind one of the known words, the version short and plain.
std::optional<Device> CleanDevice(const Json& j);
Json DeviceJSON(const Device& d);  // without "addr"

// "merge", "overwrite", "reject", "busy", "expired", "failed", and "closed": the receiver
// stopped listening before its user answered (its server moved to another port, or it quit).
using Answer = std::string;

struct Offer {
  Device From;  // its ID proven by its signature, Addr the IP it connected from (IPv4 as such)
  std::string Via;  // "qr" (sealed with this device's one-time key) or "list"
  std::string Code;  // the six-digit code the sender's screen shows
  std::string Bundle;  // the plain bundle
  backup::Bundle Decoded;
  // Ends when the server shuts (it moved to another port, or it stopped): an offer it ended
  // was not withdrawn by its sender.
  Context Open;
};

using Receiver = std::function<std::pair<Answer, Status>(const Context&, const Offer&)>;

struct Summary {
  std::vector<std::string> Providers;
  int New = 0;
  int Gone = 0;
  int Rules = 0;
  int RuleSets = 0;
};
Result<Summary> Summarize(const std::vector<provider::Provider>& local, const backup::Bundle& offered);

// One exchange server.
class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::function<Device()> Self;  // this device's record (its Key and ID are the identity's)
  Receiver Receive;
  Duration Timeout{};  // how long an offer waits for its answer; 0: 120 s
  std::shared_ptr<const Identity> identity;

  // Listens on port (else on a free one) on every address of the host: one IPv6 socket that
  // takes IPv4 peers too, or an IPv4 one on a machine without IPv6. The port in use; the
  // error of the free port's listening when neither works (the server stays stopped). A shut
  // server starts again.
  Result<int> Start(int port);
  int Port();
  // Ends listening at once (the ports are free when it returns) and every offer still waiting
  // for its user, and serves no new request. Requests in flight go on to their answer (an
  // accepted offer being imported, which may wait for the settings): Settle or Close waits
  // for them. Safe to call with locks held that such an import takes.
  void Shut();
  // Waits for the requests of everything shut so far; never to be called with a lock held
  // that an import takes.
  void Settle();
  // Shut and Settle.
  void Close();
  // The send link's one-time key (base64url): a new one after every offer that opened with it.
  std::string OneTimeKey();

  // How many senders' windows are kept at once; the oldest goes first.
  static constexpr size_t kMaxWindows = 256;

 private:
  // The offer key a hello shows one sender address; an offer from that address sealed for it
  // uses it up, and its next hello shows a new one. Each address has its own, so no host
  // spends another's.
  struct Window {
    Ephemeral eph = Ephemeral::Make();
    SteadyTime made = std::chrono::steady_clock::now();
  };
  // ip's window, made when it has none (mu_ held).
  Window& windowOf(const std::string& ip);
  void Routes(httplib::Server& s);
  bool declinedLately(const std::string& ip);
  void decline(const std::string& ip);

  std::atomic<bool> busy_{false};
  std::mutex mu_;
  std::shared_ptr<httpd::Server> srv_;
  std::thread thread_;  // its accept loop
  std::vector<std::shared_ptr<httpd::Server>> shut_;  // shut, their requests not waited for yet
  std::mutex settleMu_;  // one Settle at a time, so that Close returns only when all are done
  int port_ = 0;
  std::map<std::string, SteadyTime> declined_;
  std::map<std::string, Window> windows_;  // by sender address
  std::string oneTime_ = RandomBytes(32);
  Context open_ = Context::WithCancel(Context::Background());  // ends when the server closes
};

// Records a decline of ip at now in the table of declines: entries as old as keep or older
// go, and a table holding `most` senders forgets its oldest one first.
void RememberDecline(std::map<std::string, SteadyTime>& declined, const std::string& ip, SteadyTime now,
                     Duration keep, size_t most = 1024);

// The peer at addr (ip:port, on the LAN), checked: its id is its key's and it signed the
// offer key it shows.
struct Hello {
  Device device;
  std::string offerKey;  // the X25519 key of its current window
};
Result<Hello> SayHello(const Context& ctx, const std::string& addr);

// Offers a plain bundle to addr, sealed. oneTimeKey is the link's key (base64url) or empty;
// onCode is told the six-digit code before the offer leaves (the sender's screen shows it).
struct SendArgs {
  std::string addr;
  std::string bundle;
  std::string via;  // "qr" or "list"
  std::string oneTimeKey;
  Device self;
  std::shared_ptr<const Identity> identity;
  std::function<void(const std::string& code)> onCode;
};
std::pair<Answer, Status> Send(const Context& ctx, const SendArgs& a);

// An offer sealed for the window a hello showed: the two headers, the body and the code.
// oneTimeKey is raw (32 bytes) or empty.
struct SealedOffer {
  std::string from;   // X-Zorel-From
  std::string offer;  // X-Zorel-Offer
  std::string body;
  std::string code;
};
std::optional<SealedOffer> SealOffer(const Hello& to, const std::string& bundle, const std::string& oneTimeKey,
                                     Device self, const Identity& identity);

// "Can't reach that Zorel: %v".
Error unreachable(const std::string& why);

// Time limits, shortened by tests.
struct Limits {
  Duration hello = std::chrono::seconds(4);
  Duration send = std::chrono::seconds(150);
  Duration body = std::chrono::seconds(30);
  Duration declineFor = std::chrono::seconds(60);
  Duration keepIdle = std::chrono::seconds(30);  // how long the client keeps an idle connection
};
Limits& limits();

}  // namespace zorel::nearby
