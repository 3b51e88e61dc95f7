/*
 * Turns a provider's nodes and its hidden names into shared, immutable-by-use rows, then into what
 * the table lists. RowsOf makes the rows and takes over the pointers of unchanged earlier ones, so
 * later comparisons mostly stop at pointer equality. provShownAt filters, sorts and then groups
 * them into positions in the row list. provTableItems and provListRows build whole entries from
 * the shown rows, while provSlots gives light index slots that provSlotRow expands one at a time.
 * Slots and positions hold good only with the very rows and shown list they were made from. Counts
 * per provider come from the snapshot's index when there is one, else from a scan.
 */
#include "ui/desktop/providers/table_model.h"

#include <QString>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/strings.h"
#include "config/input.h"
#include "geo/geo.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/providers/provider_index.h"

namespace zorel::ui::providers {
namespace {

// Fills one placeholder only: the first %d, or the first %s when the text has no %d. A text with
// neither comes back unchanged.
std::string FillInTableModel(std::string f, const std::string& v) {
  for (const char* d : {"%d", "%s"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}

// Two absent places are equal, and an absent one never equals a present one; the early returns
// also keep the dereferences below from touching an empty optional.
bool SamePlace(const std::optional<app::Place>& a, const std::optional<app::Place>& b) {
  if (bool(a) != bool(b)) return false;
  if (!a) return true;
  return a->Country == b->Country && a->City == b->City && a->Flag == b->Flag && a->Lat == b->Lat && a->Lon == b->Lon;
}

// The fields a row shows; the per-group results are already folded into the node's own.
bool SameNode(const NodeView& a, const NodeView& b) {
  // A field the table starts to show must be compared here and in RowMatches too, or a change in
  // it leaves the old row on screen.
  return a.Name == b.Name && a.Display == b.Display && a.Provider == b.Provider && a.Type == b.Type &&
         a.UDP == b.UDP && a.Delay == b.Delay && a.Tested == b.Tested && a.Refused == b.Refused &&
         a.Error == b.Error && a.History == b.History && SamePlace(a.Where->Place, b.Where->Place) &&
         a.Where->Source == b.Where->Source && a.Where->IP == b.Where->IP && a.Where->ASN == b.Where->ASN &&
         a.Where->Org == b.Where->Org && a.Ping == b.Ping && a.MissingDialer == b.MissingDialer &&
         a.Composite == b.Composite && a.Entry == b.Entry;
}

// Pure ASCII takes the cheap path; anything else goes through Qt, so that letters outside ASCII
// are lowered as well. Search words and search text both pass through here, which is what makes
// the match ignore case.
std::string Lower(const std::string& s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return AsciiLower(s);
  return QString::fromStdString(s).toLower().toStdString();
}

// White space around a word: ASCII and Unicode's (the ideographic space, no-break space …),
// in any mix.
std::string TrimWS(std::string s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return QString::fromStdString(s).trimmed().toStdString();
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t a = 0, b = s.size();
  while (a < b && sp(s[a])) ++a;
  while (b > a && sp(s[b - 1])) --b;
  return s.substr(a, b - a);
}


// A result of zero or less counts as a failure, so {80, 0, 120, -1} gives 2.
int Fails(const std::vector<int64_t>& h) {
  int n = 0;
  for (int64_t d : h) n += d <= 0;
  return n;
}

// Orders rows by delay with the ones lacking a usable reading behind: measured delays, then bad,
// untested and off. The three constants only need to keep that order and stay above real delays.
int64_t DelayKey(const Row& r) {
  if (r.st == "off") return 4194304;
  if (r.st == "untested") return 2097152;
  if (r.st == "bad") return 1048576;
  return r.n.Delay;
}


// The columns that may order the table. Any other name leaves the rows in their incoming order,
// both here in provShownAt and in ViewSame's check.
bool Sortable(const std::string& col) {
  static const char* cols[] = {"name", "place", "proto", "hist", "ping", "delay", "use"};
  return std::any_of(std::begin(cols), std::end(cols), [&](const char* c) { return col == c; });
}

}  // namespace

// The cached search text and place name are left out, as they are derived from the fields and may
// be filled in one row and not yet in the other.
bool Row::operator==(const Row& o) const {
  return hidden == o.hidden && st == o.st && cc == o.cc && used == o.used && SameNode(n, o.n);
}

// Built on the first search and kept, so the fields it reads must not change afterwards. A hidden
// row has just its display name to search; a listed one is also found by type, place and region
// name.
const std::string& Row::hay() const {
  if (!hasHay_) {
    hay_ = hidden ? Lower(n.Display) : Lower(n.Display + " " + n.Type + " " + place() + " " + provRegionName(cc));
    hasHay_ = true;
  }
  return hay_;
}

// Kept after the first call like the search text, since sorting by place asks for it many times
// per row.
const std::string& Row::place() const {
  if (!hasPlace_) {
    place_ = controls::PlaceName(n);
    hasPlace_ = true;
  }
  return place_;
}

// Compares position by position, the pointer first and the contents only when the pointers differ.
// Two null entries are equal; one null is not.
bool sameRows(const Rows& a, const Rows& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(a[i] && b[i] && *a[i] == *b[i])) return false;
  return true;
}

// Heads hold freshly made member lists, so differing list pointers still need a comparison of the
// rows inside; otherwise each rebuild would look like a change.
bool Item::operator==(const Item& o) const {
  if (head != o.head || group != o.group || key != o.key) return false;
  if (members != o.members && !(members && o.members && sameRows(*members, *o.members))) return false;
  if (r == o.r) return true;
  return r && o.r && *r == *o.r;
}

// True when both lists name the same nodes in the same order, whatever else about them changed.
// Entries must not be null, as the names are read without a check.
bool sameShape(const Rows& a, const Rows& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && a[i]->n.Name != b[i]->n.Name) return false;
  return true;
}

// Swaps each fresh row for the earlier equal one of the same name, so that an unchanged node keeps
// its pointer. Order and length stay those of fresh.
Rows internRows(Rows fresh, const Rows& prev) {
  std::unordered_map<std::string_view, const RowP*> by;
  by.reserve(prev.size());
  // The keys are views into the rows of prev, which must therefore outlive the map. With a
  // repeated name the first row is the one kept.
  for (const auto& p : prev) by.emplace(p->n.Name, &p);
  for (auto& f : fresh) {
    auto it = by.find(f->n.Name);
    if (it != by.end() && *it->second != f && **it->second == *f) f = *it->second;
  }
  return fresh;
}

// Regional indicator symbols run from U+1F1E6 for A to U+1F1FF for Z. The Japanese flag is U+1F1EF
// U+1F1F5, offsets 9 and 15, which gives "JP". Other code points are skipped, so a text without
// such symbols gives an empty code.
std::string ccOfFlag(const std::string& flag) {
  std::string out;
  QString f = QString::fromStdString(flag);
  for (uint cp : f.toUcs4())
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) out.push_back(static_cast<char>('A' + (cp - 0x1F1E6)));
  return out;
}

