// The main window's dialogs for links and nearby devices: the add-subscription question of a
// link, the confirmation of a send link, the bar of a send under way, and the question of an
// incoming offer.
#include <QBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <cmath>

#include "app/nearby.h"
#include "app/links.h"
#include "backup/bundle.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;
using i18n::T;

namespace {

Text* Para(QWidget* parent, const Pal& p, const std::string& s, FontSpec f, Color c, int lines = 4) {
  auto* t = MakeText(parent, p, s, f, Fixed(c));
  t->setWrap(lines);
  return t;
}

QHBoxLayout* ButtonRow(QVBoxLayout* col) {
  col->addSpacing(4);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  col->addLayout(row);
  return row;
}

Button* Keyed(Button* b, const char* key) {
  b->setObjectName(key);
  return b;
}


class Scrim : public Box {
 public:
  explicit Scrim(QWidget* parent) : Box(parent) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

}  // namespace

QVBoxLayout* DialogCard(UI& ui, const Pal& p, QWidget* parent, const char* key, int w, Box** scrimOut) {
  auto* scrim = new Scrim(parent);
  scrim->setObjectName(key);
  // While it shows, the window's shortcuts and the Escape of everything beneath it wait.
  kit::HoldBeneath(scrim);
  scrim->look.fill = Fixed(theme::Alpha(theme::kBlack, p.dark ? 0.45 : 0.25));
  auto* outer = scrim->column();
  outer->setAlignment(Qt::AlignCenter);
  auto* card = new FitBox(scrim);
  SetA11y(card, A11y::Dialog);
  card->look.fill = Fixed(p.sheet);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(14);
  card->setFixedWidth(ui.dialogW(w) + 40);
  outer->addWidget(card, 0, Qt::AlignCenter);
  *scrimOut = scrim;
  return card->column(10, QMargins(20, 20, 20, 20));
}

// ---- state ----

void UI::askLink(const std::string& url, const std::string& host, const std::string& err) {
  std::weak_ptr<UI> self = weak_from_this();
  post([self, url, host, err] {
    auto u = self.lock();
    if (!u) return;
    u->link.url = url;
    u->link.host = host;
    u->link.err = err;
    u->link.asked.Set(u->link.asked.Peek() + 1);
    u->link.open.Set(true);
    u->linkOpen.Set(true);
  });
}

void UI::openNearbyLink(const std::string& addr, const std::string& key) {
  if (!app || !app->nearbyHello) return;
  std::weak_ptr<UI> self = weak_from_this();
  auto hello = app->nearbyHello;
  call<Result<nearby::Device>>(
      "nearby-hello:" + addr, [hello, addr](const Context&) { return hello(addr); },
      [self, key](Result<nearby::Device> d) {
        auto u = self.lock();
        if (!u) return;
        if (!d) {
          // Where the nearby screen's own messages go: the settings window's toasts (the
          // TV program has none, so there it is one of the window's own).
          std::string text(d.error().message());
          if (auto& settings = settingsToaster(); settings && u->shell != "tv") settings(*u, text);
          else u->toast(text);
          return;
        }
        u->nearLink.to = *d;
        u->nearLink.key = key;
        u->nearLink.asked.Set(u->nearLink.asked.Peek() + 1);
        u->nearLink.open.Set(true);
      });
}

std::string NearbyOutcome(const std::string& name, const std::string& answer, const Status& st, bool cancelled) {
  // Only a send that failed because it was cancelled goes unreported: an answer that came back
  // before the cancel still says what the other device did.
  if (!st) return cancelled ? std::string() : backup::FailureText(st.error());
  if (answer == "merge" || answer == "overwrite") return Sprintf(T("%s 已接收", "%s took it"), name);
  if (answer == "busy")
    return Sprintf(T("%s 正在处理别的配置，稍后再发", "%s is answering another offer; send again later"), name);
  if (answer == "expired") return Sprintf(T("%s 没有回应", "%s didn't answer"), name);
  return Sprintf(T("%s 没有接收", "%s turned it down"), name);
}

void UI::nearbySendTo(const std::string& via, const nearby::Device& to, const std::string& key) {
  if (!near.sending.Peek().empty() || !app || !app->nearbySend) return;
  near.sendingID.Set(to.ID);
  near.sending.Set(to.Name.empty() ? to.Addr : to.Name);
  near.code.Set("");
  std::weak_ptr<UI> self = weak_from_this();
  auto send = app->nearbySend;
  // The send's own context: cancelled by its Cancel button, and by quitting through the
  // window's work.
  auto own = std::make_shared<Context>(Context::WithCancel(Context::Background()));
  near.cancel = [own] { own->Cancel(); };
  struct Sent {
    nearby::Answer answer;
    Status st;
    bool cancelled = false;
  };
  bool started = call<Sent>(
      "nearby-send",
      [self, send, own, to, via, key](const Context& quit) {
        quit.OnCancel([own] { own->Cancel(); });
        auto onCode = [self](const std::string& code) {
          kit::Post([self, code] {
            if (auto u = self.lock()) u->near.code.Set(code);
          });
        };
        auto [answer, st] = send(*own, to.Addr, via, key, onCode);
        bool cancelled = own->Done();
        own->Cancel();
        return Sent{answer, st, cancelled};
      },
      [self, to](Sent r) {
        auto u = self.lock();
        if (!u) return;
        u->near.sending.Set("");
        u->near.sendingID.Set("");
        u->near.code.Set("");
        u->near.cancel = nullptr;
        std::string text = NearbyOutcome(to.Name, r.answer, r.st, r.cancelled);
        if (text.empty()) return;
        // The outcome goes to the settings window's toasts whichever view started the send.
        // The TV program shows no settings toasts: there it is one of the window's own.
        if (auto& settings = settingsToaster(); settings && u->shell != "tv") settings(*u, text);
        else u->toast(text);
      });
  if (!started) {
    near.sending.Set("");
    near.sendingID.Set("");
    near.cancel = nullptr;
  }
}

void UI::nearbyOffer(std::shared_ptr<app::NearbyAsk> ask) {
  std::weak_ptr<UI> self = weak_from_this();
  post([self, ask] {
    auto u = self.lock();
    if (!u) return;
    // An offer replaced before its answer is declined.
    if (auto prev = u->near.ask.Peek(); prev && prev != ask) prev->answer("reject");
    u->near.mode.Set(ask->mode);
    u->near.ask.Set(ask);
  });
}

void UI::nearbyGone(std::shared_ptr<app::NearbyAsk> ask) {
  std::weak_ptr<UI> self = weak_from_this();
  post([self, ask] {
    auto u = self.lock();
    if (!u || u->near.ask.Peek() != ask) return;
    // The offer is already over on the controller's side: the dialog only goes. It leaves the
    // ask unanswered, which is what tells the controller the user saw it withdrawn.
    u->near.ask.Set(nullptr);
  });
}

void UI::nearbyAnswer(const std::string& answer) {
  if (auto a = near.ask.Peek()) a->answer(answer);
  near.ask.Set(nullptr);
}

// ---- the dialogs ----

std::string KindWord(const std::string& kind) {
  if (kind == "tv") return "Android TV";
  if (kind == "ios") return "iOS";
  if (kind == "mac") return "macOS";
  if (kind == "linux") return "Linux";
  if (kind == "android") return "Android";
  if (kind == "windows") return "Windows";
  return "Zorel";
}

// A dialog raised from outside (a web page, a LAN peer) may change under the pointer: its
// action button waits a second after the content appears before it takes a click, and the
// keyboard starts on the harmless button.
void HoldOff(Button* act, QWidget* safe) {
  act->setEnabled(false);
  QPointer<Button> a = act;
  QTimer::singleShot(1000, act, [a] {
    if (a) a->setEnabled(true);
  });
  QPointer<QWidget> s = safe;
  QTimer::singleShot(0, safe, [s] {
    if (s) s->setFocus(Qt::OtherFocusReason);
  });
}

QWidget* LinkDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "link-ask", 420, &scrim);
  auto* card = col->parentWidget();
  auto close = [u] {
    u->link.open.Set(false);
    u->linkOpen.Set(false);
  };
  if (!ui.link.err.empty()) {
    col->addWidget(MakeText(card, p, std::string(T("打不开这个链接", "Can't open this link")), {18, 700}, Fixed(p.ink)));
    col->addWidget(Para(card, p, ui.link.err, {12.5, 400}, p.ink2));
    auto* row = ButtonRow(col);
    auto* ok = Keyed(MakeButton(card, p, std::string(T("知道了", "OK")), 0, 28), "link-ok");
    QObject::connect(ok, &QAbstractButton::clicked, ok, close);
    row->addWidget(ok);
  } else {
    col->addWidget(MakeText(card, p, std::string(T("添加订阅", "Add a subscription")), {18, 700}, Fixed(p.ink)));
    col->addWidget(Para(card, p, Sprintf(T("一个链接要添加来自 %s 的订阅。", "A link asks to add a subscription from %s."), ui.link.host),
                        {12.5, 400}, p.ink2));
    auto* where = MakeText(card, p, app::linkWhere(ui.link.url), {12, 400}, Fixed(p.mute));
    where->setObjectName("link-where");
    col->addWidget(where);
    col->addWidget(Para(card, p,
                        std::string(T("网页也能打开这种链接。只在你认得这个来源时添加：添加后 Zorel 会下载它的节点，并按设定自动更新。",
                                      "Any web page can open such a link. Add it only if you know this source: Zorel then "
                                      "downloads its nodes and keeps them updated.")),
                        {12.5, 400}, p.ink2));
    auto* row = ButtonRow(col);
    auto* add = Keyed(PillBtn(card, p, std::string(T("添加", "Add")), true), "link-add");
    auto* cancel = Keyed(MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 28), "link-cancel");
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
    // The link shown, not whatever link arrives later.
    std::string shown = ui.link.url;
    QObject::connect(add, &QAbstractButton::clicked, add, [u, close, shown] {
      std::string url = shown;
      close();
      u->page.Set("providers");
      if (!u->app || !u->app->addLinked) return;
      std::weak_ptr<UI> self = u->weak_from_this();
      auto addLinked = u->app->addLinked;
      // No key of the window's own: the controller holds adds one at a time, and an add it
      // refuses (another one under way) comes back as the toast like any other failure.
      u->call<Result<std::string>>(
          "", [addLinked, url](const Context&) { return addLinked(url); },
          [self](Result<std::string> r) {
            if (auto ui = self.lock()) ui->toast(r ? *r : r.error().message());
          });
    });
    row->addWidget(add);
    row->addWidget(cancel);
    HoldOff(add, cancel);
  }
  ui.escAway(scrim, close);
  return scrim;
}

