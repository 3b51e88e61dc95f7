#include "provider/nodes.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <pcre2.h>
#include <re2/re2.h>
#include <yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <set>

#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/time.h"
#include "provider/store.h"
#include "provider/text.h"

namespace zorel::provider {

const std::string_view kInfoPattern =
    "剩[余餘]流量|流量剩[余餘]|已用流量|[总總]流量|套餐到期|到期[时時][间間]|[过過]期[时時][间間]|有效期|下次重置|"
    "重置剩[余餘]|流量重置|官[网網]|官方[网網]站|最新[网網]址|[备備]用[网網]址|[发發][布佈][页頁]|"
    "(?i:traffic|expire|remaining)\\s*[:：]";

namespace {

const RE2& InfoPattern() {
  static const RE2 re{std::string(kInfoPattern)};
  return re;
}

const RE2& LinkSchemePattern() {
  static const RE2 re("(?i)^(vmess|vless|trojan|ss|ssr|hysteria|hysteria2|hy2|tuic|wireguard|wg|anytls|socks5?|https?|mieru|snell)://");
  return re;
}

bool IsIP(const std::string& host) {
  unsigned char buf[16];
  if (::inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
  std::string h = host;
  if (size_t pct = h.find('%'); pct != std::string::npos && pct > 0 && pct + 1 < h.size()) h.resize(pct);
  return ::inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

}  // namespace

bool isInfoName(std::string_view name) {
  return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), InfoPattern());
}

bool hasLinkScheme(std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), LinkSchemePattern());
}

std::optional<std::string> decodeB64(std::string_view text) {
  std::string s = StripSpace(text);
  for (B64 a : {B64::kStd, B64::kRawStd, B64::kURL, B64::kRawURL})
    if (auto d = DecodeBase64(s, a)) return d;
  return std::nullopt;
}

std::vector<std::string> linkLines(std::string_view content) {
  std::string text(TrimSpace(content));
  if (text.find("://") == std::string::npos) {
    if (auto d = decodeB64(text)) text = std::move(*d);
  }
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    std::string_view line = std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    out.emplace_back(TrimSpace(line));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

bool validPort(std::string_view text) {
  text = text.substr(0, text.find(','));
  text = text.substr(0, text.find('-'));
  text = TrimSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  return v >= 1 && v <= 65535;
}

std::string authorityHost(std::string_view authority) {
  size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return {};
  if (!validPort(authority.substr(colon + 1))) return {};
  std::string_view host = authority.substr(0, colon);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  std::string h(host);
  if (h.empty() || IsIP(h) || h.find(':') == std::string::npos) return h;
  return {};
}

LinkInfo parseVmess(std::string_view rest) {
  auto raw = decodeB64(rest);
  if (!raw) return {};
  auto j = ParseJson(*raw);
  if (!j || !j->is_object()) return {};
  LinkInfo out;
  for (auto [key, field] : {std::pair{"ps", &out.name}, std::pair{"add", &out.host}}) {
    const Json* v = FindFold(*j, key);
    if (!v || v->is_null()) continue;
    if (!v->is_string()) return {};
    *field = v->get<std::string>();
  }
  out.usable = !out.host.empty();
  return out;
}

LinkInfo parseLink(std::string_view line) {
  size_t sep = line.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view scheme = line.substr(0, sep);
  std::string_view rest = line.substr(sep + 3);
  if (EqualFoldAscii(scheme, "vmess")) return parseVmess(rest);
  LinkInfo out;
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    std::string_view frag = rest.substr(h + 1);
    auto d = PercentDecode(frag, false);
    out.name = d ? *d : std::string(frag);
    rest = rest.substr(0, h);
  }
  rest = rest.substr(0, rest.find('?'));
  std::string authority(rest.substr(0, rest.find('/')));
  if (EqualFoldAscii(scheme, "ss") && authority.find('@') == std::string::npos) {
    auto d = decodeB64(authority);
    if (!d) return {};
    authority = *d;
  }
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  out.host = authorityHost(authority);
  // the host as the core reads it: percent-encoding decoded (an IPv6 zone "%25eth0" is
  // "%eth0"); a host whose encoding doesn't decode makes no node
  if (out.host.find('%') != std::string::npos) {
    auto decoded = PercentDecode(out.host, false);
    out.host = decoded ? *decoded : std::string();
  }
  out.usable = !out.host.empty();
  return out;
}

