/*
 * Builds the HTML settings page a phone opens and acts on the forms it posts back. body() joins
 * one collapsible section per topic; each form carries a hidden "do" field, and submit() uses it
 * to pick a handler, which answers with a message and a flag that is true on failure. Settings,
 * providers, routes and rules are reached through the callbacks in host_, which panelHostOf() ties
 * to the App. config_, guarded by mu_, carries a two-step rule set import from one request to the
 * next. phoneFieldSections() drives both core(), which draws the option forms, and saveCore(),
 * which reads them, so keys, kinds and section order stay in step.
 */
#include "tvrecv/panel.h"

#include <algorithm>
#include <climits>
#include <set>

#include "app/app.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "app/rulesets.h"
#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "tvrecv/html.h"
#include "provider/url.h"
#include "routes/services.h"

namespace zorel::tvrecv {

using i18n::T;

namespace {

// Escapes text before it is put into markup. The builders below escape names, labels and values
// themselves, so callers pass those in plain; passing an escaped value would escape it twice.
std::string E(std::string_view s) { return HtmlEscape(s); }

std::string S(std::string_view v) { return std::string(v); }

// First posted value of a field. A missing field and an empty one both give "", so handlers can't
// tell them apart; an unticked checkbox relies on this.
std::string Val(const FormValues& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() || it->second.empty() ? std::string() : it->second.front();
}

std::string Trim(const std::string& s) { return std::string(TrimAsciiSpace(s)); }

std::string Hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + E(name) + "\" value=\"" + E(value) + "\">";
}

// The form has no action attribute, so the browser posts it back to the page's own address. "do"
// selects the branch in submit(); "at" holds the id of the section the form sits in, the same ids
// the section builders compare with their own argument to decide which one starts open. The
// controls are pasted as they are and must already be escaped markup, while the button text is
// plain.
std::string FormOf(const std::string& action, const std::string& at, const std::string& controls,
                   const std::string& button) {
  return "<form method=\"post\">" + Hidden("do", action) + Hidden("at", at) + controls + "<button type=\"submit\">" +
         E(button) + "</button></form>";
}

// A browser sends nothing for an unticked box and "1" for a ticked one, which is what saveCore()
// tests for.
std::string Check(const std::string& name, const std::string& text, bool on, const std::string& small) {
  std::string out = "<label class=\"check\"><input type=\"checkbox\" name=\"" + E(name) + "\" value=\"1\"" +
                    (on ? " checked" : "") + "> " + E(text) + "</label>";
  if (!small.empty()) out += "<small>" + E(small) + "</small>";
  return out;
}

// Stored when the phone clears the accent field, and shown as an empty field by accent(), so the
// default round-trips as "empty".
const char* kDefaultAccent = "#DDFB4C";

// The answer to a form that submit() can't place, to one whose host callback is missing, and to a
// core form with a bad section index. The true marks it as a failure.
std::pair<std::string, bool> Unknown() { return {S(T("不认识这个表单，请刷新页面", "That form isn't known. Reload the page.")), true}; }

// The URL options the device fetches from: http or https, away from the device itself.
bool FetchURL(const std::string& v) {
  auto u = provider::ParseURL(v);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return false;
  return fetchableHost(u->Hostname());
}

}  // namespace

// ---- controls ----

std::string phSection(const std::string& id, const std::string& title, const std::string& content,
                      const std::string& sub, bool open) {
  // id, title and sub are escaped here, but content is ready-made markup from the form builders
  // and goes in untouched.
  std::string out = "<details id=\"" + E(id) + "\"" + (open ? " open" : "") + "><summary>" + E(title) + "</summary>";
  if (!sub.empty()) out += "<p class=\"sub\">" + E(sub) + "</p>";
  return out + content + "</details>";
}

std::string phField(const std::string& key, const std::string& label, const std::string& value,
                    const std::string& placeholder, const std::string& type, const std::string& small) {
  std::string out = "<label for=\"" + E(key) + "\">" + E(label) + "</label><input id=\"" + E(key) + "\" name=\"" +
                    E(key) + "\" type=\"" + E(type.empty() ? "text" : type) + "\" value=\"" + E(value) + "\"";
  // An empty placeholder or small text leaves its markup out altogether, so callers pass "" for
  // none.
  if (!placeholder.empty()) out += " placeholder=\"" + E(placeholder) + "\"";
  out += " autocapitalize=\"off\" autocomplete=\"off\" spellcheck=\"false\">";
  if (!small.empty()) out += "<small>" + E(small) + "</small>";
  return out;
}

