/*
 * Turns the daemon's environment into settings changes and providers, and adds what a container
 * needs: seeded settings, a system proxy that refuses, and the reaping of orphans. The variable
 * readers don't touch the store; they return envChange values, each a function over the settings
 * plus a log note, and startContainer validates and saves them. Control comes in through two hooks
 * that installContainerHooks registers. runDaemon calls the first before the App's tasks start, so
 * the core's first configuration already sees the new settings. coreStart calls the second after
 * its first attempt to apply that configuration, and it adds the subscription sources.
 */
#include "app/container.h"

#include <map>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <set>

#include "app/agent_hosts.h"
#include "app/app.h"
#include "app/daemon.h"
#include "app/language.h"
#include "app/takeover.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/process.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "mcp/cli_server.h"
#include "mcp/provider_tools.h"
#include "mcp/settings_patch.h"
#include "provider/detect.h"
#include "routes/build.h"
#include "tun/tun.h"

namespace zorel::app {

using namespace std::chrono_literals;
using i18n::T;

// A variable set to nothing gives an empty string, not nullopt; Read and the callers that use the
// raw value treat both as absent. The value is copied, so it outlives a later unsetenv.
EnvReader processEnv() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// The second value tells a false word from an unknown one: " ON " gives {true, true}, "off" gives
// {false, true} and "maybe" gives {false, false}. Callers must look at it before they trust the
// first.
std::pair<bool, bool> envBool(std::string_view v) {
  std::string s = AsciiLower(TrimAsciiSpace(v));
  if (s == "1" || s == "y" || s == "yes" || s == "on" || s == "true") return {true, true};
  if (s == "0" || s == "n" || s == "no" || s == "off" || s == "false") return {false, true};
  return {false, false};
}

// An unrecognised word counts as yes, so a value such as "docker" turns container mode on, while
// "off", "0" and blanks leave it off.
bool isContainer(std::string_view v) {
  if (TrimAsciiSpace(v).empty()) return false;
  auto [val, known] = envBool(v);
  return val || !known;
}

namespace {

// The trimmed value of a variable; nullopt when unset or blank.
std::optional<std::string> Read(const EnvReader& env, std::string_view name) {
  auto v = env(name);
  if (!v) return std::nullopt;
  std::string t(TrimAsciiSpace(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

// Accepts ASCII digits and nothing else, so a sign, a space or a trailing letter gives nullopt.
// Leading zeros pass ("080" is 80), and a number too large for int is refused by from_chars
// instead of wrapping.
std::optional<int> Decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return n;
}

// A piece that begins like a link: a letter, then letters, digits, "+", "." or "-", then "://".
bool LooksLikeLink(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  size_t i = 1;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isalnum(c) || c == '+' || c == '.' || c == '-') {
      i++;
      continue;
    }
    break;
  }
  return s.substr(i).starts_with("://");
}

// Every string in a JSON value (secrets of ZOREL_SETTINGS among them).
void Strings(const Json& j, std::vector<std::string>& out) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if (!s.empty()) out.push_back(s);
  } else if (j.is_array() || j.is_object()) {
    for (const auto& v : j) Strings(v, out);
  }
}

// msg with every occurrence of value that stands whole (no ASCII letter or digit right before or
// after it) replaced by "…".
std::string CutWhole(const std::string& msg, const std::string& value) {
  // Only letters and digits make a word. With value "abc", the message "key abc1 in abc" becomes
  // "key abc1 in …": the first match runs on into "1" and stays, the second ends the text and is
  // cut. A value that itself begins or ends with punctuation needs no boundary on that side.
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  size_t from = 0;
  for (size_t at = msg.find(value); at != std::string::npos; at = msg.find(value, at + 1)) {
    // The search moves one character at a time, so a match can begin inside a piece already cut.
    // Skipping it keeps at - from below from wrapping around.
    if (at < from) continue;
    size_t end = at + value.size();
    bool whole = (at == 0 || !word(msg[at - 1]) || !word(value.front())) &&
                 (end == msg.size() || !word(msg[end]) || !word(value.back()));
    if (!whole) continue;
    out.append(msg, from, at - from);
    out += "…";
    from = end;
  }
  out.append(msg, from, std::string::npos);
  return out;
}

