// The run of `zorel tui`: terminal modes, the alternate screen, the loop that reads keys,
// signals and ticks, and putting the terminal back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

#include "cli/render.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view kLeave = "\x1b[?25h\x1b[?1049l";
// How long a lone ESC, or a sequence cut by the end of a read, waits for the rest.
// ZOREL_TUI_ESC_MS (10–2000) changes it, for slow links and for tests on a loaded machine.
constexpr auto kEscWait = std::chrono::milliseconds(50);

std::chrono::milliseconds EscWait(const std::string& env) {
  if (env.empty() || env.size() > 4 || env.find_first_not_of("0123456789") != std::string::npos) return kEscWait;
  int ms = std::stoi(env);
  if (ms < 10 || ms > 2000) return kEscWait;
  return std::chrono::milliseconds(ms);
}
constexpr auto kTick = std::chrono::seconds(1);

// What a fatal signal puts back before the process ends: only async-signal-safe calls.
struct Emergency {
  std::atomic<bool> armed{false};
  termios saved{};
  int in = 0;
  int out = 1;
};
Emergency g_emergency;

// The self-pipe through which signals reach the loop.
std::atomic<int> g_signalPipe{-1};
// The loop is away from its wait (a call to the instance may hold it for long): a signal that
// ends the run can't wait for it.
std::atomic<bool> g_away{false};

