// Runs one command line through cli::Run with collected output.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "i18n/i18n.h"

namespace zorel::cli::testing {

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

struct RunOpts {
  // A test that names no socket must not reach an instance running on the machine.
  std::string socket = "/nonexistent/zorel-test/cli.sock";
  std::map<std::string, std::string> env;
  bool tty = false;
  std::function<void(Env&)> tweak;
};

inline Outcome RunLine(std::vector<std::string> args, RunOpts o = {}) {
  StringWriter out, err;
  Env e;
  e.Args = std::move(args);
  e.Stdout = &out;
  e.Stderr = &err;
  e.TTY = o.tty;
  auto vars = o.env;
  // Variables come only from the options, never from the real environment. One that is not listed
  // reads as empty, the same as one set to "".
  e.Getenv = [vars](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::string() : it->second;
  };
  e.Socket = o.socket;
  e.Version = "1.2.3";
  e.Person = [] { return false; };
  // Runs after all the defaults are in place, so it can replace any of them.
  if (o.tweak) o.tweak(e);
  int code = Run(std::move(e));
  return {code, out.str(), err.str()};
}

// Sets English for the test and puts the previous language back.
class English {
 public:
  English() : old_(i18n::Lang()) { i18n::Set("en"); }
  ~English() { i18n::Set(old_); }

 private:
  std::string old_;
};

}  // namespace zorel::cli::testing
