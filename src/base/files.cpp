/*
 * Replaces files by way of a flushed temporary and a rename, and provides the reading, folder and
 * path helpers around that. A writer first produces a finished temporary, through writeTemp or
 * under the fixed name in WriteFileVia, and RenameIntoPlace then swaps it in, so the target keeps
 * its old content until the rename. RenameIntoPlace also runs the process-wide write hook, which
 * is kept behind a mutex. The temporary must be on the target's filesystem, since rename cannot
 * cross one, and its data must be flushed before the rename.
 */
#include "base/files.h"

#include "base/context.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/format.h"
#include "i18n/i18n.h"

namespace zorel {
namespace {

// write may take only part of the data, so the offset moves on by what was accepted: 4 of 10 bytes
// taken means the next call starts at offset 4. Empty data makes no call and succeeds.
Status WriteAll(int fd, std::string_view data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("write"));
    }
    off += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

namespace {

// Twelve random hexadecimal digits.
std::string RandomPart() {
  unsigned char b[6];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    // High half first, so byte 0x3f gives "3f" and six bytes give the twelve digits that
    // IsLeftTemp looks for.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::mutex g_hookMu;
std::shared_ptr<const WriteHook> g_hook;

// Returns a shared reference so that the hook runs without g_hookMu held and stays alive if
// SetWriteHook replaces it in the meantime.
std::shared_ptr<const WriteHook> Hook() {
  std::lock_guard lock(g_hookMu);
  return g_hook;
}

// A rename changes the folder's entries, not the file, so flushing the file alone does not cover
// it. The new file is already in place by this point, so nothing is reported back.
void SyncDir(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

namespace {

// The data in a fresh temporary file named by `name` (called again for every try).
Result<std::string> writeTemp(const std::string& path, const std::function<std::string()>& name, std::string_view data,
                              mode_t mode) {
  std::string tmp;
  int fd = -1;
  // O_EXCL makes the name ours alone and O_NOFOLLOW refuses a link planted there; a name
  // already taken (by chance or on purpose) is simply not used.
  for (int i = 0; i < 32 && fd < 0; i++) {
    tmp = name();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a taken name is worth another try; any other error, such as a missing folder or a full
    // disk, would meet the next name too. Messages carry the target path, which the caller knows,
    // not the temporary one.
    if (fd < 0 && errno != EEXIST && errno != ELOOP) return Fail(Error::FromErrno("write " + path));
  }
  if (fd < 0) return Fail(Error::FromErrno("write " + path));
  // The Error argument is built before this body runs, so close and unlink cannot overwrite the
  // errno it records.
  auto fail = [&](Error e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(e.Wrap("write " + path));
  };
  // The mode given to open is reduced by the umask; fchmod sets exactly the one asked for.
  if (::fchmod(fd, mode) != 0) return fail(Error::FromErrno("chmod"));
  if (auto st = WriteAll(fd, data); !st) return fail(st.error());
  // Without this flush, a crash soon after the rename could leave the target's name on incomplete
  // data.
  if (::fsync(fd) != 0) return fail(Error::FromErrno("sync"));
  // This does not go through fail, which would close the descriptor a second time; Linux frees it
  // even when close reports an error, and another thread may already have the same number.
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return Fail(Error::FromErrno("close").Wrap("write " + path));
  }
  return tmp;
}

}  // namespace

Result<std::string> WriteTempBeside(const std::string& path, std::string_view data, mode_t mode) {
  return writeTemp(path, [&] { return path + "." + RandomPart() + ".tmp"; }, data, mode);
}

Status WriteFileAtomicAs(const std::string& path, std::string_view prefix, std::string_view suffix,
                         std::string_view data, mode_t mode) {
  std::string dir = DirName(path);
  // The name is built in the target's own folder, which keeps the later rename within one
  // filesystem.
  auto tmp = writeTemp(path, [&] { return JoinPath(dir, std::string(prefix) + RandomPart() + std::string(suffix)); },
                       data, mode);
  if (!tmp) return Fail(tmp.error());
  return RenameIntoPlace(*tmp, path);
}

Status WriteFileVia(const std::string& path, const std::string& tmp, std::string_view data, mode_t mode) {
  // O_NOFOLLOW refuses a link planted at the name; a file left there by an earlier crash is
  // written over.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // WithKind replaces any kind set by FromErrno, so a missing folder shows up as kKindTempWrite,
  // while sys() still holds ENOENT. Errors from RenameIntoPlace do not pass through here, which
  // lets callers tell the two stages apart.
  auto temp = [&](Error e) { return Fail(e.Wrap("write " + tmp).WithKind(kKindTempWrite)); };
  if (fd < 0) return temp(Error::FromErrno("open"));
  auto fail = [&](Error e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return temp(std::move(e));
  };
  if (::fchmod(fd, mode) != 0) return fail(Error::FromErrno("chmod"));
  if (auto st = WriteAll(fd, data); !st) return fail(st.error());
  if (::fsync(fd) != 0) return fail(Error::FromErrno("sync"));
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return temp(Error::FromErrno("close"));
  }
  return RenameIntoPlace(tmp, path);
}

void SetWriteHook(WriteHook hook) {
  std::lock_guard lock(g_hookMu);
  // An empty function is stored as a null pointer, so RenameIntoPlace needs just one test.
  g_hook = hook ? std::make_shared<const WriteHook>(std::move(hook)) : nullptr;
}

Status RenameIntoPlace(const std::string& tmp, const std::string& path) {
  // Fetched once, so the "before" and "after" calls of one write reach the same hook even if it is
  // replaced between them.
  auto hook = Hook();
  if (hook) {
    if (auto st = (*hook)("before", path); !st) {
      ::unlink(tmp.c_str());
      return Fail(st.error().Wrap("write " + path));
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Recorded before unlink, which may change errno. This function removes tmp on failure, so
    // callers have nothing to clean up.
    Error e = Error::FromErrno("rename");
    ::unlink(tmp.c_str());
    return Fail(e.Wrap("write " + path));
  }
  // Make the rename itself durable.
  SyncDir(DirName(path));
  // The file is already replaced, so an error from this stage can no longer fail the write and is
  // dropped.
  if (hook) (void)(*hook)("after", path);
  return {};
}

Status WriteFileAtomic(const std::string& path, std::string_view data, WriteOptions opt) {
  auto tmp = WriteTempBeside(path, data, opt.mode);
  if (!tmp) return Fail(tmp.error());
  return RenameIntoPlace(*tmp, path);
}

bool IsLeftTemp(std::string_view name) {
  // The tail is a dot, 12 digits and ".tmp", 17 characters in all, and at least one must come
  // before it: "a.0123456789ab.tmp" has 18 and matches. Uppercase digits do not, as RandomPart
  // never makes them.
  if (!name.ends_with(".tmp") || name.size() < 18) return false;
  std::string_view mid = name.substr(name.size() - 17, 13);  // ".<12 hex>"
  if (mid[0] != '.') return false;
  return std::all_of(mid.begin() + 1, mid.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> OutputTarget(const std::string& path) {
  struct stat st{};
  // stat follows links, so the type check below applies to what a link leads to.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // Missing: but a dangling link there would be replaced by the new file, which is what
      // writing to a missing name means.
      return path;
    }
    return Fail(Error::FromErrno("write " + path));
  }
  if (!S_ISREG(st.st_mode))
    return Fail(Error(Sprintf(i18n::T("%s 不是普通文件", "%s is not a regular file"), path), 0, kKindNotRegular));
  struct stat lst{};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Renaming over the link would replace the link itself, so the resolved path is returned for
    // the caller to write to. realpath allocates the string, hence the free.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string out = real;
      std::free(real);
      return out;
    }
    return Fail(Error::FromErrno("write " + path));
  }
  return path;
}

Status WriteOutputFile(const std::string& path, std::string_view data, mode_t mode) {
  auto target = OutputTarget(path);
  if (!target) return Fail(target.error());
  // The mode is set on a new file, so an existing target ends up with this mode, not its former
  // one.
  return WriteFileAtomic(*target, data, {.mode = mode});
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open " + path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Built before close, which could change errno.
      Error e = Error::FromErrno("read " + path);
      ::close(fd);
      return Fail(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes, const Context* ctx) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(Error::FromErrno("open " + path));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  // Checks the open descriptor, not the path, so the file examined is the one read even if the
  // name is changed in between.
  if (::fstat(fd, &st) != 0) return Fail(Error::FromErrno("stat " + path));
  if (!S_ISREG(st.st_mode)) return Fail(Error("read " + path + ": not a regular file", 0, kKindNotRegular));
  auto tooLarge = [&] {
    return Fail(Error("read " + path + ": over " + std::to_string(maxBytes) + " bytes", EFBIG, kKindTooLarge));
  };
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
  // A regular file never blocks; clear the flag anyway so reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    if (ctx) {
      // Checked before each chunk, so a passed deadline ends the read as well as a cancellation.
      if (auto err = ctx->Err(); !err) return Fail(err.error());
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("read " + path));
    }
    if (n == 0) break;
    // The file may have grown since fstat, so the limit is applied again to the bytes that
    // actually arrive.
    if (out.size() + static_cast<size_t>(n) > maxBytes) return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool RotateAside(const std::string& aside, std::string_view data, int keep) {
  if (auto old = ReadFile(aside); old) {
    if (*old == data) return false;
  } else {
    // No readable copy is there, so there is nothing to move.
    return true;
  }
  std::string stem = aside, ext;
  // The number goes before the extension. A dot followed by a slash belongs to a folder name:
  // "/a.d/log" has no extension and becomes "/a.d/log.1".
  if (size_t dot = aside.rfind('.'); dot != std::string::npos && aside.find('/', dot) == std::string::npos) {
    stem = aside.substr(0, dot);
    ext = aside.substr(dot);
  }
  auto numbered = [&](int n) { return stem + "." + std::to_string(n) + ext; };
  // The copy about to be written counts towards keep. With keep 3, ".2" is deleted, ".1" becomes
  // ".2" and the current copy becomes ".1", which frees the plain name. Going from the highest
  // number down stops a rename from overwriting a copy not yet moved.
  if (keep < 2) keep = 2;
  ::unlink(numbered(keep - 1).c_str());
  for (int n = keep - 2; n >= 1; n--) ::rename(numbered(n).c_str(), numbered(n + 1).c_str());
  ::rename(aside.c_str(), numbered(1).c_str());
  return true;
}

