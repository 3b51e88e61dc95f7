#include "platform/module_file.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/files.h"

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
    // A temporary file may be another start's write under way.
    struct stat st;
    if (f.find(".tmp.") != std::string::npos &&
        (::fstatat(::dirfd(d), f.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || now - st.st_mtime < 600))
      continue;
    ::unlinkat(::dirfd(d), f.c_str(), 0);
  }
  ::closedir(d);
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
  if (auto st = WriteFileAtomic(path, image, WriteOptions{.mode = 0500, .uniqueTemp = true}); !st)
    return std::unexpected(st.error());
  fd = OpenWhole(path, image.size());
  if (fd < 0) return Fail(Error::FromErrno("open " + path));
  DropOthers(dir, name, file);
  return fd;
}

}  // namespace zorel::platform
