// Development builds only: a driver that takes one command at a time from a file, so that a
// developer's tool can steer and photograph a running window. Release builds never start it.
//
// Files in the folder named by KAVO_DEBUG_DIR: "cmd" (one command line, deleted once read),
// "out" (the answer, written whole through a temporary file), "shot.png" (a captured page); all 0600.
#pragma once

#include <functional>
#include <string>

#include "app/frontend.h"
#include "base/context.h"
#include "base/time.h"

namespace zorel::app {

// Whether this is a development build (the ZOREL_DEV build option; off in release builds).
bool devBuild();

// Runs one command line: "page <name>", "x <panel>", "sub <item>", "shot", "show", "hide",
// "tools". Answers "ok", "error: no window", "error: unknown command" or "error: " and why.
// "show" runs `show` when given (the controller's own show, which counts the shows), the
// window's show otherwise.
std::string debugRun(Frontend& fe, const std::string& dir, const std::string& line,
                     const std::function<void()>& show = {});

// Every `every` until ctx ends: runs the command of dir/cmd, if any, and writes the answer.
void debugDriver(Frontend& fe, const Context& ctx, const std::string& dir,
                 Duration every = std::chrono::milliseconds(250), const std::function<void()>& show = {});

}  // namespace zorel::app
