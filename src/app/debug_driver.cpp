/*
 * Polls a command file and turns its text into actions on the window, and gives a development
 * instance its own ports. debugDriver waits, reads and deletes the command, passes it to debugRun
 * and writes the returned answer to a file. The command and answer files are the only state
 * carried between rounds, so one command is handled per wait. separateFromRelease stands apart and
 * changes only the DNS port and the stored settings.
 */
#include "app/debug_driver.h"

#include "app/app.h"
#include "config/dns.h"

#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"

namespace zorel::app {

bool devBuild() {
#ifdef ZOREL_DEV
  return true;
#else
  return false;
#endif
}

void App::separateFromRelease() {
  config::SetDNSListenPort(11053);
  // Written only when something changes, and through adoption: a settings file kept aside as
  // broken keeps its place until the user changes a setting.
  settings::Settings cur = settings().Get();
  // Only a paused instance on another port needs no write: paused on 17899 returns here, while
  // unpaused on 17899 is paused and keeps its port.
  if (cur.Paused && cur.MixedPort != 7899) return;
  auto st = settings().Adopt([](settings::Settings& s) {
    s.Paused = true;
    if (s.MixedPort == 7899) s.MixedPort = 17899;
  });
  if (!st) Logf("dev separation: %s", st.error().what());
}

std::string debugRun(Frontend& fe, const std::string& dir, const std::string& line,
                     const std::function<void()>& show) {
  if (!fe.hasUI()) return "error: no window";
  std::string_view l = TrimAsciiSpace(line);
  size_t sp = l.find_first_of(" \t");
  std::string cmd(l.substr(0, sp));
  std::string arg = sp == std::string_view::npos ? std::string() : std::string(TrimAsciiSpace(l.substr(sp + 1)));
  if (cmd == "page" || cmd == "x" || cmd == "sub" || cmd == "tools") {
    // The closure copies cmd and arg because it may run after this call returned; "ok" therefore
    // means posted, not finished.
    fe.post([&fe, cmd, arg] { fe.debugUI(cmd, arg); });
    return "ok";
  }
  if (cmd == "show") {
    if (show) show();
    else fe.showWindow();
    return "ok";
  }
  if (cmd == "hide") {
    fe.post([&fe] { fe.hideWindow(); });
    return "ok";
  }
  if (cmd == "shot") {
    auto png = fe.captureWindow();
    if (!png) return "error: " + png.error().message();
    if (auto st = WriteFileAtomic(JoinPath(dir, "shot.png"), *png, WriteOptions{.mode = 0600}); !st)
      return "error: " + st.error().message();
    return "ok";
  }
  return "error: unknown command";
}

void debugDriver(Frontend& fe, const Context& ctx, const std::string& dir, Duration every,
                 const std::function<void()>& show) {
  std::string cmdPath = JoinPath(dir, "cmd");
  while (!ctx.WaitFor(every)) {
    auto text = ReadRegularFile(cmdPath, 64 << 10);
    if (!text) {
      // A missing file just means no command. Any other read error deletes the file first, or the
      // same error would be answered again every round.
      if (!text.error().NotExist()) {
        ::unlink(cmdPath.c_str());
        if (auto st = WriteFileVia(JoinPath(dir, "out"), JoinPath(dir, "out.tmp"), "error: " + text.error().message(), 0600); !st)
          Logf("debug: %s", st.error().message());
      }
      continue;
    }
    ::unlink(cmdPath.c_str());
    // The file is already gone at this point, so a slow command is not run twice and a command
    // written meanwhile survives for the next round.
    std::string answer = debugRun(fe, dir, std::string(TrimAsciiSpace(*text)), show);
    // Written to out.tmp and renamed to out, so the tool never reads half an answer.
    if (auto st = WriteFileVia(JoinPath(dir, "out"), JoinPath(dir, "out.tmp"), answer, 0600); !st)
      Logf("debug: %s", st.error().message());
  }
}

}  // namespace zorel::app
