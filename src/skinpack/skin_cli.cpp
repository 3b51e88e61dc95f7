/*
 * Runs the skin subcommands: skinCLI splits the arguments into positionals and flags with
 * skinArgs, then hands them to the code for check, new, render or key. Failures travel back as a
 * Status, while ordinary text goes through the Out callback, which runSkinCLI ties to standard
 * output. A render turns its flags into a RenderJob, passes that to the renderer held in a
 * mutex-guarded global and writes the returned PNG; SetRenderer must have run before it. New
 * copies a built-in pack file by file and edits only skin.json, as text, through renamePack.
 */
#include "skinpack/skin_cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "base/files.h"
#include "skin/builtin.h"
#include "skin/check.h"
#include "skin/fs.h"
#include "skin/json.h"
#include "skin/pack.h"

namespace zorel::skinpack {

namespace sk = zorel::skin;

const char* const kSkinUsage =
    "zorel skin check <dir>\n"
    "zorel skin render <dir> [--surface app|app-map|window|map|card|adorn] [--appearance light|dark]\n"
    "                  [--size 1280x800] [--scale 2] [--time 3.2] [--phase 5] [--lang zh|zh-Hant|en|ja]\n"
    "                  [--only <id>[,<id>]] -o out.png\n"
    "zorel skin new <id> [--from paper] [--dir .]\n"
    "zorel skin key <dir>";

namespace {

std::mutex gRenderMu;
Renderer gRenderer;

std::string Usage() { return kSkinUsage; }

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// Writes the whole file with the given mode, replacing it; a target that is there and is not
// a regular file (a device, a FIFO) is refused and left alone.
Status WriteWhole(const std::string& path, std::string_view data, mode_t mode) {
  return WriteOutputFile(path, data, mode);
}

// The id becomes both a folder name and a JSON value, so this also keeps slashes, dots and spaces
// out of the target path. "paper-2" passes; "2paper" and "a" do not.
bool ValidNewID(const std::string& id) {
  if (id.size() < 2 || id.size() > 32) return false;
  if (!(id[0] >= 'a' && id[0] <= 'z')) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string JSONString(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o += char(c);
    }
  }
  return o + "\"";
}

std::string Short(double d) { return sk::ShortNum(d); }

// Warnings are printed like errors but do not count: a pack with warnings alone passes.
Status skinCheck(const std::string& dir, const Out& out) {
  auto p = sk::LoadDir(dir);
  if (!p) return std::unexpected(p.error());
  int errors = 0;
  for (const auto& f : sk::Check(**p)) {
    out(f.String() + "\n");
    if (!f.Warn) errors++;
  }
  if (errors) return Fail((*p)->ID + ": " + std::to_string(errors) + " error(s)");
  return Ok();
}

// The id, the source pack and the target are all checked before the first mkdir, so a refusal
// leaves the disk as it was.
Status skinNew(const std::string& id, const std::map<std::string, std::string>& flags, const Out& out) {
  if (!ValidNewID(id)) return Fail("new: " + sk::Quote(id) + " is not an id: lowercase letters, digits and -, from 2 to 32");
  std::string from = flags.count("from") ? flags.at("from") : "paper";
  auto src = sk::SubFS(sk::BuiltinFS(), from);
  auto files = src->Files();
  if (!files) return std::unexpected(files.error());
  bool hasJSON = false;
  for (const auto& f : *files) hasJSON = hasJSON || f == "skin.json";
  // Only a plain folder name that holds a skin.json counts as a pack; a name with a slash or a
  // leading dot is refused even if files were found under it.
  if (from.empty() || from.find('/') != std::string::npos || from.starts_with(".") || !hasJSON) {
    return Fail("new: no built-in pack " + sk::Quote(from));
  }
  std::string dir = flags.count("dir") ? flags.at("dir") : ".";
  std::string target = JoinPath(dir, id);
  struct stat st{};
  // lstat does not follow links, so a dangling symlink at the target also counts as being there.
  if (::lstat(target.c_str(), &st) == 0) return Fail("new: " + target + " is there already");
  // Create the parents, then the target itself.
  std::string acc;
  size_t i = 0;
  // Each prefix that ends at a slash is created in turn: "./skins/my-pack" gives ".", "./skins",
  // then the whole path. EEXIST is accepted for parents that are there, and the empty prefix
  // before the slash of an absolute path is skipped.
  while (i <= target.size()) {
    size_t j = target.find('/', i);
    if (j == std::string::npos) j = target.size();
    acc = target.substr(0, j);
    if (!acc.empty() && ::mkdir(acc.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(Error::FromErrno("mkdir " + acc));
    i = j + 1;
  }
  for (const auto& f : *files) {
    auto data = src->Read(f, 64u << 20);
    if (!data) return std::unexpected(data.error());
    std::string bytes = *data;
    if (f == "skin.json") {
      auto renamed = renamePack(bytes, id);
      if (!renamed) return std::unexpected(renamed.error());
      bytes = *renamed;
    }
    if (auto w = WriteWhole(JoinPath(target, f), bytes, 0644); !w) return w;
  }
  out(target + ": from " + from + "; edit skin.json, then: zorel skin check " + target + "\n");
  return Ok();
}

Status skinRender(const std::string& dir, const std::map<std::string, std::string>& flags, const Out& out) {
  auto loaded = sk::LoadDir(dir);
  if (!loaded) return std::unexpected(loaded.error());
  const sk::Pack& p = **loaded;
  // Errors found by the checks are shown but do not stop the render, so an author can look at a
  // pack that is still broken.
  for (const auto& f : sk::Check(p)) {
    if (!f.Warn) out(f.String() + "\n");
  }
  // Here an absent flag and an empty one read the same. Options tested with flags.count keep an
  // explicitly empty value instead of their default.
  auto flag = [&](const char* k) { return flags.count(k) ? flags.at(k) : std::string(); };
  std::string file = flag("o");
  if (file.empty()) return Fail("render: -o out.png is missing");
  // Refused before the drawing, not after it.
  if (auto t = OutputTarget(file); !t) return Fail(t.error().Wrap("render"));
  RenderJob job;
  job.folder = dir;
  job.id = p.ID;
  job.surface = flags.count("surface") ? flags.at("surface") : "window";
  std::string app = flag("appearance");
  if (!app.empty() && app != "dark" && app != "light") return Fail("render: --appearance " + sk::Quote(app) + ": light or dark");
  // Without --appearance the light look is drawn whenever the pack has a light palette, and the
  // dark one otherwise.
  job.dark = app.empty() ? !p.Light : app == "dark";
  // pal only proves that there is something to draw with. The palette asked for may be missing as
  // long as the other exists; job.dark keeps the requested value.
  const sk::Palette* pal = (job.dark && p.Dark) ? p.Dark.get() : p.Light ? p.Light.get() : p.Dark.get();
  if (!pal) return Fail("render: " + p.ID + " has no " + (job.dark ? "dark" : "light") + " palette");
  bool window = job.surface == "app" || job.surface == "app-map";
  // These sizes replace the job's 1280x800 default and must be set before --size is read, which
  // overrides them.
  if (job.surface == "card") {
    job.width = 300, job.height = 160;
  } else if (job.surface == "adorn") {
    job.width = 720, job.height = 200;
  }
  if (flags.count("size")) {
    std::string s = flags.at("size");
    int w = 0, h = 0;
    auto x = s.find('x');
    bool ok = x != std::string::npos;
    if (ok) {
      // Both numbers must use up all the characters on their side of the first x, so "1280x800px",
      // "1280 x800" and "12x3x4" are refused, as is a number too large for an int.
      auto r1 = std::from_chars(s.data(), s.data() + x, w);
      auto r2 = std::from_chars(s.data() + x + 1, s.data() + s.size(), h);
      ok = r1.ec == std::errc() && r1.ptr == s.data() + x && r2.ec == std::errc() && r2.ptr == s.data() + s.size();
    }
    if (!ok || w < 1 || h < 1 || w > 8192 || h > 8192) return Fail("render: --size " + sk::Quote(s) + ": like 1280x800");
    job.width = w, job.height = h;
  }
  auto scale = flagNum(flags, "scale", 2);
  // Written as !(scale > 0) so that "nan", which from_chars accepts, is refused too: each
  // comparison with NaN is false. 4 itself is allowed, 0 is not.
  if (!scale || !(*scale > 0) || *scale > 4) return Fail("render: --scale: a number from 0 to 4");
  job.scale = *scale;
  auto t = flagNum(flags, "time", 0);
  if (!t) return Fail("render: --time: " + t.error().message());
  job.time = *t;
  auto ph = flagNum(flags, "phase", 0);
  if (!ph) return Fail("render: --phase: " + ph.error().message());
  // The fraction is cut toward zero, so 5.9 gives 5 and -5.9 gives -5. The clamp comes before the
  // cast because converting a double outside the int64_t range is undefined; infinities and NaN
  // become 0.
  job.phase = std::isfinite(*ph) ? int64_t(std::trunc(std::clamp(*ph, -9e15, 9e15))) : 0;
  std::string only = flag("only");
  size_t i = 0;
  // Empty items are dropped, so "a,,b" gives a and b. A list with nothing but commas ends up
  // empty, which stands for all layers.
  while (i <= only.size()) {
    size_t j = only.find(',', i);
    if (j == std::string::npos) j = only.size();
    if (j > i) job.only.push_back(only.substr(i, j - i));
    i = j + 1;
  }
  job.lang = flags.count("lang") ? flags.at("lang") : "zh";
  if (job.lang != "zh" && job.lang != "zh-Hant" && job.lang != "en" && job.lang != "ja") {
    return Fail("render: --lang " + sk::Quote(job.lang) + ": one of zh, zh-Hant, en, ja");
  }
  if (flags.count("platform")) job.platform = flags.at("platform");
  // app, app-map and adorn are not looked up in the pack. Any other name must be a surface the
  // pack has, which is also what catches a misspelled one.
  if (!window && job.surface != "adorn" && !p.GetSurface(job.surface)) {
    return Fail("render: " + p.ID + " has no surface " + sk::Quote(job.surface));
  }
  Renderer r;
  {
    // The renderer is copied out and called after the lock is released, so a long drawing does not
    // block SetRenderer, and a replacement does not disturb a render already under way.
    std::lock_guard lk(gRenderMu);
    r = gRenderer;
  }
  if (!r) return Fail("render: this build has no window to render with");
  auto png = r(job);
  if (!png) return std::unexpected(png.error());
  if (auto w = WriteWhole(file, *png, 0644); !w) return Fail(w.error().Wrap("render"));
  out(file + ": " + p.ID + " " + job.surface + " " + std::to_string(job.width) + "x" + std::to_string(job.height) + " at " +
      Short(job.scale) + "x\n");
  return Ok();
}

}  // namespace

// An empty function is allowed and makes later renders fail as in a build without a window.
void SetRenderer(Renderer r) {
  std::lock_guard lk(gRenderMu);
  gRenderer = std::move(r);
}

// Flag names are not checked: an unknown flag is stored and then ignored, and a repeated one keeps
// its last value. One dash or several make no difference, and a lone "-" is a positional.
Result<SkinArgs> skinArgs(const std::vector<std::string>& args) {
  SkinArgs a;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& s = args[i];
    if (!s.starts_with("-") || s == "-") {
      a.pos.push_back(s);
      continue;
    }
    std::string rest = s.substr(s.find_first_not_of('-') == std::string::npos ? s.size() : s.find_first_not_of('-'));
    // The split is at the first =, so --dir=a=b gives "a=b", and --only= gives an empty value
    // without taking the next argument.
    if (auto eq = rest.find('='); eq != std::string::npos) {
      a.flags[rest.substr(0, eq)] = rest.substr(eq + 1);
      continue;
    }
    if (i + 1 >= args.size()) return Fail(s + " needs a value");
    // The next argument is taken even if it starts with a dash, which is what lets "--phase -5"
    // work.
    a.flags[rest] = args[++i];
  }
  return a;
}

// from_chars ignores the locale but rejects a leading plus, so one is removed first. The whole
// text must be a number: "3.2" passes, "3.2s" fails. "inf" and "nan" also parse, so a caller that
// needs a finite value must test for it.
Result<double> flagNum(const std::map<std::string, std::string>& flags, const std::string& name, double def) {
  auto it = flags.find(name);
  if (it == flags.end()) return def;
  const std::string& s = it->second;
  double d = 0;
  std::string_view t = s;
  if (t.starts_with("+")) t.remove_prefix(1);
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    return Fail("strconv.ParseFloat: parsing " + sk::Quote(s) + ": invalid syntax");
  }
  return d;
}

