// The application rule field's logic without widgets: which rows its panel lists for the
// chosen names, the running programs and the search text, what each row says, how a click
// or Enter changes the choice, and which letter an icon tile shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/apps.h"
#include "routes/model.h"
#include "routes/route.h"

namespace zorel::ui::rulesview {

// One row of the application panel's list.
struct AppRow {
  enum Kind { Chosen, UseTyped, Listing, NoMatch, Head, Option } kind = Option;
  std::string key;   // "app:<lower-cased name>", "use-typed", "listing", "no-match", "head:conns", "head:running"
  std::string text;  // what the row reads and is named by (the option's text with its connections)
  app::AppChoice choice;
  bool picked = false;
  std::string note;  // "Added" / "In %s" for an option whose rule exists
  bool operator==(const AppRow&) const = default;
};

struct AppListInput {
  std::vector<std::string> apps;        // the chosen names, in order
  std::vector<app::AppChoice> listed;   // the last listing
  std::string query;                    // the search text
  bool listedYet = false;               // a listing has arrived
  bool listing = false;                 // a listing is running
  const std::vector<routes::Route>* built = nullptr;
  std::string svc;                      // the open service's id
};

// Some chosen name equals name, ignoring case.
bool appPicked(const std::vector<std::string>& apps, const std::string& name);
// The option's text: "Label · Name" or the name, then ", %d connections" when it made some.
std::string appOptionText(const app::AppChoice& c);
// "Added" when the program's rule is in the open service, "In %s" (the group's title) when
// another service holds it, empty otherwise. groupTitle gives a group's title, or empty for
// none.
std::string appNote(const app::AppChoice& c, const std::vector<routes::Route>& built, const std::string& svc,
                    const std::function<std::string(const std::string&)>& groupTitle);
// The rows, top to bottom.
std::vector<AppRow> appRows(const AppListInput& in, const std::function<std::string(const std::string&)>& groupTitle);
// A click on an option: every name equal to it ignoring case leaves; when it was not picked
// the choice's name is appended.
std::vector<std::string> clickApp(const std::vector<std::string>& apps, const std::string& name);
// Enter in the search box: the trimmed text is removed when chosen exactly, appended
// otherwise; an empty text changes nothing.
std::vector<std::string> typedApp(const std::vector<std::string>& apps, const std::string& text);
// Names a folder scan found, added to the choice when not chosen yet (ignoring case), in
// the found order.
std::vector<std::string> withFound(const std::vector<std::string>& apps, const std::vector<std::string>& found);
// The letter of an icon tile: the label's first character, or the name's (".app" removed),
// upper-cased.
std::string appLetter(const app::AppChoice& c);
// The first listed choice named name (ignoring case), or one with just that name.
app::AppChoice appTagChoice(const std::vector<app::AppChoice>& listed, const std::string& name);

}  // namespace zorel::ui::rulesview
