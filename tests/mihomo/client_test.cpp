/*
 * Exercises the controller client in three settings: against a core process reached over a Unix
 * socket and over TCP, against small scripted HTTP servers, and, for the escaping and record
 * helpers, with no network at all. The parameterised cases share one process, one page server and
 * one configuration file, built in SetUpTestSuite before the first case runs. Because the process
 * keeps its state between cases, a case that changes a group's selection or the mode affects the
 * later ones unless it puts the value back or doesn't depend on it. The scripted servers run
 * handlers on their own threads, so what those handlers share with the test body is guarded by a
 * mutex or an atomic.
 */
#include "mihomo/client.h"
#include "mihomo/answers.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "core/manager.h"
#include "standin/fixture.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::mihomo {
namespace {

using testing::Eventually;

// Names as Zorel's configurations hold them: "·", a zero-width space and "‹", blanks and "/".
const std::string kGroup = "Work·自动";
// The provider payload in SetUpTestSuite spells out this name and the next one again, as it does
// the group's, so both places have to change together.
const std::string kNode = "n/1 a\u200b\u2039p1";
const std::string kNode2 = "n2\u200b\u2039p1";

// A loopback HTTP server with the health-check pages.
class LocalServer : public testing::LocalServer {
 public:
  LocalServer()
      : testing::LocalServer([](httplib::Server& s) {
          // the core counts whole milliseconds and a delay of 0 is a failure: the pages
          // take a little longer than that even on loopback
          s.Get("/ok", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(3ms);
            r.set_content("ok", "text/plain");
          });
          s.Get("/teapot", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(3ms);
            // An answer does arrive, just not with status 200, which lets a case tell "the URL
            // replied" from "the URL replied as expected".
            r.status = 418;
          });
        }) {}
};

struct Transport {
  // Becomes the suffix of the generated test names, so it may hold only letters, digits and
  // underscores.
  std::string name;
  bool unix;
};

class ClientTest : public ::testing::TestWithParam<Transport> {
 protected:
  // The order matters: the configuration text names the ports, the page URL and the rules file, so
  // these exist before it is written, and the process starts last.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    web_ = new LocalServer();
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    addr_ = "127.0.0.1:" + std::to_string(*port);
    auto mixed = core::FreePort();
    ASSERT_TRUE(mixed);
    // Two payload entries, which is the rule count that the provider case expects.
    testing::WriteFile(*dir_ / "rules.yaml", "payload:\n  - '+.example.com'\n  - 'example.org'\n");
    // The cases look up these names and rely on the layout. The first group lists DIRECT besides
    // the provider, Balance is there as a group that is not a selector, and Solo has nothing but
    // provider nodes. The health check points at /ok, so its results land under the same URL that
    // the delay tests use.
    std::string cfg = "mixed-port: " + std::to_string(*mixed) +
                      "\nmode: rule\nlog-level: info\n"
                      "external-controller: " + addr_ + "\nsecret: s3cret\n"
                      "external-controller-unix: " + (*dir_ / "mihomo.sock") + "\n"
                      "proxy-providers:\n  p-p1:\n    type: inline\n"
                      "    health-check: {enable: true, url: '" + web_->URL("/ok") + "', interval: 300, lazy: true}\n"
                      "    payload:\n      - {name: 'n/1 a\u200b\u2039p1', type: ss}\n      - {name: 'n2\u200b\u2039p1', type: vmess}\n"
                      "proxy-groups:\n  - {name: 'Work·自动', type: select, use: [p-p1], proxies: [DIRECT]}\n"
                      "  - {name: Balance, type: load-balance, proxies: [DIRECT]}\n"
                      "  - {name: Solo, type: select, use: [p-p1]}\n"
                      "rule-providers:\n  rs-x: {type: file, behavior: domain, format: yaml, path: " + (*dir_ / "rules.yaml") + "}\n"
                      "rules:\n  - RULE-SET,rs-x,Work·自动\n  - MATCH,DIRECT\n";
    testing::WriteFile(*dir_ / "config.yaml", cfg);
    core_ = new testing::StandinProcess();
    ASSERT_TRUE(core_->Start(dir_->path()));
    auto c = Client::Unix(*dir_ / "mihomo.sock");
    // A started process may not be listening yet, so the cases wait until the controller has
    // answered a version request.
    ASSERT_TRUE(Eventually([&] { return c->Version(Context::Background()).has_value(); }));
  }
  static void TearDownTestSuite() {
    // The process goes first, as its configuration points at the page server and at files in the
    // directory.
    delete core_;
    delete web_;
    delete dir_;
  }

  // Works in TEST_P cases alone, since GetParam() has no value elsewhere. The Unix client is given
  // no secret, while the TCP one has to present the configured one.
  std::shared_ptr<Client> client() const {
    return GetParam().unix ? Client::Unix(*dir_ / "mihomo.sock") : Client::TCP(addr_, "s3cret");
  }
  // Every call starts a new ten-second limit, so a slow step doesn't use up the time of the next
  // one.
  Context ctx() const { return Context::WithTimeout(Context::Background(), 10s); }

  static testing::TempDir* dir_;
  static LocalServer* web_;
  static testing::StandinProcess* core_;
  static std::string addr_;
};

