/*
 * Turns download picks into JSON and back, and makes the two decisions of a round: whether it is
 * due and which node wins. Nothing here reads a clock or keeps state; the caller passes in the
 * time, the last pick and the results.
 */
#include "speed/bandwidth.h"

namespace zorel::speed {

using namespace std::chrono_literals;

std::string EncodePicks(const Picks& p) {
  Json j = Json::object();
  for (const auto& [id, pick] : p) {  // std::map: sorted by id
    Json v = Json::object();
    if (!pick.Node.empty()) v["node"] = pick.Node;
    if (pick.Bps != 0) v["bps"] = pick.Bps;
    v["at"] = FormatRFC3339Nano(pick.At);
    j[id] = v;
  }
  return DumpJson(j, -1);
}

// All or nothing: one malformed entry discards the good ones too, while an absent field just keeps
// its default.
Picks DecodePicks(std::string_view text) {
  Picks out;
  auto j = ParseJson(text);
  if (!j || !j->is_object()) return {};
  for (const auto& [id, v] : j->items()) {
    if (!v.is_object()) return {};
    downloadPick p;
    if (v.contains("node")) {
      if (!v["node"].is_string()) return {};
      p.Node = v["node"].get<std::string>();
    }
    if (v.contains("bps")) {
      if (!v["bps"].is_number_integer()) return {};
      p.Bps = v["bps"].get<int64_t>();
    }
    if (v.contains("at")) {
      if (!v["at"].is_string()) return {};
      auto t = ParseRFC3339(v["at"].get<std::string>());
      if (!t) return {};
      p.At = *t;
    }
    out[id] = p;
  }
  return out;
}

bool downloadDue(const downloadPick& pick, bool hasPick, const routes::Route& r, SysTime tried, SysTime now) {
  if (!r.Policy.ByDownload() || r.Direct || !r.NodeGroups()) return false;
  // This comes before the test for a missing pick, so a group without one is not tried again
  // within 180 seconds either.
  if (tried != SysTime{} && now - tried < 180s) return false;
  if (!hasPick) return true;
  if (now - pick.At >= std::chrono::hours(r.Policy.DownloadEvery)) return true;
  // A pick dated in the future, as after the clock was set back, is due at once instead of waiting
  // for the clock to catch up.
  return pick.At > now;
}

downloadPick choosePick(const std::map<std::string, bandwidthResult>& results, const std::string& previous,
                        SysTime now) {
  downloadPick out;
  out.At = now;
  const std::string* best = nullptr;
  int64_t bestBps = 0;
  for (const auto& [name, r] : results) {  // sorted by name: the first of equal speeds stays
    if (r.failed || r.bps <= 0) continue;
    if (!best || r.bps > bestBps) {
      best = &name;
      bestBps = r.bps;
    }
  }
  // With no usable result the pick has an empty node but still carries the time now.
  if (!best) return out;
  out.Node = *best;
  out.Bps = bestBps;
  // If the best node reaches 100 Mbit/s, a previous one at 80 stays, recorded with its own speed;
  // at 79 it is replaced.
  if (!previous.empty())
    if (auto p = results.find(previous);
        p != results.end() && !p->second.failed && static_cast<double>(p->second.bps) >= 0.8 * static_cast<double>(bestBps)) {
      out.Node = previous;
      out.Bps = p->second.bps;
    }
  return out;
}

}  // namespace zorel::speed
