// Self-update as the controller runs it: when to look for a new version, the state a found
// update is in (the update line shows it), the system check before a download, progress and
// cancelling, the restart that waits for work in flight and hands the running core to the new
// version, and the two marker files that tell the new version how the restart went.
//
// The updater itself (feed, download, checks, replace, relaunch) is platform/updater.h; it
// reaches this policy through the hooks below, which tests replace.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace zorel::app {

class App;

struct FoundUpdate {
  std::string Version;
  std::string Notes;
  std::string Date;  // RFC 3339, or empty
  // Downloads and installs it; progress gets bytes done and in total. A cancelled install
  // ends with an error of kind "canceled".
  std::function<Status(const Context&, std::function<void(int64_t, int64_t)>)> install;
  // Only where the platform must still confirm the installed package; never on the desktop.
  std::function<Status()> confirmAPK;
};

struct JustUpdated {
  std::string From, To;
  bool OK = false;
};

// The updater's hooks, set once at process start.
struct UpdateHooks {
  std::function<bool()> updatesEnabled;
  std::function<Result<std::optional<FoundUpdate>>(const Context&)> findUpdate;
  std::function<void()> relaunchApp;
  std::function<std::string()> updateBlocker;  // a reason the update can't run here, or ""
};

// What the update policy needs of the controller.
struct UpdateHost {
  std::string dataDir;
  std::string running;  // the running version
  std::function<bool()> quitting;
  std::function<size_t()> busy;             // how many busy keys are pending
  std::function<bool(Duration)> settleSettings;  // waits up to the limit for a settings change in flight
  std::function<void()> handOver;           // the shutdown hands the core over instead of stopping it
  std::function<void(std::function<void()>)> go;  // runs a task the controller joins
  std::function<void()> updated;  // this start is the version an update restart asked for
};

struct UpdateTiming {
  Duration first = std::chrono::seconds(20);
  Duration every = std::chrono::hours(6);
  Duration retry = std::chrono::minutes(30);
  Duration checkLimit = std::chrono::seconds(30);
  Duration settleLimit = std::chrono::seconds(15);
  Duration settleStep = std::chrono::milliseconds(50);
};

class SelfUpdate : public Updater, public std::enable_shared_from_this<SelfUpdate> {
 public:
  SelfUpdate(UpdateHost host, UpdateHooks hooks, UpdateTiming timing = {});

  // Updater
  void setNotify(std::function<void()> fn) override;
  void loop(const Context& ctx) override { updateLoop(ctx); }
  void quit(const Context& ctx) override { quitUpdate(ctx); }
  Json view() override;
  Json info() override;
  Status checkNow() override { return checkUpdateNow(); }
  void startDownload() override { startUpdate(); }
  void cancelDownload() override { cancelUpdate(); }
  void restart() override { restartUpdate(); }
  void dismiss() override { dismissUpdated(); }
  void loadOutcome() override { loadUpdateOutcome(host_.running); }

  void updateLoop(const Context& ctx);
  Status checkUpdate(const Context& parent = Context::Background());
  Status checkUpdateNow();
  void startUpdate();
  void cancelUpdate();
  void restartUpdate();
  void dismissUpdated();
  void updateProgress(int64_t done, int64_t total);
  void restartForUpdate(const Context& ctx);
  void settle(const Context& ctx);
  void quitUpdate(const Context& ctx);
  Status writeUpdateMarker(const std::string& running, const std::string& installed);
  void loadUpdateOutcome(const std::string& running);
  // The snapshot's "update" (null when nothing was found) and "updateInfo".
  Json updateView();
  Json updateInfo();

  // Tests: what the state is now.
  std::string status();

 private:
  void notify();

  UpdateHost host_;
  UpdateHooks hooks_;
  UpdateTiming timing_;

  std::mutex mu_;
  std::optional<FoundUpdate> found_;
  std::string status_;
  int percent_ = 0;
  std::string errText_;
  std::function<void()> cancel_;
  std::shared_ptr<Context> done_;  // cancelled when the download task has ended
  std::function<void()> notify_;
  bool can_ = false;
  bool checking_ = false;
  bool latest_ = false;
  std::optional<JustUpdated> just_;
  std::string from_;
};

// The updater of this installation for the controller: the feed of the settings, the release
// key of the build, this executable.
UpdateHooks defaultUpdateHooks(App& a);

// The release feed the installation's updater reads: the one-line "update-feed" file of the
// data folder when there is one (an unreadable one gives none), else the feed the build was
// made with (empty: this installation does not update itself).
std::string releaseFeed(const std::string& dataDir);
// A settings.json of an older version kept the feed as its member "updateFeed": its value
// goes to the "update-feed" file once, when that file is not there yet. The settings record
// no longer has the member, so the next write of the settings leaves it out.
void moveFeedOutOfSettings(const std::string& dataDir);
std::shared_ptr<SelfUpdate> makeSelfUpdate(App& a);

// ---- the system check before an update (GTK 4.14 or later) ----

struct GtkFound {
  bool gtk3 = false;
  bool gtk4 = false;
  int minor = 0, micro = 0;
};
// The library folders to look in for the processor (Go's architecture names).
std::vector<std::string> libFolders(const std::string& arch);
std::string hostArch();
GtkFound gtkInstalled(const std::vector<std::string>& folders);
// The reason the new version can't run, or "".
std::string gtkTooOld(const GtkFound& g);

}  // namespace zorel::app
