/*
 * Builds the data the benches feed to the window, mostly by arithmetic on an index, so that two
 * runs get the same names, delays and rates. Nodes and providers meet through the ids "p0", "p1"
 * and so on, and the running snapshot joins the two lists. Connections and log lines also read the
 * system clock, so their times differ from call to call. The last function reads its snapshot from
 * a JSON file in the source tree instead.
 */
#include "fixtures.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include "base/json.h"
#include "settings/settings.h"
#include "ui/window/render.h"

namespace zorel::bench {

// count must not be negative and shape.providers must not be zero, as it is a divisor.
std::vector<app::NodeView> Nodes(int count, const NodeShape& shape) {
  std::vector<app::NodeView> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    app::NodeView n;
    n.Display = "Node " + std::to_string(i);
    n.Provider = "p" + std::to_string(i % shape.providers);
    n.Name = shape.marked ? n.Display + "\u200b\u2039" + n.Provider : std::string(n.Display);
    if (!shape.type.empty()) n.Type = shape.type;
    // The test for zero comes first because it guards the remainder. With untestedEvery 5, nodes
    // 0, 5 and 10 have no result.
    n.Tested = shape.tested && (shape.untestedEvery == 0 || i % shape.untestedEvery != 0);
    // Only an untested node in a tested shape gets 0; a shape with tested off still carries
    // delays. Node 401 gets 50 + 1 = 51.
    n.Delay = shape.tested && !n.Tested ? 0 : 50 + i % 400;
    if (shape.history) n.History = {n.Delay, n.Delay + 3};
    if (shape.where == NodeShape::Country) n.Where.edit().Place = app::Place{.Country = i % 3 ? "JP" : "US"};
    if (shape.where == NodeShape::City)
      n.Where.edit().Place = app::Place{.Country = i % 3 ? "JP" : "US", .City = i % 3 ? "Tokyo" : "Dallas"};
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<app::ProviderView> Providers(int count, int nodes) {
  std::vector<app::ProviderView> out;
  for (int p = 0; p < count; ++p) {
    app::ProviderView v;
    v.ID = "p" + std::to_string(p);
    v.Name = "Provider " + std::to_string(p);
    v.Enabled = true;
    // 10,000 nodes over 20 providers give 500 each. With a count of 0 the loop never runs, so
    // nothing is divided by zero.
    v.Nodes = nodes / count;
    out.push_back(v);
  }
  return out;
}

app::Snapshot Running(int nodes) {
  app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Version = "1.3.0";
  s.Core.State = "running";
  s.Core.Version = "1.19.2";
  s.Settings = settings::Defaults();
  s.Settings->SkinStill = true;
  // The 20 here matches NodeShape's default number of providers, so every node's provider id is
  // found in this list.
  s.Providers = Providers(20, nodes);
  s.Nodes = Nodes(nodes, {.marked = false});
  return s;
}

std::vector<app::ConnView> Connections(int n) {
  std::vector<app::ConnView> out;
  out.reserve(5600);
  auto start = std::chrono::system_clock::now() - std::chrono::minutes(10);
  const char* apps[] = {"firefox", "curl", "code", "slack", "steam", "微信", "git", "apt"};
  const char* routes[] = {"g1", "direct", "default"};
  for (int i = 0; i < 5600; ++i) {
    app::ConnView c;
    c.c.ID = "c" + std::to_string(i);
    c.c.App = apps[i % 8];
    c.c.Host = "host" + std::to_string(i % 2000) + ".example.com";
    // Each connection gets its own address: 5599 gives 10.0.22.99.
    c.c.IP = "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    c.c.Port = 443;
    c.c.Network = i % 7 ? "tcp" : "udp";
    c.c.Rule = "DOMAIN-SUFFIX";
    c.c.Payload = "example.com";
    c.c.Source = "127.0.0.1";
    // The last connection starts about 207 seconds after the first, well inside the ten minutes,
    // so no start or end lies in the future.
    c.c.Start = start + std::chrono::milliseconds(i * 37);
    c.c.Status = i < 5000 ? "active" : i < 5300 ? "closed" : "blocked";
    if (c.c.Status == "active") {
      // The poll number shifts the rate: connection 1 has 112,648 at poll 1 and 217,377 at poll 2.
      c.c.DownRate = (i * 7919 + n * 104729) % 900000;
      c.c.UpRate = (i * 31 + n * 17) % 40000;
      // The totals come from the poll number alone and nothing is kept between calls, so polls can
      // be made in any order.
      c.c.Down = static_cast<int64_t>(i) * 1000 + n * c.c.DownRate;
      c.c.Up = static_cast<int64_t>(i) * 100 + n * c.c.UpRate;
    } else {
      c.c.End = c.c.Start + std::chrono::seconds(3);
    }
    c.Route = routes[i % 3];
    // Remainder 1 is the "direct" route, which has no node; its chain then ends in an empty name.
    c.Node = i % 3 == 1 ? "" : "HK " + std::to_string(i % 20);
    c.Chain = {c.Route, c.Node};
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<monitor::Log> LogLines(uint64_t from) {
  std::vector<monitor::Log> out;
  out.reserve(2000);
  for (uint64_t i = 0; i < 2000; ++i) {
    uint64_t seq = from + i;
    // Every 50th number is a warning, 40 in a batch. The next batch should start at from + 2000 to
    // keep the numbers unbroken.
    out.push_back({seq, std::chrono::system_clock::now(), seq % 50 ? "info" : "warning",
                   "[TCP] 127.0.0.1:" + std::to_string(40000 + seq % 20000) + " --> host" + std::to_string(seq % 2000) +
                       ".example.com:443 match DomainSuffix(example.com) using HK " + std::to_string(seq % 20)});
  }
  return out;
}

std::optional<app::Snapshot> WindowFixture() {
  // The path is fixed at build time, so the working directory doesn't matter.
  std::ifstream f(std::string(ZOREL_SOURCE_DIR) + "/tests/ui/window/fixtures/ok.json", std::ios::binary);
  if (!f) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(f)), {});
  return ui::SnapshotFromJson(Json::parse(text));
}

}  // namespace zorel::bench
