/*
 * Checks and applies the settings changes an agent or the command line asks for. A request passes
 * through a chain of checks on a copy of the stored settings: which keys may change, whether the
 * values decode, whether an empty value is acceptable and whether a hidden secret was sent back.
 * What comes out is the patch itself, not the patched settings; the gate gets an edit that decodes
 * it again over the settings it is given. The reading run lists the same editable keys that the
 * checks accept.
 */
#include "mcp/settings_patch.h"

#include <algorithm>

#include "base/format.h"
#include "i18n/i18n.h"
#include "mcp/agent_server.h"
#include "mcp/args.h"

namespace zorel::mcp {

namespace {

size_t CountMasks(const std::string& s) {
  size_t n = 0;
  for (size_t p = s.find(kMask); p != std::string::npos; p = s.find(kMask, p + kMask.size())) n++;
  return n;
}

}  // namespace

// Each key maps to the reason that the refusal shows in brackets. The same table keeps these keys
// out of the editable list, so an entry here both hides and refuses a setting.
const std::map<std::string, std::string>& refusedKeys() {
  static const std::map<std::string, std::string> m = {
      {"mcpPolicy", "only the user sets it, in Settings > MCP"},
      {"rules", "use add_rule and remove_rule"},
      {"mode", "use set_mode"},
      {"systemProxy", "use set_takeover"},
      {"tun", "use set_takeover"},
      {"paused", "use set_takeover"},
      {"importedRouting", "use set_routing_source"},
  };
  return m;
}

std::vector<std::string> editable(const settings::Settings& s) {
  std::vector<std::string> keys;
  Json m = settingsMap(s);
  for (auto it = m.begin(); it != m.end(); ++it)
    if (!refusedKeys().contains(it.key())) keys.push_back(it.key());
  // settingsPatch looks keys up with a binary search, which needs this order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Offered to the reader as a guide; the checks on a change don't consult it. It also covers mode
// and mcpPolicy, which the editable list leaves out.
std::map<std::string, std::vector<std::string>> settingChoices() {
  return {
      {"ipv6", {"off", "auto", "on"}},
      {"language", {"zh", "zh-Hant", "en", "ja"}},
      {"appearance", {"system", "light", "dark"}},
      {"borders", {"straight", "twisted"}},
      {"skin", settings::SkinIDs()},
      {"logLevel", {"debug", "info", "warning", "error", "silent"}},
      {"mode", {"rule", "global", "direct"}},
      {"mcpPolicy", {"ask", "allow", "deny"}},
      {"dnsMode", {"fake-ip", "redir-host"}},
      {"tunStack", {"mixed", "system", "gvisor", "mips"}},
      {"findProcess", {"always", "strict", "off"}},
      {"fingerprint", {"", "chrome", "firefox", "safari", "ios", "android", "edge", "random"}},
  };
}

Status policyChange(const std::string& current, const Json& value, bool confirmed) {
  // Not a policy name at all: left to the decoding step that follows in settingsPatch.
  if (!value.is_string()) return Ok();
  std::string next = value.get<std::string>();
  int from = settings::PolicyRank(current), to = settings::PolicyRank(next);
  // Only a step to a higher rank needs confirming; the same or a stricter policy passes. A
  // negative rank, for a name that isn't known, isn't judged here.
  if (from >= 0 && to >= 0 && to > from && !confirmed) {
    return Fail(Sprintf(
        i18n::T("只有用户能放宽 agent 的权限（mcpPolicy %s → %s），而且要在终端里确认：在用户自己的终端里执行 `zorel settings set "
                "mcpPolicy %s`（Docker 用 `docker exec -it`，SSH 用 `ssh -t`），或用 `zorel tui`，或在应用的 设置 > MCP 里修改。",
                "Only the user can let agents do more (mcpPolicy %s → %s), and confirms it at a terminal: `zorel settings "
                "set mcpPolicy %s` in a terminal of their own (`docker exec -it` in Docker, `ssh -t` over SSH), `zorel "
                "tui`, or Settings > MCP in the app."),
        current, next, next));
  }
  return Ok();
}

// An empty text or a zero port reads, from a file, as a member left out and takes the
// default; given as a change it is a value of its own, refused by the key's own check (else
// `mixedPort 0` would quietly become the default port, or nothing at all).
Status emptyValue(const std::string& key, const Json& value, const settings::Settings& patched) {
  bool empty = value.is_null() || (value.is_string() && value.get<std::string>().empty()) ||
               (value.is_number() && value.get<double>() == 0);
  if (!empty) return Ok();
  // Decoding has already put the default in place of the empty value, so it is put back by hand on
  // a copy. With `mixedPort 0`, patched holds the default port while raw holds 0, and it is raw
  // that gets validated.
  settings::Settings raw = patched;
  if (key == "language") raw.Language.clear();
  else if (key == "accent") raw.Accent.clear();
  else if (key == "appearance") raw.Appearance.clear();
  else if (key == "logLevel") raw.LogLevel.clear();
  else if (key == "testUrl") raw.TestURL.clear();
  else if (key == "mixedPort") raw.MixedPort = 0;
  else return Ok();
  return raw.Validate();
}

zorel::Result<Json> settingsPatch(const std::map<std::string, Json>& changes, bool local, bool confirmed,
                                  const settings::Settings& stored) {
  if (changes.empty()) return Fail("no changes given");
  std::vector<std::string> keys = editable(stored);
  for (const auto& [key, value] : changes) {
    // Only a local session may touch the policy; for others the key falls through to the refusal
    // table below.
    if (key == "mcpPolicy" && local) {
      // An unset policy counts as "ask", so that loosening it still needs the confirmation.
      std::string current = stored.MCPPolicy.empty() ? "ask" : stored.MCPPolicy;
      if (auto st = policyChange(current, value, confirmed); !st) return Fail(st.error());
      // Without this the refusal table, which also holds mcpPolicy, would turn the key away.
      continue;
    }
    if (auto it = refusedKeys().find(key); it != refusedKeys().end())
      return Fail(Sprintf("%s can't be changed here (%s)", key, it->second));
    if (!std::binary_search(keys.begin(), keys.end(), key))
      return Fail(Sprintf("unknown setting %q; get_settings lists them", key));
  }
  Json patch = Json::object();
  for (const auto& [key, value] : changes) patch[key] = value;
  // A trial run on a copy: stored stays as it was whatever the later checks find.
  settings::Settings patched = stored;
  if (auto st = settings::DecodeOver(patch, patched); !st) return Fail(Errorf("bad value: %w", st.error()));
  for (const auto& [key, value] : changes)
    if (auto st = emptyValue(key, value, patched); !st) return Fail(st.error());
  for (const auto& [key, value] : changes) {
    // More masks than before means a hidden value was sent back as if it were real. The counts are
    // compared, rather than any mask refused, so a stored value that already contains one doesn't
    // block other edits to its key.
    if (CountMasks(secretRaw(key, patched)) > CountMasks(secretRaw(key, stored)))
      return Fail(Sprintf("%s: give the real value, not the hidden one, or leave it out to keep what is saved", key));
  }
  return patch;
}

SettingsAccess<settings::Settings> settingsAccess(
    std::function<settings::Settings()> get,
    std::function<Status(const std::function<Status(settings::Settings&)>&)> update, RouteTitle title) {
  SettingsAccess<settings::Settings> a;
  a.get = std::move(get);
  a.validate = [](const settings::Settings& s) { return s.Validate(); };
  a.diff = [title = std::move(title)](const settings::Settings& o, const settings::Settings& n) {
    return settingsDiff(o, n, title);
  };
  a.update = std::move(update);
  return a;
}

std::map<std::string, Tool::RunFn> settingsRuns(Gate& gate, const SettingsAccess<settings::Settings>& access) {
  std::map<std::string, Tool::RunFn> runs;
  runs["get_settings"] = [access](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    settings::Settings s = access.get();
    Json choices = Json::object();
    for (const auto& [k, v] : settingChoices()) choices[k] = v;
    Json out = Json::object();
    out["choices"] = std::move(choices);
    out["editable"] = editable(s);
    out["settings"] = settingsMap(s);
    return ToolValue(out);
  };
  runs["update_settings"] = [&gate, access](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
    std::map<std::string, Json> changes;
    bool confirmed = false;
    if (auto st = Args(args).Field("changes", &changes).Field("confirmed", &confirmed).Decode(); !st)
      return Fail(st.error());
    auto patch = settingsPatch(changes, sess.Flag("local"), confirmed, access.get());
    if (!patch) return Fail(patch.error());
    // The patch is copied into the edit and decoded over the settings passed in, so keys that
    // aren't in the patch keep the values they have there.
    std::function<Status(settings::Settings&)> edit = [p = *patch](settings::Settings& s) -> Status {
      if (auto st = settings::DecodeOver(p, s); !st) return Fail(Errorf("bad value: %w", st.error()));
      return Ok();
    };
    auto lines = gate.changeSettings<settings::Settings>(ctx, &sess, "修改设置", "Change settings", edit, access);
    if (!lines) return Fail(lines.error());
    // An empty list of lines is a success with nothing to report, answered in plain text instead
    // of an object.
    if (lines->empty()) return ToolValue(std::string("Nothing to change: the settings have these values already."));
    Json out = Json::object();
    out["changed"] = *lines;
    return ToolValue(out);
  };
  return runs;
}

std::vector<Tool> settingsTools(Gate& gate, const SettingsAccess<settings::Settings>& access) {
  std::vector<Tool> tools;
  auto runs = settingsRuns(gate, access);
  for (const char* name : {"get_settings", "update_settings"}) {
    // The definition comes from agentTool and the run from the map, so a name in this list must
    // exist in both: the result is dereferenced unchecked, and a name absent from the map would
    // give an empty run.
    Tool t = *agentTool(name, {});
    t.Run = runs[name];
    tools.push_back(std::move(t));
  }
  return tools;
}

}  // namespace zorel::mcp
