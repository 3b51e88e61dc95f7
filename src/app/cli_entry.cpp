#include "app/cli_entry.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/language.h"
#include "base/files.h"
#include "base/format.h"
#include "cli/entry.h"
#include "i18n/i18n.h"
#include "platform/datadir.h"

#ifndef ZOREL_VERSION
#define ZOREL_VERSION "dev"
#endif

namespace zorel::app {
namespace {

void ErrLine(std::string_view text) {
  std::string line = "zorel: " + std::string(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// True when something listens on the command-line socket of the data folder.
bool InstanceListening(const std::string& dataDir) {
  std::string path = JoinPath(dataDir, "cli.sock");
  sockaddr_un sa{};
  if (path.size() >= sizeof sa.sun_path) return false;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

void PrintHelp() {
  std::string text = Sprintf("%s\n\n%s\n  zorel <command> [options]\n\n%s\n  version   %s\n\n",
                             i18n::T("Zorel：按规则把流量送去代理节点。", "Zorel: sends your traffic through proxy nodes by your rules."),
                             i18n::T("用法：", "Usage:"), i18n::T("命令：", "Commands:"),
                             i18n::T("显示版本", "Show the version"));
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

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

  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp();
    return 0;
  }
  if (args[0] == "version") {
    std::printf("zorel %s\n", Version().c_str());
    return 0;
  }
  if (!InstanceListening(*dataDir)) {
    ErrLine(i18n::T("Zorel 没在运行：用 `zorel daemon` 启动，或打开应用。",
                    "Zorel isn't running: start it with `zorel daemon`, or open the app."));
    return 1;
  }
  ErrLine(Sprintf(i18n::T("运行中的 Zorel 版本较旧，不支持这条命令（%s）。请升级后重启它。",
                          "The running Zorel is older and doesn't know this command (%s). Update and restart it."),
                  args[0]));
  return 1;
}

}  // namespace zorel::app
