// The key of a delay test: a node as the core names it, against one test address.
#pragma once

#include <compare>
#include <string>

namespace zorel::speed {

struct Target {
  std::string Node;
  std::string URL;

  auto operator<=>(const Target&) const = default;
  bool operator==(const Target&) const = default;
};

}  // namespace zorel::speed
