#include "app/webdav.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <openssl/sha.h>

#include "app/app.h"
#include "app/backup.h"
#include "backup/bundle.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "platform/proxy_or_direct.h"
#include "platform/secrets.h"

namespace zorel::app {

using i18n::T;

namespace {

constexpr std::string_view kPasswordName = "webdav-password";
constexpr std::string_view kBackupPasswordName = "webdav-backup-password";
constexpr std::string_view kLatestPart = "latest.zorel.part";

// One backup or restore at a time, for the whole process.
std::mutex webdavMu;

platform::Secrets& SecretsOf(const std::string& dataDir) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<platform::Secrets>> all;
  std::lock_guard lock(mu);
  auto& s = all[dataDir];
  if (!s) s = std::make_unique<platform::Secrets>(dataDir);
  return *s;
}

webdav::Conn ConnOf(const WebdavConfig& c) { return {c.URL, c.User, c.Password, c.Dir}; }

bool Blank(const std::string& s) { return TrimAsciiSpace(s).empty(); }

bool Sealed(std::string_view data) { return data.starts_with(backup::kMagic); }

Status WriteRecord(const std::string& path, const WebdavConfig& c) {
  Json j = Json::object();
  j["url"] = c.URL;
  j["user"] = c.User;
  j["dir"] = c.Dir;
  j["autoMinutes"] = c.AutoMinutes;
  j["credPair"] = c.CredPair;
  return WriteFileAtomicAs(path, "webdav-", ".json.tmp", DumpJson(j, 2), 0600);
}

}  // namespace

webdav::Client& davClient() {
  static webdav::Client c;
  return c;
}

webdav::Client davClientOf(App& a) {
  webdav::Client c = davClient();
  // Like every other fetch: through the proxy the controller's HTTP client would use for
  // the address (the environment's or the desktop's), and directly when that proxy can't be
  // reached (the desktop pointing at our own port while the core is down), unless the exit
  // lock keeps requests from leaving directly.
  if (!c.routeFor) {
    auto client = a.httpClient();
    if (auto* pd = dynamic_cast<platform::ProxyOrDirect*>(client.get()))
      c.routeFor = [client, pd](std::string_view url) {
        auto o = pd->options(url);
        return webdav::Client::Route{o.proxy, o.directFallback};
      };
  }
  return c;
}

Status validateWebdavURL(const std::string& url) { return webdav::ValidateURL(url); }

std::string credPair(const std::string& url, const std::string& user) {
  std::string in(TrimAsciiSpace(url));
  in += '\0';
  in += user;
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(in.data()), in.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The stamp is the upload's time in UTC, not local time: pruning deletes the stamped copies
// that sort first, and local stamps would sort out of order after a clock set back for the
// end of summer time or a move to a time zone further west, so that a newer copy could be
// deleted in place of an older one. UTC stamps sort as the uploads happened.
std::string stampName(SysTime t) {
  using namespace std::chrono;
  auto ns = time_point_cast<nanoseconds>(t);
  auto day = floor<days>(ns);
  year_month_day ymd{day};
  hh_mm_ss hms{ns - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "zorel-%04d%02u%02u-%02d%02d%02d.%09lld.zorel", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                static_cast<long long>(hms.subseconds().count()));
  return buf;
}

bool isStampName(std::string_view name) {
  constexpr std::string_view pre = "zorel-", post = ".zorel";
  if (!name.starts_with(pre) || !name.ends_with(post)) return false;
  std::string_view m = name.substr(pre.size(), name.size() - pre.size() - post.size());
  // YYYYMMDD-HHMMSS.nnnnnnnnn
  if (m.size() != 25 || m[8] != '-' || m[15] != '.') return false;
  for (size_t i = 0; i < m.size(); i++)
    if (i != 8 && i != 15 && (m[i] < '0' || m[i] > '9')) return false;
  auto num = [&](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; i++) v = v * 10 + (m[i] - '0');
    return v;
  };
  using namespace std::chrono;
  year_month_day ymd{year(num(0, 4)), month(static_cast<unsigned>(num(4, 2))), day(static_cast<unsigned>(num(6, 2)))};
  return ymd.ok() && num(9, 2) < 24 && num(11, 2) < 60 && num(13, 2) < 60;
}

WebdavConfig webdavConfig(App& a) {
  WebdavConfig rec;
  rec.KeepBackups = a.settings().Get().WebDAVKeepBackups;
  auto text = ReadRegularFile(JoinPath(a.dataDir(), kWebdavFile), 1 << 20);
  if (!text) {
    if (!text.error().NotExist()) Logf("webdav: reading config: %s", text.error().message());
    return rec;
  }
  auto j = ParseJson(*text);
  if (!j || !j->is_object()) {
    Logf("webdav: parsing config: %s", j ? std::string("not a JSON object") : j.error().message());
    WebdavConfig off;
    off.KeepBackups = rec.KeepBackups;
    return off;
  }
  rec.URL = GetString(*j, "url");
  rec.User = GetString(*j, "user");
  rec.Dir = GetString(*j, "dir");
  rec.AutoMinutes = GetInt(*j, "autoMinutes");
  rec.CredPair = GetString(*j, "credPair");
  // Passwords written into the file by an earlier version are still used; the next save
  // moves them into the secret store.
  rec.Password = GetString(*j, "password");
  rec.BackupPassword = GetString(*j, "backupPassword");
  auto& secrets = SecretsOf(a.dataDir());
  if (rec.Password.empty()) rec.Password = secrets.Get(kPasswordName);
  if (rec.BackupPassword.empty()) rec.BackupPassword = secrets.Get(kBackupPasswordName);
  return rec;
}

