// Download sources: which registry each package manager uses, switching it to a mirror and
// back by editing the one setting in its file, and probing how fast each source answers.
#include <curl/curl.h>
#include <re2/re2.h>
#include <unistd.h>

#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "devtools/devtools.h"

namespace zorel::devtools {

using namespace std::chrono_literals;

namespace {

// These patterns are matched against one line at a time, so ^ is the line's start and
// commented-out settings don't match. Group 1 is the value and ends at white space, '#' or ';'.
constexpr std::string_view kNpmRE = R"(^[ \t]*registry[ \t]*=[ \t]*([^\s#;]*))";
constexpr std::string_view kPipRE = R"(^[ \t]*index-url[ \t]*[=:][ \t]*([^\s#;]*))";
constexpr std::string_view kGoRE = R"(^GOPROXY=(.*)$)";
// Completed by a key name in replaceRE and registryRE. Group 1 is the text between the quotes; an
// unquoted value doesn't match.
constexpr std::string_view kQuoted = R"([ \t]*=[ \t]*["']([^"']*)["'])";
constexpr std::string_view kGoModule = "golang.org/x/text";

std::string trimSlash(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string xdgConfig(const Options& o) {
  std::string x = o.env("XDG_CONFIG_HOME");
  return x.empty() ? o.path(".config") : x;
}

std::vector<std::string> npmFiles(const Options& o) {
  // An empty variable counts as unset. Once one is set, its file is the only candidate and the
  // home .npmrc is not looked at.
  for (const char* v : {"NPM_CONFIG_USERCONFIG", "npm_config_userconfig"})
    if (std::string f = o.env(v); !f.empty()) return {f};
  return {o.path(".npmrc")};
}

std::vector<std::string> pipFiles(const Options& o) {
  std::vector<std::string> out;
  // Order matters here: readSource reports the first file that names a mirror, and SetMirror
  // writes to the first candidate when none does. /dev/null is pip's way to say "no file", so it
  // can't be a target.
  if (std::string f = o.env("PIP_CONFIG_FILE"); !f.empty() && f != "/dev/null") out.push_back(f);
  if (PathExists(o.path("Library/Application Support/pip"))) out.push_back(o.path("Library/Application Support/pip/pip.conf"));
  out.push_back(JoinPath(xdgConfig(o), "pip", "pip.conf"));
  out.push_back(o.path(".pip/pip.conf"));
  return out;
}

std::vector<std::string> goFiles(const Options& o) {
  std::string g = o.env("GOENV");
  // "off" is a keyword of GOENV, not a path.
  if (!g.empty() && g != "off") return {g};
  return {JoinPath(xdgConfig(o), "go", "env")};
}

std::vector<std::string> cargoFiles(const Options& o) {
  std::string c = o.env("CARGO_HOME");
  std::string dir = c.empty() ? o.path(".cargo") : c;
  return {JoinPath(dir, "config.toml"), JoinPath(dir, "config")};
}

std::string escapeRE(std::string_view s) { return RE2::QuoteMeta(std::string(s)); }

std::string pipSet(std::string_view text, const std::string& m) {
  std::string line = "index-url = " + m;
  // An existing index-url line is replaced where it stands; the steps below run only when there is
  // none.
  auto [out, hit] = setLine(text, kPipRE, line);
  if (hit) return out;
  // Searched in the whole text rather than line by line, hence (?m).
  static const RE2 header(R"((?m)^\[global\][ \t]*$)");
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece match;
  if (header.Match(in, 0, in.size(), RE2::UNANCHORED, &match, 1)) {
    // The match points into text, so the pointer difference is an offset. For "[global]\ntimeout =
    // 5" end is 8, and the new line lands between the header and timeout.
    size_t end = static_cast<size_t>(match.data() - text.data()) + match.size();
    return std::string(text.substr(0, end)) + "\n" + line + std::string(text.substr(end));
  }
  return appended(text, {"[global]", line});
}

std::string pipUnset(std::string_view text) {
  std::string out = dropLines(text, kPipRE);
  // A header with nothing under it counts as empty, which lets SetMirror remove the file.
  if (TrimAsciiSpace(out) == "[global]") return {};
  return out;
}

std::string goValue(std::string_view text) {
  std::string v = lineValue(text, kGoRE);
  v = v.substr(0, v.find(','));
  v = std::string(TrimAsciiSpace(v));
  // These are Go keywords, not proxies, so they read as "no mirror".
  if (v == "direct" || v == "off") return {};
  return v;
}

std::string setOrAppend(std::string_view text, std::string_view pattern, const std::string& line) {
  auto [out, hit] = setLine(text, pattern, line);
  return hit ? out : appended(text, {line});
}

// Line indexes of one TOML table, as the half-open range [header, end). They go stale once lines
// are inserted or erased, so look the table up again after an edit.
struct Table {
  size_t header = 0, end = 0;
  bool found = false;
};

Table table(const std::vector<std::string>& lines, std::string_view name) {
  // The name may come from the user's file, so it is escaped: a dot in it must match only a dot.
  RE2 head(R"(^[ \t]*\[source\.)" + escapeRE(name) + R"(\][ \t]*(#.*)?$)");
  static const RE2 next(R"(^[ \t]*\[)");
  Table t;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!RE2::PartialMatch(lines[i], head)) continue;
    t.found = true;
    t.header = i;
    size_t e = i + 1;
    while (e < lines.size() && !RE2::PartialMatch(lines[e], next)) ++e;
    while (e > i + 1 && TrimAsciiSpace(lines[e - 1]).empty()) --e;
    // Blank lines before the next header are left outside the table. With a header at 0, one
    // setting at 1, a blank at 2 and the next header at 3, end is 2, so erasing the table keeps
    // the separator.
    t.end = e;
    return t;
  }
  return t;
}

