/*
 * Parses JSON text into a tree of Value, looks up object members and formats text for messages.
 * Decode checks the size of the text and runs a Reader, a recursive descent parser whose methods
 * share one byte cursor: Document reads the outer value, ValueAt picks the kind, and arrays and
 * objects call ValueAt again for their contents. The first method that fails stores a byte offset
 * and a message and returns false, and its callers pass that false straight up. Decode then turns
 * the offset into a line and column.
 */
#include "skin/json.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_set>

namespace zorel::skin {

namespace {

// Get and GetOf return a reference, so a miss needs an object that outlives the call. A default
// Value holds the first variant alternative, which is null.
const Value kNull;

struct Failure {
  size_t offset;
  std::string msg;
};

// One Reader serves one text: the cursor and the count are never reset. It keeps a view of the
// text and a reference to the limits, so both must outlive it. The decoded values copy their
// strings and don't depend on the text afterwards.
class Reader {
 public:
  Reader(std::string_view t, const DecodeLimits& l) : s_(t), lim_(l) {}

  // Returns false and fills err_ on failure.
  bool Document(Value& out) {
    SkipWS();
    if (!ValueAt(out, 0)) return false;
    SkipWS();
    if (i_ < s_.size()) {
      // Read the next token (or fail on it) to place the message like a streaming reader.
      Value extra;
      size_t start = i_;
      char c = s_[i_];
      if (c == '{' || c == '[' || c == '}' || c == ']' || c == ',' || c == ':') {
        // The message is placed behind the extra token, not at its start: "1 true" fails at offset
        // 6, which Decode reports as column 7.
        i_++;
      } else if (!Scalar(extra)) {
        // a token that does not even read is still more after the end
        i_ = std::max(i_, start + 1);
      }
      return Fail(i_, "more after the end of the JSON");
    }
    return true;
  }

  Failure err;

 private:
  bool Fail(size_t off, std::string msg) {
    err = {off, std::move(msg)};
    return false;
  }

