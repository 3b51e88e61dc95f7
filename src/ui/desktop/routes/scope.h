// A group's node scope as filter fields: where its nodes are ("Where"), which sources they
// come from ("From"), which nodes are picked ("Nodes"), how the automatic choice is made
// ("By"), and the node list's own region filter. Each field has its short value word, a
// reset and a menu built when it opens; the menus' clicks go to the callbacks given, so the
// fields are tested without a window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "routes/model.h"
#include "ui/base/controls/menu.h"
#include "ui/desktop/routes/sorting.h"

namespace zorel::ui::scope {

using Edit = std::function<void(std::function<void(routes::Policy&)>)>;

struct Field {
  std::string key, label, value;
  bool set = false;
  std::function<void()> reset;
  std::function<std::vector<controls::MenuEntry>()> build;
};

// The short word of a picked list: all when empty, the names of one or two, else the count.
std::string pickedWord(const std::vector<std::string>& list, const std::function<std::string(const std::string&)>& name,
                       const std::string& all, const char* countZh, const char* countEn);

// A region's shown name ("Unknown location" for the empty code), and its menu label: the
// code, " · " and the name when they differ.
std::string regionName(const std::string& code);
std::string regionMenuLabel(const std::string& code);

// The number of nodes located in each region (nodes without a place count nowhere).
std::map<std::string, int> regionCounts(const std::vector<app::NodeView>& nodes);
// Per region code, in one pass: the located nodes the policy's source scope admits, and all of
// them (the common-regions editor's chip words).
std::map<std::string, std::pair<int, int>> regionScopeCounts(const std::vector<app::NodeView>& nodes, const routes::Policy& p);
// The stored common regions, else the six regions with the most nodes.
std::vector<std::string> commonOf(const std::vector<std::string>& stored, const std::map<std::string, int>& counts);
struct RegionLists {
  std::vector<std::string> common, others;
};
RegionLists regionLists(const std::vector<std::string>& stored, const std::vector<std::string>& chosen,
                        const std::map<std::string, int>& counts);
// The code swapped with the one before it (unchanged when first or absent).
std::vector<std::string> movedEarlier(const std::vector<std::string>& list, const std::string& code);

// The source scope admits the node (every node with no sources picked).
bool sourceAdmits(const routes::Policy& p, const app::NodeView& n);
bool regionAdmits(const routes::Policy& p, const app::NodeView& n);

// The latest snapshot, read when a field is made and again each time its menu opens: a menu
// never keeps the snapshot of the moment its chip was built.
using SnapFn = std::function<std::shared_ptr<const app::Snapshot>()>;

struct Ctx {
  SnapFn snap;
  // The stored common regions, read each time the Where menu opens: the editor that changes
  // them leaves the policy, and so the fields, as they were.
  std::function<std::vector<std::string>()> common;
  std::string group;
  bool picking = false;             // the user ticks this group's nodes
  Edit draft;                       // an unapplied draft edit
  Edit applyNow;                    // a policy change saved at once
  std::function<void()> editCommon; // opens the common-regions editor
  std::function<void(bool)> setPicking;
};

Field regionMenu(const Ctx& c, const routes::Policy& p);
Field providerMenu(const Ctx& c, const routes::Policy& p);
Field nodesMenu(const Ctx& c, const routes::Policy& p);
Field byMenu(const Ctx& c, const routes::Policy& p);
// The four fields of an automatic group, in order.
std::vector<Field> scopeFields(const Ctx& c, const routes::Policy& p);

// The node list's region filter (strategies other than automatic). The value is read from the
// entries given (those of the snapshot the bar is built from); the menu counts the nodes of
// the snapshot snap gives when it opens.
Field regionFilter(SnapFn snap, const std::vector<picker::NodeRegion>& entries, const std::string& region,
                   std::function<void(const std::string&)> setRegion);
int regionFilterCount(const std::vector<app::NodeView>& nodes, const std::string& id);

}  // namespace zorel::ui::scope
