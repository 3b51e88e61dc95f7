// JSON as our files and messages use it: members in the order they were inserted
// (records keep the order their definition lists), two-space indentation, no exceptions.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel {

using Json = nlohmann::ordered_json;

// Parses text; a syntax error becomes an Error with the parser's position.
Result<Json> ParseJson(std::string_view text);

// indent < 0: compact. Invalid UTF-8 in strings is replaced, never thrown on.
std::string DumpJson(const Json& j, int indent = 2);

// The member `key` of an object, matched exactly first and then without regard to ASCII
// case (how settings files written by hand are read). nullptr when absent or not an object.
const Json* FindFold(const Json& obj, std::string_view key);

// Typed getters that never throw: the fallback when absent, null or of another type.
std::string GetString(const Json& obj, std::string_view key, std::string_view fallback = {});
int64_t GetInt(const Json& obj, std::string_view key, int64_t fallback = 0);
bool GetBool(const Json& obj, std::string_view key, bool fallback = false);

}  // namespace zorel
