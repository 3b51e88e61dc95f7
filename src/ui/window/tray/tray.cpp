#include "ui/window/tray/tray.h"

#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/operations.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "skin/logo.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/tray/sni.h"
#include "ui/window/view.h"

namespace zorel::ui::tray {

namespace {


// Runs a controller operation in the background; a failure is logged and the menu refreshed.
std::function<void(bool)> Bg(const MenuDeps& d, std::function<Status(bool)> op) {
  auto failed = d.failed;
  auto background = d.background;
  return [op = std::move(op), failed, background](bool on) {
    auto run = [op, failed, on] {
      Status st = op(on);
      if (!st && failed) failed(st);
    };
    if (background) {
      background(std::move(run));
      return;
    }
    std::thread(std::move(run)).detach();
  };
}

}  // namespace

std::string padRate(int64_t bps) {
  std::string s = controls::fmtRateShort(bps);
  // Count characters, not bytes: figure spaces keep the width as digits change.
  size_t chars = s.size();
  std::string out;
  while (chars < 4) {
    out += "\u2007";
    ++chars;
  }
  return out + s;
}

std::string trayTitle(bool showRates, int64_t down, int64_t up) {
  if (!showRates) return {};
  return "↓" + padRate(down) + " ↑" + padRate(up);
}

namespace {

// "🇯🇵 " for a node whose place has a flag, else nothing.
std::string FlagSpace(const app::NodeView& n) {
  std::string f = controls::NodeFlag(n);
  return f.empty() ? f : f + " ";
}

std::string Str(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Flag(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::string groupKindWord(const std::string& kind) {
  if (kind == "select") return std::string(i18n::T("手动选择", "Manual"));
  if (kind == "url-test") return std::string(i18n::T("自动最快", "Fastest"));
  if (kind == "fallback") return std::string(i18n::T("顺序备用", "Fallback"));
  if (kind == "load-balance") return std::string(i18n::T("负载均衡", "Load balance"));
  return kind;
}

namespace {

// The fifteen best nodes of a route with their result for it where they have one of their
// own. The list may hold tens of thousands of nodes and a snapshot comes every two seconds:
// only the fifteen shown are kept, never a sorted copy. A snapshot of the window hidden in the
// tray lists these fifteen first, in this order.
std::vector<NodeRow> BestNodes(const app::Snapshot& s, const std::string& id) {
  app::Fastest<std::pair<const app::NodeView*, app::Standing>> best(app::kTrayFastest);
  for (const auto& n : s.Nodes) {
    app::Standing st = app::standingOn(n, id);
    if (best.wants(st.key)) best.offer(st.key, {&n, st});
  }
  std::vector<NodeRow> out;
  out.reserve(best.rows().size());
  for (const auto& [key, row] : best.rows()) {
    const auto& [n, st] = row;
    std::string result = !st.tested ? "—" : st.delay > 0 ? std::to_string(st.delay) + " ms" : controls::failWord(st.refused);
    out.push_back({n->Name, FlagSpace(*n) + n->Display + "\t" + result});
  }
  return out;
}

// All the nodes: a summary lists only some of them.
size_t NodeCount(const app::Snapshot& s) {
  return std::max(static_cast<size_t>(std::max<int64_t>(s.NodeCount, 0)), s.Nodes.size());
}

std::vector<MenuItem> RouteItems(const std::string& id, bool autoOn, const std::string& node,
                                 const std::vector<NodeRow>& best, size_t count, const MenuDeps& d) {
  std::vector<MenuItem> out;
  auto actions = d.actions;
  MenuItem autoItem{std::string(i18n::T("自动（最快 + 故障转移）", "Auto (fastest + failover)")), "radio", autoOn};
  autoItem.click = Bg(d, [actions, id](bool) { return actions && actions->selectNode ? actions->selectNode(id, "") : Ok(); });
  out.push_back(autoItem);
  out.push_back({"", "separator"});
  for (const auto& row : best) {
    MenuItem it{row.label, "radio", !autoOn && node == row.name};
    std::string name = row.name;
    it.click = Bg(d, [actions, id, name](bool) { return actions && actions->selectNode ? actions->selectNode(id, name) : Ok(); });
    out.push_back(it);
  }
  if (count > best.size()) {
    out.push_back({"", "separator"});
    char buf[128];
    std::snprintf(buf, sizeof buf, std::string(i18n::T("全部 %d 个节点…", "All %d nodes…")).c_str(), static_cast<int>(count));
    MenuItem all{buf};
    all.click = [actions](bool) {
      if (actions && actions->showWindow) actions->showWindow();
    };
    out.push_back(all);
  }
  return out;
}

// The imported configuration's group of that name, or null.
const Json* ImportedGroup(const app::Snapshot& s, const std::string& name) {
  if (!s.Imported || !s.Imported->is_object()) return nullptr;
  auto groups = s.Imported->find("groups");
  if (groups == s.Imported->end() || !groups->is_array()) return nullptr;
  for (const auto& x : *groups)
    if (x.is_object() && Str(x, "name") == name) return &x;
  return nullptr;
}

// What GroupItems reads of an imported group. Its members' delays and tests change with every
// test round and show nowhere in the menu, so they are left out of what the menu is compared by.
Json MenuGroupRecord(const Json& g) {
  if (!g.is_object()) return g;
  Json out = Json::object();
  for (const char* k : {"kind", "selectable", "now"})
    if (auto it = g.find(k); it != g.end()) out[k] = *it;
  if (auto m = g.find("members"); m != g.end() && m->is_array()) {
    Json names = Json::array();
    for (const auto& e : *m) {
      if (!e.is_object()) {
        names.push_back(nullptr);
        continue;
      }
      Json one = Json::object();
      if (auto n = e.find("name"); n != e.end()) one["name"] = *n;
      names.push_back(std::move(one));
    }
    out["members"] = std::move(names);
  }
  return out;
}

std::vector<MenuItem> GroupItems(const Json& g, const std::string& group, const MenuDeps& d) {
  std::vector<MenuItem> out;
  if (!g.is_object()) return out;
  bool selectable = Flag(g, "selectable");
  std::string now = Str(g, "now");
  if (!selectable)
    out.push_back({groupKindWord(Str(g, "kind")) + std::string(i18n::T(" · 由内核自己选择", " · the core chooses by itself")), "", false, true});
  auto members = g.find("members");
  if (members == g.end() || !members->is_array()) return out;
  auto pick = d.selectMember;
  for (const auto& m : *members) {
    if (!m.is_object()) continue;
    std::string name = Str(m, "name");
    // Shown up to the provider marker (a zero-width space and "‹").
    std::string label = name.substr(0, name.find("\u200b\u2039"));
    MenuItem it{label, "radio", name == now, !selectable};
    it.click = Bg(d, [pick, group, name](bool) { return pick ? pick(group, name) : Ok(); });
    out.push_back(it);
  }
  return out;
}

}  // namespace

std::vector<MenuItem> routeMenu(const app::Snapshot& s, const app::RouteView& r, const MenuDeps& d) {
  return RouteItems(r.ID, r.Auto, r.Node, BestNodes(s, r.ID), NodeCount(s), d);
}

std::vector<MenuItem> groupMenu(const app::Snapshot& s, const app::RouteView& r, const MenuDeps& d) {
  const Json* g = ImportedGroup(s, r.Group);
  return g ? GroupItems(*g, r.Group, d) : std::vector<MenuItem>{};
}

TrayFacts trayFacts(const app::Snapshot& s, bool live) {
  TrayFacts f;
  f.lang = std::string(i18n::Lang());
  f.live = live;
  f.mode = s.Mode;
  f.takeover = s.Takeover.On;
  f.systemProxy = s.Takeover.On && s.Takeover.System.Wanted;
  f.tun = s.Takeover.On && s.Takeover.Tun.Wanted;
  f.noNodes = NodeCount(s) == 0;
  if (s.FirstIssue) f.issue = s.FirstIssue->Text;
  f.providers.reserve(s.Providers.size());
  for (const auto& p : s.Providers) f.providers.push_back({p.ID, p.Name, p.Enabled});
  const app::RouteView* def = nullptr;
  for (const auto& r : s.Routes)
    if (r.ID == "default") def = &r;
  if (def) {
    f.hasDefault = true;
    f.defaultDirect = def->Direct;
    f.defaultAuto = def->Auto;
    f.defaultNode = def->Node;
    if (!def->Node.empty())
      for (const auto& n : s.Nodes)
        if (n.Name == def->Node) {
          f.defaultShown = FlagSpace(n) + n.Display;
          break;
        }
    if (!def->Direct) {
      if (!def->Group.empty()) {
        f.group = def->Group;
        if (const Json* g = ImportedGroup(s, def->Group)) f.groupRecord = MenuGroupRecord(*g);
      } else {
        f.best = BestNodes(s, def->ID);
        f.nodeCount = NodeCount(s);
      }
    }
  }
  // The state line.
  f.state = ui::stateName(s.State);
  if (s.State == "degraded" && s.FirstIssue && !s.FirstIssue->Short.empty()) f.state = s.FirstIssue->Short;
  // ...and the exit: its place's flag, and its node by the name the views show.
  if (s.Exit && s.Mode != "direct" && s.State != "off") {
    std::string name = app::display(s.Exit->Node);
    for (const auto& n : s.Nodes)
      if (n.Name == s.Exit->Node) {
        name = n.Display;
        break;
      }
    std::string flag = s.Exit->Where.Place ? s.Exit->Where.Place->Flag : std::string();
    f.state += " · " + (flag.empty() ? flag : flag + " ") + name;
  }
  return f;
}

std::vector<MenuItem> trayMenu(const app::Snapshot& s, const MenuDeps& d) { return trayMenu(trayFacts(s, d.live), d); }

std::vector<MenuItem> trayMenu(const TrayFacts& f, const MenuDeps& d) {
  std::vector<MenuItem> m;
  auto actions = d.actions;
  // 1. The state line.
  m.push_back({f.state, "", false, true});
  // 2. The issue line.
  if (f.issue) m.push_back({*f.issue, "", false, true});
  // 3-5. Takeover and its ways.
  MenuItem take{std::string(i18n::T("接管", "Takeover")), "checkbox", f.takeover};
  take.accel = "Ctrl+T";
  take.click = Bg(d, [actions](bool on) { return actions && actions->setTakeover ? actions->setTakeover(on) : Ok(); });
  m.push_back(take);
  MenuItem sys{std::string(i18n::T("系统代理", "System proxy")), "checkbox", f.systemProxy};
  sys.click = Bg(d, [actions](bool on) { return actions && actions->setSystemProxy ? actions->setSystemProxy(on) : Ok(); });
  m.push_back(sys);
  MenuItem tun{"TUN", "checkbox", f.tun};
  tun.click = Bg(d, [actions](bool on) { return actions && actions->setTun ? actions->setTun(on) : Ok(); });
  m.push_back(tun);
  m.push_back({"", "separator"});
  // 7. Providers.
  MenuItem provs{std::string(i18n::T("提供商", "Provider")), "submenu"};
  provs.disabled = f.providers.empty();
  for (const auto& p : f.providers) {
    MenuItem it{p.name, "checkbox", p.enabled};
    std::string id = p.id;
    it.click = Bg(d, [actions, id](bool on) { return actions && actions->setProviderEnabled ? actions->setProviderEnabled(id, on) : Ok(); });
    provs.sub.push_back(it);
  }
  m.push_back(provs);
  // 8. The default route's node.
  if (f.hasDefault && !f.defaultDirect) {
    MenuItem node{std::string(i18n::T("节点", "Node")), "submenu"};
    if (!f.defaultShown.empty()) node.label += "\t" + f.defaultShown;
    // A route on an imported configuration's group lists the group's members.
    node.sub = f.group.empty() ? RouteItems("default", f.defaultAuto, f.defaultNode, f.best, f.nodeCount, d)
                               : GroupItems(f.groupRecord, f.group, d);
    node.disabled = f.noNodes || !d.live || f.mode == "direct";
    m.push_back(node);
  }
  m.push_back({"", "separator"});
  // 10. Modes.
  const std::pair<const char*, std::pair<const char*, const char*>> modes[] = {
      {"rule", {"规则模式", "Rule mode"}}, {"global", {"全局模式", "Global mode"}}, {"direct", {"直连模式", "Direct mode"}}};
  for (const auto& [mode, words] : modes) {
    MenuItem it{std::string(i18n::T(words.first, words.second)), "radio", f.mode == mode};
    std::string md = mode;
    it.click = Bg(d, [actions, md](bool) { return actions && actions->setMode ? actions->setMode(md) : Ok(); });
    m.push_back(it);
  }
  m.push_back({"", "separator"});
  MenuItem open{std::string(i18n::T("打开 Zorel", "Open Zorel"))};
  open.accel = "Ctrl+O";
  open.click = [actions](bool) {
    if (actions && actions->showWindow) actions->showWindow();
  };
  m.push_back(open);
  MenuItem settingsItem{std::string(i18n::T("设置…", "Settings…"))};
  settingsItem.accel = "Ctrl+,";
  settingsItem.click = [actions](bool) {
    if (actions && actions->openSettings) actions->openSettings();
  };
  m.push_back(settingsItem);
  MenuItem quit{std::string(i18n::T("退出 Zorel", "Quit Zorel"))};
  quit.role = "quit";
  quit.click = [actions](bool) {
    if (actions && actions->quit) actions->quit();
  };
  m.push_back(quit);
  return m;
}

std::vector<uint8_t> trayIconRGBA(bool active, bool darkInk) {
  const int W = 36;
  // The mark 34 px wide with a 1-px margin, drawn by the skin engine's own rasteriser.
  std::vector<double> cov(W * W, 0);
  const double scale = 34.0 / 194, off = 1 - 3 * 34.0 / 194;
  skin::strokeLogo(skin::LogoPoints(), cov.data(), W, W, scale, off, off, 24);
  std::vector<uint8_t> out(W * W * 4, 0);
  uint8_t ink = darkInk ? 0x15 : 255;
  for (int i = 0; i < W * W; ++i) {
    double a = cov[i] * (active ? 1.0 : 0.4);
    if (a <= 0) continue;
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = ink;
    out[i * 4 + 3] = static_cast<uint8_t>(std::floor(255 * std::min(1.0, a)));
  }
  return out;
}

// ---- the Qt tray ----

Tray::Tray(std::shared_ptr<Actions> actions, std::function<void()> showWindow)
    : Tray(std::move(actions), std::move(showWindow), QDBusConnection::sessionBus()) {}

Tray::Tray(std::shared_ptr<Actions> actions, std::function<void()> showWindow, QDBusConnection bus)
    : actions_(std::move(actions)), show_(std::move(showWindow)), bus_(std::move(bus)) {
  menu_ = new QMenu();
  if (bus_.isConnected()) {
    // A panel that starts (or restarts) after us: its watcher's name gets an owner.
    watch_ = new QDBusServiceWatcher(StatusItem::kWatcher, bus_, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watch_, &QDBusServiceWatcher::serviceOwnerChanged, watch_,
                     [this](const QString&, const QString&, const QString& owner) {
                       if (!owner.isEmpty()) useItem();
                     });
    if (bus_.interface() && bus_.interface()->isServiceRegistered(StatusItem::kWatcher)) useItem();
  }
  if (!item_) useIcon();
  draw(false);
}

Tray::~Tray() { remove(); }

void Tray::useIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    Logf("tray: no system tray on this desktop");
  }
  icon_ = new QSystemTrayIcon();
  icon_->setToolTip(kit::PlainTextTip("Zorel"));
  icon_->setContextMenu(menu_);
  QObject::connect(icon_, &QSystemTrayIcon::activated, icon_, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger && show_) show_();
  });
  bool active, dark;
  {
    std::lock_guard lock(mu_);
    active = active_;
    dark = darkPanel_;
  }
  auto rgba = trayIconRGBA(active, !dark);
  QImage img(rgba.data(), 36, 36, QImage::Format_RGBA8888);
  icon_->setIcon(QIcon(QPixmap::fromImage(img.copy())));
  icon_->show();
}

