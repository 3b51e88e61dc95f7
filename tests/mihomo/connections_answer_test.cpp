// The core's connections answer read one connection at a time: what it keeps of each record,
// how leniently, and where its bounds are.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "mihomo/answers.h"
#include "mihomo/client.h"
#include "testing/local_server.h"

namespace zorel::mihomo {
namespace {

// Everything a decoded answer holds, one line per connection.
std::string ConnText(const Result<Snapshot>& r) {
  // A failed decode becomes text too, so results can be compared as strings whether they succeeded
  // or not, and the "error" prefix is what later tells the two apart.
  if (!r) return "error: " + r.error().message();
  std::string s = "totals " + std::to_string(r->downloadTotal) + "/" + std::to_string(r->uploadTotal) + "/" +
                  std::to_string(r->memory) + "\n";
  for (const auto& c : r->connections) {
    const auto& m = c.metadata;
    // The start goes in as the clock's raw tick count, so two decoders agree only on the same
    // instant to the last tick, whatever offset the answer was written with.
    s += c.id + "|" + std::to_string(c.upload) + "|" + std::to_string(c.download) + "|" +
         std::to_string(c.start.time_since_epoch().count()) + "|" + c.rule + "|" + c.rulePayload + "|chains:";
    // Each step is followed by a comma, so the chain a, b reads "a,b," and an empty chain adds
    // nothing after "chains:".
    for (const auto& step : c.chains) s += step + ",";
    for (const auto* f : {&m.network, &m.type, &m.host, &m.sniffHost, &m.sourceIP, &m.sourcePort, &m.destinationIP,
                          &m.destinationPort, &m.process, &m.processPath, &m.inboundName})
      s += "|" + *f;
    s += "\n";
  }
  return s;
}

// The answer as the whole-tree decoder reads it.
std::string TreeText(std::string_view answer) {
  // Parsing and picking out the fields are two steps here; a syntax error returns before
  // SnapshotFromJson sees anything.
  auto j = ParseJson(answer);
  if (!j) return "error: " + j.error().message();
  return ConnText(SnapshotFromJson(*j));
}

// Fed in pieces of `size` bytes (0: whole), stopping at the first error as a read does.
Result<Snapshot> FedInPieces(std::string_view answer, size_t size, size_t maxBytes = kMaxConnectionsAnswer) {
  ConnectionsReader r(maxBytes);
  // One piece then covers the whole text. An empty answer never enters the loop, so Finish alone
  // has to judge it.
  if (size == 0) size = answer.size() + 1;
  // substr cuts the last piece to what is left: 10 bytes in pieces of 7 are fed as 7 and 3.
  for (size_t at = 0; at < answer.size(); at += size)
    if (auto st = r.Feed(answer.substr(at, size)); !st) return std::unexpected(st.error());
  // An answer that breaks off early may contain nothing wrong in any single piece, so the result
  // counts only after Finish.
  return r.Finish();
}

// Answers both decoders read alike.
const std::vector<std::string> kConnAnswers = {
    // A whole record, as the core writes it.
    R"({"downloadTotal":5000,"uploadTotal":700,"connections":[{"id":"6f1c2d3e-aaaa-bbbb-cccc-0123456789ab",
      "metadata":{"network":"tcp","type":"HTTP","sourceIP":"127.0.0.1","destinationIP":"93.184.216.34",
      "sourcePort":"50123","destinationPort":"443","inboundIP":"127.0.0.1","inboundPort":"7890",
      "inboundName":"DEFAULT-MIXED","inboundUser":"","host":"example.com","dnsMode":"normal","uid":1000,
      "process":"curl","processPath":"/usr/bin/curl","specialProxy":"","specialRules":"","remoteDestination":"x",
      "dscp":0,"sniffHost":"sniffed.example"},"upload":120,"download":4096,
      "start":"2026-12-16T19:13:16.123456789+08:00","chains":["node A","Proxy·自动","Proxy"],"rule":"RuleSet",
      "rulePayload":"rs-netflix"}],"memory":31457280})",
    // Members in another order, and absent ones.
    R"({"memory":1,"connections":[{"rulePayload":"p","chains":[],"id":"b","metadata":{"host":"h"}},{"id":"c"}],
      "uploadTotal":2})",
    // Members of another type stay empty; floats are cut to whole numbers.
    R"({"downloadTotal":"5","uploadTotal":1.5e3,"memory":null,"connections":[{"id":7,"upload":"3","download":2.9,
      "start":"yesterday","chains":"G","rule":["x"],"rulePayload":{"a":1},"metadata":[1]},
      {"id":"d","chains":["a",1,null,"b"],"metadata":{"host":5,"network":"udp","process":null}}]})",
    // Elements that are no objects are empty connections.
    R"({"connections":[null,5,"x",[],{"id":"e"}]})",
    // No list at all, or something else in its place.
    R"({"downloadTotal":1})",
    R"({"connections":null,"uploadTotal":3})",
    R"({"connections":{"id":"f"}})",
    R"({"connections":[]})",
    // Hosts, names and ids beyond ASCII, written plainly and as escapes.
    R"({"connections":[{"id":"a\"b\\c\/d","metadata":{"host":"例え.テスト","sniffHost":"\u4f8b\u3048.\u30c6\u30b9\u30c8"},
      "chains":["节点 🇯🇵","\ud83d\ude00 group","Ünïcødé"],"rule":"DomainSuffix","rulePayload":"пример.рф"},
      {"id":"g","metadata":{"host":"xn--r8jz45g.xn--zckzah","destinationIP":"2001:db8::1"}}]})",
    // Unknown members of every shape are passed over, the known ones inside them too.
    R"({"extra":{"connections":[{"id":"no"}]},"connections":[{"id":"h","deep":[[[{"id":"no"}]]],
      "metadata":{"x":{"host":"no"},"host":"yes"}}],"more":[1,2,{"a":"]}"}]})",
};