// Held by pointer so that nothing is started while the program's globals are being initialised;
// SetUpTestSuite fills these in.
testing::TempDir* ClientTest::dir_ = nullptr;
LocalServer* ClientTest::web_ = nullptr;
testing::StandinProcess* ClientTest::core_ = nullptr;
std::string ClientTest::addr_;

TEST_P(ClientTest, ReadsVersionProxiesAndProviders) {
  auto c = client();
  auto v = c->Version(ctx());
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE(v->meta);
  EXPECT_EQ(v->version, "v1.19.0");

  auto proxies = c->Proxies(ctx());
  ASSERT_TRUE(proxies) << proxies.error().message();
  for (const char* name : {"GLOBAL", "DIRECT", "REJECT"}) EXPECT_TRUE(proxies->contains(name)) << name;
  ASSERT_TRUE(proxies->contains(kGroup));
  const Proxy& g = proxies->at(kGroup);
  EXPECT_EQ(g.type, "Selector");
  // The group's own proxies come first, then the provider's nodes in payload order.
  EXPECT_EQ(g.all, (std::vector<std::string>{"DIRECT", kNode, kNode2}));
  // The core reports its own type names, not the configuration's: "ss" comes back as
  // "Shadowsocks", and "select" above as "Selector".
  EXPECT_EQ(proxies->at(kNode).type, "Shadowsocks");

  auto providers = c->ProxyProviders(ctx());
  ASSERT_TRUE(providers) << providers.error().message();
  ASSERT_TRUE(providers->contains("p-p1"));
  EXPECT_EQ(providers->at("p-p1").vehicleType, "Inline");
  ASSERT_EQ(providers->at("p-p1").proxies.size(), 2u);

  auto rules = c->RuleProviders(ctx());
  ASSERT_TRUE(rules) << rules.error().message();
  ASSERT_TRUE(rules->contains("rs-x"));
  EXPECT_EQ(rules->at("rs-x").ruleCount, 2);
  EXPECT_EQ(rules->at("rs-x").behavior, "Domain");
  EXPECT_TRUE(c->ReloadRuleSet(ctx(), "rs-x"));

  auto cfg = c->Config(ctx());
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_FALSE(cfg->tun.enable);
}

TEST_P(ClientTest, SelectsAndTestsDelaysWithEscapedNames) {
  auto c = client();
  ASSERT_TRUE(c->Select(ctx(), kGroup, kNode)) << "select";
  auto proxies = c->Proxies(ctx());
  ASSERT_TRUE(proxies);
  EXPECT_EQ(proxies->at(kGroup).now, kNode);

  // The node's name holds a slash and a blank, so the request finds it only if the name is escaped
  // into a single path segment.
  auto d = c->ProxyDelay(ctx(), kNode, web_->URL("/ok"), "", 5s);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_GT(*d, 0);
  auto nd = c->NodeDelay(ctx(), "p-p1", kNode2, web_->URL("/ok"), "200", 5s);
  ASSERT_TRUE(nd) << nd.error().message();
  EXPECT_GT(*nd, 0);
  ASSERT_TRUE(c->HealthCheck(ctx(), "p-p1"));
  proxies = c->Proxies(ctx());
  ASSERT_TRUE(proxies);
  // Both the delay test above and the provider's health check use this URL, so the node must have
  // at least one result filed under it.
  EXPECT_FALSE(proxies->at(kNode).HistoryOf(web_->URL("/ok")).empty());
  // Puts the shared process back on DIRECT for the cases that follow.
  ASSERT_TRUE(c->Select(ctx(), kGroup, "DIRECT"));
}

