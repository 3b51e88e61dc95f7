// The node table's logic without widgets: a provider's nodes as rows with their states, the
// search words, the state and region filters with their counts, the sort cycle of the column
// heads, grouping and folding, the rows of the scrolled list with its message, "more" row and
// note, and the fitting of the used-by chips. Plain functions, tested without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/desktop/providers/model.h"

namespace zorel::ui::providers {

// One row of the node table: the node with its results against the chosen test target.
struct Row {
  NodeView n;
  bool hidden = false;
  std::string st;  // "good", "slow", "bad", "untested" or "off"
  std::string cc;  // region code of the exit ("JP"), empty without a place
  int used = 0;    // route groups whose current node it is
  bool operator==(const Row& o) const;
  // Worked out once per row when first needed (rows are shared between snapshots while equal).
  const std::string& hay() const;
  const std::string& place() const;

 private:
  mutable std::string hay_, place_;
  mutable bool hasHay_ = false, hasPlace_ = false;
};
// Rows are shared: a stage keeps pointers, and a row equal to the last snapshot's stays the same
// pointer, so comparing and copying the table's stages costs little.
using RowP = std::shared_ptr<const Row>;
using Rows = std::vector<RowP>;
bool sameRows(const Rows& a, const Rows& b);
// The fresh rows with every row equal to one of prev (by name) replaced by prev's pointer.
Rows internRows(Rows fresh, const Rows& prev);
// Whether both list the same names in the same order (so an index means the same node in both).
bool sameShape(const Rows& a, const Rows& b);
// Positions in a Rows: the stages after the rows hold these, not copies of rows.
using Idx = std::vector<uint32_t>;

// The region code of a flag made of regional indicator symbols ("🇯🇵" gives "JP").
std::string ccOfFlag(const std::string& flag);
// The flag text of a two-letter code, else empty.
std::string provFlagOf(const std::string& code);
// The region's name in the interface language; "Unknown location" for no code, the code
// itself when no country has it.
std::string provRegionName(const std::string& code);

// The provider's nodes (snapshot order) then its hidden names, with states under tid.
Rows provRows(const std::vector<NodeView>& nodes, const ProviderView& pv, const std::string& tid,
             const std::vector<app::RouteView>& routes);
// The same over all the snapshot's nodes, taking the provider's own; a row of prev that the
// node still matches is kept as it is (the same pointer).
Rows provRowsOf(const app::Snapshot& s, const ProviderView& pv, const std::string& tid, const Rows& prev = {});
// A provider's rows made again only when what they are made of changed: its nodes (by the
// snapshot index's version of a watched provider), the test target, its hidden names or the
// route groups' current nodes. Else the rows made last are given back as they are.
class RowsSince {
 public:
  // prev: the rows made last (their pointers are kept for equal rows).
  Rows rows(const app::Snapshot& s, const ProviderView& pv, const std::string& tid, const Rows& prev);

