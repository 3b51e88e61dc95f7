/*
 * Reads and writes the proxy settings of GNOME-family and KDE desktops by running their own
 * command-line programs, with one neutral service record between the two formats. An operation
 * first detects the desktops, then reads a desktop's current settings into that record, changes
 * it, and turns it back into an ordered list of key and value writes. Parsers and list builders
 * are plain text functions, so only a thin layer starts programs or opens files. Detection and the
 * last GNOME reading are cached behind one mutex each, and a GNOME write drops that reading. The
 * rest probes local ports and converts saved records to and from JSON.
 */
#include "sysproxy/sysproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::sysproxy {

using namespace std::chrono_literals;
using Done = zorel::Status;

namespace {

constexpr std::string_view kSchema = "org.gnome.system.proxy";
// These three tables are indexed like Endpoints(): 0 is web, 1 secure, 2 socks. Their order must
// change together.
constexpr const char* kSubs[3] = {"http", "https", "socks"};
constexpr const char* kKdeKeys[3] = {"httpProxy", "httpsProxy", "socksProxy"};
constexpr const char* kKdePrefix[3] = {"http://", "http://", "socks://"};

// An unset variable and an empty one both come back as "", so callers cannot tell them apart.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The whole text must be a number that fits an int: "8080" gives 8080, while "80x", "" and an
// overflowing value give 0, which the parsers here treat as no port.
int Atoi(std::string_view s) {
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
  return v;
}

std::string Trim(std::string_view s) { return std::string(TrimAsciiSpace(s)); }

// Cuts at the first n - 1 separators and leaves the rest whole: "a b c d" with n = 3 gives "a",
// "b", "c d". There is at least one piece, even for empty input. The pieces are views, so the text
// passed in must outlive them.
std::vector<std::string_view> SplitN(std::string_view s, char sep, size_t n) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    auto i = s.find(sep);
    if (i == std::string_view::npos) break;
    out.push_back(s.substr(0, i));
    s = s.substr(i + 1);
  }
  out.push_back(s);
  return out;
}

std::vector<std::string_view> Lines(std::string_view s) { return SplitN(s, '\n', std::string_view::npos); }

// Maps an index to an endpoint so that loops can walk the three alongside the key tables. The
// pointer refers into s.
Endpoint* Endpoints(Service& s, int i) { return i == 0 ? &s.Web : i == 1 ? &s.Secure : &s.Socks; }
const Endpoint* Endpoints(const Service& s, int i) { return i == 0 ? &s.Web : i == 1 ? &s.Secure : &s.Socks; }

// Runs a desktop program for at most 5 seconds; its standard output.
Result<std::string> output(const Context& ctx, const std::string& bin, const std::vector<std::string>& args) {
  RunOptions o;
  o.argv.push_back(bin);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeout = 5s;
  o.ctx = &ctx;
  o.maxOutput = 1 << 20;
  std::string base = BaseName(bin);
  auto r = RunCommand(o);
  if (!r) return Fail(r.error().Wrap(base));
  if (r->Ok()) return std::move(r->out);
  // What the program wrote to its error stream explains a failure best, so it is used when the
  // program exited by itself with a positive code. A timeout, another kind of end or a silent
  // failure falls back to the runner's description.
  std::string err = Trim(r->err);
  if (r->exitCode > 0 && !r->timedOut && !err.empty()) return Fail(Sprintf("%s %s: %s", base, Join(args, " "), err));
  return Fail(Sprintf("%s: %s", base, r->Describe(5s)));
}

// ---- the desktops ----

struct Desktop {
  std::string name;  // "gnome" or "kde"
  std::string bin;
  std::string file;  // kioslaverc (KDE)
};

// Guards the three detection variables below. The result holds only for the environment recorded
// in detectKey.
std::mutex detectMu;
std::string detectKey;
bool detectValid = false;
std::vector<Desktop> detected;

// The last successful GNOME read, with the dconf stamp and the time it was taken, so that
// checkRead can judge whether it still holds. Guarded by readingMu.
struct GnomeReading {
  bool valid = false;
  std::string stamp;
  SteadyTime at{};
  Service service;
};
std::mutex readingMu;
GnomeReading reading;

// XDG_CURRENT_DESKTOP may list several names separated by colons, hence the search for a part of
// the text instead of a comparison.
bool IsKDE() {
  return AsciiLower(Env("XDG_CURRENT_DESKTOP")).find("kde") != std::string::npos || !Env("KDE_FULL_SESSION").empty();
}

