// The stand-in's log: lines in the core's form (time="…" level=info msg="…") on standard
// output, and the same records to every subscriber of the controller's log stream.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace standin {

enum class Level { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3, kFatal = 4, kSilent = 5 };

// "debug", "info", "warning", "error", "silent"; unknown texts give nullopt-like kInfo with ok false.
bool ParseLevel(std::string_view s, Level* out);
std::string_view LevelName(Level l);

// Lines below this level are not written to standard output.
void SetLogLevel(Level l);

void Log(Level l, std::string_view msg);
template <class... A>
void Logf(Level l, std::string_view format, const A&... args) {
  Log(l, zorel::Sprintf(format, args...));
}

// Every line from now on, at any level; returns the subscription number.
int Subscribe(std::function<void(Level, const std::string&)> fn);
void Unsubscribe(int id);

}  // namespace standin
