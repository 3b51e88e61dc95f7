#include "speed/download.h"

#include <gtest/gtest.h>

#include "testing/local_server.h"

namespace zorel::speed {
namespace {

using namespace std::chrono_literals;

const SteadyTime T0{};

TEST(Meter, TheRuleOfTheSpeed) {
  {  // 10,000,000 bytes after a mark at 0.5 s, over 2 s: 40 Mbps.
    Meter m(500ms);
    m.Read(1000000, T0);
    m.Read(1000000, T0 + 500ms);  // sets the mark
    for (int i = 1; i <= 10; i++) m.Read(1000000, T0 + 500ms + i * 200ms);
    auto s = m.Speed();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, 40000000);
  }
  {  // Ends 0.3 s after the first data: no mark, the whole transfer counts.
    Meter m(500ms);
    m.Read(300000, T0);
    m.Read(300000, T0 + 300ms);
    auto s = m.Speed();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, static_cast<int64_t>(8.0 * 600000 / 0.3));
  }
  {  // Mark at 0.6 s, last data at 0.9 s: too close to the mark, so the whole transfer.
    Meter m(500ms);
    m.Read(100000, T0);
    m.Read(100000, T0 + 600ms);
    m.Read(100000, T0 + 900ms);
    auto s = m.Speed();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, static_cast<int64_t>(8.0 * 300000 / 0.9));
  }
  {  // Everything in one instant, or nothing: no speed.
    Meter one(500ms);
    one.Read(5000000, T0);
    EXPECT_EQ(one.Speed().error().message(), "download: too short to time");
    EXPECT_EQ(Meter(500ms).Speed().error().message(), "download: nothing received");
  }
}

// However small or quick, data that arrived at two instants is timed over the whole transfer.
TEST(Meter, SmallAndQuickTransfersAreTimed) {
  struct Case {
    const char* name;
    int64_t first, second;
    Duration apart;
    int64_t want;
  } cases[] = {
      {"a few kilobytes over 100 ms", 2000, 2000, 100ms, static_cast<int64_t>(8.0 * 4000 / 0.1)},
      {"a megabyte over 1 ms", 500000, 500000, 1ms, static_cast<int64_t>(8.0 * 1000000 / 0.001)},
      {"two bytes over 10 ms", 1, 1, 10ms, static_cast<int64_t>(8.0 * 2 / 0.01)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Meter m(500ms);
    m.Read(c.first, T0);
    m.Read(c.second, T0 + c.apart);
    auto s = m.Speed();
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(*s, c.want);
  }
}

// A body served in chunks of `chunk` bytes, one every `every`, for `total` bytes; `cut`
// bytes into it the server closes the connection.
void Serve(httplib::Server& s, const std::string& path, size_t total, size_t chunk, std::chrono::milliseconds every,
           size_t cut = 0) {
  s.Get(path, [=](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(total, "application/octet-stream",
                             [=](size_t offset, size_t, httplib::DataSink& sink) {
                               if (cut && offset >= cut) return false;
                               std::string block(std::min(chunk, total - offset), 'x');
                               if (every.count()) std::this_thread::sleep_for(every);
                               sink.write(block.data(), block.size());
                               return true;
                             });
  });
}

TEST(Download, FromLoopbackServers) {
  testing::LocalServer srv([](httplib::Server& s) {
    // 64 KiB every 20 ms: about 26 Mbps.
    Serve(s, "/rate", 64 << 20, 64 << 10, 20ms);
    Serve(s, "/fast", 8 << 20, 256 << 10, 0ms);
    Serve(s, "/reset", 8 << 20, 64 << 10, 5ms, 3 << 20);
    Serve(s, "/tiny", 4096, 4096, 0ms);
    s.Get("/forbidden", [](const httplib::Request&, httplib::Response& res) {
      res.status = 403;
      res.set_content("no", "text/plain");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  });
  auto ctx = Context::WithTimeout(Context::Background(), 20s);

  auto rate = download(ctx, "", srv.URL("/rate"), 1500ms, 50 << 20, 300ms);
  ASSERT_TRUE(rate.err) << rate.err.error().message();
  double want = 8.0 * (64 << 10) / 0.020;
  EXPECT_GT(rate.bps, want * 0.5);
  EXPECT_LT(rate.bps, want * 1.3);

  auto capped = download(ctx, "", srv.URL("/fast"), 5s, 3 << 20, 0ms);
  EXPECT_EQ(capped.bytes, 3 << 20);

  auto reset = download(ctx, "", srv.URL("/reset"), 5s, 50 << 20, 100ms);
  ASSERT_TRUE(reset.err) << reset.err.error().message();
  EXPECT_EQ(reset.bytes, 3 << 20);
  EXPECT_GT(reset.bps, 0);

  auto tiny = download(ctx, "", srv.URL("/tiny"), 5s, 50 << 20, 500ms);
  ASSERT_FALSE(tiny.err);
  EXPECT_EQ(tiny.err.error().message(), "download: too short to time");
  EXPECT_EQ(tiny.bps, 0);

  auto forbidden = download(ctx, "", srv.URL("/forbidden"), 5s, 50 << 20, 500ms);
  ASSERT_FALSE(forbidden.err);
  EXPECT_EQ(forbidden.err.error().message(), "download: 403 Forbidden");
  EXPECT_EQ(forbidden.bytes, 0);

  auto empty = download(ctx, "", srv.URL("/empty"), 5s, 50 << 20, 500ms);
  ASSERT_FALSE(empty.err);
  EXPECT_EQ(empty.err.error().message(), "download: nothing received");

  auto refused = download(ctx, "http://127.0.0.1:9", srv.URL("/fast"), 5s, 50 << 20, 500ms);
  EXPECT_FALSE(refused.err);
  EXPECT_EQ(refused.bps, 0);
}

}  // namespace
}  // namespace zorel::speed
