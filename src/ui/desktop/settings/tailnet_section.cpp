// The built-in tailnet's section: the rows of its settings, the login block and the log block.
// Everything the node says comes from the core's log, read by the controller's tailnet node;
// the section reads it again on every redraw of the settings window.
#include "ui/desktop/settings/tailnet.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include "app/app.h"
#include "app/tailnet.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

namespace {

// Builds the tailnet section's rows and carries out its login, link, server and logout actions.
// What the page shows is merged in TailnetNow from the shown settings, the core's state and the
// node's report; LoginBlock and LogBlock turn that into string keys and rebuild when a key
// changes. TailnetLogin asks the node for a login and passes any link to TailnetOpen, which falls
// back to the copy signal that LoginBlock watches. Changing server and logging out store the
// setting first, then drop the old node's lines. TailnetNodeOf gives null without an app,
// controller, dev service or node, so its callers check the result.
app::TailnetNode* TailnetNodeOf(UI& ui) {
  if (!ui.app || !ui.app->controller) return nullptr;
  auto dev = ui.app->controller->services().dev;
  return dev ? dev->tailnet() : nullptr;
}

// The self-hosted server's example and the two usual beginnings of an auth key.
constexpr const char* kTnControlExample = "https://headscale.example.com";
// Placeholder text for the MagicDNS field; it is not used as a value.
constexpr const char* kTnDomainExample = "tail.example.com";
// These two beginnings only fill the auth key field's placeholder; a typed key is not checked
// against them.
constexpr const char* kTnServiceKey = "tskey-auth-";
constexpr const char* kTnOwnKey = "hskey-auth-";

// Untracked, so asking does not tie the caller to the search state; TailnetRows uses the answer
// while it puts its list together.
bool TnSearching(UI& ui) {
  return kit::Untracked([&] { return StateOf(ui).searching(); });
}

void TnCopy(UI& ui, const std::string& text) {
  QApplication::clipboard()->setText(QS(text));
  ui.toast(Tr("已复制", "Copied"));
}

// A sub-heading of the two blocks: 13 px, weight 500, muted, 20 above and 6 below.
QWidget* TailnetHead(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = MakeText(parent, p, text, {13, 500}, Fixed(p.mute));
  t->setContentsMargins(0, 20, 0, 6);
  t->setAccessible(text);
  // Lets a screen reader announce the line as a heading and jump between the blocks by it.
  kit::SetRole(t, QAccessible::Heading);
  return t;
}

// The blocks' buttons are the phone button (44 high; primary filled with the accent, the other
// outlined), in a row that wraps when the labels do not fit the width.
Button* TnButton(QWidget* parent, const Pal& p, const std::string& key, const std::string& label, bool primary,
                 std::function<void()> run) {
  Button* b = phoneBtn(parent, p, label, primary);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  // The button is also the connection's context object, so the callback goes away with it. An
  // empty function is allowed and does nothing.
  QObject::connect(b, &QAbstractButton::clicked, b, [run] {
    if (run) run();
  });
  return b;
}

// The view record the login block is built from, as a key.
std::string LoginKey(UI& ui) {
  // These reads are tracked when the function runs as Rebuild's key, so a change in the node's
  // report, the settings, the snapshot or the busy flag has the key worked out anew. Whatever
  // LoginBlock's builder shows must be part of the key, or the block would keep stale content.
  devnet::tailnetStatus st = TailnetNow(ui);
  bool own = !ui.shownSettings().Tailnet.ControlURL.empty();
  bool up = ui.snap.Get()->Core.State == "running";
  bool busy = TailnetOf(ui).busy.Get();
  std::string k = st.State;
  // The separator keeps neighbouring fields apart: without it, a link "ab" with no error and a
  // link "a" with error "b" would give the same key.
  for (const std::string& part : {st.LoginURL, st.Error, st.Hostname}) k += '\x1f' + part;
  // The flags are one character each: an own server, a running core and no login under way give
  // "110", followed by the language, so that switching it rebuilds the labels.
  k += std::string(1, '\x1f') + (own ? '1' : '0') + (up ? '1' : '0') + (busy ? '1' : '0') + std::string(i18n::Lang());
  return k;
}

// The heading, the clipboard watcher and the confirmation sheet are built once; the region between
// them is rebuilt as its key changes. The sheet stays outside that region so that a status change
// does not destroy it while it is open.
QWidget* LoginBlock(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tn-login-block");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(TailnetHead(w, p, Tr("登录", "Login")));
  // A link no browser opened goes to the clipboard, and the window says so.
  kit::Watch(w, [u] {
    std::string link = TailnetOf(*u).copy.Get();
    if (link.empty()) return;
    // Only the link itself is tracked; what the toast and the clipboard call read must not make
    // this watcher run again.
    kit::Untracked([&] {
      QApplication::clipboard()->setText(QS(link));
      // Uses the link up. If this Set runs the watcher again, it finds an empty link and returns
      // above.
      TailnetOf(*u).copy.Set("");
      u->toast(Tr("没有可用的浏览器，链接已复制", "No browser to open it: the link is copied"));
      return 0;
    });
  });
  // The builder runs untracked, so LoginKey alone decides when the region is made again. It reads
  // the same values afresh rather than unpacking the key.
  auto* region = kit::Rebuild<std::string>(w, [u] { return LoginKey(*u); }, [u, p](QWidget* at) -> QWidget* {
    return kit::Untracked([&]() -> QWidget* {
      devnet::tailnetStatus st = TailnetNow(*u);
      bool own = !u->shownSettings().Tailnet.ControlURL.empty();
      bool running = u->snap.Get()->Core.State == "running";
      bool busy = TailnetOf(*u).busy.Get();
      // The block, then its 1-px hairline along the bottom edge under the 10 px of padding.
      auto* frame = new QWidget(at);
      frame->setObjectName("tn-login-frame");
      auto* fl = new QVBoxLayout(frame);
      fl->setContentsMargins(0, 0, 0, 0);
      fl->setSpacing(0);
      auto* box = new Box(frame);
      box->setObjectName("tn-login");
      auto* bl = box->column(8, QMargins(0, 0, 0, 10));
      std::string word = TailnetStateWord(st, running);
      auto* state = MakeText(box, p, word, {15, 600}, Fixed(p.ink));
      state->setObjectName("tn-state");
      state->setAccessible(word);
      bl->addWidget(state);
      // The state alone is not enough: a node may need a login before it has given a link. This
      // flag picks both the instructions and the buttons, so they agree.
      bool link = st.State == "login" && !st.LoginURL.empty();
      if (link) {
        std::string how = own ? Tr("在浏览器里打开下面的链接，按页面上说的在控制服务器上注册这台设备。",
                                   "Open this link in a browser and register this device on the control server as the page says.")
                              : Tr("在浏览器里打开下面的链接，批准这台设备加入 tailnet。",
                                   "Open this link in a browser and approve this device on the tailnet.");
        auto* t = MakeText(box, p, how, {13, 400}, Fixed(p.mute));
        t->setWrap(3);
        t->setAccessible(how);
        bl->addWidget(t);
        // A copy of the palette with the font replaced, so the link is set in monospace and the
        // other texts keep their type.
        Pal mono = p;
        mono.font = "SF Mono, Menlo, monospace";
        auto* l = MakeText(box, mono, st.LoginURL, {13, 400}, Fixed(p.ink2));
        l->setObjectName("tn-link");
        l->setWrap(3);
        l->setAccessible(st.LoginURL);
        bl->addWidget(l);
      }
      if (st.State == "error" && !st.Error.empty()) {
        auto* e = MakeText(box, p, st.Error, {13, 400}, Fixed(p.signal));
        e->setObjectName("tn-error");
        e->setWrap(4);
        e->setAccessible(st.Error);
        bl->addWidget(e);
      }
      auto* buttons = new QWidget(box);
      buttons->setObjectName("tn-login-buttons");
      auto* row = new WrapRow(buttons, 8, 8);
      row->setContentsMargins(0, 0, 0, 0);
      // With a link, the buttons open or copy it. Without one, Log in is offered unless the node
      // is already on. Log out is added in every state, so a logged-in device shows that button
      // alone.
      if (link) {
        // The handlers keep their own copy of the link, as the status it came from ends with this
        // builder.
        std::string url = st.LoginURL;
        row->addWidget(TnButton(buttons, p, "tn-open", Tr("打开登录链接", "Open the login link"), true,
                                [u, url] { TailnetOpen(*u, url); }));
        row->addWidget(TnButton(buttons, p, "tn-copy", Tr("复制链接", "Copy the link"), false, [u, url] { TnCopy(*u, url); }));
      } else if (st.State != "on") {
        Button* in = TnButton(buttons, p, "tn-login-btn", busy ? Tr("正在登录…", "Logging in…") : Tr("登录", "Log in"), true,
                              [u] { TailnetLogin(*u); });
        // The busy flag is part of LoginKey, so the button is rebuilt, disabled and with its other
        // label, when a login starts and again when it ends.
        in->setEnabled(!busy);
        row->addWidget(in);
      }
      // This button just opens the confirmation; the logout itself runs from the sheet's action.
      row->addWidget(TnButton(buttons, p, "tn-logout", Tr("退出登录", "Log out"), false,
                              [u] { TailnetOf(*u).confirm.Set(true); }));
      bl->addWidget(buttons);
      fl->addWidget(box);
      auto* line = new Box(frame);
      line->setObjectName("tn-login-line");
      line->setFixedHeight(1);
      line->look.fill = Fixed(p.hair);
      fl->addWidget(line);
      return frame;
    });
  });
  col->addWidget(region);
  // The log-out confirmation: a sheet of one dangerous action. Its subtitle follows the control
  // server in the shown settings, which the user may change while this block stays built.
  auto sub = [u] {
    return !u->shownSettings().Tailnet.ControlURL.empty()
               ? Tr("这台设备会忘掉登录状态，下次要重新登录。控制服务器上还留着它，需要的话在那里删除。",
                    "This device forgets its login and will log in anew. It stays on the control server: remove it there if "
                    "you want.")
               : Tr("这台设备会忘掉登录状态，下次要重新登录。在 Tailscale 后台还能看到它，需要的话在那里删除。",
                    "This device forgets its login and will log in anew. It stays in the Tailscale admin console: remove it "
                    "there if you want.");
  };
  phoneActions(ui, w, p, &TailnetOf(ui).confirm, Tr("退出 Tailscale 登录", "Log out of Tailscale"), sub, [u] {
    phoneAction out;
    out.label = Tr("退出", "Log out");
    out.danger = true;
    out.run = [u] { TailnetLogout(*u); };
    return std::vector<phoneAction>{out};
  });
  return w;
}

// Shows the last 8 lines or all of them, shortened by TailnetLogText, with buttons to switch and
// to copy.
QWidget* LogBlock(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("tn-log-block");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(TailnetHead(w, p, Tr("日志", "Log")));
  // Read again on every redraw (each kept line asks for one, and so does each snapshot), but
  // built again only when the lines themselves changed.
  auto key = [u] {
    // The value is not used; reading it subscribes the key to each redraw, because the node's
    // lines are not a signal themselves.
    StateOf(*u).outside.Get();
    // The first character holds whether the full log is open, so pressing that button changes the
    // key even when no line did.
    std::string k = (TailnetOf(*u).logOpen.Get() ? "+" : "-") + std::string(i18n::Lang());
    for (const std::string& l : TailnetLines(*u)) k += "\n" + l;
    return k;
  };
  col->addWidget(kit::Rebuild<std::string>(w, key, [u, p](QWidget* at) -> QWidget* {
    return kit::Untracked([&]() -> QWidget* {
      std::vector<std::string> lines = TailnetLines(*u);
      bool open = TailnetOf(*u).logOpen.Get();
      // An empty log gets a sentence in place of the box, and no buttons.
      if (lines.empty()) {
        std::string none = Tr("内核还没有说起 Tailscale 节点", "The core has said nothing of the node yet");
        auto* t = MakeText(at, p, none, {13, 400}, Fixed(p.mute));
        t->setObjectName("tn-log-none");
        t->setAccessible(none);
        return t;
      }
      auto* holder = new QWidget(at);
      auto* hl = new QVBoxLayout(holder);
      hl->setContentsMargins(0, 0, 0, 0);
      hl->setSpacing(8);
      auto* box = new Box(holder);
      box->setObjectName("tn-log");
      box->look.fill = Fixed(p.card);
      box->look.border = Fixed(p.hair);
      box->look.radius = p.r(10);
      auto* bl = box->column(4, QMargins(12, 10, 12, 10));
      Pal mono = p;
      mono.font = "SF Mono, Menlo, monospace";
      // The size is compared before the subtraction because size_t would wrap below zero. Closed,
      // 20 lines start at 12 and show the last 8; 5 lines start at 0.
      size_t from = open || lines.size() <= 8 ? 0 : lines.size() - 8;
      for (size_t i = from; i < lines.size(); ++i) {
        std::string text = TailnetLogText(lines[i]);
        auto* t = MakeText(box, mono, text, {11.5, 400}, Fixed(p.ink2));
        t->setWrap(4);
        // Lets the line shrink with the box and wrap, rather than have a long text widen the page.
        t->setMinimumWidth(0);
        t->setAccessible(text);
        bl->addWidget(t);
      }
      hl->addWidget(box);
      auto* buttons = new QWidget(holder);
      buttons->setObjectName("tn-log-buttons");
      auto* row = new WrapRow(buttons, 8, 8);
      row->setContentsMargins(0, 0, 0, 0);
      // With 8 lines or fewer both views are the same, so there is nothing to switch.
      if (lines.size() > 8)
        row->addWidget(TnButton(buttons, p, "tn-log-all", open ? Tr("只看最近", "Latest only") : Tr("显示全部", "Show all"), false,
                                [u] { TailnetOf(*u).logOpen.Update([](bool& v) { v = !v; }); }));
      // Reads the lines at the moment of the click and copies them whole: the hidden ones too, and
      // with the level and prefix that the box leaves out.
      row->addWidget(TnButton(buttons, p, "tn-log-copy", Tr("复制日志", "Copy the log"), false, [u] {
        std::string all;
        for (const std::string& l : TailnetLines(*u)) all += (all.empty() ? "" : "\n") + l;
        TnCopy(*u, all);
      }));
      hl->addWidget(buttons);
      return holder;
    });
  }));
  return w;
}

// The control server's field: the typed text goes to the control server's own change,
// which moves the node to a state of its own when the server changes.
Row ControlRow(UI& ui, std::function<bool()> on) {
  UI* u = &ui;
  // The row's ordinary setter does nothing and reports no error; the typed text goes to
  // TailnetSetControl through the last option, because a new server needs more than a changed
  // field.
  Row r = TextRow(
      ui, Tr("控制服务器", "Control server"),
      Tr("留空用 Tailscale 官方的服务器。改了会退出登录，之后要在新的服务器上重新登录。",
         "Empty is Tailscale's own server. Changing it logs out: you then log in anew on the new server."),
      "tn-control", [](const settings::Settings& s) { return s.Tailnet.ControlURL; },
      [](settings::Settings&, const std::string&) { return std::string(); },
      TextOpts{0, kTnControlExample, false, true, "", [u](const std::string& t) { TailnetSetControl(*u, t); }});
  r.show = std::move(on);
  return r;
}

}  // namespace

