/*
 * Judges a skin pack folder for the gallery and reports each problem as a finding, a path with a
 * message. Check walks the folder, applies the limits on file kinds and sizes, looks into the
 * images, decodes skin.json, and then runs the optional schema and engine stages. A failed walk or
 * a skin.json that is missing or does not decode ends it early with the findings so far.
 * engineChecker has the shape of the engine stage: it loads the pack with the skin engine and
 * returns its complaints as lines. Previews held in memory go through the same image header
 * reader.
 */
#include "skingallery/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "skin/check.h"
#include "skin/image.h"
#include "skin/pack.h"
#include "skingallery/index.h"

namespace zorel::skingallery {

namespace {

// The limits are inclusive, since each is tested with >: exactly 256 files or a side of 2048 px
// passes. Byte limits are 2 MB for the pack, 256 KB for skin.json and 1 MB for an image.
constexpr size_t kMaxFiles = 256;
constexpr uint64_t kMaxPack = 2097152;
constexpr uint64_t kMaxJSON = 262144;
// How much of a skin.json is read at all: one over its limit is still decoded and checked, up
// to this bound on what an outside folder can make us read.
constexpr uint64_t kReadJSON = 16 * kMaxJSON;
constexpr uint64_t kMaxImage = 1048576;
constexpr uint32_t kMaxSide = 2048;

std::string Quote(std::string_view s) { return skin::Quote(s); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Gives the last extension in lower case with its dot: "img/Icon.PNG" gives ".png". Only the part
// after the last slash is searched, so the dot in "a.b/icon" is not taken for one.
std::string Ext(const std::string& p) {
  auto slash = p.rfind('/');
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  auto dot = base.rfind('.');
  return dot == std::string::npos ? "" : Lower(base.substr(dot));
}

// Compiled on the first call and shared afterwards. The outer group captures the text that
// matched, which checkImage quotes in its finding. A reference inside the file, such as href="#a"
// or url(#a), does not match, while href="https:" does.
const RE2& SVGPattern() {
  static const RE2 re(
      "(?i)(<[ \\t\\n\\r\\f]*script|<[ \\t\\n\\r\\f]*foreignObject|\\bon[a-z]+[ \\t\\n\\r\\f]*=|javascript:|"
      "(?:href|src)[ \\t\\n\\r\\f]*=[ \\t\\n\\r\\f]*[\"'][ \\t\\n\\r\\f]*(?:http:|https:|//|data:text)|@import|"
      "url\\([ \\t\\n\\r\\f]*[\"']?[ \\t\\n\\r\\f]*(?:http:|https:|//))");
  return re;
}

// One entry found by Walk: rel is the path inside the pack, used in findings, and full is the path
// to open. size stays 0 for links and special entries.
struct Walked {
  std::string rel;
  std::string full;
  uint64_t size = 0;
  bool link = false;
  bool special = false;  // a pipe, socket or device: never opened (reading a pipe would wait forever)
};

// Walks dir in lexical order: hidden entries are passed over, links and other entries are
// listed, folders are entered. A walking failure stops with its text; what was listed before
// it stays listed. Links are never followed, so a walk ends: at worst where a path grows too
// long to open.
Status Walk(const std::string& dir, const std::string& prefix, std::vector<Walked>& files) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(Error::FromErrno("open " + dir));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // readdir gives names in no fixed order, so sorting is what keeps findings in the same order
  // between runs. The folder is already closed here, so a deep tree does not hold one descriptor
  // per level during the recursion.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (n[0] == '.') continue;
    std::string rel = prefix.empty() ? n : prefix + "/" + n;
    std::string full = dir + "/" + n;
    struct stat st{};
    // lstat describes the link itself; stat would report its target, and a linked folder would
    // then be entered.
    if (::lstat(full.c_str(), &st) != 0) return std::unexpected(Error::FromErrno("stat " + rel));
    if (S_ISLNK(st.st_mode)) {
      files.push_back({rel, full, 0, true});
    } else if (S_ISDIR(st.st_mode)) {
      if (auto s = Walk(full, rel, files); !s) return s;
    } else if (!S_ISREG(st.st_mode)) {
      files.push_back({rel, full, 0, false, true});
    } else {
      files.push_back({rel, full, uint64_t(st.st_size)});
    }
  }
  return Ok();
}

// Big-endian 32-bit read. The caller must have checked that at + 4 bytes exist. Going through
// unsigned char keeps a byte of 0x80 or more from being sign-extended into the higher bits.
uint32_t BE(std::string_view b, size_t at) {
  return (uint32_t((unsigned char)b[at]) << 24) | (uint32_t((unsigned char)b[at + 1]) << 16) | (uint32_t((unsigned char)b[at + 2]) << 8) |
         uint32_t((unsigned char)b[at + 3]);
}
// Little-endian read of n bytes, at most 4, from the highest down: bytes 00 01 with n = 2 give
// 256. The caller checks the bounds here too.
uint32_t LE(std::string_view b, size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; k--) v = (v << 8) | (unsigned char)b[at + k];
  return v;
}

