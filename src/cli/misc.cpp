// on, off, mode, tun, dns flush, stop, version, the local commands, and the plain answer of
// tools whose own views come later.
#include "base/format.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {

// Looks at the first byte alone. runTakeover and runTun take an object as "something changed" and
// any other answer as "it was like that already".
bool IsObject(std::string_view answer) { return !answer.empty() && answer.front() == '{'; }

// An answer that doesn't parse, isn't an object or has no "takeover" gives a default takeover,
// which the failure checks below read as nothing wanted and so nothing failed.
takeover TakeoverOf(std::string_view answer) {
  auto j = ParseJson(answer);
  if (!j || !j->is_object()) return {};
  const Json* t = FindFold(*j, "takeover");
  return t ? takeover::From(*t) : takeover{};
}

// Works by exclusion: a wanted part has failed unless its status is in the list. So "install"
// counts as a failure, and so does a status this code doesn't know; a new harmless status has to
// be added here.
bool failed(const entry& e) {
  if (!e.Wanted) return false;
  for (const char* ok : {"on", "off", "paused", "checking", "hijacked", "starting"})
    if (e.Status == ok) return false;
  return true;
}

// Returns the reason, or an empty string when nothing failed. The system proxy is looked at first,
// so its message wins when both parts fail. The gateway isn't considered; runGatewaySwitch checks
// that itself.
std::string takeoverFailure(const takeover& t) {
  if (failed(t.System)) return std::string(i18n::T("没能接管系统代理", "Couldn't take over the system proxy"));
  if (failed(t.Tun)) return std::string(i18n::T("没能打开 TUN", "Couldn't turn TUN on"));
  return "";
}

void takeoverNotes(const Ctx& c, const takeover& t) {
  struct Part {
    std::string label;
    entry e;
  };
  Part parts[] = {{std::string(i18n::T("系统代理", "system proxy")), t.System},
                  {"TUN", t.Tun},
                  {std::string(i18n::T("网关", "gateway")), {t.Gateway.Wanted, t.Gateway.Status, t.Gateway.Detail}}};
  for (const auto& p : parts) {
    // Parts nobody asked for stay silent, as do all three when the takeover as a whole is off.
    if (!p.e.Wanted || !t.On) continue;
    if (p.e.Status == "on" || p.e.Status == "checking" || p.e.Status == "off") continue;
    c.warn(p.label + ": " + entryCell(p.e.Status, p.e.Detail).text);
  }
  // Stands outside the loop, so it depends on neither On nor Wanted: the detail is shown whenever
  // TUN waits for authorization.
  if (t.Tun.Status == "install" && !t.Tun.Detail.empty()) c.warn("TUN: " + t.Tun.Detail);
}

// Writes what is known before the command fails: in JSON mode the answer with "ok" false,
// otherwise the warnings. The caller still has to return the Error it gets back.
Error failedOn(const Ctx& c, std::string_view answer, std::string_view reason, const takeover& t) {
  if (c.json) c.report(answer, false);
  else takeoverNotes(c, t);
  return Error(reason);
}

// The takeover as get_status gives it now; an empty one (nothing on, nothing wanted) when the
// state can't be read, so only a takeover read as failed makes a command fail.
takeover takeoverNow(Ctx& c) {
  auto r = c.get("get_status");
  if (!r) return takeover{};
  const Json* t = FindFold(*r, "takeover");
  return t ? takeover::From(*t) : takeover{};
}

}  // namespace

// The call can succeed while a part of the takeover fails, so when turning on, the state is
// checked before done prints a success.
Status runTakeover(Ctx& c, bool on) {
  auto r = c.call("set_takeover", Json{{"enabled", on}});
  if (!r) return std::unexpected(r.error());
  if (IsObject(*r)) {
    if (!on) {
      c.done(*r, i18n::T("已停止接管，系统代理已恢复", "Stopped taking over; the system proxy is back as it was"));
      return {};
    }
    takeover t = TakeoverOf(*r);
    if (std::string why = takeoverFailure(t); !why.empty()) return std::unexpected(failedOn(c, *r, why, t));
    c.done(*r, Sprintf(i18n::T("已开始接管，代理端口 %d", "Taking over; the proxy port is %d"), t.Port));
    if (!c.json) takeoverNotes(c, t);
    return {};
  }
  if (!on) {
    c.done(*r, i18n::T("本来就没有接管", "Not taking over already"));
    return {};
  }
  // The "already on" answer carries no takeover, so the state is fetched: a takeover that was on
  // before may still have a failed part.
  takeover t = takeoverNow(c);
  if (std::string why = takeoverFailure(t); !why.empty()) return std::unexpected(failedOn(c, *r, why, t));
  c.done(*r, i18n::T("已经在接管了", "Already taking over"));
  return {};
}