TailnetUI& TailnetOf(UI& ui) {
  // Keyed by address, which a later root may reuse. The weak pointer tells them apart: once the
  // old root has ended, lock() gives null, which is not &ui, and the entry is replaced. The root
  // must be owned by a shared_ptr; otherwise the weak pointer is empty and each call would start
  // new state.
  static std::map<const UI*, std::pair<std::weak_ptr<UI>, std::unique_ptr<TailnetUI>>> all;
  auto& e = all[&ui];
  // A root made where an ended one stood starts afresh.
  if (!e.second || e.first.lock().get() != &ui) e = {ui.weak_from_this(), std::make_unique<TailnetUI>()};
  return *e.second;
}

// Gives an empty list, not an error, when there is no node, so the log block falls to its
// one-sentence view.
std::vector<std::string> TailnetLines(UI& ui) {
  app::TailnetNode* n = TailnetNodeOf(ui);
  return n ? n->lines() : std::vector<std::string>{};
}

devnet::tailnetStatus TailnetNow(UI& ui) {
  // Read for its subscription alone: the node's report is fetched by a plain call further down,
  // and this makes callers that track follow it.
  StateOf(ui).outside.Get();
  settings::Settings s = ui.shownSettings();
  bool running = ui.snap.Get()->Core.State == "running";
  devnet::tailnetStatus out;
  // The name comes from the settings or the built-in default, not from the node's report, so it is
  // filled in for every state.
  out.Hostname = s.Tailnet.Hostname.empty() ? std::string(devnet::kTailnetHost) : s.Tailnet.Hostname;
  // The switch wins over whatever the node last said, so turning it off shows at once.
  if (!s.Tailnet.On) {
    out.State = "off";
    return out;
  }
  out.State = "idle";
  app::TailnetNode* n = TailnetNodeOf(ui);
  // A node's words count only while the core runs; a link or error from an earlier run is thus not
  // shown after it stops.
  if (!running || !n) return out;
  devnet::tailnetStatus said = n->status();
  // An empty, "off" or "idle" report adds nothing while the switch is on, so the result stays
  // "idle" without link or error. A report of "login" is copied together with its link.
  if (said.State.empty() || said.State == "off" || said.State == "idle") return out;
  out.State = said.State;
  out.LoginURL = said.LoginURL;
  out.Error = said.Error;
  return out;
}

