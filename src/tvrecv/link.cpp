#include <cctype>
#include <set>

#include "base/strings.h"
#include "provider/detect.h"
#include "provider/nodes.h"
#include "provider/url.h"
#include "tvrecv/receiver.h"

namespace zorel::tvrecv {

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// scheme "://" rest, the scheme a letter and at most 15 letters, digits, "+", "." or "-".
std::optional<std::string> SchemeOf(std::string_view field) {
  size_t sep = field.find("://");
  if (sep == std::string_view::npos || sep == 0 || sep > 16 || sep + 3 >= field.size()) return std::nullopt;
  std::string_view s = field.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return std::nullopt;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return std::nullopt;
  return std::string(s);
}

}  // namespace

std::optional<std::string> cleanLink(const std::string& text) {
  std::vector<std::string_view> fields;
  std::string_view t = text;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && Space(t[i])) ++i;
    size_t j = i;
    while (j < t.size() && !Space(t[j])) ++j;
    if (j > i) {
      fields.push_back(t.substr(i, j - i));
      if (fields.size() > 500) return std::nullopt;
    }
    i = j;
  }
  if (fields.empty()) return std::nullopt;
  std::string out;
  for (std::string_view f : fields) {
    // Any scheme: besides subscription and node links, the import links of other clients
    // ("clash://install-config?url=…", "sub://…") are unwrapped where the provider is added.
    if (!SchemeOf(f)) return std::nullopt;
    if (!out.empty()) out += '\n';
    out += f;
  }
  return out;
}

std::optional<std::string> refusedFetch(const std::string& cleanText) {
  size_t i = 0;
  while (i <= cleanText.size()) {
    size_t j = cleanText.find('\n', i);
    if (j == std::string::npos) j = cleanText.size();
    std::string line = cleanText.substr(i, j - i);
    i = j + 1;
    if (line.empty()) continue;
    // An import link is judged by the address it carries.
    for (int k = 0; k < 3; ++k) {
      std::string inner = provider::Unwrap(line);
      if (inner == line) break;
      line = inner;
    }
    std::string scheme = AsciiLower(line.substr(0, line.find("://")));
    std::string host;
    if (scheme == "http" || scheme == "https") {
      auto u = provider::ParseURL(line);
      if (!u) return line.substr(0, line.find('/', scheme.size() + 3));
      host = u->Hostname();
    } else {
      // A node's server: the device would connect to it for the phone.
      host = provider::parseLink(line).host;
      if (host.empty()) continue;  // the core refuses a node without a server anyway
    }
    if (!fetchableHost(host)) return host.empty() ? line.substr(0, 64) : host;
  }
  return std::nullopt;
}

}  // namespace zorel::tvrecv