// KDE is put before GNOME, which matters to Check, as it asks only the first entry. The lock is
// held while programs are probed, so callers arriving together wait for one detection instead of
// each running their own.
std::vector<Desktop> desktops() {
  // NUL cannot occur in an environment value, so joining with it keeps different sets of values
  // from producing the same key.
  std::string key = Env("PATH") + '\0' + Env("XDG_CURRENT_DESKTOP") + '\0' + Env("KDE_FULL_SESSION") + '\0' + configHome();
  std::lock_guard lock(detectMu);
  // An empty result is not reused: a desktop program installed later is found on the next call
  // without any reset.
  if (detectValid && key == detectKey && !detected.empty()) return detected;
  std::vector<Desktop> found;
  if (IsKDE()) {
    // The newer program is preferred, and the break keeps KDE from being listed twice when both
    // are installed.
    for (const char* prog : {"kwriteconfig6", "kwriteconfig5"}) {
      std::string p = LookPath(prog);
      if (p.empty()) continue;
      found.push_back({"kde", p, JoinPath(configHome(), "kioslaverc")});
      break;
    }
  }
  if (std::string g = LookPath("gsettings"); !g.empty()) {
    // Having gsettings installed is not enough, since the proxy schema may be absent. Reading one
    // key proves that the schema can be used.
    if (output(Context::Background(), g, {"get", std::string(kSchema), "mode"})) found.push_back({"gnome", g, {}});
  }
  detectKey = key;
  detectValid = true;
  detected = found;
  return found;
}

void forgetReading() {
  std::lock_guard lock(readingMu);
  reading.valid = false;
}

Result<Service> readGnome(const Context& ctx, const Desktop& d) {
  auto out = output(ctx, d.bin, {"list-recursively", std::string(kSchema)});
  if (!out) return Fail(out.error());
  return parseGSettings(*out);
}

Done writeGnome(const Context& ctx, const Desktop& d, const Service& s) {
  // The destructor runs on every way out, so a write that fails after some keys were set also
  // drops the cached reading, which no longer matches the desktop.
  struct Invalidate {
    ~Invalidate() { forgetReading(); }
  } inv;
  // Stops at the first failure. As gnomeSets puts the mode last, an earlier failure leaves the old
  // mode in force.
  for (const auto& set : gnomeSets(s)) {
    if (auto r = output(ctx, d.bin, {"set", set.schema, set.key, set.value}); !r) return Fail(r.error());
  }
  return Ok();
}

Result<Service> readKde(const Desktop& d) {
  auto text = ReadFile(d.file);
  if (!text) {
    // KDE creates this file only when something is set, so a missing file means the defaults: no
    // proxy. Other read errors are reported.
    if (text.error().NotExist()) return parseKioslaverc("");
    return Fail(text.error());
  }
  return parseKioslaverc(*text);
}