QWidget* NearbyLinkDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "nearby-link-ask", 420, &scrim);
  auto* card = col->parentWidget();
  const nearby::Device& to = ui.nearLink.to;
  col->addWidget(Para(card, p, Sprintf(T("把配置发给 %s？", "Send the configuration to %s?"), to.Name), {18, 700}, p.ink, 2));
  col->addWidget(MakeText(card, p, KindWord(to.Kind) + " · " + to.Addr, {12, 400, true}, Fixed(p.mute)));
  col->addWidget(Para(card, p,
                      Sprintf(T("订阅、规则和其他设置都会发过去，%s 确认后才会接收。",
                                "Subscriptions, rules and the other settings all go; %s takes them once it confirms."),
                              to.Name),
                      {12.5, 400}, p.ink2));
  auto* row = ButtonRow(col);
  auto* send = Keyed(PillBtn(card, p, std::string(T("发送", "Send")), true), "nearby-link-send");
  auto* cancel = Keyed(MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 28), "nearby-link-cancel");
  QObject::connect(cancel, &QAbstractButton::clicked, cancel, [u] { u->nearLink.open.Set(false); });
  // The device shown, not one a later link put in its place.
  nearby::Device shownTo = ui.nearLink.to;
  std::string shownKey = ui.nearLink.key;
  QObject::connect(send, &QAbstractButton::clicked, send, [u, shownTo, shownKey] {
    u->nearLink.open.Set(false);
    u->nearbySendTo("qr", shownTo, shownKey);
  });
  row->addWidget(send);
  row->addWidget(cancel);
  HoldOff(send, cancel);
  ui.escAway(scrim, [u] { u->nearLink.open.Set(false); });
  return scrim;
}

