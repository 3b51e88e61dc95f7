// The bookkeeping of one full test round at the scale users have: 10,000 nodes in 50 route
// groups. It queues every (node, main address) target, runs a test that returns at once (no
// network), carries the results over a reload, notes refusals, and builds the snapshot's
// node results (one per node and route group) and the routes' site results. Each step is
// timed at 2,500, 5,000 and 10,000 nodes and printed per node, with the growth from the
// smallest size as a ratio (2.0 and 4.0 mean linear).
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

#include "speed/queue.h"
#include "speed/results.h"
#include "support/measure.h"

using namespace zorel;
using namespace std::chrono_literals;
using bench::Clock;
using bench::Ms;

namespace {

constexpr int kRoutes = 50;

struct World {
  speed::Proxies proxies;
  std::vector<std::string> urls;
  std::vector<speed::Target> targets;
};

World Make(int nodes) {
  World w;
  SysTime now = std::chrono::system_clock::now();
  for (int r = 0; r < kRoutes; r++) w.urls.push_back("https://site" + std::to_string(r) + ".example/generate_204");
  for (int i = 0; i < nodes; i++) {
    std::string name = "node " + std::to_string(i) + "\u200b\u2039p" + std::to_string(i % 7);
    mihomo::Proxy p;
    p.name = name;
    const std::string& url = w.urls[i % kRoutes];
    for (int k = 0; k < 10; k++) {
      mihomo::History h{now - std::chrono::seconds(100 - k * 10), (i + k) % 9 == 0 ? 0 : 50 + (i % 200)};
      p.history.push_back(h);
      p.extra[url].history.push_back(h);
    }
    w.proxies[name] = std::move(p);
    w.targets.push_back({name, url});
  }
  return w;
}

struct Row {
  int nodes;
  double queue, carry, note, views;
};

Row Round(int nodes) {
  World w = Make(nodes);
  Row row{nodes, 0, 0, 0, 0};

  // Queueing: every target due, tested by a test that returns at once.
  {
    std::atomic<int> ran{0};
    speed::Queue<speed::Target> q(8, [&](const speed::Target&) {
      ran++;
      return true;
    });
    auto t0 = Clock::now();
    q.Want(300s, w.targets, [&](const speed::Target& t) { return speed::Tested(w.proxies.at(t.Node), "none"); });
    while (ran.load() < nodes) std::this_thread::yield();
    while (q.Busy() > 0) std::this_thread::yield();
    // A second hand-over of the same list finds everything recent.
    q.Want(300s, w.targets);
    row.queue = Ms(Clock::now() - t0);
  }
  // Carrying the results over a reload: the read of a core that lost them takes them from the read before.
  {
    speed::Carry carry;
    speed::Proxies reloaded;
    for (const auto& [name, p] : w.proxies) reloaded[name].name = name;
    auto t0 = Clock::now();
    carry.Start();
    carry.Fill(reloaded, w.proxies, [](std::string_view) { return true; });
    row.carry = Ms(Clock::now() - t0);
  }
  // Refusals over the full list.
  speed::Refusals refused;
  {
    auto t0 = Clock::now();
    refused.Note(w.proxies);
    row.note = Ms(Clock::now() - t0);
  }
  // The snapshot's results: every node against every route group's main address, and the
  // sites of every route.
  {
    SysTime now = std::chrono::system_clock::now();
    auto t0 = Clock::now();
    size_t tested = 0;
    for (const auto& [name, p] : w.proxies)
      for (const auto& url : w.urls) tested += speed::nodeTest(&refused, name, url, 900s, now, p).Tested;
    std::vector<routes::Target> sites = {{"a", w.urls[0]}, {"b", w.urls[1]}};
    for (int r = 0; r < kRoutes; r++) {
      const auto& p = w.proxies.begin()->second;
      tested += speed::siteViews(&refused, sites, p.name, 900s, p, now).size();
    }
    row.views = Ms(Clock::now() - t0);
    if (tested == 0) std::printf("(nothing tested)\n");
  }
  return row;
}

}  // namespace

int main() {
  std::vector<Row> rows;
  for (int n : {2500, 5000, 10000}) rows.push_back(Round(n));
  std::printf("%-8s %14s %14s %14s %16s\n", "nodes", "queue us/node", "carry us/node", "note us/node",
              "views us/node");
  for (const auto& r : rows)
    std::printf("%-8d %14.2f %14.2f %14.2f %16.2f\n", r.nodes, 1000 * r.queue / r.nodes, 1000 * r.carry / r.nodes,
                1000 * r.note / r.nodes, 1000 * r.views / r.nodes);
  const Row& a = rows.front();
  for (const auto& r : rows)
    std::printf("growth x%-5.1f  queue %.2f  carry %.2f  note %.2f  views %.2f\n", double(r.nodes) / a.nodes,
                r.queue / a.queue, r.carry / a.carry, r.note / a.note, r.views / a.views);
  const Row& last = rows.back();
  std::printf("one round at %d nodes in %d routes: %.1f ms bookkeeping, %.1f ms snapshot results\n", last.nodes,
              kRoutes, last.queue + last.carry + last.note, last.views);
  return 0;
}
