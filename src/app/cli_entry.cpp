#include "app/cli_entry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/container.h"
#include "app/daemon.h"
#include "app/handover.h"
#include "app/devtools_cli.h"
#include "app/language.h"
#include "base/files.h"
#include "cli/cli.h"
#include "cli/entry.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "mcp/bridge.h"
#include "mcp/endpoint.h"
#include "mcp/socket.h"
#include "platform/datadir.h"
#include "skinpack/skin_cli.h"
#include "tui/tui.h"

#ifndef ZOREL_VERSION
#define ZOREL_VERSION "dev"
#endif

namespace zorel::app {
namespace {

void ErrLine(std::string_view text) {
  std::string line = "zorel: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The commands that run inside this process. A command whose function is not in the table
// answers "<name>: not available".
std::map<std::string, cli::LocalFunc> LocalCommands(const std::string& dataDir) {
  std::map<std::string, cli::LocalFunc> local;
  local["daemon"] = [](const std::vector<std::string>& args) {
    installContainerHooks();
    return runDaemon(args);
  };
  local["mcp"] = [dataDir](const std::vector<std::string>& args) { return runMCP(dataDir, args); };
  local["devtools"] = [dataDir](const std::vector<std::string>& args) { return runDevtoolsCLI(dataDir, args); };
  local["skin"] = [](const std::vector<std::string>& args) { return skinpack::runSkinCLI(args); };
  return local;
}

}  // namespace

namespace {

std::atomic<int> gMCPStart{-1};  // -1: no start; else whether the build has a window

}  // namespace

void allowMCPStart(bool windowBuild) { gMCPStart = windowBuild ? 1 : 0; }

std::vector<std::string> mcpStartArgs(bool windowBuild, const std::function<std::string(std::string_view)>& env) {
  bool display = !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
  if (windowBuild && display) return {};
  return {"daemon"};
}

Status runMCP(const std::string& dataDir, const std::vector<std::string>& args) {
  if (args.empty()) {
    int start = gMCPStart.load();
    if (start < 0) return mcp::runMCPBridgeNoStart(dataDir);
    auto env = [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    };
    return mcp::runMCPBridge(dataDir, mcpStartArgs(start == 1, env));
  }
  if (args[0] == "token" || args[0] == "cert") {
    auto env = [](std::string_view name) {
      const char* v = std::getenv(std::string(name).c_str());
      return std::string(v ? v : "");
    };
    std::string out, err;
    Status st;
    if (args[0] == "cert") {
      st = mcp::printMCPCert(out, dataDir, env);
    } else {
      auto a = mcp::mcpTokenArgs(std::vector<std::string>(args.begin() + 1, args.end()));
      st = a ? mcp::printMCPToken(out, err, dataDir, env, *a) : Status(Fail(a.error()));
    }
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return st;
  }
  return Fail(Sprintf(i18n::T("未知的 mcp 子命令 %s；可以用 zorel mcp、zorel mcp token 或 zorel mcp cert",
                              "Unknown mcp subcommand %s; use zorel mcp, zorel mcp token or zorel mcp cert"),
                      args[0]));
}

std::string Version() {
  std::string v = ZOREL_VERSION;
  return v.empty() ? "dev" : v;
}

int runCLI(const std::vector<std::string>& argv) {
  auto [args, dir] = cli::DataDir(argv);
  if (!dir.empty()) {
    if (auto st = platform::useDataDir(dir); !st) {
      ErrLine(st.error().message());
      return 1;
    }
  }
  auto dataDir = platform::DataDir();
  if (!dataDir) {
    ErrLine(dataDir.error().message());
    return 1;
  }
  i18n::Set(cliLanguage(*dataDir));

  if (args.size() == 1 && args[0] == "handover-guard") {
    if (auto st = runHandoverGuard(*dataDir); !st) {
      ErrLine(st.error().message());
      return 1;
    }
    return 0;
  }

  cli::FdWriter out(1), err(2);
  cli::Env env;
  env.Args = args;
  env.Stdout = &out;
  env.Stderr = &err;
  env.TTY = cli::IsTerminal(1);
  env.Getenv = [](std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return std::string(v ? v : "");
  };
  env.Socket = mcp::cliSocketIn(*dataDir, *dataDir);
  env.OlderSocket = mcp::olderCLISocket(*dataDir);
  env.Version = Version();
  env.Local = LocalCommands(*dataDir);
  env.TUI = tui::runTUI;
  return cli::Run(std::move(env));
}

}  // namespace zorel::app