// The reverse of ccOfFlag: "jp" and "JP" both give the Japanese flag. Anything but exactly two
// ASCII letters gives an empty string, with no half flag.
std::string provFlagOf(const std::string& code) {
  if (code.size() != 2) return {};
  std::string out;
  for (char c : code) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u < 'A' || u > 'Z') return {};
    char32_t cp = 0x1F1E6 + (u - 'A');
    out += QString::fromUcs4(&cp, 1).toStdString();
  }
  return out;
}

// An empty code is a real case here: rows without a known place carry it, and they are grouped and
// filtered under this wording.
std::string provRegionName(const std::string& code) {
  if (code.empty()) return std::string(i18n::T("位置未知", "Unknown location"));
  // Country trims and upper-cases; a code it doesn't know is shown as given.
  auto [place, ok] = geo::Country(code);
  if (!ok) return code;
  return geo::Display(place.City, i18n::Lang());
}

namespace {

// A node's results under a test target, read in place (no copy of the history).
struct TestRef {
  // The pointers are borrowed from the node or from the two empty constants below, so a TestRef
  // must not outlive the node it was read from.
  int64_t Delay = 0;
  bool Tested = false, Refused = false;
  const std::string* Error = nullptr;
  const std::vector<int64_t>* History = nullptr;
};
// Stand behind a node that has no result for the target, so Error and History can be dereferenced
// without a null check.
const std::string kNoError;
const std::vector<int64_t> kNoHistory;

// An empty or "default" target reads the node's own results, another one the node's entry for that
// target. Without such an entry the node reads as untested.
TestRef refOn(const NodeView& n, const std::string& tid) {
  if (tid.empty() || tid == "default") return {n.Delay, n.Tested, n.Refused, &n.Error.str(), &n.History.list()};
  if (const speed::NodeTest* t = app::testOf(n, tid)) return {t->Delay, t->Tested, t->Refused, &t->Error.str(), &t->History.list()};
  return {0, false, false, &kNoError, &kNoHistory};
}

// Whether a row made earlier still shows the node as it is now.
bool RowMatches(const Row& p, const NodeView& n, const TestRef& t, int used) {
  // Lets RowsOf skip building a row at all. The earlier row already holds the target's results in
  // its own fields, so those are compared with t and not with n. State and country code need no
  // check, because they are derived from fields compared here.
  const NodeView& a = p.n;
  return !p.hidden && p.used == used && a.Name == n.Name && a.Delay == t.Delay && a.Tested == t.Tested &&
         a.Refused == t.Refused && a.Display == n.Display && a.Type == n.Type && a.UDP == n.UDP &&
         a.Error == *t.Error && a.History == *t.History && a.Ping == n.Ping && SamePlace(a.Where->Place, n.Where->Place) &&
         a.Where->Source == n.Where->Source && a.Where->IP == n.Where->IP && a.Where->ASN == n.Where->ASN &&
         a.Where->Org == n.Where->Org && a.MissingDialer == n.MissingDialer && a.Composite == n.Composite &&
         a.Entry == n.Entry && a.Provider == n.Provider;
}

// The earlier rows by name, looked up first at the same position (a snapshot mostly lists the
// same nodes in the same order), and through a map made only when that misses.
class Before {
 public:
  // Keeps a reference to the earlier rows and hands out pointers into them, so that list must stay
  // alive and unchanged while this is in use.
  explicit Before(const Rows& prev) : prev_(prev) {}
  const RowP* find(size_t at, const std::string& name) {
    // An insertion near the top shifts the later nodes off their old positions; from then on the
    // lookups mostly go through the map, which is built once.
    if (at < prev_.size() && prev_[at]->n.Name == name) return &prev_[at];
    if (!mapped_) {
      by_.reserve(prev_.size());
      for (const auto& p : prev_) by_.emplace(p->n.Name, &p);
      mapped_ = true;
    }
    auto it = by_.find(name);
    return it == by_.end() ? nullptr : it->second;
  }

