// The table-driven JSON form of the settings records: each record lists its members once,
// in the order they are written, with how each is written (always, or left out when empty)
// and read (lenient: keys matched exactly or regardless of case, null keeps the default
// unless the member is a list, a map or an optional number, a wrong type is an error that
// leaves the member as it was).
#pragma once

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/strings.h"

namespace zorel::settings::detail {

template <class R>
struct Field {
  std::string_view key;
  std::function<void(const R&, Json&)> encode;
  // Reads a present member (null included); an error leaves the member unchanged.
  std::function<Status(const Json&, R&)> decode;
};

inline const char* JsonKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "number";
  }
}

// The message of a member whose JSON type does not fit. It names the key and the kinds,
// never the value (which may be a secret).
inline Error TypeError(const Json& v, std::string_view key, std::string_view want) {
  return Error("json: cannot unmarshal " + std::string(JsonKind(v)) + " into field " + std::string(key) + " of type " +
               std::string(want));
}

inline Status ReadString(const Json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return Ok();
  if (!v.is_string()) return Fail(TypeError(v, key, "string"));
  out = v.get<std::string>();
  return Ok();
}

inline Status ReadBool(const Json& v, std::string_view key, bool& out) {
  if (v.is_null()) return Ok();
  if (!v.is_boolean()) return Fail(TypeError(v, key, "bool"));
  out = v.get<bool>();
  return Ok();
}

inline Status ReadInt(const Json& v, std::string_view key, int& out) {
  if (v.is_null()) return Ok();
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    int64_t n = v.get<int64_t>();
    if (n >= INT_MIN && n <= INT_MAX) {
      out = static_cast<int>(n);
      return Ok();
    }
  } else if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(INT_MAX)) {
      out = static_cast<int>(n);
      return Ok();
    }
  }
  if (v.is_number()) return Fail(Error("json: cannot unmarshal number " + v.dump() + " into field " + std::string(key) + " of type int"));
  return Fail(TypeError(v, key, "int"));
}

// A list of texts: null makes it absent; an array of texts replaces it whole.
inline Status ReadStrings(const Json& v, std::string_view key, std::optional<std::vector<std::string>>& out) {
  if (v.is_null()) {
    out.reset();
    return Ok();
  }
  if (!v.is_array()) return Fail(TypeError(v, key, "[]string"));
  std::vector<std::string> list;
  list.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) return Fail(TypeError(e, key, "string"));
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
  return Ok();
}

inline Json WriteStrings(const std::optional<std::vector<std::string>>& list) {
  if (!list) return nullptr;
  Json a = Json::array();
  for (const auto& s : *list) a.push_back(s);
  return a;
}

template <class R>
Field<R> StringField(std::string_view key, std::string R::*m, bool omitEmpty = false) {
  return {key,
          [key, m, omitEmpty](const R& r, Json& o) {
            if (omitEmpty && (r.*m).empty()) return;
            o[std::string(key)] = r.*m;
          },
          [key, m](const Json& v, R& r) { return ReadString(v, key, r.*m); }};
}

template <class R>
Field<R> BoolField(std::string_view key, bool R::*m, bool omitEmpty = false) {
  return {key,
          [key, m, omitEmpty](const R& r, Json& o) {
            if (omitEmpty && !(r.*m)) return;
            o[std::string(key)] = r.*m;
          },
          [key, m](const Json& v, R& r) { return ReadBool(v, key, r.*m); }};
}

template <class R>
Field<R> IntField(std::string_view key, int R::*m, bool omitEmpty = false) {
  return {key,
          [key, m, omitEmpty](const R& r, Json& o) {
            if (omitEmpty && (r.*m) == 0) return;
            o[std::string(key)] = r.*m;
          },
          [key, m](const Json& v, R& r) { return ReadInt(v, key, r.*m); }};
}

template <class R>
Field<R> StringsField(std::string_view key, std::optional<std::vector<std::string>> R::*m, bool omitEmpty = false) {
  return {key,
          [key, m, omitEmpty](const R& r, Json& o) {
            const auto& l = r.*m;
            if (omitEmpty && (!l || l->empty())) return;
            o[std::string(key)] = WriteStrings(l);
          },
          [key, m](const Json& v, R& r) { return ReadStrings(v, key, r.*m); }};
}

// The field a member name stands for: the exact key first, then the key regardless of
// ASCII case.
template <class R>
const Field<R>* FindField(const std::vector<Field<R>>& fields, std::string_view name, bool fold) {
  for (const auto& f : fields) {
    if (!fold) {
      if (f.key == name) return &f;
      continue;
    }
    if (EqualFoldAscii(f.key, name)) return &f;
  }
  return nullptr;
}

// Decodes an object over a record: members in file order, unknown ones ignored. Every
// member is tried; the first error is returned.
template <class R>
Status DecodeObject(const Json& obj, const std::vector<Field<R>>& fields, R& r, std::string_view what) {
  if (obj.is_null()) return Ok();
  if (!obj.is_object()) return Fail(TypeError(obj, what, "object"));
  Status first = Ok();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const Field<R>* f = FindField(fields, it.key(), false);
    if (!f) f = FindField(fields, it.key(), true);
    if (!f) continue;
    if (auto st = f->decode(it.value(), r); !st && first) first = st;
  }
  return first;
}

template <class R>
Json EncodeObject(const R& r, const std::vector<Field<R>>& fields) {
  Json o = Json::object();
  for (const auto& f : fields) f.encode(r, o);
  return o;
}

}  // namespace zorel::settings::detail
