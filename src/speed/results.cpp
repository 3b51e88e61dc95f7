/*
 * Merges raw test histories across reads of the proxy map and reduces each to one result. While
 * Carry is on, Fill walks the new and the previous map together and CarryInto joins their
 * histories through carried. Refusals::Note scans a map and remembers failures that were refusals,
 * which Is and Refusals::Last then look up under its mutex. nodeTest and siteViews come last on
 * the path: they take a proxy's history for an address, pick an entry with Last or Refusals::Last,
 * and fill the records that ToJson writes out. A null Refusals makes them use the plain rule, with
 * nothing marked refused.
 */
#include "speed/results.h"

#include <algorithm>


namespace zorel::speed {

// An untested node still carries "delay": 0, so a reader needs "tested" to tell it from a failure.
// "refused" and "error" are left out when they have nothing to say; "history" is there even when
// empty.
Json ToJson(const NodeTest& t) {
  Json j = Json::object();
  j["delay"] = t.Delay;
  j["tested"] = t.Tested;
  if (t.Refused) j["refused"] = true;
  if (!t.Error.empty()) j["error"] = t.Error;
  Json h = Json::array();
  for (auto d : t.History) h.push_back(d);
  j["history"] = h;
  return j;
}

Json ToJson(const SiteDelay& d) {
  Json j = Json::object();
  j["name"] = d.Name;
  j["url"] = d.URL;
  j["delay"] = d.Delay;
  j["tested"] = d.Tested;
  if (d.Refused) j["refused"] = true;
  return j;
}

// The cut is by time, so an entry present in both lists appears once. With kept times 1 to 10 and
// new times 10 and 11, the kept entries 1 to 9 stay, the two new ones follow, and of these 11 the
// oldest goes, leaving 2 to 11. With nothing kept, the new list is returned as it is, without the
// limit.
History carried(const History& kept, const History& now) {
  if (kept.empty()) return now;
  History out;
  for (const auto& e : kept)
    if (now.empty() || e.time < now.front().time) out.push_back(e);
  out.insert(out.end(), now.begin(), now.end());
  // The size test must come first: end() - 10 is valid only when there are at least 10 entries.
  if (out.size() > 10) out.erase(out.begin(), out.end() - 10);
  return out;
}

void Carry::Start() { on_ = true; }
void Carry::Drop() { on_ = false; }
bool Carry::Active() const { return on_; }

namespace {

// `now` merged with what was kept. A merge that differs from `now` is a list of its own,
// unless `alike` holds it already: then the two share `alike`'s.
void CarryInto(mihomo::Histories& now, const mihomo::Histories& kept, const mihomo::Histories* alike = nullptr) {
  if (kept.empty() || kept == now) return;
  History merged = carried(kept, now);
  if (now.holds(merged)) return;
  if (alike && alike->holds(merged)) now = *alike;
  else now = merged;
}

void CarryInto(mihomo::Proxy& cur, const mihomo::Proxy& old) {
  // This has to run before the merge below, which can fill cur.history and so hide that the new
  // read had no tests of its own. Once the new read has an entry, its own alive flag stands.
  if (cur.history.empty()) cur.alive = old.alive;
  CarryInto(cur.history, old.history);
  // A node's results and those of a URL it was tested against are one list while they agree,
  // as a read keeps them.
  for (const auto& [url, o] : old.extra) {
    auto c = cur.extra.find(url);
    if (c == cur.extra.end()) {
      // The comparison uses cur.history after its merge above. Equal results share that list;
      // others are copied, so that the new read holds no reference into the old one.
      cur.extra[url] = mihomo::URLTests{o.alive, o.history == cur.history ? cur.history : o.history.copy()};
      continue;
    }
    if (c->second.history.empty()) c->second.alive = o.alive;
    CarryInto(c->second.history, o.history, &cur.history);
  }
}

}  // namespace

// Nodes found only in the earlier map are not added, and nodes found only in the new one stay as
// read.
void Carry::Fill(Proxies& nodes, const Proxies& before, const Kept& kept) const {
  if (!Active()) return;
  // Both maps are sorted by name: one walk through both.
  auto old = before.begin();
  for (auto& [name, cur] : nodes) {
    while (old != before.end() && old->first < name) ++old;
    // The names still to come in nodes are larger than every name in before, so no further match
    // is possible.
    if (old == before.end()) break;
    if (old->first != name || (old->second.history.empty() && old->second.extra.empty()) || !kept(name)) continue;
    CarryInto(cur, old->second);
  }
}

SysTime Tested(const mihomo::Proxy& p, const std::string& url) {
  auto it = p.extra.find(url);
  if (it == p.extra.end() || it->second.history.empty()) return {};
  return it->second.history.back().time;
}

bool Failed(const mihomo::Proxy& p, const std::string& url) {
  auto it = p.extra.find(url);
  return it != p.extra.end() && !it->second.history.empty() && it->second.history.back().delay == 0;
}

// An earlier success outlives one failure: 80 ms followed by 0 gives 80 with the earlier entry's
// time. A lone failure gives no result yet. After two failures the newer is reported while it is
// within maxAge, or when it has no time to judge its age by.
std::optional<Found> Last(const History& h, Duration maxAge, SysTime now) {
  if (h.empty()) return std::nullopt;
  const auto& newest = h.back();
  if (newest.delay > 0) return Found{newest.time, newest.delay};
  if (h.size() < 2) return std::nullopt;
  const auto& before = h[h.size() - 2];
  if (before.delay > 0) return Found{before.time, before.delay};
  if (newest.time == SysTime{} || now - newest.time <= maxAge) return Found{newest.time, newest.delay};
  return std::nullopt;
}

// Intervals of 300 and 180 give 900 seconds; the 3LL keeps the multiplication in 64 bits.
Duration StaleAfter(const settings::Settings& s) {
  auto o = s.CoreOptions();
  return std::chrono::seconds(3LL * std::max(o.URLTestInterval, o.HealthInterval));
}

// The new map is built from scratch, so a refusal disappears once its node or address is gone or a
// newer result has taken its place. Failures without a time are passed over, as they cannot be
// matched to a success.
void Refusals::Note(const Proxies& proxies) {
  std::lock_guard lock(mu_);
  std::map<Target, SysTime> next;
  for (const auto& [name, p] : proxies) {
    for (const auto& [url, tests] : p.extra) {
      if (tests.history.empty()) continue;
      const auto& last = tests.history.back();
      if (last.delay != 0 || last.time == SysTime{}) continue;
      Target key{name, url};
      bool refusal = false;
      // A refusal noted before stays one while the same failure is the newest entry, even if the
      // success that proved it has since left the node's history.
      if (auto it = at_.find(key); it != at_.end() && it->second == last.time) {
        refusal = true;
      } else {
        for (const auto& e : p.history)
          if (e.delay > 0 && e.time == last.time) refusal = true;
      }
      if (refusal) next[key] = last.time;
    }
  }
  if (next != at_) version_++;
  at_ = std::move(next);
}

// The exact time is part of the match, so a later failure of the same pair is not taken for the
// noted refusal.
bool Refusals::Is(const std::string& node, const std::string& url, SysTime time, int64_t delay) const {
  if (delay != 0 || time == SysTime{}) return false;
  std::lock_guard lock(mu_);
  auto it = at_.find(Target{node, url});
  return it != at_.end() && it->second == time;
}

std::optional<Found> Refusals::Last(const std::string& node, const std::string& url, const History& h,
                                    Duration maxAge, SysTime now) const {
  // A known refusal is reported at once, without a second failure and without falling back to an
  // earlier success: 80 ms followed by a refusal gives 0, not 80. Past maxAge it gives no result.
  // Is takes the lock itself, so mu_ must not be held here.
  if (!h.empty() && Is(node, url, h.back().time, h.back().delay)) {
    if (now - h.back().time > maxAge) return std::nullopt;
    return Found{h.back().time, h.back().delay};
  }
  return speed::Last(h, maxAge, now);
}

namespace {

History Shown(const mihomo::Proxy& p, const std::string& url) {
  History h = p.HistoryOf(url);
  // For this type failures are removed from the copy, so it shows as a success or as untested,
  // never as failed.
  if (p.type == "Tailscale") std::erase_if(h, [](const mihomo::History& e) { return e.delay <= 0; });
  return h;
}

std::optional<Found> LastOf(const Refusals* r, const std::string& node, const std::string& url, const History& h,
                            Duration maxAge, SysTime now) {
  return r ? r->Last(node, url, h, maxAge, now) : Last(h, maxAge, now);
}

}  // namespace

NodeTest nodeTest(const Refusals* refusals, const std::string& node, const std::string& url, Duration maxAge,
                  SysTime now, const mihomo::Proxy& proxy) {
  NodeTest t;
  History h = Shown(proxy, url);
  std::vector<int64_t> delays;
  delays.reserve(std::min<size_t>(h.size(), 12));
  // The test before the subtraction keeps the unsigned index from wrapping on short histories.
  // With 15 entries it starts at 3 and takes the last 12; the result below still looks at the
  // whole of h.
  for (size_t i = h.size() > 12 ? h.size() - 12 : 0; i < h.size(); i++) delays.push_back(h[i].delay);
  t.History = std::move(delays);
  if (auto f = LastOf(refusals, node, url, h, maxAge, now)) {
    t.Delay = f->delay;
    t.Tested = true;
    // The entry that was chosen is asked about, not the newest one: when an earlier success was
    // picked, its positive delay makes Is answer false.
    t.Refused = refusals && refusals->Is(node, url, f->time, f->delay);
  }
  return t;
}

std::vector<SiteDelay> siteViews(const Refusals* refusals, const std::vector<routes::Target>& sites,
                                 const std::string& node, Duration maxAge, const mihomo::Proxy& proxy, SysTime now) {
  std::vector<SiteDelay> out;
  // Each site gets an entry in the order given; one without a result keeps Tested false and a
  // delay of 0.
  for (const auto& site : sites) {
    SiteDelay d{site.Name, site.URL};
    History h = Shown(proxy, site.URL);
    if (auto f = LastOf(refusals, node, site.URL, h, maxAge, now)) {
      d.Delay = f->delay;
      d.Tested = true;
      d.Refused = refusals && refusals->Is(node, site.URL, f->time, f->delay);
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace zorel::speed
