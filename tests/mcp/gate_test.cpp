/*
 * Drives Gate's change, approve and changeSettings with a scripted policy and a scripted answer,
 * then checks whether the work ran, what the caller got back, what was logged and what the host
 * was told. The flags on a Session and the policy string together select the path: run at once,
 * ask first, or refuse. The fixture builds a new Gate for each test, so every log starts empty and
 * every counter at zero. The settings tests add an in-memory record, where an edit is first tried
 * out for its diff and then run again to be saved.
 */
#include "mcp/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>

#include "i18n/i18n.h"

namespace zorel::mcp {
namespace {

// These texts are compared in full, joining spaces included, so rewording a message in the gate
// means changing it here too.
const std::string kDenyText =
    "Zorel is set not to let agents make changes (Settings > MCP). Ask the user to make the change, or to change "
    "that setting.";
const std::string kUserDenied = "The user denied this change.";
const std::string kNote =
    "A command through `docker exec` with no terminal counts as an agent's, since Zorel can't tell who ran it. The "
    "user can run it at their own terminal with `docker exec -it`; an agent can't.";
const std::string kDaemon =
    "Zorel runs without a window and can't ask. Have the user run this command, or have them allow agents' changes "
    "at a terminal of their own with `zorel settings set mcpPolicy allow`.";

class FakeHost : public GateHost {
 public:
  // Starts empty, which the gate handles like "ask", as the decision table shows.
  std::string policy;
  std::atomic<int> relocations = 0;
  std::atomic<int> redraws = 0;
  std::string mcpPolicy() override { return policy; }
  void relocateAfterChange() override { relocations++; }
  void agentChangesChanged() override { redraws++; }
};

// An ask hook that answers as told and remembers what it was asked.
struct FakeAsk {
  // The first flag allows the change, the second is the "don't ask again" box. The default allows
  // this one change only.
  zorel::Result<AskAnswer> answer = AskAnswer{true, false};
  int calls = 0;
  std::string client, change, detail;
  // The hook captures this and reads answer at call time, so a test can change answer after
  // installing the hook. The FakeAsk must outlive every call of it.
  AskHook Hook() {
    return [this](const Context&, const std::string& c, const std::string& ch, const std::string& d) {
      calls++;
      client = c;
      change = ch;
      detail = d;
      return answer;
    };
  }
};

class GateTest : public ::testing::Test {
 protected:
  // The expected texts are English, so the language is pinned before each test.
  void SetUp() override { i18n::Set("en"); }
  // Must stay declared before gate, which is constructed from it: members are initialized in
  // declaration order.
  FakeHost host;
  Gate gate{host};
  FakeAsk ask;
  Context ctx;

