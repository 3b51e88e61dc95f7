/*
 * Turns a snapshot's nodes, a group's route and its policy into the rows of a node list, and turns
 * clicks on those rows into a changed draft, a selected node or a changed setting. pickRows
 * filters and orders light entries, with buffers and the last order carried between calls in
 * PickMemory; row() and withFace then fill in single rows. Entries point into the snapshot or at
 * copies the list owns, so the snapshot must outlive the list. pickNotes words the notes for the
 * same policy and must agree with pickRows on when nodes are being ticked.
 */
#include "ui/desktop/routes/picker.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "app/issues.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/routes/downloads.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;

// Builds the row without its costly parts: flag, place, delays and history come later from
// withFace, which needs r.node for them.
PickRow PickList::row(size_t i) const {
  const PickEntry& e = entries[i];
  PickRow r;
  // A heading entry has no node set, so it must return before e.node is read.
  if (e.head >= 0) {
    r.heading = heads[size_t(e.head)];
    return r;
  }
  r.name = e.node->Name;
  // withFace skips gone rows, so their display text has to be set here; other rows get theirs
  // there.
  if (e.gone) r.display = e.node->Display;
  r.place = e.place;
  r.adding = e.adding;
  r.on = e.on;
  r.picked = e.picked;
  r.gone = e.gone;
  r.sw = e.sw;
  r.node = e.node;
  return r;
}

std::vector<PickRow> PickList::rows() const {
  std::vector<PickRow> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) out.push_back(row(i));
  return out;
}

// A node's row is keyed on its name (names are unique in a snapshot, and a gone name is one the
// snapshot no longer has), so a row keeps its widget while nodes come and go around it; a
// heading on its text.
std::string PickList::key(size_t i) const {
  // The \x01 prefix keeps a heading from sharing a key with a node whose name is the same text.
  // pickKey builds the same keys from a finished row, so the two must change together.
  const PickEntry& e = entries[i];
  if (e.head >= 0) return "\x01" + heads[size_t(e.head)];
  return e.node->Name;
}

// Names of the snapshot nodes that passed the filters, in snapshot order. In order mode this
// includes nodes already in the backup order; gone names are not in it.
std::vector<std::string> PickList::shown() const {
  std::vector<std::string> out;
  out.reserve(shownNodes.size());
  for (const auto* n : shownNodes) out.push_back(n->Name);
  return out;
}

