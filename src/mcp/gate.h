// The one gate every change asked over MCP passes: the user's policy for agents, the ask
// hook (a dialog in the window application, a refusal in daemon mode), and the in-memory log
// of the last 30 agents' changes.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "mcp/engine.h"

namespace zorel::mcp {

// A change in both languages; String() gives the text of the current language.
struct words {
  std::string zh;
  std::string en;
  std::string String() const;
};

// One entry of the log of agents' changes.
struct agentChange {
  SysTime At;
  std::string Client;
  words What;
  std::string Outcome;  // "applied", "failed" or "denied"
  std::string Error;    // the failure's message for "failed"
};

// The error an ask hook gives when the user said no (message "denied").
Error DeniedError();
bool IsDenied(const Error& e);

// The error as it is, or, for an unattended session, with the note that explains why a
// command without a terminal counts as an agent's in front (kind and errno kept).
Error unattendedNote(const Session* sess, const Error& err);

struct AskAnswer {
  bool allow = false;
  bool dontAskAgain = false;
};
// Asks the user (context of the request, client's name, the change in the current
// language, detail). A plain "no" is DeniedError().
using AskHook = std::function<zorel::Result<AskAnswer>(const Context& ctx, const std::string& client,
                                                       const std::string& change, const std::string& detail)>;

// The hook of daemon mode: it can't ask, so it always refuses with a text that tells how the
// user can make the change or allow agents' changes.
AskHook daemonAskHook();

// What the gate needs of the application.
class GateHost {
 public:
  virtual ~GateHost() = default;
  // mcpPolicy of the stored settings ("ask", "allow", "deny" or empty).
  virtual std::string mcpPolicy() = 0;
  // relocateAfterChange: locate the exits again after a change, in the background; must not
  // block the caller.
  virtual void relocateAfterChange() = 0;
  // A new entry in the log: the settings window redraws its list when it is open. Called
  // after the log's lock is released; must not block.
  virtual void agentChangesChanged() {}
};

// How changeSettings reaches the settings of the application.
template <class S>
struct SettingsAccess {
  std::function<S()> get;                          // a copy of the stored settings
  std::function<Status(const S&)> validate;        // the settings' own checks
  std::function<std::vector<std::string>(const S&, const S&)> diff;  // the change lines
  // The controller's settings change (not forced to a full rebuild): runs the change on the
  // settings as they are then, validates, saves and applies. A change that fails must leave
  // the stored settings as they were.
  std::function<Status(const std::function<Status(S&)>& change)> update;
};

class Gate {
 public:
  static constexpr size_t kMaxLog = 30;

  explicit Gate(GateHost& host) : host_(host) {}

  // Replaces the ask hook (the window's dialog, or daemonAskHook). Until one is set, changes
  // that need asking are refused as in daemon mode.
  void setAskHook(AskHook hook);

  // May this change go ahead: a local session yes; else by the policy, asking the user
  // when it says so (unless the session was allowed for the rest of its connection).
  Status approve(const Context& ctx, Session* sess, std::string_view zh, std::string_view en,
                 const std::string& detail);

  // approve, then the work in the calling task; exits are located again after a successful
  // work; agents' changes are logged ("applied" or "failed").
  Status change(const Context& ctx, Session* sess, std::string_view zh, std::string_view en,
                const std::function<Status()>& work, const std::string& detail);

  // A settings change: the edit runs on a copy first; an edit or validation error ends it
  // before anything is asked; no difference lines end it quietly; otherwise the lines are
  // the detail of change(), whose work applies the edit again through the controller.
  template <class S>
  zorel::Result<std::vector<std::string>> changeSettings(const Context& ctx, Session* sess, std::string_view zh,
                                                         std::string_view en, const std::function<Status(S&)>& edit,
                                                         const SettingsAccess<S>& access);

  void noteAgentChange(SysTime at, const std::string& client, std::string_view zh, std::string_view en,
                       const std::string& outcome, const std::string& err);
  // A copy of the log, newest first.
  std::vector<agentChange> agentChanges() const;

 private:
  AskHook hook() const;

  GateHost& host_;
  mutable std::mutex hookMu_;
  AskHook ask_;
  mutable std::mutex logMu_;
  std::vector<agentChange> log_;
};

template <class S>
zorel::Result<std::vector<std::string>> Gate::changeSettings(const Context& ctx, Session* sess, std::string_view zh,
                                                             std::string_view en,
                                                             const std::function<Status(S&)>& edit,
                                                             const SettingsAccess<S>& access) {
  S before = access.get();
  S after = before;
  if (auto st = edit(after); !st) return Fail(st.error());
  if (auto st = access.validate(after); !st) return Fail(st.error());
  std::vector<std::string> lines = access.diff(before, after);
  if (lines.empty()) return lines;
  std::string detail;
  for (size_t i = 0; i < lines.size(); i++) detail += (i ? "\n" : "") + lines[i];
  auto work = [&]() -> Status {
    std::optional<Error> editErr;
    auto st = access.update([&](S& s) -> Status {
      auto r = edit(s);
      if (!r) editErr = r.error();
      return r;
    });
    if (editErr) {
      if (!st && st.error().message() != editErr->message())
        return Fail(Error(editErr->message() + "\n" + st.error().message(), editErr->sys(), editErr->kind()));
      return Fail(*editErr);
    }
    return st;
  };
  if (auto st = change(ctx, sess, zh, en, work, detail); !st) return Fail(st.error());
  return lines;
}

}  // namespace zorel::mcp
