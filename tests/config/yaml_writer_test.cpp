/*
 * Tests the YAML writer from two sides: its output is read back with yaml-cpp, an independent
 * reader, and is also compared with exact text. The round trips show that no value changes on the
 * way, while the exact comparisons pin down quoting, key order and indentation. The last test
 * starts from parsed YAML instead and follows scalar types through Node and back.
 */
#include "config/yaml_writer.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

namespace zorel::config {
namespace {

// Texts that must come back from a YAML reader exactly as written, whatever their shape.
const std::vector<std::string> kTricky = {
    "plain",
    "香港·自动",
    "香港 01\u200b\u2039abc",
    "‹guillemet",
    "a: b",
    "a:b",
    "trailing:",
    "# comment",
    "a #b",
    "a#b",
    "- dash",
    "-dash",
    "-",
    "?q",
    ":colon",
    "[list]",
    "{map}",
    "a,b",
    "x]y",
    "&anchor",
    "*alias",
    "!tag",
    "|pipe",
    ">fold",
    "'single'",
    "\"double\"",
    "%percent",
    "@at",
    "`tick`",
    "back\\slash",
    "tab\there",
    "line\nbreak",
    " leading",
    "trailing ",
    "",
    "true",
    "False",
    "yes",
    "No",
    "on",
    "OFF",
    "y",
    "null",
    "~",
    "123",
    "0x1F",
    "1e3",
    "-1",
    "+1",
    ".5",
    ".inf",
    "-.inf",
    ".NaN",
    "12:30",
    "2001-12-14",
    "1.1.1.1",
    "<<",
    "=",
    "---",
    "...",
    "bell\x07",
    "del\x7f",
    "\u00a0nbsp",
    "rtl\u202e",
    "bom\ufeff",
    "^(?:a\\.b|c\\x60d)$",
    "AND,((NETWORK,UDP),(DST-PORT,3478)),REJECT",
    "https://www.gstatic.com/generate_204",
    "emoji 🇭🇰 flag",
};

// Each text is tried in three places, as a list item, a map key and a map value, because a text
// can be harmless in one and break the syntax in another.
TEST(YamlWriter, TextsRoundTripThroughAReader) {
  Node root = Node::MakeMap();
  Node list = Node::MakeSeq();
  for (const auto& s : kTricky) {
    list.Push(s);
    root["keys"][s] = s;
  }
  root["list"] = std::move(list);
  std::string doc = EmitYaml(root);
  YAML::Node back = YAML::Load(doc);
  ASSERT_TRUE(back["list"].IsSequence()) << doc;
  // The sizes must match before indexing; a text that was split or swallowed would shift the items
  // after it.
  ASSERT_EQ(back["list"].size(), kTricky.size()) << doc;
  for (size_t i = 0; i < kTricky.size(); i++) {
    EXPECT_EQ(back["list"][i].as<std::string>(), kTricky[i]) << "item " << i << " in\n" << doc;
  }
  for (const auto& s : kTricky) {
    ASSERT_TRUE(back["keys"][s]) << "key lost: " << s << "\n" << doc;
    EXPECT_EQ(back["keys"][s].as<std::string>(), s);
  }
}

// Plain, these could be read as booleans, nulls, numbers, dates or special keys by some reader.
// YAML 1.1, for example, takes yes and on as true and 12:30 as a base 60 number, 12 * 60 + 30 =
// 750.
TEST(YamlWriter, TextsThatReadAsOtherTypesAreQuoted) {
  for (std::string s : {"true", "False", "yes", "No", "on", "OFF", "y", "n", "null", "~", "123", "0x1F",
                        "1e3", "-1", "+1", ".5", ".inf", "-.inf", ".NaN", "12:30", "2001-12-14",
                        "1.1.1.1", "<<", "="}) {
    EXPECT_EQ(YamlString(s).front(), '"') << s;
  }
}

TEST(YamlWriter, QuotingChoices) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"DIRECT", "DIRECT"},
      {"香港·自动", "香港·自动"},
      {"n\u200b\u2039id", "\"n\\u200B\u2039id\""},
      {"true", "\"true\""},
      {"8080-8880", "\"8080-8880\""},
      {"DOMAIN-SUFFIX,google.com,Proxy", "DOMAIN-SUFFIX,google.com,Proxy"},
      {"tcp://any:53", "tcp://any:53"},
      {"a: b", "\"a: b\""},
      {"+.lan", "+.lan"},
      {"*.lan", "\"*.lan\""},
      {"bad\xff", "\"bad\\uFFFD\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(YamlString(c.in), c.out) << c.in;
}

TEST(YamlWriter, BlockLayoutWithSortedKeys) {
  Node root = Node::MakeMap();
  // b is set before a on purpose: the output must follow key order, not insertion order.
  root["b"] = 1;
  root["a"] = true;
  root["empty-list"] = Node::MakeSeq();
  root["empty-map"] = Node::MakeMap();
  // Using a new key creates it, and Push makes it a sequence; the chained brackets on "nested"
  // below create maps the same way.
  root["list"].Push("x");
  Node item = Node::MakeMap();
  item["type"] = "select";
  item["name"] = "g";
  item["proxies"] = Node(std::vector<std::string>{"DIRECT"});
  root["groups"].Push(std::move(item));
  root["nested"]["k"]["z"] = "v";
  EXPECT_EQ(EmitYaml(root),
            "a: true\n"
            "b: 1\n"
            "empty-list: []\n"
            "empty-map: {}\n"
            "groups:\n"
            "  - name: g\n"
            "    proxies:\n"
            "      - DIRECT\n"
            "    type: select\n"
            "list:\n"
            "  - x\n"
            "nested:\n"
            "  k:\n"
            "    z: v\n");
}

TEST(YamlWriter, ParsedRecordsKeepTheirScalarTypes) {
  YAML::Node rec = YAML::Load(
      "name: \"HK 01\"\ntype: ss\nport: 443\nudp: on\ntls: true\nserver: 1.2.3.4\n"
      "password: \"123\"\nplugin-opts: {mode: websocket, path: \"/a: b\"}\nalpn: [h2, http/1.1]\n");
  // Whether a scalar was quoted in the source must be carried along. The plain on has to stay
  // plain here, although YamlString would quote the same text.
  Node n = Node::FromYaml(rec);
  std::string doc = EmitYaml(n);
  YAML::Node back = YAML::Load(doc);
  // yaml-cpp gives a plain scalar the tag "?" and a quoted one "!", so the tags show whether
  // quotes were written, which as<int>() or as<std::string>() would not reveal.
  EXPECT_EQ(back["port"].Tag(), "?") << doc;
  EXPECT_EQ(back["port"].as<int>(), 443);
  EXPECT_EQ(back["udp"].Scalar(), "on");
  EXPECT_EQ(back["udp"].Tag(), "?");
  EXPECT_EQ(back["password"].Tag(), "!") << "a quoted number stays a string";
  EXPECT_EQ(back["password"].as<std::string>(), "123");
  EXPECT_EQ(back["plugin-opts"]["path"].as<std::string>(), "/a: b");
  EXPECT_EQ(back["alpn"][1].as<std::string>(), "http/1.1");
}

}  // namespace
}  // namespace zorel::config
