#include "ui/desktop/takeover/gw_view.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

#include <map>
#include <memory>

#include "base/format.h"
#include "base/json.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/flights.h"
#include "ui/window/helpers.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"
#include "ui/window/held.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;

namespace {


const Json& memberInGwView(const Json& o, const char* key) {
  static const Json empty = Json::object();
  if (!o.is_object()) return empty;
  auto it = o.find(key);
  return it == o.end() || !it->is_object() ? empty : *it;
}

QHBoxLayout* HRow(QWidget* w, int gap) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

QVBoxLayout* VColInGwView(QWidget* w, int gap) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

void Copy(const std::string& value, const Sink& sink) {
  if (auto* cb = QGuiApplication::clipboard()) cb->setText(QS(value));
  if (sink) sink(Sprintf(T("已复制 %s", "Copied %s"), value));
}

// The network facts the guides are rebuilt on.
struct NetKey {
  std::string ip;
  bool dhcp = false, wifi = false, firewall = false;
  bool operator==(const NetKey&) const = default;
};
// The view carries them at its top level, beside its status.
NetKey NetOf(const app::Snapshot& s) {
  const Json& g = s.Takeover.Gateway;
  return {GetString(g, "ip"), GetBool(g, "dhcp"), GetBool(g, "wifi"), GetBool(g, "firewall")};
}

std::string NoAddress() {
  return std::string(T("这台 Mac 还没有局域网地址：先连上 Wi‑Fi 或网线。",
             "This Mac has no LAN address yet: connect it to Wi‑Fi or a cable first."));
}

// An address as the user types it into a device: monospaced, in ink, and selectable, so it
// can be taken by hand as well as by its Copy button.
QLabel* AddrValue(QWidget* parent, const Pal& p, const std::string& value, double size, int weight) {
  Pal mono = p;
  mono.font = "SF Mono, Menlo, monospace";
  QFont f = controls::MakeFont(mono, FontSpec{size, weight});
  f.setStyleHint(QFont::Monospace);
  auto* val = new QLabel(parent);
  val->setObjectName("gw-addr");
  val->setTextFormat(Qt::PlainText);
  val->setText(QS(value));
  val->setFont(f);
  val->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPalette qp = val->palette();
  qp.setColor(QPalette::WindowText, controls::Q(p.ink));
  val->setPalette(qp);
  return val;
}

// A labelled address row with a Copy button (the settings window's guide).
QWidget* AddrRow(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                 const std::string& value, Sink sink) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS(key + "-row"));
  auto* l = HRow(w, 12);
  auto* lab = controls::MakeText(w, p, label, FontSpec{tvSized(12, tvOptScale.desc)}, Fixed(p.mute));
  lab->setFixedWidth(static_cast<int>(tvSized(110, 150)));
  l->addWidget(lab);
  QLabel* val = AddrValue(w, p, value, tvSized(13, tvOptScale.control), 600);
  val->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(val, 1);
  std::string word = std::string(T("复制", "Copy"));
  auto copyIt = [value, sink] { Copy(value, sink); };
  controls::Button* copy = tvRowButton(ui, w, p, key, word, nullptr, copyIt);
  if (!copy) {
    copy = controls::Btn(w, p, word);
    copy->setObjectName(QS(key));
    QObject::connect(copy, &QAbstractButton::clicked, copy, copyIt);
  }
  copy->setAccessibleName(QS(word + " " + label));
  l->addWidget(copy);
  return w;
}

// A copy line (the takeover table's guide).
QWidget* CopyLine(QWidget* parent, const Pal& p, const std::string& key, const std::string& label, const std::string& value,
                  Sink sink) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS(key + "-line"));
  // Where the label, the address and the button don't fit on one line, they wrap.
  auto* l = new controls::WrapRow(w, 6, 6);
  if (!label.empty()) {
    auto* lab = controls::MakeText(w, p, label, FontSpec{12}, Fixed(p.ink2));
    lab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    l->addWidget(lab);
  }
  l->addWidget(AddrValue(w, p, value, 13, 700));
  auto* copy = controls::Btn(w, p, std::string(T("复制", "Copy")));
  copy->setObjectName(QS(key));
  copy->setAccessibleName(QS(std::string(T("复制", "Copy")) + " " + value));
  QObject::connect(copy, &QAbstractButton::clicked, copy, [value, sink] { Copy(value, sink); });
  l->addWidget(copy);
  return w;
}

