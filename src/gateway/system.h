// The operating-system side of gateway mode: IPv4 forwarding (recorded before the mode and
// put back exactly afterwards), the one-time authorisation that lets this user switch it
// without a password, the keep-awake hold, and the LAN facts. `Gateway` is what the controller
// enables and disables; `System` is the backend behind it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace zorel::gateway {

// This computer's place on the LAN.
struct Network {
  std::string IP;
  std::string Iface;
  std::string Router;
  bool WiFi = false;
  bool DHCP = false;
  bool Firewall = false;
};
void PutNetwork(Json& o, const Network& n);  // its keys at the top level of o

using Release = std::function<void()>;
using Step = std::vector<std::string>;

class System {
 public:
  virtual ~System() = default;
  virtual bool AnswersDNS(const std::string& hostPort) = 0;
  virtual Result<bool> Forwarding() = 0;
  // The release, and a test of whether the hold still stands (its process runs).
  virtual Result<std::pair<Release, std::function<bool()>>> KeepAwake() = 0;
  virtual Network GetNetwork() = 0;
  virtual Status Prepare(const std::string& prompt, const std::vector<Step>& steps) = 0;
  virtual bool Ready() = 0;
  virtual Status SetForwarding(bool on) = 0;
};

// Watches a child of ours (held from the orphan reaper): the release ends it and waits up to 5
// s for its end; the test says whether it still runs. The release signals the child only while
// it is not yet reaped, so never a process that was given its pid since. beforeMark runs
// (tests) when the child's end is seen, before the test says it ended.
std::pair<Release, std::function<bool()>> watchChild(int pid, std::function<void()> beforeMark = {});

// The Linux backend. The paths are fields so that tests can point them elsewhere.
class Linux : public System {
 public:
  Linux();
  bool AnswersDNS(const std::string& hostPort) override;
  Result<bool> Forwarding() override;
  Result<std::pair<Release, std::function<bool()>>> KeepAwake() override;
  Network GetNetwork() override;
  Status Prepare(const std::string& prompt, const std::vector<Step>& steps) override;
  bool Ready() override;
  Status SetForwarding(bool on) override;

  int uid = 0;
  std::string forwardPath = "/proc/sys/net/ipv4/ip_forward";
  std::string ruleDir = "/etc/sudoers.d";
  std::string rulePath() const;
  // The steps by which root writes, checks and moves the rule into place.
  std::vector<Step> prepareSteps() const;

 private:
  std::mutex mu_;
  SteadyTime slowAt_{};
  bool firewall_ = false;
};

std::shared_ptr<System> OS();

// The sudoers rule for a user id and the sysctl path.
std::string ruleText(int uid, const std::string& sysctl);
// The first of /usr/sbin, /sbin, /usr/bin, /bin that has the program; else /usr/sbin/<name>.
std::string rootBin(const std::string& name);
// The reading of a failed write to the forwarding switch.
Error forwardWriteError(const Error& e);
Error notReady();
bool firewallOn();
bool TunFirewall();
bool ufwEnabled(std::string_view conf);

class Gateway {
 public:
  Gateway(std::shared_ptr<System> sys, std::string path) : sys_(std::move(sys)), path_(std::move(path)) {}
  ~Gateway();
  Status Enable();
  Status Disable();
  // A keep-awake hold is held and its process still runs.
  bool Awake();
  struct Before {
    bool Forwarding = false;
    std::string Since;
  };
  std::optional<Before> saved() const;
  System& sys() { return *sys_; }

 private:
  std::shared_ptr<System> sys_;
  std::string path_;
  std::mutex mu_;
  Release awake_;
  std::function<bool()> alive_;
};

}  // namespace zorel::gateway
