// Keys and page actions against a stand-in instance: what is sent, what is refused locally,
// and what the overlays do.
#include <gtest/gtest.h>

#include "cli/client.h"
#include "fixture.h"
#include "testing/testing.h"

namespace zorel::tui {
namespace {

using testing::Fixture;
using testing::Object;
using testing::StatusWith;
using testing::ToolError;

Json Routes5() {
  std::vector<Json> rs;
  for (const char* id : {"reject", "ai", "media", "dev", "default"}) rs.push_back(Json{{"id", id}, {"name", std::string(id) + "-name"}});
  return StatusWith(rs);
}

TEST(Actions, QuestionsAndPrompts) {
  Fixture f;
  f.inst.On("get_status", Object(Routes5()));
  f.inst.On("set_takeover", Object(Json{{"ok", true}}));
  f.inst.On("update_settings", Object(Json{{"ok", true}}));
  f.t->poll(true);

  // Selection 4 is "Allow LAN": Enter asks first; y and Y answer yes, anything else cancels.
  f.t->sel[0] = 4;
  f.Key("enter");
  ASSERT_TRUE(f.t->confirm);
  EXPECT_EQ(f.t->confirm->msg, "Turn Allow LAN on?");
  f.Rune('n');
  EXPECT_FALSE(f.t->confirm);
  EXPECT_EQ(f.t->msg, "Canceled");
  EXPECT_FALSE(f.t->msgErr);
  EXPECT_TRUE(f.Changes().empty());
  f.Key("enter");
  f.Rune('Y');
  ASSERT_EQ(f.Changes().size(), 1u);
  EXPECT_EQ(f.Changes()[0].second, (Json{{"changes", {{"allowLan", true}}}}));
  EXPECT_EQ(f.t->msg, "Allow LAN is on");
  f.Rune('o');  // the takeover's question from anywhere on the page
  f.Key("enter");
  EXPECT_EQ(f.Changes().back(), (std::pair<std::string, Json>{"set_takeover", Json{{"enabled", true}}}));

  // Ctrl-C ends the run even inside a question or a prompt.
  f.Key("enter");
  ASSERT_TRUE(f.t->confirm);
  f.Key("ctrl-c");
  EXPECT_TRUE(f.t->quit);
}

TEST(Actions, PromptTrimsAndIgnoresBlank) {
  Fixture f;
  f.inst.On("add_rule", Object(Json{{"ok", true}}));
  f.t->tab = 3;
  f.Rune('a');
  ASSERT_TRUE(f.t->input);
  f.Type("  x  ");
  f.Key("enter");
  // One word is no rule: the usage message, nothing sent.
  EXPECT_TRUE(f.Changes().empty());
  EXPECT_TRUE(f.t->msgErr);
  EXPECT_TRUE(f.t->msg.starts_with("Write it as: target route, as ")) << f.t->msg;
  f.Rune('a');
  f.Type("   ");
  f.Key("enter");
  EXPECT_FALSE(f.t->input);
  EXPECT_TRUE(f.Changes().empty());
  f.Rune('a');
  f.Type("Telegram.exe ai appx");
  f.Key("backspace");
  f.Key("enter");
  ASSERT_EQ(f.Changes().size(), 1u);
  EXPECT_EQ(f.Changes()[0].second, (Json{{"target", "Telegram.exe"}, {"route", "ai"}, {"kind", "app"}}));
  EXPECT_EQ(f.t->msg, "Telegram.exe now goes to ai");
  f.Rune('a');
  f.Type("a b c d");
  f.Key("enter");
  EXPECT_EQ(f.Changes().size(), 1u);
}

TEST(Actions, ModeChooser) {
  Fixture f;
  f.inst.On("set_mode", Object(Json{{"ok", true}}));
  f.t->poll(true);
  f.t->st.Mode = "rule";
  f.Rune('m');
  ASSERT_TRUE(f.t->choose);
  EXPECT_EQ(f.t->choose->current, 0);
  EXPECT_EQ(f.t->choose->labels[1], "Global  All traffic goes through a node");
  f.Key("enter");  // the mode in force: nothing is sent
  EXPECT_FALSE(f.t->choose);
  EXPECT_TRUE(f.Changes().empty());
  f.Rune('m');
  f.Rune('?');  // help over the chooser; the next key only hides it
  EXPECT_TRUE(f.t->help);
  f.Rune('j');
  EXPECT_FALSE(f.t->help);
  ASSERT_TRUE(f.t->choose);
  EXPECT_EQ(f.t->choose->sel, 0);
  f.Keys("jj\r");
  ASSERT_EQ(f.Changes().size(), 1u);
  EXPECT_EQ(f.Changes()[0].second, (Json{{"mode", "direct"}}));
  EXPECT_EQ(f.t->msg, "The proxy mode is Direct");
}

TEST(Actions, ProvidersAndFiles) {
  Fixture f;
  zorel::testing::TempDir tmp;
  zorel::testing::WriteFile(tmp / "nodes.yaml", "proxies: []\n");
  f.inst.On("provider_add", Object(Json{{"ok", true}}));
  f.inst.On("provider_remove", Object(Json{{"ok", true}}));
  f.inst.On("provider_enable", Object(Json{{"ok", true}}));
  f.inst.On("update_providers", ToolError("the download failed"));
  Json provs = Json::array({Json{{"id", "p1"}, {"name", "One"}, {"enabled", true}}, Json{{"id", "p2"}, {"name", "Two"}}});
  f.inst.On("list_providers", [&provs](const Json&) { return Object(Json{{"providers", provs}}); });
  f.t->setTab(4);
  ASSERT_EQ(f.t->provs.size(), 2u);

  std::string old = ::get_current_dir_name();
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  for (std::string entry : {"nodes.yaml", ".", "https://example.com/s?token=1"}) {
    f.Rune('a');
    f.Type(entry);
    f.Key("enter");
  }
  ASSERT_EQ(::chdir(old.c_str()), 0);
  auto ch = f.Changes();
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[0].second, (Json{{"file", tmp / "nodes.yaml"}}));
  EXPECT_EQ(ch[1].second, (Json{{"source", "."}}));
  EXPECT_EQ(ch[2].second, (Json{{"source", "https://example.com/s?token=1"}}));