// "idle" is the one state whose words depend on running: it either waits for first use or needs
// the VPN. An unknown state gives an empty text.
std::string TailnetStateWord(const devnet::tailnetStatus& st, bool running) {
  const std::string& s = st.State;
  if (s == "on") return Tr("已登录", "Logged in");
  if (s == "off") return Tr("未开启", "Off");
  if (s == "idle") return running ? Tr("访问 tailnet 时启动", "Starts when the tailnet is used") : Tr("VPN 开启后可用", "Available once VPN is on");
  if (s == "error") return Tr("出错了", "Failed");
  if (s == "login") return Tr("需要登录", "Needs login");
  if (s == "starting") return Tr("连接中", "Connecting");
  return "";
}

// For example, level=warning msg="[Tailscale](node) needs login" becomes "warning · needs login";
// with level=info just "needs login" is left.
std::string TailnetLogText(const std::string& line) {
  std::string level;
  if (size_t at = line.find("level="); at != std::string::npos) {
    size_t from = at + 6, end = line.find(' ', from);
    // The level ends at the next space, or at the end of the line when none follows.
    level = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  size_t tag = line.find("[Tailscale](");
  if (tag == std::string::npos) return line;
  // 12 is the length of the "[Tailscale](" tag. What follows runs up to the first ") ", which is
  // cut with it; if there is none, the text is kept from here on.
  std::string msg = line.substr(tag + 12);
  if (size_t close = msg.find(") "); close != std::string::npos) msg = msg.substr(close + 2);
  // Drops the quote that closes the msg field; its opening one went with the text before the tag.
  if (!msg.empty() && msg.back() == '"') msg.pop_back();
  if (level.empty() || level == "info") return msg;
  return level + " · " + msg;
}

void TailnetLogin(UI& ui) {
  if (!ui.app || !ui.app->controller) return;
  // Peek reads without subscribing, as this is an action and not a view. The node lives in the
  // core, so without a running core the user gets a hint and no call is made.
  if (ui.snap.Peek()->Core.State != "running") {
    StateOf(ui).toast(Tr("先开启 VPN", "Turn the VPN on first"));
    return;
  }
  app::TailnetNode* n = TailnetNodeOf(ui);
  if (!n) return;
  TailnetUI& t = TailnetOf(ui);
  // A second press while a login is under way does nothing. The flag is set before the call, so
  // the button is blocked from the start.
  if (t.busy.Peek()) return;
  t.busy.Set(true);
  UI* u = &ui;
  using Answer = std::pair<devnet::tailnetStatus, Status>;
  bool started = ui.call<Answer>(
      "tn-login",
      [n](const Context& ctx) {
        // The node's login gets a context that ends after 20 seconds.
        Context limited = Context::WithTimeout(ctx, std::chrono::seconds(20));
        return n->login(limited);
      },
      [u](Answer a) {
        // Cleared before the result is looked at, so that the failure, link and logged-in paths
        // all free the button again.
        TailnetOf(*u).busy.Set(false);
        if (!a.second) {
          StateOf(*u).toast(a.second.error().message());
          return;
        }
        // A link means the user still has to approve the device, so it is opened at once. With no
        // link, success is announced for "on" alone; other states are left to the login block.
        if (!a.first.LoginURL.empty()) {
          TailnetOpen(*u, a.first.LoginURL);
          return;
        }
        if (a.first.State == "on") StateOf(*u).toast(Tr("已登录", "Logged in"));
      });
  // When the call does not start, its answer will not come to clear the flag, so it is cleared
  // here; otherwise the button would stay disabled.
  if (!started) t.busy.Set(false);
}

void TailnetOpen(UI& ui, const std::string& link) {
  app::TailnetNode* n = TailnetNodeOf(ui);
  if (!n) return;
  UI* u = &ui;
  // Success is silent. On failure, a link that passes safeLoginURL goes to the copy signal, where
  // LoginBlock's watcher puts it on the clipboard; for another link the error is shown instead.
  ui.call<Status>(
      "tn-open", [n, link](const Context&) { return n->openLogin(link); },
      [u, link](Status st) {
        // No opener to start: the link goes to the clipboard. Only a web link is ever opened
        // or copied.
        if (!st && !devnet::safeLoginURL(link).empty()) TailnetOf(*u).copy.Set(devnet::safeLoginURL(link));
        else if (!st) StateOf(*u).toast(st.error().message());
      });
}

// A change that brings a new node (a new control server, a logout) forgets what the old node
// said once it is stored. The new node may speak while the change is applied (automatic login
// kicks it, and its first lines carry the login link), so only the lines kept before the change
// ran go: the mark is taken in the change itself, whose last run is the one that is stored.
void TailnetSetControl(UI& ui, const std::string& text) {
  std::string url(TrimAsciiSpace(text));
  // Made once, outside the change: the change can run more than once, and all its runs and the
  // later clean-up must use the same id.
  std::string id = devnet::newTailnetStateID();
  // The change and the step after the save are separate functions, so they share these results
  // through pointers both own.
  auto moved = std::make_shared<bool>(false);
  auto mark = std::make_shared<uint64_t>(0);
  app::TailnetNode* node = TailnetNodeOf(ui);
  UI* u = &ui;
  SetOpt(
      ui, "tn-control",
      [url, id, moved, mark, node](settings::Settings& s) {
        if (node) *mark = node->mark();
        // The old values are copied before the URL is overwritten, since tailnetMoved compares the
        // two.
        settings::Tailnet before = s.Tailnet;
        s.Tailnet.ControlURL = url;
        // The later run (the stored settings) is the one that counts.
        *moved = devnet::tailnetMoved(s.Tailnet, id, before);
      },
      [u, id, moved, mark] {
        app::TailnetNode* n = TailnetNodeOf(*u);
        // If the last run found no move, the node stays the same and its kept lines are left
        // alone.
        if (!*moved || !n) return;
        uint64_t before = *mark;
        u->background([n, id, before](const Context&) { n->forgetBefore(before, id); });
      });
}

// Logging out means giving the node a new state id, so that it starts without the old login. The
// control server, device name and domain stay as they are.
void TailnetLogout(UI& ui) {
  std::string id = devnet::newTailnetStateID();
  auto mark = std::make_shared<uint64_t>(0);
  app::TailnetNode* node = TailnetNodeOf(ui);
  UI* u = &ui;
  // The toast is posted to run later, when the root may have ended; a weak pointer lets it find
  // out.
  std::weak_ptr<UI> self = ui.weak_from_this();
  SetOpt(
      ui, "tn-logout",
      [id, mark, node](settings::Settings& s) {
        if (node) *mark = node->mark();
        // The key goes along with the state: a fresh state would make the next start a first
        // login, for which a key left here could be used.
        s.Tailnet.AuthKey.clear();
        s.Tailnet.StateID = id;
      },
      // Runs on the settings worker after the save: the toast is the GUI thread's to show.
      [u, id, mark, self] {
        uint64_t before = *mark;
        // There is no check for a move as in TailnetSetControl, because a logout replaces the
        // state id each time.
        if (app::TailnetNode* n = TailnetNodeOf(*u))
          u->background([n, id, before](const Context&) { n->forgetBefore(before, id); });
        kit::Post([self] {
          if (auto l = self.lock()) StateOf(*l).toast(Tr("已退出登录", "Logged out"));
        });
      });
}

// The order of the pushes is the order on the page. Except for the note and the switch, the rows
// carry a show condition, so they are in the list even while hidden and appear when the switch
// turns on.
std::vector<Row> TailnetRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  std::string wild = std::string("*.") + std::string(devnet::kMeshSuffixes[0]);
  rows.push_back(Note(Tr("不装官方 App 也能访问 tailnet：100.x 地址和 ", "Reach your tailnet without the Tailscale app: 100.x addresses and ") +
                      wild +
                      Tr(" 名字在所有模式下都走 Zorel 内置的 Tailscale 节点，其余流量照旧。Android 同时只能有一个 VPN，开启前请关掉官方 Tailscale App。",
                         " names go by Zorel's built-in Tailscale node in every mode, and the rest as before. Android allows one VPN at "
                         "a time, so turn the Tailscale app off first.")));
  Row on = SwitchFn(
      ui, Tr("内置 Tailscale", "Built-in Tailscale"), "", "tn-on", [](const settings::Settings& s) { return s.Tailnet.On; },
      [](settings::Settings& s, bool v) { s.Tailnet.On = v; });
  // The word beside the switch comes from the same status as the login block, so the two agree.
  on.live = [u] { return TailnetStateWord(TailnetNow(*u), u->snap.Get()->Core.State == "running"); };
  rows.push_back(on);
  auto isOn = [u] { return u->shownSettings().Tailnet.On; };
  Row host = TextRow(
      ui, Tr("设备名", "Device name"),
      Tr("留空用 zorel-android。已登录时改名会同步到 tailnet。", "Empty is zorel-android. Renaming while logged in renames it on the tailnet."),
      "tn-host", [](const settings::Settings& s) { return s.Tailnet.Hostname; },
      [](settings::Settings& s, const std::string& v) {
        // Trimmed before it is stored, so a name of spaces counts as empty and TailnetNow gives
        // the default.
        s.Tailnet.Hostname = std::string(TrimAsciiSpace(v));
        return std::string();
      },
      TextOpts{170, std::string(devnet::kTailnetHost), false, false});
  host.show = isOn;
  rows.push_back(host);
  rows.push_back(ControlRow(ui, isOn));
  Row domain = TextRow(
      ui, Tr("MagicDNS 域名", "MagicDNS domain"),
      Tr("Headscale 配置里的 base_domain。这个域名下的名字在所有模式下都走内置节点；不填的话只能用 100.x 地址访问。",
         "Headscale's base_domain. Names under it go by the built-in node in every mode; without it, only 100.x addresses "
         "reach the tailnet."),
      "tn-domain", [](const settings::Settings& s) { return s.Tailnet.Domain; },
      [](settings::Settings& s, const std::string& v) {
        s.Tailnet.Domain = std::string(TrimAsciiSpace(v));
        return std::string();
      },
      TextOpts{0, kTnDomainExample, false, true});
  // Wants a control server of the user's own as well as the switch, so emptying the server field
  // hides this row but leaves the stored domain.
  domain.show = [u] {
    settings::Settings s = u->shownSettings();
    return s.Tailnet.On && !s.Tailnet.ControlURL.empty();
  };
  rows.push_back(domain);
  Row key = TextRow(
      ui, "Auth key",
      Tr("可选：不用浏览器登录。只在第一次登录时用；之后登录状态保存在 Zorel 里。建议用一次性的 key。",
         "Optional: log in without a browser. Used only for the first login; after that Zorel keeps the login. A one-off key "
         "is best."),
      "tn-key", [](const settings::Settings& s) { return s.Tailnet.AuthKey; },
      [](settings::Settings& s, const std::string& v) {
        s.Tailnet.AuthKey = std::string(TrimAsciiSpace(v));
        return std::string();
      },
      TextOpts{0, std::string(kTnServiceKey) + "…", true, true});
  // The placeholder follows the control server: the self-hosted server's keys begin otherwise.
  auto keyField = key.control;
  // Wraps the field's builder to add a watcher, which changes the placeholder in place and so
  // keeps the text being typed.
  key.control = [u, keyField](QWidget* parent, const Pal& p) -> QWidget* {
    QWidget* w = keyField(parent, p);
    // If the builder returns some other widget, it is passed on unchanged with the placeholder set
    // above.
    if (auto* f = qobject_cast<QLineEdit*>(w))
      kit::Watch(f, [f, u] {
        bool own = !u->shownSettings().Tailnet.ControlURL.empty();
        f->setPlaceholderText(QS(std::string(own ? kTnOwnKey : kTnServiceKey) + "…"));
      });
    return w;
  };
  // The row's edit record holds a field builder of its own, so it must be given the wrapped one
  // too. It is copied first, because the record is shared, and this has to come after key.control
  // is replaced.
  if (key.edit) {
    auto edit = std::make_shared<Row::Edit>(*key.edit);
    edit->field = key.control;
    key.edit = edit;
  }
  key.show = isOn;
  rows.push_back(key);
  bool search = TnSearching(ui);
  // The login and log blocks are left out of the list while a search is on; the setting rows stay.
  if (!search) {
    Row login;
    login.kind = Row::Block;
    login.control = [u](QWidget* parent, const Pal& p) { return LoginBlock(*u, parent, p); };
    login.show = isOn;
    rows.push_back(login);
  }
  // A setting never touched reads as on; the first use of the switch stores an explicit value.
  Row autoLogin = SwitchFn(
      ui, Tr("自动登录", "Log in automatically"),
      Tr("开 VPN 时自动连上 tailnet，不用每次点登录", "Brings the tailnet up with the VPN, so Log in is not needed each time"), "tn-auto",
      [](const settings::Settings& s) { return s.Tailnet.AutoLogin.value_or(true); },
      [](settings::Settings& s, bool v) { s.Tailnet.AutoLogin = v; });
  autoLogin.show = isOn;
  rows.push_back(autoLogin);
  if (!search) {
    Row log;
    log.kind = Row::Block;
    log.control = [u](QWidget* parent, const Pal& p) { return LogBlock(*u, parent, p); };
    log.show = isOn;
    rows.push_back(log);
  }
  return rows;
}

}  // namespace zorel::ui::setwin
