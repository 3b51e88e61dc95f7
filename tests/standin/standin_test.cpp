// The stand-in core on its own: command line, configuration checks, traffic and switches.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/strings.h"
#include "core/manager.h"
#include "core/process.h"
#include "base/json.h"
#include "mihomo/answers.h"
#include "mihomo/client.h"
#include "standin/fixture.h"
#include "testing/local_server.h"

namespace zorel::testing {
namespace {

// Listens on a loopback port that LocalServer supplies, read back through port(). The fixed body
// "hi" lets the forwarding tests tell a relayed answer from any error text with one comparison.
class Web : public testing::LocalServer {
 public:
  Web()
      : testing::LocalServer([](httplib::Server& s) {
          s.Get("/hi", [](const httplib::Request&, httplib::Response& r) { r.set_content("hi", "text/plain"); });
        }) {}
};

// Yields 0 when no free port is found. The number is only chosen here, not held, so a port that
// nothing later binds also serves as a target whose dial is refused.
int Port() { return core::FreePort().value_or(0); }

// Standard Base64 with padding, used to build link and provider bodies. "Man" gives "TWFu", "Ma"
// gives "TWE=" and "M" gives "TQ=="; empty input gives an empty string.
std::string B64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, because size is unsigned and the subtraction
  // would wrap for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The uint8_t casts matter where char is signed: a byte of 0x80 or more would otherwise
    // sign-extend and overwrite the bits of its neighbours.
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    // Takes the 24 bits six at a time from the top, at shifts 18, 12, 6 and 0, giving four
    // characters for three bytes.
    for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
  }
  // One byte left holds 8 bits, so two characters carry it and two pads follow. For "M" (77) the
  // indexes are 77 >> 2 = 19, "T", and the low two bits moved up, 16, "Q".
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left hold 16 bits, so three characters and one pad. With no bytes left neither
    // branch runs and nothing is padded.
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Runs the binary to its end, for the modes that exit by themselves. A run that can't be carried
// out is recorded as a test failure and gives a default RunResult, so callers go on to their own
// checks.
RunResult RunStandin(std::vector<std::string> args, std::vector<std::string> env = {}) {
  args.insert(args.begin(), StandinBin());
  auto r = RunCommand({.argv = args, .timeout = std::chrono::seconds(20), .env = env});
  // EXPECT rather than ASSERT: the fatal form returns without a value, which a function with a
  // result can't do.
  EXPECT_TRUE(r);
  return r ? *r : RunResult{};
}

// Only the first line of the output counts. It is split at single spaces, and the second word is
// left unchecked.
TEST(Standin, VersionLine) {
  auto r = RunStandin({"-v"});
  ASSERT_EQ(r.exitCode, 0);
  std::string first = r.out.substr(0, r.out.find('\n'));
  std::vector<std::string> words;
  size_t i = 0;
  while (i < first.size()) {
    size_t j = first.find(' ', i);
    // The last word has no space after it, so the end of the line stands in for one; i then
    // becomes size + 1 and the loop ends.
    if (j == std::string::npos) j = first.size();
    words.push_back(first.substr(i, j - i));
    i = j + 1;
  }
  // Must be fatal, since the lines below index words[0] and words[2].
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(words[0], "Mihomo");
  EXPECT_EQ(words[2], "v1.19.0");
}

// Runs the check mode once per configuration and compares the exit code and the exact message. tmp
// is the home directory given with -d; other lies outside it, so that a provider path can be
// refused or let in by SAFE_PATHS.
TEST(Standin, CheckRefusesWhatItCannotAccept) {
  TempDir tmp;
  WriteFile(tmp / "inside.yaml", "proxies:\n  - {name: a, type: ss}\n");
  TempDir other;
  WriteFile(other / "outside.yaml", "proxies:\n  - {name: b, type: ss}\n");
  // A smallest valid configuration with one node n, which most cases extend by a single section so
  // that only that section can cause the error.
  std::string base = "mixed-port: 0\nproxies:\n  - {name: n, type: ss}\n";
  struct Case {
    std::string yaml;
    std::string error;  // empty: accepted
    // Extra environment for this run alone; cases that leave it out get an empty list.
    std::vector<std::string> env;
  };
  // Positions in the messages count from zero. The bad values sit just past a limit: prefix 33
  // where 32 is the longest, port 70000 above 65535, range 90-80 with its ends reversed. The file
  // garbage.txt is not created in this test, so its case also shows that a missing provider file
  // passes the check. The group loop is reported with its starting group repeated at the end.
  Case cases[] = {
      {base + "proxy-groups:\n  - {name: G, type: select, proxies: [n, DIRECT]}\nrules:\n  - MATCH,G\n", ""},
      {"proxies:\n  - {name: x, type: warp-drive}\n", "proxy 0: unsupport proxy type: warp-drive"},
      {"proxies:\n  - {name: x}\n", "proxy 0: missing type"},
      {base + "proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n", "proxy group[G]: 'ghost' not found"},
      {base + "proxy-groups:\n  - {name: G, type: chaos, proxies: [n]}\n", "proxy group[0]: unsupported type: chaos"},
      {base + "rules:\n  - DOMAIN-SUFFIX,a.test,Ghost\n",
       "rules[0] [DOMAIN-SUFFIX,a.test,Ghost] error: proxy [Ghost] not found"},
      {base + "rules:\n  - RULE-SET,rs-x,DIRECT\n", "rules[0] [RULE-SET,rs-x,DIRECT] error: rule set [rs-x] not found"},
      {base + "rules:\n  - TELEPATHY,x,DIRECT\n",
       "rules[0] [TELEPATHY,x,DIRECT] error: unsupported rule type: TELEPATHY"},
      {base + "rules:\n  - AND,((NETWORK,UDP),(DST-PORT,3478)),REJECT\n  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve\n", ""},
      {base + "listeners:\n  - {name: l, type: mixed, port: 1, proxy: Ghost}\n", "listener l: proxy Ghost not found"},
      {base + "mode: sideways\n", "invalid mode: sideways"},
      {"proxy-providers:\n  p-a: {type: file, path: " + (tmp / "inside.yaml") + "}\n", ""},
      {"proxy-providers:\n  p-b: {type: file, path: " + (other / "outside.yaml") + "}\n",
       "parse proxy provider p-b error: path is not subpath of home directory or SAFE_PATHS: " + (other / "outside.yaml")},
      {"proxy-providers:\n  p-b: {type: file, path: " + (other / "outside.yaml") + "}\n", "",
       {"SAFE_PATHS=/nonexistent:" + other.path()}},
      {"proxy-providers:\n  p-b: {type: file, path: ../x.yaml}\n",
       "parse proxy provider p-b error: path is not subpath of home directory or SAFE_PATHS: ../x.yaml"},
      {base, "refused for the test", {"STANDIN_REFUSE=refused for the test"}},
      {base + "rules:\n  - DOMAIN,marked.example,DIRECT\n", "refused for the test: the configuration holds marked.example",
       {"STANDIN_REFUSE_TEXT=marked.example"}},
      {base + "rules:\n  - DOMAIN,plain.example,DIRECT\n", "", {"STANDIN_REFUSE_TEXT=marked.example"}},
      // the check doesn't read providers' files, as the core's doesn't
      {"proxy-providers:\n  p-g: {type: file, path: " + (tmp / "garbage.txt") + "}\n", ""},
      {base + "rules:\n  - IP-CIDR,10.0.0.300/8,DIRECT\n",
       "rules[0] [IP-CIDR,10.0.0.300/8,DIRECT] error: invalid IP-CIDR: 10.0.0.300/8"},
      {base + "rules:\n  - IP-CIDR,10.0.0.0/33,DIRECT\n",
       "rules[0] [IP-CIDR,10.0.0.0/33,DIRECT] error: invalid IP-CIDR: 10.0.0.0/33"},
      {base + "rules:\n  - DST-PORT,70000,DIRECT\n", "rules[0] [DST-PORT,70000,DIRECT] error: invalid port: 70000"},
      {base + "rules:\n  - DST-PORT,90-80,DIRECT\n", "rules[0] [DST-PORT,90-80,DIRECT] error: invalid port: 90-80"},
      {base + "rules:\n  - AND,((NETWORK,UDP),(DST-PORT,x)),REJECT\n",
       "rules[0] [AND,((NETWORK,UDP),(DST-PORT,x)),REJECT] error: invalid port: x"},
      {base + "rules:\n  - OR,((NETWORK,UDP),(MATCH)),REJECT\n",
       "rules[0] [OR,((NETWORK,UDP),(MATCH)),REJECT] error: rule MATCH can't be inside a logic rule"},
      {base + "rules:\n  - AND,((NETWORK,UDP),(SUB-RULE,(NETWORK,TCP),x)),REJECT\n",
       "rules[0] [AND,((NETWORK,UDP),(SUB-RULE,(NETWORK,TCP),x)),REJECT] error: rule SUB-RULE can't be inside a logic rule"},
      {base + "rules:\n  - NOT,((NETWORK,UDP),(DST-PORT,53)),REJECT\n",
       "rules[0] [NOT,((NETWORK,UDP),(DST-PORT,53)),REJECT] error: not rule must contain one rule"},
      {base + "rules:\n  - AND,((NETWORK,UDP),(NOT,((OR,((GEOIP,private,no-resolve),(IP-CIDR,100.64.0.0/10,no-resolve)))))),REJECT\n",
       ""},
      {base + "proxy-groups:\n  - {name: A, type: select, proxies: [B]}\n  - {name: B, type: select, proxies: [C, n]}\n"
              "  - {name: C, type: select, proxies: [A]}\n",
       "loop is detected in ProxyGroup, please check following ProxyGroups: [A, B, C, A]"},
      {"proxy-providers:\n  p-a: {type: file, path: " + (tmp / "inside.yaml") + "}\n"
       "proxy-groups:\n  - {name: p-a, type: select, use: [p-a]}\n",
       "proxy group p-a: the duplicate name with a proxy provider"},
      {base + "proxy-groups:\n  - {name: G, type: select, proxies: [n]}\n  - {name: H, type: select, use: [G]}\n",
       "proxy group[H]: proxy provider 'G' not found"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the runs must stay one after another.
    WriteFile(tmp / "config.yaml", c.yaml);
    auto r = RunStandin({"-t", "-d", tmp.path(), "-f", tmp / "config.yaml"}, c.env);
    if (c.error.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.yaml << r.out;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << c.yaml;
    // Both streams are joined before the messages are extracted, so the case doesn't depend on
    // which one the error goes to. Equality also rejects any additional message.
    EXPECT_EQ(core::CoreMessages(r.out + r.err), c.error) << c.yaml;
  }
}

// One running process is taken through four requests: allowed by a rule, refused by a listener's
// group, allowed after the group is switched, and failed at the dial. The order matters, because
// the switch changes what the later request through the same listener gets.
TEST(Standin, ForwardsSocksAndRoutesByRules) {
  TempDir tmp;
  Web web;
  // Nothing is started on closed, so a direct dial to it is refused, which the last request needs.
  int mixed = Port(), extra = Port(), closed = Port();
  // The two DST-PORT rules come before MATCH, since the first matching rule decides. The extra
  // listener names its own proxy, Block, so its traffic skips the rules: the web port is direct
  // through mixed but goes to Block through extra. REJECT is Block's first member and its choice
  // until changed.
  WriteFile(tmp / "config.yaml",
            "mixed-port: " + std::to_string(mixed) + "\nexternal-controller-unix: " + (tmp / "c.sock") +
                "\nproxies:\n  - {name: n, type: ss}\n"
                "proxy-groups:\n  - {name: Block, type: select, proxies: [REJECT, n]}\n"
                "rules:\n  - DST-PORT," + std::to_string(web.port()) + ",DIRECT\n  - DST-PORT," +
                std::to_string(closed) + ",DIRECT\n  - MATCH,Block\n"
                "listeners:\n  - {name: zorel-port-" + std::to_string(extra) + ", type: mixed, listen: 127.0.0.1, port: " +
                std::to_string(extra) + ", proxy: Block}\n");
  StandinProcess p;
  ASSERT_TRUE(p.Start(tmp.path()));
  auto client = mihomo::Client::Unix(tmp / "c.sock");
  // Waits for the controller to answer, as the process needs time between its start and its first
  // request.
  ASSERT_TRUE(Eventually([&] { return client->Version(Context::Background()).has_value(); }));

  // SOCKS5 CONNECT with a domain name, then one HTTP request through the tunnel
  auto socks = [&](int port, int target) -> std::string {
    // Returns the body on success and "refused N" with the SOCKS reply code otherwise: 2 means not
    // allowed by the rules, 5 means connection refused. Other texts name the step that failed.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return "no connect";
    // Ten seconds per read, so a proxy that goes silent fails the test instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Version 5, one method offered, no authentication. The length is passed because the literal
    // contains a zero byte, at which the plain constructor would stop.
    std::string hello("\x05\x01\x00", 3);
    ::send(fd, hello.data(), hello.size(), 0);
    char buf[4096];
    // The answer is the version and the chosen method; anything but method 0 means the proxy won't
    // go on without authentication. MSG_WAITALL keeps a split answer from being read as a short
    // one.
    if (::recv(fd, buf, 2, MSG_WAITALL) != 2 || buf[1] != 0) return "no method";
    std::string host = "localhost";
    // Version 5, CONNECT, a reserved zero and address type 3, a domain name. The name follows with
    // its length in one byte, so it can have at most 255 bytes.
    std::string req("\x05\x01\x00\x03", 4);
    req += static_cast<char>(host.size());
    req += host;
    // The port goes high byte first: 8080 is 0x1F90 and is sent as 1F, then 90.
    req += static_cast<char>(target >> 8);
    req += static_cast<char>(target & 0xff);
    ::send(fd, req.data(), req.size(), 0);
    // Ten bytes is the size of a reply with an IPv4 address: four of header, four of address and
    // two of port. The reply code is the second byte.
    if (::recv(fd, buf, 10, MSG_WAITALL) != 10) return "no reply";
    if (buf[1] != 0) {
      ::close(fd);
      return "refused " + std::to_string(buf[1]);
    }
    // With HTTP/1.0 the server closes after the answer, so the loop below can read until recv
    // gives 0 without looking at a length.
    std::string get = "GET /hi HTTP/1.0\r\nHost: localhost\r\n\r\n";
    ::send(fd, get.data(), get.size(), 0);
    std::string out;
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // Skips the headers and the four bytes of the blank line, leaving the body alone.
    return out.substr(out.find("\r\n\r\n") + 4);
  };
  EXPECT_EQ(socks(mixed, web.port()), "hi");
  EXPECT_EQ(socks(extra, web.port()), "refused 2");  // the listener's group sends to REJECT
  // Moves Block from REJECT to n in the running process; the configuration file stays as it was.
  ASSERT_TRUE(client->Select(Context::Background(), "Block", "n"));
  EXPECT_EQ(socks(extra, web.port()), "hi");  // the node forwards directly
  auto logs = zorel::ReadFile(tmp / "core.log").value_or("");
  EXPECT_NE(logs.find("match DstPort(" + std::to_string(web.port()) + ") using DIRECT"), std::string::npos) << logs;
  // A dial that fails names the rule with its payload, as the real core's line does.
  EXPECT_EQ(socks(mixed, closed), "refused 5");
  // Read again, because the earlier string holds only what was logged before the failed dial.
  logs = zorel::ReadFile(tmp / "core.log").value_or("");
  EXPECT_NE(logs.find("[TCP] dial DIRECT (match DstPort/" + std::to_string(closed) + ") "), std::string::npos) << logs;
}

// The status of a GET through an HTTP proxy (0 when the transfer failed).
long StatusThrough(int port, const std::string& url, const std::string& creds) {
  CURL* c = curl_easy_init();
  std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  // An empty list overrides a no_proxy setting from the environment, which could otherwise exempt
  // loopback and send the request past the proxy under test.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  // Without credentials the option stays unset, so the proxy sees a request that carries none.
  if (!creds.empty()) curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, creds.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  // The body is dropped, but its full size must be returned, as curl takes a smaller count for a
  // write error. The plus sign turns the lambda into the plain function pointer that a variadic
  // call needs.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  long code = 0;
  // An error status such as 407 is still a completed transfer, so it comes back as the code. Only
  // a transfer that broke leaves 0.
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(c);
  return code;
}

// Each case gets its own directory, port and process, as the credentials and exemptions are read
// from the configuration at start.
TEST(Standin, ProxyCredentialsUnlessTheClientIsExempt) {
  Web web;
  std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/hi";
  struct Case {
    // A whole configuration line appended to the file, or empty for no exemption.
    std::string skip;
    std::string creds;
    long want;
  };
  // No credentials and wrong ones both give 407, the right ones give 200, and an exempt loopback
  // client gets 200 with none. The password contains an @, which must not be taken for a
  // separator.
  for (const auto& c : {Case{"", "", 407}, Case{"", "u:wrong", 407}, Case{"", "u:p@ss", 200},
                        Case{"skip-auth-prefixes: ['127.0.0.1/8', '::1/128']\n", "", 200}}) {
    TempDir tmp;
    int mixed = Port();
    WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(mixed) + "\nauthentication: ['u:p@ss']\n" + c.skip);
    StandinProcess p;
    ASSERT_TRUE(p.Start(tmp.path()));
    long got = 0;
    // There is no controller in this configuration, so the first request that completes shows that
    // the port is open. If none does, got stays 0 and the comparison below fails.
    Eventually([&] { return (got = StatusThrough(mixed, url, c.creds)) != 0; });
    EXPECT_EQ(got, c.want) << c.skip << c.creds;
  }
}

// Checks both protocols on one port with an independent client, so an error shared by this file's
// own SOCKS code and the proxy can't go unseen.
TEST(Standin, CurlThroughTheMixedPort) {
  std::string curl = LookPath("curl");
  if (curl.empty()) GTEST_SKIP() << "no curl here";
  Web web;
  TempDir tmp;
  int mixed = Port();
  WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(mixed) + "\n");
  StandinProcess p;
  ASSERT_TRUE(p.Start(tmp.path()));
  std::string url = "http://127.0.0.1:" + std::to_string(web.port()) + "/hi";
  // The socks5h form hands the host to the proxy unresolved; the plain http form sends the full
  // URL to it.
  for (const std::string proxy : {"http://127.0.0.1:", "socks5h://127.0.0.1:"}) {
    std::string out;
    // Repeated until the body arrives, since the first tries may come before the port is open. The
    // last output is kept for the message.
    Eventually([&] {
      auto r = RunCommand({.argv = {curl, "-sS", "--noproxy", "", "-x", proxy + std::to_string(mixed), url},
                           .timeout = std::chrono::seconds(10)});
      out = r ? r->out : "";
      return out == "hi";
    });
    EXPECT_EQ(out, "hi") << proxy;
  }
}

// Provider files of share links, plain or in Base64, are read as the core's link converter
// reads them: names from the links, the later links of a shared name numbered.
TEST(Standin, ShareLinkProvidersGiveTheCoresNames) {
  TempDir tmp;
  // Covers each way a name is carried: after the # sign, percent-encoded there ("HK%2001" is "HK
  // 01"), and in the ps field of an encoded vmess body. The second JP tests the numbering, and the
  // last line must be skipped.
  std::string links =
      "trojan://p@192.0.2.1:443?sni=x#JP\n"
      "vless://u@192.0.2.2:443#HK%2001\n"
      "trojan://p@192.0.2.3:443#JP\n"
      "ss://" + B64("aes-128-gcm:pw@192.0.2.4:8388") + "#SS\n"
      "vmess://" + B64(R"({"v":"2","ps":"VM","add":"192.0.2.5","port":"443","id":"x"})") + "\n"
      "not a link\n";
  WriteFile(tmp / "links.txt", links);
  // The same links encoded as a whole, so both providers must give the same list.
  WriteFile(tmp / "links64.txt", B64(links));
  WriteFile(tmp / "garbage.txt", "{ this is : not: [ yaml\n");
  // Three entries with two names, the later A of another type, so the type of the kept node tells
  // which one won.
  WriteFile(tmp / "twice.yaml", "proxies:\n  - {name: A, type: ss}\n  - {name: B, type: ss}\n  - {name: A, type: vmess}\n");
  // One bad entry fails the whole provider, as the core's provider parser fails on it; lines
  // that are no link of a known kind are skipped and not counted.
  struct Bad {
    const char* name;
    std::string content;
    const char* error;
  };
  // In p-np the line that is no link takes no number: A is 0, B is 1 and NoPort is 2, hence "proxy
  // 2". The backslashes around 70000 are expected in the text, because the log escapes quotes
  // inside a quoted message. The YAML body of p-ny is also stored as .txt, so the format has to be
  // told from the content.
  const Bad bad[] = {
      {"p-np", "trojan://p@192.0.2.1:443#A\nnot a link\ntrojan://p@192.0.2.2:443#B\ntrojan://p@192.0.2.3#NoPort\n",
       "proxy 2 error: missing port"},
      {"p-bp", B64("vless://u@192.0.2.2:443#A\nvless://u@192.0.2.2:70000#Big\n"), "proxy 1 error: invalid port \\\"70000\\\""},
      {"p-ns", "vmess://" + B64(R"({"v":"2","ps":"VM","port":"443","id":"x"})") + "\n", "proxy 0 error: missing server"},
      {"p-ny", "proxies:\n  - {name: A, type: ss}\n  - {name: B}\n", "proxy 1 error: missing type"},
  };
  std::string badProviders;
  for (const Bad& b : bad) {
    WriteFile(tmp / (std::string(b.name) + ".txt"), b.content);
    badProviders += "  " + std::string(b.name) + ": {type: file, path: " + b.name + ".txt}\n";
  }
  // Provider paths are relative and resolve against the home directory. The group uses only some
  // of the providers; the others must still be loaded and listed.
  std::string cfg = "mixed-port: " + std::to_string(Port()) + "\nexternal-controller-unix: mihomo.sock\n"
                    "proxy-providers:\n"
                    "  p-l: {type: file, path: links.txt}\n"
                    "  p-b: {type: file, path: links64.txt}\n"
                    "  p-g: {type: file, path: garbage.txt}\n"
                    "  p-t: {type: file, path: twice.yaml}\n" + badProviders +
                    "proxy-groups:\n  - {name: G, type: select, use: [p-l, p-b, p-g]}\nrules:\n  - MATCH,G\n";
  WriteFile(tmp / "config.yaml", cfg);
  StandinProcess core;
  ASSERT_TRUE(core.Start(tmp.path()));
  auto c = mihomo::Client::Unix(tmp / "mihomo.sock");
  ASSERT_TRUE(Eventually([&] { return c->Version(Context::Background()).has_value(); }));
  auto providers = c->ProxyProviders(Context::WithTimeout(Context::Background(), 5s));
  ASSERT_TRUE(providers) << providers.error().message();
  // Compared with its order, which has to follow the lines of the file.
  std::vector<std::string> want{"JP", "HK 01", "JP-01", "SS", "VM"};
  for (const char* name : {"p-l", "p-b"}) {
    std::vector<std::string> got;
    for (const auto& p : providers->at(name).proxies) got.push_back(p.name);
    EXPECT_EQ(got, want) << name;
  }
  // A provider that failed to load is still in the answer, with no nodes, and the process keeps
  // running.
  EXPECT_TRUE(providers->at("p-g").proxies.empty());
  // in a YAML file the first node of a name is the one
  ASSERT_EQ(providers->at("p-t").proxies.size(), 2u);
  // The first A is ss and the later one vmess, so this type shows that the first was kept.
  EXPECT_EQ(providers->at("p-t").proxies[0].type, "Shadowsocks");
  EXPECT_EQ(providers->at("p-l").proxies[0].type, "Trojan");
  EXPECT_EQ(providers->at("p-l").proxies[4].type, "Vmess");
  std::string log = ReadFile(tmp / "core.log").value_or("");
  EXPECT_NE(log.find("initial proxy provider p-g error"), std::string::npos);
  for (const Bad& b : bad) {
    EXPECT_TRUE(providers->at(b.name).proxies.empty()) << b.name;
    // The closing quote ends the logged message, so extra text after the expected error makes the
    // search fail.
    std::string line = std::string("initial proxy provider ") + b.name + " error: " + b.error + "\"";
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// Of links that share a name the first keeps it and the k-th later one is "-0k"; a link whose
// name is then taken is dropped and the first keeps it (trojan links come first below, vless
// ones later, so the kept node's type shows which link it is).
TEST(Standin, LinksSharingANameAreNamedAsTheCoreNamesThem) {
  // All cases run in one process, one provider for each, named c and its index.
  TempDir tmp;
  struct Case {
    std::vector<std::string> links;
    std::vector<std::pair<std::string, std::string>> want;  // name, type
  };
  // In {JP, JP-01, JP} the last link becomes JP-01, finds that name taken and is dropped. With one
  // more JP the next is JP-02, so the dropped link still used up its number. In the last case the
  // second A becomes A-01, which is taken, while the repeated A-01 has a count of its own and
  // becomes A-01-01.
  const Case cases[] = {
      {{"JP", "JP"}, {{"JP", "Trojan"}, {"JP-01", "Vless"}}},
      {{"JP", "JP", "JP"}, {{"JP", "Trojan"}, {"JP-01", "Vless"}, {"JP-02", "Vless"}}},
      {{"JP", "JP-01", "JP"}, {{"JP", "Trojan"}, {"JP-01", "Vless"}}},
      {{"JP", "JP", "JP-01"}, {{"JP", "Trojan"}, {"JP-01", "Vless"}}},
      {{"JP", "JP-01", "JP", "JP"}, {{"JP", "Trojan"}, {"JP-01", "Vless"}, {"JP-02", "Vless"}}},
      {{"A-01", "A", "A", "A-01"}, {{"A-01", "Trojan"}, {"A", "Vless"}, {"A-01-01", "Vless"}}},
  };
  std::string providers;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::string body;
    for (size_t j = 0; j < cases[i].links.size(); j++) {
      // Only the first link is trojan; the later ones are vless, each with its own address, so
      // they differ in more than the name.
      body += (j == 0 ? "trojan://p@192.0.2.1:443#" : "vless://u@192.0.2." + std::to_string(j + 1) + ":443#") +
              cases[i].links[j] + "\n";
    }
    WriteFile(tmp / ("c" + std::to_string(i) + ".txt"), body);
    providers += "  c" + std::to_string(i) + ": {type: file, path: c" + std::to_string(i) + ".txt}\n";
  }
  WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(Port()) + "\nexternal-controller-unix: mihomo.sock\n"
                                  "proxy-providers:\n" + providers + "rules:\n  - MATCH,DIRECT\n");
  StandinProcess core;
  ASSERT_TRUE(core.Start(tmp.path()));
  auto c = mihomo::Client::Unix(tmp / "mihomo.sock");
  ASSERT_TRUE(Eventually([&] { return c->Version(Context::Background()).has_value(); }));
  auto got = c->ProxyProviders(Context::WithTimeout(Context::Background(), 5s));
  ASSERT_TRUE(got) << got.error().message();
  for (size_t i = 0; i < std::size(cases); i++) {
    std::vector<std::pair<std::string, std::string>> nodes;
    for (const auto& p : got->at("c" + std::to_string(i)).proxies) nodes.emplace_back(p.name, p.type);
    EXPECT_EQ(nodes, cases[i].want) << Join(cases[i].links, ", ");
  }
}

TEST(Standin, ProviderCheckGivesEveryNodeAResultAndRequestsAreTraced) {
  TempDir tmp;
  // Atomic because the handler runs on the server's threads while the test reads the count from
  // its own.
  std::atomic<int> fetched{0};
  testing::LocalServer web([&](httplib::Server& s) {
    s.Get("/204", [&](const httplib::Request&, httplib::Response& r) {
      fetched++;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a delay under 1 ms counts as a failure
      r.status = 204;
    });
  });
  std::string nodes = "proxies:\n";
  // Fifty nodes make a fetch per node easy to tell from a shared one, and make the listing long
  // enough for the size check on the trace.
  for (int i = 0; i < 50; i++) nodes += "  - {name: n" + std::to_string(i) + ", type: ss, server: 192.0.2.1, port: 1}\n";
  WriteFile(tmp / "nodes.yaml", nodes);
  std::string url = web.URL("/204");
  // The interval of 600 seconds is far longer than the test, so no periodic check adds to the
  // count of fetches.
  WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(Port()) + "\nexternal-controller-unix: mihomo.sock\n"
                                 "proxy-providers:\n  p-a:\n    type: file\n    path: nodes.yaml\n"
                                 "    health-check: {enable: true, url: \"" + url + "\", interval: 600, lazy: true}\n"
                                 "proxy-groups:\n  - {name: G, type: select, use: [p-a]}\nrules:\n  - MATCH,G\n");
  StandinProcess core;
  ASSERT_TRUE(core.Start(tmp.path(), {"STANDIN_TRACE=" + (tmp / "trace.log")}));
  auto c = mihomo::Client::Unix(tmp / "mihomo.sock");
  ASSERT_TRUE(Eventually([&] { return c->Version(Context::Background()).has_value(); }));
  auto ctx = Context::WithTimeout(Context::Background(), 20s);
  ASSERT_TRUE(c->HealthCheck(ctx, "p-a"));
  auto providers = c->ProxyProviders(ctx);
  ASSERT_TRUE(providers) << providers.error().message();
  ASSERT_EQ(providers->at("p-a").proxies.size(), 50u);
  for (const auto& p : providers->at("p-a").proxies) {
    // Exactly one result under this URL: none would mean a node was left out of the check, two
    // that it was recorded twice.
    auto h = p.ResultsFor(url);
    ASSERT_EQ(h.size(), 1u) << p.name;
    EXPECT_GT(h.back().delay, 0) << p.name;
  }
  // one fetch stands for all the nodes, which all go out directly
  EXPECT_EQ(fetched.load(), 1);

