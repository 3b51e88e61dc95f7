// Nearby sharing for the window process: the exchange server on the LAN, the
// announcement over multicast DNS, this device's identity and name, searching, sending this
// device's configuration to another one, putting an incoming offer to the user and importing
// it when accepted, and what the nearby screens show (the network, this device's send link).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"
#include "nearby/dnssd/mdns.h"
#include "nearby/exchange.h"

namespace zorel::app {

class App;

// An incoming offer waiting for its user. The nearby screen shows who sends (the name it
// gave, its proven id and the address it came from), the summary and the code, and answers
// once: "merge" or "overwrite" to accept, "reject" to decline.
struct NearbyAsk {
  nearby::Device from;
  std::string via;   // "qr": sealed with this device's link key; "list": compare the code
  nearby::Summary sum;
  std::string code;  // the six digits the sender's screen shows
  std::string mode = "compatible";

  // The first answer counts; later ones are ignored. False when it came too late.
  bool answer(const std::string& a);
  // Whether the screen has answered it (in time or too late): a screen lets go of the ask it
  // answers, so an unanswered ask is still the one on screen.
  bool answered();
  // Set when the sender went away or the time ran out (the screen drops the ask).
  bool withdrawn();

  // The receiving side's wait; none when ctx ended first.
  std::optional<std::string> wait(const Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> reply_;
  bool answered_ = false;
  bool withdrawn_ = false;
};

// 7901 unless the settings listen there themselves; then 0 (any free port).
int nearbyStartPort(const settings::Settings& s);
// Whether an interface name looks like Wi-Fi.
bool wifiInterface(const std::string& name);
// The name a device goes by when the user gave none: the host name without ".local", then
// without ".lan"; "Zorel" when nothing is left.
std::string defaultNameOf(const std::string& hostname);
// A name cut to at most max bytes, never inside a character.
std::string cutName(const std::string& name, size_t max);
// "192.168.1.x" for 192.168.1.23.
std::string rangeOf(uint32_t ip);

class NearbyService : public Nearby {
 public:
  explicit NearbyService(App& a);
  ~NearbyService() override;

  void start() override;
  bool yield(int port) override;
  void stop() override;

  void startOn(int port);
  void announce(bool force);
  int port();
  std::string id();
  nearby::Device self();
  Status setName(const std::string& name);
  std::vector<nearby::Device> browse(const Context& ctx, Duration d);
  Result<std::string> bundle();
  // Sends this device's configuration; key is the link's one-time key (empty from the list);
  // onCode is told the code to show while the other side decides.
  std::pair<nearby::Answer, Status> send(const Context& ctx, const std::string& addr, const std::string& via,
                                         const std::string& key, std::function<void(const std::string&)> onCode = {});
  std::pair<nearby::Answer, Status> receive(const Context& ctx, const nearby::Offer& o);
  std::string link();
  std::optional<uint32_t> primaryLAN();
  // (Wi-Fi name, address range); both empty without a LAN address.
  std::pair<std::string, std::string> network();
  std::string wifiName();

  // Replaced by tests: the interfaces of the announcement and of primaryLAN (the server
  // listens on every address whatever they are).
  std::function<std::vector<nearby::dnssd::Iface>()> interfaces = nearby::dnssd::Interfaces;
  Duration announceEvery = std::chrono::seconds(20);
  // How long an offer waits for this user's answer; 0: the exchange's 120 s. Tests shorten it.
  Duration answerWithin{};

 private:
  std::shared_ptr<const nearby::Identity> identity();
  std::string defaultName();
  void announcer(Context ctx);

  App& a_;
  // The server, the announcer, the last announcement. Never held while waiting for a request
  // of the server: an accepted offer's import waits for the settings lock, under which a
  // settings change moves the server off a port it takes.
  std::mutex mu_;
  std::shared_ptr<nearby::Server> server_;
  Context stop_ = Context::WithCancel(Context::Background());
  std::thread announcer_;
  std::string last_;
  nearby::dnssd::Advertiser adv_;

  std::mutex idMu_;
  std::shared_ptr<const nearby::Identity> identity_;
  std::once_flag nameOnce_;
  std::string defaultName_;

  std::mutex wifiMu_;
  SteadyTime wifiAt_{};
  std::string wifi_;
};

// The nearby service of the controller (none in daemon mode or before start).
NearbyService* nearbyOf(App& a);

}  // namespace zorel::app
