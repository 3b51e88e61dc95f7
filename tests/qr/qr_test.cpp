// QR codes: round trips through our reader and writer, and against the independent qrencode
// (writer) and zbarimg (reader).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "base/process.h"
#include "i18n/i18n.h"
#include "qr/qr.h"
#include "testing/testing.h"

namespace zorel::qr {
namespace {

using zorel::testing::TempDir;

bool have(const char* prog) { return !LookPath(prog).empty(); }

#define REQUIRE_TOOL(prog)                                                    \
  do {                                                                        \
    if (!have(prog)) {                                                        \
      if (zorel::testing::OnCI()) FAIL() << prog << " is not installed";      \
      GTEST_SKIP() << prog << " is not installed";                           \
    }                                                                         \
  } while (0)

// A picture of qrencode's drawing of the text (one pixel a module, a 4-module margin), with
// qrencode's own options before it.
Picture qrencode(const std::string& text, std::vector<std::string> opts = {}) {
  std::vector<std::string> argv = {"qrencode", "-o", "-", "-t", "PNG", "-s", "1", "-m", "4"};
  argv.insert(argv.end(), opts.begin(), opts.end());
  argv.push_back(text);
  auto r = RunCommand({.argv = argv});
  EXPECT_TRUE(r && r->Ok());
  auto pic = decodeImage(r ? r->out : "");
  EXPECT_TRUE(pic.has_value());
  return pic ? *pic : Picture{};
}

// A mid-grey, noisy "screenshot" with a few darker bars, as a desktop looks to a reader.
Picture screenshot(int w, int h) {
  Picture p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  uint32_t seed = 7;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      seed = seed * 1103515245 + 12345;
      uint8_t base = (y % 120 < 24) ? 60 : 200;
      p.Pix[y * w + x] = static_cast<uint8_t>(base + ((seed >> 16) % 24));
    }
  return p;
}

// Pastes src into dst at (x, y), scaled up `scale` times.
void paste(Picture& dst, const Picture& src, int x, int y, int scale) {
  for (int j = 0; j < src.Height * scale; j++)
    for (int i = 0; i < src.Width * scale; i++) {
      int dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= dst.Width || dy >= dst.Height) continue;
      dst.Pix[dy * dst.Width + dx] = src.Pix[(j / scale) * src.Width + i / scale];
    }
}

std::string pngOf(const Picture& p) {
  auto png = EncodePNG(p);
  EXPECT_TRUE(png.has_value());
  return png ? *png : "";
}

// The errors worded when read follow the language in force when they are shown, wrapped or
// not, whatever language they were made in; other texts stay as they are.
TEST(QRErrors, AreWordedInTheLanguageInForceWhenRead) {
  struct Case {
    const char* made;   // the language the error is made in
    const char* shown;  // the language in force when it is read
    std::function<std::string()> make;
    std::string want;
  };
  std::string was(i18n::OwnLang());
  ASSERT_TRUE(i18n::CatalogLookup(2, "没有找到二维码") && i18n::CatalogLookup(3, "内容太长，放不进二维码"));
  auto tooLong = [] {
    auto r = Encode(std::string(8000, 'x'));
    return r ? std::string() : "share: " + r.error().message();
  };
  std::vector<Case> cases = {
      {"en", "zh", [] { return ErrNoCode().message(); }, "没有找到二维码"},
      {"zh", "en", [] { return "scan: " + ErrNoCode().message(); }, "scan: No QR code found"},
      {"en", "ja", [] { return ErrNoCode().message(); }, std::string(*i18n::CatalogLookup(2, "没有找到二维码"))},
      {"zh", "en", tooLong, "share: Too long to fit in a QR code"},
      {"ja", "zh-Hant", tooLong, "share: " + std::string(*i18n::CatalogLookup(3, "内容太长，放不进二维码"))},
      {"zh", "en", [] { return std::string("无法读取这张图片"); }, "无法读取这张图片"},
  };
  for (const Case& c : cases) {
    i18n::Set(c.made);
    std::string made = c.make();
    i18n::Set(c.shown);
    EXPECT_EQ(Reworded(made), c.want) << c.made << " -> " << c.shown << ": " << made;
  }
  i18n::Set(was);
}

