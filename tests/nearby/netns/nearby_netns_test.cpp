// Two devices in two network namespaces joined by a veth pair: each announces itself over
// multicast DNS and finds the other, a sealed configuration moves by the receiver's link, and
// a wrong key, a replayed offer and a changed body are refused. python3-zeroconf, a second
// implementation, sees our announcement and is seen by our browse; malformed packets sent at
// a responder do not stop it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "backup/bundle.h"
#include "base/files.h"
#include "base/process.h"
#include "base/strings.h"
#include "nearby/link.h"
#include "nearby/seal.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::nearby {
namespace {

using namespace std::chrono_literals;
using testing::Sh;
using testing::Start;

// veth zn-a0 here (10.77.0.1/24), zn-b0 in a second namespace held by a sleeping process.
struct Pair {
  int holder = -1;
  std::string err;
  Pair() {
    if (Sh({"ip", "link", "add", "zn-a0", "type", "veth", "peer", "name", "zn-b0"}) != 0) {
      err = "ip link add veth";
      return;
    }
    Sh({"ip", "addr", "add", "10.77.0.1/24", "dev", "zn-a0"});
    Sh({"ip", "link", "set", "zn-a0", "up"});
    holder = Start({"unshare", "-n", "sleep", "120"});
    std::string self = ReadLink("/proc/self/ns/net");
    for (int i = 0; i < 500 && (ReadLink(Ns()) == self || ReadLink(Ns()).empty()); i++) ::usleep(10000);
    if (Sh({"ip", "link", "set", "zn-b0", "netns", std::to_string(holder)}) != 0) {
      err = "ip link set netns";
      return;
    }
    In({"ip", "addr", "add", "10.77.0.2/24", "dev", "zn-b0"});
    In({"ip", "link", "set", "lo", "up"});
    In({"ip", "link", "set", "zn-b0", "up"});
  }
  ~Pair() {
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
  }
  std::string Ns() const { return "/proc/" + std::to_string(holder) + "/ns/net"; }
  static std::string ReadLink(const std::string& p) {
    char buf[256];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
  }
  std::vector<std::string> Wrap(std::vector<std::string> argv) const {
    std::vector<std::string> out{"nsenter", "--net=" + Ns(), "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }
  int In(std::vector<std::string> argv) const { return Sh(Wrap(std::move(argv))); }
};

std::string Out(const std::vector<std::string>& argv, Duration limit = 30s) {
  auto r = RunCommand({.argv = argv, .timeout = limit});
  if (!r) return "<" + r.error().message() + ">";
  return r->out + r->err;
}

std::string Link(const std::string& path) {
  std::string l;
  testing::Eventually([&] {
    auto t = ReadFile(path);
    if (t) l = std::string(TrimAsciiSpace(*t));
    return !l.empty();
  });
  return l;
}

#define CHECK_OR(cond, what)      \
  do {                            \
    if (!(cond)) return (what);   \
  } while (0)

TEST(NearbyNetns, TwoDevicesFindEachOtherAndMoveASealedConfiguration) {
  for (const char* p : {"ip", "nsenter", "unshare"})
    if (LookPath(p).empty()) {
      if (testing::OnCI()) FAIL() << p << " is missing";
      GTEST_SKIP() << p << " is missing";
    }
  testing::TempDir tmp;
  backup::Bundle b;
  b.Settings = R"({"language":"en","logLevel":"debug"})";
  std::string offer = *backup::Encode("", b);
  testing::WriteFile(tmp / "offer.zorel", offer);
  std::string peer = NEARBY_PEER;
  bool zeroconf = !LookPath("/usr/bin/python3").empty() && Out({"/usr/bin/python3", "-c", "import zeroconf"}).empty();
  if (!zeroconf && testing::OnCI()) FAIL() << "python3-zeroconf is missing (scripts/install-deps.sh)";

  auto r = testing::InNetns([&]() -> std::string {
    Pair lan;
    if (!lan.err.empty()) return lan.err;
    int pb = Start(lan.Wrap({peer, "serve", "Device B", tmp / "b.zorel"}));
    int pa = Start({peer, "serve", "Device A", tmp / "a.zorel"});
    CHECK_OR(pa > 0 && pb > 0, "the peers did not start");
    std::string linkB = Link(tmp / "b.zorel.link");
    CHECK_OR(!Link(tmp / "a.zorel.link").empty() && !linkB.empty(), "the peers wrote no links");

    // Each finds the other. (The browsing process has an identity of its own, so the device of
    // its own namespace is listed too; leaving out one's own id is the browse's unit test.)
    std::string fromA = Out({peer, "browse", "2"});
    CHECK_OR(fromA.find("Device B 10.77.0.2:7901") != std::string::npos, "A's browse: " + fromA);
    std::string fromB = Out(lan.Wrap({peer, "browse", "2"}));
    CHECK_OR(fromB.find("Device A 10.77.0.1:7901") != std::string::npos, "B's browse: " + fromB);

    // A sends to B by B's link; B gets the very bundle.
    auto l = ParseLink(linkB);
    CHECK_OR(l && !l->key.empty(), "B's link: " + linkB);
    std::string sent = Out({peer, "send", l->addr, l->key, tmp / "offer.zorel"});
    CHECK_OR(sent == "answer merge\n", "send: " + sent);
    CHECK_OR(ReadFile(tmp / "b.zorel").value_or("") == offer, "B did not get the bundle");

    // The link's key is used up; a key of someone's guess never opens.
    std::string again = Out({peer, "send", l->addr, l->key, tmp / "offer.zorel"});
    CHECK_OR(again.starts_with("error The import failed there: "), "a used key: " + again);
    std::string guess = Out({peer, "send", l->addr, B64url(RandomBytes(32)), tmp / "offer.zorel"});
    CHECK_OR(guess.starts_with("error The import failed there: "), "a wrong key: " + guess);
    // The same sealed offer twice: the second is refused; a changed body is refused.
    // (B rewrites its link file every 50 ms, so a read may still show the key of a window that
    // the offers above used up: such a try is refused and the next read has the new key.)
    std::string replay;
    testing::Eventually(
        [&] {
          auto fresh = ParseLink(Link(tmp / "b.zorel.link"));
          replay = Out({peer, "raw", l->addr, fresh ? fresh->key : "", tmp / "offer.zorel", "replay"});
          return replay == "status 200\nstatus 410\n";
        },
        20s, 100ms);
    CHECK_OR(replay == "status 200\nstatus 410\n", "replay: " + replay);
    std::string tamper = Out({peer, "raw", l->addr, ParseLink(Link(tmp / "b.zorel.link"))->key, tmp / "offer.zorel", "tamper"});
    CHECK_OR(tamper == "status 400\n", "tamper: " + tamper);

    // Malformed packets at B's responder: it keeps answering.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5353);
    ::inet_pton(AF_INET, "10.77.0.2", &to.sin_addr);
    std::vector<std::string> junk = {
        std::string("\0\0\0\0\0\1\0\0\0\0\0\0\xc0\x0c\0\x0c\0\1", 18),          // a name pointing at itself
        std::string("\0\0\0\0\0\1\0\0\0\0\0\0\x01" "a\xc0\x0c\0\x0c\0\1", 20),  // a loop through a label
        std::string("\0\0\0\0\xff\xff\xff\xff\0\0\0\0", 12),                    // counts far over the packet
        std::string(12, '\0') + std::string(300, '\x3f'),                        // overlong labels
        std::string(5, '\x01'),
    };
    for (int i = 0; i < 50; i++)
      for (const auto& j : junk) ::sendto(fd, j.data(), j.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    std::string after = Out({peer, "browse", "2"});
    CHECK_OR(after.find("Device B 10.77.0.2:7901") != std::string::npos, "after the junk: " + after);

    if (zeroconf) {
      // Another implementation sees our announcement...
      std::string zc = Out(lan.Wrap({"/usr/bin/python3", NEARBY_ZC, "browse", "3"}));
      CHECK_OR(zc.find("name=Device A") != std::string::npos, "zeroconf's browse: " + zc);
      // ...and ours sees its announcement.
      int reg = Start(lan.Wrap({"/usr/bin/python3", NEARBY_ZC, "register", "abcdef0123456789", "Py Device", "10.77.0.2",
                                "7999", "20"}));
      CHECK_OR(reg > 0, "zeroconf did not start");
      bool seen = testing::Eventually(
          [&] { return Out({peer, "browse", "2"}).find("abcdef0123456789 Py Device 10.77.0.2:7999") != std::string::npos; },
          25s, 100ms);
      ::kill(reg, SIGKILL);
      CHECK_OR(seen, "our browse did not see zeroconf's device");
    }
    ::kill(pa, SIGKILL);
    ::kill(pb, SIGKILL);
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::nearby