namespace {

// The value of an unquoted YAML integer as the core's YAML reader takes it ("0x1F", "+12",
// "0o17", "0b11", "1_000"); none for any other text.
std::optional<std::string> plainInteger(std::string_view t) {
  std::string s;
  for (char c : t)
    if (c != '_') s += c;
  bool negative = false;
  std::string_view v = s;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) base = 16;
  else if (v.size() > 2 && v[0] == '0' && (v[1] == 'o' || v[1] == 'O')) base = 8;
  else if (v.size() > 2 && v[0] == '0' && (v[1] == 'b' || v[1] == 'B')) base = 2;
  else if (v.size() > 1 && v[0] == '0') base = 8;  // a leading zero is octal
  if (base == 16 || base == 2 || (base == 8 && v.size() > 1 && (v[1] == 'o' || v[1] == 'O'))) v.remove_prefix(2);
  if (v.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), value, base);
  if (ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
  if (value > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) return std::nullopt;
  if (value == 0) return std::string("0");
  return (negative ? "-" : "") + std::to_string(value);
}

}  // namespace

bool PlainNonText(const YAML::Node& v) {
  const std::string& tag = v.Tag();
  if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" || tag == "tag:yaml.org,2002:bool" ||
      tag == "tag:yaml.org,2002:null")
    return true;
  if (tag != "?") return false;
  if (plainInteger(v.Scalar())) return true;
  static const RE2 re(
      "~|null|Null|NULL|true|True|TRUE|false|False|FALSE|"
      "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.nan|\\.NaN|\\.NAN");
  return RE2::FullMatch(v.Scalar(), re);
}

std::string textOf(const YAML::Node& n) {
  if (!n.IsDefined() || n.IsNull()) return {};
  if (!n.IsScalar()) return {};
  const std::string& t = n.Scalar();
  // Quoted text is text. An unquoted integer or boolean is read as one and printed plainly,
  // as the core prints a name that isn't text: decimal digits, "true" or "false".
  if (n.Tag() != "?") return t;
  if (t == "true" || t == "True" || t == "TRUE") return "true";
  if (t == "false" || t == "False" || t == "FALSE") return "false";
  if (auto i = plainInteger(t)) return *i;
  return t;
}

void expandMerge(YAML::Node map) {
  if (!map.IsMap()) return;
  const YAML::Node& view = map;
  YAML::Node merge = view["<<"];
  if (!merge.IsDefined()) return;
  std::vector<YAML::Node> sources;
  if (merge.IsSequence()) {
    for (const YAML::Node& s : merge) sources.push_back(s);
  } else {
    sources.push_back(merge);
  }
  map.remove("<<");
  // The record's own members win, then the sources in the order given.
  for (const YAML::Node& src : sources) {
    if (!src.IsMap()) continue;
    for (auto it = src.begin(); it != src.end(); ++it) {
      if (!it->first.IsScalar() || it->first.Scalar() == "<<") continue;
      const std::string& key = it->first.Scalar();
      if (!view[key].IsDefined()) map[key] = it->second;
    }
  }
}

namespace {

// A record and the maps directly inside it (ws-opts, …).
void expandRecord(YAML::Node record) {
  expandMerge(record);
  if (!record.IsMap()) return;
  for (auto it = record.begin(); it != record.end(); ++it) expandMerge(it->second);
}

// Merge keys of the records a configuration holds: its proxies, its proxy providers and
// their payloads. Only these levels are walked, so the work stays bounded however the
// anchors are nested.
void expandMerges(YAML::Node root) {
  expandMerge(root);
  const YAML::Node& view = root;
  // (IsMap and the like throw on a member that is not there: IsDefined first.)
  if (YAML::Node proxies = view["proxies"]; proxies.IsDefined() && proxies.IsSequence())
    for (YAML::Node item : proxies) expandRecord(item);
  if (YAML::Node providers = view["proxy-providers"]; providers.IsDefined() && providers.IsMap()) {
    for (auto it = providers.begin(); it != providers.end(); ++it) {
      YAML::Node pv = it->second;
      expandMerge(pv);
      if (!pv.IsMap()) continue;
      const YAML::Node& pview = pv;
      if (YAML::Node payload = pview["payload"]; payload.IsDefined() && payload.IsSequence())
        for (YAML::Node item : payload) expandRecord(item);
    }
  }
}

}  // namespace

bool mayHoldProxies(std::string_view content) {
  return content.find("proxies") != std::string_view::npos || content.find("proxy-providers") != std::string_view::npos ||
         content.find("proxy-groups") != std::string_view::npos;
}