std::string phArea(const std::string& key, const std::string& label, const std::string& value,
                   const std::string& placeholder, int rows, const std::string& small) {
  std::string out = "<label for=\"" + E(key) + "\">" + E(label) + "</label><textarea id=\"" + E(key) + "\" name=\"" +
                    E(key) + "\" rows=\"" + std::to_string(rows) + "\"";
  if (!placeholder.empty()) out += " placeholder=\"" + E(placeholder) + "\"";
  // A textarea has no value attribute: its text sits between the tags, and escaping keeps a typed
  // "</textarea>" from ending the control early.
  out += " autocapitalize=\"off\" autocomplete=\"off\" spellcheck=\"false\">" + E(value) + "</textarea>";
  if (!small.empty()) out += "<small>" + E(small) + "</small>";
  return out;
}

// The choice equal to current is marked selected. Since "" can be a real choice ("None",
// "Detect"), a caller that wants nothing marked passes "\x01", which matches no choice. extra is
// appended raw after the choices, so it must already be escaped option markup, as serviceOptions()
// returns.
std::string phSelect(const std::string& key, const std::string& label,
                     const std::vector<std::pair<std::string, std::string>>& choices, const std::string& current,
                     const std::string& extra) {
  std::string out = "<label for=\"" + E(key) + "\">" + E(label) + "</label><select id=\"" + E(key) + "\" name=\"" +
                    E(key) + "\">";
  for (const auto& [v, l] : choices)
    out += "<option value=\"" + E(v) + "\"" + (v == current ? " selected" : "") + ">" + E(l) + "</option>";
  return out + extra + "</select>";
}

// ---- the core options ----

