// The process entry: one executable is the window application, the command-line client and
// the daemon.
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli_entry.h"
#include "app/daemon.h"
#include "app/language.h"
#include "base/process.h"
#include "cli/entry.h"
#include "i18n/i18n.h"
#include "platform/datadir.h"
#include "platform/memory.h"
#include "platform/updater.h"
#ifdef ZOREL_GUI
#include "ui/frontend/entry.h"
#include "ui/skinrender/render.h"
#endif

namespace {

// An exception that escapes a task ends the process; leave its kind and where it came from
// on standard error so the log says what happened.
[[noreturn]] void OnTerminate() {
  std::string what = "unknown";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "zorel: fatal: uncaught exception: %s\n", what.c_str());
  void* frames[48];
  int n = ::backtrace(frames, 48);
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(OnTerminate);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The privileged TUN copy of the core is started under this name; it must never run as us.
  if (!args.empty() && args[0] == "tun-core") return 70;

  zorel::IgnoreSigpipe();
  if (const char* dir = std::getenv("ZOREL_DATA_DIR"); dir && *dir) {
    if (auto st = zorel::platform::useDataDir(dir); !st) {
      std::fprintf(stderr, "zorel: %s\n", st.error().what());
      return 1;
    }
  }
#ifdef ZOREL_GUI
  zorel::ui::skinrender::Install();  // `zorel skin render` draws with the window's toolkit
#endif
  if (!zorel::cli::WantsGUI(args)) return zorel::app::runCLI(args);

  zorel::platform::limitMemory();
  auto dataDir = zorel::platform::DataDir();
  if (!dataDir) {
    std::fprintf(stderr, "zorel: %s\n", dataDir.error().what());
    return 1;
  }
  zorel::i18n::Set(zorel::app::cliLanguage(*dataDir));
#ifdef ZOREL_GUI
  // A window already running on this data folder takes the arguments and shows itself.
  if (zorel::ui::handOver(*dataDir, args)) return 0;
#endif
  // A daemon on this data folder has no window to show: say so instead of handing over.
  if (auto st = zorel::app::windowMayStart(*dataDir); !st) {
    std::fprintf(stderr, "zorel: %s\n", st.error().what());
    return 1;
  }
#ifdef ZOREL_GUI
  if (!zorel::app::takeInstanceLock(*dataDir)) {
    std::fprintf(stderr, "zorel: %s\n", zorel::app::alreadyRunning().what());
    return 1;
  }
  int rc = zorel::ui::runWindow(argc, argv, *dataDir);
  // An update restart: the window has quit the ordinary way; start the installed version.
  if (auto st = zorel::platform::relaunchIfArmed(); !st) std::fprintf(stderr, "zorel: %s\n", st.error().what());
  return rc;
#else
  std::fprintf(stderr, "zorel: %s\n",
               std::string(zorel::i18n::T("这个版本没有窗口：用 `zorel daemon` 在后台运行，用 `zorel --help` 查看命令。",
                                          "This build has no window: run `zorel daemon` in the background, or see `zorel --help`."))
                   .c_str());
  return 1;
#endif
}
