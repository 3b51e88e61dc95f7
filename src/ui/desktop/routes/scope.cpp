/*
 * Turns a routing policy and the current node snapshot into filter fields for a desktop screen,
 * along with the counting and ordering helpers those fields use. A field carries a short value
 * text, a flag saying whether it narrows anything, a reset action and a build function that makes
 * the menu entries when called. Build functions keep a copy of the policy from the moment the
 * field was made but fetch the snapshot anew, so fields have to be rebuilt after the policy
 * changes. Menu actions leave that copy alone and hand small edit functions to the callbacks in
 * the context, which must be set wherever they are called without a check.
 */
#include "ui/desktop/routes/scope.h"

#include "ui/desktop/routes/picker.h"

#include <algorithm>
#include <set>

#include "base/format.h"
#include "geo/geo.h"
#include "i18n/i18n.h"

namespace zorel::ui::scope {

using controls::MenuEntry;
using i18n::T;

namespace {

bool has(const std::vector<std::string>& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

// The snapshot of this moment; an empty one when there is none yet.
std::shared_ptr<const app::Snapshot> snapOf(const SnapFn& f) {
  // Covers both an unset function and one that returns null, so callers can dereference the result
  // without a check. Holding the shared pointer keeps the nodes alive while a menu is being
  // filled.
  std::shared_ptr<const app::Snapshot> s = f ? f() : nullptr;
  if (!s) s = std::make_shared<const app::Snapshot>();
  return s;
}

MenuEntry radio(const std::string& key, const std::string& label, bool on, std::function<void()> act) {
  return controls::MenuRadio(key, label, on, std::move(act));
}

}  // namespace

// An empty list means no restriction and gives the word for all. One or two entries are named, and
// from three on the text is a count so that it stays short: {DE, JP} gives "DE, JP" in English,
// while {DE, JP, US} gives just the number 3 in the caller's format.
std::string pickedWord(const std::vector<std::string>& list, const std::function<std::string(const std::string&)>& name,
                       const std::string& all, const char* countZh, const char* countEn) {
  if (list.empty()) return all;
  if (list.size() > 2) return Sprintf(T(countZh, countEn), int(list.size()));
  std::string out = name(list[0]);
  if (list.size() == 2) out += std::string(T("、", ", ")) + name(list[1]);
  return out;
}

// An unknown code is returned unchanged, which regionMenuLabel relies on to tell that there is no
// name to add.
std::string regionName(const std::string& code) {
  if (code.empty()) return std::string(T("位置未知", "Unknown location"));
  auto [place, found] = geo::Country(code);
  if (!found) return code;
  return geo::Display(place.City, i18n::Lang());
}

std::string regionMenuLabel(const std::string& code) {
  std::string name = regionName(code);
  if (!code.empty() && name != code) return code + " · " + name;
  return name;
}

// Nodes without a known place are left out, so the sum can be smaller than the number of nodes.
// Where itself must not be null; only Place is checked.
std::map<std::string, int> regionCounts(const std::vector<app::NodeView>& nodes) {
  std::map<std::string, int> out;
  for (const auto& n : nodes)
    if (n.Where->Place) out[n.Where->Place->Country]++;
  return out;
}

// The pair holds the nodes admitted by the policy's sources first and all nodes of that country
// second. With three nodes in DE, two of them from admitted sources, the entry is {2, 3}. The
// policy's regions and picked nodes play no part.
std::map<std::string, std::pair<int, int>> regionScopeCounts(const std::vector<app::NodeView>& nodes, const routes::Policy& p) {
  // Countries are few: a flat list looked through beats a tree lookup per node.
  std::vector<std::pair<std::string_view, std::pair<int, int>>> flat;
  for (const auto& n : nodes) {
    if (!n.Where->Place) continue;
    // The view points into the node's own string, which holds because the nodes are not changed
    // here. The codes are copied into real strings before the map is returned.
    std::string_view code = n.Where->Place->Country;
    auto it = std::find_if(flat.begin(), flat.end(), [code](const auto& e) { return e.first == code; });
    // Inserting may move the vector's storage, so the iterator has to be taken from the result of
    // the insert.
    if (it == flat.end()) it = flat.insert(flat.end(), {code, {0, 0}});
    it->second.second++;
    if (sourceAdmits(p, n)) it->second.first++;
  }
  std::map<std::string, std::pair<int, int>> out;
  for (const auto& [code, c] : flat) out.emplace(std::string(code), c);
  return out;
}

// A stored list wins as it is, in its own order. Otherwise the six countries with the most nodes
// are taken.
std::vector<std::string> commonOf(const std::vector<std::string>& stored, const std::map<std::string, int>& counts) {
  if (!stored.empty()) return stored;
  std::vector<std::pair<std::string, int>> all(counts.begin(), counts.end());
  // The map hands over its entries sorted by code, and the stable sort keeps that order for equal
  // counts. {DE:3, JP:5, US:3} becomes JP, DE, US on each run, so the menu doesn't shuffle.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size() && i < 6; i++) out.push_back(all[i].first);
  return out;
}

// Splits the regions into two lists without overlap. With stored {US, FR}, chosen {KR} and counts
// {DE:2, US:1}, common is {US} and others is {DE, KR}: FR has no nodes and isn't chosen, so it
// drops out.
RegionLists regionLists(const std::vector<std::string>& stored, const std::vector<std::string>& chosen,
                        const std::map<std::string, int>& counts) {
  RegionLists out;
  for (const auto& c : commonOf(stored, counts)) {
    // A stored list may name a region twice; the first place counts.
    if (has(out.common, c)) continue;
    auto it = counts.find(c);
    if ((it != counts.end() && it->second >= 1) || has(chosen, c)) out.common.push_back(c);
  }
  for (const auto& [c, n] : counts)
    if (!has(out.common, c)) out.others.push_back(c);
  // A chosen region whose nodes have all gone must still be listed, or the user couldn't untick
  // it.
  for (const auto& c : chosen)
    if (!counts.count(c) && !has(out.common, c) && !has(out.others, c)) out.others.push_back(c);
  std::sort(out.others.begin(), out.others.end());
  return out;
}

// Swaps the code with the one before it: {A, B, C} with C gives {A, C, B}. A code that is missing
// or already first leaves the list as it was, and that test also keeps the step back from going
// before the start.
std::vector<std::string> movedEarlier(const std::vector<std::string>& list, const std::string& code) {
  std::vector<std::string> out = list;
  auto it = std::find(out.begin(), out.end(), code);
  if (it == out.end() || it == out.begin()) return out;
  std::iter_swap(it, it - 1);
  return out;
}

bool sourceAdmits(const routes::Policy& p, const app::NodeView& n) { return p.FromProvider(n.Provider); }

// Without chosen regions all nodes pass, even those with no known place. Once a region is chosen,
// a node without a place is refused.
bool regionAdmits(const routes::Policy& p, const app::NodeView& n) {
  if (p.Regions.empty()) return true;
  return n.Where->Place && has(p.Regions, n.Where->Place->Country);
}

Field regionMenu(const Ctx& c, const routes::Policy& p) {
  Field f;
  f.key = "regions-menu";
  f.label = T("地区", "Where");
  f.value = pickedWord(p.Regions, [](const std::string& s) { return s; }, std::string(T("全部", "All")), "%d 个", "%d");
  f.set = !p.Regions.empty();
  Edit draft = c.draft;
  f.reset = [draft] { draft([](routes::Policy& q) { q.Regions.clear(); }); };
  SnapFn snapFn = c.snap;
  auto commonFn = c.common;
  std::function<void()> editCommon = c.editCommon;
  // Captures are copies because the menu is built after this function has returned.
  f.build = [snapFn, commonFn, draft, editCommon, p] {
    auto snap = snapOf(snapFn);
    std::vector<std::string> common = commonFn ? commonFn() : std::vector<std::string>();
    std::vector<MenuEntry> out;
    out.push_back(radio("all", std::string(T("全部地区", "All regions")), p.Regions.empty(),
                        [draft] { draft([](routes::Policy& q) { q.Regions.clear(); }); }));
    // These counts follow the chosen sources but not the chosen regions, so a number tells what
    // ticking that region would bring. The lists below use the counts of all nodes, so a region
    // whose nodes all come from other sources stays visible with 0.
    std::map<std::string, int> scoped;
    for (const auto& n : snap->Nodes)
      if (n.Where->Place && sourceAdmits(p, n)) scoped[n.Where->Place->Country]++;
    RegionLists lists = regionLists(common, p.Regions, regionCounts(snap->Nodes));
    auto item = [&](const std::string& code) {
      MenuEntry e = controls::MenuCheck("r:" + code, regionMenuLabel(code), has(p.Regions, code), [draft, code] {
        draft([code](routes::Policy& q) { q.Regions = picker::toggled(q.Regions, code); });
      });
      auto it = scoped.find(code);
      e.trailing = std::to_string(it == scoped.end() ? 0 : it->second);
      return e;
    };
    if (!lists.common.empty()) {
      out.push_back(controls::MenuSeparator());
      for (const auto& code : lists.common) out.push_back(item(code));
    }
    if (!lists.others.empty()) {
      if (!lists.common.empty()) out.push_back(controls::MenuSeparator());
      for (const auto& code : lists.others) out.push_back(item(code));
    }
    out.push_back(controls::MenuSeparator());
    out.push_back(controls::MenuItem("edit", std::string(T("调整常用地区…", "Edit common regions…")), [editCommon] {
      if (editCommon) editCommon();
    }));
    return out;
  };
  return f;
}

Field providerMenu(const Ctx& c, const routes::Policy& p) {
  SnapFn snapFn = c.snap;
  auto nameIn = [](const app::Snapshot& snap, const std::string& id) {
    for (const auto& pv : snap.Providers)
      if (pv.ID == id) return pv.Name;
    return std::string(T("已删除的来源", "Removed source"));
  };
  // This snapshot serves only the value text made now; the menu looks names up in a fresh one when
  // it is built.
  auto made = snapOf(snapFn);
  auto nameOf = [&](const std::string& id) { return nameIn(*made, id); };
  Field f;
  f.key = "providers-menu";
  f.label = T("来源", "From");
  f.value = pickedWord(p.Providers, nameOf, std::string(T("全部", "All")), "%d 个", "%d");
  // Wraps the text made above, so three excluded sources read "All but 3".
  if (p.ExceptProviders && !p.Providers.empty()) f.value = Sprintf(T("除了 %s", "All but %s"), f.value);
  f.set = !p.Providers.empty();
  Edit draft = c.draft;
  auto clearAll = [draft] {
    draft([](routes::Policy& q) {
      q.Providers.clear();
      q.ExceptProviders = false;
    });
  };
  f.reset = clearAll;
  f.build = [snapFn, draft, clearAll, nameIn, p] {
    auto snap = snapOf(snapFn);
    auto nameOf = [&](const std::string& id) { return nameIn(*snap, id); };
    std::vector<MenuEntry> out;
    out.push_back(radio("all", std::string(T("全部来源", "All sources")), p.Providers.empty(), clearAll));
    out.push_back(controls::MenuSeparator());
    auto toggle = [draft](const std::string& id) {
      return [draft, id] {
        draft([id](routes::Policy& q) {
          q.Providers = picker::toggled(q.Providers, id);
          // Unticking the last source also drops the exclusion, so the next pick starts out as
          // "only these" again.
          if (q.Providers.empty()) q.ExceptProviders = false;
        });
      };
    };
    std::set<std::string> enabled;
    for (const auto& pv : snap->Providers) {
      if (!pv.Enabled) continue;
      enabled.insert(pv.ID);
      // Counts by region alone and ignores the chosen sources, the mirror image of the region
      // menu.
      int count = 0;
      for (const auto& n : snap->Nodes)
        if (n.Provider == pv.ID && regionAdmits(p, n)) count++;
      MenuEntry e = controls::MenuCheck("p:" + pv.ID, pv.Name, has(p.Providers, pv.ID), toggle(pv.ID));
      e.trailing = std::to_string(count);
      out.push_back(e);
    }
    // Picked sources that are disabled or deleted were skipped above. They are added here, ticked
    // and without a count, so that they can still be removed from the policy.
    for (const auto& id : p.Providers)
      if (!enabled.count(id)) out.push_back(controls::MenuCheck("p:" + id, nameOf(id), true, toggle(id)));
    if (!p.Providers.empty()) {
      out.push_back(controls::MenuSeparator());
      out.push_back(radio("only", std::string(T("只用所选", "Only these")), !p.ExceptProviders,
                          [draft] { draft([](routes::Policy& q) { q.ExceptProviders = false; }); }));
      out.push_back(radio("except", std::string(T("排除所选", "All but these")), p.ExceptProviders,
                          [draft] { draft([](routes::Policy& q) { q.ExceptProviders = true; }); }));
    }
    return out;
  };
  return f;
}

Field nodesMenu(const Ctx& c, const routes::Policy& p) {
  Field f;
  f.key = "nodes-menu";
  f.label = T("节点", "Nodes");
  int n = int(p.Nodes.size());
  if (n > 0) f.value = p.ExceptNodes ? Sprintf(T("已排除 %d", "%d excluded"), n) : Sprintf(T("已选 %d", "%d picked"), n);
  else f.value = c.picking ? T("挑选中", "Picking") : T("全部", "All");
  // Picking counts as set even before the first node is chosen, so the field can be reset to leave
  // that mode.
  f.set = c.picking || n > 0;
  Edit draft = c.draft;
  auto setPicking = c.setPicking;
  // Leaves picking mode as well as emptying the list; with the list alone cleared, the field would
  // go on showing "Picking".
  auto reset = [draft, setPicking] {
    if (setPicking) setPicking(false);
    draft([](routes::Policy& q) {
      q.Nodes.clear();
      q.ExceptNodes = false;
    });
  };
  f.reset = reset;
  bool picking = c.picking;
  f.build = [draft, setPicking, reset, picking, p] {
    std::vector<MenuEntry> out;
    bool any = picking || !p.Nodes.empty();
    out.push_back(radio("all", std::string(T("全部节点", "All nodes")), p.Nodes.empty() && !picking, reset));
    out.push_back(radio("pick",
                        std::string(p.Nodes.empty() ? T("在列表里挑选…", "Pick in the list…")
                                                    : T("在列表里改选…", "Change the picks…")),
                        any, [setPicking] {
                          if (setPicking) setPicking(true);
                        }));
    // Shown during picking even with no nodes yet, so the choice between using and excluding can
    // be made first.
    if (any) {
      out.push_back(controls::MenuSeparator());
      out.push_back(radio("only", std::string(T("只用所选", "Only these")), !p.ExceptNodes,
                          [draft] { draft([](routes::Policy& q) { q.ExceptNodes = false; }); }));
      out.push_back(radio("except", std::string(T("排除所选", "All but these")), p.ExceptNodes,
                          [draft] { draft([](routes::Policy& q) { q.ExceptNodes = true; }); }));
    }
    return out;
  };
  return f;
}

Field byMenu(const Ctx& c, const routes::Policy& p) {
  Field f;
  f.key = "by-menu";
  f.label = T("选法", "By");
  f.value = p.DownloadEvery <= 0
                ? std::string(T("延迟", "Delay"))
                : std::string(T("下载速度 · ", "Download · ")) + Sprintf(T("每 %d 小时", "Every %d h"), int(p.DownloadEvery));
  f.set = p.DownloadEvery > 0;
  // Unlike the other policy fields, this one sends its edits through applyNow and not through
  // draft.
  Edit now = c.applyNow;
  auto every = [now](int64_t h) {
    return [now, h] { now([h](routes::Policy& q) { q.DownloadEvery = h; }); };
  };
  // Zero hours stands for choosing by delay; negative values are read the same way.
  f.reset = every(0);
  f.build = [every, p] {
    std::vector<MenuEntry> out;
    out.push_back(radio("delay", std::string(T("延迟最低", "Lowest delay")), p.DownloadEvery <= 0, every(0)));
    out.push_back(controls::MenuSeparator());
    // A disabled entry without an action, serving as a heading for the intervals below it.
    MenuEntry head = controls::MenuItem("dl-head", std::string(T("下载速度最快，测速间隔：", "Fastest download, tested:")), nullptr);
    head.disabled = true;
    out.push_back(head);
    for (int h : {6, 12, 24})
      out.push_back(radio("every" + std::to_string(h), Sprintf(T("每 %d 小时", "Every %d h"), h), p.DownloadEvery == h, every(h)));
    return out;
  };
  return f;
}

std::vector<Field> scopeFields(const Ctx& c, const routes::Policy& p) {
  return {regionMenu(c, p), providerMenu(c, p), nodesMenu(c, p), byMenu(c, p)};
}

// An empty id counts all nodes, and "?" takes in nodes without a place as well as those whose
// country is "?". For nodes in DE, in "?" and with no place, the results are 3 for the empty id, 2
// for "?" and 1 for DE.
int regionFilterCount(const std::vector<app::NodeView>& nodes, const std::string& id) {
  int n = 0;
  for (const auto& v : nodes) {
    if (id.empty()) n++;
    else if (id == "?") n += !v.Where->Place || v.Where->Place->Country == "?";
    else n += v.Where->Place && v.Where->Place->Country == id;
  }
  return n;
}

Field regionFilter(SnapFn snapFn, const std::vector<picker::NodeRegion>& entries, const std::string& region,
                   std::function<void(const std::string&)> setRegion) {
  // The first entry is the fallback when the region isn't among the entries, and an empty entry
  // stands in when there are none.
  picker::NodeRegion cur = entries.empty() ? picker::NodeRegion{} : entries.front();
  for (const auto& e : entries)
    if (e.id == region) cur = e;
  auto withFlag = [](const picker::NodeRegion& e, const std::string& text) {
    return e.flag.empty() || e.flag == "-" ? text : e.flag + " " + text;
  };
  Field f;
  f.key = "region";
  f.label = T("地区", "Where");
  f.value = cur.id.empty() ? std::string(T("全部", "All")) : withFlag(cur, cur.label);
  f.set = !region.empty();
  f.reset = [setRegion] { setRegion(""); };
  f.build = [snapFn, region, setRegion, withFlag] {
    auto snap = snapOf(snapFn);
    const auto& nodes = snap->Nodes;
    std::vector<MenuEntry> out;
    for (const auto& e : picker::nodeRegions(nodes)) {
      int count = regionFilterCount(nodes, e.id);
      // Regions without nodes are hidden, except the current choice, which must stay visible as
      // the selected one, and the entry for all regions.
      if (count == 0 && !e.id.empty() && e.id != region) continue;
      std::string text = e.id.empty() ? std::string(T("全部地区", "All regions"))
                         : e.id == "?" ? e.label
                                       : withFlag(e, regionMenuLabel(e.id));
      MenuEntry m = controls::MenuRadio("r" + e.id, text, e.id == region, [setRegion, id = e.id] { setRegion(id); });
      m.trailing = std::to_string(count);
      out.push_back(m);
    }
    return out;
  };
  return f;
}

}  // namespace zorel::ui::scope
