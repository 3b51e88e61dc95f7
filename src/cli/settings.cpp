// settings list|get|set, and the terminal confirmation that loosening the agent policy needs.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/client.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {

// Keeps each value as compact JSON text, so a string keeps its quotes ("rule") and a number has
// none (7890). sendSetting uses that first quote to tell the present type. A missing or misshapen
// member leaves its list empty.
settingsView settingsView::From(const Json& j) {
  settingsView v;
  if (const Json* s = FindFold(j, "settings"); s && s->is_object())
    for (auto it = s->begin(); it != s->end(); ++it) v.Settings.emplace_back(it.key(), DumpJson(it.value(), -1));
  if (const Json* e = FindFold(j, "editable"); e && e->is_array())
    for (const auto& k : *e)
      if (k.is_string()) v.Editable.push_back(k.get<std::string>());
  if (const Json* ch = FindFold(j, "choices"); ch && ch->is_object()) {
    for (auto it = ch->begin(); it != ch->end(); ++it) {
      std::vector<std::string> list;
      if (it.value().is_array())
        for (const auto& x : it.value())
          if (x.is_string()) list.push_back(x.get<std::string>());
      // A key whose choices are not an array is still entered, with an empty list; choices()
      // reports such a key as having none.
      v.Choices.emplace_back(it.key(), list);
    }
  }
  return v;
}

// Keys must match exactly, including case. The pointer leads into Settings, so it holds only while
// the view lives unchanged.
const std::string* settingsView::value(std::string_view key) const {
  for (const auto& [k, v] : Settings)
    if (k == key) return &v;
  return nullptr;
}

// Null stands for both an unknown key and an empty list, so a caller that gets a pointer has at
// least one value to show.
const std::vector<std::string>* settingsView::choices(std::string_view key) const {
  for (const auto& [k, v] : Choices)
    if (k == key) return v.empty() ? nullptr : &v;
  return nullptr;
}

// Turns stored JSON text into what a person would type: "allow" in quotes gives allow, 7890 stays
// 7890, and text that isn't JSON comes back as it is.
std::string plain(std::string_view raw) {
  auto j = ParseJson(raw);
  if (j && j->is_string()) return j->get<std::string>();
  return std::string(raw);
}

namespace {

// The first n code points of s.
std::string Runes(std::string_view s, size_t n) {
  // i is a byte offset that moves a whole code point at a time, so the cut never splits a UTF-8
  // sequence. A shorter text is returned whole.
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); k++) NextRune(s, i);
  return std::string(s.substr(0, i));
}

// The optional raw receives the reply text for JSON output. A reply that can't be parsed gives an
// empty view, in which each key then counts as unknown.
Result<settingsView> ReadSettings(Ctx& c, std::string* raw = nullptr) {
  auto r = c.call("get_settings");
  if (!r) return std::unexpected(r.error());
  if (raw) *raw = *r;
  auto j = ParseJson(*r);
  return settingsView::From(j ? *j : Json::object());
}

}  // namespace

Error noSetting(std::string_view key, const settingsView& v) {
  std::string msg = Sprintf(i18n::T("没有这项设置: %s", "No such setting: %s"), key);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.Settings) keys.push_back(k);
  std::string s = suggest(key, keys);
  if (!s.empty()) msg += Sprintf(i18n::T("。你是不是想用 %s？", ". Did you mean %s?"), s);
  return Error(msg);
}

Status runSettingsList(Ctx& c) {
  std::string raw;
  auto v = ReadSettings(c, &raw);
  if (!v) return std::unexpected(v.error());
  if (c.json) {
    c.printJSON(raw);
    return {};
  }
  // Sorts a copy by key; the view keeps the reply's order.
  auto entries = v->Settings;
  std::sort(entries.begin(), entries.end());
  std::vector<std::vector<cell>> rows;
  for (const auto& [key, value] : entries) {
    std::string shown = clean(plain(value));
    // The limit is measured in columns but the cut counts code points: a value of 70 ASCII letters
    // becomes its first 57 and an ellipsis.
    if (dispWidth(shown) > 60) shown = Runes(shown, 57) + "…";
    const auto* ch = v->choices(key);
    rows.push_back({{key, ""}, {shown, ""}, {ch ? Join(*ch, " | ") : "", "90"}});
  }
  c.table({std::string(i18n::T("设置", "Setting")), std::string(i18n::T("值", "Value")), std::string(i18n::T("可选值", "Choices"))}, rows);
  return {};
}

