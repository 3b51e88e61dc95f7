/*
 * Keeps per-device route entries attached to their devices as addresses change, and turns them
 * into reservations, planned changes and display notes. whereDevices merges active leases with the
 * neighbour table into two lookup maps, which followed uses to move entries. A deviceChange edits
 * a copy of the entry list, and withRoutes lays the entries over the device views before
 * deviceNote words the notes. The hardware address is the stronger identity, and the IP serves
 * where one is missing. The functions keep no state and return new values.
 */
#include "gateway/device_routes.h"

#include "base/format.h"
#include "i18n/i18n.h"

namespace zorel::gateway {

using i18n::T;

// An entry whose address is empty or doesn't parse, such as one cleared by followed, still yields
// a reservation with IP left at its default, so its MAC and Bypass mark are not lost.
std::vector<dhcp::Reservation> reservations(const settings::Settings& s) {
  std::vector<dhcp::Reservation> out;
  for (const auto& e : s.GatewayDevices) {
    dhcp::Reservation r;
    r.MAC = e.MAC;
    if (auto a = netif::ParseIPv4(e.IP)) r.IP = *a;
    r.Bypass = e.Bypass;
    out.push_back(std::move(r));
  }
  return out;
}

Where whereDevices(SysTime now, const std::vector<dhcp::Lease>& leases, const Neighbours& neigh) {
  Where w;
  // Counts the IPv4 addresses of each MAC before any is recorded. A MAC seen at two addresses
  // can't tell where its device is, so the next loop skips both.
  std::map<std::string, int> count;
  for (const auto& [ip, mac] : neigh)
    if (netif::ParseIPv4(ip) && !mac.empty()) count[mac]++;
  for (const auto& [ip, mac] : neigh) {
    if (!netif::ParseIPv4(ip) || mac.empty() || count[mac] != 1) continue;
    w.macAt[mac] = ip;
    w.ipOf[ip] = mac;
  }
  // Leases go last so that they overwrite the neighbour table: with a MAC at .5 there and an
  // active lease for .9, macAt gives .9.
  for (const auto& l : leases) {
    if (!l.Active(now)) continue;
    std::string ip = netif::IPv4String(l.IP);
    w.macAt[l.MAC] = ip;
    w.ipOf[ip] = l.MAC;
  }
  return w;
}

std::pair<std::vector<GatewayDevice>, std::vector<std::string>> followed(const std::vector<GatewayDevice>& entries,
                                                                         const Where& w) {
  std::vector<GatewayDevice> out = entries;
  std::vector<std::string> lines;
  auto dash = [](const std::string& s) { return s.empty() ? std::string("—") : s; };
  // Entries are changed in place in the copy, so an address or MAC given to an earlier entry
  // already counts as taken for the later ones.
  for (auto& e : out) {
    std::string old = e.IP;
    if (!e.MAC.empty()) {
      auto at = w.macAt.find(e.MAC);
      if (at != w.macAt.end()) {
        if (at->second != e.IP) {
          // A move must not leave two entries with one IP: if another entry holds the address,
          // this one keeps its old one.
          bool taken = std::any_of(out.begin(), out.end(), [&](const GatewayDevice& o) { return o.IP == at->second; });
          if (!taken) e.IP = at->second;
        }
      } else if (!e.IP.empty()) {
        // The MAC is nowhere in sight. The old address stays while no other MAC holds it, since
        // the device may just be switched off; once another stands there it is cleared, or the
        // route would hit the wrong device. withRoutes reads the empty IP as Away.
        auto of = w.ipOf.find(e.IP);
        if (of != w.ipOf.end() && !of->second.empty() && of->second != e.MAC) e.IP.clear();
      }
    } else if (!e.IP.empty()) {
      // An entry known by address alone learns the MAC now standing there, unless another entry
      // has it; later calls then follow the device by MAC.
      auto of = w.ipOf.find(e.IP);
      if (of != w.ipOf.end()) {
        bool taken = std::any_of(out.begin(), out.end(), [&](const GatewayDevice& o) { return o.MAC == of->second; });
        if (!taken) e.MAC = of->second;
      }
    }
    if (e.IP != old) lines.push_back(Sprintf("%s %s → %s", e.MAC.empty() ? e.Name : e.MAC, dash(old), dash(e.IP)));
  }
  return {out, lines};
}

std::vector<GatewayDevice> deviceChange::apply(const std::vector<GatewayDevice>& entries) const {
  std::vector<GatewayDevice> out = entries;
  auto it = out.end();
  // The MAC is tried first, as the device may have moved, then the IP. Empty keys are skipped
  // because they would match entries whose own field is empty.
  if (!found.MAC.empty()) it = std::find_if(out.begin(), out.end(), [&](const GatewayDevice& e) { return e.MAC == found.MAC; });
  if (it == out.end() && !found.IP.empty())
    it = std::find_if(out.begin(), out.end(), [&](const GatewayDevice& e) { return e.IP == found.IP; });
  if (newEntry) {
    if (it == out.end()) {
      out.push_back(*newEntry);
    } else {
      // A replacement without a MAC or IP takes it from the entry it replaces, so a route change
      // doesn't lose track of the device.
      GatewayDevice n = *newEntry;
      if (n.MAC.empty()) n.MAC = it->MAC;
      if (n.IP.empty()) n.IP = it->IP;
      *it = n;
    }
  } else if (it != out.end()) {
    out.erase(it);
  }
  return out;
}

std::string deviceChange::describe(const std::function<std::string(const std::string&)>& routeTitle) const {
  std::string label = found.IP;
  if (!found.Name.empty()) label = found.Name + " (" + (found.IP.empty() ? found.MAC : found.IP) + ")";
  if (newEntry && newEntry->Bypass) return Sprintf(T("%s：不经过网关", "%s: left out of the gateway"), label);
  if (newEntry) return Sprintf(T("%s：全部流量走「%s」", "%s: all its traffic to %s"), label, routeTitle(newEntry->Route));
  return Sprintf(T("%s：按规则分流，和其他设备一样", "%s: follows the rules, as every device does"), label);
}

std::vector<DeviceView> withRoutes(std::vector<DeviceView> views, const settings::Settings& s,
                                   const std::function<std::string(const std::string&)>& routeTitle) {
  for (const auto& e : s.GatewayDevices) {
    DeviceView* match = nullptr;
    for (auto& v : views) {
      // When both sides have a MAC it alone decides, even if the IPs agree; otherwise the IPs are
      // compared, and empty ones never match.
      if (!v.MAC.empty() && !e.MAC.empty() ? v.MAC == e.MAC : (!v.IP.empty() && !e.IP.empty() && v.IP == e.IP)) {
        match = &v;
        break;
      }
    }
    if (!match) {
      DeviceView n;
      n.IP = e.IP;
      n.MAC = e.MAC;
      n.Name = e.Name;
      views.push_back(std::move(n));
      // Taken after push_back, which may reallocate the vector and would leave an earlier pointer
      // dangling.
      match = &views.back();
    }
    match->Route = e.Route;
    match->Bypass = e.Bypass;
    match->Away = e.IP.empty();
    match->RouteName = e.Route.empty() ? "" : routeTitle(e.Route);
    if (match->Name.empty()) match->Name = e.Name;
  }
  // Runs after the entries are laid over, because deviceNote reads the Route, Bypass and Away set
  // above.
  for (auto& v : views) v.Note = deviceNote(v, s);
  return views;
}

// The first condition that applies wins, so the order matters: gateway off, away, the two bypass
// cases, then the mode. Bypass returns before the mode check, so its note doesn't depend on the
// mode.
std::string deviceNote(const DeviceView& v, const settings::Settings& s) {
  if (v.Route.empty() && !v.Bypass) return {};
  if (!s.Gateway) return std::string(T("网关没有打开：打开后才生效", "The gateway is off: this takes effect once it is on"));
  if (v.Away)
    return std::string(T("它的地址现在是别的设备的：等它再出现时，路由会跟过去",
                         "Its address is another device's now: the route follows it when it shows up again"));
  if (v.Bypass && s.GatewayAuto && v.Via == "auto")
    return std::string(T("Zorel 把路由器作为它的网关和 DNS 分给它，它就不经过这里了（改动后在它下次续租时生效，最多 10 分钟；Wi-Fi 重连则立即生效）",
                         "Zorel gives it the router as its gateway and DNS, so it doesn't come through here (from its "
                         "next renewal after a change, within 10 minutes; at once if its Wi-Fi reconnects)"));
  if (v.Bypass)
    return std::string(T("它是手动指向这里的，Zorel 无法撤销：它的流量现在直连。要彻底移出，把它的路由器和 DNS 改回路由器",
                         "It was pointed here by hand, which Zorel can't undo: its traffic goes direct now. To take it "
                         "out altogether, set its router and DNS back to the router"));
  if (s.Mode == "rule") return {};
  return std::string(T("设备的路由是一条规则：只在规则模式下生效，而现在是别的模式",
                       "A device's route is a rule: it takes effect in rule mode, and the mode is another now"));
}

std::string ownMAC(const std::string& ip, const Neighbours& neigh) {
  if (!netif::ParseIPv4(ip)) return {};
  auto it = neigh.find(ip);
  if (it == neigh.end() || it->second.empty()) return {};
  // The count includes the entry itself: 1 means the MAC is at this address alone, 2 or more gives
  // an empty result, the same rule as in whereDevices.
  int n = 0;
  for (const auto& [a, m] : neigh)
    if (m == it->second && netif::ParseIPv4(a)) n++;
  return n <= 1 ? it->second : std::string();
}

}  // namespace zorel::gateway
