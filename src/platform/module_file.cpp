#include "platform/module_file.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/log.h"

namespace zorel::platform {

std::string CacheDir() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return JoinPath(x, "zorel");
  return JoinPath(HomeDir(), ".cache", "zorel");
}

std::string ElfBuildID(std::string_view image) {
  auto at = [&](size_t off, size_t len) { return off <= image.size() && len <= image.size() - off; };
  if (!at(0, sizeof(Elf64_Ehdr)) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 || image[EI_CLASS] != ELFCLASS64)
    return "";
  Elf64_Ehdr eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  if (eh.e_phentsize != sizeof(Elf64_Phdr)) return "";
  for (size_t i = 0; i < eh.e_phnum; i++) {
    size_t off = eh.e_phoff + i * sizeof(Elf64_Phdr);
    if (!at(off, sizeof(Elf64_Phdr))) return "";
    Elf64_Phdr ph;
    std::memcpy(&ph, image.data() + off, sizeof ph);
    if (ph.p_type != PT_NOTE || !at(ph.p_offset, ph.p_filesz)) continue;
    // Notes: a header, the owner's name and the description, each padded to 4 bytes.
    for (size_t n = ph.p_offset, end = ph.p_offset + ph.p_filesz; n + sizeof(Elf64_Nhdr) <= end;) {
      Elf64_Nhdr nh;
      std::memcpy(&nh, image.data() + n, sizeof nh);
      size_t name = n + sizeof nh, desc = name + ((nh.n_namesz + 3) & ~3u), next = desc + ((nh.n_descsz + 3) & ~3u);
      if (next > end || next <= n) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && std::memcmp(image.data() + name, "GNU", 4) == 0 &&
          nh.n_descsz > 0) {
        static const char kHex[] = "0123456789abcdef";
        std::string out;
        for (size_t k = 0; k < nh.n_descsz; k++) {
          auto b = static_cast<unsigned char>(image[desc + k]);
          out += kHex[b >> 4];
          out += kHex[b & 15];
        }
        return out;
      }
      n = next;
    }
  }
  return "";
}

namespace {

// Ours alone: owned by this user and not writable by anyone else.
bool Private(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// The file at path when it is ours, regular and of the size expected; -1 otherwise.
int OpenWhole(const std::string& path, size_t size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Private(st) || static_cast<size_t>(st.st_size) != size) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes what other builds (and writes that never finished) left in the folder.
void DropOthers(const std::string& dir, const std::string& name, const std::string& keep) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::string prefix = name + "-";
  time_t now = std::time(nullptr);
  while (struct dirent* e = ::readdir(d)) {
    std::string f = e->d_name;
    if (!f.starts_with(prefix) || f == keep) continue;
    // A temporary file may be another start's write under way (one that is still to be
    // flushed and renamed); one untouched for ten minutes was left by a start that died.
    struct stat st;
    if (IsLeftTemp(f) && (::fstatat(::dirfd(d), f.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || now - st.st_mtime < 600))
      continue;
    ::unlinkat(::dirfd(d), f.c_str(), 0);
  }
  ::closedir(d);
}

// The image in a fresh temporary file beside path, named as every temporary file of ours is
// ("<path>.<12 hex>.tmp", which IsLeftTemp knows), created exclusively without following links,
// written but not flushed. Returns its write descriptor, left open for the flush.
Result<int> WriteUnflushed(const std::string& path, std::string_view image, std::string* tmp) {
  static const char kHex[] = "0123456789abcdef";
  int fd = -1;
  for (int i = 0; i < 32 && fd < 0; i++) {
    unsigned char b[6];
    if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) continue;
    std::string hex;
    for (unsigned char c : b) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    *tmp = path + "." + hex + ".tmp";
    fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST && errno != ELOOP) return Fail(Error::FromErrno("write " + path));
  }
  if (fd < 0) return Fail(Error::FromErrno("write " + path));
  Error why;
  bool ok = ::fchmod(fd, 0500) == 0;
  if (!ok) why = Error::FromErrno("chmod " + *tmp);
  for (size_t done = 0; ok && done < image.size();) {
    ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      why = Error::FromErrno("write " + *tmp);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!ok) {
    ::close(fd);
    ::unlink(tmp->c_str());
    return Fail(why);
  }
  return fd;
}

// The files written by this process that are still being flushed and renamed into place.
struct Settling {
  std::mutex mu;
  std::vector<std::thread> threads;
  void Wait() {
    std::vector<std::thread> all;
    {
      std::lock_guard lock(mu);
      all.swap(threads);
    }
    for (auto& t : all) t.join();
  }
};

// Never destroyed: a thread still flushing at exit must not find it gone.
Settling& TheSettling() {
  static auto* s = new Settling;
  return *s;
}

// Flushes the temporary file, renames it into place and removes what other builds left.
void Settle(int fd, std::string tmp, std::string path, std::string dir, std::string name, std::string file) {
  bool flushed = ::fsync(fd) == 0;
  Error why = flushed ? Error() : Error::FromErrno("sync " + tmp);
  ::close(fd);
  if (!flushed) {
    ::unlink(tmp.c_str());
    Logf("zorel: window module not kept in the cache: %s", why.message());
    return;
  }
  if (auto st = RenameIntoPlace(tmp, path); !st) {
    Logf("zorel: window module not kept in the cache: %s", st.error().message());
    return;
  }
  DropOthers(dir, name, file);
}

}  // namespace

Result<int> OpenModuleFile(const std::string& dir, const std::string& name, std::string_view image) {
  std::string id = ElfBuildID(image);
  if (id.empty()) return Fail(Error(name + ": the library has no build ID"));
  if (auto st = MakeDirs(dir); !st) return std::unexpected(st.error());
  struct stat ds;
  if (::lstat(dir.c_str(), &ds) != 0) return Fail(Error::FromErrno(dir));
  if (!S_ISDIR(ds.st_mode) || !Private(ds)) return Fail(Error(dir + ": not a private folder of this user"));
  std::string file = name + "-" + id + ".so", path = JoinPath(dir, file);
  int fd = OpenWhole(path, image.size());
  if (fd >= 0) return fd;
  std::string tmp;
  auto w = WriteUnflushed(path, image, &tmp);
  if (!w) return std::unexpected(w.error());
  fd = OpenWhole(tmp, image.size());
  if (fd < 0) {
    Error e = Error::FromErrno("open " + tmp);
    ::close(*w);
    ::unlink(tmp.c_str());
    return Fail(e);
  }
  // What this process reads of the file is whole already; only its name waits for the disk.
  Settling& s = TheSettling();
  std::lock_guard lock(s.mu);
  try {
    s.threads.emplace_back(Settle, *w, tmp, path, dir, name, file);
  } catch (const std::system_error&) {
    Settle(*w, tmp, path, dir, name, file);  // no thread to be had: the start waits after all
  }
  return fd;
}

void WaitModuleFiles() { TheSettling().Wait(); }

}  // namespace zorel::platform
