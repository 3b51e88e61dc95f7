/*
 * Holds the measuring tools the benches share: clocks, summary figures, memory and processor
 * readings, child processes, a local test page and option parsing. Memory and another process's
 * processor time are read as text from Linux's /proc, while the caller's own processor time comes
 * from the system clocks. A bench can build an environment, start a program with it and then read
 * that program's figures by its pid. Most readings fall back to 0 when the source can't be read,
 * so a zero may mean no data.
 */
#include "measure.h"

#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace zorel::bench {

std::string Met(bool ok) { return ok ? "met" : "MISSED"; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

namespace {
#ifdef ZOREL_BENCH_UNOPTIMISED
// The tests' build compiles the benches so that nothing breaks unseen, but its code is barely
// optimised: say so before any figure is read as the program's.
[[maybe_unused]] const bool kSaidUnoptimised = [] {
  // This runs while static objects are initialised, so no bench has to call it.
  std::fputs("bench: this is the tests' Check build (-Og): its figures are not the program's; "
             "measure an optimised build (build/ of scripts/run.sh, or -DCMAKE_BUILD_TYPE=Release)\n",
             stderr);
  return true;
}();
#endif

double ClockMs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
}  // namespace

// Counts the calling thread only, so both readings of a difference must be taken on the same
// thread.
double ThreadCpuMs() { return ClockMs(CLOCK_THREAD_CPUTIME_ID); }
double ProcessCpuMs() { return ClockMs(CLOCK_PROCESS_CPUTIME_ID); }

// Takes a copy because it sorts. The index is q times the size, rounded down and held to the last
// element: for 1, 2, 3, 4 a q of 0.5 gives index 2, the value 3, so an even count yields the upper
// middle value, not a mean. q must not be negative.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The colon added to the key keeps "Pss" from matching "Pss_Anon". The result is -1 when the file
// or the key is absent, which sets that apart from a real 0.
long RollupKiB(const std::string& key) {
  std::ifstream f("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

double RollupMB(const std::string& key) {
  long kib = RollupKiB(key);
  return kib < 0 ? 0 : static_cast<double>(kib) / 1024.0;
}

// A pid of 0 means this process. The key must name a line whose value is a number in kB, since
// stod throws on text that doesn't start with a number.
double StatusMB(const std::string& key, int pid) {
  std::ifstream f(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

double CpuSeconds(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  // The program's name stands in parentheses and may itself hold spaces or brackets, so the fields
  // are counted from the last one. The first field after it is the state, number 3 of the line,
  // which puts utime at index 11.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(text.substr(close + 2));
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name
  if (fields.size() < 13) return 0;
  // Both are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Entries in over have the form KEY=value and replace inherited ones; of two with the same key the
// later wins. The key is compared with its "=", so PATH= leaves PATHEXT= alone.
std::vector<std::string> WithEnv(const std::vector<std::string>& over) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) env.emplace_back(*e);
  for (const auto& kv : over) {
    std::string key = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& v) { return v.starts_with(key); });
    env.push_back(kv);
  }
  return env;
}

// argv[0] must be a path, as posix_spawn does not search PATH. Standard output is discarded and
// standard error goes to log, emptied at each start. The caller gets the pid and has to wait for
// the child itself; -1 means it wasn't started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
  // posix_spawn wants writable, null-terminated pointer arrays, so these copies own the text and
  // must live until it returns.
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> argp, envp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (auto& e : vars) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

std::string Built(const std::string& relative) { return std::string(ZOREL_BINARY_DIR) + "/" + relative; }

struct TestPage::Server {
  httplib::Server http;
  int port = 0;
  std::thread thread;
};

TestPage::TestPage() : server_(std::make_unique<Server>()) {
  server_->http.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) {
    // The pause gives every answer a floor of 3 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    res.status = 204;
  });
  // The system picks a free port, and it is stored before the thread starts, so URL() is valid
  // once the constructor returns.
  server_->port = server_->http.bind_to_any_port("127.0.0.1");
  server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
}

TestPage::~TestPage() {
  // Stopping makes the listening call return; only then can the join finish, and a thread still
  // joinable at destruction would end the program.
  server_->http.stop();
  server_->thread.join();
}

std::string TestPage::URL() const {
  return "http://127.0.0.1:" + std::to_string(server_->port) + "/generate_204";
}

// The final 0 keeps a value already in the environment.
void OffscreenUnlessSet() { ::setenv("QT_QPA_PLATFORM", "offscreen", 0); }

// Options come as pairs of name and integer. An unknown name, or a name with no value after it,
// prints the usage and returns false, though earlier pairs are already stored. Values below an
// option's least are raised to it, and so is text that atoi reads as 0 when least is above 0.
bool ReadOptions(int argc, char** argv, std::initializer_list<IntOption> options, const char* usage) {
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    const IntOption* found = nullptr;
    for (const IntOption& o : options)
      if (a == o.name && i + 1 < argc) found = &o;
    if (!found) {
      std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
      return false;
    }
    *found->value = std::max(found->least, std::atoi(argv[++i]));
  }
  return true;
}

}  // namespace zorel::bench
