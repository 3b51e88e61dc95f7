#include "base/files.h"
#include "devtools/fixture.h"
#include "i18n/i18n.h"

namespace zorel::devtools {
namespace {

class Docker : public Home {
 protected:
  Status applyUndo(const std::string& id, const std::string& kind, Options o) {
    auto c = Plan(id, kind, o);
    if (!c) return std::unexpected(c.error());
    return Commit(*c, o);
  }
};

TEST(Colima, TextEdits) {
  i18n::Set("en");
  auto blk = wrap("  ", {"proxies:", "  http-proxy: \"http://x:1\""});
  // docker: {} → the block under a bare docker: → back to docker: {}
  std::string yaml = "cpu: 2\ndocker: {}\nnetwork:\n  address: false\n";
  auto set = setColimaProxies(yaml, blk);
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, "cpu: 2\ndocker:\n  # >>> managed by zorel · do not add anything here, undo deletes the whole block\n"
                  "  proxies:\n    http-proxy: \"http://x:1\"\n  # <<< zorel\nnetwork:\n  address: false\n");
  EXPECT_EQ(dropColimaProxies(*set), yaml);

  // The user's own keys and proxies: the proxies go, the keys stay.
  std::string own = "docker:\n  features:\n    buildkit: true\n  proxies:\n    http-proxy: http://me:1\n    https-proxy: http://me:1\n    no-proxy: a\nvm: x\n";
  set = setColimaProxies(own, blk);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->find("me:1"), std::string::npos);
  EXPECT_NE(set->find("  features:\n    buildkit: true"), std::string::npos);
  EXPECT_EQ(dropColimaProxies(*set), "docker:\n  features:\n    buildkit: true\nvm: x\n");

  // Only comments left: docker: {} with the comments below.
  EXPECT_EQ(dropColimaProxies("docker:\n  # note\n  proxies:\n    http-proxy: x\n"), "docker: {}\n  # note\n");
  // No docker key: appended at the end.
  set = setColimaProxies("cpu: 2", blk);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->starts_with("cpu: 2\ndocker:\n  # >>>"));
  // A flow mapping with content: refused.
  auto bad = setColimaProxies("docker: {features: {buildkit: true}}\n", blk);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "colima.yaml: docker is not in a form Zorel can add to");
}

TEST_F(Docker, ColimaApplyDetectUndo) {
  Options o = opts(7890);
  put(".colima/default/colima.yaml", "cpu: 2\ndocker: {}\nnetwork:\n  address: false\n");
  std::string before = get(".colima/default/colima.yaml");
  ASSERT_TRUE(applyUndo("dockerd", "apply", o));
  std::string after = get(".colima/default/colima.yaml");
  EXPECT_NE(after.find("http-proxy: \"http://192.168.5.2:7890\""), std::string::npos);
  EXPECT_NE(after.find("no-proxy: \"localhost,127.0.0.0/8,192.168.5.0/24,host.docker.internal,host.lima.internal\""),
            std::string::npos);
  EXPECT_EQ(o.loadWritten().at("dockerd"), 7890);
  // No engine answers: judged from the file only.
  auto t = readDockerd(Context::Background(), o, o.loadWritten());
  EXPECT_EQ(t.State, "on");
  EXPECT_EQ(t.Source, "zorel");
  EXPECT_FALSE(t.Pending);
  auto tools = Detect(Context::Background(), o);
  ASSERT_GE(tools.size(), 3u);
  EXPECT_EQ(tools[0].ID, "dockerd");
  EXPECT_EQ(tools[1].ID, "containers");
  EXPECT_EQ(toolsAtRisk(tools).size(), 1u);

  auto u = Undo("dockerd", o);
  ASSERT_FALSE(u.err);
  EXPECT_TRUE(u.changed);
  EXPECT_EQ(get(".colima/default/colima.yaml"), before);
  EXPECT_FALSE(o.loadWritten().contains("dockerd"));
  // Recorded but the file already clean: no change, the record entry goes.
  ASSERT_TRUE(o.remember("dockerd"));
  u = Undo("dockerd", o);
  ASSERT_FALSE(u.err);
  EXPECT_FALSE(u.changed);
  EXPECT_FALSE(o.loadWritten().contains("dockerd"));
}

TEST_F(Docker, ColimaValuesAreQuotedYaml) {
  Options o = opts(7890);
  o.NoProxy = {"evil\n  injected: true", "ok.example"};
  put(".colima/default/colima.yaml", "docker: {}\nnetwork:\n  gatewayAddress: \"10.0.0.2\\nx: 1\"\n");
  ASSERT_TRUE(applyUndo("dockerd", "apply", o));
  auto c = readColima(o);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->file.HTTP, "http://10.0.0.2\nx: 1:7890");
  EXPECT_EQ(c->text.find("\n  injected"), std::string::npos);
}