 private:
  const Rows& prev_;
  bool mapped_ = false;
  std::unordered_map<std::string_view, const RowP*> by_;
};

// The shared maker of rows. The callable each feeds in the listed nodes one by one, and the hidden
// names follow after them; hint only sizes the reservation.
template <class Each>
Rows RowsOf(Each each, size_t hint, const ProviderView& pv, const std::string& tid, const std::vector<app::RouteView>& routes,
            const Rows& prev = {}) {
  // How many routes currently sit on each node, counted once up front so that a node needs one
  // lookup instead of a walk over the routes.
  std::unordered_map<std::string, int> used;
  for (const auto& r : routes)
    if (!r.Node.empty()) ++used[r.Node];
  Before before(prev);
  Rows out;
  out.reserve(hint + pv.Hidden.size());
  // A fresh row equal to the earlier one of its name takes that one's pointer.
  auto keep = [&](std::shared_ptr<Row> r, const RowP* was) {
    if (was && **was == *r)
      out.push_back(*was);
    else
      out.push_back(std::move(r));
  };
  each([&](const NodeView& n) {
    int uses = 0;
    if (!used.empty())
      if (auto u = used.find(n.Name); u != used.end()) uses = u->second;
    TestRef t = refOn(n, tid);
    // out.size() is the position this row is about to take, which is where an unchanged list had
    // it before.
    const RowP* was = before.find(out.size(), n.Name);
    if (was && RowMatches(**was, n, t, uses)) {
      out.push_back(*was);
      return;
    }
    auto r = std::make_shared<Row>();
    r->n = n;
    // The chosen target's results replace the node's own, so sorting, grouping and drawing can
    // read plain n.Delay or n.History without knowing the target.
    r->n.Delay = t.Delay;
    r->n.Tested = t.Tested;
    r->n.Refused = t.Refused;
    r->n.Error = *t.Error;
    r->n.History = *t.History;
    // Neither field takes part in the row comparison, so a reused row would go on carrying old
    // values of them; a row holds none instead.
    r->n.Routes.clear();
    r->n.Download.reset();
    r->st = nodeStateOf(t.Tested, t.Delay, *t.History);
    if (n.Where->Place) r->cc = ccOfFlag(n.Where->Place->Flag);
    r->used = uses;
    keep(std::move(r), was);
  });
  // Hidden rows get no country code and no use count. RowMatches refuses hidden rows, so their
  // reuse rests on the full comparison in keep.
  for (const auto& h : pv.Hidden) {
    // The provider keeps the plain names it hides; a row carries the node's full name (with
    // the provider's mark and ID), as the listed nodes do, so bringing it back names it as
    // the controller knows it.
    auto r = std::make_shared<Row>();
    r->hidden = true;
    r->st = "off";
    r->n.Name = config::CoreNodeName(h, pv.ID);
    r->n.Display = h;
    r->n.Provider = pv.ID;
    const RowP* was = before.find(out.size(), r->n.Name);
    keep(std::move(r), was);
  }
  return out;
}

}  // namespace

// Takes each node it is given without looking at its provider, so the caller passes only those of
// pv. With no earlier rows, each row is new.
Rows provRows(const std::vector<NodeView>& nodes, const ProviderView& pv, const std::string& tid,
              const std::vector<app::RouteView>& routes) {
  return RowsOf(
      [&](const auto& add) {
        for (const auto& n : nodes) add(n);
      },
      nodes.size(), pv, tid, routes);
}

// With an index only this provider's positions are visited; without one the whole snapshot is
// scanned. Rows equal to those in prev keep their pointers either way.
Rows provRowsOf(const app::Snapshot& s, const ProviderView& pv, const std::string& tid, const Rows& prev) {
  if (auto ix = providerIndexOf(s)) {
    const std::vector<uint32_t>& at = ix->nodesOf(pv.ID);
    return RowsOf(
        [&](const auto& add) {
          for (uint32_t i : at) add(s.Nodes[i]);
        },
        at.size(), pv, tid, s.Routes, prev);
  }
  // pv.Nodes is signed, and a negative value cast to size_t would ask for a huge reservation,
  // hence the floor at 0.
  return RowsOf(
      [&](const auto& add) {
        for (const auto& n : s.Nodes)
          if (n.Provider == pv.ID) add(n);
      },
      static_cast<size_t>(std::max<int64_t>(pv.Nodes, 0)), pv, tid, s.Routes, prev);
}

