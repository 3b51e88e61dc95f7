// The TV's two nearby dialogs: the code a phone with Zorel scans to send its configuration to
// this TV, and the offer of a device that wants to send its configuration here, with merge or
// use instead, accept or decline.
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <optional>

#include "app/nearby.h"
#include "base/format.h"
#include "qr/qr.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/qr_square.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/page.h"
#include "ui/tv/nearby/tv_near.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

// The code dialog's link, read in the background at each opening, and the code last made of it.
struct CodeState {
  kit::Signal<std::optional<std::string>> link;  // none until read
  std::string qrLink;
  std::shared_ptr<qr::Picture> qrBmp;
  int reads = 0;
};

CodeState& CodeOf(UI& ui) {
  // One per UI; a record left by a UI that ended is made again for the one at its address.
  struct Held {
    std::weak_ptr<UI> owner;
    std::unique_ptr<CodeState> st;
  };
  static std::map<const UI*, Held> held;
  Held& h = held[&ui];
  if (!h.st || h.owner.lock().get() != &ui) h = {ui.weak_from_this(), std::make_unique<CodeState>()};
  return *h.st;
}

void ReadLink(UI& ui) {
  CodeState& c = CodeOf(ui);
  int read = ++c.reads;
  if (!ui.app || !ui.app->nearbyLink) {
    c.link.Set(std::string());
    return;
  }
  auto link = ui.app->nearbyLink;
  std::weak_ptr<UI> self = ui.weak_from_this();
  bool started = ui.call<std::string>(
      "", [link](const Context&) { return link(); },
      [self, read](std::string l) {
        auto u = self.lock();
        if (!u) return;
        CodeState& c = CodeOf(*u);
        if (c.reads == read) c.link.Set(std::move(l));
      });
  if (!started) c.link.Set(std::string());
}

// The code for a link: made again only when the link changed since the last one.
std::shared_ptr<qr::Picture> CodeFor(UI& ui, const std::string& link) {
  CodeState& c = CodeOf(ui);
  if (link != c.qrLink) {
    c.qrLink = link;
    c.qrBmp = nullptr;
    if (!link.empty())
      if (auto pic = qr::Encode(link)) c.qrBmp = std::make_shared<qr::Picture>(std::move(*pic));
  }
  return c.qrBmp;
}

QWidget* CodeBody(UI& ui, const Pal& p, QWidget* parent, const std::optional<std::string>& read) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(30);
  std::string link = read.value_or("");
  auto pic = CodeFor(ui, link);
  auto* box = new controls::QrSquare(w, 260, 12, p.r(16));
  box->setFill(true);  // the code fills the 236 px inside the padding
  if (pic) box->show(*pic);
  box->setObjectName("tv-near-qr");
  if (pic) {
    box->setAccessibleName(QS(TvT("二维码", "QR code")));
    kit::SetRole(box, QAccessible::Graphic);
  } else {
    SetA11y(box, A11y::Hidden);
  }
  row->addWidget(box, 0, Qt::AlignVCenter);
  // The texts, centred beside the code whatever their height.
  auto* texts = new QWidget(w);
  texts->setObjectName("tv-near-texts");
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = new QVBoxLayout(texts);
  col->setSpacing(12);
  col->setContentsMargins(0, 0, 0, 0);
  auto* title = MakeText(texts, p, TvT("扫码发给这台电视", "Scan to send to this TV"), {tvScale.title, 800, false, 0, true},
                         Fixed(p.ink));
  title->setWrap(2);
  col->addWidget(title);
  auto* say = MakeText(texts, p,
                       TvT("用装了 Zorel 的手机扫码，相机、微信扫一扫都可以。手机的配置会发到这台电视，这里确认后才接收。",
                           "Scan with a phone that has Zorel: the camera or WeChat will do. The phone's configuration "
                           "comes to this TV, and is taken once you confirm here."),
                       {tvScale.small, 400}, Fixed(p.mute));
  say->setWrap(4);
  say->setLineHeight(1.45);
  col->addWidget(say);
  if (!read) {
    // Still reading: neither the address nor the warning yet.
  } else if (!link.empty()) {
    auto* chip = new Box(texts);
    chip->setObjectName("tv-near-addr");
    chip->look.fill = Fixed(p.card);
    chip->look.radius = p.r(10);
    auto* cl = chip->row(0, QMargins(12, 8, 12, 8));
    auto* t = MakeText(chip, p, nearbyLinkAddr(link), {tvScale.body + 2, 700, true}, Fixed(p.ink));
    t->setMinimumWidth(0);
    cl->addWidget(t);
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    col->addWidget(chip, 0, Qt::AlignLeft);
  } else {
    auto* none = MakeText(texts, p, TvT("没有连上局域网", "Not on a local network"), {tvScale.small + 1, 600}, Fixed(p.signal));
    none->setObjectName("tv-near-nolan");
    col->addWidget(none);
  }
  row->addWidget(texts, 1, Qt::AlignVCenter);
  return w;
}

