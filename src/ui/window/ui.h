// The root of the main window's reactive state: the latest snapshot and tick, the optimistic
// settings overlay, the page, the shell's dialogs, the toasts and one sub-state per screen.
// Everything reactive here is read and written on the GUI loop only; background work reaches
// it through posts.
#pragma once

#include <QPointer>

class QImage;

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/apps.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "app/qr_import.h"
#include "app/snapshot.h"
#include "app/spent.h"
#include "app/tick.h"
#include "app/webdav.h"
#include "base/context.h"
#include "base/error.h"
#include "devnet/overlay.h"
#include "devtools/devtools.h"
#include "mcp/gate.h"
#include "monitor/monitor.h"
#include "nearby/exchange.h"
#include "routes/model.h"
#include "ruleset/store.h"
#include "settings/settings.h"
#include "speed/bandwidth.h"
#include "speed/target.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"
#include "ui/window/bridge.h"
#include "ui/window/phone_state.h"

class QWidget;

namespace zorel::app {
class App;
struct NearbyAsk;
}

namespace zorel::ui {

// What the window asks of the controller. A UI without actions is the headless renderer's.
// Each may block (a save, a request to the core, a download): the window calls them through
// UI::call, off its loop, and never directly from a widget. Those that take a Context stop
// early when it ends (the window's work is cancelled at quit). A call is made under the busy
// key the controller marks for the same work ("add", "provider:<id>", "test:<route>",
// "bandwidth:<route>", "targets:<route>", "node:<route>", "group:<group>", "mode",
// "takeover", "entry:sys", "entry:tun", "lan", "gateway", "gateway:auto", "import",
// "ruleset:<id>", "tool:<id>", "tools", "source:<id>", "geo", …), so that the window's
// in-flight mark and the snapshot's pending list speak of one thing.
struct Actions {
  // ---- settings ----
  std::function<Status(std::function<void(settings::Settings&)>)> updateSettings;
  std::function<settings::Settings()> storedSettings;
  std::function<Status(bool)> setOpenAtLogin;
  std::function<Status()> updateGeo, flushDNS, revealConfig;

  // ---- takeover and mode ----
  std::function<Status(bool)> setTakeover, setSystemProxy, setTun, setBoth, setLan;
  std::function<Status(const std::string&)> setMode, setWay;
  // An issue's action word ("retake", "take-dns", "tun-update", "authorize-net").
  std::function<Status(const std::string& action)> issue;

  // ---- route groups, nodes and rules ----
  std::function<Status(const std::string& route, const std::string& node)> selectNode;
  std::function<Status(const std::string& route, bool locked)> setLocked;
  // A rule of the user's added or removed; the number of connections closed for it.
  std::function<Result<int>(const routes::UserRule&)> addRule, removeRule;
  // Closes the connections of a route group / of no group; how many.
  std::function<int(const std::string& route)> closeRoute;
  std::function<int()> closeUnmatched;

  // ---- node tests and bandwidth ----
  std::function<Status(const Context&, const std::string& route)> testRoute;
  std::function<Status(const std::string& route, std::optional<std::vector<routes::Target>> sites)> setRouteTargets;
  // The bandwidth dialog: the plan for a group's shown nodes, and its run.
  std::function<speed::bandwidthPlan(const std::string& route, const std::vector<std::string>& shown)> planBandwidth;
  std::function<Status(const Context&, const std::string& route, const speed::bandwidthPlan&)> testBandwidth;

