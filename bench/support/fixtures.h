// The scenes the window's benches measure: snapshots of N nodes in a few shapes, the providers
// that hold them, a busy machine's connections and log lines, and the window tests' fixture
// snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/operations.h"
#include "app/snapshot.h"
#include "monitor/monitor.h"

namespace zorel::bench {

// How the nodes of a fixture look. Node i is "Node i" of provider "p(i % providers)", with a
// delay of 50 + i % 400 ms.
struct NodeShape {
  int providers = 20;
  bool marked = true;         // the name carries its provider after a mark, as the controller's do
  std::string type;           // the protocol; empty leaves it unset
  bool tested = false;        // the node shows a test result
  int untestedEvery = 0;      // with tested: every k-th node has none (and no delay)
  bool history = false;       // the last results: the delay, then the delay + 3
  enum Where { Nowhere, Country, City } where = Nowhere;  // JP (Tokyo) two in three, else US (Dallas)
};

std::vector<app::NodeView> Nodes(int count, const NodeShape& shape = {});

// count enabled providers "p0" … named "Provider N", sharing nodes evenly.
std::vector<app::ProviderView> Providers(int count, int nodes);

// A running controller's snapshot: state ok, rule mode, versions, default settings with the
// skin still, and nodes without marks in 20 providers.
app::Snapshot Running(int nodes);

// The connections of poll n on a busy machine: 5,000 active, 300 closed and 300 blocked; the
// ids stay from poll to poll, every rate and byte count moves.
std::vector<app::ConnView> Connections(int poll);
// 2,000 new log lines, numbered from `from`.
std::vector<monitor::Log> LogLines(uint64_t from);

// The window tests' snapshot (tests/ui/window/fixtures/ok.json); nothing when it can't be read.
std::optional<app::Snapshot> WindowFixture();

}  // namespace zorel::bench
