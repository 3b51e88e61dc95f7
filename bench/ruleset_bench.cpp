// Rule sets at the scale users import (100,000 domains): reading a text list and a YAML
// payload, building the matcher, its memory, and lookups per second for exact and suffix hits
// on one core. Every figure is printed beside a baseline so the numbers travel between
// machines: parsing and building against 10,000 entries (growth should stay near 10x), and
// lookups against a plain std::unordered_set<std::string> of the same names.
//
// Usage: zorel_bench_ruleset [entries]   (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "ruleset/parse.h"
#include "support/measure.h"

namespace {

using zorel::bench::Clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string name(size_t i) {
  // Names of the shapes lists hold: two or three labels, mixed lengths.
  static const char* tlds[] = {"com", "net", "org", "io", "cn", "co.uk"};
  std::string s = "host" + std::to_string(i * 2654435761u % 1000003u) + "-" + std::to_string(i);
  if (i % 3 == 0) s = "cdn." + s;
  return s + "." + tlds[i % 6];
}

struct Lists {
  std::string text, yaml;
  std::vector<std::string> names;
};

Lists make(size_t n) {
  Lists l;
  l.yaml = "payload:\n";
  for (size_t i = 0; i < n; i++) {
    std::string d = name(i);
    l.names.push_back(d);
    // Half exact names, half suffixes, as lists mix them.
    std::string entry = (i % 2 == 0) ? d : "+." + d;
    l.text += entry + "\n";
    l.yaml += "  - '" + entry + "'\n";
  }
  return l;
}

struct Build {
  double parseText = 0, parseYAML = 0, build = 0;
  size_t bytes = 0;
  std::shared_ptr<const zorel::ruleset::Matcher> m;
};

Build build(const Lists& l) {
  Build b;
  auto t0 = Clock::now();
  auto s = zorel::ruleset::Parse(l.text);
  auto t1 = Clock::now();
  auto y = zorel::ruleset::Parse(l.yaml);
  auto t2 = Clock::now();
  if (!s || !y || s->Rules.size() != l.names.size()) {
    std::fprintf(stderr, "parse failed\n");
    std::exit(1);
  }
  b.m = zorel::ruleset::newMatcher(*s);
  auto t3 = Clock::now();
  b.parseText = seconds(t0, t1);
  b.parseYAML = seconds(t1, t2);
  b.build = seconds(t2, t3);
  b.bytes = b.m->bytes();
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  size_t base = n / 10;
  Lists small = make(base), big = make(n);
  Build bs = build(small), bb = build(big);

  std::printf("rule set of %zu domains (baseline %zu)\n", n, base);
  std::printf("  parse text list   %8.1f ms   growth x%.1f for x10 entries\n", bb.parseText * 1e3,
              bb.parseText / bs.parseText);
  std::printf("  parse YAML list   %8.1f ms   growth x%.1f\n", bb.parseYAML * 1e3, bb.parseYAML / bs.parseYAML);
  std::printf("  build matcher     %8.1f ms   growth x%.1f\n", bb.build * 1e3, bb.build / bs.build);
  size_t textBytes = big.text.size();
  std::printf("  matcher memory    %8.1f MiB  %.2f bytes per list byte, growth x%.1f\n", bb.bytes / 1048576.0,
              double(bb.bytes) / double(textBytes), double(bb.bytes) / double(bs.bytes));

  // Hosts that hit: the exact names, and one label below the suffix entries.
  std::vector<std::string> exactHosts, suffixHosts;
  for (size_t i = 0; i < n; i++) {
    if (i % 2 == 0) exactHosts.push_back(big.names[i]);
    else suffixHosts.push_back("www." + big.names[i]);
  }
  std::unordered_set<std::string> plain(big.names.begin(), big.names.end());

  constexpr int kRounds = 20;
  auto rate = [&](const std::vector<std::string>& hosts, auto&& look) {
    size_t hits = 0;
    auto t0 = Clock::now();
    for (int r = 0; r < kRounds; r++)
      for (const auto& h : hosts) hits += look(h);
    double s = seconds(t0, Clock::now());
    if (hits != hosts.size() * kRounds) {
      std::fprintf(stderr, "lookups missed: %zu of %zu\n", hosts.size() * kRounds - hits, hosts.size() * kRounds);
      std::exit(1);
    }
    return double(hosts.size() * kRounds) / s;
  };
  auto viaMatcher = [&](const std::string& h) { return bb.m->match(h, "").has_value() ? 1 : 0; };
  double exact = rate(exactHosts, viaMatcher);
  double suffix = rate(suffixHosts, viaMatcher);
  double plainRate = rate(exactHosts, [&](const std::string& h) { return plain.count(h) ? 1 : 0; });
  std::printf("  exact hits        %8.2f M/s  x%.2f of unordered_set (%.2f M/s)\n", exact / 1e6, exact / plainRate,
              plainRate / 1e6);
  std::printf("  suffix hits       %8.2f M/s  x%.2f of unordered_set (one label below the entry)\n", suffix / 1e6,
              suffix / plainRate);
  bool ok = exact >= 5e6 && suffix >= 5e6;
  std::printf("  target 5 M/s on one core: %s\n", zorel::bench::Met(ok).c_str());
  return 0;
}
