// Password entry and raw mode on a pseudo-terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "cli/commands.h"
#include "cli/render.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void Type(std::string_view s) { ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
};

TEST(Terminal, ReadPassword) {
  testing::English en;
  struct Case {
    std::string typed;
    std::optional<std::string> want;  // nullopt: the error below
    std::string err;
  };
  const Case cases[] = {
      {"s3cret\r", "s3cret", ""},
      {"a\xc3\xa9\x7f\x7f" "b\n", "b", ""},      // backspace takes a whole character
      {"\x7fx\x01y\r", "xy", ""},                  // backspace on nothing; other control bytes ignored
      {" pw \r", " pw ", ""},                      // nothing is trimmed
      {"abc\x03", std::nullopt, "Cancelled"},
      {"\x04", std::nullopt, "Cancelled"},
  };
  for (const auto& c : cases) {
    Pty p;
    ASSERT_GE(p.slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(p.slave, &before), 0);
    // Type only once the prompt shows, that is once the terminal is in raw mode.
    Result<std::string> r = std::unexpected(Error("not run"));
    std::thread reader([&] { r = readPassword(p.slave, p.slave, "Password: "); });
    std::string shown;
    char buf[256];
    while (shown.find("Password: ") == std::string::npos) {
      ssize_t n = ::read(p.master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
    p.Type(c.typed);
    reader.join();
    if (c.want) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, *c.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.err);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(p.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);  // echo and line editing are back
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
  EXPECT_FALSE(readPassword(-1, 2, "x"));  // not a terminal: termRaw fails, nothing printed
}

TEST(Terminal, SizeAndRawMode) {
  Pty p;
  ASSERT_GE(p.slave, 0);
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  ASSERT_EQ(::ioctl(p.slave, TIOCSWINSZ, &ws), 0);
  EXPECT_TRUE(termSized(p.slave));
  EXPECT_EQ(termSize(p.slave), std::make_pair(120, 40));
  EXPECT_TRUE(atTerminal(p.slave));
  auto restore = termRaw(p.slave);
  ASSERT_TRUE(restore);
  termios t{};
  ::tcgetattr(p.slave, &t);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_NE(t.c_oflag & OPOST, 0u);
  (*restore)();
  ::tcgetattr(p.slave, &t);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace zorel::cli