namespace picker {


// Lower case for the search: plain ASCII in place (most node names, and cheap at tens of
// thousands of nodes), anything else through Qt's Unicode case mapping.
static std::string lower(const std::string& s) {
  bool ascii = true;
  // Read as unsigned char: where char is signed, a UTF-8 byte would be negative and never reach
  // 0x80.
  for (unsigned char ch : s)
    if (ch >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) return QString::fromStdString(s).toLower().toStdString();
  std::string out = s;
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return out;
}

// The text, lower-cased, holds q (already lower case): plain ASCII is compared in place
// without a copy.
static bool holdsLower(const std::string& s, const std::string& q) {
  // An empty search matches every text.
  if (q.empty()) return true;
  for (unsigned char ch : s)
    if (ch >= 0x80) return lower(s).find(q) != std::string::npos;
  auto low = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
  // Only the text's side is lowered, so a q with capitals would never match here.
  auto it = std::search(s.begin(), s.end(), q.begin(), q.end(), [&](char a, char b) { return low(a) == b; });
  return it != s.end();
}

static std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

std::string pickKey(const PickRow& r) { return r.heading.empty() ? r.name : "\x01" + r.heading; }

namespace {

// The range test of a policy, made once for a whole list: lists of more than a few names are
// looked up in sets, and a policy without conditions takes every node without looking.
struct Scope {
  // Keeps a reference to p, and views of its names in the set, so the policy must outlive the
  // Scope and not change meanwhile. With 8 names or fewer the set stays empty and in() asks
  // PicksAllow instead.
  explicit Scope(const routes::Policy& p) : pol(p) {
    all = p.Providers.empty() && p.Regions.empty() && p.Nodes.empty();
    if (p.Nodes.size() > 8) nodes.insert(p.Nodes.begin(), p.Nodes.end());
  }
  bool in(const app::NodeView& n) const {
    if (all) return true;
    auto listed = [](const std::vector<std::string>& v, const std::string& x) {
      return std::find(v.begin(), v.end(), x) != v.end();
    };
    // Provider, region and node conditions are joined by "and": failing one rules the node out.
    if (!pol.FromProvider(n.Provider)) return false;
    if (!pol.Regions.empty()) {
      static const std::string none;
      if (!listed(pol.Regions, n.Where->Place ? n.Where->Place->Country : none)) return false;
    }
    if (nodes.empty()) return pol.PicksAllow(n.Name);
    // Listed nodes pass for a normal pick and fail for an excluding one: a listed name with
    // ExceptNodes set gives true != true, so false.
    return (nodes.count(n.Name) > 0) != pol.ExceptNodes;
  }
  const routes::Policy& pol;
  bool all = false;
  std::unordered_set<std::string_view> nodes;
};

// Sorts the places 0..n-1 of a list by before, starting from the order of the last sort: when
// a few results moved, a few shifts put them in place; a start too far off is sorted afresh.
template <class Before>
void sortPlaces(std::vector<uint32_t>& order, size_t n, Before before) {
  // A different count makes the old places meaningless, so numbering starts again from 0.
  if (order.size() != n) {
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), before);
    return;
  }
  // Limits the shifting, which could otherwise grow with the square of n: 1000 rows may take 12096
  // shifts before the full sort takes over.
  size_t budget = 8 * n + 4096, moves = 0;
  for (size_t i = 1; i < n; i++) {
    uint32_t x = order[i];
    size_t j = i;
    while (j > 0 && before(x, order[j - 1]) && moves <= budget) {
      order[j] = order[j - 1];
      --j;
      ++moves;
    }
    // x is put back even when the budget ran out in mid-shift; without it one place would be
    // doubled and x lost before the full sort.
    order[j] = x;
    if (moves > budget) {
      std::sort(order.begin(), order.end(), before);
      return;
    }
  }
}

}  // namespace