std::string phoneField::shown(const Json* v) const {
  // The text form of a setting, used twice: core() puts it in the control and saveCore() compares
  // the posted text with it to see what changed. Both sides must use this same form, or untouched
  // fields would be saved as changes. Missing, null and wrongly typed int, bool or list values
  // give "".
  if (!v || v->is_null()) return "";
  // A fractional number is cut toward zero for display, so 1.5 shows as "1". As long as the phone
  // posts "1" back, the field counts as unchanged and the stored 1.5 stays.
  if (kind == "int") return v->is_number() ? std::to_string(v->is_number_integer() ? v->get<int64_t>() : int64_t(v->get<double>())) : "";
  if (kind == "bool") return v->is_boolean() && v->get<bool>() ? "1" : "";
  if (kind == "list") {
    if (!v->is_array()) return "";
    std::string out;
    for (const Json& e : *v) {
      if (!out.empty()) out += "\n";
      out += e.is_string() ? e.get<std::string>() : e.dump();
    }
    return out;
  }
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// The table behind the core options. Each key must equal the name settings::ToJson() gives the
// setting, since both the shown value and the saved change are looked up by it. The kind picks the
// control and the way the post is parsed: "int", "bool", "list", "pick", and anything else is
// plain text. A section's position is posted as its index. The table is rebuilt on each call, so
// titles are translated at the time of the call.
std::vector<phoneFieldSection> phoneFieldSections() {
  auto F = [](const char* key, const char* kind, std::string title, std::string unit = "", std::string sub = "",
              std::vector<std::pair<std::string, std::string>> choices = {}) {
    return phoneField{key, std::move(title), kind, std::move(unit), std::move(sub), std::move(choices)};
  };
  std::string s = S(T("秒", "s"));
  // The empty value stands for no fingerprint. It is also what shown() gives for an empty or null
  // setting, so those select "None".
  std::vector<std::pair<std::string, std::string>> fp = {{"", S(T("不使用", "None"))}};
  for (const char* b : {"chrome", "firefox", "safari", "ios", "android", "edge"}) fp.push_back({b, b});
  fp.push_back({"random", S(T("随机", "Random"))});
  return {
      {S(T("基本", "Basic")),
       {F("logLevel", "pick", S(T("日志级别", "Log level")), "", "",
          {{"debug", "debug"}, {"info", "info"}, {"warning", "warning"}, {"error", "error"}, {"silent", "silent"}}),
        F("testUrl", "text", S(T("默认测速地址", "Default test URL"))),
        F("ipv6", "pick", "IPv6", "", "", {{"off", S(T("关闭", "Off"))}, {"auto", S(T("自动", "Auto"))}, {"on", S(T("开启", "On"))}}),
        F("unifiedDelay", "bool", S(T("统一延迟", "Unified delay")), "",
          S(T("只算节点到目标的时间，不算握手", "Count only node-to-target time, not the handshake"))),
        F("tcpConcurrent", "bool", S(T("TCP 并发", "TCP concurrency")), "",
          S(T("同时连接域名的多个地址，用最快的", "Connect to a domain's addresses at once and use the fastest"))),
        F("disableKeepAlive", "bool", S(T("关闭 TCP Keep-Alive", "Disable TCP Keep-Alive"))),
        F("keepAliveInterval", "int", S(T("Keep-Alive 间隔", "Keep-Alive interval")), s),
        F("fingerprint", "pick", S(T("TLS 指纹", "TLS fingerprint")), "", "", fp)}},
      {S(T("自动选择", "Auto select")),
       {F("urlTestInterval", "int", S(T("测速间隔", "Test interval")), s,
          S(T("自动选择节点多久测一次", "How often automatic selection tests nodes"))),
        F("urlTestTolerance", "int", S(T("切换容差", "Switch tolerance")), "ms",
          S(T("另一个节点要快这么多才切换", "Another node must be this much faster to switch"))),
        F("healthInterval", "int", S(T("Provider 检查间隔", "Provider check interval")), s)}},
      {"DNS",
       {F("dnsMode", "pick", S(T("DNS 模式", "DNS mode")), "", "", {{"fake-ip", "Fake IP"}, {"redir-host", "Redir Host"}}),
        F("nameservers", "list", S(T("DNS 服务器", "DNS servers"))),
        F("defaultNameservers", "list", S(T("解析 DNS 服务器的 DNS", "DNS for resolving DNS servers"))),
        F("fallback", "list", S(T("备用 DNS", "Fallback DNS"))),
        F("proxyNameservers", "list", S(T("解析节点地址的 DNS", "DNS for node addresses"))),
        F("proxyNameserverPolicy", "list", S(T("按域名指定解析节点地址的 DNS", "DNS for node addresses by domain")), "",
          S(T("每行一条：节点域名=服务器，其余节点照旧", "One per line: node domain=server; other nodes stay as they are"))),
        F("nameserverPolicy", "list", S(T("按域名指定 DNS", "DNS by domain")), "", S(T("每行一条：域名=服务器", "One per line: domain=server"))),
        F("fakeIpRange", "text", S(T("Fake IP 地址段", "Fake IP range"))),
        F("fakeIpFilter", "list", S(T("Fake IP 例外", "Fake IP exceptions"))),
        F("hosts", "list", "Hosts", "", S(T("每行一条：域名=IP", "One per line: domain=IP"))),
        F("respectRules", "bool", S(T("DNS 请求也按规则走", "Route DNS requests by rules"))),
        F("useHosts", "bool", S(T("使用 Hosts", "Use Hosts"))),
        F("useSystemHosts", "bool", S(T("使用系统 Hosts", "Use system Hosts"))),
        F("preferH3", "bool", S(T("优先 DoH/3", "Prefer DoH/3")))}},
      {S(T("域名嗅探", "Domain sniffing")),
       {F("sniff", "bool", S(T("域名嗅探", "Domain sniffing")), "", S(T("从流量本身读出域名", "Read the domain from the traffic itself"))),
        F("sniffHttp", "list", S(T("HTTP 端口", "HTTP ports"))), F("sniffTls", "list", S(T("TLS 端口", "TLS ports"))),
        F("sniffQuic", "list", S(T("QUIC 端口", "QUIC ports"))),
        F("sniffOverride", "bool", S(T("用嗅探结果覆盖目标", "Override the target with the sniffed domain"))),
        F("sniffForceDnsMapping", "bool", S(T("嗅探 DNS 映射的连接", "Sniff DNS-mapped connections"))),
        F("sniffParsePureIp", "bool", S(T("嗅探纯 IP 连接", "Sniff IP-only connections"))),
        F("sniffSkip", "list", S(T("跳过这些域名", "Skip these domains")))}},
      {S(T("Geo 数据", "Geo data")),
       {F("geoAutoUpdate", "bool", S(T("自动更新", "Auto update"))),
        F("geoUpdateInterval", "int", S(T("更新间隔", "Update interval")), S(T("小时", "h"))),
        F("geoipUrl", "text", S(T("GeoIP 地址", "GeoIP URL"))), F("geositeUrl", "text", S(T("GeoSite 地址", "GeoSite URL"))),
        F("mmdbUrl", "text", S(T("MMDB 地址", "MMDB URL")))}},
  };
}

// Turns the settings into a map by JSON key, so the field table can look values up by name. If
// ToJson() gives something other than an object, the map is empty and the fields count as unset.
std::map<std::string, Json> phoneSettingsMap(const settings::Settings& s) {
  std::map<std::string, Json> out;
  Json j = settings::ToJson(s);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = it.value();
  // The IPv6 pick has the choices "off", "auto" and "on", while off is stored as the boolean
  // false. Without this step shown() would give the text "false", which matches no choice.
  // saveCore() turns "off" back into false.
  if (auto it = out.find("ipv6"); it != out.end() && it->second.is_boolean() && !it->second.get<bool>()) it->second = "off";
  return out;
}

// One name per line, sorted, without blanks or repeats: {"b", "", "a", "b"} gives "a\nb". The list
// is taken by value, so the caller's copy keeps its order.
std::string packagesText(std::vector<std::string> names) {
  std::erase(names, std::string());
  std::sort(names.begin(), names.end());
  // unique() only drops neighbours that are equal, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += "\n";
    out += n;
  }
  return out;
}

// ---- the page ----

std::string phonePanel::title() { return S(T("在手机上设置 Zorel", "Set up Zorel from a phone")); }