// The row under a dialog's body: a bottom hairline.
class Ruled : public QWidget {
 public:
  Ruled(QWidget* parent, theme::Color c) : QWidget(parent), c_(c) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.fillRect(QRectF(0, height() - 1, width(), 1), Q(c_));
  }

 private:
  theme::Color c_;
};

QWidget* ModeCard(UI& ui, const Pal& p, QWidget* parent, const std::string& mode, const std::string& title,
                  const std::string& desc) {
  UI* u = &ui;
  auto chosen = [u, mode] { return u->near.mode.Get() == mode; };
  auto* b = new Button(parent);
  b->setObjectName(QS("tv-near-mode:" + mode));
  // The two share the row: a card does not ask for its hint on one line.
  b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  SetA11y(b, A11y::Radio);
  b->setAccessibleName(QS(title));
  b->focusRing = false;
  b->rest.radius = p.r(14);
  b->rest.borderWidth = 1;
  b->rest.border = [chosen, p] { return chosen() ? theme::kClear : p.hair2; };
  b->rest.fill = [chosen, p] { return chosen() ? p.card : theme::kClear; };
  b->follow();
  auto* col = b->column(4, QMargins(18, 14, 18, 14));
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->setContentsMargins(0, 0, 0, 0);
  head->addWidget(Word(b, p, title, {tvScale.body + 1, 800}, Fixed(p.ink)));
  QWidget* dot = tvDot(b, 8, p.accentLine);
  head->addWidget(dot, 0, Qt::AlignVCenter);
  head->addStretch(1);
  col->addLayout(head);
  auto* d = MakeText(b, p, desc, {tvScale.small, 400}, Fixed(p.mute));
  d->setWrap(3);
  // Room for two lines: the row of two cards lays them out by their one-line hint otherwise.
  d->setMinimumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(d->font()).lineSpacing())));
  col->addWidget(d);
  kit::Watch(b, [b, dot, chosen] {
    bool on = chosen();
    SetChosen(b, on);
    dot->setVisible(on);
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u, mode] { u->near.mode.Set(mode); });
  tvFocusRoom(b, p);
  return b;
}

// Keeps a control out of the Tab order while it stays focusable: focus that Tab or Shift+Tab
// brings to it goes on to the next focusable control the same way (the arrows and a direct
// focus still land on it).
class TabPassesBy : public QObject {
 public:
  explicit TabPassesBy(QWidget* w) : QObject(w), w_(w) { w->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != w_ || e->type() != QEvent::FocusIn) return false;
    Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
    if (why != Qt::TabFocusReason && why != Qt::BacktabFocusReason) return false;
    bool forward = why == Qt::TabFocusReason;
    QWidget* n = w_;
    // The chain is a ring: at most once round it.
    for (int guard = 0; guard < 10000; ++guard) {
      n = forward ? n->nextInFocusChain() : n->previousInFocusChain();
      if (!n || n == w_) return false;
      if (n->window() == w_->window() && kit::Focusable(n)) break;
    }
    if (!n || n == w_) return false;
    QPointer<QWidget> to = n;
    kit::Post([to, why] {
      if (to) to->setFocus(why);
    });
    return false;
  }

 private:
  QWidget* w_;
};

