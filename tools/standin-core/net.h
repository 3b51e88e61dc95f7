// Small socket helpers of the stand-in.
#pragma once

#include <string>

#include "base/error.h"

namespace standin {

// Splits "host:port" / "[v6]:port" / ":port"; false when malformed.
bool SplitHostPort(const std::string& addr, std::string* host, int* port);

// A listening TCP socket (empty host: all addresses). Errors read like
// "listen tcp 127.0.0.1:7890: bind: address already in use".
zorel::Result<int> ListenTCP(const std::string& host, int port);
// A listening unix socket at path (an old file there is removed first).
zorel::Result<int> ListenUnix(const std::string& path);
// A connected TCP socket to host:port, trying every address, within timeoutMs.
zorel::Result<int> DialTCP(const std::string& host, int port, int timeoutMs);

// Writes everything; false on error.
bool WriteAll(int fd, const void* data, size_t len);
inline bool WriteAll(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

// Local and peer addresses of a socket as "ip" and port.
void PeerOf(int fd, std::string* ip, int* port);
void LocalOf(int fd, std::string* ip, int* port);

}  // namespace standin