// Works in steps that depend on each other: filter into picks, sort, apply the hold, add the order
// mode's headings, then copy to entries. While ticking, a group's own tick order replaces the sort
// and the hold.
PickList pickRows(const PickInput& in, PickMemory& mem) {
  const app::Snapshot& snap = *in.snap;
  const routes::Policy& pol = in.pol;
  const std::string& group = in.route.ID;
  std::string mode = pol.Mode.empty() ? "auto" : pol.Mode;
  bool ticking = mode == "auto" && in.picking;
  // Ticking has its own steady order in mem.ticking, so the hold applies only outside it.
  bool hold = !ticking && in.hold;
  auto busy = [&](const std::string& k) { return std::find(snap.Pending.begin(), snap.Pending.end(), k + group) != snap.Pending.end(); };
  bool pending = busy("node:");
  // While ticking, the range is tested without the picked names, so nodes not yet ticked stay in
  // the list and can be ticked. Scope refers to this copy, which therefore has to live to the end
  // of the function.
  routes::Policy scopePol = pol;
  if (ticking) scopePol.Nodes.clear();
  Scope scope(scopePol);
  std::string q = lower(trimmed(in.query));
  PickList out;
  // Entries point at the snapshot's nodes; a node with the group's own test, and a gone
  // name, get a copy kept in `own` (a deque: its elements never move).
  auto ownPtr = std::make_shared<std::deque<app::NodeView>>();
  auto& own = *ownPtr;
  out.own = ownPtr;
  using Pick = PickSlot;
  std::vector<std::string> heads;
  // Returns the snapshot's own node unless it has a result under this group in Routes; only then
  // is a copy made.
  auto nodeOf = [&](const app::NodeView& n) -> const app::NodeView* {
    if (group.empty() || n.Routes.empty() || !n.Routes.count(group)) return &n;
    own.push_back(withGroupTest(n, group));
    return &own.back();
  };
  // picks and mem.sorted are swapped after each reordering, so both buffers keep their capacity
  // for the next call. Their pointers are not valid across calls, hence the clear.
  std::vector<Pick>& picks = mem.picks;
  picks.clear();
  picks.reserve(snap.Nodes.size());
  out.shownNodes.reserve(snap.Nodes.size());
  std::unordered_set<std::string_view> inOrder(pol.Order.begin(), pol.Order.end());
  std::unordered_set<std::string_view> picked(pol.Nodes.begin(), pol.Nodes.end());
  bool isAuto = mode == "auto", byOrder = mode == "order";
  bool byRank = !ticking && in.sortBy != "source" && in.sortBy != "name";
  RankKey rk = rankKey(in.sortBy);
  std::vector<double>& ranks = mem.ranks;
  ranks.clear();
  if (byRank) ranks.reserve(snap.Nodes.size());
  // Auto mode filters by the policy's range and ignores in.region; the other modes filter by
  // in.region, where "?" stands for nodes without a place.
  for (const auto& n : snap.Nodes) {
    if (!q.empty() && !holdsLower(n.Display, q)) continue;
    if (isAuto) {
      if (!scope.in(n)) continue;
    } else if (!in.region.empty()) {
      if (in.region == "?") {
        if (n.Where->Place) continue;
      } else if (!n.Where->Place || n.Where->Place->Country != in.region) {
        continue;
      }
    }
    out.shownNodes.push_back(&n);
    // Nodes in the backup order get their rows from the order itself further down, so they are
    // left out here to avoid listing them twice.
    if (byOrder && !inOrder.empty() && inOrder.count(n.Name)) continue;
    picks.push_back({nodeOf(n), int(&n - snap.Nodes.data())});
    // ranks runs parallel to picks as first filled, so it may be read only through the places
    // being sorted, never after picks is rearranged.
    if (byRank) ranks.push_back(rankBy(*picks.back().n, rk));
  }
  // Makes a stand-alone node for a name the snapshot no longer has. The display text is cut at the
  // marker; if there is none, find gives npos and substr takes the whole name.
  auto goneOf = [&](const std::string& name) {
    Pick g;
    g.gone = true;
    app::NodeView v;
    v.Name = name;
    v.Display = name.substr(0, name.find("\u200b\u2039"));
    own.push_back(std::move(v));
    g.n = &own.back();
    return g;
  };
  if (ticking) {
    mem.lastNodes.clear();
    mem.lastKeep.reset();
    // The list is made from the whole range, not from the search matches, so a typed search does
    // not decide the tick order.
    mem.ticking.pickOrderOf(group, in.sortBy, [&] {
      std::vector<app::NodeView> list;
      for (const auto& n : snap.Nodes)
        if (scope.in(n)) list.push_back(withGroupTest(n, group));
      return list;
    });
    // Sorting pairs of place and index keeps nodes with equal places in snapshot order.
    std::vector<std::pair<size_t, size_t>> at(picks.size());
    for (size_t i = 0; i < picks.size(); i++) at[i] = {mem.ticking.placeOf(picks[i].n->Name), i};
    std::sort(at.begin(), at.end());
    std::vector<Pick>& sorted = mem.sorted;
    sorted.clear();
    sorted.reserve(picks.size() + pol.Nodes.size());
    // Picked names missing from the snapshot go first, so they can still be seen and unticked.
    // This needs pol, as scopePol has its picks cleared.
    for (const auto& name : goneNodes(snap.Nodes, pol)) sorted.push_back(goneOf(name));
    for (const auto& a : at) sorted.push_back(picks[a.second]);
    picks.swap(sorted);
  } else {
    // "source" means the snapshot's own order, which picks already has.
    if (in.sortBy != "source") {
      // Last call's places are the starting point. Both comparisons fall back to a < b, so equal
      // nodes keep snapshot order and the result does not depend on that start.
      std::vector<uint32_t>& order = mem.lastSorted;
      if (byRank)
        sortPlaces(order, picks.size(), [&](uint32_t a, uint32_t b) { return ranks[a] < ranks[b] || (ranks[a] == ranks[b] && a < b); });
      else
        sortPlaces(order, picks.size(), [&](uint32_t a, uint32_t b) {
          int c = naturalCompare(picks[a].n->Display, picks[b].n->Display);
          return c < 0 || (c == 0 && a < b);
        });
      std::vector<Pick>& sorted = mem.sorted;
      sorted.resize(picks.size());
      for (size_t i = 0; i < order.size(); i++) sorted[i] = picks[order[i]];
      picks.swap(sorted);
    }
    // The NUL keeps group and sort key apart, so two different pairs cannot join into the same
    // text. A hold made for one pair is not used for another.
    std::string heldFor = group + std::string(1, '\0') + in.sortBy;
    // Must copy the names before lastKeep is reset, since that may free the nodes they are read
    // from.
    auto namesNow = [&] {
      // The names last listed, kept as nodes until a hold needs them.
      if (!mem.lastNodes.empty()) {
        mem.nodeHeld.resize(mem.lastNodes.size());
        for (size_t i = 0; i < mem.lastNodes.size(); i++) mem.nodeHeld[i] = mem.lastNodes[i]->Name;
      }
      mem.lastNodes.clear();
      mem.lastKeep.reset();
    };
    // Holds only orders that come from measured ranks; the source and name orders follow the new
    // list at once.
    if (hold && mem.heldFor == heldFor && in.sortBy != "source" && in.sortBy != "name") {
      namesNow();
      bool sameOrder = picks.size() == mem.nodeHeld.size();
      for (size_t i = 0; sameOrder && i < picks.size(); i++) sameOrder = picks[i].n->Name == mem.nodeHeld[i];
      if (!sameOrder && picks.size() == mem.nodeHeld.size()) {
        // The same nodes in another order: the held order stays while the pointer rests.
        std::unordered_map<std::string_view, size_t> at;
        at.reserve(mem.nodeHeld.size());
        for (size_t i = 0; i < mem.nodeHeld.size(); i++) at.emplace(mem.nodeHeld[i], i);
        std::vector<Pick>& held = mem.sorted;
        // Each node goes to its held place but with its new data. With A, B, C held and B, A, C
        // newly sorted, B goes to place 1, A to 0 and C to 2, so the rows stay A, B, C.
        held.assign(picks.size(), Pick{});
        std::vector<char> taken(picks.size(), 0);
        bool same = true;
        for (const auto& pk : picks) {
          auto it = at.find(pk.n->Name);
          // An unknown name, or one seen twice, means the two lists differ, and the held order is
          // given up.
          if (it == at.end() || taken[it->second]) {
            same = false;
            break;
          }
          taken[it->second] = 1;
          held[it->second] = pk;
        }
        if (same) {
          picks.swap(held);
          sameOrder = true;
        }
      }
      // Nodes came or went, so the new order is shown and becomes the held one. Names are assigned
      // only where they differ, which spares string copies.
      if (!sameOrder) {
        mem.nodeHeld.resize(picks.size());
        for (size_t i = 0; i < picks.size(); i++)
          if (mem.nodeHeld[i] != picks[i].n->Name) mem.nodeHeld[i] = picks[i].n->Name;
      }
    } else if (in.keep) {
      // Keeps pointers instead of copying every name on each call; namesNow turns them into names
      // when a hold begins.
      mem.lastNodes.resize(picks.size());
      for (size_t i = 0; i < picks.size(); i++) mem.lastNodes[i] = picks[i].n;
      // in.keep has to own the snapshot's nodes, and out.own owns the copies; together they keep
      // the pointers in lastNodes valid after this call.
      mem.lastKeep = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(in.keep, out.own);
      mem.nodeHeld.clear();
    } else {
      mem.lastNodes.clear();
      mem.lastKeep.reset();
      mem.nodeHeld.resize(picks.size());
      for (size_t i = 0; i < picks.size(); i++)
        if (mem.nodeHeld[i] != picks[i].n->Name) mem.nodeHeld[i] = picks[i].n->Name;
    }
    mem.heldFor = heldFor;
    // Leaving the ticking state drops its order, so the next time nodes are ticked it is worked
    // out afresh.
    if (!mem.ticking.pickFor.empty()) mem.ticking.clear();
  }
  // Comes after the sort and the hold because headings have no node, and both of those read every
  // pick's node. With nodes A, B, C and the order B, X where X is gone, the rows are: heading, B
  // (1), X (2, gone), heading, A, C.
  if (byOrder) {
    std::vector<Pick>& all = mem.sorted;
    all.clear();
    all.reserve(picks.size() + pol.Order.size() + 2);
    heads.push_back(Sprintf(T("备用顺序 · %d", "Backup order · %d"), int(pol.Order.size())));
    all.push_back({.head = 0});
    int place = 0;
    for (const auto& name : pol.Order) {
      // Looks in the whole snapshot, so the search text and the region filter never hide a node
      // that is in the order.
      auto it = std::find_if(snap.Nodes.begin(), snap.Nodes.end(), [&](const app::NodeView& n) { return n.Name == name; });
      Pick p = it != snap.Nodes.end() ? Pick{nodeOf(*it), int(it - snap.Nodes.begin())} : goneOf(name);
      p.place = ++place;
      all.push_back(p);
    }
    heads.push_back(std::string(T("点击加入", "Click to add")));
    all.push_back({.head = 1});
    // What is left of picks is the nodes that can still be added, already filtered and sorted.
    all.insert(all.end(), picks.begin(), picks.end());
    picks.swap(all);
  }
  PickCols& c = out.cols;
  c.byOrder = byOrder;
  c.picking = ticking;
  c.except = pol.ExceptNodes;
  c.fixed = mode == "fixed";
  c.testing = busy("test:");
  c.downloading = busy("bandwidth:");
  c.sortBy = in.sortBy;
  c.mainName = in.route.Main.Name;
  c.url = in.route.Main.URL;
  c.orderLen = c.byOrder ? pol.Order.size() : 0;
  // One node with a download result is enough to set the flag.
  for (const auto& p : picks)
    if (p.head < 0 && p.n->Download.has_value()) {
      c.downloads = true;
      break;
    }
  // No row is marked as current while the group is broken or its nodes are being ticked.
  bool current = in.route.Broken.empty() && !ticking;
  out.heads = std::move(heads);
  out.entries.resize(picks.size());
  for (size_t i = 0; i < picks.size(); i++) {
    const Pick& p = picks[i];
    PickEntry& e = out.entries[i];
    e.head = p.head;
    if (p.head >= 0) continue;
    const app::NodeView& n = *p.n;
    e.node = p.n;
    // The index into snap.Nodes; a gone name has no place there and gets -1.
    e.at = p.gone ? -1 : p.at;
    e.place = p.place;
    e.gone = p.gone;
    // In order mode, a row without a place number comes from the lower part, where a click adds
    // it.
    e.adding = byOrder && p.place <= 0;
    e.on = current && !e.adding && in.route.Node == n.Name;
    e.picked = ticking && !picked.empty() && picked.count(n.Name) > 0;
    // The "node:" action is pending for the group as a whole; only the current row shows it.
    e.sw = e.on && pending;
  }
  return out;
}

