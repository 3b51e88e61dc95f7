#include "geodata/geodata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"

namespace zorel::geodata {

namespace {

constexpr std::string_view kNotGeo = "geodata: not a GeoSite or GeoIP file";

struct cached {
  int64_t size = 0;
  struct timespec mod {};
  Names names;
};

// Never destroyed: the warm-up task of Use may still be reading when the process exits.
std::mutex& cacheMu() {
  static auto* mu = new std::mutex;
  return *mu;
}
std::map<std::string, cached>& cache() {
  static auto* m = new std::map<std::string, cached>;
  return *m;
}

std::atomic<std::shared_ptr<const Hook>> hookPtr;

// A buffered reader over an open file that knows its absolute position, so that the bulk of
// an entry can be skipped inside the buffer or by a seek.
class streamReader {
 public:
  streamReader(int fd, int64_t size) : fd_(fd), size_(size) {}

  int64_t pos() const { return pos_; }

  // false at the end of the file or on a read error.
  bool readByte(uint8_t& b) {
    if (i_ >= n_) {
      if (pos_ >= size_) return false;
      ssize_t got;
      do got = ::read(fd_, buf_.data(), buf_.size());
      while (got < 0 && errno == EINTR);
      if (got <= 0) return false;
      i_ = 0;
      n_ = static_cast<size_t>(got);
    }
    b = buf_[i_++];
    pos_++;
    return true;
  }

  bool uvarint(int64_t limit, uint64_t& v) {
    v = 0;
    for (int k = 0; k < 10; k++) {
      if (pos_ >= limit) return false;
      uint8_t b;
      if (!readByte(b)) return false;
      if (k == 9 && b > 1) return false;
      v |= static_cast<uint64_t>(b & 0x7f) << (7 * k);
      if (b < 0x80) return true;
    }
    return false;
  }

  bool skipTo(int64_t to) {
    if (to < pos_ || to > size_) return false;
    int64_t ahead = to - pos_;
    if (static_cast<uint64_t>(ahead) <= n_ - i_) {
      i_ += static_cast<size_t>(ahead);
      pos_ = to;
      return true;
    }
    if (::lseek(fd_, to, SEEK_SET) < 0) return false;
    pos_ = to;
    i_ = n_ = 0;
    return true;
  }

  bool skipWire(uint64_t wire, int64_t limit) {
    switch (wire) {
      case 0: {
        uint64_t v;
        return uvarint(limit, v);
      }
      case 1:
        return limit - pos_ >= 8 && skipTo(pos_ + 8);
      case 5:
        return limit - pos_ >= 4 && skipTo(pos_ + 4);
      default:
        return false;
    }
  }

  bool readString(int64_t length, std::string& out) {
    if (length < 0 || length > size_ - pos_) return false;
    out.clear();
    out.reserve(static_cast<size_t>(length));
    size_t want = static_cast<size_t>(length);
    size_t fromBuf = std::min(want, n_ - i_);
    out.append(reinterpret_cast<const char*>(buf_.data() + i_), fromBuf);
    i_ += fromBuf;
    pos_ += static_cast<int64_t>(fromBuf);
    while (out.size() < want) {
      char tmp[4096];
      size_t chunk = std::min(sizeof tmp, want - out.size());
      ssize_t got;
      do got = ::read(fd_, tmp, chunk);
      while (got < 0 && errno == EINTR);
      if (got <= 0) return false;
      out.append(tmp, static_cast<size_t>(got));
      pos_ += got;
    }
    return true;
  }

 private:
  int fd_;
  int64_t size_;
  int64_t pos_ = 0;
  std::array<uint8_t, 4096> buf_{};
  size_t i_ = 0;
  size_t n_ = 0;
};

// The name (field 1) of the entry that ends at `end`. found is false when it has none.
bool entryName(streamReader& r, int64_t end, std::string& name, bool& found) {
  found = false;
  while (r.pos() < end) {
    uint64_t tag;
    if (!r.uvarint(end, tag)) return false;
    uint64_t wire = tag & 7, field = tag >> 3;
    if (wire == 2) {
      uint64_t length;
      if (!r.uvarint(end, length)) return false;
      if (length > static_cast<uint64_t>(end - r.pos())) return false;
      if (field == 1) {
        if (!r.readString(static_cast<int64_t>(length), name)) return false;
        found = true;
        return true;
      }
      if (!r.skipTo(r.pos() + static_cast<int64_t>(length))) return false;
      continue;
    }
    if (!r.skipWire(wire, end)) return false;
  }
  return true;
}

Result<std::vector<std::string>> parseStream(streamReader& r, int64_t size) {
  std::vector<std::string> names;
  while (r.pos() < size) {
    uint64_t tag;
    if (!r.uvarint(size, tag)) return Fail(kNotGeo);
    uint64_t wire = tag & 7, field = tag >> 3;
    if (wire != 2) {
      if (!r.skipWire(wire, size)) return Fail(kNotGeo);
      continue;
    }
    uint64_t length;
    if (!r.uvarint(size, length)) return Fail(kNotGeo);
    if (length > static_cast<uint64_t>(size - r.pos())) return Fail(kNotGeo);
    int64_t end = r.pos() + static_cast<int64_t>(length);
    if (field == 1) {
      std::string name;
      bool found;
      if (!entryName(r, end, name, found)) return Fail(kNotGeo);
      if (found) {
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(std::move(name));
      }
    }
    if (!r.skipTo(end)) return Fail(kNotGeo);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Result<Names> Lists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("stat " + path));
  int64_t size = st.st_size;
  {
    std::lock_guard lock(cacheMu());
    auto it = cache().find(path);
    if (it != cache().end() && it->second.size == size && sameTime(it->second.mod, st.st_mtim))
      return it->second.names;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open " + path));
  streamReader r(fd, size);
  auto parsed = parseStream(r, size);
  ::close(fd);
  if (!parsed) return std::unexpected(parsed.error());
  Names names = std::make_shared<const std::vector<std::string>>(std::move(*parsed));
  std::lock_guard lock(cacheMu());
  cache()[path] = cached{size, st.st_mtim, names};
  return names;
}

void SetHook(Hook hook) {
  if (!hook) {
    hookPtr.store(nullptr);
    return;
  }
  hookPtr.store(std::make_shared<const Hook>(std::move(hook)));
}

void Use(const std::string& coreDir) {
  std::string site = JoinPath(coreDir, "GeoSite.dat");
  std::string ip = JoinPath(coreDir, "GeoIP.dat");
  SetHook([site, ip](std::string_view kind) -> std::pair<Names, bool> {
    auto r = Lists(kind == "geoip" ? ip : site);
    if (!r) return {nullptr, false};
    return {*r, true};
  });
  std::thread([site, ip] {
    (void)Lists(site);
    (void)Lists(ip);
  }).detach();
}

std::optional<Names> HookNames(std::string_view kind) {
  auto hook = hookPtr.load();
  if (!hook) return std::nullopt;
  auto [names, ok] = (*hook)(kind);
  if (!ok || !names) return std::nullopt;
  return names;
}

}  // namespace zorel::geodata