  // ---- providers ----
  // Adds a provider from pasted text / from a file; the new provider as the views show it.
  std::function<Result<app::ProviderView>(const Context&, const std::string& text)> addProvider;
  std::function<Result<app::ProviderView>(const Context&, const std::string& path)> addFile;
  // Adds a node list under the name given (trimmed; a blank name is refused and nothing stays);
  // the new provider shows with the controller's next snapshot.
  std::function<Status(const std::string& path, const std::string& name)> addFileAs;
  // Asks for the file a provider's configuration names (the dialog says whose file, filtered
  // to configurations and node lists) and adds it under that name; nothing when cancelled.
  std::function<Status(const Context&, const std::string& name)> addProviderFileAs;
  std::function<Result<app::ProviderView>(const std::string& landing, const std::string& landingFrom,
                                          const std::string& entryFrom, const std::string& entry,
                                          const std::string& landingText)>
      addComposite;
  std::function<Status(const std::string& id, const std::string& landingText, const std::string& landing,
                       const std::string& landingFrom, const std::string& entryFrom, const std::string& entry)>
      editComposite;
  std::function<Status(const Context&, const std::string& id)> updateProvider;
  std::function<Status(const Context&)> updateAll;
  std::function<Status(const Context&, const std::string& id, const std::string& link)> setProviderSource;
  // Reads a file provider again from its file, asking for the file when none is recorded.
  std::function<Status(const Context&, const std::string& id)> reloadProvider;
  std::function<Status(const std::string& id, bool on)> setProviderEnabled;
  std::function<Status(const std::string& id, const std::string& name)> renameProvider;
  std::function<Status(const std::string& id, const std::string& target)> moveProvider;
  std::function<Status(const std::string& id, int64_t minutes)> setAutoUpdate;
  std::function<Status(const std::string& id)> deleteProvider;
  // Hides or shows nodes: the titles of the groups that had picked one of them by hand, kept
  // when the re-apply that follows is refused (the change stays stored, so those groups have
  // lost their pick all the same), beside that error.
  std::function<Result<app::NodesHidden>(const std::vector<std::string>& names, bool hide)> changeHidden;
  std::function<std::vector<std::string>(const std::string& node)> pickedBy;
  std::function<Status(const Context&, const std::string& provider, const std::string& route)> testProviderOn;
  std::function<void(const std::string& provider)> stopProviderTest;
  // A provider's share text: a subscription's link, a link list's links.
  std::function<Result<std::string>(const std::string& id)> shareText;
  // Saves a provider's QR code as a picture the person picks.
  std::function<Status(const Context&, const std::string& name, const qr::Picture&)> saveQR;

  // ---- rule sets and imported routing ----
  std::function<Result<std::string>(const ruleset::Checked&, const std::string& group)> importRuleSet;
  std::function<Status(const Context&, const std::string& id)> updateRuleSet;
  // Deletes a rule set's stored file (one already gone is no error).
  std::function<void(const std::string& id)> deleteRuleSet;
  std::function<Status(const std::string& provider)> setImportedRouting;
  std::function<Status(const std::string& group, const std::string& member)> selectMember;
  std::function<Result<std::vector<std::string>>()> fillImportedDNS;

  // ---- gateway, developer tools and networks ----
  std::function<Status(bool)> setGateway, setGatewayAuto;
  std::function<Status()> probeDHCP;
  std::function<Status(const std::string& device, const std::string& route)> routeDevice;
  std::function<std::vector<devtools::Tool>()> tools;
  std::function<Status(const std::string& id, const std::string& kind)> changeTool;
  std::function<devtools::Check(const std::string& id)> testTool;
  // A change planned for preview (it may run programs: never on the GUI loop), and its commit.
  std::function<Result<devtools::Change>(const std::string& id, const std::string& kind)> planTool;
  std::function<Status(const devtools::Change&)> commitTool;
  // Detects the tools again without a busy key (the section's periodic refresh).
  std::function<void()> refreshTools;
  std::function<Status()> undoAllTools;
  std::function<void()> redetectTools, probeSources;
  std::function<Status(const std::string& id, const std::string& mirror)> setToolSource;
  std::function<void(const Context&)> detectDevNets;

  // ---- backup and WebDAV ----
  std::function<Status(const std::string& path, const std::string& password)> exportConfig;
  // Imports a backup bundle (password empty for an unsealed one), replacing the configuration.
  std::function<Status(const std::string& path, const std::string& password)> importConfig;
  // The same with the import mode: "compatible" adds what this machine lacks.
  std::function<Status(const std::string& path, const std::string& password, const std::string& mode)> importConfigMode;
  std::function<Status()> undoImport;
  std::function<app::WebdavConfig()> webdavConfig;
  // Each returns the message to show.
  std::function<Result<std::string>(const app::WebdavConfig&)> saveWebDAV;
  std::function<Result<std::string>(const std::optional<app::WebdavConfig>&)> webdavBackup;
  std::function<Result<std::string>(const std::string& mode)> webdavRestore;

  // ---- activity ----
  std::function<app::Spent(Duration range, int sites)> spent;
  std::function<std::vector<app::ConnView>()> connections;
  std::function<Status(const std::vector<std::string>& ids)> closeConns;
  // The log lines after a sequence number.
  std::function<std::vector<monitor::Log>(uint64_t after)> logs;

