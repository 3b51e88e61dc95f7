// A route group's rules at scale: 3,000 user rules. The rule-order analysis and the address
// tester's lookup run on a worker; what the window's loop does per keystroke and per snapshot
// is comparing the analysis's inputs and composing the tester's answer, which must stay far
// below a frame (16 ms).
#include <benchmark/benchmark.h>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "settings/settings.h"
#include "ui/pages/routes/rules_model.h"

namespace {

using namespace zorel;

settings::Settings withRules(int n) {
  settings::Settings s;
  auto order = s.Routing.MovableOrder();
  for (int i = 0; i < n; ++i)
    s.Rules.push_back({i % 3 ? "suffix" : "keyword", "site" + std::to_string(i) + ".example",
                       order[size_t(i) % order.size()], "", false});
  return s;
}

// Worker: the whole analysis of 3,000 rules.
void BM_OrderOf3000(benchmark::State& st) {
  i18n::Set("en");
  settings::Settings s = withRules(3000);
  for (auto _ : st) {
    auto built = routes::Build(s.Routing, s.Rules);
    benchmark::DoNotOptimize(ui::rulesview::orderOf(built, {}, nullptr));
  }
}
BENCHMARK(BM_OrderOf3000)->Unit(benchmark::kMillisecond);

// Worker: one keystroke's lookup.
void BM_ExplainTyped3000(benchmark::State& st) {
  settings::Settings s = withRules(3000);
  auto built = routes::Build(s.Routing, s.Rules);
  for (auto _ : st) benchmark::DoNotOptimize(ui::rulesview::explainTyped("www.site2999.example", built, s.Rules, {}, nullptr));
}
BENCHMARK(BM_ExplainTyped3000)->Unit(benchmark::kMillisecond);

// The window's loop on a snapshot: are the analysis's inputs unchanged?
void BM_SnapshotInputsCompare3000(benchmark::State& st) {
  settings::Settings a = withRules(3000), b = withRules(3000);
  for (auto _ : st) benchmark::DoNotOptimize(a.Routing == b.Routing && a.Rules == b.Rules);
}
BENCHMARK(BM_SnapshotInputsCompare3000)->Unit(benchmark::kMicrosecond);

// The window's loop on a keystroke's answer: composing the line or button.
void BM_TesterAnswer3000(benchmark::State& st) {
  settings::Settings s = withRules(3000);
  auto built = routes::Build(s.Routing, s.Rules);
  auto e = ui::rulesview::explainTyped("www.site2999.example", built, s.Rules, {}, nullptr);
  auto view = [](const std::string& id) {
    app::RouteView v;
    v.ID = id;
    v.Name = id;
    return v;
  };
  auto exitWord = [](const app::RouteView& v) { return v.Name; };
  for (auto _ : st) benchmark::DoNotOptimize(ui::rulesview::testerAnswer(e, "rule", {}, built, view, exitWord));
}
BENCHMARK(BM_TesterAnswer3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
