/*
 * Holds the section table, the search over the settings rows, and the per-UI state that the
 * settings views read and change. The table is built once, in the order Groups gives, and lookups
 * return pointers into it. A query becomes lower-case words, which are tested as substrings of
 * texts lowered the same way. A jump leaves a highlight in the state before it switches section,
 * and State::lighting hands that highlight out at most once.
 */
#include "ui/desktop/settings/model.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "base/utf8.h"
#include "devnet/tailnet.h"
#include "i18n/i18n.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

// Looked up at each call, so the table, which is built once, does not fix the language.
std::string Section::name() const { return std::string(i18n::T(zh, en)); }

namespace {

std::vector<Section> Table() {
  std::vector<Section> entries = {
      {"general", "通用", "General"},     {"look", "外观", "Appearance"},
      {"inbound", "入站", "Inbound"},     {"core", "内核", "Core"},
      {"dns", "DNS", "DNS"},              {"sniffer", "嗅探", "Sniffing"},
      {"tun", "TUN", "TUN"},              {"devnet", "开发者网络", "Developer networks"},
      {"geo", "GeoData", "GeoData"},      {"controller", "外部控制", "Controller"},
      {"mcp", "MCP", "MCP"},              {"nearby", "附近的 Zorel", "Nearby"},
      {"backup", "备份与恢复", "Backup & restore"}, {"about", "关于", "About"},
  };
  // The built-in tailnet's section exists only in builds with its switch; its group places it
  // right after Developer networks.
  if (devnet::TailnetBuilt()) entries.push_back({"tailnet", "Tailscale", "Tailscale"});
  // Groups decides the order, not the list above. An id the table lacks, such as "phone" before
  // PutFirst adds it, is passed over. Erasing an entry once it is placed keeps it from appearing
  // twice, and sections that no group names go to the end.
  std::vector<Section> out;
  for (const Group& g : Groups())
    for (const std::string& id : g.ids) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const Section& s) { return s.id == id; });
      if (it == entries.end()) continue;
      out.push_back(*it);
      entries.erase(it);
    }
  for (Section& s : entries) out.push_back(std::move(s));
  return out;
}

std::string LowerInModel(std::string s) {
  // Every letter with a case, not only A to Z: "Élodie" and "ÉLODIE" search alike.
  return LowerCase(s);
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    // A search word never holds white space, so this line break keeps a word from matching across
    // the end of one text and the start of the next.
    if (i) out += '\n';
    out += texts[i];
  }
  return out;
}

}  // namespace

const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {"常用", "Common", {"phone", "general", "look", "tun", "inbound", "dns"}},
      {"设备与数据", "Devices & data", {"nearby", "devnet", "tailnet", "backup"}},
      {"高级", "Advanced", {"core", "sniffer", "geo", "controller", "mcp"}},
      {"", "", {"about"}},
  };
  return groups;
}

namespace {
std::vector<Section>& TableRef() {
  static std::vector<Section> table = Table();
  return table;
}
}  // namespace

const std::vector<Section>& Sections() { return TableRef(); }

// Only the head is compared, so repeating the call with the same section changes nothing. The
// insert moves the table's elements, so pointers taken earlier from SectionByID or GroupSections
// must not be used after it.
void PutFirst(const Section& s) {
  auto& t = TableRef();
  if (!t.empty() && t.front().id == s.id) return;
  t.insert(t.begin(), s);
}

const Section* SectionByID(const std::string& id) {
  for (const Section& s : Sections())
    if (s.id == id) return &s;
  return nullptr;
}

std::vector<const Section*> GroupSections(const Group& g) {
  std::vector<const Section*> out;
  for (const std::string& id : g.ids)
    if (const Section* s = SectionByID(id)) out.push_back(s);
  return out;
}

std::string CoreStateWord(const std::string& state) {
  if (state == "running") return std::string(i18n::T("运行中", "Running"));
  if (state == "starting") return std::string(i18n::T("正在启动", "Starting"));
  if (state == "stopped") return std::string(i18n::T("未运行", "Stopped"));
  if (state == "error") return std::string(i18n::T("出错", "Error"));
  return "";
}

