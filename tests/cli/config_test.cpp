// config export|import: paths, passwords and the instance's answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/cli.h"
#include "fake_instance.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::Object;
using testing::RunLine;

// Runs `config export` and `config import` in process through RunLine against a FakeInstance, and
// compares the exit code, both output streams and the calls that reached the instance. Tables of
// cases hold the arguments, environment and typed passwords, and each case gets a fake of its own,
// so its recorded calls start out empty. The password prompt is replaced through the Env tweak and
// counts how often it is asked. Cwd gives the folder a relative path should resolve against, or an
// empty string when getcwd fails.
std::string Cwd() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

TEST(Config, Export) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> typed;  // answers of the password prompt, in order
    int code;
    std::string sentPath, sentPassword, out, err;
  };
  const std::string unsealed = "! The file is not encrypted and holds your subscription links and nodes; add --password to encrypt it\n";
  // Two steps drop out of /a/./b/../c.zorel: the dot, and b with the .. after it, which leaves
  // /a/c.zorel. The variable alone is enough to encrypt, while --password or -p asks twice and
  // needs two equal, non-empty answers.
  const Case cases[] = {
      {{"out.zorel"}, {}, {}, 0, Cwd() + "/out.zorel", "", "✓ Exported to " + Cwd() + "/out.zorel\n", unsealed},
      {{"/a/./b/../c.zorel"}, {{"ZOREL_BACKUP_PASSWORD", "s3cret"}}, {}, 0, "/a/c.zorel", "s3cret", "✓ Exported to /a/c.zorel\n", ""},
      {{"/x.zorel", "--password"}, {}, {"pw", "pw"}, 0, "/x.zorel", "pw", "✓ Exported to /x.zorel\n", ""},
      {{"/x.zorel", "-p"}, {}, {"pw", "other"}, 1, "", "", "", "zorel: The two passwords differ, or are empty\n"},
      {{"/x.zorel", "-p"}, {}, {"", ""}, 1, "", "", "", "zorel: The two passwords differ, or are empty\n"},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    fake.On("config_export", [](const Json& a) { return Object({{"path", a["path"]}, {"encrypted", a["password"] != ""}, {"providers", 1}}); });
    std::vector<std::string> args = {"config", "export"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    size_t asked = 0;
    auto typed = c.typed;
    auto r = RunLine(args, {.socket = fake.path(), .env = c.env, .tweak = [&](Env& e) {
                              // at() throws if the command asks more often than the case has
                              // answers; the count compared below catches the opposite, a prompt
                              // that never came.
                              e.Password = [&](std::string_view) -> Result<std::string> { return typed.at(asked++); };
                            }});
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(asked, c.typed.size());
    auto calls = fake.Calls();
    // A refused password must end the command before it calls the instance, so there is no request
    // to compare.
    if (c.code != 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, (Json{{"path", c.sentPath}, {"password", c.sentPassword}}));
  }
}

TEST(Config, ExportWithoutATerminalNamesTheVariable) {
  English en;
  // Standard input from a pipe for the length of the command.
  int saved = ::dup(0), p[2];
  // A failing pipe() leaves the test here, before descriptor 0 has been replaced.
  ASSERT_EQ(::pipe(p), 0);
  ::dup2(p[0], 0);
  FakeInstance fake;
  auto r = RunLine({"config", "export", "/x.zorel", "--password"}, {.socket = fake.path()});
  ::dup2(saved, 0);
  // Descriptor 0 is a duplicate of its own by now, so closing the saved copy and both pipe ends
  // leaves it open for the tests that follow.
  for (int fd : {saved, p[0], p[1]}) ::close(fd);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zorel: This is not a terminal, so no password can be typed; set ZOREL_BACKUP_PASSWORD\n");
  EXPECT_TRUE(fake.Calls().empty());
}

TEST(Config, Import) {
  English en;
  const std::string nameIt = "zorel: Name the file to import, or use --undo to undo the last import\n";
  // The file and --undo exclude each other, and one of them is required. The first element spells
  // out its type because the loop deduces the element type from it; a bare brace list gives
  // nothing to deduce from.
  for (std::vector<std::string> args : {std::vector<std::string>{"config", "import"}, {"config", "import", "/f", "--undo"}}) {
    auto r = RunLine(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, nameIt);
  }

  // A sealed file: without the variable one prompt, then the answer decides.
  auto sealed = [](const Json& a) {
    // Undo is looked at first because it succeeds whatever the password is.
    if (a["undo"] == true) return Object({{"imported", true}, {"undone", true}, {"providers", 2}});
    if (a["password"] == "right") return Object({{"imported", true}, {"undone", false}, {"providers", 2}});
    std::string msg = a["password"] == "" ? "This file has a password; enter it" : "Wrong password, or the file is damaged";
    return Object({{"imported", false}, {"needPassword", true}, {"message", msg}});
  };
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string typed;  // empty: never asked
    int code;
    size_t calls;
    std::string out, err;
  };
  const std::string imported = "✓ Imported; this machine's ports, LAN and takeover settings are as they were. To undo: zorel config import --undo\n";
  // Without the variable the first call carries an empty password and is told one is needed, then
  // the typed one goes in a second call: one prompt, two calls. With the variable the first call
  // has the password already, and a wrong one ends the command without a prompt.
  const Case cases[] = {
      {{"/f.zorel"}, {}, "right", 0, 2, imported, ""},
      {{"/f.zorel"}, {}, "wrong", 1, 2, "", "zorel: Wrong password, or the file is damaged\n"},
      {{"/f.zorel"}, {{"ZOREL_BACKUP_PASSWORD", "wrong"}}, "", 1, 1, "", "zorel: Wrong password, or the file is damaged\n"},
      {{"/f.zorel"}, {{"ZOREL_BACKUP_PASSWORD", "right"}}, "", 0, 1, imported, ""},
      {{"--undo"}, {}, "", 0, 1, "✓ Undid the last import\n", ""},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    fake.On("config_import", sealed);
    std::vector<std::string> args = {"config", "import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int asked = 0;
    auto r = RunLine(args, {.socket = fake.path(), .env = c.env, .tweak = [&](Env& e) {
                              e.Password = [&](std::string_view p) -> Result<std::string> {
                                asked++;
                                EXPECT_EQ(p, "This file's password: ");
                                return c.typed;
                              };
                            }});
    EXPECT_EQ(r.code, c.code) << c.typed;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Even a wrong answer is asked for just once; the command doesn't prompt again.
    EXPECT_EQ(asked, c.typed.empty() ? 0 : 1);
    EXPECT_EQ(fake.Calls().size(), c.calls);
  }
}

}  // namespace
}  // namespace zorel::cli