// Drops the JSON value so that raw Do calls fit in the same table as calls that return a plain
// Status.
Status NoAnswerOf(const Result<Json>& r) {
  if (!r) return std::unexpected(r.error());
  return Ok();
}

TEST_P(ClientTest, ErrorsCarryTheCoresMessage) {
  auto c = client();
  struct Case {
    std::string what;
    Status got;
    std::string want;
  };
  // The requests are made while this table is built, from top to bottom; the loop below just
  // compares. The slash in "nope/x" has a purpose: "Resource not found" is the answer for an
  // unknown name, whereas a name split into two path segments would ask for a different route.
  Case cases[] = {
      {"unknown member", c->Select(ctx(), kGroup, "nope"), "mihomo: Selector update error: proxy not exist"},
      {"unknown group", c->Select(ctx(), "nope/x", "DIRECT"), "mihomo: Resource not found"},
      {"not a selector", c->Select(ctx(), "Balance", "DIRECT"), "mihomo: Must be a Selector"},
      {"relative reload path", c->Reload(ctx(), "config.yaml"), "mihomo: path is not a absolute path"},
      {"unknown rule set", c->ReloadRuleSet(ctx(), "rs-none"), "mihomo: Resource not found"},
      {"bad mode", c->Patch(ctx(), Json{{"mode", "sideways"}}), "mihomo: Body invalid"},
      {"unfix a selector", NoAnswerOf(c->Do(ctx(), "DELETE", "/proxies/" + PathEscape(kGroup), nullptr, false)),
       "mihomo: Body invalid"},
      // a route the controller doesn't have answers in plain text
      {"unknown route", NoAnswerOf(c->Do(ctx(), "GET", "/nope", nullptr, false)), "mihomo: GET /nope: 404 Not Found"},
  };
  for (const auto& k : cases) {
    ASSERT_FALSE(k.got) << k.what;
    EXPECT_EQ(k.got.error().message(), k.want) << k.what;
  }
  // the time limit is a 16-bit number of milliseconds
  auto longWait = c->ProxyDelay(ctx(), kNode, web_->URL("/ok"), "", 40s);
  // 40 s is 40000 ms, above 32767, the largest signed 16-bit value, although an unsigned one would
  // hold it.
  ASSERT_FALSE(longWait);
  EXPECT_EQ(longWait.error().message(), "mihomo: Body invalid");
  auto logs = c->StreamLogs(ctx(), "loud", [](const std::string&, const std::string&) {});
  ASSERT_FALSE(logs);
  EXPECT_EQ(logs.error().message(), "mihomo: GET /logs?level=loud: 400 Bad Request");
  // GLOBAL offers the configuration's own proxies and the groups, not provider nodes
  auto proxies = c->Proxies(ctx());
  ASSERT_TRUE(proxies);
  EXPECT_EQ(proxies->at("GLOBAL").all, (std::vector<std::string>{"DIRECT", "REJECT", kGroup, "Balance", "Solo"}));
}

// A test URL answering with a status other than the expected one: the core answers with
// the delay and counts it in `history`; only the URL's entry in `extra` shows the failure,
// and that is what the client goes by.
TEST_P(ClientTest, FailedExpectedStatusIsAFailedTest) {
  auto c = client();
  std::string url = web_->URL("/teapot");
  // Goes around ProxyDelay to show the core's own answer, which reports a positive delay even
  // though 418 is not the expected 200.
  auto raw = c->Do(ctx(), "GET", "/proxies/" + PathEscape(kNode2) + "/delay?" + DelayQuery(url, "200", 5s), nullptr, true);
  ASSERT_TRUE(raw) << raw.error().message();
  EXPECT_GT(GetInt(*raw, "delay"), 0);

  auto bad = c->ProxyDelay(ctx(), kNode2, url, "200", 5s);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "mihomo: An error occurred in the delay test");
  auto badNode = c->NodeDelay(ctx(), "p-p1", kNode2, url, "200", 5s);
  ASSERT_FALSE(badNode);
  EXPECT_EQ(badNode.error().message(), "mihomo: An error occurred in the delay test");
  // without an expectation any answer counts
  auto any = c->ProxyDelay(ctx(), kNode2, url, "", 5s);
  ASSERT_TRUE(any) << any.error().message();
  EXPECT_GT(*any, 0);

  auto proxies = c->Proxies(ctx());
  ASSERT_TRUE(proxies);
  const Proxy& p = proxies->at(kNode2);
  EXPECT_TRUE(p.alive);
  ASSERT_FALSE(p.history.empty());
  EXPECT_GT(p.history.back().delay, 0);
  auto h = p.ResultsFor(url);
  // Entries are counted from the end because the run over the other transport may have left
  // results for the same URL. The last one belongs to the test without an expectation, and the two
  // before it come from calls that wanted 200 and got 418, so they are 0.
  ASSERT_GE(h.size(), 3u);
  EXPECT_EQ(h[h.size() - 3].delay, 0);
  EXPECT_EQ(h[h.size() - 2].delay, 0);
  EXPECT_GT(h.back().delay, 0);
}

