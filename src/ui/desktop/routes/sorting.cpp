#include "ui/desktop/routes/sorting.h"

#include <QList>
#include <QString>

#include <set>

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

std::string missTally(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  std::map<std::string, int> count;
  for (const auto& n : nodes) count[app::scopeMiss(p, n)]++;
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

std::string outOfRangeSay(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  // A range without conditions leaves nothing out.
  if (p.Regions.empty() && p.Providers.empty() && p.Nodes.empty()) return "";
  std::vector<app::NodeView> out;
  for (const auto& n : nodes)
    if (!app::scopeMiss(p, n).empty()) out.push_back(n);
  if (out.empty()) return "";
  return Sprintf(T("范围外还有 %d 个节点：%s", "%d more nodes are out of range: %s"), int(out.size()), missTally(out, p));
}

std::string foundOutSay(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  if (nodes.empty()) return "";
  if (nodes.size() == 1) {
    std::string why = app::scopeMiss(p, nodes[0]);
    std::string word;
    if (why == "region") word = T("地区", "its region");
    else if (why == "provider") word = T("来源", "its source");
    else if (why == "node") word = T("没有勾选", "not picked");
    else if (why == "except") word = T("已排除", "excluded");
    return Sprintf(T("「%s」不在范围内：%s", "%s is out of range: %s"), nodes[0].Display, word);
  }
  return Sprintf(T("搜到的节点里有 %d 个不在范围内：%s", "%d of the nodes found are out of range: %s"), int(nodes.size()),
                 missTally(nodes, p));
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
  std::map<std::string, std::string> flags;
  for (const auto& n : nodes)
    if (n.Where->Place && !flags.count(n.Where->Place->Country)) flags[n.Where->Place->Country] = n.Where->Place->Flag;
  std::vector<NodeRegion> out{{"", "-", std::string(T("全部", "All"))}};
  for (const auto& [code, flag] : flags) out.push_back({code, flag, code});
  out.push_back({"?", "", std::string(T("未知", "Unknown"))});
  return out;
}

size_t nodeRegionCount(const std::vector<app::NodeView>& nodes) {
  // Countries are few and short: a flat list looked through beats a tree.
  std::vector<std::string_view> seen;
  for (const auto& n : nodes) {
    if (!n.Where->Place) continue;
    std::string_view c = n.Where->Place->Country;
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return seen.size() + 2;
}

std::vector<std::string> goneNodes(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  if (nodes.empty() || p.Nodes.empty()) return {};
  std::set<std::string> have;
  for (const auto& n : nodes) have.insert(n.Name);
  std::vector<std::string> out;
  for (const auto& name : p.Nodes)
    if (!have.count(name)) out.push_back(name);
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