// Gives back prev itself when nothing the rows depend on has changed. Only the inputs are
// remembered here, so the caller must pass as prev the rows from the last call.
Rows RowsSince::rows(const app::Snapshot& s, const ProviderView& pv, const std::string& tid, const Rows& prev) {
  std::vector<std::string> picks;
  picks.reserve(s.Routes.size());
  // The current node of each route in order, because a route moving to another node changes the
  // use counts though no node changed.
  for (const auto& r : s.Routes) picks.push_back(r.Node);
  auto ix = providerIndexOf(s);
  // Version 0 means there is no index to vouch for the nodes, so the rows are then worked out
  // again on each call.
  uint64_t version = ix ? ix->version(pv.ID) : 0;
  if (has_ && version != 0 && version == version_ && id_ == pv.ID && tid_ == tid && hidden_ == pv.Hidden && picks_ == picks)
    return prev;
  has_ = true;
  version_ = version;
  id_ = pv.ID;
  tid_ = tid;
  hidden_ = pv.Hidden;
  picks_ = std::move(picks);
  return provRowsOf(s, pv, tid, prev);
}

// Splits at the ASCII comma, the full-width comma and the ideographic comma. " HK,,Tokyo " gives
// "hk" and "tokyo": words are trimmed and lowered, and empty ones are dropped.
std::vector<std::string> provKeywords(const std::string& q) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string w = Lower(TrimWS(cur));
    if (!w.empty()) out.push_back(w);
    cur.clear();
  };
  for (size_t i = 0; i < q.size();) {
    if (q[i] == ',') {
      flush();
      ++i;
    } else if (q.compare(i, 3, "\uff0c") == 0 || q.compare(i, 3, "\u3001") == 0) {
      flush();
      i += 3;
    } else {
      cur.push_back(q[i++]);
    }
  }
  flush();
  return out;
}

// One matching word is enough, so "hk, jp" shows the rows of either. No words at all lets each row
// through.
bool provMatches(const std::vector<std::string>& words, const Row& r) {
  if (words.empty()) return true;
  const std::string& hay = r.hay();
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return hay.find(w) != std::string::npos; });
}

// The key that puts rows together under a grouping. For "ms" the leading letter is also the sort
// order, a to f: 99 is in a, 100 and 199 in b, 200 in c. Bad and untested rows are taken out
// before Delay is read. Hidden rows end in "~off" under each known grouping, which provGroupWord
// relies on.
std::string groupKey(const std::string& group, const Row& r) {
  if (group.empty()) return {};
  if (group == "ms") {
    if (r.hidden) return "f~off";
    if (r.st == "untested") return "e";
    if (r.st == "bad") return "d";
    if (r.n.Delay >= 200) return "c";
    if (r.n.Delay >= 100) return "b";
    return "a";
  }
  if (r.hidden) return "~off";
  if (group == "place") return r.cc;
  if (group == "proto") return r.n.Type;
  return {};
}

// Filters first, sorts next and groups last. An empty state or region set means no filter, not
// that nothing passes. The result holds positions in rows, so it must be worked out again when
// rows are added, removed or moved.
Idx provShownAt(const Rows& rows, const View& v) {
  std::vector<std::string> words = provKeywords(v.q);
  Idx out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = *rows[i];
    if (!v.states.empty() && !v.states.count(r.st)) continue;
    if (!v.regions.empty() && !v.regions.count(r.cc)) continue;
    if (!provMatches(words, r)) continue;
    out.push_back(static_cast<uint32_t>(i));
  }
  // Orders out by a number key per row, stably.
  auto byKey = [&](auto key) {
    // Each key is computed once and stored beside its position, so the comparisons do not repeat
    // the work.
    std::vector<std::pair<int64_t, uint32_t>> keys;
    keys.reserve(out.size());
    for (uint32_t i : out) keys.emplace_back(key(*rows[i]), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < keys.size(); ++k) out[k] = keys[k].second;
  };
  if (Sortable(v.sortCol) && v.sortDir != 0) {
    if (v.sortCol == "name" || v.sortCol == "place" || v.sortCol == "proto") {
      auto text = [&](const Row& r) -> const std::string& {
        return v.sortCol == "name" ? r.n.Display.str() : v.sortCol == "place" ? r.place() : r.n.Type.str();
      };
      // Descending swaps the operands rather than reversing the result, so rows with equal text
      // keep their incoming order both ways. The comparison is by bytes.
      std::stable_sort(out.begin(), out.end(), [&](uint32_t a, uint32_t b) {
        return v.sortDir > 0 ? text(*rows[a]) < text(*rows[b]) : text(*rows[b]) < text(*rows[a]);
      });
    } else {
      byKey([&](const Row& r) -> int64_t {
        // A ping of zero or less sorts behind the real ones when ascending. The use count is
        // negated, so the first click puts the busiest nodes on top: 3 and 1 become -3 and -1.
        int64_t k = v.sortCol == "hist"    ? Fails(r.n.History)
                    : v.sortCol == "ping"  ? (r.n.Ping <= 0 ? int64_t(1048576) : r.n.Ping)
                    : v.sortCol == "delay" ? DelayKey(r)
                                           : -int64_t(r.used);
        return k * v.sortDir;
      });
    }
  }
  // Runs after the column sort and is stable, so the chosen order survives inside each group.
  if (!v.group.empty()) {
    std::unordered_map<std::string, int64_t> seen;
    byKey([&](const Row& r) -> int64_t {
      std::string k = groupKey(v.group, r);
      if (v.group == "ms") return k[0];
      if (k == "~off") return 1048576;
      // A group ranks by where its first row stands: JP, US, JP get 0, 1, 0 and come out as JP,
      // JP, US. Sorted by delay, the group with the quickest node therefore leads. Hidden rows get
      // a rank meant to fall behind these.
      auto it = seen.find(k);
      if (it == seen.end()) it = seen.emplace(k, static_cast<int64_t>(seen.size())).first;
      return it->second;
    });
  }
  return out;
}