std::vector<std::string> SearchWords(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  const std::string lower = LowerInModel(text);
  for (size_t i = 0; i < lower.size();) {
    const size_t at = i;
    if (IsSpaceRune(NextRune(lower, i))) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has no promised content, so it is emptied before the next word.
      cur.clear();
    } else {
      cur.append(lower, at, i - at);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// "  LAN   Port " gives "lan port", so queries that differ only in case or spacing share a key.
std::string SearchKey(const std::string& query) {
  std::string out;
  for (const std::string& w : SearchWords(query)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string SearchText(const std::string& secName, const std::vector<std::string>& texts) {
  return LowerInModel(secName + "\n" + Joined(texts));
}

// The words may stand in any order but must already be in lower case, as SearchWords gives them.
// An empty list matches every text, which is why FindRows returns early for one.
bool HasWords(const std::vector<std::string>& words, const std::string& text) {
  for (const std::string& w : words)
    if (text.find(w) == std::string::npos) return false;
  return true;
}

bool RowMatches(const std::vector<std::string>& words, const std::string& secName,
                const std::vector<std::string>& texts) {
  return HasWords(words, SearchText(secName, texts));
}

std::vector<SearchHit> FindRows(const std::vector<SearchEntry>& index, const std::vector<std::string>& words) {
  std::vector<SearchHit> out;
  if (words.empty()) return out;
  for (const SearchEntry& e : index) {
    bool hit = e.live ? HasWords(words, SearchText(e.secName, {e.title, kit::Untracked([&] { return e.live(); })}))
                      : HasWords(words, e.text);
    if (!hit || (!e.sub && e.show && !e.show())) continue;
    // Only the last hit is compared, so the rows of a section must stand together in the index;
    // otherwise the section could be listed twice.
    if (out.empty() || out.back().sec != e.sec) out.push_back({e.sec, {}});
    out.back().rows.push_back(e.row);
  }
  return out;
}

bool Lights(const Light& l, const std::string& secName, const std::vector<std::string>& texts) {
  if (!l.title.empty()) return !texts.empty() && texts[0] == l.title;
  if (l.words.empty()) return false;
  std::string own = LowerInModel(Joined(texts));
  std::string sec = LowerInModel(secName);
  // At least one word must be in the row's own texts. "dns port" lights the row "Port" in the
  // section DNS, but "dns" alone does not, or the section's name would light each of its rows.
  bool any = false;
  for (const std::string& w : l.words) {
    bool inOwn = own.find(w) != std::string::npos;
    if (!inOwn && sec.find(w) == std::string::npos) return false;
    any = any || inOwn;
  }
  return any;
}

std::vector<std::string> TidyList(const std::vector<std::string>& items) {
  auto trim = [](const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
  };
  std::vector<std::string> out;
  for (const std::string& raw : items) {
    std::string t = trim(raw);
    if (t.empty()) continue;
    // Only the first "=" splits: "a = b = c" becomes "a=b = c". "a =" stays as typed, since its
    // right side is empty.
    size_t eq = t.find('=');
    if (eq != std::string::npos) {
      std::string k = trim(t.substr(0, eq)), v = trim(t.substr(eq + 1));
      if (!k.empty() && !v.empty()) t = k + "=" + v;
    }
    out.push_back(std::move(t));
  }
  return out;
}

const Section& State::current() {
  std::string id = section.Get();
  if (const Section* s = SectionByID(id)) return *s;
  // Table puts in fixed entries, so there is always a first section to fall back on.
  return Sections().front();
}

bool State::searching() { return !SearchKey(query.Get()).empty(); }

std::optional<Light> State::lighting(const std::string& id, std::chrono::steady_clock::time_point now) {
  // Moving out of an optional leaves it holding a moved-from value, so the reset is what clears
  // it, even when the highlight is stale or meant for another section.
  std::optional<Light> l = std::move(lit);
  lit.reset();
  if (!l || l->sec != id || now - l->at > kLightFresh) return std::nullopt;
  return l;
}

void State::jump(const std::string& id, const std::string& title, std::chrono::steady_clock::time_point now) {
  // The words are read before the query is emptied, and the highlight is set before either signal
  // changes, so a build they set off can find it.
  lit = Light{id, SearchWords(kit::Untracked([&] { return query.Get(); })), title, now, true};
  section.Set(id);
  query.Set("");
}

void State::choose(const std::string& id, std::chrono::steady_clock::time_point now) {
  bool search = kit::Untracked([&] { return searching(); });
  if (search) {
    jump(id, "", now);
    return;
  }
  // Outside a search, choosing the section already shown does nothing; a real change also drops a
  // highlight left by an earlier jump.
  if (kit::Untracked([&] { return section.Get(); }) == id) return;
  section.Set(id);
  lit.reset();
}

void State::toast(const std::string& text) {
  // Read untracked, so that a caller inside an effect does not come to depend on the list it is
  // changing.
  std::vector<std::string> q = kit::Untracked([&] { return toasts.Get(); });
  q.push_back(text);
  toasts.Set(std::move(q));
}

// The keys are a set, not a count: one call with off ends the busy state however often it was set
// on.
void State::setBusy(const std::string& key, bool on) {
  std::set<std::string> b = kit::Untracked([&] { return busy.Get(); });
  if (on) b.insert(key);
  else b.erase(key);
  busy.Set(std::move(b));
}

State& StateOf(UI& ui) {
  // One per UI, dropped with nothing: a UI lives for the process, and the few headless UIs of
  // renders leave a small record each.
  // A new UI made where an ended one lay starts with a state of its own.
  struct Slot {
    std::weak_ptr<const UI> owner;
    std::unique_ptr<State> state;
  };
  static std::map<const UI*, Slot> states;
  auto& s = states[&ui];
  std::weak_ptr<const UI> self = ui.weak_from_this();
  // Neither pointer ordered before the other means that both share one control block, a test that
  // still works once the old UI is gone. Comparing addresses would not do, since a new UI can lie
  // where the old one was.
  bool same = !s.owner.owner_before(self) && !self.owner_before(s.owner);
  if (!s.state || !same) {
    s.state = std::make_unique<State>();
    s.owner = self;
  }
  return *s.state;
}

void SetOpt(UI& ui, const std::string& key, std::function<void(settings::Settings&)> change,
            std::function<void()> then) {
  // Held weakly, so that a refusal arriving after the UI has gone is dropped and this callback
  // does not keep the UI alive.
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.changeSetting(key, std::move(change), std::move(then), [self](const std::string& err) {
    auto u = self.lock();
    if (!u) return;
    // The TV program has no settings window to show the settings' toasts: a refusal there is
    // one of the window's own.
    if (u->shell == "tv") u->toasts.Update([&](std::vector<std::string>& t) { t.push_back(err); });
    else StateOf(*u).toast(err);
  });
}

// The two fixed modes are answered first, because the network's state does not change their text.
// With any other mode, a reason not listed below, an empty one included, gets the last line, which
// states the rule instead of a cause.
std::string IPv6Note(const std::string& mode, bool usable, const std::string& iface, const std::string& reason) {
  if (mode == "off") return std::string(i18n::T("只用 IPv4", "IPv4 only"));
  if (mode == "on")
    return std::string(i18n::T("总是解析和连接 IPv6 地址，当前网络没有 IPv6 时可能连不上",
                   "Always resolve and connect to IPv6 addresses. Sites may fail on a network without IPv6"));
  if (usable) return Sprintf(i18n::T("现在已启用：%s 上的 IPv6 可用", "On now: IPv6 works on %s"), iface);
  if (reason == "no-address")
    return std::string(i18n::T("现在已停用：当前网络没有公网 IPv6 地址", "Off now: this network has no public IPv6 address"));
  if (reason == "unreachable")
    return std::string(i18n::T("现在已停用：当前网络的 IPv6 连不通", "Off now: IPv6 doesn't reach the internet on this network"));
  return std::string(i18n::T("只在当前网络真正有 IPv6 时启用", "On only while the current network really has IPv6"));
}

}  // namespace zorel::ui::setwin