// The text is edited in place rather than parsed and written anew, which keeps the author's
// layout. A key is found only when it is the first thing on its line, and the first such line with
// a usable value wins whatever its nesting. One key not found fails the whole call.
Result<std::string> renamePack(std::string_view bytes, const std::string& id) {
  std::string s(bytes);
  const std::pair<std::string, std::string> sets[] = {
      {"id", JSONString(id)}, {"version", JSONString("0.1.0")}, {"names", "{\"zh\":" + JSONString(id) + ",\"en\":" + JSONString(id) + "}"}};
  for (const auto& [key, value] : sets) {
    bool done = false;
    size_t line = 0;
    // line may equal the size after a final newline; compare accepts that position and simply
    // finds no match.
    while (!done && line <= s.size()) {
      size_t k = line;
      while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r')) k++;
      std::string quoted = "\"" + key + "\"";
      if (s.compare(k, quoted.size(), quoted) == 0) {
        k += quoted.size();
        while (k < s.size() && std::isspace((unsigned char)s[k])) k++;
        if (k < s.size() && s[k] == ':') {
          k++;
          while (k < s.size() && std::isspace((unsigned char)s[k])) k++;
          // end stays npos unless the value is a complete string or a flat object; the search then
          // moves on to the next line.
          size_t start = k, end = std::string::npos;
          if (k < s.size() && s[k] == '"') {
            // A backslash skips two characters, so an escaped quote does not end the string.
            size_t m = k + 1;
            while (m < s.size() && s[m] != '"') m += (s[m] == '\\' && m + 1 < s.size()) ? 2 : 1;
            if (m < s.size()) end = m + 1;
          } else if (k < s.size() && s[k] == '{') {
            // The scan stops at the first brace of either kind and accepts only a closing one, so
            // an object with another inside it is passed over.
            size_t m = k + 1;
            while (m < s.size() && s[m] != '{' && s[m] != '}') m++;
            if (m < s.size() && s[m] == '}') end = m + 1;
          }
          if (end != std::string::npos) {
            // Only the value is swapped: in "id": "paper", the key, the spacing and the comma
            // after it stay.
            s.replace(start, end - start, value);
            done = true;
            break;
          }
        }
      }
      size_t nl = s.find('\n', line);
      if (nl == std::string::npos) break;
      line = nl + 1;
    }
    if (!done) return Fail("new: no " + sk::Quote(key) + " in the pack");
  }
  return s;
}