  // ---- the window ----
  std::function<Status(const std::string& url)> openURL;
  // What a window shows of the nodes' delays and pings, kept measured while it is shown.
  std::function<void(const std::string& view, std::vector<speed::Target> tests, std::vector<std::string> pings)>
      setViewing;
  std::function<void()> showWindow, openSettings, quit;
  // Adds the subscription a link offered (after the user's click); the message says what.
  std::function<Result<std::string>(const std::string& url)> addLinked;

  // ---- nearby devices ----
  // Who is at addr, and sending this configuration there (key: the link's one-time key, empty
  // from a list; onCode is told the code to show meanwhile).
  std::function<Result<nearby::Device>(const std::string& addr)> nearbyHello;
  std::function<std::pair<nearby::Answer, Status>(const Context& ctx, const std::string& addr, const std::string& via,
                                                  const std::string& key, std::function<void(const std::string&)> onCode)>
      nearbySend;
  std::function<std::vector<nearby::Device>(const Context&, Duration)> nearbyBrowse;
  std::function<Status(const std::string& name)> nearbySetName;
  std::function<std::string()> nearbyLink;
  // The network nearby devices meet on (Wi-Fi name, address range; both empty off a LAN) and
  // the name this device goes by there. Both may run programs: never on the GUI loop.
  std::function<std::pair<std::string, std::string>()> nearbyNetwork;
  std::function<std::string()> nearbyName;

  // The shortcut editor's start and end of recording: the global shortcut is lifted meanwhile.
  std::function<void()> pauseHotkey, resumeHotkey;
  // QR codes turned into the text of a new provider: a code on the screen, in a picture the
  // person picks (an empty text when the dialog was cancelled), in the clipboard's picture
  // (*picture says whether it held one); the camera, which says why it can't open.
  // The screen scan also tells where the codes were, display by display (in *spots, also when
  // the codes hold nothing to add).
  std::function<Result<std::string>(const Context&, std::vector<app::QRSpots>* spots)> qrScreen;
  std::function<Result<std::string>(const Context&)> qrImageFile;
  std::function<Result<std::string>(bool* picture)> qrClipboard;
  std::function<Status(const Context&)> openCamera;
  // The update line's buttons, by key: "update-start", "update-retry", "update-cancel",
  // "update-restart", "update-dismiss"; "update-check" checks now.
  std::function<Status(const std::string& key)> update;

  // ---- a route group's rules ----
  // Closes the open connections any of the rules matches, except those already going through
  // movedTo (empty: every one); how many.
  std::function<int(const std::string& movedTo, const std::vector<routes::UserRule>& rules)> reroute;
  // Reads and recognises a rule-set source through the controller's download client.
  std::function<Result<ruleset::Checked>(const Context&, const std::string& source)> checkRuleSet;
  // The rule of an imported set that takes a host or an address (the rule-set store's match).
  std::function<std::optional<std::string>(const std::string& set, const std::string& host, const std::string& addr)>
      matchRuleSet;
  // The developer-network overlay the given settings give on this machine.
  std::function<devnet::Overlay(const settings::Settings&)> devOverlay;
  // The programs an application rule can name: connections first, then this user's processes.
  std::function<std::vector<app::AppChoice>()> runningApps;
  // The file and folder choosers (an empty path: cancelled).
  std::function<Result<std::string>(const Context&)> pickRuleSetFile, pickFolder;
  // Agents: the log of their changes (newest first), the agent socket's state (none before
  // it listened, "" while serving, else the error) and its path.
  std::function<std::vector<mcp::agentChange>()> agentChanges;
  std::function<std::optional<std::string>()> agentServer;
  std::function<std::string()> agentSocket;
  // Re-reads the download sources' files, then probes them when the last probe is older.
  std::function<void(Duration)> refreshSources;

