#include "mcp/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <future>
#include <stdexcept>

#include "helpers.h"
#include "i18n/i18n.h"
#include "mcp/args.h"
#include "testing/testing.h"

namespace zorel::mcp {
namespace {

using testing::PairConn;

// A tool that waits until its request is cancelled (or a generous limit passes).
Tool Waiter(std::atomic<int>* cancelled, std::promise<void>* started = nullptr) {
  Tool t;
  t.Name = "wait";
  t.Description = "waits";
  t.Run = [cancelled, started](const Context& ctx, Session&, const Json&) -> zorel::Result<ToolValue> {
    if (started) started->set_value();
    bool done = ctx.WaitFor(std::chrono::seconds(30));
    if (done) cancelled->fetch_add(1);
    return ToolValue(std::string("finished"));
  };
  return t;
}

Server TestServer() {
  Server s;
  s.Name = "zorel";
  s.Title = "Zorel";
  s.Version = "1.2.3";
  s.Instructions = "Read freely.";
  Tool text;
  text.Name = "text";
  text.Title = "Text";
  text.Description = "gives text";
  text.ReadOnly = true;
  text.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> { return ToolValue(std::string("hi")); };
  Tool obj;
  obj.Name = "obj";
  obj.Description = "gives an object";
  obj.Destructive = true;
  obj.Input = Json{{"type", "object"}, {"properties", {{"a", {{"type", "string"}}}}}, {"additionalProperties", false}};
  obj.Run = [](const Context&, Session&, const Json& args) -> zorel::Result<ToolValue> {
    std::string a;
    if (auto st = Args(args).Field("a", &a).Decode(); !st) return Fail(st.error());
    return ToolValue(Json{{"a", a}});
  };
  Tool list;
  list.Name = "list";
  list.Description = "gives a list";
  list.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> { return ToolValue(Json::array({1, 2})); };
  Tool fail;
  fail.Name = "fail";
  fail.Description = "fails";
  fail.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> { return Fail("no luck"); };
  Tool crash;
  crash.Name = "crash";
  crash.Description = "crashes";
  crash.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> { throw std::runtime_error("boom"); };
  Tool who;
  who.Name = "who";
  who.Description = "the session's name";
  who.Run = [](const Context&, Session& s, const Json&) -> zorel::Result<ToolValue> { return ToolValue(s.Name()); };
  s.Tools = {text, obj, list, fail, crash, who};
  return s;
}

std::string CallInEngine(int id, const std::string& tool, const std::string& args = "") {
  std::string params = R"({"name":")" + tool + "\"" + (args.empty() ? "" : R"(,"arguments":)" + args) + "}";
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":)" + params + "}";
}

// Each line is followed by a ping with id 999: the line's own answer (or none) must come first.
TEST(Engine, AnswersLineByLine) {
  struct Case {
    const char* name;
    std::string line;
    std::string want;  // empty: no answer
  };
  const Case cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {"id kept byte for byte", R"({"jsonrpc":"2.0","id":"\u0041","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"\u0041","result":{}})"},
      {"member names without case", R"({"JSONRPC":"2.0","Id":3,"METHOD":"ping"})",
       R"({"jsonrpc":"2.0","id":3,"result":{}})"},
      {"CR LF", "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}\r", R"({"jsonrpc":"2.0","id":4,"result":{}})"},
      {"null id is a notification", R"({"jsonrpc":"2.0","id":null,"method":"nothing/here"})", ""},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {"bad version with id", R"({"jsonrpc":"1.0","id":"x","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32600,"message":"invalid request"}})"},
      {"bad version with null id", R"({"jsonrpc":"1.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request"}})"},
      {"bad version without id", R"({"jsonrpc":"1.0","method":"ping"})", ""},
      {"no method", R"({"jsonrpc":"2.0","id":5})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"invalid request"}})"},
      {"array", "[1,2]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"string", "\"ping\"", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"blanks", "   ", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"broken", R"({"jsonrpc":"2.0","id":1,)", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"method of the wrong type", R"({"jsonrpc":"2.0","id":1,"method":5})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
      {"empty line", "", ""},
      {"unknown method", R"({"jsonrpc":"2.0","id":6,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"method not found: resources/list"}})"},
      {"unknown tool", CallInEngine(7, "nope"),
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"unknown tool: nope"}})"},
      // Nesting this deep crashed the daemon on the copy of the arguments.
      {"arguments nested too deeply", CallInEngine(9, "echo", std::string(100000, '[') + std::string(100000, ']')),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})"},
  };
  Server srv = TestServer();
  PairConn conn(srv);
  const std::string marker = R"({"jsonrpc":"2.0","id":999,"result":{}})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conn.Send(c.line);
    conn.Send(R"({"jsonrpc":"2.0","id":999,"method":"ping"})");
    // Requests run side by side, so the two answers may come in either order.
    std::vector<std::string> got;
    bool sawMarker = false, sawWant = c.want.empty();
    while (!(sawMarker && sawWant)) {
      auto line = conn.Read();
      if (!line) break;
      if (*line == marker && !sawMarker) {
        sawMarker = true;
      } else if (*line == c.want && !sawWant) {
        sawWant = true;
      } else {
        got.push_back(*line);
      }
    }
    EXPECT_TRUE(sawMarker);
    EXPECT_TRUE(sawWant) << c.want;
    EXPECT_TRUE(got.empty()) << got[0];
  }
  // Bad params of tools/call are a -32602 with the decoder's message.
  conn.Send(R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":[1]})");
  Json bad = conn.ReadJson();
  EXPECT_EQ(bad["error"]["code"], -32602);
  EXPECT_FALSE(bad["error"]["message"].get<std::string>().empty());
  // Nothing else was answered.
  conn.CloseWrite();
  EXPECT_EQ(conn.Read().value_or("<none>"), "<none>");
}

