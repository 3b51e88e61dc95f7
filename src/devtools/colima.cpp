// Colima's configuration and its Docker engine, and the Docker client's configuration file.
#include <curl/curl.h>
#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "devtools/devtools.h"

namespace zorel::devtools {

using namespace std::chrono_literals;

namespace {

// 4 MiB, the limit for both colima.yaml and the Docker client's file, tested before either is
// parsed.
constexpr size_t kMaxConfig = 4 << 20;
constexpr size_t kMaxEngineAnswer = 1 << 20;

// Matches a top-level docker key that holds nothing on its own line: "docker:", "docker: {}" or
// either with a trailing comment. An indented key or "docker: {a: 1}" does not match, so the line
// editors below leave such forms alone.
const RE2& dockerLineRE() {
  static const RE2 re(R"(^docker:\s*(\{\s*\})?\s*(#.*)?$)");
  return re;
}

// Deeply nested flow collections would make the YAML reader recurse without bound.
bool tooDeep(std::string_view text) {
  // Counts brackets without regard to quotes or comments, so it may overestimate the depth but
  // needs no parser. "[[1],[2]]" reaches 2; 64 levels pass and 65 are refused.
  int depth = 0, most = 0;
  for (char c : text) {
    if (c == '[' || c == '{') most = std::max(most, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return most > 64;
}

// Node assignment in yaml-cpp rebinds the tree under it, so the walk builds fresh handles.
std::string scalarAt(const YAML::Node& n, const char* const* path, size_t left) {
  // The path is used up, so this node is the answer. A map or list here counts as no value, like a
  // missing key on the way.
  if (left == 0) return n.IsScalar() ? n.Scalar() : std::string();
  if (!n.IsMap()) return {};
  const YAML::Node next = n[path[0]];
  if (!next.IsDefined()) return {};
  return scalarAt(next, path + 1, left - 1);
}
std::string scalarAt(const YAML::Node& root, std::initializer_list<const char*> path) {
  return scalarAt(root, path.begin(), path.size());
}

// Counts leading spaces alone; a tab ends the count.
int indentOf(std::string_view line) {
  int n = 0;
  while (static_cast<size_t>(n) < line.size() && line[static_cast<size_t>(n)] == ' ') ++n;
  return n;
}

}  // namespace

// The test is whether the default profile's colima.yaml exists, not whether the program can be
// found.
bool Options::colimaInstalled() const { return PathExists(colimaPath()); }

// Returns the raw text along with the two parsed values. A missing key gives an empty string,
// while an unreadable, oversized or malformed file gives an error, so callers can tell "no proxy"
// from "unknown".
Result<ColimaRead> readColima(const Options& o) {
  auto text = read(o.colimaPath());
  if (!text) return std::unexpected(text.error());
  ColimaRead out;
  out.text = *text;
  // Must come before YAML::Load, since the depth limit is there to protect that call's recursion.
  if (text->size() > kMaxConfig || tooDeep(*text)) return Fail("colima.yaml: too large or too deeply nested");
  // yaml-cpp reports bad syntax by throwing; the catch turns that into a Result.
  try {
    YAML::Node root = YAML::Load(*text);
    out.file.HTTP = scalarAt(root, {"docker", "proxies", "http-proxy"});
    out.file.Gateway = scalarAt(root, {"network", "gatewayAddress"});
  } catch (const std::exception& e) {
    return Fail(std::string("colima.yaml: ") + e.what());
  }
  return out;
}

// Reads the file again on each call, so a changed gatewayAddress takes effect at once. An
// unreadable file falls back to the default just as a missing address does.
std::string Options::gateway() const {
  auto c = readColima(*this);
  if (c && !c->file.Gateway.empty()) return c->file.Gateway;
  return std::string(kDefaultGateway);
}

std::vector<std::string> Options::colimaBlock() const {
  std::string gw = gateway();
  std::string net = gw;
  if (size_t dot = gw.rfind('.'); dot != std::string::npos && dot > 0) net = gw.substr(0, dot) + ".0/24";
  std::string addr = Sprintf("http://%s:%d", gw, Port);
  std::string list = noProxy({net, std::string(kDockerHostName), std::string(kLimaHostName)});
  // Every value is a quoted YAML scalar: nothing from the file or the overlay can start a key.
  return wrap("  ", {"proxies:", "  http-proxy: " + yamlQuote(addr), "  https-proxy: " + yamlQuote(addr),
                     "  no-proxy: " + yamlQuote(list)});
}

// Removes the proxies section under docker by editing lines, not by rewriting parsed YAML, so the
// user's comments and layout elsewhere survive. Without a plain docker line the text comes back
// unchanged.
std::string dropColimaProxies(std::string_view text) {
  auto lines = splitNL(text);
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (RE2::FullMatch(lines[i], dockerLineRE())) {
      at = i;
      break;
    }
  if (at == lines.size()) return std::string(text);
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(at) + 1);
  size_t i = at + 1;
  // Counts the lines left under docker that carry content; blank lines and comments do not count.
  int counted = 0;
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    bool blank = TrimAsciiSpace(l).empty();
    if (!blank && l[0] != ' ') break;  // the next top-level key
    // The block's own marker lines go as well, wherever they stand in the docker section.
    if (isOpen(l) || isClose(l)) continue;
    std::string_view t = TrimAsciiSpace(l);
    if (t.starts_with("proxies:")) {
      int ind = indentOf(l);
      // Swallows the lines indented deeper than "proxies:". A blank line or one at the same or a
      // smaller indent ends the section and is handled by the outer loop.
      while (i + 1 < lines.size()) {
        const std::string& n = lines[i + 1];
        if (TrimAsciiSpace(n).empty() || indentOf(n) <= ind) break;
        ++i;
      }
      continue;
    }
    out.push_back(l);
    if (!blank && !t.starts_with("#")) ++counted;
  }
  // A bare "docker:" with no children would read as null, so an empty map is written. "docker:\n
  // proxies:\n    http-proxy: x\nk: 1" becomes "docker: {}\nk: 1".
  if (counted == 0) out[at] = "docker: {}";
  for (; i < lines.size(); ++i) out.push_back(lines[i]);
  return Join(out, "\n");
}

// Drops the old section first, so applying the block twice leaves one copy. The new lines go
// directly under the docker key, ahead of what it already holds.
Result<std::string> setColimaProxies(std::string_view text, const std::vector<std::string>& blockLines) {
  std::string dropped = dropColimaProxies(text);
  auto lines = splitNL(dropped);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!RE2::FullMatch(lines[i], dockerLineRE())) continue;
    std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(i));
    // Written without "{}", because indented children cannot follow an inline empty map.
    out.push_back("docker:");
    for (const auto& b : blockLines) out.push_back(b);
    for (size_t j = i + 1; j < lines.size(); ++j) out.push_back(lines[j]);
    return Join(out, "\n");
  }
  // A docker key in another form, such as "docker: {a: 1}", is refused: appending a second docker
  // key below would make a duplicate.
  for (const auto& l : lines)
    if (l.starts_with("docker:")) return Fail("colima.yaml: docker is not in a form Zorel can add to");
  std::vector<std::string> add = {"docker:"};
  for (const auto& b : blockLines) add.push_back(b);
  return appended(dropped, add);
}