// The whole-tree result is the yardstick: the reader must give the same text from the whole answer
// and from pieces of every size tried. Fixed values follow, because two decoders could agree and
// both be wrong.
TEST(ConnectionsAnswer, ReadsWhatTheWholeTreeReads) {
  for (const auto& answer : kConnAnswers) {
    std::string tree = TreeText(answer);
    // rfind with position 0 matches only at the start, so this asks whether the text begins with
    // "error". Without it, two decoders failing with the same message would pass as agreement.
    ASSERT_EQ(tree.rfind("error", 0), std::string::npos) << answer;
    EXPECT_EQ(ConnText(DecodeConnections(answer)), tree) << answer;
    // Pieces of one byte split every escape, number and multi-byte character, while 64 bytes hold
    // the shorter answers whole.
    for (size_t size : {1, 2, 3, 7, 64})
      EXPECT_EQ(ConnText(FedInPieces(answer, size)), tree) << "pieces of " << size << ": " << answer;
  }
  // What the table must show.
  auto full = DecodeConnections(kConnAnswers[0]);
  ASSERT_TRUE(full) << full.error().message();
  ASSERT_EQ(full->connections.size(), 1u);
  const Connection& c = full->connections[0];
  EXPECT_EQ(full->downloadTotal, 5000);
  EXPECT_EQ(full->uploadTotal, 700);
  EXPECT_EQ(full->memory, 31457280);
  EXPECT_EQ(c.id, "6f1c2d3e-aaaa-bbbb-cccc-0123456789ab");
  EXPECT_EQ(c.upload, 120);
  EXPECT_EQ(c.download, 4096);
  // 19:13:16 at +08:00 is 11:13:16 in UTC, and the fraction of a second has to survive the shift.
  EXPECT_EQ(c.start, *ParseRFC3339("2026-12-16T11:13:16.123456789Z"));
  EXPECT_EQ(c.chains, (std::vector<std::string>{"node A", "Proxy·自动", "Proxy"}));
  EXPECT_EQ(c.rule, "RuleSet");
  EXPECT_EQ(c.rulePayload, "rs-netflix");
  EXPECT_EQ(c.metadata.network, "tcp");
  EXPECT_EQ(c.metadata.type, "HTTP");
  EXPECT_EQ(c.metadata.host, "example.com");
  EXPECT_EQ(c.metadata.sniffHost, "sniffed.example");
  EXPECT_EQ(c.metadata.sourceIP, "127.0.0.1");
  EXPECT_EQ(c.metadata.sourcePort, "50123");
  EXPECT_EQ(c.metadata.destinationIP, "93.184.216.34");
  EXPECT_EQ(c.metadata.destinationPort, "443");
  EXPECT_EQ(c.metadata.process, "curl");
  EXPECT_EQ(c.metadata.processPath, "/usr/bin/curl");
  EXPECT_EQ(c.metadata.inboundName, "DEFAULT-MIXED");

  auto odd = DecodeConnections(kConnAnswers[2]);
  ASSERT_TRUE(odd);
  // 1.5e3 is a float in the text but a whole number in value, so nothing is lost: 1500.
  EXPECT_EQ(odd->uploadTotal, 1500);
  // 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(odd->connections[0].download, 2);
  // The id was the number 7; it is dropped rather than turned into the text "7".
  EXPECT_EQ(odd->connections[0].id, "");
  // From ["a",1,null,"b"] only the strings stay, in their order and with no empty step where the
  // others stood.
  EXPECT_EQ(odd->connections[1].chains, (std::vector<std::string>{"a", "b"}));
  // null, 5, "x" and [] each take a place in the list, which is why the one real object is found
  // at index 4.
  EXPECT_EQ(DecodeConnections(kConnAnswers[3])->connections.size(), 5u);
  EXPECT_EQ(DecodeConnections(kConnAnswers[3])->connections[4].id, "e");
  // In turn: no list, null, an object in its place, and an empty list. None of them is an error.
  for (size_t i : {4, 5, 6, 7}) EXPECT_TRUE(DecodeConnections(kConnAnswers[i])->connections.empty()) << kConnAnswers[i];

  auto wide = DecodeConnections(kConnAnswers[8]);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->connections[0].id, "a\"b\\c/d");
  EXPECT_EQ(wide->connections[0].metadata.host, "例え.テスト");
  EXPECT_EQ(wide->connections[0].metadata.sniffHost, "例え.テスト");
  EXPECT_EQ(wide->connections[0].chains[1], "\xF0\x9F\x98\x80 group");
  EXPECT_EQ(wide->connections[0].rulePayload, "пример.рф");
  // The "no" sits one object deeper, under "x", so a member's name counts only at its own level.
  EXPECT_EQ(DecodeConnections(kConnAnswers[9])->connections[0].metadata.host, "yes");
}

