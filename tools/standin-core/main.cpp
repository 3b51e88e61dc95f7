// mihomo-standin: a small stand-in for the mihomo proxy core with the same command line
// ("-v", "-t -d DIR -f FILE", "-d DIR -f FILE"), configuration keys, REST controller and a
// working mixed HTTP/SOCKS5 listener that forwards directly. For tests and demos.
//
// Switches for failure tests (environment):
//   STANDIN_REFUSE=<message>      refuse every configuration with that message
//   STANDIN_REFUSE_TEXT=<text>    refuse every configuration whose file holds the text
//   STANDIN_RELOAD_DELAY=<dur>    take a reloaded file (read at once) and answer PUT /configs only after the duration
//   STANDIN_RELOAD_REFUSE=<msg>   fail every PUT /configs with that message (the check still passes)
//   STANDIN_CRASH_AFTER=<dur>     quit with status 2 after the duration
//   STANDIN_IGNORE_TERM=1         ignore SIGTERM
//   STANDIN_BIND_ERROR=1          report the mixed port as taken instead of listening on it
//   STANDIN_TUN=up                report TUN as up when the configuration enables it
//   STANDIN_TUN=device            make a real TUN device when the configuration enables it
//   STANDIN_NO_GLOBAL=1           leave "GLOBAL" out of /proxies (never ready)
//   STANDIN_HISTORY=<n>           record every test n times (at most 10), a minute apart
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/time.h"
#include "core.h"
#include "log.h"
#include "model.h"

using namespace standin;

namespace {

const char* kVersionLine = "Mihomo Meta v1.19.0 linux amd64 with standin (zorel test core)";

std::vector<std::string> SafePaths() {
  std::vector<std::string> out;
  const char* env = std::getenv("SAFE_PATHS");
  if (!env) return out;
  std::string s = env;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find(':', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

int Usage() {
  std::fprintf(stderr, "usage: mihomo-standin [-v] [-t] [-d dir] [-f file]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool version = false, test = false;
  std::string dir, file;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-v") version = true;
    else if (a == "-t") test = true;
    else if (a == "-d" && i + 1 < argc) dir = argv[++i];
    else if (a == "-f" && i + 1 < argc) file = argv[++i];
    else if (a == "-h") return Usage();
    else return Usage();
  }
  if (version) {
    std::printf("%s\n", kVersionLine);
    return 0;
  }
  if (dir.empty()) dir = zorel::JoinPath(zorel::HomeDir(), ".config/mihomo");
  if (!dir.starts_with("/")) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) dir = zorel::JoinPath(cwd, dir);
  }
  if (file.empty()) file = zorel::JoinPath(dir, "config.yaml");
  auto safe = SafePaths();

  if (test) {
    auto m = LoadModel(file, dir, safe, true);
    if (!m) {
      Log(Level::kError, m.error().message());
      std::printf("configuration file %s test failed\n", file.c_str());
      return 1;
    }
    std::printf("configuration file %s test is successful\n", file.c_str());
    return 0;
  }

  // signals are taken on one thread
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  bool ignoreTerm = std::getenv("STANDIN_IGNORE_TERM") && *std::getenv("STANDIN_IGNORE_TERM");

  Log(Level::kInfo, "Start initial configuration in progress");
  auto start = std::chrono::steady_clock::now();
  auto m = LoadModel(file, dir, safe);
  if (!m) {
    Logf(Level::kFatal, "Parse config error: %s", m.error().message());
    return 1;
  }
  std::string unixPath = m->controllerUnix.empty() ? ""
                         : m->controllerUnix.starts_with("/") ? m->controllerUnix
                                                               : zorel::JoinPath(dir, m->controllerUnix);
  Core core(dir, safe);
  core.Use(std::move(*m), true);
  Logf(Level::kInfo, "Initial configuration complete, total time: %s",
       zorel::DurationString(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)));

  if (auto crash = EnvDuration("STANDIN_CRASH_AFTER")) {
    std::thread([d = *crash] {
      std::this_thread::sleep_for(d);
      Log(Level::kFatal, "standin: crashing as asked");
      std::_Exit(2);
    }).detach();
  }

  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == SIGTERM && ignoreTerm) {
      Log(Level::kWarning, "received SIGTERM, ignoring it as asked");
      continue;
    }
    if (sig == SIGHUP) continue;
    Log(Level::kWarning, "received signal, exiting");
    if (!unixPath.empty()) ::unlink(unixPath.c_str());
    std::_Exit(0);
  }
}
