/*
 * Turns a JSON Schema document into a graph of nodes and checks JSON values against it. Compiler
 * walks the document once, making a node for each subschema and noting its path; Schema::Compile
 * then links each $ref to its node, so references may point forward or back to themselves.
 * Validator walks the graph and the value together and gathers failures with their locations. The
 * Schema owns the nodes and the links between them are raw pointers, so no node may be used after
 * its Schema is gone. Keywords the compiler does not know fail the compile.
 */
#include "skingallery/schema.h"

#include <re2/re2.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace zorel::skingallery {

// One compiled subschema. A keyword that is absent leaves its field empty or null, and Validator
// then skips that test, so a node made from {} accepts any value. The raw pointers own nothing:
// the Schema's node list keeps their targets alive.
struct Schema::Node {
  bool always = true;  // a boolean schema: true or false
  bool isBool = false;
  std::vector<std::string> types;
  std::optional<std::vector<Json>> enumVals;
  std::optional<Json> constVal;
  std::optional<double> minimum, maximum, exMinimum, exMaximum;
  std::optional<size_t> minLength, maxLength, minItems, maxItems, minProperties;
  std::shared_ptr<RE2> pattern;
  std::string patternText;
  std::vector<std::string> required;
  std::vector<std::pair<std::string, const Node*>> properties;
  std::vector<std::pair<std::shared_ptr<RE2>, const Node*>> patternProps;
  const Node* additional = nullptr;
  const Node* propertyNames = nullptr;
  const Node* items = nullptr;
  std::vector<const Node*> prefixItems;
  std::vector<const Node*> allOf, anyOf, oneOf;
  const Node* notNode = nullptr;
  // The reference text is stored while compiling; refNode stays null until Schema::Compile has
  // seen all nodes and can look the text up.
  std::string ref;
  const Node* refNode = nullptr;
};

namespace {

// Keywords accepted without putting any limit on a value; "format" is among them, so it is not
// checked. Two get extra work in Compile: $defs has its subschemas compiled and $schema has its
// draft checked.
const std::set<std::string> kAnnotations = {"$schema", "$id", "$comment", "title", "description", "default", "examples",
                                            "format", "contentEncoding", "contentMediaType", "deprecated", "readOnly",
                                            "writeOnly", "$defs", "markdownDescription"};

std::string TypeOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    // A float without a fraction counts as an integer, as JSON Schema asks: 2.0 is "integer" and
    // 2.5 is "number".
    case Json::value_t::number_float: {
      double d = v.get<double>();
      return std::floor(d) == d && std::isfinite(d) ? "integer" : "number";
    }
    default: return "unknown";
  }
}

// TypeOf names the narrowest type, so 3 is reported as "integer" and has to be let through where
// "number" is wanted.
bool TypeMatches(const std::string& want, const Json& v) {
  std::string got = TypeOf(v);
  return want == got || (want == "number" && got == "integer");
}

