// One side of a nearby exchange for the namespace test:
//   nearby_peer serve <name> <out-file>   announces itself and serves offers, accepting each
//                                         one and writing the bundle it received to out-file;
//                                         prints "link <send link>" once it listens
//   nearby_peer browse <seconds>          prints "found <id> <name> <addr>" for each device
//   nearby_peer send <addr> <key> <file>  offers the file's bundle; prints "answer <answer>"
//                                         or "error <message>"
//   nearby_peer raw <addr> <key> <file> <replay|tamper>
//                                         posts one sealed offer twice, or with one byte of
//                                         its body changed; prints "status <code>" per post
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "i18n/i18n.h"
#include "nearby/dnssd/mdns.h"
#include "nearby/exchange.h"
#include "nearby/link.h"

using namespace zorel;
using namespace zorel::nearby;

int main(int argc, char** argv) {
  i18n::Set("en");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) return 2;
  std::string mode = argv[1];
  auto id = std::make_shared<Identity>(Identity::Make());
  if (mode == "serve" && argc == 4) {
    std::string name = argv[2], out = argv[3];
    Server srv;
    srv.identity = id;
    Device me{.ID = id->id(), .Name = name, .Kind = "linux", .Version = "1.0", .Key = id->publicKey()};
    srv.Self = [me] { return me; };
    srv.Receive = [out](const Context&, const Offer& o) -> std::pair<Answer, Status> {
      std::ofstream f(out + ".tmp", std::ios::binary);
      f << o.Bundle;
      f.close();
      std::rename((out + ".tmp").c_str(), out.c_str());
      std::printf("offer from %s %s %s\n", o.From.ID.c_str(), o.From.Addr.c_str(), o.Via.c_str());
      return {"merge", Ok()};
    };
    std::vector<std::string> addrs;
    auto ifs = dnssd::Interfaces();
    for (const auto& i : ifs)
      for (uint32_t ip : i.IPs) addrs.push_back(dnssd::IPText(ip));
    auto port = srv.Start(7901);
    if (!port) {
      std::printf("error %s\n", port.error().what());
      return 1;
    }
    dnssd::Advertiser adv;
    if (auto st = adv.Advertise(*port, me); !st) {
      std::printf("error %s\n", st.error().what());
      return 1;
    }
    // The current link (its key changes after every offer) for whoever reads the file.
    for (;;) {
      std::ofstream l(out + ".link.tmp");
      l << MakeLink(HostPort(addrs.front(), *port), srv.OneTimeKey()) << "\n";
      l.close();
      std::rename((out + ".link.tmp").c_str(), (out + ".link").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (mode == "browse" && argc == 3) {
    for (const auto& d : dnssd::Browse(Context::Background(), id->id(), std::chrono::milliseconds(std::atoi(argv[2]) * 1000)))
      std::printf("found %s %s %s\n", d.ID.c_str(), d.Name.c_str(), d.Addr.c_str());
    return 0;
  }
  if (mode == "send" && argc == 5) {
    std::ifstream f(argv[4], std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SendArgs a;
    a.addr = argv[2];
    a.oneTimeKey = std::string(argv[3]) == "-" ? "" : argv[3];
    a.via = a.oneTimeKey.empty() ? "list" : "qr";
    a.bundle = ss.str();
    a.self = {.ID = id->id(), .Name = "Sender", .Kind = "linux", .Version = "1.0"};
    a.identity = id;
    auto [answer, st] = Send(Context::Background(), a);
    if (!st) std::printf("error %s\n", st.error().what());
    else std::printf("answer %s\n", answer.c_str());
    return st ? 0 : 1;
  }
  if (mode == "raw" && argc == 6) {
    std::ifstream f(argv[4], std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    auto hello = SayHello(Context::Background(), argv[2]);
    if (!hello) {
      std::printf("error %s\n", hello.error().what());
      return 1;
    }
    auto key = UnB64url(argv[3]).value_or("");
    Device self{.ID = id->id(), .Name = "Sender", .Kind = "linux", .Version = "1.0"};
    auto sealed = SealOffer(*hello, ss.str(), key, self, *id);
    if (!sealed) return 1;
    std::string host;
    int port = 0;
    SplitHostPort(argv[2], &host, &port);
    httplib::Client c(host, port);
    httplib::Headers h = {{"X-Zorel-From", sealed->from}, {"X-Zorel-Offer", sealed->offer}};
    std::string body = sealed->body;
    int posts = 2;
    if (std::string(argv[5]) == "tamper") {
      body[body.size() / 2] ^= 0x20;
      posts = 1;
    }
    for (int i = 0; i < posts; i++) {
      auto r = c.Post("/nearby/v1/offer?via=qr", h, body, "application/octet-stream");
      std::printf("status %d\n", r ? r->status : -1);
    }
    return 0;
  }
  return 2;
}