TEST(QREncode, DrawsTheSmallestCodeAtLevelMElseL) {
  i18n::Set("en");
  // 21 bytes: version 2 at level M (25 modules), version 3 at Q and version 2 at L.
  auto m = Encode("https://example.com/a");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Width, 25 + 8);
  EXPECT_EQ(m->Width, m->Height);
  // The quiet zone is white on every side, four pixels deep.
  for (int i = 0; i < m->Width; i++)
    for (int d = 0; d < 4; d++) {
      EXPECT_EQ(m->Pix[d * m->Width + i], 255);
      EXPECT_EQ(m->Pix[(m->Height - 1 - d) * m->Width + i], 255);
      EXPECT_EQ(m->Pix[i * m->Width + d], 255);
      EXPECT_EQ(m->Pix[i * m->Width + m->Width - 1 - d], 255);
    }
  // 16 bytes: version 1 at level L (17 bytes), version 2 at M.
  auto m16 = Encode("https://ex.co/ab");
  ASSERT_TRUE(m16.has_value());
  EXPECT_EQ(m16->Width, 25 + 8);
  // The top-left finder's corner is black.
  EXPECT_EQ(m->Pix[4 * m->Width + 4], 0);

  // 2500 bytes fit only at level L (version 40 holds 2331 at M; version 37 holds 2625 at L).
  std::string big(2500, 'q');
  auto l = Encode(big);
  ASSERT_TRUE(l.has_value()) << l.error().message();
  EXPECT_EQ(l->Width, 17 + 4 * 37 + 8);
  auto back = Decode(*l);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->at(0), big);

  auto none = Encode("");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "Nothing to encode");
  auto huge = Encode(std::string(3000, 'q'));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message(), "Too long to fit in a QR code");
}

TEST(QREncode, ZbarimgReadsOurCodes) {
  REQUIRE_TOOL("zbarimg");
  TempDir dir;
  const std::string text = "vless://uuid@node.example:443?security=tls#香港 01";
  auto pic = Encode(text);
  ASSERT_TRUE(pic.has_value());
  auto png = EncodePNG(*pic, 8);
  ASSERT_TRUE(png.has_value());
  zorel::testing::WriteFile(dir / "code.png", *png);
  auto out = Output({.argv = {"zbarimg", "--raw", "-q", dir / "code.png"}});
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, text + "\n");
  // Scaled eight times: every module a sharp 8 × 8 square.
  auto big = decodeImage(*png);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->Width, pic->Width * 8);
  EXPECT_EQ(big->Pix[(4 * 8) * big->Width + 4 * 8 + 7], 0);
  EXPECT_EQ(big->Pix[(4 * 8 - 1) * big->Width + 4 * 8], 255);
}

TEST(QRDecode, ReadsQrencodeInAScreenshot) {
  REQUIRE_TOOL("qrencode");
  Picture shot = screenshot(900, 600);
  Picture sub = qrencode("https://sub.example.com/api/v1/client?token=abc");
  Picture link = qrencode("trojan://secret@hk.example.net:443#HK");
  paste(shot, sub, 60, 80, 4);
  paste(shot, link, 520, 300, 3);
  paste(shot, link, 300, 420, 2);  // the same code twice counts once
  auto codes = DecodeCodes(shot);
  ASSERT_TRUE(codes.has_value()) << codes.error().message();
  ASSERT_EQ(codes->size(), 2u);
  for (const Code& c : *codes) {
    EXPECT_FALSE(c.Rect.Empty());
    if (c.Text.starts_with("https://")) {
      // The rectangle covers the symbol (inside its quiet zone) and not much more.
      EXPECT_LE(c.Rect.MinX, 60 + 4 * 4 + 1);
      EXPECT_GE(c.Rect.MaxX, 60 + (sub.Width - 4) * 4 - 1);
      EXPECT_GE(c.Rect.MinX, 60 - 40);
    } else {
      EXPECT_EQ(c.Text, "trojan://secret@hk.example.net:443#HK");
    }
  }
  // Through PNG bytes as the clipboard and files bring them.
  auto texts = DecodeBytes(pngOf(shot));
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(texts->size(), 2u);
}

