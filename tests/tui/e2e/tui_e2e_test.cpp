// `zorel tui` on a pseudo-terminal against a real `zorel daemon` on the stand-in core: every
// page, a node picked, a setting changed, resizing, and the terminal as it was afterwards.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "pty.h"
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

void WriteSettings(const std::string& data) {
  zorel::testing::WriteFile(data + "/settings.json",
                            DumpJson(Json{{"mixedPort", zorel::testing::FreePort()},
                                          {"paused", true},
                                          {"systemProxy", false},
                                          {"tun", false},
                                          {"language", "en"},
                                          {"logLevel", "info"}}));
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
    WriteSettings(tmp.path());
    d = std::make_unique<Daemon>(tmp.path(), std::vector<std::string>{}, tmp.path() + "/daemon.err");
    ASSERT_TRUE(d->Answers()) << d->Tail();
  }
  std::unique_ptr<PtyRun> Tui(int cols, int rows, std::vector<std::string> extra = {"NO_COLOR=1"}) {
    extra.push_back("TERM=xterm-256color");
    return std::make_unique<PtyRun>(std::vector<std::string>{Zorel(), "tui"}, EnvFor(d->Env(), extra), cols, rows);
  }

  zorel::testing::TempDir tmp;
  std::unique_ptr<Daemon> d;
};

TEST_F(TuiE2E, EveryPageANodeASettingAResizeAndTheTerminalAsItWas) {
  Subscription sub;
  auto add = d->Cmd({"providers", "add", sub.URL("/sub")});
  ASSERT_EQ(add.exitCode, 0) << add.err;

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
      {"2", "[2 Connections]", {"No connections.", "Time", "Not available from this instance (list_connections)."}},
      {"3", "[3 Logs]", {"No log lines yet.", " info ", "Not available from this instance (tail_logs)."}},
      {"4", "[4 Rules]", {"No rules of your own yet. Press a to add one."}},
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
  EXPECT_TRUE(p->waitUntil([&] {
    std::string t = p->text();
    return t.find("✓ AI now uses two") != std::string::npos || t.find("✗ This command isn't available in this build of Zorel (select_node).") != std::string::npos;
  })) << p->text();
  if (p->text().find("✓ AI now uses two") != std::string::npos) {
    auto routes = d->Cmd({"routes"});
    EXPECT_NE(routes.out.find("two"), std::string::npos) << routes.out;
  }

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
    int status = p->wait();
    EXPECT_TRUE(status == 0) << "signal " << sig << ": status " << status;
    std::string diff;
    EXPECT_TRUE(p->modesAsBefore(&diff)) << "signal " << sig << ": " << diff;
    EXPECT_FALSE(p->alternate()) << "signal " << sig;
    EXPECT_TRUE(p->cursorShown()) << "signal " << sig;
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

}  // namespace
}  // namespace zorel::tui