Status skinCLI(const std::vector<std::string>& args, const Out& out) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    std::string usage = Usage();
    usage += '\n';
    out(usage);
    return Ok();
  }
  auto parsed = skinArgs(std::vector<std::string>(args.begin() + 1, args.end()));
  if (!parsed) return std::unexpected(parsed.error());
  const auto& pos = parsed->pos;
  const std::string& cmd = args[0];
  if (cmd == "key") {
    if (pos.size() != 1) return Fail("usage: zorel skin key <dir>");
    auto d = sk::Digest(pos[0]);
    if (!d) return std::unexpected(d.error());
    // The engine number is part of the key, so the same folder gets a different key when kEngine
    // changes.
    out(*d + "-e" + std::to_string(sk::kEngine) + "\n");
    return Ok();
  }
  if (cmd == "new") {
    if (pos.size() != 1) return Fail("usage: zorel skin new <id> [--from paper] [--dir .]");
    return skinNew(pos[0], parsed->flags, out);
  }
  if (cmd == "check") {
    if (pos.size() != 1) return Fail("usage: zorel skin check <dir>");
    return skinCheck(pos[0], out);
  }
  if (cmd == "render") {
    if (pos.size() != 1) return Fail("usage: zorel skin render <dir> ... -o out.png");
    return skinRender(pos[0], parsed->flags, out);
  }
  return Fail("unknown command " + sk::Quote(cmd) + "\n" + Usage());
}

Status runSkinCLI(const std::vector<std::string>& args) {
  return skinCLI(args, [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  });
}

}  // namespace zorel::skinpack
