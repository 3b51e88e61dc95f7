/*
 * Finds the autonomous system number and organisation of a public address in a MaxMind-format
 * database, and renews that database in the background. A lookup tries the memo first, then the
 * open reader, which the first lookup to get that far loads from disk. When the reader is missing
 * or stale the same lookup starts one download thread and answers from what it has. That thread
 * fetches and checks a new database, then swaps it in and empties the memo. The mutex guards the
 * reader, memo and thread state, while cancelling the life context ends the background work.
 */
#include "asn/asn.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <maxminddb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "base/files.h"
#include "base/format.h"
#include "base/http_status.h"
#include "base/log.h"
#include "base/utf8.h"

namespace zorel::asn {

using namespace std::chrono_literals;

// Owns one open MMDB handle and is shared by pointer, so the mapping is released when the last
// holder lets go.
class Reader {
 public:
  MMDB_s db{};
  ~Reader() { MMDB_close(&db); }
};

// The database is held in memory, never mapped from ASN.mmdb itself: a mapping of the file
// ends the whole process (SIGBUS) the moment anything shortens the file while it is open.
// The reader can only map a file, so it maps a sealed memory file holding the bytes, which
// nothing else can shrink or change.
Result<std::shared_ptr<Reader>> OpenBytes(std::string_view bytes) {
  int fd = ::memfd_create("asn", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return Fail(Error::FromErrno("asn: memory file"));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // The error is built before close, which may overwrite errno.
      Error e = Error::FromErrno("asn: memory file");
      ::close(fd);
      return Fail(std::move(e));
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // The seals go on after the last write and before the library maps the file. F_SEAL_SEAL also
  // fixes the set of seals itself.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    Error e = Error::FromErrno("asn: memory file");
    ::close(fd);
    return Fail(std::move(e));
  }
  auto r = std::make_shared<Reader>();
  // MMDB_open takes only a path, so the nameless memory file is reached through its descriptor,
  // which must stay open until that call returns.
  std::string at = "/proc/self/fd/" + std::to_string(fd);
  int rc = MMDB_open(at.c_str(), MMDB_MODE_MMAP, &r->db);
  ::close(fd);  // the mapping keeps the memory file
  if (rc != MMDB_SUCCESS) {
    // A failed open has already released what it took. Zeroing the struct leaves the destructor's
    // MMDB_close nothing to free a second time.
    std::memset(&r->db, 0, sizeof r->db);
    return Fail(Sprintf("asn: %s", MMDB_strerror(rc)));
  }
  std::string type = r->db.metadata.database_type ? r->db.metadata.database_type : "";
  if (type.find("ASN") == std::string::npos) return Fail(Sprintf("asn: %q is not an ASN database", type));
  return r;
}

Result<std::shared_ptr<Reader>> Open(const std::string& path) {
  auto bytes = ReadRegularFile(path, static_cast<size_t>(kMaxBytes));
  if (!bytes) {
    if (bytes.error().Is(kKindTooLarge)) return Fail(Error("asn: database too large"));
    return Fail(bytes.error().Wrap("asn"));
  }
  return OpenBytes(*bytes);
}

// A malformed address, a library error or an address with no entry all give an empty Info: number
// 0 and no organisation.
Info Read(const Reader& r, const std::string& address) {
  Info out;
  int gai = 0, err = 0;
  MMDB_lookup_result_s res = MMDB_lookup_string(const_cast<MMDB_s*>(&r.db), address.c_str(), &gai, &err);
  if (gai != 0 || err != MMDB_SUCCESS || !res.found_entry) return out;
  MMDB_entry_data_s d;
  if (MMDB_get_value(&res.entry, &d, "autonomous_system_number", nullptr) == MMDB_SUCCESS && d.has_data) {
    if (d.type == MMDB_DATA_TYPE_UINT32) out.Number = d.uint32;
    if (d.type == MMDB_DATA_TYPE_UINT16) out.Number = d.uint16;
  }
  // Strings in the database have no terminating NUL, so the length must come from data_size.
  if (MMDB_get_value(&res.entry, &d, "autonomous_system_organization", nullptr) == MMDB_SUCCESS && d.has_data &&
      d.type == MMDB_DATA_TYPE_UTF8_STRING)
    out.Org = std::string(TrimSpace(std::string_view(d.utf8_string, d.data_size)));
  return out;
}

namespace {

// Private (RFC 1918, fc00::/7), loopback and unspecified addresses never reach the database.
bool Public(const std::string& text) {
  unsigned char b[16];
  if (::inet_pton(AF_INET, text.c_str(), b) == 1) {
    if (b[0] == 10 || b[0] == 127) return false;
    if (b[0] == 172 && (b[1] & 0xf0) == 16) return false;
    if (b[0] == 192 && b[1] == 168) return false;
    if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;
    return true;
  }
  if (::inet_pton(AF_INET6, text.c_str(), b) == 1) {
    static const unsigned char zero[16] = {};
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, zero, 16) == 0 || std::memcmp(b, one, 16) == 0) return false;
    // The mask drops the lowest bit, so first bytes fc and fd both match fc00::/7.
    if ((b[0] & 0xfe) == 0xfc) return false;
    return true;
  }
  return false;
}

