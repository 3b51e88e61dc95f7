// The data of the built-in services, as written in services_table.cpp.
#pragma once

#include <span>
#include <string_view>

namespace zorel::routes {

struct BuiltinRow {
  std::string_view id;
  std::string_view name;
  std::string_view group;
  std::string_view rules;   // white-space-separated words
  std::string_view except{};  // white-space-separated exception domains
};

std::span<const BuiltinRow> builtinRows();

}  // namespace zorel::routes
