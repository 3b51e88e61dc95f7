// `zorel tui` on a pseudo-terminal against a real `zorel daemon` on the stand-in core: every
// page, a node picked, a setting changed, resizing, and the terminal as it was afterwards.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "pty.h"
#include "cli/fake_instance.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

extern char** environ;

namespace zorel::tui {
namespace {

using testing::PtyRun;
using zorel::testing::Daemon;

std::string Zorel() { return zorel::testing::BuiltProgram("src/zorel"); }

// The test's environment with the daemon's on top, and the terminal's own variables.
std::vector<std::string> EnvFor(const std::vector<std::string>& base, const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  std::vector<std::string> over = base;
  over.insert(over.end(), extra.begin(), extra.end());
  auto key = [](const std::string& kv) { return kv.substr(0, kv.find('=') + 1); };
  for (char** e = environ; *e; e++) {
    std::string kv = *e;
    bool replaced = false;
    for (const auto& o : over) replaced = replaced || key(o) == key(kv);
    if (!replaced) out.push_back(kv);
  }
  for (const auto& o : over) {
    std::erase_if(out, [&](const std::string& v) { return key(v) == key(o); });
    out.push_back(o);
  }
  return out;
}

int WriteSettings(const std::string& data) {
  int port = zorel::testing::FreePort();
  zorel::testing::WriteFile(data + "/settings.json",
                            DumpJson(Json{{"mixedPort", port},
                                          {"paused", true},
                                          {"systemProxy", false},
                                          {"tun", false},
                                          {"language", "en"},
                                          {"logLevel", "info"}}));
  return port;
}

struct Subscription : zorel::testing::LocalServer {
  Subscription()
      : LocalServer([](httplib::Server& s) {
          s.Get("/sub", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("proxies:\n  - {name: one, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                            "  - {name: two, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: y}\n",
                            "text/yaml");
          });
        }) {}
};

// The selected row of a page drawn without colour starts with ">".
std::string Selected(const PtyRun& p) {
  std::string text = p.text();
  size_t at = text.find("\n>");
  if (at == std::string::npos) return "";
  size_t end = text.find('\n', at + 1);
  return text.substr(at + 1, end - at - 1);
}

// Moves the selection down until the selected row starts with the text (at most limit rows).
bool SelectRow(PtyRun& p, const std::string& start, int limit = 120) {
  p.waitUntil([&] { return !Selected(p).empty(); }, std::chrono::milliseconds(2000));
  for (int i = 0; i < limit; i++) {
    std::string now = Selected(p);
    if (now.starts_with(start)) return true;
    p.type("j");
    // Each key is drawn at once: wait for the selection to move (or stay, on the last row).
    if (!p.waitUntil([&] { return Selected(p) != now; }, std::chrono::milliseconds(2000))) return false;
  }
  return false;
}

class TuiE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    mixedPort = WriteSettings(tmp.path());
    d = std::make_unique<Daemon>(tmp.path(), std::vector<std::string>{}, tmp.path() + "/daemon.err");
    ASSERT_TRUE(d->Answers()) << d->Tail();
  }
  std::unique_ptr<PtyRun> Tui(int cols, int rows, std::vector<std::string> extra = {"NO_COLOR=1"}) {
    extra.push_back("TERM=xterm-256color");
    // A key split across two reads must stay one key even when this process is descheduled
    // between the halves on a loaded machine.
    extra.push_back("ZOREL_TUI_ESC_MS=500");
    return std::make_unique<PtyRun>(std::vector<std::string>{Zorel(), "tui"}, EnvFor(d->Env(), extra), cols, rows);
  }

  zorel::testing::TempDir tmp;
  int mixedPort = 0;
  std::unique_ptr<Daemon> d;
};