  // The controller itself, for the TV program's receiver: what a phone sends is served off the
  // window's loop through the controller's own operations. Null without a controller.
  app::App* controller = nullptr;
};

// One monitor tick, as the controller built it (compared whole).
using Tick = app::Tick;

struct SetupErr {
  std::string msg, input;
  bool operator==(const SetupErr&) const = default;
};

struct SetupUI {
  kit::Signal<bool> on{false};
  kit::Signal<SetupErr> err;
  QPointer<QWidget> add;
  // The setup page while it is built.
  QPointer<QWidget> page;
  // The setup's last frame as it ends, faded out over the pages; taken by setupLeave.
  std::shared_ptr<QImage> fade;
};

// The composite node dialog's form: a new composite (empty id) or a change of one.
struct ChainForm {
  kit::Signal<bool> open{false};
  std::string id;
  kit::Signal<std::string> from, link, landing, entryFrom, entry, err;
  bool hadLink = false;
  std::string linkKind;
};

struct ProvidersUI {
  kit::Signal<std::string> input;
  kit::Signal<std::string> offer;
  kit::Signal<std::string> open;  // the open provider ("" or a gone one: the first in list order)
  kit::Signal<int> focus{0};  // bumped to focus the add field
  // The open provider's edits and the node table's view (search, filters, sort, grouping,
  // folded groups, the route group whose test results are shown).
  kit::Signal<std::string> renaming, newName, q;
  kit::Signal<std::set<std::string>> states, regions, shut;
  kit::Signal<bool> stOpen{false}, regOpen{false}, gauge{false}, delOpen{false};
  kit::Signal<std::string> sortCol, group, tid;
  kit::Signal<int> sortDir{0};
  std::string delID;
  // The change-link dialog. A change goes on when the dialog closes, and its answer still
  // comes back; srcBusy (on from a save until its answer, off at each opening) keeps one
  // opening from starting a second change.
  kit::Signal<bool> srcOpen{false}, srcBusy{false};
  std::string srcID;
  kit::Signal<std::string> srcText, srcErr;
  // The page's own Ctrl+V while it is shown (set by the page).
  std::function<void()> paste;
  // What a text in the add field would be added as, in place of the providers' own detection
  // (unset in normal use); every hint and detection line asks through UI::provDetect.
  std::function<Result<std::string>(std::string_view text)> detect;
  // The camera dialog: shown while camOpen is on; cam tells an opening's late answers from
  // the current one's; camErr replaces the guidance.
  kit::Signal<bool> camOpen{false};
  Opening cam;
  kit::Signal<std::string> camErr;
  ChainForm chain;
  // The dialog that asks before routing by a provider's own configuration.
  kit::Signal<bool> useOpen{false};
  std::string useID;
  // The share dialog: its provider, and its text, code and message made at opening.
  kit::Signal<bool> shareOpen{false};
  std::string shareID, shareText, shareErr;
  std::optional<qr::Picture> shareCode;
  // A reorder not yet answered: the ids in the order shown, laid over every snapshot that
  // comes meanwhile (base keeps the controller's own, put back if the move is refused);
  // moving counts the moves under way. Cleared once the last answer is back.
  std::vector<std::string> order;
  std::shared_ptr<const app::Snapshot> base;
  int moving = 0;
  // The phone node list's held order: the pointer rests on it (hold), the names last shown
  // and the filters they were shown under.
  kit::Signal<bool> hold{false};
  std::vector<std::string> held;
  std::string heldSig;
};

struct ActivityState;  // the activity screen's own state (ui/desktop/activity)

struct ActivityUI {
  kit::Signal<std::string> tab{std::string("conns")};
  kit::Signal<int> conns{0};  // connections last polled for the screen
  // Counts the screen's connection lists: one more each time a polled list is shown.
  kit::Signal<uint64_t> connsGen{0};
  std::shared_ptr<ActivityState> st;
};

struct RoutesUI;  // the routes screen's state (its page folder)

// The ticks the home board's history keeps: its "Last 90 seconds".
inline constexpr size_t kTickHistory = 90;

struct HomeUI {
  kit::Signal<std::string> x;     // the open board cell
  kit::Signal<std::string> dtab;  // the group detail's tab
  kit::Signal<std::string> sub;   // the routes panel's sub-item
  kit::Signal<bool> tools{false}; // the mode panel shows the developer tools
  std::deque<Tick> hist;          // newest 90 ticks
  struct Pinch {
    double scale = 1;
    std::chrono::steady_clock::time_point last{};
    bool done = false;
  } pinch;
  kit::Signal<int> histVer{0};
  bool moved();
  kit::Signal<std::string> region, query;  // the node picker's filter and search
  kit::Signal<bool> devOpen{false};        // the takeover cell's developer section is unfolded
  kit::Signal<float> colY{0};              // the column's scroll offset when a cell opened
  float listFrom = 0;                      // the routes cell's width when it opened
  // The live events frozen by Pause; none while they run live.
  kit::Signal<std::optional<std::vector<app::EventView>>> paused;
  // Set by the board: whether it is one column now and where that column is scrolled.
  // The traffic analysis: the chosen range ("0" one minute … "3" one day) and the last usage
  // fetched for it.
  kit::Signal<int> anaRng{0};
  kit::Signal<app::Spent> anaSpent;
  bool column = false, isShort = false;
  std::function<float()> colPlace;
  // Opens a cell (and its sub-view); folds the board.
  void open(const std::string& cell, const std::string& sub);
  void fold();
};

struct DropState {
  kit::Signal<bool> open{false};
  kit::Signal<std::string> path, pass;
};

// The add-subscription dialog of a link: the address and host offered, or why it can't be used.
struct LinkAsk {
  kit::Signal<bool> open{false};
  kit::Signal<int> asked{0};  // bumped for every link, so the content is built again
  std::string url, host, err;
};

// The confirmation of a send link: the device that answered at the link's address.
struct NearbyLinkAsk {
  kit::Signal<bool> open{false};
  kit::Signal<int> asked{0};
  nearby::Device to;
  std::string key;
};

// Nearby devices in the main window: the send under way (one at a time, with its code and its
// cancel) and the incoming offer waiting for an answer.
struct NearbyUI {
  kit::Signal<std::string> sending;  // the device's name; empty while no send runs
  // The same device's id (empty with no send, or from a device that gave none): a row of a
  // found device knows the send is its own by this, whichever view started it, since two
  // devices may share a name.
  kit::Signal<std::string> sendingID;
  kit::Signal<std::string> code;     // the code the other screen shows
  std::function<void()> cancel;
  kit::Signal<std::shared_ptr<app::NearbyAsk>> ask;
  kit::Signal<std::string> mode{std::string("compatible")};  // the offer dialog's choice
};

class UI : public std::enable_shared_from_this<UI> {
 public:
  // actions null: the headless renderer (no controller).
  explicit UI(std::shared_ptr<Actions> actions);
  ~UI();
  static std::shared_ptr<UI> newUI(std::shared_ptr<Actions> actions) { return std::make_shared<UI>(std::move(actions)); }

