/*
 * Holds the window's shared helpers: wordings chosen by mode or platform, a switch tied to outside
 * state, a repeating timer, and the handling of pinches and dropped files. The wording and
 * file-name functions depend only on their argument and the language. The switch keeps its
 * position in a signal of its own, between the getter and the setter. Pinches and drops act
 * through UI, and a pinch keeps its progress in ui.home.pinch from one event to the next.
 */
#include "ui/window/helpers.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QTimer>

#include <cstdio>

#include "i18n/i18n.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

std::string panelModeWord(const std::string& mode) {
  if (mode == "rule") return std::string(i18n::T("规则", "Rule"));
  if (mode == "direct") return std::string(i18n::T("直连", "Direct"));
  if (mode == "global") return std::string(i18n::T("全局", "Global"));
  return mode;
}

// A mode panelModeWord doesn't know is put in as it stands; the whole name is cut at 255 bytes.
std::string panelModeName(const std::string& mode) {
  std::string fmt(i18n::T("%s模式", "%s mode"));
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt.c_str(), panelModeWord(mode).c_str());
  return buf;
}

std::string tunInstallHintOn(const std::string& platform) {
  if (platform == "android" || platform == "ios")
    return std::string(i18n::T("未使用 · 接管时由 VPN 承载，不需要管理员授权",
                               "Not in use · Carried by the VPN while taking over; no administrator's authorization needed"));
  if (platform == "darwin")
    return std::string(i18n::T("未使用 · 第一次开启时，macOS 会请求管理员授权",
                               "Not in use · The first time it's turned on, macOS asks for an administrator's authorization"));
  return std::string(i18n::T("未使用 · 第一次开启时，系统会请求管理员授权",
                             "Not in use · The first time it's turned on, the system asks for an administrator's authorization"));
}

// Only darwin is told apart here; every other platform gets the ufw and firewalld text.
std::string firewallTipOn(const std::string& platform) {
  if (platform == "darwin")
    return std::string(i18n::T("macOS 防火墙开着：如果其他设备查不到域名，在「系统设置 → 网络 → 防火墙」里允许 mihomo 接收连接。",
                               "The macOS firewall is on: if other devices can't look up names, allow mihomo incoming connections in System Settings → Network → Firewall."));
  return std::string(i18n::T("防火墙（ufw 或 firewalld）开着：如果其他设备查不到域名或上不了网，放行 53 端口，并允许转发来自局域网的流量。",
                             "A firewall (ufw or firewalld) is on: if other devices can't look up names or reach the network, open port 53 and allow traffic from the LAN to be forwarded."));
}

std::string actIdleNoteOn(const std::string& platform) {
  if (platform == "android" || platform == "ios")
    return std::string(i18n::T("Zorel 现在没有接管流量。开启接管后，经过 Zorel VPN 的应用会出现在这里。",
                               "Zorel is not taking over traffic. Turn takeover on, and the apps going through Zorel's VPN show up here."));
  return std::string(i18n::T("Zorel 现在没有接管流量，只有代理指向 Zorel 端口的应用会出现在这里。",
                             "Zorel is not taking over traffic; only apps pointed at its port show up here."));
}

