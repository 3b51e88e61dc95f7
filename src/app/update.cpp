/*
 * Carries an update from discovery to restart as one status string, guarded with its companion
 * fields by mu_. A check makes it "available", the download task moves it from "downloading" to
 * "ready" or "failed", and a restart is accepted from "ready" alone. Hooks and notifications run
 * outside the lock, so state is checked again after such a gap. A marker written after the install
 * lets the next start compare the version asked for with the one running. The later parts wire
 * this policy to the controller and inspect the system's GTK libraries.
 */
#include "app/update.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "app/cli_entry.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "platform/proxy_or_direct.h"
#include "platform/updater.h"

#ifndef ZOREL_UPDATE_KEY
#define ZOREL_UPDATE_KEY ""
#endif

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

constexpr char kRestartFile[] = "update-restart.json";
constexpr char kLastFile[] = "update-last.json";

// While one of these holds, checkUpdate leaves the found update alone, so the version shown stays
// the one being downloaded or installed.
bool InFlight(const std::string& status) {
  return status == "downloading" || status == "ready" || status == "apk-ready" || status == "restarting";
}

// A file that can't be read or doesn't hold a JSON object counts as no marker. OK stays false
// here; loadUpdateOutcome sets it by comparing versions.
std::optional<JustUpdated> ReadMarker(const std::string& path) {
  auto data = ReadRegularFile(path, 64 << 10);
  if (!data) return std::nullopt;
  auto j = ParseJson(*data);
  if (!j || !j->is_object()) return std::nullopt;
  JustUpdated m;
  m.From = GetString(*j, "from");
  m.To = GetString(*j, "to");
  return m;
}

std::string MarkerJson(const std::string& from, const std::string& to) {
  Json j = Json::object();
  j["from"] = from;
  j["to"] = to;
  return j.dump();
}

}  // namespace

SelfUpdate::SelfUpdate(UpdateHost host, UpdateHooks hooks, UpdateTiming timing)
    : host_(std::move(host)), hooks_(std::move(hooks)), timing_(timing) {}

void SelfUpdate::setNotify(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  notify_ = std::move(fn);
}

// Must be called without mu_ held, as the mutex isn't recursive. The callback is copied under the
// lock and run after it, so it may call view() or info(), which lock mu_ themselves.
void SelfUpdate::notify() {
  std::function<void()> fn;
  {
    std::lock_guard lock(mu_);
    fn = notify_;
  }
  if (fn) fn();
}

std::string SelfUpdate::status() {
  std::lock_guard lock(mu_);
  return status_;
}

// Runs until its context ends. With the default timing the first check comes after 20 seconds, the
// next 6 hours after a success or 30 minutes after a failure. Without an enabled updater it
// returns at once and can_ stays false.
void SelfUpdate::updateLoop(const Context& ctx) {
  if (!hooks_.updatesEnabled || !hooks_.updatesEnabled()) return;
  {
    std::lock_guard lock(mu_);
    can_ = true;
  }
  notify();
  Duration wait = timing_.first;
  while (!ctx.WaitFor(wait)) {
    if (auto st = checkUpdate(ctx); !st) {
      Logf("update: %s", st.error().message());
      wait = timing_.retry;
    } else {
      wait = timing_.every;
    }
  }
}

// A failed check returns before touching the state, so an update found earlier stays on offer.
Status SelfUpdate::checkUpdate(const Context& parent) {
  if (!hooks_.findUpdate) return Fail("update: no updater");
  // The loop's end (quitting) ends a check under way.
  Context ctx = Context::WithTimeout(parent, timing_.checkLimit);
  auto r = hooks_.findUpdate(ctx);
  ctx.Cancel();
  if (!r) return Fail(r.error());
  {
    std::lock_guard lock(mu_);
    if (InFlight(status_)) {
      // An update in flight is never replaced.
    } else if (r->has_value()) {
      // Must be worked out before found_ is overwritten. If 1.5 failed and is found again, it
      // stays "failed" with its reason still shown; finding 1.6 instead makes it "available" and
      // clears the error.
      bool stillFailed = status_ == "failed" && found_ && found_->Version == (*r)->Version;
      found_ = std::move(**r);
      if (!stillFailed) {
        status_ = "available";
        errText_.clear();
      }
    } else {
      found_.reset();
      status_.clear();
      errText_.clear();
    }
  }
  notify();
  return Ok();
}

