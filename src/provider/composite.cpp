// Composite providers: one node reached through another. Traffic goes to an entry node of one
// provider and, through it, on to a landing node — a node of another (or the same) provider,
// or a single pasted share link. The composite's own file holds a copy of the landing's
// source, so the core reads the landing node from it; the configuration makes that node dial
// through an entry group built from EntryNodes.
#include "provider/composite.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "provider/nodes.h"
#include "provider/store.h"

namespace zorel::provider {

namespace {

// Kept in lower case for AllUDP. Long and short spellings are both listed because a config's type
// and a link's scheme are looked up in the same table, as with "hysteria2" and "hy2".
constexpr std::array<std::string_view, 6> kUDPOnly = {"hysteria", "hysteria2", "hy2", "tuic", "wireguard", "wg"};

bool Has(const std::vector<std::string>& names, std::string_view n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

Chain MakeChain(std::string_view landing, std::string_view landingFrom, std::string_view entryFrom,
                std::string_view entry) {
  return Chain{std::string(landing), std::string(landingFrom), std::string(entryFrom), std::string(entry)};
}

}  // namespace

// An empty or unknown protocol answers false, so a landing whose type can't be found puts no UDP
// demand on its entry.
bool AllUDP(std::string_view protocol) {
  std::string p = AsciiLower(protocol);
  return std::find(kUDPOnly.begin(), kUDPOnly.end(), p) != kUDPOnly.end();
}

namespace composite {

// Maps node names to their protocol and whether they can carry UDP. Config records take
// precedence: links are read only when there are no records.
std::map<std::string, Node> parseNodes(std::string_view content) {
  std::map<std::string, Node> out;
  ClashProxies cp = clashProxies(content);
  if (!cp.records.empty()) {
    for (const YAML::Node& r : cp.records) {
      Node n;
      n.Type = AsciiLower(textOf(r["type"]));
      bool udp = false;
      // r is const, so yaml-cpp answers a missing key with an invalid node, and IsScalar throws on
      // it. A record without udp therefore ends in the catch and counts as false; without the try
      // it would end the whole parse.
      try {
        YAML::Node u = r["udp"];
        udp = u.IsScalar() && textOf(u) == "true";
      } catch (const std::exception&) {
        udp = false;
      }
      // A vless record needs "udp: true" to count, while a tuic record counts without it.
      n.UDP = udp || AllUDP(n.Type);
      // The first record of a name is the node, as in the provider's node list (the core
      // drops the later ones).
      out.emplace(textOf(r["name"]), std::move(n));
    }
    return out;
  }
  // Links go by the names the node list gives them (the core's: "JP", "JP-01", …, a link whose
  // name is then taken left out), so that a numbered entry or landing finds its own protocol.
  std::vector<std::pair<std::string, Node>> links;
  for (const std::string& line : linkLines(content)) {
    LinkInfo li = parseLink(line);
    if (!li.usable) continue;
    Node n;
    n.Type = AsciiLower(line.substr(0, line.find("://")));
    // Only the scheme is looked at for a link: all but HTTP proxies are taken to carry UDP.
    n.UDP = n.Type != "http" && n.Type != "https";
    links.emplace_back(std::move(li.name), std::move(n));
  }
  // These views point into the strings in links, so they are taken only once links is complete:
  // growing the vector would move the strings. For the same reason the names in links stay
  // untouched until coreLinkNames is done.
  std::vector<std::string_view> names;
  names.reserve(links.size());
  for (const auto& [name, _] : links) names.push_back(name);
  // The answer runs parallel to links: named[i] is the final name of links[i], or empty when that
  // link is left out.
  auto named = coreLinkNames(names);
  for (size_t i = 0; i < links.size(); i++)
    if (named[i]) out.emplace(std::move(*named[i]), std::move(links[i].second));
  return out;
}

}  // namespace composite

// Looks up the provider at one end of a chain. Refusing composites keeps a chain from leading
// through another one or back to itself. A provider that is turned off still passes here; Problem
// is what reports it.
Result<Provider> Store::segmentOf(std::string_view id) const {
  auto p = ValidID(id) ? Get(id) : std::nullopt;
  if (!p) return Fail(Sprintf(i18n::T("没有这个 Provider: %s", "No such Provider: %s"), id));
  if (p->Kind == kComposite)
    return Fail(i18n::T("复合节点不能再当另一个复合节点的入口或落地", "A composite node can't be the entry or landing of another"));
  return *p;
}

Status Store::checkChain(const Chain& c) const {
  if (auto e = segmentOf(c.EntryFrom); !e) return Fail(e.error());
  // An empty Entry leaves the choice to EntryNodes, so there is no name to check.
  if (!c.Entry.empty() && !Has(Names(c.EntryFrom), c.Entry))
    return Fail(Sprintf(i18n::T("入口节点「%s」不在这个 Provider 里", "The entry node %s isn't in this Provider"), c.Entry));
  // A pasted landing has no provider to look in, and landingData has already tested the link.
  if (c.LandingFrom.empty()) return Ok();
  if (auto l = segmentOf(c.LandingFrom); !l) return Fail(l.error());
  if (!Has(Names(c.LandingFrom), c.Landing))
    return Fail(
        Sprintf(i18n::T("落地节点「%s」不在这个 Provider 里", "The landing node %s isn't in this Provider"), c.Landing));
  // One provider may serve both ends: entry "A" with landing "B" passes, entry "B" with landing
  // "B" doesn't. When Entry is empty, EntryNodes leaves the landing out instead.
  if (c.LandingFrom == c.EntryFrom && c.Entry == c.Landing)
    return Fail(i18n::T("入口和落地不能是同一个节点", "The entry and the landing can't be the same node"));
  return Ok();
}

// Gives the content for the composite's own file: the landing provider's whole content, or the one
// pasted link. For a pasted link it also sets c.Landing to the link's name, replacing what the
// caller passed, so it must run before c is stored or its Landing is used. With LandingFrom set,
// landingText is ignored.
Result<std::string> Store::landingData(Chain& c, std::string_view landingText) const {
  if (!c.LandingFrom.empty()) {
    // The landing source must be one of our providers before its file is read: an id from a
    // caller never names a path of its own.
    if (auto l = segmentOf(c.LandingFrom); !l) return Fail(l.error());
    return Content(c.LandingFrom);
  }
  std::string text(TrimSpace(landingText));
  auto kind = Detect(text);
  if (!kind) return Fail(kind.error());
  if (*kind != kLink) return Fail(i18n::T("落地要粘贴一条节点链接", "Paste one node link for the landing"));
  std::vector<std::string> names = parseNames(text);
  if (names.empty()) return Fail(i18n::T("读不出这条链接里的节点", "No node can be read from this link"));
  if (names.size() > 1)
    return Fail(i18n::T("落地只能是一个节点：请只粘贴一条链接", "The landing is one node: paste just one link"));
  // The landing is found again by its name, in Landing for one, so a link without a name can't be
  // used.
  if (names.front().empty())
    return Fail(i18n::T("这条链接没有名字（# 后面的部分），给它起个名字再粘贴",
                        "This link has no name (the part after #): give it one and paste it again"));
  c.Landing = names.front();
  return text;
}

Status Store::writeFile(std::string_view id, std::string_view content) {
  std::string path = contentPath(id);
  // An empty path means that the id was not accepted, and nothing is written.
  if (path.empty()) return Fail(Sprintf(i18n::T("Provider 编号无效: %q", "Invalid Provider id: %q"), id));
  return WriteFileAtomic(path, content, {.uniqueTemp = true});
}

Result<Provider> Store::AddComposite(std::string_view landing, std::string_view landingFrom, std::string_view entryFrom,
                                     std::string_view entry, std::string_view landingText) {
  Chain c = MakeChain(landing, landingFrom, entryFrom, entry);
  auto content = landingData(c, landingText);
  if (!content) return Fail(content.error());
  if (auto st = checkChain(c); !st) return Fail(st.error());
  Provider rec;
  // For a pasted link, c.Landing has its value only after landingData, so the name can't be chosen
  // earlier.
  rec.Name = unusedName(c.Landing);
  rec.Kind = std::string(kComposite);
  rec.Enabled = true;
  rec.Chain = c;
  return create(*content, std::move(rec)).result();
}

// Replaces the chain of an existing composite. The new content and chain are both checked before
// the file is written, and the file is written before the record changes, so a refused edit or a
// failed write leaves the old chain in the record.
Outcome Store::SetChain(std::string_view id, std::string_view landingText, std::string_view landing,
                        std::string_view landingFrom, std::string_view entryFrom, std::string_view entry) {
  Chain c = MakeChain(landing, landingFrom, entryFrom, entry);
  auto rec = Get(id);
  if (!rec || rec->Kind != kComposite)
    return {Provider{}, Fail(Sprintf(i18n::T("没有这个复合节点: %s", "No such composite node: %s"), id))};
  std::string text(landingText);
  // A blank landing text keeps the link pasted earlier. That works only if the old chain had a
  // pasted landing too: otherwise the stored file is a copy of a provider's content, not a single
  // link. The stored link goes through landingData again, which fills in c.Landing.
  if (c.LandingFrom.empty() && TrimSpace(text).empty() && (!rec->Chain || rec->Chain->LandingFrom.empty())) {
    auto stored = Content(id);
    if (!stored) return {Provider{}, Fail(stored.error())};
    text = std::move(*stored);
  }
  auto content = landingData(c, text);
  if (!content) return {Provider{}, Fail(content.error())};
  if (auto st = checkChain(c); !st) return {Provider{}, st};
  if (auto st = writeFile(id, *content); !st) return {Provider{}, st};
  return update(id, [&](Provider& p) {
    p.Chain = c;
    p.UpdatedAt = std::chrono::system_clock::now();
  });
}

// Brings the composite's copy up to date with its landing provider. The bool says that a write was
// tried, and the Status how it went. A pasted landing has no source to follow, and a source that
// is gone leaves the copy as it is.
std::pair<bool, Status> Store::SyncLanding(std::string_view id) {
  auto rec = Get(id);
  if (!rec || !rec->Chain || rec->Chain->LandingFrom.empty()) return {false, Ok()};
  if (!segmentOf(rec->Chain->LandingFrom)) return {false, Ok()};
  auto landing = Content(rec->Chain->LandingFrom);
  if (!landing) return {false, Ok()};  // the old copy stays
  // Equal content is not written again. If the own copy can't be read, the test fails and the file
  // is written anew.
  if (auto own = Content(id); own && *own == *landing) return {false, Ok()};
  return {true, writeFile(id, *landing)};
}

// Answers the landing's name and its protocol in lower case. The protocol comes from the
// composite's own copy and is empty when that can't be read or no longer has the node.
std::pair<std::string, std::string> Store::Landing(std::string_view id) const {
  auto rec = Get(id);
  if (!rec || !rec->Chain) return {};
  auto content = Content(id);
  auto table = composite::parseNodes(content ? *content : std::string());
  std::string type;
  if (auto it = table.find(rec->Chain->Landing); it != table.end()) type = it->second.Type;
  return {rec->Chain->Landing, type};
}

// The names that may serve as entry. With no entry chosen these are the entry provider's nodes,
// less the landing itself and, for a landing that runs on UDP, less those that can't carry it. For
// a hysteria2 landing, an entry provider with a tuic node and an http node gives just the tuic
// one.
std::vector<std::string> Store::EntryNodes(std::string_view id) const {
  auto rec = Get(id);
  if (!rec || !rec->Chain) return {};
  const Chain& c = *rec->Chain;
  std::vector<std::string> names = Names(c.EntryFrom);
  // A chosen entry is answered here, before the landing's protocol is looked at; if it has left
  // the provider, the list is empty.
  if (!c.Entry.empty()) return Has(names, c.Entry) ? std::vector<std::string>{c.Entry} : std::vector<std::string>{};
  std::string protocol = Landing(id).second;
  bool udpOnly = AllUDP(protocol);
  std::map<std::string, composite::Node> table;
  // The entry provider is parsed only when the UDP test needs it.
  if (udpOnly) {
    auto content = Content(c.EntryFrom);
    table = composite::parseNodes(content ? *content : std::string());
  }
  std::vector<std::string> out;
  for (auto& n : names) {
    if (c.EntryFrom == c.LandingFrom && n == c.Landing) continue;
    if (udpOnly) {
      auto it = table.find(n);
      // A name that the table lacks is left out as well, since nothing shows that it carries UDP.
      if (it == table.end() || !it->second.UDP) continue;
    }
    out.push_back(std::move(n));
  }
  return out;
}

// Says why the composite can't work at present, or "" when nothing is found. The first problem
// wins, the landing side before the entry side. Each provider is looked up and found turned on
// before its nodes are examined, so a deleted provider isn't reported as a missing node.
std::string Store::Problem(std::string_view id) const {
  auto rec = Get(id);
  if (!rec || !rec->Chain) return "";
  const Chain& c = *rec->Chain;
  if (!c.LandingFrom.empty()) {
    auto l = Get(c.LandingFrom);
    if (!l) return std::string(i18n::T("落地节点所在的 Provider 已删除", "The landing node's Provider was deleted"));
    if (!l->Enabled)
      return Sprintf(i18n::T("落地节点所在的「%s」已停用", "%s, which has the landing node, is turned off"), l->Name);
    if (!Has(Names(c.LandingFrom), c.Landing))
      return Sprintf(i18n::T("落地节点「%s」已不在「%s」里", "The landing node %s is no longer in %s"), c.Landing,
                     l->Name);
  }
  auto e = Get(c.EntryFrom);
  if (!e) return std::string(i18n::T("入口所在的 Provider 已删除", "The entry's Provider was deleted"));
  if (!e->Enabled) return Sprintf(i18n::T("入口所在的「%s」已停用", "%s, which has the entry, is turned off"), e->Name);
  if (!OwnNodes(c.EntryFrom))
    return Sprintf(i18n::T("「%s」的节点都来自它自己的订阅，不能当入口",
                           "%s's nodes all come from its own subscriptions: they can't be an entry"),
                   e->Name);
  // EntryNodes gives the same empty list for several reasons, and the tests below tell them apart:
  // a chosen entry that has gone, no node that carries UDP, or no node left to choose.
  if (EntryNodes(id).empty()) {
    if (!c.Entry.empty())
      return Sprintf(i18n::T("入口节点「%s」已不在「%s」里", "The entry node %s is no longer in %s"), c.Entry, e->Name);
    std::string protocol = AsciiLower(Landing(id).second);
    // The provider must have nodes for the UDP message; an empty one gets the general message
    // below.
    if (AllUDP(protocol) && !Names(c.EntryFrom).empty())
      return Sprintf(i18n::T("「%s」里没有支持 UDP 的节点，而 %s 落地只走 UDP",
                             "%s has no node that carries UDP, and a %s landing goes by UDP alone"),
                     e->Name, protocol);
    return Sprintf(i18n::T("「%s」里没有节点可以当入口", "%s has no node to be the entry"), e->Name);
  }
  return "";
}

}  // namespace zorel::provider