bool Tray::useItem() {
  if (!menu_) return false;
  if (!item_) {
    auto* item = new StatusItem(bus_, QStringLiteral("kavo"), menu_);
    if (!item->start()) {
      Logf("tray: %s", item->error().toStdString());
      delete item;
      return false;
    }
    item->activated = [this] {
      if (show_) show_();
    };
    item_ = item;
    // The icon, the title and the tooltip as the tray shows them now.
    bool active, dark;
    std::string title, tip;
    {
      std::lock_guard lock(mu_);
      active = active_;
      dark = darkPanel_;
      title = title_;
      tip = tip_;
    }
    item_->setIcon(trayIconRGBA(active, !dark), 36, 36);
    item_->setTitle(QString::fromStdString(title));
    item_->setToolTip(QString::fromStdString(tip));
    if (icon_) {
      icon_->hide();
      delete icon_;
      icon_ = nullptr;
    }
  }
  item_->registerWithWatcher();
  return true;
}

QString Tray::itemService() const { return item_ ? item_->service() : QString(); }

void Tray::remove() {
  delete watch_;
  watch_ = nullptr;
  delete item_;
  item_ = nullptr;
  if (icon_) {
    icon_->hide();
    delete icon_;
    icon_ = nullptr;
  }
  delete menu_;
  menu_ = nullptr;
}