// A group's delay test goes through its selected member but is recorded for the group alone.
TEST_P(ClientTest, GroupTestIsRecordedForTheGroupOnly) {
  auto c = client();
  ASSERT_TRUE(c->Select(ctx(), "Solo", kNode));
  // The server routes by path and ignores the query, so /ok?groupu and /ok?groupt both reach /ok,
  // yet the core files them as separate URLs. The node therefore has no results under this URL
  // from other cases or from the other transport, which the last check needs.
  std::string url = web_->URL("/ok?group") + (GetParam().unix ? "u" : "t");
  auto d = c->ProxyDelay(ctx(), "Solo", url, "", 5s);
  ASSERT_TRUE(d) << d.error().message();
  auto proxies = c->Proxies(ctx());
  ASSERT_TRUE(proxies);
  EXPECT_FALSE(proxies->at("Solo").HistoryOf(url).empty());
  EXPECT_TRUE(proxies->at(kNode).HistoryOf(url).empty());
}

TEST_P(ClientTest, PatchesReloadsAndFlushes) {
  auto c = client();
  ASSERT_TRUE(c->Patch(ctx(), Json{{"mode", "global"}}));
  auto cfg = c->Config(ctx());
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->mode, "global");
  // Later cases expect the process in rule mode, so the change is undone once it has been read
  // back.
  ASSERT_TRUE(c->Patch(ctx(), Json{{"mode", "rule"}}));
  // The path has to be absolute, as a relative one is refused. The file is unchanged, so groups,
  // ports and secret stay as they were.
  EXPECT_TRUE(c->Reload(ctx(), *dir_ / "config.yaml"));
  EXPECT_TRUE(c->FlushDNS(ctx()));
  EXPECT_TRUE(c->FlushFakeIP(ctx()));
  EXPECT_TRUE(c->UpdateGeo(ctx()));
  auto ip = c->LookupIP(ctx(), "localhost");
  ASSERT_TRUE(ip) << ip.error().message();
  EXPECT_EQ(*ip, "127.0.0.1");
  auto snap = c->Connections(ctx());
  ASSERT_TRUE(snap) << snap.error().message();
  EXPECT_TRUE(c->CloseAllConnections(ctx()));
  // Closing a connection that doesn't exist counts as success, so a caller needn't care whether it
  // has ended in the meantime.
  EXPECT_TRUE(c->CloseConnection(ctx(), "no-such-id"));
}

TEST_P(ClientTest, StreamsLogLines) {
  auto c = client();
  // Without a time limit, since the stream is meant to run until it is cancelled. The name hides
  // the fixture's ctx() in this case.
  Context ctx = Context::WithCancel(Context::Background());
  std::atomic<bool> seen{false};
  // StreamLogs blocks until the stream ends, so it gets its own thread while this one causes the
  // log lines. The callback cancels the very context its stream runs on.
  std::thread t([&] {
    auto s = c->StreamLogs(ctx, "info", [&](const std::string& type, const std::string& payload) {
      if (type == "info" && payload.find("mode changed to direct") != std::string::npos) {
        seen = true;
        ctx.Cancel();
      }
    });
    EXPECT_FALSE(s);  // ended by our cancellation
  });
  // The mode is set again on every round because a line logged before the stream is connected
  // could be missed.
  bool ok = Eventually([&] {
    if (seen) return true;
    (void)client()->Patch(Context::Background(), Json{{"mode", "direct"}});
    std::this_thread::sleep_for(200ms);
    return seen.load();
  });
  // If the line never came, nothing has cancelled the stream yet, and join() would wait forever
  // without this.
  ctx.Cancel();
  t.join();
  EXPECT_TRUE(ok);
  ASSERT_TRUE(c->Patch(Context::Background(), Json{{"mode", "rule"}}));
}

