/*
 * Builds the takeover cell of the home board: the normal card, the compact forms and the expanded
 * card, each registered as a named part while the program starts up. The views read the UI's
 * snapshot and settings through getters that run again when these change, and a flipped switch
 * sends an action or a settings change instead of altering the view itself. The normal card's side
 * rows reach the expanded card through the PanelUI state: a click stores a section name in goSec,
 * and the expanded card scrolls to that section and clears the name. The status and detail
 * functions between them turn a snapshot into text and touch no widgets.
 */
#include "ui/desktop/takeover/card.h"

#include "ui/desktop/takeover/quit_dialog.h"
#include "ui/desktop/takeover/tun_card.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/hero.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/takeover/devtools_section.h"
#include "ui/desktop/takeover/fold.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/desktop/takeover/model.h"
#include "ui/desktop/takeover/sources_view.h"
#include "ui/desktop/takeover/ways.h"
#include "ui/desktop/settings/devnet.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/helpers.h"
#include "ui/window/held.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;

namespace {


// Matches the whole key, so a pending "entry:tun" leaves the system proxy's status alone. An empty
// Pending gives false.
bool Has(const app::Snapshot& s, std::string_view key) {
  return std::find(s.Pending.begin(), s.Pending.end(), key) != s.Pending.end();
}

// An empty detail returns the word alone, so no separator is left hanging: "Active" with "en0"
// gives "Active · en0", with "" just "Active".
std::string WithDetail(std::string word, const std::string& detail) {
  return detail.empty() ? word : word + " · " + detail;
}

std::string Kicker() { return std::string(T("模式与接管", "Modes and takeover")); }

// Installs the layout on w, and a QWidget holds one layout at a time, so w must not have one yet.
// Leaving m out sets zero margins in place of the style's default ones.
QVBoxLayout* VCol(QWidget* w, int gap, QMargins m = {}) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(m);
  l->setSpacing(gap);
  return l;
}

// A switch that follows getter, hands flips to setter, and carries its key and name.
QWidget* SwitchOf(QWidget* parent, const Pal& p, const std::string& key, const std::string& name,
                  std::function<bool()> getter, std::function<void(bool)> setter) {
  // The builder lambda takes key, name and p by reference, so it has to run before this call
  // returns; getter and setter are moved along because they live on with the switch.
  QWidget* sw = appSwitchOf(
      [&](QWidget* par, kit::Signal<bool>* on) {
        auto* t = controls::Toggle(par, p, on);
        t->setObjectName(QS(key));
        t->setAccessibleName(QS(name));
        return t;
      },
      parent, std::move(getter), std::move(setter));
  // Fixed in both directions, so a row's spare width goes to the texts beside the switch and never
  // stretches it.
  sw->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return sw;
}

// Label and value lines, built again whenever the pairs change.
QWidget* KvOf(QWidget* parent, const Pal& p, std::function<Pairs()> pairs) {
  // The holder gives callers one lasting widget to place in a layout, while the lines inside it
  // are replaced.
  auto* holder = new QWidget(parent);
  auto* l = VCol(holder, 0);
  // pairs is called twice: tracked, to notice a change, and again while building, untracked, so
  // that the build adds no dependencies of its own. Both lambdas hold copies, as they run long
  // after this call.
  l->addWidget(kit::Rebuild<Pairs>(holder, pairs, [p, pairs](QWidget* par) -> QWidget* {
    return controls::KV(par, p, kit::Untracked(pairs));
  }));
  return holder;
}