void Tray::setDarkPanel(bool dark) {
  bool active;
  {
    std::lock_guard lock(mu_);
    if (darkPanel_ == dark) return;
    darkPanel_ = dark;
    drawn_ = false;
    active = active_;
  }
  draw(active);
}

void Tray::draw(bool active) {
  bool dark;
  {
    std::lock_guard lock(mu_);
    if (drawn_ && active == active_) return;
    drawn_ = true;
    active_ = active;
    dark = darkPanel_;
  }
  if (!created()) return;
  auto rgba = trayIconRGBA(active, !dark);
  if (item_) {
    item_->setIcon(rgba, 36, 36);
    return;
  }
  QImage img(rgba.data(), 36, 36, QImage::Format_RGBA8888);
  icon_->setIcon(QIcon(QPixmap::fromImage(img.copy())));
}

namespace {

// An entry's words (a node's flag emoji stands in them, as it does in the model).
void ShowLabel(QAction* a, const std::string& text) {
  QString label = kit::PlainMenuText(QString::fromStdString(text));
  if (a->text() != label) a->setText(label);
}

// Two menus have one shape when they list the same kinds of entries in the same places:
// texts, flags and handlers may differ.
bool sameShape(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const auto &x = a[i], &y = b[i];
    if (x.type != y.type || x.accel != y.accel || x.role != y.role) return false;
    if (!sameShape(x.sub, y.sub)) return false;
  }
  return true;
}

}  // namespace

