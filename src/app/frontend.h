// The controller's one way to the window: the window application implements it with its GUI
// toolkit; daemon mode and tests use the headless base class, which shows nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "app/tick.h"
#include "base/error.h"
#include "platform/reveal.h"

namespace zorel::app {

struct NearbyAsk;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Runs fn on the window's loop (at once when there is none).
  virtual void post(std::function<void()> fn) { fn(); }
  // The same, but at once when the caller already runs on the loop's thread: also after the
  // loop has ended, when a posted step would never run.
  virtual void onLoop(std::function<void()> fn) { post(std::move(fn)); }
  // Whether a window exists (the UI root was made).
  virtual bool hasUI() const { return false; }
  // Rebuilds the settings window's views that show state from outside the settings (posted
  // to the window's loop; dropped when no window exists).
  virtual void settingsRedraw() {}
  // A changed snapshot for the window; seq grows with every build, so an older one never
  // replaces a newer one.
  // The snapshot is shared and never changed after it is handed out.
  virtual void setSnapshot(uint64_t seq, const std::shared_ptr<const Snapshot>& s) {
    (void)seq;
    (void)s;
  }
  // A changed snapshot for the tray (told even when no window exists).
  virtual void refreshTray(uint64_t seq, const std::shared_ptr<const Snapshot>& s) {
    (void)seq;
    (void)s;
  }
  // The theme source ("light", "dark" or the appearance setting).
  virtual void setTheme(const std::string& source) { (void)source; }
  // A window application runs (global shortcuts can be registered).
  virtual bool hasGUI() const { return false; }
  virtual Status setHotkey(const std::string& accel) {
    (void)accel;
    return Ok();
  }
  // The tick of the monitor's last poll for the window (only when a window exists).
  virtual void setTick(const Tick& t) { (void)t; }
  // The tray's rate display follows the settings.
  virtual void trayTick() {}
  // The main window is shown, or its panel window is open.
  virtual bool windowShown() const { return false; }
  // Whether the settings window or the changelog window is open; callable on any thread (the
  // tray trim asks before it posts its step).
  virtual bool sideWindowOpen() const { return false; }
  // The tray trim's step on the GUI loop, called through post: empties the cache of baked skin
  // layers and answers true when the main window is still hidden and neither the settings nor
  // the changelog window is open; answers false (nothing trimmed) otherwise.
  virtual bool trimBakes() { return true; }
  virtual bool panelOpen() const { return false; }

  // The window start: fonts, the main window, the tray and the global shortcut.
  virtual Status registerFont(const std::string& family, const std::string& data) {
    (void)family;
    (void)data;
    return Ok();
  }
  virtual void openWindow() {}
  // Shows and focuses the main window and brings the application forward.
  virtual void showWindow() {}
  // Hides the main window alone; the window's loop only (through post).
  virtual void hideWindow() {}
  // Shows a file in the file manager.
  virtual Status revealFile(const std::string& path) { return platform::revealFile(path); }
  virtual void setupTray() {}
  virtual void startHotkey() {}
  // Whether the framework starts the application at login, and changing it.
  virtual bool openAtLogin() const { return false; }
  virtual Status setOpenAtLogin(bool on) {
    (void)on;
    return Ok();
  }
  // Asks the window's framework to quit (which ends in App::beforeQuit).
  virtual void quitApp() {}
  // A quit the person asked for while these developer tools point at the proxy: the window
  // shows its quit warning (which quits, undoes and quits, or stays); without one, quits.
  virtual void confirmQuit(const std::vector<devtools::Tool>& atRisk) {
    (void)atRisk;
    quitApp();
  }
  // Quitting: every window hidden and the tray removed, each on the window's loop (onLoop).
  virtual void hideWindows() {}
  virtual void removeTray() {}

  // Links of the program's scheme, each for its dialog: an add-provider link (with the reason
  // it can't be used, empty when it can), a skin link, a send link (address and one-time key).
  virtual void askLink(const std::string& url, const std::string& host, const std::string& err) {
    (void)url;
    (void)host;
    (void)err;
  }
  virtual void openSkinLink(const std::string& id) { (void)id; }
  virtual void openNearbyLink(const std::string& addr, const std::string& key) {
    (void)addr;
    (void)key;
  }
  // A message for the main window's toasts.
  virtual void toast(const std::string& text) { (void)text; }
  // An incoming nearby offer put to the user (the nearby screen answers through the ask);
  // false when there is no screen to ask on, and the offer is declined.
  virtual bool nearbyAsk(std::shared_ptr<NearbyAsk> ask) {
    (void)ask;
    return false;
  }
  // The offer went away unanswered (its sender gave up, or the time ran out).
  virtual void nearbyGone(std::shared_ptr<NearbyAsk> ask) { (void)ask; }

  // ---- QR import: displays, file dialogs and the clipboard's picture ----
  struct Display {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Display&) const = default;
  };
  // The displays with their bounds, in the framework's order.
  virtual std::vector<Display> displays() const { return {}; }
  // A file-open dialog for one picture; an empty path when cancelled.
  virtual Result<std::string> openPicture(const std::string& title, const std::string& filterName,
                                          const std::vector<std::string>& extensions) {
    (void)title, (void)filterName, (void)extensions;
    return std::string();
  }
  // A file-open dialog on the main window with one named filter of extensions (without the
  // dot); an empty path when cancelled.
  virtual Result<std::string> openFile(const std::string& title, const std::string& filterName,
                                       const std::vector<std::string>& extensions) {
    (void)title, (void)filterName, (void)extensions;
    return std::string();
  }
  // A folder chooser on the main window; an empty path when cancelled.
  virtual Result<std::string> openFolder(const std::string& title) {
    (void)title;
    return std::string();
  }
  // A save dialog; an empty path when cancelled.
  virtual Result<std::string> saveFileAs(const std::string& title, const std::string& defaultName) {
    (void)title, (void)defaultName;
    return std::string();
  }
  // The clipboard's picture as PNG bytes; empty when it holds none.
  virtual std::string clipboardPNG() { return {}; }

  // ---- the debug driver of development builds ----
  // A change of the window by name, run on the window's loop: "page" (the current page),
  // "x" (the home board's open panel), "sub" (the routes panel on a sub-item), "tools" (leave
  // first-run setup, the home board's mode panel with the developer tools).
  virtual void debugUI(const std::string& cmd, const std::string& arg) { (void)cmd, (void)arg; }
  // The main window's page as PNG bytes.
  virtual Result<std::string> captureWindow() { return Fail("no window"); }
};

}  // namespace zorel::app
