// Helpers shared by the tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/time.h"

namespace zorel::testing {

// Whether this run is CI's (CI=true): there a missing tool or permission fails a test
// instead of skipping it.
bool OnCI();


// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes a file (creating parents) or fails the test.
void WriteFile(const std::string& path, const std::string& data);
std::string ReadFileOrDie(const std::string& path);
// Removes a folder tree.
void RemoveAll(const std::string& path);

// Paths of built programs (for end-to-end tests).
std::string BuiltProgram(const std::string& relative);

// A loopback TCP port nothing listens on now (0 when none could be had). Another process may
// take it at any moment: a test that needs connections to be refused holds a RefusingPort.
int FreePort();

// A loopback TCP port bound and never listened on for the object's lifetime: every
// connection to it is refused, and no other process can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string URL(const std::string& path) const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Polls f every step until it returns true or the limit passes; the last answer of f.
template <class F>
bool Eventually(F f, Duration limit = std::chrono::seconds(20), Duration step = std::chrono::milliseconds(25)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(step);
  }
  return f();
}

}  // namespace zorel::testing