TEST(Engine, Initialize) {
  struct Case {
    const char* name;
    std::string params;
    std::string wantVersion;
    std::string wantName;
  };
  const Case cases[] = {
      {"supported older version", R"({"protocolVersion":"2025-03-26"})", "2025-03-26", "agent"},
      {"future version", R"({"protocolVersion":"2031-01-01"})", "2025-11-25", "agent"},
      {"no params", "", "2025-11-25", "agent"},
      {"name and version", R"({"clientInfo":{"name":"claude","version":"1.0"}})", "2025-11-25", "claude 1.0"},
      {"title wins", R"({"protocolVersion":"2024-11-05","clientInfo":{"name":"c","title":"Claude Code","version":"2"}})",
       "2024-11-05", "Claude Code 2"},
      {"name without version", R"({"clientInfo":{"name":"cursor"}})", "2025-11-25", "cursor"},
      {"undecodable", R"({"protocolVersion":7,"clientInfo":{"name":"x"}})", "2025-11-25", "agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server srv = TestServer();
    std::atomic<int> inits = 0;
    srv.OnInit = [&](Session& s, const Json&) {
      inits++;
      s.Set("local", true);
    };
    PairConn conn(srv);
    conn.Send(R"({"jsonrpc":"2.0","id":1,"method":"initialize")" + (c.params.empty() ? "" : ",\"params\":" + c.params) + "}");
    Json r = conn.ReadJson()["result"];
    EXPECT_EQ(r["protocolVersion"], c.wantVersion);
    EXPECT_EQ(r["capabilities"], Json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(r["serverInfo"].dump(), R"({"name":"zorel","title":"Zorel","version":"1.2.3"})");
    EXPECT_EQ(r["instructions"], "Read freely.");
    conn.Send(CallInEngine(2, "who"));
    EXPECT_EQ(conn.ReadJson()["result"]["content"][0]["text"], c.wantName);
    EXPECT_EQ(inits, 1);
  }
}

TEST(Engine, InitializeKeepsEarlierNameAndLeavesOutEmptyTexts) {
  Server srv = TestServer();
  srv.Title.clear();
  srv.Instructions.clear();
  PairConn conn(srv);
  conn.Send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"first"}}})");
  Json r = conn.ReadJson()["result"];
  EXPECT_EQ(r["serverInfo"].dump(), R"({"name":"zorel","version":"1.2.3"})");
  EXPECT_FALSE(r.contains("instructions"));
  conn.Send(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})");
  conn.ReadJson();
  conn.Send(CallInEngine(3, "who"));
  EXPECT_EQ(conn.ReadJson()["result"]["content"][0]["text"], "first");
}