QWidget* AskBody(UI& ui, const Pal& p, QWidget* parent, QVBoxLayout* col) {
  UI* u = &ui;
  auto ask = ui.near.ask.Peek();
  if (!ask) return nullptr;
  const nearby::Device& from = ask->from;
  // Who sends.
  auto* who = new QWidget(parent);
  auto* wl = new QVBoxLayout(who);
  wl->setContentsMargins(0, 0, 0, 0);
  wl->setSpacing(4);
  auto* head = new QHBoxLayout;
  head->setSpacing(14);
  auto* name = MakeText(who, p, from.Name, {tvScale.title, 800, false, 0, true}, Fixed(p.ink));
  name->setObjectName("tv-near-from");
  name->setMinimumWidth(0);
  head->addWidget(name, 1);
  auto* addr = MakeText(who, p, from.Addr, {tvScale.small, 400, true}, Fixed(p.mute));
  addr->setObjectName("tv-near-from-addr");
  addr->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  head->addWidget(addr, 0);
  // The name and the address stand on one baseline, not on the bottoms of their boxes.
  home::OnBaseline(head, {name, addr});
  wl->addLayout(head);
  auto* via = MakeText(who, p, tvAskFromLine(from.Kind, ask->via), {tvScale.small + 1, 400}, Fixed(p.ink2));
  via->setWrap(2);
  wl->addWidget(via);
  col->addWidget(who);
  // The code both screens show: the one way to tell the sender from a device that only
  // borrowed its name.
  if (!ask->code.empty()) {
    auto* code = MakeText(parent, p, Sprintf(TvT("核对对方屏幕上的数字：%s", "Check that the other screen shows %s"), ask->code),
                          {tvScale.body, 700, true}, Fixed(p.ink));
    code->setObjectName("tv-near-ask-code");
    col->addWidget(code);
  }
  // What it holds.
  auto* lines = new QWidget(parent);
  auto* ll = new QVBoxLayout(lines);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(0);
  for (const tvAskLine& line : tvAskLines(ask->sum)) {
    auto* r = new Ruled(lines, p.hair2);
    auto* rl = new QHBoxLayout(r);
    rl->setContentsMargins(2, 10, 2, 10);
    rl->setSpacing(10);
    rl->addWidget(MakeText(r, p, line.label, {tvScale.small + 1, 400}, Fixed(p.mute)), 1);
    rl->addWidget(MakeText(r, p, line.value, {tvScale.small + 1, 600}, Fixed(p.ink)));
    ll->addWidget(r);
  }
  col->addWidget(lines);
  auto* note = MakeText(parent, p,
                        TvT("你的端口、TUN、局域网共享这些本机设置不会变。",
                            "Your ports, TUN, LAN sharing and the rest of this machine's own settings stay."),
                        {tvScale.small, 400}, Fixed(p.mute));
  note->setWrap(2);
  col->addWidget(note);
  // How to take it.
  auto* modes = new QWidget(parent);
  modes->setObjectName("tv-near-modes");
  SetA11y(modes, A11y::Choices);
  kit::FocusGroup(modes, Qt::Horizontal);
  modes->setAccessibleName(QS(TvT("接收方式", "How to take it")));
  auto* ml = new QHBoxLayout(modes);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(14);
  ml->addWidget(ModeCard(ui, p, modes, "compatible", TvT("合并", "Merge"),
                         TvT("只添加你没有的订阅，你原来的都不动", "Adds only the subscriptions you lack; nothing of yours changes")),
                1);
  ml->addWidget(ModeCard(ui, p, modes, "overwrite", TvT("覆盖", "Overwrite"),
                         TvT("换成对方的配置，可以在「备份与恢复」撤销", "Takes theirs instead; undo it under Backup & restore")),
                1);
  col->addWidget(modes);
  // Decline or accept.
  auto* buttons = new QWidget(parent);
  buttons->setObjectName("tv-near-buttons");
  kit::FocusGroup(buttons, Qt::Horizontal);
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(12);
  bl->addStretch(1);
  std::weak_ptr<app::NearbyAsk> shown = ask;
  auto* no = tvDialogButton(buttons, p, "tv-near-no", TvT("拒绝", "Decline"), false, [u, shown] {
    if (u->near.ask.Peek() == shown.lock()) tvNearAnswer(*u, "reject");
  });
  auto* yes = tvDialogButton(buttons, p, "tv-near-yes", TvT("接收", "Accept"), true, [u, shown] {
    // The answer goes to the offer shown; a newer one rebuilds the dialog with its own buttons.
    if (u->near.ask.Peek() != shown.lock()) return;
    tvNearAnswer(*u, tvAskAccept(u->near.mode.Peek()));
  });
  bl->addWidget(no);
  bl->addWidget(yes);
  col->addWidget(buttons);
  // Decline takes the focus when the offer opens, but Tab passes it by: a key held on a
  // keyboard does not decline by accident. The remote's arrows still reach it.
  new TabPassesBy(no);
  kit::FocusWhenShown(no);
  return no;
}

