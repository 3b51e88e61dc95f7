/*
 * Supplies the fixed side of the routing model from constant tables: the template groups, the
 * built-in services and the default test sites. Rows of the services table pass through sv and
 * except once, and builtins() keeps the result for the group and id lookups. The title functions
 * choose between a user's label, the table's names and the current language. ParseTarget and
 * ValidTargets check the test sites a user enters.
 */
#include "routes/services.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "routes/services_table.h"
#include "routes/text.h"
#include "routes/user_rule.h"

namespace zorel::routes {

using i18n::T;

namespace {

struct templateGroup {
  std::string_view id, name, color, summary;
  bool direct, reject;
  std::string_view enName, enSummary;
};

// The order matters: TemplateIDs keeps it, and Plan::RestoreGroup uses it to find the place of a
// group that comes back.
constexpr templateGroup kTemplate[] = {
    {"default", "默认", "--r-default", "没命中任何规则的流量", false, false, "Other", "Traffic no rule matched"},
    {"reject", "拦截", "--r-reject", "命中规则的连接会被拒绝", true, true, "Block",
     "Connections matching its rules are refused"},
    {"ai", "AI 服务", "--r-ai", "OpenAI · Claude · Gemini · Perplexity 等", false, false, "AI",
     "OpenAI · Claude · Gemini · Perplexity and more"},
    {"media", "流媒体", "--r-media", "YouTube · Netflix · Spotify · Disney+ 等", false, false, "Streaming",
     "YouTube · Netflix · Spotify · Disney+ and more"},
    {"dev", "开发", "--r-dev", "GitHub · npm · Docker · PyPI · Go 等", false, false, "Dev",
     "GitHub · npm · Docker · PyPI · Go and more"},
    {"direct", "直连", "--r-direct", "国内网站 · 局域网", true, false, "Direct", "Mainland China sites · LAN"},
};

// English names of the built-in services whose name is not the same in both languages.
const std::map<std::string_view, std::string_view> kServiceEnglish = {
    {"bahamut", "Bahamut"}, {"cdn", "Web CDNs"}, {"lan", "Local network"}, {"cn", "Mainland sites"}};

struct site {
  std::string_view group, name, url;
};

constexpr site kTargets[] = {
    {"default", "Google", "https://www.google.com/"},
    {"default", "GitHub", "https://github.com/"},
    {"ai", "OpenAI", "https://api.openai.com/v1/models"},
    {"ai", "Claude", "https://api.anthropic.com/v1/models"},
    {"ai", "Gemini", "https://gemini.google.com/"},
    {"media", "YouTube", "https://www.youtube.com/generate_204"},
    {"media", "Netflix", "https://www.netflix.com/"},
    {"media", "Spotify", "https://open.spotify.com/"},
    {"media", "Disney+", "https://www.disneyplus.com/"},
    {"dev", "npm", "https://registry.npmjs.org/"},
    {"dev", "GitHub Raw", "https://raw.githubusercontent.com/"},
    {"dev", "GitHub", "https://github.com/"},
    {"dev", "Docker Hub", "https://registry-1.docker.io/v2/"},
    {"dev", "PyPI", "https://pypi.org/"},
};

// API hosts that answer a request without credentials with this status.
const std::map<std::string_view, int> kExpected = {{"api.openai.com", 403}, {"api.anthropic.com", 403}};

const templateGroup* templateOf(std::string_view id) {
  for (const auto& g : kTemplate)
    if (g.id == id) return &g;
  return nullptr;
}

}  // namespace

// Splits the rule words: "geo:x" becomes "GEOSITE,x", "geoip:cn" becomes "GEOIP,cn,no-resolve",
// and a plain "example.com" becomes "DOMAIN-SUFFIX,example.com".
builtin sv(std::string_view id, std::string_view name, std::string_view group, std::string_view rules) {
  builtin b{.id = std::string(id), .name = std::string(name), .group = std::string(group)};
  for (auto word : fields(rules)) {
    if (hasPrefix(word, "geo:")) b.rules.push_back("GEOSITE," + std::string(word.substr(4)));
    else if (hasPrefix(word, "geoip:")) b.rules.push_back("GEOIP," + std::string(word.substr(6)) + ",no-resolve");
    else b.rules.push_back("DOMAIN-SUFFIX," + std::string(word));
  }
  return b;
}

// Replaces the list instead of adding to it. b comes by value, so the caller's object changes only
// if the result is assigned back.
builtin except(builtin b, std::string_view domains) {
  b.except.clear();
  for (auto d : fields(domains)) b.except.emplace_back(d);
  return b;
}

// Filled on the first call and not changed afterwards, which keeps the pointers from builtinOf
// valid.
const std::vector<builtin>& builtins() {
  static const std::vector<builtin> all = [] {
    std::vector<builtin> out;
    for (const auto& row : builtinRows()) {
      builtin b = sv(row.id, row.name, row.group, row.rules);
      if (!row.except.empty()) b = except(std::move(b), row.except);
      out.push_back(std::move(b));
    }
    return out;
  }();
  return all;
}

std::vector<std::string> builtinRules(std::string_view group) {
  std::vector<std::string> out;
  for (const auto& b : builtins())
    if (b.group == group) out.insert(out.end(), b.rules.begin(), b.rules.end());
  return out;
}

const builtin* builtinOf(std::string_view id) {
  for (const auto& b : builtins())
    if (b.id == id) return &b;
  return nullptr;
}

Rule ruleOf(std::string_view text) {
  Rule r{.Text = std::string(text)};
  if (auto port = PortRule(text)) {
    r.Kind = "port";
    r.Value = port->first.empty() ? port->second : port->first + ":" + port->second;
    return r;
  }
  size_t comma = text.find(',');
  std::string_view type = text.substr(0, comma);
  std::string_view value;
  if (comma != std::string_view::npos) {
    value = text.substr(comma + 1);
    // Cuts off trailing options: "GEOIP,cn,no-resolve" leaves "cn". Without a second comma the
    // whole rest stays.
    value = value.substr(0, value.find(','));
  }
  r.Value = std::string(value);
  if (type == "PROCESS-PATH-WILDCARD") {
    if (kMacOS && hasPrefix(value, "*/") && hasSuffix(value, "/*") && value.size() >= 4) {
      std::string_view path = value.substr(2, value.size() - 4);
      // Only a single bundle name counts as an app. With a further slash or wildcard the rule
      // keeps an empty Kind and the full pattern as Value.
      if (path.size() > 4 && AsciiLower(path.substr(path.size() - 4)) == ".app" &&
          path.find_first_of("/*?") == std::string_view::npos) {
        r.Kind = "app";
        r.Value = std::string(path);
      }
    }
    return r;
  }
  r.Kind = kindOfType(type);
  return r;
}

const std::vector<std::string>& TemplateIDs() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const auto& g : kTemplate) out.emplace_back(g.id);
    return out;
  }();
  return ids;
}