  // Each request is noted with its route, status, size and cost.
  std::vector<std::vector<std::string>> lines;
  std::string text = ReadFile(tmp / "trace.log").value_or("");
  // Goes from newline to newline, so a last line still being written, without its newline, is left
  // out.
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::vector<std::string> f;
    // The fields are copied into strings so that the lines don't depend on the text buffer.
    for (auto field : Fields(std::string_view(text).substr(at, nl - at))) f.emplace_back(field);
    lines.push_back(std::move(f));
  }
  // Gives the first line with seven fields whose third is exactly the target, so
  // "/providers/proxies" doesn't match the longer health check path. The pointer goes into lines,
  // which must not change while it is used.
  auto noted = [&](const std::string& target) -> const std::vector<std::string>* {
    for (const auto& l : lines)
      if (l.size() == 7 && l[2] == target) return &l;
    return nullptr;
  };
  const auto* check = noted("/providers/proxies/p-a/healthcheck");
  ASSERT_TRUE(check) << ReadFile(tmp / "trace.log").value_or("");
  EXPECT_EQ((*check)[1], "GET");
  EXPECT_EQ((*check)[3], "204");
  const auto* list = noted("/providers/proxies");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[3], "200");
  // The size noted for a list of fifty nodes has to be that of a real body, well over a thousand
  // bytes.
  EXPECT_GT(std::stoll((*list)[4]), 1000);
  EXPECT_GE(std::stod((*list)[5]), 0.0);
}