// State shared between download and its curl callback. The flags record why the callback stopped,
// since curl reports both cases as the same write error. The descriptor is closed by download, not
// here.
struct Body {
  int fd;
  int64_t got = 0;
  bool tooLarge = false;
  bool writeFailed = false;
};

// Returning a count other than the one offered makes curl abort the transfer. The limit is tested
// before writing, so the file cannot grow past kMaxBytes even when the server announces no length.
size_t Write(char* data, size_t size, size_t n, void* user) {
  auto* b = static_cast<Body*>(user);
  size_t len = size * n;
  if (b->got + static_cast<int64_t>(len) > kMaxBytes) {
    b->tooLarge = true;
    return 0;
  }
  size_t off = 0;
  while (off < len) {
    ssize_t w = ::write(b->fd, data + off, len - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      b->writeFailed = true;
      return 0;
    }
    off += static_cast<size_t>(w);
  }
  b->got += static_cast<int64_t>(len);
  return len;
}

}  // namespace

DB::DB(Options opt) : opt_(std::move(opt)) {}

DB::~DB() { Stop(); }

// Cancelling comes first: loadLocked then starts no further thread, and a running download is told
// to give up, so Wait does not sit out its timeout.
void DB::Stop() {
  life_.Cancel();
  Wait();
}

void DB::Wait() {
  std::thread t;
  {
    // The thread is moved out under the lock but joined outside it, because background needs the
    // same lock to finish.
    std::lock_guard lock(mu_);
    t = std::move(thread_);
  }
  if (t.joinable()) t.join();
}

std::tuple<uint32_t, std::string, bool> DB::Lookup(const std::string& address) {
  if (!Public(address)) return {0, "", false};
  std::thread finished;
  std::tuple<uint32_t, std::string, bool> out{0, "", false};
  {
    std::lock_guard lock(mu_);
    if (auto it = memo_.find(address); it != memo_.end())
      return {it->second.Number, it->second.Org, it->second.Number != 0};
    finished = loadLocked();
    // Without a database this lookup answers unknown and memoises nothing.
    if (r_) {
      Info info = Read(*r_, address);
      // Bounds the memo at 4096 addresses: with 4096 held, the next new one empties it and becomes
      // the only entry.
      if (memo_.size() > 4095) memo_.clear();
      // An address the database doesn't know is memoised too, with number 0, which callers see as
      // not found.
      memo_[address] = info;
      out = {info.Number, info.Org, info.Number != 0};
    }
  }
  // The earlier download is over (a new one starts only then); its thread ends at once.
  if (finished.joinable()) finished.join();
  return out;
}

// The caller holds mu_. A file whose modification time could not be read counts as stale, though
// its reader still answers.
bool DB::staleLocked() const {
  return !r_ || fileAt_ == SysTime{} || opt_.now() - fileAt_ > kMaxAge;
}

// Called with mu_ held. Returns the previous download's thread, if there is one, for the caller to
// join after unlocking.
std::thread DB::loadLocked() {
  if (fetching_ || life_.Done()) return {};
  std::thread old;
  if (!opened_) {
    // The first lookup reads the file on disk and answers from it; a missing or stale one is
    // then downloaded in the background.
    opened_ = true;
    if (auto r = Open(opt_.path)) {
      struct stat st;
      r_ = *r;
      fileAt_ = ::stat(opt_.path.c_str(), &st) == 0 ? std::chrono::system_clock::from_time_t(st.st_mtime) : SysTime{};
    }
  }
  // A missing or stale database is fetched again, at most once an hour, however often the
  // earlier attempts failed; the old file serves lookups meanwhile.
  if (!staleLocked()) return {};
  if (tried_ != SysTime{} && opt_.now() - tried_ < kRetryAfter) return {};
  fetching_ = true;
  tried_ = opt_.now();
  // Assigning over a joinable std::thread terminates the process, so the old handle is moved out
  // first.
  old = std::move(thread_);
  thread_ = std::thread([this] { background(); });
  return old;
}

