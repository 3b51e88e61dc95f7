/*
 * Builds type descriptions and walks a JSON value along them. The small constructors nest to form
 * a tree; Check descends value and tree together, extending the path by an index or member name,
 * and returns at the first misfit. Nothing is changed or converted on the way.
 */
#include "base/json_shape.h"

#include "base/strings.h"

namespace zorel::shape {

Shape Str() { return Shape{Shape::kString, nullptr, {}}; }
Shape Bool() { return Shape{Shape::kBool, nullptr, {}}; }
Shape Int() { return Shape{Shape::kInt, nullptr, {}}; }
Shape Number() { return Shape{Shape::kNumber, nullptr, {}}; }
// Check follows elem without testing it, so a list or map shape has to be built here or in Map,
// which always set it.
Shape List(Shape e) { return Shape{Shape::kList, std::make_shared<const Shape>(std::move(e)), {}}; }
Shape Map(Shape e) { return Shape{Shape::kMap, std::make_shared<const Shape>(std::move(e)), {}}; }
Shape Obj(std::vector<std::pair<std::string, Shape>> m) { return Shape{Shape::kObject, nullptr, std::move(m)}; }

namespace {

const char* Kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Signed, unsigned and floating values all land here.
    default: return "number";
  }
}

const char* Want(const Shape& s) {
  switch (s.kind) {
    case Shape::kString: return "string";
    case Shape::kBool: return "bool";
    case Shape::kInt: return "int";
    case Shape::kNumber: return "number";
    case Shape::kList: return "array";
    default: return "object";
  }
}

Status Mismatch(const Json& v, const Shape& s, const std::string& path) {
  return Fail(Error(std::string("json: cannot unmarshal ") + Kind(v) + " into field " + path + " of type " + Want(s)));
}

}  // namespace

Status Check(const Json& v, const Shape& s, const std::string& path) {
  if (v.is_null()) return Ok();
  switch (s.kind) {
    case Shape::kString: return v.is_string() ? Ok() : Mismatch(v, s, path);
    case Shape::kBool: return v.is_boolean() ? Ok() : Mismatch(v, s, path);
    case Shape::kNumber: return v.is_number() ? Ok() : Mismatch(v, s, path);
    case Shape::kInt:
      if (!v.is_number()) return Mismatch(v, s, path);
      if (v.is_number_float()) {
        double d = v.get<double>();
        // The range test must run first: casting a double outside int64_t's range is undefined. A
        // whole value such as 3.0 passes, 3.5 is refused, and NaN fails the range test.
        if (!(d >= -9.2e18 && d <= 9.2e18) || d != static_cast<double>(static_cast<int64_t>(d)))
          return Fail(Error("json: cannot unmarshal number " + v.dump() + " into field " + path + " of type int"));
      }
      return Ok();
    case Shape::kList: {
      if (!v.is_array()) return Mismatch(v, s, path);
      size_t i = 0;
      for (const Json& e : v) {
        // For path "rules" the third element is checked as "rules[2]".
        if (auto st = Check(e, *s.elem, path + "[" + std::to_string(i) + "]"); !st) return st;
        i++;
      }
      return Ok();
    }
    case Shape::kMap: {
      if (!v.is_object()) return Mismatch(v, s, path);
      for (auto it = v.begin(); it != v.end(); ++it)
        if (auto st = Check(it.value(), *s.elem, path + "." + it.key()); !st) return st;
      return Ok();
    }
    case Shape::kObject: {
      if (!v.is_object()) return Mismatch(v, s, path);
      for (auto it = v.begin(); it != v.end(); ++it) {
        for (const auto& [name, m] : s.members) {
          // The error path uses the shape's spelling of the name, not the record's. The first
          // matching name decides, and a key that matches none passes unchecked.
          if (!EqualFoldAscii(name, it.key())) continue;
          if (auto st = Check(it.value(), m, path + "." + name); !st) return st;
          break;
        }
      }
      return Ok();
    }
  }
  return Ok();
}

}  // namespace zorel::shape