Done writeKde(const Context& ctx, const Desktop& d, const Service& s) {
  // Each key is a separate run of the program, so a failure leaves the earlier keys written.
  // ProxyType comes last in kdeSets and is then still the old one.
  for (const auto& [key, value] : kdeSets(s)) {
    auto r = output(ctx, d.bin, {"--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, value});
    if (!r) return Fail(r.error());
  }
  // Running KDE programs keep their old settings until told to reread them. The result is ignored
  // because the file is already written by now, and a missing dbus-send is no error either.
  if (std::string dbus = LookPath("dbus-send"); !dbus.empty())
    (void)output(ctx, dbus,
                 {"--type=signal", "/KIO/Scheduler", "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"});
  return Ok();
}

Result<Service> read(const Context& ctx, const Desktop& d) {
  if (d.name == "kde") return readKde(d);
  return readGnome(ctx, d);
}

Done write(const Context& ctx, const Desktop& d, const Service& s) {
  if (d.name == "kde") return writeKde(ctx, d, s);
  return writeGnome(ctx, d, s);
}

// A cheap sign that the user's dconf database changed: its size and modification time in
// nanoseconds. A size of 4096 and a time of 1 s and 5 ns give "4096 1000000005". It is empty when
// the file cannot be examined.
std::string dconfStamp() {
  struct stat st;
  if (::stat(JoinPath(configHome(), "dconf", "user").c_str(), &st) != 0) return {};
  int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return Sprintf("%d %d", static_cast<int64_t>(st.st_size), ns);
}

// Only GNOME is cached, because its read starts a program while KDE's read just opens a file.
Result<Service> checkRead(const Desktop& d) {
  if (d.name != "gnome") return read(Context::Background(), d);
  // Taken before the read: if the database changes while gsettings runs, the stored stamp is the
  // older one and the next call reads again.
  std::string stamp = dconfStamp();
  // Held through the read, so a write finishing meanwhile waits in forgetReading and then discards
  // this reading instead of being overwritten by it.
  std::lock_guard lock(readingMu);
  auto now = std::chrono::steady_clock::now();
  // Without a stamp a change cannot be noticed, so the reading lives 30 s. With one it lives 300
  // s, which bounds how long a change outside that file can go unseen.
  Duration life = stamp.empty() ? Duration(30s) : Duration(300s);
  if (reading.valid && reading.stamp == stamp && now - reading.at < life) return reading.service;
  auto s = readGnome(Context::Background(), d);
  if (!s) {
    reading.valid = false;
    return s;
  }
  reading = GnomeReading{true, stamp, now, *s};
  return s;
}

Error JoinErrors(const std::vector<Error>& errs) {
  std::vector<std::string> parts;
  for (const auto& e : errs) parts.push_back(e.message());
  return Error(Join(parts, "\n"));
}

bool local(const Endpoint& e, int port) { return e.On && e.Port == port && LocalHost(e.Host); }

bool ParseIPv4Prefix(const std::string& addr, int len, std::string* out) {
  in_addr a{};
  if (len < 0 || len > 32 || ::inet_pton(AF_INET, addr.c_str(), &a) != 1) return false;
  // Host byte order puts the first octet in the highest bits, where the mask expects it.
  uint32_t v = ntohl(a.s_addr);
  // Length 0 is handled apart because shifting a 32-bit value by 32 is undefined. For length 8 the
  // shift is 24 and the mask 0xff000000.
  uint32_t mask = len == 0 ? 0 : 0xffffffffu << (32 - len);
  v &= mask;
  a.s_addr = htonl(v);
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  *out = Sprintf("%s/%d", buf, len);
  return true;
}

// Host and port split at the last colon, a bracketed IPv6 host allowed (as net.SplitHostPort).
bool hostPort(std::string_view s, std::string* host, std::string* port) {
  if (s.starts_with("[")) {
    auto end = s.find(']');
    // The length test comes before s[end + 1] is read, so "[::1]" without a port is refused and
    // not read past its end.
    if (end == std::string_view::npos || end + 1 >= s.size() || s[end + 1] != ':') return false;
    *host = std::string(s.substr(1, end - 1));
    *port = std::string(s.substr(end + 2));
    return port->find(':') == std::string::npos;
  }
  auto i = s.rfind(':');
  // A second colon without brackets is ambiguous: "::1" could be a host alone, so it is refused
  // and the caller takes the whole text as a host.
  if (i == std::string_view::npos || s.substr(0, i).find(':') != std::string_view::npos) return false;
  *host = std::string(s.substr(0, i));
  *port = std::string(s.substr(i + 1));
  return true;
}

std::string TrimBrackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

const std::vector<std::string>& DefaultBypass() {
  // Built once on first use and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> k = {"localhost", "127.0.0.0/8", "::1"};
  return k;
}

bool LocalHost(std::string_view host) {
  return EqualFoldAscii(host, "127.0.0.1") || EqualFoldAscii(host, "localhost") || EqualFoldAscii(host, "::1");
}

Error NoDesktop() {
  return Error(i18n::T("这个桌面没有 Zorel 能设置的系统代理（支持 GNOME 一系和 KDE）。可以改用 TUN，或者在「开发工具」里接入终端",
                       "This desktop has no system proxy Zorel can set (GNOME's family and KDE are supported). Use TUN "
                       "instead, or connect the terminal under Developer tools"));
}

std::string configHome() {
  std::string x = Env("XDG_CONFIG_HOME");
  if (!x.empty()) return x;
  return JoinPath(HomeDir(), ".config");
}

void ResetCaches() {
  {
    // This lock is released at the end of the block, before forgetReading takes the other one, so
    // the two are not held together.
    std::lock_guard lock(detectMu);
    detectValid = false;
    detected.clear();
  }
  forgetReading();
}

// ---- GVariant ----

std::string gvQuote(std::string_view s) {
  // Backslash and single quote are the characters escaped, which is what gvTake undoes: it's
  // becomes 'it\'s'.
  std::string out = "'";
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out + "'";
}

std::string gvList(const std::vector<std::string>& items) {
  // A bare [] does not say what type its elements have, so the empty list carries its type, an
  // array of strings.
  if (items.empty()) return "@as []";
  std::vector<std::string> q;
  for (const auto& i : items) q.push_back(gvQuote(i));
  return "[" + Join(q, ", ") + "]";
}

// Text that does not start with a quote gives an empty string and an empty rest. A string that is
// never closed gives what was collected and an empty rest. The rest is a view into v.
std::pair<std::string, std::string_view> gvTake(std::string_view v) {
  if (v.empty() || (v[0] != '\'' && v[0] != '"')) return {"", {}};
  char q = v[0];
  std::string out;
  for (size_t i = 1; i < v.size(); i++) {
    char c = v[i];
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // string.
    if (c == '\\' && i + 1 < v.size()) {
      out += v[++i];
      continue;
    }
    if (c == q) return {out, v.substr(i + 1)};
    out += c;
  }
  return {out, {}};
}

std::string gvString(std::string_view v) { return gvTake(TrimAsciiSpace(v)).first; }

std::vector<std::string> gvStrings(std::string_view v) {
  std::vector<std::string> out;
  // Starting at the bracket skips a type prefix, so "@as []" reads as an empty list.
  auto open = v.find('[');
  if (open == std::string_view::npos) return out;
  v = v.substr(open + 1);
  while (true) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == ',')) v.remove_prefix(1);
    if (v.empty() || v.front() == ']') break;
    auto [s, rest] = gvTake(v);
    // An item that is not a quoted string comes back as two empty values. Stopping here keeps it
    // from being added as an empty entry.
    if (s.empty() && rest.empty()) break;
    out.push_back(s);
    v = rest;
  }
  return out;
}