// One row of the takeover table: title and note on the left, details in the middle, the
// control on the right; a hair rule under it.
QWidget* WayRow(QWidget* parent, const Pal& p, const std::string& id, const std::string& title, const std::string& note,
                QWidget* details, QWidget* control) {
  // Details and control may come with any parent: they are moved into the row here, and the row
  // itself is moved into wrap further down, so the returned widget owns the lot. A null control
  // just ends the row after the details.
  auto* row = new controls::Box(parent);
  row->setObjectName(QS("row-" + id));
  auto* l = row->row(18, {0, 14, 0, 14});
  auto* left = new QWidget(row);
  // The same width in each row makes the details of all the ways start at one x.
  left->setFixedWidth(180);
  auto* ll = VCol(left, 3);
  FontSpec tf{18, 700};
  tf.display = true;
  auto* t = controls::MakeText(left, p, title, tf, Fixed(p.ink));
  t->setObjectName("row-title");
  // A way's title is the way's shared element: it flies to and from the way's word on the
  // normal card (and the TUN card's title).
  if (id == kSys || id == kTun || id == "gateway") home::Share(t, home::entryMatch(id));
  ll->addWidget(t);
  if (!note.empty()) {
    auto* n = controls::MakeText(left, p, note, FontSpec{11.5}, Fixed(p.mute));
    n->setWrap(3);
    ll->addWidget(n);
  }
  ll->addStretch(1);
  l->addWidget(left, 0, Qt::AlignTop);
  details->setParent(row);
  // Ignored drops the details' own width from the layout's sums: with stretch 1 they take what the
  // title and control leave, and a long value cannot push the control out of the card.
  details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(details, 1, Qt::AlignTop);
  if (control) {
    control->setParent(row);
    l->addWidget(control, 0, Qt::AlignTop);
  }
  // Only the bottom edge carries the rule.
  struct Rule : QWidget {
    Color c;
    Rule(QWidget* parent, Color color) : QWidget(parent), c(color) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setFixedHeight(1);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), controls::Q(c)); }
  };
  auto* wrap = new QWidget(parent);
  auto* wl = VCol(wrap, 0);
  row->setParent(wrap);
  wl->addWidget(row);
  wl->addWidget(new Rule(wrap, p.hair2));
  return wrap;
}

// A dashed divider between the developer rows.
QWidget* Divider(QWidget* parent, const Pal& p) {
  struct Dash : QWidget {
    Color c;
    Dash(QWidget* parent, Color color) : QWidget(parent), c(color) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setFixedHeight(7);
    }
    void paintEvent(QPaintEvent*) override {
      QPainter g(this);
      QPen pen(controls::Q(c), 1, Qt::DashLine);
      g.setPen(pen);
      // The widget is 7 px high, so 3.5 is its middle, and a 1 px pen centred there covers exactly
      // the pixel row from 3 to 4.
      g.drawLine(QPointF(0, 3.5), QPointF(width(), 3.5));
    }
  };
  return new Dash(parent, p.hair);
}

// A section's laid-out height as a signal (0 until its first resize), so that a request
// for the section waits for it.
class SectionHeight : public QObject {
 public:
  // The watched widget is also the parent, so filter and signal go away with it, and eventFilter
  // can tell its target by comparing with parent().
  explicit SectionHeight(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  kit::Signal<int> height{0};

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The widget already has its new size when the resize event arrives, so height() is the
    // current value.
    if (o == parent() && e->type() == QEvent::Resize) height.Set(static_cast<QWidget*>(o)->height());
    // False lets the event go on to the widget; returning true would swallow its resize.
    return false;
  }
};

// The chevron at the end of the tools and sources rows.
QWidget* RowChevron(QWidget* parent, const Pal& p) {
  auto* box = new QWidget(parent);
  box->setFixedSize(36, 30);
  auto* l = new QHBoxLayout(box);
  // The 10 px on top leave 20 of the 30 px for the chevron, whose centre therefore sits at y 20,
  // lower than the middle of the box.
  l->setContentsMargins(0, 10, 0, 0);
  l->addStretch(1);
  l->addWidget(controls::ChevronRight(box, p.ink2), 0, Qt::AlignVCenter);
  return box;
}

// A side row wrapped in a button that opens the expanded card on its section.
QWidget* RowButton(UI* u, QWidget* parent, const std::string& key, const std::string& sec, const std::string& name,
                   const std::function<QWidget*(QWidget*)>& content) {
  // The click handler and the expanded card share no pointers. The handler opens the card and
  // leaves its request in the PanelUI, where it waits until the asked section exists and has a
  // height, so it does not matter how soon the card is built.
  auto* b = new controls::Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(name));
  b->setCursor(Qt::PointingHandCursor);
  b->focusRing = true;
  // Some rows hold live switches of their own, so the button must not be presented as one plain
  // control.
  controls::SetHoldsControls(b, true);
  auto* col = b->column(0);
  col->addWidget(content(b));
  QObject::connect(b, &QAbstractButton::clicked, b, [u, sec] {
    PanelUI& st = panelOf(*u);
    u->home.open("takeover", "");
    if (sec == "tools") showTools(*u);
    // The source list is unfolded before the jump is asked for, so the section is on its way to
    // its full height when the scroll is worked out.
    if (sec == "sources") st.srcList.Set(true);
    // The expanded card has no "lan" section: its LAN switch is in the port row of the "ways"
    // table, so that name is translated. The other names must equal those given to section() in
    // TakeoverExpanded, or no section answers the request.
    st.goSec.Set(sec == "lan" ? std::string("ways") : sec);
  });
  b->follow();
  return b;
}