// ---- the engine ----

namespace {
// curl's write callback. Returning less than it was given makes curl stop with CURLE_WRITE_ERROR,
// which engineGet accepts when the body is exactly at the cap. With 1048570 bytes held and 100
// arriving, 6 are kept.
size_t collect(char* p, size_t size, size_t n, void* ud) {
  auto* s = static_cast<std::string*>(ud);
  size_t len = size * n;
  if (s->size() + len > kMaxEngineAnswer) {
    s->append(p, kMaxEngineAnswer - s->size());
    return 0;  // stops the transfer: the answer is cut at the cap
  }
  s->append(p, len);
  return len;
}
// A non-zero return makes curl abort, so cancelling the context ends a running transfer.
int progress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Context*>(ud)->Done() ? 1 : 0;
}
}  // namespace

// Sends a GET to the engine over its Unix socket. An Error means the exchange failed; an HTTP
// error status is still a result, with the code in first, so callers must look at it.
Result<std::pair<int, std::string>> Options::engineGet(const Context& ctx, const std::string& path) const {
  CURL* h = curl_easy_init();
  if (!h) return Fail("engine: no HTTP client");
  std::string body;
  // The host name just completes the URL; the connection goes to the socket.
  std::string url = "http://docker" + path;
  std::string sock = dockerSocket();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, sock.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Keeps curl from using signals for timeouts, which matters in a process with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  // curl keeps plain pointers to body and ctx, so both must live until curl_easy_perform returns.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  // At least 1 ms is passed, because curl reads 0 as no timeout and an expired context would then
  // wait without limit.
  if (auto left = ctx.Remaining())
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(*left).count())));
  CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.size() == kMaxEngineAnswer))
    return Fail(Sprintf("engine: GET %s: %s", path, curl_easy_strerror(rc)));
  return std::pair<int, std::string>{static_cast<int>(code), std::move(body)};
}

// Has three outcomes: nullopt when the engine gives no usable answer, an empty string when it
// reports no proxy, and otherwise the proxy in use. Callers rely on the difference between the
// first two.
std::optional<std::string> Options::daemonProxy(const Context& ctx) const {
  // Caps the question at 2 seconds, so a socket that does not answer cannot use up the caller's
  // time.
  Context sub = Context::WithTimeout(ctx, 2s);
  auto r = engineGet(sub, "/info");
  sub.Cancel();
  if (!r) return std::nullopt;
  auto j = ParseJson(r->second);
  if (!j || !j->is_object()) return std::nullopt;
  const Json* p = FindFold(*j, "HTTPProxy");
  if (!p || !p->is_string()) return std::string();
  return p->get<std::string>();
}