Status MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return Fail("mkdir: empty path");
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    // Each pass takes a longer prefix: "/a/b" gives "", "/a", then "/a/b". The empty one, from the
    // leading slash, is skipped.
    cur = path.substr(0, slash);
    i = slash + 1;
    if (cur.empty()) continue;
    if (::mkdir(cur.c_str(), mode) != 0) {
      // An existing folder is expected for most parents, and also covers another process creating
      // it first.
      if (errno == EEXIST) {
        struct stat st;
        if (::stat(cur.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
          return Fail(Error("mkdir " + cur + ": not a directory", ENOTDIR));
        continue;
      }
      return Fail(Error::FromErrno("mkdir " + cur));
    }
  }
  return {};
}

Result<bool> MakePrivateDir(const std::string& path) {
  if (auto st = MakeDirs(path, 0700); !st) return Fail(st.error());
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("stat " + path));
  if (!S_ISDIR(st.st_mode)) return Fail(Error("mkdir " + path + ": not a directory", ENOTDIR));
  if (st.st_uid != ::geteuid())
    return Fail(Error(Sprintf(i18n::T("数据文件夹 %s 属于别的用户，不能使用", "The data folder %s belongs to another user and can't be used"), path), EPERM));
  // Only write permission for group or others matters: 0755 is left alone and gives false, 0775
  // becomes 0700 and gives true.
  if ((st.st_mode & 022) == 0) return false;
  if (::chmod(path.c_str(), 0700) != 0)
    return Fail(Error(Sprintf(i18n::T("数据文件夹 %s 别的用户也能写入，而且无法改成只有自己能用：%s",
                                      "Other users can write to the data folder %s, and it can't be made private: %s"),
                              path, std::strerror(errno)),
                      errno));
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// An empty part returns the other unchanged. Otherwise slashes are trimmed on both sides of the
// joint, so "/a/" and "/b" give "/a/b", and a leading slash in b does not restart from the root. A
// lone "/" is kept: "/" and "b" give "/b".
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  if (out != "/") out += '/';
  out += b;
  return out;
}

// Trailing slashes are ignored: "/a/b/" gives "/a", "/b" gives "/", and a bare "b" gives ".",
// which can be opened as a folder.
std::string DirName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// "/a/b/" gives "b"; "/" alone gives an empty string.
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string HomeDir() {
  // An empty HOME counts as unset. The password entry is looked up by real user id, and "/" is the
  // last resort, so the result is not empty because of a missing entry.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace zorel