namespace {

// Whether two versions of a node pass the same filters and sort and group alike. Costlier values
// are compared only when the view uses them; sorting by name or protocol needs no line of its own,
// since Display and Type are checked first.
bool ViewSame(const Row& a, const Row& b, const View& v) {
  if (a.hidden != b.hidden || a.st != b.st || a.cc != b.cc || a.n.Display != b.n.Display || a.n.Type != b.n.Type)
    return false;
  if (!v.q.empty() && a.hay() != b.hay()) return false;
  if (Sortable(v.sortCol) && v.sortDir != 0) {
    const std::string& c = v.sortCol;
    if (c == "place" && a.place() != b.place()) return false;
    if (c == "hist" && Fails(a.n.History) != Fails(b.n.History)) return false;
    if (c == "ping" && a.n.Ping != b.n.Ping) return false;
    if (c == "delay" && DelayKey(a) != DelayKey(b)) return false;
    if (c == "use" && a.used != b.used) return false;
  }
  return v.group != "ms" || groupKey(v.group, a) == groupKey(v.group, b);
}

}  // namespace

// When true, positions from provShownAt for the earlier rows still hold for the new ones, even if
// some rows differ in other details. Rows sharing a pointer are skipped without being read.
bool provShowsAsBefore(const Rows& rows, const Rows& before, const View& v) {
  if (rows.size() != before.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == before[i]) continue;
    if (rows[i]->n.Name != before[i]->n.Name || !ViewSame(*rows[i], *before[i], v)) return false;
  }
  return true;
}

Rows provShown(const Rows& rows, const View& v) {
  Rows out;
  for (uint32_t i : provShownAt(rows, v)) out.push_back(rows[i]);
  return out;
}

// Repeated clicks on one column go ascending, descending, then unsorted: ("", 0), ("delay", 1),
// ("delay", -1), ("", 0). A different column starts again at ascending.
void provSortBy(const std::string& col, std::string& sortCol, int& sortDir) {
  if (col == sortCol && sortDir > 0) {
    sortDir = -1;
  } else if (col == sortCol) {
    sortCol.clear();
    sortDir = 0;
  } else {
    sortCol = col;
    sortDir = 1;
  }
}

std::string provGroupWord(const std::string& group, const std::string& key) {
  if (group == "ms") {
    if (key == "e") return std::string(i18n::T("未测速", "Not tested"));
    if (key == "d") return std::string(i18n::T("不通", "Down"));
    if (key == "c") return std::string(i18n::T("200 ms 以上", "200 ms and over"));
    if (key == "b") return "100–199 ms";
    if (key == "a") return std::string(i18n::T("100 ms 以内", "Under 100 ms"));
  }
  // Catches both "~off" and the "f~off" of the delay grouping, and comes before the place branch
  // so that it is not looked up as a region code.
  if (key.size() >= 4 && key.compare(key.size() - 4, 4, "~off") == 0) return std::string(i18n::T("不使用", "Not in use"));
  if (group == "place") return provRegionName(key);
  return key.empty() ? "—" : key;
}

std::vector<std::pair<std::string, std::string>> provGroupWords() {
  return {{"", std::string(i18n::T("不分组", "No groups"))},
          {"place", std::string(i18n::T("按出口位置", "By exit location"))},
          {"proto", std::string(i18n::T("按协议", "By protocol"))},
          {"ms", std::string(i18n::T("按延迟", "By delay"))}};
}

