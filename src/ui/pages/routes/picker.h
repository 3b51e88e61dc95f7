// The node list of a group's strategy tab: which nodes it lists for the group's strategy, and
// what a click on one of them does (tick it, add it to the backup order, move it there, or
// choose it outright).
#pragma once

#include <string>
#include <vector>

#include "app/snapshot.h"
#include "routes/model.h"

namespace zorel::ui {

class UI;

struct PickRow {
  std::string name;     // full node name
  std::string display;  // shown name ("" for a node that is gone)
  int place = 0;        // 1-based place in the backup order; 0 outside it
  bool adding = false;  // backup order: not in the order yet ("Click to add")
  bool on = false;      // the group's current node (or its fixed node)
  bool picked = false;  // ticked in the node list
  bool gone = false;    // listed by the policy but not in the snapshot
  bool operator==(const PickRow&) const = default;
};

namespace picker {
// The rows for a group's shown policy: a backup order lists its order first, then every other
// node to add; while picking every node is listed with its tick; otherwise the nodes in the
// group's scope.
std::vector<PickRow> pickList(const app::Snapshot& snap, const routes::Policy& pol, const std::string& current,
                              bool picking);
std::vector<std::string> toggled(const std::vector<std::string>& list, const std::string& name);
}  // namespace picker

// A click on a row of the group's list.
void pickNode(UI& ui, const std::string& group, const PickRow& row, bool picking);
// The backup order's arrows and remove button, as drafts.
void shiftOrder(UI& ui, const std::string& group, const std::string& node, int step);
void dropFromOrder(UI& ui, const std::string& group, const std::string& node);

}  // namespace zorel::ui
