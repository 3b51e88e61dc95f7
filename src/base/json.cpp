#include "base/json.h"

#include <cctype>

namespace zorel {

Result<Json> ParseJson(std::string_view text) {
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
  if (v->is_number_float()) return static_cast<int64_t>(v->get<double>());
  return v->get<int64_t>();
}

bool GetBool(const Json& obj, std::string_view key, bool fallback) {
  const Json* v = FindFold(obj, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

}  // namespace zorel