  f.Rune('e');
  EXPECT_EQ(f.Changes().back().second, (Json{{"id", "p1"}, {"enabled", false}}));
  EXPECT_EQ(f.t->msg, "Turned One off");
  f.Rune('U');
  EXPECT_TRUE(f.t->msgErr);
  EXPECT_EQ(f.t->msg, "the download failed");

  // Removing the last provider while it is selected leaves the selection on the new last row.
  f.Rune('G');
  EXPECT_EQ(f.t->sel[4], 1);
  f.Rune('d');
  ASSERT_TRUE(f.t->confirm);
  EXPECT_EQ(f.t->confirm->msg, "Remove Two and its nodes?");
  provs.erase(1);
  f.Rune('y');
  EXPECT_EQ(f.Changes().back(), (std::pair<std::string, Json>{"provider_remove", Json{{"id", "p2"}}}));
  EXPECT_EQ(f.t->sel[4], 0);
}

TEST(Actions, LogsLookBack) {
  Fixture f;
  f.t->tab = 2;
  for (int i = 0; i < 100; i++) f.t->logs.push_back(logLine{i, {}, "info", "x"});
  f.Key("home");
  EXPECT_EQ(f.t->logUp, 99);
  f.Key("down");
  EXPECT_EQ(f.t->logUp, 98);
  f.Rune('v');
  EXPECT_EQ(f.t->logUp, 0);
  EXPECT_EQ(f.t->level, "info");
  for (const char* want : {"warning", "error", ""}) {
    f.Rune('v');
    EXPECT_EQ(f.t->level, want);
  }

  // New lines while held back keep the lines in view where they are.
  Json fresh = Json::array();
  for (int i = 0; i < 3; i++) fresh.push_back(Json{{"seq", 200 + i}, {"level", "info"}, {"text", "new"}});
  f.inst.On("tail_logs", Object(Json{{"last", 202}, {"logs", fresh}}));
  f.t->logUp = 10;
  f.t->poll(false);
  EXPECT_EQ(f.t->logUp, 13);
  EXPECT_EQ(f.t->lastLog, 202);
  Json sent;
  for (const auto& [name, args] : f.inst.Calls())
    if (name == "tail_logs") sent = args;
  EXPECT_EQ(sent, (Json{{"after", 0}, {"limit", 500}}));

  // The list keeps the newest 2,000 lines.
  f.t->logs.clear();
  for (int i = 0; i < 1990; i++) f.t->logs.push_back(logLine{i, {}, "info", "old"});
  Json many = Json::array();
  for (int i = 0; i < 500; i++) many.push_back(Json{{"seq", 3000 + i}, {"level", "info"}, {"text", "new"}});
  f.inst.On("tail_logs", Object(Json{{"last", 3499}, {"logs", many}}));
  f.t->poll(false);
  ASSERT_EQ(f.t->logs.size(), 2000u);
  EXPECT_EQ(f.t->logs.front().Seq, 490);
  EXPECT_EQ(f.t->logs.back().Seq, 3499);
}


// Settings as get_settings gives them; every update is recorded and accepted.
struct SettingsFixture : Fixture {
  Json settings = {{"allowLan", false},   {"language", "en"},  {"logLevel", "info"}, {"mcpPolicy", "deny"},
                   {"strVal", "true"},    {"authentication", "me:••••"}, {"ipv6", false}};
  std::vector<Json> updates;
  SettingsFixture() {
    inst.On("get_settings", [this](const Json&) {
      Json editable = Json::array();
      for (auto it = settings.begin(); it != settings.end(); ++it)
        if (it.key() != "mcpPolicy") editable.push_back(it.key());
      return Object(Json{{"settings", settings},
                         {"editable", editable},
                         {"choices", {{"language", {"zh", "zh-Hant", "en", "ja"}}, {"logLevel", {"debug", "info", "warning", "error", "silent"}},
                                      {"mcpPolicy", {"ask", "allow", "deny"}}, {"ipv6", {"off", "auto", "on"}}}}});
    });
    inst.On("update_settings", [this](const Json& args) {
      updates.push_back(args);
      for (auto it = args["changes"].begin(); it != args["changes"].end(); ++it) {
        if (it.key() == "language" && it.value() == "xx") return ToolError("bad value: language: no such language");
        // As the instance does: a value holding the mask is refused.
        if (it.value().is_string() && it.value().get<std::string>().find("••••") != std::string::npos)
          return ToolError(it.key() + ": give the real value, not the hidden one, or leave it out to keep what is saved");
        settings[it.key()] = it.value();
      }
      return Object(Json{{"changed", Json::array()}});
    });
    t->setTab(5);
  }
  void Select(const std::string& key) {
    auto it = std::find(t->setKeys.begin(), t->setKeys.end(), key);
    ASSERT_NE(it, t->setKeys.end()) << key;
    t->sel[5] = static_cast<int>(it - t->setKeys.begin());
  }
};

TEST(Actions, SettingsEditing) {
  SettingsFixture f;
  EXPECT_EQ(f.t->setKeys, (std::vector<std::string>{"allowLan", "authentication", "ipv6", "language", "logLevel", "mcpPolicy", "strVal"}));

  // true/false asks; a string holding "true" is typed.
  f.Select("allowLan");
  f.Key("enter");
  ASSERT_TRUE(f.t->confirm);
  EXPECT_EQ(f.t->confirm->msg, "Change Allow LAN connections to true?");
  f.Key("enter");
  ASSERT_EQ(f.updates.size(), 1u);
  EXPECT_EQ(f.updates[0], (Json{{"changes", {{"allowLan", true}}}}));
  EXPECT_EQ(f.t->msg, "allowLan → true");
  f.Select("strVal");
  f.Key("enter");
  ASSERT_TRUE(f.t->input);
  EXPECT_EQ(f.t->input->buf, U"true");
  // Every typed character is taken, however long the text grows (a pasted link or list).
  for (int i = 0; i < 5000; i++) f.t->handle(key{"rune", U'x'});
  EXPECT_EQ(f.t->input->buf.size(), 5004u);
  f.Key("esc");

  // A choice whose value is false marks "off".
  f.Select("ipv6");
  f.Key("enter");
  ASSERT_TRUE(f.t->choose);
  EXPECT_EQ(f.t->choose->title, "IPv6 (ipv6)");
  EXPECT_EQ(f.t->choose->current, 0);
  f.Key("esc");

  // The language chooser labels each code with its own name; the new language shows at once.
  f.Select("language");
  f.Key("enter");
  ASSERT_TRUE(f.t->choose);
  EXPECT_EQ(f.t->choose->labels[0], "简体中文  zh");
  EXPECT_EQ(f.t->choose->current, 2);
  f.Rune('g');
  f.Key("enter");
  EXPECT_EQ(f.updates.back(), (Json{{"changes", {{"language", "zh"}}}}));
  EXPECT_EQ(std::string(i18n::Lang()), "zh");
  i18n::Set("en");

  // A refused value leaves the language as it was and says why.
  f.t->submitSetting("language", "xx");
  EXPECT_EQ(std::string(i18n::Lang()), "en");
  EXPECT_TRUE(f.t->msgErr);
  EXPECT_EQ(f.t->msg, "bad value: language: no such language") << "the instance's own words";
}

TEST(Actions, MaskedSecretIsNeverSentBack) {
  SettingsFixture f;
  f.Select("authentication");
  f.Key("enter");
  ASSERT_TRUE(f.t->input);
  EXPECT_EQ(f.t->input->buf, U"me:••••");
  // Handed back as shown, the mask is submitted like any entry and the instance refuses it.
  f.Key("enter");
  ASSERT_EQ(f.updates.size(), 1u);
  EXPECT_TRUE(f.t->msgErr);
  EXPECT_EQ(f.t->msg, "authentication: give the real value, not the hidden one, or leave it out to keep what is saved");
  f.Key("enter");
  f.t->input->buf = U"me:secret2";
  f.Key("enter");
  ASSERT_EQ(f.updates.size(), 2u);
  EXPECT_EQ(f.updates[1], (Json{{"changes", {{"authentication", "me:secret2"}}}}));
}

TEST(Actions, AgentPolicyNeedsTypedConfirmation) {
  SettingsFixture f;
  f.Select("mcpPolicy");
  f.Key("enter");
  ASSERT_TRUE(f.t->choose);
  f.Key("home");
  f.Key("enter");  // deny → ask: more for agents, so it must be typed
  ASSERT_TRUE(f.t->input);
  EXPECT_EQ(f.t->input->label, "Agents may ask to change zorel: the app asks you each time, and a daemon refuses. Type ask to confirm");
  f.Type("nope\r");
  EXPECT_TRUE(f.updates.empty());
  EXPECT_EQ(f.t->msg, "Cancelled: mcpPolicy stays deny");
  f.t->submitSetting("mcpPolicy", "ask");
  f.Type("ASK\r");
  ASSERT_EQ(f.updates.size(), 1u);
  EXPECT_EQ(f.updates[0], (Json{{"changes", {{"mcpPolicy", "ask"}}}, {"confirmed", true}}));
  // Back down applies at once; an agent driving the screen can't confirm for the user.
  f.settings["mcpPolicy"] = "allow";
  f.t->loadSettings();
  f.t->submitSetting("mcpPolicy", "deny");
  EXPECT_FALSE(f.t->input);
  EXPECT_EQ(f.updates.back(), (Json{{"changes", {{"mcpPolicy", "deny"}}}}));
  f.vars["CLAUDECODE"] = "1";
  f.t->submitSetting("mcpPolicy", "allow");
  EXPECT_FALSE(f.t->input);
  EXPECT_EQ(f.updates.back(), (Json{{"changes", {{"mcpPolicy", "allow"}}}}));
}

TEST(Actions, NodePicker) {
  Fixture f;
  f.inst.On("get_status", Object(StatusWith({Json{{"id", "ai"}, {"name", "AI"}}, Json{{"id", "default"}, {"name", "Other"}, {"direct", true}}})));
  Json nodes = Json::array({Json{{"name", "a"}, {"label", "A"}}, Json{{"name", "b"}, {"label", "B"}}, Json{{"name", "c"}, {"label", "C"}}});
  f.inst.On("list_nodes", [&](const Json& args) {
    Json out = {{"current", "b"}, {"nodes", nodes}};
    if (args.value("test", false)) out["error"] = "the test site did not answer";
    return Object(out);
  });
  f.inst.On("select_node", Object(Json{{"ok", true}}));
  f.inst.On("list_route_groups", Object(Json{{"groups", Json::array({Json{{"id", "ai"}, {"name", "AI"}, {"usesNodes", true}, {"strategy", {{"mode", "auto"}, {"order", Json::array()}}}}})}}));
  f.inst.On("set_route_strategy", Object(Json{{"ok", true}}));
  f.t->poll(true);

  f.t->sel[0] = 6;  // the direct route
  f.Key("enter");
  EXPECT_FALSE(f.t->pick);
  EXPECT_EQ(f.t->msg, "This route uses no node");
  f.t->sel[0] = 5;
  f.Rune(' ');
  ASSERT_TRUE(f.t->pick);
  EXPECT_EQ(f.t->pick->sel, 1);  // on the node in use
  f.Rune('?');
  f.Key("esc");  // only hides the help
  ASSERT_TRUE(f.t->pick);
  f.Rune(' ');  // Space does nothing in the picker
  ASSERT_TRUE(f.t->pick);

  f.Rune('t');
  ASSERT_TRUE(f.t->pick);
  EXPECT_TRUE(f.t->msgErr);
  EXPECT_EQ(f.t->msg, "the test site did not answer");

  // o twice: appended to the backup order, then taken out again.
  f.Rune('o');
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"order", {"b"}}}));
  f.inst.On("list_route_groups", Object(Json{{"groups", Json::array({Json{{"id", "ai"}, {"name", "AI"}, {"usesNodes", true}, {"strategy", {{"mode", "order"}, {"order", {"b"}}}}}})}}));
  f.Rune('o');
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"order", Json::array()}}));
  EXPECT_EQ(f.t->msg, "AI's backup order has 0 nodes");

  f.Key("down");
  f.Key("enter");
  EXPECT_FALSE(f.t->pick);
  EXPECT_EQ(f.Changes().back(), (std::pair<std::string, Json>{"select_node", Json{{"route", "ai"}, {"node", "c"}}}));
  EXPECT_EQ(f.t->msg, "AI now uses C");
  f.Key("enter");
  f.Rune('a');
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"node", "auto"}}));
  EXPECT_EQ(f.t->msg, "AI now uses Auto");
}

