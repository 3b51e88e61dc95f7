// The gallery index: version order, ids, previews, keys and Ed25519 signatures (the RFC 8032
// vector, and keys and signatures made at test time by openssl), and the index's decoding.
#include "skingallery/index.h"

#include <gtest/gtest.h>

#include "base/process.h"
#include "skingallery/link.h"
#include "skingallery/store.h"
#include "testing/testing.h"
#include "gallery_support.h"

namespace zorel::skingallery {
namespace {

// Reads the text two digits at a time, so "d75a" becomes the bytes 0xd7 and 0x5a. The test i + 1 <
// size drops an odd last digit instead of reading past the end, and std::stoi throws on a pair it
// cannot read at all.
std::string Unhex(std::string_view h) {
  std::string o;
  for (size_t i = 0; i + 1 < h.size(); i += 2) o += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return o;
}

TEST(GalleryIndex, VersionOrder) {
  struct C {
    const char *a, *b;
    int want;
  };
  // Parts compare as numbers, so 1.10 is above 1.9, and an absent part counts as 0, so 1.2 equals
  // 1.2.0. A leading v and whatever follows + are ignored. A pre-release sorts below its release;
  // within it numbers sort below words (1 before alpha), and a longer list sorts above its own
  // prefix (beta before beta.1).
  const C cases[] = {{"1.10", "1.9", 1},           {"v1.3", "1.3", 0},           {"1.3+7", "1.3", 0},
                     {"2.0.0-beta", "2.0.0", -1},  {"2.0.0-beta.2", "2.0.0-beta.10", -1}, {"2.0.0-beta", "2.0.0-beta.1", -1},
                     {"2.0.0-1", "2.0.0-alpha", -1}, {"1.2", "1.2.0", 0},        {"1.2", "1.2.1", -1},
                     {"1.2.0-rc", "1.2.0-rc", 0},  {"1.2.0-rc.1", "1.2.0-rc", 1}, {"1.0.0-x", "1.0.0-1", 1},
                     {"1.0.0-01", "1.0.0-1", 0},   {"1.0-", "1.0", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign exactly. EXPECT_EQ pins the results to -1, 0 and
    // 1, so a Compare that returned some other negative or positive number would fail here.
    EXPECT_EQ(Compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(GalleryIndex, IdsPreviewsAndNames) {
  for (const char* bad : {"A", "-ab", "ab-", "a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) EXPECT_FALSE(ValidID(bad)) << bad;
  for (const char* good : {"ab", "a-b", "0-9"}) EXPECT_TRUE(ValidID(good)) << good;
  Entry e;
  e.Previews = {{"window-light", "w.png"}, {"app-light", "a.png"}};
  // Cover answers with the preview's key, not its file. With true it takes app-light over
  // window-light, and below map-light over card-dark; a lone key such as "other" is not used as a
  // cover.
  EXPECT_EQ(e.Cover(true), "app-light");
  e.Previews = {{"card-dark", "c"}, {"map-light", "m"}};
  EXPECT_EQ(e.Cover(true), "map-light");
  e.Previews = {{"other", "x"}};
  EXPECT_EQ(e.Cover(false), "");
  e.Names = {{"ja", ""}, {"en", "Frost"}, {"zh", "霜"}};
  // The entry does have a "ja" name, but an empty one counts as absent, so the English name stands
  // in. Once that is erased, the Chinese one does.
  EXPECT_EQ(e.Name("ja"), "Frost");
  e.Names.erase("en");
  EXPECT_EQ(e.Name("ja"), "霜");
  Store s;
  s.AppVersion = "0.5.0";
  e.ID = "frost", e.Version = "1.0.0", e.MinApp = "0.6.0";
  auto st = s.Installable(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "frost 1.0.0: needs a newer Zorel (0.6.0)");
  EXPECT_TRUE(st.error().Is(kNeedsNewer));
  // An empty AppVersion lifts the minimum: the same entry, still asking for 0.6.0, is now
  // installable.
  s.AppVersion = "";
  EXPECT_TRUE(s.Installable(e));
}

TEST(GalleryIndex, Ed25519ByTheRFCVectorAndByOpenSSLKeys) {
  // RFC 8032, 7.1, test 1: the empty message.
  std::string pub = Unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::string sig = Unhex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(VerifyEd25519(pub, "", sig));
  std::string bad = sig;
  // One flipped bit in the signature is enough for a refusal, and so is one byte added to the
  // empty message below.
  bad[10] ^= 1;
  EXPECT_FALSE(VerifyEd25519(pub, "", bad));
  EXPECT_FALSE(VerifyEd25519(pub, "x", sig));

  testing::TempDir tmp;
  testing::GalleryKey key(tmp / "k");
  NEED_OPENSSL(key);
  std::string index = R"({"format": 1, "packs": []})";
  std::string signature = key.Sign(index);
  auto parsed = ParseKey(key.PublicBase64());
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 32u);
  EXPECT_TRUE(Verify(*parsed, index, signature));
  EXPECT_TRUE(Verify(*parsed, index, signature + "\n"));  // a line end after the text
  // The signature covers the exact bytes of the index. One added space leaves the JSON's meaning
  // alone and still breaks it, while the line end accepted above belongs to the signature's text.
  auto refused = Verify(*parsed, index + " ", signature);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the skin index is not signed with the release key");
  EXPECT_FALSE(Verify(*parsed, index, "A" + signature));
  testing::GalleryKey other(tmp / "o");
  EXPECT_FALSE(Verify(*ParseKey(other.PublicBase64()), index, signature));
  // A signature over the text itself, not its digest, is refused.
  EXPECT_FALSE(Verify(*parsed, index, key.SignRaw(index)));
  // A key of 31 bytes, one short of the 32 asserted above, must come back as a refusal like the
  // others.
  EXPECT_FALSE(Verify(parsed->substr(0, 31), index, signature));
  EXPECT_EQ(ParseKey("abc").error().message(), "not an Ed25519 key in base64");
}

TEST(GalleryIndex, Decoding) {
  // Packs whose id fails ValidID are dropped without failing the whole index. Of the five here "A"
  // and "-ab" go, which leaves ab, a-b and 0-9, so Packs[1] is a-b. The unknown field "extra" is
  // ignored, and an index without a format decodes as format 0.
  auto idx = DecodeIndex(R"({"packs": [{"id": "A"}, {"id": "-ab"}, {"id": "ab"}, {"id": "a-b", "zip": "z.zip", "files": {"skin.json": "00"}}, {"id": "0-9"}],
                             "extra": true})");
  ASSERT_TRUE(idx) << idx.error().message();
  EXPECT_EQ(idx->Format, 0);
  ASSERT_EQ(idx->Packs.size(), 3u);
  EXPECT_EQ(idx->Packs[1].ID, "a-b");
  EXPECT_EQ(idx->Packs[1].Files.at("skin.json"), "00");
  EXPECT_TRUE(DecodeIndex(R"({"format": 1})"));
  EXPECT_EQ(DecodeIndex(R"({"format": 2})").error().message(), "the skin index is format 2; this app reads 1");
  // A format past any integer is refused as newer, not read as whatever its conversion gives.
  for (const char* huge : {R"({"format": 1e300})", R"({"format": -1e300})"}) {
    auto r = DecodeIndex(huge);
    ASSERT_FALSE(r) << huge;
    // Both numbers are reported as 9223372036854775807, the largest signed 64-bit integer. The
    // negative one is too, so it cannot pass as a format below 1.
    EXPECT_EQ(r.error().message(), "the skin index is format 9223372036854775807; this app reads 1") << huge;
  }
  EXPECT_TRUE(DecodeIndex("{").error().message().starts_with("the skin index: "));
}

TEST(GalleryLinks, SkinLinkIDs) {
  struct C {
    const char* link;
    const char* id;
    bool ok;
  };
  const C cases[] = {{"zorel://skin/Aurora", "aurora", true}, {"ZOREL:skin/aurora", "aurora", true}, {"zorel:///skin/aurora/", "aurora", true},
                     {"zorel://SKIN/aurora", "aurora", true}, {"zorel://skin", "", true},              {"zorel://skin/", "", true},
                     {"zorel://skin/a/b", "", true},          {"zorel://provider/x", "", false},       {"https://skin/a", "", false},
                     {"  zorel://skin/x?y=1#z ", "x", true},  {"nothing", "", false},
                     // Read as an address: escapes decoded, and a text no address could be is no link.
                     {"zorel://skin/%61urora", "aurora", true}, {"zorel://skin/%zz", "", false}, {"zorel://skin/a\x01", "", false}};
  for (const auto& c : cases) {
    auto [id, ok] = skinLinkID(c.link);
    EXPECT_EQ(ok, c.ok) << c.link;
    EXPECT_EQ(id, c.id) << c.link;
  }
}

}  // namespace
}  // namespace zorel::skingallery
