/*
 * Points the desktop's proxy at our port and gives the user's settings back, with a backup file
 * carrying them from one step to the other. apply, rewrite and quit check the desktop first and
 * then go through enable or disable; enable decides whether the existing backup is kept, and
 * pointProxy writes and records the outcome. A failed write leaves a record that retryWrite works
 * through, one pass per call. proxyMu_ is held across whole operations, while stateMu_ is taken
 * briefly for the error, the record and the bypass list, and not during desktop calls.
 */
#include "sysproxy/controller.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <ctime>

#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"

namespace zorel::sysproxy {

using Done = zorel::Status;

std::string failure(const Error& e) {
  const std::string& m = e.message();
  // Without a line break find gives npos, and substr then returns the whole message.
  return m.substr(0, m.find('\n'));
}

Controller::Controller(std::string dataDir, Host host)
    : backup_(JoinPath(dataDir, "sysproxy-before.json")), host_(std::move(host)) {}

std::string Controller::error() const {
  std::lock_guard lock(stateMu_);
  return proxyErr_;
}

std::vector<std::string> Controller::lastBypass() const {
  std::lock_guard lock(stateMu_);
  return bypass_;
}

std::optional<FailedWrite> Controller::failed() const {
  std::lock_guard lock(stateMu_);
  return failed_;
}

bool Controller::backupExists() const { return PathExists(backup_); }

void Controller::dropBackup() { (void)::remove(backup_.c_str()); }

// Looks for a free name: first ".unreadable", then the same with the current time in seconds, then
// with 1 to 99. The move is logged only when the rename worked.
void Controller::setAside() {
  std::string aside = backup_ + ".unreadable";
  if (PathExists(aside)) aside += "." + std::to_string(static_cast<int64_t>(std::time(nullptr)));
  for (int i = 1; PathExists(aside) && i < 100; i++) aside = backup_ + ".unreadable." + std::to_string(i);
  if (::rename(backup_.c_str(), aside.c_str()) == 0)
    Logf("system proxy: %s could not be read; kept as %s", BaseName(backup_), BaseName(aside));
}

Done Controller::saveBackup(const Saved& s) {
  // A backup that cannot be read is the user's only record of their settings: keep it aside.
  if (auto old = ReadFile(backup_); old) {
    auto j = ParseJson(*old);
    if (!j || !SavedFromJson(*j)) setAside();
  }
  return WriteFileAtomic(backup_, DumpJson(ToJson(s), 2), {.mode = 0600, .uniqueTemp = true});
}

Result<Status> Controller::check(int port) {
  auto st = probe.Check(port);
  // Clearing the error also ends pending retries, because retryWrite drops its record when it
  // finds no error.
  if (st && st->Ours) {
    std::lock_guard lock(stateMu_);
    proxyErr_.clear();
    admin_ = false;
  }
  return st;
}

// Acts only when the desktop and the wish disagree. When it is wanted and already ours, nothing is
// written; when the check fails, both the desktop and the backup stay as they are.
void Controller::apply(const Want& w, const std::vector<int>& extraPorts) {
  std::lock_guard lock(proxyMu_);
  if (host_.quitting()) return;
  // The desktop is looked at even when nothing here says it was ever pointed at us: an earlier
  // run whose giving back failed at quit may have left it on our port with no backup, and it is
  // switched off then.
  auto st = probe.Check(w.port);
  if (!st) return;
  if (w.wanted && !st->Ours) {
    if (auto e = enable(w, extraPorts); !e) Logf("system proxy: %s", e.error().message());
  } else if (!w.wanted && st->Ours) {
    if (auto e = disable(Context::Background(), w.port); !e) Logf("system proxy: %s", e.error().message());
  } else if (!w.wanted) {
    // The desktop shows settings that are not ours and none are wanted, so the old backup must not
    // be restored over them later.
    dropBackup();
  }
}

// extraPorts are further ports that count as ours when judging the backup; the desktop is pointed
// at w.port alone. Without a backup there is nothing to keep, and a new one is taken.
Done Controller::enable(const Want& w, const std::vector<int>& extraPorts) {
  std::vector<int> ports = {w.port};
  ports.insert(ports.end(), extraPorts.begin(), extraPorts.end());
  bool keep = false;
  if (backupExists()) {
    for (int p : ports) {
      auto st = probe.Check(p);
      if (st && st->Ours) {
        keep = true;
        break;
      }
    }
    // A write cut short (a crash between its commands) leaves the desktop half ours: that is
    // not somebody else's settings, and the backup of the user's own must not give way to it.
    if (!keep) keep = halfOurs(ports);
  }
  return pointProxy(ports, keep, w);
}

// False also when the backup or the desktop cannot be read; the caller then takes a new backup.
bool Controller::halfOurs(const std::vector<int>& ports) {
  auto text = ReadFile(backup_);
  if (!text) return false;
  auto j = ParseJson(*text);
  if (!j) return false;
  auto saved = SavedFromJson(*j);
  if (!saved) return false;
  auto now = ops.Snapshot();
  if (!now) return false;
  for (const auto& s : now->Services) {
    const Service* before = nullptr;
    for (const auto& b : saved->Services)
      if (b.Name == s.Name) before = &b;
    const Endpoint* eps[3] = {&s.Web, &s.Secure, &s.Socks};
    const Endpoint* was[3] = {before ? &before->Web : nullptr, before ? &before->Secure : nullptr,
                              before ? &before->Socks : nullptr};
    for (int i = 0; i < 3; i++) {
      if (!LocalHost(eps[i]->Host)) continue;
      if (std::find(ports.begin(), ports.end(), eps[i]->Port) != ports.end()) return true;
      // Our host may have been written before our port. If the backup has another host here and
      // the desktop now shows a local one with the old port, that host is taken as ours. A local
      // host that the backup also has is the user's own and does not count.
      if (!was[i] || was[i]->Host != eps[i]->Host) return true;
    }
  }
  return false;
}

Done Controller::pointProxy(const std::vector<int>& ports, bool keep, const Want& w) {
  WriteOutcome out = writeProxy(ports, keep, w);
  std::lock_guard lock(stateMu_);
  proxyErr_.clear();
  // A new record starts with no tries and no wait, and a success clears it. retryWrite therefore
  // has to put its own count back after calling this.
  failed_ = out.record;
  if (!out.status) proxyErr_ = failure(out.status.error());
  admin_ = false;  // the GNOME and KDE writers never need an administrator's authorisation
  return out.status;
}

Controller::WriteOutcome Controller::writeProxy(const std::vector<int>& ports, bool keep, const Want& w) {
  // Saving comes before Enable, which overwrites what is being saved; if reading or saving fails,
  // the desktop is left untouched. With keep set, the existing backup stays the record of the
  // user's settings.
  if (!keep) {
    auto snap = ops.Snapshot();
    if (!snap) return {std::nullopt, Fail(snap.error().Wrap("reading the system proxy"))};
    Saved s = *snap;
    Forget(s, ports);
    if (auto st = saveBackup(s); !st) return {std::nullopt, st};
  }
  auto st = ops.Enable("127.0.0.1", w.port, w.bypass);
  noteWritten();
  if (!st) {
    // This snapshot lets retryWrite tell whether anything changed after the failure. If it cannot
    // be read there is no record, and so no retry.
    auto after = ops.Snapshot();
    if (after) return {FailedWrite{*after, w.inputs, 0, 0}, st};
    return {std::nullopt, st};
  }
  std::lock_guard lock(stateMu_);
  bypass_ = w.bypass;
  return {std::nullopt, Ok()};
}

void Controller::noteWritten() {
  // No writer of this system reports refusals or dropped entries, so the line stays empty
  // there; a report that has one is logged once.
  std::string line = probe.LastWrite().Line();
  std::lock_guard lock(stateMu_);
  // The same line is logged once in a row; an empty report in between lets it be logged again.
  bool log = !line.empty() && line != writtenLine_;
  writtenLine_ = line;
  if (log) Logf("system proxy: %s", line);
}

// Works on a copy of the record, so stateMu_ is free during the desktop calls. The first pass
// after a failure tries at once, and later ones wait longer each time.
void Controller::retryWrite(const Want& w) {
  std::optional<FailedWrite> rec;
  std::string errBefore;
  {
    std::lock_guard lock(stateMu_);
    errBefore = proxyErr_;
    if (proxyErr_.empty()) failed_ = std::nullopt;
    rec = failed_;
  }
  if (!rec || errBefore.empty() || !host_.coreRunning()) return;
  // Changed inputs may make the write succeed, so the count starts over, even after the limit of 5
  // was reached.
  if (w.inputs != rec->inputs) {
    rec->inputs = w.inputs;
    rec->tries = 0;
    rec->wait = 0;
    std::lock_guard lock(stateMu_);
    if (failed_) *failed_ = *rec;
  }
  if (rec->tries >= 5) return;
  if (rec->wait > 0) {
    std::lock_guard lock(stateMu_);
    // One pass is used up here: a wait of 3 skips three calls and the fourth tries again.
    if (failed_) failed_->wait = rec->wait - 1;
    return;
  }
  auto st = probe.Check(w.port);
  if (!st || st->Ours) return;
  auto now = ops.Snapshot();
  if (!now) return;
  // A desktop that differs from what the failed write left was changed by someone else, so it is
  // not overwritten and the retries end.
  if (!(*now == rec->left)) {
    {
      std::lock_guard lock(stateMu_);
      failed_ = std::nullopt;
    }
    LogLine("system proxy: changed since the failed write, not trying again");
    return;
  }
  // An existing backup is kept because a fresh snapshot would store the half-written state as the
  // user's settings.
  auto res = pointProxy({w.port}, backupExists(), w);
  if (res) {
    // The first write counts as try 1, so a success with no failed retries is try 2.
    Logf("system proxy: taken over on try %d", rec->tries + 2);
    return;
  }
  int tries = rec->tries + 1;
  std::string errNow;
  {
    std::lock_guard lock(stateMu_);
    errNow = proxyErr_;
    if (failed_) {
      failed_->tries = tries;
      // The waits after failed retries 1 to 4 are 1, 3, 7 and 15 passes. After the fifth the limit
      // above stops further tries, which makes 6 with the first write.
      failed_->wait = (1 << tries) - 1;
      failed_->inputs = w.inputs;
    }
  }
  if (failure(res.error()) != errBefore) Logf("system proxy: %s", res.error().message());
  if (tries == 5) Logf("system proxy: giving up after %d tries: %s", 6, errBefore);
}

Done Controller::disable(const Context& ctx, int port) {
  std::optional<Saved> saved;
  if (auto text = ReadFile(backup_); text) {
    auto j = ParseJson(*text);
    if (j) {
      if (auto s = SavedFromJson(*j)) saved = *s;
    }
    if (!saved) setAside();
  }
  if (!saved) return ops.Disable();
  // Uses the check for a listening port to find saved proxies that are no longer running before
  // they are written back.
  TurnOffDead(*saved, [&](const std::string& h, int p) { return probe.Listening(ctx, h, p); });
  auto st = ops.Restore(ctx, saved->Services);
  if (st) {
    dropBackup();
    return Ok();
  }
  // When the context has ended, the backup stays, so that a later run can still restore it.
  if (ctx.Done()) return st;
  auto now = probe.Check(port);
  // The restore failed and the desktop still points at us, so it is switched off instead. If that
  // fails too, both messages are returned and the backup is kept.
  if (now && now->Ours) {
    if (auto off = ops.Disable(); !off) return Fail(Error(st.error().message() + "\n" + off.error().message()));
  }
  dropBackup();
  return st;
}

Done Controller::pointBack(const Want& w) {
  std::lock_guard lock(proxyMu_);
  if (host_.quitting()) return Ok();
  // Takes the proxy back without checking who holds it now. With a backup present the current
  // settings are not saved; without one they are.
  return pointProxy({w.port}, backupExists(), w);
}

Done Controller::rewrite(const Want& w) {
  std::lock_guard lock(proxyMu_);
  if (host_.quitting() || !w.wanted) return Ok();
  auto st = check(w.port);
  if (!st || !st->Ours) return Ok();
  // The lock is already held and enable does not take it. Since the desktop was just found to be
  // ours, an existing backup is kept.
  return enable(w, {});
}

void Controller::quit(const Context& ctx, int port) {
  std::lock_guard lock(proxyMu_);
  auto st = probe.Check(port);
  if (!st) {
    // Not knowing what the desktop shows, nothing is written: the backup stays, and the next
    // start gives it back when the desktop still points at us.
    Logf("system proxy: %s", st.error().message());
    return;
  }
  if (st->Ours) {
    if (auto e = disable(ctx, port); !e) Logf("system proxy: %s", e.error().message());
    return;
  }
  dropBackup();
}

}  // namespace zorel::sysproxy