// The developer rows of the normal card.
QWidget* DevRows(UI& ui, QWidget* parent, const Pal& p) {
  // The lambdas below outlive this call, so they copy this pointer rather than refer to the
  // parameter; the UI has to outlive the widgets.
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("dev-rows");
  auto* l = VCol(w, 0);
  l->addWidget(Divider(w, p));
  l->addWidget(RowButton(u, w, "lan-rows", "lan", std::string(T("局域网", "LAN")), [u, p](QWidget* par) { return LanSwitches(*u, par, p); }));
  l->addWidget(Divider(w, p));
  l->addWidget(RowButton(u, w, "tools-row", "tools", std::string(T("开发工具", "Dev tools")), [u, p](QWidget* par) {
    return SideSwitch(par, p, "tools", std::string(T("开发工具", "Dev tools")), [u, p] { return toolsLine(p, *u->snap.Get()); },
                      RowChevron(par, p));
  }));
  auto* src = RowButton(u, w, "sources-row", "sources", std::string(T("下载源", "Sources")), [u, p](QWidget* par) {
    return SideSwitch(par, p, "sources", std::string(T("下载源", "Sources")), [u, p] { return sourcesSideLine(p, *u->snap.Get()); },
                      RowChevron(par, p));
  });
  // The row is hidden, not left out, so it appears once sources arrive. No divider separates it
  // from the tools row, which is why hiding it leaves no two dividers in a row.
  kit::Watch(src, [u, src] { src->setVisible(!u->snap.Get()->Sources.empty()); });
  l->addWidget(src);
  l->addWidget(Divider(w, p));
  std::string devLabel(T("开发者网络", "Developer networks"));
  l->addWidget(RowButton(u, w, "dev-row", "dev", devLabel, [u, p, devLabel](QWidget* par) {
    return SideSwitch(
        par, p, "devnet", devLabel, [u, p] { return devnetLine(p, u->shownSettings(), u->snap.Get()->Dev); },
        setwin::DevnetSwitch(*u, par, p));
  }));
  return w;
}

// Each mode segment carries its icon before its word: ink on the current mode, else muted.
// The segments share the card's width in equal thirds, 6 px of padding a side; a word longer
// than its third is cut with "…" (the segment's tooltip and name hold it whole).
void ModeIcons(UI* u, QWidget* seg, const Pal& p) {
  const auto& ids = modeIds();
  for (int i = 0; i < static_cast<int>(ids.size()); i++) {
    std::string mode = ids[i];
    // Segments are found by object name, so modeKey has to give the name the mode line gave them.
    // A segment that is not found, or whose layout is not a box layout, keeps its word without an
    // icon.
    auto* b = seg->findChild<QWidget*>(QS(modeKey(mode)));
    auto* bl = b ? qobject_cast<QBoxLayout*>(b->layout()) : nullptr;
    if (!bl) continue;
    // The watched value is a bool, not the mode: the icon is built again when this segment becomes
    // or stops being the current one. A switch from one mode to another thus touches two segments
    // and leaves the third alone.
    auto* icon = kit::Rebuild<bool>(b, [u, mode] { return u->snap.Get()->Mode == mode; }, [u, mode, p](QWidget* par) {
      bool now = kit::Untracked([&] { return u->snap.Peek()->Mode == mode; });
      return home::ModeIcon(par, mode, 12, now ? p.ink : p.mute);
    });
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A fixed size on the holder keeps the word from shifting while the icon inside is replaced.
    icon->setFixedSize(12, 12);
    controls::SetA11y(icon, controls::A11y::Hidden);
    bl->insertWidget(0, icon, 0, Qt::AlignVCenter);
    bl->insertSpacing(1, 5);
    // Icon and word sit together in the middle of the segment; the word takes its own width
    // and gives it up (cut with "…") only when the segment is narrower.
    for (QWidget* c : b->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // Picks the word out among the segment's direct children. Once found, the layout reads
      // stretch, icon, 5 px, word, stretch; the break keeps a second text from adding another pair
      // of stretches, which would upset the centring.
      if (!dynamic_cast<controls::Text*>(c)) continue;
      c->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      bl->insertStretch(0, 1);
      bl->addStretch(1);
      break;
    }
  }
}

