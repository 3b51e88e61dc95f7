// The skin engine's own strict JSON reader. Objects keep their key order, a key may occur only
// once per object, nothing but white space may follow the value, and every failure names its
// line and column. Comments, trailing commas and the other leniencies of hand-written JSON are
// refused. Depth and size are capped: a pack is outside input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace zorel::skin {

// A colour with 8-bit channels (not premultiplied).
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

class Value;
struct Obj;
using Array = std::vector<Value>;

// One decoded value: null, boolean, number, string, array, object — or a colour, which only
// the evaluator makes (a symbol parameter already turned into a colour).
class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object, Color };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(double n) : v_(n) {}
  Value(int n) : v_(double(n)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::shared_ptr<const Array> a) : v_(std::move(a)) {}
  Value(std::shared_ptr<const Obj> o) : v_(std::move(o)) {}
  Value(Color c) : v_(c) {}

  Kind kind() const { return Kind(v_.index()); }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsNumber() const { return kind() == Kind::Number; }
  bool IsString() const { return kind() == Kind::String; }
  bool IsArray() const { return kind() == Kind::Array; }
  bool IsObject() const { return kind() == Kind::Object; }
  bool IsColor() const { return kind() == Kind::Color; }

  bool AsBool() const { return std::get<bool>(v_); }
  double AsNumber() const { return std::get<double>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const Array& AsArray() const { return *std::get<std::shared_ptr<const Array>>(v_); }
  const Obj& AsObject() const { return *std::get<std::shared_ptr<const Obj>>(v_); }
  const Obj* ObjPtr() const { return IsObject() ? std::get<std::shared_ptr<const Obj>>(v_).get() : nullptr; }
  const Array* ArrPtr() const { return IsArray() ? std::get<std::shared_ptr<const Array>>(v_).get() : nullptr; }
  std::shared_ptr<const Obj> ObjShared() const {
    return IsObject() ? std::get<std::shared_ptr<const Obj>>(v_) : nullptr;
  }
  Color AsColor() const { return std::get<Color>(v_); }

  // A short text of the value for messages ("3", "true", "[…]").
  std::string Describe() const;

 private:
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<const Array>,
               std::shared_ptr<const Obj>, Color>
      v_;
};

// A JSON object that keeps the order of its keys.
struct Obj {
  std::vector<std::pair<std::string, Value>> members;

  // The value of the key, or nullptr when it is absent.
  const Value* Find(std::string_view key) const;
  // The value of the key, or null when it is absent.
  const Value& Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  size_t size() const { return members.size(); }
};

// Null for a missing object.
const Value& GetOf(const Obj* o, std::string_view key);

struct DecodeLimits {
  size_t maxBytes = 1 << 20;   // the whole text
  int maxDepth = 40;           // arrays and objects inside each other
  size_t maxValues = 200000;   // every value of the text
};

// Decodes one JSON value. Errors read "line L, column C: message"; columns count bytes.
Result<Value> Decode(std::string_view text, const DecodeLimits& limits = {});

// A string in double quotes with JSON-like escapes, for messages.
std::string Quote(std::string_view s);
// A single character in single quotes, for messages.
std::string QuoteChar(char c);

}  // namespace zorel::skin