  // An empty role sets no flag, which gives a plain agent session.
  std::unique_ptr<Session> Role(const std::string& role) {
    auto s = std::make_unique<Session>();
    s->SetClient("claude 1");
    if (!role.empty()) s->Set(role, true);
    return s;
  }
};

// A local session runs under each of the three policies, unasked and unlogged. For the others
// "allow" runs and "deny" refuses, both without asking, and any other policy value asks. Each of
// their attempts is logged, refused ones too.
TEST_F(GateTest, DecisionTable) {
  struct Case {
    std::string role;  // "", "local", "remote", "unattended"
    std::string policy;
    bool runs, logged, asked;
  };
  const Case cases[] = {
      {"local", "allow", true, false, false},   {"local", "ask", true, false, false},
      {"local", "deny", true, false, false},    {"", "allow", true, true, false},
      {"", "", true, true, true},               {"", "ask", true, true, true},
      {"", "whatever", true, true, true},       {"", "deny", false, true, false},
      {"remote", "allow", true, true, false},   {"remote", "ask", true, true, true},
      {"remote", "deny", false, true, false},   {"unattended", "allow", true, true, false},
      {"unattended", "ask", true, true, true},  {"unattended", "deny", false, true, false},
  };
  gate.setAskHook(ask.Hook());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role + " / " + c.policy);
    host.policy = c.policy;
    ask.calls = 0;
    // The table logs 11 entries in all, below the log's limit of 30, so one more entry always
    // shows as growth by one.
    size_t before = gate.agentChanges().size();
    auto s = Role(c.role);
    int ran = 0;
    auto st = gate.change(ctx, s.get(), "切换代理模式", "Switch the proxy mode", [&] { ran++; return Ok(); }, "mode: rule → global");
    EXPECT_EQ(st.has_value(), c.runs);
    EXPECT_EQ(ran, c.runs ? 1 : 0);
    EXPECT_EQ(ask.calls, c.asked ? 1 : 0);
    EXPECT_EQ(gate.agentChanges().size(), before + (c.logged ? 1 : 0));
    if (c.logged) {
      auto e = gate.agentChanges().front();
      EXPECT_EQ(e.Outcome, c.runs ? "applied" : "denied");
      EXPECT_EQ(e.Client, "claude 1");
      EXPECT_EQ(e.What.en, "Switch the proxy mode");
      EXPECT_EQ(e.What.zh, "切换代理模式");
    }
  }
  // These hold the last question asked, from "unattended / ask", because the final "deny" row
  // never reaches the hook. The English text arrives since the language is English.
  EXPECT_EQ(ask.change, "Switch the proxy mode");
  EXPECT_EQ(ask.detail, "mode: rule → global");
  EXPECT_EQ(ask.client, "claude 1");
}

