// The Nearby section: searching the network for other Zorels and sending them this
// configuration, sending to a typed address, this device's QR code and its name; and the
// network chip beside the section's title.
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QPainter>

#include <algorithm>
#include <map>

#include "app/startup.h"
#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "nearby/link.h"
#include "qr/qr.h"
#include "ui/base/controls/qr_square.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/settings/nearby.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

NearNet NearbyNetOf(const std::string& wifi, const std::string& range) {
  if (!wifi.empty()) return {"Wi-Fi", wifi};
  if (!range.empty()) return {Tr("局域网", "Network"), range};
  return {Tr("没有连上局域网", "Not on a local network"), ""};
}

std::string NearbyAddrOf(const std::string& typed) {
  std::string t(TrimAsciiSpace(typed));
  if (t.empty()) return "";
  size_t colons = std::count(t.begin(), t.end(), ':');
  if (colons == 0 || (colons >= 2 && t[0] != '[')) return nearby::HostPort(t, 7901);
  return t;
}

std::string NearbyDesc(const nearby::Device& d) { return KindWord(d.Kind) + " · " + d.Addr; }

NearState& NearOf(UI& ui) {
  // One per UI; a record left by a UI that ended is made again for the one at its address.
  struct Held {
    std::weak_ptr<UI> owner;
    std::unique_ptr<NearState> st;
  };
  static std::map<const UI*, Held> states;
  Held& h = states[&ui];
  auto owner = h.owner.lock();
  if (!h.st || owner.get() != &ui) {
    h.owner = ui.weak_from_this();
    h.st = std::make_unique<NearState>();
  }
  return *h.st;
}

namespace {

void Redraw(UI& ui) { StateOf(ui).outside.Update([](int& n) { ++n; }); }

}  // namespace

void NearbySearch(UI& ui) {
  NearState& n = NearOf(ui);
  if (n.searching.Peek() || !ui.app || !ui.app->nearbyBrowse) return;
  n.searched = true;
  n.searching.Set(true);
  auto browse = ui.app->nearbyBrowse;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool started = ui.call<std::vector<nearby::Device>>(
      "nearby-search", [browse](const Context& ctx) { return browse(ctx, std::chrono::milliseconds(2500)); },
      [self](std::vector<nearby::Device> found) {
        auto u = self.lock();
        if (!u) return;
        NearState& n = NearOf(*u);
        n.found.Set(Found{std::move(found)});
        n.searching.Set(false);
        Redraw(*u);
      });
  if (!started) n.searching.Set(false);
}

void NearbyRead(UI& ui) {
  NearState& n = NearOf(ui);
  if (!ui.app) return;
  if (n.reading) {
    n.readAgain = true;
    return;
  }
  n.reading = true;
  std::shared_ptr<Actions> a = ui.app;
  struct Read {
    std::string wifi, range, link, name;
  };
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool started = ui.call<Read>(
      "",
      [a](const Context&) {
        Read r;
        if (a->nearbyNetwork) std::tie(r.wifi, r.range) = a->nearbyNetwork();
        if (a->nearbyLink) r.link = a->nearbyLink();
        if (a->nearbyName) r.name = a->nearbyName();
        return r;
      },
      [self](Read r) {
        auto u = self.lock();
        if (!u) return;
        NearState& n = NearOf(*u);
        n.net.Set(NearbyNetOf(r.wifi, r.range));
        n.link.Set(r.link);
        n.name.Set(r.name);
        n.reading = false;
        if (n.readAgain) {
          n.readAgain = false;
          NearbyRead(*u);
        }
      });
  if (!started) n.reading = false;
}

void NearbySendAddr(UI& ui, const std::string& typed) {
  std::string addr = NearbyAddrOf(typed);
  if (addr.empty() || !ui.near.sending.Peek().empty() || !ui.app || !ui.app->nearbyHello) return;
  auto hello = ui.app->nearbyHello;
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Result<nearby::Device>>(
      "nearby-addr:" + addr, [hello, addr](const Context&) { return hello(addr); },
      [self, addr](Result<nearby::Device> d) {
        auto u = self.lock();
        if (!u) return;
        if (!d) {
          StateOf(*u).toast(d.error().message());
          return;
        }
        nearby::Device to = *d;
        to.Addr = addr;
        u->nearbySendTo("list", to, "");
      });
}

