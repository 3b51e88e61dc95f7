// A changed answer of the core's proxies read the way the main loop reads it after a round of
// node tests: every node's delays are new, the groups' member lists are as the last read found
// them. The answer has the stand-in core's shape (ten route groups of every node, each node
// with its history and its per-address results) at 2,000 and 20,000 nodes. The text arrives in
// 16 KB pieces; the reader cuts and decodes it, takes the unchanged lists from the last read,
// and sorts the records by name. Printed: the processor time of one read (median of 7), the
// answer's size, and the growth from 2,000 to 20,000 nodes as a ratio (10.0 means linear).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mihomo/answers.h"
#include "support/measure.h"

using namespace zorel;

namespace {

// The answer with delays offset by `round` (a round of tests later, every delay and time
// differs). As the core writes it: raw UTF-8, the records sorted by name, each group's members
// in the group's own order.
std::string Answer(int nodes, int round) {
  std::vector<std::string> names;
  names.reserve(nodes);
  for (int i = 0; i < nodes; i++)
    names.push_back("\u9999\u6e2f " + std::to_string(i) + " | IPLC x" + std::to_string(i % 3) + "\u200b\u2039ec01f3");
  std::string list = "[";
  for (int i = 0; i < nodes; i++) list += (i ? ",\"" : "\"") + names[i] + "\"";
  list += "]";
  std::string out = "{\"proxies\":{";
  const char* groups[] = {"AI", "AI auto", "dev", "dev auto", "main", "main auto", "media", "media auto"};
  bool first = true;
  auto sep = [&] {
    if (!first) out += ',';
    first = false;
  };
  for (const char* g : groups) {
    sep();
    out += std::string("\"") + g + "\":{\"alive\":true,\"all\":" + list + ",\"history\":[],\"name\":\"" + g +
           "\",\"now\":\"" + names[0] + "\",\"type\":\"Selector\",\"udp\":true}";
  }
  std::vector<int> order(static_cast<size_t>(nodes));
  for (int i = 0; i < nodes; i++) order[static_cast<size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
  std::string url = "http://127.0.0.1:33183/generate_204";
  for (int i : order) {
    sep();
    char when[64];
    std::snprintf(when, sizeof when, "2026-12-28T21:%02d:%02d.%09dZ", (round + i / 60) % 60, i % 60, 986022978 - round);
    std::string h = "[{\"delay\":" + std::to_string(1 + (i + round) % 300) + ",\"time\":\"" + when + "\"}]";
    out += "\"" + names[i] + "\":{\"alive\":true,\"extra\":{\"" + url + "\":{\"alive\":true,\"history\":" + h +
           "}},\"history\":" + h + ",\"id\":\"\",\"name\":\"" + names[i] +
           "\",\"type\":\"Shadowsocks\",\"udp\":true}";
  }
  out += "}}";
  return out;
}

struct Row {
  int nodes;
  double mb, ms;
};

Row Measure(int nodes, std::string before, std::string after) {
  auto read = [](const std::string& text, std::shared_ptr<const mihomo::KnownLists> last,
                 std::shared_ptr<const mihomo::KnownLists>* found) {
    mihomo::ProxiesReader reader(std::move(last));
    for (size_t at = 0; at < text.size(); at += 16 << 10)
      if (!reader.Feed(std::string_view(text).substr(at, 16 << 10))) return false;
    auto proxies = reader.Finish();
    if (found) *found = reader.Lists();
    return proxies.has_value();
  };
  std::shared_ptr<const mihomo::KnownLists> lists;
  if (!read(before, nullptr, &lists)) {
    std::fprintf(stderr, "the answer does not read\n");
    return {nodes, 0, -1};
  }
  std::vector<double> ms;
  for (int k = 0; k < 7; k++) {
    double t0 = bench::ThreadCpuMs();
    read(after, lists, nullptr);
    ms.push_back(bench::ThreadCpuMs() - t0);
  }
  return {nodes, static_cast<double>(after.size()) / (1 << 20), bench::Median(ms)};
}

std::string Slurp(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

// With two files (an answer, and the same answer a round of tests later), those are read instead.
int main(int argc, char** argv) {
  if (argc == 3) {
    Row r = Measure(0, Slurp(argv[1]), Slurp(argv[2]));
    std::printf("changed proxies answer from %s (%.1f MB): %.1f ms of processor time per read\n", argv[2], r.mb, r.ms);
    return r.ms < 0;
  }
  Row small = Measure(2000, Answer(2000, 0), Answer(2000, 1)), large = Measure(20000, Answer(20000, 0), Answer(20000, 1));
  for (const Row& r : {small, large})
    std::printf("changed proxies answer, %d nodes (%.1f MB): %.1f ms of processor time per read\n", r.nodes, r.mb,
                r.ms);
  std::printf("growth 2,000 to 20,000 nodes: %.1fx (10.0 is linear)\n", small.ms > 0 ? large.ms / small.ms : -1);
  return 0;
}