TEST(Engine, ToolsList) {
  Server srv = TestServer();
  PairConn conn(srv);
  conn.Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})");
  Json tools = conn.ReadJson()["result"]["tools"];
  ASSERT_EQ(tools.size(), srv.Tools.size());
  EXPECT_EQ(tools[0].dump(),
            R"({"name":"text","title":"Text","description":"gives text","inputSchema":{"type":"object","properties":{}},)"
            R"("annotations":{"title":"Text","readOnlyHint":true,"destructiveHint":false,"openWorldHint":false}})");
  EXPECT_EQ(tools[1]["inputSchema"], *srv.Tools[1].Input);
  EXPECT_FALSE(tools[1].contains("title"));
  EXPECT_EQ(tools[1]["annotations"].dump(), R"({"readOnlyHint":false,"destructiveHint":true,"openWorldHint":false})");
  for (size_t i = 0; i < tools.size(); i++) EXPECT_EQ(tools[i]["name"], srv.Tools[i].Name);
}

TEST(Engine, ToolsCall) {
  struct Case {
    const char* name;
    std::string tool;
    std::string args;
    std::string want;  // the result, compact
  };
  const Case cases[] = {
      {"text", "text", "", R"({"content":[{"type":"text","text":"hi"}]})"},
      {"null arguments", "text", "null", R"({"content":[{"type":"text","text":"hi"}]})"},
      {"object", "obj", R"({"a":"x"})",
       R"({"content":[{"type":"text","text":"{\n  \"a\": \"x\"\n}"}],"structuredContent":{"a":"x"}})"},
      {"member name without case", "obj", R"({"A":"y"})",
       R"({"content":[{"type":"text","text":"{\n  \"a\": \"y\"\n}"}],"structuredContent":{"a":"y"}})"},
      {"list", "list", "", R"({"content":[{"type":"text","text":"[\n  1,\n  2\n]"}]})"},
      {"error", "fail", "", R"({"content":[{"type":"text","text":"no luck"}],"isError":true})"},
      {"crash", "crash", "", R"({"content":[{"type":"text","text":"internal error: boom"}],"isError":true})"},
  };
  Server srv = TestServer();
  PairConn conn(srv);
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conn.Send(CallInEngine(id, c.tool, c.args));
    Json r = conn.ReadJson();
    EXPECT_EQ(r["id"], id);
    EXPECT_EQ(r["result"].dump(), c.want);
    id++;
  }
  conn.Send(CallInEngine(id, "obj", R"({"a":"x","b":1})"));
  Json r = conn.ReadJson()["result"];
  EXPECT_EQ(r["isError"], true);
  EXPECT_TRUE(r["content"][0]["text"].get<std::string>().starts_with("bad arguments: ")) << r.dump();
}