std::optional<YAML::Node> decodeConfig(std::string_view content) {
  // A share-link list (often megabytes) is not worth a YAML parse: without any of these
  // keys it cannot be a configuration with nodes.
  if (!mayHoldProxies(content)) return std::nullopt;
  try {
    YAML::Node root = YAML::Load(std::string(content));
    if (!root.IsMap()) return std::nullopt;
    std::set<std::string> keys;
    for (auto it = root.begin(); it != root.end(); ++it) {
      if (!it->first.IsScalar()) return std::nullopt;
      if (!keys.insert(it->first.Scalar()).second) return std::nullopt;
    }
    expandMerges(root);
    return root;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- counting ----

namespace {

// What a container of the configuration is to the count.
enum class Role { kOther, kRoot, kCounted, kProviders, kProvider };

struct Frame {
  bool map = false;
  bool expectKey = true;
  std::string key;
  Role role = Role::kOther;
};

// The count of a configuration's node records, read as a stream of libyaml events: nothing
// of the document is kept but the path to the current node.
size_t countRecords(std::string_view content, size_t limit) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return 0;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  std::vector<Frame> stack;
  size_t count = 0;
  bool done = false;
  while (!done && count <= limit) {
    yaml_event_t e;
    if (!yaml_parser_parse(&parser, &e)) break;
    bool node = e.type == YAML_SCALAR_EVENT || e.type == YAML_ALIAS_EVENT || e.type == YAML_MAPPING_START_EVENT ||
                e.type == YAML_SEQUENCE_START_EVENT;
    Role role = Role::kOther;
    if (node && !stack.empty()) {
      Frame& top = stack.back();
      if (top.map && top.expectKey) {
        top.expectKey = false;
        top.key = e.type == YAML_SCALAR_EVENT
                      ? std::string(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length)
                      : std::string();
      } else if (top.map) {
        top.expectKey = true;
        bool seq = e.type == YAML_SEQUENCE_START_EVENT, map = e.type == YAML_MAPPING_START_EVENT;
        if (top.role == Role::kRoot && top.key == "proxies" && seq) role = Role::kCounted;
        else if (top.role == Role::kRoot && top.key == "proxy-providers" && map) role = Role::kProviders;
        else if (top.role == Role::kProvider && top.key == "payload" && seq) role = Role::kCounted;
        else if (top.role == Role::kProviders && map) role = Role::kProvider;
      } else if (top.role == Role::kCounted) {
        count++;
      }
    }
    switch (e.type) {
      case YAML_MAPPING_START_EVENT:
        stack.push_back(Frame{true, true, {}, stack.empty() ? Role::kRoot : role});
        break;
      case YAML_SEQUENCE_START_EVENT:
        stack.push_back(Frame{false, true, {}, role});
        break;
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        if (!stack.empty()) stack.pop_back();
        break;
      case YAML_DOCUMENT_END_EVENT:
      case YAML_STREAM_END_EVENT:
        done = true;  // only the first document counts, as only it is read
        break;
      default:
        break;
    }
    yaml_event_delete(&e);
  }
  yaml_parser_delete(&parser);
  return std::min(count, limit + 1);
}

size_t countLinks(std::string_view text, size_t limit) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size() && count <= limit) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.find("://") != std::string_view::npos) count++;
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return count;
}

}  // namespace

size_t countNodes(std::string_view content, size_t limit) {
  if (mayHoldProxies(content)) {
    size_t records = countRecords(content, limit);
    if (records > 0) return records;
  }
  std::string_view text = TrimSpace(content);
  if (text.find("://") != std::string_view::npos) return countLinks(text, limit);
  auto decoded = decodeB64(text);
  return decoded ? countLinks(*decoded, limit) : 0;
}

// ---- bounded backtracking patterns ----

struct Pattern::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* mctx = nullptr;
  ~Impl() {
    if (mctx) pcre2_match_context_free(mctx);
    if (code) pcre2_code_free(code);
  }
};

std::optional<Pattern> Pattern::Compile(std::string_view expr) {
  int err = 0;
  PCRE2_SIZE off = 0;
  auto impl = std::make_shared<Impl>();
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr.data()), expr.size(), PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF,
                             &err, &off, nullptr);
  if (!impl->code) return std::nullopt;
  impl->mctx = pcre2_match_context_create(nullptr);
  if (!impl->mctx) return std::nullopt;
  // The cost of one match is bounded: a pattern that backtracks without end gives up
  // within milliseconds and counts as no match.
  pcre2_set_match_limit(impl->mctx, 200'000);
  pcre2_set_depth_limit(impl->mctx, 10'000);
  pcre2_set_heap_limit(impl->mctx, 16 * 1024);
  Pattern p;
  p.impl_ = std::move(impl);
  return p;
}

bool Pattern::Match(std::string_view subject) const {
  if (!impl_) return false;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (!md) return false;
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, impl_->mctx);
  pcre2_match_data_free(md);
  return rc >= 0;
}