Result<std::string> saveWebDAV(App& a, const WebdavConfig& in) {
  WebdavConfig c = in;
  if (!Blank(c.URL))
    if (auto st = validateWebdavURL(c.URL); !st) return Fail(st.error());
  WebdavConfig stored = webdavConfig(a);
  std::string password;
  if (!c.Password.empty()) {
    password = c.Password;
    c.CredPair = credPair(c.URL, c.User);
  } else {
    password = stored.Password;
    c.CredPair = stored.CredPair;
    // With no server named nothing is sent anywhere: clearing the address turns WebDAV off
    // without the password, and keeps it for the same server and user named again.
    if (!Blank(c.URL) && !stored.Password.empty() && credPair(c.URL, c.User) != stored.CredPair)
      return Fail(T("改了服务器或用户名，请重新输入密码", "Server or user changed: enter the password again"));
  }
  // The record names the server and the secret store holds its password: the two must never
  // disagree, or a backup sends one server's password to another. The passwords go first and
  // are put back when a later step fails, so that a failure leaves the old server with its
  // own password.
  auto& secrets = SecretsOf(a.dataDir());
  struct Secret {
    std::string_view name, label;
    std::string value, before;
    bool tried = false;
  };
  // Putting back what could not be read would wipe the real passwords: a store that doesn't
  // answer stops the save before anything changes.
  auto before = secrets.Read(kPasswordName);
  if (!before) return Fail(before.error());
  auto backupBefore = secrets.Read(kBackupPasswordName);
  if (!backupBefore) return Fail(backupBefore.error());
  Secret all[] = {{kPasswordName, "Zorel WebDAV password", password, *before},
                  {kBackupPasswordName, "Zorel backup password", c.BackupPassword, *backupBefore}};
  auto putBack = [&] {
    for (auto& x : all)
      if (x.tried && x.value != x.before)
        if (auto r = secrets.Set(x.name, x.label, x.before); !r)
          Logf("webdav: putting the earlier %s back: %s", std::string(x.name), r.error().message());
  };
  bool fellBack = false;
  for (auto& x : all) {
    x.tried = true;
    auto r = secrets.Set(x.name, x.label, x.value);
    if (!r) {
      putBack();
      return Fail(r.error());
    }
    fellBack = fellBack || *r;
  }
  if (auto st = WriteRecord(JoinPath(a.dataDir(), kWebdavFile), c); !st) {
    putBack();
    return Fail(st.error());
  }
  if (a.settings().Get().WebDAVKeepBackups != c.KeepBackups) {
    auto keep = c.KeepBackups;
    if (auto st = a.updateSettingsAnd([keep](settings::Settings& s) { s.WebDAVKeepBackups = keep; }); !st)
      return Fail(st.error());
  }
  if (fellBack) {
    Logf("webdav: no secret store answered; the passwords are kept in %s (mode 0600)", std::string(platform::kSecretsFile));
    return std::string(T("没有找到系统的密码库，密码已存进数据目录里只有你能读的文件",
                         "No secret store was found; the passwords are kept in a file of the data folder that only you can read"));
  }
  return std::string();
}

void pruneRemote(webdav::Client& c, const WebdavConfig& cfg) {
  int keep = cfg.KeepBackups.value_or(20);
  if (keep <= 0) return;
  auto names = webdav::List(c, ConnOf(cfg));
  if (!names) {
    Logf("webdav: listing the folder to drop old backups: %s", names.error().message());
    return;
  }
  std::vector<std::string> stamped;
  for (auto& n : *names)
    if (isStampName(n)) stamped.push_back(n);
  if (stamped.size() <= static_cast<size_t>(keep)) return;
  std::sort(stamped.begin(), stamped.end());
  for (size_t i = 0; i < stamped.size() - static_cast<size_t>(keep); i++)
    if (auto st = webdav::Delete(c, ConnOf(cfg), stamped[i]); !st)
      Logf("webdav: deleting old backup %s: %s", stamped[i], st.error().message());
}