// A call that names its caller's language runs in it; any other leaves the instance's own,
// and no call's language outlives it.
TEST(Engine, ToolsCallRunsInTheCallersLanguage) {
  struct Case {
    const char* name;
    std::string language;  // the raw member, empty for none
    std::string want;
  };
  const Case cases[] = {
      {"none", "", "其他流量 zh"},
      {"English", R"("en")", "Other en"},
      {"Traditional Chinese", R"("zh-Hant")", "其他流量 zh-Hant"},
      {"Japanese", R"("ja")", "その他のトラフィック ja"},
      {"unknown code", R"("fr")", "其他流量 zh"},
      {"not a text", "5", "其他流量 zh"},
      {"English again", R"("en")", "Other en"},
      {"none after a language", "null", "其他流量 zh"},
  };
  i18n::Set("zh");
  Server srv = TestServer();
  Tool lang;
  lang.Name = "lang";
  lang.Description = "the current language";
  lang.Run = [](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    return ToolValue(i18n::Ts("其他流量", "Other") + " " + std::string(i18n::Lang()));
  };
  srv.Tools.push_back(lang);
  PairConn conn(srv);
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string params = R"({"name":"lang")" + (c.language.empty() ? "" : R"(,"language":)" + c.language) + "}";
    conn.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":)" + params + "}");
    Json r = conn.ReadJson();
    EXPECT_EQ(r["id"], id);
    EXPECT_EQ(r["result"]["content"][0]["text"], c.want) << r.dump();
    id++;
  }
  EXPECT_EQ(i18n::Lang(), "zh");
}

TEST(Engine, CancelledRequestIsNeverAnswered) {
  Server srv = TestServer();
  std::atomic<int> cancelled = 0;
  std::promise<void> started;
  srv.Tools.push_back(Waiter(&cancelled, &started));
  PairConn conn(srv);
  conn.Send(CallInEngine(7, "wait"));
  started.get_future().wait();
  // "7" is another request than 7: it cancels nothing.
  conn.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"7"}})");
  conn.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(conn.ReadJson()["id"], 1);
  EXPECT_EQ(cancelled, 0);
  conn.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"x"}})");
  conn.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(conn.ReadJson()["id"], 2);
  // The waiter ends and is not answered; a later request still is.
  conn.CloseWrite();
  EXPECT_FALSE(conn.Read().has_value());
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(conn.Wait().has_value());
}

// A peer that uses a running request's id again: the second request ending does not lose the
// first, which a cancellation of that id still reaches.
TEST(Engine, CancellationReachesARequestWhoseIdWasReused) {
  Server srv = TestServer();
  std::atomic<int> cancelled = 0;
  std::promise<void> started;
  srv.Tools.push_back(Waiter(&cancelled, &started));
  PairConn conn(srv);
  conn.Send(CallInEngine(7, "wait"));
  started.get_future().wait();
  conn.Send(CallInEngine(7, "text"));
  Json again = conn.ReadJson();
  EXPECT_EQ(again["id"], 7);
  EXPECT_EQ(again["result"]["content"][0]["text"], "hi");
  conn.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
  conn.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(conn.ReadJson()["id"], 2);
  conn.CloseWrite();
  EXPECT_FALSE(conn.Read().has_value()) << "the waiter was not cancelled and answered";
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(conn.Wait().has_value());
}

TEST(Engine, AnswersComeAsRequestsFinish) {
  Server srv = TestServer();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Tool slow;
  slow.Name = "slow";
  slow.Description = "slow";
  slow.Run = [released](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    released.wait();
    return ToolValue(std::string("late"));
  };
  srv.Tools.push_back(slow);
  PairConn conn(srv);
  conn.Send(CallInEngine(1, "slow"));
  conn.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(conn.ReadJson()["id"], 2);
  release.set_value();
  Json late = conn.ReadJson();
  EXPECT_EQ(late["id"], 1);
  EXPECT_EQ(late["result"]["content"][0]["text"], "late");
}

TEST(Engine, ManyConcurrentAnswersStayWholeLines) {
  Server srv = TestServer();
  PairConn conn(srv);
  const int n = 200;
  for (int i = 0; i < n; i++) conn.Send(CallInEngine(i, "obj", R"({"a":")" + std::string(3000, 'x') + "\"}"));
  std::set<int> seen;
  for (int i = 0; i < n; i++) {
    Json r = conn.ReadJson();
    ASSERT_TRUE(r.is_object()) << r.dump().substr(0, 200);
    seen.insert(r["id"].get<int>());
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(n));
}