std::vector<Pattern> patterns(const YAML::Node& value) {
  if (!value.IsDefined() || !value.IsScalar() || PlainNonText(value)) return {};
  std::string_view text = value.Scalar();
  if (text.empty()) return {};
  std::vector<Pattern> out;
  size_t pos = 0;
  for (;;) {
    size_t tick = text.find('`', pos);
    std::string_view piece = text.substr(pos, tick == std::string_view::npos ? std::string_view::npos : tick - pos);
    auto p = Pattern::Compile(piece);
    if (!p) return {};
    out.push_back(std::move(*p));
    if (tick == std::string_view::npos) break;
    pos = tick + 1;
  }
  return out;
}

std::vector<YAML::Node> inlineNodes(const YAML::Node& config) {
  std::vector<YAML::Node> out;
  YAML::Node providers = config["proxy-providers"];
  if (!providers.IsDefined() || !providers.IsMap()) return out;
  // Nodes are handles: assigning one changes the document, so sort positions, not nodes.
  std::vector<std::string> names;
  std::vector<YAML::Node> values;
  for (auto it = providers.begin(); it != providers.end(); ++it) {
    names.push_back(textOf(it->first));
    values.push_back(it->second);
  }
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
  std::set<std::string> taken;
  // All the filters of one read share a budget: a pattern that backtracks on every name
  // costs at most this much in all; past it the rest count as not matching.
  SteadyTime until = std::chrono::steady_clock::now() + kFilterBudget;
  bool over = false;
  auto matches = [&](const Pattern& p, const std::string& name) {
    if (!over && std::chrono::steady_clock::now() > until) {
      over = true;
      Logf("providers: the filters took over %s; the remaining nodes count as not matching",
           DurationString(kFilterBudget));
    }
    return !over && p.Match(name);
  };
  for (size_t i : order) {
    const YAML::Node& value = values[i];
    if (!value.IsMap()) continue;
    if (!EqualFoldAscii(textOf(value["type"]), "inline")) continue;
    std::vector<Pattern> filters = patterns(value["filter"]);
    std::vector<Pattern> excludes = patterns(value["exclude-filter"]);
    YAML::Node payload = value["payload"];
    if (!payload.IsDefined() || !payload.IsSequence()) continue;
    for (const YAML::Node& node : payload) {
      if (!node.IsMap()) continue;
      YAML::Node n = node["name"];
      if (!n.IsDefined() || n.IsNull()) continue;
      std::string nodeName = textOf(n);
      if (taken.contains(nodeName)) continue;
      if (!filters.empty() && std::none_of(filters.begin(), filters.end(), [&](const Pattern& p) { return matches(p, nodeName); }))
        continue;
      if (std::any_of(excludes.begin(), excludes.end(), [&](const Pattern& p) { return matches(p, nodeName); })) continue;
      taken.insert(nodeName);
      out.push_back(node);
    }
  }
  return out;
}

namespace {

ClashProxies clashProxiesOf(const YAML::Node& config) {
  ClashProxies out;
  try {
    YAML::Node proxies = config["proxies"];
    if (proxies.IsDefined() && proxies.IsSequence()) {
      for (const YAML::Node& item : proxies)
        if (item.IsMap()) out.records.push_back(item);
    }
    std::vector<YAML::Node> inl = inlineNodes(config);
    out.inlined = !inl.empty();
    for (auto& n : inl) out.records.push_back(std::move(n));
  } catch (const std::exception&) {
    return ClashProxies{};
  }
  return out;
}

ConfigNodes configNodesOf(const YAML::Node& config) {
  ConfigNodes out;
  try {
    YAML::Node proxies = config["proxies"];
    YAML::Node providers = config["proxy-providers"];
    if (!proxies.IsDefined() && !config["proxy-groups"].IsDefined()) return out;
    out.isConfig = true;
    if (proxies.IsDefined() && proxies.IsSequence()) out.proxies = proxies.size();
    if (providers.IsDefined() && providers.IsMap()) out.providers = providers.size();
  } catch (const std::exception&) {
    return ConfigNodes{};
  }
  return out;
}

}  // namespace