// Expects rows already grouped by provShownAt: a head is made wherever the key differs from the
// row before, so scattered keys would repeat heads.
std::vector<Item> provTableItems(const Rows& shown, const std::string& group,
                                 const std::set<std::string>& shut) {
  std::vector<Item> out;
  if (group.empty()) {
    out.reserve(shown.size());
    for (const auto& r : shown) {
      Item it;
      it.r = r;
      out.push_back(std::move(it));
    }
    return out;
  }
  std::vector<std::string> keys;
  keys.reserve(shown.size());
  for (const auto& r : shown) keys.push_back(groupKey(group, *r));
  bool folded = false;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i == 0 || keys[i] != keys[i - 1]) {
      Item h;
      h.head = true;
      h.group = group;
      h.key = keys[i];
      // Members are collected even for a folded group, because its head still needs them for its
      // tick and count.
      auto members = std::make_shared<Rows>();
      for (size_t j = i; j < shown.size(); ++j)
        if (keys[j] == keys[i]) members->push_back(shown[j]);
      h.members = std::move(members);
      // Set at a head and then valid for the rows after it, up to the next head. The fold key
      // includes the grouping, so a fold is looked up per grouping.
      folded = shut.count(foldKey(group, keys[i])) > 0;
      out.push_back(std::move(h));
    }
    if (folded) continue;
    Item it;
    it.group = group;
    it.key = keys[i];
    it.r = shown[i];
    out.push_back(std::move(it));
  }
  return out;
}

// An empty text means there are rows to show. With no rows, being disabled wins over an error, and
// an error over the plain notice; hidden rows count as rows here.
std::string provTableMsg(size_t rows, size_t shown, const ProviderView& pv) {
  if (rows == 0) {
    if (!pv.Enabled) return std::string(i18n::T("已停用：启用后它的节点会出现在这里。", "Disabled: enable it and its nodes show up here."));
    if (!pv.Error.empty()) return std::string(i18n::T("没有拿到节点：", "Couldn't get nodes: ")) + pv.Error;
    return std::string(i18n::T("这个来源还没有节点。", "This source has no nodes yet."));
  }
  if (shown == 0) return std::string(i18n::T("没有符合条件的节点。", "No node matches."));
  return {};
}

// Puts the message first, then the items, the count of nodes not listed, and the note. The ids
// tell the entries apart, with heads marked by "g:".
std::vector<ListRow> provListRows(size_t rows, size_t shown, const std::vector<Item>& items, const ProviderView& pv) {
  std::vector<ListRow> out;
  out.reserve(items.size() + 3);
  if (std::string msg = provTableMsg(rows, shown, pv); !msg.empty()) {
    ListRow m;
    m.id = "msg";
    m.kind = 1;
    m.msg = msg;
    out.push_back(std::move(m));
  }
  for (const auto& it : items) {
    ListRow r;
    r.kind = 0;
    r.id = it.head ? "g:" + it.key : it.r->n.Name.str();
    r.it = it;
    out.push_back(std::move(r));
  }
  // rows counts hidden ones too, so they are added to pv.Nodes before subtracting. With 500 nodes,
  // 20 hidden and 320 rows, 200 are not listed and 300 rows are in use.
  int64_t notListed = pv.Nodes + static_cast<int64_t>(pv.Hidden.size()) - static_cast<int64_t>(rows);
  int64_t inUse = static_cast<int64_t>(rows) - static_cast<int64_t>(pv.Hidden.size());
  if (notListed > 0 && inUse >= 1 && shown >= 1) {
    ListRow m;
    m.id = "more";
    m.kind = 2;
    m.more = notListed;
    out.push_back(std::move(m));
  }
  if (rows >= 1) {
    ListRow n;
    n.id = "note";
    n.kind = 3;
    out.push_back(std::move(n));
  }
  return out;
}

// The same sequence as provListRows without building its entries. In kind 0, at is a position in
// rows; in kind 4, at and end bound a run in shown, end excluded. With shown {5, 2, 9} keyed JP,
// JP, US and nothing folded, the slots are head 0–2, rows 5 and 2, head 2–3, row 9.
std::vector<Slot> provSlots(const Rows& rows, const Idx& shown, const std::string& group,
                            const std::set<std::string>& shut, const ProviderView& pv) {
  std::vector<Slot> out;
  out.reserve(shown.size() + 3);
  if (!provTableMsg(rows.size(), shown.size(), pv).empty()) out.push_back({1, 0, 0});
  if (group.empty()) {
    for (uint32_t i : shown) out.push_back({0, i, 0});
  } else {
    // Grouped rows come in runs of one key: a head, then the run unless its group is folded.
    std::string key;
    for (size_t b = 0; b < shown.size();) {
      key = groupKey(group, *rows[shown[b]]);
      size_t e = b + 1;
      while (e < shown.size() && groupKey(group, *rows[shown[e]]) == key) ++e;
      out.push_back({4, static_cast<uint32_t>(b), static_cast<uint32_t>(e)});
      if (!shut.count(foldKey(group, key)))
        for (size_t k = b; k < e; ++k) out.push_back({0, shown[k], 0});
      b = e;
    }
  }
  // Must agree with provListRows on when this entry appears, and with provSlotRow, which works the
  // number out again.
  int64_t notListed = pv.Nodes + static_cast<int64_t>(pv.Hidden.size()) - static_cast<int64_t>(rows.size());
  int64_t inUse = static_cast<int64_t>(rows.size()) - static_cast<int64_t>(pv.Hidden.size());
  if (notListed > 0 && inUse >= 1 && !shown.empty()) out.push_back({2, 0, 0});
  if (!rows.empty()) out.push_back({3, 0, 0});
  return out;
}

