// The gateway view's status word and its explanation, worked out afresh at every snapshot.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/error.h"

namespace zorel::gateway {

struct StatusFacts {
  bool wanted = false;
  bool takenOver = false;  // not paused, and the system proxy or TUN chosen
  bool tunSetting = false;
  std::string tunStatus;  // the TUN entry's status word
  bool ready = false;     // the one-time authorisation is in place
  bool probed = false;    // a probe has run
  bool hasIP = false;
  bool forwarding = false;
  bool dns = false;
  std::optional<Error> syncErr;
};

// {status, detail}: "off", "paused", "install", "error", "checking" or "on".
std::pair<std::string, std::string> gatewayStatus(const StatusFacts& f);

}  // namespace zorel::gateway