// The client's file is written out whole, members in name order, one tab a level; every other
// member keeps its value (the credential's and a long number's bytes too). Undo writes it out
// again without the proxies (without a final line break when the file had none).
TEST_F(Docker, ContainersWrittenOutWholeKeepingEveryValue) {
  Options o = opts(7890);
  std::string cfg = "{\"zeta\": [1,2,   3], \"credsStore\": \"desktop\",\n  \"auths\": {\"registry.example\": {\"auth\": \"dXNlcjpwYXNz\"}},"
                    " \"n\": 12345678901234567890123, \"empty\": {}, \"none\": [ ]}";
  put(".docker/config.json", cfg);
  put(".colima/default/colima.yaml", "docker: {}\n");
  auto c = Plan("containers", "apply", o);
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->Files.size(), 1u);
  // The preview never shows the credential.
  for (const auto& l : Diff(c->Files[0], 2)) EXPECT_EQ(l.Text.find("dXNlcjpwYXNz"), std::string::npos);
  EXPECT_EQ(DumpJson(ToJson(*c)).find("dXNlcjpwYXNz"), std::string::npos);
  ASSERT_TRUE(Commit(*c, o));
  std::string proxies =
      "\t\"proxies\": {\n\t\t\"default\": {\n\t\t\t\"httpProxy\": \"http://192.168.5.2:7890\",\n"
      "\t\t\t\"httpsProxy\": \"http://192.168.5.2:7890\",\n\t\t\t\"noProxy\": \"localhost,127.0.0.1\"\n\t\t}\n\t},\n";
  std::string head =
      "{\n\t\"auths\": {\n\t\t\"registry.example\": {\n\t\t\t\"auth\": \"dXNlcjpwYXNz\"\n\t\t}\n\t},\n"
      "\t\"credsStore\": \"desktop\",\n\t\"empty\": {},\n\t\"n\": 12345678901234567890123,\n\t\"none\": [],\n";
  std::string tail = "\t\"zeta\": [\n\t\t1,\n\t\t2,\n\t\t3\n\t]\n}";
  EXPECT_EQ(get(".docker/config.json"), head + proxies + tail + "\n");
  auto t = readContainers(o, o.loadWritten());
  EXPECT_EQ(t.State, "on");
  EXPECT_EQ(t.Source, "zorel");
  ASSERT_FALSE(Undo("containers", o).err);
  // Written out again without proxies, as every write of the file is (a final line feed added).
  EXPECT_EQ(get(".docker/config.json"), head + tail + "\n");
  // Not recorded: undo plans nothing.
  auto none = Plan("containers", "undo", o);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Files.empty());

  // Edited by the user after the apply: undo writes the file out without the proxies.
  put(".docker/config.json", "{\"b\": 1}");
  ASSERT_TRUE(applyUndo("containers", "apply", o));
  std::string applied = get(".docker/config.json");
  put(".docker/config.json", applied.substr(0, applied.size() - 3) + ",\n\t\"a\": true\n}\n");
  ASSERT_FALSE(Undo("containers", o).err);
  EXPECT_EQ(get(".docker/config.json"), "{\n\t\"a\": true,\n\t\"b\": 1\n}\n");
}

TEST_F(Docker, ContainersNeverOverwriteTheUsersProxies) {
  Options o = opts(7890);
  put(".colima/default/colima.yaml", "docker: {}\n");
  put(".docker/config.json", R"({"proxies": {"default": {"httpProxy": "http://corp:3128"}}})");
  auto c = Plan("containers", "apply", o);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "~/.docker/config.json already has its own proxies");
  auto t = readContainers(o, {});
  EXPECT_EQ(t.State, "other");
  EXPECT_EQ(t.Value, "http://corp:3128");

  put(".docker/config.json", "  \n");
  EXPECT_EQ(readContainers(o, {}).State, "off");
  put(".docker/config.json", "{broken");
  EXPECT_EQ(readContainers(o, {}).State, "unknown");
}

TEST_F(Docker, ToolLocationsFollowTheirVariables) {
  Options o = opts(7890);
  env_["DOCKER_CONFIG"] = home_ / "elsewhere/docker";
  env_["COLIMA_HOME"] = home_ / "elsewhere/colima";
  put("elsewhere/colima/default/colima.yaml", "docker: {}\n");
  put("elsewhere/docker/config.json", "{}");
  EXPECT_TRUE(o.colimaInstalled());
  ASSERT_TRUE(applyUndo("containers", "apply", o));
  EXPECT_NE(get("elsewhere/docker/config.json").find("httpProxy"), std::string::npos);
  EXPECT_FALSE(PathExists(at(".docker/config.json")));
  EXPECT_EQ(readContainers(o, o.loadWritten()).File, "~/elsewhere/docker/config.json");
  ASSERT_FALSE(Undo("containers", o).err);
  EXPECT_EQ(get("elsewhere/docker/config.json"), "{}\n");
}

TEST(DockerConfigText, SetRemoveAndRefuse) {
  Json v = Json::object();
  v["a"] = 1;
  struct Case {
    std::string text;
    std::optional<Json> value;
    std::string want;
  } cases[] = {
      {"", v, "{\n\t\"p\": {\n\t\t\"a\": 1\n\t}\n}\n"},
      {"  ", Json(5), "{\n\t\"p\": 5\n}\n"},
      {"{\"y\": 2, \"p\": {\"old\": true}, \"x\": \"a, b: {c}\"}", Json(5), "{\n\t\"p\": 5,\n\t\"x\": \"a, b: {c}\",\n\t\"y\": 2\n}\n"},
      {"{\"x\": 1, \"p\": 5, \"y\": \"q\\\"\"}", std::nullopt, "{\n\t\"x\": 1,\n\t\"y\": \"q\\\"\"\n}\n"},
      {"{\"p\": 5}", std::nullopt, "{}\n"},
      {"{\"x\": 1, \"x\": 2}", std::nullopt, "{\n\t\"x\": 2\n}\n"},
  };
  for (const auto& k : cases) {
    auto r = dockerConfigText(k.text, "p", k.value);
    ASSERT_TRUE(r) << k.text;
    EXPECT_EQ(*r, k.want) << k.text;
  }
  EXPECT_FALSE(dockerConfigText("[1]", "p", Json(1)));
  EXPECT_FALSE(dockerConfigText("{\"a\": }", "p", Json(1)));
}

}  // namespace
}  // namespace zorel::devtools
