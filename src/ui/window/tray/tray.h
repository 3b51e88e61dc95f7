// The tray item: the logo (solid while traffic is taken over, faded while not), the rates in
// its title when asked for, and a menu that shows the state and switches takeover, the ways,
// providers, the default route's node and the mode.
//
// The item is a StatusNotifierItem of our own with its menu exported over D-Bus (sni.h,
// dbusmenu.h) where a StatusNotifierWatcher runs on the session bus. Where none does (a plain
// X11 panel with an XEmbed tray, or no tray at all) it is Qt's QSystemTrayIcon, which has no
// title: there the rates can only go into its tooltip. A watcher that appears later moves the
// tray to the item.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/window/ui.h"

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace zorel::ui::tray {

class StatusItem;

struct MenuItem {
  std::string label;
  std::string type;  // "", "separator", "checkbox", "radio", "submenu"
  bool checked = false, disabled = false;
  std::string accel, role;
  std::vector<MenuItem> sub;
  std::function<void(bool)> click;  // given the item's new checked flag
};

struct MenuDeps {
  std::shared_ptr<Actions> actions;
  // Chooses a member of an imported configuration's group (group name, member's full name).
  std::function<Status(const std::string& group, const std::string& member)> selectMember;
  // Called when a menu action fails: log it and refresh from a fresh snapshot.
  std::function<void(const Status&)> failed;
  // Runs a menu action off the GUI loop (false when it can't any more: quitting). Unset, an
  // action runs on a thread of its own.
  std::function<bool(std::function<void()>)> background;
  bool live = false;
};

// One of a route's best nodes as its menu lists it.
struct NodeRow {
  std::string name;   // the node's full name
  std::string label;  // "🇯🇵 Tokyo 07\t120 ms"
  bool operator==(const NodeRow&) const = default;
};

// Everything of a snapshot the menu reads, in the words it shows them: two snapshots with
// equal facts give the same menu, so an unchanged one costs one walk over the nodes and no
// menu. Made off the GUI loop.
struct TrayFacts {
  std::string lang;  // the words depend on the interface language
  bool live = false;
  std::string state;  // the state line
  std::optional<std::string> issue;
  std::string mode;
  bool takeover = false, systemProxy = false, tun = false;
  struct Provider {
    std::string id, name;
    bool enabled = false;
    bool operator==(const Provider&) const = default;
  };
  std::vector<Provider> providers;
  bool hasDefault = false, defaultDirect = false, defaultAuto = false;
  std::string defaultNode, defaultShown;  // its node, and that node's flag and name when listed
  bool noNodes = true;
  // A default route on an imported configuration's group: the group's name and record.
  std::string group;
  Json groupRecord;
  // Otherwise its fifteen best nodes, and how many nodes there are.
  std::vector<NodeRow> best;
  size_t nodeCount = 0;
  bool operator==(const TrayFacts&) const = default;
};
TrayFacts trayFacts(const app::Snapshot& s, bool live);

// The menu of a snapshot (pure: no Qt).
std::vector<MenuItem> trayMenu(const app::Snapshot& s, const MenuDeps& d);
std::vector<MenuItem> trayMenu(const TrayFacts& f, const MenuDeps& d);
std::vector<MenuItem> routeMenu(const app::Snapshot& s, const app::RouteView& r, const MenuDeps& d);
// The members of the imported configuration's group behind route r (empty without one).
std::vector<MenuItem> groupMenu(const app::Snapshot& s, const app::RouteView& r, const MenuDeps& d);
// The word of an imported group's kind ("Manual", "Fastest", …; other kinds unchanged).
std::string groupKindWord(const std::string& kind);
// "↓ 20K ↑ 12B" when rates are shown, else empty.
std::string padRate(int64_t bps);
std::string trayTitle(bool showRates, int64_t down, int64_t up);
// The logo stroked into a 36 × 36 image: white, solid when active, at 40 % when not (a
// template image); dark for light panels.
std::vector<uint8_t> trayIconRGBA(bool active, bool darkInk);

class Tray {
 public:
  // On the session bus.
  Tray(std::shared_ptr<Actions> actions, std::function<void()> showWindow);
  // On the bus given (tests give a private one; a connection that isn't connected gives the
  // QSystemTrayIcon).
  Tray(std::shared_ptr<Actions> actions, std::function<void()> showWindow, QDBusConnection bus);
  ~Tray();
  bool created() const { return icon_ != nullptr || item_ != nullptr; }
  // The StatusNotifierItem's bus name while the tray is one, else empty (GUI thread).
  QString itemService() const;
  // The icon, the menu and the title of a snapshot (the title from its settings and the last
  // tick). From any thread: the GUI thread takes it from there.
  void refresh(const app::Snapshot& s);
  // The same without a copy: the controller's shared snapshot.
  void refresh(std::shared_ptr<const app::Snapshot> s);
  void tick(const Tick& t, const settings::Settings& s);
  void remove();
  // Where a failed menu action gets the fresh snapshot that puts the menu's marks back, and
  // how a group member is chosen. Set once, before the first refresh.
  std::function<app::Snapshot()> snapshot;
  std::function<Status(const std::string& group, const std::string& member)> selectMember;
  // Where menu actions run (see MenuDeps::background).
  std::function<bool(std::function<void()>)> background;
  // Dark panels get the white icon.
  void setDarkPanel(bool dark);
  // The menu as last built (for tests).
  std::vector<MenuItem> lastMenu() const;
  QMenu* menu() const { return menu_; }
  // How many times the menu's model was made (for tests).
  size_t builds() const;
  // Runs after a refresh made its model and before it posts it (for tests: holds one refresh
  // there while another runs).
  std::function<void()> modelMade;

 private:
  void draw(bool active);
  // The title for these settings and the last tick, posted when it changed (any thread).
  void rates(const settings::Settings& s);
  // Moves the tray to a StatusNotifierItem of our own and lists it with the watcher (GUI
  // thread); false when the bus refuses the item, which leaves the tray as it was.
  bool useItem();
  // The QSystemTrayIcon where no watcher runs.
  void useIcon();
  // Shows the title: the item's, or the icon's tooltip (GUI thread).
  void showTitle();
  // The menu's entries for a snapshot (any thread).
  std::vector<MenuItem> model(const TrayFacts& f);
  // Applies them (GUI thread).
  void setMenu(std::vector<MenuItem> items);

  std::shared_ptr<Actions> actions_;
  std::function<void()> show_;
  QDBusConnection bus_;
  QDBusServiceWatcher* watch_ = nullptr;
  StatusItem* item_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
  mutable std::mutex mu_;
  bool drawn_ = false, active_ = false, darkPanel_ = true;
  // The live flag the current model was made for, and whether the last tick carried traffic
  // (which makes the menu live with takeover off: programs set to the port, LAN devices).
  bool live_ = false, traffic_ = false;
  int64_t down_ = 0, up_ = 0;  // the last tick's rates
  // The last snapshot handed to refresh: a tick that flips the live flag rebuilds from it.
  std::shared_ptr<const app::Snapshot> shown_;
  std::string title_, tip_ = "Zorel";
  std::string postedTitle_;  // the newest title posted to the GUI loop (any thread)
  std::vector<MenuItem> last_;
  bool built_ = false;
  // The facts of the last model made; unset when the menu's marks may differ from them (a
  // click flips its own mark before its action has run).
  std::optional<TrayFacts> facts_;
  size_t builds_ = 0;
  // Advanced with every new facts_: a posted model is applied only while its number is current.
  uint64_t seq_ = 0;
  // The handlers of the built menu's actions, in menu order (GUI thread only).
  std::vector<std::function<void(bool)>> clicks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zorel::ui::tray
