// Building the core's configuration for a large setup: 10,000 nodes in 20 providers, 50 route
// groups each scoped to 200 nodes (every fifth with a backup order of five), and 5,000 user
// rules spread over the groups.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/build.h"
#include "routes/build.h"
#include "settings/core_options.h"

namespace {

using namespace zorel;

// Every value is derived from loop counters, with no randomness, so each run builds from the same
// input.
config::Input LargeInput() {
  config::Input in;
  in.Mode = "rule";
  in.MixedPort = 7890;
  in.LogLevel = "info";
  in.TestURL = "https://cp.cloudflare.com/generate_204";
  in.ProbePort = 47001;
  in.ControllerFields = {{"external-controller-unix", "/tmp/zorel/core/mihomo.sock"}};
  in.Options = core::DefaultOptions().Clone();

  constexpr int kProviders = 20, kNodes = 10000, kGroups = 50, kRules = 5000;
  for (int p = 0; p < kProviders; p++) {
    config::ProviderRef ref;
    ref.ID = "prov" + std::to_string(p);
    ref.Path = "/data/providers/" + ref.ID + ".txt";
    // Providers 0, 4, 8, 12 and 16 carry hidden names, one of them containing a backtick; neither
    // matches a node name generated below.
    if (p % 4 == 0) ref.Hidden = {"old node " + std::to_string(p), "expired`name"};
    in.ProviderRefs.push_back(std::move(ref));
  }
  std::vector<std::string> nodes;
  nodes.reserve(kNodes);
  // Nodes go round the providers in turn: node 21 belongs to prov1 and its name ends in x0.
  for (int n = 0; n < kNodes; n++)
    nodes.push_back(config::CoreNodeName("香港 " + std::to_string(n) + " | IPLC.x" + std::to_string(n % 3),
                                         "prov" + std::to_string(n % kProviders)));

  routes::Plan plan;
  for (int g = 0; g < kGroups; g++) {
    routes::GroupConf conf;
    conf.ID = "g" + std::to_string(g);
    conf.Name = "Group " + std::to_string(g);
    plan.Groups.push_back(conf);
  }
  std::vector<routes::UserRule> rules;
  rules.reserve(kRules);
  for (int r = 0; r < kRules; r++) {
    // With 50 groups and four kinds, a group's 100 rules alternate between two kinds: even groups
    // get suffix and ip, odd ones domain and keyword.
    std::string group = "g" + std::to_string(r % kGroups);
    switch (r % 4) {
      case 0: rules.push_back({"suffix", "site" + std::to_string(r) + ".example.com", group, "", false}); break;
      case 1: rules.push_back({"domain", "host" + std::to_string(r) + ".example.net", group, "", false}); break;
      case 2: rules.push_back({"ip", "10." + std::to_string(r / 256 % 256) + "." + std::to_string(r % 256) + ".0/24", group, "", false}); break;
      default: rules.push_back({"keyword", "kw" + std::to_string(r), group, "", false}); break;
    }
  }
  in.RouteGroups = routes::Build(plan, rules);
  in.UserRules = routes::Active(in.RouteGroups, rules);
  int at = 0;
  for (int g = 0; g < kGroups; g++) {
    std::string id = "g" + std::to_string(g);
    // Consecutive slices that don't overlap: g3 takes nodes 600 to 799, ten from each provider.
    // kGroups must divide kNodes, or the last nodes land in no scope.
    std::vector<std::string> scope(nodes.begin() + at, nodes.begin() + at + kNodes / kGroups);
    at += kNodes / kGroups;
    // Copied before the move below empties scope; the slice must hold at least five nodes.
    if (g % 5 == 0) in.BackupOrder[id] = std::vector<std::string>(scope.begin(), scope.begin() + 5);
    in.ScopedNodes[id] = std::move(scope);
  }
  return in;
}

// The input is made once, before the timed loop, so only BuildConfig and freeing its result are
// measured.
void BM_BuildConfig10kNodes(benchmark::State& state) {
  const config::Input in = LargeInput();
  size_t bytes = 0;
  for (auto _ : state) {
    auto yaml = config::BuildConfig(in);
    if (!yaml) {
      state.SkipWithError(yaml.error().message().c_str());
      return;
    }
    bytes = yaml->size();
    benchmark::DoNotOptimize(yaml);
  }
  state.counters["yaml_bytes"] = static_cast<double>(bytes);
  // Counts the rules Active returned, not kRules.
  state.counters["rules"] = static_cast<double>(in.UserRules.size());
}
BENCHMARK(BM_BuildConfig10kNodes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
