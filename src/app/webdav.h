// WebDAV sync: copies of the configuration bundle kept in a folder on a WebDAV server, on
// request and on a schedule; each upload leaves a time-stamped copy (UTC) and replaces
// "latest.zorel"; old stamped copies beyond the number to keep are deleted; a restore imports
// "latest.zorel". The connection lives in "webdav.json"; the two passwords in the desktop's
// secret store (platform::Secrets).
#pragma once

#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "webdav/client.h"

namespace zorel::app {

class App;

inline constexpr std::string_view kWebdavFile = "webdav.json";
inline constexpr std::string_view kLatest = "latest.zorel";

struct WebdavConfig {
  std::string URL;
  std::string User;
  std::string Password;
  std::string Dir;
  std::string BackupPassword;
  int64_t AutoMinutes = 0;
  std::optional<int> KeepBackups;  // settings' webdavKeepBackups; none: 20
  std::string CredPair;
};

// The stored record with its passwords; never fails (failures are logged).
WebdavConfig webdavConfig(App& a);
// Saves the record the settings section filled in (an empty password keeps the stored one).
// The result is a notice for the user, empty unless the passwords had to go into a private
// file because no secret store answered.
Result<std::string> saveWebDAV(App& a, const WebdavConfig& c);
// One backup with the stored record, or with the given one; the message to show.
Result<std::string> webdavBackup(App& a);
Result<std::string> webdavBackupWith(App& a, const WebdavConfig& c);
// Restores "latest.zorel" with the import mode "overwrite" or "compatible".
Result<std::string> webdavRestoreMode(App& a, const std::string& mode);
// Automatic backups until ctx ends: looks every `every` (a minute); the record's interval is
// counted in `minute`s (tests shorten both).
void webdavLoop(App& a, const Context& ctx, Duration every = std::chrono::seconds(60),
                Duration minute = std::chrono::seconds(60));

Status validateWebdavURL(const std::string& url);
std::string credPair(const std::string& url, const std::string& user);
// The remote name of a backup made at t: "zorel-" + the UTC stamp
// YYYYMMDD-HHMMSS.nnnnnnnnn + ".zorel".
std::string stampName(SysTime t);
bool isStampName(std::string_view name);
// Deletes the oldest stamped copies beyond the number to keep; failures are logged.
void pruneRemote(webdav::Client& c, const WebdavConfig& cfg);
// The WebDAV client's settings for the controller's requests (tests shorten the limit).
webdav::Client& davClient();
// The client of one WebDAV operation: davClient's settings, with requests sent the way the
// controller's HTTP client sends them (its proxy for the address, and directly when that proxy
// can't be reached, unless the exit lock is on).
webdav::Client davClientOf(App& a);

}  // namespace zorel::app
