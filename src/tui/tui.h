// `zorel tui`: the full-screen terminal interface on the running instance. It is a client like
// the command line: every read and every change is a tool call over the command-line socket,
// and nothing is stored here. One loop owns the record below, the keys and the terminal output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "cli/cli.h"
#include "cli/commands.h"

namespace zorel::tui {

using cli::cell;
using cli::Ctx;
using cli::words;

// One decoded key press: name is "up", "down", "left", "right", "home", "end", "pgup", "pgdn",
// "backtab", "esc", "ctrl-c", "backspace", "tab", "enter" or "rune" (then r is the character).
struct key {
  std::string name;
  char32_t r = 0;
  bool operator==(const key&) const = default;
};

// A key label and what the key does (the hint bar and the help screen).
struct hint {
  std::string key;
  std::string does;
};

struct section {
  std::string name;  // empty: the line continues the section above
  std::vector<hint> keys;
};

// One entry of the settings catalogue: a display name and a one-line description.
struct settingText {
  words name;
  words about;
};

// One node of a route as list_nodes gives it.
struct node {
  std::string Name, Label, Provider, Type;
  std::optional<int64_t> DelayMs;  // none: never tested; 0: the last test failed
  bool Refused = false;            // the test site turned the node away
  std::string Error, Where;
  static node From(const Json& j);
};

struct logLine {
  int64_t Seq = 0;
  SysTime Time{};
  std::string Level, Text;
  static logLine From(const Json& j);
};

struct rule {
  std::string Kind, Value, Route, Mihomo, Matches;
  static rule From(const Json& j);
};

// What the route group actions read of a list_route_groups answer.
struct groupView {
  std::string ID, Name;
  bool UsesNodes = false, Direct = false, Follow = false;
  std::vector<std::string> Sites;  // the sites' URLs, the main one first
  bool HasStrategy = false;
  std::string Mode;                // the strategy's mode
  std::vector<std::string> Order;  // the backup order, first preferred
  static groupView From(const Json& j);
};

struct groupsAnswer {
  std::vector<groupView> Groups;
  std::vector<std::pair<std::string, std::string>> Restorable;  // id, name
  static groupsAnswer From(const Json& j);
};

// The node picker of one route.
struct picker {
  cli::route route;
  std::string current;
  std::vector<node> nodes;
  std::map<std::string, std::string> providers;  // id to name
  int sel = 0;
  int off = 0;
  std::vector<std::string> order;
};

// A one-of-many choice panel.
struct chooser {
  std::string title;
  std::vector<std::string> options;
  std::vector<std::string> labels;
  int current = -1;
  int sel = 0;
  std::function<void(const std::string&)> done;
};

// A one-line text input.
struct prompt {
  std::string label;
  std::u32string buf;
  std::function<void(const std::string&)> submit;
};

// A yes/no question.
struct ask {
  std::string msg;
  std::function<void()> yes;
};

// One switch row of the Overview page.
struct toggle {
  std::string name;
  bool on = false;
  cell state;
  std::string about;
  std::string tool;
  std::function<Json(bool)> args;
};

// The six pages: Overview, Connections, Logs, Rules, Providers, Settings.
const std::array<words, 6>& pages();

// The terminal UI's state. Touched only by the loop of runTUI (and by tests).
class tui {
 public:
  explicit tui(Ctx& ctx) : c(ctx) {}

  Ctx& c;
  int w = 80, h = 24;
  int tab = 0;
  cli::status st;
  std::vector<cli::conn> conns;
  int64_t total = 0;
  std::vector<logLine> logs;
  int64_t lastLog = 0;
  std::vector<rule> rules;
  int sets = 0;
  std::vector<cli::providerView> provs;
  cli::settingsView set;
  std::vector<std::string> setKeys;
  std::optional<Error> err;
  std::array<int, 6> sel{};
  std::array<int, 6> off{};
  int logUp = 0;
  std::string filter;
  std::string level;
  std::optional<picker> pick;
  std::optional<chooser> choose;
  std::optional<prompt> input;
  std::optional<ask> confirm;
  bool help = false;
  std::string busy;
  std::string msg;
  bool msgErr = false;
  SteadyTime msgAt{};
  int64_t ticks = 0;
  bool quit = false;
  std::function<void()> draw = [] {};