std::vector<MenuItem> Tray::model(const TrayFacts& f) {
  MenuDeps d;
  d.actions = actions_;
  d.live = f.live;
  d.selectMember = selectMember;
  d.background = background;
  // A failed action is logged and the menu built again from a fresh snapshot, so that a
  // mark the click flipped goes back to the truth. The tray may be gone by then.
  std::weak_ptr<int> alive = alive_;
  Tray* self = this;
  d.failed = [self, alive](const Status& st) {
    Logf("tray: %s", st.error().message());
    kit::Post([self, alive] {
      if (!alive.lock() || !self->snapshot) return;
      self->refresh(self->snapshot());
    });
  };
  return trayMenu(f, d);
}

void Tray::setMenu(std::vector<MenuItem> items) {
  if (!menu_) return;
  // Every click goes through clicks_, so a refresh that keeps the menu's shape only swaps
  // the handlers and flags. Rebuilding would give every entry a new identity on the
  // desktop's side, and a click on a menu opened just before a refresh would be lost.
  std::vector<std::function<void(bool)>> clicks;
  std::function<void(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& list) {
    for (const auto& it : list) {
      if (it.type == "separator") continue;
      if (it.type == "submenu") {
        collect(it.sub);
        continue;
      }
      clicks.push_back(it.click);
    }
  };
  collect(items);
  bool same;
  {
    std::lock_guard lock(mu_);
    same = built_ && sameShape(last_, items);
  }
  clicks_ = std::move(clicks);
  if (same) {
    std::function<void(QMenu*, const std::vector<MenuItem>&)> update = [&](QMenu* m, const std::vector<MenuItem>& list) {
      auto acts = m->actions();
      for (size_t i = 0; i < list.size() && i < size_t(acts.size()); i++) {
        const auto& it = list[i];
        QAction* a = acts[qsizetype(i)];
        if (it.type == "separator") continue;
        ShowLabel(a, it.label);
        if (a->isEnabled() == it.disabled) a->setEnabled(!it.disabled);
        if (it.type == "submenu") {
          if (a->menu()) update(a->menu(), it.sub);
          continue;
        }
        if ((it.type == "checkbox" || it.type == "radio") && a->isChecked() != it.checked) a->setChecked(it.checked);
      }
    };
    update(menu_, items);
    std::lock_guard lock(mu_);
    last_ = std::move(items);
    return;
  }
  // clear() drops the entries but not the submenus (each is its own entry's owner): they go
  // with the menu they belonged to, or every new shape would leave its old ones behind.
  for (QMenu* old : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  menu_->clear();
  size_t index = 0;
  std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* m, const std::vector<MenuItem>& list) {
    QActionGroup* radios = nullptr;
    for (const auto& it : list) {
      if (it.type == "separator") {
        m->addSeparator();
        radios = nullptr;
        continue;
      }
      if (it.type == "submenu") {
        QMenu* sub = m->addMenu(QString());
        ShowLabel(sub->menuAction(), it.label);
        sub->setEnabled(!it.disabled);
        fill(sub, it.sub);
        continue;
      }
      QAction* a = m->addAction(QString());
      ShowLabel(a, it.label);
      a->setEnabled(!it.disabled);
      if (!it.accel.empty()) a->setShortcut(QKeySequence(QString::fromStdString(it.accel)));
      if (it.type == "checkbox" || it.type == "radio") {
        a->setCheckable(true);
        a->setChecked(it.checked);
        if (it.type == "radio") {
          if (!radios) radios = new QActionGroup(m);
          radios->addAction(a);
        }
      }
      if (it.role == "quit") a->setMenuRole(QAction::QuitRole);
      size_t at = index++;
      QObject::connect(a, &QAction::triggered, a, [this, at](bool checked) {
        {
          // The click flipped its own mark: the next snapshot puts the menu to its truth
          // even when it shows what the last one did.
          std::lock_guard lock(mu_);
          facts_.reset();
        }
        if (at >= clicks_.size() || !clicks_[at]) return;
        auto click = clicks_[at];  // a handler may lead to a refresh that swaps clicks_
        click(checked);
      });
    }
  };
  fill(menu_, items);
  std::lock_guard lock(mu_);
  built_ = true;
  last_ = std::move(items);
}