// "⚠ " and the short warning on one line, the long tip as its tooltip.
QWidget* WarnLine(QWidget* parent, const Pal& p, const std::string& text, const std::string& tip) {
  auto* t = controls::MakeText(parent, p, "⚠ " + text, FontSpec{11.5}, Fixed(p.warn));
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  kit::SetTip(t, tip);
  return t;
}

}  // namespace

QWidget* copyLine(QWidget* parent, const Pal& p, const std::string& key, const std::string& label, const std::string& value,
                  Sink sink) {
  return CopyLine(parent, p, key, label, value, std::move(sink));
}

GatewayUI& gatewayOf(UI& ui) {
  return HeldFor<GatewayUI>(ui);
}

GatewayFlip flipOf(UI& ui) {
  GatewayUI& g = gatewayOf(ui);
  return {g.flipping.Get(), g.want.Get()};
}

bool gwShownOn(UI& ui) {
  GatewayFlip f = flipOf(ui);
  return gatewayShownOn(*ui.snap.Get(), f.flipping ? std::optional<bool>(f.want) : std::nullopt);
}

void setGatewayUI(UI& ui, bool on, Sink sink) {
  GatewayUI& g = gatewayOf(ui);
  if (ui.app && ui.app->setGateway) {
    // One flip at a time: the switch is disabled while one is in flight, and the call's key
    // refuses a second one that got through before the window redrew.
    std::weak_ptr<UI> self = ui.weak_from_this();
    bool started = ui.call<Status>(
        "gateway", [f = ui.app->setGateway, on](const Context&) { return f(on); },
        [self, sink](Status st) {
          auto u = self.lock();
          if (!u) return;
          gatewayOf(*u).flipping.Set(false);
          if (!st && sink) sink(std::string(st.error().message()));
        });
    if (!started) return;
    g.want.Set(on);
    g.flipping.Set(true);
    return;
  }
  // A window without a controller (a preview) changes its own snapshot.
  app::Snapshot s = *ui.snap.Peek();
  settings::Settings st = SettingsOf(s);
  st.Gateway = on;
  s.Settings = st;
  if (!s.Takeover.Gateway.is_object()) s.Takeover.Gateway = Json::object();
  s.Takeover.Gateway["wanted"] = on;
  ui.setSnapshot(s);
  g.flipping.Set(false);
}

void setGatewayAutoUI(UI& ui, bool on, Sink sink) {
  gatewayOf(ui).ask.Set("");
  if (!ui.app || !ui.app->setGatewayAuto) return;
  ui.call<Status>(
      "gateway:auto", [f = ui.app->setGatewayAuto, on](const Context&) { return f(on); },
      [sink](Status st) {
        if (!st && sink) sink(std::string(st.error().message()));
      });
}

std::string gatewayDesc() {
  return std::string(T("手机、电视和游戏机把这台 Mac 当网关，跟着 Zorel 的规则走。会同时打开 TUN",
             "Phones, TVs and consoles use this Mac as their gateway and follow Zorel's rules. Turns TUN on too"));
}

std::string gatewayDHCPTip() {
  return std::string(T("这台 Mac 的地址是 DHCP 分配的，可能会变：在系统的网络设置里设一个固定（手动）地址。要让这台 Mac 当所有设备的网关，地址必须先固定。",
             "This Mac gets its address from DHCP, so it may change: set a fixed (manual) address in the system's network "
             "settings. It has to be fixed before this Mac can become the LAN's gateway for every device."));
}

std::string gatewayWiFiTip() {
  return std::string(T("这台 Mac 连的是 Wi‑Fi：所有设备的流量都要经过它，用网线会更快更稳。",
             "This Mac is on Wi‑Fi: every device's traffic goes through it, so a cable is faster and steadier."));
}

bool askGatewayUI(UI& ui, bool on, Sink sink, std::function<void()> opener) {
  const Json& au = memberInGwView(ui.snap.Peek()->Takeover.Gateway, "auto");
  if (!on && GetString(au, "status") == "on") {
    // Turning gateway mode off would cut off the devices that got their address here.
    gatewayOf(ui).ask.Set("off");
    if (opener) opener();
    return false;
  }
  setGatewayUI(ui, on, std::move(sink));
  return true;
}

