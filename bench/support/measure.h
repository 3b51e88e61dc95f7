// What every bench measures with: elapsed and processor time, percentiles of a series, this
// process's memory as the kernel counts it, another process's figures from /proc, and the
// verdict word printed beside a target. No Qt and no Zorel library: every bench links it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace zorel::bench {

using Clock = std::chrono::steady_clock;

// "met", or "MISSED" in capitals so a missed target stands out in the output.
std::string Met(bool ok);

// ---- time ----

double Ms(Clock::duration d);
// The calling thread's processor time in ms: on a machine busy with other work the wall time
// also counts the waits for a core.
double ThreadCpuMs();
// The whole process's processor time in ms.
double ProcessCpuMs();

// ---- a series of figures ----

// The value below which a share q (0 to 1) of the series lies: the element at rank q·n of the
// sorted series, the last one at most; 0 for an empty series. Percentile(v, 0.5) is the median.
double Percentile(std::vector<double> v, double q);
double Median(std::vector<double> v);
double Max(const std::vector<double>& v);

// Figures collected one at a time (ms per read, per frame, …).
struct Series {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  double at(size_t pct) const { return Percentile(ms, static_cast<double>(pct) / 100.0); }
  double median() const { return at(50); }
  double p95() const { return at(95); }
  double worst() const { return at(100); }
};

// ---- memory ----

// A field of /proc/self/smaps_rollup ("Anonymous", "Rss"): in KiB (-1 when it can't be read)
// and in MB (0 when it can't be read).
long RollupKiB(const std::string& key);
double RollupMB(const std::string& key);
// A field of /proc/PID/status in MB ("RssAnon", "RssShmem", "RssFile", "VmHWM", "VmRSS"); pid 0
// is this process. 0 when it can't be read.
double StatusMB(const std::string& key, int pid = 0);

// ---- other processes ----

// User and system processor time of a process, in seconds.
double CpuSeconds(int pid);
// This process's environment with each KEY=VALUE of over put in place of the KEY it had.
std::vector<std::string> WithEnv(const std::vector<std::string>& over);
// Starts argv[0] with env, its standard error written to log and its output dropped; the pid,
// or -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log);
// A program of this build tree ("src/zorel", "tools/standin-core/mihomo-standin").
std::string Built(const std::string& relative);

// The nodes' test address: a loopback page that answers 204 after 3 ms (a test under 1 ms
// counts as a failure), so that every node test passes without leaving the machine.
class TestPage {
 public:
  TestPage();
  ~TestPage();
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;
  std::string URL() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// ---- start ----

// The benches draw offscreen unless QT_QPA_PLATFORM names a platform.
void OffscreenUnlessSet();

// A bench's "--name N" option: N read into *value, at least `least`.
struct IntOption {
  const char* name;
  int* value;
  int least = 1;
};
// Reads the options; on anything else prints "usage: PROGRAM usage" and returns false.
bool ReadOptions(int argc, char** argv, std::initializer_list<IntOption> options, const char* usage);

}  // namespace zorel::bench