Service parseGSettings(std::string_view text) {
  std::string mode = "none", pac;
  std::vector<std::string> bypass;
  std::map<std::string, std::pair<std::string, int>> subs;
  for (auto raw : Lines(text)) {
    std::string_view line = TrimAsciiSpace(raw);
    // Three pieces at most, because the value may contain spaces itself, as a list does. The line
    // "org.gnome.system.proxy.http port 8080" gives the sub-schema "http", the key "port" and the
    // value "8080".
    auto f = SplitN(line, ' ', 3);
    if (f.size() < 3 || !f[0].starts_with(kSchema)) continue;
    std::string_view sub = f[0].substr(kSchema.size());
    if (sub.starts_with(".")) sub.remove_prefix(1);
    std::string_view key = f[1];
    std::string_view value = TrimAsciiSpace(f[2]);
    if (sub.empty()) {
      if (key == "mode") mode = gvString(value);
      else if (key == "autoconfig-url") pac = gvString(value);
      else if (key == "ignore-hosts") bypass = gvStrings(value);
    }
    // Host and port arrive on separate lines in no assumed order, so they are collected by
    // sub-schema and joined after the loop.
    if (key == "host") subs[std::string(sub)].first = gvString(value);
    else if (key == "port") subs[std::string(sub)].second = Atoi(value);
  }
  Service s;
  s.Name = "gnome";
  s.PAC = pac;
  s.PACOn = mode == "auto";
  s.Bypass = bypass;
  for (int i = 0; i < 3; i++) {
    Endpoint& e = *Endpoints(s, i);
    auto it = subs.find(kSubs[i]);
    if (it != subs.end()) {
      // A port without a host names no proxy: it reads as 0.
      e.Host = it->second.first;
      e.Port = e.Host.empty() ? 0 : it->second.second;
    }
    // GNOME has one mode for all three endpoints, so each is on only in manual mode and with both
    // a host and a port.
    e.On = mode == "manual" && !e.Host.empty() && e.Port != 0;
  }
  return s;
}

// Hosts and ports are written even for endpoints that are off, which is how Disable can keep them
// while only the mode changes.
std::vector<GSet> gnomeSets(const Service& s) {
  std::vector<GSet> out;
  bool manual = false;
  for (int i = 0; i < 3; i++) {
    const Endpoint& e = *Endpoints(s, i);
    std::string schema = std::string(kSchema) + "." + kSubs[i];
    out.push_back({schema, "host", gvQuote(e.Host)});
    out.push_back({schema, "port", std::to_string(e.Port)});
    manual = manual || (e.On && !e.Host.empty());
  }
  // One endpoint that is on decides for manual, ahead of a PAC URL. Automatic mode needs a URL as
  // well as its switch.
  std::string mode = manual ? "manual" : (s.PACOn && !s.PAC.empty()) ? "auto" : "none";
  out.push_back({std::string(kSchema), "ignore-hosts", gvList(s.Bypass)});
  out.push_back({std::string(kSchema), "autoconfig-url", gvQuote(s.PAC)});
  // The mode goes last so that it takes effect only once the values it refers to are in place.
  out.push_back({std::string(kSchema), "mode", gvQuote(mode)});
  return out;
}

