// Shared pieces of the core manager's tests.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/files.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "standin/fixture.h"
#include "testing/testing.h"

namespace zorel::core::test {

// Static initialisation sets the language here, since the tests compare exact English messages.
inline const bool kEnglish = (i18n::Set("en"), true);

// A configuration for the stand-in with the manager's controller keys.
inline std::string ConfigFor(const Manager& m, int mixedPort, const std::string& extra = "") {
  std::string y = "mixed-port: " + std::to_string(mixedPort) + "\nmode: rule\nlog-level: info\n";
  // Fields with an empty value add no line to the configuration.
  for (const auto& [k, v] : m.ControllerFields())
    if (!v.empty()) y += k + ": '" + v + "'\n";
  // The rules list stays last, so an extra that starts with "  - " adds a rule, while one at
  // column zero opens a new top-level key.
  y += "proxies:\n  - {name: 'node·1', type: ss}\n"
       "proxy-groups:\n  - {name: Work, type: select, proxies: ['node·1', DIRECT]}\n"
       "rules:\n  - MATCH,DIRECT\n";
  return y + extra;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

inline int Port() {
  // A failed search for a port gives 0.
  auto p = FreePort();
  return p ? *p : 0;
}

}  // namespace zorel::core::test