QWidget* NearbyOfferDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto ask = ui.near.ask.Peek();
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "nearby-ask", 440, &scrim);
  auto* card = col->parentWidget();
  const nearby::Device& from = ask->from;
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(MakeText(card, p, from.Name, {18, 700}, Fixed(p.ink)), 1);
  auto* addr = MakeText(card, p, from.Addr, {11.5, 400, true}, Fixed(p.mute));
  addr->setMinimumWidth(addr->sizeHint().width());  // the address never shrinks; the name gives way
  head->addWidget(addr, 0);
  col->addLayout(head);
  col->addWidget(Para(card, p,
                      KindWord(from.Kind) + " · " +
                          std::string(ask->via == "qr" ? T("扫了你的码，想把配置发给你", "scanned your code and wants to send you its configuration")
                                                       : T("想把配置发给你", "wants to send you its configuration")),
                      {12.5, 400}, p.ink2));
  if (!ask->code.empty()) {
    auto* code = MakeText(card, p, Sprintf(T("核对对方屏幕上的数字：%s", "Check that the other screen shows %s"), ask->code),
                          {13, 700, true}, Fixed(p.ink));
    code->setObjectName("nearby-ask-code");
    col->addWidget(code);
  }
  auto* box = new Box(card);
  box->look.border = Fixed(p.hair);
  box->look.radius = p.r(10);
  auto* lines = box->column(0);
  auto line = [&](const std::string& label, const std::string& value) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(11, 6, 11, 6);
    r->addWidget(MakeText(box, p, label, {12, 400}, Fixed(p.mute)), 1);
    r->addWidget(MakeText(box, p, value, {12, 600}, Fixed(p.ink)), 0);
    lines->addLayout(r);
  };
  const nearby::Summary& s = ask->sum;
  std::string subs = Sprintf(T("%d 个", "%d"), static_cast<int>(s.Providers.size()));
  if (s.New > 0) subs += Sprintf(T(" · %d 个你没有", " · %d new to you"), s.New);
  line(std::string(T("订阅", "Subscriptions")), subs);
  line(std::string(T("规则", "Rules")), Sprintf(T("%d 条", "%d"), s.Rules));
  line(std::string(T("规则集", "Rule sets")), Sprintf(T("%d 个", "%d"), s.RuleSets));
  line(std::string(T("其他设置", "Other settings")), std::string(T("DNS、嗅探、外观等", "DNS, sniffing, looks…")));
  col->addWidget(box);
  col->addWidget(Para(card, p,
                      std::string(T("你的端口、TUN、局域网共享这些本机设置不会变。",
                                    "Your ports, TUN, LAN sharing and the rest of this machine's own settings stay.")),
                      {11.5, 400}, p.mute));
  auto* modes = new QHBoxLayout;
  modes->setSpacing(8);
  auto modeCard = [&](const std::string& mode, const std::string& title, const std::string& desc) {
    auto* b = new Button(card);
    b->setObjectName(QS("nearby-mode-" + mode));
    b->setAccessibleName(QS(title));
    b->rest.radius = p.r(11);
    b->rest.border = [u, mode, p] { return u->near.mode.Get() == mode ? p.ink : p.hair; };
    b->rest.fill = [u, mode, p] { return u->near.mode.Get() == mode ? p.sheet : theme::kClear; };
    b->follow();
    // The selected card's ink border is 1.5 px, the others' hair border 1 px.
    kit::Watch(b, [b, u, mode] {
      b->rest.borderWidth = u->near.mode.Get() == mode ? 1.5f : 1.0f;
      b->update();
    });
    auto* c = b->column(3, QMargins(12, 10, 12, 10));
    c->addWidget(MakeText(b, p, title, {14, 800}, Fixed(p.ink)));
    auto* d = MakeText(b, p, desc, {11, 400}, Fixed(p.mute));
    // Room for two lines of description: the card's width leaves one line too short for it.
    d->setWrap(2);
    d->setMinimumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(d->font()).lineSpacing())));
    c->addWidget(d);
    QObject::connect(b, &QAbstractButton::clicked, b, [u, mode] { u->near.mode.Set(mode); });
    modes->addWidget(b, 1);
  };
  modeCard("compatible", std::string(T("合并", "Merge")),
           std::string(T("只添加你没有的订阅，你原来的都不动", "Adds only the subscriptions you lack; nothing of yours changes")));
  modeCard("overwrite", std::string(T("覆盖", "Overwrite")),
           std::string(T("换成对方的配置，可以在「备份与恢复」撤销", "Takes theirs instead; undo it under Backup & restore")));
  col->addLayout(modes);
  // Decline and Accept in a row from the card's start, the card's own gap above them.
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  col->addLayout(row);
  auto* decline = Keyed(MakeButton(card, p, std::string(T("拒绝", "Decline")), 0, 28), "nearby-decline");
  auto* accept = Keyed(PillBtn(card, p, std::string(T("接收", "Accept")), true), "nearby-accept");
  QObject::connect(decline, &QAbstractButton::clicked, decline, [u] { u->nearbyAnswer("reject"); });
  // The answer goes to the offer shown: a newer one rebuilds the dialog with its own buttons.
  std::weak_ptr<app::NearbyAsk> shownAsk = ask;
  QObject::connect(accept, &QAbstractButton::clicked, accept, [u, shownAsk] {
    if (u->near.ask.Peek() != shownAsk.lock()) return;
    u->nearbyAnswer(u->near.mode.Peek() == "overwrite" ? "overwrite" : "merge");
  });
  row->addWidget(decline);
  row->addWidget(accept);
  row->addStretch(1);
  HoldOff(accept, decline);
  ui.escAway(scrim, [u] { u->nearbyAnswer("reject"); });
  return scrim;
}