Status runSettingsGet(Ctx& c) {
  auto v = ReadSettings(c);
  if (!v) return std::unexpected(v.error());
  std::string key = c.arg(0);
  const std::string* value = v->value(key);
  if (!value) return std::unexpected(noSetting(key, *v));
  if (c.json) {
    auto j = ParseJson(*value);
    Json obj = Json::object();
    // Puts the parsed value in the object so that numbers and booleans keep their type; text that
    // doesn't parse goes in as a string.
    obj[key] = j ? *j : Json(*value);
    c.printJSON(DumpJson(obj, -1));
  } else {
    c.println(clean(plain(*value)));
  }
  return {};
}

// The typed text may mean a JSON value or a plain string, so up to two forms are tried. The
// present value decides which comes first: typing 8080 over 7890 tries the number and then "8080",
// while over "7890" the string goes first. Text that isn't JSON, such as abc, has only the string
// form.
Result<std::string> sendSetting(Ctx& c, std::string_view key, std::string_view text, std::string_view present,
                                bool confirmed) {
  std::string quoted = DumpJson(Json(std::string(text)), -1);
  std::vector<std::string> candidates;
  if (!ParseJson(text)) {
    candidates = {quoted};
  } else if (!present.empty() && present.front() == '"' && (text.empty() || text.front() != '"')) {
    candidates = {quoted, std::string(text)};
  } else {
    candidates = {std::string(text), quoted};
  }
  Result<std::string> last = std::unexpected(Error("no value"));
  for (const auto& cand : candidates) {
    Json changes = Json::object();
    // Raw text becomes a candidate only after ParseJson accepted it, and the other form comes from
    // DumpJson, hence the direct dereference.
    changes[std::string(key)] = *ParseJson(cand);
    Json args = Json::object();
    args["changes"] = changes;
    if (confirmed) args["confirmed"] = true;
    last = c.call("update_settings", args);
    // Only an error that starts with "bad value" leads to the next form. Any other failure would
    // not be cured by new quoting and is returned at once.
    if (last || !last.error().message().starts_with("bad value")) return last;
  }
  return last;
}

Status runSettingsSet(Ctx& c) {
  std::string key = c.arg(0), text = c.arg(1);
  // Checked before the instance is asked anything, so a key with its own command is turned away as
  // a usage error even when no instance runs.
  if (std::string own = ownCommandOf(key); !own.empty()) {
    return std::unexpected(c.usage(Sprintf(i18n::T("%s 有自己的命令：%s", "%s has a command of its own: %s"), key, own)));
  }
  auto v = ReadSettings(c);
  if (!v) return std::unexpected(v.error());
  const std::string* presentPtr = v->value(key);
  if (!presentPtr) return std::unexpected(noSetting(key, *v));
  std::string present = *presentPtr;
  bool confirmed = false;
  if (key == "mcpPolicy") {
    // Both sides lose their JSON quotes first, so the stored "allow" and a typed allow have the
    // same rank.
    std::string cur = plain(present), next = plain(text);
    int rc = policyRank(cur), rn = policyRank(next);
    // The question is asked only when both ranks are known (not negative), the new one is higher,
    // and no agent is detected. In other cases the change is sent without the confirmed mark.
    if (rc >= 0 && rn >= 0 && rc < rn && detectAgent(c.env.Getenv).empty()) {
      if (auto st = confirmPolicy(c, cur, next); !st) return st;
      confirmed = true;
    }
  }
  auto answer = sendSetting(c, key, text, present, confirmed);
  if (!answer) {
    // A key with a fixed set of values names them beside whatever went wrong.
    if (const auto* ch = v->choices(key))
      return std::unexpected(Errorf("%w (%s: %s)", answer.error(), i18n::T("可选值", "Choices"), Join(*ch, ", ")));
    return std::unexpected(answer.error());
  }
  // An object reply lists what changed; any other reply is reported as the setting having that
  // value already.
  if (!answer->empty() && answer->front() == '{') {
    auto j = ParseJson(*answer);
    std::vector<std::string> changed;
    if (j)
      if (const Json* ch = FindFold(*j, "changed"); ch && ch->is_array())
        for (const auto& x : *ch)
          if (x.is_string()) changed.push_back(x.get<std::string>());
    c.done(*answer, Join(changed, "; "));
  } else {
    c.done(*answer, Sprintf(i18n::T("%s 已经是 %s", "%s is %s already"), key, text));
  }
  return {};
}

