/*
 * Tracks which LAN devices use the gateway, as records keyed by IP text, and joins them with
 * connection figures for display. update merges active leases, seen source addresses and the
 * neighbour table, derives on and off events from the last-seen time, drops old records and saves.
 * view copies the records and adds totals per source. Both take the mutex and then call load,
 * which reads the file on first use; load and save rely on the caller holding that lock.
 */
#include "gateway/devices.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "base/files.h"

namespace zorel::gateway {
namespace {

Json EventJson(const DeviceEvent& e) {
  Json o = Json::object();
  o["at"] = FormatRFC3339Nano(e.At);
  o["kind"] = e.Kind;
  if (!e.Note.empty()) o["note"] = e.Note;
  return o;
}

// The saved file has null for an empty list where the view has []; load accepts an array only, so
// null reads back as no events.
Json EventsJson(const std::vector<DeviceEvent>& es, bool nullWhenEmpty) {
  if (es.empty() && nullWhenEmpty) return nullptr;
  Json a = Json::array();
  for (const auto& e : es) a.push_back(EventJson(e));
  return a;
}

// Control bytes go before the cut, so they don't use up the limit. Without the cast, bytes from
// 0x80 up, as in UTF-8 text, would be negative where char is signed and be dropped too.
std::string Clean(std::string s, size_t max) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  if (out.size() > max) out.resize(max);
  return out;
}

}  // namespace