QWidget* LockDialog(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "lock-ask", 420, &scrim);
  auto* card = col->parentWidget();
  std::string group = ui.lockAsk.Peek(), name;
  for (const auto& r : ui.snap.Peek()->Routes)
    if (r.ID == group) name = r.Name;
  auto* title = MakeText(card, p, std::string(T("锁定「", "Lock the exit of ")) + name + std::string(T("」的出口", "")),
                         {18, 700, false, 0, true}, Fixed(p.ink));
  title->setObjectName("lock-title");
  col->addWidget(title);
  const std::string lines[] = {
      std::string(T("这个路由组的流量只走节点。下面这些时候，它的连接会断开，不会改走本机网络：",
                    "This group's traffic only goes through a node. At these times its connections are cut rather than "
                    "sent over this machine's network:")),
      std::string(T("· 关闭接管时：其他流量照常直连，只有它被拦下",
                    "· With takeover off: everything else goes direct as usual, only this is refused")),
      std::string(T("· 节点全部连不上时", "· When no node can be reached")),
      std::string(T("· 在全局或直连模式下，它仍走自己的节点", "· In global or direct mode it still goes by its own node")),
      "· " +
          std::string(T("没开 TUN 时，出口锁定只管得住跟随系统代理的程序；不读系统代理的命令行工具、SDK 和应用仍会直连",
                        "Without TUN the exit lock only holds programs that follow the system proxy; command-line tools, "
                        "SDKs and apps that ignore it still go direct")) +
          std::string(T("。要全部管住，请开着 TUN", ". To hold everything, keep TUN on")),
      std::string(T("关闭接管后，或者只开了 TUN 而 TUN 没有生效时，系统代理会指向 Zorel 来守住它。退出 Zorel 后不再拦截。",
                    "With takeover off, or with only TUN on and TUN not working, the system proxy points at Zorel to "
                    "hold it. Once Zorel quits, nothing is refused.")),
  };
  for (const auto& l : lines) col->addWidget(Para(card, p, l, {12.5, 400}, p.ink2));
  auto* row = ButtonRow(col);
  auto* yes = Keyed(PillBtn(card, p, std::string(T("锁定", "Lock")), true), "lock-yes");
  auto* no = Keyed(MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 28), "lock-no");
  // Asked for while the question is open, the lock acts at once and closes the dialog.
  QObject::connect(yes, &QAbstractButton::clicked, yes, [u, group] { u->setLocked(group, true); });
  QObject::connect(no, &QAbstractButton::clicked, no, [u] { u->lockAsk.Set(""); });
  row->addWidget(yes);
  row->addWidget(no);
  ui.escAway(scrim, [u] { u->lockAsk.Set(""); });
  return scrim;
}

