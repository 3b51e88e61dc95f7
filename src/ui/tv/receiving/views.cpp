// Where receiving shows: the QR square, the receive page, the empty state's panel, the add
// bar's button and the phone section. Every text from outside (the address, the peer, error
// texts) is a plain Text.
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cstring>
#include <set>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "base/format.h"
#include "ui/base/controls/qr_square.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/window.h"
#include "ui/tv/receiving/recv.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::Fixed;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;

namespace {

// Makes a Text that starts out empty: the callers keep the pointer and fill it through SetText
// from a Watch. lines goes to setWrap as the limit, so a long text from outside can't push the
// layout without bound.
Text* Line(QWidget* parent, const Pal& p, const std::string& key, FontSpec f, controls::ColorFn c, int lines) {
  auto* t = new Text(parent, p, f, std::move(c));
  t->setObjectName(QS(key));
  t->setWrap(lines);
  return t;
}

// Sets the shown text and the accessible text in one step, so a screen reader never reads a line
// the watch has already replaced.
void SetText(Text* t, const std::string& s) {
  t->setText(s);
  t->setAccessible(s);
}

}  // namespace

// Builds a square whose picture follows the receiver: the watch belongs to the square and runs
// again when what it read changes. The panel and the receive page each make their own from the
// same tvRecv.
QWidget* tvRecv::code(QWidget* parent, const Pal& p, int size, int inner, float corner) {
  auto* sq = new controls::QrSquare(parent, size, inner, p.r(corner));
  sq->setFill(true);  // the code fills the square inside its inner space
  sq->setObjectName("tv-code");
  kit::SetRole(sq, QAccessible::Graphic);
  // The watch keeps a plain pointer, so this tvRecv has to outlive every square it makes.
  tvRecv* self = this;
  kit::Watch(sq, [self, sq] {
    // Both parts are needed: a bitmap kept after the receiver stopped being live must not be
    // offered for scanning. In that case the picture and the accessible name are emptied together.
    bool shown = self->live() && self->bmp;
    sq->show(shown ? self->bmp : std::nullopt);
    sq->setAccessibleName(shown ? QS(TvT("二维码", "QR code")) : QString());
  });
  return sq;
}

// Calls changed() once a second for as long as view lives, so texts that depend on time or on the
// receiver's progress are read again. The timer is view's child and stops with it.
void tvTicker(UI& ui, QWidget* view) {
  auto* timer = new QTimer(view);
  timer->setInterval(1000);
  std::weak_ptr<UI> weak = ui.weak_from_this();
  QPointer<QWidget> v = view;
  // The window is held weakly because a tick may arrive while it is being torn down; such a tick
  // does nothing.
  QObject::connect(timer, &QTimer::timeout, view, [weak, v] {
    auto u = weak.lock();
    if (!u || !v) return;
    tv(*u).changed();
  });
  timer->start();
}

// ---- the empty state's panel ----

