// Where the command-line socket of a data folder lives.
#pragma once

#include <string>

namespace zorel::cli {

// dataDir/cli.sock when that path is shorter than 100 bytes; otherwise
// $TMPDIR/zorel-<uid>-<8 hex digits of SHA-256(key)>-cli.sock ("/tmp" when TMPDIR is empty).
std::string cliSocketIn(const std::string& dataDir, const std::string& key);

// The socket at an older location; on this system there is none, so always "".
std::string olderCLISocket(const std::string& dataDir);

}  // namespace zorel::cli