QWidget* GatewaySwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, Sink sink,
                       std::function<void()> opener) {
  UI* u = &ui;
  auto* holder = new QWidget(parent);
  auto* l = HRow(holder, 0);
  auto* on = new kit::Signal<bool>(kit::Untracked([u] { return gwShownOn(*u); }));
  QObject::connect(holder, &QObject::destroyed, [on] { delete on; });
  auto* sw = controls::Toggle(holder, p, on);
  sw->setObjectName(QS(key));
  sw->setAccessibleName(QS(std::string(T("网关模式", "Gateway mode"))));
  l->addWidget(sw);
  holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  kit::Watch(holder, [u, on] { on->Set(gwShownOn(*u)); });
  QPointer<QWidget> alive = holder;
  kit::Watch(holder, [u, on, sink, opener, alive] {
    bool v = on->Get();
    kit::Untracked([&] {
      if (v == gwShownOn(*u)) return 0;
      if (!askGatewayUI(*u, v, sink, opener)) {
        // The switch springs back on while the question waits.
        kit::Post([on, alive] {
          if (alive) on->Set(true);
        });
        return 0;
      }
      if (!gatewayOf(*u).flipping.Peek())
        kit::Post([u, on, alive] {
          if (alive) on->Set(gwShownOn(*u));
        });
      return 0;
    });
  });
  kit::Watch(sw, [u, sw] { sw->setEnabled(!gatewayOf(*u).flipping.Get()); });
  return holder;
}

std::function<void()> gatewaySwitchAsk(UI& ui) {
  UI* u = &ui;
  return [u] {
    GatewayUI& g = gatewayOf(*u);
    g.askHere = true;
    g.dialog.Set(true);
  };
}

QWidget* GatewayTip(QWidget* parent, const Pal& p, const std::string& text, Color c) {
  auto* w = new QWidget(parent);
  auto* l = HRow(w, 8);
  auto* dot = new controls::Box(w);
  dot->setFixedSize(5, 5);
  dot->look.radius = p.r(2.5);
  dot->look.fill = Fixed(c);
  dot->follow();
  auto* dc = new QVBoxLayout;
  dc->setContentsMargins(0, 6, 0, 0);
  dc->addWidget(dot);
  dc->addStretch(1);
  l->addLayout(dc);
  FontSpec tf{tvSized(11.5, tvOptScale.desc)};
  tf.lineHeight = 1.45;
  auto* t = controls::MakeText(w, p, text, tf, Fixed(p.mute));
  t->setObjectName("gw-tip-text");
  t->setWrap(1000);  // as many lines as the tip takes
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(t, 1);
  return w;
}

