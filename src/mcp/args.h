// Strict decoding of a tool's arguments: every member must belong to the tool's argument
// record (names match without regard to case), and each must have the record's type. A
// failure reads "bad arguments: " and what was wrong.
//
//   std::string id;
//   bool enabled = false;
//   if (auto st = mcp::Args(args).Field("id", &id).Field("enabled", &enabled).Decode(); !st)
//     return Fail(st.error());
//
// A null member leaves a plain field as it was and empties an optional one, so optional
// fields tell a missing member from false or zero.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace zorel::mcp {

class Args {
 public:
  explicit Args(const Json& raw) : raw_(raw) {}

  Args& Field(std::string_view name, std::string* out);
  Args& Field(std::string_view name, bool* out);
  Args& Field(std::string_view name, int64_t* out);
  Args& Field(std::string_view name, int* out);
  Args& Field(std::string_view name, double* out);
  Args& Field(std::string_view name, std::vector<std::string>* out);
  Args& Field(std::string_view name, std::optional<std::string>* out);
  Args& Field(std::string_view name, std::optional<bool>* out);
  Args& Field(std::string_view name, std::optional<int64_t>* out);
  // Any JSON value, kept as it is.
  Args& Field(std::string_view name, Json* out);
  // An object of members kept as they are (for example a map from setting to new value).
  Args& Field(std::string_view name, std::map<std::string, Json>* out);

  Status Decode() const;

 private:
  using Setter = std::function<Status(const Json&)>;
  Args& Add(std::string_view name, Setter set);

  const Json& raw_;
  std::vector<std::pair<std::string, Setter>> fields_;
};

// The input schema of a tool whose arguments are an object with exactly these properties.
Json ObjectSchema(Json properties, std::vector<std::string> required = {});

}  // namespace zorel::mcp
