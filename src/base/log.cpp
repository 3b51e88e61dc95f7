/*
 * Puts a time stamp before each message and passes the line, under one mutex, to the installed
 * sink or else to standard error.
 */
#include "base/log.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "base/time.h"

namespace zorel {
namespace {

std::mutex& LogMu() {
  static std::mutex mu;
  return mu;
}
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

void LogLine(std::string_view message) {
  std::string line = LogStamp(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  std::lock_guard lock(LogMu());
  // The sink runs with the mutex held, so it must not call LogLine or SetLogSink itself.
  if (auto& sink = Sink()) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    sink(line);
    return;
  }
  if (line.empty() || line.back() != '\n') line += '\n';
  size_t off = 0;
  // A write may take only part of the line; off carries on from there.
  while (off < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

void FatalLine(std::string_view message) {
  LogLine(message);
  std::exit(1);
}

void SetLogSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(LogMu());
  Sink() = std::move(sink);
}

}  // namespace zorel