namespace {

bool Searching(UI& ui) {
  return kit::Untracked([&] { return StateOf(ui).searching(); });
}

Row BlockRow(std::function<QWidget*(QWidget*, const Pal&)> build, std::function<bool()> show = nullptr) {
  Row r;
  r.kind = Row::Block;
  r.control = std::move(build);
  r.show = std::move(show);
  return r;
}

QWidget* SendingBar(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  bool tv = tvRowScope();
  auto* bar = new Box(parent);
  bar->setObjectName("nearby-sending");
  bar->look.fill = Fixed(theme::Alpha(p.warn, 0.13));
  bar->look.radius = p.r(tv ? 14 : 10);
  auto* l = bar->row(tv ? 16 : 10, tv ? QMargins(22, 10, 14, 10) : QMargins(12, 8, 8, 8));
  auto text = [u] { return Sprintf(i18n::T("已发给 %s，等对方确认", "Sent to %s, waiting for them to confirm"), u->near.sending.Get()); };
  auto* t = MakeText(bar, p, text, {tvSized(12.5, tvOptScale.control), 500}, Fixed(p.ink));
  t->setWrap(2);
  kit::Watch(t, [t, text, p] {
    t->setAccessible(text());
    Shimmer(t, true, p);
  });
  // The code the other device shows beside the offer, once the send has reached it: the user
  // compares the two before the other side accepts.
  auto* code = MakeText(
      bar, p,
      [u] {
        std::string c = u->near.code.Get();
        return c.empty() ? std::string() : Sprintf(i18n::T("对方屏幕上应显示 %s", "The other screen should show %s"), c);
      },
      {tvSized(12.5, tvOptScale.control), 700, true}, Fixed(p.ink2));
  code->setObjectName("nearby-code");
  kit::Watch(code, [code, u] { code->setVisible(!u->near.code.Get().empty()); });
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(t);
  texts->addWidget(code);
  l->addLayout(texts, 1);
  std::string label = Tr("取消", "Cancel");
  auto cancelSend = [u] {
    if (u->near.cancel) u->near.cancel();
  };
  Button* cancel = tvRowButton(ui, bar, p, "nearby-cancel", label, nullptr, cancelSend);
  if (!cancel) {
    cancel = MakeButton(bar, p, label, 0, 28);
    cancel->setObjectName("nearby-cancel");
    cancel->setAccessibleName(QS(label));
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, cancelSend);
  }
  l->addWidget(cancel, 0, Qt::AlignVCenter);
  return bar;
}

QWidget* SearchHead(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 14, 0, 4);
  l->setSpacing(8);
  std::string label = Tr("附近的 Zorel", "Nearby Zorels");
  // In the skin's label face, as the settings' headings are.
  auto* t = Word(w, p, label, {tvSized(11.5, tvOptScale.heading), 700}, Fixed(p.faint));
  t->setAccessible(label);
  kit::SetRole(t, QAccessible::Heading);
  l->addWidget(t, 1);
  std::string search = Tr("搜索", "Search");
  auto searching = [u] { return NearOf(*u).searching.Get(); };
  Button* b = tvRowButton(ui, w, p, "nearby-search", search, searching, [u] { NearbySearch(*u); });
  if (!b) {
    b = BusyButton(w, p, search, Tr("搜索中…", "Searching…"), 0, searching, 28);
    b->setObjectName("nearby-search");
    b->setAccessibleName(QS(search));
    QObject::connect(b, &QAbstractButton::clicked, b, [u] { NearbySearch(*u); });
  }
  l->addWidget(b, 0, Qt::AlignVCenter);
  return w;
}

