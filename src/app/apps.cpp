/*
 * Builds the list of programs an application rule can name, scans a picked folder for executables
 * and decodes PNG icons. appChoices merges connection, running and installed entries under one
 * lower-cased name each, and pickable narrows that list by a query. appsInDirectory checks the
 * folder, then hands its descriptor to a recursive Walk, whose shared state carries the caps, the
 * names found and the reason for stopping. stoppedWord turns that reason into text and needs the
 * same caps the scan ran with. iconImage validates before decoding and shrinks through scale.
 */
#include "app/apps.h"
#include "app/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/text.h"
#include "routes/user_rule.h"

#include <stb/stb_image.h>

namespace zorel::app {

namespace {

std::string lower(const std::string& s) { return routes::toLower(s); }

// compare clamps the length to what s has, so an s shorter than p is simply unequal.
bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// The trailing slashes keep a sibling such as /usr/libexec-tools from matching.
constexpr std::string_view kHiddenPrefixes[] = {"/usr/lib/systemd/", "/lib/systemd/", "/usr/libexec/"};
constexpr std::string_view kShells[] = {"sh", "bash", "dash", "zsh", "fish", "ksh", "mksh", "tcsh", "csh", "nu", "elvish"};

// Trailing slashes are dropped first: "/usr/bin/" gives "bin", while "" gives "." and "///" gives
// "/".
std::string baseName(std::string path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/") return "/";
  size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// A name an application rule can hold (the rule grammar refuses the others).
bool ruleName(const std::string& name) {
  if (name.empty() || name.size() >= 256 || name.find(',') != std::string::npos) return false;
  // The bytes are read as unsigned: with a signed char, UTF-8 bytes from 0x80 up would be negative
  // and refused as control characters.
  for (unsigned char c : name)
    if (c < 32 || c == 127) return false;
  return true;
}

}  // namespace

const std::string& selfName() { return ownAppName(); }

bool offered(const std::string& path, const std::string& /*bundle*/) {
  for (auto p : kHiddenPrefixes)
    if (startsWith(path, p)) return false;
  std::string base = baseName(path);
  // Whole names are compared, case included: "bash" is hidden, "bashtop" is not.
  for (auto s : kShells)
    if (base == s) return false;
  return true;
}

// Returns the path up to and including the folder called name, or nothing when name doesn't end in
// ".app". For "/Applications/Foo.app/Contents/MacOS/Foo" and "Foo.app" the match is at 13, so 13 +
// 7 + 1 = 21 characters are kept: "/Applications/Foo.app".
std::string bundleOf(const std::string& path, const std::string& name) {
  std::string ln = lower(name);
  if (ln.size() < 4 || ln.compare(ln.size() - 4, 4, ".app") != 0) return {};
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  // The added slash lets a path that ends at the bundle itself match too.
  std::string lp = lower(p) + "/";
  size_t at = lp.find("/" + ln + "/");
  if (at == std::string::npos) return {};
  return p.substr(0, std::min(p.size(), at + ln.size() + 1));
}

bool installed(const std::string& bundle) {
  if (startsWith(bundle, "/Applications/") || startsWith(bundle, "/System/Applications/")) return true;
  const char* home = ::getenv("HOME");
  return home && *home && startsWith(bundle, std::string(home) + "/Applications/");
}

std::vector<AppChoice> appChoices(const std::vector<std::string>& running, const std::vector<std::string>& conns,
                                  const std::vector<std::pair<std::string, std::string>>& installedApps,
                                  const std::string& self) {
  // Points into the caller's vectors, which outlive the call; none stands in for a missing label
  // and is static so that its address stays valid.
  struct Entry {
    const std::string* path;
    bool conn;
    const std::string* label;
  };
  std::vector<Entry> entries;
  static const std::string none;
  // Connections go in first, so the first spelling seen in a connection is the one a merged entry
  // starts with.
  for (const auto& c : conns) entries.push_back({&c, true, &none});
  for (const auto& r : running) entries.push_back({&r, false, &none});
  for (const auto& [p, l] : installedApps) entries.push_back({&p, false, &l});
  std::vector<AppChoice> acc;
  std::map<std::string, size_t> at;  // lower-cased name → index
  std::string selfLow = lower(self);
  for (const auto& e : entries) {
    std::string name = routes::AppOf(*e.path);
    if (name.empty()) continue;
    std::string low = lower(name);
    if (!selfLow.empty() && low == selfLow) continue;
    std::string bundle = bundleOf(*e.path, name);
    // Only unlabelled entries without a connection are filtered: a shell that made a connection,
    // or one with an installed label, is still listed.
    if (!e.conn && e.label->empty() && !offered(*e.path, bundle)) continue;
    auto it = at.find(low);
    size_t i;
    if (it == at.end()) {
      i = acc.size();
      at[low] = i;
      acc.push_back(AppChoice{"", name, bundle, 0});
    } else {
      i = it->second;
    }
    AppChoice& c = acc[i];
    // The first bundle found is taken, and later only an installed one may replace one that isn't.
    // Name changes along with it, but only in letter case, so the key in at still fits.
    if (!bundle.empty() && (c.Bundle.empty() || (installed(bundle) && !installed(c.Bundle)))) {
      c.Name = name;
      c.Bundle = bundle;
    }
    if (!e.label->empty()) c.Label = *e.label;
    // Repeats in conns add up: the same program given three times has Conns 3.
    if (e.conn) ++c.Conns;
  }
  std::sort(acc.begin(), acc.end(), [](const AppChoice& a, const AppChoice& b) {
    // Only having connections matters here, not how many. Lower-cased names are unique in acc, so
    // the order is fully determined.
    if ((a.Conns > 0) != (b.Conns > 0)) return a.Conns > 0;
    return lower(a.Name) < lower(b.Name);
  });
  return acc;
}

std::vector<AppChoice> pickable(const std::vector<AppChoice>& choices, const std::string& query) {
  std::string q = lower(std::string(routes::trimSpace(query)));
  if (q.empty()) return choices;
  // A query equal to an unlabelled choice's name keeps the whole list; a labelled choice with that
  // name doesn't count, and the query then filters.
  for (const auto& c : choices)
    if (c.Label.empty() && lower(c.Name) == q) return choices;
  std::vector<AppChoice> out;
  for (const auto& c : choices)
    if (lower(c.Name).find(q) != std::string::npos || lower(c.Label).find(q) != std::string::npos) out.push_back(c);
  return out;
}

// ---- the folder scan ----

namespace {

// Built by aggregate initialization from caps, stop and until, so these three must stay the first
// members, in this order. caps is a reference and must outlive the walk.
struct Walk {
  const ScanCaps& caps;
  const std::atomic<bool>* stop;
  std::chrono::steady_clock::time_point until;
  size_t visited = 0;
  std::string selfLow;
  std::string rootBase;  // the chosen folder's own name: a hidden subfolder of that name is walked
  std::set<std::string> taken;  // lower-cased
  Scanned out;
  std::string error;  // the first folder that could not be read, with the reason

