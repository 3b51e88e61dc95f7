#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "settings/settings.h"
#include "ui/desktop/routes/apps_model.h"

namespace zorel::ui {
namespace {

namespace rm = rulesview;

// Rows as "kind|key|text|picked|note" lines, so a case reads as what the panel shows.
std::vector<std::string> shown(const std::vector<rm::AppRow>& rows) {
  static const char* kinds[] = {"chosen", "typed", "listing", "nomatch", "head", "option"};
  std::vector<std::string> out;
  for (const auto& r : rows)
    out.push_back(std::string(kinds[r.kind]) + "|" + r.key + "|" + r.text + "|" + (r.picked ? "x" : "") + "|" + r.note);
  return out;
}

struct Routed {
  std::vector<routes::Route> built;
  std::string here, there;
};

// Group "ai" with the open service holding an app rule for curl; group "media" (titled by
// its name) with a service holding one for vlc.
Routed routed() {
  settings::Settings s;
  Routed r;
  r.here = s.Routing.AddService(s.Rules, "ai", "Tools");
  std::string media = s.Routing.AddGroup(s.Rules, "Media");
  r.there = s.Routing.AddService(s.Rules, media, "Players");
  s.Rules = {{"app", "curl", "ai", r.here, false}, {"app", "vlc", media, r.there, false}};
  r.built = routes::Build(s.Routing, s.Rules);
  return r;
}

TEST(AppPanel, RowsForChoiceQueryAndListing) {
  i18n::Set("en");
  Routed rt = routed();
  auto title = [&](const std::string& id) {
    for (const auto& g : rt.built)
      if (g.ID == id) return routes::Title(g);
    return std::string();
  };
  std::vector<app::AppChoice> listed = {{"", "firefox", "", 3}, {"", "curl", "", 0}, {"", "vlc", "", 0}, {"", "ssh", "", 0}};
  struct Case {
    const char* name;
    std::vector<std::string> apps;
    std::vector<app::AppChoice> listed;
    std::string query;
    bool listedYet, listing;
    std::vector<std::string> want;
  } cases[] = {
      {"nothing listed yet, a listing running: chosen and typed rows stay above the wait line",
       {"tool"}, {}, "fo", false, true,
       {"chosen|app:tool|tool|x|", "typed|use-typed|Use “fo”||", "listing|listing|Listing the running apps…||"}},
      {"everything listed in two sections with notes",
       {"FireFox"}, listed, "", true, false,
       {"head|head:conns|Apps with connections||", "option|app:firefox|firefox, 3 connections|x|",
        "head|head:running|Running apps||", "option|app:curl|curl||Added", "option|app:vlc|vlc||In Media",
        "option|app:ssh|ssh||"}},
      {"a listed name typed exactly in another case lists all and offers no typed row",
       {}, listed, "  SSH ", true, false,
       {"head|head:conns|Apps with connections||", "option|app:firefox|firefox, 3 connections||",
        "head|head:running|Running apps||", "option|app:curl|curl||Added", "option|app:vlc|vlc||In Media",
        "option|app:ssh|ssh||"}},
      {"part of a name lists the matches, a section without any left out",
       {}, listed, "s", true, false,
       {"typed|use-typed|Use “s”||", "head|head:running|Running apps||", "option|app:ssh|ssh||"}},
      {"a name nobody runs: the typed row and the no-match line",
       {}, listed, "zed", true, false,
       {"typed|use-typed|Use “zed”||", "nomatch|no-match|No running app has “zed” in its name; it can be added all the same.||"}},
      {"a typed name already chosen offers no typed row",
       {"zed"}, listed, "ZED", true, false,
       {"chosen|app:zed|zed|x|", "nomatch|no-match|No running app has “ZED” in its name; it can be added all the same.||"}},
      {"nothing running and nothing typed", {}, {}, "", true, false, {}},
  };
  for (const auto& c : cases) {
    rm::AppListInput in;
    in.apps = c.apps;
    in.listed = c.listed;
    in.query = c.query;
    in.listedYet = c.listedYet;
    in.listing = c.listing;
    in.built = &rt.built;
    in.svc = rt.here;
    EXPECT_EQ(shown(rm::appRows(in, title)), c.want) << c.name;
  }
  // A group that no longer has a title reads "Added".
  EXPECT_EQ(rm::appNote({"", "vlc", "", 0}, rt.built, rt.here, [](const std::string&) { return std::string(); }), "Added");
  // A name no rule can hold has no note.
  EXPECT_EQ(rm::appNote({"", "a,b", "", 0}, rt.built, rt.here, title), "");
}

TEST(AppPanel, ChoosingTypingFolderNamesAndTiles) {
  i18n::Set("en");
  using V = std::vector<std::string>;
  // A click removes every name equal ignoring case; on a name not chosen it appends.
  EXPECT_EQ(rm::clickApp({"Firefox", "curl", "FIREFOX"}, "firefox"), (V{"curl"}));
  EXPECT_EQ(rm::clickApp({"curl"}, "ssh"), (V{"curl", "ssh"}));
  // Enter toggles the exact trimmed text; an empty text changes nothing.
  EXPECT_EQ(rm::typedApp({"zed"}, " zed "), (V{}));
  EXPECT_EQ(rm::typedApp({"zed"}, "Zed"), (V{"zed", "Zed"}));
  EXPECT_EQ(rm::typedApp({"zed"}, "   "), (V{"zed"}));
  // Folder names join the choice once, in found order, all of them.
  EXPECT_EQ(rm::withFound({"Git"}, {"git", "make", "cc"}), (V{"Git", "make", "cc"}));
  EXPECT_EQ(rm::withFound({"a"}, {"b", "c", "d"}), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(rm::withFound({"a"}, {}), (V{"a"}));
  // Tiles: the label's first letter, else the name's without ".app", upper-cased, whole characters.
  struct Tile {
    app::AppChoice c;
    std::string want;
  } tiles[] = {{{"", "firefox", "", 0}, "F"},
               {{"", "safari.app", "", 0}, "S"},
               {{"mail", "Mail.app", "", 0}, "M"},
               {{"", "émacs", "", 0}, "É"},
               {{"", "微信", "", 0}, "微"},
               {{"", "", "", 0}, ""}};
  for (const auto& t : tiles) EXPECT_EQ(rm::appLetter(t.c), t.want) << t.c.Name;
  // The option text with a label and connections.
  EXPECT_EQ(rm::appOptionText({"Firefox", "firefox-bin", "", 2}), "Firefox · firefox-bin, 2 connections");
  EXPECT_EQ(rm::appTagChoice({{"Mail", "mail", "", 0}}, "MAIL").Label, "Mail");
  EXPECT_EQ(rm::appTagChoice({}, "zed").Name, "zed");
}

}  // namespace
}  // namespace zorel::ui