// Hashes a node's shown data, so a row can be compared with its earlier state by one number. A
// field newly shown by withFace should be mixed in here too, or its changes will not alter the
// hash.
size_t faceHash(const app::NodeView& n) {
  size_t h = std::hash<std::string>{}(n.Display);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(size_t(n.Delay));
  mix(size_t(n.Ping));
  // Four yes/no values packed in one number: a tested node whose download failed gives 1 + 4 + 8 =
  // 13.
  mix((n.Tested ? 1 : 0) | (n.Refused ? 2 : 0) | (n.Download ? 4 : 0) | (n.Download && n.Download->Failed ? 8 : 0));
  if (n.Download) {
    mix(std::hash<double>{}(n.Download->Mbps));
    mix(size_t(n.Download->At.time_since_epoch().count()));
  }
  // The length goes in before the values, so a longer history differs even when its first values
  // are the same.
  mix(n.History.size());
  for (int64_t d : n.History) mix(size_t(d));
  if (n.Where->Place) {
    mix(std::hash<std::string>{}(n.Where->Place->Country));
    mix(std::hash<std::string>{}(n.Where->Place->City));
    mix(std::hash<std::string>{}(n.Where->Place->Flag));
  }
  mix(std::hash<std::string>{}(n.Where->Source));
  mix(std::hash<std::string>{}(n.Type));
  mix(std::hash<std::string>{}(n.Provider));
  return h;
}