// These three ids are the route groups whose exit can't be locked; envLock reports them as refused
// when named and leaves them out when it unlocks the rest.
bool Lockable(std::string_view id) { return id != "default" && id != "direct" && id != "reject"; }

}  // namespace

// A bad value still yields an entry, with a null change and a note saying why, so the log shows
// that the variable was read and ignored. Unset and blank variables yield nothing.
std::vector<envChange> envSettings(const EnvReader& env) {
  std::vector<envChange> out;
  if (auto v = Read(env, "ZOREL_MIXED_PORT")) {
    auto n = Decimal(*v);
    if (n && *n >= 1 && *n <= 65535) {
      int port = *n;
      out.push_back({[port](settings::Settings& s) { s.MixedPort = port; }, "ZOREL_MIXED_PORT: port " + *v});
    } else {
      out.push_back({nullptr, "ZOREL_MIXED_PORT: not a port, ignored: " + *v});
    }
  }
  if (auto raw = env("ZOREL_ALLOW_LAN"); raw && !TrimAsciiSpace(*raw).empty()) {
    auto [on, known] = envBool(*raw);
    if (known)
      out.push_back({[on](settings::Settings& s) { s.AllowLan = on; },
                     Sprintf("ZOREL_ALLOW_LAN: allowLan %v", on ? "true" : "false")});
    else
      out.push_back({nullptr, "ZOREL_ALLOW_LAN: not a boolean, ignored: " + *raw});
  }
  if (auto v = Read(env, "ZOREL_LAN_ALLOWED_IPS")) {
    std::vector<std::string> list = settings::SplitList(*v);
    // The list is tried on default options, so a refusal here can only be about these networks and
    // not about another stored setting.
    core::Options probe = core::DefaultOptions();
    probe.LanAllowedIPs = list;
    if (list.empty()) {
      out.push_back({nullptr, "ZOREL_LAN_ALLOWED_IPS: ignored: no networks given"});
    } else if (auto st = probe.Validate(); !st) {
      out.push_back({nullptr, "ZOREL_LAN_ALLOWED_IPS: ignored: " + st.error().message()});
    } else {
      out.push_back({[list](settings::Settings& s) { s.LanAllowedIPs = list; },
                     "ZOREL_LAN_ALLOWED_IPS: " + Join(list, " ")});
    }
  }
  return out;
}