// With an argument it sets the mode and reports the argument itself, not the answer. Without one
// it prints the current mode bare, with no check mark, so a script can read it.
Status runMode(Ctx& c) {
  if (!c.args.empty()) {
    std::string mode = c.arg(0);
    auto r = c.call("set_mode", Json{{"mode", mode}});
    if (!r) return std::unexpected(r.error());
    c.done(DumpJson(Json{{"mode", mode}}, -1), Sprintf(i18n::T("代理模式：%s", "The proxy mode is %s"), modeName(mode)));
    return {};
  }
  auto r = c.get("get_status");
  if (!r) return std::unexpected(r.error());
  std::string mode = GetString(*r, "mode");
  if (c.json) c.printJSON(DumpJson(Json{{"mode", mode}}, -1));
  else c.println(clean(mode));
  return {};
}

Status runTun(Ctx& c) {
  // Anything but the exact word "on", a missing argument included, means off.
  bool on = c.arg(0) == "on";
  auto r = c.call("set_takeover", Json{{"tun", on}});
  if (!r) return std::unexpected(r.error());
  takeover t = IsObject(*r) ? TakeoverOf(*r) : takeover{};
  if (!IsObject(*r) && on) {
    t = takeoverNow(c);
  }
  if (on && failed(t.Tun)) return std::unexpected(failedOn(c, *r, i18n::T("没能打开 TUN", "Couldn't turn TUN on"), t));
  if (!IsObject(*r)) {
    c.done(*r, Sprintf(i18n::T("TUN 已经是%s", "TUN is %s already"), onOff(on)));
  } else if (on) {
    c.done(*r, i18n::T("TUN 已打开", "TUN is on"));
    if (!c.json) takeoverNotes(c, t);
  } else {
    c.done(*r, i18n::T("TUN 已关闭", "TUN is off"));
  }
  return {};
}

Status runGatewaySwitch(Ctx& c, bool on) {
  auto r = c.call("set_gateway", Json{{"enabled", on}});
  if (!r) return std::unexpected(r.error());
  auto j = ParseJson(*r);
  // Unlike the takeover commands, this one goes by the "changed" member and not by the answer's
  // shape. An answer that isn't an object counts as unchanged.
  bool changed = j && j->is_object() && GetBool(*j, "changed");
  takeover t = TakeoverOf(*r);
  // An unchanged switch to on may hide an earlier failure, so the current state is read. Switching
  // off needs no such look.
  if (!changed && on) {
    t = takeoverNow(c);
  }
  if (on && failed(entry{t.Gateway.Wanted, t.Gateway.Status, t.Gateway.Detail})) {
    return std::unexpected(failedOn(c, *r, i18n::T("没能打开网关模式", "Couldn't turn gateway mode on"), t));
  }
  if (!changed) {
    c.done(*r, Sprintf(i18n::T("网关模式已经是%s", "Gateway mode is %s already"), onOff(on)));
  } else if (on) {
    c.done(*r, i18n::T("网关模式已打开", "Gateway mode is on"));
    if (!c.json) takeoverNotes(c, t);
  } else {
    c.done(*r, i18n::T("网关模式已关闭", "Gateway mode is off"));
  }
  return {};
}

Status runDNSFlush(Ctx& c) {
  auto r = c.call("flush_dns");
  if (!r) return std::unexpected(r.error());
  c.done(*r, i18n::T("已清空 DNS 缓存", "Flushed the DNS cache"));
  return {};
}

Status runStop(Ctx& c) {
  auto r = c.call("stop");
  if (!r) return std::unexpected(r.error());
  c.done(*r, i18n::T("Zorel 正在退出", "Zorel is quitting"));
  return {};
}

Status runVersion(Ctx& c) {
  if (c.json) c.printJSON(DumpJson(Json{{"version", c.env.Version}}, -1));
  else c.println("zorel " + c.env.Version);
  return {};
}

Status runLocal(Ctx& c) {
  // The last command on the path gives its canonical Name, so an alias typed by the user still
  // finds its entry in Local.
  const std::string& name = c.path.back()->Name;
  auto it = c.env.Local.find(name);
  // An entry may exist but hold an empty function; calling that would throw, so it is treated like
  // a missing one.
  if (it == c.env.Local.end() || !it->second) return std::unexpected(Error(name + ": not available"));
  return it->second(c.args);
}

}  // namespace zorel::cli
