/*
 * Parses small YAML texts into a Doc and reads them back through node handles. A handle means
 * something only together with its Doc, so the tests start from root() and go down with find() and
 * item(). The last test checks which texts Parse refuses.
 */
#include "base/yaml_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace zorel::yaml {
namespace {

using Kind = Doc::Kind;

TEST(YamlDoc, ReadsMappingsSequencesAndScalars) {
  auto d = Doc::Parse(
      "proxies:\n"
      "  - {name: \"香港 1\", type: ss, port: 0x1F, udp: true}\n"
      "  - name: 'JP'\n"
      "    server: ~\n"
      "    empty:\n"
      "    tagged: !!str null\n"
      "mode: rule\n"
      "mode: again\n");
  ASSERT_TRUE(d);
  auto root = d->root();
  ASSERT_TRUE(d->isMap(root));
  EXPECT_EQ(d->size(root), 3u);  // a repeated key is kept: the reader decides what it means
  // With "mode" given twice, find() returns the first one.
  EXPECT_EQ(d->text(d->find(root, "mode")), "rule");
  auto proxies = d->find(root, "proxies");
  ASSERT_TRUE(d->isSeq(proxies));
  ASSERT_EQ(d->size(proxies), 2u);
  auto first = d->item(proxies, 0), second = d->item(proxies, 1);
  EXPECT_EQ(d->text(d->find(first, "name")), "香港 1");
  // Quoted text is not plain, which lets a reader tell the string "1" from the number 1.
  EXPECT_FALSE(d->plain(d->find(first, "name")));
  // The text is kept as written; 0x1F is not turned into 31.
  EXPECT_EQ(d->text(d->find(first, "port")), "0x1F");
  EXPECT_TRUE(d->plain(d->find(first, "port")));
  EXPECT_FALSE(d->plain(d->find(second, "name")));  // quoted
  EXPECT_TRUE(d->isNull(d->find(second, "server")));
  EXPECT_TRUE(d->isNull(d->find(second, "empty")));
  // an explicit tag makes it text
  EXPECT_TRUE(d->isScalar(d->find(second, "tagged")));
  EXPECT_EQ(d->text(d->find(second, "tagged")), "null");
  // A missing key gives kNone, as does looking for a key in a sequence, so neither needs a check
  // beforehand.
  EXPECT_EQ(d->find(second, "missing"), Doc::kNone);
  EXPECT_EQ(d->find(proxies, "name"), Doc::kNone);  // not a mapping
  // A scalar has size 0 even when its text is not empty.
  EXPECT_EQ(d->size(d->find(first, "name")), 0u);
  EXPECT_FALSE(d->hasAlias());
}

TEST(YamlDoc, AliasesShareTheirNode) {
  auto d = Doc::Parse("base: &b {type: ss}\nlist: [*b, *b]\n");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->hasAlias());
  auto list = d->find(d->root(), "list");
  ASSERT_EQ(d->size(list), 2u);
  // Both handles are equal: an alias leads to the anchor's own node and not to a copy. Code that
  // walks the tree may therefore meet one node several times.
  EXPECT_EQ(d->item(list, 0), d->find(d->root(), "base"));
  EXPECT_EQ(d->text(d->find(d->item(list, 1), "type")), "ss");
}

// The two bracket rows put the depth cap somewhere from 200 up to, but not including, 300 levels.
// Parse also stops at the end of the first document, so broken text after "---" does no harm.
TEST(YamlDoc, RefusedTexts) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"", true},                             // an empty stream: a null root
      {"just text", true},                    // a scalar root
      {"a: 1\n---\nb: [unclosed\n", true},    // the first document only
      {"proxies: [unclosed\n", false},        // not YAML
      {"a: *nowhere\n", false},               // an anchor never set
      {"a: &x [1, *x]\n", false},             // a node inside itself
      {std::string(300, '[') + std::string(300, ']'), false},  // deeper than the cap
      {std::string(200, '[') + std::string(200, ']'), true},
  };
  // Only the first 40 characters are shown on failure, as the bracket rows are hundreds long.
  for (const auto& c : cases) EXPECT_EQ(Doc::Parse(c.text).has_value(), c.ok) << c.text.substr(0, 40);
  auto empty = Doc::Parse("");
  ASSERT_TRUE(empty);
  // Empty input still has a root node to ask about, and it is null.
  EXPECT_TRUE(empty->isNull(empty->root()));
  auto scalar = Doc::Parse("just text");
  EXPECT_EQ(scalar->text(scalar->root()), "just text");
}

}  // namespace
}  // namespace zorel::yaml