// A provider's answer tells when it was last loaded or updated, not when it was asked: the
// same bytes from one read to the next while nothing happened to it (which lets a reader
// tell an unchanged answer by its hash), and a new time for the one provider updated.
TEST(Standin, ProvidersAnswerTheirOwnUpdateTime) {
  TempDir tmp;
  WriteFile(tmp / "a.yaml", "proxies:\n  - {name: a1, type: ss, server: 192.0.2.1, port: 1}\n");
  WriteFile(tmp / "b.yaml", "proxies:\n  - {name: b1, type: ss, server: 192.0.2.1, port: 2}\n");
  WriteFile(tmp / "r.txt", "example.com\n");
  WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(Port()) + "\nexternal-controller-unix: mihomo.sock\n"
                                 "proxy-providers:\n  p-a: {type: file, path: a.yaml}\n  p-b: {type: file, path: b.yaml}\n"
                                 "rule-providers:\n  r: {type: file, path: r.txt, behavior: domain, format: text}\n"
                                 "proxy-groups:\n  - {name: G, type: select, use: [p-a, p-b]}\n"
                                 "rules:\n  - RULE-SET,r,G\n  - MATCH,G\n");
  StandinProcess core;
  ASSERT_TRUE(core.Start(tmp.path()));
  auto c = mihomo::Client::Unix(tmp / "mihomo.sock");
  ASSERT_TRUE(Eventually([&] { return c->Version(Context::Background()).has_value(); }));
  auto ctx = Context::WithTimeout(Context::Background(), 20s);
  // Reads the time from the raw answer. Text that doesn't parse as an object gives an empty string
  // instead of an exception.
  auto updated = [&](const std::string& path, const std::string& name) {
    auto text = c->Get(ctx, path);
    EXPECT_TRUE(text) << path;
    auto j = Json::parse(text.value_or("{}"), nullptr, false);
    return j.is_object() ? j["providers"][name].value("updatedAt", std::string()) : std::string();
  };
  for (const char* path : {"/providers/proxies", "/providers/rules"}) {
    auto first = c->Get(ctx, path);
    ASSERT_TRUE(first) << path;
    // Long enough for a time taken at the moment of asking to differ between the two reads, which
    // would change the bytes.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c->Get(ctx, path).value_or(""), *first) << path << " answered other bytes with nothing changed";
  }
  std::string a = updated("/providers/proxies", "p-a"), b = updated("/providers/proxies", "p-b");
  std::string r = updated("/providers/rules", "r");
  // Two empty strings would compare equal and a new one would look like a change, so the times
  // must be there before the comparisons mean anything.
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(r.empty());
  // Puts a gap between the load and the update, so the new time can't fall on the old one.
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(c->Do(ctx, "PUT", "/providers/proxies/p-a", nullptr, false));
  ASSERT_TRUE(c->Do(ctx, "PUT", "/providers/rules/r", nullptr, false));
  EXPECT_NE(updated("/providers/proxies", "p-a"), a);
  // The update of p-a must leave the time of p-b alone; a single time shared by all providers
  // would fail here.
  EXPECT_EQ(updated("/providers/proxies", "p-b"), b);
  EXPECT_NE(updated("/providers/rules", "r"), r);
}

