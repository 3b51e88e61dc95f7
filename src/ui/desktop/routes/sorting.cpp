#include "ui/desktop/routes/sorting.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include "app/issues.h"
#include "base/format.h"
#include "i18n/i18n.h"

namespace zorel::ui::picker {

using i18n::T;

int naturalCompare(const std::string& a, const std::string& b) {
  QList<uint> x = QString::fromStdString(a).toLower().toUcs4();
  QList<uint> y = QString::fromStdString(b).toLower().toUcs4();
  auto digit = [](uint c) { return c >= '0' && c <= '9'; };
  qsizetype i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    if (digit(x[i]) && digit(y[j])) {
      qsizetype ie = i, je = j;
      while (ie < x.size() && digit(x[ie])) ie++;
      while (je < y.size() && digit(y[je])) je++;
      qsizetype is = i, js = j;
      while (is < ie && x[is] == '0') is++;
      while (js < je && y[js] == '0') js++;
      if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
      for (; is < ie; is++, js++)
        if (x[is] != y[js]) return x[is] < y[js] ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
    i++;
    j++;
  }
  qsizetype ra = x.size() - i, rb = y.size() - j;
  return ra == rb ? 0 : (ra < rb ? -1 : 1);
}

RankKey rankKey(const std::string& key) {
  if (key == "down") return RankKey::Down;
  if (key == "ping") return RankKey::Ping;
  return RankKey::Delay;
}

double rankBy(const app::NodeView& n, RankKey key) {
  if (key == RankKey::Down) {
    if (!n.Download || n.Download->Failed || n.Download->Mbps <= 0) return 1073741824.0;
    return -n.Download->Mbps;
  }
  if (key == RankKey::Ping) return n.Ping > 0 ? double(n.Ping) : 1073741824.0;
  if (n.Tested) return n.Delay > 0 ? double(n.Delay) : 1048576.0;
  return 2097152.0;
}

double rankOf(const app::NodeView& n, const std::string& key) { return rankBy(n, rankKey(key)); }

namespace {

// The tally's words from the number of nodes per reason.
std::string tallyWords(std::map<std::string, int>& count) {
  struct Phrase {
    const char* reason;
    const char* zh;
    const char* en;
  };
  static const Phrase phrases[] = {{"region", "地区 %d", "%d by region"},
                                   {"provider", "来源 %d", "%d by source"},
                                   {"node", "未勾选 %d", "%d not picked"},
                                   {"except", "已排除 %d", "%d excluded"}};
  std::string out;
  for (const auto& ph : phrases) {
    int c = count[ph.reason];
    if (c <= 0) continue;
    if (!out.empty()) out += " · ";
    out += Sprintf(T(ph.zh, ph.en), c);
  }
  return out;
}

std::string foundWords(const app::NodeView& first, int n, std::map<std::string, int>& count, const routes::Policy& p) {
  if (n == 0) return "";
  if (n == 1) {
    std::string why = app::scopeMiss(p, first);
    std::string word;
    if (why == "region") word = T("地区", "its region");
    else if (why == "provider") word = T("来源", "its source");
    else if (why == "node") word = T("没有勾选", "not picked");
    else if (why == "except") word = T("已排除", "excluded");
    return Sprintf(T("「%s」不在范围内：%s", "%s is out of range: %s"), first.Display, word);
  }
  return Sprintf(T("搜到的节点里有 %d 个不在范围内：%s", "%d of the nodes found are out of range: %s"), n, tallyWords(count));
}

}  // namespace

std::string missTally(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  std::map<std::string, int> count;
  for (const auto& n : nodes) count[app::scopeMiss(p, n)]++;
  return tallyWords(count);
}

std::string outOfRangeSay(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  // A range without conditions leaves nothing out.
  if (p.Regions.empty() && p.Providers.empty() && p.Nodes.empty()) return "";
  // One pass that only counts: no node is copied.
  std::map<std::string, int> count;
  int out = 0;
  for (const auto& n : nodes) {
    std::string why = app::scopeMiss(p, n);
    if (why.empty()) continue;
    count[why]++;
    out++;
  }
  if (out == 0) return "";
  return Sprintf(T("范围外还有 %d 个节点：%s", "%d more nodes are out of range: %s"), out, tallyWords(count));
}

std::string foundOutSay(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  std::map<std::string, int> count;
  for (const auto& n : nodes) count[app::scopeMiss(p, n)]++;
  return nodes.empty() ? std::string() : foundWords(nodes[0], int(nodes.size()), count, p);
}

std::string foundOutSay(const std::vector<app::NodeView>& nodes, const std::function<bool(const app::NodeView&)>& found,
                        const routes::Policy& p) {
  std::map<std::string, int> count;
  const app::NodeView* first = nullptr;
  int n = 0;
  for (const auto& v : nodes) {
    if (!found(v)) continue;
    std::string why = app::scopeMiss(p, v);
    if (why.empty()) continue;
    if (!first) first = &v;
    count[why]++;
    n++;
  }
  return first ? foundWords(*first, n, count, p) : std::string();
}

std::string protoShort(const std::string& type) {
  static const std::map<std::string, std::string> labels = {
      {"ssh", "SSH"},   {"http", "HTTP"},       {"tuic", "TUIC"},   {"vless", "VLESS"},      {"vmess", "VMess"},
      {"socks5", "SOCKS5"}, {"hysteria", "HY"}, {"hysteria2", "HY2"}, {"wireguard", "WG"}, {"shadowsocks", "SS"},
      {"shadowsocksr", "SSR"}};
  std::string low = type;
  for (auto& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto it = labels.find(low);
  return it == labels.end() ? type : it->second;
}

std::vector<NodeRegion> nodeRegions(const std::vector<app::NodeView>& nodes) {
  // Countries are few: a flat list looked through, with each one's first flag, then sorted.
  std::vector<std::pair<std::string_view, std::string_view>> flags;
  for (const auto& n : nodes) {
    if (!n.Where->Place) continue;
    std::string_view c = n.Where->Place->Country;
    // A place whose country is not known belongs to the closing "Unknown" entry.
    if (c == "?") continue;
    if (std::find_if(flags.begin(), flags.end(), [c](const auto& f) { return f.first == c; }) == flags.end())
      flags.emplace_back(c, n.Where->Place->Flag);
  }
  std::sort(flags.begin(), flags.end());
  std::vector<NodeRegion> out{{"", "-", std::string(T("全部", "All"))}};
  for (const auto& [code, flag] : flags) out.push_back({std::string(code), std::string(flag), std::string(code)});
  out.push_back({"?", "", std::string(T("未知", "Unknown"))});
  return out;
}

std::vector<std::string> goneNodes(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  if (nodes.empty() || p.Nodes.empty()) return {};
  // The policy's names are few and the nodes many: look the nodes up among the names, once.
  std::unordered_set<std::string_view> missing(p.Nodes.begin(), p.Nodes.end());
  for (const auto& n : nodes) {
    if (missing.erase(n.Name) && missing.empty()) break;
  }
  std::vector<std::string> out;
  for (const auto& name : p.Nodes)
    if (missing.count(name)) out.push_back(name);
  return out;
}

app::NodeView withGroupTest(const app::NodeView& n, const std::string& group) {
  auto it = n.Routes.find(group);
  if (it == n.Routes.end()) return n;
  app::NodeView out = n;
  out.Delay = it->second.Delay;
  out.Tested = it->second.Tested;
  out.Refused = it->second.Refused;
  out.Error = it->second.Error;
  out.History = it->second.History;
  return out;
}

}  // namespace zorel::ui::picker