QWidget* appSwitchOf(const std::function<QWidget*(QWidget*, kit::Signal<bool>*)>& build, QWidget* parent,
                     std::function<bool()> getter, std::function<void(bool)> setter) {
  // Read untracked, so a watcher that builds this switch is not run again when the getter's state
  // changes. The control gets a bare pointer to the signal; the closures below share its ownership
  // and keep it alive.
  auto local = std::make_shared<kit::Signal<bool>>(kit::Untracked([&] { return getter(); }));
  QWidget* w = build(parent, local.get());
  // The getter, evaluated again, writes the real state back, even the value it wrote before: a
  // flip the real state did not follow is undone.
  kit::Watch(w, [local, getter] {
    bool v = getter();
    kit::Untracked([&] {
      local->Set(v);
      return 0;
    });
  });
  // Every change the user makes goes to the setter with the switch's new value, even a flip
  // back before the real state moved. The control's click is the user's change; the getter's
  // own writes above never click.
  auto* button = qobject_cast<QAbstractButton*>(w);
  if (!button) button = w->findChild<QAbstractButton*>();
  if (button) {
    // Qt runs slots in the order they were connected. A click handler the control connected during
    // build has therefore already written the flip into local when Peek reads it here.
    QObject::connect(button, &QAbstractButton::clicked, w, [local, setter] {
      bool v = local->Peek();
      kit::Untracked([&] {
        setter(v);
        return 0;
      });
    });
    return w;
  }
  // A control that is no button: its own changes of the signal, told from the getter's writes
  // by their value.
  auto fromGetter = std::make_shared<bool>(local->Peek());
  kit::Watch(w, [getter, fromGetter] { *fromGetter = getter(); });
  kit::Watch(w, [local, setter, fromGetter] {
    bool v = local->Get();
    if (v != *fromGetter) kit::Untracked([&] {
        setter(v);
        return 0;
      });
  });
  return w;
}

void every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> action) {
  // The first run happens inside this call, before the timer exists. The timer is owner's child
  // and owner is also the connection's context, so both end with it.
  action();
  auto* t = new QTimer(owner);
  t->setInterval(static_cast<int>(interval.count()));
  QObject::connect(t, &QTimer::timeout, owner, std::move(action));
  t->start();
}

void pinchCell(UI& ui, const std::string& cell, double factor, std::chrono::steady_clock::time_point at) {
  auto& p = ui.home.pinch;
  // The gap is counted from the previous event, not from the pinch's start, so a slow pinch stays
  // one pinch while its events come at most 300 ms apart. A zero time means no event came yet.
  if (p.last == std::chrono::steady_clock::time_point{} || at - p.last > std::chrono::milliseconds(300)) {
    p.scale = 1;
    p.done = false;
  }
  p.last = at;
  p.scale *= factor;
  // One pinch folds or opens once. The time was already noted above, so the rest of the movement
  // still belongs to this pinch and does nothing more.
  if (p.done) return;
  const std::string& open = ui.home.x.Peek();
  // Factors multiply up: 1.1 twice makes 1.21 and opens the cell, 0.9 twice makes 0.81 and folds
  // the open one. Between 0.85 and 1.2 nothing happens yet.
  if (p.scale <= 0.85 && !open.empty()) {
    ui.home.fold();
    p.done = true;
  } else if (p.scale >= 1.2 && cell != open) {
    if (cell == "routes" && ui.mainShell()) ui.openRoutes("", "");
    else ui.home.open(cell, "");
    p.done = true;
  }
}

std::string dropKind(const std::string& path) {
  // The folder part goes first, so a dot in a folder's name is not taken for an extension:
  // "/a.conf/list" has none, while "/a/List.YAML" counts as ".yaml".
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  auto dot = base.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = base.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".zorel") return "backup";
  if (ext == ".conf" || ext == ".yaml" || ext == ".yml" || ext == ".txt") return "nodes";
  return "";
}

std::string dropName(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // Only the last extension goes: "my.list.yaml" becomes "my.list", and a file named just ".conf"
  // gives an empty name.
  if (auto dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  return base;
}

void dropFiles(UI& ui, const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> lists;
  for (const auto& path : paths) {
    std::string kind = dropKind(path);
    if (kind == "backup") {
      ui.drop.path.Set(path);
      // Cleared before the dialog opens, so a password entered for an earlier backup is not kept
      // for this one.
      ui.drop.pass.Set("");
      ui.drop.open.Set(true);
    } else if (kind == "nodes") {
      lists.emplace_back(path, dropName(path));
    }
  }
  // Every node list of the drop is added, one after another.
  std::weak_ptr<UI> self = ui.weak_from_this();
  // The callback holds the window root weakly: a message that comes after the root has ended is
  // dropped.
  ui.provFiles(lists, [self](const std::string& msg) {
    if (auto u = self.lock()) u->toast(msg);
  });
}

}  // namespace zorel::ui
