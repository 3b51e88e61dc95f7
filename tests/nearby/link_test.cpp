/*
 * Checks how a send link becomes an address and a key, and which addresses count as local. Tables
 * of inputs run through ParseLink, Local, localHost and PeerIP, and MakeLink's output is fed back
 * into ParseLink. Failures print the input, so a bad row can be found. Nothing here opens a
 * socket.
 */
#include "nearby/link.h"

#include <gtest/gtest.h>

namespace zorel::nearby {
namespace {

TEST(NearbyLink, SendLinks) {
  // 43 characters is the length of 32 bytes in unpadded base64url; a key such as "short" makes the
  // whole link fail, not just the key.
  std::string key(43, 'A');
  struct Case {
    std::string text;
    std::string addr;  // empty: not a send link
    // Empty with an addr set: the link is accepted and carries no key.
    std::string key;
  } cases[] = {
      {"zorel://send#192.168.1.20:7901", "192.168.1.20:7901", ""},
      {"  https://zorel.app/s#192.168.1.20:7901 ", "192.168.1.20:7901", ""},
      {"zorel://send#10.0.0.5:80/" + key, "10.0.0.5:80", key},
      {"ZOREL://SEND#10.0.0.5:80/" + key, "", ""},  // the prefix as written, in small letters
      {"Zorel://send#10.0.0.5:80", "", ""},
      {"zorel://send#%5Bfe80::1%25wlan0%5D:7901", "[fe80::1%wlan0]:7901", ""},
      {"zorel://send#[FE80:0::1]:7901", "[fe80::1]:7901", ""},
      {"zorel://send#192.168.1.20:0", "", ""},
      {"zorel://send#8.8.8.8:7901", "", ""},
      {"zorel://send#nas.local:7901", "", ""},
      {"zorel://send#[fd00::1]:7901", "", ""},
      {"zorel://send#192.168.1.20:7901/short", "", ""},
      {"zorel://send#[fe80::1%wl\"an0]:7901", "", ""},
      {"zorel://add-provider?url=https://x", "", ""},
      {"https://zorel.app/x#192.168.1.20:7901", "", ""},
  };
  for (const auto& c : cases) {
    auto l = ParseLink(c.text);
    if (c.addr.empty()) {
      EXPECT_FALSE(l) << c.text;
      continue;
    }
    // ASSERT rather than EXPECT, since the lines below dereference l.
    ASSERT_TRUE(l) << c.text;
    EXPECT_EQ(l->addr, c.addr) << c.text;
    EXPECT_EQ(l->key, c.key) << c.text;
  }
  auto own = ParseLink(MakeLink("192.168.1.7:7901", key));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->key, key);
}

TEST(NearbyLink, AddressRules) {
  for (const char* ip : {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.1", "169.254.1.1", "127.0.0.1",
                         "::1", "fe80::1", "fe80::1%eth0", "::ffff:192.168.1.1"})
    EXPECT_TRUE(Local(ip)) << ip;
  for (const char* ip : {"8.8.8.8", "172.32.0.1", "100.64.0.1", "198.18.0.1", "fd00::1", "2001:db8::1", "nas.local", "",
                         "10.0.0.1%eth0"})
    EXPECT_FALSE(Local(ip)) << ip;
  EXPECT_TRUE(localHost("192.168.1.2:7901"));
  EXPECT_TRUE(localHost("[fe80::1%eth0]:1"));
  EXPECT_FALSE(localHost("example.com:80"));
  // Without a port it is refused, though the same kind of address passes above.
  EXPECT_FALSE(localHost("192.168.1.2"));
  // The dual-stack listener's IPv4 peers are known by their IPv4 addresses.
  struct Peer {
    const char* seen;
    const char* as;
  } peers[] = {
      {"::ffff:192.168.1.20", "192.168.1.20"}, {"::FFFF:127.0.0.1", "127.0.0.1"}, {"::ffff:a00:5", "10.0.0.5"},
      {"192.168.1.20", "192.168.1.20"},        {"::1", "::1"},                    {"fe80::1%eth0", "fe80::1%eth0"},
      {"::ffff:1:2:3", "::ffff:1:2:3"},        {"", ""},
  };
  // In ::ffff:a00:5 the last two groups are 0a00 and 0005, giving 10.0.0.5. In ::ffff:1:2:3 ffff
  // is the fifth group, not the sixth, so it is not a mapped address and stays as it is.
  for (const auto& p : peers) EXPECT_EQ(PeerIP(p.seen), p.as) << p.seen;
  EXPECT_EQ(HostPort("", 0), ":0");
  // The brackets keep the address's own colons apart from the one before the port.
  EXPECT_EQ(HostPort("fe80::1", 7901), "[fe80::1]:7901");
  EXPECT_EQ(HostPort("10.0.0.1", 80), "10.0.0.1:80");
}

}  // namespace
}  // namespace zorel::nearby