// Byte counts past the range of the records are held at its end: a count that wrapped to a
// negative number would read as traffic going backwards.
TEST(ConnectionsAnswer, NumbersPastTheRangeStayAtItsEnd) {
  // The value is spliced into the answer without quotes, so "true" arrives as a JSON boolean and
  // not as a string.
  struct Case {
    std::string value;
    int64_t want;
  };
  // The first value is 2^64-1, which fits only an unsigned number, and the third is just one past
  // INT64_MAX. The 1e300 pair takes the floating-point way, where a plain cast out of range is
  // undefined.
  for (const auto& [value, want] : std::vector<Case>{{"18446744073709551615", INT64_MAX},
                                                      {"9223372036854775807", INT64_MAX},
                                                      {"9223372036854775808", INT64_MAX},
                                                      {"-5", -5},
                                                      {"1e300", INT64_MAX},
                                                      {"-1e300", INT64_MIN},
                                                      {"true", 0}}) {
    // The same value stands in a total and in a record, so both places must apply the same bounds.
    auto r = DecodeConnections(R"({"downloadTotal":)" + value + R"(,"connections":[{"id":"a","download":)" + value + "}]}");
    ASSERT_TRUE(r) << value << ": " << r.error().message();
    EXPECT_EQ(r->downloadTotal, want) << value;
    EXPECT_EQ(r->connections[0].download, want) << value;
  }
}

TEST(ConnectionsAnswer, BrokenTextIsAnError) {
  // These brackets are never closed, so the text is broken as well as deeply nested. Below they
  // stand once inside the list and once under an unknown member, which must be checked even though
  // it is passed over.
  std::string deep(2000, '[');
  for (const std::string& answer :
       {std::string(R"({"connections":[{"id":"a"})"), std::string(R"({"connections":[{"id":}]})"),
        std::string(R"({"connections":[{"id":"a"}]}x)"), std::string(R"({"connections":[{"id":"a"},]})"),
        std::string("not json"), std::string(""), std::string(R"({"connections":[)") + deep + "]}",
        std::string(R"({"other":)") + deep + R"(,"connections":[]})", std::string(R"({"connections":[{"id":"a\q"}]})")}) {
    EXPECT_FALSE(DecodeConnections(answer)) << answer;
    // The error may come from Feed or only from Finish; FedInPieces returns either one.
    for (size_t size : {1, 5}) EXPECT_FALSE(FedInPieces(answer, size)) << "pieces of " << size << ": " << answer;
  }
}

