// The phone board's LAN and gateway cards: allow-LAN and gateway mode side by side, each with
// its switch, description and live body; the firewall warning and the handing-out dialog.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/phone/kit/phonekit.h"
#include "base/format.h"
#include "base/json.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/gw_view.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"
#include "ui/window/helpers.h"

namespace zorel::ui {

namespace {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;


// Builds the allow-LAN card and the gateway card side by side and keeps what they show tied to the
// window's snapshot. lanCards lays out both through Card, which takes a switch builder and a body
// builder, and adds the firewall warning under them. The mobile flag leaves out the gateway card,
// the warning and the automatic dialog, and sends the Mac wording through phoneDeviceWords. A LAN
// flip goes out as a controller call while lanBody reads the snapshot, so the body changes only
// when the snapshot does.
std::string Device(std::string s) { return phoneFlags().mobile ? phoneDeviceWords(std::move(s)) : s; }

// A 1-px dashed hairline with a pixel of room above and below.
class DashedRule : public QWidget {
 public:
  DashedRule(QWidget* parent, const Pal& p) : QWidget(parent), pal_(p) { setFixedHeight(3); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    QPen pen(controls::Q(pal_.hair), 1, Qt::DashLine);
    g.setPen(pen);
    // A 1 px pen centred on 1.5 covers y 1 to 2, exactly the middle row of the 3 px widget.
    g.drawLine(QPointF(0, 1.5), QPointF(width(), 1.5));
  }

