// A small WebDAV client for keeping backups on a server: it checks the address the user typed,
// makes the folder, uploads, downloads, lists, renames and deletes files. It knows nothing of
// bundles or schedules. Every request goes the way the caller names for its address: through a
// proxy, and once more straight to the server when that proxy can't be reached, if the caller
// allows it (no proxy: straight to the server, whatever the environment says). It never
// follows a redirect (credentials are not handed on to another address) and has its own time
// limit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace zorel::webdav {

inline constexpr size_t kMaxDownload = 167772160;  // 160 MiB
inline constexpr size_t kMaxListing = 4u << 20;    // the multistatus answer of a listing
inline constexpr size_t kDiscard = 1u << 20;       // unused answers are read this far
inline constexpr std::string_view kKindTooBig = "webdav:toobig";

// How requests are made. The time limit covers one request from sending to the end of the
// answer.
struct Client {
  Duration timeout = std::chrono::seconds(90);
  const Context* ctx = nullptr;  // cancelling it ends a request under way
  // How a request to an address is sent: through `proxy` ("http://127.0.0.1:7890"; "" for
  // direct) and, with `directFallback`, once more directly when connecting to that proxy
  // failed before anything of the request left (so a body is never sent twice).
  struct Route {
    std::string proxy;
    bool directFallback = false;
    bool operator==(const Route&) const = default;
  };
  // Unset: every request goes direct.
  std::function<Route(std::string_view url)> routeFor;
};

// The connection: the address as typed (white space at the ends ignored), Basic
// authentication, and the remote folder under the address's path ("a/b"; slashes at the ends
// ignored; empty: the path itself).
struct Conn {
  std::string url;
  std::string user;
  std::string password;
  std::string folder;
};

struct Request {
  std::string method;
  std::string url;                  // the full address
  std::optional<std::string> body;  // sent as application/octet-stream (unless a header says otherwise)
  bool wantBody = false;            // keep the body of a 200 answer (and of a 207 one with multistatus)
  bool multistatus = false;
  std::vector<std::pair<std::string, std::string>> headers;
  size_t maxBody = kMaxDownload;
  bool cutBody = false;  // a longer body is cut at maxBody instead of failing
};

struct Reply {
  int status = 0;
  std::string body;  // only when asked for and the status is 200 (or 207)
};

// No error when the address may be used: it parses, has a host, carries no credentials and
// is https (plain http only to a loopback host).
Status ValidateURL(std::string_view url);
// Makes the folder and its parents (MKCOL for each, shortest first).
Status EnsureDir(Client& c, const Conn& conn);
// Uploads a file into the folder, making the folder first.
Status Put(Client& c, const Conn& conn, const std::string& name, std::string_view data);
// Downloads a file of the folder.
Result<std::string> Get(Client& c, const Conn& conn, const std::string& name);
// The names of the folder's members that are not folders, in the server's order.
Result<std::vector<std::string>> List(Client& c, const Conn& conn);
// Deletes a file of the folder; one already gone counts as deleted.
Status Delete(Client& c, const Conn& conn, const std::string& name);
// Renames a file of the folder, replacing the target.
Status Move(Client& c, const Conn& conn, const std::string& from, const std::string& to);
// One request; the caller judges the status. The time limit covers a second, direct try too.
Result<Reply> Do(Client& c, const Conn& conn, const Request& req);

// Inside the client, open for tests.
bool isLoopbackHost(std::string_view host);
// The address of a name in the folder (an empty name: the folder itself, no trailing slash).
Result<std::string> objectURL(const Conn& conn, const std::string& name);
// The member names of a multistatus answer that are not folders.
Result<std::vector<std::string>> parseListing(std::string_view xml);
// A path segment with everything but letters, digits and -_.~$&+:=@ percent-encoded.
std::string escapeSegment(std::string_view s);

}  // namespace zorel::webdav
