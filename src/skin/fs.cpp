/*
 * Serves a pack's files read-only from a folder on disk, from a table built into the program, or
 * from a sub-tree of another file system. The factory functions at the end return the three kinds
 * behind the shared FileSystem interface. Paths go through CleanPath first, so lookups see one
 * spelling, and the Read methods then refuse what still points above the root. On disk, reads and
 * walks go from one folder descriptor to the next, while a sub-tree only adds or strips its prefix
 * and leaves the work to the file system it wraps.
 */
#include "skin/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "skin/json.h"

namespace zorel::skin {

// Works on the text alone, so links are not resolved. The parts form a stack from which ".." pops:
// "../a/../../b" becomes "../../b", and "a/" becomes "a".
std::string CleanPath(std::string_view p) {
  bool abs = !p.empty() && p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view e = p.substr(i, j - i);
    if (e.empty() || e == ".") {
      // skip
    } else if (e == "..") {
      // An unresolved ".." must stay on the stack; popping it for the next one would turn "../.."
      // into ".".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!abs) {
        // Only a relative path keeps a leading "..": the parent of "/" is "/" itself, so "/../x"
        // becomes "/x".
        parts.emplace_back("..");
      }
    } else {
      parts.emplace_back(e);
    }
    i = j + 1;
  }
  std::string out = abs ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

namespace {

constexpr size_t kMaxFiles = 4096;
// The root is depth 0, so folders up to 16 levels below it are listed. This also bounds the
// recursion and the descriptors a walk holds at once.
constexpr int kMaxDirDepth = 16;

// Owns one descriptor, with -1 for none, so that early returns do not leak it. It moves but does
// not copy, since two owners would close the same number twice and might hit a file opened in
// between.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  // Closes the descriptor held so far. Without the self check, a move onto itself would close the
  // descriptor and lose it.
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class Dir final : public FileSystem {
 public:
  explicit Dir(std::string d) : dir_(std::move(d)) {}

  // Opens the path part by part, each relative to the folder before it. O_NOFOLLOW looks only at
  // the last part of a path, so a single open of "a/b.png" would follow a link at "a"; here "a" is
  // opened first and then "b.png" inside it.
  Result<std::string> Read(const std::string& relIn, size_t maxBytes) const override {
    std::string rel = CleanPath(relIn);
    // A cleaned path that leaves the root can only start with "/" or "..", so checking the front
    // is enough: "a/../../b" has already become "../b". CleanPath never returns an empty string,
    // so rel[0] exists.
    if (rel == "." || rel[0] == '/' || rel == ".." || rel.starts_with("../")) {
      return Fail(Quote(relIn) + " is outside the pack");
    }
    Fd cur(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (cur.get() < 0) return std::unexpected(Error::FromErrno("open " + dir_));
    size_t i = 0;
    while (true) {
      size_t j = rel.find('/', i);
      std::string part = rel.substr(i, j == std::string::npos ? std::string::npos : j - i);
      bool last = j == std::string::npos;
      int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (last ? 0 : O_DIRECTORY);
      Fd next(::openat(cur.get(), part.c_str(), flags));
      if (next.get() < 0) {
        // Saved at once, because building the message could change errno.
        int e = errno;
        if (e == ELOOP || e == ENOTDIR) return Fail("open " + rel + ": not a file of the pack (links are not followed)");
        return std::unexpected(Error::FromErrno("open " + rel, e));
      }
      if (last) {
        // Asked of the open descriptor, so type and size belong to the very file that is read,
        // even if the name is replaced meanwhile. The size test comes before the buffer is
        // allocated.
        struct stat st{};
        if (::fstat(next.get(), &st) != 0) return std::unexpected(Error::FromErrno("stat " + rel));
        if (!S_ISREG(st.st_mode)) return Fail("open " + rel + ": not a regular file");
        if (size_t(st.st_size) > maxBytes) {
          return std::unexpected(Error(rel + ": larger than " + std::to_string(maxBytes) + " bytes", EFBIG));
        }
        std::string data;
        data.resize(size_t(st.st_size));
        size_t got = 0;
        // One read may return fewer bytes than asked for. A file that shrank ends the loop early
        // and the buffer is trimmed; one that grew is cut at the measured size.
        while (got < data.size()) {
          ssize_t n = ::read(next.get(), data.data() + got, data.size() - got);
          if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::FromErrno("read " + rel));
          }
          if (n == 0) break;
          got += size_t(n);
        }
        data.resize(got);
        return data;
      }
      // The move closes the parent folder, so at most two descriptors are open at a time.
      cur = std::move(next);
      i = j + 1;
    }
  }

