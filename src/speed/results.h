// What the core's test histories mean: the one result per (node, test address) that every
// view shows, the copies that carry results across a configuration reload, and the memory
// of refusals (the node worked, but the site turned it away).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/compact.h"
#include "base/json.h"
#include "base/time.h"
#include "mihomo/client.h"
#include "routes/model.h"
#include "settings/settings.h"
#include "speed/target.h"

namespace zorel::speed {

using Proxies = mihomo::ProxyMap;
using History = std::vector<mihomo::History>;

// One node's result for one route group.
struct NodeTest {
  int64_t Delay = 0;  // ms; 0 or less is a failure
  bool Tested = false;
  bool Refused = false;
  RareText Error;  // "dns" or "tcp" for a failure whose cause is known
  CountedList<int64_t> History;  // shared with the node's own view of it
  bool operator==(const NodeTest&) const = default;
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

// Carries the nodes' results across an apply that keeps them: the reloaded core starts its
// histories afresh, so from then on each read is merged with the one before it, until an apply
// that keeps no results. Nothing is copied aside: the read before holds the results, and what
// a merge keeps of them is made anew in the read it goes to (shared, it would keep the read
// before alive too).
class Carry {
 public:
  // Which records take part: the providers' nodes, not the groups, whose results are the core's.
  using Kept = std::function<bool(std::string_view name)>;
  void Start();
  void Drop();
  bool Active() const;
  // Merges the results of `before` into those of `nodes`, when carrying.
  void Fill(Proxies& nodes, const Proxies& before, const Kept& kept) const;

 private:
  std::atomic<bool> on_{false};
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
  // Counts the changes of what Note found.
  uint64_t Version() const {
    std::lock_guard lock(mu_);
    return version_;
  }

 private:
  mutable std::mutex mu_;
  std::map<Target, SysTime> at_;
  uint64_t version_ = 0;
};

// The node's result for one test address; refusals may be null.
NodeTest nodeTest(const Refusals* refusals, const std::string& node, const std::string& url, Duration maxAge,
                  SysTime now, const mihomo::Proxy& proxy);
// The results of a route's further sites through its node.
std::vector<SiteDelay> siteViews(const Refusals* refusals, const std::vector<routes::Target>& sites,
                                 const std::string& node, Duration maxAge, const mihomo::Proxy& proxy, SysTime now);

}  // namespace zorel::speed