// A call during another manual check returns success without starting a second one. latest_ is set
// only when the check succeeded and left no found update, so a network failure is not shown as
// being up to date.
Status SelfUpdate::checkUpdateNow() {
  {
    std::lock_guard lock(mu_);
    if (checking_) return Ok();
    checking_ = true;
    latest_ = false;
  }
  notify();
  Status st = checkUpdate();
  {
    std::lock_guard lock(mu_);
    checking_ = false;
    latest_ = st.has_value() && !found_;
  }
  notify();
  return st;
}

void SelfUpdate::startUpdate() {
  if (host_.quitting && host_.quitting()) return;
  // Reads found_ and status_, so mu_ must be held. It is asked twice because updateBlocker runs
  // between the two locked sections, and another call may have started the download meanwhile.
  auto startable = [this] { return found_ && (status_ == "available" || status_ == "failed"); };
  {
    std::lock_guard lock(mu_);
    if (!startable()) return;
  }
  std::string why = hooks_.updateBlocker ? hooks_.updateBlocker() : "";
  FoundUpdate f;
  // Two separate signals: ctx asks the install to stop, done tells quitUpdate that the task has
  // really ended.
  auto ctx = std::make_shared<Context>(Context::WithCancel(Context::Background()));
  auto done = std::make_shared<Context>(Context::WithCancel(Context::Background()));
  {
    std::lock_guard lock(mu_);
    if (!startable()) return;
    if (!why.empty()) {
      status_ = "failed";
      percent_ = 0;
      errText_ = why;
    } else {
      // The task works on its own copy, so it can read the version and call install without
      // holding mu_.
      f = *found_;
      status_ = "downloading";
      percent_ = 0;
      errText_.clear();
      cancel_ = [ctx] { ctx->Cancel(); };
      done_ = done;
    }
  }
  notify();
  if (!why.empty()) return;
  // Keeps this object alive until the task ends, which requires that it is owned by a shared_ptr.
  auto self = shared_from_this();
  auto task = [self, f, ctx, done] {
    Status st = f.install ? f.install(*ctx, [self](int64_t d, int64_t t) { self->updateProgress(d, t); })
                          : Status(Fail("update: nothing to install"));
    // Written before the status becomes "ready", so a restart can't begin ahead of its marker. A
    // failed write is only logged: the update is installed all the same, but the next start can't
    // report how it went.
    if (st && !f.confirmAPK)
      if (auto w = self->writeUpdateMarker(self->host_.running, f.Version); !w) Logf("update: %s", w.error().message());
    {
      std::lock_guard lock(self->mu_);
      if (st) {
        self->status_ = f.confirmAPK ? "apk-ready" : "ready";
      } else if (st.error().Is(Error::kKindCanceled) || ctx->Done()) {
        self->status_ = "available";
        self->percent_ = 0;
      } else {
        Logf("update: %s", st.error().message());
        self->status_ = "failed";
        self->percent_ = 0;
        self->errText_ = st.error().message();
      }
    }
    self->notify();
    ctx->Cancel();
    // Comes last, so whoever waits on done finds the final status already set and announced.
    done->Cancel();
  };
  if (host_.go) host_.go(std::move(task));
  else std::thread(std::move(task)).detach();
}

// 512 of 2048 bytes gives 25. An unknown total is ignored, and the result is held between 0 and
// 100. An unchanged percentage returns early, which spares the listeners a notification for every
// block received.
void SelfUpdate::updateProgress(int64_t done, int64_t total) {
  if (total <= 0) return;
  int p = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, done) * 100 / total));
  {
    std::lock_guard lock(mu_);
    if (p == percent_) return;
    percent_ = p;
  }
  notify();
}

// Only asks the install to stop; the task itself changes the status once install returns. The
// status test matters because cancel_ stays set after a download has ended.
void SelfUpdate::cancelUpdate() {
  std::lock_guard lock(mu_);
  if (status_ == "downloading" && cancel_) cancel_();
}

void SelfUpdate::restartUpdate() {
  if (host_.quitting && host_.quitting()) return;
  {
    std::lock_guard lock(mu_);
    if (!found_ || status_ != "ready") return;
    // Set under the same lock as the test, so a second request finds "restarting" and returns.
    status_ = "restarting";
  }
  notify();
  restartForUpdate(Context::Background());
}