// Fills the costly parts of one row from its node. Headings and gone rows are left as they are.
void withFace(const app::Snapshot& snap, PickRow& r) {
  if (!r.node || r.gone) return;
  const app::NodeView& n = *r.node;
  r.face = faceHash(n);
  r.display = n.Display;
  r.flag = controls::NodeFlag(n);
  r.placeName = controls::PlaceName(n);
  r.locSource = n.Where->Source;
  // The place is left out when the display text already holds it: "Tokyo 01" with the place
  // "Tokyo" does not repeat it. A node without a place always shows its placeholder.
  r.showPlace = !n.Where->Place || n.Display.find(r.placeName) == std::string::npos;
  r.more = protoShort(n.Type);
  // The provider's name tells nodes apart only when there is more than one provider.
  if (snap.Providers.size() > 1) {
    std::string prov;
    for (const auto& pv : snap.Providers)
      if (pv.ID == n.Provider) prov = pv.Name;
    r.more += " · " + prov;
  }
  if (r.showPlace || n.Where->Source != "name") r.more = "· " + r.more;
  r.ping = n.Ping;
  r.delay = n.Delay;
  r.tested = n.Tested;
  r.refused = n.Refused;
  r.history = n.History;
  r.download = n.Download;
}

// A one-off list of complete rows without headings. It uses a fresh PickMemory, so nothing is held
// or carried over, and the group ID stays empty, so no node gets a group's own test.
std::vector<PickRow> pickList(const app::Snapshot& snap, const routes::Policy& pol, const std::string& current,
                              bool picking) {
  PickInput in;
  in.snap = &snap;
  in.pol = pol;
  in.route.Node = current;
  in.sortBy = "source";
  in.picking = picking;
  PickMemory mem;
  std::vector<PickRow> out;
  // The list that owns the copies of gone nodes is a temporary, so a gone row's node must not be
  // read in this loop; withFace returns before doing so.
  for (auto& r : pickRows(in, mem).rows()) {
    if (!r.heading.empty()) continue;
    withFace(snap, r);
    // The finished rows carry copies of all they show, so the pointer is cleared rather than left
    // to outlast its node.
    r.node = nullptr;
    out.push_back(std::move(r));
  }
  return out;
}