// The board's cell frame around a view with controls of its own lists them.
void HoldsControls(QWidget* from) {
  // The walk starts at the given widget and ends at the first match going up, so the view must
  // already hang under the cell; without such an ancestor nothing happens.
  for (QWidget* w = from; w; w = w->parentWidget())
    if (w->objectName() == "cell-takeover") {
      controls::SetHoldsControls(w, true);
      return;
    }
}

}  // namespace

SideLine devnetLine(const Pal& p, const settings::Settings& shown, const Json& dev) {
  SideLine l;
  l.lit = !shown.DevOff;
  l.text = setwin::DevnetState(shown);
  // Switched off, the line ends with the state word and a faint dot; facts are added only while
  // the networks are on.
  if (shown.DevOff) {
    l.dot = p.faint;
    return l;
  }
  l.dot = p.good;
  auto facts = setwin::DevnetFacts(shown, setwin::DevViewOf(dev));
  // Just the first fact fits the side row: a state S with the facts (A, 1) and (B, 2) reads "S · A
  // 1".
  if (!facts.empty()) l.text += " · " + facts.front().first + " " + facts.front().second;
  return l;
}

// RowButton writes goSec and srcList through this and TakeoverExpanded reads goSec through it, so
// both must be handed the same UI to meet in the same state.
PanelUI& panelOf(UI& ui) {
  return HeldFor<PanelUI>(ui);
}

// The order of the tests matters: pending work comes before the status, so a flip reads
// "Applying…" even while Status still says "on" from before. A status not named here falls through
// to "Not in use".
std::string sysTableStatus(const app::Snapshot& s) {
  const auto& e = s.Takeover.System;
  if (Has(s, "entry:sys")) return std::string(T("正在应用…", "Applying…"));
  if (e.Status == "on") return WithDetail(std::string(T("生效中", "Active")), e.Detail);
  if (e.Status == "hijacked") return std::string(T("被其他程序改掉了 · ", "Changed by another app · ")) + e.Detail;
  if (e.Status == "error") return std::string(T("接管失败 · ", "Takeover failed · ")) + e.Detail;
  return std::string(T("未使用", "Not in use"));
}

// Unlike the system proxy's, this status looks at "install" twice: with work pending it asks for
// the confirmation in the system dialog, without it tells how to install. The pending install must
// be tested before plain pending, which would otherwise hide it.
std::string tunTableStatus(const app::Snapshot& s) {
  const auto& e = s.Takeover.Tun;
  bool busy = Has(s, "entry:tun");
  if (busy && e.Status == "install") return std::string(T("正在安装，请在系统弹窗中确认…", "Installing; confirm in the system dialog…"));
  if (busy) return std::string(T("正在应用…", "Applying…"));
  if (e.Status == "on") return WithDetail(std::string(T("生效中", "Active")), e.Detail);
  // The snapshot's own detail wins; the built-in hint only fills in when that is empty.
  if (e.Status == "install") return e.Detail.empty() ? tunInstallHintOn("linux") : e.Detail;
  if (e.Status == "error") return e.Detail;
  return std::string(T("未使用", "Not in use"));
}

Pairs sysDetails(const app::Snapshot& s) {
  const auto& t = s.Takeover;
  return {{std::string(T("状态", "Status")), sysTableStatus(s)},
          {std::string(T("地址", "Address")), Sprintf("HTTP / HTTPS / SOCKS → 127.0.0.1:%d", t.Port)},
          {std::string(T("自检", "Self-check")), std::string(T("每 2 秒确认系统代理仍指向 Zorel", "Checks every 2 seconds that the system proxy still points at Zorel"))},
          {std::string(T("不走代理", "Bypass")), Join(t.Bypass, ", ")}};
}

Pairs tunDetails(const app::Snapshot& s) {
  const settings::Settings& st = SettingsOf(s);
  return {{std::string(T("状态", "Status")), tunTableStatus(s)},
          {std::string(T("协议栈", "Stack")), tunStackText(st.TunStack)},
          {"DNS", tunDNSText(st)}};
}