// A device's "Send configuration".
QWidget* SendButton(UI& ui, const nearby::Device& d, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  std::string label = Tr("发送配置", "Send configuration");
  nearby::Device to = d;
  auto sendTo = [u, to] { u->nearbySendTo("list", to, ""); };
  // One send runs at a time: while one waits for its answer the buttons are dimmed (on the
  // TV they shimmer, as the TV's rows do while their work runs, and ignore OK).
  Button* send = tvRowButton(ui, parent, p, "nearby-send:" + d.Addr, label, [u] { return !u->near.sending.Get().empty(); }, sendTo);
  if (!send) {
    send = MakeButton(parent, p, label, 0, 28);
    send->setObjectName("nearby-send");
    QObject::connect(send, &QAbstractButton::clicked, send, sendTo);
    // Dimmed as any control that can't act yet; a click then does nothing (one send at a time).
    kit::Watch(send, [u, send] { send->setOff(!u->near.sending.Get().empty()); });
  }
  send->setAccessibleName(QS(label + " · " + d.Name));
  return send;
}

// A device found as a settings row of its own: its name over its kind and address, and "Send
// configuration" (the same row a settings search lists).
Row DeviceOpt(UI& ui, const nearby::Device& d) {
  UI* u = &ui;
  Row dev = Opt(d.Name, NearbyDesc(d), [u, d](QWidget* parent, const Pal& p) { return SendButton(*u, d, parent, p); });
  dev.key = d.Addr;
  return dev;
}

// A device found. In the window the section's own row; on the TV a card of the option rows'
// sizes.
QWidget* DeviceRow(UI& ui, const nearby::Device& d, QWidget* parent, const Pal& p) {
  bool tv = tvRowScope();
  if (!tv) return SectionRowView(ui, p, parent, DeviceOpt(ui, d), "nearby");
  // The card stands apart from the next as the option rows do.
  auto* outer = new QWidget(parent);
  auto* ol = new QVBoxLayout(outer);
  ol->setContentsMargins(0, 0, 0, static_cast<int>(6 + tvScale.extra));
  auto* box = new Box(outer);
  box->setObjectName(QS("nearby-dev:" + d.Addr));
  box->look.fill = Fixed(p.card);
  box->look.radius = p.r(14);
  int pad = static_cast<int>(tvOptScale.pad + 0.5f);
  QHBoxLayout* l = box->row(static_cast<int>(tvOptScale.gap), {22, pad, 22, pad});
  box->setMinimumHeight(static_cast<int>(tvOptScale.minRow));
  auto* texts = new QWidget(box);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(3);
  auto* name = MakeText(texts, p, d.Name, {tvOptScale.label, 600}, Fixed(p.ink));
  name->setAccessible(d.Name);
  kit::SetTip(name, d.Name);
  tl->addWidget(name);
  std::string desc = NearbyDesc(d);
  auto* dt = MakeText(texts, p, desc, {tvOptScale.desc, 400}, Fixed(p.mute));
  dt->setAccessible(desc);
  tl->addWidget(dt);
  texts->setMinimumWidth(0);
  l->addWidget(texts, 1, Qt::AlignVCenter);
  l->addWidget(SendButton(ui, d, box, p), 0, Qt::AlignRight | Qt::AlignVCenter);
  ol->addWidget(box);
  return outer;
}

QWidget* Devices(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  // The rows of a later search are drawn in the form of the rows built with the section.
  return kit::List<nearby::Device>(
      parent, [u] { return NearOf(*u).found.Get().list; }, [](const nearby::Device& d) { return d.Addr; },
      tvInRowScope([u, p](const nearby::Device& d, QWidget* in) { return DeviceRow(*u, d, in, p); }));
}

QWidget* AddrControl(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  auto* f = new Field(holder, p, 32);
  f->setObjectName("field-nearby-addr");
  f->setFixedWidth(150);
  f->setPlaceholderText("192.168.1.x");
  f->setAccessibleName(QS(Tr("地址", "Address")));
  State& st = StateOf(ui);
  f->setText(QS(st.fields["nearby-addr"]));
  QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& t) {
    StateOf(*u).fields["nearby-addr"] = t.toStdString();
    StateOf(*u).fieldsVer.Update([](int& n) { ++n; });
  });
  auto go = [u] { NearbySendAddr(*u, StateOf(*u).fields["nearby-addr"]); };
  QObject::connect(f, &QLineEdit::returnPressed, f, go);
  l->addWidget(f);
  std::string send = Tr("发送", "Send");
  Button* b = tvRowButton(ui, holder, p, "nearby-addr-send", send, nullptr, go);
  if (!b) {
    b = MakeButton(holder, p, send, 0, 32);
    b->setObjectName("nearby-addr-send");
    b->setAccessibleName(QS(send));
    QObject::connect(b, &QAbstractButton::clicked, b, go);
  } else {
    l->setSpacing(12);
  }
  l->addWidget(b);
  return holder;
}

