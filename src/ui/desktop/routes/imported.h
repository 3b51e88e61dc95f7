// The groups of an imported core configuration as the routes page shows them: the group
// behind a route row, the inner groups (those no route shows), the words for a group's kind
// and its current choice, and the member rows' keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"

namespace zorel::ui::imported {

struct MemberView {
  std::string Name, Node;
  bool Group = false;
  int64_t Delay = 0;
  bool Tested = false;
  bool operator==(const MemberView&) const = default;
};

struct GroupView {
  std::string Name, Kind, Route, Now, Exit;
  int Rules = 0;
  bool Selectable = false;
  std::vector<MemberView> Members;
  bool operator==(const GroupView&) const = default;
};

// Every group of the imported configuration, in its order (none without one). Read from the
// snapshot once per snapshot.
std::shared_ptr<const std::vector<GroupView>> groupsOf(const std::shared_ptr<const app::Snapshot>& snap);
std::vector<GroupView> parseGroups(const app::Snapshot& snap);
// The group backing a route row (by the row's core group name).
const GroupView* groupOf(const std::vector<GroupView>& groups, const app::RouteView& r);
// The groups no route shows, and the one a "g:" key names.
std::vector<GroupView> innerGroups(const std::vector<GroupView>& groups);
const GroupView* innerGroup(const std::vector<GroupView>& inner, const std::string& key);

std::string kindWord(const std::string& kind);
// The group's current choice: its exit node's shown name, else the exit up to the provider
// marker, else its immediate choice, else "—".
std::string nowWord(const app::Snapshot& snap, const GroupView& g);
// A name up to the provider marker.
std::string bareName(const std::string& name);
// The member rows' keys: the name, "#", and how many members so far had that name.
std::vector<std::string> memberKeys(const std::vector<MemberView>& members);
// The facts line of an inner group's page.
std::string factsLine(const GroupView& g);

}  // namespace zorel::ui::imported