Pairs portDetails(const app::Snapshot& s) {
  const auto& t = s.Takeover;
  // The format string itself is translated, so each language must keep exactly one %d for the
  // port.
  return {{std::string(T("混合端口", "Mixed port")), Sprintf(T("%d · HTTP 和 SOCKS5", "%d · HTTP and SOCKS5"), t.Port)},
          {std::string(T("局域网", "LAN")), t.Lan ? std::string(T("允许 · ", "Allowed · ")) + t.LanAddr : std::string(T("不允许", "Not allowed"))}};
}

// Each row pairs a switch with details that read the snapshot for themselves, so one way's change
// rebuilds that way's lines and leaves the table standing. The ids passed to WayRow become object
// names such as "row-sys", and for sys, tun and gateway they also choose the title's shared
// element.
QWidget* TakeoverTable(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("takeover-table");
  auto* l = VCol(w, 0);

  // The system proxy.
  QWidget* sysSw = SwitchOf(
      w, p, "sys-switch", std::string(T("系统代理", "System proxy")),
      [u] {
        const auto& t = u->snap.Get()->Takeover;
        // Both must hold: with takeover off as a whole the switch shows off, even if Wanted is
        // still true.
        return t.On && t.System.Wanted;
      },
      [u](bool v) {
        // Without an app or its callback a flip sends nothing.
        if (!u->app || !u->app->setSystemProxy) return;
        // The callback is copied into the action, so a later run does not go back to u->app for
        // it. The key is the one the Watch below asks about, which keeps the switch disabled until
        // this action ends; the two must stay the same.
        u->doAction(busyKey(kSys), [f = u->app->setSystemProxy, v](const Context&) { return f(v); });
      });
  kit::Watch(sysSw, [u, sysSw] { sysSw->setEnabled(!u->pending(busyKey(kSys))); });
  l->addWidget(WayRow(w, p, "sys", std::string(T("系统代理", "System proxy")), std::string(T("浏览器和大多数应用", "Browsers and most apps")),
                      KvOf(w, p, [u] { return sysDetails(*u->snap.Get()); }), sysSw));

  // TUN.
  QWidget* tunSw = SwitchOf(
      w, p, "tun-switch", "TUN", [u] { return tunInUse(*u->snap.Get()); },
      [u](bool v) {
        if (!u->app || !u->app->setTun) return;
        u->doAction(busyKey(kTun), [f = u->app->setTun, v](const Context&) { return f(v); });
      });
  kit::Watch(tunSw, [u, tunSw] { tunSw->setEnabled(!u->pending(busyKey(kTun))); });
  l->addWidget(WayRow(w, p, "tun", "TUN",
                      std::string(T("所有应用，包括不认系统代理的，比如 EA App",
                          "All apps, including those that ignore the system proxy, such as EA App")),
                      KvOf(w, p, [u] { return tunDetails(*u->snap.Get()); }), tunSw));

  // STUN blocking.
  QWidget* stunSw = SwitchOf(
      w, p, "stun-switch", std::string(T("禁用 STUN", "Block STUN")), [u] { return u->shownSettings().BlockSTUN; },
      [u](bool v) { u->changeSetting("blockStun", [v](settings::Settings& s) { s.BlockSTUN = v; }); });
  // Blocking works through TUN, so the switch can be used only while TUN is in use. The stored
  // setting is left as it is and still shown: turned on and then left without TUN, the switch
  // stays on but greyed.
  kit::Watch(stunSw, [u, stunSw] { stunSw->setEnabled(tunInUse(*u->snap.Get())); });
  l->addWidget(WayRow(
      w, p, "stun", std::string(T("禁用 STUN", "Block STUN")),
      std::string(T("拦下网页用来探测出口地址的 STUN 请求", "Blocks the STUN requests pages use to probe your exit address")),
      KvOf(w, p,
           [u] {
             return Pairs{{std::string(T("状态", "Status")), stunWord(tunInUse(*u->snap.Get()), u->shownSettings().BlockSTUN)},
                          {std::string(T("作用", "What it does")),
                           std::string(T("拦常见的 STUN 域名和 UDP 端口，局域网、tailnet 除外；443 端口的 STUN 和 TCP 的 TURN 拦不到，当网关时只拦本机",
                               "Blocks the common STUN names and UDP ports, except on the LAN and tailnet. STUN on 443 and "
                               "TURN over TCP get through; as a gateway, only this machine"))}};
           }),
      stunSw));

  // The local port: never disabled by other work; every flip runs (settings changes take
  // their turns in the controller).
  QWidget* lanSw = SwitchOf(
      w, p, "port-lan-switch", std::string(T("允许局域网连接", "Allow LAN connections")), [u] { return u->snap.Get()->Takeover.Lan; },
      [u](bool v) {
        if (!u->app || !u->app->setLan) return;
        u->doAction([f = u->app->setLan, v] { return f(v); });
      });
  l->addWidget(WayRow(w, p, "port", std::string(T("本地端口", "Local port")), std::string(T("给手动配置的应用用", "For apps configured by hand")),
                      KvOf(w, p, [u] { return portDetails(*u->snap.Get()); }), lanSw));

  // Gateway mode.
  auto* gwDetails = new QWidget(w);
  auto* gl = VCol(gwDetails, 0);
  gl->addWidget(KvOf(gwDetails, p, [u, p] {
    Pairs out{{std::string(T("状态", "Status")), gatewayStatus(p, *u->snap.Get(), flipOf(*u)).text}};
    // The explanation is there for someone who has not turned the gateway on; once it is wanted,
    // the line goes.
    if (!GetBool(u->snap.Get()->Takeover.Gateway, "wanted")) out.push_back({std::string(T("作用", "What it does")), gatewayDesc()});
    return out;
  }));
  auto* guide = new QWidget(gwDetails);
  // The 8 px gap belongs to the guide's own margins, so hiding the guide takes the gap away with
  // it.
  auto* gdl = VCol(guide, 6, {0, 8, 0, 0});
  gdl->addWidget(GwGuide(*u, guide, p));
  auto* fw = GatewayTip(guide, p, firewallTipOn("linux"), p.warn);
  gdl->addWidget(fw);
  // The tip lies inside the guide, so it is seen only when the firewall flag is set and the guide
  // itself is shown.
  kit::Watch(fw, [u, fw] { fw->setVisible(GetBool(u->snap.Get()->Takeover.Gateway, "firewall")); });
  kit::Watch(guide, [u, guide] { guide->setVisible(gwShownOn(*u)); });
  gl->addWidget(guide);
  l->addWidget(WayRow(w, p, "gateway", std::string(T("网关", "Gateway")),
                      std::string(T("局域网里的其他设备，把这台 Mac 当网关", "Other devices on the LAN, through this Mac as their gateway")),
                      gwDetails,
                      GatewaySwitch(*u, w, p, "gateway", [u](const std::string& m) { u->toast(m); }, gatewaySwitchAsk(*u))));
  return w;
}

