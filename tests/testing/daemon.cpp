/*
 * Runs the built zorel program as a child process in a controlled environment and lets a test wait
 * for it, signal it and read its log. The constructor builds the environment and spawns the child.
 * The waiting methods learn of its end through Reap, which keeps the exit status in status_.
 * Commands to the daemon are separate runs of the same binary with the same overrides, while
 * CoreNodes asks the core itself over a Unix socket in the data folder.
 */
#include "testing/daemon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <httplib.h>

#include "base/files.h"
#include "base/json.h"
#include "testing/testing.h"

extern char** environ;

namespace zorel::testing {

namespace {

std::string Zorel() { return BuiltProgram("src/zorel"); }

// The '=' stays in the key, so "AB=1" gives "AB=", which is no prefix of "ABC=2". An entry must
// contain '=': without one npos + 1 wraps to 0, and the empty key would match every entry in
// Overlay.
std::string Key(const std::string& kv) { return kv.substr(0, kv.find('=') + 1); }

// base with the entries of over put in place of those of the same name.
void Overlay(std::vector<std::string>& base, const std::vector<std::string>& over) {
  for (const auto& kv : over) {
    std::string key = Key(kv);
    // Erasing before adding also settles duplicates within over: of "A=1" and "A=2" only the later
    // one is left.
    std::erase_if(base, [&](const std::string& v) { return v.starts_with(key); });
    base.push_back(kv);
  }
}

}  // namespace

std::vector<std::string> CoreNodes(const std::string& data) {
  std::vector<std::string> out;
  httplib::Client c(data + "/core/mihomo.sock");
  // With AF_UNIX httplib takes the client's host string as a socket path, so this has to come
  // before the request.
  c.set_address_family(AF_UNIX);
  auto r = c.Get("/providers/proxies");
  if (!r || r->status != 200) return out;
  auto j = ParseJson(r->body);
  if (!j) return out;
  for (const auto& [name, p] : (*j)["providers"].items()) {
    if (!name.starts_with("p-")) continue;
    for (const auto& n : p["proxies"]) {
      std::string full = GetString(n, "name");
      // The name ends at the first zero-width space; with none, find gives npos and substr keeps
      // the whole name.
      out.push_back(full.substr(0, full.find("\u200b")));
    }
  }
  return out;
}

std::vector<std::string> ZorelEnv(const std::string& data, const std::vector<std::string>& extra) {
  // The agent and container markers are set to empty rather than left out, because Overlay can
  // only replace: an AGENT=x inherited from the test's shell would otherwise reach the child.
  std::vector<std::string> env = {"ZOREL_DATA_DIR=" + data,
                                  "ZOREL_LANG=en",
                                  "KAVO_CORE=" + BuiltProgram("tools/standin-core/mihomo-standin"),
                                  "NO_COLOR=",
                                  "ZOREL_NO_PROBE=1",
                                  "ZOREL_CONTAINER=",
                                  "ZOREL_AGENT=",
                                  "CLAUDECODE=",
                                  "CLAUDE_CODE_ENTRYPOINT=",
                                  "CODEX_SANDBOX=",
                                  "CODEX_THREAD_ID=",
                                  "CURSOR_AGENT=",
                                  "GEMINI_CLI=",
                                  "OPENCODE=",
                                  "AI_AGENT=",
                                  "AGENT="};
  Overlay(env, extra);
  return env;
}

// data_ is declared before logPath_, so it is already set when the default log path is made from
// it.
Daemon::Daemon(std::string data, std::vector<std::string> env, std::string logPath)
    : data_(std::move(data)), logPath_(logPath.empty() ? data_ + ".log" : std::move(logPath)) {
  env_ = ZorelEnv(data_, env);
  std::vector<std::string> vars;
  for (char** e = environ; *e; e++) vars.push_back(*e);
  Overlay(vars, env_);
  std::vector<char*> envp;
  // envp points into the strings of vars, so vars must not change from here until the spawn.
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string prog = Zorel(), cmd = "daemon";
  char* argv[] = {prog.data(), cmd.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "could not start " << prog << ": " << std::strerror(rc);
    // Reap takes a pid of -1 as ended, so later waits return at once.
    pid_ = -1;
  }
}

Daemon::~Daemon() {
  // Running also reaps, so an ended child is never signalled through a pid that the system may
  // have given to another process.
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  if (!Ended(std::chrono::seconds(20))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

RunResult Daemon::Cmd(std::vector<std::string> args) const {
  std::vector<std::string> argv = {Zorel()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunCommand({.argv = argv, .timeout = std::chrono::seconds(60), .env = env_});
  return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
}

bool Daemon::Reap() {
  // A child that never started or was already reaped counts as ended. Asking waitpid again would
  // give an error, which the test below would read as still running.
  if (pid_ <= 0 || status_) return true;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
  // A normal exit keeps its code; a child killed by SIGTERM (15) gives 128 + 15 = 143.
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return true;
}

bool Daemon::Running() { return !Reap(); }

bool Daemon::Ready(Duration limit) {
  // The wait also stops when the daemon ends, so a crash at start does not use up the whole limit.
  // The last Running call then tells that case from success.
  return Eventually([&] { return !Running() || Cmd({"status"}).exitCode == 0; }, limit,
                    std::chrono::milliseconds(200)) &&
         Running();
}

bool Daemon::Answers(Duration limit) {
  // The command line says "not running" in the saved language unless told otherwise: asked in
  // English, the one text below tells a daemon not up yet from any answer.
  std::vector<std::string> env;
  for (const auto& e : env_)
    if (!e.starts_with("ZOREL_LANG=")) env.push_back(e);
  env.push_back("ZOREL_LANG=en");
  auto status = [&] {
    auto r = RunCommand({.argv = {Zorel(), "status"}, .timeout = std::chrono::seconds(60), .env = env});
    return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
  };
  return Eventually(
             [&] {
               if (!Running()) return true;
               auto r = status();
               // A failing status still counts as an answer when its message is a different one.
               return r.exitCode == 0 || r.err.find("isn't running") == std::string::npos;
             },
             limit, std::chrono::milliseconds(200)) &&
         Running();
}

bool Daemon::Ended(Duration wait) {
  return Eventually([&] { return !Running(); }, wait, std::chrono::milliseconds(100));
}

int Daemon::Wait(Duration limit) {
  if (!Ended(limit)) return -1;
  // status_ is empty here only when the daemon never started, and that gives -1 as well.
  return status_.value_or(-1);
}

void Daemon::Signal(int sig) const {
  // kill with -1 would signal every process the user may signal, so a daemon that did not start is
  // skipped.
  if (pid_ > 0) ::kill(pid_, sig);
}

std::string Daemon::Log() const {
  auto r = ReadFile(logPath_);
  return r ? *r : "";
}

std::string Daemon::Tail() const {
  // Only the end is read, so a log that ran away still gives a readable failure message.
  std::ifstream in(logPath_, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::streamoff size = in.tellg();
  // A log of 10000 bytes is read from 5904 on, which leaves the last 4096.
  std::streamoff from = size > 4096 ? size - 4096 : 0;
  in.seekg(from);
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<size_t>(in.gcount()));
  if (from > 0) tail = "… (" + std::to_string(size) + " bytes in all)\n" + tail;
  return tail;
}

bool Daemon::WaitLog(const std::string& text, Duration limit) const {
  // Each poll searches the log from its beginning, so text written before the call is found too.
  return Eventually([&] { return Log().find(text) != std::string::npos; }, limit);
}

}  // namespace zorel::testing