// Waits for pending work first, then for a settings change, both out of one time budget: with 15
// seconds, 4 spent on pending work leave 11 for the settings. Running out of time isn't reported,
// and the restart goes ahead.
void SelfUpdate::settle(const Context& ctx) {
  while (host_.busy && host_.busy() > 0)
    if (ctx.WaitFor(timing_.settleStep)) return;
  if (!host_.settleSettings) return;
  auto left = ctx.Remaining();
  if (left && *left <= Duration::zero()) return;
  host_.settleSettings(left ? *left : timing_.settleLimit);
}

void SelfUpdate::restartForUpdate(const Context& ctx) {
  Context limit = Context::WithTimeout(ctx, timing_.settleLimit);
  settle(limit);
  limit.Cancel();
  // The wait may have lasted seconds, and the user may have quit meanwhile; relaunching would then
  // bring the application back.
  if (host_.quitting && host_.quitting()) return;
  // Must precede relaunchApp, which quits: the shutdown has to know by then that the core is to be
  // handed over, not stopped.
  if (host_.handOver) host_.handOver();
  if (hooks_.relaunchApp) hooks_.relaunchApp();
}

// Cancels a running download and waits for its task until ctx ends. The fields are copied out
// first because the task needs mu_ to finish, so waiting with the lock held would block both.
void SelfUpdate::quitUpdate(const Context& ctx) {
  std::string status;
  std::function<void()> cancel;
  std::shared_ptr<Context> done;
  {
    std::lock_guard lock(mu_);
    status = status_;
    cancel = cancel_;
    done = done_;
  }
  if (status != "downloading" || !cancel) return;
  cancel();
  while (done && !done->WaitFor(50ms))
    if (ctx.Done()) return;
}

void SelfUpdate::dismissUpdated() {
  {
    std::lock_guard lock(mu_);
    just_.reset();
  }
  notify();
}

Status SelfUpdate::writeUpdateMarker(const std::string& running, const std::string& installed) {
  return WriteFileAtomic(JoinPath(host_.dataDir, kRestartFile), MarkerJson(running, installed), WriteOptions{.mode = 0600});
}

// Run at start, before the snapshot needs the result. If the marker asks for 1.5 and 1.5 is
// running, the update worked and is recorded in the second file; if 1.4 is still running, just_
// reports a failure and that file is left as it was.
void SelfUpdate::loadUpdateOutcome(const std::string& running) {
  std::string restart = JoinPath(host_.dataDir, kRestartFile), last = JoinPath(host_.dataDir, kLastFile);
  std::optional<JustUpdated> just;
  if (PathExists(restart)) {
    // Read, then removed before it is judged, so an outcome is reported at one start and not again
    // at the next.
    auto m = ReadMarker(restart);
    ::unlink(restart.c_str());
    if (m && !m->To.empty()) {
      m->OK = m->To == running;
      Logf("update: asked for %s, running %s", m->To, running);
      if (m->OK) {
        if (auto st = WriteFileAtomic(last, MarkerJson(m->From, m->To), WriteOptions{.mode = 0600}); !st)
          Logf("update: %s", st.error().message());
        if (host_.updated) host_.updated();
      }
      just = std::move(m);
    }
  }
  std::string from;
  // The record outlives the restart marker, so later starts still know the previous version. It
  // counts only while its target is the running version; after any other change of version it is
  // ignored.
  if (auto l = ReadMarker(last); l && l->To == running) from = l->From;
  {
    std::lock_guard lock(mu_);
    just_ = std::move(just);
    from_ = std::move(from);
  }
}

Json SelfUpdate::updateView() {
  std::lock_guard lock(mu_);
  // The status alone isn't enough, since the version and notes come from found_.
  if (status_.empty() || !found_) return nullptr;
  Json j = Json::object();
  j["status"] = status_;
  j["version"] = found_->Version;
  if (!found_->Notes.empty()) j["notes"] = found_->Notes;
  if (!found_->Date.empty()) j["date"] = found_->Date;
  if (percent_ != 0) j["percent"] = percent_;
  if (!errText_.empty()) j["error"] = errText_;
  return j;
}

Json SelfUpdate::updateInfo() {
  std::lock_guard lock(mu_);
  Json j = Json::object();
  j["can"] = can_;
  if (checking_) j["checking"] = true;
  if (latest_) j["latest"] = true;
  if (just_) j["just"] = Json{{"from", just_->From}, {"to", just_->To}, {"ok", just_->OK}};
  if (!from_.empty()) j["from"] = from_;
  return j;
}

