// What the core's test histories mean: the one result per (node, test address) that every
// view shows, the copies that carry results across a configuration reload, and the memory
// of refusals (the node worked, but the site turned it away).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "mihomo/client.h"
#include "routes/model.h"
#include "settings/settings.h"
#include "speed/target.h"

namespace zorel::speed {

using Proxies = std::map<std::string, mihomo::Proxy>;
using History = std::vector<mihomo::History>;

// One node's result for one route group.
struct NodeTest {
  int64_t Delay = 0;  // ms; 0 or less is a failure
  bool Tested = false;
  bool Refused = false;
  std::string Error;  // "dns" or "tcp" for a failure whose cause is known
  std::vector<int64_t> History;
  // Why the last test could not be made (the core could not be asked), when no result stands.
  std::string Untested;
};
Json ToJson(const NodeTest& t);

// One further test site of a route, measured through the route's node.
struct SiteDelay {
  std::string Name;
  std::string URL;
  int64_t Delay = 0;
  bool Tested = false;
  bool Refused = false;
};
Json ToJson(const SiteDelay& d);

// The merge of a kept history and the core's new one: the kept entries older than the new
// history's first, then the new ones, at most the newest 10.
History carried(const History& kept, const History& now);

// Keeps the nodes' histories across an apply and merges them into what the reloaded core reports.
// What is kept of each node is its results only, side by side in a region of its own: kept
// until the next apply, for every tested node of tens of thousands.
class Carry {
 public:
  void Keep(const Proxies& nodes);
  void Drop();
  void Fill(Proxies& nodes) const;
  bool Empty() const;

 private:
  struct Kept {
    std::string name;
    bool alive = false;
    mihomo::Histories history;
    mihomo::Extra extra;
  };
  mutable std::mutex mu_;
  std::vector<Kept> nodes_;  // by name
};

struct Found {
  SysTime time{};
  int64_t delay = 0;
};

// The newest entry of the proxy's history for url (zero time when none).
SysTime Tested(const mihomo::Proxy& p, const std::string& url);
// The proxy's history for url is not empty and its newest entry failed.
bool Failed(const mihomo::Proxy& p, const std::string& url);
// The result a history gives: the newest success of the last two entries, however old; else
// two failures in a row, the newer within maxAge.
std::optional<Found> Last(const History& h, Duration maxAge, SysTime now);
// 3 s × the larger of urlTestInterval and healthInterval.
Duration StaleAfter(const settings::Settings& s);

// Failed tests of a site that the node passed at that same moment.
class Refusals {
 public:
  void Note(const Proxies& proxies);
  bool Is(const std::string& node, const std::string& url, SysTime time, int64_t delay) const;
  std::optional<Found> Last(const std::string& node, const std::string& url, const History& h, Duration maxAge,
                            SysTime now) const;

 private:
  mutable std::mutex mu_;
  std::map<Target, SysTime> at_;
};

// The node's result for one test address; refusals may be null.
NodeTest nodeTest(const Refusals* refusals, const std::string& node, const std::string& url, Duration maxAge,
                  SysTime now, const mihomo::Proxy& proxy);
// The results of a route's further sites through its node.
std::vector<SiteDelay> siteViews(const Refusals* refusals, const std::vector<routes::Target>& sites,
                                 const std::string& node, Duration maxAge, const mihomo::Proxy& proxy, SysTime now);

}  // namespace zorel::speed
