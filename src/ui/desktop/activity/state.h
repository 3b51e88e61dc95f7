// The activity screen's state, kept by the UI root for the life of the window so that the tab,
// filters, sort and pause survive leaving the page, and the poll that fills it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "ui/base/kit/reactive.h"
#include "ui/desktop/activity/filter.h"
#include "ui/desktop/activity/model.h"
#include "ui/window/ui.h"

class QTimer;

namespace zorel::ui {

// The poll task's link to the window: stopped when the state ends or the application quits,
// so no wait of the task outlives the window's loop.
struct PollLink : std::enable_shared_from_this<PollLink> {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  void stop();
  // Sleeps d; false when stopped meanwhile.
  bool sleep(Duration d);
  // Runs fn on the window's loop and waits for it; false (and fn never runs) when stopped first.
  bool runOnLoop(std::function<void()> fn);
};

// The rows the table shows: positions in one polled list, and how many of them are active.
struct RowSet {
  std::shared_ptr<const activity::Conns> all = std::make_shared<const activity::Conns>();
  activity::Idx at;
  size_t live = 0;
  size_t size() const { return at.size(); }
  bool empty() const { return at.empty(); }
  const activity::Conn& operator[](size_t i) const { return (*all)[at[i]]; }
  std::vector<std::string> liveIDs() const;
};
using RowsMemo = kit::Memo<std::shared_ptr<const RowSet>>;

// What a poll's worker needs to make the connections' value index off the loop: the devices'
// names and the index made last (which lends its order). Taken on the loop; the index made
// from it is kept only while the devices and the last index are still those, so it is the one
// the loop would have made.
struct ConnIndexBase {
  activity::DevNames dev;
  std::shared_ptr<const activity::ConnIndex> prev;
};
struct MadeConnIndex {
  ConnIndexBase base;
  std::shared_ptr<const activity::ConnIndex> index;
};
// Any thread.
MadeConnIndex makeConnIndex(const activity::Conns& conns, ConnIndexBase base);

struct ActivityState {
  using Conds = activity::Conds;
  ActivityState();
  ~ActivityState();

  kit::Signal<std::string> q;
  kit::Signal<Conds> conds;
  kit::Signal<int> status{0};
  kit::Signal<std::string> sort;
  kit::Signal<bool> asc{false};
  kit::Signal<std::string> open;
  kit::Signal<std::string> armed;
  kit::Signal<int> level{0};
  kit::Signal<std::string> logQ;
  kit::Signal<Conds> logConds;
  // The devices tab's words, online filter (0 all, 1 online, 2 offline), conditions and the
  // open device's key.
  kit::Signal<std::string> devQ;
  kit::Signal<int> devSt{0};
  kit::Signal<Conds> devConds;
  kit::Signal<std::string> devOpen;
  // The device whose route control a lent builder is making now (the "actDevRoute" part).
  std::string devFor;
  // The connection whose "Send via…" button a lent builder is making now ("actRouteBtn").
  activity::Conn routeConn;
  // The filter popover, one for all the tabs' bars: open, on a chip (or the add button), the
  // field whose values it lists (none: the field list), its search and the "is not" choice
  // for a condition not made yet.
  kit::Signal<bool> pop{false};
  kit::Signal<std::string> popField;
  kit::Signal<bool> popPill{false};
  kit::Signal<std::string> popQ;
  kit::Signal<bool> popNeg{false};
  kit::Signal<uint64_t> errSeen{0};
  kit::Signal<bool> paused{false};
  kit::Signal<bool> hold{false};
  kit::Signal<bool> winActive{false};
  // The narrow form's sheets (connection, log line, address test), its search focus and the
  // generation of its search input, and the items the sheets showed last (kept while a
  // sheet slides away). phone: the narrow form is the one built.
  kit::Signal<bool> connSheet{false}, logSheet{false}, testSheet{false}, searching{false};
  kit::Signal<int> qGen{0};
  kit::Signal<uint64_t> logOpen{0};  // Seq of the log line open in its sheet; 0 for none
  activity::Conn shownConn;
  activity::LogLine shownLog;
  bool phone = false;
  kit::Signal<std::shared_ptr<const activity::Conns>> conns{std::make_shared<const activity::Conns>()};
  kit::Signal<std::shared_ptr<const activity::Logs>> logs{std::make_shared<const activity::Logs>()};
  uint64_t lastSeq = 0;
  bool polling = false;
  uint64_t applied = 0;  // how many polls were merged: a fetch that started before the last is older
  std::shared_ptr<const RowSet> held;  // the rows in the order last shown
  std::string heldSort;
  // The shown rows, filtered and sorted once per change for every reader of the page (the
  // table, the result head, the narrow form's list); set while a page is built. Declared
  // after the signals it reads, so it ends before them.
  std::shared_ptr<RowsMemo> rows;
  // How many times the shown rows were computed: each is a filter and sort of the whole list.
  uint64_t rowsMade = 0;
  QTimer* disarm = nullptr;
  // The route list of the shown settings, for rule words, and what it was made from.
  std::shared_ptr<const std::vector<routes::Route>> ruleRoutes;
  std::shared_ptr<const void> ruleSnap;
  std::shared_ptr<const void> ruleOver;
  std::shared_ptr<PollLink> link = std::make_shared<PollLink>();
  // The polled connections' values and active counts, made once per polled list (off the
  // loop by the poll), and the list and devices' names they were made of.
  std::shared_ptr<const activity::ConnIndex> index;
  std::shared_ptr<const void> indexOf;
  activity::DevNames indexDev;

