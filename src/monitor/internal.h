// Helpers shared by the monitor's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorel::monitor {

std::string pathBase(std::string_view p);
std::optional<std::string> readIP(std::string_view s);
bool isLoopback(const std::string& ip);

}  // namespace zorel::monitor
