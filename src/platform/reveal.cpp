#include "platform/reveal.h"

#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/process.h"

namespace zorel::platform {

namespace {

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// Starts the program and waits for it on a thread of its own, which reaps it: the caller
// learns only whether it could be started. It has no time limit: an opener may stay until the
// program it opened ends (a file manager or browser started in its place), and a time-out would
// kill that program with it. What it writes is read and dropped.
Status StartAndForget(std::vector<std::string> argv) {
  if (LookPath(argv[0]).empty()) return Fail(argv[0] + ": not found");
  std::thread([argv = std::move(argv)] {
    RunOptions o;
    o.argv = argv;
    o.timeout = Duration::zero();
    o.maxOutput = 0;
    auto r = RunCommand(o);
    if (!r) Logf("open: %s: %s", argv[0], r.error().message());
  }).detach();
  return Ok();
}

}  // namespace

std::string fileURL(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::string> showItemsArgs(const std::string& path) {
  return {"--session",
          "--print-reply",
          "--reply-timeout=5000",
          "--dest=org.freedesktop.FileManager1",
          "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1.ShowItems",
          "array:string:" + fileURL(path),
          "string:"};
}

Status revealFile(const std::string& path) {
  RunOptions o;
  o.argv = {"dbus-send"};
  for (auto& a : showItemsArgs(path)) o.argv.push_back(a);
  o.timeout = std::chrono::seconds(10);
  if (auto r = RunCommand(o); r && r->Ok()) return Ok();
  std::string dir = path;
  if (size_t slash = dir.rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : dir.substr(0, slash);
  return StartAndForget({"xdg-open", dir});
}

Status openURL(const std::string& url) {
  // A link never reaches xdg-open as an option.
  if (url.empty() || url.front() == '-' || url.find("://") == std::string::npos) return Fail("open: not a link");
  return StartAndForget({"xdg-open", url});
}

}  // namespace zorel::platform