QWidget* ScanHere(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(8, 6, 8, 6);
  l->setSpacing(16);
  // Encoded again only when the link changes; a link that can't be encoded leaves it out.
  l->addWidget(kit::Rebuild<std::string>(w, [u] { return NearOf(*u).link.Get(); },
                                         [u, p](QWidget* region) -> QWidget* {
                                           std::string link = kit::Untracked([&] { return NearOf(*u).link.Get(); });
                                           if (link.empty()) return nullptr;
                                           auto code = qr::Encode(link);
                                           if (!code) return nullptr;
                                           auto* q = new controls::QrSquare(region, 116, 6, p.r(8));
                                           q->setFill(true);  // the code fills the room inside the padding
                                           q->show(*code);
                                           q->setObjectName("nearby-qr");
                                           q->setAccessibleName(QS(Tr("二维码", "QR code")));
                                           kit::SetRole(q, QAccessible::Graphic);
                                           return q;
                                         }));
  auto* col = new QWidget(w);
  auto* cl = new QVBoxLayout(col);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(3);
  std::string a = Tr("用装了 Zorel 的手机扫码", "Scan with a phone that has Zorel");
  std::string b = app::phoneWording(Tr("相机、微信扫一扫都可以。手机的配置会发到这台电脑，这里确认后才接收。",
                                        "The camera or WeChat will do. The phone's configuration comes here, and is taken once you confirm."));
  auto* ta = MakeText(col, p, a, {tvSized(13, tvOptScale.label), 600}, Fixed(p.ink));
  ta->setAccessible(a);
  cl->addWidget(ta);
  auto* tb = MakeText(col, p, b, {tvSized(11.5, tvOptScale.desc), 400}, Fixed(p.mute));
  tb->setWrap(3);
  tb->setAccessible(b);
  cl->addWidget(tb);
  cl->addStretch(1);
  l->addWidget(col, 1);
  return w;
}

// The name this device goes by in these settings: the one set, else the one it was given
// (tracked).
std::string NearbyShownNameOf(UI& ui, const settings::Settings& s) {
  std::string set(TrimAsciiSpace(s.Nearby.Name));
  return set.empty() ? NearOf(ui).name.Get() : set;
}

}  // namespace

QWidget* NearbyNetChip(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* chip = new Box(parent);
  chip->setObjectName("nearby-net");
  chip->look.fill = Fixed(theme::Alpha(p.accent, 0.16));
  chip->look.border = Fixed(theme::Alpha(p.accent, 0.40));
  chip->look.radius = p.r(999);
  auto* l = chip->row(7, {10, 3, 12, 3});
  auto* kind = MakeText(chip, p, [u] { return NearOf(*u).net.Get().kind; }, {11, 600}, Fixed(p.mute));
  auto* name = MakeText(chip, p, [u] { return NearOf(*u).net.Get().name; }, {14, 800}, Fixed(p.ink));
  l->addWidget(kind);
  l->addWidget(name);
  chip->setFixedHeight(26);
  chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Shown beside the title of Nearby while no search runs, once the network was read.
  kit::Watch(chip, [u, chip, kind, name] {
    NearNet n = NearOf(*u).net.Get();
    State& st = StateOf(*u);
    chip->setVisible(!n.kind.empty() && !st.searching() && st.current().id == "nearby");
    name->setVisible(!n.name.empty());
    kind->setAccessible(n.kind);
    name->setAccessible(n.name);
    chip->setAccessibleName(QS(n.name.empty() ? n.kind : n.kind + " " + n.name));
  });
  // Read again with every snapshot while the section shows; the read runs in the background.
  kit::Watch(chip, [u] {
    u->snap.Get();
    State& st = StateOf(*u);
    st.outside.Get();
    if (!st.searching() && st.current().id == "nearby") kit::Untracked([u] { NearbyRead(*u); });
  });
  return chip;
}

