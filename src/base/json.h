// JSON as our files and messages use it: members in the order they were inserted
// (records keep the order their definition lists), two-space indentation, no exceptions.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel {

using Json = nlohmann::ordered_json;

// How deeply arrays and objects may nest in JSON read from outside. Deeper text is refused
// before it is parsed, so no recursive walk over a value (copy, compare, dump) ever sees it.
inline constexpr int kMaxJsonDepth = 512;

// Fails ("JSON nested deeper than 512 levels") when the text's arrays and objects nest
// deeper than maxDepth. Strings are skipped; the text need not be valid JSON otherwise.
Status CheckJsonDepth(std::string_view text, int maxDepth = kMaxJsonDepth);

// Parses text; a syntax error becomes an Error with the parser's position. Text nested
// deeper than kMaxJsonDepth is refused.
Result<Json> ParseJson(std::string_view text);

// Stored records: a number too large for a double (1e400) makes the parser refuse the whole
// text. This copy has each such number replaced by null, so that only its member falls back;
// `first` (when given) gets the first one replaced. The text is otherwise unchanged.
std::string NullHugeNumbers(std::string_view text, std::string* first = nullptr);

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