// A holder that shows the dialog built by build while key() is not empty.
QWidget* Shown(QWidget* parent, const char* name, std::function<std::string()> key,
               std::function<QWidget*(QWidget*)> build) {
  auto* holder = new QWidget(parent);
  holder->setObjectName(name);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(holder, [&] {
    l->addWidget(kit::Rebuild<std::string>(holder, key, [holder, key, build](QWidget* region) -> QWidget* {
      bool open = !kit::Untracked(key).empty();
      holder->setVisible(open);
      if (!open) return nullptr;
      return build(region);
    }));
  });
  return holder;
}

}  // namespace

QWidget* tvNearbyCode(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return Shown(
      parent, "tv-near-code-holder", [u] { return tvs(*u).nearCode.Get() ? std::string("open") : std::string(); },
      [u, p](QWidget* region) -> QWidget* {
        auto close = [u] {
          tvShell& s = tvs(*u);
          s.nearCode.Set(false);
          tvFocusBack(*u, s.nearFrom);
        };
        ReadLink(*u);
        return tvDialog(*u, region, "tv-near-code-box", close, p, [u, p, close](QWidget* box, QVBoxLayout* col) {
          col->addWidget(kit::Rebuild<std::optional<std::string>>(
              box, [u] { return CodeOf(*u).link.Get(); },
              [u, p](QWidget* in) { return CodeBody(*u, p, in, kit::Untracked([u] { return CodeOf(*u).link.Peek(); })); }));
          auto* row = new QHBoxLayout;
          row->setSpacing(12);
          row->addStretch(1);
          auto* shut = tvDialogButton(box, p, "tv-near-close", TvT("关闭", "Close"), false, close);
          row->addWidget(shut);
          col->addLayout(row);
          kit::FocusWhenShown(shut);
        });
      });
}

QWidget* tvNearbyAsk(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  return Shown(
      parent, "tv-near-ask-holder",
      [u] {
        auto a = u->near.ask.Get();
        return a ? std::to_string(reinterpret_cast<uintptr_t>(a.get())) : std::string();
      },
      [u, p](QWidget* region) -> QWidget* {
        return tvDialog(*u, region, "tv-near-ask", [u] { tvNearAnswer(*u, "reject"); }, p,
                        [u, p](QWidget* box, QVBoxLayout* col) { AskBody(*u, p, box, col); });
      });
}

}  // namespace zorel::ui
