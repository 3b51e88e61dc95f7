#include "config/yaml_writer.h"

#include <yaml-cpp/yaml.h>

#include <cstdio>

#include "base/strings.h"
#include "base/utf8.h"

namespace zorel::config {

Node::Node(const std::vector<std::string>& list) : kind_(Kind::Seq) {
  seq_.reserve(list.size());
  for (const auto& s : list) seq_.emplace_back(s);
}

Node Node::PlainScalar(std::string text) {
  Node n;
  n.kind_ = Kind::Scalar;
  n.str_ = std::move(text);
  return n;
}

Node Node::FromYaml(const YAML::Node& y) {
  if (!y.IsDefined()) return Node();
  switch (y.Type()) {
    case YAML::NodeType::Scalar:
      if (y.Tag() == "?") return PlainScalar(y.Scalar());
      return Node(y.Scalar());
    case YAML::NodeType::Sequence: {
      Node out = MakeSeq();
      for (const auto& item : y) out.Push(FromYaml(item));
      return out;
    }
    case YAML::NodeType::Map: {
      Node out = MakeMap();
      for (const auto& kv : y) {
        std::string key = kv.first.IsScalar() ? kv.first.Scalar() : YAML::Dump(kv.first);
        out[key] = FromYaml(kv.second);
      }
      return out;
    }
    default:
      return Node();
  }
}

Node& Node::operator[](std::string_view key) {
  if (kind_ != Kind::Map) {
    *this = MakeMap();
  }
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), Node()).first;
  return it->second;
}

const Node* Node::Find(std::string_view key) const {
  if (kind_ != Kind::Map) return nullptr;
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

void Node::Erase(std::string_view key) {
  if (kind_ != Kind::Map) return;
  auto it = map_.find(key);
  if (it != map_.end()) map_.erase(it);
}

Node& Node::Push(Node v) {
  if (kind_ != Kind::Seq) *this = MakeSeq();
  seq_.push_back(std::move(v));
  return seq_.back();
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not valid.
size_t decodeRune(std::string_view s, size_t i, uint32_t& cp) {
  int32_t r;
  int n = DecodeRune(s, i, &r);
  if (r < 0) return 0;
  cp = static_cast<uint32_t>(r);
  return static_cast<size_t>(n);
}

// Characters outside ASCII that are written as escapes: controls, blanks that do not look
// like blanks, zero-width and direction marks, line separators, byte-order marks.
bool invisible(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0xA0) || cp == 0xAD || cp == 0x61C || cp == 0x180E ||
         (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
         (cp >= 0x205F && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB) ||
         cp == 0xFFFE || cp == 0xFFFF || (cp >= 0xE0000 && cp <= 0xE007F);
}

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// The text can stand unquoted without changing the document's structure and reads back as
// the same characters.
bool plainSafe(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  switch (s.front()) {
    case '?': case ':': case ',': case '[': case ']': case '{': case '}': case '#':
    case '&': case '*': case '!': case '|': case '>': case '\'': case '"': case '%':
    case '@': case '`':
      return false;
    case '-':
      if (s.size() == 1 || s[1] == ' ') return false;
      break;
    default:
      break;
  }
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return false;
      if (c == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return false;
      if (c == ' ' && i + 1 < s.size() && s[i + 1] == '#') return false;
      i++;
      continue;
    }
    uint32_t cp;
    size_t n = decodeRune(s, i, cp);
    if (n == 0 || invisible(cp)) return false;
    i += n;
  }
  return true;
}

// Unquoted, the text might be read as something other than a string (a boolean of either
// YAML version, null, a number, a date, a merge key).
bool typeAmbiguous(std::string_view s) {
  static constexpr std::string_view words[] = {"y",    "n",   "yes",  "no",   "true",  "false",
                                               "on",   "off", "null", "~",    ".inf",  "-.inf",
                                               "+.inf", ".nan", "<<",  "="};
  for (auto w : words)
    if (EqualFoldAscii(s, w)) return true;
  char c = s.front();
  if (asciiDigit(c)) return true;
  if ((c == '+' || c == '-' || c == '.') && s.size() > 1 &&
      (asciiDigit(s[1]) || (s[1] == '.' && s.size() > 2 && asciiDigit(s[2]))))
    return true;
  return false;
}

void appendHex(std::string& out, const char* form, uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, v);
  out += buf;
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
          if (b < 0x20 || b == 0x7F) appendHex(out, "\\x%02X", b);
          else out += c;
      }
      i++;
      continue;
    }
    uint32_t cp;
    size_t n = decodeRune(s, i, cp);
    if (n == 0) {
      // Bytes that are not UTF-8 cannot be carried by YAML.
      out += "\\uFFFD";
      i++;
      continue;
    }
    if (invisible(cp)) {
      appendHex(out, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
  return out;
}

void indentTo(std::string& out, int indent) { out.append(static_cast<size_t>(indent), ' '); }

std::string scalarText(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return n.integer() ? "true" : "false";
    case Node::Kind::Int: return std::to_string(n.integer());
    case Node::Kind::Str: return YamlString(n.str());
    case Node::Kind::Scalar: return plainSafe(n.str()) ? n.str() : config::quoted(n.str());
    case Node::Kind::Seq: return "[]";
    case Node::Kind::Map: return "{}";
  }
  return "null";
}

bool nested(const Node& n) { return (n.IsMap() || n.IsSeq()) && !n.empty(); }

void emitSeq(std::string& out, const Node& n, int indent, bool inlineFirst);

void emitMap(std::string& out, const Node& n, int indent, bool inlineFirst) {
  bool first = true;
  for (const auto& [key, value] : n.map()) {
    if (!(first && inlineFirst)) indentTo(out, indent);
    first = false;
    out += YamlString(key);
    out += ':';
    if (!nested(value)) {
      out += ' ';
      out += scalarText(value);
      out += '\n';
    } else {
      out += '\n';
      if (value.IsMap()) emitMap(out, value, indent + 2, false);
      else emitSeq(out, value, indent + 2, false);
    }
  }
}

void emitSeq(std::string& out, const Node& n, int indent, bool inlineFirst) {
  bool first = true;
  for (const auto& item : n.seq()) {
    if (!(first && inlineFirst)) indentTo(out, indent);
    first = false;
    out += "- ";
    if (!nested(item)) {
      out += scalarText(item);
      out += '\n';
    } else if (item.IsMap()) {
      emitMap(out, item, indent + 2, true);
    } else {
      emitSeq(out, item, indent + 2, true);
    }
  }
}

}  // namespace

std::string YamlString(std::string_view s) {
  if (plainSafe(s) && !typeAmbiguous(s)) return std::string(s);
  return config::quoted(s);
}

std::string EmitYaml(const Node& root) {
  std::string out;
  if (nested(root)) {
    if (root.IsMap()) emitMap(out, root, 0, false);
    else emitSeq(out, root, 0, false);
  } else {
    out = scalarText(root) + "\n";
  }
  return out;
}

}  // namespace zorel::config