std::vector<Row> NearbyRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  rows.push_back(Note(Tr("把配置发给同一个局域网里的 Zorel，对方确认后接收。",
                         "Send this configuration to a Zorel on the same network; it's taken once they confirm.")));
  bool search = Searching(ui);
  if (!search) {
    NearState& n = NearOf(ui);
    if (!n.searched) NearbySearch(ui);
    NearbyRead(ui);
    rows.push_back(BlockRow([u](QWidget* parent, const Pal& p) { return SendingBar(*u, parent, p); },
                            [u] { return !u->near.sending.Get().empty(); }));
    rows.push_back(BlockRow([u](QWidget* parent, const Pal& p) { return SearchHead(*u, parent, p); }));
  }
  if (!search) {
    rows.push_back(BlockRow([u](QWidget* parent, const Pal& p) { return Devices(*u, parent, p); }));
  } else {
    // A search reads the rows once as it starts: each device found by then is a settings row
    // of its own, so its name and its kind and address are searched as any row's texts are.
    // One gone in a later search leaves the results.
    for (const nearby::Device& d : kit::Untracked([&] { return NearOf(ui).found.Get().list; })) {
      Row dev = DeviceOpt(ui, d);
      dev.show = [u, addr = d.Addr] {
        auto now = NearOf(*u).found.Get().list;
        return std::any_of(now.begin(), now.end(), [&](const nearby::Device& x) { return x.Addr == addr; });
      };
      rows.push_back(std::move(dev));
    }
  }
  if (!search)
    rows.push_back(BlockRow(
        [](QWidget* parent, const Pal& p) -> QWidget* {
          std::string none = Tr("没有找到。对方要开着 Zorel，并连在同一个网络。",
                                "None found. The other device needs Zorel open, on the same network.");
          auto* t = MakeText(parent, p, none, {tvSized(12, tvOptScale.desc), 400}, Fixed(p.mute));
          t->setObjectName("nearby-none");
          t->setWrap(2);
          t->setContentsMargins(8, 4, 8, 4);
          t->setAccessible(none);
          return t;
        },
        [u] { return NearOf(*u).found.Get().list.empty() && !NearOf(*u).searching.Get(); }));
  Row addr = Opt(Tr("直接输入地址", "Send to an address"),
                 Tr("没搜到时，填对方 Zorel 的局域网地址", "When it isn't found: the other Zorel's address on this network"),
                 [u](QWidget* parent, const Pal& p) { return AddrControl(*u, parent, p); });
  addr.key = "nearby-addr";
  // Where the row is a pill that opens a panel, the panel holds the field with its Send button.
  addr.edit = std::make_shared<Row::Edit>(Row::Edit{[u] {
                                                      StateOf(*u).fieldsVer.Get();
                                                      return StateOf(*u).fields["nearby-addr"];
                                                    },
                                                    addr.control});
  rows.push_back(addr);
  if (!search) {
    rows.push_back(Heading(Tr("扫码发给我", "Scan to send here")));
    rows.push_back(BlockRow([u](QWidget* parent, const Pal& p) { return ScanHere(*u, parent, p); }));
  }
  // The settings' own text control: it is not refilled while it has the focus or holds a name
  // typed and not yet committed, and a rebuilt pane carries that name on. The name is the
  // controller's to check and keep, so a commit hands it over instead of saving it here.
  TextOpts opts{.width = 200, .label = Tr("名字", "Name")};
  opts.commit = [u](const std::string& typed) {
    if (!u->app || !u->app->nearbySetName) return;
    auto set = u->app->nearbySetName;
    u->doAction([set, typed] { return set(typed); });
  };
  rows.push_back(TextRow(
      ui, app::phoneWording(Tr("这台电脑的名字", "This computer's name")), Tr("附近的 Zorel 看到的", "What the Zorels nearby see"),
      "nearby-name", [u](const settings::Settings& s) { return NearbyShownNameOf(*u, s); },
      [](settings::Settings&, const std::string&) { return std::string(); }, std::move(opts)));
  return rows;
}

}  // namespace zorel::ui::setwin
