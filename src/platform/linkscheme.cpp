/*
 * Builds a desktop entry for the given executable, compares it with the one on disk and rewrites
 * it only when the text differs. A write is followed by two desktop tools, run if found on the
 * path; their failure does not undo the entry or fail the call.
 */
#include "platform/linkscheme.h"

#include <unistd.h>

#include <cstdlib>

#include "base/files.h"
#include "base/log.h"
#include "base/process.h"

namespace zorel::platform {

namespace {

// An argument of a desktop entry's Exec key: quoted, with the characters the format reserves
// escaped (and the escapes of the value encoding doubled).
std::string ExecArg(const std::string& s) {
  // Inside the quotes a$b becomes a\\$b: reading the value turns the two backslashes into one,
  // which then escapes the dollar for the quoting. A percent sign is doubled so that it isn't
  // taken for a field code.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string ApplicationsDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as is an empty one.
  std::string base = xdg && *xdg == '/' ? xdg : JoinPath(HomeDir(), ".local/share");
  return JoinPath(base, "applications");
}

std::string DesktopEntry(const std::string& exe) {
  // The %u stays outside the quoted argument, because the launcher replaces it with the clicked
  // link.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zorel\n"
         "Comment=Send traffic through proxy nodes by your rules\n"
         "Exec=" + ExecArg(exe) + " %u\n"
         "Icon=zorel\n"
         "Terminal=false\n"
         "Categories=Network;\n"
         "MimeType=" + std::string(kSchemeMime) + ";\n"
         "NoDisplay=false\n";
}

Result<bool> registerLinkScheme(const std::string& exe) {
  // A line break would end the Exec value and let the rest of the path be read as further keys.
  for (char c : exe)
    if (c == '\n' || c == '\r' || c == '\0') return Fail("link scheme: the program's path can't go into a desktop entry");
  std::string dir = ApplicationsDir();
  std::string path = JoinPath(dir, kDesktopFile);
  std::string want = DesktopEntry(exe);
  // An unreadable or missing entry counts as different and is written; an identical one ends the
  // call before the tools run.
  if (auto have = ReadRegularFile(path, 64 << 10); have && *have == want) return false;
  if (auto st = MakeDirs(dir, 0755); !st) return Fail(st.error());
  if (auto st = WriteFileAtomic(path, want, {.mode = 0644, .uniqueTemp = true}); !st) return Fail(st.error());
  if (!LookPath("xdg-mime").empty()) {
    auto r = RunCommand({.argv = {"xdg-mime", "default", std::string(kDesktopFile), std::string(kSchemeMime)},
                         .timeout = std::chrono::seconds(10)});
    if (!r || !r->Ok()) Logf("link scheme: xdg-mime: %s", r ? r->Describe() : r.error().message());
  }
  if (!LookPath("update-desktop-database").empty())
    (void)RunCommand({.argv = {"update-desktop-database", dir}, .timeout = std::chrono::seconds(10)});
  return true;
}

}  // namespace zorel::platform
