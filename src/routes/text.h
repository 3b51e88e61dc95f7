// Small text helpers of the routing package: Unicode white space, case mapping and links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::routes {

// Removes Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);
// Unicode lower and upper case (invalid UTF-8 bytes are kept).
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
std::string asciiUpper(std::string_view s);
// Equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);
bool hasPrefix(std::string_view s, std::string_view p);
bool hasSuffix(std::string_view s, std::string_view p);
// Splits at every sep (keeps empty parts).
std::vector<std::string_view> splitAll(std::string_view s, char sep);
// Splits at runs of white space, dropping empty words.
std::vector<std::string_view> fields(std::string_view s);

// A link taken apart the way a browser's address bar would read it.
struct Link {
  std::string scheme;    // lower-cased
  std::string host;      // the host part as written, with its port and brackets
  std::string hostname;  // without port and brackets
  std::string port;
  std::string rest;      // path, query and fragment
};
// nullopt when the text does not read as a link (no scheme, control characters, a bad port,
// bad characters in the host).
std::optional<Link> parseLink(std::string_view text);

}  // namespace zorel::routes
