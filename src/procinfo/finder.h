// The machine's processes: the owner of a local socket, and the user's running programs.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/time.h"

namespace zorel::procinfo {

class Finder {
 public:
  explicit Finder(Duration maxAge) : maxAge_(maxAge) {}
  // The executable owning the local socket of network ("tcp" or "udp") at src ("addr:port"
  // or "[v6]:port"); empty when not known. This system offers no socket table to read, so
  // the answer is always empty.
  std::string Find(const std::string& network, const std::string& src);

 private:
  std::mutex mu_;
  Duration maxAge_;
  std::map<std::string, SteadyTime> at_;
  std::map<std::string, std::map<std::string, uint32_t>> socks_;
  std::map<uint32_t, std::string> paths_;
};

// Reads a socket table of the system; on this system it is not available.
bool readSocketTable(const std::string& network, std::map<std::string, uint32_t>& out);

// Executable paths of this user's running processes, in the order of /proc (by name, so "10"
// before "9"); a program that runs several times is listed as often. Entries that are not
// processes, processes of other users, ones without an executable (kernel threads) and ones
// that ended meanwhile are skipped; a " (deleted)" ending is cut off.
std::vector<std::string> running(const std::string& procDir = "/proc");

}  // namespace zorel::procinfo