  Result<uint64_t> Size(const std::string& relIn) const override {
    std::string rel = CleanPath(relIn);
    if (rel == "." || rel[0] == '/' || rel == ".." || rel.starts_with("../")) {
      return Fail(Quote(relIn) + " is outside the pack");
    }
    struct stat st{};
    std::string full = dir_ + "/" + rel;
    if (::lstat(full.c_str(), &st) != 0) return std::unexpected(Error::FromErrno("stat " + rel));
    if (!S_ISREG(st.st_mode)) return Fail("stat " + rel + ": not a regular file");
    return uint64_t(st.st_size);
  }

  Result<std::vector<std::string>> Files() const override {
    std::vector<std::string> out;
    Fd root(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return std::unexpected(Error::FromErrno("open " + dir_));
    auto st = Walk(root.get(), "", 0, out, false);
    if (!st) return std::unexpected(st.error());
    return out;
  }

  // Uses the lenient walk and fills r.files in place, so the files found before the limit remain
  // next to the reason.
  Reach Reached() const override {
    Reach r;
    Fd root(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
      r.stopped = "the pack's files cannot be listed: " + Error::FromErrno("open " + dir_).message();
      return r;
    }
    if (auto st = Walk(root.get(), "", 0, r.files, true); !st) r.stopped = st.error().message();
    return r;
  }

 private:
  // skip: a folder that cannot be read, or lies too deep, is left out instead of failing the
  // walk; the limit on the number of files ends it either way.
  static Status Walk(int fd, const std::string& prefix, int depth, std::vector<std::string>& out, bool skip) {
    if (depth > kMaxDirDepth) {
      if (skip) return Ok();
      return Fail(prefix + ": folders nested deeper than " + std::to_string(kMaxDirDepth));
    }
    // closedir also closes the descriptor under the stream, so the stream gets a duplicate; fd
    // still belongs to the caller and is needed below.
    int dup = ::dup(fd);
    if (dup < 0) return std::unexpected(Error::FromErrno("dup"));
    DIR* d = ::fdopendir(dup);
    if (!d) {
      ::close(dup);
      if (skip) return Ok();
      return std::unexpected(Error::FromErrno("read folder " + prefix));
    }
    // The entries are collected and the stream closed before descending, so a deep walk holds one
    // descriptor per level, not two.
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st{};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        entries.emplace_back(name, true);
      } else if (S_ISREG(st.st_mode)) {
        entries.emplace_back(name, false);
      }
      // Links and special files are not part of a pack.
    }
    ::closedir(d);
    for (auto& [name, isDir] : entries) {
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      if (isDir) {
        // O_NOFOLLOW again, since the folder may have been replaced by a link after fstatat looked
        // at it.
        Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0) {
          if (skip) continue;
          return std::unexpected(Error::FromErrno("open " + rel));
        }
        auto st = Walk(sub.get(), rel, depth + 1, out, skip);
        if (!st) return st;
      } else {
        // out is shared by all levels, so the limit counts the whole pack: file 4096 is accepted
        // and the next one fails the walk.
        if (out.size() >= kMaxFiles) return Fail("more than " + std::to_string(kMaxFiles) + " files in the pack");
        out.push_back(rel);
      }
    }
    return Ok();
  }

  std::string dir_;
};