QWidget* GatewayAuto(UI& ui, QWidget* parent, const Pal& p, Sink sink) {
  UI* u = &ui;
  auto now = [u, p] { return gatewayAutoNow(p, *u->snap.Get(), gatewayOf(*u).ask.Get()); };
  auto* holder = new QWidget(parent);
  holder->setObjectName("gw-auto-holder");
  auto* hl = VColInGwView(holder, 0);
  // Made again in the form the guide was built in (the TV's, on the TV).
  hl->addWidget(kit::Rebuild<AutoState>(holder, now, tvInRowScope([u, p, sink, now](QWidget* par) -> QWidget* {
    AutoState st = kit::Untracked(now);
    auto* w = new QWidget(par);
    w->setObjectName("gw-auto");
    auto* l = HRow(w, 12);
    auto* cap =
        controls::MakeText(w, p, std::string(T("局域网网关", "LAN gateway")), FontSpec{tvSized(12, tvOptScale.desc)}, Fixed(p.mute));
    cap->setFixedWidth(static_cast<int>(tvSized(110, 150)));
    l->addWidget(cap, 0, Qt::AlignTop);
    auto* texts = new QWidget(w);
    auto* tl = VColInGwView(texts, 2);
    FontSpec titleF{tvSized(12.5, tvOptScale.control), 600};
    titleF.lineHeight = 1.4;
    auto* title = controls::MakeText(texts, p, st.title, titleF, Fixed(st.col));
    title->setObjectName("gw-auto-title");
    title->setWrap(1000);
    tl->addWidget(title);
    if (!st.sub.empty()) {
      FontSpec subF{tvSized(11.5, tvOptScale.desc)};
      subF.lineHeight = 1.45;
      auto* sub = controls::MakeText(texts, p, st.sub, subF, Fixed(p.mute));
      sub->setObjectName("gw-auto-sub");
      sub->setWrap(1000);
      tl->addWidget(sub);
    }
    texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(texts, 1);
    if (st.acts.empty()) return w;
    auto* acts = new QWidget(w);
    auto* al = HRow(acts, tvRowScope() ? 12 : 8);
    acts->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // A button of the block: the TV's pill on the TV, else made by desk.
    auto button = [u, acts, p](const std::string& key, const std::string& caption, TvTone tone, std::function<void()> fn,
                               std::function<controls::Button*()> desk) {
      controls::Button* b = tvRowButton(*u, acts, p, key, caption, nullptr, fn, tone);
      if (b) return b;
      b = desk();
      b->setObjectName(QS(key));
      QObject::connect(b, &QAbstractButton::clicked, b, fn);
      return b;
    };
    auto check = [u, acts, p, button](const std::string& caption) {
      return button("gw-check", caption, TvTone::Plain, [u] {
        if (!u->app || !u->app->probeDHCP) return;
        // Its outcome, a failure too, comes back through the snapshot and shows in this block.
        u->call<Status>("gateway:check", [f = u->app->probeDHCP](const Context&) { return f(); }, nullptr);
      }, [acts, p, caption] { return controls::Btn(acts, p, caption); });
    };
    auto offBtn = [acts, p, button](std::function<void()> fn) {
      std::string caption = std::string(T("关闭", "Turn off"));
      return button("gw-auto-off", caption, TvTone::Plain, std::move(fn), [acts, p, caption] { return controls::Btn(acts, p, caption); });
    };
    if (st.acts == "on") {
      std::string devices = std::string(T("设备", "Devices"));
      auto toDevices = [u] {
        u->act.tab.Set("devices");
        u->page.Set("activity");
        gatewayOf(*u).dialog.Set(false);
      };
      if (QWidget* b = tvRowButton(*u, acts, p, "gw-devices", devices, nullptr, toDevices)) al->addWidget(b);
      else al->addWidget(controls::Link(acts, p, devices, toDevices));
      al->addWidget(offBtn([u] { gatewayOf(*u).ask.Set("manual"); }));
    } else if (st.acts == "wanted") {
      al->addWidget(check(std::string(T("再检查一次", "Check again"))));
      al->addWidget(offBtn([u, sink] { setGatewayAutoUI(*u, false, sink); }));
    } else if (st.acts == "recheck") {
      al->addWidget(check(std::string(T("再检查一次", "Check again"))));
    } else if (st.acts == "check") {
      al->addWidget(check(std::string(T("检查", "Check"))));
    } else if (st.acts == "turn-on") {
      std::string caption = std::string(T("开启", "Turn on"));
      al->addWidget(button("gw-auto-on", caption, TvTone::Primary, [u, sink] { setGatewayAutoUI(*u, true, sink); },
                           [acts, p, caption] { return controls::PillBtn(acts, p, caption, true); }));
    } else if (st.acts == "ask") {
      std::string cancel = std::string(T("取消", "Cancel"));
      al->addWidget(button("gw-ask-cancel", cancel, TvTone::Plain, [u] { gatewayOf(*u).ask.Set(""); },
                           [acts, p, cancel] { return controls::Btn(acts, p, cancel); }));
      std::string anyway = std::string(T("仍然关闭", "Turn off anyway"));
      al->addWidget(button(
          "gw-ask-off", anyway, TvTone::Danger,
          [u, sink] {
            GatewayUI& g = gatewayOf(*u);
            std::string was = g.ask.Peek();
            g.ask.Set("");
            if (was == "off") setGatewayUI(*u, false, sink);
            else setGatewayAutoUI(*u, false, sink);
          },
          [acts, p, anyway] { return controls::DangerBtn(acts, p, anyway, false); }));
    }
    l->addWidget(acts, 0, Qt::AlignVCenter);
    return w;
  })));
  return holder;
}