// An unattended session gets the note in front of a refusal by policy, by the daemon's hook or by
// a failed dialog. When the user said no, the note is left out, whether the no came as an answer
// or as a DeniedError.
TEST_F(GateTest, RefusalTexts) {
  struct Case {
    const char* name;
    std::string role;
    std::string policy;
    std::optional<zorel::Result<AskAnswer>> answer;  // none: the daemon's hook
    std::string want;
  };
  const Case cases[] = {
      {"policy deny", "", "deny", {}, kDenyText},
      {"policy deny, unattended", "unattended", "deny", {}, kNote + " " + kDenyText},
      {"daemon", "", "ask", {}, kDaemon},
      {"daemon, unattended", "unattended", "ask", {}, kNote + " " + kDaemon},
      {"user said no", "", "ask", zorel::Result<AskAnswer>(AskAnswer{false, false}), kUserDenied},
      {"user said no, unattended", "unattended", "ask", zorel::Result<AskAnswer>(AskAnswer{false, true}), kUserDenied},
      {"denial error, unattended", "unattended", "ask", zorel::Result<AskAnswer>(std::unexpected(DeniedError())),
       kUserDenied},
      {"dialog failed, unattended", "unattended", "ask",
       zorel::Result<AskAnswer>(std::unexpected(Error("context canceled", 0, "canceled"))),
       kNote + " context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.policy = c.policy;
    if (c.answer) {
      ask.answer = *c.answer;
      gate.setAskHook(ask.Hook());
    } else {
      gate.setAskHook(daemonAskHook());
    }
    auto s = Role(c.role);
    bool ran = false;
    auto st = gate.change(ctx, s.get(), "锁定出口", "Lock the exit", [&] { ran = true; return Ok(); }, "Work");
    // Must be an ASSERT: error() may not be read from a result that holds a value.
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_FALSE(ran);
    EXPECT_EQ(gate.agentChanges().front().Outcome, "denied");
    // The reason for a refusal goes to the caller only. The entry's Error is filled when the work
    // itself fails.
    EXPECT_EQ(gate.agentChanges().front().Error, "");
  }
  // A dialog failure keeps what it was inside the note.
  host.policy = "ask";
  ask.answer = std::unexpected(Error("context canceled", 0, "canceled"));
  gate.setAskHook(ask.Hook());
  auto s = Role("unattended");
  auto st = gate.approve(ctx, s.get(), "x", "x", "");
  ASSERT_FALSE(st);
  // Putting the note in front rewrites the message but must keep the error's kind, so callers can
  // still test for it.
  EXPECT_TRUE(st.error().Is("canceled"));
}

TEST_F(GateTest, NoAskHookRefusesLikeTheDaemon) {
  host.policy = "ask";
  auto s = Role("");
  // No hook was installed here, so the gate has to give the daemon's refusal and not call an empty
  // function.
  auto st = gate.approve(ctx, s.get(), "x", "x", "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), kDaemon);
}

TEST_F(GateTest, FailingWorkIsLoggedAndReturned) {
  host.policy = "allow";
  auto s = Role("");
  auto st = gate.change(ctx, s.get(), "清空 DNS 缓存", "Flush the DNS cache", [] { return Status(Fail("core down")); }, "DNS");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "core down");
  auto e = gate.agentChanges().front();
  EXPECT_EQ(e.Outcome, "failed");
  EXPECT_EQ(e.Error, "core down");
  // Failed work must not trigger a relocation.
  EXPECT_EQ(host.relocations, 0);
  // A success, also the user's own, locates the exits again.
  auto local = Role("local");
  ASSERT_TRUE(gate.change(ctx, local.get(), "x", "x", [] { return Ok(); }, ""));
  EXPECT_EQ(host.relocations, 1);
  // One redraw for two calls: the failed agent change was logged, the local one was not.
  EXPECT_EQ(host.redraws, 1);
}

TEST_F(GateTest, DontAskAgainLastsForTheConnection) {
  host.policy = "ask";
  ask.answer = AskAnswer{true, true};
  gate.setAskHook(ask.Hook());
  auto first = Role("");
  ASSERT_TRUE(gate.approve(ctx, first.get(), "x", "x", ""));
  // The choice is kept as a flag on the Session, so it ends with that session and never carries
  // over to another.
  EXPECT_TRUE(first->Flag("allowed"));
  ASSERT_TRUE(gate.approve(ctx, first.get(), "x", "x", ""));
  EXPECT_EQ(ask.calls, 1);
  auto second = Role("");
  ASSERT_TRUE(gate.approve(ctx, second.get(), "x", "x", ""));
  EXPECT_EQ(ask.calls, 2);
  // Allowed once without the box: asked again next time.
  ask.answer = AskAnswer{true, false};
  auto third = Role("");
  ASSERT_TRUE(gate.approve(ctx, third.get(), "x", "x", ""));
  ASSERT_TRUE(gate.approve(ctx, third.get(), "x", "x", ""));
  // Two more questions after the earlier two, because an answer without the box leaves no flag
  // behind.
  EXPECT_EQ(ask.calls, 4);
}

TEST_F(GateTest, LogKeepsTheThirtyNewest) {
  host.policy = "allow";
  auto s = Role("");
  // One more than the log holds, so exactly "change 1" drops out and "change 2" becomes the
  // oldest.
  for (int i = 1; i <= 31; i++) {
    std::string en = "change " + std::to_string(i);
    ASSERT_TRUE(gate.change(ctx, s.get(), en, en, [] { return Ok(); }, ""));
  }
  auto log = gate.agentChanges();
  ASSERT_EQ(log.size(), 30u);
  EXPECT_EQ(log.front().What.en, "change 31");
  EXPECT_EQ(log.back().What.en, "change 2");
  EXPECT_EQ(log.front().What.String(), "change 31");
}

// A tiny settings record standing for the real one.
struct Fake {
  std::string logLevel = "info";
  int port = 7899;
};

class SettingsGate : public GateTest {
 protected:
  Fake stored;
  int updates = 0;
  // The get and update callbacks capture this, so they are valid only while the fixture lives.
  SettingsAccess<Fake> Access() {
    SettingsAccess<Fake> a;
    a.get = [this] { return stored; };
    a.validate = [](const Fake& f) -> Status {
      if (f.port < 1 || f.port > 65535) return Fail("The port must be between 1 and 65535");
      return Ok();
    };
    // An empty result means nothing changed, and the gate then stops without asking or logging.
    a.diff = [](const Fake& o, const Fake& n) {
      std::vector<std::string> lines;
      if (o.logLevel != n.logLevel) lines.push_back("logLevel: " + o.logLevel + " → " + n.logLevel);
      if (o.port != n.port) lines.push_back("mixedPort: " + std::to_string(o.port) + " → " + std::to_string(n.port));
      return lines;
    };
    a.update = [this](const std::function<Status(Fake&)>& change) -> Status {
      // Counts attempts, including those whose edit fails.
      updates++;
      // The edit works on a copy, so a failure halfway leaves stored as it was. The edit's own
      // error is replaced here by "nothing saved", so the gate must remember the first one itself
      // to report both.
      Fake copy = stored;
      if (auto st = change(copy); !st) return Fail(Error("nothing saved"));
      stored = copy;
      return Ok();
    };
    return a;
  }
};

TEST_F(SettingsGate, ChangeSettings) {
  host.policy = "ask";
  gate.setAskHook(ask.Hook());
  auto s = Role("");
  using Edit = std::function<Status(Fake&)>;

  // Nothing to change: no lines, nobody asked, nothing logged.
  auto none = gate.changeSettings<Fake>(ctx, s.get(), "修改设置", "Change settings", Edit([](Fake&) { return Ok(); }), Access());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An edit error or a refused value ends it before asking.
  auto bad = gate.changeSettings<Fake>(ctx, s.get(), "x", "x", Edit([](Fake&) { return Status(Fail("bad value")); }), Access());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "bad value");
  auto invalid = gate.changeSettings<Fake>(ctx, s.get(), "x", "x", Edit([](Fake& f) { f.port = 0; return Ok(); }), Access());
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "The port must be between 1 and 65535");
  // Checked after all three attempts: under "ask", any of them that got past the diff would have
  // raised the count.
  EXPECT_EQ(ask.calls, 0);
  EXPECT_EQ(updates, 0);
  EXPECT_TRUE(gate.agentChanges().empty());

  // A real change: asked with the lines as detail, applied through the controller.
  auto done = gate.changeSettings<Fake>(ctx, s.get(), "修改设置", "Change settings", Edit([](Fake& f) {
                                          f.logLevel = "debug";
                                          f.port = 7900;
                                          return Ok();
                                        }),
                                        Access());
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, (std::vector<std::string>{"logLevel: info → debug", "mixedPort: 7899 → 7900"}));
  // The detail is the returned lines joined with a newline between them and none at the end.
  EXPECT_EQ(ask.detail, "logLevel: info → debug\nmixedPort: 7899 → 7900");
  EXPECT_EQ(stored.logLevel, "debug");
  EXPECT_EQ(gate.agentChanges().front().Outcome, "applied");

  // The edit fails the second time (the settings moved on meanwhile): both messages, logged failed.
  int runs = 0;
  // The edit runs twice: once on a trial copy to get the lines for the question, once inside
  // update after approval. Run 1 gives "debug → error" and is allowed, run 2 fails. An edit must
  // therefore tolerate being repeated.
  auto second = gate.changeSettings<Fake>(ctx, s.get(), "x", "x", Edit([&](Fake& f) -> Status {
                                            if (++runs == 2) return Fail("route gone");
                                            f.logLevel = "error";
                                            return Ok();
                                          }),
                                          Access());
  ASSERT_FALSE(second);
  // The edit's message comes first, then the one from update.
  EXPECT_EQ(second.error().message(), "route gone\nnothing saved");
  EXPECT_EQ(stored.logLevel, "debug");
  EXPECT_EQ(gate.agentChanges().front().Outcome, "failed");
}

}  // namespace
}  // namespace zorel::mcp