std::string tableValue(const std::vector<std::string>& lines, std::string_view name, const RE2& pattern) {
  Table t = table(lines, name);
  // A missing table, a missing key and an empty value all come back as an empty string.
  if (!t.found) return {};
  for (size_t i = t.header + 1; i < t.end; ++i) {
    std::string v;
    if (RE2::PartialMatch(lines[i], pattern, &v)) return std::string(TrimAsciiSpace(v));
  }
  return {};
}

const RE2& replaceRE() {
  static const RE2 re(std::string(R"(^[ \t]*replace-with)") + std::string(kQuoted));
  return re;
}
const RE2& registryRE() {
  static const RE2 re(std::string(R"(^[ \t]*registry)") + std::string(kQuoted));
  return re;
}

std::vector<std::string> linesOf(std::string_view text) {
  if (text.empty()) return {};
  return splitNL(text);
}

// Three outcomes: the key's line is replaced, or it is inserted right below the header when the
// table lacks it, or a new table is added at the end.
void setInTable(std::vector<std::string>& lines, std::string_view name, const RE2& pattern, const std::string& line) {
  Table t = table(lines, name);
  if (t.found) {
    for (size_t i = t.header + 1; i < t.end; ++i)
      if (RE2::PartialMatch(lines[i], pattern)) {
        lines[i] = line;
        return;
      }
    lines.insert(lines.begin() + static_cast<long>(t.header) + 1, line);
    return;
  }
  // A last empty element stands for the final newline once the lines are joined. It is taken off
  // before the table is added and put back after it, so no blank line builds up and the file still
  // ends in a newline.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  lines.push_back("[source." + std::string(name) + "]");
  lines.push_back(line);
  lines.push_back("");
}

