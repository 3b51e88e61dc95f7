#include "skingallery/link.h"

#include <algorithm>
#include <vector>

#include "provider/url.h"

namespace zorel::skingallery {

namespace {
std::string Lower(std::string_view s) {
  std::string o(s);
  std::transform(o.begin(), o.end(), o.begin(), [](unsigned char c) { return std::tolower(c); });
  return o;
}
}  // namespace

std::pair<std::string, bool> skinLinkID(std::string_view text) {
  while (!text.empty() && std::isspace((unsigned char)text.front())) text.remove_prefix(1);
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.remove_suffix(1);
  // Read as an address is read: escapes in the host and path decoded (zorel://skin/%61urora is
  // aurora's link), and a text no address could be (a bad escape, a control character) is not
  // a link at all. Query and fragment play no part.
  auto u = provider::ParseURL(text);
  if (!u || u->scheme != "zorel") return {"", false};
  std::string rest;
  if (!u->host.empty()) {
    rest = u->host + u->path;
  } else {
    std::string_view opaque = u->opaque;
    if (opaque.starts_with("//")) opaque.remove_prefix(2);
    rest = std::string(opaque) + u->path;
  }
  std::string_view r = rest;
  while (!r.empty() && r.front() == '/') r.remove_prefix(1);
  while (!r.empty() && r.back() == '/') r.remove_suffix(1);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (true) {
    size_t j = r.find('/', i);
    parts.push_back(r.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (parts.empty() || Lower(parts[0]) != "skin") return {"", false};
  return {parts.size() == 2 ? Lower(parts[1]) : std::string(), true};
}

}  // namespace zorel::skingallery