QWidget* GatewayGuide(UI& ui, QWidget* parent, const Pal& p, Sink sink) {
  UI* u = &ui;
  auto* holder = new QWidget(parent);
  holder->setObjectName("gw-guide");
  auto* hl = VColInGwView(holder, 0);
  hl->addWidget(kit::Rebuild<NetKey>(
      holder, [u] { return NetOf(*u->snap.Get()); },
      tvInRowScope([u, p, sink](QWidget* par) -> QWidget* {
        NetKey n = kit::Untracked([u] { return NetOf(*u->snap.Peek()); });
        auto* w = new QWidget(par);
        auto* l = VColInGwView(w, tvRowScope() ? 10 : 6);
        if (n.ip.empty()) {
          l->addWidget(controls::MakeText(w, p, NoAddress(), FontSpec{tvSized(12, tvOptScale.desc)}, Fixed(p.mute)));
          return w;
        }
        l->addWidget(AddrRow(*u, w, p, "gw-copy-gateway", std::string(T("网关", "Gateway")), n.ip, sink));
        l->addWidget(AddrRow(*u, w, p, "gw-copy-dns", "DNS", n.ip, sink));
        auto* rule = new controls::Box(w);
        rule->setFixedHeight(1);
        rule->look.fill = Fixed(p.hair);
        rule->follow();
        l->addSpacing(2);
        l->addWidget(rule);
        l->addSpacing(2);
        l->addWidget(GatewayAuto(*u, w, p, sink));
        if (n.dhcp || n.wifi || n.firewall) {
          auto* tips = new QWidget(w);
          auto* tl = VColInGwView(tips, 5);
          tl->setContentsMargins(0, 4, 0, 0);
          if (n.dhcp) tl->addWidget(GatewayTip(tips, p, gatewayDHCPTip(), p.warn));
          if (n.wifi) tl->addWidget(GatewayTip(tips, p, gatewayWiFiTip(), p.warn));
          if (n.firewall) tl->addWidget(GatewayTip(tips, p, firewallTipOn("linux"), p.warn));
          l->addWidget(tips);
        }
        return w;
      })));
  return holder;
}

QWidget* GwGuide(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  struct Key {
    NetKey net;
    std::string status;
    bool wanted = false, busy = false;
    bool operator==(const Key&) const = default;
  };
  auto key = [u] {
    const app::Snapshot& s = *u->snap.Get();
    const Json& au = memberInGwView(s.Takeover.Gateway, "auto");
    return Key{NetOf(s), GetString(au, "status"), GetBool(au, "wanted"), u->pending("gateway:auto")};
  };
  auto* holder = new QWidget(parent);
  holder->setObjectName("gw-manual");
  auto* hl = VColInGwView(holder, 0);
  hl->addWidget(kit::Rebuild<Key>(holder, key, [u, p, key](QWidget* par) -> QWidget* {
    Key k = kit::Untracked(key);
    Sink sink = [u](const std::string& m) { u->toast(m); };
    auto* w = new QWidget(par);
    auto* l = VColInGwView(w, 6);
    if (k.net.ip.empty()) {
      auto* t = controls::MakeText(w, p, NoAddress(), FontSpec{12}, Fixed(p.mute));
      t->setWrap(2);
      l->addWidget(t);
      return w;
    }
    l->addWidget(CopyLine(w, p, "gw-copy", std::string(T("网关和 DNS：", "Gateway and DNS:")), k.net.ip, sink));
    if (k.net.dhcp)
      l->addWidget(WarnLine(w, p, std::string(T("它的地址由 DHCP 分配，可能会变：请固定", "Its address comes from DHCP and may change: fix it")),
                            gatewayDHCPTip()));
    if (k.net.wifi)
      l->addWidget(WarnLine(w, p, std::string(T("这台 Mac 连的是 Wi‑Fi：设备的网速跟它一样", "This Mac is on Wi‑Fi: devices go as fast as it does")),
                            gatewayWiFiTip()));
    auto* link = new QWidget(w);
    link->setObjectName("gw-auto-link");
    auto* ll = HRow(link, 8);
    ll->setContentsMargins(0, 2, 0, 0);
    auto open = [u] { gatewayOf(*u).dialog.Set(true); };
    std::string join = std::string(T("新设备自动加入", "New devices join automatically"));
    if (k.wanted && k.status == "on" && !k.busy) {
      auto* t = controls::MakeText(link, p, join + std::string(T(" · 已开启", " · On")), FontSpec{12, 600}, Fixed(p.good));
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      ll->addWidget(t, 1);
      ll->addWidget(controls::Link(link, p, std::string(T("详情", "Details")), open));
      ll->addWidget(controls::Link(link, p, std::string(T("关闭", "Turn off")), [u] {
        GatewayUI& g = gatewayOf(*u);
        g.ask.Set("manual");
        g.askHere = true;
        g.dialog.Set(true);
      }));
    } else if (k.wanted || k.busy) {
      auto* t = controls::MakeText(link, p, join, FontSpec{12, 600}, Fixed(p.ink2));
      t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      ll->addWidget(t);
      bool applying = k.busy || k.status == "starting";
      auto* st = controls::MakeText(link, p,
                                    applying ? std::string(T("正在应用…", "Applying…")) : std::string(T("没在分配地址", "Not handing out addresses")),
                                    FontSpec{12}, Fixed(applying ? p.mute : p.signal));
      st->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      ll->addWidget(st, 1);
      ll->addWidget(controls::Link(link, p, std::string(T("详情", "Details")), open));
    } else {
      ll->addWidget(controls::Link(link, p, std::string(T("让新设备自动加入 ›", "Let new devices join automatically ›")), open));
      ll->addStretch(1);
    }
    l->addWidget(link);
    return w;
  }));
  return holder;
}