void Tray::refresh(const app::Snapshot& s) { refresh(std::make_shared<const app::Snapshot>(s)); }

void Tray::refresh(std::shared_ptr<const app::Snapshot> s) {
  if (!s) return;
  // The menu's model (the walk over the nodes for the best ones) is made on the caller's
  // thread, the controller's, and only when what the menu shows changed; the GUI loop only
  // touches the entries whose words or marks differ, or builds the menu again when its shape
  // changed.
  bool on = s->Takeover.On;
  bool traffic = false;
  {
    std::lock_guard lock(mu_);
    traffic = traffic_;
    shown_ = s;
  }
  // The title from the snapshot's settings and the last tick: set from the first snapshot on,
  // before any tick came, and at once when a settings change turns the rates on or off.
  if (s->Settings) rates(*s->Settings);
  // The node menu is live while traffic is taken over or still flows through the port.
  auto facts = trayFacts(*s, on || traffic);
  uint64_t seq = 0;
  {
    std::lock_guard lock(mu_);
    if (facts_ && *facts_ == facts) return;
    facts_ = facts;
    live_ = facts.live;
    ++builds_;
    seq = ++seq_;
  }
  auto items = std::make_shared<std::vector<MenuItem>>(model(facts));
  if (modelMade) modelMade();
  // The tray may be gone by the time the post runs.
  kit::Post([this, alive = std::weak_ptr<int>(alive_), on, items, seq] {
    if (!alive.lock() || !created()) return;
    {
      // Refreshes run on several threads and may post in another order than they set
      // facts_. Only the newest facts' model is applied; an older one arriving late would
      // leave the menu behind facts_, and later refreshes equal to facts_ would not post.
      std::lock_guard lock(mu_);
      if (seq != seq_) return;
    }
    draw(on);
    setMenu(std::move(*items));
  });
}