std::string phonePanel::body(const std::string& at) {
  // Read once and handed to both accent() and core(), so the two sections show the same state.
  // Without a settings callback the defaults are shown.
  settings::Settings s = host_.settings ? host_.settings() : settings::Defaults();
  std::string out = "<p class=\"sub\">" +
                    E(T("改动会马上存到这台设备上。这个页面在设备上关掉设置窗口、或一阵子不用后失效。",
                        "Changes are saved on the device at once. This page stops working once its window on the device "
                        "closes, or after a while unused.")) +
                    "</p>";
  out += providers(at);
  out += rules(at);
  out += ruleSets(at);
  out += accent(at, s);
  out += core(at, s);
  return out;
}

std::string phonePanel::providers(const std::string& at) {
  app::Snapshot snap = host_.snapshot ? host_.snapshot() : app::Snapshot{};
  // Pointers into snap.Providers, valid because snap lives to the end of this method and isn't
  // changed. Entries without an ID are skipped, as a rename finds its provider by ID.
  std::vector<const app::ProviderView*> listed;
  for (const auto& p : snap.Providers)
    if (!p.ID.empty()) listed.push_back(&p);
  std::string c = FormOf("link", "prov",
                         phArea("link", S(T("订阅链接或节点链接", "Subscription or node link")), "", "https://…  vmess://…", 5,
                                S(T("一行一个，可以一次发多个节点链接", "One a line: several node links go at once"))),
                         S(T("添加", "Add")));
  if (!listed.empty()) {
    c += "<h2>" + E(T("重命名", "Rename")) + "</h2>";
    for (const auto* p : listed)
      c += FormOf("rename", "prov",
                  "<div class=\"row\"><div>" + phField("name", p->Name, p->Name, "", "text", "") + "</div>" +
                      Hidden("id", p->ID) + "</div>",
                  S(T("改名", "Rename")));
  }
  // With no provider to list, the section starts open whatever section was asked for, so the add
  // form is in view.
  return phSection("prov", "Provider", c, "", at == "prov" || listed.empty());
}

std::string phonePanel::serviceOptions() {
  std::string out;
  auto list = host_.routes ? host_.routes() : std::vector<routes::Route>{};
  for (const auto& r : list) {
    std::string opts;
    for (const auto& sv : r.Services) {
      if (!sv.Source.empty()) continue;
      // The option value packs route and service as "route<TAB>service", which addRules() splits
      // again. For a service marked Mine the second half is left empty, so route "r1" gives
      // "r1<TAB>". Services with a Source are left out, and a route with no options left gets no
      // group heading.
      opts += "<option value=\"" + E(r.ID + "\t" + (sv.Mine ? std::string() : sv.ID)) + "\">" + E(sv.Name) + "</option>";
    }
    if (!opts.empty()) out += "<optgroup label=\"" + E(routes::Title(r)) + "\">" + opts + "</optgroup>";
  }
  return out;
}

// Pairs of route ID and title, in the form phSelect() takes. ruleSets() also uses them to turn a
// stored route ID into its title.
std::vector<std::pair<std::string, std::string>> phonePanel::groups() {
  std::vector<std::pair<std::string, std::string>> out;
  auto list = host_.routes ? host_.routes() : std::vector<routes::Route>{};
  for (const auto& r : list) out.push_back({r.ID, routes::Title(r)});
  return out;
}

std::string phonePanel::rules(const std::string& at) {
  // The empty kind comes first and is the selected one; it reaches routes::parseRule() as an empty
  // string, which asks it to detect the kind.
  std::vector<std::pair<std::string, std::string>> kinds = {{"", S(T("自动识别", "Detect"))}};
  for (const auto& k : routes::Kinds()) kinds.push_back({k, routes::KindName(k)});
  std::string c = FormOf(
      "rules", "rules",
      phSelect("target", S(T("加到", "Add to")), {}, "", serviceOptions()) + phSelect("kind", S(T("类型", "Kind")), kinds, "", "") +
          phArea("rules", S(T("规则", "Rules")), "", "example.com\n1.2.3.0/24", 5,
                 S(T("一行一条：域名、IP、链接，或按类型写的值", "One a line: a domain, an IP, a link, or a value of the kind picked"))),
      S(T("添加", "Add")));
  return phSection("rules", S(T("添加规则", "Add rules")), c, "", at == "rules");
}