  // ---- fields ----
  kit::Signal<bool> quitOpen{false};
  kit::Signal<bool> stateOpen{false};
  kit::Signal<std::string> lockAsk;
  std::shared_ptr<Actions> app;
  kit::Store<app::Snapshot> snap;
  // The snapshot whose node index this window holds (nodes.h), or null.
  const app::Snapshot* indexed = nullptr;
  kit::Store<Tick> tick;
  kit::Signal<std::shared_ptr<const settings::Settings>> over;
  int overSeq = 0;
  // The ticks given and not yet taken by the GUI loop (the newest 90): one post at a time
  // takes all that came since.
  std::deque<Tick> tickWait;
  bool tickPosted = false;
  Tick tickLast;
  int tickSame = 0;  // ticks in a row identical to tickLast
  std::mutex tickMu;
  // Moves the waiting ticks to the tick store and the history. GUI thread.
  void drainTicks();
  kit::Signal<std::string> page{std::string("home")};
  std::string shell;
  DropState drop;
  kit::Signal<bool> linkOpen{false};
  LinkAsk link;
  NearbyLinkAsk nearLink;
  NearbyUI near;
  kit::Signal<std::vector<std::string>> toasts;
  HomeUI home;
  ActivityUI act;
  ProvidersUI prov;
  SetupUI setup;
  // The narrow-window layout (its router, sheets and open rows).
  phoneUI phone;
  std::shared_ptr<RoutesUI> routesUI;  // made by the routes screen when first needed
  // The window's content width and height (0 before layout), for the shell choice.
  kit::Signal<int> winW{0}, winH{0};
  kit::Signal<bool> dark{false};
  // The update line's words (the update screens fill it; empty means none).
  kit::Signal<std::string> updateText;

  // ---- the window ----
  void setWindow(QWidget* w);
  QWidget* window() const { return win_; }
  bool hasWindow() const { return hasWin_.load(); }

