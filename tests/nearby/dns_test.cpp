#include "nearby/dnssd/dns.h"

#include <gtest/gtest.h>

#include "nearby/dnssd/mdns.h"

namespace zorel::nearby::dnssd {
namespace {

std::string Header(uint16_t qd, uint16_t an, uint16_t ns = 0, uint16_t ar = 0) {
  std::string h(12, '\0');
  h[4] = char(qd >> 8), h[5] = char(qd);
  h[6] = char(an >> 8), h[7] = char(an);
  h[8] = char(ns >> 8), h[9] = char(ns);
  h[10] = char(ar >> 8), h[11] = char(ar);
  return h;
}

TEST(Dns, RoundTrip) {
  Message m;
  m.flags = 0x8400;
  m.questions.push_back({.name = "_zorel._tcp.local.", .type = kPTR, .cls = kClassIN | kUnicastBit});
  m.answers.push_back({.name = "_zorel._tcp.local.", .type = kPTR, .target = "abc._zorel._tcp.local."});
  m.additional.push_back({.name = "abc._zorel._tcp.local.", .type = kSRV, .target = "zorel-abc.local.", .port = 7901});
  m.additional.push_back({.name = "abc._zorel._tcp.local.", .type = kTXT, .txt = {"id=abc", "name=a b=c"}});
  m.additional.push_back({.name = "zorel-abc.local.", .type = kA, .a = 0xc0a80102});
  auto packed = Pack(m);
  ASSERT_TRUE(packed);
  auto back = Parse(*packed);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->questions.size(), 1u);
  EXPECT_EQ(back->questions[0].cls, kClassIN | kUnicastBit);
  EXPECT_EQ(back->answers[0].target, "abc._zorel._tcp.local.");
  EXPECT_EQ(back->additional[0].port, 7901);
  EXPECT_EQ(back->additional[1].txt, (std::vector<std::string>{"id=abc", "name=a b=c"}));
  EXPECT_EQ(back->additional[2].a, 0xc0a80102u);
  Message bad;
  bad.questions.push_back({.name = std::string(64, 'x') + ".local.", .type = kA});
  EXPECT_FALSE(Pack(bad));
}

// Packets a hostile sender may make: none of them parses, none of them hangs or crashes.
TEST(Dns, MalformedPackets) {
  std::vector<std::pair<std::string, std::string>> cases;
  // A name that points at itself, and two names that point at each other.
  cases.push_back({"self loop", Header(1, 0) + std::string("\xc0\x0c", 2) + std::string("\x00\x01\x00\x01", 4)});
  cases.push_back({"pointer ahead", Header(1, 0) + std::string("\xc0\x20", 2) + std::string("\x00\x01\x00\x01", 4) +
                                        std::string(20, '\0')});
  {
    // label "a" then a pointer back to offset 12 (the same name): a loop through a label.
    std::string p = Header(1, 0) + std::string("\x01" "a" "\xc0\x0c", 4) + std::string("\x00\x01\x00\x01", 4);
    cases.push_back({"loop through a label", p});
  }
  {
    std::string p = Header(1, 0);
    for (int i = 0; i < 5; i++) p += std::string("\x3f") + std::string(63, 'a');
    p += std::string("\x00\x00\x01\x00\x01", 5);
    cases.push_back({"name over 255 bytes", p});
  }
  cases.push_back({"label type bits", Header(1, 0) + std::string("\x81" "a\x00\x00\x01\x00\x01", 7)});
  cases.push_back({"too many records", Header(0, 65000)});
  cases.push_back({"too many questions", Header(1000, 0)});
  cases.push_back({"truncated question", Header(1, 0) + std::string("\x05" "ab", 3)});
  cases.push_back({"short header", std::string(5, '\0')});
  cases.push_back({"rdata past the end", Header(0, 1) + std::string("\x00\x00\x01\x00\x01\x00\x00\x00\x10\x00\xff", 11)});
  cases.push_back({"A of 3 bytes", Header(0, 1) + std::string("\x00\x00\x01\x00\x01\x00\x00\x00\x10\x00\x03" "abc", 14)});
  cases.push_back({"TXT string past its rdata",
                   Header(0, 1) + std::string("\x00\x00\x10\x00\x01\x00\x00\x00\x10\x00\x02\x05" "a", 13)});
  cases.push_back({"oversized packet", Header(1, 0) + std::string(kMaxPacket, '\0')});
  for (const auto& [why, p] : cases) EXPECT_FALSE(Parse(p)) << why;

  // A chain of backward pointers longer than allowed: forty pointers in the data of a record
  // of an unknown type, each pointing at the one before, and a PTR whose target is the last.
  std::string p = Header(0, 2);
  p += std::string("\x01" "a\x00\x00\x63\x00\x01\x00\x00\x00\x10\x00\x50", 13);  // rdata at 25
  for (int i = 0; i < 40; i++) {
    size_t to = i == 0 ? 12 : 25 + 2 * (i - 1);
    p += static_cast<char>(0xc0 | (to >> 8));
    p += static_cast<char>(to & 0xff);
  }
  p += std::string("\x00\x00\x0c\x00\x01\x00\x00\x00\x10\x00\x02", 11);
  size_t last = 25 + 2 * 39;
  p += static_cast<char>(0xc0 | (last >> 8));
  p += static_cast<char>(last & 0xff);
  EXPECT_FALSE(Parse(p));
  // The same with a short chain parses.
  std::string ok = Header(0, 2);
  ok += std::string("\x01" "a\x00\x00\x63\x00\x01\x00\x00\x00\x10\x00\x02\xc0\x0c", 15);
  ok += std::string("\x00\x00\x0c\x00\x01\x00\x00\x00\x10\x00\x02\xc0\x19", 13);
  auto parsed = Parse(ok);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->answers[1].target, "a.");