std::string phonePanel::ruleSets(const std::string& at) {
  std::shared_ptr<const phoneConfig> cfg;
  {
    // Only the shared pointer is copied under the lock. The config it points to is const and gets
    // replaced rather than edited, so the page can be built from it unlocked while another request
    // resets or swaps config_.
    std::lock_guard lock(mu_);
    cfg = config_;
  }
  std::string t = S(T("导入规则集", "Import a rule set"));
  // Two states: with no config pending the form asks for a route and a link; with one pending it
  // asks which of the config's targets to import. Both post "set", and importSet() tells them
  // apart by whether "target" is empty.
  if (!cfg) {
    std::string c = FormOf("set", "sets",
                           phSelect("route", S(T("导入到", "Into")), groups(), "\x01", "") +
                               phField("link", S(T("规则集链接", "Rule set link")), "", "https://…", "url", ""),
                           S(T("导入", "Import")));
    return phSection("sets", t, c, "", at == "sets");
  }
  // Falls back to the route ID if no listed route has it any more.
  std::string name = cfg->route;
  for (const auto& [id, title] : groups())
    if (id == cfg->route) name = title;
  std::vector<std::pair<std::string, std::string>> targets;
  for (const auto& n : cfg->targets) targets.push_back({n, n});
  std::string c =
      FormOf("set", "sets",
             "<p class=\"sub\">" +
                 E(Sprintf(T("这是一份完整配置，不是规则集。可以把其中发往一个目标的规则导入到「%s」；它的节点、策略组和 DNS 不会带进来。",
                             "This is a whole config, not a rule set. The rules it sends to one target can be imported into "
                             "%s. Its nodes, groups and DNS are left out."),
                           name)) +
                 "</p>" + Hidden("link", cfg->link) + Hidden("route", cfg->route) +
                 phSelect("target", S(T("目标", "Target")), targets, "\x01", ""),
             S(T("导入", "Import")));
  c += FormOf("setCancel", "sets", "", S(T("换一个链接", "Use another link")));
  // Kept open while a target is still to be picked, whatever section the last form came from.
  return phSection("sets", t, c, "", true);
}

std::string phonePanel::accent(const std::string& at, const settings::Settings& s) {
  // The field is filled only with a custom "#" color. The default, compared without regard to
  // case, and values without "#" show as empty, which the hint explains as the default color.
  std::string v = s.Accent.starts_with("#") && AsciiLower(s.Accent) != AsciiLower(kDefaultAccent) ? s.Accent : "";
  std::string c = FormOf("accent", "look",
                         phField("accent", S(T("主题色", "Theme color")), v, "#RRGGBB", "text",
                                 S(T("留空回到默认颜色", "Empty goes back to the default color"))),
                         S(T("保存", "Save")));
  return phSection("look", S(T("主题色", "Theme color")), c, "", at == "look");
}

std::string phonePanel::core(const std::string& at, const settings::Settings& s) {
  auto m = phoneSettingsMap(s);
  auto secs = phoneFieldSections();
  std::string c;
  for (size_t i = 0; i < secs.size(); i++) {
    // Each section is its own form and names itself by index. saveCore() then reads that section's
    // fields alone; otherwise the checkboxes of the other sections, absent from the post, would be
    // taken as switched off.
    std::string controls = Hidden("sec", std::to_string(i));
    for (const auto& f : secs[i].fields) {
      auto it = m.find(f.key);
      std::string v = f.shown(it == m.end() ? nullptr : &it->second);
      std::string key = "f." + f.key;
      if (f.kind == "int") {
        // "Title (unit)", in full-width brackets outside English.
        std::string label = f.unit.empty() ? f.title
                                           : f.title + (i18n::En() ? " (" + f.unit + ")" : "（" + f.unit + "）");
        controls += phField(key, label, v, "", "number", f.sub);
      } else if (f.kind == "bool") {
        controls += Check(key, f.title, v == "1", f.sub);
      } else if (f.kind == "list") {
        controls += phArea(key, f.title, v, "", 5, f.sub.empty() ? S(T("每行一条", "One per line")) : f.sub);
      } else if (f.kind == "pick") {
        // A setting missing from the map passes "\x01" so that no option is marked, not even one
        // whose value is empty.
        controls += phSelect(key, f.title, f.choices, it == m.end() ? "\x01" : v, "");
      } else {
        controls += phField(key, f.title, v, "", "text", f.sub);
      }
    }
    c += "<h2>" + E(secs[i].title) + "</h2>" +
         FormOf("core", "core", controls, Sprintf(T("保存「%s」", "Save %s"), secs[i].title));
  }
  return phSection("core", S(T("内核选项", "Core options")), c, S(T("只有改过的项会存", "Only what was changed is saved")),
                   at == "core");
}

// ---- forms ----

