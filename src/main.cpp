// The process entry: one executable is the window application, the command-line client and
// the daemon.
#include <dlfcn.h>
#include <execinfo.h>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_entry.h"
#include "app/daemon.h"
#include "app/language.h"
#include "core/guard.h"
#include "base/log.h"
#include "base/process.h"
#include "cli/entry.h"
#include "i18n/i18n.h"
#include "platform/datadir.h"
#include "platform/memory.h"
#include "platform/module_file.h"
#include "platform/updater.h"
#ifdef ZOREL_GUI
#include "skinpack/skin_cli.h"
#include "window_module.h"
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

// A crash leaves the signal and where it happened on standard error, then ends the process
// the way the signal would have (a core file where the system keeps them).
void OnCrash(int sig) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "zorel: fatal: signal %d\n", sig);
  if (n > 0) (void)!::write(STDERR_FILENO, line, size_t(n));
  void* frames[48];
  int got = ::backtrace(frames, 48);
  ::backtrace_symbols_fd(frames, got, STDERR_FILENO);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

#ifdef ZOREL_GUI
// The cache name of this program's window module: the desktop and the TV program each carry
// their own and never load the other's.
#ifndef ZOREL_WINDOW_NAME
#define ZOREL_WINDOW_NAME "zorel-window"
#endif

extern "C" const unsigned char zorel_window_blob[];
extern "C" const unsigned char zorel_window_blob_end[];

// An anonymous file holding the bytes.
zorel::Result<int> InMemory(std::string_view bytes) {
  int fd = ::memfd_create(ZOREL_WINDOW_NAME, MFD_CLOEXEC);
  if (fd < 0) return zorel::Fail(std::strerror(errno));
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      return zorel::Fail(why);
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

// The window module, loaded on first use and kept.
zorel::Result<const zorel::WindowModule*> Window() {
  static std::mutex mu;
  static const zorel::WindowModule* loaded = nullptr;
  std::lock_guard lock(mu);
  if (loaded) return loaded;
  auto fail = [](const std::string& why) {
    return zorel::Fail(std::string(zorel::i18n::T("无法载入窗口模块：", "Cannot load the window module: ")) + why);
  };
  // The module travels inside this executable. It is loaded from a file of the user's cache
  // that holds it, written at the first start of this build: mapped from there, its pages are
  // read as they are used and shared between processes. Where no such file can be had, it is
  // loaded from a copy in memory.
  std::string_view image(reinterpret_cast<const char*>(zorel_window_blob),
                         static_cast<size_t>(zorel_window_blob_end - zorel_window_blob));
  int fd = -1;
  if (auto file = zorel::platform::OpenModuleFile(zorel::platform::CacheDir(), ZOREL_WINDOW_NAME, image)) {
    fd = *file;
  } else {
    std::fprintf(stderr, "zorel: window module loaded from memory: %s\n", file.error().what());
    auto copy = InMemory(image);
    if (!copy) return fail(copy.error().what());
    fd = *copy;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (!h) {
    const char* e = ::dlerror();
    return fail(e ? e : path);
  }
  auto entry = reinterpret_cast<const zorel::WindowModule* (*)()>(::dlsym(h, "zorel_window_module"));
  const zorel::WindowModule* m = entry ? entry() : nullptr;
  if (!m || m->abi != zorel::kWindowModuleABI || !m->handOver || !m->run || !m->render)
    return fail("not the module of this build");
  loaded = m;
  return loaded;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef ZOREL_GUI
  // A window module written to the cache at this start reaches its place in the cache once it
  // is on disk, on a thread of its own; the program ends only after that (whichever way main
  // returns), so no half-settled copy is left.
  struct SettleModuleFiles {
    ~SettleModuleFiles() { zorel::platform::WaitModuleFiles(); }
  } settleModuleFiles;
#endif
  std::set_terminate(OnTerminate);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, OnCrash);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The privileged TUN copy of the core is started under this name; it must never run as us.
  if (!args.empty() && args[0] == "tun-core") return 70;
  // The watcher that ends the core should this process end without stopping it.
  if (args.size() == 1 && args[0] == "core-guard") return zorel::core::RunGuard();
  zorel::core::GuardWith(zorel::platform::selfExecutable());

  zorel::IgnoreSigpipe();
  if (const char* dir = std::getenv("ZOREL_DATA_DIR"); dir && *dir) {
    if (auto st = zorel::platform::useDataDir(dir); !st) {
      std::fprintf(stderr, "zorel: %s\n", st.error().what());
      return 1;
    }
  }
#ifdef ZOREL_GUI
  // `zorel skin render` draws with the window's toolkit, from the window module.
  zorel::skinpack::SetRenderer([](const zorel::skinpack::RenderJob& job) -> zorel::Result<std::string> {
    auto w = Window();
    if (!w) return std::unexpected(w.error());
    return (*w)->render(job);
  });
#endif
#ifdef ZOREL_GUI
  zorel::app::allowMCPStart(true);
#else
  zorel::app::allowMCPStart(false);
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
  auto window = Window();
  if (!window) {
    std::fprintf(stderr, "zorel: %s\n", window.error().what());
    return 1;
  }
  // A window already running on this data folder takes the arguments and shows itself.
  if ((*window)->handOver(*dataDir, args)) return 0;
#endif
  // A daemon on this data folder has no window to show: say so instead of handing over.
  if (auto st = zorel::app::windowMayStart(*dataDir); !st) {
    std::fprintf(stderr, "zorel: %s\n", st.error().what());
    return 1;
  }
#ifdef ZOREL_GUI
  std::string why;
  auto lock = zorel::app::takeInstanceLock(*dataDir, &why);
  // Held with no window to hand over to: another window is still starting (its hand-over opens
  // once its controller is built). Wait for it a while and hand over then; should it end
  // instead, this start takes the lock and runs.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       lock == zorel::app::InstanceLock::kHeld && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if ((*window)->handOver(*dataDir, args)) return 0;
    if (auto st = zorel::app::windowMayStart(*dataDir); !st) break;  // a daemon: nothing to show
    lock = zorel::app::takeInstanceLock(*dataDir, &why);
  }
  if (lock == zorel::app::InstanceLock::kHeld) {
    std::fprintf(stderr, "zorel: %s\n", zorel::app::alreadyRunning().what());
    return 1;
  }
  // Without a lock at all the window still runs, as a single instance would; the log says why.
  if (lock == zorel::app::InstanceLock::kUnavailable) zorel::Logf("%s", zorel::app::noInstanceLock(why));
  int rc = (*window)->run(argc, argv, *dataDir);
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
