// Files written whole or not at all, and the small file helpers every store uses.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel {

struct WriteOptions {
  mode_t mode = 0600;
  // false: the temporary file is "<path>.tmp" (callers that serialise their own writes);
  // true: a fresh "<path>.tmp.XXXXXX" so that concurrent writers never share one.
  bool uniqueTemp = false;
};

// Writes data to a sibling temporary file, flushes it to disk, renames it over `path` and
// flushes the folder. On any failure the old file is untouched and the temporary removed.
Status WriteFileAtomic(const std::string& path, std::string_view data, WriteOptions opt = {});

// The whole file. A missing file fails with NotExist() true.
Result<std::string> ReadFile(const std::string& path);

// A regular file read from outside: anything else (a FIFO, a device, a folder) fails with
// kind "notregular" without blocking, and a file over maxBytes fails with kind "toolarge"
// (it is never read past maxBytes + 1 bytes). A cancelled ctx ends the read with its error.
inline constexpr std::string_view kKindNotRegular = "notregular";
inline constexpr std::string_view kKindTooLarge = "toolarge";
class Context;
Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes, const Context* ctx = nullptr);

// Makes room for a new copy at `aside` ("x.broken.json") when one is already there: older
// copies move to "x.broken.1.json", "x.broken.2.json", …, and only `keep` copies in all are
// kept (the oldest goes). Returns false, doing nothing, when the copy already there holds
// exactly `data` (the same fault seen again needs no second copy).
bool RotateAside(const std::string& aside, std::string_view data, int keep);

// Creates the folder and its missing parents with `mode` (existing ones are left as they are).
Status MakeDirs(const std::string& path, mode_t mode = 0700);

bool PathExists(const std::string& path);

// Joins path parts with single slashes.
std::string JoinPath(std::string_view a, std::string_view b);
template <class... R>
std::string JoinPath(std::string_view a, std::string_view b, const R&... rest) {
  return JoinPath(JoinPath(a, b), rest...);
}

std::string DirName(std::string_view path);
std::string BaseName(std::string_view path);

// Home folder of the user ($HOME, else the password database).
std::string HomeDir();

}  // namespace zorel
