// Secrets of this data folder (the WebDAV server's password, the password that seals
// backups): kept in the desktop's secret store (the Secret Service on the session bus, reached
// through secret-tool), one entry per name and data folder. Where no secret store answers, a
// secret is kept in "secrets.json" in the data folder (mode 0600) instead, and the caller is
// told so that it can tell the user; it is never written into settings or other files.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"

namespace zorel::platform {

inline constexpr std::string_view kSecretsFile = "secrets.json";

class Secrets {
 public:
  explicit Secrets(std::string dataDir) : dir_(std::move(dataDir)) {}

  // The stored secret, or empty when there is none.
  std::string Get(std::string_view name);
  // The same, but a store that could not be asked (it timed out, ended by a signal, could not
  // be started, the private file unreadable) is an error rather than "none".
  Result<std::string> Read(std::string_view name);
  // Stores a secret (an empty value removes it). True when the secret store was not there and
  // the secret went into the private file instead.
  Result<bool> Set(std::string_view name, std::string_view label, const std::string& value);

  // How long one call of the secret store may take.
  Duration limit = std::chrono::seconds(5);

 private:
  Result<std::string> ReadFallback(std::string_view name);
  Status WriteFallback(std::string_view name, const std::string& value);

  std::string dir_;
  std::mutex mu_;
};

}  // namespace zorel::platform