// format is spelled like a file extension without its dot, because checkImage compares the two
// directly.
struct Header {
  std::string format;
  uint32_t w = 0, h = 0;
};

// The image's format and size from its first bytes.
Result<Header> ReadHeader(std::string_view b) {
  // 24 bytes cover the 8-byte signature, the chunk's length and type, and the width and height at
  // offsets 16 and 20.
  if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    if (b.substr(12, 4) != "IHDR") return Fail("png: invalid format: missing IHDR");
    return Header{"png", BE(b, 16), BE(b, 20)};
  }
  if (b.size() >= 30 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") {
    std::string_view c = b.substr(12, 4);
    // The extended header stores each side minus one in 24 bits: bytes FF 07 00 are 2047, so the
    // side is 2048.
    if (c == "VP8X") return Header{"webp", LE(b, 24, 3) + 1, LE(b, 27, 3) + 1};
    if (c == "VP8L") {
      // The lossless header packs both sides, each minus one, into 14-bit fields: width in the low
      // bits, height right above it.
      uint32_t bits = LE(b, 21, 4);
      return Header{"webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    // In the lossy header the top two bits of each 16-bit field are a scaling hint, so they are
    // masked off.
    if (c == "VP8 ") return Header{"webp", LE(b, 26, 2) & 0x3FFF, LE(b, 28, 2) & 0x3FFF};
    return Fail("webp: invalid format");
  }
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return Header{"gif", LE(b, 6, 2), LE(b, 8, 2)};
  if (b.size() >= 26 && b.substr(0, 2) == "BM") {
    // A negative BMP height means the rows are stored top-down. It is widened before the sign is
    // changed, because the lowest int32 has no positive counterpart in 32 bits.
    int32_t h = int32_t(LE(b, 22, 4));
    return Header{"bmp", LE(b, 18, 4), uint32_t(h < 0 ? -int64_t(h) : h)};
  }
  if (b.size() >= 4 && (unsigned char)b[0] == 0xFF && (unsigned char)b[1] == 0xD8) {
    size_t i = 2;
    // Steps from segment to segment until a frame header turns up. The bound covers the furthest
    // byte read below, at i + 8.
    while (i + 9 < b.size()) {
      if ((unsigned char)b[i] != 0xFF) return Fail("jpeg: invalid format");
      unsigned char m = b[i + 1];
      // A marker may be preceded by any number of 0xFF fill bytes; moving on by one finds the real
      // code.
      if (m == 0xFF) {
        i++;
        continue;
      }
      uint32_t len = (uint32_t((unsigned char)b[i + 2]) << 8) | (unsigned char)b[i + 3];
      // The markers C0 to CF start a frame and hold its size, except C4, C8 and CC, which have
      // other uses.
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        uint32_t h = (uint32_t((unsigned char)b[i + 5]) << 8) | (unsigned char)b[i + 6];
        uint32_t w = (uint32_t((unsigned char)b[i + 7]) << 8) | (unsigned char)b[i + 8];
        return Header{"jpeg", w, h};
      }
      // The length counts its own two bytes but not the marker's two. Even a length of 0 moves i
      // forward, so the loop ends.
      i += 2 + len;
    }
    return Fail("jpeg: no frame header");
  }
  return Fail("image: unknown format");
}