  // Random bytes never crash the parser.
  uint32_t seed = 7;
  for (int n = 0; n < 3000; n++) {
    std::string junk = Header(2, 3, 1, 2);
    for (int i = 0; i < 80; i++) {
      seed = seed * 1103515245 + 12345;
      junk += static_cast<char>(seed >> 16);
    }
    (void)Parse(junk);
  }
}

Device Peer(const std::string& id) { return {.ID = id, .Name = "Box " + id, .Kind = "linux", .Version = "1.0"}; }

TEST(Dns, AnswersAndBrowsing) {
  std::string id = "0123456789abcdef";
  Message q;
  q.questions.push_back({.name = "_ZOREL._tcp.local.", .type = kPTR});
  auto a = Answer(q, id, Peer(id), 7901, {0xc0a80105});
  ASSERT_TRUE(a);
  Message other;
  other.questions.push_back({.name = "_http._tcp.local.", .type = kPTR});
  EXPECT_FALSE(Answer(other, id, Peer(id), 7901, {0xc0a80105}));

  Browser b("ffffffffffffffff");
  std::vector<Record> all = a->answers;
  all.insert(all.end(), a->additional.begin(), a->additional.end());
  b.take(all);
  auto found = b.found();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ID, id);
  EXPECT_EQ(found[0].Name, "Box " + id);
  EXPECT_EQ(found[0].Addr, "192.168.1.5:7901");

  // Itself, a public address, a missing name: not listed. A second instance of the same id
  // replaces the first in place.
  Browser self(id);
  self.take(all);
  EXPECT_TRUE(self.found().empty());
  auto pub = Answer(q, "1111111111111111", Peer("1111111111111111"), 1, {0x08080808});
  Device noName = Peer("2222222222222222");
  noName.Name = "";
  auto nameless = Answer(q, "2222222222222222", noName, 1, {0xc0a80106});
  Browser mixed("ffffffffffffffff");
  for (auto* m : {&*pub, &*nameless}) {
    std::vector<Record> r = m->answers;
    r.insert(r.end(), m->additional.begin(), m->additional.end());
    mixed.take(r);
  }
  EXPECT_TRUE(mixed.found().empty());
  // A host heard without its address is asked for it.
  Browser partial("ffffffffffffffff");
  std::vector<Record> noA;
  for (auto& r : all)
    if (r.type != kA) noA.push_back(r);
  partial.take(noA);
  auto ask = partial.missing();
  ASSERT_EQ(ask.size(), 1u);
  EXPECT_EQ(ask[0].type, kA);
  EXPECT_EQ(ask[0].name, "zorel-" + id + ".local.");
}

TEST(Dns, DeviceFromTxt) {
  auto d = FromTXT({"id=0123456789abcdef", "name=Studio = Mac", "kind=mac", "ver=1.2.3", "name=Studio=2"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Name, "Studio=2");
  EXPECT_EQ(d->Kind, "mac");
  EXPECT_FALSE(FromTXT({"id=0123456789abcdef", "name=bad\x1b[31m"}));
  EXPECT_FALSE(FromTXT({"id=0123456789abcdef", "name=x", "ver=1\n2"}));
  // Other editions' ids, kinds and versions are taken as they come.
  auto odd = FromTXT({"id=Other-Edition-7", "name=x", "kind=toaster", "ver=1;rm -rf"});
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->ID, "Other-Edition-7");
  EXPECT_EQ(odd->Kind, "toaster");
  EXPECT_EQ(odd->Version, "1;rm -rf");
  auto unnamed = FromTXT({"id=0123456789abcdef", "name"});
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->Name, "");
}

}  // namespace
}  // namespace zorel::nearby::dnssd