// Restarts Colima, then waits until the running engine reports the proxy written in colima.yaml.
// The file is read before anything is stopped, so an unreadable one leaves Colima running.
Status RestartColima(const Context& ctx, const Options& o) {
  auto c = readColima(o);
  if (!c) return std::unexpected(c.error());
  std::string want = c->file.HTTP;
  std::string colima = find("colima");
  if (colima.empty()) return Fail("colima not found");
  auto run = [&](const std::string& prog, std::vector<std::string> args) -> Status {
    // Joined now, because args is moved into cmd on the next line and the error texts still need
    // it.
    std::string shownArgs = Join(args, " ");
    auto r = o.cmd(ctx, prog, std::move(args), Duration::zero());
    r.joinErr = true;  // what it wrote to either stream, in the order written
    auto res = RunCommand(r);
    if (!res) return Fail(Sprintf("%s %s: %s", BaseName(prog), shownArgs, res.error().message()));
    if (!res->Ok())
      return Fail(Sprintf("%s %s: %s: %s", BaseName(prog), shownArgs, res->Describe(),
                          std::string(TrimAsciiSpace(res->out + res->err))));
    return Ok();
  };
  std::string brew = find("brew");
  // With a launch agent in place, Homebrew's service manager starts Colima, so the restart goes
  // through it and the service stays registered.
  if (!brew.empty() && PathExists(o.path("Library/LaunchAgents/sh.brew.colima.plist"))) {
    if (auto s = run(brew, {"services", "stop", "colima"}); !s) return s;
    (void)run(colima, {"stop"});
    if (auto s = run(brew, {"services", "start", "colima"}); !s) return s;
  } else if (auto s = run(colima, {"restart"}); !s) {
    return s;
  }
  // Has no limit of its own: it ends on a match or when the context does. If the file sets no
  // proxy, want is empty and matches an engine that reports none.
  while (true) {
    if (ctx.WaitFor(1s)) return Fail("colima did not come back");
    auto got = o.daemonProxy(ctx);
    if (got && *got == want) return Ok();
  }
}

// ---- the Docker client's configuration ----

Result<Json> readDockerConfig(const Options& o) {
  auto text = read(o.dockerConfigPath());
  if (!text) return std::unexpected(text.error());
  // A blank file counts as an empty configuration, not as broken JSON.
  if (TrimAsciiSpace(*text).empty()) return Json::object();
  auto j = text->size() > kMaxConfig ? Result<Json>(Fail("too large")) : ParseJson(*text);
  if (!j || !j->is_object())
    return Fail(Sprintf("~/%s: %s", ".docker/config.json", j ? std::string("not a JSON object") : j.error().message()));
  return j;
}

// Follows proxies, default, httpProxy. A missing step or one of the wrong type gives an empty
// string, so callers need not check the shape first.
std::string containerValue(const Json& cfg) {
  auto p = cfg.find("proxies");
  if (p == cfg.end() || !p->is_object()) return {};
  auto d = p->find("default");
  if (d == p->end() || !d->is_object()) return {};
  auto h = d->find("httpProxy");
  if (h == d->end() || !h->is_string()) return {};
  return h->get<std::string>();
}

namespace {

// A small scanner over JSON text that finds the spans of the top-level members.
struct Member {
  std::string name;
  size_t start = 0;       // the opening quote of the name
  size_t valueStart = 0;  // first byte of the value
  size_t valueEnd = 0;    // one past the value
};

// Walks the text by moving i forward. After a false return i may stand anywhere, so the caller
// must give up and not resume.
struct Scan {
  std::string_view s;
  size_t i = 0;
  bool ok = true;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool str(std::string* out) {
    if (i >= s.size() || s[i] != '"') return false;
    size_t b = i;
    ++i;
    while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    if (i >= s.size()) return false;
    ++i;
    if (out) {
      auto j = ParseJson(s.substr(b, i - b));
      if (!j || !j->is_string()) return false;
      *out = j->get<std::string>();
    }
    return true;
  }
  // Skips one value of any kind.
  bool value(int depth = 0) {
    // Bounds the recursion, as value calls itself once for each nesting level.
    if (depth > 128) return false;
    ws();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '"') return str(nullptr);
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      ++i;
      ws();
      if (i < s.size() && s[i] == close) {
        ++i;
        return true;
      }
      while (true) {
        if (c == '{') {
          ws();
          if (!str(nullptr)) return false;
          ws();
          if (i >= s.size() || s[i] != ':') return false;
          ++i;
        }
        // After a comma the loop comes back here or to the name above, and both fail on a closing
        // bracket, so "[1,]" is refused.
        if (!value(depth + 1)) return false;
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == close) {
          ++i;
          return true;
        }
        return false;
      }
    }
    // A number, true, false or null is skipped as a run of bytes up to the next delimiter; an
    // empty run means there was no value.
    size_t b = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\n' && s[i] != '\t' &&
           s[i] != '\r')
      ++i;
    return i > b;
  }
};

