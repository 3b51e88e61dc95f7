/*
 * Manages the autostart entry as a plain file whose presence is the setting. Switching on writes
 * an Exec line that runs this executable through env with a mark variable, and switching off
 * deletes the file. The started process finds the mark in its environment, remembers it and
 * removes it.
 */
#include "platform/login.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "base/files.h"

namespace zorel::platform {

namespace {

constexpr const char* kMark = "ZOREL_AT_LOGIN";

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped,
// then escaped once more as a desktop-file string ("%" doubled for the field codes).
Result<std::string> ExecArgInLogin(const std::string& arg) {
  // Two passes, since the value is unescaped twice when read: a$b first becomes a\$b, then a\\$b.
  // A single backslash ends up as four.
  std::string q = "\"";
  for (char c : arg) {
    if (c == '\n' || c == '\r' || c == '\0') return Fail("autostart: a path with a line break can't be started");
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    q += c;
  }
  q += '"';
  std::string out;
  for (char c : q) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

}  // namespace

std::string AutostartPath() {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') base = x;
  else base = JoinPath(HomeDir(), ".config");
  return JoinPath(base, "autostart", "zorel.desktop");
}

Result<std::string> AutostartEntry(const std::string& exe, const std::string& dataDir) {
  auto e = ExecArgInLogin(exe);
  if (!e) return Fail(e.error());
  // Exec is not run by a shell, so assignments can't simply precede the program; env sets them and
  // then starts it.
  std::string line = "env " + std::string(kMark) + "=1 ";
  if (!dataDir.empty()) {
    // The whole assignment is quoted as one argument, which keeps a folder name with spaces
    // together.
    auto d = ExecArgInLogin("ZOREL_DATA_DIR=" + dataDir);
    if (!d) return Fail(d.error());
    line += *d + " ";
  }
  line += *e;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zorel\n"
         "Exec=" + line + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool OpenAtLogin() {
  auto r = ReadFile(AutostartPath());
  if (!r) return false;
  // The leading line break makes Hidden=true match only at the start of a line. A file with
  // neither switch counts as on.
  return r->find("\nHidden=true") == std::string::npos && r->find("X-GNOME-Autostart-enabled=false") == std::string::npos;
}

Status SetOpenAtLogin(bool on, const std::string& dataDir) {
  std::string path = AutostartPath();
  if (!on) {
    // An entry that is already gone is the state asked for, so ENOENT is success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Fail(std::string("autostart: ") + std::strerror(errno));
    return Ok();
  }
  std::error_code ec;
  // Resolves the link to the real path, since /proc/self/exe would mean another program at the
  // next login. It fails if the executable's file has been removed.
  std::string exe = std::filesystem::canonical("/proc/self/exe", ec).string();
  if (ec) return Fail("autostart: " + ec.message());
  // Built before the folder is made, so a path that can't be written as an argument leaves the
  // disk untouched.
  auto text = AutostartEntry(exe, dataDir);
  if (!text) return Fail(text.error());
  if (auto st = MakeDirs(DirName(path), 0700); !st) return st;
  return WriteFileAtomic(path, *text, WriteOptions{.mode = 0644});
}

bool StartedAtLogin() {
  static std::once_flag once;
  static bool at = false;
  // The variable is gone after the first call, so later calls depend on the remembered answer.
  std::call_once(once, [] {
    const char* v = std::getenv(kMark);
    at = v && std::strcmp(v, "1") == 0;
    ::unsetenv(kMark);
  });
  return at;
}

}  // namespace zorel::platform
