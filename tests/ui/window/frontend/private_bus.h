#pragma once
// A session bus of the test's own (never the user's) for this folder's portal tests.
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdlib>

#include "base/process.h"
#include "testing/testing.h"

namespace zorel::ui::private_bus {

// Starts a dbus-daemon of its own session and gives its address and pid (to be stopped with
// SIGTERM). dbus-daemon is one of the test dependencies scripts/install-deps.sh installs:
// without it the test fails, saying so. The caller returns when the test has failed.
inline void Start(QString& address, int& pid) {
  if (LookPath("dbus-daemon").empty()) FAIL() << "dbus-daemon is missing (scripts/install-deps.sh installs it)";
  auto r = RunCommand({.argv = {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                       .timeout = std::chrono::seconds(10)});
  ASSERT_TRUE(r && r->Ok()) << (r ? r->err : r.error().message());
  auto nl = r->out.find('\n');
  address = QString::fromStdString(r->out.substr(0, nl));
  pid = std::atoi(r->out.c_str() + nl + 1);
}

}  // namespace zorel::ui::private_bus
