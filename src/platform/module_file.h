// A library the program carries inside itself (the window), kept as a file of the user's cache
// so that it is loaded like any library: mapped from the file, its pages read as they are used,
// shared with every other process of the same build and reclaimed by the system when memory is
// short. A copy into memory at each start would be written whole and held for good.
//
// The file is named after the library's build ID, so one written by another build is never
// taken for this one, and it takes that name only once it is whole on disk (temporary file,
// flushed, then renamed), so a half-written file is never seen, not even after a crash. Files
// of other builds are removed when a new one is in place.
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
// "<name>-<build ID>.so"). `dir` is made 0700. Code is loaded from it, so a folder or file that
// another user could change (not owned by us, writable by group or others, a link) is refused,
// never used.
//
// When no whole one is there, the image is written to a temporary file beside it and that file
// is handed back at once: flushing tens of megabytes waits for everything else the disk has
// queued, which on a busy machine (a build, a test run) is many seconds, and the program's start
// waits for none of it. A thread of its own flushes the file and renames it into place.
Result<int> OpenModuleFile(const std::string& dir, const std::string& name, std::string_view image);

// Waits until the files OpenModuleFile wrote are flushed and in place (or given up). The
// program calls it before it ends, so a short command never leaves a temporary copy behind.
void WaitModuleFiles();

}  // namespace zorel::platform