TEST_F(TuiE2E, EveryPageANodeASettingAResizeAndTheTerminalAsItWas) {
  std::jthread open;  // joined after the server below has let its request go
  Subscription sub;
  sub.srv().Get("/slow", [&sub](const httplib::Request&, httplib::Response& res) {
    sub.WaitForStop(std::chrono::seconds(60));
    res.set_content("late", "text/plain");
  });
  auto add = d->Cmd({"providers", "add", sub.URL("/sub")});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  auto rule = d->Cmd({"rules", "add", "openai.com", "ai"});
  ASSERT_EQ(rule.exitCode, 0) << rule.err;
  // One request through the core's mixed port, so the connections and the log have a line.
  std::string hostPort = "127.0.0.1:" + std::to_string(sub.port());
  {
    httplib::Client web("127.0.0.1", sub.port());
    web.set_proxy("127.0.0.1", mixedPort);
    web.set_connection_timeout(5);
    auto res = web.Get("/sub");
    ASSERT_TRUE(res) << "no answer through the mixed port";
  }
  // And one that stays open, so the connections list has an active one to show.
  open = std::jthread([&] {
    httplib::Client web("127.0.0.1", sub.port());
    web.set_proxy("127.0.0.1", mixedPort);
    web.set_read_timeout(60);
    (void)web.Get("/slow");
  });

  auto p = Tui(110, 32);
  ASSERT_TRUE(p->started());
  ASSERT_TRUE(p->waitFor("[1 Overview]")) << p->text();
  EXPECT_TRUE(p->alternate());
  EXPECT_FALSE(p->cursorShown());
  EXPECT_TRUE(p->waitFor("Takeover")) << p->text();
  EXPECT_TRUE(p->waitFor("AI")) << p->text();
  EXPECT_TRUE(p->waitFor("Other")) << p->text();
  EXPECT_TRUE(Selected(*p).starts_with(">○  Takeover")) << p->text();

  // Every page shows its own content (or says plainly that this instance doesn't serve it).
  struct Page {
    const char* key;
    const char* tab;
    std::vector<std::string> any;  // one of these shows
  };
  const Page pages[] = {
      {"2", "[2 Connections]", {hostPort}},
      {"3", "[3 Logs]", {hostPort}},
      {"4", "[4 Rules]", {"openai.com and its subdomains"}},
      {"5", "[5 Providers]", {"127.0.0.1"}},
      {"6", "[6 Settings]", {"Theme color"}},
      {"1", "[1 Overview]", {"Switch"}},
  };
  for (const auto& pg : pages) {
    p->type(pg.key);
    EXPECT_TRUE(p->waitFor(pg.tab)) << pg.tab << "\n" << p->text();
    EXPECT_TRUE(p->waitUntil([&] {
      std::string t = p->text();
      for (const auto& a : pg.any)
        if (t.find(a) != std::string::npos) return true;
      return false;
    })) << pg.tab << "\n" << p->text();
  }
  p->type("5");
  EXPECT_TRUE(p->waitFor("subscription")) << p->text();

  // The connections filter, and Escape to clear it.
  p->type("2/nomatch\r");
  EXPECT_TRUE(p->waitFor("Filter: nomatch")) << p->text();
  EXPECT_TRUE(p->waitFor("No connections.")) << p->text();
  p->type("\x1b");
  EXPECT_TRUE(p->waitUntil([&] { return p->text().find("Filter:") == std::string::npos && p->text().find(hostPort) != std::string::npos; }))
      << p->text();

  // A rule added and removed from the Rules page.
  p->type("4a");
  ASSERT_TRUE(p->waitFor("Add a rule (target route [kind]):")) << p->text();
  p->type("example.org direct\r");
  EXPECT_TRUE(p->waitFor("✓ example.org now goes to direct")) << p->text();
  EXPECT_NE(d->Cmd({"rules"}).out.find("example.org"), std::string::npos);
  ASSERT_TRUE(SelectRow(*p, ">suffix  example.org")) << p->text();
  p->type("d");
  ASSERT_TRUE(p->waitFor("Remove the rule for example.org?  Y / n")) << p->text();
  p->type("y");
  EXPECT_TRUE(p->waitFor("✓ Removed the rule for example.org")) << p->text();
  EXPECT_EQ(d->Cmd({"rules"}).out.find("example.org"), std::string::npos);

  // An escape sequence split across two reads is still one key: Down, not Escape then "[B".
  p->type("1");
  ASSERT_TRUE(p->waitFor("[1 Overview]"));
  ASSERT_TRUE(p->waitUntil([&] { return Selected(*p).starts_with(">○  Takeover"); })) << p->text();
  p->type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  p->type("[B");
  EXPECT_TRUE(p->waitUntil([&] { return Selected(*p).starts_with(">○  System proxy"); })) << p->text();

  // The node picker of the AI route shows the provider's nodes; choosing one goes to the
  // instance, and the outcome is reported in the footer.
  ASSERT_TRUE(SelectRow(*p, ">AI")) << p->text();
  p->type("\r");
  ASSERT_TRUE(p->waitFor("Choose a node for AI")) << p->text();
  EXPECT_TRUE(p->waitFor("one")) << p->text();
  EXPECT_TRUE(p->waitFor("two")) << p->text();
  EXPECT_TRUE(p->waitFor("Use this node")) << p->text();
  p->type("G\r");
  EXPECT_TRUE(p->waitFor("✓ AI now uses two")) << p->text();
  auto routes = d->Cmd({"routes", "--json"});
  EXPECT_NE(routes.out.find("\"two\""), std::string::npos) << routes.out;

  // A setting changed from its choice panel.
  p->type("6");
  ASSERT_TRUE(p->waitFor("[6 Settings]"));
  ASSERT_TRUE(SelectRow(*p, ">Log level")) << p->text();
  p->type("\r");
  ASSERT_TRUE(p->waitFor("Log level (logLevel)")) << p->text();
  p->type("g\r");
  EXPECT_TRUE(p->waitFor("✓ logLevel → debug")) << p->text();
  EXPECT_EQ(d->Cmd({"settings", "get", "logLevel"}).out, "debug\n");

  // A text prompt: Escape on its own closes it once no more bytes come.
  p->type("1a");
  ASSERT_TRUE(p->waitFor("Add a Provider (subscription URL, node link or file):")) << p->text();
  p->type("\x1b");
  EXPECT_TRUE(p->waitUntil([&] { return p->text().find("Add a Provider (") == std::string::npos; })) << p->text();

  // Resizing redraws at the new size; a window too small says so.
  p->resize(60, 20);
  std::string rule60;
  for (int i = 0; i < 60; i++) rule60 += "─";
  EXPECT_TRUE(p->waitUntil([&] { return p->line(3) == rule60 && p->line(19).find("Quit") != std::string::npos; })) << p->text();
  p->resize(15, 6);
  EXPECT_TRUE(p->waitUntil([&] { return p->line(0) == "The window is …"; })) << p->text();
  p->resize(100, 30);
  EXPECT_TRUE(p->waitFor("[1 Overview]")) << p->text();

  // The help screen, then q: the run ends and the terminal is as it was.
  p->type("?");
  EXPECT_TRUE(p->waitFor("Keys")) << p->text();
  p->type("x");
  EXPECT_TRUE(p->waitUntil([&] { return p->text().find("Choosing a node") == std::string::npos; }));
  p->type("q");
  EXPECT_EQ(p->wait(), 0) << p->text();
  std::string diff;
  EXPECT_TRUE(p->modesAsBefore(&diff)) << diff;
  EXPECT_FALSE(p->alternate());
  EXPECT_TRUE(p->cursorShown());
}

