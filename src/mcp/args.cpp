/*
 * Decodes a tool call's JSON arguments into typed variables and builds the schemas that describe
 * them. Each Field call registers a name with a setter that checks the JSON type and writes
 * through the caller's pointer; nothing is read until Decode runs. Decode walks the given keys
 * rather than the registered fields, so an argument left out keeps the variable's starting value,
 * and a required one is not missed here. The first error ends the decoding.
 */
#include "mcp/args.h"

#include <cmath>
#include <limits>

#include "base/format.h"
#include "base/strings.h"
#include "mcp/engine.h"

namespace zorel::mcp {

namespace {

Status Mismatch(std::string_view name, const Json& v, std::string_view want) {
  return Fail(Sprintf("cannot decode %s into field %s of type %s", KindName(v), name, want));
}

// Accepts a whole number in any JSON form: 3 and 3.0 both give 3, while 3.5 gives nullopt. The
// JSON library counts unsigned values as integers too, hence the exclusion in the first test.
std::optional<int64_t> WholeNumber(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // Above the int64_t maximum the cast would turn the value negative.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 9.2e18 lies just below 2^63, so the cast can't overflow. NaN fails the first comparison and
    // infinity the second.
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// Returns the object itself so that calls can be chained. The order of registration decides ties
// in Decode.
Args& Args::Add(std::string_view name, Setter set) {
  fields_.emplace_back(std::string(name), std::move(set));
  return *this;
}

// out has to stay valid until Decode has run. The name is copied because the view may not live
// that long. A null leaves the variable as it was, as for the other plain types.
Args& Args::Field(std::string_view name, std::string* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) return Ok();
    if (!v.is_string()) return Mismatch(n, v, "string");
    *out = v.get<std::string>();
    return Ok();
  });
}

Args& Args::Field(std::string_view name, bool* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) return Ok();
    if (!v.is_boolean()) return Mismatch(n, v, "bool");
    *out = v.get<bool>();
    return Ok();
  });
}

Args& Args::Field(std::string_view name, int64_t* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) return Ok();
    auto w = v.is_number() ? WholeNumber(v) : std::nullopt;
    if (!w) return Mismatch(n, v, "integer");
    *out = *w;
    return Ok();
  });
}

Args& Args::Field(std::string_view name, int* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) return Ok();
    auto w = v.is_number() ? WholeNumber(v) : std::nullopt;
    // Refuses what an int can't hold: 3000000000 is an error and is not wrapped.
    if (!w || *w < std::numeric_limits<int>::min() || *w > std::numeric_limits<int>::max())
      return Mismatch(n, v, "integer");
    *out = static_cast<int>(*w);
    return Ok();
  });
}

Args& Args::Field(std::string_view name, double* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) return Ok();
    if (!v.is_number()) return Mismatch(n, v, "number");
    *out = v.get<double>();
    return Ok();
  });
}

Args& Args::Field(std::string_view name, std::vector<std::string>* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) {
      // Unlike the plain types, a null empties the list.
      out->clear();
      return Ok();
    }
    if (!v.is_array()) return Mismatch(n, v, "list of strings");
    // Filled aside and moved over at the end, so a bad element leaves the caller's list untouched.
    // The error names that element's kind, not the array's.
    std::vector<std::string> list;
    for (const auto& e : v) {
      if (!e.is_string()) return Mismatch(n, e, "list of strings");
      list.push_back(e.get<std::string>());
    }
    *out = std::move(list);
    return Ok();
  });
}

Args& Args::Field(std::string_view name, std::optional<std::string>* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) {
      out->reset();
      return Ok();
    }
    if (!v.is_string()) return Mismatch(n, v, "string");
    *out = v.get<std::string>();
    return Ok();
  });
}

// Lets the caller tell false from not given; null counts as not given.
Args& Args::Field(std::string_view name, std::optional<bool>* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) {
      out->reset();
      return Ok();
    }
    if (!v.is_boolean()) return Mismatch(n, v, "bool");
    *out = v.get<bool>();
    return Ok();
  });
}

Args& Args::Field(std::string_view name, std::optional<int64_t>* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) {
      out->reset();
      return Ok();
    }
    auto w = v.is_number() ? WholeNumber(v) : std::nullopt;
    if (!w) return Mismatch(n, v, "integer");
    *out = *w;
    return Ok();
  });
}

// Takes any value without a type check. A null is stored as a JSON null.
Args& Args::Field(std::string_view name, Json* out) {
  return Add(name, [out](const Json& v) -> Status {
    *out = v;
    return Ok();
  });
}

Args& Args::Field(std::string_view name, std::map<std::string, Json>* out) {
  std::string n(name);
  return Add(name, [n, out](const Json& v) -> Status {
    if (v.is_null()) {
      out->clear();
      return Ok();
    }
    if (!v.is_object()) return Mismatch(n, v, "object");
    std::map<std::string, Json> m;
    for (auto it = v.begin(); it != v.end(); ++it) m[it.key()] = it.value();
    *out = std::move(m);
    return Ok();
  });
}

// Fields set before a failing key keep their new values, so the caller must not use them after an
// error.
Status Args::Decode() const {
  auto bad = [](std::string_view msg) { return Fail(Errorf("bad arguments: %w", Error(msg))); };
  // A call without arguments is valid and sets nothing.
  if (raw_.is_null()) return Ok();
  if (!raw_.is_object()) return bad(Sprintf("cannot decode %s into the arguments object", KindName(raw_)));
  for (auto it = raw_.begin(); it != raw_.end(); ++it) {
    const Setter* set = nullptr;
    for (const auto& [name, s] : fields_)
      if (name == it.key()) set = &s;
    // Only without an exact match is case ignored, so "Level" still reaches level, and names
    // differing only in case keep their own keys.
    if (!set)
      for (const auto& [name, s] : fields_)
        if (EqualFoldAscii(name, it.key())) {
          set = &s;
          break;
        }
    if (!set) return bad(Sprintf("unknown field %q", it.key()));
    if (auto st = (*set)(it.value()); !st) return bad(st.error().message());
  }
  return Ok();
}

// additionalProperties false tells clients what Decode enforces: unknown keys are refused.
// required is written only when it has entries.
Json ObjectSchema(Json properties, std::vector<std::string> required) {
  Json s = Json::object();
  s["type"] = "object";
  s["properties"] = std::move(properties);
  s["additionalProperties"] = false;
  if (!required.empty()) s["required"] = required;
  return s;
}

}  // namespace zorel::mcp