// The rectangle of a code is the drawn symbol itself, within a module, whatever its version,
// level and scale.
TEST(QRDecode, RectangleHugsTheDrawnSymbol) {
  REQUIRE_TOOL("qrencode");
  struct Case {
    std::string text;
    std::vector<std::string> opts;
    int scale;
  } cases[] = {
      {"hello", {"-l", "L"}, 6},
      {"vless://id@hk.example.net:443#HK", {"-l", "M"}, 3},
      {"x", {"-l", "H", "-v", "7"}, 4},
      {std::string(300, 'a'), {"-l", "Q"}, 2},
      {"https://sub.example.com/api?token=abc", {"-l", "M", "-v", "25"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Picture code = qrencode(c.text, c.opts);
    int side = (code.Width - 8) * c.scale;  // the symbol without its quiet zone
    int at = 30;
    Picture pic{side + 2 * at + 8 * c.scale, side + 2 * at + 8 * c.scale, {}};
    pic.Pix.assign(static_cast<size_t>(pic.Width) * pic.Height, 255);
    paste(pic, code, at, at, c.scale);
    int lo = at + 4 * c.scale, hi = lo + side;
    auto codes = DecodeCodes(pic);
    ASSERT_TRUE(codes.has_value()) << codes.error().message();
    const Rect& r = codes->at(0).Rect;
    for (int v : {r.MinX, r.MinY}) EXPECT_NEAR(v, lo, c.scale + 1);
    for (int v : {r.MaxX, r.MaxY}) EXPECT_NEAR(v, hi, c.scale + 1);
  }
}

TEST(QRDecode, LightCodeOnDarkGroundAndCodeAtTheEdge) {
  auto pic = Encode("ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#a");
  ASSERT_TRUE(pic.has_value());
  Picture inv = *pic;
  for (uint8_t& v : inv.Pix) v = static_cast<uint8_t>(255 - v);
  Picture dark{200, 200, std::vector<uint8_t>(200 * 200, 0)};
  paste(dark, inv, 40, 40, 3);
  auto t = Decode(dark);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->at(0), "ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#a");

  // A code near the picture's corner (its quiet zone cut off by half): the rectangle starts at
  // the symbol and stays inside the picture.
  Picture edge{160, 160, std::vector<uint8_t>(160 * 160, 255)};
  paste(edge, *pic, -2 * 3, -2 * 3, 3);
  auto codes = DecodeCodes(edge);
  ASSERT_TRUE(codes.has_value());
  const Rect& r = codes->at(0).Rect;
  EXPECT_NEAR(r.MinX, 2 * 3, 1);
  EXPECT_NEAR(r.MinY, 2 * 3, 1);
  EXPECT_GE(r.MinX, 0);
  EXPECT_GE(r.MinY, 0);
  EXPECT_LE(r.MaxX, 160);
  EXPECT_LE(r.MaxY, 160);
}

TEST(QRDecode, RefusesWhatIsNotAPictureAndFindsNoCodeInAPlainOne) {
  i18n::Set("en");
  for (std::string bytes : {std::string("not a picture"), std::string("II*\0\x08\0\0\0", 8), std::string("\x89PNG\r\n\x1a\n broken", 16)}) {
    auto r = DecodeBytes(bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Cannot read this picture");
  }
  // A PNG header that claims 100000 × 100000 pixels is refused before anything is decoded.
  std::string png = pngOf(Picture{1, 1, {255}});
  png[16] = 0, png[17] = 1, png[18] = static_cast<char>(0x86), png[19] = static_cast<char>(0xa0);
  png[20] = 0, png[21] = 1, png[22] = static_cast<char>(0x86), png[23] = static_cast<char>(0xa0);
  EXPECT_FALSE(decodeImage(png).has_value());

  auto plain = DecodeBytes(pngOf(screenshot(300, 200)));
  ASSERT_FALSE(plain.has_value());
  EXPECT_TRUE(IsNoCode(plain.error()));
  EXPECT_EQ(plain.error().message(), "No QR code found");

  TempDir dir;
  auto missing = DecodeFile(dir / "none.png");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().NotExist());
}

TEST(QRRect, FourthCornerAndMargins) {
  // Finder centres with module sizes: 3.5 modules of margin around them and the fourth corner.
  Rect r = codeRect({{10, 50, 2}, {10, 10, 2}, {50, 10, 2}}, 100, 100);
  EXPECT_EQ(r, (Rect{3, 3, 57, 57}));
  // No module size: 0.12 of the box's larger side.
  r = codeRect({{0, 0, 0}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}}, 1000, 1000);
  EXPECT_EQ(r, (Rect{0, 0, 112, 62}));
  EXPECT_TRUE(codeRect({}, 10, 10).Empty());
  // Cut to the picture's bounds.
  r = codeRect({{2, 40, 2}, {2, 2, 2}, {40, 2, 2}}, 30, 30);
  EXPECT_EQ(r, (Rect{0, 0, 30, 30}));
}