// The id picks the functions that know the file format. An id other than the three named falls
// through to Cargo's, so a new package manager needs its own branch.
SourceSpec row(std::string id, std::string tool, std::string official, std::vector<std::string> mirrors, mode_t mode) {
  SourceSpec s;
  s.id = std::move(id);
  s.tool = std::move(tool);
  s.official = std::move(official);
  s.mirrors = std::move(mirrors);
  s.mode = mode;
  if (s.id == "npm") {
    s.files = npmFiles;
    s.value = [](std::string_view t) { return lineValue(t, kNpmRE); };
    s.set = [](std::string_view t, const std::string& m) { return setOrAppend(t, kNpmRE, "registry=" + m); };
    s.unset = [](std::string_view t) { return dropLines(t, kNpmRE); };
    s.probe = [](const std::string& b) { return b + "ms"; };
  } else if (s.id == "pypi") {
    s.files = pipFiles;
    s.value = [](std::string_view t) { return lineValue(t, kPipRE); };
    s.set = pipSet;
    s.unset = pipUnset;
    s.probe = [](const std::string& b) { return trimSlash(b) + "/pip/"; };
  } else if (s.id == "golang") {
    s.files = goFiles;
    s.value = goValue;
    // "direct" lets Go fetch from the module's own host when the proxy doesn't have it. goValue
    // cuts it off again, so the value read back equals the mirror that was set.
    s.set = [](std::string_view t, const std::string& m) { return setOrAppend(t, kGoRE, "GOPROXY=" + m + ",direct"); };
    s.unset = [](std::string_view t) { return dropLines(t, kGoRE); };
    s.probe = [](const std::string& b) { return trimSlash(b) + "/" + std::string(kGoModule) + "/@v/list"; };
  } else {
    s.files = cargoFiles;
    s.value = cargoValue;
    s.set = cargoSet;
    s.unset = cargoUnset;
    // "sparse+" is Cargo's own prefix, seven characters long, and not a scheme curl can fetch, so
    // it is removed before the request.
    s.probe = [](const std::string& b) { return (b.starts_with("sparse+") ? b.substr(7) : b) + "config.json"; };
  }
  return s;
}

}  // namespace

// Built once and kept for the life of the process, so references to its rows stay valid. The mode
// is what SetMirror passes to write; npm's is 0600 because .npmrc can also hold login tokens.
const std::vector<SourceSpec>& builtinSources() {
  static const std::vector<SourceSpec> rows = {
      row("npm", "npm", "https://registry.npmjs.org/",
          {"https://registry.npmmirror.com/", "https://mirrors.cloud.tencent.com/npm/",
           "https://repo.huaweicloud.com/repository/npm/"},
          0600),
      row("pypi", "pip", "https://pypi.org/simple",
          {"https://pypi.tuna.tsinghua.edu.cn/simple", "https://mirrors.aliyun.com/pypi/simple/",
           "https://mirrors.ustc.edu.cn/pypi/simple"},
          0644),
      row("golang", "Go", "https://proxy.golang.org",
          {"https://goproxy.cn", "https://goproxy.io", "https://mirrors.aliyun.com/goproxy/"}, 0644),
      row("rust", "Cargo", "sparse+https://index.crates.io/",
          {"sparse+https://rsproxy.cn/index/", "sparse+https://mirrors.ustc.edu.cn/crates.io-index/",
           "sparse+https://mirrors.tuna.tsinghua.edu.cn/crates.io-index/"},
          0644),
  };
  return rows;
}

std::vector<SourceSpec> sourcesWith(const std::map<std::string, std::pair<std::string, std::vector<std::string>>>& urls) {
  std::vector<SourceSpec> out;
  for (const auto& r : builtinSources()) {
    auto it = urls.find(r.id);
    // Rebuilt through row so that the format functions come along with the new addresses. Ids in
    // urls that match no built-in row have no effect.
    out.push_back(it == urls.end() ? r : row(r.id, r.tool, it->second.first, it->second.second, r.mode));
  }
  return out;
}

const std::vector<SourceSpec>& Options::sources() const { return Sources ? *Sources : builtinSources(); }

// ---- line helpers ----

std::pair<std::string, bool> setLine(std::string_view text, std::string_view pattern, const std::string& line) {
  RE2 re{std::string(pattern)};
  std::vector<std::string> out;
  bool hit = false;
  for (const auto& l : splitNL(text)) {
    if (RE2::PartialMatch(l, re)) {
      // The first match is replaced and further ones are dropped, so the setting ends up in the
      // file once.
      if (!hit) out.push_back(line);
      hit = true;
      continue;
    }
    out.push_back(l);
  }
  // Without a match the text goes back unchanged, and the caller decides where the new line
  // belongs.
  if (!hit) return {std::string(text), false};
  return {Join(out, "\n"), true};
}

std::string dropLines(std::string_view text, std::string_view pattern) {
  RE2 re{std::string(pattern)};
  std::vector<std::string> out;
  for (const auto& l : splitNL(text))
    if (!RE2::PartialMatch(l, re)) out.push_back(l);
  return Join(out, "\n");
}