  // ---- state and settings changes ----
  void setSnapshot(const app::Snapshot& s);
  // The same without a copy: the controller's shared snapshot.
  void setSnapshot(std::shared_ptr<const app::Snapshot> s);
  // Changes the snapshot shown until the controller's next one (a setting stored, a provider
  // added): edit gets a copy and must leave its nodes as they are, so that the copy keeps the
  // node index of the one shown. GUI loop only.
  void editShown(const std::function<void(app::Snapshot&)>& edit);
  // Asks the settings window to read again what it shows from outside the settings (the
  // tailnet node's log, the agents' server): any thread, run on the window's loop. A snapshot
  // handed to a window asks the same once it is shown.
  void settingsRedraw();
  void setTick(const Tick& t);
  settings::Settings shownSettings();
  // The same record, shared rather than copied (a tracked read too): for views that read it at
  // every tick. Held only while the caller uses it.
  std::shared_ptr<const settings::Settings> shownSettingsShared();
  void changeRouting(std::function<void(settings::Settings&)> change, std::function<void()> follow = nullptr);
  // The same, keyed: every change is its own save. onErr gets a refusal's text (else a toast).
  // Changes are saved one at a time, in the order they were made; the overlay stays until
  // the newest one is back.
  void changeSetting(const std::string& key, SettingsChange change, std::function<void()> follow = nullptr,
                     std::function<void(const std::string&)> onErr = nullptr);
  void doAction(std::function<Status()> action);
  // Opens a web page in the user's browser through doAction: a failure is a toast.
  void browse(const std::string& url);
  // The same under a busy key: refused (false) while the key is busy.
  bool doAction(const std::string& key, std::function<Status(const Context&)> action);
  void toast(const std::string& msg);
  // Runs fn on the window's worker pool (false, nothing runs, once quitting has begun): for
  // work whose answer comes back its own way, like the tray's menu actions.
  bool background(std::function<void(const Context&)> fn);
  // The busy key is held: by the controller (the snapshot's pending list) or by a call of
  // this window whose answer is not back yet. A tracked read of both.
  bool pending(const std::string& key);

  // ---- the actions bridge ----
  // The keys of this window's calls still under way (set at the click, cleared when the
  // answer is back): a double click is refused before the next snapshot says busy.
  kit::Signal<std::set<std::string>> inflight;
  // Runs work off the GUI loop and hands its result to done on the loop. With a key, the call
  // is refused (false, nothing runs) while the key is busy, and the key is busy until done
  // would run. done is dropped when the ticket's opening closed or opened again meanwhile,
  // or when the window's work closed. work gets a context that ends at quit.
  template <class T>
  bool call(const std::string& key, Opening::Ticket ticket, std::function<T(const Context&)> work,
            std::function<void(T)> done) {
    // done moves on with the answer, so what it holds ends on the GUI loop, not on a worker.
    return callImpl(key, std::move(ticket), [work = std::move(work), done = std::move(done)](const Context& ctx) mutable {
      auto r = std::make_shared<T>(work(ctx));
      return std::function<void()>([done = std::move(done), r] {
        if (done) done(std::move(*r));
      });
    });
  }
  template <class T>
  bool call(const std::string& key, std::function<T(const Context&)> work, std::function<void(T)> done) {
    return call<T>(key, Opening::Ticket(), std::move(work), std::move(done));
  }
  // Ends the window's background work at quit: the queued settings changes are saved (up to
  // bound), the running calls are cancelled and waited for (up to bound). Later calls and
  // changes are refused. True when all ended in time; a call still running then (one waiting
  // on a dialog, which the GUI loop's end closes) is waited for by joinWork.
  bool closeWork(Duration bound = kWorkBound);
  // After the GUI loop ended: waits for the last of the window's threads.
  void joinWork();
  // The same, up to bound: true when they all ended. False leaves a call that ignores its
  // cancellation running; the process must then end without destroying what it uses.
  bool joinWork(Duration bound);
  int dialogW(int w);
  // Runs fn on the window's loop (directly when there is no window).
  void post(std::function<void()> fn);

  // ---- pages, shells and keys ----
  bool onPage(const std::string& n);
  std::string shellIn(int w);
  bool mainShell() const;
  // The routes page where the window has one, else the board's routes cell; a group and a
  // service to show there (both may be empty).
  void openRoutes(const std::string& group, const std::string& service);
  // Locks or unlocks a group's exit. The first lock while no group is locked asks first
  // (lockAsk holds the group until the dialog answers); the others act at once. After the
  // change is saved the group's connections are closed so they reconnect under the lock.
  void setLocked(const std::string& group, bool on);
  void hideWindow();
  // Escape registrations: the newest live one wins.
  // Escape runs the newest registration whose owner is shown and, when given, whose when()
  // holds (a screen that closes something only while it is open passes that condition).
  void escAway(QObject* owner, std::function<void()> action, std::function<bool()> when = nullptr);
  // The window's own Escape (hiding it, the narrow window's step back): registered as escAway
  // does, but while the focus is in a field that takes text it only takes the focus out of the
  // field. A screen's or a dialog's Escape acts at once, whatever has the focus.
  void escWindow(QObject* owner, std::function<void()> action, std::function<bool()> when = nullptr);
  // The registrations whose owner is alive.
  size_t escapes() const;
  bool runEscape();
  // Ctrl+V outside text fields: a link or a configuration goes to the providers' add field.
  bool pasteLink(const std::string& clipboard, bool focusInText);

