// The stand-in's Tailscale node: a proxy of type "tailscale" starts on its first use after a
// (re)load and reports in the core's log what the real built-in node reports, marked
// "[Tailscale](<name>)": that it starts, then either that it runs (a state saved in its
// state folder, or an auth key, which saves one) or the link to log in on. Nothing leaves
// this machine: there is no control server behind it.
#include <sys/stat.h>

#include <cstdio>
#include <random>

#include "base/files.h"
#include "core.h"
#include "log.h"

namespace standin {

namespace {

constexpr const char* kStateFile = "tailscaled.state";

std::string LoginLink(const std::string& control) {
  std::string base = control.empty() ? "https://login.tailscale.com" : control;
  while (base.ends_with("/")) base.pop_back();
  std::random_device rd;
  char hex[13];
  std::snprintf(hex, sizeof hex, "%06x%06x", rd() & 0xffffff, rd() & 0xffffff);
  return base + "/a/" + hex;
}

}  // namespace

bool Core::TailscaleUp(const NodeCfg& n) {
  std::string tag = "[Tailscale](" + n.name + ") ";
  std::string host = n.hostname.empty() ? "mihomo" : n.hostname;
  std::vector<std::pair<Level, std::string>> say;
  bool running = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = tailscale_.find(n.name); it != tailscale_.end()) return it->second;
    say.emplace_back(Level::kInfo, tag + "tsnet starting with hostname " + host + ", varRoot " + n.stateDir);
    std::string state = n.stateDir + "/" + kStateFile;
    struct stat st {};
    if (n.stateDir.empty()) {
      say.emplace_back(Level::kError, tag + "tsnet: no state directory");
    } else if (::stat(state.c_str(), &st) == 0) {
      running = true;
    } else if (n.authKey.ends_with("-invalid")) {
      say.emplace_back(Level::kError, tag + "tsnet: backend: invalid key: unable to validate API key");
    } else if (!n.authKey.empty()) {
      running = zorel::MakeDirs(n.stateDir) &&
                zorel::WriteFileAtomic(state, "{\"control\":\"" + n.controlURL + "\"}\n").has_value();
      if (!running) say.emplace_back(Level::kError, tag + "tsnet: cannot write the state file");
    } else {
      say.emplace_back(Level::kInfo, tag + "To start this tsnet server, restart with TS_AUTHKEY set, or go to: " +
                                         LoginLink(n.controlURL) + "\n");
    }
    if (running) say.emplace_back(Level::kInfo, tag + "AuthLoop: state is Running; done");
    tailscale_[n.name] = running;
  }
  for (const auto& [level, line] : say) Log(level, line);
  return running;
}

}  // namespace standin