  void SkipWS() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        i_++;
      } else {
        break;
      }
    }
  }

  // Object keys are counted as well as values, so {"a":1} uses three: the object, the key and the
  // number.
  bool Count() {
    if (++values_ > lim_.maxValues) {
      return Fail(i_, "more than " + std::to_string(lim_.maxValues) + " values");
    }
    return true;
  }

  // Reads the byte at the cursor, so callers must first have ruled out the end of the text.
  bool BadChar(const char* where) {
    char c = s_[i_];
    if (c == '/' && i_ + 1 < s_.size() && (s_[i_ + 1] == '/' || s_[i_ + 1] == '*')) {
      return Fail(i_, "comments are not allowed in JSON");
    }
    return Fail(i_, "invalid character " + QuoteChar(c) + " " + where);
  }

  bool ValueAt(Value& out, int depth) {
    if (i_ >= s_.size()) return Fail(i_, "unexpected EOF");
    if (!Count()) return false;
    char c = s_[i_];
    if (c == '{' || c == '[') {
      // The outer value has depth 0, so a limit of 40 lets 40 containers nest and refuses the
      // 41st; a scalar inside the 40th still passes. As each level is a recursive call, this also
      // bounds the use of the stack.
      if (depth >= lim_.maxDepth) {
        return Fail(i_, "nested deeper than " + std::to_string(lim_.maxDepth) + " levels");
      }
      return c == '{' ? Object(out, depth + 1) : ArrayAt(out, depth + 1);
    }
    if (c == ']' || c == '}') {
      i_++;
      return Fail(i_, std::string("unexpected ") + c);
    }
    return Scalar(out);
  }

  // Needs the cursor on a byte of the text. ValueAt and Document both check that before they call
  // it.
  bool Scalar(Value& out) {
    char c = s_[i_];
    if (c == '"') {
      std::string str;
      if (!String(str)) return false;
      out = Value(std::move(str));
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
    if (c == 't') return Literal("true", Value(true), out);
    if (c == 'f') return Literal("false", Value(false), out);
    if (c == 'n') return Literal("null", Value(), out);
    return BadChar("looking for the beginning of a value");
  }

  bool Literal(std::string_view word, Value v, Value& out) {
    for (size_t k = 0; k < word.size(); k++) {
      if (i_ + k >= s_.size()) {
        i_ = s_.size();
        return Fail(i_, "unexpected EOF");
      }
      if (s_[i_ + k] != word[k]) {
        // Points at the first byte that differs: "trux" fails on the x. What follows a complete
        // word is left to the caller, so "truex" reads as true and then fails on the x.
        i_ += k;
        return Fail(i_, "invalid character " + QuoteChar(s_[i_]) + " in literal " + std::string(word));
      }
    }
    i_ += word.size();
    out = std::move(v);
    return true;
  }

  // Walks the JSON number grammar by hand to find where the number ends, and only then converts
  // it. from_chars alone would be too lenient, as it also takes "01" and "inf". "-1.5e3" passes
  // through sign, digits, fraction and exponent and gives -1500.
  bool Number(Value& out) {
    size_t start = i_;
    // False at the end of the text too, so the failure branches check k against the size to tell a
    // cut-off number from a wrong character.
    auto digit = [&](size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
    size_t k = i_;
    if (s_[k] == '-') k++;
    if (!digit(k)) {
      i_ = k;
      if (k >= s_.size()) return Fail(i_, "unexpected EOF");
      return Fail(k, "invalid character " + QuoteChar(s_[k]) + " in a number");
    }
    if (s_[k] == '0') {
      k++;
      if (digit(k)) return Fail(k, "invalid character " + QuoteChar(s_[k]) + " after a leading 0 in a number");
    } else {
      while (digit(k)) k++;
    }
    if (k < s_.size() && s_[k] == '.') {
      k++;
      if (!digit(k)) {
        if (k >= s_.size()) return Fail(k, "unexpected EOF");
        return Fail(k, "invalid character " + QuoteChar(s_[k]) + " after a decimal point in a number");
      }
      while (digit(k)) k++;
    }
    if (k < s_.size() && (s_[k] == 'e' || s_[k] == 'E')) {
      k++;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) k++;
      if (!digit(k)) {
        if (k >= s_.size()) return Fail(k, "unexpected EOF");
        return Fail(k, "invalid character " + QuoteChar(s_[k]) + " in the exponent of a number");
      }
      while (digit(k)) k++;
    }
    double d = 0;
    auto r = std::from_chars(s_.data() + start, s_.data() + k, d);
    if (r.ec == std::errc::result_out_of_range) {
      return Fail(start, "number " + Quote(s_.substr(start, k - start)) + " is out of range");
    }
    i_ = k;
    out = Value(d);
    return true;
  }

  static bool Hex(char c, unsigned& v) {
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    return true;
  }

  // Reads four hex digits from an absolute position and leaves the cursor alone unless the text
  // ends early. "00e9" builds up 0, 0, 14, 233.
  bool Hex4(size_t at, unsigned& cp) {
    cp = 0;
    for (size_t k = 0; k < 4; k++) {
      if (at + k >= s_.size()) {
        i_ = s_.size();
        return Fail(i_, "unexpected EOF");
      }
      unsigned h;
      if (!Hex(s_[at + k], h)) return Fail(at + k, "invalid character " + QuoteChar(s_[at + k]) + " in a \\u escape");
      cp = cp * 16 + h;
    }
    return true;
  }

  // Splits the code point into groups of six bits, lowest group last. 0xE9 takes the two-byte
  // form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
  static void PutUTF8(std::string& o, unsigned cp) {
    if (cp < 0x80) {
      o += char(cp);
    } else if (cp < 0x800) {
      o += char(0xC0 | (cp >> 6));
      o += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      o += char(0xE0 | (cp >> 12));
      o += char(0x80 | ((cp >> 6) & 0x3F));
      o += char(0x80 | (cp & 0x3F));
    } else {
      o += char(0xF0 | (cp >> 18));
      o += char(0x80 | ((cp >> 12) & 0x3F));
      o += char(0x80 | ((cp >> 6) & 0x3F));
      o += char(0x80 | (cp & 0x3F));
    }
  }

  // Length of a valid UTF-8 sequence at k, 0 when invalid.
  size_t UTF8Len(size_t k) const {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end
    // of the text counts as invalid.
    auto b = [&](size_t j) { return j < s_.size() ? (unsigned char)s_[j] : 0u; };
    unsigned c = b(k);
    auto cont = [&](size_t j) { return (b(j) & 0xC0) == 0x80; };
    // Lead bytes C0 and C1 could only start overlong forms of ASCII, so they fall through to 0.
    // The second-byte checks below refuse overlong forms after E0 and F0, and code points above
    // 10FFFF after F4.
    if (c >= 0xC2 && c <= 0xDF) return cont(k + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned c1 = b(k + 1);
      if (!cont(k + 1) || !cont(k + 2)) return 0;
      if (c == 0xE0 && c1 < 0xA0) return 0;
      if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned c1 = b(k + 1);
      if (!cont(k + 1) || !cont(k + 2) || !cont(k + 3)) return 0;
      if (c == 0xF0 && c1 < 0x90) return 0;
      if (c == 0xF4 && c1 >= 0x90) return 0;
      return 4;
    }
    return 0;
  }

  // Expects the cursor on the opening quote, appends the decoded bytes to out and leaves the
  // cursor behind the closing quote.
  bool String(std::string& out) {
    i_++;  // opening quote
    while (true) {
      if (i_ >= s_.size()) return Fail(i_, "unexpected EOF");
      // Must be unsigned: where char is signed, bytes from 0x80 up would be negative and be
      // refused as control characters.
      unsigned char c = s_[i_];
      if (c == '"') {
        i_++;
        return true;
      }
      if (c < 0x20) return Fail(i_, "invalid character " + QuoteChar(char(c)) + " in a string");
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) {
          i_ = s_.size();
          return Fail(i_, "unexpected EOF");
        }
        char e = s_[i_ + 1];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            unsigned cp;
            if (!Hex4(i_ + 2, cp)) return false;
            size_t used = 6;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              unsigned lo = 0;
              if (i_ + 7 < s_.size() && s_[i_ + 6] == '\\' && s_[i_ + 7] == 'u') {
                if (!Hex4(i_ + 8, lo)) return false;
              }
              if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                used = 12;
              } else {
                cp = 0xFFFD;
              }
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              cp = 0xFFFD;
            }
            PutUTF8(out, cp);
            i_ += used;
            continue;
          }
          default:
            return Fail(i_ + 1, "invalid escape " + QuoteChar(e) + " in a string");
        }
        i_ += 2;
        continue;
      }
      if (c < 0x80) {
        out += char(c);
        i_++;
        continue;
      }
      size_t n = UTF8Len(i_);
      if (n == 0) return Fail(i_, "invalid UTF-8 in a string");
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  bool ArrayAt(Value& out, int depth) {
    i_++;
    auto arr = std::make_shared<Array>();
    SkipWS();
    if (i_ < s_.size() && s_[i_] == ']') {
      i_++;
      out = Value(std::shared_ptr<const Array>(std::move(arr)));
      return true;
    }
    while (true) {
      SkipWS();
      Value v;
      if (!ValueAt(v, depth)) return false;
      arr->push_back(std::move(v));
      SkipWS();
      if (i_ >= s_.size()) return Fail(i_, "unexpected EOF");
      char c = s_[i_];
      if (c == ']') {
        i_++;
        break;
      }
      if (c != ',') return BadChar("after an array element");
      i_++;
      SkipWS();
      // Checked here because ValueAt would refuse the bracket too, but with a less helpful
      // message.
      if (i_ < s_.size() && s_[i_] == ']') return Fail(i_, "a trailing comma before ']'");
    }
    // The array is filled before it is stored as const. Copies of the Value share this one array,
    // so it must not change any more.
    out = Value(std::shared_ptr<const Array>(std::move(arr)));
    return true;
  }

  bool Object(Value& out, int depth) {
    i_++;
    auto obj = std::make_shared<Obj>();
    // Members sit in a plain vector, so this set spares a scan of all earlier keys for each new
    // one.
    std::unordered_set<std::string> seen;
    SkipWS();
    if (i_ < s_.size() && s_[i_] == '}') {
      i_++;
      out = Value(std::shared_ptr<const Obj>(std::move(obj)));
      return true;
    }
    while (true) {
      SkipWS();
      if (i_ >= s_.size()) return Fail(i_, "unexpected EOF");
      if (s_[i_] != '"') return BadChar("looking for the beginning of an object key string");
      if (!Count()) return false;
      std::string key;
      if (!String(key)) return false;
      SkipWS();
      if (i_ >= s_.size()) return Fail(i_, "unexpected EOF");
      if (s_[i_] != ':') return BadChar("after an object key");
      i_++;
      SkipWS();
      Value v;
      if (!ValueAt(v, depth)) return false;
      if (!seen.insert(key).second) return Fail(i_, "the key " + Quote(key) + " twice in one object");
      obj->members.emplace_back(std::move(key), std::move(v));
      SkipWS();
      if (i_ >= s_.size()) return Fail(i_, "unexpected EOF");
      char c = s_[i_];
      if (c == '}') {
        i_++;
        break;
      }
      if (c != ',') return BadChar("after an object value");
      i_++;
      SkipWS();
      if (i_ < s_.size() && s_[i_] == '}') return Fail(i_, "a trailing comma before '}'");
    }
    out = Value(std::shared_ptr<const Obj>(std::move(obj)));
    return true;
  }

  std::string_view s_;
  const DecodeLimits& lim_;
  // Byte position of the next unread character. It can equal the size of the text, so each read of
  // s_[i_] needs a bounds check before it.
  size_t i_ = 0;
  size_t values_ = 0;
};

}  // namespace