  // Merges one poll; made, the polled list's index made off the loop, is taken when it was
  // made from the devices shown now (dev) and the index held now.
  void apply(activity::Conns c, activity::Logs l, MadeConnIndex made = {}, const activity::DevNames* dev = nullptr);
  std::string sig();
  int newErrors();
  void showErrors(UI& ui);
  void arm(bool on);
  bool armedNow();
  // Any condition or more than blanks in the query.
  bool filtered();
  void clearFilter();
  // The connections tab with exactly one condition (field is value), every status.
  void showConnsOf(UI& ui, const std::string& field, const std::string& value);
  // The connections tab with no condition, no query, every status and the popover closed.
  void showAllConns(UI& ui);
};

// The state of ui (made when first asked).
ActivityState& Act(UI& ui);
// Starts the poll unless one runs, the page is paused, or there is no controller or window.
void ActPoll(UI& ui);
// Closes connections: shown closed at once, then asked of the controller. A refused close
// fetches once more, paused or not, so rows that stayed open don't read closed.
void ActClose(UI& ui, const std::vector<std::string>& ids);
// The rows shown (filtered, sorted, held) and the pipeline context.
activity::Ctx ActCtx(UI& ui);
activity::Conns ActRows(UI& ui);
// One computation of the shown rows (each call filters and sorts the polled list again, and
// records the order held); readers take the page's memo instead.
std::shared_ptr<const RowSet> ActRowSet(UI& ui);
// The page's memo of the shown rows; a view built without the page gets a memo of its own.
std::shared_ptr<RowsMemo> ActRowsMemo(UI& ui);
// The polled connections' values with their active counts (tracked: the list and the devices).
std::shared_ptr<const activity::ConnIndex> ActIndex(UI& ui);
// What the next poll's worker makes the index from (on the loop, untracked).
ConnIndexBase ActIndexBase(UI& ui);
// The devices' names the value index counts sources by.
activity::DevNames ActIndexDevs(const app::Snapshot& snap);
std::vector<activity::RouteRef> ActRoutes(UI& ui);
// Writes an export's text to path off the window's loop; a toast says how it went.
void ActExport(UI& ui, const std::string& path, std::string text, int lines);
// The page.
QWidget* ActivityPage(UI& ui, const theme::Pal& p, QWidget* parent);
// The tag and text colours of a log line by its level word: debug faint and mute, error
// signal, warning warn, the others mute and ink2.
std::pair<theme::Color, theme::Color> actLogColors(const theme::Pal& p, const std::string& level);
// The narrow-window form of the page's body, set by the phone layout's library: while the
// window is narrower than 600 px the page builds it in place of its tabs (polling as ever).
std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>& ActPhoneForm();
// The connection detail of the connection id (rebuilt when its facts change; empty when the
// id is not polled). With phone set: a column whose actions come first, in one row that
// scrolls sideways.
QWidget* ActDetail(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent);
// The sortable connection columns in table order: sort key and title.
std::vector<std::pair<std::string, std::string>> ActSortCols();

}  // namespace zorel::ui