// Gives the same ids as provListRows, so an entry can be followed from one list to the next.
std::string provSlotKey(const Slot& s, const Rows& rows, const Idx& shown, const std::string& group) {
  switch (s.kind) {
    case 0:
      return rows[s.at]->n.Name;
    case 1:
      return "msg";
    case 2:
      return "more";
    case 3:
      return "note";
    default:
      // A head has no row of its own, so the key is read from the first row of its run, through
      // shown.
      return "g:" + groupKey(group, *rows[shown[s.at]]);
  }
}

std::vector<std::string> provSlotKeys(const std::vector<Slot>& slots, const Rows& rows, const Idx& shown,
                                      const std::string& group) {
  std::vector<std::string> keys;
  keys.reserve(slots.size());
  for (const Slot& sl : slots) keys.push_back(provSlotKey(sl, rows, shown, group));
  return keys;
}

// Builds the full entry for one slot. Only a head copies a list, the pointers of its run, so the
// cost falls on the slots asked for.
ListRow provSlotRow(const Slot& s, const Rows& rows, const Idx& shown, const std::string& group, const ProviderView& pv) {
  ListRow r;
  r.id = provSlotKey(s, rows, shown, group);
  switch (s.kind) {
    case 0:
      r.it.r = rows[s.at];
      if (!group.empty()) {
        r.it.group = group;
        r.it.key = groupKey(group, *r.it.r);
      }
      break;
    case 1:
      r.kind = 1;
      r.msg = provTableMsg(rows.size(), shown.size(), pv);
      break;
    case 2:
      r.kind = 2;
      r.more = pv.Nodes + static_cast<int64_t>(pv.Hidden.size()) - static_cast<int64_t>(rows.size());
      break;
    case 3:
      r.kind = 3;
      break;
    default: {
      r.it.head = true;
      r.it.group = group;
      r.it.key = groupKey(group, *rows[shown[s.at]]);
      auto members = std::make_shared<Rows>();
      members->reserve(s.end - s.at);
      for (uint32_t k = s.at; k < s.end; ++k) members->push_back(rows[shown[k]]);
      r.it.members = std::move(members);
    }
  }
  return r;
}

// Region counts take in each row not hidden and ignore the filters. State counts respect the
// search and the regions but not the chosen states, so each state shows how many rows picking it
// would give.
FilterCounts provFilterCounts(const Rows& rows, const std::string& q,
                              const std::set<std::string>& regions) {
  FilterCounts c;
  std::vector<std::string> words = provKeywords(q);
  std::vector<std::string> firstSeen;
  int* lastRegion = nullptr;
  std::string lastCC;
  for (const auto& rp : rows) {
    const Row& r = *rp;
    if (!r.hidden) {
      // Neighbouring rows often share a region, so the last counter is reused without a lookup.
      // The pointer is kept across later inserts, which needs a map whose values do not move.
      if (!lastRegion || lastCC != r.cc) {
        auto it = c.regions.find(r.cc);
        if (it == c.regions.end()) {
          it = c.regions.emplace(r.cc, 0).first;
          firstSeen.push_back(r.cc);
        }
        lastRegion = &it->second;
        lastCC = r.cc;
      }
      ++*lastRegion;
    }
    if (!regions.empty() && !regions.count(r.cc)) continue;
    if (!provMatches(words, r)) continue;
    if (r.st == "good")
      ++c.states.good;
    else if (r.st == "slow")
      ++c.states.slow;
    else if (r.st == "bad")
      ++c.states.bad;
    else if (r.st == "untested")
      ++c.states.untested;
    else
      ++c.states.off;
  }
  c.order = firstSeen;
  // Largest regions first, ties in the order they were first seen: JP 2, US 5, HK 2 becomes US,
  // JP, HK.
  std::stable_sort(c.order.begin(), c.order.end(),
                   [&](const std::string& a, const std::string& b) { return c.regions[a] > c.regions[b]; });
  return c;
}

std::vector<std::string> stateOptions(const FilterCounts& c, const std::set<std::string>& chosen) {
  std::vector<std::string> out = {"good", "slow", "bad"};
  // A chosen "untested" stays on offer at a count of zero; otherwise it could no longer be
  // unticked.
  if (c.states.untested > 0 || chosen.count("untested")) out.push_back("untested");
  out.push_back("off");
  return out;
}

// An empty selection stands for everything ticked. With good, slow, bad and off on offer, toggling
// bad from empty gives good, slow and off; toggling it again completes the set, which goes back to
// empty. Unticking the last one gives the empty set as well. Choices no longer on offer are
// dropped.
std::set<std::string> msToggle(const std::set<std::string>& selection, const std::vector<std::string>& options,
                               const std::string& key) {
  std::set<std::string> on;
  for (const auto& o : options)
    if (selection.empty() || selection.count(o)) on.insert(o);
  if (on.count(key))
    on.erase(key);
  else
    on.insert(key);
  bool every = std::all_of(options.begin(), options.end(), [&](const std::string& o) { return on.count(o) > 0; });
  if (every) return {};
  return on;
}