TEST_F(TuiE2E, SignalsAndALostInstanceLeaveTheTerminalIntact) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    auto p = Tui(90, 26);
    ASSERT_TRUE(p->waitFor("[1 Overview]")) << p->text();
    ::kill(p->pid(), sig);
    // SIGTERM always ends the run normally, after the call under way if it came during one; the
    // others do so while the loop waits, and otherwise put the terminal back and end the process
    // by the signal.
    int status = p->wait();
    if (sig == SIGTERM) {
      EXPECT_EQ(status, 0) << p->text();
    } else {
      EXPECT_TRUE(status == 0 || status == 128 + sig) << "signal " << sig << ": status " << status;
    }
    std::string diff;
    EXPECT_TRUE(p->modesAsBefore(&diff)) << "signal " << sig << ": " << diff;
    EXPECT_FALSE(p->alternate()) << "signal " << sig;
    EXPECT_TRUE(p->cursorShown()) << "signal " << sig;
  }

  // A fault (a crash in the drawing, say): the terminal first, then a word about it.
  {
    auto p = Tui(90, 26);
    ASSERT_TRUE(p->waitFor("[1 Overview]")) << p->text();
    ::kill(p->pid(), SIGSEGV);
    EXPECT_EQ(p->wait(), 128 + SIGSEGV);
    std::string diff;
    EXPECT_TRUE(p->modesAsBefore(&diff)) << diff;
    EXPECT_FALSE(p->alternate());
    EXPECT_TRUE(p->cursorShown());
    EXPECT_NE(p->text().find("zorel: tui: stopped by a fault (signal 11)"), std::string::npos) << p->text();
  }

  // Colour on: the frame still fits, and Ctrl-C ends it.
  {
    auto p = Tui(90, 26, {"NO_COLOR=", "COLORTERM=truecolor"});
    ASSERT_TRUE(p->waitFor("1 Overview")) << p->text();
    EXPECT_NE(p->raw().find("\x1b[1;4"), std::string::npos);
    p->type("\x03");
    EXPECT_EQ(p->wait(), 0);
    std::string diff;
    EXPECT_TRUE(p->modesAsBefore(&diff)) << diff;
  }

  // The instance goes away: the head line says so, and quitting still puts everything back.
  auto p = Tui(90, 26);
  ASSERT_TRUE(p->waitFor("[1 Overview]")) << p->text();
  auto stop = d->Cmd({"stop"});
  ASSERT_EQ(stop.exitCode, 0) << stop.err;
  ASSERT_TRUE(d->Ended(std::chrono::seconds(30))) << d->Tail();
  EXPECT_TRUE(p->waitFor("Zorel isn't running")) << p->text();
  p->type("q");
  EXPECT_EQ(p->wait(), 0);
  std::string diff;
  EXPECT_TRUE(p->modesAsBefore(&diff)) << diff;
  EXPECT_FALSE(p->alternate());
}

