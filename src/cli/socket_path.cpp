/*
 * Unix socket addresses hold only about a hundred bytes of path, so a long data folder gives way
 * to a temp folder name built from user id and key, and equal inputs lead to the same path.
 */
#include "cli/socket_path.h"

#include <openssl/sha.h>
#include <unistd.h>

#include <cstdlib>

#include "base/files.h"
#include "base/format.h"

namespace zorel::cli {

std::string cliSocketIn(const std::string& dataDir, const std::string& key) {
  std::string p = JoinPath(dataDir, "cli.sock");
  if (p.size() < 100) return p;
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), sum);
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  return JoinPath(dir, Sprintf("zorel-%d-%02x%02x%02x%02x-cli.sock", static_cast<int>(::getuid()), sum[0], sum[1], sum[2], sum[3]));
}

std::string olderCLISocket(const std::string&) { return ""; }

}  // namespace zorel::cli