TEST(Actions, RouteGroupKeys) {
  Fixture f;
  f.inst.On("get_status", Object(Routes5()));
  Json groups = Json::array({Json{{"id", "ai"}, {"name", "ai-name"}, {"usesNodes", true}, {"follow", true},
                                  {"strategy", {{"mode", "auto"}}}, {"sites", Json::array({Json{{"url", "https://a"}}, Json{{"url", "https://b"}}})}},
                             Json{{"id", "default"}, {"name", "default-name"}, {"usesNodes", true}, {"follow", true}, {"strategy", {{"mode", "auto"}}},
                                  {"sites", Json::array({Json{{"url", "https://x"}}})}}});
  Json restorable = Json::array();
  f.inst.On("list_route_groups", [&](const Json& args) {
    Json gs = Json::array();
    for (const auto& g : groups)
      if (args.value("route", "").empty() || g["id"] == args["route"]) gs.push_back(g);
    return Object(Json{{"groups", gs}, {"restorable", restorable}});
  });
  for (const char* tool : {"move_route_group", "set_route_strategy", "set_route_sites", "create_route_group", "restore_route_group", "delete_route_group"})
    f.inst.On(tool, Object(Json{{"ok", true}}));
  f.t->poll(true);

  // Without a route row: n and u work, the others ask for a group first.
  f.t->sel[0] = 0;
  f.Rune('s');
  EXPECT_EQ(f.t->msg, "Choose a route group first");
  f.Rune('u');
  EXPECT_FALSE(f.t->msgErr);
  EXPECT_EQ(f.t->msg, "No built-in route group to restore");
  restorable = Json::array({Json{{"id", "media"}, {"name", "Streaming"}}});
  f.Rune('u');
  ASSERT_TRUE(f.t->choose);
  f.Key("enter");
  EXPECT_EQ(f.Changes().back(), (std::pair<std::string, Json>{"restore_route_group", Json{{"route", "media"}}}));
  f.Rune('n');
  f.Type("Work\r");
  EXPECT_EQ(f.Changes().back(), (std::pair<std::string, Json>{"create_route_group", Json{{"name", "Work"}}}));

  // Moves: up from the first row and down onto the default route are refused locally.
  size_t sent = f.Changes().size();
  f.t->sel[0] = 5;
  f.Rune('K');
  EXPECT_EQ(f.t->msg, "It can't go further: the default route is always last");
  f.Rune('J');
  EXPECT_EQ(f.Changes().back(), (std::pair<std::string, Json>{"move_route_group", Json{{"route", "reject"}, {"position", 2}}}));
  EXPECT_EQ(f.t->sel[0], 6);
  sent = f.Changes().size();
  f.t->sel[0] = 8;
  f.Rune('J');
  f.t->sel[0] = 9;
  f.Rune('K');
  EXPECT_EQ(f.Changes().size(), sent);

  // The strategy chooser: four options for the default route, none current while it follows.
  f.Rune('s');
  ASSERT_TRUE(f.t->choose);
  EXPECT_EQ(f.t->choose->options, (std::vector<std::string>{"auto", "order", "fixed", "direct"}));
  EXPECT_EQ(f.t->choose->current, -1);
  EXPECT_EQ(f.t->choose->sel, 0);
  f.Key("esc");
  f.t->sel[0] = 6;  // ai, which follows Other
  f.Rune('s');
  ASSERT_TRUE(f.t->choose);
  EXPECT_EQ(f.t->choose->current, 3);
  f.Key("enter");  // the strategy in force
  EXPECT_EQ(f.Changes().size(), sent);
  f.Rune('s');
  f.Rune('g');
  f.Key("enter");
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"mode", "auto"}, {"follow", false}}));
  EXPECT_EQ(f.t->msg, "ai-name: Fastest");

  f.Rune('e');
  ASSERT_TRUE(f.t->input);
  EXPECT_EQ(f.t->input->buf, U"https://a https://b");
  f.t->input->buf = U"ReSeT";
  f.Key("enter");
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"reset", true}}));
  f.Rune('e');
  f.t->input->buf = U"https://c  https://d";
  f.Key("enter");
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"sites", {"https://c", "https://d"}}}));

  f.Rune('D');
  ASSERT_TRUE(f.t->confirm);
  f.Rune('y');
  EXPECT_EQ(f.Changes().back().second, (Json{{"route", "ai"}, {"drop_rules", true}}));

  // An imported configuration's groups: nothing to manage.
  groups = Json::array();
  f.t->sel[0] = 6;
  f.Rune('s');
  EXPECT_EQ(f.t->msg, "An imported config's own groups are in use; route groups can't be managed here");
}

