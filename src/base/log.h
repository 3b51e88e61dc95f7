// The one logger: plain lines on standard error, "YYYY/MM/DD HH:MM:SS " then the message.
// Every message starts with its lower-case area and a colon ("core: started"). Never pass
// secrets (tokens, passwords, the controller secret, subscription links) to it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace zorel {

// Writes one line (a line feed is added unless the message ends with one).
void LogLine(std::string_view message);

template <class... A>
void Logf(std::string_view format, const A&... args) {
  LogLine(Sprintf(format, args...));
}

// Logs the line and ends the process with status 1.
[[noreturn]] void FatalLine(std::string_view message);
template <class... A>
[[noreturn]] void Fatalf(std::string_view format, const A&... args) {
  FatalLine(Sprintf(format, args...));
}

// Replaces where log lines go (the whole line, stamp included, without the line feed);
// an empty function restores standard error. For tests.
void SetLogSink(std::function<void(std::string_view)> sink);

}  // namespace zorel