const std::vector<DialogKey>& DialogKeys() {
  static const std::vector<DialogKey> keys = {
      // The quit warning, once the screen that knows the developer tools has lent it.
      [](UI& ui) -> std::string { return ui.quitOpen.Get() && UI::partBuilder("quitDialog") ? "quit" : ""; },
      [](UI& ui) -> std::string { return ui.lockAsk.Get().empty() ? "" : "lock:" + ui.lockAsk.Peek(); },
      [](UI& ui) -> std::string { return ui.drop.open.Get() ? "drop" : ""; },
      [](UI& ui) -> std::string { return ui.prov.camOpen.Get() ? "camera" : ""; },
      [](UI& ui) -> std::string { return ui.link.open.Get() ? "link:" + std::to_string(ui.link.asked.Get()) : ""; },
      [](UI& ui) -> std::string {
        return ui.nearLink.open.Get() ? "near:" + std::to_string(ui.nearLink.asked.Get()) : "";
      },
      [](UI& ui) -> std::string {
        auto a = ui.near.ask.Get();
        return a ? "ask:" + std::to_string(reinterpret_cast<uintptr_t>(a.get())) : "";
      },
  };
  return keys;
}

// The topmost of the dialogs open (the last of DialogKeys that shows); empty for none.
std::string OpenDialog(UI& ui) {
  const auto& keys = DialogKeys();
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    if (std::string k = (*it)(ui); !k.empty()) return k;
  return {};
}

QWidget* DialogFor(UI& ui, const Pal& p, QWidget* parent, const std::string& which) {
  if (which.starts_with("ask:")) {
    if (tvNative())
      if (auto& tv = tvHooks().nearbyAsk) return tv(ui, p, parent);
    return NearbyOfferDialog(ui, p, parent);
  }
  if (which.starts_with("link:")) return LinkDialog(ui, p, parent);
  if (which.starts_with("near:")) return NearbyLinkDialog(ui, p, parent);
  if (which == "quit") return UI::partBuilder("quitDialog")(ui, p, parent);
  if (which.starts_with("lock:")) return LockDialog(ui, p, parent);
  if (which == "drop") return DropDialog(ui, p, parent);
  if (which == "camera") return CameraDialog(ui, p, parent);
  return nullptr;
}

}  // namespace zorel::ui
