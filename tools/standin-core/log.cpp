/*
 * Writes log lines to standard output and hands the same records to subscribers. One mutex guards
 * the level, the subscriber table and the next number. The level set by SetLogLevel limits only
 * the printed lines.
 */
#include "log.h"

#include <unistd.h>

#include <map>
#include <mutex>

#include "base/time.h"

namespace standin {
namespace {
std::mutex mu;
Level level = Level::kInfo;
std::map<int, std::function<void(Level, const std::string&)>> subs;
int next = 0;
}  // namespace

// Matches the exact lower-case text and leaves out untouched on failure; "fatal" is not a level
// that can be set.
bool ParseLevel(std::string_view s, Level* out) {
  static const std::pair<std::string_view, Level> table[] = {
      {"debug", Level::kDebug}, {"info", Level::kInfo},   {"warning", Level::kWarning},
      {"error", Level::kError}, {"silent", Level::kSilent}};
  for (auto& [n, l] : table)
    if (n == s) {
      *out = l;
      return true;
    }
  return false;
}

std::string_view LevelName(Level l) {
  switch (l) {
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarning: return "warning";
    case Level::kError: return "error";
    case Level::kFatal: return "fatal";
    default: return "silent";
  }
}

void SetLogLevel(Level l) {
  std::lock_guard lock(mu);
  level = l;
}

void Log(Level l, std::string_view msg) {
  std::string text(msg);
  std::vector<std::function<void(Level, const std::string&)>> fns;
  bool print;
  {
    std::lock_guard lock(mu);
    // A fatal record is printed even at level silent, which ranks above it.
    print = l >= level || l == Level::kFatal;
    for (auto& [id, fn] : subs) fns.push_back(fn);
  }
  if (print) {
    std::string line = "time=\"" + zorel::FormatRFC3339Nano(std::chrono::system_clock::now()) + "\" level=" +
                       std::string(LevelName(l)) + " msg=" + zorel::Quote(text) + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(1, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  // Called on copies after the lock is released, so a subscriber may itself log or unsubscribe
  // without deadlock. A call already copied can therefore still run after Unsubscribe returns.
  for (auto& fn : fns) fn(l, text);
}

int Subscribe(std::function<void(Level, const std::string&)> fn) {
  std::lock_guard lock(mu);
  subs[next] = std::move(fn);
  return next++;
}

void Unsubscribe(int id) {
  std::lock_guard lock(mu);
  subs.erase(id);
}

}  // namespace standin