Result<std::string> webdavBackupWith(App& a, const WebdavConfig& cfg) {
  if (Blank(cfg.URL)) return Fail(T("还没有设置 WebDAV", "WebDAV is not set up yet"));
  if (auto st = validateWebdavURL(cfg.URL); !st) return Fail(st.error());
  std::lock_guard lock(webdavMu);
  auto bundle = configBundle(a);
  if (!bundle) return Fail(bundle.error());
  auto data = backup::Encode(cfg.BackupPassword, *bundle);
  if (!data) return Fail(data.error());
  if (data->size() > webdav::kMaxDownload) return Fail(T("配置太大，无法上传 WebDAV", "The configuration is too big to upload"));
  webdav::Client client = davClientOf(a);
  webdav::Conn conn = ConnOf(cfg);
  // With a backup password set, a plain copy on the server counts as a change: it must not
  // stay there in the clear.
  if (auto old = webdav::Get(client, conn, std::string(kLatest));
      old && (cfg.BackupPassword.empty() || Sealed(*old)) && backup::Holds(*old, cfg.BackupPassword, *bundle))
    return std::string(T("配置没有变化，服务器上已经是最新的", "Nothing changed: the server already holds this configuration"));
  std::string name = stampName(std::chrono::system_clock::now());
  if (auto st = webdav::Put(client, conn, name, *data); !st) return Fail(st.error());
  // "latest.zorel" is replaced only by a whole upload: the bytes go to a side name first and
  // are renamed over it.
  if (auto st = webdav::Put(client, conn, std::string(kLatestPart), *data); !st) return Fail(st.error());
  if (auto moved = webdav::Move(client, conn, std::string(kLatestPart), std::string(kLatest)); !moved) {
    // A server that refuses MOVE gets the copy under its own name, or "latest.zorel" would
    // never change and every backup would fail before the old copies are dropped.
    Logf("webdav: renaming %s: %s; uploading %s directly", std::string(kLatestPart), moved.error().message(),
         std::string(kLatest));
    (void)webdav::Delete(client, conn, std::string(kLatestPart));
    if (auto st = webdav::Put(client, conn, std::string(kLatest), *data); !st) return Fail(st.error());
  }
  pruneRemote(client, cfg);
  return Sprintf(T("已备份到 WebDAV（%s，%d 字节）", "Backed up to WebDAV (%s, %d bytes)"), name,
                 static_cast<int64_t>(data->size()));
}

Result<std::string> webdavBackup(App& a) { return webdavBackupWith(a, webdavConfig(a)); }

Result<std::string> webdavRestoreMode(App& a, const std::string& mode) {
  WebdavConfig cfg = webdavConfig(a);
  if (Blank(cfg.URL)) return Fail(T("还没有设置 WebDAV", "WebDAV is not set up yet"));
  if (auto st = validateWebdavURL(cfg.URL); !st) return Fail(st.error());
  std::lock_guard lock(webdavMu);
  webdav::Client client = davClientOf(a);
  auto data = webdav::Get(client, ConnOf(cfg), std::string(kLatest));
  if (!data) return Fail(data.error());
  const char* tmp = std::getenv("TMPDIR");
  std::string path = JoinPath(tmp && *tmp ? tmp : "/tmp", "zorel-webdav-XXXXXX.zorel");
  int fd = ::mkstemps(path.data(), 6);
  if (fd < 0) return Fail(Error::FromErrno("webdav: temporary file"));
  struct Drop {
    std::string p;
    ~Drop() { ::unlink(p.c_str()); }
  } drop{path};
  size_t off = 0;
  while (off < data->size()) {
    ssize_t n = ::write(fd, data->data() + off, data->size() - off);
    if (n <= 0) {
      Error e = Error::FromErrno("webdav: write " + path);
      ::close(fd);
      return Fail(e);
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return Fail(Error::FromErrno("webdav: close " + path));
  if (auto st = importConfigMode(a, path, cfg.BackupPassword, mode); !st) return Fail(st.error());
  if (mode == "compatible")
    return std::string(T("已从 WebDAV 恢复配置（兼容：只补了本机没有的 Provider）",
                         "Configuration restored from WebDAV (merge: only the Providers this machine lacked were added)"));
  return std::string(T("已从 WebDAV 恢复配置（可在「备份与恢复」撤销上次导入）",
                       "Configuration restored from WebDAV (undo the import under Backup and restore)"));
}

void webdavLoop(App& a, const Context& ctx, Duration every, Duration minute) {
  // A number in a hand-edited webdav.json too large for a duration is held at the longest one,
  // so that it cannot wrap around into a backup at every look.
  const int64_t mostMinutes = minute.count() > 0 ? Duration::max() / minute : 1;
  auto last = std::chrono::steady_clock::now();
  while (!ctx.WaitFor(every)) {
    WebdavConfig cfg = webdavConfig(a);
    if (Blank(cfg.URL) || cfg.AutoMinutes <= 0) continue;
    if (std::chrono::steady_clock::now() - last < std::min(cfg.AutoMinutes, mostMinutes) * minute) continue;
    auto r = webdavBackupWith(a, cfg);
    last = std::chrono::steady_clock::now();
    if (!r) Logf("webdav: %s", r.error().message());
  }
}

}  // namespace zorel::app