// Equality as JSON Schema defines it: numbers by value, objects regardless of key order.
bool Equal(const Json& a, const Json& b) {
  // This must come before the type test, which would tell 1 from 1.0 because the library stores
  // them as different types.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key()) || !Equal(it.value(), b[it.key()])) return false;
    }
    return true;
  }
  // Order counts in arrays, so [1, 2] differs from [2, 1]. Elements go through Equal again so that
  // nested numbers also compare by value.
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (!Equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// Fifteen significant digits keep messages short: 0.1 prints as "0.1" and 4.0 as "4". The longest
// such text fits the buffer.
std::string Num(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// Counts characters in UTF-8 text by skipping continuation bytes, those whose top bits are 10. "é"
// takes two bytes but counts as one, which is what minLength and maxLength measure.
size_t Runes(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

namespace {

// State of one compile. The list of nodes is the Schema's own, so appending a node hands it over,
// and byPointer serves the later $ref lookup. A failure leaves depth raised, which is harmless
// because the whole compile is then given up.
struct Compiler {
  const Json& doc;
  std::vector<std::shared_ptr<Schema::Node>>& all;
  std::map<std::string, Schema::Node*> byPointer;
  int depth = 0;

  Result<const Schema::Node*> Compile(const Json& s, const std::string& pointer) {
    // The root counts as level 1, so level 65 is refused; this bounds the recursion.
    if (++depth > 64) return Fail("schema nests deeper than 64");
    auto n = std::make_shared<Schema::Node>();
    // The node is stored before its children are compiled. Schema::Compile relies on this when it
    // takes the first node in the list as the root.
    all.push_back(n);
    // Paths grow from "#", as in "#/$defs/color", and a $ref has to match one of them as exact
    // text.
    byPointer[pointer] = n.get();
    auto done = [&]() -> Result<const Schema::Node*> {
      depth--;
      return n.get();
    };
    // The schema true accepts any value and false refuses any. With isBool set, Check reads no
    // field but always.
    if (s.is_boolean()) {
      n->isBool = true;
      n->always = s.get<bool>();
      return done();
    }
    if (!s.is_object()) return Fail(pointer + ": a schema is an object or a boolean");
    for (auto it = s.begin(); it != s.end(); ++it) {
      const std::string& k = it.key();
      const Json& v = it.value();
      std::string at = pointer + "/" + k;
      auto sub = [&](const Json& x, const std::string& p) { return Compile(x, p); };
      auto count = [&](std::optional<size_t>& f) -> Status {
        if (!v.is_number_unsigned() && !v.is_number_integer()) return Fail(at + ": not a count");
        f = v.get<size_t>();
        return Ok();
      };
      auto number = [&](std::optional<double>& f) -> Status {
        if (!v.is_number()) return Fail(at + ": not a number");
        f = v.get<double>();
        return Ok();
      };
      // An empty list is refused, since anyOf or oneOf without a branch could not be judged. Each
      // item gets its index in the path, such as "#/anyOf/0".
      auto list = [&](std::vector<const Schema::Node*>& f) -> Status {
        if (!v.is_array() || v.empty()) return Fail(at + ": not a list of schemas");
        for (size_t i = 0; i < v.size(); i++) {
          auto c = sub(v[i], at + "/" + std::to_string(i));
          if (!c) return std::unexpected(c.error());
          f.push_back(*c);
        }
        return Ok();
      };
      Status st = Ok();
      if (kAnnotations.count(k)) {
        if (k == "$defs") {
          if (!v.is_object()) return Fail(at + ": not an object");
          // The compiled result is not linked to this node: a definition takes effect only when a
          // $ref finds it through byPointer.
          for (auto d = v.begin(); d != v.end(); ++d) {
            auto c = sub(d.value(), at + "/" + d.key());
            if (!c) return std::unexpected(c.error());
          }
        } else if (k == "$schema" && v.is_string() && v.get<std::string>() != "https://json-schema.org/draft/2020-12/schema") {
          return Fail(at + ": only draft 2020-12 is read");
        }
        continue;
      } else if (k == "type") {
        if (v.is_string()) n->types.push_back(v.get<std::string>());
        else if (v.is_array()) {
          for (const auto& t : v) n->types.push_back(t.get<std::string>());
        } else return Fail(at + ": not a type");
      } else if (k == "enum") {
        if (!v.is_array()) return Fail(at + ": not a list");
        n->enumVals = std::vector<Json>(v.begin(), v.end());
      } else if (k == "const") {
        n->constVal = v;
      } else if (k == "minimum") st = number(n->minimum);
      else if (k == "maximum") st = number(n->maximum);
      else if (k == "exclusiveMinimum") st = number(n->exMinimum);
      else if (k == "exclusiveMaximum") st = number(n->exMaximum);
      else if (k == "minLength") st = count(n->minLength);
      else if (k == "maxLength") st = count(n->maxLength);
      else if (k == "minItems") st = count(n->minItems);
      else if (k == "maxItems") st = count(n->maxItems);
      else if (k == "minProperties") st = count(n->minProperties);
      else if (k == "pattern") {
        if (!v.is_string()) return Fail(at + ": not a string");
        RE2::Options o;
        o.set_log_errors(false);
        // RE2 does not throw on a bad expression, so ok() must be asked before the pattern is
        // used. Its logging is off because the error is returned instead.
        n->pattern = std::make_shared<RE2>(v.get<std::string>(), o);
        if (!n->pattern->ok()) return Fail(at + ": " + n->pattern->error());
        n->patternText = v.get<std::string>();
      } else if (k == "required") {
        if (!v.is_array()) return Fail(at + ": not a list");
        for (const auto& r : v) n->required.push_back(r.get<std::string>());
      } else if (k == "properties" || k == "patternProperties") {
        if (!v.is_object()) return Fail(at + ": not an object");
        for (auto p = v.begin(); p != v.end(); ++p) {
          auto c = sub(p.value(), at + "/" + p.key());
          if (!c) return std::unexpected(c.error());
          // The two keywords share this loop but differ in the key: a literal name for properties,
          // an expression for patternProperties.
          if (k == "properties") {
            n->properties.emplace_back(p.key(), *c);
          } else {
            RE2::Options o;
            o.set_log_errors(false);
            auto re = std::make_shared<RE2>(p.key(), o);
            if (!re->ok()) return Fail(at + ": " + re->error());
            n->patternProps.emplace_back(re, *c);
          }
        }
      } else if (k == "additionalProperties" || k == "propertyNames" || k == "items" || k == "not") {
        // Each of these keywords holds a single schema, and the nested condition below picks the
        // field that receives it.
        auto c = sub(v, at);
        if (!c) return std::unexpected(c.error());
        (k == "additionalProperties" ? n->additional : k == "propertyNames" ? n->propertyNames : k == "items" ? n->items : n->notNode) = *c;
      } else if (k == "prefixItems") st = list(n->prefixItems);
      else if (k == "allOf") st = list(n->allOf);
      else if (k == "anyOf") st = list(n->anyOf);
      else if (k == "oneOf") st = list(n->oneOf);
      else if (k == "$ref") {
        if (!v.is_string()) return Fail(at + ": not a string");
        n->ref = v.get<std::string>();
        // Only the form is checked here, because the target may stand later in the document and
        // have no node yet.
        if (n->ref != "#" && !n->ref.starts_with("#/$defs/")) return Fail(at + ": only references inside the schema are followed");
      } else {
        // Refusing an unknown keyword keeps a rule in the schema from being ignored without
        // notice.
        return Fail(at + ": the keyword " + k + " is not supported");
      }
      // Errors from the number, count and list helpers surface here; the other branches return
      // theirs directly.
      if (!st) return std::unexpected(st.error());
    }
    return done();
  }
};

// Walks one value. loc is the path to the part being checked, pushed before and popped after each
// child, and every failure copies it, so pushes and pops have to stay balanced.
struct Validator {
  std::vector<std::string> loc;
  int depth = 0;

  // Appends the failures of one node to out; returns whether the instance passed.
  bool Check(const Schema::Node* n, const Json& v, std::vector<SchemaError>& out) {
    if (n->isBool) {
      if (!n->always) out.push_back({loc, "not allowed", {}});
      return n->always;
    }
    // The bound also ends references that loop without moving down the value: a schema that is
    // just a $ref to "#" stops here with a failure. The early return has to undo the count itself.
    if (++depth > 200) {
      depth--;
      out.push_back({loc, "nesting too deep to validate", {}});
      return false;
    }
    // Passing is judged by whether this node added failures, since out may already hold those of
    // its siblings.
    size_t before = out.size();
    auto fail = [&](std::string msg) { out.push_back({loc, std::move(msg), {}}); };
    // The returned flag is not needed because the failures land in out. Keywords beside the $ref
    // still apply.
    if (n->refNode) Check(n->refNode, v, out);
    if (!n->types.empty()) {
      bool ok = false;
      for (const auto& t : n->types) ok = ok || TypeMatches(t, v);
      if (!ok) {
        std::string want;
        for (size_t i = 0; i < n->types.size(); i++) want += (i ? " or " : "") + n->types[i];
        fail("got " + TypeOf(v) + ", want " + want);
      }
    }
    if (n->enumVals) {
      bool ok = false;
      for (const auto& e : *n->enumVals) ok = ok || Equal(e, v);
      if (!ok) {
        std::string list;
        for (size_t i = 0; i < n->enumVals->size(); i++) list += (i ? ", " : "") + (*n->enumVals)[i].dump();
        fail("value must be one of " + list);
      }
    }
    if (n->constVal && !Equal(*n->constVal, v)) fail("value must be " + n->constVal->dump());
    // Limits on numbers concern numbers alone: a text passes "minimum" unless "type" rules it out.
    // The string, object and array tests below work the same way.
    if (v.is_number()) {
      double d = v.get<double>();
      if (n->minimum && d < *n->minimum) fail("must be >= " + Num(*n->minimum) + " but found " + Num(d));
      if (n->maximum && d > *n->maximum) fail("must be <= " + Num(*n->maximum) + " but found " + Num(d));
      // With a limit of 5 the exclusive forms refuse 5 itself, while the inclusive ones above
      // accept it.
      if (n->exMinimum && d <= *n->exMinimum) fail("must be > " + Num(*n->exMinimum) + " but found " + Num(d));
      if (n->exMaximum && d >= *n->exMaximum) fail("must be < " + Num(*n->exMaximum) + " but found " + Num(d));
    }
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      size_t len = Runes(s);
      if (n->minLength && len < *n->minLength) fail("length must be >= " + std::to_string(*n->minLength) + ", but got " + std::to_string(len));
      if (n->maxLength && len > *n->maxLength) fail("length must be <= " + std::to_string(*n->maxLength) + ", but got " + std::to_string(len));
      // The pattern may match anywhere in the text: "b" accepts "abc". A schema that means the
      // whole text needs its own anchors.
      if (n->pattern && !RE2::PartialMatch(s, *n->pattern)) fail("\"" + s + "\" does not match pattern \"" + n->patternText + "\"");
    }
    if (v.is_object()) {
      // All absent names go into one failure, such as "missing properties 'a', 'b'".
      std::vector<std::string> missing;
      for (const auto& r : n->required) {
        if (!v.contains(r)) missing.push_back("'" + r + "'");
      }
      if (!missing.empty()) {
        std::string m;
        for (size_t i = 0; i < missing.size(); i++) m += (i ? ", " : "") + missing[i];
        fail(std::string(missing.size() == 1 ? "missing property " : "missing properties ") + m);
      }
      if (n->minProperties && v.size() < *n->minProperties) fail("minimum " + std::to_string(*n->minProperties) + " properties required");
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& key = it.key();
        loc.push_back(key);
        // A key is checked against its named property and against every pattern it matches. Only a
        // key that met none of them falls to additionalProperties.
        bool matched = false;
        for (const auto& [name, sub] : n->properties) {
          if (name == key) {
            matched = true;
            Check(sub, it.value(), out);
          }
        }
        for (const auto& [re, sub] : n->patternProps) {
          if (RE2::PartialMatch(key, *re)) {
            matched = true;
            Check(sub, it.value(), out);
          }
        }
        if (!matched && n->additional) {
          if (n->additional->isBool && !n->additional->always) {
            // The failure belongs to the object and names the key in its message, so the key
            // leaves the path for a moment. It is pushed back because the end of the loop pops it.
            loc.pop_back();
            fail("additional property '" + key + "' not allowed");
            loc.push_back(key);
          } else {
            Check(n->additional, it.value(), out);
          }
        }
        // The name is checked as if it were a string value, so minLength or pattern work on it.
        // Failures are located at the key.
        if (n->propertyNames) Check(n->propertyNames, Json(key), out);
        loc.pop_back();
      }
    }
    if (v.is_array()) {
      if (n->minItems && v.size() < *n->minItems) fail("minimum " + std::to_string(*n->minItems) + " items required, but found " + std::to_string(v.size()) + " items");
      if (n->maxItems && v.size() > *n->maxItems) fail("maximum " + std::to_string(*n->maxItems) + " items required, but found " + std::to_string(v.size()) + " items");
      for (size_t i = 0; i < v.size(); i++) {
        // The first items go by position and the rest by "items": with two prefixItems, index 2 is
        // the first to use it. Without a schema for its position an item is accepted.
        const Schema::Node* s = i < n->prefixItems.size() ? n->prefixItems[i] : n->items;
        if (!s) continue;
        loc.push_back(std::to_string(i));
        Check(s, v[i], out);
        loc.pop_back();
      }
    }
    // Each failure goes straight into out, so one failing branch fails this node.
    for (const auto* s : n->allOf) Check(s, v, out);
    if (!n->anyOf.empty() || !n->oneOf.empty()) {
      bool one = n->anyOf.empty();
      const auto& list = one ? n->oneOf : n->anyOf;
      SchemaError group{loc, one ? "oneOf failed, none matched" : "anyOf failed", {}};
      int passed = 0;
      std::vector<int> which;
      for (size_t i = 0; i < list.size(); i++) {
        // Each branch writes to its own list, so a failing branch does no harm when another
        // passes. The failures are kept as causes and reported only if no branch passed.
        std::vector<SchemaError> sub;
        if (Check(list[i], v, sub)) {
          passed++;
          which.push_back(int(i));
        } else {
          for (auto& e : sub) group.causes.push_back(std::move(e));
        }
      }
      if (passed == 0) {
        out.push_back(std::move(group));
      } else if (one && passed > 1) {
        // oneOf wants exactly one match. Having passed more than once means which holds at least
        // two entries; the message names the first two even if more matched.
        fail("oneOf failed, subschemas " + std::to_string(which[0]) + ", " + std::to_string(which[1]) + " matched");
      }
    }
    if (n->notNode) {
      // The failures of this branch are thrown away, because failing is what "not" asks for.
      std::vector<SchemaError> sub;
      if (Check(n->notNode, v, sub)) fail("not failed");
    }
    depth--;
    return out.size() == before;
  }
};

}  // namespace

// Works in two passes: the first makes all nodes, the second connects references. A reference to a
// path with no node fails the compile, so validation does not meet an unresolved one.
Result<std::shared_ptr<const Schema>> Schema::Compile(const Json& doc) {
  auto s = std::shared_ptr<Schema>(new Schema());
  Compiler c{doc, s->all_, {}, 0};
  auto root = c.Compile(doc, "#");
  if (!root) return std::unexpected(root.error());
  for (auto& n : s->all_) {
    if (n->ref.empty()) continue;
    auto it = c.byPointer.find(n->ref);
    if (it == c.byPointer.end()) return Fail("$ref " + n->ref + ": no such schema");
    n->refNode = it->second;
  }
  // The list has at least the root here, because a compile that succeeded stored it first.
  s->root_ = std::shared_ptr<const Node>(s->all_.front());
  return std::shared_ptr<const Schema>(s);
}

// Returns nullopt for a valid value. Otherwise one root error with an empty location holds all
// failures as its causes, so callers read the details there. Each call makes its own Validator, so
// no path or depth carries over.
std::optional<SchemaError> Schema::Validate(const Json& instance) const {
  Validator v;
  std::vector<SchemaError> out;
  if (v.Check(root_.get(), instance, out)) return std::nullopt;
  SchemaError root{{}, "doesn't validate with schema.json#", std::move(out)};
  return root;
}

}  // namespace zorel::skingallery