void GwAutoDialog(UI& ui, QWidget* owner, const Pal& p) {
  UI* u = &ui;
  // The one dialog of a window root, whichever view mounted it.
  static std::map<const UI*, QPointer<QWidget>> shown;
  kit::Watch(owner, [u, owner, p] {
    GatewayUI& g = gatewayOf(*u);
    bool open = g.dialog.Get();
    kit::Untracked([&] {
      QPointer<QWidget>& cur = shown[u];
      if (!open || cur) return 0;
      QWidget* top = owner->window();
      controls::Box* scrim = nullptr;
      QVBoxLayout* col = DialogCard(*u, p, top, "gw-auto-dialog", 480, &scrim);
      col->setSpacing(12);
      auto* card = col->parentWidget();
      card->setObjectName("gw-auto-card");
      auto* title = controls::MakeText(card, p, std::string(T("让新设备自动加入", "Let new devices join automatically")), FontSpec{18, 700},
                                       Fixed(p.ink));
      title->setWrap(1000);
      col->addWidget(title);
      auto* text = controls::MakeText(
          card, p,
          std::string(T("Zorel 来分配局域网的地址：新设备一连上 Wi‑Fi 就跟着 Zorel 走，不用在每台设备上设置网关。",
              "Zorel hands out the LAN's addresses: a new device follows Zorel as soon as it joins the Wi‑Fi, with no "
              "gateway to set on each one.")),
          FontSpec{13, 400, false, 0, false, false, 1.5}, Fixed(p.ink2));
      text->setObjectName("gw-auto-text");
      text->setWrap(1000);
      col->addWidget(text);
      auto* frame = new controls::Box(card);
      frame->look.border = Fixed(p.hair);
      frame->look.radius = p.r(10);
      frame->follow();
      auto* fl = frame->column(0, {14, 12, 14, 12});
      fl->addWidget(GatewayAuto(*u, frame, p, [u](const std::string& m) { u->toast(m); }));
      col->addWidget(frame);
      auto* dhcp = GatewayTip(card, p, gatewayDHCPTip(), p.warn);
      kit::Watch(dhcp, [u, dhcp] { dhcp->setVisible(NetOf(*u->snap.Get()).dhcp); });
      col->addWidget(dhcp);
      auto* foot = new QWidget(card);
      auto* fr = HRow(foot, 8);
      fr->addStretch(1);
      auto* done = controls::Btn(foot, p, std::string(T("完成", "Done")));
      done->setObjectName("gw-done");
      QObject::connect(done, &QAbstractButton::clicked, done, [u] { gatewayOf(*u).dialog.Set(false); });
      fr->addWidget(done);
      col->addWidget(foot);
      scrim->setGeometry(top->rect());
      scrim->raise();
      scrim->show();
      u->escAway(scrim, [u] { gatewayOf(*u).dialog.Set(false); });
      // The dialog closes itself, whichever view opened it is still there.
      QPointer<QWidget> me = scrim;
      kit::Watch(scrim, [u, me] {
        GatewayUI& gs = gatewayOf(*u);
        if (gs.dialog.Get()) return;
        kit::Untracked([&] {
          // A confirmation that came with the dialog ends with it.
          if (gs.askHere) {
            gs.ask.Set("");
            gs.askHere = false;
          }
          if (me) me->deleteLater();
          return 0;
        });
      });
      cur = scrim;
      return 0;
    });
  });
}