std::string lineValue(std::string_view text, std::string_view pattern) {
  RE2 re{std::string(pattern)};
  for (const auto& l : splitNL(text)) {
    std::string v;
    // The first matching line decides, even when its value is empty. The pattern must have a
    // capture group, or this match fails.
    if (RE2::PartialMatch(l, re, &v)) return std::string(TrimAsciiSpace(v));
  }
  return {};
}

std::string unless(std::string_view value, std::string_view official) {
  if (trimSlash(std::string(value)) == trimSlash(std::string(official))) return {};
  return std::string(value);
}

// Cargo needs two steps: crates-io names a replacement source, and that source's table holds the
// registry. When the table has no registry, the source's name is returned, so the replacement
// still shows.
std::string cargoValue(std::string_view text) {
  auto lines = linesOf(text);
  std::string name = tableValue(lines, "crates-io", replaceRE());
  if (name.empty()) return {};
  std::string reg = tableValue(lines, name, registryRE());
  return reg.empty() ? name : reg;
}

std::string cargoSet(std::string_view text, const std::string& mirror) {
  auto lines = linesOf(text);
  std::string line = "registry = " + tomlQuote(mirror);
  std::string name = tableValue(lines, "crates-io", replaceRE());
  // A replacement that already has a registry keeps its name and only its address changes.
  // Otherwise crates-io is pointed at our own zorel-mirror table, which is created or updated.
  if (!name.empty() && !tableValue(lines, name, registryRE()).empty()) {
    setInTable(lines, name, registryRE(), line);
    return Join(lines, "\n");
  }
  setInTable(lines, "crates-io", replaceRE(), "replace-with = \"zorel-mirror\"");
  setInTable(lines, "zorel-mirror", registryRE(), line);
  return Join(lines, "\n");
}

// Undoes cargoSet: our table goes, and so does the replace-with line, but a replacement table
// under another name stays. A file holding just what cargoSet wrote ends as empty text, and
// SetMirror then deletes it.
std::string cargoUnset(std::string_view text) {
  auto lines = linesOf(text);
  if (Table t = table(lines, "zorel-mirror"); t.found)
    lines.erase(lines.begin() + static_cast<long>(t.header), lines.begin() + static_cast<long>(t.end));
  // Looked up after the erase above, which may have moved the lines.
  if (Table t = table(lines, "crates-io"); t.found) {
    for (size_t i = t.header + 1; i < t.end; ++i)
      if (RE2::PartialMatch(lines[i], replaceRE())) {
        lines.erase(lines.begin() + static_cast<long>(i));
        break;
      }
    Table again = table(lines, "crates-io");
    // end == header + 1 means only the header is left, so it goes too; other settings in the table
    // keep it.
    if (again.found && again.end == again.header + 1) lines.erase(lines.begin() + static_cast<long>(again.header));
  }
  return Join(lines, "\n");
}

// ---- reading and switching ----

Source readSource(const Options& o, const SourceSpec& r) {
  Source s;
  s.ID = r.id;
  s.Tool = r.tool;
  s.Mirrors = r.mirrors;
  for (const auto& f : r.files(o)) {
    auto text = read(f);
    if (!text) continue;
    // A file that names the official source is passed over like one that names none, and the next
    // candidate is tried. If no file names a mirror, Mirror and File stay empty.
    std::string v = unless(r.value(*text), r.official);
    if (v.empty()) continue;
    s.Mirror = v;
    s.File = o.shown(f);
    break;
  }
  return s;
}

