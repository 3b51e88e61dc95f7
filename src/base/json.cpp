/*
 * Puts guards and lenient readers around nlohmann's JSON library. ParseJson runs the depth scan
 * before the parser and turns parse exceptions into failed Results. The typed getters look a
 * member up through FindFold and check its type before converting, so a wrong type gives the
 * fallback. NullHugeNumbers is a separate pass over raw text, which ParseJson does not run by
 * itself.
 */
#include "base/json.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace zorel {

Status CheckJsonDepth(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character, so the quote in \" does not end the string and brackets after
      // it are still ignored.
      if (c == '\\') i++;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return Fail("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closers are not counted below zero; otherwise "]]]" in front would allow three
      // levels more.
      depth--;
    }
  }
  return {};
}

std::string NullHugeNumbers(std::string_view text, std::string* first) {
  std::string out;
  size_t last = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (inString) {
      if (c == '\\') i++;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) continue;
    size_t j = i;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '-' || text[j] == '+' ||
                               text[j] == '.' || text[j] == 'e' || text[j] == 'E'))
      j++;
    std::string token(text.substr(i, j - i));
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(token.c_str(), &end);
    // Only a whole token that overflows to infinity is replaced. 1e-400 is too small, not too
    // large, and stays; a malformed run such as 1-2 is left for the parser to refuse.
    if (end == token.c_str() + token.size() && std::isinf(d)) {
      if (first && first->empty()) *first = token;
      out.append(text.substr(last, i - last));
      out += "null";
      last = j;
    }
    i = j - 1;
  }
  // A replacement sets last to a token's end, at least 1, so 0 means nothing changed.
  if (last == 0) return std::string(text);
  out.append(text.substr(last));
  return out;
}

Result<Json> ParseJson(std::string_view text) {
  if (auto st = CheckJsonDepth(text); !st) return Fail(st.error());
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return Fail(std::string(e.what()));
  }
}

std::string DumpJson(const Json& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

const Json* FindFold(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it != obj.end()) return &*it;
  // Among members that differ from the key only in case, the first inserted wins.
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    const std::string& k = i.key();
    if (k.size() != key.size()) continue;
    bool same = true;
    for (size_t n = 0; n < k.size(); n++) {
      if (std::tolower(static_cast<unsigned char>(k[n])) != std::tolower(static_cast<unsigned char>(key[n]))) {
        same = false;
        break;
      }
    }
    if (same) return &*i;
  }
  return nullptr;
}

std::string GetString(const Json& obj, std::string_view key, std::string_view fallback) {
  const Json* v = FindFold(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

int64_t GetInt(const Json& obj, std::string_view key, int64_t fallback) {
  const Json* v = FindFold(obj, key);
  if (!v || !v->is_number()) return fallback;
  if (v->is_number_float()) {
    // Converting a double outside int64's range is undefined; such a value is no count we can use.
    double d = v->get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, also gives the
    // fallback. Fractions are dropped: 3.9 becomes 3.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return fallback;
    return static_cast<int64_t>(d);
  }
  // Values above INT64_MAX would turn negative in the conversion.
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return fallback;
  return v->get<int64_t>();
}

bool GetBool(const Json& obj, std::string_view key, bool fallback) {
  const Json* v = FindFold(obj, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

}  // namespace zorel
