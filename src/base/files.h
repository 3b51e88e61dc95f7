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