 private:
  Pal pal_;
};

// The gateway view's network facts stand at its top level.
bool firewallOn(const app::Snapshot& s) { return GetBool(s.Takeover.Gateway, "firewall"); }

// The two builders are plain function pointers, so a lambda with captures does not fit and each
// builder draws its state from ui. The key names the card itself and, with "-title" added, its
// title.
QWidget* Card(QWidget* parent, const Pal& p, const std::string& key, const std::string& title, const std::string& desc,
              QWidget* (*makeSwitch)(UI&, const Pal&, QWidget*), QWidget* (*makeBody)(UI&, const Pal&, QWidget*), UI& ui) {
  auto* card = new controls::Box(parent);
  card->setObjectName(QS(key));
  card->look.fill = Fixed(p.card);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(10);
  card->follow();
  // With the width hint ignored, the equal stretch in lanCards alone divides the row, so a longer
  // title or description cannot make one card wider than the other.
  card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = card->column(8, QMargins(16, 14, 16, 14));
  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  head->setSpacing(10);
  auto* t = controls::MakeText(card, p, title, {15, 700, false, 0, true}, Fixed(p.ink));
  t->setObjectName(QS(key + "-title"));
  // Two cards share a phone's width: a long title takes a second line rather than an ellipsis.
  t->setWrap(2);
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  head->addWidget(t, 1, Qt::AlignVCenter);
  head->addWidget(makeSwitch(ui, p, card), 0, Qt::AlignVCenter);
  col->addLayout(head);
  auto* d = controls::MakeText(card, p, desc, {11.5}, Fixed(p.mute));
  d->setWrap(4);
  d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  col->addWidget(d);
  col->addWidget(new DashedRule(card, p));
  col->addWidget(makeBody(ui, p, card));
  return card;
}

// A local signal stands between the toggle and the snapshot: the toggle flips it at once, the
// watcher below overwrites it from the snapshot, and a failed call puts it back.
QWidget* LanSwitch(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  auto* on = new kit::Signal<bool>(kit::Untracked([u] { return u->snap.Get()->Takeover.Lan; }));
  // The signal has no parent to free it, so it goes with the holder. A callback that may outlive
  // the holder must check that the holder is alive before it touches the signal.
  QObject::connect(holder, &QObject::destroyed, [on] { delete on; });
  auto* sw = controls::Toggle(holder, p, on, true);
  sw->setObjectName("lan");
  sw->setAccessibleName(QS(Tr("允许局域网连接", "Allow LAN connections")));
  l->addWidget(sw);
  holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  kit::Build(holder, [&] {
    // The switch shows the snapshot's value whenever it changes; a user's flip stays until then.
    auto* lan = kit::MakeMemo<bool>([u] { return u->snap.Get()->Takeover.Lan; });
    // The watcher reads the memo and not the whole snapshot; otherwise an unrelated snapshot
    // change would undo a flip that is still on its way.
    kit::Watch(holder, [lan, on] {
      bool v = lan->Get();
      kit::Untracked([&] {
        on->Set(v);
        return 0;
      });
    });
  });
  QPointer<QWidget> alive = holder;
  QObject::connect(sw, &QAbstractButton::clicked, sw, [u, on, alive] {
    // The signal already holds the value the user asked for. With the snapshot off, a flip gives v
    // = true, which differs from the snapshot, so setLan(true) is called; if that fails, the
    // signal returns to false.
    bool v = on->Peek();
    if (!u->app || !u->app->setLan) return;
    if (v == u->snap.Peek()->Takeover.Lan) return;
    // The action holds its own copy of the function, so it does not reach through u->app when it
    // runs.
    auto f = u->app->setLan;
    phoneDo(*u, "", [f, v] { return f(v); }, [u, on, alive] {
      // The stored value never changed: show it again.
      if (alive) on->Set(u->snap.Peek()->Takeover.Lan);
    });
  });
  return holder;
}

// The toast callback copies the UI pointer and not the reference to the parameter, as it is kept
// for use after this call has returned.
QWidget* GwSwitch(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return takeover::GatewaySwitch(ui, parent, p, "gateway", [u](const std::string& m) { u->toast(m); },
                                 takeover::gatewaySwitchAsk(ui));
}

}  // namespace

// The body is rebuilt when the switch state, address or port in lanShown changes. The builder
// reads the values afresh and untracked, so the key function remains the one place that subscribes
// to the snapshot.
QWidget* lanBody(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<lanShown>(
      parent, [u] { return lanShownOf(*u->snap.Get()); },
      [u, pc](QWidget* host) -> QWidget* {
        lanShown s = kit::Untracked([&] { return lanShownOf(*u->snap.Peek()); });
        auto* w = new QWidget(host);
        w->setObjectName("lan-body");
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(3);
        auto text = [&](const std::string& t, double size) {
          auto* x = controls::MakeText(w, pc, t, {size}, Fixed(pc.mute));
          x->setWrap(4);
          x->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          l->addWidget(x);
          return x;
        };
        // An address can be copied only while sharing is on and one is known. On without an
        // address gives the hint to connect first, and off gives just the local port, whatever
        // address the snapshot carries.
        if (s.on && !s.addr.empty()) {
          l->addWidget(takeover::copyLine(w, pc, "lan-copy", "", s.addr, [u](const std::string& m) { u->toast(m); }));
          text(Sprintf(T("端口 %d · HTTP 和 SOCKS5 用同一个端口", "Port %d · HTTP and SOCKS5 share one port"), s.port), 11);
        } else if (s.on) {
          text(Device(Tr("这台 Mac 还没有局域网地址：先连上 Wi‑Fi 或网线。",
                         "This Mac has no LAN address yet: connect it to Wi‑Fi or a cable first.")),
               12);
        } else {
          text(Sprintf("%s %d", Tr("本地端口", "Local port"), s.port), 12);
        }
        return w;
      });
}

// The dot and the status text read one memo, so colour and words come from the same status line.
// The guide below them is a separate rebuild and does not disturb that row.
QWidget* gwBody(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("gw-body");
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  kit::Build(w, [&] {
    auto* st = kit::MakeMemo<takeover::Line>(
        [u, pc] { return takeover::gatewayStatus(pc, *u->snap.Get(), takeover::flipOf(*u)); });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new controls::Box(w);
    dot->setFixedSize(6, 6);
    // 3 is half of the 6 px side, which makes the dot a circle when the palette leaves radii
    // unscaled.
    dot->look.radius = pc.r(3);
    dot->look.fill = [st] { return st->Get().color; };
    dot->follow();
    row->addWidget(dot, 0, Qt::AlignVCenter);
    auto* t = controls::MakeText(w, pc, [st] { return st->Get().text; }, {12}, Fixed(pc.ink2));
    t->setObjectName("gw-status");
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(t, 1);
    l->addLayout(row);
    l->addWidget(kit::Rebuild<bool>(
        w, [u] { return takeover::gwShownOn(*u); },
        [u, pc](QWidget* host) -> QWidget* {
          if (!kit::Untracked([&] { return takeover::gwShownOn(*u); })) return nullptr;
          return takeover::GwGuide(*u, host, pc);
        }));
  });
  return w;
}

QWidget* lanCards(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  // Read once while building: a later change of the flag does not add or remove the gateway card.
  bool mobile = phoneFlags().mobile;
  auto* w = new QWidget(parent);
  w->setObjectName("lan-share");
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  kit::Build(w, [&] {
    auto* cards = new QWidget(w);
    cards->setObjectName("lan-cards");
    auto* cl = new QHBoxLayout(cards);
    cl->setContentsMargins(0, 0, 0, 14);
    cl->setSpacing(12);
    cl->addWidget(Card(cards, pc, "lan-card", Tr("允许局域网连接", "Allow LAN connections"),
                       Device(Tr("设备手动把代理设成这台 Mac", "Devices set this Mac as their proxy by hand")), LanSwitch,
                       lanBody, ui),
                  1, Qt::AlignTop);
    if (!mobile)
      cl->addWidget(Card(cards, pc, "gw-card", Tr("网关模式", "Gateway mode"),
                         Tr("设备不用设代理，网关和 DNS 指向这台 Mac",
                            "Devices set no proxy: their gateway and DNS point at this Mac"),
                         GwSwitch, gwBody, ui),
                    1, Qt::AlignTop);
    l->addWidget(cards);
    if (mobile) return;
    // The rebuild below changes the cards' margins from its own builder, which can run long after
    // this function returns, so it holds a guarded pointer.
    QPointer<QWidget> cardsRow = cards;
    l->addWidget(kit::Rebuild<bool>(
        w, [u] { return takeover::gwShownOn(*u) && firewallOn(*u->snap.Get()); },
        [u, pc, cardsRow](QWidget* host) -> QWidget* {
          bool warn = kit::Untracked([&] { return takeover::gwShownOn(*u) && firewallOn(*u->snap.Peek()); });
          // The warning stands 4 px into the 14 px under the cards: that space shrinks to 10.
          if (cardsRow) cardsRow->layout()->setContentsMargins(0, 0, 0, warn ? 10 : 14);
          // The margin is set before this return, so it goes back to 14 when the warning leaves.
          if (!warn) return nullptr;
          auto* box = new QWidget(host);
          box->setObjectName("lan-fw");
          auto* bl = new QVBoxLayout(box);
          // The box brings its own 14 px below, so whatever follows keeps the same distance with
          // or without the warning.
          bl->setContentsMargins(0, 0, 0, 14);
          bl->addWidget(takeover::GatewayTip(box, pc, firewallTipOn("linux"), pc.warn));
          return box;
        }));
    takeover::GwAutoDialog(ui, w, pc);
  });
  return w;
}

}  // namespace zorel::ui