// An empty mirror means back to the official source. Any other must match one of the row's mirrors
// exactly, character for character.
Status SetMirror(const std::string& id, const std::string& mirror, const Options& o) {
  const auto& table = o.sources();
  auto it = std::find_if(table.begin(), table.end(), [&](const SourceSpec& r) { return r.id == id; });
  if (it == table.end()) return Fail(Sprintf("unknown source %q", id));
  const SourceSpec& r = *it;
  if (!mirror.empty() && std::find(r.mirrors.begin(), r.mirrors.end(), mirror) == r.mirrors.end())
    return Fail(Sprintf("%s: %q is not one of its mirrors", r.tool, mirror));
  auto files = r.files(o);
  if (!mirror.empty()) {
    // The file that names the source now, or the first candidate.
    std::string target = files.front();
    for (const auto& f : files) {
      auto text = read(f);
      if (text && !unless(r.value(*text), r.official).empty()) {
        target = f;
        break;
      }
    }
    auto text = read(target);
    // If the target can't be read, nothing is written, so its contents are not replaced blindly.
    if (!text) return std::unexpected(text.error());
    return write(target, r.set(*text, mirror), r.mode, o.shown(target));
  }
  // Going back covers each candidate, not just the first: a mirror left in a later file would take
  // over once the earlier one is cleared. An error stops the loop, with earlier files already
  // changed.
  for (const auto& f : files) {
    auto text = read(f);
    if (!text) return std::unexpected(text.error());
    if (r.value(*text).empty()) continue;
    std::string out = r.unset(*text);
    if (TrimAsciiSpace(out).empty()) {
      // ENOENT is no failure, since the file is gone either way.
      if (::unlink(f.c_str()) != 0 && errno != ENOENT) return Fail(Error::FromErrno("remove " + f));
    } else if (auto s = write(f, out, r.mode, o.shown(f)); !s) {
      return s;
    }
  }
  return Ok();
}

std::string MirrorHost(std::string_view mirror) {
  std::string_view m = mirror;
  if (m.size() > 7 && m.starts_with("sparse+")) m = m.substr(7);
  size_t sep = m.find("://");
  if (sep == std::string_view::npos) return std::string(mirror);
  std::string_view rest = m.substr(sep + 3);
  std::string_view auth = rest.substr(0, rest.find_first_of("/?#"));
  // Drops a user name and password, so they don't end up in the result.
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
  // Must come before the port is cut: an IPv6 address has colons of its own, and "[::1]:80" has to
  // give "::1".
  if (auth.starts_with("[")) {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::string(mirror);
    return std::string(auth.substr(1, close - 1));
  }
  auth = auth.substr(0, auth.rfind(':') == std::string_view::npos ? auth.size() : auth.rfind(':'));
  if (auth.empty()) return std::string(mirror);
  return std::string(auth);
}

bool Source::Down() const {
  // An empty Mirror matches the official source's probe, which is also stored under "". Without a
  // probe for the current source the answer is false, not down.
  for (const auto& p : Probes)
    if (p.Mirror == Mirror) return !p.OK;
  return false;
}

// Returns an action and, for "mirror", its address; an empty pair means nothing to do or nothing
// better known. The order is the preference: route, then the fastest mirror, then the official
// source.
std::pair<std::string, std::string> Source::Fix(bool direct) const {
  auto cur = std::find_if(Probes.begin(), Probes.end(), [&](const Probe& p) { return p.Mirror == Mirror; });
  if (cur == Probes.end() || cur->OK) return {};
  if (Mirror.empty() && direct) return {"route", ""};
  const Probe* best = nullptr;
  for (const auto& p : Probes) {
    if (!p.OK || p.Mirror.empty() || p.Mirror == Mirror) continue;
    if (std::find(Mirrors.begin(), Mirrors.end(), p.Mirror) == Mirrors.end()) continue;
    // The strict comparison keeps the earlier probe on a tie: of 80, 40 and 40 ms, the first 40
    // wins.
    if (!best || p.Ms < best->Ms) best = &p;
  }
  if (best) return {"mirror", best->Mirror};
  if (!Mirror.empty()) {
    auto off = std::find_if(Probes.begin(), Probes.end(), [](const Probe& p) { return p.Mirror.empty(); });
    if (off != Probes.end() && off->OK) return {"official", ""};
  }
  return {};
}

Json ToJson(const Source& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["tool"] = s.Tool;
  if (!s.Mirror.empty()) j["mirror"] = s.Mirror;
  if (!s.File.empty()) j["file"] = s.File;
  j["mirrors"] = s.Mirrors;
  if (!s.Probes.empty()) {
    Json ps = Json::array();
    for (const auto& p : s.Probes) {
      Json e = Json::object();
      // Written even when empty, because "" marks the official source.
      e["mirror"] = p.Mirror;
      e["ms"] = p.Ms;
      e["ok"] = p.OK;
      ps.push_back(e);
    }
    j["probes"] = ps;
  }
  return j;
}