std::pair<std::string, bool> phonePanel::submit(const FormValues& form) {
  // The bool in each answer means failure, not "something was saved": an import that still needs a
  // target, or a core form with no changes, answers false.
  std::string what = Val(form, "do");
  if (what == "link") {
    // A host that can't add (or rename) has no such form: it never answers as if it did.
    if (!host_.addLink) return Unknown();
    // cleanLink() has to run first: it puts each link on its own line, and refusedFetch() walks
    // those lines. All links go to addLink() in one call, so a single refused host turns down the
    // whole paste.
    auto clean = cleanLink(Val(form, "link"));
    if (!clean) return {S(T("这不是订阅链接或节点链接", "That isn't a subscription or node link")), true};
    if (auto refused = refusedFetch(*clean))
      return {Sprintf(T("这台设备不连 %s", "This device won't connect to %s"), *refused), true};
    Status st = host_.addLink(*clean);
    if (!st) return {Sprintf(T("没有添加：%s", "Not added: %s"), std::string(st.error().message())), true};
    return {S(T("已添加", "Added")), false};
  }
  if (what == "rename") {
    if (!host_.renameProvider) return Unknown();
    std::string id = Val(form, "id");
    std::string name = Trim(Val(form, "name"));
    // The provider is looked up in a fresh snapshot, because it may have been removed since the
    // phone loaded the page.
    app::Snapshot snap = host_.snapshot ? host_.snapshot() : app::Snapshot{};
    bool found = std::any_of(snap.Providers.begin(), snap.Providers.end(), [&](const auto& p) { return p.ID == id; });
    if (!found) return {S(T("这个 Provider 已经不在了", "That Provider is gone")), true};
    if (name.empty()) return {S(T("名字不能为空", "The name cannot be empty")), true};
    Status st = host_.renameProvider(id, name);
    if (!st) return {Sprintf(T("没有改名：%s", "Not renamed: %s"), std::string(st.error().message())), true};
    return {Sprintf(T("已改名为「%s」", "Renamed to %s"), name), false};
  }
  if (what == "rules") return host_.addRules ? addRules(form) : Unknown();
  if (what == "set") return importSet(form);
  if (what == "setCancel") {
    std::lock_guard lock(mu_);
    // With config_ gone, the next page draws the link form again in place of the target picker.
    config_.reset();
    return {S(T("可以换一个链接了", "Send another link")), false};
  }
  if (what == "core") return saveCore(form);
  if (what == "accent") {
    std::string v = Trim(Val(form, "accent"));
    // The cast matters: toupper() is undefined for negative char values, which bytes above 0x7F
    // can be. The color is stored in upper case with a leading "#", so " ff8800" becomes
    // "#FF8800".
    for (char& c : v) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (v.empty()) {
      Status st = host_.updateSettings([](settings::Settings& s) { s.Accent = kDefaultAccent; });
      if (!st) return {std::string(st.error().message()), true};
      return {S(T("已回到默认颜色", "Back to the default color")), false};
    }
    if (!v.starts_with("#")) v = "#" + v;
    // The length test narrows whatever ValidAccent() accepts to "#" plus six characters.
    if (!settings::ValidAccent(v) || v.size() != 7)
      return {S(T("主题色要写成 #RRGGBB", "The theme color must be #RRGGBB")), true};
    Status st = host_.updateSettings([&](settings::Settings& s) { s.Accent = v; });
    if (!st) return {std::string(st.error().message()), true};
    return {Sprintf(T("主题色已改为 %s", "Theme color is now %s"), v), false};
  }
  // "tailnet" and "apps" belong to the VPN editions; this program has neither section.
  return Unknown();
}

// Splits the chosen option into route and service, then parses and adds the typed lines one by
// one. The target needs exactly one tab with something before it: "r1<TAB>s2" gives route r1 and
// service s2, and "r1<TAB>" is accepted with an empty service.
std::pair<std::string, bool> phonePanel::addRules(const FormValues& form) {
  std::string target = Val(form, "target");
  size_t tab = target.find('\t');
  if (tab == std::string::npos || tab == 0 || target.find('\t', tab + 1) != std::string::npos)
    return {S(T("先选要加到哪里", "Pick where to add them first")), true};
  std::string route = target.substr(0, tab), service = target.substr(tab + 1);
  std::vector<std::string> lines;
  std::string typed = Val(form, "rules");
  // Blank lines are dropped here, so the indexes used below count written lines only, and an input
  // of nothing but blanks is refused.
  for (const auto& l : Lines(typed)) {
    std::string t = Trim(std::string(l));
    if (!t.empty()) lines.push_back(t);
  }
  if (lines.empty()) return {S(T("没有写规则", "No rules were written")), true};
  // A failed line with its place among the lines: the failures are told in the order typed,
  // each by the line as typed (not the value it parsed to).
  std::vector<std::pair<size_t, std::string>> failed;
  auto fail = [&](size_t at, const std::string& why) {
    failed.push_back({at, Sprintf(T("%s：%s", "%s: %s"), lines[at], why)});
  };
  std::string kind = Val(form, "kind");
  int added = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Pasted forms count too: a core rule line, "geosite:…", "geoip:…" or a link.
    auto r = routes::parseRule(kind, lines[i], route, true);
    if (!r) {
      fail(i, std::string(r.error().message()));
      continue;
    }
    // parseRule() is given only the route, so the service half of the target is filled in
    // afterwards, before the rule is added.
    r->Service = service;
    // Each line is its own settings change: a refused line leaves the others added.
    if (Status st = host_.addRules({*r}); st) {
      added++;
    } else {
      fail(i, std::string(st.error().message()));
    }
  }
  // One failure marks the whole answer as failed even though the other lines stay added. Three
  // lines with the second refused give "Added 2, 1 not added", followed by that line and its
  // reason.
  if (!failed.empty()) {
    std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string msg = Sprintf(T("添加了 %d 条，%d 条没有添加", "Added %d, %d not added"), added, int(failed.size()));
    for (const auto& f : failed) msg += "\n" + f.second;
    return {msg, true};
  }
  return {Sprintf(T("已添加 %d 条规则", "Added %d rules"), added), false};
}