INSTANTIATE_TEST_SUITE_P(Transports, ClientTest,
                         ::testing::Values(Transport{"unix", true}, Transport{"tcp", false}),
                         [](const auto& info) { return info.param.name; });

// TEST_F puts this case in a suite apart from the parameterised one. GetParam(), and with it
// client(), can't be used here, and SetUpTestSuite runs again for this suite.
TEST_F(ClientTest, WrongSecretIsRefused) {
  auto c = Client::TCP(addr_, "wrong");
  auto v = c->Version(Context::WithTimeout(Context::Background(), 10s));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "mihomo: Unauthorized");
}

// A controller written without a host (":port", as a user may set it) is dialled on this
// machine.
TEST_F(ClientTest, AnAddressWithoutAHostIsReachedOnThisMachine) {
  auto c = Client::TCP(addr_.substr(addr_.rfind(':')), "s3cret");
  auto v = c->Version(Context::WithTimeout(Context::Background(), 10s));
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_FALSE(v->version.empty());
}

// Answers that the stand-in never gives, from a scripted server.
TEST(ClientErrors, StatusLinesAndStreams) {
  LocalServer s;
  std::string target;
  // Guards target, which the handler writes on a server thread and the test body reads.
  std::mutex mu;
  s.srv().Get("/empty500", [](const httplib::Request&, httplib::Response& r) { r.status = 500; });
  s.srv().Get("/msg400", [](const httplib::Request&, httplib::Response& r) {
    r.status = 400;
    r.set_content(R"({"message":"bad thing"})", "application/json");
  });
  // An empty message must count as none, so the error falls back to the status line.
  s.srv().Get("/blank400", [](const httplib::Request&, httplib::Response& r) {
    r.status = 400;
    r.set_content(R"({"message":""})", "application/json");
  });
  s.srv().Get("/notjson", [](const httplib::Request&, httplib::Response& r) { r.set_content("nope", "text/plain"); });
  s.srv().Get("/logs", [](const httplib::Request& q, httplib::Response& r) {
    if (q.get_param_value("level") != "warning") {
      r.status = 404;
      return;
    }
    // the last line has no line feed: the stream ends there
    r.set_content(
        "{\"type\":\"warning\",\"payload\":\"one\"}\nnot json\n\n  {\"type\":\"error\",\"payload\":\"two\"}  \n"
        "{\"type\":\"info\",\"payload\":\"last\"}",
        "application/json");
  });
  // The route is matched against the decoded path, so (.+) has to take in the slash of "a b/c".
  // q.target keeps the request as it was sent, which is what shows the escaping.
  s.srv().Get(R"(/proxies/(.+)/delay)", [&](const httplib::Request& q, httplib::Response& r) {
    std::lock_guard lock(mu);
    target = q.target;
    r.set_content(R"({"delay":42})", "application/json");
  });
  auto c = Client::TCP("127.0.0.1:" + std::to_string(s.port()), "");
  Context ctx = Context::WithTimeout(Context::Background(), 10s);
  struct Case {
    std::string path;
    std::string want;
  };
  for (const auto& k : {Case{"/empty500", "mihomo: GET /empty500: 500 Internal Server Error"},
                        Case{"/msg400", "mihomo: bad thing"},
                        Case{"/blank400", "mihomo: GET /blank400: 400 Bad Request"}}) {
    auto r = c->Do(ctx, "GET", k.path, nullptr, true);
    ASSERT_FALSE(r) << k.path;
    EXPECT_EQ(r.error().message(), k.want);
  }
  // The last argument says whether the body must be JSON: the same plain-text answer fails with
  // true and passes with false.
  EXPECT_FALSE(c->Do(ctx, "GET", "/notjson", nullptr, true));
  EXPECT_TRUE(c->Do(ctx, "GET", "/notjson", nullptr, false));

  std::vector<std::string> got;
  auto st = c->StreamLogs(ctx, "warning", [&](const std::string& t, const std::string& p) { got.push_back(t + ":" + p); });
  EXPECT_TRUE(st) << st.error().message();
  // The line that is no JSON and the empty one are skipped without ending the stream, the padded
  // one is read despite its blanks, and the last counts though no line feed follows. A stream that
  // the server ends normally is a success.
  EXPECT_EQ(got, (std::vector<std::string>{"warning:one", "error:two", "info:last"}));
  auto bad = c->StreamLogs(ctx, "info", [](const std::string&, const std::string&) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "mihomo: GET /logs?level=info: 404 Not Found");

  // This server has no /proxies page, so without an expected status the call must succeed on the
  // delay answer alone.
  auto d = c->ProxyDelay(ctx, "a b/c", "http://x/?q=1", "", 2500ms);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(*d, 42);
  std::lock_guard lock(mu);
  EXPECT_EQ(target, "/proxies/a%20b%2Fc/delay?timeout=2500&url=http%3A%2F%2Fx%2F%3Fq%3D1");
}