// Makes fresh routes on each call and leaves Label empty, so Title takes their names from the
// table.
std::vector<Route> Template() {
  std::vector<Route> out;
  for (const auto& g : kTemplate) {
    Route r{.ID = std::string(g.id),
            .Name = std::string(g.name),
            .Color = std::string(g.color),
            .Summary = std::string(g.summary),
            .Rules = builtinRules(g.id),
            .Direct = g.direct,
            .Reject = g.reject};
    out.push_back(std::move(r));
  }
  return out;
}

// A label wins over everything. Otherwise a template id brings its English name from the table,
// and any other group shows Name in both languages.
std::string Title(const Route& r) {
  if (!r.Label.empty()) return r.Label;
  if (const templateGroup* g = templateOf(r.ID)) {
    if (r.ID == "default" && r.Name == "默认") return std::string(T("其他流量", "Other"));
    return std::string(T(r.Name, g->enName));
  }
  return r.Name;
}

std::string OwnTitle(const Route& r) {
  // Has to stay alive while Title runs: its scope is all that sets this apart from a plain Title
  // call.
  i18n::Own own;
  return Title(r);
}

bool TitleIs(const Route& r, std::string_view text) {
  if (EqualFold(Title(r), text)) return true;
  // The second comparison is needed only when the two languages differ; otherwise it would repeat
  // the first.
  return i18n::OwnLang() != i18n::Lang() && EqualFold(OwnTitle(r), text);
}