// A loopback server that takes connections and holds them, answering nothing.
class HoldingServer {
 public:
  // Binds to port 0, so the system picks the port, and reads it back with getsockname. The thread
  // starts only after listen, when accept can work.
  HoldingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // A failed accept is the signal to stop; the destructor causes it by shutting the
        // listening socket down.
        if (c < 0) return;
        std::lock_guard lock(mu_);
        held_.push_back(c);
      }
    });
  }
  // The shutdown wakes the thread blocked in accept, and the join must come before the held
  // sockets are closed, since until then the thread may still add one.
  ~HoldingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (int c : held_) ::close(c);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  // Guards held_ while the thread adds to it; the destructor reads it after the join, when no
  // other thread is left.
  std::mutex mu_;
  std::vector<int> held_;
  std::thread thread_;
};

// A SOCKS5 CONNECT to a domain name, left open; -1 when refused.
int SocksHeld(int port, const std::string& host, int target) {
  // On success the caller owns the descriptor and must close it, which also ends the proxied
  // connection.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[16];
  std::string req("\x05\x01\x00", 3);
  // The steps run left to right and stop at the first failure: connect, send the three greeting
  // bytes, read the two-byte answer, check that method 0 was chosen.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::send(fd, req.data(), req.size(), 0) != 3 ||
      ::recv(fd, buf, 2, MSG_WAITALL) != 2 || buf[1] != 0) {
    ::close(fd);
    return -1;
  }
  req = std::string("\x05\x01\x00\x03", 4) + static_cast<char>(host.size()) + host + static_cast<char>(target >> 8) +
        static_cast<char>(target & 0xff);
  // A reply of ten bytes with code 0 means the tunnel is open. No data is sent through it, so it
  // stays up and idle.
  if (::send(fd, req.data(), req.size(), 0) != static_cast<ssize_t>(req.size()) || ::recv(fd, buf, 10, MSG_WAITALL) != 10 ||
      buf[1] != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The connections answer is JSON whatever the names it carries: quotes, backslashes, control
// characters and text beyond ASCII come back as they were sent, through a strict parse and
// through the monitor's reader alike.
// The proxies answer is written straight as text for speed: each of its entries must be what
// the proxy's own answer says, for nodes with and without results, a dialer, built-ins,
// groups and names that need escaping.
TEST(Standin, EveryEntryOfTheProxiesAnswerIsTheProxysOwnAnswer) {
  TempDir tmp;
  testing::LocalServer web([&](httplib::Server& s) {
    s.Get("/204", [&](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a delay under 1 ms counts as a failure
      r.status = 204;
    });
  });
  std::string url = web.URL("/204");
  // One name contains quotes, a backslash, spaces and Japanese text, so a text writer that skips
  // escaping breaks the JSON or changes the key.
  WriteFile(tmp / "nodes.yaml",
            "proxies:\n"
            "  - {name: \"p \\\"q\\\" \\\\ 東京\", type: ss, server: 192.0.2.1, port: 1, udp: true}\n"
            "  - {name: plain, type: trojan, server: 192.0.2.2, port: 2}\n");
  WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(Port()) + "\nexternal-controller-unix: mihomo.sock\n"
                                 "proxies:\n  - {name: own, type: socks5, server: 192.0.2.3, port: 3, dialer-proxy: plain}\n"
                                 "proxy-providers:\n  p-a:\n    type: file\n    path: nodes.yaml\n"
                                 "proxy-groups:\n  - {name: G, type: select, use: [p-a], proxies: [own]}\n"
                                 "  - {name: A, type: url-test, use: [p-a], url: \"" + url + "\"}\n"
                                 "rules:\n  - MATCH,G\n");
  StandinProcess core;
  ASSERT_TRUE(core.Start(tmp.path()));
  auto c = mihomo::Client::Unix(tmp / "mihomo.sock");
  ASSERT_TRUE(Eventually([&] { return c->Version(Context::Background()).has_value(); }));
  auto ctx = Context::WithTimeout(Context::Background(), 20s);
  // results under the test URL and in the history for one node, none for the others
  ASSERT_TRUE(c->ProxyDelay(ctx, "plain", url, "", 5s));
  auto text = c->Get(ctx, "/proxies");
  ASSERT_TRUE(text) << text.error().message();
  auto all = ParseJson(*text);
  ASSERT_TRUE(all && all->contains("proxies"));
  const auto& proxies = (*all)["proxies"];
  // The built-ins are looked for by name, because the loop below only compares entries that are
  // present and would not notice a missing one.
  for (const char* want : {"plain", "own", "G", "A", "GLOBAL", "DIRECT", "REJECT"})
    EXPECT_TRUE(proxies.contains(want)) << want;
  ASSERT_TRUE(proxies.contains("p \"q\" \\ 東京"));
  // Makes sure the delay test left a result, so the loop really compares an entry with history and
  // not only empty ones.
  ASSERT_FALSE(proxies["plain"]["history"].empty());
  ASSERT_FALSE(proxies["plain"]["extra"].empty());
  EXPECT_EQ(proxies["own"]["dialer-proxy"], "plain");
  for (const auto& [name, entry] : proxies.items()) {
    // The name becomes one path segment, so it is escaped; a raw space, quote or backslash would
    // spoil the request.
    auto own = c->Do(ctx, "GET", "/proxies/" + mihomo::PathEscape(name), nullptr, true);
    ASSERT_TRUE(own) << name << ": " << own.error().message();
    EXPECT_EQ(entry, *own) << name;
  }
}