// ---- probing ----

namespace {

// Stops at the first byte of the body: the answer has come.
size_t discard(char*, size_t, size_t, void*) { return 0; }
// A nonzero return makes curl abort with an error that askOnce counts as no answer, so cancelling
// the context ends a running transfer.
int stopWhenDone(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Context*>(ud)->Done() ? 1 : 0;
}

// One GET: the whole milliseconds it took (at least 1) when an answer below 500 came.
std::optional<int64_t> askOnce(const Context& ctx, const std::string& url, int proxyPort) {
  CURL* h = curl_easy_init();
  if (!h) return std::nullopt;
  std::string proxy = proxyPort > 0 ? Sprintf("http://127.0.0.1:%d", proxyPort) : std::string();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // "": no proxy, not even the environment's
  // Through the core means every host: an environment no_proxy list would send the probe
  // straight out, measuring a way the registry's traffic doesn't take.
  if (proxyPort > 0) curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  // Probes run on several threads at once, and curl's signal-based timeouts don't suit that.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Together with FRESH_CONNECT this makes each time include setting up the connection, so sources
  // are compared on equal terms.
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 2500L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  // curl calls the progress function only while this is 0; without it cancelling would go
  // unnoticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stopWhenDone);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  SteadyTime t0 = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  // The body is not needed: a transfer cut short after the headers still answered.
  if (code == 0 || (rc != CURLE_OK && rc != CURLE_WRITE_ERROR)) return std::nullopt;
  // A 404 still shows the server is reachable and counts as an answer; a 5xx doesn't.
  if (code >= 500) return std::nullopt;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  return std::max<int64_t>(1, ms);
}

Probe ask(const Context& ctx, const std::string& mirror, const std::string& url, int proxyPort) {
  Probe p;
  p.Mirror = mirror;
  // The first answer wins and its time alone is reported, so failed tries don't add to Ms. If none
  // comes, Ms and OK keep their defaults.
  for (int i = 0; i < 3 && !ctx.Done(); ++i) {
    Context one = Context::WithTimeout(ctx, 6s);
    auto ms = askOnce(one, url, proxyPort);
    one.Cancel();
    if (ms) {
      p.Ms = *ms;
      p.OK = true;
      return p;
    }
  }
  return p;
}

}  // namespace

Prober NewProber(int port) { return Prober(port); }

std::vector<Probe> Prober::probe(const Context& ctx, const Source& s, const std::vector<SourceSpec>& table) const {
  auto it = std::find_if(table.begin(), table.end(), [&](const SourceSpec& r) { return r.id == s.ID; });
  if (it == table.end()) return {};
  // "" stands for the official source and must stay first, as the erase at the end relies on it.
  std::vector<std::string> list = {""};
  for (const auto& m : it->mirrors) list.push_back(m);
  // A mirror the user set by hand is probed too; otherwise Down and Fix would have no entry for
  // it.
  if (!s.Mirror.empty() && std::find(list.begin(), list.end(), s.Mirror) == list.end()) list.push_back(s.Mirror);
  // Sized before the threads start: each writes only its own slot, so no lock is needed and
  // nothing may resize it until they are joined.
  std::vector<Probe> out(list.size());
  std::vector<std::thread> tasks;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].empty()) {
      out[i].Mirror = "";
      if (!proxied()) continue;
      // The official source is asked through the local proxy, mirrors directly with port 0. The
      // index is captured by value because the loop moves on while the thread runs.
      tasks.emplace_back([&, i] { out[i] = ask(ctx, "", it->probe(it->official), port_); });
    } else {
      tasks.emplace_back([&, i] { out[i] = ask(ctx, list[i], it->probe(list[i]), 0); });
    }
  }
  // The threads hold references to locals of this call, so they must all finish before it returns.
  for (auto& t : tasks) t.join();
  // Without a proxy the official source was not asked. Its untouched entry would read as a failed
  // probe, so it is removed.
  if (!proxied()) out.erase(out.begin());
  return out;
}

}  // namespace zorel::devtools
