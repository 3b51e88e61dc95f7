#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "core/manager.h"

namespace zorel::core {

namespace {

constexpr size_t kMaxSocketPath = 100;

// Opens and closes a TCP listener on host:port; the error when that fails.
zorel::Status CanListen(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(Error::FromErrno("socket"));
  int rc;
  if (v6) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET6, host.c_str(), &sa.sin6_addr) != 1) {
      ::close(fd);
      return Fail("bad address " + host);
    }
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
      ::close(fd);
      return Fail("bad address " + host);
    }
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  if (rc == 0) rc = ::listen(fd, 1);
  int e = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(Error::FromErrno(Sprintf("listen tcp %s:%d", host, port), e));
  return Ok();
}

bool SplitAddr(const std::string& addr, std::string* host, int* port) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return false;
  *host = addr.substr(0, colon);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
  try {
    *port = std::stoi(addr.substr(colon + 1));
  } catch (...) {
    return false;
  }
  return *port > 0 && *port < 65536;
}

// One attempt of FreePort: TCP and UDP on 127.0.0.1 at the same port.
Result<int> TryPort(int want) {
  int t = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (t < 0) return std::unexpected(Error::FromErrno("socket"));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(want));
  if (::bind(t, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(t, 1) != 0) {
    Error e = Error::FromErrno(Sprintf("listen tcp 127.0.0.1:%d", want));
    ::close(t);
    return std::unexpected(e);
  }
  socklen_t len = sizeof sa;
  ::getsockname(t, reinterpret_cast<sockaddr*>(&sa), &len);
  int port = ntohs(sa.sin_port);
  int u = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (u < 0) {
    ::close(t);
    return std::unexpected(Error::FromErrno("socket"));
  }
  int rc = ::bind(u, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  Error e = rc == 0 ? Error() : Error::FromErrno(Sprintf("listen udp 127.0.0.1:%d", port));
  ::close(u);
  ::close(t);
  if (rc != 0) return std::unexpected(e);
  return port;
}

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) {
    std::random_device rd;
    for (auto& b : buf) b = static_cast<unsigned char>(rd());
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buf) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The listening TCP sockets on port, by inode, with the uid that owns each.
std::map<std::string, std::string> ListeningInodes(const std::string& proc, int port) {
  std::map<std::string, std::string> out;
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    std::ifstream in(proc + "/" + table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream ss(line);
      std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
      ss >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
      if (st != "0A") continue;
      auto colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) out[inode] = uid;
    }
  }
  return out;
}

// The real uid of a process, from its status file; empty when it can't be read.
std::string RealUID(const std::string& proc, int pid) {
  std::ifstream in(proc + "/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream ss(line.substr(4));
    std::string uid;
    ss >> uid;
    return uid;
  }
  return {};
}

}  // namespace

bool ListensOn(int pid, int port, const std::string& proc) {
  auto inodes = ListeningInodes(proc, port);
  if (inodes.empty()) return false;
  std::string dir = proc + "/" + std::to_string(pid) + "/fd";
  bool denied = false;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[256];
      std::string link = dir + "/" + e->d_name;
      ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) {
        if (errno == EACCES || errno == EPERM) denied = true;
        continue;
      }
      std::string t(target, static_cast<size_t>(n));
      if (t.starts_with("socket:[") && inodes.contains(t.substr(8, t.size() - 9))) {
        ::closedir(d);
        return true;
      }
    }
    ::closedir(d);
  } else {
    denied = errno == EACCES || errno == EPERM;
  }
  if (!denied) return false;
  // A core started from a file with capabilities keeps its descriptors from us, even though
  // it runs as us. The port then counts as its when the process and the listening socket
  // both belong to this user: nothing learns more from our secret than it could read itself.
  std::string self = std::to_string(::getuid());
  if (RealUID(proc, pid) != self) return false;
  for (const auto& [inode, uid] : inodes)
    if (uid == self) return true;
  return false;
}

Result<int> FreePort() {
  static std::mutex mu;
  static std::mt19937 rng{std::random_device{}()};
  Error last;
  for (int i = 0; i < 32; i++) {
    int want = 0;
    if (i > 0) {
      std::lock_guard lock(mu);
      want = std::uniform_int_distribution<int>(49152, 65535)(rng);
    }
    auto p = TryPort(want);
    if (p) return *p;
    last = p.error();
  }
  return std::unexpected(Errorf("no loopback port binds for both tcp and udp: %w", last));
}

zorel::Status Manager::setupEndpoint() {
  std::string sock = path("mihomo.sock");
  if (sock.size() <= kMaxSocketPath) {
    std::lock_guard lock(mu_);
    socket_ = sock;
    return Ok();
  }
  std::string file = path("controller.json");
  if (auto data = ReadFile(file)) {
    if (auto j = ParseJson(*data); j && j->is_object()) {
      std::string addr = GetString(*j, "Addr"), secret = GetString(*j, "Secret");
      std::string host;
      int port = 0;
      if (!addr.empty() && !secret.empty() && SplitAddr(addr, &host, &port)) {
        bool reuse = CanListen(host, port).has_value();
        if (!reuse) {
          // the port is held: trust it only when the core of mihomo.pid holds it, so the
          // secret never goes to another program. A core that is slow to answer is still
          // the one to take over, so it is not asked anything here.
          int pid = LiveCore(path("mihomo.pid"));
          reuse = pid != 0 && ListensOn(pid, port);
        }
        if (reuse) {
          std::lock_guard lock(mu_);
          tcpAddr_ = privateAddr_ = addr;
          secret_ = privateSecret_ = secret;
          return Ok();
        }
      }
    }
  }
  auto port = FreePort();
  if (!port) return std::unexpected(port.error());
  std::string addr = "127.0.0.1:" + std::to_string(*port);
  std::string secret = RandomHex(16);
  Json j;
  j["Addr"] = addr;
  j["Secret"] = secret;
  if (auto s = WriteFileAtomic(file, DumpJson(j, -1)); !s) return s;
  std::lock_guard lock(mu_);
  tcpAddr_ = privateAddr_ = addr;
  secret_ = privateSecret_ = secret;
  return Ok();
}

std::map<std::string, std::string> Manager::ControllerFields() const {
  std::lock_guard lock(mu_);
  if (!socket_.empty())
    return {{"external-controller", ""}, {"external-controller-unix", socket_}, {"secret", ""}};
  return {{"external-controller", tcpAddr_}, {"secret", secret_}};
}

std::string Manager::TCPAddr() const {
  std::lock_guard lock(mu_);
  return socket_.empty() ? tcpAddr_ : "";
}

void Manager::SetExternalController(const std::string& addr, const std::string& secret) {
  std::lock_guard lock(mu_);
  extAddr_ = addr;
  extSecret_ = addr.empty() ? "" : secret;
  if (!socket_.empty()) return;
  if (!addr.empty()) {
    tcpAddr_ = addr;
    secret_ = secret;
  } else if (!privateAddr_.empty()) {
    tcpAddr_ = privateAddr_;
    secret_ = privateSecret_;
  }
}

std::string Manager::endpointLocked() const {
  // the pieces are joined with a byte no address or secret holds
  std::string key = socket_;
  for (const std::string* part : {&tcpAddr_, &secret_, &extAddr_, &extSecret_}) key += '\n' + *part;
  return key;
}

std::shared_ptr<mihomo::Client> Manager::NewClient() const {
  std::lock_guard lock(mu_);
  if (!socket_.empty()) return mihomo::Client::Unix(socket_);
  return mihomo::Client::TCP(tcpAddr_, secret_);
}

}  // namespace zorel::core