TEST(Standin, TheConnectionsAnswerCarriesEveryNameAsItCame) {
  TempDir tmp;
  // Keeps its side open without answering, so the connections are still listed when the test asks
  // for them.
  HoldingServer holder;
  int mixed = Port();
  const std::vector<std::string> names = {"plain.example", "q\"uote.example", "back\\slash.example",
                                          "ctl\x01.example", "例え.テスト", "\xF0\x9F\x98\x80.example"};
  // Maps each name to loopback in the configuration, so the odd ones resolve without any DNS
  // server.
  std::string hosts = "hosts:\n";
  for (const auto& n : names) {
    std::string yaml;
    // Unsigned, because bytes of UTF-8 text are 0x80 or more and as signed values would count as
    // below 0x20 and be escaped.
    for (unsigned char c : n) {
      if (c == '"' || c == '\\') yaml += '\\';
      if (c < 0x20) {
        char esc[8];
        // Byte 1 becomes the four characters \x01, which YAML reads back as that byte inside
        // double quotes. Eight bytes leave room for them and the ending zero.
        std::snprintf(esc, sizeof esc, "\\x%02x", c);
        yaml += esc;
      } else {
        yaml += static_cast<char>(c);
      }
    }
    hosts += "  \"" + yaml + "\": 127.0.0.1\n";
  }
  WriteFile(tmp / "config.yaml", "mixed-port: " + std::to_string(mixed) + "\nexternal-controller-unix: " + (tmp / "c.sock") +
                                     "\n" + hosts + "rules:\n  - MATCH,DIRECT\n");
  StandinProcess p;
  ASSERT_TRUE(p.Start(tmp.path()));
  auto client = mihomo::Client::Unix(tmp / "c.sock");
  ASSERT_TRUE(Eventually([&] { return client->Version(Context::Background()).has_value(); }));
  std::vector<int> open;
  for (const auto& n : names) {
    int fd = SocksHeld(mixed, n, holder.port());
    EXPECT_GE(fd, 0) << n;
    if (fd >= 0) open.push_back(fd);
  }

  std::string text;
  // Waits until every name's connection is listed, keeping the last text, so that both readers
  // below work on the same bytes.
  ASSERT_TRUE(Eventually([&] {
    auto t = client->Get(Context::Background(), "/connections");
    if (!t) return false;
    text = *t;
    auto j = ParseJson(text);
    return j && j->contains("connections") && (*j)["connections"].size() >= names.size();
  })) << text;
  auto tree = ParseJson(text);
  ASSERT_TRUE(tree) << text;
  auto read = mihomo::DecodeConnections(text);
  ASSERT_TRUE(read) << read.error().message();
  // The second reading of the same answer, built from the parsed tree. The two must agree in
  // count, order, id and host.
  mihomo::Snapshot fromTree = mihomo::SnapshotFromJson(*tree);
  ASSERT_EQ(read->connections.size(), fromTree.connections.size());
  std::vector<std::string> seen;
  for (size_t i = 0; i < read->connections.size(); i++) {
    const auto& c = read->connections[i];
    EXPECT_EQ(c.id, fromTree.connections[i].id);
    EXPECT_EQ(c.metadata.host, fromTree.connections[i].metadata.host);
    EXPECT_EQ(c.chains, (std::vector<std::string>{"DIRECT"}));
    EXPECT_EQ(c.rule, "Match");
    EXPECT_EQ(c.metadata.network, "tcp");
    EXPECT_EQ(c.metadata.destinationPort, std::to_string(holder.port()));
    EXPECT_NE(c.start, SysTime{});
    seen.push_back(c.metadata.host);
  }
  // The order of the answer isn't what is tested, so both lists are sorted. The comparison then
  // still catches a missing, extra or altered name.
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> want = names;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(seen, want);
  EXPECT_GT(read->memory, 0);
  // Closed only after the answer was read, as closing earlier could take the connections off the
  // list.
  for (int fd : open) ::close(fd);
}

TEST(Standin, CrashSwitchEndsTheProcess) {
  TempDir tmp;
  WriteFile(tmp / "config.yaml", "mixed-port: 0\n");
  StandinProcess p;
  ASSERT_TRUE(p.Start(tmp.path(), {"STANDIN_CRASH_AFTER=100ms"}));
  // The result is a raw wait status, read with the W macros; -1 means that the process didn't end
  // in time.
  int st = p.WaitExit(std::chrono::seconds(10));
  ASSERT_NE(st, -1);
  // Separates an exit of its own from death by a signal, for which the exit code below would have
  // no meaning.
  EXPECT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 2);
  EXPECT_NE(zorel::ReadFile(tmp / "core.log").value_or("").find("level=fatal"), std::string::npos);
}

}  // namespace
}  // namespace zorel::testing
