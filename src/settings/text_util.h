// Small text and address parsers shared by the settings record and the core options:
// white space in a text, URLs as far as the checks need them, host:port, IP addresses and
// network prefixes in their strict textual forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorel::settings::detail {

// Whether the text holds any Unicode white space.
bool HasSpaceRune(std::string_view s);

// A letter or digit of any script.
bool IsLetterOrDigitRune(char32_t c);


// The parts of a parsed URL the checks look at. `host` is the host name without brackets
// and port; `scheme` is lower case.
struct URLParts {
  std::string scheme;
  std::string host;
  std::string port;
  bool hasAuthority = false;
};
// Parses an absolute or relative URL; nullopt when it is malformed (control characters,
// a bad percent escape, a bad port, characters not allowed in a host name).
std::optional<URLParts> ParseURL(std::string_view raw);
// True for a URL whose scheme is http or https and whose host is not empty.
bool IsHTTPURL(std::string_view raw);

// Splits "host:port", "[v6]:port" or ":port". False when there is no port or the host part
// is malformed (too many colons, unbalanced brackets).
bool SplitHostPort(std::string_view hostport, std::string& host, std::string& port);

// Dotted-decimal IPv4 with four parts of 0-255, no leading zeros.
std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view s);
// IPv4 or IPv6 (an IPv6 zone after "%" is accepted when not empty).
bool ParseAddr(std::string_view s);
// "address/bits", IPv4 or IPv6 without a zone, bits in range and without leading zeros.
bool ParsePrefix(std::string_view s);

}  // namespace zorel::settings::detail
