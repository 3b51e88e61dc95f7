// Running a piece of a test inside namespaces that the test makes: a child process enters a
// fresh network namespace (and mount namespace), or a mount namespace alone, inside a user
// namespace of its own when the test does not run as root, runs the body and reports back.
// Nothing it does is seen outside the child.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorel::testing {

struct NetnsResult {
  bool entered = false;  // false: namespaces are not available here (why says why)
  std::string why;       // the body's failure text, empty when it passed
};

// Runs body in the child; body returns "" when all went well, else what failed. The child's
// loopback interface is up before body runs.
NetnsResult InNetns(const std::function<std::string()>& body);

// Runs body in a child that has a mount namespace of its own (inside a user namespace of its
// own when the test does not run as root), so the body may mount file systems, a small tmpfs,
// that nothing outside the child sees. gtest's assertions work in the body: the child prints
// their failures, and the result's why says the body failed.
NetnsResult InMountns(const std::function<void()>& body);

// Inside the child: runs a program (argv[0] looked up in PATH) and waits; its exit status.
int Sh(const std::vector<std::string>& argv);
// Inside the child: starts a program and returns its process id (it dies with the child).
int Start(const std::vector<std::string>& argv);
// Writes a file; false when it cannot.
bool Put(const std::string& path, const std::string& text);

// Skips the test when namespaces are unavailable and CI is not set; fails it on CI.
#define ZOREL_NETNS_OR_SKIP(result)                                                   \
  do {                                                                                \
    if (!(result).entered) {                                                          \
      if (::zorel::testing::OnCI()) FAIL() << "network namespaces: " << (result).why; \
      GTEST_SKIP() << "network namespaces are not available: " << (result).why;       \
    }                                                                                 \
  } while (0)

// The same for InMountns.
#define ZOREL_MOUNTNS_OR_SKIP(result)                                                 \
  do {                                                                                \
    if (!(result).entered) {                                                          \
      if (::zorel::testing::OnCI()) FAIL() << "mount namespaces: " << (result).why;   \
      GTEST_SKIP() << "mount namespaces are not available: " << (result).why;         \
    }                                                                                 \
  } while (0)

bool OnCI();

}  // namespace zorel::testing