TEST(Actions, MissingToolsAndLostInstance) {
  Fixture f;
  // A tool the instance does not serve is a failed fetch like any other: the header says so and
  // the next fetch dials again.
  f.t->setTab(1);
  ASSERT_TRUE(f.t->err);
  EXPECT_EQ(f.t->err->kind(), cli::kUnknownTool);
  EXPECT_FALSE(f.ctx.cl);

  f.inst.On("get_status", [](const Json&) { return cli::testing::Reply{Json(), "", false, true}; });
  f.t->poll(false);
  ASSERT_TRUE(f.t->err);
  EXPECT_EQ(f.t->err->message(), "Zorel closed the connection (it may be quitting).");
  EXPECT_FALSE(f.ctx.cl);  // the next fetch dials again
  f.inst.On("get_status", Object(StatusWith({})));
  f.t->poll(false);
  ASSERT_TRUE(f.t->err) << "the connections page still asks for what the instance lacks";
  EXPECT_EQ(f.t->err->kind(), cli::kUnknownTool);
  EXPECT_EQ(f.t->st.State, "ok");
  f.t->setTab(0);
  f.t->poll(false);
  EXPECT_FALSE(f.t->err);
}

TEST(Actions, RefreshCadence) {
  Fixture f;
  f.inst.On("list_rules", Object(Json{{"rules", Json::array()}, {"ruleSets", Json::array({Json::object(), Json::object()})}}));
  f.inst.On("list_nodes", Object(Json{{"current", ""}, {"nodes", Json::array()}}));
  auto count = [&](const std::string& tool) {
    int n = 0;
    for (const auto& c : f.inst.Calls()) n += c.first == tool;
    return n;
  };
  f.t->tab = 3;
  for (int i = 0; i < 5; i++) f.t->poll(false);
  // The status every time; the page's list on every fifth refresh; nothing of other pages.
  EXPECT_EQ(count("get_status"), 5);
  EXPECT_EQ(count("list_rules"), 1);
  EXPECT_EQ(count("list_connections"), 0);
  EXPECT_EQ(f.t->sets, 2);
  // The open picker's nodes every second refresh (and on the slow ones).
  f.t->pick = picker{};
  for (int i = 0; i < 4; i++) f.t->poll(false);
  EXPECT_EQ(count("list_nodes"), 2);
  f.t->poll(true);
  EXPECT_EQ(count("list_connections"), 1);
  EXPECT_EQ(count("list_nodes"), 3);
}

}  // namespace
}  // namespace zorel::tui
