// The controller's window side: the Frontend the controller talks to, built on Qt, and the
// window application's entry with its single-instance hand-over and the desktop's colour
// scheme.
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QPixmap>
#include <QFontDatabase>

#include <mutex>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/debug_driver.h"
#include "app/imported_routing.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/skin/surface.h"
#include "ui/base/controls/accessible.h"
#include "ui/desktop/settings/approval.h"
#include "ui/desktop/settings/changelog.h"
#include "ui/desktop/settings/gallery.h"
#include "ui/window/notes_opener.h"
#include "ui/desktop/settings/places.h"
#include "ui/desktop/settings/window.h"
#include "ui/window/frontend/actions.h"
#include "ui/window/frontend/desktop.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/frontend/hotkey.h"
#include "ui/window/frontend/place.h"
#include "ui/window/frontend/scheme.h"
#include "platform/datadir.h"
#include "platform/login.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/skins.h"
#include "app/cli_entry.h"
#include "skin/builtin.h"
#include "skin/registry.h"
#include "skingallery/store.h"
#include "ui/window/tray/tray.h"
#include "ui/window/helpers.h"
#include "ui/window/view.h"

namespace zorel::ui {

namespace {

std::string HandOverSocket(const std::string& dataDir) { return JoinPath(dataDir, "window.sock"); }

// Marks a hand-over field that is one of the second start's environment variables (NAME=value),
// not an argument; arguments never begin with it.
constexpr char kHandOverVar[] = "\x01";

xcb_atom_t X11Atom(xcb_connection_t* c, std::string_view name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  if (!r) return XCB_NONE;
  xcb_atom_t a = r->atom;
  free(r);
  return a;
}

// A launch (its startup id) ends in an existing window: the id is put on the window, so the
// window manager gives it the launch's time when it maps it, and the launch's feedback is told
// it ended ("remove"), in the startup-notification messages to the root window.
void X11StartupDone(uint64_t window, const std::string& id) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || !window || id.size() > 1024) return;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_atom_t prop = X11Atom(c, "_NET_STARTUP_ID"), utf8 = X11Atom(c, "UTF8_STRING");
  xcb_atom_t begin = X11Atom(c, "_NET_STARTUP_INFO_BEGIN"), more = X11Atom(c, "_NET_STARTUP_INFO");
  if (!screen || prop == XCB_NONE || utf8 == XCB_NONE || begin == XCB_NONE || more == XCB_NONE) return;
  auto w = static_cast<xcb_window_t>(window);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, utf8, 8, static_cast<uint32_t>(id.size()), id.data());
  std::string msg = "remove: ID=\"";
  for (char ch : id) {
    if (ch == '"' || ch == '\\') msg += '\\';
    msg += ch;
  }
  msg += "\"";
  msg += '\0';
  for (size_t off = 0; off < msg.size(); off += 20) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 8;
    ev.window = w;
    ev.type = off == 0 ? begin : more;
    std::memcpy(ev.data.data8, msg.data() + off, std::min<size_t>(20, msg.size() - off));
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
  }
  xcb_flush(c);
}

}  // namespace