ClashProxies clashProxies(std::string_view content) {
  auto config = decodeConfig(content);
  if (!config) return {};
  return clashProxiesOf(*config);
}

ConfigNodes configNodes(std::string_view content) { return readNodes(content)->counts; }

std::vector<LinkInfo> linkNodes(std::string_view content) {
  std::vector<LinkInfo> out;
  for (const std::string& line : linkLines(content)) {
    LinkInfo li = parseLink(line);
    if (li.usable) out.push_back(std::move(li));
  }
  std::vector<std::string_view> names;
  names.reserve(out.size());
  for (const auto& li : out) names.push_back(li.name);
  auto named = coreLinkNames(names);
  std::vector<LinkInfo> kept;
  kept.reserve(out.size());
  for (size_t i = 0; i < out.size(); i++) {
    if (!named[i]) continue;
    out[i].name = std::move(*named[i]);
    kept.push_back(std::move(out[i]));
  }
  return kept;
}

std::vector<std::optional<std::string>> coreLinkNames(const std::vector<std::string_view>& names) {
  std::vector<std::optional<std::string>> out;
  out.reserve(names.size());
  std::map<std::string_view, int> later;  // by the name as the link gives it
  std::set<std::string> taken;
  for (std::string_view n : names) {
    int k = later[n]++;
    std::string name(n);
    if (k > 0) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%02d", k);
      name += suffix;
    }
    if (taken.insert(name).second) out.emplace_back(std::move(name));
    else out.emplace_back(std::nullopt);
  }
  return out;
}