// Writes the answer in pieces of five bytes as a chunked body; the second half only once the
// client has handed on what came of the first (`seen`), so it cannot have waited for the whole.
void ServeInPieces(httplib::Response& r, std::string answer, const std::atomic<bool>* seen) {
  // The provider runs after the handler has returned, so it holds its own copy of the text. The
  // flag stays a pointer and has to outlive the server.
  r.set_chunked_content_provider("application/json", [answer, seen](size_t, httplib::DataSink& sink) {
    size_t half = answer.size() / 2;
    for (size_t at = 0; at < answer.size(); at += 5) {
      // With steps of five, exactly one offset falls into this window. For 22 bytes half is 11 and
      // the offsets are 0, 5, 10, 15 and 20, so the wait comes before byte 15. If the flag isn't
      // set within 20 s, the transfer is broken off.
      if (seen && at >= half && at < half + 5 && !Eventually([&] { return seen->load(); }, 20s)) return false;
      // The last piece may be shorter: of 22 bytes, two are left at offset 20.
      if (!sink.write(answer.data() + at, std::min<size_t>(5, answer.size() - at))) return false;
    }
    // Ends the chunked body; otherwise the provider would be called again and send the text a
    // second time.
    sink.done();
    return true;
  });
}

// The big answers are handed on as they arrive, with the errors and statuses of a whole read.
TEST(ClientRead, AnswersArriveInPiecesAndDecodeAsTheWholeText) {
  // Raw strings leave the escapes for the JSON decoder. The surrogate pair takes twelve bytes, so
  // pieces of five always cut through it.
  const std::string proxies = R"({"proxies":{"g \u00e9\"":{"name":"g","type":"Selector","now":"n\u2039",)"
                              R"("all":["n\u2039","\ud83d\ude00"]},"n\u2039":{"name":"n\u2039","type":"Shadowsocks",)"
                              R"("history":[{"time":"2026-01-02T03:04:05Z","delay":120}]}}})";
  // The comma, quote and bracket inside the names must not be taken for the end of an element.
  const std::string providers = R"({"providers":{"p-\u00e9":{"name":"p","vehicleType":"HTTP",)"
                                R"("proxies":[{"name":"a,\"b"},{"name":"]"}]}}})";
  // Declared before the server, as are the texts, because its handlers refer to them and locals
  // are destroyed in reverse order. The first read sets the flag and it stays set, so that read
  // has to come before Proxies(), whose request then needn't wait.
  std::atomic<bool> seen{false};
  testing::LocalServer s([&](httplib::Server& srv) {
    srv.Get("/proxies", [&](const httplib::Request&, httplib::Response& r) { ServeInPieces(r, proxies, &seen); });
    srv.Get("/providers/proxies", [&](const httplib::Request&, httplib::Response& r) { ServeInPieces(r, providers, nullptr); });
    // The inner object is closed with a bracket, so the text turns invalid only after a good
    // beginning.
    srv.Get("/broken", [&](const httplib::Request&, httplib::Response& r) { ServeInPieces(r, R"({"proxies":{"a":{}]})", nullptr); });
    srv.Get("/refused", [](const httplib::Request&, httplib::Response& r) {
      r.status = 400;
      r.set_content(R"({"message":"bad thing"})", "application/json");
    });
    srv.Get("/empty500", [](const httplib::Request&, httplib::Response& r) { r.status = 500; });
  });
  auto c = Client::TCP("127.0.0.1:" + std::to_string(s.port()), "");
  Context ctx = Context::WithTimeout(Context::Background(), 30s);

  std::string got;
  size_t before = 0;  // bytes handed on before the server sent its second half
  auto st = c->Read(ctx, "/proxies", [&](std::string_view piece) {
    got += piece;
    // exchange() returns the old value, so the size is noted for the first piece alone. Setting
    // the flag also lets the server send its second half.
    if (!seen.exchange(true)) before = got.size();
    return Ok();
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(got, proxies);
  EXPECT_LT(before, proxies.size());

  auto all = c->Proxies(ctx);
  auto whole = DecodeProxies(proxies);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_TRUE(whole);
  ASSERT_EQ(all->size(), 2u);
  // The map goes by the decoded key of the JSON object, not by the entry's "name", which is just
  // "g" here.
  const Proxy& g = all->at("g \u00e9\"");
  EXPECT_EQ(g.all, whole->at("g \u00e9\"").all);
  EXPECT_EQ(g.all, (std::vector<std::string>{"n\u2039", "\U0001F600"}));
  EXPECT_EQ(all->at("n\u2039").history.size(), 1u);
  auto provs = c->ProxyProviders(ctx);
  ASSERT_TRUE(provs) << provs.error().message();
  ASSERT_EQ(provs->count("p-\u00e9"), 1u);
  EXPECT_EQ(provs->at("p-\u00e9").vehicleType, "HTTP");
  ASSERT_EQ(provs->at("p-\u00e9").proxies.size(), 2u);
  EXPECT_EQ(provs->at("p-\u00e9").proxies[0].name, "a,\"b");

  struct Case {
    std::string path;
    std::string want;
  };
  for (const auto& k : {Case{"/refused", "mihomo: bad thing"}, Case{"/empty500", "mihomo: GET /empty500: 500 Internal Server Error"},
                        Case{"/nope", "mihomo: GET /nope: 404 Not Found"}}) {
    bool called = false;
    auto r = c->Read(ctx, k.path, [&](std::string_view) {
      called = true;
      return Ok();
    });
    ASSERT_FALSE(r) << k.path;
    EXPECT_EQ(r.error().message(), k.want);
    EXPECT_FALSE(called) << "a refusal's body is no answer: " << k.path;
  }
  // The reader's error ends the transfer and is the call's.
  auto stop = c->Read(ctx, "/proxies", [](std::string_view) -> Status { return Fail("enough"); });
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().message(), "enough");
  // The reader keeps its state between pieces. Holding it by shared_ptr means that copies of the
  // lambda would still feed the same one.
  auto broken = c->Read(ctx, "/broken", [r = std::make_shared<ProxiesReader>()](std::string_view p) { return r->Feed(p); });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "mihomo: the answer is not valid JSON");
}