QWidget* tvPanel(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // The key is just the side of 600 the width falls on: 599 gives the stacked form, 600 the side
  // by side one. A width of 0 counts as wide.
  return kit::Rebuild<bool>(parent, [u] { return u->winW.Get() == 0 || u->winW.Get() >= 600; },
                            [u, p](QWidget* region) -> QWidget* {
    // The same test as the key above, and the two must stay equal. Peek inside Untracked keeps the
    // builder from following the width itself.
    bool wide = kit::Untracked([&] { return u->winW.Peek() == 0 || u->winW.Peek() >= 600; });
    tvRecv& t = tv(*u);
    auto* w = new QWidget(region);
    w->setObjectName("tv-panel");
    // The cast gives both branches a common type: QHBoxLayout* and QVBoxLayout* don't convert to
    // each other, while both convert to QBoxLayout*.
    QBoxLayout* l = wide ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(wide ? 18 : 12);
    // Building in w's scope ties the watches made inside to w, so they end when a width change
    // replaces it.
    kit::Build(w, [&] {
      l->addWidget(t.code(w, p, 200, 8, 12), 0, wide ? Qt::AlignTop : Qt::AlignHCenter);
      auto* col = new QWidget(w);
      auto* cl = new QVBoxLayout(col);
      cl->setContentsMargins(0, 0, 0, 0);
      cl->setSpacing(8);
      auto* say = Line(col, p, "tv-say", {tvScale.small, 400}, Fixed(p.mute), 6);
      say->setLineHeight(1.4);
      // The address can be selected and copied by hand, for a phone that can't scan the code.
      auto* url = new QLabel(col);
      url->setObjectName("tv-url");
      // QLabel guesses rich text by default; plain text shows the address exactly as it came,
      // markup included.
      url->setTextFormat(Qt::PlainText);
      url->setWordWrap(true);
      url->setFont(controls::MakeFont(p, {tvScale.body, 600}));
      url->setTextInteractionFlags(Qt::TextSelectableByMouse);
      url->setFocusPolicy(Qt::NoFocus);  // the remote moves between buttons only
      // Ignored drops the label's width hint, so a long address with no place to break takes the
      // width the column has and doesn't widen the panel.
      url->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      QPalette up = url->palette();
      up.setColor(QPalette::WindowText, controls::Q(p.ink));
      url->setPalette(up);
      auto* status = Line(col, p, "tv-status", {tvScale.small, 400}, Fixed(p.ink2), 6);
      status->setLineHeight(1.4);
      // The providers screen's plain action button.
      auto* again = controls::MakeButton(col, p, TvT("重新开始", "Start again"), 0, 28);
      again->setObjectName("tv-again");
      again->setAccessibleName(QS(TvT("重新开始", "Start again")));
      tvFocusRoom(again, p);
      // The arguments ask for a link receiver (settings false) that is inline (true), the same
      // kind tvEmptyView starts.
      QObject::connect(again, &QAbstractButton::clicked, [u] { tvStart(*u, false, true); });
      cl->addWidget(say);
      cl->addWidget(url);
      cl->addWidget(status);
      cl->addWidget(again, 0, Qt::AlignLeft);
      cl->addStretch(1);
      l->addWidget(col, 1);
      // The watch runs again after this builder has returned, so it owns a copy of the palette.
      Pal pc = p;
      // One watch fills the whole column, so the address, status and button always come from the
      // same moment. The plain widget pointers hold because they are all children of col, which
      // owns the watch.
      kit::Watch(col, [u, say, url, status, again, pc] {
        tvRecv& t = tv(*u);
        SetText(say, t.say());
        std::string addr = t.url();
        url->setText(QS(addr));
        url->setAccessibleName(QS(addr));
        url->setVisible(!addr.empty());
        auto [text, bad] = t.status();
        SetText(status, text);
        status->setColor(Fixed(bad ? pc.signal : pc.ink2));
        again->setVisible(t.again());
      });
    });
    return w;
  });
}

// ---- the receive page ----