  // ---- fetching (loop.cpp) ----
  // Fetches a tool's answer; on failure keeps the error in err and drops the connection.
  bool read(std::string_view tool, const Json& args, Json* out);
  void poll(bool all);

  // ---- keys and actions (actions.cpp) ----
  void handle(const key& k);
  void handlePage(char32_t r);
  void handlePicker(const key& k);
  void move(int step);
  int count() const;
  void clamp();
  void enter();
  std::vector<toggle> toggles() const;
  void flip(const toggle& t);
  void openPicker();
  Status loadNodes(bool test);
  void act(const std::string& busyText, const std::string& success, const std::function<Status()>& action);
  std::function<Status()> call(std::string tool, Json args);
  void say(std::string text, bool failure);
  void setTab(int page);
  void addProvider();
  void loadSettings();
  void editSetting();
  void submitSetting(const std::string& key, const std::string& value);
  void applySetting(const std::string& key, const std::string& value, bool confirmed);
  // The Logs lines that pass the level filter.
  std::vector<const logLine*> shownLogs() const;

  // ---- route groups (groups.cpp) ----
  std::optional<cli::route> selectedRoute() const;
  std::optional<groupView> groupOf(const cli::route& r);
  void groupKey(char32_t r);
  void chooseRestore();
  void chooseStrategy(const cli::route& r);
  void loadOrder();
  void toggleOrder(const node& n);
  std::vector<hint> groupHints(bool all) const;

  // ---- drawing (frame.cpp) ----
  std::vector<std::string> view();
  std::pair<std::string, bool> footer() const;
  std::vector<hint> hints() const;
  std::string hintBar() const;
  std::string chips(const std::vector<hint>& hs) const;
  std::vector<hint> pageHints(int page, bool all) const;
  std::pair<std::vector<std::string>, int> rows(const std::vector<std::string>& heads,
                                                const std::vector<std::vector<cell>>& rows, int sel, int off,
                                                int n) const;
  std::string rowLine(const std::vector<cell>& cells, const std::vector<int>& widths, bool selected) const;
  std::string accent(bool background) const;
  std::string brand() const;
  std::string paint(std::string_view code, std::string_view text) const;
  // The whole frame as one write: cursor home, the lines, each line's rest and the screen's
  // rest erased.
  std::string frame();

  // ---- pages (pages.cpp) ----
  std::vector<std::string> pageLines(int n);
  std::string selectedSettingDetail() const;

  // ---- panels (panels.cpp) ----
  std::vector<std::string> helpLines() const;
  std::vector<std::string> pickerLines(int n);
  std::vector<std::string> chooserLines(int n) const;
};

// ---- keys (keys.cpp) ----

// The keys of one chunk of terminal input.
std::vector<key> parseKeys(std::string_view chunk);
// Where the input can be cut so that no escape sequence or UTF-8 character is split: the
// bytes before it are whole keys, the rest may still be completed by the next read.
size_t wholeKeys(std::string_view buf);

// ---- drawing helpers (frame.cpp) ----
std::string stripANSI(std::string_view s);
int visWidth(std::string_view s);
std::string clip(std::string_view s, int width);
std::vector<hint> pickerHints();
std::vector<hint> chooserHints();

// ---- the settings catalogue (settings_texts.cpp) ----
const std::map<std::string, settingText>& settingTexts();
std::string settingName(std::string_view key);
std::string settingAbout(std::string_view key);
bool inCatalogue(std::string_view key);

// A setting's raw JSON value as plain text: a string without quotes, null or nothing as "".
std::string plainValue(std::string_view raw);
// Rank of a log level: debug 0, info 1, warning 2, error 3, others 0.
int levelRank(std::string_view level);

// ---- the run (run.cpp) ----

// The handler of `zorel tui`.
Status runTUI(Ctx& c);

}  // namespace zorel::tui