// Cancelling the context while the answer comes ends the read with the context's error.
TEST(ClientRead, CancellingEndsARead) {
  testing::LocalServer s;
  s.srv().Get("/proxies", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
      // 12 is the exact length of the literal, an answer that breaks off just inside the inner
      // object.
      sink.write(R"({"proxies":{)", 12);
      s.WaitForStop(30s);  // the rest never comes while the test runs
      return false;
    });
  });
  auto c = Client::TCP("127.0.0.1:" + std::to_string(s.port()), "");
  Context ctx = Context::WithTimeout(Context::Background(), 60s);
  // The reader itself returns Ok, so the failure checked below is not one that it reported.
  auto st = c->Read(ctx, "/proxies", [&](std::string_view) {
    ctx.Cancel();
    return Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(Error::kKindCanceled)) << st.error().message();
}

TEST(ClientErrors, TransportFailureAndCancellation) {
  auto c = Client::Unix("/nonexistent/mihomo.sock");
  auto v = c->Version(Context::WithTimeout(Context::Background(), 5s));
  ASSERT_FALSE(v);
  // Searching backwards from position 0 can match only at the very start, so npos means the
  // message lacks the prefix that the core's refusals carry.
  EXPECT_EQ(v.error().message().rfind("mihomo: ", 0), std::string::npos) << v.error().message();
  Context done = Context::WithCancel(Context::Background());
  // Cancelled before the call: the error must be the cancellation, even though the socket doesn't
  // exist either.
  done.Cancel();
  auto w = c->Version(done);
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(Error::kKindCanceled));
}