// ---- the policy confirmation ----

std::string policyMeans(std::string_view policy) {
  // Any policy other than "allow" gets the second text.
  if (policy == "allow") {
    return std::string(i18n::T("agent（Claude Code、Codex、Cursor 等）修改 Zorel 将不再询问你",
                               "Agents (Claude Code, Codex, Cursor…) will change Zorel without asking you"));
  }
  return std::string(i18n::T("agent 可以请求修改 Zorel：应用每次先问你，daemon 会拒绝",
                             "Agents may ask to change zorel: the app asks you each time, and a daemon refuses"));
}

// The kind "noterminal" is the link to IsNoTerminal, through which confirmPolicy picks its longer
// advice; both must use the same word.
Error errNoTerminal() { return Error("no terminal", 0, "noterminal"); }
bool IsNoTerminal(const Error& e) { return e.kind() == "noterminal"; }

// Prompts on stderr, which keeps stdout free for output, and waits up to 60 seconds. A blocking
// read has no time limit of its own, so it runs in a separate thread. A timeout gives an empty
// line, which confirmPolicy takes as a refusal.
Result<std::string> askLine(std::string_view prompt) {
  if (!atTerminal(0) || !IsTerminal(2)) return std::unexpected(errNoTerminal());
  FdWriter(2).Write(prompt);
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    bool ready = false;
    std::string line;
  };
  // Owned jointly with the reader: after a timeout the detached thread may still sit in read and
  // write here once askLine has returned.
  auto sh = std::make_shared<Shared>();
  std::thread([sh] {
    std::string line;
    char ch;
    // Reads single bytes so that nothing after the newline is taken from the input. End of input,
    // an error or 4096 bytes also end the line, and what was read so far counts.
    while (line.size() < 4096) {
      ssize_t n = ::read(0, &ch, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      line += ch;
      if (ch == '\n') break;
    }
    std::lock_guard lock(sh->mu);
    sh->line = line;
    sh->ready = true;
    sh->cv.notify_all();
  }).detach();
  std::unique_lock lock(sh->mu);
  // The predicate covers a line that arrived before the wait began, as well as wakeups without
  // cause.
  if (!sh->cv.wait_for(lock, std::chrono::seconds(60), [&] { return sh->ready; })) {
    FdWriter(2).Write("\n");
    return std::string();
  }
  return sh->line;
}

Status confirmPolicy(Ctx& c, std::string_view current, std::string_view next) {
  // The environment can supply its own way to ask; askLine is used when it has none.
  auto ask = c.env.Ask ? c.env.Ask : askLine;
  std::string prompt = Sprintf(i18n::T("mcpPolicy：%s → %s。%s。\n只有你能允许：如果这条命令是 agent 运行的，直接回车取消。\n输入 %s 确认：",
                                       "mcpPolicy: %s → %s. %s.\nOnly you can allow this: if an agent ran this command, press Enter to cancel.\nType %s to confirm: "),
                               current, next, policyMeans(next), next);
  auto answer = ask(prompt);
  if (!answer) {
    if (IsNoTerminal(answer.error())) {
      return std::unexpected(Error(Sprintf(
          i18n::T("只有用户能放宽 agent 的权限（mcpPolicy %s → %s），而且要在终端里确认：在用户自己的终端里执行 `zorel settings set mcpPolicy %s`（Docker 用 `docker exec -it`，SSH 用 `ssh -t`），或用 `zorel tui`，或在应用的 设置 > MCP 里修改。",
                  "Only the user can let agents do more (mcpPolicy %s → %s), and confirms it at a terminal: `zorel settings set mcpPolicy %s` in a terminal of their own (`docker exec -it` in Docker, `ssh -t` over SSH), `zorel tui`, or Settings > MCP in the app."),
          current, next, next)));
    }
    return std::unexpected(answer.error());
  }
  // The new policy's name must be typed in full. Case and surrounding blanks don't matter, so
  // "Allow" with its newline confirms allow, while a bare Enter cancels.
  if (EqualFold(TrimSpace(*answer), next)) return {};
  return std::unexpected(Error(Sprintf(i18n::T("已取消：mcpPolicy 仍是 %s", "Cancelled: mcpPolicy stays %s"), current)));
}

}  // namespace zorel::cli