// Removes the first match or appends the name at the end; the other names keep their order.
std::vector<std::string> toggled(const std::vector<std::string>& list, const std::string& name) {
  std::vector<std::string> out = list;
  auto it = std::find(out.begin(), out.end(), name);
  if (it != out.end()) out.erase(it);
  else out.push_back(name);
  return out;
}

}  // namespace picker

// A click means one of three things: tick or untick while picking, add to the backup order, or
// select the node. The picking case comes first so that a gone node, which cannot be selected, can
// still be unticked.
void pickNode(UI& ui, const std::string& group, const PickRow& row, bool picking) {
  if (picking) {
    draftPolicy(ui, group, [&](routes::Policy& p) { p.Nodes = picker::toggled(p.Nodes, row.name); });
    return;
  }
  // Rows already in the backup order do nothing when clicked; shiftOrder and dropFromOrder change
  // them.
  if (row.place > 0) return;
  if (row.adding) {
    draftPolicy(ui, group, [&](routes::Policy& p) { p.Order.push_back(row.name); });
    return;
  }
  routes::Policy shown = kit::Untracked([&] { return shownPolicy(ui, group); });
  // Clicking the current node changes nothing only if the mode is already fixed; in another mode
  // the click goes on to select it.
  if (row.on && shown.Mode == "fixed") return;
  if (row.gone) return;
  std::string name = row.name;
  if (ui.app && ui.app->selectNode) {
    auto app = ui.app;
    // The action's key is the one pickRows looks for in snap.Pending to mark the row as switching.
    // The lambda takes copies, so it does not rely on row or ui.
    ui.doAction("node:" + group, [app, group, name](const Context&) { return app->selectNode(group, name); });
    return;
  }
  // Without a selectNode function the choice is written straight to the settings.
  ui.changeRouting([group, name](settings::Settings& s) { s.Routing.PickNode(group, name); });
}