QWidget* tvRecvView(UI& ui, const Pal& p, QWidget* parent, std::function<std::string()> title) {
  UI* u = &ui;
  // Closing only clears the flag. The watch in tvFrame sees the change, drops the receiver and
  // returns the focus, so each way of closing ends the same.
  auto close = [u] { tv(*u).open.Set(false); };
  return tvDialog(ui, parent, "tv-recv", close, p, [u, p, title](QWidget* box, QVBoxLayout* column) {
    tvRecv& t = tv(*u);
    // Hung on the dialog's box: the ticks last only as long as the page is built.
    tvTicker(*u, box);
    auto* row = new QWidget(box);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(30);
    rl->addWidget(t.code(row, p, 260, 12, 16), 0, Qt::AlignVCenter);
    auto* col = new QWidget(row);
    auto* cl = new QVBoxLayout(col);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(12);
    FontSpec head{tvScale.title, 800};
    head.display = true;
    auto* heading = Line(col, p, "tv-recv-title", head, Fixed(p.ink), 2);
    auto* say = Line(col, p, "tv-say", {tvScale.small, 400}, Fixed(p.mute), 8);
    say->setLineHeight(1.45);
    auto* urlBox = new Box(col);
    urlBox->setObjectName("tv-url-box");
    urlBox->look.fill = Fixed(p.card);
    urlBox->look.radius = p.r(10);
    auto* ul = urlBox->column(0, QMargins(12, 8, 12, 8));
    auto* url = Line(urlBox, p, "tv-url", {tvScale.body + 2, 700, true}, Fixed(p.ink), 2);
    ul->addWidget(url);
    auto* status = Line(col, p, "tv-status", {tvScale.small, 400}, Fixed(p.ink2), 8);
    status->setLineHeight(1.4);
    auto* peer = Line(col, p, "tv-peer", {tvScale.small, 400}, Fixed(p.mute), 2);
    cl->addWidget(heading);
    cl->addWidget(say);
    cl->addWidget(urlBox);
    cl->addWidget(status);
    cl->addWidget(peer);
    rl->addWidget(col, 1, Qt::AlignVCenter);
    column->addWidget(row);

    auto* buttons = new QWidget(box);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(12);
    bl->addStretch(1);
    Button* closeBtn = nullptr;
    Button* again = tvDialogButton(buttons, p, "tv-again", TvT("重新开始", "Start again"), false, [u] {
      tvRecv& t = tv(*u);
      // Restarts in the mode the page already has, settings or link, and not inline, unlike the
      // panel's button.
      tvStart(*u, t.settings, false);
    });
    closeBtn = tvDialogButton(buttons, p, "tv-close", TvT("关闭", "Close"), false, [u] { tv(*u).open.Set(false); });
    bl->addWidget(again);
    bl->addWidget(closeBtn);
    column->addWidget(buttons);
    QPointer<Button> cb = closeBtn;
    // Waits for the loop's next turn, when the page has been built and placed. "Close" gets the
    // first focus because it is there in every state, while "Start again" comes and goes.
    QTimer::singleShot(0, closeBtn, [cb] {
      if (cb) cb->setFocus(Qt::OtherFocusReason);
    });

    Pal pc = p;
    kit::Watch(col, [u, heading, say, urlBox, url, status, peer, again, cb, title, pc] {
      tvRecv& t = tv(*u);
      // A title function given by the caller wins; an empty one falls back to the receiver's own
      // title.
      SetText(heading, title ? title() : t.title());
      SetText(say, t.say());
      std::string addr = t.url();
      SetText(url, addr);
      // The whole box is hidden, not just its text, or an empty card would remain.
      urlBox->setVisible(!addr.empty());
      auto [text, bad] = t.status();
      SetText(status, text);
      status->setColor(Fixed(bad ? pc.signal : pc.ink2));
      // The receiver answers the first device that opened it: the TV says which.
      std::string who = t.peer();
      SetText(peer, who.empty() ? std::string()
                                : Sprintf(TvT("只有 %s 这台设备能发送到这里", "Only the device at %s can send here"), who));
      peer->setVisible(!who.empty());
      bool offer = t.again();
      // "Start again" goes when a new receiver serves: the focus it had moves to "Close".
      if (!offer && again->hasFocus() && cb) cb->setFocus(Qt::OtherFocusReason);
      // Must come after the focus check: a hidden button no longer has the focus, so the check
      // would fail and Qt would choose where the focus goes.
      again->setVisible(offer);
    });
  });
}

// The frame stays in the window for good and is shown or hidden by open. Two watches handle the
// end of a session, and the Rebuild makes the page anew for each opening.
QWidget* tvFrame(UI& ui, const Pal& p, QWidget* parent) {
  tvSettingsOnce(ui);
  UI* u = &ui;
  auto* frame = new QWidget(parent);
  frame->setObjectName("tv-frame");
  auto* l = new QVBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  frame->hide();
  // Shared between runs of the watch to detect the change from open to closed. The first run sees
  // false then false, which is no closing, so starting up neither drops a receiver nor moves the
  // focus.
  auto wasOpen = std::make_shared<bool>(false);
  kit::Build(frame, [&] {
    // A link added closes the page by itself.
    kit::Watch(frame, [u] {
      tvRecv& t = tv(*u);
      // r and its state are plain reads the watch can't follow; reading rev is what makes it run
      // again when the receiver moves on.
      t.rev.Get();
      // Clearing open sets off the watch below, which does the actual dropping.
      if (t.r && t.r->state().end == tvrecv::recvAdded) t.open.Set(false);
    });
    // Closing drops the receiver and gives the focus back to what opened it.
    kit::Watch(frame, [u, frame, wasOpen] {
      tvRecv& t = tv(*u);
      bool open = t.open.Get();
      frame->setVisible(open);
      if (open) frame->raise();
      bool closed = *wasOpen && !open;
      *wasOpen = open;
      // An inline receiver belongs to the empty state's card and must survive this. The card's
      // destroyed handler drops that one.
      if (!closed || t.inlined) return;
      // What drop and tvFocusBack read must not become a reason for this watch to run again.
      kit::Untracked([&] {
        t.drop();
        tvFocusBack(*u, tvs(*u).recvFrom);
      });
    });
    l->addWidget(kit::Rebuild<bool>(frame, [u] { return tv(*u).open.Get(); }, [u, p](QWidget* region) -> QWidget* {
      // Closed gives no widget, so the page goes away together with its ticker and watches.
      if (!kit::Untracked([&] { return tv(*u).open.Peek(); })) return nullptr;
      return tvRecvView(*u, p, region, [u] { return tv(*u).title(); });
    }));
  });
  return frame;
}