// Fake screenshot programs in a PATH of their own.
class ScreenTools : public ::testing::Test {
 protected:
  TempDir bin;
  std::string good;
  void SetUp() override {
    i18n::Set("en");
    auto pic = Encode("vmess://eyJhZGQiOiJhIn0=");
    ASSERT_TRUE(pic.has_value());
    Picture shot = screenshot(400, 300);
    paste(shot, *pic, 100, 80, 4);
    good = bin / "shot.png";
    zorel::testing::WriteFile(good, pngOf(shot));
  }
  void tool(const std::string& name, const std::string& body) {
    zorel::testing::WriteFile(bin / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((bin / name).c_str(), 0755);
  }
};

TEST_F(ScreenTools, NoToolAtAll) {
  zorel::testing::ScopedEnv path("PATH", bin.path());
  auto r = ScanScreen();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kKindNoTool));
  EXPECT_EQ(r.error().message(),
            "No screenshot tool was found: install one of grim, spectacle, gnome-screenshot, maim, scrot or ImageMagick");
}

TEST_F(ScreenTools, FailingAndEmptyToolsLetTheNextOneTry) {
  tool("grim", "exit 3");
  tool("gnome-screenshot", ": > \"$2\"");  // ends well but writes nothing
  tool("maim", "/bin/cp " + good + " \"$1\"");
  tool("scrot", "exit 9");  // never reached
  zorel::testing::ScopedEnv path("PATH", bin.path());
  auto r = ScanScreen();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->at(0).Code.Text, "vmess://eyJhZGQiOiJhIn0=");
  EXPECT_EQ(r->at(0).Display, 0);
  EXPECT_EQ(r->at(0).Width, 400);
  EXPECT_EQ(r->at(0).Height, 300);
  EXPECT_EQ(Texts(*r), std::vector<std::string>{"vmess://eyJhZGQiOiJhIn0="});
}

TEST_F(ScreenTools, ScreensWithoutACodeOrWithoutAPicture) {
  tool("grim", "/bin/cp " + good + ".plain \"$1\"");
  Picture plain = screenshot(200, 100);
  zorel::testing::WriteFile(good + ".plain", pngOf(plain));
  {
    zorel::testing::ScopedEnv path("PATH", bin.path());
    auto r = ScanScreen();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(IsNoCode(r.error()));
  }
  tool("grim", "exit 1");
  zorel::testing::ScopedEnv path("PATH", bin.path());
  auto r = ScanScreen();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Cannot read the screen");
}

}  // namespace
}  // namespace zorel::qr
