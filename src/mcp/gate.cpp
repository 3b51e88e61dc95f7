/*
 * Decides whether a change asked over MCP may go ahead, then runs it and records the outcome.
 * change() calls approve(), which goes through the local flag, the stored policy and the session's
 * own permission before it turns to the ask hook. A refusal is logged inside approve() and a
 * finished work inside change(), so an agent's change leaves one entry. The hook and the log have
 * a lock each, and neither is held while the hook, the work or the host runs.
 */
#include "mcp/gate.h"

#include <condition_variable>

#include "base/format.h"
#include "i18n/i18n.h"

namespace zorel::mcp {

namespace {

constexpr std::string_view kDeniedKind = "denied";

Error Refusal(std::string_view text) { return Error(text, 0, kDeniedKind); }

}  // namespace

std::string words::String() const { return std::string(i18n::T(zh, en)); }

Error DeniedError() { return Error("denied", 0, kDeniedKind); }

// The message is compared too, because Refusal() gives its errors the same kind: the daemon hook's
// refusal must not pass for a "no" from the user, or its advice would be lost.
bool IsDenied(const Error& e) { return e.Is(kDeniedKind) && e.message() == "denied"; }

Error unattendedNote(const Session* sess, const Error& err) {
  if (!sess || !sess->Flag("unattended")) return err;
  std::string note(i18n::T(
      "没有终端的 `docker exec` 命令算作 agent 的命令，因为 Zorel 分不清是谁运行的。用户可以在自己的终端里用 `docker exec -it` 运行；agent 不行。",
      "A command through `docker exec` with no terminal counts as an agent's, since Zorel can't tell who ran it. The "
      "user can run it at their own terminal with `docker exec -it`; an agent can't."));
  return Error(note + " " + err.message(), err.sys(), err.kind());
}

AskHook daemonAskHook() {
  return [](const Context&, const std::string&, const std::string&, const std::string&) -> zorel::Result<AskAnswer> {
    return Fail(Refusal(i18n::T(
        "Zorel 在无窗口模式下运行，没法弹窗询问。请让用户自己执行这条命令，或者请用户在自己的终端里用 `zorel settings set mcpPolicy allow` 允许 agent 变更。",
        "Zorel runs without a window and can't ask. Have the user run this command, or have them allow agents' "
        "changes at a terminal of their own with `zorel settings set mcpPolicy allow`.")));
  };
}

void Gate::setAskHook(AskHook hook) {
  std::lock_guard lock(hookMu_);
  ask_ = std::move(hook);
}

AskHook Gate::hook() const {
  std::lock_guard lock(hookMu_);
  return ask_ ? ask_ : daemonAskHook();
}

// The order matters: "deny" is tested before the session's "allowed" flag, so a policy switched to
// "deny" also stops sessions the user had allowed earlier. Any policy other than "deny" and
// "allow", the empty one included, leads to the question.
Status Gate::approve(const Context& ctx, Session* sess, std::string_view zh, std::string_view en,
                     const std::string& detail) {
  if (sess && sess->Flag("local")) return Ok();
  std::string policy = host_.mcpPolicy();
  auto deny = [&] { noteAgentChange(std::chrono::system_clock::now(), SessionName(sess), zh, en, "denied", ""); };
  if (policy == "deny") {
    deny();
    return Fail(unattendedNote(
        sess, Refusal(i18n::T("Zorel 设置为不允许 agent 做变更（设置 > MCP）。请让用户自己修改，或请用户改这项设置。",
                              "Zorel is set not to let agents make changes (Settings > MCP). Ask the user to make the "
                              "change, or to change that setting."))));
  }
  if (policy == "allow") return Ok();
  if (sess && sess->Flag("allowed")) return Ok();
  // The question is the window's, in its own language, whatever the caller speaks.
  std::string change = [&] {
    i18n::Own own;
    return std::string(i18n::T(zh, en));
  }();
  auto answer = hook()(ctx, SessionName(sess), change, detail);
  if (answer && answer->allow) {
    if (answer->dontAskAgain && sess) sess->Set("allowed", true);
    return Ok();
  }
  deny();
  // An answer without allow and DeniedError() both mean that the user said no; any other error
  // keeps the hook's own text.
  if (answer || IsDenied(answer.error())) return Fail(Refusal(i18n::T("用户拒绝了这次变更。", "The user denied this change.")));
  return Fail(unattendedNote(sess, answer.error()));
}

Status Gate::change(const Context& ctx, Session* sess, std::string_view zh, std::string_view en,
                    const std::function<Status()>& work, const std::string& detail) {
  if (auto st = approve(ctx, sess, zh, en, detail); !st) return st;
  Status result = work();
  // Local sessions get the new location too; the return for them below skips just the log.
  if (result) host_.relocateAfterChange();
  if (sess && sess->Flag("local")) return result;
  noteAgentChange(std::chrono::system_clock::now(), SessionName(sess), zh, en, result ? "applied" : "failed",
                  result ? "" : result.error().message());
  return result;
}

void Gate::noteAgentChange(SysTime at, const std::string& client, std::string_view zh, std::string_view en,
                           const std::string& outcome, const std::string& err) {
  {
    std::lock_guard lock(logMu_);
    log_.insert(log_.begin(), agentChange{at, client, words{std::string(zh), std::string(en)}, outcome, err});
    // Entries go in at the front, so the resize drops the oldest: the 31st entry pushes out the
    // first.
    if (log_.size() > kMaxLog) log_.resize(kMaxLog);
  }
  host_.agentChangesChanged();
}

std::vector<agentChange> Gate::agentChanges() const {
  std::lock_guard lock(logMu_);
  return log_;
}

}  // namespace zorel::mcp
