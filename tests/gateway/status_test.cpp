/*
 * Feeds sets of gateway facts to gatewayStatus and checks the status word and detail text that
 * come back. Each row starts from a copy of one all-good set and applies its own change, so the
 * outcome shows which condition decides. A mismatch reports the row's name and the loop goes on to
 * the next.
 */
#include <gtest/gtest.h>

#include "gateway/status.h"

namespace zorel::gateway {
namespace {

TEST(GatewayStatus, FirstMatchingRowDecides) {
  StatusFacts on{.wanted = true, .takenOver = true, .tunSetting = true, .tunStatus = "on", .ready = true,
                 .probed = true, .hasIP = true, .forwarding = true, .dns = true};
  struct Row {
    const char* name;
    // Edits the row's own copy of the facts; an empty body leaves the all-good set, which must
    // give "on" with no detail.
    std::function<void(StatusFacts&)> change;
    const char* status;
    const char* detail;
  };
  std::vector<Row> rows = {
      {"all well", [](StatusFacts&) {}, "on", ""},
      {"not wanted", [](StatusFacts& f) { f.wanted = false; }, "off", ""},
      {"gateway, TUN and paused all on", [](StatusFacts& f) { f.takenOver = false; }, "paused",
       "Takeover is paused, so the gateway is too"},
      {"TUN needs installing", [](StatusFacts& f) { f.tunStatus = "install"; }, "install", "Needs authorization once"},
      {"no rule and forwarding off", [](StatusFacts& f) { f.ready = false, f.forwarding = false; }, "install",
       "Needs authorization once"},
      {"TUN down", [](StatusFacts& f) { f.tunStatus = "error"; }, "error", "TUN isn't running"},
      {"no probe yet", [](StatusFacts& f) { f.probed = false; }, "checking", ""},
      {"no LAN", [](StatusFacts& f) { f.hasIP = false; }, "error", "This computer isn't on a LAN"},
      {"no DNS", [](StatusFacts& f) { f.dns = false; }, "error", "Nothing answers DNS on port 53"},
      {"forwarding off", [](StatusFacts& f) { f.forwarding = false; }, "error", "IP forwarding is off"},
      {"forwarding off after a failed sync",
       [](StatusFacts& f) {
         // With syncErr set, its message replaces the plain "IP forwarding is off" that the row
         // above gets for the same forwarding value.
         f.forwarding = false;
         f.syncErr = Error("Couldn't change IP forwarding: boom");
       },
       "error", "Couldn't change IP forwarding: boom"},
  };
  for (const auto& r : rows) {
    // Copied afresh, so one row's change can't reach the next.
    StatusFacts f = on;
    r.change(f);
    auto [status, detail] = gatewayStatus(f);
    EXPECT_EQ(status, r.status) << r.name;
    EXPECT_EQ(detail, r.detail) << r.name;
  }
}

}  // namespace
}  // namespace zorel::gateway
