// The running stand-in: the loaded configuration, selections and test results, the
// controller's REST endpoints, the listeners and the table of connections.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "http.h"
#include "model.h"

namespace standin {

// JSON whose objects keep sorted keys (the core writes its maps so).
using MapJson = nlohmann::json;

// A duration from the environment: whole milliseconds ("250") or a duration ("1.5s");
// none when unset, empty or unreadable.
std::optional<zorel::Duration> EnvDuration(const char* name);

class Listener;

struct Conn {
  std::string id;
  std::string network = "tcp";
  std::string type;
  std::string sourceIP, sourcePort, destinationIP, destinationPort, host, inboundName, inboundIP, inboundPort;
  std::vector<std::string> chains;
  std::string rule, rulePayload;
  zorel::SysTime start;
  std::atomic<int64_t> upload{0}, download{0};
  std::atomic<int> clientFd{-1}, remoteFd{-1};
};

struct Decision {
  std::vector<std::string> chains;  // leaf first
  std::string rule;
  std::string payload;
  bool reject = false;
  std::string dial;  // the address to connect to: the `hosts` entry of the name, else the name
  std::optional<NodeCfg> tailscale;  // the leaf, when it is a Tailscale node
};

struct Sample {
  zorel::SysTime time;
  int64_t delay = 0;
};

struct Stats {
  std::vector<Sample> history;
  std::map<std::string, std::vector<Sample>> extra;
  bool alive = true;
};

class Core {
 public:
  Core(std::string dir, std::vector<std::string> safePaths);
  ~Core();

  // Takes a loaded configuration into use: listeners, TUN, and (first time) the controller.
  void Use(Model m, bool first);
  // Answers one controller request (noted in the STANDIN_TRACE file when that is set).
  void Handle(const Request& req, Response& res);

  // Where a connection to host:port goes; inboundProxy is a listener's fixed target.
  // source: the client's address, which SRC-IP-CIDR rules match.
  Decision Decide(const std::string& host, int port, const std::string& inboundProxy, const std::string& source = {});
  // Whether a client from ip must give credentials, and whether these are valid.
  bool NeedsAuth(const std::string& ip);
  bool Authorized(const std::string& user, const std::string& pass);
  std::shared_ptr<Conn> Track(std::shared_ptr<Conn> c);
  void Untrack(const std::string& id);
  void AddTotals(int64_t up, int64_t down);
  // Brings a Tailscale node up on its first use after a (re)load and says so in the log, as
  // the real core's built-in node does; true when the node is logged in.
  bool TailscaleUp(const NodeCfg& n);

 private:
  void Route(const Request& req, Response& res);
  std::string NowOf(const GroupCfg& g);
  const GroupCfg* GroupOf(const std::string& name);
  const NodeCfg* NodeOf(const std::string& name);
  std::string Leaf(const std::string& name, std::vector<std::string>* chain);
  // A proxy's entry in the answers; a group's members are left as a mark without withMembers.
  MapJson ProxyJson(const std::string& name, bool withMembers = true);
  std::string ProxiesText();
  void PutProxyText(std::string& out, const std::string& name);
  MapJson ProvidersJson();
  MapJson ProviderJson(const ProviderCfg& p);
  bool RuleMatches(const RuleCfg& r, const std::string& host, int port, const std::string& source = {});
  bool PayloadMatches(const RuleProviderCfg& rp, const std::string& host, int port);
  struct ProbeResult {
    int64_t delay = 0;     // whole milliseconds
    bool expected = true;  // the status was one the test expects
  };
  // Fetches url directly; the delay, or an error ("timeout" kind when over time).
  zorel::Result<ProbeResult> Probe(const std::string& url, const std::string& expected, int timeoutMs);
  void Record(const std::string& name, const std::string& url, int64_t delay, int64_t urlDelay);
  void Record(const std::string& name, const std::string& url, const zorel::Result<ProbeResult>& r);
  void DelayTest(const std::string& name, const Request& req, Response& res);
  void StartListeners(const Model& m);
  void Stream(Response& res, const std::string& level);

  std::string dir_;
  std::vector<std::string> safePaths_;
  std::mutex mu_;
  Model model_;
  std::unordered_map<std::string, size_t> groupIndex_, nodeIndex_;  // positions in model_
  size_t lastProxiesSize_ = 0;                                        // to reserve the next answer
  std::unordered_map<std::string, std::string> membersText_;         // a group's members as written
  std::map<std::string, std::string> selected_;
  std::map<std::string, Stats> stats_;
  std::map<std::string, std::shared_ptr<Conn>> conns_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::unique_ptr<HttpServer> unixServer_, tcpServer_;
  std::string controller_;  // address of tcpServer_
  std::string secret_;
  bool tunUp_ = false;
  int tunFd_ = -1;  // the TUN device this core made, kept open while it is up
  std::atomic<int64_t> upTotal_{0}, downTotal_{0};
  std::mutex reloadMu_;
  std::map<std::string, bool> tailscale_;  // started nodes by name: logged in; cleared by a load
};

}  // namespace standin