std::string PingOfSize(size_t size) {
  std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
  std::string tail = "\"}}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(Engine, MessageSizeLimit) {
  Server srv = TestServer();
  {
    PairConn conn(srv);
    conn.Send(PingOfSize(kMaxMessage));
    EXPECT_EQ(conn.Read().value_or("<none>"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    conn.Send(PingOfSize(kMaxMessage) + "\r");  // CR LF: the CR is no part of the message
    EXPECT_EQ(conn.Read().value_or("<none>"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    conn.CloseWrite();
    EXPECT_TRUE(conn.Wait().has_value());
  }
  {
    PairConn conn(srv);
    conn.Send(PingOfSize(kMaxMessage + 1));
    EXPECT_FALSE(conn.Read().has_value());
    auto st = conn.Wait();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), "mcp: a message over 4194304 bytes");
  }
}

TEST(Engine, LastLineWithoutEnd) {
  Server srv = TestServer();
  PairConn conn(srv);
  std::string line = R"({"jsonrpc":"2.0","id":9,"method":"ping"})";
  ASSERT_EQ(::send(conn.clientFd(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  conn.CloseWrite();
  EXPECT_EQ(conn.Read().value_or("<none>"), R"({"jsonrpc":"2.0","id":9,"result":{}})");
  EXPECT_TRUE(conn.Wait().has_value());
}

// When reading ends, whether the client only stopped sending or left entirely, its running
// requests run to their end and the connection waits for them: nothing it asked for is cut off.
TEST(Engine, EndOfConnection) {
  Server srv = TestServer();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished = 0, sawCancel = 0;
  std::promise<void> started;
  Tool slow;
  slow.Name = "slow";
  slow.Description = "slow";
  slow.Run = [&, released](const Context& ctx, Session&, const Json&) -> zorel::Result<ToolValue> {
    started.set_value();
    released.wait();
    if (ctx.Done()) sawCancel.fetch_add(1);
    finished.fetch_add(1);
    return ToolValue(std::string("done"));
  };
  srv.Tools.push_back(slow);
  {
    PairConn conn(srv);
    conn.Send(CallInEngine(1, "slow"));
    started.get_future().wait();
    conn.CloseWrite();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server has seen the end
    release.set_value();
    Json r = conn.ReadJson();
    EXPECT_EQ(r["id"], 1);
    EXPECT_EQ(r["result"]["content"][0]["text"], "done");
    EXPECT_TRUE(conn.Wait().has_value());
    EXPECT_EQ(sawCancel, 0);
  }
  std::promise<void> release2;
  std::shared_future<void> released2 = release2.get_future().share();
  std::promise<void> started2;
  Tool held;
  held.Name = "held";
  held.Description = "held";
  held.Run = [&, released2](const Context& ctx, Session&, const Json&) -> zorel::Result<ToolValue> {
    started2.set_value();
    released2.wait();
    if (ctx.Done()) sawCancel.fetch_add(1);
    finished.fetch_add(1);
    return ToolValue(std::string("done"));
  };
  srv.Tools.push_back(held);
  {
    PairConn conn(srv);
    conn.Send(CallInEngine(2, "held"));
    started2.get_future().wait();
    conn.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server has seen it go
    EXPECT_EQ(finished, 1) << "the connection did not wait for its request";
    release2.set_value();
    EXPECT_TRUE(conn.Wait().has_value());
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(sawCancel, 0) << "a client that left had its running request cancelled";
  }
}

TEST(Engine, ServeEndsWhenContextIsCancelled) {
  Server srv = TestServer();
  Context ctx = Context::WithCancel(Context::Background());
  PairConn conn(srv, ctx);
  conn.Send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_TRUE(conn.Read().has_value());
  ctx.Cancel();
  EXPECT_TRUE(conn.Wait().has_value());
}

// A tool that ignores its cancellation and holds until the test lets it go.
struct Hold {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int running = 0;
  Tool tool() {
    Tool t;
    t.Name = "hold";
    t.Description = "holds";
    t.Run = [this](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
      std::unique_lock lock(mu);
      running++;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
      running--;
      return ToolValue(std::string("let go"));
    };
    return t;
  }
  bool WaitRunning(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == n; });
  }
  void Release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// Stopping the server ends a connection within StopWait even when a request ignores its
// cancellation; the request's late answer goes nowhere.
TEST(Engine, StoppingIsBoundedWhateverARequestDoes) {
  Hold hold;
  Server srv = TestServer();
  srv.Tools.push_back(hold.tool());
  srv.StopWait = std::chrono::milliseconds(100);
  Context ctx = Context::WithCancel(Context::Background());
  PairConn conn(srv, ctx);
  conn.Send(CallInEngine(1, "hold"));
  ASSERT_TRUE(hold.WaitRunning(1));
  ctx.Cancel();
  auto served = std::async(std::launch::async, [&] { return conn.Wait(); });
  bool ended = served.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  hold.Release();
  EXPECT_TRUE(ended);
  served.wait();
  for (int i = 0; i < 500 && RequestsRunning() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(RequestsRunning(), 0);
}

// A request left behind when Serve gives up on it holds its server until its tool returns, so
// that the server's owner may let go of it meanwhile (the daemon's shutdown does) without the
// tool being freed under it. The probe lives in the tool's function: it is freed with the
// server. (Without the hold, ASan reports the running tool's closure as used after free.)
TEST(Engine, ARequestLeftBehindKeepsItsServerUntilItsToolReturns) {
  Hold hold;
  auto probe = std::make_shared<int>(7);
  std::weak_ptr<int> alive = probe;
  auto srv = std::make_shared<Server>(TestServer());
  {
    Tool late = hold.tool();
    late.Run = [inner = late.Run, probe](const Context& ctx, Session& sess, const Json& args) {
      auto run = inner;  // the run's own copy: nothing of the closure is read after the wait
      return run(ctx, sess, args);
    };
    srv->Tools.push_back(late);
  }
  srv->StopWait = std::chrono::milliseconds(100);
  probe.reset();  // only the server's tool holds it now
  Context ctx = Context::WithCancel(Context::Background());
  {
    PairConn conn(*srv, ctx);
    conn.Send(CallInEngine(1, "hold"));
    ASSERT_TRUE(hold.WaitRunning(1));
    ctx.Cancel();
    EXPECT_TRUE(conn.Wait().has_value());  // Serve gave up on the request within StopWait
  }
  srv.reset();  // the owner lets go while the tool still runs
  EXPECT_FALSE(alive.expired()) << "the server was freed under its running tool";
  hold.Release();
  EXPECT_TRUE(zorel::testing::Eventually([&] { return alive.expired(); }, std::chrono::seconds(10)))
      << "the server outlived its last request";
  EXPECT_TRUE(zorel::testing::Eventually([] { return RequestsRunning() == 0; }, std::chrono::seconds(10)));
}

// A peer that pipelines requests without reading the answers gets at most kMaxInFlight of
// them running; the rest wait unread until one finishes.
TEST(Engine, RequestsInFlightPerConnectionAreCapped) {
  Hold hold;
  Server srv = TestServer();
  srv.Tools.push_back(hold.tool());
  PairConn conn(srv);
  for (int i = 0; i < kMaxInFlight + 4; i++) conn.Send(CallInEngine(i + 1, "hold"));
  conn.Send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  ASSERT_TRUE(hold.WaitRunning(kMaxInFlight));
  // The ping behind the held requests is not even read yet.
  EXPECT_FALSE(conn.Read(std::chrono::milliseconds(300)).has_value());
  EXPECT_EQ(RequestsRunning(), kMaxInFlight);
  hold.Release();
  int answers = 0;
  bool ping = false;
  while (answers < kMaxInFlight + 5) {
    auto line = conn.Read();
    ASSERT_TRUE(line.has_value());
    ping = ping || line->find(R"("id":"p")") != std::string::npos;
    answers++;
  }
  EXPECT_TRUE(ping);
}

TEST(Engine, ResultOfValues) {
  EXPECT_EQ(Result(ToolValue(std::string("plain"))).dump(), R"({"content":[{"type":"text","text":"plain"}]})");
  EXPECT_EQ(Result(ToolValue(Json("quoted"))).dump(), R"({"content":[{"type":"text","text":"\"quoted\""}]})");
  EXPECT_EQ(Result(ToolValue(Json(3))).dump(), R"({"content":[{"type":"text","text":"3"}]})");
  // Bytes that are not UTF-8 are replaced, not a failure of the answer.
  Json bad = Json{{"s", std::string("a\xff")}};
  EXPECT_EQ(Result(ToolValue(bad))["content"][0]["text"], "{\n  \"s\": \"a\xEF\xBF\xBD\"\n}");
  EXPECT_EQ(encodeResult("1", Json("a\xff")), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"a\xEF\xBF\xBD\"}");
}

TEST(Session, NameAndValues) {
  Session s;
  EXPECT_EQ(s.Name(), "agent");
  EXPECT_EQ(SessionName(nullptr), "agent");
  EXPECT_FALSE(s.Get("local").has_value());
  EXPECT_FALSE(s.Flag("local"));
  s.Set("local", true);
  s.Set("other", "yes");
  EXPECT_TRUE(s.Flag("local"));
  EXPECT_FALSE(s.Flag("other"));
  EXPECT_EQ(*s.Get("other"), "yes");
  s.SetClient("codex 1");
  EXPECT_EQ(s.Name(), "codex 1");
}

TEST(Args, StrictDecoding) {
  struct Out {
    std::string s;
    bool b = false;
    int64_t i = 0;
    std::optional<bool> ob;
    std::vector<std::string> list;
    std::map<std::string, Json> changes;
  };
  struct Case {
    const char* name;
    std::string args;
    std::string wantErr;  // empty: success
  };
  const Case cases[] = {
      {"all", R"({"s":"x","b":true,"i":5,"ob":false,"list":["a"],"changes":{"k":1}})", ""},
      {"case folded", R"({"S":"x","B":true})", ""},
      {"empty", "{}", ""},
      {"null", "null", ""},
      {"unknown member", R"({"s":"x","zzz":1})", R"(bad arguments: unknown field "zzz")"},
      {"wrong type", R"({"b":"yes"})", "bad arguments: cannot decode string into field b of type bool"},
      {"fraction for integer", R"({"i":1.5})", "bad arguments: cannot decode number into field i of type integer"},
      {"list of numbers", R"({"list":[1]})", "bad arguments: cannot decode number into field list of type list of strings"},
      {"not an object", "[1]", "bad arguments: cannot decode array into the arguments object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Out o;
    Json raw = Json::parse(c.args);
    auto st = Args(raw)
                  .Field("s", &o.s)
                  .Field("b", &o.b)
                  .Field("i", &o.i)
                  .Field("ob", &o.ob)
                  .Field("list", &o.list)
                  .Field("changes", &o.changes)
                  .Decode();
    if (c.wantErr.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message(), c.wantErr);
    }
  }
  // A missing optional member differs from false; null leaves a plain field alone.
  Out o;
  o.s = "kept";
  Json raw = Json::parse(R"({"s":null,"b":true})");
  ASSERT_TRUE(Args(raw).Field("s", &o.s).Field("b", &o.b).Field("ob", &o.ob).Decode());
  EXPECT_EQ(o.s, "kept");
  EXPECT_FALSE(o.ob.has_value());
  Json raw2 = Json::parse(R"({"ob":false})");
  ASSERT_TRUE(Args(raw2).Field("ob", &o.ob).Decode());
  EXPECT_EQ(o.ob, std::optional<bool>(false));
}

}  // namespace
}  // namespace zorel::mcp
