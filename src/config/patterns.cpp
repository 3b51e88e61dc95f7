/*
 * Turns node names into filter patterns and rule conditions into lines the core can parse.
 * alternation builds the common part of both name filters, while quoteRegex serves logicSafe,
 * which in turn serves udpHold. The functions keep no state; withoutNoResolve returns a view into
 * its argument, so the argument's text must outlive the result.
 */
#include "config/patterns.h"

#include <cstdio>

#include "config/route_view.h"

namespace zorel::config {

namespace {

constexpr std::string_view kNoResolve = ",no-resolve";

bool metachar(char c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
    case '[': case ']': case '{': case '}': case '^': case '$':
      return true;
    default:
      return false;
  }
}

// Leaves the group open: the caller appends the closing parenthesis and its own end anchor.
std::string alternation(const std::vector<std::string>& names, std::string_view backtick) {
  std::string out = "^(?:";
  size_t total = 0;
  for (const auto& n : names) total += n.size() + 1;
  out.reserve(total + total / 4 + 8);
  bool first = true;
  for (const auto& n : names) {
    if (!first) out += '|';
    first = false;
    for (char c : n) {
      if (c == '`') {
        out += backtick;
        continue;
      }
      if (metachar(c)) out += '\\';
      out += c;
    }
  }
  return out;
}


}  // namespace

std::string exactly(const std::vector<std::string>& names) {
  return alternation(names, ".") + ")$";
}

std::string hiddenPattern(const std::vector<std::string>& names) {
  return alternation(names, "\\x60") + ")\\z";
}

std::string quoteRegex(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass through whole, which keeps UTF-8 sequences intact.
    if (b >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", b);
    out += buf;
  }
  return out;
}

// Parentheses delimit the parts of a logic rule, so a condition that contains one is rewritten as
// a regex with "\x28" and "\x29" in their place. "DOMAIN,a(b" becomes "DOMAIN-REGEX,^a\x28b$".
// Kinds without such a rewrite give none.
std::optional<std::string> logicSafe(std::string_view cond) {
  if (cond.find('(') == std::string_view::npos && cond.find(')') == std::string_view::npos)
    return std::string(cond);
  auto comma = cond.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto kind = cond.substr(0, comma);
  auto value = cond.substr(comma + 1);
  if (kind == "DOMAIN") return "DOMAIN-REGEX,^" + quoteRegex(value) + "$";
  if (kind == "PROCESS-NAME") return "PROCESS-NAME-REGEX,^" + quoteRegex(value) + "$";
  if (kind == "DOMAIN-KEYWORD") return "DOMAIN-REGEX," + quoteRegex(value);
  // Each piece between stars is quoted on its own and the pieces are joined with ".*", so "(a)*b?"
  // ends up as "^\x28a\x29.*b.$".
  if (kind == "PROCESS-PATH-WILDCARD") {
    std::string joined;
    size_t start = 0;
    while (true) {
      auto star = value.find('*', start);
      std::string piece = quoteRegex(value.substr(start, star == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : star - start));
      // A "?" of the wildcard stands for any one character.
      for (size_t at; (at = piece.find("\\x3f")) != std::string::npos;)
        piece.replace(at, 4, ".");
      joined += piece;
      if (star == std::string_view::npos) break;
      joined += ".*";
      start = star + 1;
    }
    return "PROCESS-PATH-REGEX,^" + joined + "$";
  }
  return std::nullopt;
}

std::optional<std::string> udpHold(std::string_view cond) {
  std::string c(cond);
  if (auto port = PortRule(cond)) {
    // A condition limited to TCP has no UDP to refuse. Another named protocol is reduced to its
    // port, since NETWORK,UDP already stands in the line.
    if (port->first == "tcp") return std::nullopt;
    if (!port->first.empty()) c = "DST-PORT," + port->second;
  }
  auto safe = logicSafe(c);
  if (!safe) return std::nullopt;
  return "AND,((NETWORK,UDP),(" + *safe + ")),REJECT";
}

std::string_view withoutNoResolve(std::string_view cond) {
  if (cond.ends_with(kNoResolve)) cond.remove_suffix(kNoResolve.size());
  return cond;
}

std::string withTarget(std::string_view cond, std::string_view target) {
  std::string out;
  out.reserve(cond.size() + target.size() + 1);
  if (cond.ends_with(kNoResolve)) {
    out.append(cond.substr(0, cond.size() - kNoResolve.size()));
    out += ',';
    out.append(target);
    out.append(kNoResolve);
  } else {
    out.append(cond);
    out += ',';
    out.append(target);
  }
  return out;
}

}  // namespace zorel::config