// Returns at most n bytes, fewer when the file is shorter. err is written only when the file can't
// be opened, so callers start with it empty and test it rather than the text: an empty file also
// gives "".
std::string ReadUpTo(const std::string& file, size_t n, std::string* err) {
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    *err = "open " + file + ": " + std::strerror(errno);
    return "";
  }
  std::string s(n, '\0');
  f.read(s.data(), std::streamsize(n));
  s.resize(size_t(f.gcount()));
  return s;
}

// Guards the two variables below, which hold the last schema compiled and the text it came from.
// They change together.
std::mutex gSchemaMu;
std::string gSchemaText;
std::shared_ptr<const Schema> gSchema;

}  // namespace

std::string FindingsText(const Findings& f) {
  std::string o;
  for (size_t i = 0; i < f.size(); i++) o += (i ? "\n" : "") + f[i].String();
  return o;
}

Error FindingsError(const std::string& context, const Findings& f) { return Error(context + FindingsText(f), 0, kFindings); }

// Decodes skin.json without judging its values; Check does that. An absent or null text field
// becomes "", and a value of the wrong type makes get throw, which the catch below turns into an
// ordinary error.
Result<Meta> readMeta(const std::string& dir) {
  std::string err;
  std::string data = ReadUpTo(dir + "/skin.json", kReadJSON + 1, &err);
  if (!err.empty()) return Fail(err);
  auto j = ParseJson(data);
  if (!j) return std::unexpected(j.error());
  if (!j->is_object()) return Fail("skin.json is not an object");
  Meta m;
  try {
    auto str = [&](const char* k) -> std::string {
      if (!j->contains(k) || (*j)[k].is_null()) return "";
      return (*j)[k].get<std::string>();
    };
    if (j->contains("format") && !(*j)["format"].is_null()) {
      const Json& f = (*j)["format"];
      // The format is a whole number: a fraction (2.5) or a number past int64's range is a
      // skin.json that doesn't decode, not a format rounded to whatever its conversion gives.
      if (!f.is_number_integer() || (f.is_number_unsigned() && f.get<uint64_t>() > uint64_t(INT64_MAX))) {
        return Fail("format: " + f.dump() + " is not a whole number");
      }
      // An unsigned value also counts as an integer to the JSON library, which is why the range is
      // tested separately above: 9223372036854775808 is refused there, and what arrives here
      // converts exactly.
      m.Format = f.get<int64_t>();
    }
    m.ID = str("id");
    m.Version = str("version");
    m.MinApp = str("minApp");
    m.Author = str("author");
    m.License = str("license");
    // The pairs carry pointers to the members, so the assignment lands in m.
    for (auto [key, field] : {std::pair{"names", &m.Names}, std::pair{"notes", &m.Notes}}) {
      if (j->contains(key) && !(*j)[key].is_null()) *field = (*j)[key].get<std::map<std::string, std::string>>();
    }
    if (j->contains("tags") && !(*j)["tags"].is_null()) m.Tags = (*j)["tags"].get<std::vector<std::string>>();
    m.Accent = str("accent");
    if (j->contains("light")) m.Light = (*j)["light"];
    if (j->contains("dark")) m.Dark = (*j)["dark"];
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return m;
}

Status checkSVG(std::string_view t) { return skin::checkSVG(t); }

// file is the path to open; p is the path in the pack, which supplies the extension and labels the
// finding. Returns one finding at most, the first problem met. An SVG is searched as text, while
// other images are judged by their header alone and never decoded.
Findings checkImage(const std::string& file, const std::string& p) {
  std::string ext = Ext(p);
  std::string err;
  if (ext == ".svg") {
    std::string data = ReadUpTo(file, kMaxImage + 1, &err);
    if (!err.empty()) return {{p, err}};
    re2::StringPiece hit;
    if (RE2::PartialMatch(data, SVGPattern(), &hit)) {
      // hit points into data, so it is copied into the message while data is still alive.
      return {{p, "holds " + Quote(std::string(hit.data(), hit.size())) + ": an SVG in a pack may not run scripts or load anything"}};
    }
    return {};
  }
  std::string head = ReadUpTo(file, 65536, &err);
  if (!err.empty()) return {{p, err}};
  auto h = ReadHeader(head);
  if (!h) return {{p, "not a PNG or WebP that can be read: " + h.error().message()}};
  std::string named = ext.empty() ? "" : ext.substr(1);
  // The content decides, not the name: a JPEG called icon.png gives "is a jpeg, named .png". Check
  // sends only .png, .webp and .svg names here, so the other formats ReadHeader knows all end in
  // this finding.
  if (h->format != named) return {{p, "is a " + h->format + ", named ." + named}};
  if (h->w > kMaxSide || h->h > kMaxSide) {
    return {{p, std::to_string(h->w) + "×" + std::to_string(h->h) + " px; at most " + std::to_string(kMaxSide)}};
  }
  return {};
}

// Tries the raster headers first; only when none fits does it look for "<svg" in the first 4096
// bytes, in any letter case, and then checks the whole text as an SVG.
Status checkPreview(std::string_view bytes) {
  auto h = ReadHeader(bytes.substr(0, 65536));
  if (!h) {
    std::string head = Lower(std::string(bytes.substr(0, 4096)));
    if (head.find("<svg") == std::string::npos) return Fail("preview: " + h.error().message());
    if (auto st = checkSVG(bytes); !st) return Fail("preview: an SVG that holds " + Quote(st.error().message()));
    return Ok();
  }
  // 4096×4096 is the largest size accepted, and its product is exactly 16 << 20. The product is
  // taken in 64 bits so that it can't wrap.
  if (h->w == 0 || h->h == 0 || h->w > 4096 || h->h > 4096 || uint64_t(h->w) * h->h > (16u << 20)) {
    return Fail("preview: " + std::to_string(h->w) + "×" + std::to_string(h->h) + " px is too large to show");
  }
  return Ok();
}

// An empty findings list is a pass. schema may be null and engine empty; that stage is then
// skipped. With expectedID the pack's id must equal it; without one, it must equal the folder's
// name when that name is itself a valid id. meta is filled in only once skin.json has decoded.
CheckResult Check(const std::string& dir, const std::string& expectedID, const Schema* schema, const Checker& engine) {
  CheckResult r;
  Findings& out = r.findings;
  std::vector<Walked> files;
  // The entries met before a failed walk keep their findings, and the failure comes after them.
  Status walked = Walk(dir, "", files);
  uint64_t total = 0;
  size_t count = 0;
  std::vector<Walked> images;
  for (const auto& f : files) {
    // Links and special entries are reported but not counted, sized or added to images, so the
    // image checks never open them.
    if (f.link) {
      out.push_back({f.rel, "a link; a pack holds plain files"});
      continue;
    }
    if (f.special) {
      out.push_back({f.rel, "not a plain file; a pack holds plain files"});
      continue;
    }
    count++;
    total += f.size;
    if (f.rel == "skin.json") {
      if (f.size > kMaxJSON) out.push_back({"skin.json", std::to_string(f.size / 1024) + " KB; at most " + std::to_string(kMaxJSON / 1024) + " KB"});
    } else if (std::string e = Ext(f.rel); e == ".png" || e == ".webp" || e == ".svg") {
      images.push_back(f);
      if (f.size > kMaxImage) {
        out.push_back({f.rel, std::to_string(f.size / 1024) + " KB; an image is at most " + std::to_string(kMaxImage / 1024) + " KB"});
      }
    } else if (f.rel == "README.md" || f.rel == "LICENSE" || f.rel == "LICENSE.md") {
    } else {
      // The permitted names were compared with the whole relative path, so a README.md or
      // skin.json inside a sub-folder ends up here.
      out.push_back({f.rel, "not a file a pack may hold (skin.json, and PNG, WebP or SVG images)"});
    }
  }
  // The list is incomplete after a failed walk, so the totals below would be wrong; stop before
  // they are judged.
  if (!walked) {
    out.push_back({"", walked.error().message()});
    return r;
  }
  if (count > kMaxFiles) out.push_back({"", std::to_string(count) + " files; at most " + std::to_string(kMaxFiles)});
  if (total > kMaxPack) out.push_back({"", "the pack is " + std::to_string(total / 1024) + " KB; at most " + std::to_string(kMaxPack / 1024) + " KB"});
  for (const auto& img : images) {
    // A PNG or WebP over its size is still looked at (only its header is read); an oversized SVG
    // already has its finding and is not read, since its check reads it whole.
    if (img.size > kMaxImage && Ext(img.rel) == ".svg") continue;
    for (auto& f : checkImage(img.full, img.rel)) out.push_back(f);
  }
  std::string err;
  struct stat st{};
  // A skin.json that is a link counts as missing as well, since lstat does not follow it and
  // opening it would.
  if (::lstat((dir + "/skin.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.push_back({"skin.json", "missing"});
    return r;
  }
  // One byte more than the bound is asked for, so that a longer file shows up as data.size() >
  // kReadJSON while one of exactly 4194304 bytes is still decoded.
  std::string data = ReadUpTo(dir + "/skin.json", kReadJSON + 1, &err);
  if (!err.empty()) {
    out.push_back({"skin.json", "missing"});
    return r;
  }
  // Past what is read at all: its size is the finding, and a cut text is no JSON to decode.
  if (data.size() > kReadJSON) return r;
  auto meta = readMeta(dir);
  if (!meta) {
    out.push_back({"skin.json", "not JSON: " + meta.error().message()});
    return r;
  }
  r.meta = *meta;
  const Meta& m = r.meta;
  if (m.Format > 1) out.push_back({"format", std::to_string(m.Format) + " is newer than this app reads (1)"});
  if (!ValidID(m.ID)) out.push_back({"id", Quote(m.ID) + ": [a-z0-9-], 2-32 characters"});
  std::string folder = dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Trailing slashes were removed first, or "skins/neon/" would give an empty name instead of
  // "neon".
  folder = folder.substr(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
  if (expectedID.empty() && folder != m.ID && ValidID(folder)) out.push_back({"id", Quote(m.ID) + " is not the folder's name, " + Quote(folder)});
  if (!expectedID.empty() && m.ID != expectedID) out.push_back({"id", Quote(m.ID) + "; the gallery lists it as " + Quote(expectedID)});
  auto has = [&](const char* l) { return m.Names.count(l) && !m.Names.at(l).empty(); };
  if (!has("zh") || !has("en")) out.push_back({"names", "zh and en are required"});
  if (schema) {
    for (auto& f : SchemaFindings(*schema, data)) out.push_back(f);
  }
  // The engine loads the pack for real, so it runs only when no earlier stage has found anything.
  if (out.empty() && engine) {
    for (const auto& line : engine(dir)) {
      // Splits at the first ": ", the form engineChecker writes: "a.b: bad: x" becomes path "a.b"
      // and message "bad: x". A line without it becomes a message with no path.
      auto sep = line.find(": ");
      if (sep == std::string::npos) out.push_back({"", line});
      else out.push_back({line.substr(0, sep), line.substr(sep + 2)});
    }
  }
  return r;
}

// Remembers one schema: the same text returns the same object, and another text replaces it.
// Callers that still hold the old one keep it alive through their shared_ptr. The lock is held
// while compiling, so concurrent calls with the same text compile it once; a failure leaves the
// remembered schema in place.
Result<std::shared_ptr<const Schema>> CompileSchema(std::string_view text) {
  std::lock_guard lk(gSchemaMu);
  if (gSchema && gSchemaText == text) return gSchema;
  auto doc = ParseJson(text);
  if (!doc) return std::unexpected(doc.error());
  auto s = Schema::Compile(*doc);
  if (!s) return std::unexpected(s.error());
  gSchemaText = std::string(text);
  gSchema = *s;
  return gSchema;
}

// Turns the validator's tree of causes into a short list: collect the leaves, group their messages
// by path, keep the deepest paths, then join, sort and cut. A valid document gives no findings.
Findings SchemaFindings(const Schema& schema, std::string_view json) {
  auto doc = ParseJson(json);
  if (!doc) return {{"skin.json", "not JSON: " + doc.error().message()}};
  auto err = schema.Validate(*doc);
  if (!err) return {};
  // Leaves, depth first, without repeats.
  std::vector<std::pair<std::string, std::string>> leaves;
  std::set<std::string> seen;
  std::function<void(const SchemaError&)> walk = [&](const SchemaError& e) {
    if (e.causes.empty()) {
      std::string path;
      for (size_t i = 0; i < e.location.size(); i++) path += (i ? "." : "") + e.location[i];
      // The same leaf can be reached through several branches of the tree; only its first
      // appearance is kept.
      if (seen.insert(path + e.message).second) leaves.emplace_back(path, e.message);
      return;
    }
    for (const auto& c : e.causes) walk(c);
  };
  walk(*err);
  std::vector<std::string> paths;
  std::map<std::string, std::vector<std::string>> msgs;
  for (const auto& [p, m] : leaves) {
    if (!msgs.count(p)) paths.push_back(p);
    msgs[p].push_back(m);
  }
  std::vector<std::string> kept;
  for (const auto& p : paths) {
    bool deeper = false;
    for (const auto& q : paths) {
      // A path is dropped when another lies beneath it: "parts" gives way to "parts.0.fill", which
      // says more precisely where the problem is. The added dot keeps "part" from passing as a
      // parent of "parts". The empty root path gives way to any other.
      if (q != p && (p.empty() || q.starts_with(p + "."))) deeper = true;
    }
    if (!deeper) kept.push_back(p);
  }
  Findings out;
  for (const auto& p : kept) {
    const auto& ms = msgs[p];
    std::string text;
    // Shows up to three messages for a path, as in "a; or b; or c", and a fourth or later one only
    // as an ellipsis.
    for (size_t i = 0; i < ms.size() && i < 3; i++) text += (i ? "; or " : "") + ms[i];
    if (ms.size() > 3) text += "; or …";
    out.push_back({p, text});
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) { return a.Path < b.Path; });
  // With 25 findings, the first 20 stay and the last line says 5 more. It is added after the sort,
  // because its empty path would otherwise put it first.
  if (out.size() > 20) {
    size_t more = out.size() - 20;
    out.resize(20);
    out.push_back({"", "… and " + std::to_string(more) + " more"});
  }
  return out;
}

// A pack that does not load gives just the loader's message, since there is nothing further to
// check. Warnings are left out, as each returned line becomes a finding in Check.
std::vector<std::string> engineChecker(const std::string& dir) {
  auto p = skin::LoadDir(dir);
  if (!p) return {p.error().message()};
  std::vector<std::string> out;
  // A developer folder whose name could not be an id ("My Pack") is not held to the id rule.
  for (const auto& f : skin::Check(**p, ValidID((*p)->folder))) {
    if (!f.Warn) out.push_back(f.Path + ": " + f.Msg);
  }
  // The drawer reads an SVG only in its own safe subset (no document type or entities, nothing
  // it refers to outside the file); one it would refuse is a finding here, or the pack would
  // pass and then draw without that image.
  std::vector<Walked> files;
  if (Walk(dir, "", files)) {
    for (const auto& f : files) {
      // Links and special entries are passed over as in Check, which reports them itself, as it
      // does an image over the size limit.
      if (f.link || f.special || f.size > kMaxImage || Ext(f.rel) != ".svg") continue;
      auto bytes = (*p)->readFile(f.rel);
      if (!bytes) continue;
      if (auto info = skin::SniffImage(*bytes); !info) out.push_back(f.rel + ": " + info.error().message());
    }
  }
  return out;
}

}  // namespace zorel::skingallery