void shiftOrder(UI& ui, const std::string& group, const std::string& node, int step) {
  draftPolicy(ui, group, [&](routes::Policy& p) { p.ShiftOrder(node, step); });
  // The arrow that takes the focus: on the top and bottom rows the one still there.
  routes::Policy now = kit::Untracked([&] { return shownPolicy(ui, group); });
  auto at = std::find(now.Order.begin(), now.Order.end(), node);
  long i = at == now.Order.end() ? -1 : long(at - now.Order.begin());
  long n = long(now.Order.size());
  // In an order of three, a node moved up to the top has i = 0, so the focus goes to "down"
  // although step was negative. With a single node, or a node not found (i = -1), the n >= 2 tests
  // fail and the direction follows step.
  std::string dir = i == 0 && n >= 2 ? "down" : i == n - 1 && n >= 2 ? "up" : step > 0 ? "down" : "up";
  RoutesOf(ui).orderFocus.Set(orderKey(group, node, dir));
}

std::string orderKey(const std::string& group, const std::string& node, const std::string& dir) {
  std::string key = group;
  // Appended as a char: as a string literal it would end at once and add nothing. The separators
  // keep group, node and direction from running together.
  key += '\0';
  key += node;
  key += '\0';
  key += dir;
  return key;
}

void dropFromOrder(UI& ui, const std::string& group, const std::string& node) {
  // Removes every entry with this name, should it be listed more than once.
  draftPolicy(ui, group, [&](routes::Policy& p) { std::erase(p.Order, node); });
}

}  // namespace zorel::ui