QWidget* TakeoverNormal(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* outer = new QWidget(parent);
  outer->setObjectName("takeover-normal");
  auto* ol = VCol(outer, 0);
  // Created without a parent, since its owner depends on the branch below: the scroll area takes
  // it in setWidget, or outer takes it directly.
  auto* body = new QWidget;
  auto* l = VCol(body, 0, {24, 14, 24, 18});
  // The title keeps its whole width; the developer tools' line beside it takes what is left.
  QWidget* kicker = home::CellKicker(body, p, "takeover", Kicker());
  kicker->setMinimumWidth(kicker->sizeHint().width());
  l->addWidget(DevFoldHead(ui, body, p, kicker));
  l->addSpacing(-2);
  AddWayLine(l, WayLineView(ui, body, p));
  l->addSpacing(2);
  QWidget* modes = ModeLineView(ui, body, p);
  ModeIcons(u, modes, p);
  l->addWidget(modes);
  auto* rows = new QWidget(body);
  auto* rl = VCol(rows, 0);
  // Folding destroys the developer rows and unfolding builds them anew, so while folded they cost
  // no updates. The builder must return a widget, hence the empty one of height 0. It peeks at
  // devOpen because the getter beside it already does the tracking.
  rl->addWidget(kit::Rebuild<bool>(rows, [u] { return u->home.devOpen.Get(); }, [u, p](QWidget* par) -> QWidget* {
    if (!u->home.devOpen.Peek()) {
      auto* none = new QWidget(par);
      none->setFixedHeight(0);
      return none;
    }
    return DevRows(*u, par, p);
  }));
  l->addWidget(rows);
  l->addStretch(1);
  // Read once, while the card is built: the short form scrolls, the other one relies on the cell
  // being tall enough.
  if (ui.home.isShort) {
    auto* scroll = new QScrollArea(outer);
    scroll->setObjectName("takeover-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    // Needed again after setWidget, which turns the fill back on; without it the body would paint
    // its own background over the card's.
    body->setAutoFillBackground(false);
    ol->addWidget(scroll, 1);
  } else {
    body->setParent(outer);
    ol->addWidget(body, 1);
  }
  GwAutoDialog(ui, outer, p);
  // Starts from parent, as the cell is above this view and not in it.
  HoldsControls(parent);
  return outer;
}

// All compact forms share this builder: it supplies the texts, and CompactWith lays them out for
// the given form and passes the text size to the value builder.
QWidget* TakeoverCompactCell(UI& ui, QWidget* parent, const Pal& p, const std::string& form) {
  UI* u = &ui;
  home::CompactParts parts;
  parts.title = Kicker();
  parts.value = [u, p](QWidget* par, double size) -> QWidget* {
    FontSpec f{size, 600};
    f.display = true;
    auto* t = controls::MakeText(par, p, [u] { return compactBody(*u->snap.Get()); }, f, Fixed(p.ink));
    t->setObjectName("takeover-entries");
    // Lets the text become narrower than its words in a small cell instead of forcing the cell
    // wider.
    t->setMinimumWidth(0);
    return t;
  };
  // The mini form gets no second line; strip, column and wide do.
  if (form != "mini") parts.sub = [u] { return compactSub(*u->snap.Get(), gwShownOn(*u)); };
  return home::CompactWith(ui, p, parent, form, "takeover", parts);
}

// The sections are stacked in one scrolling column and noted in secs as they are added; the loop
// at the end gives each its own watcher for jump requests.
QWidget* TakeoverExpanded(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* v = new QWidget(parent);
  v->setObjectName("takeover-expanded");
  auto* col = VCol(v, 0);
  auto* acts = new QWidget(v);
  auto* al = new QHBoxLayout(acts);
  al->setContentsMargins(0, 0, 0, 0);
  al->setSpacing(8);
  auto* word = controls::MakeText(acts, p, std::string(T("接管", "Takeover")), FontSpec{12.5, 600}, Fixed(p.ink));
  word->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  al->addWidget(word, 0, Qt::AlignVCenter);
  QWidget* sw = SwitchOf(
      acts, p, "takeover-switch", std::string(T("接管", "Take over")), [u] { return u->snap.Get()->Takeover.On; },
      [u](bool on) {
        if (!u->app || !u->app->setTakeover) return;
        u->doAction("takeover", [f = u->app->setTakeover, on](const Context&) { return f(on); });
      });
  // The same "takeover" key as in the action above, so the main switch is disabled while its own
  // change runs but not while a single way is being changed.
  kit::Watch(sw, [u, sw] { sw->setEnabled(!u->pending("takeover")); });
  al->addWidget(sw, 0, Qt::AlignVCenter);
  col->addWidget(home::DetailHead(ui, p, v, "takeover", Kicker(),
                                  std::string(T("接管、共享与开发工具", "Takeover, sharing and dev tools")), acts));
  auto* scroll = new QScrollArea(v);
  scroll->setObjectName("takeover-body");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  auto* il = VCol(inner, 0, {24, 14, 24, 18});
  std::vector<std::pair<std::string, QWidget*>> secs;
  // Takes over content by moving it into a named wrapper. The name is both the object name's
  // ending and the word a request in goSec is compared with.
  auto section = [&](const std::string& name, QWidget* content) {
    auto* s = new QWidget(inner);
    s->setObjectName(QS("sec-" + name));
    auto* sl = VCol(s, 0);
    content->setParent(s);
    sl->addWidget(content);
    il->addWidget(s);
    secs.emplace_back(name, s);
  };
  section("ways", TakeoverTable(ui, inner, p));
  // A part nobody has registered has no builder, and its section is then left out with no gap. The
  // lookup happens while the card is built, by which time the registrations made at startup are
  // done.
  if (auto build = UI::partBuilder("takeover:tools")) section("tools", build(ui, p, inner));
  {
    // The developer networks kept off the proxy: the settings window's own rows.
    auto* dev = new QWidget(inner);
    auto* dl = VCol(dev, 0, {0, 22, 0, 0});
    auto* kick = controls::Kicker(dev, p, std::string(T("不走代理的网络", "Kept off the proxy")));
    kick->setObjectName("dev-kicker");
    dl->addWidget(kick);
    dl->addWidget(setwin::DevnetSection(ui, dev, p));
    section("dev", dev);
  }
  if (auto build = UI::partBuilder("takeover:sources")) section("sources", build(ui, p, inner));
  il->addStretch(1);
  scroll->setWidget(inner);
  inner->setAutoFillBackground(false);  // setWidget turns it on
  col->addWidget(scroll, 1);
  // A side row's request scrolls its section to the top, gliding, as soon as the section has
  // been laid out with a height: a section still empty when asked for (its list not yet
  // there) is scrolled to once it has one.
  QPointer<QScrollArea> sc = scroll;
  // One holder shared by all the sections' watchers, so that a new jump can stop a glide begun by
  // another section. The QPointer turns null when the animation is deleted, so a finished one is
  // not touched.
  auto glide = std::make_shared<QPointer<QVariantAnimation>>();
  for (auto [name, s] : secs) {
    QPointer<QWidget> sp = s;
    auto* laid = new SectionHeight(s);
    kit::Watch(s, [u, name, sp, sc, laid, glide] {
      // Runs again when the request or the height changes, so either may come first: a section
      // asked for at height 0 is passed over now and answered at its first real height.
      if (panelOf(*u).goSec.Get() != name || laid->height.Get() <= 0) return;
      kit::Untracked([&] {
        // Clearing the request marks it as answered. Were it kept, each later resize of the
        // section would pull the view back to it while the user scrolls.
        panelOf(*u).goSec.Set("");
        return 0;
      });
      // After the turn's layout, which may still move the section down.
      QTimer::singleShot(0, sp, [sp, sc, glide] {
        // The card may be closed between the request and this turn, so both pointers are checked
        // again.
        if (!sp || !sc) return;
        // Applies any layout change still pending, so that y() is the section's final place.
        sp->parentWidget()->layout()->activate();
        QScrollBar* bar = sc->verticalScrollBar();
        // A section near the end cannot reach the top: with y at 900 and a maximum of 640 the
        // glide ends at 640. Without the clamp the animation would run on past the end and seem to
        // stop early.
        int to = std::clamp(sp->y(), bar->minimum(), bar->maximum());
        if (*glide) glide->data()->stop();
        *glide = kit::Animate(bar, bar->value(), to, kit::kSmoothMs, kit::Smooth(),
                              [bar](double v) { bar->setValue(static_cast<int>(std::lround(v))); });
      });
    });
  }
  GwAutoDialog(ui, v, p);
  return v;
}

// Registration stores builders and creates no widgets here, as it runs before there is an
// application object. The names are the contract with whoever looks the parts up, so a renamed
// part has to be renamed there too.
void RegisterCard() {
  RegisterSources();
  // The TUN card, lent to the narrow window's expanded hero ("What it takes over").
  UI::registerPart("tunCard", [](UI& ui, const Pal& p, QWidget* parent) { return TunCard(ui, parent, p); });
  RegisterQuitDialog();
  UI::registerPart("home:takeover:normal", [](UI& ui, const Pal& p, QWidget* parent) { return TakeoverNormal(ui, parent, p); });
  UI::registerPart("home:takeover:expanded",
                   [](UI& ui, const Pal& p, QWidget* parent) { return TakeoverExpanded(ui, parent, p); });
  for (const char* form : {"mini", "strip", "column", "wide"}) {
    // A string of its own for each turn of the loop, copied into the lambda, so each registered
    // part remembers its form.
    std::string f = form;
    UI::registerPart("home:takeover:" + f,
                     [f](UI& ui, const Pal& p, QWidget* parent) { return TakeoverCompactCell(ui, parent, p, f); });
  }
}

namespace {
// The comma expression runs RegisterCard for its effect and yields true to initialise the
// constant, which happens once at startup. The order of such initialisers across source files is
// not fixed, so registerPart has to work without relying on another file's statics.
const bool kRegistered = (RegisterCard(), true);
}

}  // namespace zorel::ui::takeover
