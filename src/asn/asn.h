// The network database: which autonomous system a public address belongs to, read from a
// GeoLite2 ASN database (ASN.mmdb in the data directory). The file is not shipped: a lookup
// that finds it missing or older than 30 days starts a download in the background, and
// lookups answer unknown until it is there (a stale file answers meanwhile; the first lookup
// reads the file on disk itself). A failed
// download is tried again at the first lookup an hour after it began, as long as the
// database stays missing or stale. A download is used only when it came over HTTPS,
// fits the size cap and opens as an ASN database; it is written whole and never replaces a
// good file with a bad one. Lookups never wait for the network.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace zorel::asn {

inline constexpr std::string_view kDefaultURL =
    "https://github.com/P3TERX/GeoLite.mmdb/releases/latest/download/GeoLite2-ASN.mmdb";
inline constexpr int64_t kMaxBytes = 64LL << 20;

struct Info {
  uint32_t Number = 0;
  std::string Org;
};

// An opened MaxMind DB file.
class Reader;
// Opens a file, or its bytes, as a MaxMind DB whose type names an ASN database. The
// database is read whole into memory: the file on disk may change or shrink afterwards.
Result<std::shared_ptr<Reader>> Open(const std::string& path);
Result<std::shared_ptr<Reader>> OpenBytes(std::string_view bytes);
Info Read(const Reader& r, const std::string& address);

struct Options {
  std::string path;
  std::string url = std::string(kDefaultURL);
  std::function<SysTime()> now = [] { return std::chrono::system_clock::now(); };
  std::string caFile;  // trusted certificates for the download (empty: the system's)
  // The download's transport when set (the controller's client, through the system proxy or
  // direct): the body of a GET of the address, at most maxBody bytes, or the error (a status
  // other than 200 among them). Unset: a plain HTTPS request that trusts caFile.
  std::function<Result<std::string>(const Context& ctx, const std::string& url, size_t maxBody)> fetch;
};

class DB {
 public:
  explicit DB(Options opt);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Called after each successful download, without the lock.
  std::function<void()> OnLoad;

  // (AS number, organisation, ok); ok exactly when the number is not 0.
  std::tuple<uint32_t, std::string, bool> Lookup(const std::string& address);
  // Waits for the background work (tests).
  void Wait();
  // Ends the background work; later lookups start none.
  void Stop();

 private:
  // Opens the file the first time, else starts a download when the database is missing or
  // stale and none started within the hour. Called with mu_ held.
  // Returns the thread of an earlier, finished download for the caller to join once it has
  // released mu_, so that retries leave no thread behind.
  std::thread loadLocked();
  bool staleLocked() const;
  void background();
  Result<std::shared_ptr<Reader>> download();
  Result<std::shared_ptr<Reader>> downloadVia();  // through opt_.fetch

  static constexpr Duration kMaxAge = std::chrono::hours(24 * 30);
  static constexpr Duration kRetryAfter = std::chrono::hours(1);

  Options opt_;
  std::mutex mu_;
  std::shared_ptr<Reader> r_;
  bool opened_ = false;
  bool fetching_ = false;
  SysTime tried_{};   // when the last download started
  SysTime fileAt_{};  // when the open database was written (zero: not known)
  std::map<std::string, Info> memo_;
  std::thread thread_;  // the background work under way or last finished
  Context life_ = Context::WithCancel(Context::Background());
};

}  // namespace zorel::asn