TEST(Escaping, PathsAndDelayQueries) {
  EXPECT_EQ(PathEscape("a b/c"), "a%20b%2Fc");
  EXPECT_EQ(PathEscape("Work·自动"), "Work%C2%B7%E8%87%AA%E5%8A%A8");
  EXPECT_EQ(PathEscape("n\u200b\u2039p"), "n%E2%80%8B%E2%80%B9p");
  // These characters may stand as they are in a path segment, so they are left alone.
  EXPECT_EQ(PathEscape("a:b@c=d&e+f$"), "a:b@c=d&e+f$");
  // A blank becomes "+" in the query but "%20" in a path. The limit is cut to whole milliseconds,
  // not rounded: 1999999 us gives 1999. An empty expectation leaves out its parameter.
  EXPECT_EQ(DelayQuery("http://t/x y", "", 1999999us), "timeout=1999&url=http%3A%2F%2Ft%2Fx+y");
  EXPECT_EQ(DelayQuery("u", "200/204", 5s), "expected=200%2F204&timeout=5000&url=u");
}

TEST(Records, ResultsOfATestURLComeFromExtraUnlessTheCoreHasNone) {
  Proxy p;
  p.history = {{SysTime{}, 120}};
  EXPECT_EQ(p.ResultsFor("u").size(), 1u);  // no per-URL results: history
  p.extra["u"].history = {{SysTime{}, 0}};
  ASSERT_EQ(p.ResultsFor("u").size(), 1u);
  EXPECT_EQ(p.ResultsFor("u")[0].delay, 0);
  // Once extra holds any URL, an unknown one yields nothing instead of falling back to history.
  EXPECT_TRUE(p.ResultsFor("other").empty());
}

TEST(Records, PrivateProxiesDropFailedTests) {
  auto make = [](std::string type) {
    Proxy p;
    p.type = std::move(type);
    // Two failures and two successes in turn, so the checks show both what is dropped and that the
    // order is kept.
    for (int64_t d : {0, 120, 0, 80}) p.history.push_back(History{{}, d});
    p.extra["u"].history = p.history;
    return p;
  };
  Proxy tail = make("Tailscale");
  EXPECT_TRUE(tail.Private());
  ASSERT_EQ(tail.Results().size(), 2u);
  EXPECT_EQ(tail.Results()[0].delay, 120);
  EXPECT_EQ(tail.Results()[1].delay, 80);
  EXPECT_EQ(tail.ResultsOf("u").size(), 2u);
  EXPECT_TRUE(tail.ResultsOf("other").empty());
  Proxy ss = make("Shadowsocks");
  // Other types keep their failed tests: all four entries remain, zeros included.
  EXPECT_EQ(ss.Results().size(), 4u);
  EXPECT_EQ(ss.ResultsOf("u").size(), 4u);
}

TEST(Records, DecodesConnectionsLeniently) {
  auto j = ParseJson(R"({"downloadTotal":5,"uploadTotal":"x","connections":[{"id":"a","upload":3,
    "start":"2026-12-16T19:13:16.5Z","chains":["n","G"],"metadata":{"host":"h","destinationPort":"443"}},null]})");
  ASSERT_TRUE(j);
  Snapshot s = SnapshotFromJson(*j);
  EXPECT_EQ(s.downloadTotal, 5);
  // A number field holding a string reads as 0 and doesn't spoil the rest of the answer.
  EXPECT_EQ(s.uploadTotal, 0);
  // The null entry isn't dropped but still takes a place in the list.
  ASSERT_EQ(s.connections.size(), 2u);
  EXPECT_EQ(s.connections[0].chains, (std::vector<std::string>{"n", "G"}));
  EXPECT_EQ(s.connections[0].metadata.destinationPort, "443");
  // The start time has a fraction of a second; a failed parse would show up as the zero time.
  EXPECT_NE(s.connections[0].start, SysTime{});
}

}  // namespace
}  // namespace zorel::mihomo
