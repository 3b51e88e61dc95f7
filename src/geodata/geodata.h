// List names of the core's geo data files (GeoSite.dat, GeoIP.dat). Only the names are
// read: the rest of each file is skipped. A process-wide cache keyed by path follows changes
// of the files by their size and modification time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorel::geodata {

// Sorted, lower-cased, without duplicates. Shared with the cache: read only.
using Names = std::shared_ptr<const std::vector<std::string>>;

// The list names of one file. A missing or unreadable file fails with the system's error, a
// file that does not parse with "geodata: not a GeoSite or GeoIP file".
Result<Names> Lists(const std::string& path);

// The geo-list hook: given a kind word ("geoip" means GeoIP.dat, anything else
// GeoSite.dat), the list names and whether they could be read.
using Hook = std::function<std::pair<Names, bool>(std::string_view kind)>;

// Sets the hook to read the files in the core directory, and warms the cache in the
// background. Called once by the window's start-up.
void Use(const std::string& coreDir);

// Replaces the hook (an empty function unsets it). Use calls this; tests give their own.
void SetHook(Hook hook);

// The names for a kind through the hook; nullopt when no hook is set or the names can't be
// read (the state is unknown).
std::optional<Names> HookNames(std::string_view kind);

}  // namespace zorel::geodata