// A comma may belong to a link, so it splits only where the next piece begins like a link itself.
// For the pieces L1, x and L2, where L1 and L2 begin like links, the result is "L1,x" and then
// "L2". A newline always splits, and blank sources are dropped.
std::vector<std::string> envSources(std::string_view v) {
  std::vector<std::string> out;
  auto emit = [&](const std::string& s) {
    std::string t(TrimAsciiSpace(s));
    if (!t.empty()) out.push_back(t);
  };
  size_t start = 0;
  while (start <= v.size()) {
    size_t nl = v.find('\n', start);
    std::string_view line = v.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string pending;
    size_t p = 0;
    while (true) {
      size_t comma = line.find(',', p);
      std::string_view piece = line.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
      // An empty pending means that no source is open yet, so the first piece of a line is taken
      // whatever it looks like. Whether it is a usable source is decided later, in
      // addEnvProviders.
      if (!pending.empty() && !LooksLikeLink(TrimAsciiSpace(piece))) {
        pending += ",";
        pending += piece;
      } else {
        emit(pending);
        pending = std::string(piece);
      }
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
    emit(pending);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// ---- ZOREL_SETTINGS, ZOREL_EXTRA_PORTS, ZOREL_LOCK, ZOREL_TUN ----

envChange envSettingsJSON(std::string_view text, const settings::Settings& stored) {
  auto j = ParseJson(text);
  if (!j || !j->is_object()) return {nullptr, "ZOREL_SETTINGS: ignored: not a JSON object of settings"};
  std::map<std::string, Json> changes;
  std::vector<std::string> keys;
  for (auto it = j->begin(); it != j->end(); ++it) {
    changes[it.key()] = it.value();
    keys.push_back(it.key());
  }
  // The values may hold passwords and secrets: a message that quotes one is cut. A value is cut
  // where it stands whole, not inside a word of the message, so that a short ordinary value
  // ("e") leaves the rest of the note readable; the longest go first, so a value that holds a
  // shorter one is cut whole.
  std::vector<std::string> secrets;
  Strings(*j, secrets);
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  auto hide = [&](std::string msg) {
    for (const auto& s : secrets) msg = CutWhole(msg, s);
    return msg;
  };
  auto patch = mcp::settingsPatch(changes, false, false, stored);
  if (!patch) return {nullptr, "ZOREL_SETTINGS: ignored: " + hide(patch.error().message())};
  // The trial runs on a clone, since stored belongs to the caller and must stay as it is even when
  // decoding stops halfway.
  settings::Settings probe = stored.Clone();
  if (auto st = settings::DecodeOver(*patch, probe); !st)
    return {nullptr, "ZOREL_SETTINGS: ignored: " + hide(st.error().message())};
  // Checked here so that a refusal is told with the secrets cut out.
  if (auto st = probe.Validate(); !st) return {nullptr, "ZOREL_SETTINGS: ignored: " + hide(st.error().message())};
  std::sort(keys.begin(), keys.end());
  Json checked = *patch;
  // The change holds the patch and not the probe, so it lays just these keys over whatever
  // settings it is given. Its status is dropped because the same patch has already decoded over
  // the probe.
  return {[checked](settings::Settings& s) { (void)settings::DecodeOver(checked, s); },
          "ZOREL_SETTINGS: " + Join(keys, " ")};
}

// Takes three forms: the word none, a JSON array as in the extraPorts setting, or a list of
// port=route items. None gives an empty list, which is a success and clears the stored ports when
// applied; a failure leaves them alone.
Result<std::vector<core::ExtraPort>> parseExtraPorts(std::string_view text) {
  std::vector<core::ExtraPort> ports;
  if (AsciiLower(text) == "none") return ports;
  if (text.starts_with("[")) {
    auto j = ParseJson(text);
    if (!j || !j->is_array()) return Fail(Sprintf("not extraPorts' JSON: %v", j ? std::string("not an array") : j.error().message()));
    settings::Settings probe;
    if (auto st = settings::DecodeOver(Json{{"extraPorts", *j}}, probe); !st)
      return Fail(Sprintf("not extraPorts' JSON: %v", st.error().message()));
    if (probe.ExtraPorts) ports = *probe.ExtraPorts;
  } else {
    for (const auto& item : settings::SplitList(text)) {
      // The first "=" or ":" separates, and the rest is the route as written: "8081=us" gives port
      // 8081 and route "us". An unknown route is not refused here; describePorts marks it in the
      // note.
      size_t sep = item.find_first_of("=:");
      if (sep == std::string::npos) return Fail(Sprintf("%q is not port=route", item));
      std::string port = item.substr(0, sep);
      auto n = Decimal(port);
      if (!n) return Fail(Sprintf("%q: %q is not a port", item, port));
      ports.push_back(core::ExtraPort{.Port = *n, .Route = item.substr(sep + 1), .Lan = false});
    }
  }
  // Range and any other rule on extra ports are left to Validate, over default options so that
  // other settings play no part.
  core::Options probe = core::DefaultOptions();
  probe.ExtraPorts = ports;
  if (auto st = probe.Validate(); !st) return Fail(st.error());
  return ports;
}

// Builds the text for the log only. Routes are checked against the groups built from the settings,
// and a port with an unknown route is marked but stays in the list. With imported routing there
// are no such groups to compare with, so nothing is marked.
std::string describePorts(const std::vector<core::ExtraPort>& ports, const settings::Settings& s) {
  if (ports.empty()) return "none";
  std::set<std::string> ids;
  if (s.ImportedRouting.empty())
    for (const auto& r : routes::Build(s.Routing, s.Rules)) ids.insert(r.ID);
  std::vector<std::string> parts;
  for (const auto& p : ports) {
    std::string one = Sprintf("%d=%s", p.Port, p.Route);
    if (s.ImportedRouting.empty() && !ids.count(p.Route)) one += " (no such route group: closed)";
    parts.push_back(one);
  }
  return Join(parts, " ");
}

// The list is the complete set of locks, not an addition to it. With lockable groups A and B,
// naming A locks A and unlocks B, and "none" unlocks both. Names match in any letter case, and the
// built group's own id is what gets stored.
envChange envLock(std::string_view text, const settings::Settings& s) {
  if (!s.ImportedRouting.empty())
    return {nullptr, "ZOREL_LOCK: ignored: a provider's own routing is in use, which has none of Zorel's route groups"};
  auto built = routes::Build(s.Routing, s.Rules);
  std::vector<std::string> locked, refused, unlocked;
  if (AsciiLower(text) != "none") {
    for (const auto& item : settings::SplitList(text)) {
      const routes::Route* found = nullptr;
      for (const auto& r : built)
        if (AsciiLower(r.ID) == AsciiLower(item)) {
          found = &r;
          break;
        }
      if (found && Lockable(found->ID)) {
        if (std::find(locked.begin(), locked.end(), found->ID) == locked.end()) locked.push_back(found->ID);
      } else {
        refused.push_back(item);
      }
    }
  }
  // One refused name turns unlocking off altogether: it may be a misspelt group, and unlocking
  // that group would undo a lock the user meant to keep. Naming A and a typo locks A and leaves B
  // as it was.
  if (refused.empty())
    for (const auto& r : built)
      if (Lockable(r.ID) && std::find(locked.begin(), locked.end(), r.ID) == locked.end()) unlocked.push_back(r.ID);
  std::string line = "ZOREL_LOCK: locked " + (locked.empty() ? std::string("none") : Join(locked, " "));
  if (!refused.empty())
    line += Sprintf("; %s: not a route group whose exit can be locked (default, direct and reject can't be), so none is unlocked",
                    Join(refused, " "));
  // Happens when every name was refused, or when there is no lockable group; then only the note is
  // left to log.
  if (locked.empty() && unlocked.empty()) return {nullptr, line};
  return {[locked, unlocked](settings::Settings& st) {
            // Locking through the plan also ends going direct and following another group:
            // a locked group exits through its own nodes.
            for (const auto& id : locked) st.Routing.SetLocked(id, true);
            for (const auto& id : unlocked) st.Routing.SetLocked(id, false);
          },
          line};
}

// The changes are built from the one copy s, but nothing is written to it. They come out in the
// order ports, lock, TUN, and startContainer applies them one by one, so a refused one doesn't
// hold back the others.
std::vector<envChange> envEgress(const EnvReader& env, const settings::Settings& s) {
  std::vector<envChange> out;
  if (auto v = Read(env, "ZOREL_EXTRA_PORTS")) {
    auto ports = parseExtraPorts(*v);
    if (!ports) {
      out.push_back({nullptr, "ZOREL_EXTRA_PORTS: ignored: " + ports.error().message()});
    } else {
      auto list = *ports;
      out.push_back({[list](settings::Settings& st) { st.ExtraPorts = list; },
                     "ZOREL_EXTRA_PORTS: " + describePorts(list, s)});
    }
  }
  if (auto v = Read(env, "ZOREL_LOCK")) out.push_back(envLock(*v, s));
  if (auto raw = env("ZOREL_TUN"); raw && !TrimAsciiSpace(*raw).empty()) {
    auto [on, known] = envBool(*raw);
    if (known)
      out.push_back({[on](settings::Settings& st) {
                       st.Tun = on;
                       // Turning TUN on also ends a pause, and the system proxy is switched off in
                       // the same step so that resuming doesn't bring it back. When nothing is
                       // paused, the proxy setting is left alone.
                       if (on && st.Paused) {
                         st.Paused = false;
                         st.SystemProxy = false;
                       }
                     },
                     Sprintf("ZOREL_TUN: tun %v", on ? "true" : "false")});
    else
      out.push_back({nullptr, "ZOREL_TUN: not a boolean, ignored: " + *raw});
  }
  return out;
}

// Only the returned options are changed: the stored settings keep each port's own Lan value, so
// the widening ends with container mode.
core::Options containerCoreOptions(const settings::Settings& s, bool container) {
  core::Options o = s.CoreOptions();
  if (container && o.ExtraPorts)
    for (auto& p : *o.ExtraPorts) p.Lan = true;
  return o;
}

// ---- applying ----

void applyEnv(settings::Store& store, const envChange& c) {
  // A null change carries only a note, for a value that was ignored or had nothing to do.
  if (!c.change) {
    Logf("env: %s", c.line);
    return;
  }
  // The change runs twice, first on this copy and then inside Update, so it must give the same
  // result each time and have no effect beyond the settings passed to it.
  settings::Settings probe = store.Get();
  c.change(probe);
  if (auto st = probe.Validate(); !st) {
    Logf("env: %s: not applied: %v", c.line, st.error().message());
    return;
  }
  if (auto r = store.Update(c.change); !r) {
    Logf("env: %s: not saved: %v", c.line, r.error().message());
    return;
  }
  Logf("env: %s", c.line);
}

// LAN access is opened only together with a list limited to private and loopback ranges. A saved
// language is taken over when it is one of the four known codes; otherwise the stored one stays.
void seedContainer(settings::Store& store, const std::string& dataDir) {
  std::string lang = savedLanguage(dataDir);
  const std::vector<std::string> nets{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8", "fc00::/7", "::1/128"};
  auto r = store.Update([&](settings::Settings& s) {
    s.AllowLan = true;
    s.LanAllowedIPs = nets;
    s.SystemProxy = false;
    s.FindProcess = "off";
    if (lang == "zh" || lang == "en" || lang == "ja" || lang == "zh-Hant") s.Language = lang;
  });
  if (!r) {
    Logf("container: seeding the settings: %s", r.error().message());
    return;
  }
  std::string stored = r->Language;
  // Uses the language as stored after the update, and any code other than these three shows
  // messages in Chinese.
  i18n::Set(stored == "en" || stored == "ja" || stored == "zh-Hant" ? stored : "zh");
  Logf("container: first start, settings seeded: allowLan on for %s, port %d", Join(nets, " "), r->MixedPort);
}

// ---- reaping ----

StatLine statZombie(std::string_view text) {
  StatLine out;
  // The command name stands in parentheses and may hold spaces and parentheses of its own, so
  // parsing starts after the last one. "412 (my) app) Z 1 ..." gives the fields "Z" and "1": a
  // zombie whose parent is process 1.
  size_t close = text.rfind(')');
  if (close == std::string_view::npos) return out;
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(close + 1);
  size_t i = 0;
  while (i < rest.size() && fields.size() < 2) {
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) i++;
    size_t j = i;
    while (j < rest.size() && !std::isspace(static_cast<unsigned char>(rest[j]))) j++;
    if (j > i) fields.push_back(rest.substr(i, j - i));
    i = j;
  }
  if (fields.size() < 2) return out;
  std::string_view ppid = fields[1];
  // Decimal refuses signs, so a minus is taken off first and put back on the result.
  bool neg = ppid.starts_with("-");
  auto n = Decimal(neg ? ppid.substr(1) : ppid);
  if (!n) return out;
  out.ok = true;
  out.parent = neg ? -*n : *n;
  out.zombie = fields[0] == "Z";
  return out;
}

std::vector<int> zombieChildren(int parent, const std::string& procDir) {
  std::vector<int> out;
  DIR* d = ::opendir(procDir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    // The process folders are the entries with purely numeric names; all others are skipped here.
    auto pid = Decimal(e->d_name);
    if (!pid) continue;
    auto text = ReadFile(procDir + "/" + e->d_name + "/stat");
    if (!text) continue;  // gone meanwhile
    StatLine st = statZombie(*text);
    if (st.ok && st.zombie && st.parent == parent) out.push_back(*pid);
  }
  ::closedir(d);
  // reapTick searches its remembered pids with binary_search, which needs them in ascending order.
  std::sort(out.begin(), out.end());
  return out;
}

// The delay of one tick gives code that started a child the chance to collect it first. A zombie
// 40 is only remembered at the first tick; at the second it is found in seen and reaped. A held
// child is not remembered either, so after its release it again needs two ticks.
std::vector<int> reapTick(std::vector<int>& seen, int self, const std::string& procDir) {
  std::vector<int> now = zombieChildren(self, procDir), reaped, next;
  for (int pid : now) {
    // A child that someone here waits for keeps its exit status for them.
    if (HeldChild(pid)) continue;
    if (std::binary_search(seen.begin(), seen.end(), pid)) {
      int st = 0;
      // WNOHANG keeps the tick from blocking, and a pid that someone else collected meanwhile is
      // not reported as reaped.
      if (::waitpid(pid, &st, WNOHANG) == pid) reaped.push_back(pid);
    } else {
      next.push_back(pid);
    }
  }
  // The pids were walked in ascending order, so next is sorted as the search above requires.
  // Replacing the whole list also forgets pids that are gone, which the system may give to new
  // processes.
  seen = std::move(next);
  return reaped;
}

void reapOrphans(const Context& ctx, Duration every) {
  // Orphans are handed to process 1 of the container, so any other process has none of them to
  // reap.
  if (::getpid() != 1) return;
  std::vector<int> seen;
  while (!ctx.WaitFor(every)) reapTick(seen, 1);
}

// ---- the daemon's start ----

namespace {

// A container has no desktop proxy: the desktop write always fails with the container's
// reason, and the rest (the check, the backup, the retries, giving back) runs as ever.
class ContainerProxy : public SystemProxy {
 public:
  // The writer passed in fails each time it is called, and builds its message at that moment.
  // Everything but canSet is forwarded to the inner proxy.
  explicit ContainerProxy(App& a) : inner_(makeSystemProxy(a, []() -> Status { return Fail(refusal()); })) {}
  static Error refusal() {
    return Error(T("容器里没有系统代理可设：请让程序直接使用代理端口，或用 TUN",
                   "A container has no system proxy to set: point programs at the proxy port, or use TUN"));
  }
  bool wanted(const settings::Settings& s) override { return inner_->wanted(s); }
  void apply(const settings::Settings& s, const std::vector<int>& oldPorts) override { inner_->apply(s, oldPorts); }
  Result<ProxyStatus> check(int mixedPort) override { return inner_->check(mixedPort); }
  Status enable(const settings::Settings& s, const std::vector<int>& oldPorts) override {
    return inner_->enable(s, oldPorts);
  }
  Status rewrite(const settings::Settings& s) override { return inner_->rewrite(s); }
  void quit(const Context& ctx, int mixedPort) override { inner_->quit(ctx, mixedPort); }
  Status retake(const settings::Settings& s) override { return inner_->retake(s); }
  void retry(const settings::Settings& s) override { inner_->retry(s); }
  void syncBypass(const settings::Settings& s) override { inner_->syncBypass(s); }
  Status canSet() override { return Fail(refusal()); }
  std::string error() override { return inner_->error(); }

 private:
  std::shared_ptr<SystemProxy> inner_;
};

// Only logs the reason; the start goes on without a ready device.
void CheckTun() {
  if (auto st = tun::DeviceReady(); !st) Logf("tun: %s", st.error().message());
}

// The reaper's tick; a test may shorten it with ZOREL_REAP_EVERY_MS.
Duration ReapEvery(const EnvReader& env) {
  // A value that is not a whole number above zero falls back to ten seconds, so the reaper can't
  // be made to spin with a wait of 0.
  if (auto v = Read(env, "ZOREL_REAP_EVERY_MS"))
    if (auto n = Decimal(*v); n && *n > 0) return std::chrono::milliseconds(*n);
  return 10s;
}

}  // namespace

// The first part runs for every daemon, in a container or not; only what follows the isContainer
// check is for containers. It must run before the App's tasks start, since it replaces the proxy
// service they use.
void startContainer(App& a, const EnvReader& env) {
  settings::Store& store = a.settings();
  auto basic = envSettings(env);
  bool any = std::any_of(basic.begin(), basic.end(), [](const envChange& c) { return bool(c.change); });
  if (any) {
    // The three basic changes are validated and saved as one set, so if the combined result is
    // refused, none of them is stored.
    settings::Settings probe = store.Get();
    for (const auto& c : basic)
      if (c.change) c.change(probe);
    if (auto st = probe.Validate(); !st) {
      Logf("env: settings not applied: %s", st.error().message());
    } else if (auto r = store.Update([&](settings::Settings& s) {
                 for (const auto& c : basic)
                   if (c.change) c.change(s);
               });
               !r) {
      Logf("env: settings not saved: %s", r.error().message());
    }
  }
  for (const auto& c : basic) Logf("env: %s", c.line);

  // The rest of the environment: raw settings, then extra ports, the exit lock and TUN.
  if (auto v = Read(env, "ZOREL_SETTINGS")) applyEnv(store, envSettingsJSON(*v, store.Get()));
  // The settings are read again here, so the lock and the port notes see the routing that
  // ZOREL_SETTINGS may just have changed.
  for (const auto& c : envEgress(env, store.Get())) applyEnv(store, c);

  if (!isContainer(env("ZOREL_CONTAINER").value_or(""))) return;
  a.services().proxy = std::make_shared<ContainerProxy>(a);
  Duration every = ReapEvery(env);
  a.go([&a, every] { reapOrphans(a.lifetime(), every); });
  // A fresh copy is needed, because ZOREL_TUN may have changed Tun and Paused above.
  settings::Settings s = store.Get();
  if (s.Tun && !s.Paused) CheckTun();
}

// Blocks its caller through all rounds and pauses. With the default waits there are at most four
// rounds, with pauses of 15, 60 and 300 seconds between them. Only sources whose adding failed are
// tried again; unrecognised entries are dropped at once.
void addEnvProviders(App& a, const EnvReader& env, const std::vector<Duration>& waits) {
  auto v = env("ZOREL_SUBSCRIPTION");
  if (!v) return;
  std::vector<std::string> todo = envSources(*v);
  if (todo.empty()) return;
  std::vector<Duration> pause = waits.empty() ? std::vector<Duration>{15s, 60s, 300s} : waits;
  auto host = providerHost(a);
  // Keeps a restart from adding the same source again, and also catches an entry listed twice once
  // the first has been added. A subscription is compared by its stored source, a link by the
  // trimmed text of the provider's file.
  auto hasSource = [&](const std::string& source, const std::string& kind) -> std::string {
    for (const auto& p : a.providers().List()) {
      if (p.Kind != kind) continue;
      if (kind == provider::kSubscription && p.Source == source) return p.ID;
      if (kind == provider::kLink) {
        auto text = ReadFile(JoinPath(a.providers().Dir(), p.ID + ".txt"));
        if (text && TrimAsciiSpace(*text) == source) return p.ID;
      }
    }
    return {};
  };
  for (size_t round = 0;; round++) {
    std::vector<std::string> again;
    for (const auto& source : todo) {
      // A source can carry a token, so the log gets this label instead, and an error message goes
      // through redactSource first.
      std::string label = mcp::sourceHost(source);
      auto kind = provider::Detect(source);
      if (!kind || (*kind != provider::kSubscription && *kind != provider::kLink)) {
        Logf("env: ZOREL_SUBSCRIPTION: an entry (%s) is not a subscription URL or a node link, skipped", label);
        continue;
      }
      if (std::string id = hasSource(source, *kind); !id.empty()) {
        Logf("env: ZOREL_SUBSCRIPTION: provider %s (%s) is there already", id, label);
        continue;
      }
      // Each attempt has its own 60 seconds, and since the context derives from the App's
      // lifetime, stopping the daemon ends it early.
      Context ctx = Context::WithTimeout(a.lifetime(), 60s);
      auto r = host.addSource(ctx, source);
      if (!r) {
        Logf("env: ZOREL_SUBSCRIPTION: adding %s: %s", label, mcp::redactSource(r.error().message(), source));
        again.push_back(source);
        continue;
      }
      Logf("env: ZOREL_SUBSCRIPTION: added provider %s (%s)", GetString(*r, "id"), label);
    }
    if (again.empty() || round >= pause.size()) return;
    // WaitFor returns true when the App's lifetime ends during the pause, and then the remaining
    // sources are given up.
    if (a.lifetime().WaitFor(pause[round])) return;
    todo = std::move(again);
  }
}

// Must be called before runDaemon, which reads the hooks, and while no other thread runs, because
// unsetenv is not thread-safe against getenv.
void installContainerHooks() {
  // The values that can carry secrets (a subscription's token, a controller secret) are taken
  // out of the environment before anything starts, so the core and every other child process
  // never inherit them; the hooks read them from here.
  auto kept = std::make_shared<std::map<std::string, std::string>>();
  for (const char* name : {"ZOREL_SUBSCRIPTION", "ZOREL_SETTINGS"}) {
    if (const char* v = std::getenv(name)) {
      (*kept)[name] = v;
      ::unsetenv(name);
    }
  }
  // The kept values are looked up first, since the process no longer has them. Both hooks copy
  // this reader and share one map through the pointer, so the values stay readable for the late
  // afterApply hook.
  EnvReader env = [kept, process = processEnv()](std::string_view name) -> std::optional<std::string> {
    if (auto it = kept->find(std::string(name)); it != kept->end()) return it->second;
    return process(name);
  };
  ContainerHooks h;
  h.start = [env](App& a) { startContainer(a, env); };
  h.afterApply = [env](App& a) { addEnvProviders(a, env); };
  setContainerHooks(std::move(h));
}

}  // namespace zorel::app