Endpoint kdeEndpoint(std::string_view value) {
  Endpoint e;
  if (auto i = value.find("://"); i != std::string_view::npos) value = value.substr(i + 3);
  value = TrimAsciiSpace(value);
  // Left in place, the slash would become part of the port text, and Atoi would turn "8080/" into
  // 0.
  if (value.ends_with("/")) value.remove_suffix(1);
  if (auto sp = value.find(' '); sp != std::string_view::npos) {
    e.Host = TrimBrackets(value.substr(0, sp));
    e.Port = Atoi(TrimAsciiSpace(value.substr(sp + 1)));
    return e;
  }
  std::string host, port;
  if (hostPort(value, &host, &port)) {
    e.Host = host;
    e.Port = Atoi(port);
  } else {
    e.Host = TrimBrackets(value);
  }
  return e;
}

std::map<std::string, std::string> kioslaveKeys(std::string_view text) {
  bool in = false;
  std::map<std::string, std::string> keys;
  for (auto raw : Lines(text)) {
    std::string_view line = TrimAsciiSpace(raw);
    if (line.starts_with("[")) {
      in = line == "[Proxy Settings]";
      continue;
    }
    if (!in) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    // KDE adds markers in brackets to a key, so "httpProxy[$e]" is stored as "httpProxy".
    if (auto b = key.find('['); b != std::string_view::npos) key = key.substr(0, b);
    // Only the first "=" separates, so a URL containing more of them stays whole. A key given
    // twice keeps its last value.
    keys[Trim(key)] = Trim(line.substr(eq + 1));
  }
  return keys;
}

// ProxyType 1 means the endpoints entered by hand, 2 the PAC script, 3 automatic detection.
// Another value, or none, leaves everything switched off, while hosts, ports and the script are
// still read.
Service parseKioslaverc(std::string_view text) {
  int type = 0;
  std::map<std::string, std::string> keys = kioslaveKeys(text);
  if (auto it = keys.find("ProxyType"); it != keys.end()) type = Atoi(it->second);
  Service s;
  s.Name = "kde";
  s.PAC = keys["Proxy Config Script"];
  s.PACOn = type == 2;
  s.AutoDetect = type == 3;
  for (int i = 0; i < 3; i++) {
    Endpoint& e = *Endpoints(s, i);
    auto it = keys.find(kKdeKeys[i]);
    if (it != keys.end() && !it->second.empty()) e = kdeEndpoint(it->second);
    e.On = type == 1 && !e.Host.empty() && e.Port != 0;
  }
  for (auto part : SplitN(keys["NoProxyFor"], ',', std::string_view::npos)) {
    std::string t = Trim(part);
    if (!t.empty()) s.Bypass.push_back(t);
  }
  return s;
}

std::vector<std::pair<std::string, std::string>> kdeSets(const Service& s) {
  std::vector<std::pair<std::string, std::string>> out;
  bool manual = false;
  for (int i = 0; i < 3; i++) {
    const Endpoint& e = *Endpoints(s, i);
    std::string v;
    if (!e.Host.empty()) {
      std::string host = e.Host.find(':') != std::string::npos ? "[" + e.Host + "]" : e.Host;
      v = std::string(kKdePrefix[i]) + host + " " + std::to_string(e.Port);
    }
    // An endpoint without a host is written as an empty value, which clears what was there before.
    out.emplace_back(kKdeKeys[i], v);
    manual = manual || (e.On && !e.Host.empty());
  }
  out.emplace_back("NoProxyFor", Join(s.Bypass, ","));
  out.emplace_back("Proxy Config Script", s.PAC);
  // The type is a single choice, so the order decides: endpoints, then the PAC script, then
  // detection, else 0 for no proxy.
  int type = manual ? 1 : (s.PACOn && !s.PAC.empty()) ? 2 : s.AutoDetect ? 3 : 0;
  out.emplace_back("ProxyType", std::to_string(type));
  return out;
}

