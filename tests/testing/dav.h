// Real servers for the backup tests: rclone's WebDAV server on loopback, and a private session
// bus with gnome-keyring's Secret Service on it.
#pragma once

#include <string>
#include <vector>

namespace zorel::testing {

// `rclone serve webdav` of a folder on 127.0.0.1, with Basic authentication when a user is
// given. Stopped (SIGTERM, then SIGKILL) with the object.
class RcloneDav {
 public:
  RcloneDav(const std::string& root, const std::string& user = {}, const std::string& pass = {});
  ~RcloneDav();
  RcloneDav(const RcloneDav&) = delete;
  RcloneDav& operator=(const RcloneDav&) = delete;

  // Empty when the server answers; else why not.
  const std::string& error() const { return err_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string err_;
};

// A session bus of its own (dbus-daemon) with gnome-keyring-daemon's secrets component on it,
// its login keyring made and unlocked; home is where the keyring files go. env() holds the
// variables a process needs to use it. Both daemons end with the object.
class Keyring {
 public:
  explicit Keyring(const std::string& home);
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  const std::string& error() const { return err_; }
  const std::string& busAddress() const { return bus_; }

 private:
  int busPid_ = -1;
  int keyringPid_ = -1;
  std::string bus_;
  std::string err_;
};

// Starts a program with extra "KEY=VALUE" variables; its output goes to /dev/null. -1 on failure.
int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
// SIGTERM, then SIGKILL after two seconds; reaps it.
void StopProcess(int pid);

}  // namespace zorel::testing
