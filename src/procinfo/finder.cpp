/*
 * Answers two questions about local processes: which program owns a socket, and which programs
 * this user is running. The socket lookup checks its input and then, under mu_, renews a table for
 * each network once it is older than maxAge_; as readSocketTable gives no table here, every lookup
 * comes back empty and nothing is cached. running shares no state with it and walks the process
 * directory afresh on each call.
 */
#include "procinfo/finder.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace zorel::procinfo {

namespace {

bool validSource(const std::string& src) {
  std::string host, port;
  // Brackets keep the colons of a v6 address apart from the one before the port: "[::1]:443" gives
  // host "::1" and port "443".
  if (!src.empty() && src.front() == '[') {
    size_t close = src.find("]:");
    if (close == std::string::npos) return false;
    host = src.substr(1, close - 1);
    port = src.substr(close + 2);
  } else {
    size_t k = src.rfind(':');
    if (k == std::string::npos) return false;
    host = src.substr(0, k);
    port = src.substr(k + 1);
  }
  int p = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
  // The whole port must be a number in range: an empty one, "80x" and "70000" are all refused.
  if (ec != std::errc() || end != port.data() + port.size() || p < 0 || p > 65535) return false;
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

}  // namespace

bool readSocketTable(const std::string&, std::map<std::string, uint32_t>&) { return false; }

std::string Finder::Find(const std::string& network, const std::string& src) {
  if (network != "tcp" && network != "udp") return {};
  if (!validSource(src)) return {};
  std::lock_guard lock(mu_);
  auto now = std::chrono::steady_clock::now();
  auto it = at_.find(network);
  if (it == at_.end() || now - it->second > maxAge_) {
    std::map<std::string, uint32_t> table;
    if (!readSocketTable(network, table)) return {};
    socks_[network] = std::move(table);
    at_[network] = now;
  }
  return {};
}

std::vector<std::string> running(const std::string& procDir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(procDir.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  uid_t me = ::getuid();
  for (const auto& name : names) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string dir = procDir + "/" + name;
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    char buf[4096];
    // readlink writes no terminating zero, so the path is built from the n bytes it reports.
    ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf);
    if (n <= 0) continue;
    std::string path(buf, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() >= deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    if (!path.empty()) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace zorel::procinfo