  // ---- issues ----
  struct IssueWord {
    std::string label;
    bool busy = false;
  };
  IssueWord issueWord(const app::Issue& i);
  void issueAction(const std::string& action);
  // An update button's work, in a background task (a failed check says why in a toast).
  void updateAction(const std::string& key);
  bool openSite(const std::string& action);

  // ---- first-run setup ----
  void setupLeave();
  bool setupReadyNow();
  void setupFail(const std::string& msg);
  std::string setupErrNow();
  // What the add text would be added as ("subscription", "link" or "file"), or why it can't be:
  // prov.detect when it is set, else the providers' own detection.
  Result<std::string> provDetect(std::string_view text) const;
  // Adds a provider from text in the background (busy key "add"); failures go to fail.
  void provSubmit(const std::string& text, std::function<void(const std::string&)> fail);
  void provFile(const std::string& path, std::function<void(const std::string&)> fail);
  // Adds node lists, each under its name (path, name), one after another in one background task
  // (files dropped together); each failure goes to fail, and one text when another add is under way.
  void provFiles(const std::vector<std::pair<std::string, std::string>>& files,
                 std::function<void(const std::string&)> fail);
  // Opens a provider (a new one clears the search and the filters); after an add, also arms
  // the routing offer of a configuration that brings usable route groups of its own.
  void provSelect(const std::string& id);
  void provAdded(const app::ProviderView& view);

  // ---- reading QR codes (scan.cpp) ----
  // A reader's text into the add field, focused, with a toast to check it and press Add.
  void provQRRead(const std::string& text);
  // Reads a code with reader in the background; a text goes to provQRRead, an error to a
  // toast, an empty text (a dialog cancelled) nowhere.
  void provQR(std::function<Result<std::string>(const Context&)> reader);
  void provQRScreen();
  // The setup's Ctrl+V: the clipboard's text into the add field, else a QR code read from
  // the picture on the clipboard (nothing when it holds neither).
  void setupPaste();
  // Frames the codes read on one display (rects relative to it) for 2.4 seconds: in the accent
  // with "Read this code" when ok, else in the warning colour.
  void qrHintShow(const app::Frontend::Display& display, const std::vector<app::Frontend::Display>& rects, bool ok);
  void provCameraOpen();
  void provCameraClose();

  // ---- links and nearby devices (nearby_dialogs.cpp) ----
  // Hands a link to the add-subscription dialog (err: why it can't be used) and opens it.
  void askLink(const std::string& url, const std::string& host, const std::string& err);
  // Asks the device of a send link who it is, then asks the user whether to send.
  void openNearbyLink(const std::string& addr, const std::string& key);
  // Sends this configuration to a device (one send at a time); the outcome is a toast.
  void nearbySendTo(const std::string& via, const nearby::Device& to, const std::string& key);
  // An incoming offer: shown until answered; one it replaces unanswered is declined.
  void nearbyOffer(std::shared_ptr<app::NearbyAsk> ask);
  // The offer went away (its sender gave up): its dialog closes.
  void nearbyGone(std::shared_ptr<app::NearbyAsk> ask);
  // Answers the offer on show (once) and closes its dialog.
  void nearbyAnswer(const std::string& answer);

  // ---- tables ----
  // A long press on w shows full as a toast when clipped() says a text of it is cut now.
  void holdFull(QWidget* w, std::function<bool()> clipped, const std::string& full);

  // ---- queries ----
  std::optional<app::NodeView> node(const std::string& name);
  app::RouteView route(const std::string& id);
  bool trafficSeen();
  bool inMode(const std::string& id);
  bool active(const std::string& id);
  bool providerWarn();