// Imports a rule set in one step, or a whole config in two. The first post has no target, so the
// bare link is fetched; if that turns out to be a config, its targets are kept in config_ for the
// picker. The second post brings a target, and the fetch is repeated for it.
std::pair<std::string, bool> phonePanel::importSet(const FormValues& form) {
  std::string link = Trim(Val(form, "link"));
  std::string route = Val(form, "route");
  if (link.empty() || route.empty()) return {S(T("写上规则集链接", "Write the rule set link")), true};
  // The device reads the link for the phone: only a web address away from the device, never
  // one of its files ("/…", "~/…") or its own services.
  if (!FetchURL(link))
    return {S(T("规则集链接要是 http 或 https 链接，且不指向这台设备本身",
                "The rule set link must be an http or https link that doesn't point at this device itself")),
            true};
  std::string target = Val(form, "target");
  std::string source = target.empty() ? link : link + "#rules=" + target;
  ruleset::ConfigError cfg;
  auto got = host_.fetchRuleSet ? host_.fetchRuleSet(source, &cfg) : Result<ruleset::Checked>(Fail("no rule sets here"));
  if (!got) {
    // A failed fetch that still filled in targets means the link holds a whole config, so it is
    // answered as a next step and not as an error. Failures without targets report their own
    // message.
    if (!cfg.Targets.empty()) {
      auto pending = std::make_shared<phoneConfig>();
      pending->link = link;
      pending->route = route;
      for (const auto& t : cfg.Targets) pending->targets.push_back(t.Name);
      // The new config is filled in completely before it is published, since readers use it
      // without the lock afterwards.
      std::lock_guard lock(mu_);
      config_ = pending;
      return {S(T("这是一份完整配置，选一个目标再导入", "This is a whole config: pick a target, then import")), false};
    }
    return {std::string(got.error().message()), true};
  }
  if (got->Set.Rules.empty()) return {S(T("里面没有能用的规则", "It holds no usable rules")), true};
  auto imp = host_.importRuleSet ? host_.importRuleSet(*got, route) : Result<std::string>(std::string());
  if (!imp) return {std::string(imp.error().message()), true};
  {
    std::lock_guard lock(mu_);
    // Dropped only after the import has succeeded. If the fetch or the import fails, or the set is
    // empty, a pending config stays and the phone can pick another target.
    config_.reset();
  }
  return {Sprintf(T("已导入 %d 条规则", "Imported %d rules"), int(got->Set.Rules.size())), false};
}

