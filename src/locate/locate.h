// The exit locator: where traffic leaves the internet through a node. A guess costs nothing
// (a recent measurement, else the place the node's name suggests); a probe points the core's
// probe group at the node, fetches a CDN's trace page through the probe listener and keeps
// what the CDN saw in locations.json. Through lends the probe route to others (the download
// tests), one caller at a time across the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "geo/geo.h"
#include "mihomo/client.h"

namespace zorel::locate {

inline constexpr std::string_view kDefaultTrace = "https://www.cloudflare.com/cdn-cgi/trace";

struct Result {
  std::optional<geo::Place> Place;
  std::string Source = "unknown";  // "probe", "name" or "unknown"
  std::string IP;
  uint32_t ASN = 0;  // never stored
  std::string Org;   // never stored
  SysTime At{};
};

struct Trace {
  std::string ip, loc, colo;
};
Trace parseTrace(std::string_view text);

class Locator {
 public:
  // Reads the saved measurements of path (empty: nothing is read or written).
  explicit Locator(std::string path, std::string traceURL = std::string(kDefaultTrace));

  // The network of an exit address: (AS number, organisation, ok).
  std::function<std::tuple<uint32_t, std::string, bool>(const std::string&)> Network;
  // The clock (tests replace it).
  std::function<SysTime()> now = [] { return std::chrono::system_clock::now(); };

  Result Guess(const std::string& node, const std::string& name);
  // When the node's place that Guess gives was measured (none: Guess goes by the name).
  std::optional<SysTime> Probed(const std::string& node);
  // Measures the node now; a save failure comes back beside a valid result.
  std::pair<Result, Status> Probe(const Context& ctx, mihomo::Client& client, int port, const std::string& node);
  // Runs fn with the probe group on node and the probe listener as an HTTP proxy URL.
  Status Through(const Context& ctx, mihomo::Client& client, int port, const std::string& node,
                 const std::function<Status(const std::string& proxyURL)>& fn);
  // Where the trace page is fetched from (tests point it at a local server).
  void SetTraceURL(std::string url) {
    std::lock_guard lock(mu_);
    traceURL_ = std::move(url);
  }
  // Records a trace answer for a node (what Probe does with the page it fetched).
  std::pair<Result, Status> record(const std::string& node, std::string_view text);
  // How many display names the name memo holds (tests).
  size_t namedCount() {
    std::lock_guard lock(mu_);
    return named_.size();
  }

 private:
  static constexpr size_t kNamedMost = 4096;  // names remembered, then forgotten at once
  Result withNetwork(Result r);
  Status saveLocked();
  zorel::Result<std::string> fetchTrace(const Context& ctx, int port);

  std::string path_, traceURL_;
  std::mutex slotMu_;
  std::condition_variable slotCv_;
  bool slotHeld_ = false;
  std::mutex mu_;
  std::map<std::string, Result> cache_;
  // What names suggest: a display name to its place among the few distinct ones.
  std::unordered_map<std::string, uint32_t> named_;
  std::vector<std::pair<geo::Place, bool>> places_;
};

Json ToJson(const Result& r);

}  // namespace zorel::locate