namespace {

// The lists of a file's node records, by name and server. The core keeps the first node of a
// name and drops the later ones; information entries are left out.
NodeLists recordLists(const std::vector<std::pair<std::string, std::string>>& records) {
  NodeLists out;
  std::set<std::string_view> seen;
  out.names.reserve(records.size());
  for (const auto& [name, server] : records) {
    if (!seen.insert(name).second || isInfoName(name)) continue;
    if (!server.empty()) out.servers[name] = server;
    if (!name.empty()) out.names.push_back(name);
  }
  return out;
}

NodeLists linkLists(std::string_view content) {
  NodeLists out;
  for (LinkInfo& li : linkNodes(content)) {
    if (isInfoName(li.name)) continue;
    out.servers[li.name] = li.host;
    out.names.push_back(std::move(li.name));
  }
  return out;
}

// The events of a YAML text one by one, libyaml's own: the walk of the quick reading below.
// It stops (next gives null) on text libyaml can't read, on an alias, and past the nesting a
// walk accepts.
class Events {
 public:
  explicit Events(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Events() {
    if (have_) yaml_event_delete(&e_);
    yaml_parser_delete(&parser_);
  }
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;

  const yaml_event_t* next() {
    if (have_) yaml_event_delete(&e_);
    have_ = yaml_parser_parse(&parser_, &e_) != 0;
    if (!have_) return nullptr;
    switch (e_.type) {
      case YAML_ALIAS_EVENT:
        return nullptr;
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        if (++depth_ > kMaxDepth) return nullptr;
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        --depth_;
        break;
      default:
        break;
    }
    return &e_;
  }
  // Past the node whose first event `e` is; false when the text stops the walk inside it.
  bool skip(const yaml_event_t* e) {
    if (e->type != YAML_SEQUENCE_START_EVENT && e->type != YAML_MAPPING_START_EVENT) return true;
    for (int open = depth_; depth_ >= open;)
      if (!next()) return false;
    return true;
  }
  // Whether the next event ends the container being read, which `end` gives; false when the
  // text stops the walk.
  bool more(const yaml_event_t*& e, yaml_event_type_t end) {
    e = next();
    return e && e->type != end;
  }

 private:
  static constexpr int kMaxDepth = 256;
  yaml_parser_t parser_{};
  yaml_event_t e_{};
  bool have_ = false;
  int depth_ = 0;
};

std::string_view scalarText(const yaml_event_t* e) {
  return {reinterpret_cast<const char*>(e->data.scalar.value), e->data.scalar.length};
}

// A null: a plain, untagged "", "~", "null", "Null" or "NULL".
bool nullScalar(const yaml_event_t* e) {
  if (e->data.scalar.tag != nullptr || e->data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return false;
  std::string_view t = scalarText(e);
  return t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL";
}

// textOf for the value whose first event `e` is; the walk is past the value after it. None
// when the text stops the walk.
std::optional<std::string> eventText(Events& ev, const yaml_event_t* e) {
  if (e->type != YAML_SCALAR_EVENT) {
    if (!ev.skip(e)) return std::nullopt;
    return std::string();
  }
  if (nullScalar(e)) return std::string();
  std::string t(scalarText(e));
  if (e->data.scalar.tag != nullptr || e->data.scalar.style != YAML_PLAIN_SCALAR_STYLE) return t;
  if (t == "true" || t == "True" || t == "TRUE") return "true";
  if (t == "false" || t == "False" || t == "FALSE") return "false";
  if (auto i = plainInteger(t)) return *i;
  return t;
}

// The first values of these keys in the mapping whose start the walk has just read (empty for
// a key it lacks); the walk is past the mapping after it. None when the text stops the walk.
template <size_t N>
std::optional<std::array<std::string, N>> mapTexts(Events& ev, const std::array<std::string_view, N>& keys) {
  std::array<std::string, N> out;
  std::array<bool, N> found{};
  const yaml_event_t* e = nullptr;
  while (ev.more(e, YAML_MAPPING_END_EVENT)) {
    size_t which = N;
    if (e->type == YAML_SCALAR_EVENT) {
      std::string_view k = scalarText(e);
      for (size_t i = 0; i < N; i++)
        if (!found[i] && k == keys[i]) which = i;
    } else if (!ev.skip(e)) {
      return std::nullopt;
    }
    if (!(e = ev.next())) return std::nullopt;
    if (which == N) {
      if (!ev.skip(e)) return std::nullopt;
      continue;
    }
    auto t = eventText(ev, e);
    if (!t) return std::nullopt;
    out[which] = std::move(*t);
    found[which] = true;
  }
  if (!e) return std::nullopt;
  return out;
}

// The quick reading of a file: libyaml's events walked once, keeping nothing but the node
// records' names and servers, for what nearly every subscription is (a configuration whose
// nodes are plain records). None for what takes yaml-cpp's reading to get exactly as the rest
// of Zorel reads it: anchors and merge keys, inline providers (their filters pick from their
// payloads), text libyaml can't read.
std::optional<FileNodes> quickRead(std::string_view content) {
  FileNodes out;
  if (!mayHoldProxies(content)) {
    out.lists = std::make_shared<const NodeLists>(linkLists(content));
    return out;
  }
  if (content.find("<<") != std::string_view::npos) return std::nullopt;
  Events ev(content);
  const yaml_event_t* e = ev.next();
  if (!e || e->type != YAML_STREAM_START_EVENT || !(e = ev.next())) return std::nullopt;
  // A mapping whose top-level keys are all texts, none repeated, as decodeConfig asks.
  bool config = e->type == YAML_DOCUMENT_START_EVENT;
  if (config && !(e = ev.next())) return std::nullopt;
  config = config && e->type == YAML_MAPPING_START_EVENT;
  bool listed = false;  // "proxies" or "proxy-groups" is there
  std::vector<std::pair<std::string, std::string>> records;
  if (config) {
    std::set<std::string, std::less<>> keys;
    while (ev.more(e, YAML_MAPPING_END_EVENT)) {
      std::string key;
      if (e->type == YAML_SCALAR_EVENT && !nullScalar(e)) {
        key = scalarText(e);
        if (!keys.insert(key).second) config = false;
      } else {
        config = false;
        if (!ev.skip(e)) return std::nullopt;
      }
      if (!(e = ev.next())) return std::nullopt;
      if (key == "proxies" || key == "proxy-groups") listed = true;
      if (key == "proxies" && e->type == YAML_SEQUENCE_START_EVENT) {
        while (ev.more(e, YAML_SEQUENCE_END_EVENT)) {
          out.counts.proxies++;
          if (e->type != YAML_MAPPING_START_EVENT) {
            if (!ev.skip(e)) return std::nullopt;
            continue;
          }
          auto r = mapTexts<2>(ev, {"name", "server"});
          if (!r) return std::nullopt;
          records.emplace_back(std::move((*r)[0]), std::move((*r)[1]));
        }
        if (!e) return std::nullopt;
      } else if (key == "proxy-providers" && e->type == YAML_MAPPING_START_EVENT) {
        while (ev.more(e, YAML_MAPPING_END_EVENT)) {
          out.counts.providers++;
          if (!ev.skip(e) || !(e = ev.next())) return std::nullopt;
          if (e->type != YAML_MAPPING_START_EVENT) {
            if (!ev.skip(e)) return std::nullopt;
            continue;
          }
          auto type = mapTexts<1>(ev, {"type"});
          if (!type) return std::nullopt;
          if (EqualFoldAscii((*type)[0], "inline")) return std::nullopt;
        }
        if (!e) return std::nullopt;
      } else if (!ev.skip(e)) {
        return std::nullopt;
      }
    }
    if (!e) return std::nullopt;
  } else if (e->type != YAML_STREAM_END_EVENT && !ev.skip(e)) {
    return std::nullopt;
  }
  // The first document ends here; text libyaml can't read up to that end is refused whole.
  if (e->type != YAML_STREAM_END_EVENT && !ev.next()) return std::nullopt;
  if (!config) {
    records.clear();
    out.counts = {};
  } else if (listed) {
    out.counts.isConfig = true;
  } else {
    out.counts.proxies = out.counts.providers = 0;
  }
  out.lists = std::make_shared<const NodeLists>(records.empty() ? linkLists(content) : recordLists(records));
  return out;
}

FileNodes fullRead(std::string_view content) {
  FileNodes out;
  ClashProxies cp;
  if (auto config = decodeConfig(content)) {
    out.counts = configNodesOf(*config);
    cp = clashProxiesOf(*config);
    out.inlined = cp.inlined;
  }
  if (cp.records.empty()) {
    out.lists = std::make_shared<const NodeLists>(linkLists(content));
    return out;
  }
  std::vector<std::pair<std::string, std::string>> records;
  records.reserve(cp.records.size());
  for (const YAML::Node& r : cp.records) records.emplace_back(textOf(r["name"]), textOf(r["server"]));
  out.lists = std::make_shared<const NodeLists>(recordLists(records));
  return out;
}

// The last content read is kept for a while: adding a file checks it, notes its facts and
// lists its nodes, each from the same reading. It is not kept for good: a subscription of
// 20,000 nodes reads to megabytes.
struct LastRead {
  std::mutex mu;
  std::shared_ptr<const FileNodes> read;
  uint64_t hash = 0;
  size_t size = 0;
  SteadyTime at{};
};

LastRead& TheLastRead() {
  static LastRead last;
  return last;
}

}  // namespace

std::shared_ptr<const FileNodes> readNodes(std::string_view content) {
  LastRead& last = TheLastRead();
  uint64_t hash = std::hash<std::string_view>{}(content);
  {
    std::lock_guard lock(last.mu);
    if (last.read && last.hash == hash && last.size == content.size()) {
      last.at = std::chrono::steady_clock::now();
      return last.read;
    }
  }
  std::optional<FileNodes> quick = quickRead(content);
  auto read = std::make_shared<const FileNodes>(quick ? std::move(*quick) : fullRead(content));
  std::lock_guard lock(last.mu);
  last.read = read;
  last.hash = hash;
  last.size = content.size();
  last.at = std::chrono::steady_clock::now();
  return read;
}

bool forgetLastRead(SteadyTime now, Duration idle) {
  std::shared_ptr<const FileNodes> gone;  // freed outside the lock
  LastRead& last = TheLastRead();
  std::lock_guard lock(last.mu);
  if (!last.read || now - last.at < idle) return false;
  gone = std::move(last.read);
  return true;
}

NodeLists parseNodes(std::string_view content) { return *readNodes(content)->lists; }

std::vector<std::string> parseNames(std::string_view content) { return parseNodes(content).names; }

std::map<std::string, std::string> parseServers(std::string_view content) { return parseNodes(content).servers; }

// ---- the store's view of its files ----

std::shared_ptr<const NodeLists> Store::nodeLists(std::string_view id) const {
  auto data = Content(id);
  if (!data) return nullptr;
  // Parsed once per content: a build reads the lists several times, and a hostile filter
  // or a large list costs its parse only when the file changed.
  uint64_t hash = std::hash<std::string_view>{}(*data);
  {
    std::lock_guard lock(parsedMu_);
    if (auto it = parsed_.find(id); it != parsed_.end() && it->second.hash == hash && it->second.size == data->size()) {
      it->second.at = std::chrono::steady_clock::now();
      return it->second.lists;
    }
  }
  auto lists = readNodes(*data)->lists;
  std::lock_guard lock(parsedMu_);
  parsed_[std::string(id)] = ParsedEntry{hash, data->size(), lists, std::chrono::steady_clock::now()};
  return lists;
}

void Store::forgetIdleLists(SteadyTime now, Duration idle) {
  std::vector<std::shared_ptr<const NodeLists>> gone;  // freed outside the lock
  std::lock_guard lock(parsedMu_);
  std::erase_if(parsed_, [&](auto& e) {
    if (now - e.second.at < idle) return false;
    gone.push_back(std::move(e.second.lists));
    return true;
  });
}

std::vector<std::string> Store::Names(std::string_view id) const {
  auto lists = nodeLists(id);
  if (!lists) return {};
  auto rec = Get(id);
  std::vector<std::string> names = lists->names;
  if (!rec) return names;
  std::erase_if(names, [&](const std::string& n) {
    if (std::find(rec->Hidden.begin(), rec->Hidden.end(), n) != rec->Hidden.end()) return true;
    return rec->Chain && n != rec->Chain->Landing;
  });
  return names;
}

std::map<std::string, std::string> Store::Servers(std::string_view id) const {
  std::map<std::string, std::string> servers;
  auto lists = nodeLists(id);
  if (!lists) return servers;
  ServerTable t;
  filterInto(id, &t);
  for (const auto& [name, server] : lists->servers)
    if (t.listed(name)) servers.emplace_hint(servers.end(), name, server);
  return servers;
}

void Store::filterInto(std::string_view id, ServerTable* t) const {
  auto rec = Get(id);
  if (!rec) return;
  t->hidden_ = rec->Hidden;
  std::sort(t->hidden_.begin(), t->hidden_.end());
  if (rec->Chain) t->landing_ = rec->Chain->Landing;
}

Store::ServerIndex::ServerIndex(const std::map<std::string, std::string>& servers) {
  size_t bytes = 0;
  for (const auto& [name, server] : servers) bytes += name.size() + server.size();
  if (bytes > UINT32_MAX) return;  // no file of nodes comes near: look nothing up
  text_.reserve(bytes);
  entries_.reserve(servers.size());
  for (const auto& [name, server] : servers) {  // already in name order
    entries_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size()),
                        static_cast<uint32_t>(server.size())});
    text_ += name;
    text_ += server;
  }
}

