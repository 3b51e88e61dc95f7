/*
 * Checks how DHCP messages are read and written, purely on bytes in memory. Frame lays out a valid
 * header by hand and appends raw option bytes, so Parse can be given lists that Marshal would not
 * produce. Refusals are compared by their exact error text. The Marshal test walks the written
 * bytes itself before parsing them back, so a mistake shared by both directions would still show.
 */
#include <gtest/gtest.h>

#include "dhcp/message.h"

namespace zorel::dhcp {
namespace {

Bytes Frame(std::initializer_list<uint8_t> opts, uint8_t htype = 1, uint8_t hlen = 6) {
  Bytes b(kHeaderSize, 0);
  b[0] = 1;
  b[1] = htype;
  b[2] = hlen;
  b[4] = 0xde, b[5] = 0xad, b[6] = 0xbe, b[7] = 0xef;
  for (int i = 0; i < 6; i++) b[28 + i] = uint8_t(0x10 + i);
  b[236] = 99, b[237] = 130, b[238] = 83, b[239] = 99;
  b.insert(b.end(), opts);
  return b;
}

Result<Message> P(const Bytes& b) { return Parse(b); }

TEST(Parse, FrameAndOptions) {
  // Option 53 has length 1 and value 3. The 0 after it is padding without a length byte and 255
  // ends the list, so one option remains.
  auto m = P(Frame({53, 1, 3, 0, 255}));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Type(), 3);
  EXPECT_EQ(m->Opts.size(), 1u);
  EXPECT_EQ(m->XID, 0xdeadbeefu);
  EXPECT_EQ(MACText(m->CHAddr), "10:11:12:13:14:15");
  EXPECT_EQ(m->CIAddr, 0u);

  auto joined = P(Frame({12, 2, 'a', 'b', 12, 2, 'c', 'd'}));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->Hostname(), "abcd") << "a split option reads as one, without an end option";
}

// Hostile packets: every one is refused as a whole, none is read past its end.
TEST(Parse, MalformedTable) {
  struct Case {
    const char* name;
    Bytes data;
    const char* err;
  };
  // An empty option list gives exactly kHeaderSize bytes, so dropping one tests the boundary.
  Bytes shortOne = Frame({});
  shortOne.pop_back();
  Bytes noCookie = Frame({53, 1, 1});
  noCookie[236] = 0;
  std::vector<Case> cases = {
      {"239 bytes", shortOne, "dhcp: not a DHCP packet"},
      {"empty", {}, "dhcp: not a DHCP packet"},
      {"no cookie", noCookie, "dhcp: not a DHCP packet"},
      {"IEEE 802", Frame({53, 1, 1}, 6), "dhcp: not an Ethernet client"},
      {"hlen 16", Frame({53, 1, 1}, 1, 16), "dhcp: not an Ethernet client"},
      {"code without length", Frame({53}), "dhcp: an option runs past the packet"},
      {"length past the end", Frame({53, 5, 1}), "dhcp: an option runs past the packet"},
      {"overlong after good", Frame({53, 1, 1, 12, 255, 'x'}), "dhcp: an option runs past the packet"},
      {"pad then truncated", Frame({0, 0, 0, 50, 4, 1, 2}), "dhcp: an option runs past the packet"},
  };
  for (const auto& c : cases) {
    auto m = P(c.data);
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error().message(), c.err) << c.name;
  }
}

TEST(Hostname, MadeSafe) {
  // Sets the option directly, so names can be longer than the 255 bytes one option can carry.
  auto with = [](std::string name) {
    Message m;
    m.Opts[kOptHostName] = Bytes(name.begin(), name.end());
    return m.Hostname();
  };
  EXPECT_EQ(with(std::string(100, 'a')), std::string(63, 'a'));
  EXPECT_EQ(with("tv\n\tbox"), "tvbox");
  EXPECT_EQ(with("  phone  "), "phone");
  EXPECT_EQ(with("a\x1b[31mb"), "a[31mb");
  EXPECT_EQ(with("x\xff\xfey"), "xy");
  EXPECT_EQ(with("ab\u202e\u200bc"), "abc");
  EXPECT_EQ(with("客厅电视"), "客厅电视");
  // 62 letters and a three-byte character make 65 bytes. Cutting at 63 would keep one byte of that
  // character, so all of it goes.
  EXPECT_EQ(with(std::string(62, 'a') + "电"), std::string(62, 'a')) << "never cut inside a character";
  EXPECT_EQ(Message{}.Hostname(), "");
  // By general category: letters, marks, numbers, punctuation, symbols and the space stay;
  // format characters, private use and unassigned code points go.
  struct Case {
    const char* what;
    std::string in, want;
  } cases[] = {
      {"mark", "e\u0301", "e\u0301"},
      {"symbol", "tv\u2605", "tv\u2605"},
      {"punctuation", "a\u00bfb", "a\u00bfb"},
      {"number", "\u0661\u0662", "\u0661\u0662"},
      {"unassigned", "a\u0378b", "ab"},
      {"Arabic number sign (format)", "a\u0600\u06ddb", "ab"},
      {"Syriac abbreviation mark (format)", "a\u070fb", "ab"},
      {"Kaithi number sign (format)", "a\U000110BDb", "ab"},
      {"musical format", "a\U0001D173b", "ab"},
      {"private use", "a\ue000b", "ab"},
      {"no-break space", "a\u00a0b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(with(c.in), c.want) << c.what;
}

TEST(Marshal, OrderPaddingAndAddresses) {
  Message m;
  m.Op = 2;
  m.XID = 7;
  m.CHAddr = Bytes(20, 0xaa);
  // Each value is its own code, so a mixed-up option would show after the round trip.
  for (uint8_t c : {53, 54, 1, 3, 6, 51, 58, 59}) m.Opts[c] = {c};
  m.Opts[12] = Bytes(300, 'x');
  Bytes b = m.Marshal();
  // 240 header bytes, eight options of 3 bytes and the end byte make 265; padding fills the rest.
  ASSERT_EQ(b.size(), 300u);
  std::vector<uint8_t> order;
  // Steps over code, length and value: 2 plus the length byte.
  for (size_t i = kHeaderSize; b[i] != 255; i += 2 + b[i + 1]) order.push_back(b[i]);
  EXPECT_EQ(order, (std::vector<uint8_t>{53, 1, 3, 6, 51, 54, 58, 59})) << "a value over 255 bytes is left out";
  EXPECT_EQ(b[28 + 15], 0xaa);
  EXPECT_EQ(b[28 + 16], 0) << "only 16 bytes of the hardware address";
  // The four address fields, unset here, must be zero.
  for (int i = 12; i < 28; i++) EXPECT_EQ(b[i], 0);
  auto back = Parse(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Op, 2);
  EXPECT_EQ(back->CIAddr, 0u);
  EXPECT_EQ(back->Opts.at(54), Bytes{54});
}

}  // namespace
}  // namespace zorel::dhcp