Json SelfUpdate::view() { return updateView(); }
Json SelfUpdate::info() { return updateInfo(); }

// ---- the installation's updater ----

namespace {
#ifndef ZOREL_UPDATE_FEED
#define ZOREL_UPDATE_FEED ""
#endif
constexpr std::string_view kFeedFile = "update-feed";
}  // namespace

std::string releaseFeed(const std::string& dataDir) {
  std::string path = JoinPath(dataDir, std::string(kFeedFile));
  // The file's presence decides, not its content: a blank one gives an empty feed and does not
  // fall back to the built-in one.
  if (PathExists(path)) {
    auto text = ReadFile(path);
    if (!text) {
      Logf("update: %s", text.error().message());
      return {};
    }
    return std::string(TrimSpace(*text));
  }
  return ZOREL_UPDATE_FEED;
}

void moveFeedOutOfSettings(const std::string& dataDir) {
  std::string path = JoinPath(dataDir, std::string(kFeedFile));
  if (PathExists(path)) return;
  auto text = ReadFile(JoinPath(dataDir, "settings.json"));
  if (!text) return;
  // Parsing without exceptions: broken JSON gives a discarded value, which fails the object test
  // below.
  Json j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return;
  for (const auto& [key, v] : j.items()) {
    // The member's name is matched without regard to ASCII case, and a value that isn't a string
    // is passed over. The first match ends the search.
    if (!EqualFoldAscii(key, "updateFeed") || !v.is_string()) continue;
    std::string feed(TrimSpace(v.get<std::string>()));
    if (feed.empty()) return;
    if (auto st = WriteFileAtomic(path, feed + "\n"); !st) Logf("update: the release feed stays in settings.json: %s", st.error().message());
    else Logf("update: the release feed moved from settings.json to %s", path);
    return;
  }
}

UpdateHooks defaultUpdateHooks(App& a) {
  // Builds a new updater for each question, so a changed feed file takes effect at the next check
  // without a restart.
  auto updater = [&a] {
    auto client = a.httpClient();
    platform::UpdaterOptions o;
    o.feedURL = releaseFeed(a.dataDir());
    o.publicKey = ZOREL_UPDATE_KEY;
    o.running = Version();
    o.exe = platform::selfExecutable();
    o.feedClient = client;
    // Lets the download choose its route by URL when the client can tell. The lambda holds client
    // as well as the raw pointer, because pd is valid only as long as client lives.
    if (auto* pd = dynamic_cast<platform::ProxyOrDirect*>(client.get()))
      o.routeFor = [client, pd](std::string_view url) {
        auto r = pd->options(url);
        return platform::PackageRoute{r.proxy, r.directFallback};
      };
    return std::make_shared<platform::SelfUpdater>(std::move(o));
  };
  UpdateHooks h;
  h.updatesEnabled = [updater] { return updater()->enabled(); };
  h.findUpdate = [updater](const Context& ctx) -> Result<std::optional<FoundUpdate>> {
    auto u = updater();
    auto r = u->check(ctx);
    if (!r) return Fail(r.error());
    if (!r->has_value()) return std::optional<FoundUpdate>{};
    platform::Release rel = **r;
    FoundUpdate f;
    f.Version = rel.version;
    f.Notes = rel.notes;
    f.Date = rel.date;
    // Holds on to the updater that found the release, so the install uses the same feed and client
    // as the check.
    f.install = [u, rel](const Context& c, std::function<void(int64_t, int64_t)> progress) {
      return u->install(c, rel, progress);
    };
    return std::optional<FoundUpdate>{std::move(f)};
  };
  // The relaunch is armed before quit is called, as the shutdown may leave no later chance to do
  // it.
  h.relaunchApp = [&a] {
    platform::armRelaunch(platform::selfExecutable(), {});
    a.quit();
  };
  // No system check: the window is Qt, and a new version needs no library this one lacks
  // (gtkTooOld stays for a build whose window needs GTK 4.14).
  return h;
}

