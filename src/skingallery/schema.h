// A JSON Schema (draft 2020-12) validator for the subset the skin format's schema uses: type,
// enum, const, the number and length bounds, pattern (RE2), required, properties,
// patternProperties, additionalProperties, propertyNames, minProperties, items, prefixItems,
// minItems, maxItems, allOf, anyOf, oneOf, not, $ref to "#/$defs/…" and "#". A schema that
// uses anything else is refused when it is compiled, so a verdict is never silently partial.
// Nothing is fetched; "format" and the content keywords are annotations only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace zorel::skingallery {

// One failure; a failure of a combining keyword holds its causes.
struct SchemaError {
  std::vector<std::string> location;  // the instance location's tokens
  std::string message;
  std::vector<SchemaError> causes;
};

class Schema {
 public:
  // Compiles a schema document; fails for keywords outside the subset or bad references.
  static Result<std::shared_ptr<const Schema>> Compile(const Json& doc);
  // Nothing when the instance is valid; otherwise the root failure with its causes.
  std::optional<SchemaError> Validate(const Json& instance) const;

  struct Node;

 private:
  std::shared_ptr<const Node> root_;
  std::vector<std::shared_ptr<Node>> all_;
};

// The skin format's schema, held in the program.
std::string_view skinSchema();

}  // namespace zorel::skingallery
