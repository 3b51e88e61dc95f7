// URLs read the way web addresses are usually read (scheme, opaque part, user information,
// host, path, query, fragment), with the same strictness: control characters, bad percent
// escapes, bad ports and characters a host name can't hold are errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zorel::provider {

struct Url {
  std::string scheme;  // lower case
  std::string opaque;  // "zorel:add-provider" -> "add-provider"
  bool hasUser = false;
  std::string user;      // user information as written (before the last "@")
  std::string host;      // host and port, decoded
  std::string path;      // decoded
  std::string rawPath;   // as written
  std::string rawQuery;  // as written, without "?"
  bool forceQuery = false;
  std::string fragment;  // decoded
  bool omitHost = false;

  // The host without port and brackets.
  std::string Hostname() const;
  std::string Port() const;
  // The address written out again in its normal form.
  std::string String() const;
};

Result<Url> ParseURL(std::string_view raw);

struct Query {
  std::vector<std::pair<std::string, std::string>> pairs;  // in order
  std::optional<Error> err;                               // the first malformed piece
  // First value of the key, or none.
  std::optional<std::string> Get(std::string_view key) const;
};
Query ParseQuery(std::string_view rawQuery);

// Percent-escapes a path the way an address writes it.
std::string EscapePath(std::string_view path);

}  // namespace zorel::provider
