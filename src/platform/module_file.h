// A library the program carries inside itself (the window), kept as a file of the user's cache
// so that it is loaded like any library: mapped from the file, its pages read as they are used,
// shared with every other process of the same build and reclaimed by the system when memory is
// short. A copy into memory at each start would be written whole and held for good.
//
// The file is named after the library's build ID, so one written by another build is never
// taken for this one, and it is written once (temporary file, then rename), so a half-written
// file is never seen. Files of other builds are removed when a new one is written.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel::platform {

// The cache folder of the program: $XDG_CACHE_HOME/zorel, else ~/.cache/zorel.
std::string CacheDir();

// The GNU build ID of a 64-bit ELF image, in lower-case hex; "" when it has none or the image
// is not one.
std::string ElfBuildID(std::string_view image);

// An open, read-only descriptor of a file in `dir` that holds `image` (named
// "<name>-<build ID>.so"), written now when no whole one is there. `dir` is made 0700. Code is
// loaded from it, so a folder or file that another user could change (not owned by us,
// writable by group or others, a link) is refused, never used.
Result<int> OpenModuleFile(const std::string& dir, const std::string& name, std::string_view image);

}  // namespace zorel::platform
