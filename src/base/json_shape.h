// The shape of a stored JSON record: what type each member must have. Records are read
// leniently, keeping every entry that can be read; checking them against their shape tells
// whether anything was of the wrong type, so that the file is kept aside (and the user told)
// before a save drops what could not be read.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace zorel::shape {

struct Shape {
  enum Kind { kString, kBool, kInt, kNumber, kList, kObject, kMap } kind = kString;
  std::shared_ptr<const Shape> elem;                    // kList, kMap: each element
  std::vector<std::pair<std::string, Shape>> members;  // kObject: the known members
};

Shape Str();
Shape Bool();
Shape Int();
Shape Number();
Shape List(Shape elem);
Shape Map(Shape elem);
Shape Obj(std::vector<std::pair<std::string, Shape>> members);

// The first value whose type does not fit, named by its path ("rules[2].route") and never by
// its content: "json: cannot unmarshal string into field rules[2] of type object". Null is
// accepted anywhere (it reads as absent), unknown members are ignored and member names match
// regardless of ASCII case, as the lenient readers do. The walk follows the shape, so its
// depth is the shape's, whatever the input.
Status Check(const Json& v, const Shape& s, const std::string& path);

}  // namespace zorel::shape