namespace zorel::ui::picker {

// Collects the notes in a fixed order: the mode's state first, then range and missing nodes, then
// the exit lock, and last the download speeds.
std::vector<Note> pickNotes(const app::Snapshot& snap, const app::RouteView& route, const routes::Policy& pol,
                            const std::string& query, bool picking, std::chrono::system_clock::time_point now) {
  std::vector<Note> out;
  std::string mode = pol.Mode.empty() ? "auto" : pol.Mode;
  bool ticking = mode == "auto" && picking;
  routes::Policy scopePol = pol;
  // Same rule as in pickRows: while ticking, the range is judged without the picks.
  if (ticking) scopePol.Nodes.clear();
  std::string q = lower(trimmed(query));
  const Note lockWarn{std::string(T("出口锁定正在拦下这个路由组的连接，不会改走直连。换一个能用的节点，或解除出口锁定。",
                                    "The exit lock is refusing this group's connections rather than sending them direct. "
                                    "Pick a node that works, or unlock.")),
                      true};
  if (mode == "auto") {
    if (ticking) {
      out.push_back({std::string(pol.ExceptNodes
                                     ? T("排除划掉的节点，其余节点仍按地区和来源筛选。订阅更新后按名字保留。",
                                         "Crossed-out nodes are excluded. The remaining nodes still follow the region and "
                                         "source filters. Picks are kept by name when a subscription updates.")
                                     : T("勾选的节点就是范围，自动最快只在它们之间选；一个都不勾就是地区和来源里的全部。订阅更新后按名字保留。",
                                         "The ticked nodes are the range, and the fastest is picked among them; none ticked "
                                         "is every node the regions and sources allow. Picks are kept by name when a "
                                         "subscription updates."))});
    } else if (route.Broken == "all") {
      // For a group that is broken as "all", the lock warning takes the place of the range note.
      out.push_back(lockWarn);
    } else if (!route.Broken.empty()) {
      out.push_back({std::string(T("这个范围里没有可用节点，放宽地区、来源或勾选的节点。范围不会被悄悄放宽。",
                                   "No usable node in this range: widen the regions, sources or picked nodes. A range is "
                                   "never widened on its own.")),
                     true});
    } else if (pol.DownloadEvery > 0 && !pol.Follow) {
      out.push_back({downloads::downloadSay(snap, route, pol, now)});
    }
    if (!q.empty()) {
      // With a search typed, the note concerns matches outside the range; without one, the general
      // range note is used, but not while ticking.
      std::string say = foundOutSay(snap.Nodes, [&q](const app::NodeView& n) { return holdsLower(n.Display, q); }, scopePol);
      if (!say.empty()) out.push_back({say});
    } else if (!ticking) {
      std::string say = outOfRangeSay(snap.Nodes, pol);
      if (!say.empty()) out.push_back({say});
    }
    // While ticking, pickRows lists the gone names at the top, so the count is given only outside
    // it.
    if (!ticking) {
      int gone = int(goneNodes(snap.Nodes, pol).size());
      if (gone > 0)
        out.push_back({pol.ExceptNodes
                           ? Sprintf(T("有 %d 个排除项已不在订阅里，节点回来时仍会排除。可以在「节点 → 挑选」里移除这些记录。",
                                       "%d excluded nodes are no longer in their subscription. They will still be excluded "
                                       "if they return. Remove their entries under Nodes → Pick."),
                                     gone)
                           : Sprintf(T("勾选的节点里有 %d 个已不在订阅里，会被跳过；在「节点 → 挑选」里能看到并去掉。",
                                       "%d of the picked nodes are no longer in their subscription and are skipped; Nodes → "
                                       "Pick shows them, to untick."),
                                     gone)});
    }
  } else if (mode == "order") {
    if (!route.Broken.empty())
      out.push_back({std::string(T("排好的节点都不通。加入能用的节点，或换一种策略。",
                                   "None of these nodes work. Add one that does, or change strategy.")),
                     true});
    else
      out.push_back({std::string(T("一直用排在最前的；不通就用下一个，恢复后回到第 1 位（◆ 为当前）。",
                                   "Uses the first in line, the next if it's down, and returns to No. 1 when it recovers "
                                   "(◆ is current)."))});
  } else if (!route.Broken.empty()) {
    out.push_back({Sprintf(T("%s 不通。固定节点不会自动切换，换一个能用的。",
                             "%s is down. A fixed node doesn't switch by itself: pick one that works."),
                           routesview::nodeDisplay(snap, pol.Fixed)),
                   true});
  }
  // "all" is excluded because auto mode has already added the same warning above.
  if (route.Locked && !route.Broken.empty() && route.Broken != "all") out.push_back(lockWarn);
  // Independent of the mode, so it can follow any of the notes above.
  if (downloads::downloadsAlike(snap.Nodes, now))
    out.push_back({std::string(T("测出来的下载速度都差不多：瓶颈可能在本地网络，换节点帮助不大。",
                                 "The download speeds came out about the same: the limit is likely your own connection, "
                                 "and another node won't help much."))});
  return out;
}

}  // namespace zorel::ui::picker