// Keeps only the pointers to the data, which must outlive this object. Lookups use cleaned paths,
// so the given paths must be in that form; of two entries with the same path the later wins.
class Embed final : public FileSystem {
 public:
  explicit Embed(std::vector<EmbeddedFile> files) {
    for (auto& f : files) files_[f.path] = f;
  }
  Result<std::string> Read(const std::string& relIn, size_t maxBytes) const override {
    std::string rel = CleanPath(relIn);
    if (rel == "." || rel[0] == '/' || rel == ".." || rel.starts_with("../")) {
      return Fail(Quote(relIn) + " is outside the pack");
    }
    auto it = files_.find(rel);
    if (it == files_.end()) return std::unexpected(Error("open " + rel + ": no such file", ENOENT));
    if (it->second.size > maxBytes) return std::unexpected(Error(rel + ": larger than " + std::to_string(maxBytes) + " bytes", EFBIG));
    return std::string(reinterpret_cast<const char*>(it->second.data), it->second.size);
  }
  Result<uint64_t> Size(const std::string& relIn) const override {
    auto it = files_.find(CleanPath(relIn));
    if (it == files_.end()) return std::unexpected(Error("open " + relIn + ": no such file", ENOENT));
    return uint64_t(it->second.size);
  }
  Result<std::vector<std::string>> Files() const override {
    std::vector<std::string> out;
    for (auto& [p, f] : files_) out.push_back(p);
    return out;
  }

 private:
  std::map<std::string, EmbeddedFile> files_;
};

class Sub final : public FileSystem {
 public:
  Sub(std::shared_ptr<FileSystem> fs, std::string dir) : fs_(std::move(fs)), dir_(std::move(dir)) {}
  Result<std::string> Read(const std::string& relIn, size_t maxBytes) const override {
    std::string rel = CleanPath(relIn);
    // Checked before the prefix is added: in sub-tree "a", "../b" would become "a/../b", which the
    // wrapped file system cleans to "b" and accepts.
    if (rel == "." || rel[0] == '/' || rel == ".." || rel.starts_with("../")) {
      return Fail(Quote(relIn) + " is outside the pack");
    }
    return fs_->Read(dir_ + "/" + rel, maxBytes);
  }
  Result<uint64_t> Size(const std::string& rel) const override { return fs_->Size(dir_ + "/" + CleanPath(rel)); }
  Result<std::vector<std::string>> Files() const override {
    auto all = fs_->Files();
    if (!all) return all;
    std::vector<std::string> out;
    // The slash keeps similar names apart: for "a", "a/x.png" becomes "x.png" and "ab/x.png" is
    // left out.
    std::string pre = dir_ + "/";
    for (auto& p : *all) {
      if (p.starts_with(pre)) out.push_back(p.substr(pre.size()));
    }
    return out;
  }
  Reach Reached() const override {
    Reach all = fs_->Reached();
    Reach r{{}, std::move(all.stopped)};
    std::string pre = dir_ + "/";
    for (auto& p : all.files) {
      if (p.starts_with(pre)) r.files.push_back(p.substr(pre.size()));
    }
    return r;
  }

 private:
  std::shared_ptr<FileSystem> fs_;
  std::string dir_;
};

}  // namespace

std::shared_ptr<FileSystem> DirFS(std::string dir) { return std::make_shared<Dir>(std::move(dir)); }
std::shared_ptr<FileSystem> EmbedFS(std::vector<EmbeddedFile> files) {
  return std::make_shared<Embed>(std::move(files));
}
std::shared_ptr<FileSystem> SubFS(std::shared_ptr<FileSystem> fs, std::string dir) {
  return std::make_shared<Sub>(std::move(fs), CleanPath(dir));
}

}  // namespace zorel::skin