// ---- the providers' empty state ----

QWidget* tvEmptyView(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // The card stands 24 below what comes before it on the page.
  auto* holder = new QWidget(parent);
  holder->setObjectName("tv-first-at");
  holder->setMaximumWidth(760);
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(0, 24, 0, 0);
  hl->setSpacing(0);
  auto* card = new Box(holder);
  hl->addWidget(card);
  card->setObjectName("tv-first");
  card->look.fill = Fixed(p.card);
  card->look.border = Fixed(p.hair);
  card->look.radius = p.r(14);
  card->setMaximumWidth(760);
  auto* cl = card->column(14, QMargins(18, 18, 18, 18));
  kit::Build(card, [&] {
    std::string heading = TvT("从手机添加第一个 Provider", "Add your first Provider from a phone");
    auto* h = MakeText(card, p, heading, {tvScale.body, 700}, Fixed(p.ink));
    h->setObjectName("tv-first-title");
    h->setAccessible(heading);
    cl->addWidget(h);
    auto* panel = tvPanel(ui, p, card);
    cl->addWidget(panel);
    // The ticker hangs on the region tvPanel returns, not on the widget inside that a width change
    // replaces, so the ticks go on across the switch.
    tvTicker(ui, panel);
  });
  // The first provider can come from a phone at once: an inline link receiver starts on the
  // loop's next turn. A card gone before then starts none (the timer is the card's).
  QTimer::singleShot(0, card, [u] { tvStart(*u, false, true); });
  // The inline receiver lives as long as the empty state, unless the page took it over.
  std::weak_ptr<UI> weak = ui.weak_from_this();
  // The card may be destroyed while the window itself is going, so the window is held weakly and
  // nothing is done once it is gone.
  QObject::connect(card, &QObject::destroyed, [weak] {
    auto ui = weak.lock();
    if (!ui) return;
    tvRecv& t = tv(*ui);
    // When the page has taken the receiver over, inlined is false and the closing watch in tvFrame
    // drops it, so just one of the two places does.
    if (t.inlined && t.r) t.drop();
  });
  return holder;
}

// ---- the add bar's button ----

QWidget* tvSendButton(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  std::string label = TvT("从手机发送链接", "Send a link from a phone");
  Button* b = controls::MakeButton(parent, p, label, 0, 28);  // the providers screen's plain action button
  b->setObjectName("tv-send");
  b->setAccessibleName(QS(label));
  b->setFixedHeight(38);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  tvFocusRoom(b, p);
  tvRefocus(ui, b, "tv-send");
  // The key is the one given to tvRefocus above; the two must match for the focus to find this
  // button again when the page closes. The false asks for a link, not the settings page.
  QObject::connect(b, &QAbstractButton::clicked, [u] { tvOpenFrom(*u, "tv-send", false); });
  // Shown only while the snapshot holds at least one provider; it appears or hides as the list
  // fills or empties.
  kit::Watch(b, [u, b] { b->setVisible(!u->snap.Get()->Providers.empty()); });
  return b;
}

// ---- the phone section ----

void tvSettingsOnce(UI& ui) {
  // Runs on every call, ahead of the check for each window below. The id must be the one the
  // posted step selects.
  setwin::PutFirst({"phone", "手机", "Phone"});
  // Each window's settings open on it once, unless a section other than "general" was chosen.
  static std::set<const UI*> opened;
  // insert reports false for a window already in the set, so a later call leaves the user's choice
  // of section alone. The pointers serve as keys and are never followed.
  if (!opened.insert(&ui).second) return;
  std::weak_ptr<UI> weak = ui.weak_from_this();
  ui.post([weak] {
    auto u = weak.lock();
    if (!u) return;
    auto& sec = setwin::StateOf(*u).section;
    // Nothing chosen and "general" both count as untouched; a section with another id stays open.
    if (sec.Peek().empty() || sec.Peek() == "general") sec.Set("phone");
  });
}

