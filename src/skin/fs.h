// Read-only views of a pack's files: a folder on disk (which never lets a path leave it) and
// the packs built into the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorel::skin {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Reads one file by a clean relative path ("a/b.png"). A file larger than maxBytes fails
  // with EFBIG as its errno.
  virtual Result<std::string> Read(const std::string& rel, size_t maxBytes) const = 0;
  // Every regular file, as relative paths with "/" (any order).
  virtual Result<std::vector<std::string>> Files() const = 0;
  // What a walk from the root reaches, for a count of the whole pack: every regular file it
  // can list, skipping the folders it cannot open or that lie deeper than the nesting limit.
  // `stopped` says why the list is short of the pack (empty when it is not): the walk ends at
  // the limit on the number of files.
  struct Reach {
    std::vector<std::string> files;
    std::string stopped;
  };
  virtual Reach Reached() const {
    auto all = Files();
    if (!all) return {{}, "the pack's files cannot be listed: " + all.error().message()};
    return {std::move(*all), ""};
  }
  // The size of one file in bytes, without reading it where the file system allows.
  virtual Result<uint64_t> Size(const std::string& rel) const {
    auto d = Read(rel, SIZE_MAX);
    if (!d) return std::unexpected(d.error());
    return uint64_t(d->size());
  }
};

// A folder on disk. Symbolic links are not followed; ".." never leaves the folder.
std::shared_ptr<FileSystem> DirFS(std::string dir);

// The built-in skins compiled into the program: every file under skins/, by relative path.
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  size_t size;
};
std::shared_ptr<FileSystem> EmbedFS(std::vector<EmbeddedFile> files);
// The sub-tree of a file system under a folder.
std::shared_ptr<FileSystem> SubFS(std::shared_ptr<FileSystem> fs, std::string dir);

// Lexical cleaning of a slash path ("a//./b/../c" → "a/c"); "" becomes ".".
std::string CleanPath(std::string_view p);

}  // namespace zorel::skin
