#include "skingallery/link.h"

#include <algorithm>
#include <vector>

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
  auto colon = text.find(':');
  if (colon == std::string_view::npos || Lower(text.substr(0, colon)) != "zorel") return {"", false};
  std::string_view rest = text.substr(colon + 1);
  // Query and fragment play no part.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  if (rest.starts_with("//")) rest.remove_prefix(2);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (true) {
    size_t j = rest.find('/', i);
    parts.push_back(rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (parts.empty() || Lower(parts[0]) != "skin") return {"", false};
  return {parts.size() == 2 ? Lower(parts[1]) : std::string(), true};
}

}  // namespace zorel::skingallery
