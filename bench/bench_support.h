// Small pieces the benches share: the verdict word beside a target and this process's memory
// as the kernel counts it.
#pragma once

#include <fstream>
#include <string>

namespace zorel::bench {

// "met", or "MISSED" in capitals so a missed target stands out in the output.
inline std::string Met(bool ok) { return ok ? "met" : "MISSED"; }

// A field of /proc/self/smaps_rollup ("Anonymous", "Rss") in MB; 0 when it can't be read.
inline double RollupMB(const std::string& key) {
  std::ifstream f("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

}  // namespace zorel::bench