std::vector<std::string> linuxBypass(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const auto& raw : in) {
    std::string e = Trim(raw);
    if (e.empty()) continue;
    auto slash = e.find('/');
    // A colon before the slash marks an IPv6 network, which is passed on as typed.
    if (slash != std::string::npos && e.substr(0, slash).find(':') == std::string::npos) {
      std::string addr = e.substr(0, slash);
      std::string lenText = e.substr(slash + 1);
      int len = -1;
      auto r = std::from_chars(lenText.data(), lenText.data() + lenText.size(), len);
      if (r.ec == std::errc() && r.ptr == lenText.data() + lenText.size() && !lenText.empty()) {
        while (std::count(addr.begin(), addr.end(), '.') < 3) addr += ".0";
        std::string net;
        if (ParseIPv4Prefix(addr, len, &net)) {
          out.push_back(net);
          continue;
        }
      }
    }
    out.push_back(e);
  }
  return out;
}

// Works on a copy of the current service, so the name and the PAC URL survive and only the PAC
// switch goes off.
Service pointed(Service s, const std::string& host, int port, const std::vector<std::string>& bypass) {
  for (int i = 0; i < 3; i++) *Endpoints(s, i) = Endpoint{true, host, port};
  s.Bypass = linuxBypass(bypass);
  s.PACOn = false;
  s.AutoDetect = false;
  return s;
}

Status serviceStatus(const Service& s, int port) {
  Status st;
  for (int i = 0; i < 3; i++) {
    const Endpoint& e = *Endpoints(s, i);
    if (!e.On) continue;
    st.On = true;
    st.Host = e.Host;
    st.Port = e.Port;
    break;
  }
  // Socks is left out of this test: a different socks proxy does not make the answer false.
  st.Ours = local(s.Web, port) && local(s.Secure, port) && !s.PACOn && !s.AutoDetect;
  return st;
}

// ---- the operations ----

Done Enable(const std::string& host, int port, const std::vector<std::string>& bypass) {
  auto ds = desktops();
  if (ds.empty()) return Fail(NoDesktop());
  Context ctx = Context::Background();
  // Stops at the first failure, and desktops already written stay pointed at the new proxy.
  for (const auto& d : ds) {
    auto cur = read(ctx, d);
    if (!cur) return Fail(cur.error());
    if (auto st = write(ctx, d, pointed(*cur, host, port, bypass)); !st) return st;
  }
  return Ok();
}

// Goes on past a desktop that fails, so one broken desktop does not leave the others pointing at
// the proxy. The errors are joined into one. With no desktop there is nothing to do and it
// succeeds.
Done Disable() {
  std::vector<Error> errs;
  Context ctx = Context::Background();
  for (const auto& d : desktops()) {
    auto cur = read(ctx, d);
    if (!cur) {
      errs.push_back(cur.error());
      continue;
    }
    // Hosts and ports stay. A desktop in manual mode ends with no proxy, while one using a PAC URL
    // keeps using it.
    cur->Web.On = cur->Secure.On = cur->Socks.On = false;
    if (auto st = write(ctx, d, *cur); !st) errs.push_back(st.error());
  }
  if (!errs.empty()) return Fail(JoinErrors(errs));
  return Ok();
}

Result<Saved> Snapshot() {
  Saved out;
  Context ctx = Context::Background();
  for (const auto& d : desktops()) {
    auto cur = read(ctx, d);
    // A partial snapshot would do harm later, as Restore switches off a desktop it finds no
    // service for. One failed read therefore fails the whole.
    if (!cur) return Fail(cur.error());
    out.Services.push_back(*cur);
  }
  return out;
}

Done Restore(const Context& ctx, const std::vector<Service>& services) {
  std::vector<Error> errs;
  for (const auto& d : desktops()) {
    std::optional<Service> want;
    for (const auto& s : services)
      if (s.Name == d.name) want = s;
    if (!want) {
      auto cur = read(ctx, d);
      if (!cur) {
        errs.push_back(cur.error());
        continue;
      }
      cur->Web.On = cur->Secure.On = cur->Socks.On = false;
      want = *cur;
    }
    if (auto st = write(ctx, d, *want); !st) errs.push_back(st.error());
  }
  if (!errs.empty()) return Fail(JoinErrors(errs));
  return Ok();
}

Result<Status> Check(int port) {
  auto ds = desktops();
  // Having no desktop to ask is not an error here: the answer is simply off and not ours.
  if (ds.empty()) return Status{};
  auto s = checkRead(ds.front());
  if (!s) return Fail(s.error());
  return serviceStatus(*s, port);
}