// Follows the portal's changes of the colour scheme.
class SchemeWatch : public QObject {
  Q_OBJECT
 public:
  explicit SchemeWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    QDBusConnection::sessionBus().connect("", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                          "SettingChanged", this, SLOT(onChanged(QString, QString, QDBusVariant)));
  }
 public Q_SLOTS:
  void onChanged(const QString& ns, const QString& key, const QDBusVariant&) {
    if (ns == "org.freedesktop.appearance" && key == "color-scheme" && changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

namespace {

class QtFrontend : public DesktopFrontend {
 public:
  // The desktop's colour scheme is asked for at once, off the GUI thread: its answer is mostly
  // in by the time the window opens, and applied when it comes later.
  QtFrontend(std::string dataDir, bool atLogin) : dataDir_(std::move(dataDir)), atLogin_(atLogin) {
    scheme_->answered = [this] { applyTheme(); };
    scheme_->ask();
  }
  ~QtFrontend() override {
    scheme_->answered = nullptr;
    if (quitter_.joinable()) quitter_.join();
  }
  void setApp(app::App* a) { app_ = a; }

  void post(std::function<void()> fn) override { kit::Post(std::move(fn)); }
  void onLoop(std::function<void()> fn) override {
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
      kit::Post(std::move(fn));
      return;
    }
    fn();
    // Once the loop has ended nothing sends on what fn asked of the window system (a window
    // unmapped, the tray's item gone): one pass of the dispatcher does.
    if (QThread::currentThread()->loopLevel() == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  bool hasUI() const override { return hasUI_.load(); }
  // From the controller's tasks (a line the tailnet node kept, a forgotten node): ui_ is set
  // before hasUI_ turns true and never changes after.
  void settingsRedraw() override {
    if (hasUI_.load() && ui_) ui_->settingsRedraw();
  }
  void setSnapshot(uint64_t seq, const std::shared_ptr<const app::Snapshot>& s) override {
    uint64_t last = seq_.load();
    while (seq > last && !seq_.compare_exchange_weak(last, seq)) {
    }
    if (seq < last || !ui_) return;
    ui_->setSnapshot(s);
    whole_ = !s->Summary;
  }
  void refreshTray(uint64_t seq, const std::shared_ptr<const app::Snapshot>& s) override {
    (void)seq;
    if (tray_) tray_->refresh(s);
  }
  // Called by the controller's start and by the settings-change task, on any thread: source_ is
  // under themeMu_, watch_ is the GUI loop's alone. It never waits for the desktop's portal.
  void setTheme(const std::string& source) override {
    {
      std::lock_guard lock(themeMu_);
      source_ = source;
    }
    kit::Post([this] {
      // A change of the desktop's scheme is read again, off the GUI loop.
      if (!watch_) watch_ = std::make_unique<SchemeWatch>([this] { scheme_->ask(); });
      applyTheme();
    });
    scheme_->ask();
  }
  // The window's dark mode from the theme source (until the controller gives one, the window
  // keeps what it opened with) and the desktop's scheme as last read; the tray's panel follows
  // the desktop alone. GUI loop only.
  void applyTheme() {
    std::string source = themeSource();
    bool desk = scheme_->dark();
    if (ui_ && !source.empty()) ui_->dark.Set(source == "dark" || (source != "light" && desk));
    if (tray_) tray_->setDarkPanel(desk);
  }
  std::string themeSource() {
    std::lock_guard lock(themeMu_);
    return source_;
  }
  bool hasGUI() const override { return hasUI_.load(); }
  Status registerFont(const std::string& family, const std::string& data) override {
    int id = QFontDatabase::addApplicationFontFromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    if (id < 0) return Fail(Error("cannot load a face of " + family));
    return Ok();
  }
  bool windowShown() const override { return shown_.load(); }
  bool sideWindowOpen() const override { return setwin::SideWindowOpen(); }
  bool trimBakes() override {
    if (shown_.load() || !ui_) return false;
    for (QWidget* w : {setwin::SettingsWindow(*ui_), setwin::ChangelogWindow(*ui_)})
      if (w && w->isVisible()) return false;
    skin::TrimBakes();
    return true;
  }

  void openWindow() override {
    auto actions = ActionsOf(
        app_, [this] { bringForward(); }, [this] { quitApp(); });
    // A developer's skin folder is watched (and loaded) in the background.
    skin::StartSkinDev();
    // The skin gallery's store of this data directory: it registers the downloaded packs. What
    // the engine knows now (the built-in skins) and a developer folder's pack, loaded or not
    // yet, count as built in: a download of the same id is then no newer than the developer's
    // folder, and can neither replace it nor be removed from under it.
    std::vector<std::string> known = zorel::skin::BuiltinOrder();
    for (const auto& pack : zorel::skin::All())
      if (std::find(known.begin(), known.end(), pack->ID) == known.end()) known.push_back(pack->ID);
    if (std::string dev = skin::DevSkinID(); !dev.empty() && std::find(known.begin(), known.end(), dev) == known.end())
      known.push_back(dev);
    skingallery::StoreOptions gallery{dataDir_, app::Version(), true, known};
    (void)skingallery::skinStoreFor(&gallery);
    // The store's folder watchers end with the application object, not at the process's end.
    static std::once_flag stopWatchers;
    std::call_once(stopWatchers, [] {
      qAddPostRoutine([] {
        if (auto store = skingallery::skinStoreFor(nullptr)) store->StopWatching();
      });
    });
    actions->pauseHotkey = [this] { pauseHotkey(); };
    actions->resumeHotkey = [this] { resumeHotkey(); };
    actions->openSettings = [this] {
      kit::Post([this] {
        if (ui_) setwin::OpenSettings(*ui_);
      });
    };
    SetNotesOpener([](UI& ui, const std::string& from, bool next) { setwin::ShowChangelog(ui, from, next); });
    actions_ = actions;
    ui_ = UI::newUI(actions);
    app_->setAskHook(setwin::ApprovalHook(ui_));
    app_->setAgentNoted(setwin::OutsideBump(ui_));
    app::Snapshot s = app_->snapshot();
    ui_->setSnapshot(s);
    whole_ = true;
    ui_->setup.on.Set(s.Providers.empty());
    settings::Settings set = app_->settings().Get();
    ui_->dark.Set(set.Appearance == "dark" || (set.Appearance != "light" && scheme_->dark()));
    win_ = new MainWindow(ui_);
    BuildRoot(*ui_, win_);
    win_->onShown = [this](bool on) {
      shown_ = on;
      if (!on) savePlace();
      app_->windowShownChanged(on);
    };
    win_->onDrop = [this](const QStringList& paths) {
      std::vector<std::string> list;
      for (const QString& p : paths) list.push_back(p.toStdString());
      Logf("window: %d file(s) dropped", static_cast<int>(list.size()));
      dropFiles(*ui_, list);
    };
    ui_->setWindow(win_);
    restorePlace();
    // The global shortcut's registrar is made here, on the GUI loop, before anything may ask
    // for a shortcut (hasGUI turns true below). It waits for no desktop portal.
    HotkeyRegistrar reg = SystemHotkeys();
    hk_ = std::make_unique<Hotkeys>(reg.reg, reg.unreg, [this] { kit::Post([this] { toggleWindow(); }); }, reg.holds);
    hasUI_ = true;
    // Started by the desktop session with "start hidden" on: the window waits in the tray.
    if (set.StartHidden && atLogin_) {
      Logf("window: started at login, hidden");
      app_->windowShownChanged(false);  // the tray trim follows, as after a hide
      return;
    }
    app_->wantWhole();
    win_->show();
  }
  void showWindow() override {
    // Shown and focused at once. A window started hidden in the tray was handed only the
    // tray's list: it asks for every node, which its pages take when the next snapshot comes.
    if (!whole_.load() && app_) app_->wantWhole();
    showNow();
  }
  void showNow() {
    kit::Post([this] {
      if (!win_) return;
      useActivation();
      win_->showNormal();
      win_->raise();
      win_->activateWindow();
    });
  }
  // A second start's activation from the desktop, used once by the next show: without it a
  // desktop that prevents focus stealing leaves the shown window behind the one in front.
  // Wayland: Qt's activation takes the token from XDG_ACTIVATION_TOKEN (and clears it), so it
  // is put there, on the GUI thread, just before the window is activated. X11: the launch's
  // id goes on the window before it is mapped again (the window manager reads the launch's
  // time from it) and the launch is told it ended. GUI loop only.
  void useActivation() {
    std::string token = std::exchange(activationToken_, {}), id = std::exchange(startupID_, {});
    QString platform = QGuiApplication::platformName();
    if (!token.empty() && platform.startsWith("wayland")) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    if (!id.empty() && platform == "xcb") X11StartupDone(static_cast<uint64_t>(win_->winId()), id);
  }
  void debugUI(const std::string& cmd, const std::string& arg) override {
    if (!ui_) return;
    if (cmd == "page") {
      ui_->page.Set(arg);
    } else if (cmd == "x") {
      ui_->home.x.Set(arg);
    } else if (cmd == "sub") {
      ui_->home.sub.Set(arg);
      ui_->home.x.Set("routes");
    } else if (cmd == "tools") {
      ui_->setupLeave();
      ui_->page.Set("home");
      ui_->home.x.Set("mode");
      ui_->home.tools.Set(true);
    }
  }
  Result<std::string> captureWindow() override {
    auto done = std::make_shared<std::promise<Result<std::string>>>();
    auto got = done->get_future();
    kit::Post([this, done] {
      if (!win_) {
        done->set_value(Fail("no window"));
        return;
      }
      QByteArray bytes;
      QBuffer buf(&bytes);
      buf.open(QIODevice::WriteOnly);
      if (!win_->grab().save(&buf, "PNG")) {
        done->set_value(Fail("the page could not be saved as PNG"));
        return;
      }
      done->set_value(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    });
    if (got.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return Fail("the window did not answer");
    return got.get();
  }
  void setupTray() override {
    tray_ = std::make_unique<tray::Tray>(actions_, [this] { bringForward(); });
    tray_->snapshot = [this] { return app_->snapshot(); };
    // Menu actions share the window's pool, so none outlives the controller at quit.
    tray_->background = [this](std::function<void()> fn) {
      return ui_ && ui_->background([fn = std::move(fn)](const Context&) { fn(); });
    };
    tray_->selectMember = [this](const std::string& group, const std::string& member) {
      return app::selectMember(*app_, group, member);
    };
    tray_->setDarkPanel(scheme_->dark());
    tray_->refresh(app_->snapshot());
  }
  void startHotkey() override {
    if (!hasGUI() || !app_) return;
    if (auto st = hotkeys().set(app_->settings().Get().ToggleShortcut); !st) Logf("hotkey: %s", st.error().message());
  }
  Status setHotkey(const std::string& accel) override { return hotkeys().set(accel); }
  bool openAtLogin() const override { return platform::OpenAtLogin(); }
  Status setOpenAtLogin(bool on) override {
    return platform::SetOpenAtLogin(on, platform::DataDirGiven() ? dataDir_ : std::string());
  }
  // The shortcut editor records a new shortcut: the registered one is lifted until it stops.
  void pauseHotkey() { hotkeys().pause(); }
  void resumeHotkey() {
    if (hotkeys().resume()) startHotkey();
  }
  // Each monitor tick: the window's tick store and its history (identical runs are cut by
  // UI::setTick), and the last one kept for the tray.
  void setTick(const app::Tick& t) override {
    {
      std::lock_guard lock(tickMu_);
      lastTick_ = t;
    }
    if (ui_) ui_->setTick(t);
  }
  // After every tick and when the rate display's settings change: the tray's title follows
  // the last tick.
  void trayTick() override {
    if (!tray_ || !app_) return;
    Tick t;
    {
      std::lock_guard lock(tickMu_);
      t = lastTick_;
    }
    tray_->tick(t, app_->settings().Get());
  }
  void quitApp() override {
    kit::Post([this] {
      if (quitting_) return;
      quitting_ = true;
      if (win_) win_->setQuitting(true);
      // The windows go at once; what follows may take seconds.
      hideWindows();
      app::App* a = app_;
      std::shared_ptr<UI> ui = ui_;
      // Off the GUI loop, which keeps running meanwhile (a task of the window's may be
      // waiting on a dialog). The window's settings changes are saved first, so none lands
      // after the controller stopped the core; the thread is joined by finish().
      quitter_ = std::thread([a, ui] {
        if (ui) ui->closeWork(kWorkBound);
        a->beforeQuit(false);
        kit::Post([] { QApplication::exit(0); });
      });
    });
  }
  // After the GUI loop returned, before the controller goes: the quitting thread is joined
  // and the window's background work ends, each within its bound. True when no thread of the
  // window is left; false when a call that ignores its cancellation still runs and may use
  // the controller, which must then not be destroyed under it.
  bool finish() {
    if (quitter_.joinable()) quitter_.join();
    if (!ui_) return true;
    ui_->closeWork(kWorkBound);
    return ui_->joinWork(kWorkBound);
  }
  // Every window of the application goes: the main one (saving its place on the way) and the
  // ones of their own (settings, what's new, dialogs), which would stay on screen through the
  // shutdown with nothing behind them.
  void hideWindows() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != win_ && w->isWindow() && w->isVisible()) w->hide();
    if (!win_) return;
    if (win_->isVisible()) win_->hide();
    else savePlace();
  }
  // The debug driver's hide: the main window alone (posted here by the driver).
  void hideWindow() override {
    if (win_ && win_->isVisible()) win_->hide();
  }
  void removeTray() override {
    if (tray_) tray_->remove();
  }

  // A press of the global shortcut: hides the window in front, shows it otherwise.
  void toggleWindow() {
    if (!win_ || quitting_ || (app_ && app_->isQuitting())) return;
    if (win_->isVisible() && !win_->isMinimized() &&
        (win_->isActiveWindow() || X11FocusWithin(static_cast<uint64_t>(win_->winId())))) {
      win_->hide();
      return;
    }
    bringForward();
  }

  // A second start: the controller shows the window unless it is leaving.
  void secondInstance() {
    if (quitting_ || !app_) return;
    app_->onSecondInstance();
  }
  // Every bringing forward of the window goes through the controller, which counts it.
  void bringForward() {
    if (app_) app_->showWindow();
    else showWindow();
  }
  // Links and nearby devices: each goes to its dialog in the main window.
  void askLink(const std::string& url, const std::string& host, const std::string& err) override {
    if (ui_) ui_->askLink(url, host, err);
  }
  void openSkinLink(const std::string& id) override {
    kit::Post([this, id] {
      if (ui_) setwin::OpenSkinLink(*ui_, id);
    });
  }
  void openNearbyLink(const std::string& addr, const std::string& key) override {
    if (ui_) ui_->openNearbyLink(addr, key);
  }
  void toast(const std::string& text) override {
    if (ui_) ui_->toast(text);
  }
  bool nearbyAsk(std::shared_ptr<app::NearbyAsk> ask) override {
    if (!ui_ || !hasUI_.load() || quitting_) return false;
    ui_->nearbyOffer(std::move(ask));
    return true;
  }
  void nearbyGone(std::shared_ptr<app::NearbyAsk> ask) override {
    if (ui_) ui_->nearbyGone(std::move(ask));
  }

  // The arguments of a start (ours or a second one, NUL-separated): a second start shows the
  // window, with the desktop's activation token it passed on, and every link among them goes
  // to the controller's link handler. GUI loop only.
  void openLinks(const std::string& args, bool second) {
    std::vector<std::string> links;
    size_t i = 0;
    while (i < args.size()) {
      size_t j = args.find('\0', i);
      if (j == std::string::npos) j = args.size();
      std::string a = args.substr(i, j - i);
      while (!a.empty() && (a.back() == '\n' || a.back() == '\r')) a.pop_back();
      if (second && a.starts_with(kHandOverVar)) {
        std::string_view var = std::string_view(a).substr(1);
        for (auto [name, into] : {std::pair{std::string_view("XDG_ACTIVATION_TOKEN="), &activationToken_},
                                  std::pair{std::string_view("DESKTOP_STARTUP_ID="), &startupID_}})
          if (var.starts_with(name)) *into = std::string(var.substr(name.size()));
      } else if (IsOpenableLink(a)) {
        links.push_back(a);
      }
      i = j + 1;
    }
    if (second) secondInstance();
    if (app_)
      for (const auto& l : links) app_->onOpenURL(l);
  }

 protected:
  QWidget* dialogParent() const override { return win_; }

 private:
  std::string placePath() const { return JoinPath(dataDir_, "window.json"); }
  void restorePlace() {
    std::vector<QRect> screens;
    for (QScreen* sc : QGuiApplication::screens()) screens.push_back(sc->availableGeometry());
    std::optional<QRect> r;
    std::optional<WinPlace> saved = ReadPlace(placePath());
    if (saved) r = PlaceOn(*saved, screens, win_->minimumSize());
    if (r) {
      win_->setGeometry(*r);
      if (saved->maximized) win_->setWindowState(win_->windowState() | Qt::WindowMaximized);
      return;
    }
    // Centred on the screen the first time.
    if (QScreen* sc = QGuiApplication::primaryScreen()) win_->move(sc->availableGeometry().center() - win_->rect().center());
  }
  void savePlace() {
    if (!win_) return;
    QRect g = win_->isMaximized() ? win_->normalGeometry() : win_->geometry();
    if (g.width() <= 0 || g.height() <= 0) return;
    WinPlace p{g.x(), g.y(), g.width(), g.height(), win_->isMaximized()};
    if (p == lastPlace_) return;
    lastPlace_ = p;
    if (auto st = WritePlace(placePath(), p); !st) Logf("window: %s", st.error().message());
  }
  Hotkeys& hotkeys() { return *hk_; }

  std::string dataDir_;
  bool atLogin_ = false;
  WinPlace lastPlace_;
  std::unique_ptr<Hotkeys> hk_;
  app::App* app_ = nullptr;
  std::shared_ptr<Actions> actions_;
  std::shared_ptr<UI> ui_;
  MainWindow* win_ = nullptr;
  std::unique_ptr<tray::Tray> tray_;
  std::atomic<bool> hasUI_{false}, shown_{false};
  std::atomic<bool> whole_{false};      // the pages were last handed every node, not a summary
  std::atomic<uint64_t> seq_{0};
  bool quitting_ = false;
  std::string activationToken_, startupID_;  // of the last second start, until a show uses them
  std::thread quitter_;
  std::mutex themeMu_;
  std::string source_;                  // under themeMu_
  std::unique_ptr<SchemeWatch> watch_;  // the GUI loop's
  std::shared_ptr<DeskScheme> scheme_ = std::make_shared<DeskScheme>([] { return QDBusConnection::sessionBus(); });
  std::mutex tickMu_;
  Tick lastTick_;
};

// Listens on the data folder's window socket; each connection's line of arguments is a second
// start.
class HandOverServer {
 public:
  HandOverServer(const std::string& path, std::function<void(std::string)> onArgs) : path_(path) {
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    mode_t old = ::umask(0177);
    bool ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0;
    ::umask(old);
    if (!ok) {
      Logf("window: hand-over socket: %s", std::strerror(errno));
      return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this, onArgs] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      // The peer must be this user.
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(c);
        return;
      }
      timeval tv{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string line;
      char buf[512];
      while (line.size() < 64 * 1024) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
        if (line.find('\n') != std::string::npos) break;
      }
      (void)!::write(c, "ok\n", 3);
      ::close(c);
      onArgs(line);
    });
  }
  ~HandOverServer() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace

bool handOver(const std::string& dataDir, const std::vector<std::string>& args) {
  std::string path = HandOverSocket(dataDir);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string line;
  auto field = [&line](std::string_view text) {
    for (char c : text) line += (c == '\n' || c == '\0' || c == kHandOverVar[0]) ? ' ' : c;
    line += '\0';
  };
  for (const auto& a : args) field(a);
  // The desktop's activation of this start, for the window that is shown in its place.
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
    if (const char* v = std::getenv(name); v && *v) {
      line += kHandOverVar;
      field(std::string(name) + "=" + v);
    }
  line += '\n';
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  char buf[8];
  ok = ok && ::read(fd, buf, sizeof buf) > 0;
  ::close(fd);
  return ok;
}

WindowFrontend NewWindowFrontend(const std::string& dataDir, bool atLogin) {
  auto fe = std::make_shared<QtFrontend>(dataDir, atLogin);
  return {fe, [fe](app::App* a) { fe->setApp(a); }, [fe] { return fe->finish(); }};
}

int runWindow(int argc, char** argv, const std::string& dataDir) {
  // Read (and taken out of the environment) before any thread starts.
  bool atLogin = platform::StartedAtLogin();
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("Zorel");
  QApplication::setDesktopFileName("zorel");
  QApplication::setQuitOnLastWindowClosed(false);
  // Before any widget exists: an interface made for one is kept, so ours must be asked first.
  controls::InstallAccessibility();
  kit::InstallFlush();
  skin::LoadSkins();
  auto fe = std::make_shared<QtFrontend>(dataDir, atLogin);
  auto built = app::App::newApp(app::AppDeps{.dataDir = dataDir, .frontend = fe});
  if (!built) {
    Logf("zorel: %s", built.error().message());
    return 1;
  }
  std::unique_ptr<app::App> a = std::move(*built);
  if (app::devBuild()) a->separateFromRelease();
  fe->setApp(a.get());
  HandOverServer server(HandOverSocket(dataDir), [fe](const std::string& args) { fe->openLinks(args, true); });
  // SIGINT and SIGTERM quit through the controller, so the core and the system settings are
  // put back; a second one while quitting ends the process at once.
  static int sigPipe[2] = {-1, -1};
  if (::pipe2(sigPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {
      static std::atomic<int> count{0};
      if (count.fetch_add(1) > 0) ::_exit(1);
      char c = 1;
      (void)!::write(sigPipe[1], &c, 1);
    };
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    auto* sn = new QSocketNotifier(sigPipe[0], QSocketNotifier::Read, &qapp);
    QObject::connect(sn, &QSocketNotifier::activated, sn, [fe] {
      char buf[16];
      while (::read(sigPipe[0], buf, sizeof buf) > 0) {
      }
      Logf("zorel: signal received, quitting");
      fe->quitApp();
    });
  }
  std::string links;
  for (int i = 1; i < argc; i++) links += std::string(argv[i]) + '\0';
  QTimer::singleShot(0, [&, links] {
    a->start();
    fe->openLinks(links, false);
  });
  int rc = qapp.exec();
  bool windowDone = fe->finish();
  // A quit that did not come through the controller (a session ending, a signal).
  if (!a->isQuitting()) a->beforeQuit(true);
  // A window call that ignored its cancellation, a shutdown that ran past its bound or a quit
  // step given up on still runs on its own thread and uses the controller: the process ends
  // here instead of destroying it under them.
  if (!windowDone) Logf("window: a background task ignored its cancellation; ending without waiting for it");
  if (!windowDone || !app::releaseApp(a, "window")) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}

}  // namespace zorel::ui

#include "frontend.moc"