QWidget* tvPhoneSection(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tv-phone-section");
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  std::string note = TvT("用手机浏览器添加 Provider、规则，改主题色和内核选项",
                         "Add Providers and rules, and change the theme color and core options, in a phone's browser");
  std::string title = TvT("在手机上设置", "Set up from a phone");
  std::string desc = TvT("显示二维码，用手机扫码打开设置页", "Shows a code: scan it with a phone to open the settings page");
  std::string open = TvT("打开", "Open");
  auto openIt = [u] { tvOpenFrom(*u, "tv-phone-open", true); };
  // The Open button: the pill of the settings rows where the TV settings build this section.
  auto button = [u, open, title, openIt](QWidget* in, const Pal& pal) -> QWidget* {
    // Null means there is no settings pill to use here. The fallback then adds its own focus room
    // and click handler; a returned button was already handed openIt, so connecting it again would
    // open the page twice.
    Button* b = tvRowButton(*u, in, pal, "phone-open", open, nullptr, openIt);
    if (!b) {
      b = controls::MakeButton(in, pal, open, 0, 28);  // the providers screen's plain action button
      tvFocusRoom(b, pal);
      QObject::connect(b, &QAbstractButton::clicked, openIt);
    }
    b->setObjectName("tv-phone-open");
    // Adds the row's title, since "Open" alone says little when read aloud: "Open · Set up from a
    // phone".
    b->setAccessibleName(QS(open + " · " + title));
    // In the button's own scope, so the refocus entry ends with the button.
    kit::Build(b, [&] { tvRefocus(*u, b, "tv-phone-open"); });
    return b;
  };
  // The section's note and its one row are those of the TV settings, like every other section.
  if (const TvOptRowFn& optRow = tvOptRowHook(); optRow && tvRowScope()) {
    l->setSpacing(0);  // the rows keep their own room below
    l->addWidget(optRow(ui, p, w, setwin::Note(note), "phone-note"));
    // Passes the builder, not a finished button: the row calls it with its own parent and palette.
    // That is why the lambda captures by value.
    l->addWidget(optRow(ui, p, w, setwin::Opt(title, desc, button), "phone"));
    return w;
  }
  // The form used outside the TV settings' rows, or when no row hook is set: the same texts on a
  // card of its own.
  l->setSpacing(10);
  auto* n = MakeText(w, p, note, {tvScale.small, 400}, Fixed(p.mute));
  n->setWrap(3);
  n->setAccessible(note);
  l->addWidget(n);
  auto* row = new Box(w);
  row->setObjectName("tv-phone-row");
  row->look.fill = Fixed(p.card);
  row->look.radius = p.r(14);
  auto* rl = row->row(16, QMargins(22, 14, 22, 14));
  auto* texts = new QWidget(row);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  auto* t1 = MakeText(texts, p, title, {tvOptScale.label, 600}, Fixed(p.ink));
  t1->setAccessible(title);
  auto* t2 = MakeText(texts, p, desc, {tvOptScale.desc, 400}, Fixed(p.mute));
  t2->setWrap(2);
  t2->setAccessible(desc);
  tl->addWidget(t1);
  tl->addWidget(t2);
  rl->addWidget(texts, 1);
  // The same builder as in the hooked row, so the object name and the focus key are equal in both
  // forms.
  rl->addWidget(button(row, p), 0, Qt::AlignVCenter);
  l->addWidget(row);
  return w;
}

// ---- seams ----

void tvRecvInstall() {
  // A second call returns before the hooks and parts are registered again.
  static bool done = false;
  if (done) return;
  done = true;
  tvOpenHook() = [](UI& ui, bool settings) { tvOpen(ui, settings); };
  auto& h = tvHooks();
  h.frame = [](UI& ui, const Pal& p, QWidget* parent) { return tvFrame(ui, p, parent); };
  h.empty = [](UI&) { return true; };
  h.emptyView = [](UI& ui, const Pal& p, QWidget* parent) { return tvEmptyView(ui, p, parent); };
  h.sendBtn = [](UI& ui, const Pal& p, QWidget* parent) { return tvSendButton(ui, p, parent); };
  UI::registerPart("tv:frame", [](UI& ui, const Pal& p, QWidget* parent) { return tvFrame(ui, p, parent); });
  UI::registerPart("tv:phoneSection",
                   [](UI& ui, const Pal& p, QWidget* parent) { return tvPhoneSection(ui, p, parent); });
}

namespace {
// The comma expression runs the install while the program's static objects are set up; the true
// only gives the constant a value.
[[maybe_unused]] const bool kInstalled = (tvRecvInstall(), true);
}  // namespace

}  // namespace zorel::ui
