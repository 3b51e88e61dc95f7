// Text helpers of the provider package: white space as Unicode defines it, Base64 in its
// four alphabets, percent decoding, GB18030 and the header encodings of RFC 2045/2231/2047.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace zorel::provider {

// White space below is Unicode white space (see IsSpaceRune); TrimSpace is base's.
using zorel::TrimSpace;
// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
// Removes every white-space character.
std::string StripSpace(std::string_view s);

enum class B64 { kStd, kRawStd, kURL, kRawURL };
// Strict decoding in one alphabet (padding required for kStd/kURL, refused for the raw forms).
std::optional<std::string> DecodeBase64(std::string_view s, B64 alphabet);
std::string EncodeBase64(std::string_view s, B64 alphabet = B64::kStd);

// Percent decoding: a "%" must be followed by two hexadecimal digits. With `plusIsSpace`
// (query values) "+" becomes a blank; otherwise (path segments) it stays.

// GB18030 bytes to UTF-8, or none when they are not valid GB18030.
std::optional<std::string> DecodeGB18030(std::string_view s);

// Decodes the RFC 2047 encoded words in a header value (charsets UTF-8, ISO-8859-1 and
// US-ASCII); none when an encoded word is malformed or of another charset.
std::optional<std::string> DecodeHeaderWords(std::string_view s);

// A media type with parameters by RFC 2045 and RFC 2231 (extended and continued parameters
// joined and decoded; parameter names lower-cased). None when malformed.
struct MediaType {
  std::string type;
  std::map<std::string, std::string> params;
};
std::optional<MediaType> ParseMediaType(std::string_view v);

}  // namespace zorel::provider
