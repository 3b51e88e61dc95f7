// A route group's rules at scale: 3,000 user rules and a rule set of 200,000 rules. The
// rule-order analysis and the address tester's lookup (the rule set's too) run on a worker;
// what the window's loop does per keystroke and per snapshot is comparing the analysis's
// inputs and composing the tester's answer, which must stay far below a frame (16 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "ruleset/parse.h"
#include "ruleset/store.h"
#include "settings/settings.h"
#include "ui/desktop/routes/rules_model.h"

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

// ---- with a rule set of 200,000 rules ----

struct WithSet {
  settings::Settings s;
  std::string set;  // the rule-set service
  std::string dir;
  std::unique_ptr<ruleset::Store> store;
  ~WithSet() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// 3,000 user rules, and a rule-set service of 200,000 domain rules saved in a store.
WithSet& withSet() {
  static WithSet* w = [] {
    auto* x = new WithSet;
    x->s = withRules(3000);
    x->set = x->s.Routing.AddRuleSet(x->s.Rules, x->s.Routing.MovableOrder().front(), "Big list", "https://lists.example/big.txt");
    char tmpl[] = "/tmp/zorel-rules-bench-XXXXXX";
    x->dir = ::mkdtemp(tmpl);
    auto st = ruleset::Store::Open(x->dir);
    if (!st) std::abort();
    x->store = std::move(*st);
    std::string text;
    for (int i = 0; i < 200000; ++i) text += (i % 2 ? "+.host" : "host") + std::to_string(i) + ".list.example\n";
    auto parsed = ruleset::Parse(text);
    if (!parsed) std::abort();
    if (!x->store->Save(x->set, ruleset::Checked{"https://lists.example/big.txt", *parsed})) std::abort();
    return x;
  }();
  return *w;
}

routes::SetMatch matchIn(ruleset::Store& store) {
  return [&store](const std::string& id, const std::string& host, const std::string& addr) {
    return store.Match(id, host, addr);
  };
}

// Worker: the first lookup after a start, which reads the set's file and builds its matcher.
void BM_ExplainTypedSetCold200k(benchmark::State& st) {
  WithSet& w = withSet();
  auto built = routes::Build(w.s.Routing, w.s.Rules);
  for (auto _ : st) {
    st.PauseTiming();
    auto fresh = ruleset::Store::Open(w.dir);
    st.ResumeTiming();
    benchmark::DoNotOptimize(ui::rulesview::explainTyped("www.host199999.list.example", built, w.s.Rules, {}, matchIn(**fresh)));
  }
}
BENCHMARK(BM_ExplainTypedSetCold200k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Worker: one keystroke's lookup through 3,000 rules and the loaded set.
void BM_ExplainTypedSetWarm200k(benchmark::State& st) {
  WithSet& w = withSet();
  auto built = routes::Build(w.s.Routing, w.s.Rules);
  auto match = matchIn(*w.store);
  ui::rulesview::explainTyped("warm.example", built, w.s.Rules, {}, match);
  for (auto _ : st)
    benchmark::DoNotOptimize(ui::rulesview::explainTyped("www.host199999.list.example", built, w.s.Rules, {}, match));
}
BENCHMARK(BM_ExplainTypedSetWarm200k)->Unit(benchmark::kMillisecond);

// Worker: the rule-order analysis with the set among the services.
void BM_OrderOfWithSet200k(benchmark::State& st) {
  WithSet& w = withSet();
  auto match = matchIn(*w.store);
  for (auto _ : st) {
    auto built = routes::Build(w.s.Routing, w.s.Rules);
    benchmark::DoNotOptimize(ui::rulesview::orderOf(built, {}, match));
  }
}
BENCHMARK(BM_OrderOfWithSet200k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The window's loop on a snapshot: the analysis's inputs with the set's service in the plan.
void BM_SnapshotInputsCompareWithSet(benchmark::State& st) {
  WithSet& w = withSet();
  settings::Settings b = w.s;
  for (auto _ : st) benchmark::DoNotOptimize(w.s.Routing == b.Routing && w.s.Rules == b.Rules);
}
BENCHMARK(BM_SnapshotInputsCompareWithSet)->Unit(benchmark::kMicrosecond);

// The window's loop on a keystroke's answer found in the set.
void BM_TesterAnswerFromSet200k(benchmark::State& st) {
  WithSet& w = withSet();
  auto built = routes::Build(w.s.Routing, w.s.Rules);
  auto e = ui::rulesview::explainTyped("www.host199999.list.example", built, w.s.Rules, {}, matchIn(*w.store));
  auto view = [](const std::string& id) {
    app::RouteView v;
    v.ID = id;
    v.Name = id;
    return v;
  };
  auto exitWord = [](const app::RouteView& v) { return v.Name; };
  for (auto _ : st) benchmark::DoNotOptimize(ui::rulesview::testerAnswer(e, "rule", {}, built, view, exitWord));
}
BENCHMARK(BM_TesterAnswerFromSet200k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