TEST(ConnectionsAnswer, LongAnswersAreBounded) {
  std::string many = R"({"connections":[)";
  // The loop runs to kMaxAnswerConns inclusive, which makes one connection more than is kept, with
  // ids counting up from c0.
  for (size_t i = 0; i <= kMaxAnswerConns; i++) many += (i ? R"(,{"id":"c)" : R"({"id":"c)") + std::to_string(i) + "\"}";
  many += "]}";
  std::string chain = R"({"connections":[{"id":"a","chains":[)";
  for (int i = 0; i < 70; i++) chain += (i ? ",\"s" : "\"s") + std::to_string(i) + "\"";
  chain += "]}]}";

  struct Case {
    std::string name, answer;
    size_t cap;
    std::string want;  // the error, or "ok"
  };
  // This text is 39 bytes long: a cap of 39 takes it, and a cap of 38 refuses it.
  std::string small = R"({"connections":[{"id":"a"},{"id":"b"}]})";
  const std::vector<Case> cases = {
      {"within the cap", small, small.size(), "ok"},
      {"one byte past the cap", small, small.size() - 1,
       "mihomo: the connections answer is larger than " + std::to_string(small.size() - 1) + " bytes"},
      {"a cap in MiB", std::string(size_t{1} << 20, ' ') + small, size_t{1} << 20,
       "mihomo: the connections answer is larger than 1 MiB"},
      {"more connections than are kept", many, kMaxConnectionsAnswer, "ok"},
      {"a long route path", chain, kMaxConnectionsAnswer, "ok"},
  };
  for (const auto& c : cases) {
    // Size 0 feeds the answer whole and 7 in small pieces; the cap must hold, with the same
    // message, however the bytes arrive.
    for (size_t size : {0, 7}) {
      auto r = FedInPieces(c.answer, size, c.cap);
      if (c.want != "ok") {
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.want) << c.name;
        continue;
      }
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    }
  }
  auto kept = DecodeConnections(many);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->connections.size(), kMaxAnswerConns);
  // The first connections are the ones kept: the last id is one below the limit, and the surplus
  // is dropped without an error.
  EXPECT_EQ(kept->connections.back().id, "c" + std::to_string(kMaxAnswerConns - 1));
  auto path = DecodeConnections(chain);
  ASSERT_TRUE(path);
  ASSERT_EQ(path->connections[0].chains.size(), kMaxPathSteps);
  EXPECT_EQ(path->connections[0].chains.back(), "s" + std::to_string(kMaxPathSteps - 1));

  // Once past the cap, the reader stays failed.
  ConnectionsReader r(10);
  EXPECT_FALSE(r.Feed(std::string(11, ' ')));
  // This piece is valid JSON and within 10 bytes by itself, so only the earlier overrun can make
  // it fail.
  EXPECT_FALSE(r.Feed("{}"));
  EXPECT_FALSE(r.Finish());
}

// Through the client: an answer that never ends is refused at the cap, and the client
// neither waits for its end nor keeps it.
TEST(ConnectionsAnswer, AnEndlessAnswerStopsAtTheCap) {
  // The handler adds to this from a server thread while the test reads it, hence the atomic.
  std::atomic<size_t> sent{0};
  testing::LocalServer srv([&](httplib::Server& s) {
    s.Get("/connections", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
        static const std::string head = R"({"downloadTotal":1,"connections":[)";
        // Each record is 31 bytes, so a piece is 126976 bytes and some 529 of them reach 64 MiB.
        // The comma after every record keeps the text valid for as long as it goes on, so no
        // syntax error can end the read before the cap.
        static const std::string more = [] {
          std::string m;
          for (int i = 0; i < 4096; i++) m += R"({"id":"x","chains":["DIRECT"]},)";
          return m;
        }();
        const std::string& piece = sent == 0 ? head : more;
        // Returning false ends the response, once the server is stopping or the client has hung
        // up; otherwise the provider would be called again without end.
        if (srv.stopping() || !sink.write(piece.data(), piece.size())) return false;
        sent += piece.size();
        return true;
      });
    });
  });
  auto client = Client::TCP("127.0.0.1:" + std::to_string(srv.port()), "");
  auto r = client->Connections(Context::WithTimeout(Context::Background(), std::chrono::seconds(60)));
  ASSERT_FALSE(r);
  // The exact text shows that the cap ended the read, and not the 60-second deadline.
  EXPECT_EQ(r.error().message(), "mihomo: the connections answer is larger than 64 MiB");
  // The count covers what the server handed to its sink, so it gives only a rough lower bound: the
  // client really took in a large part before refusing.
  EXPECT_GE(sent.load(), kMaxConnectionsAnswer / 2);
}

}  // namespace
}  // namespace zorel::mihomo