namespace {

// One connection attempt to one address within the limit.
bool connectsWithin(const addrinfo& a, Duration limit) {
  // Non-blocking so that poll can enforce the limit, and closed on exec so that programs started
  // meanwhile do not inherit the socket.
  int fd = ::socket(a.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    // A limit under a millisecond rounds down to 0, which would make poll return without waiting,
    // so at least 1 ms is used.
    if (::poll(&p, 1, std::max(ms, 1)) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      // A refused connection also wakes poll, so the socket's own error tells success from
      // failure.
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool Listening(const Context& ctx, const std::string& host, int port) {
  Duration limit = 500ms;
  // The caller's remaining time can only shorten the 500 ms, not extend it.
  if (auto left = ctx.Remaining()) limit = std::min(limit, *left);
  if (ctx.Done() || limit <= Duration::zero()) return false;
  SteadyTime end = std::chrono::steady_clock::now() + limit;
  addrinfo hints{};
  // Without a socket type, getaddrinfo would list the same address once per type and the time
  // shares would shrink.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string h = host;
  // getaddrinfo wants an IPv6 address without its URL brackets.
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (::getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, ::freeaddrinfo);
  // A name has several addresses ("localhost" is ::1 and 127.0.0.1): each is tried in turn, as
  // a dialer does, with an equal share of the time left, so a proxy listening on one of them
  // counts and an address that never answers cannot use up the others' time.
  int count = 0;
  for (const addrinfo* a = res; a; a = a->ai_next) count++;
  // The count falls with each address, so unused time passes on. With two addresses and 500 ms the
  // first gets 250 ms. If it is refused at once, the second gets nearly all 500.
  for (const addrinfo* a = res; a; a = a->ai_next, count--) {
    if (ctx.Done()) return false;
    Duration left = end - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) return false;
    if (connectsWithin(*a, left / count)) return true;
  }
  return false;
}

Written LastWrite() { return {}; }

// The refusal and the dropped entries are independent parts, joined by "; " when both are present.
std::string Written::Line() const {
  std::string line;
  if (Refused) {
    line = "the bypass list " + Refused->Value + " was refused: " + Refused->Error;
    if (!Refused->Instead.empty()) line += "; wrote " + Refused->Instead + " instead";
  }
  std::string left;
  for (const auto& d : Dropped) {
    if (d.Why == "ipv6") continue;
    left += (left.empty() ? "" : ", ") + d.Entry + " (" + d.Why + ")";
  }
  if (!left.empty()) line += (line.empty() ? "" : "; ") + std::string("left out of the bypass list: ") + left;
  return line;
}

Json ToJson(const Written& w) {
  Json j = Json::object();
  j["bypass"] = w.Bypass;
  if (!w.Dropped.empty()) {
    Json d = Json::array();
    for (const auto& x : w.Dropped) d.push_back({{"entry", x.Entry}, {"why", x.Why}});
    j["dropped"] = d;
  }
  if (w.Refused) {
    Json r = {{"value", w.Refused->Value}, {"content", w.Refused->Content}, {"error", w.Refused->Error}};
    if (!w.Refused->Instead.empty()) r["instead"] = w.Refused->Instead;
    j["refused"] = r;
  }
  return j;
}

void Forget(Saved& saved, const std::vector<int>& ports) {
  for (auto& s : saved.Services) {
    // Counts endpoints that have a host, on or off, and how many of those were cleared. With three
    // set and two cleared, the third belongs to another proxy, so its bypass list is kept. A
    // service with no host at all keeps its list too.
    int had = 0, cleared = 0;
    for (int i = 0; i < 3; i++) {
      Endpoint& e = *Endpoints(s, i);
      if (e.Host.empty()) continue;
      had++;
      if (LocalHost(e.Host) && std::find(ports.begin(), ports.end(), e.Port) != ports.end()) {
        e = Endpoint{};
        cleared++;
      }
    }
    if (had > 0 && cleared == had) s.Bypass = DefaultBypass();
  }
}

void TurnOffDead(Saved& saved, const std::function<bool(const std::string&, int)>& alive) {
  std::map<std::pair<std::string, int>, bool> seen;
  for (auto& s : saved.Services) {
    for (int i = 0; i < 3; i++) {
      Endpoint& e = *Endpoints(s, i);
      // Remote proxies are not asked about and stay on.
      if (!e.On || !LocalHost(e.Host)) continue;
      auto key = std::make_pair(e.Host, e.Port);
      auto it = seen.find(key);
      if (it == seen.end()) it = seen.emplace(key, alive(e.Host, e.Port)).first;
      e.On = it->second;
    }
  }
}

// ---- JSON ----

namespace {

Json EndpointJson(const Endpoint& e) { return Json{{"on", e.On}, {"host", e.Host}, {"port", e.Port}}; }

Result<Endpoint> EndpointFrom(const Json& j) {
  if (!j.is_object() || !j.contains("on") || !j["on"].is_boolean() || !j.contains("host") || !j["host"].is_string() ||
      !j.contains("port") || !j["port"].is_number_integer())
    return Fail("not an endpoint");
  // Read as 64 bits and range-checked before narrowing, so a huge number is refused instead of
  // wrapping into a valid port. 0 is allowed because it stands for no host.
  int64_t port = j["port"].get<int64_t>();
  if (port < 0 || port > 65535) return Fail("port out of range");
  return Endpoint{j["on"].get<bool>(), j["host"].get<std::string>(), static_cast<int>(port)};
}

}  // namespace

// Empty lists become null and unset PAC fields are left out, and SavedFromJson accepts both forms,
// so a record survives the round trip.
Json ToJson(const Saved& saved) {
  Json out = Json::object();
  if (saved.Services.empty()) {
    out["services"] = nullptr;
    return out;
  }
  Json list = Json::array();
  for (const auto& s : saved.Services) {
    Json j = Json::object();
    j["name"] = s.Name;
    j["web"] = EndpointJson(s.Web);
    j["secure"] = EndpointJson(s.Secure);
    j["socks"] = EndpointJson(s.Socks);
    if (s.Bypass.empty()) j["bypass"] = nullptr;
    else j["bypass"] = s.Bypass;
    if (!s.PAC.empty()) j["pac"] = s.PAC;
    if (s.PACOn) j["pacOn"] = true;
    if (s.AutoDetect) j["autoDetect"] = true;
    list.push_back(std::move(j));
  }
  out["services"] = std::move(list);
  return out;
}

Result<Saved> SavedFromJson(const Json& j) {
  if (!j.is_object() || !j.contains("services")) return Fail("sysproxy-before.json: not a saved proxy record");
  Saved out;
  const Json& list = j["services"];
  if (list.is_null()) return out;
  if (!list.is_array()) return Fail("sysproxy-before.json: services is not a list");
  for (const auto& e : list) {
    if (!e.is_object()) return Fail("sysproxy-before.json: a service is not an object");
    Service s;
    if (!e.contains("name") || !e["name"].is_string()) return Fail("sysproxy-before.json: a service has no name");
    s.Name = e["name"].get<std::string>();
    // Restore matches services to desktops by these two names, so another name could never be
    // applied.
    if (s.Name != "gnome" && s.Name != "kde") return Fail("sysproxy-before.json: unknown desktop " + Quote(s.Name));
    // Same order as Endpoints(), since the index selects the field to fill. All three are
    // required, unlike the fields after them, which keep their defaults when absent.
    const char* keys[3] = {"web", "secure", "socks"};
    for (int i = 0; i < 3; i++) {
      if (!e.contains(keys[i])) return Fail(std::string("sysproxy-before.json: missing ") + keys[i]);
      auto ep = EndpointFrom(e[keys[i]]);
      if (!ep) return Fail("sysproxy-before.json: " + std::string(keys[i]) + ": " + ep.error().message());
      *Endpoints(s, i) = *ep;
    }
    if (e.contains("bypass") && !e["bypass"].is_null()) {
      if (!e["bypass"].is_array()) return Fail("sysproxy-before.json: bypass is not a list");
      for (const auto& b : e["bypass"]) {
        if (!b.is_string()) return Fail("sysproxy-before.json: a bypass entry is not a string");
        s.Bypass.push_back(b.get<std::string>());
      }
    }
    if (e.contains("pac")) {
      if (!e["pac"].is_string()) return Fail("sysproxy-before.json: pac is not a string");
      s.PAC = e["pac"].get<std::string>();
    }
    if (e.contains("pacOn")) {
      if (!e["pacOn"].is_boolean()) return Fail("sysproxy-before.json: pacOn is not a bool");
      s.PACOn = e["pacOn"].get<bool>();
    }
    if (e.contains("autoDetect")) {
      if (!e["autoDetect"].is_boolean()) return Fail("sysproxy-before.json: autoDetect is not a bool");
      s.AutoDetect = e["autoDetect"].get<bool>();
    }
    out.Services.push_back(std::move(s));
  }
  return out;
}

}  // namespace zorel::sysproxy
