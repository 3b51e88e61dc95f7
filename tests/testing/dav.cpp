/*
 * Starts and stops the outside programs that tests talk to: an rclone WebDAV server, and a session
 * bus with a keyring daemon on it. The server is a direct child, started by Spawn and ended by
 * StopProcess, which can wait for it. The bus and keyring daemons detach themselves, so their pids
 * are read from command output and they are only signalled at the end. Both constructors report
 * failure through err_, which a test has to look at before using the object.
 */
#include "testing/dav.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "base/process.h"
#include "testing/testing.h"

extern char** environ;

namespace zorel::testing {

int Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; e++) {
    std::string kv = *e;
    bool replaced = false;
    for (const auto& x : env)
      if (kv.substr(0, kv.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    // Inherited variables that env names again are dropped, so the child sees one value for each.
    if (!replaced) envs.push_back(kv);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char*> av, ev;
  // The pointers refer to strings in argv and envs, which stay unchanged until the spawn; the cast
  // only fits the C signature.
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (const auto& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // The p variant looks the program up in PATH. argv needs at least one entry, as av[0] is the
  // name.
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void StopProcess(int pid) {
  // kill takes 0 and negative numbers as process groups or as every process, so the -1 of a failed
  // Spawn must stop here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // 200 rounds of 10 ms give the process about two seconds to end by itself.
  for (int i = 0; i < 200; i++) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

namespace {

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

RcloneDav::RcloneDav(const std::string& root, const std::string& user, const std::string& pass) {
  if (LookPath("rclone").empty()) {
    err_ = "rclone is missing (scripts/install-deps.sh)";
    return;
  }
  // FreePort has let go of its port by the time rclone binds it, so another process can take it in
  // between. Up to three ports are tried, and port_ stays 0 until one answers.
  for (int attempt = 0; attempt < 3 && port_ == 0; attempt++) {
    int port = FreePort();
    std::vector<std::string> argv = {"rclone", "serve", "webdav", root, "--addr", "127.0.0.1:" + std::to_string(port)};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user, "--pass", pass});
    // An empty configuration keeps the user's own rclone settings out of the test.
    pid_ = Spawn(argv, {"RCLONE_CONFIG=/dev/null"});
    if (pid_ < 0) {
      err_ = "rclone did not start";
      return;
    }
    bool up = Eventually(
        [&] {
          // An rclone that has already ended also stops the wait; the second Accepts below tells
          // this from a server that is up.
          if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
          return Accepts(port);
        },
        std::chrono::seconds(30));
    if (up && Accepts(port)) {
      port_ = port;
      // Drops the message left by an earlier failed attempt, since an empty error means success.
      err_.clear();
    } else {
      StopProcess(pid_);
      // The process is gone, so the destructor must not signal its old pid.
      pid_ = -1;
      err_ = "rclone serve webdav did not answer on port " + std::to_string(port);
    }
  }
}

RcloneDav::~RcloneDav() { StopProcess(pid_); }

Keyring::Keyring(const std::string& home) {
  for (const char* p : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
    if (LookPath(p).empty()) {
      err_ = std::string(p) + " is missing (scripts/install-deps.sh)";
      return;
    }
  auto r = RunCommand({.argv = {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                       .timeout = std::chrono::seconds(10)});
  if (!r || !r->Ok()) {
    err_ = "dbus-daemon: " + (r ? r->err : r.error().message());
    return;
  }
  // The address is on the first line and the pid on the second. With busPid_ set here, the
  // destructor ends the bus even when a later step fails.
  auto nl = r->out.find('\n');
  bus_ = r->out.substr(0, nl);
  busPid_ = std::atoi(r->out.c_str() + nl + 1);
  // The home and data folders point into the test's folder, so the user's own keyring is left
  // alone.
  std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + bus_, "HOME=" + home,
                                  "XDG_DATA_HOME=" + home + "/.local/share", "XDG_RUNTIME_DIR=" + home};
  // --unlock makes the login keyring with the password on standard input and unlocks it.
  auto k = RunCommand({.argv = {"gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"},
                       .timeout = std::chrono::seconds(15),
                       .input = std::string("test"),
                       .env = env});
  if (!k || !k->Ok()) {
    err_ = "gnome-keyring-daemon: " + (k ? k->Describe() + " " + k->err : k.error().message());
    return;
  }
  // It prints GNOME_KEYRING_CONTROL=… and SSH_AUTH_SOCK=…; its pid is asked from the bus, once
  // the daemonised keyring has taken its name there (a loaded machine takes a while).
  Eventually(
      [&] {
        auto pid = RunCommand({.argv = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                        "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                        "string:org.freedesktop.secrets"},
                               .timeout = std::chrono::seconds(10),
                               .env = env});
        // The call fails while nobody owns the name, and the next poll asks again.
        if (pid && pid->Ok()) {
          auto at = pid->out.rfind("uint32 ");
          // The reply ends in a form like "uint32 1234"; "uint32 " is 7 characters long, so the
          // number starts at at + 7.
          if (at != std::string::npos) keyringPid_ = std::atoi(pid->out.c_str() + at + 7);
        }
        return keyringPid_ > 0;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(100));
  if (keyringPid_ <= 0) err_ = "gnome-keyring-daemon is not on the bus";
}

Keyring::~Keyring() {
  // The keyring is signalled before the bus it is connected to.
  if (keyringPid_ > 0) ::kill(keyringPid_, SIGTERM);
  if (busPid_ > 0) ::kill(busPid_, SIGTERM);
}

}  // namespace zorel::testing