  // ---- what the window looks at ----
  struct PageView {
    std::map<speed::Target, int> tests;
    std::map<std::string, int> pings;
  };
  struct ViewSet {
    std::string win;
    bool tabbed = false;
    std::string active;
    std::map<std::string, std::shared_ptr<PageView>> pages;
    bool told = true;
    std::shared_ptr<PageView> bucket(const std::string& page);
  };
  struct Viewing {
    std::vector<speed::Target> tests;
    std::vector<std::string> pings;
    bool operator==(const Viewing&) const = default;
  };
  // Makes view (the window's content) a window context reporting under name, until view goes.
  void watch(QWidget* view, const std::string& name);
  // The active page of the window context that holds w.
  void setViewPage(QWidget* w, const std::string& page);
  // Registers, for as long as w lives, that it shows a node's delay on a test URL or its ping.
  void seeOn(QWidget* w, const std::string& page, const std::string& node, const std::string& url);
  void see(QWidget* w, const std::string& node, const std::string& url) { seeOn(w, "home", node, url); }
  void seePingOn(QWidget* w, const std::string& page, const std::string& name);
  // The last report sent per view name.
  std::map<std::string, Viewing> seen;

  // Page builders the screens register (home, activity, providers, routes, settings).
  using PageBuilder = std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>;
  static void registerPage(const std::string& name, PageBuilder build);
  static PageBuilder pageBuilder(const std::string& name);
  // Pieces other screens lend to this one ("provScanBtn": the QR scan button of the providers'
  // screen, shown in the first-run setup's card); none until they are plugged in.
  static void registerPart(const std::string& name, PageBuilder build);
  static PageBuilder partBuilder(const std::string& name);
  // Whether a touch edition's build switch (mobile or tablet) is on, for the shell choice: the
  // phone layout's library sets it at start; unset, the window is the desktop's.
  static std::function<bool()>& touchEdition();
  // Runs just before the window's content is built again for a new look (light or dark, skin,
  // language): the settings screen carries what is being typed in its fields over to the new
  // ones. Unset, nothing runs.
  static std::function<void(UI&)>& lookLeaving();
  // Queues a text among the settings window's toasts (shown when that window, or the settings
  // page, next takes its queue): the settings screen's library plugs it in; unset, a caller
  // falls back to the window's own toasts.
  static std::function<void(UI&, const std::string&)>& settingsToaster();
  // The settings window's redraw for settingsRedraw (run on the window's loop): the settings
  // screen's library plugs it in; unset, nothing is redrawn.
  static std::function<void(UI&)>& settingsRedrawer();
  // Selects a route group on the routes screen and the service to reveal in it, for
  // openRoutes: the routes screen's library plugs it in (the window does not know that
  // screen's state); unset, openRoutes only shows the page.
  using GroupOpener = std::function<void(UI&, const std::string& group, const std::string& service)>;
  static GroupOpener& groupOpener();
  // Drops the routes screen's unapplied node-scope edits of a group (its mode, regions,
  // sources and nodes), keeping the draft's other changes; plugged in by that screen's library.
  static std::function<void(UI&, const std::string& group)>& scopeUndrafter();
  void undraftScope(const std::string& group) {
    if (auto& f = scopeUndrafter()) f(*this, group);
  }

 private:
  QWidget* win_ = nullptr;
  std::atomic<bool> hasWin_{false};
  struct Esc {
    QPointer<QObject> owner;
    std::function<void()> action;
    std::function<bool()> when;
  };
  std::vector<Esc> esc_;
  std::map<QObject*, std::shared_ptr<ViewSet>> views_;
  std::shared_ptr<ViewSet> viewOf(QWidget* w);
  void seeing(QWidget* w, const std::string& page, const std::function<void(PageView&, int)>& add);
  void tellSoon(const std::shared_ptr<ViewSet>& set);
  void tell(ViewSet& set);
  bool callImpl(const std::string& key, Opening::Ticket ticket,
                std::function<std::function<void()>(const Context&)> work);
  // The pool and the settings worker, made when first needed; null once closed.
  Workers* workers();
  OrderedChanges* changes();
  std::mutex workMu_;  // work_, changes_, closed_: quitting closes them from its own thread
  std::unique_ptr<Workers> work_;
  std::unique_ptr<OrderedChanges> changes_;
  bool closed_ = false;
  // Watchers of the window's own state that no widget owns (they hold while dialogs are
  // rebuilt or covered); ended first when the UI goes.
  std::unique_ptr<kit::Scope> watch_;
};

// The settings as a snapshot carries them (defaults when it has none).
const settings::Settings& SettingsOf(const app::Snapshot& s);

}  // namespace zorel::ui