// Collects the fields of one section whose posted text differs from the current setting, then
// writes them in a single settings change. Bad input returns from inside the loop, before anything
// is written, so a form is saved as a whole or not at all.
std::pair<std::string, bool> phonePanel::saveCore(const FormValues& form) {
  std::string secText = Val(form, "sec");
  auto secs = phoneFieldSections();
  size_t sec = 0;
  // The index is posted by a phone: bytes past 0x7F must not reach the C library's
  // character classes, so the digits are checked by value.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // At most three digits keep the number within 999, so stoi() can neither throw nor overflow; the
  // range check then rejects what is past the last section.
  if (secText.empty() || secText.size() > 3 || !std::all_of(secText.begin(), secText.end(), digit)) return Unknown();
  sec = size_t(std::stoi(secText));
  if (sec >= secs.size()) return Unknown();
  settings::Settings s = host_.settings ? host_.settings() : settings::Defaults();
  auto m = phoneSettingsMap(s);
  Json changes = Json::object();
  for (const auto& f : secs[sec].fields) {
    std::string posted = Val(form, "f." + f.key);
    auto it = m.find(f.key);
    std::string shown = f.shown(it == m.end() ? nullptr : &it->second);
    if (f.kind == "int") {
      std::string v = Trim(posted);
      // An empty number is left alone if the setting is absent. Clearing one that has a value
      // falls through to the digit check and is refused.
      if (v == shown || (v.empty() && it == m.end())) continue;
      bool ok = !v.empty();
      // Digits with an optional leading minus: "-5" passes, while "-", "+5" and "1.5" are refused.
      for (size_t i = 0; i < v.size() && ok; i++) ok = (v[i] >= '0' && v[i] <= '9') || (i == 0 && v[i] == '-' && v.size() > 1);
      if (!ok) return {Sprintf(T("「%s」要写数字", "%s must be a number"), f.title), true};
      int64_t n = 0;
      try {
        n = std::stoll(v);
      } catch (...) {
        // The text is known to be a number here, so stoll() can only fail on range; the value is
        // then clamped to the nearer end of int64.
        n = v.starts_with("-") ? INT64_MIN : INT64_MAX;
      }
      changes[f.key] = n;
    } else if (f.kind == "bool") {
      bool on = posted == "1";
      if (on != (shown == "1")) changes[f.key] = on;
    } else if (f.kind == "list") {
      std::vector<std::string> lines;
      std::string joined;
      for (const auto& l : Lines(posted)) {
        std::string t = Trim(std::string(l));
        if (t.empty()) continue;
        // Rebuilds the list the way shown() joins it, with bare "\n". Browsers post textarea line
        // breaks as CRLF, so comparing the raw text would see a change where there is none. A
        // cleared list is saved as an empty array.
        if (!joined.empty()) joined += "\n";
        joined += t;
        lines.push_back(t);
      }
      if (joined != shown) changes[f.key] = lines;
    } else if (f.kind == "pick") {
      bool known = std::any_of(f.choices.begin(), f.choices.end(), [&](const auto& c) { return c.first == posted; });
      // A value outside the choices is skipped without an error, and so is a missing field unless
      // "" is itself a choice.
      if (!known || posted == shown) continue;
      changes[f.key] = posted;
    } else {
      std::string v = Trim(posted);
      if (v == shown) continue;
      // The addresses the device downloads from and tests with: the web, not the device.
      if (!v.empty() && (f.key == "testUrl" || f.key.ends_with("Url")) && !FetchURL(v))
        return {Sprintf(T("「%s」要是 http 或 https 链接，且不指向这台设备本身",
                          "%s must be an http or https link that doesn't point at this device itself"),
                        f.title),
                true};
      changes[f.key] = v;
    }
  }
  // Leaves before updateSettings(), so an untouched form causes no write.
  if (changes.empty()) return {S(T("没有改动", "Nothing changed")), false};
  // The IPv6 mode "off" is written false, as the settings file has it.
  if (changes.contains("ipv6") && changes["ipv6"] == "off") changes["ipv6"] = false;
  std::string decodeErr;
  Status st = host_.updateSettings([&](settings::Settings& cur) {
    // The changes are decoded over a copy of the settings as they are at this moment, not over the
    // ones read above. If a value doesn't decode, cur stays as it was and no field is half
    // applied.
    settings::Settings copy = cur;
    Status d = settings::DecodeOver(changes, copy);
    if (!d) {
      // The edit callback returns nothing, so the decode error is carried out through this
      // variable; updateSettings() may report success although the edit changed nothing.
      decodeErr = std::string(d.error().message());
      return;
    }
    cur = std::move(copy);
  });
  std::string err = decodeErr;
  // Both errors can be present; the decode error comes first and the other follows on its own
  // line.
  if (!st) err += (err.empty() ? "" : "\n") + std::string(st.error().message());
  if (!err.empty()) return {Sprintf(T("没有保存：%s", "Not saved: %s"), err), true};
  return {Sprintf(T("已保存 %d 项", "Saved %d"), int(changes.size())), false};
}

// ---- the controller ----

PanelHost panelHostOf(app::App& a) {
  // Each callback holds the App by reference, so the App must outlive the returned PanelHost and
  // every copy of it.
  PanelHost h;
  h.settings = [&a] { return a.settings().Get(); };
  h.snapshot = [&a] { return a.summary(); };
  // Dereferences inside the lambda, so the caller gets its own copy of the routes to walk.
  h.routes = [&a] { return *a.routes(); };
  h.updateSettings = [&a](const std::function<void(settings::Settings&)>& edit) { return a.updateSettingsAnd(edit); };
  h.addLink = [&a](const std::string& link) { return recvAddLink(a, link); };
  h.renameProvider = [&a](const std::string& id, const std::string& name) { return app::renameProvider(a, id, name); };
  h.addRules = [&a](const std::vector<routes::UserRule>& rules) { return app::addRules(a, rules); };
  h.fetchRuleSet = [&a](const std::string& source, ruleset::ConfigError* cfg) {
    // The fetch runs under a context derived from recvWork() and gives up after 60 seconds, so a
    // slow server can't hold the phone's request for longer.
    Context ctx = Context::WithTimeout(recvWork(), std::chrono::seconds(60));
    auto got = ruleset::Fetch(ctx, *guardedClient(a.httpClient()), source, cfg);
    // Cancelled once the fetch has returned, so the context doesn't linger until its timeout.
    ctx.Cancel();
    return got;
  };
  h.importRuleSet = [&a](const ruleset::Checked& c, const std::string& group) { return app::importRuleSet(a, c, group); };
  return h;
}

}  // namespace zorel::tvrecv