// Raw JSON text re-indented with one tab a level, starting at the given level: the layout the
// Docker client writes its file in. Strings and numbers keep their bytes.
std::string indentJSON(std::string_view raw, int level) {
  std::string out;
  auto nl = [&](int n) {
    out += '\n';
    out.append(static_cast<size_t>(std::max(n, 0)), '\t');
  };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (blank(c)) continue;
    if (c == '"') {
      size_t b = i++;
      while (i < raw.size() && raw[i] != '"') i += raw[i] == '\\' ? 2 : 1;
      // For a string without a closing quote the end is clamped to the last byte, so the copy
      // stays inside raw.
      out += raw.substr(b, std::min(i, raw.size() - 1) - b + 1);
      continue;
    }
    if (c == '{' || c == '[') {
      // Looks past blanks for the closing bracket, so "{ }" is written "{}" instead of being
      // opened over two lines.
      size_t k = i + 1;
      while (k < raw.size() && blank(raw[k])) ++k;
      if (k < raw.size() && raw[k] == (c == '{' ? '}' : ']')) {
        out += c;
        out += raw[k];
        i = k;
        continue;
      }
      out += c;
      // At level 1, {"a":[1]} puts "a" behind two tabs and 1 behind three, then closes the list at
      // two and the object at one.
      nl(++level);
      continue;
    }
    if (c == '}' || c == ']') {
      nl(--level);
      out += c;
      continue;
    }
    if (c == ',') {
      out += ',';
      nl(level);
      continue;
    }
    if (c == ':') {
      out += ": ";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// Sets one top-level member, or removes it when value is empty. The others are kept as raw text
// instead of parsed values, so a long number is not rounded on the way. Blank text counts as an
// empty object.
Result<std::string> dockerConfigText(std::string_view text, std::string_view name, const std::optional<Json>& value) {
  Scan sc{text};
  std::map<std::string, std::string> members;
  sc.ws();
  if (sc.i < text.size()) {
    if (text[sc.i] != '{') return Fail("not a JSON object");
    ++sc.i;
    sc.ws();
    if (sc.i < text.size() && text[sc.i] == '}') {
      ++sc.i;
    } else {
      while (true) {
        sc.ws();
        std::string key;
        if (!sc.str(&key)) return Fail("not a JSON object");
        sc.ws();
        if (sc.i >= text.size() || text[sc.i] != ':') return Fail("not a JSON object");
        ++sc.i;
        sc.ws();
        size_t from = sc.i;
        if (!sc.value()) return Fail("not a JSON object");
        members[key] = std::string(text.substr(from, sc.i - from));  // a repeated name: the last holds
        sc.ws();
        if (sc.i < text.size() && text[sc.i] == ',') {
          ++sc.i;
          continue;
        }
        if (sc.i < text.size() && text[sc.i] == '}') break;
        return Fail("not a JSON object");
      }
    }
  }
  // A new value replaces the old one whole, without merging; removing an absent name changes
  // nothing.
  if (value) members[std::string(name)] = DumpJson(*value, -1);
  else members.erase(std::string(name));
  if (members.empty()) return std::string("{}\n");
  // Members in the byte order of their names (std::map's order).
  std::string out = "{";
  bool first = true;
  for (const auto& [key, raw] : members) {
    out += first ? "\n\t" : ",\n\t";
    first = false;
    // The name is encoded again because the map holds it decoded. Removing b from {"b":1,"a":2}
    // gives "{", a tab and "a": 2, then "}", on three lines.
    out += DumpJson(Json(key), -1) + ": " + indentJSON(raw, 1);
  }
  return out + "\n}\n";
}

std::string maskSecrets(std::string_view line) {
  static const RE2 keyed(
      R"re(((?i)"?(?:auth|identitytoken|registrytoken|password|passwd|secret|token|_auth|_authtoken|_password)"?\s*[:=]\s*"?)([^"\s,]+))re");
  static const RE2 userinfo(R"re((://[^/\s:@"]*:)([^@\s/"]+)(@))re");
  std::string s(line);
  RE2::GlobalReplace(&s, keyed, R"(\1••••)");
  RE2::GlobalReplace(&s, userinfo, R"(\1••••\3)");
  return s;
}

}  // namespace zorel::devtools