std::optional<std::string_view> Store::ServerIndex::find(std::string_view node) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), node,
                             [&](const Entry& e, std::string_view n) { return nameOf(e) < n; });
  if (it == entries_.end() || nameOf(*it) != node) return std::nullopt;
  return std::string_view(text_).substr(it->at + it->name, it->server);
}

Store::ServerTable Store::ServersOf(std::string_view id) const {
  ServerTable t;
  auto data = Content(id);
  if (!data) return t;
  uint64_t hash = std::hash<std::string_view>{}(*data);
  {
    std::lock_guard lock(parsedMu_);
    if (auto it = indexes_.find(id); it != indexes_.end() && it->second.hash == hash && it->second.size == data->size())
      t.index_ = it->second.index;
  }
  if (!t.index_) {
    // From the very text hashed above, so that the index is kept under its own content.
    t.index_ = std::make_shared<const ServerIndex>(readNodes(*data)->lists->servers);
    std::lock_guard lock(parsedMu_);
    indexes_[std::string(id)] = IndexEntry{hash, data->size(), t.index_};
  }
  filterInto(id, &t);
  return t;
}

bool Store::ServerTable::listed(std::string_view node) const {
  return !std::binary_search(hidden_.begin(), hidden_.end(), node) && (!landing_ || node == *landing_);
}

std::string Store::ServerTable::find(std::string_view node) const {
  if (!index_ || !listed(node)) return "";
  return std::string(index_->find(node).value_or(""));
}

Store::FileFacts Store::factsOf(std::string_view id, std::string_view content) const {
  uint64_t hash = std::hash<std::string_view>{}(content);
  {
    std::lock_guard lock(parsedMu_);
    if (auto it = facts_.find(id); it != facts_.end() && it->second.hash == hash && it->second.size == content.size())
      return it->second;
  }
  FileFacts f;
  f.hash = hash;
  f.size = content.size();
  auto read = readNodes(content);
  f.own = !read->counts.isConfig || read->counts.proxies > 0;
  f.inlined = read->inlined;
  std::lock_guard lock(parsedMu_);
  facts_[std::string(id)] = f;
  return f;
}

std::optional<std::vector<YAML::Node>> Store::Payload(std::string_view id) const {
  auto data = Content(id);
  if (!data) return std::nullopt;
  if (!factsOf(id, *data).inlined) return std::nullopt;
  ClashProxies cp = clashProxies(*data);
  if (!cp.inlined) return std::nullopt;
  return std::move(cp.records);
}

}  // namespace zorel::provider