 private:
  bool has_ = false;
  uint64_t version_ = 0;
  std::string id_, tid_;
  std::vector<std::string> hidden_, picks_;
};

// Search words: split at "," "，" "、", trimmed, lower-cased, empty pieces dropped.
std::vector<std::string> provKeywords(const std::string& q);
bool provMatches(const std::vector<std::string>& words, const Row& r);

// What the table shows: search, filters, sort and grouping.
struct View {
  std::string q;
  std::set<std::string> states, regions;
  std::string sortCol;
  int sortDir = 0;
  std::string group;  // "", "place", "proto" or "ms"
  bool operator==(const View&) const = default;
};
// The positions in rows of the rows shown, in their order.
Idx provShownAt(const Rows& rows, const View& v);
Rows provShown(const Rows& rows, const View& v);
// Whether rows show under v as before did: the same names in the same order, and every row that
// changed changed only in what v neither filters, sorts nor groups by (a new delay while the
// table is not sorted or grouped by delay). The stages keep their last result then.
bool provShowsAsBefore(const Rows& rows, const Rows& before, const View& v);
// The sort cycle of a head: ascending, descending, then the provider's order.
void provSortBy(const std::string& col, std::string& sortCol, int& sortDir);

// A row's group key under a grouping.
std::string groupKey(const std::string& group, const Row& r);
std::string provGroupWord(const std::string& group, const std::string& key);
// The groupings in the order the select lists them ("", "place", "proto", "ms").
std::vector<std::pair<std::string, std::string>> provGroupWords();
// The fold key of a group.
inline std::string foldKey(const std::string& group, const std::string& key) { return group + ":" + key; }

struct Item {
  bool head = false;
  std::string group, key;
  std::shared_ptr<const Rows> members;  // a head's rows (shared: the list's rows copy items)
  RowP r;        // a node's row
  bool operator==(const Item& o) const;
};
std::vector<Item> provTableItems(const Rows& shown, const std::string& group,
                                 const std::set<std::string>& shut);

struct ListRow {
  std::string id;    // "msg", "more", "note", "g:<key>" or the node's name
  uint8_t kind = 0;  // 0 an item, 1 a message, 2 "more", 3 the note
  Item it;
  std::string msg;
  int64_t more = 0;
  bool operator==(const ListRow&) const = default;
};
std::string provTableMsg(size_t rows, size_t shown, const ProviderView& pv);
std::vector<ListRow> provListRows(size_t rows, size_t shown, const std::vector<Item>& items, const ProviderView& pv);

// The scrolled list's rows by position: what provListRows lists, held as indices so that a list
// of many nodes is compared and kept without copies. Only the rows in view are made into a
// ListRow (provSlotRow), when they are built or refreshed.
struct Slot {
  uint8_t kind = 0;  // 0 a node, 1 the message, 2 "more", 3 the note, 4 a group head
  uint32_t at = 0;   // a node: its position in rows; a head: its first member's position in shown
  uint32_t end = 0;  // a head: one past its last member's position in shown
  bool operator==(const Slot&) const = default;
};
std::vector<Slot> provSlots(const Rows& rows, const Idx& shown, const std::string& group,
                            const std::set<std::string>& shut, const ProviderView& pv);
std::string provSlotKey(const Slot& s, const Rows& rows, const Idx& shown, const std::string& group);
std::vector<std::string> provSlotKeys(const std::vector<Slot>& slots, const Rows& rows, const Idx& shown,
                                      const std::string& group);
ListRow provSlotRow(const Slot& s, const Rows& rows, const Idx& shown, const std::string& group, const ProviderView& pv);

// ---- the state and region filters ----

struct FilterCounts {
  Count states;                                 // rows passing the search and the region choice
  std::map<std::string, int> regions;           // rows in use per code
  std::vector<std::string> order;               // codes by count, ties by first showing
  int total() const { return states.good + states.slow + states.bad + states.untested + states.off; }
  bool operator==(const FilterCounts&) const = default;
};
FilterCounts provFilterCounts(const Rows& rows, const std::string& q,
                              const std::set<std::string>& regions);
// The state options in their order ("untested" only while counted or chosen).
std::vector<std::string> stateOptions(const FilterCounts& c, const std::set<std::string>& chosen);
// A click on an option: the chosen set flipped at key; every option chosen means no choice.
std::set<std::string> msToggle(const std::set<std::string>& selection, const std::vector<std::string>& options,
                               const std::string& key);
// "JP · Japan", or the name alone when the code is empty or the name.
std::string regionMenuLabel(const std::string& code);

// How many chips fit in avail px beside a "+n" chip (all while avail is 0 or less).
int fitChips(int count, const std::function<int(int)>& chipW, const std::function<int(int)>& countW, int avail);

// The words for many nodes taken out of use.
std::string removedManyWord(size_t n, const std::vector<std::string>& groups);
// The many-tick over a set of rows: all in use, some in use, none listed.
struct Many {
  bool all = false, some = false, none = true;
  bool operator==(const Many&) const = default;
};
Many manyOf(const Rows& rows);
Many manyOf(const Rows& rows, const Idx& at);
// The names a click on the many-tick sends, and whether it hides them.
std::vector<std::string> manyNames(const Rows& rows, bool* hide);

// Per-provider counts of one snapshot in one pass (the side list reads them by id).
std::map<std::string, Count> countsByProvider(const app::Snapshot& s, const std::string& tid);
std::map<std::string, int64_t> nodesByProvider(const app::Snapshot& s);

}  // namespace zorel::ui::providers