void DB::background() {
  auto got = download();
  bool ok = false;
  {
    std::lock_guard lock(mu_);
    // Cleared after a failure as well, or no later attempt could start.
    fetching_ = false;
    if (got) {
      r_ = *got;
      fileAt_ = opt_.now();
      // The memoised answers came from the replaced database.
      memo_.clear();
      ok = true;
    }
  }
  if (!got) Logf("asn: %s", got.error().message());
  // Runs after the lock is released, so a slow callback doesn't hold up lookups.
  if (ok && OnLoad && !life_.Done()) OnLoad();
}

Result<std::shared_ptr<Reader>> DB::download() {
  if (!opt_.url.starts_with("https://")) return Fail(Sprintf("asn: %s is not an https address", opt_.url));
  if (opt_.fetch) return downloadVia();
  std::string dir = DirName(opt_.path);
  if (auto st = MakeDirs(dir, 0755); !st) return Fail(st.error().Wrap("asn"));
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the old database in one step.
  std::string tmp = JoinPath(dir, ".asn-XXXXXX");
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Fail(Error::FromErrno("asn: temporary file"));
  ::fchmod(fd, 0600);
  auto fail = [&](Error e) -> Result<std::shared_ptr<Reader>> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  Body body{fd};
  CURL* easy = curl_easy_init();
  if (!easy) {
    ::close(fd);
    return fail(Error("asn: cannot make an HTTP request"));
  }
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_URL, opt_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Without this curl may use signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBytes));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  if (!opt_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, opt_.caFile.c_str());
  // A nonzero return aborts the transfer, which is how Stop interrupts a download. Curl calls this
  // only with NOPROGRESS set to 0.
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                   +[](void* c, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
                     return static_cast<Context*>(c)->Done() ? 1 : 0;
                   });
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &life_);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (body.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) return fail(Error("asn: database too large"));
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && !body.writeFailed))
    return fail(Error(Sprintf("asn: %s", errbuf[0] ? errbuf : curl_easy_strerror(rc))));
  // Curl counts an HTTP error page as a successful transfer, so the status is checked separately.
  if (code != 200) return fail(Error(Sprintf("asn: %d %s", code, HttpStatusText(code))));
  if (!synced) return fail(Error::FromErrno("asn: write"));
  // The download must open as an ASN database before it replaces the old file. The reader holds
  // its own copy of the bytes, so the later rename doesn't affect it.
  auto r = Open(tmp);
  if (!r) return fail(r.error());
  if (::rename(tmp.c_str(), opt_.path.c_str()) != 0) return fail(Error::FromErrno("asn: rename"));
  return r;
}

Result<std::shared_ptr<Reader>> DB::downloadVia() {
  Context ctx = Context::WithTimeout(life_, std::chrono::minutes(5));
  // One byte more than the limit is requested, so that a body of exactly kMaxBytes can be told
  // from a longer one.
  auto body = opt_.fetch(ctx, opt_.url, static_cast<size_t>(kMaxBytes) + 1);
  if (!body) return Fail(body.error().Wrap("asn"));
  if (body->size() > static_cast<size_t>(kMaxBytes)) return Fail(Error("asn: database too large"));
  // The bytes are checked in memory first, so a bad body never touches the disk.
  auto r = OpenBytes(*body);
  if (!r) return r;
  std::string dir = DirName(opt_.path);
  if (auto st = MakeDirs(dir, 0755); !st) return Fail(st.error().Wrap("asn"));
  std::string tmp = JoinPath(dir, ".asn-XXXXXX");
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Fail(Error::FromErrno("asn: temporary file"));
  ::fchmod(fd, 0600);
  auto fail = [&](Error e) -> Result<std::shared_ptr<Reader>> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  const char* p = body->data();
  size_t left = body->size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      Error e = Error::FromErrno("asn: write");
      ::close(fd);
      return fail(e);
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // Synced before the rename, so that a crash doesn't leave the final name on incomplete data.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return fail(Error::FromErrno("asn: write"));
  if (::rename(tmp.c_str(), opt_.path.c_str()) != 0) return fail(Error::FromErrno("asn: rename"));
  return r;
}

}  // namespace zorel::asn
