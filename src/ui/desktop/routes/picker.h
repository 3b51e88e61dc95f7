// The node list of a group's strategy tab: which nodes it lists for the group's strategy, in
// which order (sorted, held while the pointer rests on it, frozen while nodes are ticked),
// and what a click on one of them does (tick it, add it to the backup order, move it there,
// or choose it outright).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "routes/model.h"
#include "ui/desktop/routes/sorting.h"

namespace zorel::ui {

class UI;

// One row of the list: a heading, or a node with what its row shows.
struct PickRow {
  std::string name;     // full node name (empty for a heading)
  std::string display;  // shown name
  int place = 0;        // 1-based place in the backup order; 0 outside it
  bool adding = false;  // backup order: not in the order yet ("Click to add")
  bool on = false;      // the group's current node
  bool picked = false;  // ticked in the node list
  bool gone = false;    // listed by the policy but not in the snapshot
  std::string heading;  // a heading row's text
  bool sw = false;      // a switch to this node is under way
  // The node (in the snapshot, or in the list's own copies) and a hash of what its row shows
  // of it; the face below is filled by withFace for the rows that are built.
  const app::NodeView* node = nullptr;
  size_t face = 0;
  std::string flag, placeName, more;
  std::string locSource;  // how the node was located ("name": from its name, no tag)
  bool showPlace = false;
  int64_t ping = 0, delay = 0;
  bool tested = false, refused = false;
  std::vector<int64_t> history;
  std::optional<app::DownloadTest> download;
  bool operator==(const PickRow& o) const {
    auto dl = [](const std::optional<app::DownloadTest>& d) {
      return d ? std::make_tuple(true, d->Mbps, d->Failed, d->At) : std::make_tuple(false, 0.0, false, SysTime{});
    };
    return face == o.face && name == o.name && display == o.display && place == o.place && adding == o.adding && on == o.on &&
           picked == o.picked && gone == o.gone && heading == o.heading && sw == o.sw && flag == o.flag &&
           placeName == o.placeName && more == o.more && locSource == o.locSource && showPlace == o.showPlace && ping == o.ping &&
           delay == o.delay && tested == o.tested && refused == o.refused && history == o.history &&
           dl(download) == dl(o.download);
  }
};

// What the column row and every node row share.
struct PickCols {
  bool byOrder = false, downloads = false, picking = false, except = false, fixed = false;
  bool testing = false, downloading = false;
  std::string sortBy, mainName, url;
  size_t orderLen = 0;
  bool operator==(const PickCols&) const = default;
};

// An entry of the list as it is kept, one per row: the node it shows (in the snapshot, or in
// the list's own copies) or a heading. Rows are made from entries only for the rows built.
struct PickEntry {
  const app::NodeView* node = nullptr;  // null for a heading
  int at = -1;    // the node's place in the snapshot's list (-1: a heading or a gone node)
  int place = 0;
  int head = -1;  // a heading: its text in PickList::heads
  bool adding = false, on = false, picked = false, gone = false, sw = false;
};

struct PickList {
  std::vector<PickEntry> entries;  // headings and nodes; empty: "No nodes match"
  std::vector<std::string> heads;
  // The nodes the list shows (the order's names included), in the snapshot's order: they
  // point into the snapshot the list was made from.
  std::vector<const app::NodeView*> shownNodes;
  PickCols cols;
  std::shared_ptr<const void> own;  // keeps the rows' node copies
  size_t size() const { return entries.size(); }
  // The row of an entry, its face left for withFace.
  PickRow row(size_t i) const;
  std::vector<PickRow> rows() const;
  // The key of a row: its node's place in the snapshot (short, so that tens of thousands
  // of keys are made and compared quickly), a gone node's name, or its heading's text.
  std::string key(size_t i) const;
  std::vector<std::string> shown() const;
  bool operator==(const PickList& o) const { return rows() == o.rows() && shown() == o.shown() && cols == o.cols; }
};

// What the list is made from.
struct PickInput {
  const app::Snapshot* snap = nullptr;
  app::RouteView route;
  routes::Policy pol;  // the shown policy (draft applied)
  std::string query, region, sortBy;
  bool picking = false;  // the user ticks this group's nodes
  bool hold = false;     // the pointer rests on the list
  // Keeps snap alive when given: the list then remembers its order as the nodes themselves
  // and takes their names only when a hold begins.
  std::shared_ptr<const void> keep;
};

// A node or heading on its way into the list, as the list is worked out.
struct PickSlot {
  const app::NodeView* n = nullptr;
  int at = -1;  // place in the snapshot's list
  int place = 0;
  int head = -1;  // a heading: its index in heads
  bool gone = false;
};

// The orders the list keeps between builds.
struct PickMemory {
  std::vector<std::string> nodeHeld;  // the names in the order last listed
  std::string heldFor;
  picker::PickHold ticking;
  // The order last listed as its nodes, while lastKeep keeps them (in place of nodeHeld).
  std::vector<const app::NodeView*> lastNodes;
  std::shared_ptr<const void> lastKeep;
  // The places of the last sort (in the list before sorting): where the next sort starts.
  std::vector<uint32_t> lastSorted;
  // Room the next build works in, kept so that a build at tens of thousands of nodes takes no
  // fresh memory from the system.
  std::vector<PickSlot> picks, sorted;
  std::vector<double> ranks;
};

namespace picker {
PickList pickRows(const PickInput& in, PickMemory& mem);
// The rows for a group's shown policy with no search, filter or sort (the order of the
// snapshot), headings left out.
std::vector<PickRow> pickList(const app::Snapshot& snap, const routes::Policy& pol, const std::string& current,
                              bool picking);
std::vector<std::string> toggled(const std::vector<std::string>& list, const std::string& name);
std::string pickKey(const PickRow& r);
// A hash of what a node's row shows of it, and the row's face filled from its node.
size_t faceHash(const app::NodeView& n);
void withFace(const app::Snapshot& snap, PickRow& r);
}  // namespace picker

// A click on a row of the group's list.
void pickNode(UI& ui, const std::string& group, const PickRow& row, bool picking);
// The backup order's arrows and remove button, as drafts.
void shiftOrder(UI& ui, const std::string& group, const std::string& node, int step);
// The focus key of a backup-order arrow: group, node and "up" or "down", NUL between, so that
// no other group's picker takes the focus for a node of the same name.
std::string orderKey(const std::string& group, const std::string& node, const std::string& dir);
void dropFromOrder(UI& ui, const std::string& group, const std::string& node);

}  // namespace zorel::ui

namespace zorel::ui::picker {
// A line under the picker's head: what the strategy does, or a warning on the group's state.
struct Note {
  std::string text;
  bool warn = false;
  bool operator==(const Note&) const = default;
};
std::vector<Note> pickNotes(const app::Snapshot& snap, const app::RouteView& route, const routes::Policy& pol,
                            const std::string& query, bool picking, std::chrono::system_clock::time_point now);
}  // namespace zorel::ui::picker
