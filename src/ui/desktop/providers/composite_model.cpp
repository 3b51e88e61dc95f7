#include "ui/desktop/providers/composite_model.h"

#include <algorithm>

#include "base/strings.h"
#include "i18n/i18n.h"
#include "provider/composite.h"

namespace zorel::ui::providers {
namespace {

std::string Fill(std::string f, const std::string& v) {
  for (const char* d : {"%d", "%s"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}

std::string TextOf(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

const app::NodeView* Find(const NodesBy& by, const std::string& prov, const std::string& plain) {
  auto it = by.find(prov);
  if (it == by.end()) return nullptr;
  for (const auto& n : it->second)
    if (plainName(n.Name) == plain) return &n;
  return nullptr;
}

}  // namespace

NodesBy nodesBy(const std::vector<app::NodeView>& nodes) {
  NodesBy out;
  for (const auto& n : nodes) out[n.Provider].push_back(n);
  return out;
}

std::string plainName(const std::string& name) {
  size_t at = name.find("\u200b\u2039");
  return at == std::string::npos ? name : name.substr(0, at);
}

std::vector<app::ProviderView> chainCandidates(const std::vector<app::ProviderView>& providers, const NodesBy& by) {
  std::vector<app::ProviderView> out;
  for (const auto& p : providers) {
    if (!p.Enabled || p.Chain) continue;
    auto it = by.find(p.ID);
    if (it == by.end() || it->second.empty()) continue;
    out.push_back(p);
  }
  return out;
}

ChainFields chainOpen(const app::ProviderView* pv, const std::vector<app::ProviderView>& candidates) {
  ChainFields f;
  if (pv && pv->Chain) {
    const Json& c = *pv->Chain;
    f.id = pv->ID;
    f.from = TextOf(c, "landingFrom");
    f.landing = TextOf(c, "landing");
    f.entryFrom = TextOf(c, "entryFrom");
    f.entry = TextOf(c, "entry");
    if (f.from.empty()) {
      f.hadLink = true;
      f.linkKind = TextOf(c, "landingKind");
    }
    return f;
  }
  for (const auto& p : candidates)
    if (p.Kind == "subscription") {
      f.entryFrom = p.ID;
      return f;
    }
  if (!candidates.empty()) f.entryFrom = candidates.front().ID;
  return f;
}

std::string chainLandingKind(const ChainFields& f, const NodesBy& by) {
  if (!f.from.empty()) {
    const app::NodeView* n = Find(by, f.from, f.landing);
    return n ? AsciiLower(n->Type) : std::string();
  }
  std::string link = Trim(f.link);
  if (link.empty() && f.hadLink) return f.linkKind;
  size_t at = link.find("://");
  if (at == std::string::npos) return {};
  return AsciiLower(link.substr(0, at));
}

Noted chainNote(const ChainFields& f, const NodesBy& by) {
  std::string kind = chainLandingKind(f, by);
  bool udpOnly = !kind.empty() && provider::AllUDP(kind);
  if (!f.entry.empty()) {
    const app::NodeView* n = Find(by, f.entryFrom, f.entry);
    if (!n || n->UDP) return {};
    if (udpOnly)
      return {Fill(std::string(i18n::T("这个入口不支持 UDP，而 %s 落地只走 UDP：这样什么都连不上",
                                       "This entry doesn't carry UDP, and a %s landing goes by UDP alone: nothing would get through")),
                   kind),
              true};
    return {std::string(i18n::T("这个入口不支持 UDP：游戏、语音通话这类 UDP 流量会走不通",
                                "This entry doesn't carry UDP: games, calls and other UDP traffic won't get through")),
            false};
  }
  if (udpOnly)
    return {Fill(std::string(i18n::T("%s 落地只走 UDP：只在支持 UDP 的节点里选最快的",
                                     "A %s landing goes by UDP alone: the fastest is picked among the nodes that carry UDP")),
                 kind),
            false};
  return {};
}

std::string chainLandingFor(const std::string& from, const std::string& landing, const NodesBy& by) {
  if (from.empty()) return landing;
  auto it = by.find(from);
  if (it == by.end() || it->second.empty()) return landing;
  for (const auto& n : it->second)
    if (plainName(n.Name) == landing) return landing;
  return plainName(it->second.front().Name);
}

std::pair<std::string, std::string> chainEntryFor(const std::string& entryFrom, const std::string& entry, bool first,
                                                  const std::vector<app::ProviderView>& candidates, const NodesBy& by) {
  bool known = std::any_of(candidates.begin(), candidates.end(), [&](const auto& p) { return p.ID == entryFrom; });
  if (!known) return {candidates.empty() ? std::string() : candidates.front().ID, ""};
  if (!first) return {entryFrom, ""};
  if (entry.empty() || Find(by, entryFrom, entry)) return {entryFrom, entry};
  return {entryFrom, ""};
}

std::string chainLine(const Json& chain) {
  std::string entry = TextOf(chain, "entry");
  if (entry.empty()) entry = std::string(i18n::T("自动最快", "fastest"));
  // Filled left to right in the template, so a name holding "%s" stays as it is.
  std::string f(i18n::T("入口 %s · %s → 落地 %s", "Entry %s · %s → landing %s"));
  std::vector<std::string> args = {TextOf(chain, "entryName"), entry, TextOf(chain, "landing")};
  std::string out;
  size_t from = 0, i = 0;
  for (size_t at; i < args.size() && (at = f.find("%s", from)) != std::string::npos; ++i) {
    out += f.substr(from, at - from) + args[i];
    from = at + 2;
  }
  return out + f.substr(from);
}

std::string provTestTip(const app::ProviderView& pv) {
  if (pv.Chain) return std::string(i18n::T("测经过入口到落地的延迟", "Test the delay through the entry to the landing"));
  return std::string(i18n::T("测这个来源每个节点的 Ping 和延迟", "Test the ping and delay of every node of this source"));
}

}  // namespace zorel::ui::providers