// The terminal back first, then a word on standard error when a fault (not a request to end)
// stops the run.
void OnFatal(int sig) {
  if (g_emergency.armed.exchange(false)) {
    (void)!::write(g_emergency.out, kLeave.data(), kLeave.size());
    ::tcsetattr(g_emergency.in, TCSANOW, &g_emergency.saved);
    if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT) {
      char line[] = "zorel: tui: stopped by a fault (signal 00)\n";
      size_t at = sizeof line - 5;
      line[at] = static_cast<char>('0' + sig / 10 % 10);
      line[at + 1] = static_cast<char>('0' + sig % 10);
      (void)!::write(2, line, sizeof line - 1);
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// How long a SIGTERM that came during a call waits for it: an instance that stops answering
// would otherwise hold the run, and the process, for ever.
constexpr unsigned kTermWaitSeconds = 2;

void OnTermOverdue(int) { OnFatal(SIGTERM); }

void OnSignal(int sig) {
  // SIGTERM waits for the call under way and then ends the run as usual; the others, which a
  // terminal that went away may send, can't wait for it.
  if (sig != SIGWINCH && sig != SIGTERM && g_away.load()) return OnFatal(sig);
  int saved = errno;
  if (sig == SIGTERM && g_away.load()) ::alarm(kTermWaitSeconds);
  int fd = g_signalPipe.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The signals the run takes over, and what they were before.
struct Signals {
  static constexpr int kRouted[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGWINCH};
  static constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction before[std::size(kRouted) + std::size(kFatal) + 1]{};
  int pipe[2] = {-1, -1};

  bool install() {
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_signalPipe.store(pipe[1]);
    size_t i = 0;
    for (int s : kRouted) {
      struct sigaction sa{};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(s, &sa, &before[i++]);
    }
    for (int s : kFatal) {
      struct sigaction sa{};
      sa.sa_handler = OnFatal;
      sigemptyset(&sa.sa_mask);
      ::sigaction(s, &sa, &before[i++]);
    }
    struct sigaction sa{};
    sa.sa_handler = OnTermOverdue;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, &before[i]);
    return true;
  }

  ~Signals() {
    size_t i = 0;
    for (int s : kRouted) ::sigaction(s, &before[i++], nullptr);
    for (int s : kFatal) ::sigaction(s, &before[i++], nullptr);
    ::alarm(0);
    ::sigaction(SIGALRM, &before[i], nullptr);
    g_signalPipe.store(-1);
    if (pipe[0] >= 0) ::close(pipe[0]);
    if (pipe[1] >= 0) ::close(pipe[1]);
  }
};

// Puts the screen, the cursor and the terminal modes back once, whichever way the run ends.
class Restore {
 public:
  Restore(int out, std::function<void()> modes) : out_(out), modes_(std::move(modes)) {}
  ~Restore() { now(); }
  void now() {
    if (done_) return;
    done_ = true;
    g_emergency.armed.store(false);
    WriteAll(out_, kLeave);
    if (modes_) modes_();
  }

 private:
  int out_;
  std::function<void()> modes_;
  bool done_ = false;
};

}  // namespace

Status runTUI(Ctx& c) {
  constexpr int in = 0, out = 1;
  if (!c.env.TTY || c.json || !cli::IsTerminal(in)) {
    return Fail(c.usage(i18n::T("zorel tui 要在终端里运行；脚本里请用带 --json 的命令",
                                "zorel tui needs a terminal; in scripts, use the commands with --json")));
  }
  tui t(c);
  {
    auto first = c.get("get_status");
    if (!first) return Fail(first.error());
    t.st = cli::status::From(first->is_object() ? *first : Json::object());
  }
  termios saved{};
  if (::tcgetattr(in, &saved) != 0) return Fail(Error::FromErrno("tcgetattr"));
  auto modes = cli::termRaw(in);
  if (!modes) return Fail(modes.error());

  Signals sig;
  g_emergency.saved = saved;
  g_emergency.in = in;
  g_emergency.out = out;
  g_emergency.armed.store(true);
  if (!sig.install()) {
    (*modes)();
    g_emergency.armed.store(false);
    return Fail(Error::FromErrno("pipe"));
  }
  Restore restore(out, *modes);
  WriteAll(out, kEnter);

  c.color = c.getenv("NO_COLOR").empty() && c.flag("no-color") != "true";
  const auto escWait = EscWait(c.getenv("ZOREL_TUI_ESC_MS"));

  bool outGone = false;
  t.draw = [&] {
    auto [w, h] = cli::termSize(out);
    t.w = w;
    t.h = h;
    if (!WriteAll(out, t.frame())) outGone = true;
  };

  try {
    g_away.store(true);
    t.poll(true);
    t.draw();
    std::string carry;
    // When a split key sequence held back in `carry` is taken as it stands; max while none is.
    SteadyTime escAt = SteadyTime::max();
    SteadyTime nextTick = std::chrono::steady_clock::now() + kTick;
    while (!t.quit && !outGone) {
      if (c.env.Context.Done()) break;
      auto now = std::chrono::steady_clock::now();
      SteadyTime wake = std::min(nextTick, escAt);
      int wait = static_cast<int>(std::max<int64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1, 0));
      pollfd fds[2] = {{in, POLLIN, 0}, {sig.pipe[0], POLLIN, 0}};
      g_away.store(false);
      int n = ::poll(fds, 2, std::min(wait, 1000));
      g_away.store(true);
      if (n < 0 && errno != EINTR) break;
      bool ended = false, redraw = false;
      if (n > 0 && (fds[1].revents & POLLIN)) {
        unsigned char got[16];
        ssize_t k = ::read(sig.pipe[0], got, sizeof got);
        for (ssize_t i = 0; i < k; i++) {
          if (got[i] == SIGWINCH) redraw = true;
          else ended = true;
        }
      }
      if (ended) {
        ::alarm(0);  // the run ends as asked: nothing overdue any more
        break;
      }
      std::vector<key> keys;
      if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[256];
        ssize_t k = ::read(in, buf, sizeof buf);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) break;  // standard input ended or failed
        std::string all = carry + std::string(buf, static_cast<size_t>(k));
        size_t whole = wholeKeys(all);
        keys = parseKeys(std::string_view(all).substr(0, whole));
        carry = all.substr(whole);
        escAt = carry.empty() ? SteadyTime::max() : std::chrono::steady_clock::now() + escWait;
      }
      now = std::chrono::steady_clock::now();
      if (escAt != SteadyTime::max() && now >= escAt) {
        auto rest = parseKeys(carry);
        keys.insert(keys.end(), rest.begin(), rest.end());
        carry.clear();
        escAt = SteadyTime::max();
      }
      bool ticked = false;
      if (now >= nextTick) {
        t.poll(false);
        nextTick = std::chrono::steady_clock::now() + kTick;
        ticked = true;
      }
      for (const auto& k : keys) t.handle(k);
      if (ticked || redraw || !keys.empty()) t.draw();
    }
    g_away.store(false);
  } catch (const std::exception& e) {
    g_away.store(false);
    restore.now();
    return Fail(std::string("tui: ") + e.what());
  } catch (...) {
    g_away.store(false);
    restore.now();
    return Fail("tui: stopped by an unknown fault");
  }
  return {};
}

}  // namespace zorel::tui
