// Terminal input into keys, and where input may be cut without splitting a key.
#include <gtest/gtest.h>

#include "tui/tui.h"

namespace zorel::tui {
namespace {

key K(const char* name) { return {name, 0}; }
key R(char32_t r) { return {"rune", r}; }

TEST(Keys, Parse) {
  struct Case {
    std::string in;
    std::vector<key> want;
  };
  const Case cases[] = {
      {"\x1b[A\x1b[B", {K("up"), K("down")}},
      {"\x1b[1;5A", {}},                       // a modified arrow is no key of ours
      {"\x1b[", {K("esc"), R('[')}},           // too short to be a sequence
      {"x\x1b[1", {R('x')}},                   // cut inside a sequence: the rest is dropped
      {"\x1b", {K("esc")}},
      {"\x1bOH", {K("home")}},
      {"\x1b[7~\x1b[8~", {K("home"), K("end")}},
      {"\x1b[5~\x1b[6~\x1b[Z\x1b[1~\x1b[4~\x1b[F\x1b[H\x1b[C\x1b[D",
       {K("pgup"), K("pgdn"), K("backtab"), K("home"), K("end"), K("end"), K("home"), K("right"), K("left")}},
      {"\n\r", {K("enter"), K("enter")}},
      {"\x08\x7f", {K("backspace"), K("backspace")}},
      {"\x01\x1a", {}},                        // other control bytes are skipped
      {"\x03\t", {K("ctrl-c"), K("tab")}},
      {"中", {R(U'中')}},
      {"\xff", {R(0xFFFD)}},
      {"\xe4\xb8", {R(0xFFFD), R(0xFFFD)}},   // a character cut by the chunk's end
      {"\x1bq", {K("esc"), R('q')}},           // Alt+q reads as Escape, then q
      {"aZ ", {R('a'), R('Z'), R(' ')}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseKeys(c.in), c.want) << ::testing::PrintToString(c.in);
}

TEST(Keys, WholeKeysHoldsBackWhatTheNextReadMayComplete) {
  struct Case {
    std::string in;
    size_t want;
  };
  const Case cases[] = {
      {"abc", 3},
      {"\x1b", 0},             // a lone ESC waits: it may be the start of a sequence
      {"a\x1b[", 1},
      {"a\x1b[1;5", 1},
      {"\x1bO", 0},
      {"\x1b[A", 3},
      {"\x1b[Ax", 4},
      {"\x1bq", 2},            // ESC and another byte: complete
      {"x\xe4\xb8", 1},        // a character cut short
      {"x\xe4\xb8\xad", 4},
      {"x\xe4" "a", 3},        // not a character at all: nothing to wait for
      {"\x1b[" + std::string(40, '1'), 42},  // far too long to be a key: not held back
  };
  for (const auto& c : cases) EXPECT_EQ(wholeKeys(c.in), c.want) << ::testing::PrintToString(c.in);
}

TEST(Keys, SplitSequencesComeTogether) {
  // What the run does with reads that cut a sequence: hold back, then join with the next read.
  std::string carry;
  std::vector<key> got;
  for (std::string chunk : {std::string("j\x1b"), std::string("["), std::string("Bk")}) {
    std::string all = carry + chunk;
    size_t whole = wholeKeys(all);
    for (auto& k : parseKeys(std::string_view(all).substr(0, whole))) got.push_back(k);
    carry = all.substr(whole);
  }
  EXPECT_EQ(got, (std::vector<key>{R('j'), K("down"), R('k')}));
  EXPECT_TRUE(carry.empty());
}

}  // namespace
}  // namespace zorel::tui