// A linear scan in key order. The pointer goes into members, so it is valid only while the object
// lives and its members don't change.
const Value* Obj::Find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

// An absent key and a key with an explicit null look the same here; use Find or Has to tell them
// apart.
const Value& Obj::Get(std::string_view key) const {
  const Value* v = Find(key);
  return v ? *v : kNull;
}

const Value& GetOf(const Obj* o, std::string_view key) { return o ? o->Get(key) : kNull; }

std::string Value::Describe() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return AsBool() ? "true" : "false";
    case Kind::Number: {
      char buf[32];
      // %g keeps six significant digits and drops trailing zeros: 3.0 prints as "3", 1234567 as
      // "1.23457e+06".
      std::snprintf(buf, sizeof buf, "%g", AsNumber());
      return buf;
    }
    case Kind::String: return AsString();
    case Kind::Array: return "[…]";
    case Kind::Object: return "{…}";
    case Kind::Color: return "colour";
  }
  return "";
}

Result<Value> Decode(std::string_view text, const DecodeLimits& limits) {
  size_t off = 0;
  std::string msg;
  Value out;
  if (text.size() > limits.maxBytes) {
    off = 0;
    msg = "the text is larger than " + std::to_string(limits.maxBytes) + " bytes";
  } else {
    Reader r(text, limits);
    if (r.Document(out)) return out;
    off = std::min(r.err.offset, text.size());
    msg = std::move(r.err.msg);
  }
  int line = 1, col = 1;
  for (size_t k = 0; k < off; k++) {
    if (text[k] == '\n') {
      line++;
      col = 1;
    } else {
      col++;
    }
  }
  return Fail("line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + msg);
}

std::string Quote(std::string_view s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        // Bytes from 0x80 up are kept as they are, so UTF-8 text stays readable in messages.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          o += buf;
        } else {
          o += char(c);
        }
    }
  }
  return o + "\"";
}

std::string QuoteChar(char ch) {
  unsigned char c = ch;
  if (c == '\'') return "'\\''";
  if (c == '\\') return "'\\\\'";
  // Unlike Quote, this escapes bytes from 0x80 up, since a single byte of a UTF-8 sequence would
  // make the message invalid text. The unsigned copy keeps %02x at two digits: 0xFF prints as
  // '\xff'.
  if (c < 0x20 || c >= 0x7f) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
    return buf;
  }
  return std::string("'") + char(c) + "'";
}

}  // namespace zorel::skin
