// Handing the running core to the next version across an update restart. The old process
// leaves its core running and writes handover.json in the data folder; the new process claims
// it (an exclusively created, private claim file) and adopts the core; a detached guard started
// by the old process asks the user what to do when nobody claims it within 30 seconds.
//
// Only private files of this user are followed: a handover.json or claim file owned by
// someone else, readable or writable by others, or not a regular file is treated as absent.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/time.h"

namespace zorel::handover {

struct Handover {
  int PID = 0;
  std::string Bin;
  std::string At;  // RFC 3339 with nanoseconds and the local offset
  std::string ID;  // 26 characters of lower-case base32
};

inline constexpr char kFile[] = "handover.json";

// A new id: 26 characters a–z and 2–7 from a cryptographic source.
std::string randomID();

// The record of a file, when the file is a handover: readable, private to this user, decodes,
// pid over 1, an absolute executable path and a well-formed id.
std::optional<Handover> readHandoverFile(const std::string& path);
std::optional<Handover> readHandover(const std::string& dataDir);
// Compact JSON through a temporary file (0600) renamed into place.
Status writeHandover(const std::string& dataDir, const Handover& h);
// The handover no one has claimed yet.
std::optional<Handover> pendingHandover(const std::string& dataDir);
// Claims the pending handover: exactly one caller wins; handover.json is then deleted.
std::optional<Handover> claimHandover(const std::string& dataDir);
// Deletes every handover-*.claimed of the folder (failures ignored).
void dropClaims(const std::string& dataDir);

// Starts `exe --data-dir <dir> handover-guard` in a session of its own with its streams on
// /dev/null, not waited for.
Status startGuard(const std::string& exe, const std::string& dataDir);

// The guard's watch: every `step` until `limit` passes, ends early (false) when no handover
// is pending or the live core of the data folder is no longer the handover's. True when after
// the limit the handover is still pending with its core alive.
bool guardWatch(const std::string& dataDir, Duration limit, Duration step);

struct StopTexts {
  std::string message, yes, no;
};
StopTexts stopLeftCoreText();
// Asks through zenity, else kdialog: {yes, the error of a dialog that couldn't run}. No
// dialog program: no.
std::pair<bool, Status> askStopLeftCore();

}  // namespace zorel::handover
