// The per-user data folder: every store derives its files from it. It defaults to
// $XDG_CONFIG_HOME/Zorel (~/.config/Zorel) and is replaced for the whole process by
// ZOREL_DATA_DIR or the command line's --data-dir through useDataDir.
#pragma once

#include <string>

#include "base/error.h"

namespace zorel::platform {

// Creates the folder with its parents (mode 0700), makes it the data folder for the rest of
// the process and notes that one was given. On error nothing changes.
Status useDataDir(const std::string& dir);

// The data folder in force, created (0700) when missing.
Result<std::string> DataDir();

// True once useDataDir succeeded.
bool DataDirGiven();

// The default folder (without creating it).
std::string DefaultDataDir();

}  // namespace zorel::platform