// The invalid address before IPv4 before IPv6, then by value.
int compareIP(const std::string& a, const std::string& b) {
  // Ranks by family, then compares the bytes in network order, so .9 sorts before .10, which text
  // order would reverse. Invalid texts all compare equal, and the stable sorts below leave them in
  // the order they had.
  auto key = [](const std::string& s) {
    std::array<uint8_t, 16> v{};
    if (inet_pton(AF_INET, s.c_str(), v.data()) == 1) return std::pair{1, v};
    if (inet_pton(AF_INET6, s.c_str(), v.data()) == 1) return std::pair{2, v};
    return std::pair{0, std::array<uint8_t, 16>{}};
  };
  auto x = key(a), y = key(b);
  if (x.first != y.first) return x.first < y.first ? -1 : 1;
  int c = std::memcmp(x.second.data(), y.second.data(), 16);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Json ToJson(const DeviceView& v) {
  Json o = Json::object();
  o["ip"] = v.IP;
  if (!v.MAC.empty()) o["mac"] = v.MAC;
  if (!v.Name.empty()) o["name"] = v.Name;
  o["via"] = v.Via;
  o["online"] = v.Online;
  o["conns"] = v.Conns;
  o["down"] = v.Down;
  o["up"] = v.Up;
  if (v.Seen != SysTime{}) o["seen"] = FormatRFC3339Nano(v.Seen);
  o["events"] = EventsJson(v.Events, false);
  if (!v.Route.empty()) o["route"] = v.Route;
  if (!v.RouteName.empty()) o["routeName"] = v.RouteName;
  if (v.Bypass) o["bypass"] = true;
  if (v.Away) o["away"] = true;
  if (!v.Note.empty()) o["note"] = v.Note;
  return o;
}

void devices::load() {
  if (loaded_) return;
  // Set before the read, so a missing or broken file isn't tried again on later calls; the records
  // then start empty.
  loaded_ = true;
  auto t = ReadRegularFile(path_, 8 << 20);
  if (!t) return;
  auto j = ParseJson(*t);
  if (!j || !j->is_array()) return;
  for (const auto& x : *j) {
    if (!x.is_object()) continue;
    deviceRec r;
    r.IP = Clean(GetString(x, "ip"), 64);
    if (r.IP.empty()) continue;
    r.MAC = Clean(GetString(x, "mac"), 17);
    r.Name = dhcp::SafeName(GetString(x, "name"));
    r.Via = GetString(x, "via") == "auto" ? "auto" : "manual";
    if (auto s = ParseRFC3339(GetString(x, "seen"))) r.Seen = *s;
    r.Online = GetBool(x, "online");
    if (const Json* es = FindFold(x, "events"); es && es->is_array()) {
      for (const auto& e : *es) {
        // The list is newest first, so stopping at 30 loses the oldest. An element that isn't an
        // object ends the list as well.
        if (r.Events.size() >= 30 || !e.is_object()) break;
        DeviceEvent ev;
        if (auto a = ParseRFC3339(GetString(e, "at"))) ev.At = *a;
        ev.Kind = GetString(e, "kind") == "on" ? "on" : "off";
        ev.Note = GetString(e, "note") == "first" ? "first" : "";
        r.Events.push_back(ev);
      }
    }
    // std::move is only a cast at this point, so r.IP is still whole when it serves as the key. A
    // repeated IP replaces the earlier record.
    byIP_[r.IP] = std::move(r);
    if (byIP_.size() >= kMaxRecords) break;
  }
}

void devices::update(SysTime now, const std::vector<std::string>& sources, const Neighbours& neigh,
                     const std::vector<dhcp::Lease>& leases) {
  std::lock_guard lock(mu_);
  load();
  // Finds or creates the record of an address; a new one counts as manual until a lease claims it.
  // Adding records doesn't invalidate the references returned, since std::map keeps its nodes in
  // place.
  auto rec = [&](const std::string& ip) -> deviceRec& {
    auto it = byIP_.find(ip);
    if (it != byIP_.end()) return it->second;
    dirty_ = true;
    deviceRec r;
    r.IP = ip;
    r.Via = "manual";
    return byIP_.emplace(ip, std::move(r)).first->second;
  };
  std::set<std::string> leased;
  // Leases are handled before sources, because the leased set decides below whether a seen address
  // was set up by hand.
  for (const auto& l : leases) {
    if (!l.Active(now)) continue;
    std::string ip = netif::IPv4String(l.IP);
    leased.insert(ip);
    deviceRec& r = rec(ip);
    // The address has passed to another device, and the name and history belonged to the former
    // one. With no events and Online false, the newcomer's arrival is logged as "first".
    if (!r.MAC.empty() && r.MAC != l.MAC) {
      r.Name.clear();
      r.Events.clear();
      r.Online = false;
    }
    if (r.Name != l.Name || r.MAC != l.MAC || r.Via != "auto") {
      r.Name = l.Name;
      r.MAC = l.MAC;
      r.Via = "auto";
      dirty_ = true;
    }
    // Seen only moves forward here and doesn't set dirty_, so a fresh sighting alone doesn't force
    // a write.
    if (l.Seen > r.Seen) r.Seen = l.Seen;
  }
  for (const auto& s : sources) {
    if (s.empty() || s.size() > 64) continue;
    deviceRec& r = rec(s);
    r.Seen = now;
    // An address in use without an active lease is manual, even if an earlier lease had made it
    // auto.
    if (!leased.count(s) && r.Via != "manual") {
      r.Via = "manual";
      dirty_ = true;
    }
  }
  for (auto it = byIP_.begin(); it != byIP_.end();) {
    deviceRec& r = it->second;
    // Only a missing MAC is filled in, so one known from a lease isn't replaced by the table's.
    if (r.MAC.empty() && netif::ParseIPv4(r.IP)) {
      if (auto n = neigh.find(r.IP); n != neigh.end()) {
        r.MAC = n->second;
        dirty_ = true;
      }
    }
    // A device stays online for 12 minutes after it was last seen: at 719 s it still is, at 720 s
    // it isn't.
    bool online = r.Seen != SysTime{} && now - r.Seen < 720s;
    if (online != r.Online) {
      DeviceEvent e;
      if (online) {
        e = {now, "on", r.Events.empty() ? "first" : ""};
      } else {
        // The off event carries the time of the last sighting, not of this call, which comes 12
        // minutes or more later.
        e = {r.Seen, "off", ""};
      }
      r.Events.insert(r.Events.begin(), e);
      if (r.Events.size() > 30) r.Events.resize(30);
      r.Online = online;
      dirty_ = true;
    }
    // An offline record is kept for 30 days after its last sighting. erase returns the next
    // position, so the iterator is advanced by hand only in the other branch.
    if (!r.Online && now - r.Seen > 30 * 24h) {
      it = byIP_.erase(it);
      dirty_ = true;
    } else {
      ++it;
    }
  }
  // A LAN that shows ever new addresses (spoofed sources, a scan) keeps the file bounded: the
  // records seen longest ago go first.
  while (byIP_.size() > kMaxRecords) {
    auto oldest = byIP_.begin();
    for (auto it = byIP_.begin(); it != byIP_.end(); ++it)
      if (it->second.Seen < oldest->second.Seen) oldest = it;
    byIP_.erase(oldest);
    dirty_ = true;
  }
  // Changes that set dirty_ are written at once, mere Seen updates when over 300 s have passed
  // since the last save, so the Seen on disk can lag by some minutes.
  if (dirty_ || now - saved_ > 300s) save(now);
}

void devices::save(SysTime now) {
  std::vector<const deviceRec*> all;
  for (const auto& [_, r] : byIP_) all.push_back(&r);
  std::stable_sort(all.begin(), all.end(), [](const deviceRec* a, const deviceRec* b) { return compareIP(a->IP, b->IP) < 0; });
  Json arr = Json::array();
  for (const deviceRec* r : all) {
    Json o = Json::object();
    o["ip"] = r->IP;
    if (!r->MAC.empty()) o["mac"] = r->MAC;
    if (!r->Name.empty()) o["name"] = r->Name;
    o["via"] = r->Via;
    o["seen"] = FormatRFC3339Nano(r->Seen);
    o["online"] = r->Online;
    o["events"] = EventsJson(r->Events, true);
    arr.push_back(std::move(o));
  }
  if (!path_.empty()) (void)WriteFileVia(path_, path_ + ".tmp", DumpJson(arr, 2) + "\n", 0600);
  dirty_ = false;
  saved_ = now;
}

std::vector<DeviceView> devices::view(const std::vector<ConnFact>& conns) {
  struct Sum {
    int active = 0;
    int64_t down = 0, up = 0;
  };
  // Summed before the lock is taken, so a long connection list doesn't hold up update. Down and Up
  // include inactive connections, while Conns counts the active ones.
  std::map<std::string, Sum> sums;
  for (const auto& c : conns) {
    std::string src = c.Source;
    // An IPv4-mapped source (the ::ffff: form) becomes dotted text, or it would miss the record
    // keyed by that text.
    if (auto v = netif::ParseIPv4Mapped(src)) src = netif::IPv4String(*v);
    Sum& s = sums[src];
    if (c.Active) s.active++;
    s.down += c.Down;
    s.up += c.Up;
  }
  std::vector<DeviceView> out;
  {
    std::lock_guard lock(mu_);
    load();
    for (const auto& [ip, r] : byIP_) {
      DeviceView v;
      v.IP = r.IP;
      v.MAC = r.MAC;
      v.Name = r.Name;
      v.Via = r.Via;
      v.Online = r.Online;
      v.Seen = r.Seen;
      v.Events = r.Events;
      // Records without connections keep zeros; sums for a source without a record don't appear in
      // the result.
      if (auto it = sums.find(ip); it != sums.end()) {
        v.Conns = it->second.active;
        v.Down = it->second.down;
        v.Up = it->second.up;
      }
      out.push_back(std::move(v));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const DeviceView& a, const DeviceView& b) {
    if (a.Online != b.Online) return a.Online;
    return compareIP(a.IP, b.IP) < 0;
  });
  return out;
}

}  // namespace zorel::gateway