// The hooks keep a reference to the App, so it must outlive the returned object and the tasks it
// starts.
std::shared_ptr<SelfUpdate> makeSelfUpdate(App& a) {
  // Before anything writes the settings again (which would leave the old member out).
  moveFeedOutOfSettings(a.dataDir());
  UpdateHost h;
  h.dataDir = a.dataDir();
  h.running = Version();
  h.quitting = [&a] { return a.isQuitting(); };
  h.busy = [&a] { return a.pendingCount(); };
  h.settleSettings = [&a](Duration limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      // The lock is released as soon as it is got: getting it shows that no settings change is
      // under way. It is tried before the clock is read, so even a zero limit gets one attempt.
      if (auto l = a.trySettingsLock(); l.owns_lock()) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(50ms);
    }
  };
  h.handOver = [&a] { a.setHandingOver(true); };
  h.go = [&a](std::function<void()> fn) { a.go(std::move(fn)); };
  h.updated = [] { platform::dropOldExecutable(platform::selfExecutable()); };
  return std::make_shared<SelfUpdate>(std::move(h), defaultUpdateHooks(a));
}

// ---- the system check ----

std::string hostArch() {
  // "armv7l" becomes "arm"; a machine without a mapping keeps its own name. A failed uname gives
  // an empty string, for which libFolders returns just the general folders.
  utsname u{};
  if (::uname(&u) != 0) return {};
  std::string m = u.machine;
  if (m == "x86_64") return "amd64";
  if (m == "aarch64" || m == "arm64") return "arm64";
  if (m.starts_with("armv")) return "arm";
  return m;
}

std::vector<std::string> libFolders(const std::string& arch) {
  std::string t;
  if (arch == "amd64") t = "x86_64-linux-gnu";
  else if (arch == "arm64") t = "aarch64-linux-gnu";
  else if (arch == "arm") t = "arm-linux-gnueabihf";
  std::vector<std::string> out;
  // Debian-style systems keep libraries in a folder per architecture; these come ahead of the
  // general ones. An unknown architecture adds none.
  if (!t.empty()) {
    out.push_back("/usr/lib/" + t);
    out.push_back("/lib/" + t);
  }
  for (const char* d : {"/usr/lib64", "/usr/lib", "/lib64", "/lib"}) out.emplace_back(d);
  return out;
}

// Reads versions from file names without loading a library: "libgtk-4.so.1.1400.3" gives minor 14
// (1400 / 100) and micro 3. The bare link "libgtk-4.so.1" carries no version and is skipped.
// Folders that can't be opened are passed over.
GtkFound gtkInstalled(const std::vector<std::string>& folders) {
  GtkFound g;
  auto num = [](std::string_view s, int& out) {
    // The limit of six digits keeps the number within int, so stoi can't throw.
    if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    out = std::stoi(std::string(s));
    return true;
  };
  for (const auto& dir : folders) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.starts_with("libgtk-3.so.0")) g.gtk3 = true;
      constexpr std::string_view k4 = "libgtk-4.so.1.";
      if (!name.starts_with(k4)) continue;
      std::string_view rest = name.substr(k4.size());
      auto dot = rest.find('.');
      int a = 0, b = 0;
      if (dot == std::string_view::npos || !num(rest.substr(0, dot), a) || !num(rest.substr(dot + 1), b)) continue;
      int minor = a / 100, micro = b;
      // Several copies may be installed, so the highest version across the folders wins, with
      // micro deciding between equal minors.
      if (!g.gtk4 || minor > g.minor || (minor == g.minor && micro > g.micro)) {
        g.minor = minor;
        g.micro = micro;
      }
      g.gtk4 = true;
    }
    ::closedir(d);
  }
  return g;
}

// 4.12.5 is refused and 4.14.0 accepted; micro appears only in the message. When neither GTK 3 nor
// GTK 4 was found there is no reason to give, so the result is empty, just as for a new enough GTK
// 4.
std::string gtkTooOld(const GtkFound& g) {
  if (g.gtk4) {
    if (g.minor >= 14) return {};
    return Sprintf(i18n::T("新版本需要 GTK 4.14 或更高，这台电脑是 GTK 4.%d.%d：请先升级系统，再更新 Zorel",
                           "The new version needs GTK 4.14 or later, and this computer has GTK 4.%d.%d: upgrade the system first, then update Zorel"),
                   g.minor, g.micro);
  }
  if (g.gtk3)
    return std::string(i18n::T("新版本需要 GTK 4.14 或更高，这台电脑没有 GTK 4：请先装上 GTK 4（Debian、Ubuntu 是 libgtk-4-1）或升级系统，再更新 Zorel",
                               "The new version needs GTK 4.14 or later, and this computer has no GTK 4: install it (libgtk-4-1 on Debian and Ubuntu) or upgrade the system first, then update Zorel"));
  return {};
}

}  // namespace zorel::app
