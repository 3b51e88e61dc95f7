#include "platform/datadir.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/log.h"

namespace zorel::platform {
namespace {

std::mutex g_mu;
std::string g_dir;
bool g_given = false;

std::string Absolute(const std::string& dir) {
  if (dir.empty() || dir[0] == '/') return dir;
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return dir;
  std::string out = JoinPath(cwd, dir);
  std::free(cwd);
  return out;
}

// The data folder holds the settings, secrets and subscriptions: another user who may write
// to it could swap any of them, so it is narrowed to its owner.
Status MakePrivate(const std::string& dir) {
  // Made (with its parents) as an ordinary folder; only one that others may write to is
  // narrowed.
  if (auto made = MakeDirs(dir, 0755); !made) return made;
  auto narrowed = MakePrivateDir(dir);
  if (!narrowed) return Fail(narrowed.error());
  if (*narrowed) Logf("data: other users could write to %s; made it private (0700)", dir);
  return {};
}

}  // namespace

std::string DefaultDataDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = (xdg && *xdg) ? xdg : JoinPath(HomeDir(), ".config");
  return JoinPath(base, "Zorel");
}

Status useDataDir(const std::string& dir) {
  if (dir.empty()) return Fail("data directory: empty path");
  std::string abs = Absolute(dir);
  if (auto st = MakePrivate(abs); !st) return st;
  std::lock_guard lock(g_mu);
  g_dir = abs;
  g_given = true;
  return {};
}

Result<std::string> DataDir() {
  std::string dir;
  {
    std::lock_guard lock(g_mu);
    dir = g_dir.empty() ? DefaultDataDir() : g_dir;
  }
  if (auto st = MakePrivate(dir); !st) return Fail(st.error());
  return dir;
}

bool DataDirGiven() {
  std::lock_guard lock(g_mu);
  return g_given;
}

}  // namespace zorel::platform
