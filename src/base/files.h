// Files written whole or not at all, and the small file helpers every store uses.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel {

struct WriteOptions {
  mode_t mode = 0600;
  // Kept for callers written when the temporary name could be fixed: every write now uses
  // a fresh name, so this changes nothing.
  bool uniqueTemp = false;
};

// Writes data to a sibling temporary file, flushes it to disk, renames it over `path` and
// flushes the folder. On any failure the old file is untouched and the temporary removed.
//
// The temporary file has a fresh unpredictable name ("<path>.<random>.tmp") and is created
// exclusively without following links, so nothing planted in the folder can redirect the
// write; the rename replaces whatever entry is at `path` (a link there is replaced, not
// followed).
Status WriteFileAtomic(const std::string& path, std::string_view data, WriteOptions opt = {});

// WriteFileAtomic with the temporary file named prefix + random characters + suffix in the
// folder of `path`, for a file whose temporary name is fixed by its own format.
Status WriteFileAtomicAs(const std::string& path, std::string_view prefix, std::string_view suffix,
                         std::string_view data, mode_t mode = 0600);

// WriteFileAtomic through a temporary file of a fixed name (`tmp`, in the folder of `path`),
// for a file whose format names its temporary: written whole and flushed, then renamed over
// `path`. A failure before the rename has kind kKindTempWrite.
inline constexpr std::string_view kKindTempWrite = "tempwrite";
Status WriteFileVia(const std::string& path, const std::string& tmp, std::string_view data, mode_t mode = 0600);

// The first half of WriteFileAtomic: the data in a fresh temporary file beside `path`
// (created as above, written and flushed), for callers that rename it into place later.
// Returns the temporary file's path.
Result<std::string> WriteTempBeside(const std::string& path, std::string_view data, mode_t mode = 0600);

// Renames a finished temporary file over `path` and flushes the folder.
Status RenameIntoPlace(const std::string& tmp, const std::string& path);

// For tests that stop a writer at each step: called as a write is about to put a file in
// place (stage "before"; an error fails the write the way a full disk would) and once it has
// (stage "after"). Empty: no hook (the default).
using WriteHook = std::function<Status(std::string_view stage, const std::string& path)>;
void SetWriteHook(WriteHook hook);

// Whether a name is one of the temporary files above, left behind by a writer that died.
bool IsLeftTemp(std::string_view name);

// A path the user named for a program's output (an export, a picture, a pack file). A
// target that exists and is not a regular file (a device, a FIFO, a folder, a socket) is
// refused with "<path> is not a regular file" (kind kKindNotRegular) and left as it is. A
// link to a regular file gives the file it leads to, so the link stays a link. A missing
// target gives the path itself.
Result<std::string> OutputTarget(const std::string& path);
// OutputTarget, then WriteFileAtomic on the file it gives.
Status WriteOutputFile(const std::string& path, std::string_view data, mode_t mode = 0644);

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

// A folder only its owner may change: created 0700 when missing; an existing one that
// group or others may write is made 0700. Refused with a clear message when it is not a
// folder (a link to one included) or belongs to another user.
// Returns whether the mode had to be narrowed.
Result<bool> MakePrivateDir(const std::string& path);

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