std::string regionMenuLabel(const std::string& code) {
  std::string name = provRegionName(code);
  // An unknown code is its own name, and showing it once avoids a label that says it twice.
  if (code.empty() || code == name) return name;
  return code + " · " + name;
}

// How many leading chips fit in avail with gaps of 6, leaving room for the count chip unless they
// all fit. No chips gives 0, and a width of zero or less gives them all.
int fitChips(int count, const std::function<int(int)>& chipW, const std::function<int(int)>& countW, int avail) {
  if (count <= 0) return 0;
  if (avail <= 0) return count;
  // Each width is asked for once; a few chips (a node is rarely on more) take no allocation.
  std::array<int, 8> few;
  std::vector<int> many;
  if (count > static_cast<int>(few.size())) many.resize(static_cast<size_t>(count));
  int* w = many.empty() ? few.data() : many.data();
  int total = 6 * (count - 1);
  for (int i = 0; i < count; ++i) {
    w[i] = chipW(i);
    total += w[i];
  }
  if (total <= avail) return count;
  int s = 0;
  for (int j = 0; j < count; ++j) {
    // Three chips of 40 in 110 need 132. One chip and a count chip of 20 take 66, two take 112, so
    // the answer is 1. It can be 0, when not even the first fits beside the count chip.
    s += w[j] + (j > 0 ? 6 : 0);
    if (s + 6 + countW(count - j - 1) > avail) return j;
  }
  return count;
}

std::string removedManyWord(size_t n, const std::vector<std::string>& groups) {
  std::string s = FillInTableModel(std::string(i18n::T("已移除 %d 个节点，订阅更新后也不会回来",
                                           "Removed %d nodes; they stay removed when the subscription updates")),
                       std::to_string(n));
  if (groups.empty()) return s;
  std::string joined;
  for (const auto& g : groups) joined += (joined.empty() ? "" : std::string(i18n::T("、", ", "))) + g;
  return s + FillInTableModel(std::string(i18n::T("。手动选了它们的路由组：%s", ". Route groups that picked them by hand: %s")), joined);
}

// The tick of the shown rows alone, by their positions. some is true also when all is, so a
// partial mark needs some without all; an empty list sets none and nothing else.
Many manyOf(const Rows& rows, const Idx& at) {
  int inUse = 0;
  for (uint32_t i : at) inUse += !rows[i]->hidden;
  Many m;
  m.none = at.empty();
  m.some = inUse > 0;
  m.all = inUse > 0 && inUse == static_cast<int>(at.size());
  return m;
}

Many manyOf(const Rows& rows) {
  int inUse = 0;
  for (const auto& r : rows) inUse += !r->hidden;
  Many m;
  m.none = rows.empty();
  m.some = inUse > 0;
  m.all = inUse > 0 && inUse == static_cast<int>(rows.size());
  return m;
}

// The nodes a click on the many-tick acts on. When all rows are in use it hides them; otherwise it
// brings back just the hidden ones. hide must point to a bool, as it is always written.
std::vector<std::string> manyNames(const Rows& rows, bool* hide) {
  bool all = manyOf(rows).all;
  *hide = all;
  std::vector<std::string> out;
  // With all true this picks the rows in use, with all false the hidden ones. Composite nodes are
  // left out either way.
  for (const auto& r : rows)
    if (r->hidden != all && !r->n.Composite) out.push_back(r->n.Name);
  return out;
}

std::map<std::string, Count> countsByProvider(const app::Snapshot& s, const std::string& tid) {
  if (auto ix = providerIndexOf(s)) return ix->states(tid);
  std::map<std::string, Count> out;
  // A provider's nodes come together: the last entry is kept for the next node.
  Count* c = nullptr;
  const std::string* last = nullptr;
  for (const auto& n : s.Nodes) {
    // The provider is looked up only when it changes. Interleaved providers still count right, as
    // the map finds the earlier entry again, and std::map keeps c valid while others are added.
    if (!last || *last != n.Provider) {
      c = &out[n.Provider];
      last = &n.Provider.str();
    }
    TestRef t = refOn(n, tid);
    std::string_view st = nodeStateOf(t.Tested, t.Delay, *t.History);
    if (st == "good")
      ++c->good;
    else if (st == "slow")
      ++c->slow;
    else if (st == "bad")
      ++c->bad;
    else
      ++c->untested;
  }
  return out;
}

// Counts nodes whatever their state, and with the same shortcut for runs as countsByProvider. In
// the scan below, a provider without nodes gets no entry, so callers must allow for a missing key.
std::map<std::string, int64_t> nodesByProvider(const app::Snapshot& s) {
  if (auto ix = providerIndexOf(s)) return ix->nodeCounts();
  std::map<std::string, int64_t> out;
  int64_t* c = nullptr;
  const std::string* last = nullptr;
  for (const auto& n : s.Nodes) {
    if (!last || *last != n.Provider) {
      c = &out[n.Provider];
      last = &n.Provider.str();
    }
    ++*c;
  }
  return out;
}

}  // namespace zorel::ui::providers