  // Once error or stopped is set this stays true, so every enclosing folder() call leaves its loop
  // at its next entry and the whole recursion unwinds. The first reason is kept.
  bool halted() {
    if (!error.empty() || !out.stopped.empty()) return true;
    if (stop && stop->load()) out.stopped = "cancelled";
    else if (std::chrono::steady_clock::now() > until) out.stopped = "time";
    return !out.stopped.empty();
  }

  // fd: an open folder (owned) at path. Entries are read by name order; links are never
  // followed into folders. A folder that can't be read ends the walk with its error.
  void folder(int fd, const std::string& path, int depth) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
      // The message is built before close, which could change errno. On success the stream owns
      // fd, and closedir releases it.
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      return;
    }
    ::rewinddir(d);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      names.push_back(std::move(n));
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      if (halted()) break;
      // Hidden and non-executable entries count too, as this comes before the filters.
      if (++visited > caps.entries) {
        out.stopped = "entries";
        break;
      }
      struct stat own {};
      bool hidden = n[0] == '.';
      // Hidden entries and everything under hidden folders are out, but for a hidden folder
      // named as the chosen folder is.
      if (hidden && n != rootBase) continue;
      // An entry that vanished since the listing is skipped and doesn't end the walk.
      if (::fstatat(::dirfd(d), n.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (hidden && !S_ISDIR(own.st_mode)) continue;
      if (S_ISDIR(own.st_mode)) {
        // Folders on other file systems are walked too (a snap's or an AppImage's mount, a
        // btrfs subvolume): the caps on entries, depth and time bound the walk wherever it goes.
        if (depth + 1 > caps.depth) {
          // The picked folder is depth 0, so with a cap of 32 folders at depth 32 are read and the
          // first one at 33 ends the whole scan, not just its branch.
          out.stopped = "depth";
          break;
        }
        std::string subPath = path + "/" + n;
        // Opened relative to the folder already held. O_NOFOLLOW makes this fail if the entry was
        // replaced by a link after fstatat.
        int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          error = subPath + ": " + std::strerror(errno);
          break;
        }
        // Each level keeps its folder open meanwhile, so the depth cap also bounds the open
        // descriptors, at caps.depth + 1.
        folder(sub, subPath, depth + 1);
        continue;
      }
      // An entry counts by its own information: a link by the link itself (never followed),
      // which carries every execute bit.
      if ((own.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) continue;
      std::string name = routes::AppOf(n);
      if (!ruleName(name)) continue;
      std::string low = lower(name);
      // Checked before the names cap, so a repeat at the cap doesn't stop the scan. Of "Foo" and
      // "foo" the first one met is kept.
      if ((!selfLow.empty() && low == selfLow) || taken.count(low)) continue;
      if (taken.size() >= caps.names) {
        out.stopped = "names";
        break;
      }
      taken.insert(low);
      out.names.push_back(name);
    }
    ::closedir(d);
  }
};

}  // namespace

Result<Scanned> appsInDirectory(const std::string& folder, const ScanCaps& caps, const std::atomic<bool>* stop,
                                const std::string& self) {
  // Without O_NOFOLLOW the picked folder may itself be a link.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(folder + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(folder + ": " + std::strerror(err));
  }
  // The chosen folder itself must be readable.
  int probe = ::dup(fd);
  // The probe stream owns the duplicate, so closing it leaves fd open for the walk. Both share one
  // read position, which is why folder() rewinds first.
  DIR* d = probe >= 0 ? ::fdopendir(probe) : nullptr;
  if (!d) {
    int err = errno;
    if (probe >= 0) ::close(probe);
    ::close(fd);
    return Fail(folder + ": " + std::strerror(err));
  }
  // readdir returns null at the end and on failure alike; only errno tells them apart, so it is
  // cleared before and saved ahead of closedir.
  errno = 0;
  (void)::readdir(d);
  int err = errno;
  ::closedir(d);
  if (err != 0) {
    ::close(fd);
    return Fail(folder + ": " + std::strerror(err));
  }
  Walk w{caps, stop, std::chrono::steady_clock::now() + caps.time};
  w.selfLow = lower(self);
  {
    // "/home/me/.local/" gives ".local"; "/" stays "/", which no entry can be called.
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (auto at = base.rfind('/'); at != std::string::npos && base.size() > 1) base = base.substr(at + 1);
    w.rootBase = base;
  }
  // folder() takes over fd and closes it on every path.
  w.folder(fd, folder, 0);
  // An error discards the names found so far, while a cap or a cancel returns them with stopped
  // set.
  if (!w.error.empty()) return Fail(w.error);
  std::sort(w.out.names.begin(), w.out.names.end(),
            [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return std::move(w.out);
}

std::string stoppedWord(const Scanned& s, const ScanCaps& caps) {
  using i18n::T;
  if (s.stopped == "entries")
    return Sprintf(T("已停止：看过 %d 个文件", "Stopped after %d entries"), int(caps.entries));
  if (s.stopped == "depth") return Sprintf(T("已停止：目录超过 %d 层", "Stopped after %d folder levels"), caps.depth);
  if (s.stopped == "names") return Sprintf(T("已停止：找到 %d 个程序", "Stopped after %d programs"), int(caps.names));
  if (s.stopped == "time")
    return Sprintf(T("已停止：超过 %d 秒", "Stopped after %d seconds"),
                   int(std::chrono::duration_cast<std::chrono::seconds>(caps.time).count()));
  // A cancelled scan gets no text either.
  return {};
}

// ---- icons ----

namespace {

// The weight is 1 at 0 and falls to 0 at 1 and from 2 on; between 1 and 2 it is negative.
double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Separable Catmull-Rom resampling, the kernel widened by the scale when shrinking.
Image scale(const uint8_t* src, int sw, int sh, int dw, int dh) {
  auto pass = [](const std::vector<double>& in, int w, int h, int nw, bool horizontal) {
    int n = horizontal ? w : h, nn = horizontal ? nw : nw;
    (void)nn;
    int ow = horizontal ? nw : w, oh = horizontal ? h : nw;
    std::vector<double> out(size_t(ow) * oh * 4, 0);
    // Going from 64 to 16 pixels, ratio is 4 and support 8: output 0 is centred at 2 and reads
    // inputs -6 to 10, those below 0 clamped to the edge pixel.
    double ratio = double(n) / nw;
    double support = 2 * std::max(1.0, ratio);
    for (int o = 0; o < nw; ++o) {
      double center = (o + 0.5) * ratio;
      int lo = int(std::floor(center - support)), hi = int(std::ceil(center + support));
      std::vector<std::pair<int, double>> taps;
      double sum = 0;
      for (int i = lo; i <= hi; ++i) {
        double wgt = catmullRom((i + 0.5 - center) / std::max(1.0, ratio));
        if (wgt == 0) continue;
        taps.push_back({std::clamp(i, 0, n - 1), wgt});
        sum += wgt;
      }
      if (sum == 0) continue;
      int lines = horizontal ? h : w;
      for (int l = 0; l < lines; ++l)
        for (int c = 0; c < 4; ++c) {
          double v = 0;
          for (auto [i, wgt] : taps) {
            size_t at = horizontal ? (size_t(l) * w + i) * 4 + c : (size_t(i) * w + l) * 4 + c;
            v += in[at] * wgt;
          }
          size_t to = horizontal ? (size_t(l) * ow + o) * 4 + c : (size_t(o) * ow + l) * 4 + c;
          // Dividing by the sum of the weights keeps a flat colour unchanged.
          out[to] = v / sum;
        }
    }
    return out;
  };
  std::vector<double> in(src, src + size_t(sw) * sh * 4);
  auto h = pass(in, sw, sh, dw, true);
  auto v = pass(h, dw, sh, dh, false);
  Image img{dw, dh, std::vector<uint8_t>(v.size())};
  // The negative weights can push a value outside 0 to 255 near sharp edges, and it would wrap
  // without the clamp.
  for (size_t i = 0; i < v.size(); ++i) img.rgba[i] = uint8_t(std::clamp(std::lround(v[i]), 0L, 255L));
  return img;
}

}  // namespace

std::optional<Image> iconImage(const std::string& data, int size) {
  // The signature check refuses the other image formats stb_image could decode.
  if (data.size() < 8 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || size <= 0) return std::nullopt;
  int w = 0, h = 0, n = 0;
  auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
  if (!stbi_info_from_memory(bytes, int(data.size()), &w, &h, &n)) return std::nullopt;
  // Checked from the header before decoding, which bounds the pixels to 1024 * 1024 * 4 bytes.
  if (w < 1 || h < 1 || w > 1024 || h > 1024) return std::nullopt;
  stbi_uc* px = stbi_load_from_memory(bytes, int(data.size()), &w, &h, &n, 4);
  if (!px) return std::nullopt;
  Image out;
  // Only the width decides: a 64x512 icon asked for at 64 comes back whole, and a smaller one is
  // never enlarged.
  if (size >= w) {
    out = Image{w, h, std::vector<uint8_t>(px, px + size_t(w) * h * 4)};
  } else {
    // A 512x256 icon at size 48 gets height 24; a 1024x1 one at 16 would round to 0 and is kept at
    // 1.
    int dh = std::max(1, size * h / w);
    out = scale(px, w, h, size, dh);
  }
  stbi_image_free(px);
  return out;
}

}  // namespace zorel::app