std::string ServiceTitle(const Service& s) {
  if (s.Mine) return std::string(T("我添加的", "Added by me"));
  // Only built-in services are looked up, so a user's service is never translated, whatever its
  // id.
  if (s.Builtin) {
    auto it = kServiceEnglish.find(s.ID);
    if (it != kServiceEnglish.end()) return std::string(T(s.Name, it->second));
  }
  return s.Name;
}

// Matches by the summary text, not by id, so a summary that differs from the table's comes back
// unchanged.
std::string Describe(const Route& r) {
  for (const auto& g : kTemplate)
    if (g.summary == r.Summary) return std::string(T(g.summary, g.enSummary));
  return r.Summary;
}

std::vector<Target> DefaultTargets(std::string_view group) {
  std::vector<Target> out;
  for (const auto& s : kTargets)
    if (s.group == group) out.push_back(Target{std::string(s.name), std::string(s.url)});
  return out;
}

std::string Expected(std::string_view link) {
  auto l = parseLink(link);
  if (!l) return {};
  // The table's keys are lower case, hence the folding of the host name. Hosts without an entry
  // and unreadable links both give an empty string.
  auto it = kExpected.find(AsciiLower(l->hostname));
  if (it == kExpected.end()) return {};
  // For 403 this gives "100-402/404-599", which leaves out just that one status.
  return Sprintf("100-%d/%d-599", it->second - 1, it->second + 1);
}

Result<std::pair<std::string, std::string>> ParseTarget(std::string_view text) {
  std::string link(trimSpace(text));
  if (!link.empty() && link.find("://") == std::string::npos) link = "https://" + link;
  auto l = parseLink(link);
  bool ok = l && (l->scheme == "http" || l->scheme == "https") && !l->hostname.empty() &&
            l->host.find_first_of(" \t") == std::string::npos;
  if (!ok)
    return Fail(Sprintf(T("测速站点要是 http 或 https 链接: %s", "A test site must be an http or https link: %s"), text));
  std::string name = l->hostname;
  if (hasPrefix(name, "www.")) name = name.substr(4);
  return std::pair{name, link};
}

Status ValidTargets(std::string_view group, const std::vector<Target>& targets) {
  if (group == "direct" || group == "reject")
    return Fail(Sprintf(T("路由 %s 不能设置测速站点", "Route %s can't have test sites"), group));
  if (targets.empty()) return Fail(T("至少要留一个测速站点", "Keep at least one test site"));
  if (targets.size() > 6)
    return Fail(Sprintf(T("一条路由最多 %d 个测速站点", "A route can have at most %d test sites"), 6));
  for (size_t i = 0; i < targets.size(); i++) {
    const Target& t = targets[i];
    if (auto r = ParseTarget(t.URL); !r) return Fail(r.error());
    // ParseTarget accepts a bare host by adding the scheme itself, so a stored URL has to be
    // tested for "://" separately.
    if (t.Name.empty() || t.URL.find("://") == std::string::npos)
      return Fail(Sprintf(T("测速站点要是 http 或 https 链接: %s", "A test site must be an http or https link: %s"), t.URL));
    // Compares with the earlier entries only, and by exact text: the same address with and without
    // a final slash counts as two sites.
    for (size_t k = 0; k < i; k++)
      if (targets[k].URL == t.URL)
        return Fail(Sprintf(T("测速站点 %s 重复了", "Test site %s is there twice"), t.URL));
  }
  return Ok();
}

}  // namespace zorel::routes
