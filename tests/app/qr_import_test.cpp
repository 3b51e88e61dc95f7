// Where QR codes found in a screenshot lie on the displays, and the file a code is saved to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "app/app.h"
#include "app/qr_import.h"
#include "base/context.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "provider/store.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using D = Frontend::Display;

qr::ScreenCode code(std::string text, qr::Rect r, int w, int h, int display = 0) {
  return {{std::move(text), r}, display, w, h};
}

TEST(QRSpots, ScaledOntoTheDisplayWhoseShapeFits) {
  // A 1920 × 1080 display captured at 3840 × 2160: f is 0.5.
  auto spots = screenSpots({code("a", {1000, 200, 1400, 600}, 3840, 2160)}, {{0, 0, 1920, 1080}});
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].Display, (D{0, 0, 1920, 1080}));
  ASSERT_EQ(spots[0].Rects.size(), 1u);
  EXPECT_EQ(spots[0].Rects[0], (D{500, 100, 200, 200}));

  // Two codes of one screenshot share its spot; an empty rectangle adds nothing.
  spots = screenSpots({code("a", {0, 0, 10, 10}, 1000, 500), code("b", {20, 20, 40, 40}, 1000, 500),
                       code("c", {5, 5, 5, 9}, 1000, 500)},
                      {{-800, 0, 800, 600}, {0, 0, 2000, 1000}});
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].Display, (D{0, 0, 2000, 1000}));
  EXPECT_EQ(spots[0].Rects, (std::vector<D>{{0, 0, 20, 20}, {40, 40, 40, 40}}));
}

TEST(QRSpots, NoDisplayFitsAWideScreenshot) {
  // Two monitors side by side captured as one wide picture: no spot.
  auto spots = screenSpots({code("a", {10, 10, 50, 50}, 3840, 1080)}, {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}});
  EXPECT_TRUE(spots.empty());
  EXPECT_TRUE(screenSpots({code("a", {10, 10, 50, 50}, 0, 0)}, {{0, 0, 1920, 1080}}).empty());
}

TEST(QRImport, FileNamesAndPictureFiles) {
  i18n::Set("en");
  EXPECT_EQ(qrFileName("a/b:c"), "a-b-c QR code.png");
  testing::TempDir dir;
  auto pic = qr::Encode("trojan://pw@example.net:443#one");
  ASSERT_TRUE(pic.has_value());
  auto png = qr::EncodePNG(*pic, 4);
  ASSERT_TRUE(png.has_value());
  testing::WriteFile(dir / "code.png", *png);
  EXPECT_TRUE(isPictureFile(dir / "code.png"));
  auto text = qrTextOfFile(dir / "code.png");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, "trojan://pw@example.net:443#one");

  auto blank = qr::EncodePNG(qr::Picture{40, 40, std::vector<uint8_t>(1600, 255)});
  testing::WriteFile(dir / "blank.png", *blank);
  auto none = qrTextOfFile(dir / "blank.png");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "No QR code in this picture");

  testing::WriteFile(dir / "nodes.yaml", "BM proxies:\n  - {name: a, type: socks5, server: 1.2.3.4, port: 1}\n");
  EXPECT_FALSE(isPictureFile(dir / "nodes.yaml"));
  EXPECT_FALSE(isPictureFile(dir / "missing.png"));
}

// A link read from a picture is fetched as a pasted one is: through the controller's client,
// so through the proxy the environment names (the subscription's host is reachable only
// there), and a failure never shows the link's token.
TEST(QRImport, APicturesLinkGoesTheWayAPastedLinkGoes) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::atomic<int> asked{0};
  std::string target;
  std::mutex mu;
  testing::LocalServer proxy([&](httplib::Server& s) {
    s.Get(R"(.*)", [&](const httplib::Request& req, httplib::Response& res) {
      asked++;
      {
        std::lock_guard lock(mu);
        target = req.target;
      }
      if (req.target.find("gone") != std::string::npos) {
        res.status = 404;
        return;
      }
      res.set_content("trojan://pw@example.net:443#one\ntrojan://pw@example.net:444#two\n", "text/plain");
    });
  });
  std::vector<testing::ScopedEnv> env;
  for (const char* v : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
    env.emplace_back(v, std::nullopt);
  env.emplace_back("HTTP_PROXY", proxy.URL(""));
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
  deps.services.proxy = std::make_shared<SystemProxy>();
  auto a = App::newApp(std::move(deps));
  ASSERT_TRUE(a) << a.error().message();
  App& app = **a;
  auto picture = [&](const std::string& text) {
    auto png = qr::EncodePNG(*qr::Encode(text), 4);
    std::string path = tmp / (std::to_string(asked.load()) + ".png");
    testing::WriteFile(path, *png);
    return path;
  };
  auto p = addFromPicture(app, Context::Background(), picture("http://sub.invalid/list?token=S3CRET"));
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(target, "http://sub.invalid/list?token=S3CRET");
  EXPECT_EQ(app.providers().List().size(), 1u);

  auto gone = addFromPicture(app, Context::Background(), picture("http://sub.invalid/gone?token=T0KEN"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(gone.error().message().find("T0KEN"), std::string::npos) << gone.error().message();
  (*a)->shutdown();
}

// The file the user picks gets a new file's usual permissions, 0666 less the process's
// file-mode mask, and holds the code scaled eight times; a file already there is replaced.
class SaveTo : public Frontend {
 public:
  explicit SaveTo(std::string path) : path_(std::move(path)) {}
  Result<std::string> saveFileAs(const std::string&, const std::string&) override { return path_; }

 private:
  std::string path_;
};

TEST(QRImport, ASavedCodeTakesTheFileModeMask) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  std::string out = tmp / "code.png";
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .frontend = std::make_shared<SaveTo>(out)});
  ASSERT_TRUE(a) << a.error().message();
  auto pic = qr::Encode("trojan://pw@example.net:443#one");
  ASSERT_TRUE(pic);
  struct Case {
    mode_t mask, want;
  };
  mode_t was = ::umask(022);
  for (const Case& c : {Case{022, 0644}, Case{002, 0664}, Case{077, 0600}}) {
    SCOPED_TRACE(Sprintf("umask %03o", static_cast<unsigned>(c.mask)));
    ::umask(c.mask);
    EXPECT_EQ(creationMask(), c.mask);
    testing::WriteFile(out, "an older file");
    auto st = saveQR(**a, Context::Background(), "one", *pic);
    ASSERT_TRUE(st) << st.error().message();
    struct stat sb{};
    ASSERT_EQ(::stat(out.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, c.want);
    auto bytes = testing::ReadFileOrDie(out);
    auto back = qr::decodeImage(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Width, pic->Width * 8);
  }
  ::umask(was);
  (*a)->shutdown();
}

}  // namespace
}  // namespace zorel::app