size_t Tray::builds() const {
  std::lock_guard lock(mu_);
  return builds_;
}

void Tray::tick(const Tick& t, const settings::Settings& s) {
  bool traffic = t.Active > 0 || t.Down > 0 || t.Up > 0;
  std::shared_ptr<const app::Snapshot> flipped;
  {
    std::lock_guard lock(mu_);
    traffic_ = traffic;
    down_ = t.Down;
    up_ = t.Up;
    if (shown_ && (shown_->Takeover.On || traffic) != live_) flipped = shown_;
  }
  // Traffic starting or stopping with takeover off turns the node menu on or off.
  if (flipped) refresh(std::move(flipped));
  rates(s);
}

void Tray::rates(const settings::Settings& s) {
  bool traffic;
  int64_t down, up;
  {
    std::lock_guard lock(mu_);
    traffic = traffic_;
    down = down_;
    up = up_;
  }
  bool taken = !s.Paused && (s.SystemProxy || s.Tun);
  bool show = s.TraySpeed && (taken || traffic);
  std::string title = trayTitle(show, down, up);
  {
    // A title as it is wakes nothing. The tooltip is always "Zorel".
    std::lock_guard lock(mu_);
    if (title == postedTitle_) return;
    postedTitle_ = title;
  }
  kit::Post([this, alive = std::weak_ptr<int>(alive_), title] {
    if (!alive.lock()) return;
    {
      std::lock_guard lock(mu_);
      if (title == title_) return;
      title_ = title;
    }
    showTitle();
  });
}

void Tray::showTitle() {
  std::string title;
  {
    std::lock_guard lock(mu_);
    title = title_;
  }
  // An XEmbed tray icon has no title, so it shows no rates; its tooltip stays "Zorel".
  if (item_) item_->setTitle(QString::fromStdString(title));
}

std::vector<MenuItem> Tray::lastMenu() const {
  std::lock_guard lock(mu_);
  return last_;
}

}  // namespace zorel::ui::tray