// An instance that stops answering holds the loop inside a call; a SIGTERM waits for it only a
// moment, then still puts the terminal back.
TEST(TuiE2EStart, ASignalWhileAnInstanceHangsStillRestoresTheTerminal) {
  zorel::testing::TempDir tmp;
  WriteSettings(tmp.path());
  cli::testing::FakeInstance inst(tmp / "cli.sock");
  std::atomic<int> calls{0};
  inst.On("get_status", [&](const Json&) {
    cli::testing::Reply r = cli::testing::Object(Json{{"state", "ok"}, {"mode", "rule"}});
    if (++calls > 2) r.hang = true;
    return r;
  });
  PtyRun p({Zorel(), "tui"}, EnvFor(zorel::testing::ZorelEnv(tmp.path()), {"NO_COLOR=1", "TERM=xterm-256color"}), 80, 24);
  ASSERT_TRUE(p.waitFor("[1 Overview]")) << p.text();
  ASSERT_TRUE(p.waitUntil([&] { return calls.load() > 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(std::chrono::milliseconds(5000)), 128 + SIGTERM);
  std::string diff;
  EXPECT_TRUE(p.modesAsBefore(&diff)) << diff;
  EXPECT_FALSE(p.alternate());
  EXPECT_TRUE(p.cursorShown());
}

TEST(TuiE2EStart, RefusesWithoutATerminalAndLeavesItAloneWithoutAnInstance) {
  zorel::testing::TempDir tmp;
  WriteSettings(tmp.path());
  auto env = EnvFor(zorel::testing::ZorelEnv(tmp.path()), {"NO_COLOR=1", "TERM=xterm-256color"});

  // Not a terminal (standard output is a pipe here): a usage error.
  auto r = RunCommand({.argv = {Zorel(), "tui"}, .timeout = std::chrono::seconds(20), .env = zorel::testing::ZorelEnv(tmp.path())});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 2);
  EXPECT_NE(r->err.find("zorel tui needs a terminal; in scripts, use the commands with --json"), std::string::npos) << r->err;

  // On a terminal with no instance running: the error, and the screen and modes untouched.
  PtyRun p({Zorel(), "tui"}, env, 80, 24);
  EXPECT_EQ(p.wait(std::chrono::milliseconds(20000)), 1);
  EXPECT_NE(p.text().find("Zorel isn't running"), std::string::npos) << p.text();
  EXPECT_EQ(p.raw().find("\x1b[?1049h"), std::string::npos);
  std::string diff;
  EXPECT_TRUE(p.modesAsBefore(&diff)) << diff;

  // --json is refused too.
  PtyRun j({Zorel(), "tui", "--json"}, env, 80, 24);
  EXPECT_EQ(j.wait(std::chrono::milliseconds(20000)), 2);
  EXPECT_NE(j.text().find("needs a terminal"), std::string::npos) << j.text();
}

// A SIGTERM that comes while the instance takes its time over a call waits for the answer and
// ends the run normally.
TEST(TuiE2EStart, ASignalToEndDuringASlowCallEndsTheRunNormally) {
  zorel::testing::TempDir tmp;
  WriteSettings(tmp.path());
  cli::testing::FakeInstance inst(tmp / "cli.sock");
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  inst.On("get_status", [&](const Json&) {
    if (++calls > 2) {
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      inside = false;
    }
    return cli::testing::Object(Json{{"state", "ok"}, {"mode", "rule"}});
  });
  PtyRun p({Zorel(), "tui"}, EnvFor(zorel::testing::ZorelEnv(tmp.path()), {"NO_COLOR=1", "TERM=xterm-256color"}), 80, 24);
  ASSERT_TRUE(p.waitFor("[1 Overview]")) << p.text();
  ASSERT_TRUE(p.waitUntil([&] { return inside.load(); }));
  ::kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(std::chrono::milliseconds(5000)), 0) << p.text();
  std::string diff;
  EXPECT_TRUE(p.modesAsBefore(&diff)) << diff;
  EXPECT_FALSE(p.alternate());
  EXPECT_TRUE(p.cursorShown());
}

}  // namespace
}  // namespace zorel::tui