QWidget* SideSwitch(QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                    std::function<SideLine()> line, QWidget* control) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS(key));
  auto* l = HRow(w, 12);
  l->setContentsMargins(0, 4, 0, 4);
  Color faded = theme::ToContrast(4.8, p.ink, p.paper);
  auto* texts = new QWidget(w);
  texts->setObjectName("side-texts");
  // The status stands beside the label, or under it where the row is narrower than both.
  auto* tl = new controls::WrapRow(texts, 12, 2);
  FontSpec lf{16, 600};
  lf.display = true;
  auto* lab = controls::MakeText(texts, p, label, lf, [line, p, faded] { return line().lit ? p.ink : faded; });
  controls::DispIn(lab, p);
  lab->setObjectName("side-label");
  // The label grows and never shrinks: on one line it takes the room left, so the status
  // stands at the line's end beside the control.
  lab->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  tl->setGrow(lab);
  // The way's label flies between the panel's views, as its entry's title does.
  home::Share(lab, home::entryMatch(key));
  tl->addWidget(lab);
  auto* status = new QWidget(texts);
  status->setObjectName("side-status-row");
  auto* sl = HRow(status, 6);
  auto* dot = new controls::Box(status);
  dot->setFixedSize(6, 6);
  dot->look.radius = p.r(3);
  dot->look.fill = [line] { return line().dot; };
  dot->follow();
  sl->addWidget(dot, 0, Qt::AlignVCenter);
  auto* text = controls::MakeText(
      status, p, [line] { return line().text; }, FontSpec{11.5},
      [line, p] {
        Color d = line().dot;
        return d == p.signal || d == p.warn ? d : p.mute;
      });
  text->setObjectName("side-status");
  // One line at its full width where there is room, cut with "…" where there is not.
  text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  text->setMinimumWidth(1);
  sl->addWidget(text, 1, Qt::AlignVCenter);
  tl->addWidget(status);
  kit::Watch(text, [line, lab, text, p] {
    bool busy = line().busy;
    controls::Shimmer(lab, busy, p);
    controls::Shimmer(text, busy, p);
  });
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // As tall as its lines, centred beside a taller control.
  l->addWidget(texts, 1, Qt::AlignVCenter);
  if (control) {
    control->setParent(w);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->addWidget(control, 0, Qt::AlignVCenter);
  }
  return w;
}

QWidget* LanSwitches(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("lan-switches");
  auto* l = VColInGwView(w, 0);
  auto lanLine = [u, p] {
    const auto& t = u->snap.Get()->Takeover;
    SideLine s;
    s.lit = t.Lan;
    if (t.Lan && t.LanAddr.empty()) {
      s.text = std::string(T("还没有局域网地址", "No LAN address yet"));
      s.dot = p.warn;
    } else if (t.Lan) {
      s.text = t.LanAddr.find(':') == std::string::npos ? Sprintf("%s:%d", t.LanAddr, t.Port) : t.LanAddr;
      s.dot = p.good;
    } else {
      s.text = std::string(T("未使用", "Not in use"));
      s.dot = p.faint;
    }
    return s;
  };
  QWidget* lanSw = appSwitchOf(
      [&](QWidget* par, kit::Signal<bool>* on) {
        auto* t = controls::Toggle(par, p, on);
        t->setObjectName("lan-switch");
        t->setAccessibleName(QS(std::string(T("允许局域网连接", "Allow LAN connections"))));
        return t;
      },
      w, [u] { return u->snap.Get()->Takeover.Lan; },
      [u](bool v) {
        if (!u->app || !u->app->setLan) return;
        u->doAction("lan", [f = u->app->setLan, v](const Context&) { return f(v); });
      });
  l->addWidget(SideSwitch(w, p, "lan", std::string(T("局域网", "LAN")), lanLine, lanSw));
  auto gwLine = [u, p] {
    GatewayFlip f = flipOf(*u);
    Line st = gatewayStatus(p, *u->snap.Get(), f);
    SideLine s;
    s.lit = gwShownOn(*u);
    s.busy = f.flipping || u->pending("gateway");
    s.dot = st.color;
    s.text = st.text;
    return s;
  };
  QWidget* gwSw = GatewaySwitch(*u, w, p, "switch", [u](const std::string& m) { u->toast(m); }, gatewaySwitchAsk(*u));
  l->addWidget(SideSwitch(w, p, "gateway", std::string(T("网关", "Gateway")), gwLine, gwSw));
  return w;
}

}  // namespace zorel::ui::takeover
