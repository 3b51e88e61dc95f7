// The window's receiving state: starting a receiver, and what its status line says.
#include <map>

#include "app/app.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "tvrecv/panel.h"
#include "ui/base/kit/qt.h"
#include "ui/tv/receiving/recv.h"
#include "ui/tv/kit/tvkit.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using tvrecv::Clock;

// The cast cuts fractions off: 65.9 seconds left reads 1:05. A stop time already past counts as
// zero, and there is no hour part, so 3600 seconds would read 60:00.
std::string recvCountdown(Clock::time_point stopsAt, Clock::time_point now) {
  auto left = std::chrono::duration_cast<std::chrono::seconds>(stopsAt - now).count();
  if (left < 0) left = 0;
  return Sprintf("%d:%02d", int(left / 60), int(left % 60));
}

// The first matching case wins, so the order is the rule: a start under way or failed comes before
// anything about a receiver, and adding comes before running, which hides the countdown while a
// link is being handled.
std::pair<std::string, bool> recvStatus(const RecvFacts& f, Clock::time_point now) {
  if (f.starting) return {TvT("正在准备", "Getting ready"), false};
  if (f.noNet) return {TvT("这台设备没有连上 Wi-Fi 或有线网络", "This device isn't on Wi-Fi or a wired network"), true};
  if (!f.failed.empty()) return {f.failed, true};
  const tvrecv::recvState& st = f.st;
  if (f.has && st.adding) return {f.settings ? TvT("正在保存", "Saving") : TvT("正在添加", "Adding"), false};
  if (f.has && st.running) {
    std::string left = recvCountdown(st.stopsAt, now);
    bool bad = !st.lastErr.empty();
    // In settings mode lastMsg is the line above the countdown, and lastErr only decides whether
    // the text counts as a failure.
    if (f.settings) {
      std::string wait = Sprintf(TvT("%s 内没有操作就停止", "Stops after %s unused"), left);
      if (!st.lastMsg.empty()) return {st.lastMsg + "\n" + wait, bad};
      return {wait, bad};
    }
    std::string wait = Sprintf(TvT("等待发送，%s 后停止", "Waiting. Stops in %s"), left);
    // A refused link doesn't end the wait: the reason stands on the first line and the countdown
    // goes on below it.
    if (bad) return {Sprintf(TvT("没有添加：%s", "Not added: %s"), st.lastErr) + "\n" + wait, true};
    return {wait, false};
  }
  if (f.has && st.end == tvrecv::recvTimedOut)
    return {TvT("已超时，这个地址不再可用", "Timed out. This address no longer works."), true};
  if (f.has && st.end == tvrecv::recvTooManyMisses)
    return {TvT("错误的访问太多，已停止", "Too many wrong requests, so it stopped"), true};
  // Also the answer when no receiver is kept and no start error is known, as before the first
  // start.
  return {TvT("已停止", "Stopped"), true};
}

// Stops the receiver before letting go of it, since another shared_ptr could keep it alive. The
// code goes too, as it shows that receiver's address. The flags and the start error stay; tvStart
// resets those.
void tvRecv::drop() {
  if (r) {
    r->stop(tvrecv::recvStopped);
    r.reset();
  }
  bmp.reset();
  changed();
}

RecvFacts tvRecv::facts() {
  // The receiver's state is no signal. Reading rev is what makes a view run again when changed()
  // bumps it, so it comes first, even where there is no receiver.
  rev.Get();
  RecvFacts f{settings, starting, noNet, failed, r != nullptr, {}};
  if (r) f.st = r->state();
  return f;
}

bool tvRecv::live() {
  rev.Get();
  return r && r->state().running;
}

// A receiver that has stopped serving may still be adding its last link; starting again then would
// drop it midway, so the offer waits.
bool tvRecv::again() {
  rev.Get();
  if (starting) return false;
  if (!r) return true;
  auto st = r->state();
  return !st.running && !st.adding;
}

std::string tvRecv::url() {
  rev.Get();
  if (!r) return "";
  // One copy of the state answers both questions, so the address belongs to the same moment as
  // running.
  auto st = r->state();
  return st.running ? st.url : "";
}

std::string tvRecv::peer() {
  rev.Get();
  if (!r) return "";
  auto st = r->state();
  return st.running ? st.peer : "";
}

// Reads the mode without rev, so a view that must follow a change of mode has to read rev itself;
// the same holds for title().
std::string tvRecv::say() const {
  if (settings)
    return TvT("用手机扫描二维码，或在浏览器里打开这个地址，就能在手机上添加 Provider、规则和规则集，改主题色、内核选项等要打字的设置。手机要和这台设备在同一个网络。",
               "Scan the code with a phone, or open this address in its browser, to add Providers, rules and rule sets "
               "there, and change the theme color, core options and the other settings that take typing. The phone "
               "must be on the same network as this device.");
  return TvT("用手机扫描二维码，或在浏览器里打开这个地址，粘贴链接后发送。手机要和这台设备在同一个网络。",
             "Scan the code with a phone, or open this address in its browser, then paste the link and send it. The "
             "phone must be on the same network as this device.");
}

std::string tvRecv::title() const {
  return settings ? TvT("在手机上设置", "Set up from a phone") : TvT("从手机发送链接", "Send a link from a phone");
}

// The clock notifies nobody: the countdown moves only when rev is bumped.
std::pair<std::string, bool> tvRecv::status() { return recvStatus(facts(), Clock::now()); }

std::string tvRecv::statusText() { return status().first; }

theme::Color tvRecv::statusColor(const Pal& p) { return status().second ? p.signal : p.ink2; }

namespace {

// The weak pointer doesn't keep the window alive. owned tells a UI that has ended from one no
// shared_ptr ever held, whose weak pointer is expired from the start.
struct Entry {
  std::weak_ptr<UI> owner;
  bool owned = false;
  std::unique_ptr<tvRecv> state;
};

// Nothing locks this map, so the receiver's threads must not touch it; they get here through
// kit::Post.
std::map<UI*, Entry>& States() {
  static std::map<UI*, Entry> states;
  return states;
}

// Stops the receiver of a state whose UI went: nobody sees its code or its status any more,
// so it must not serve on until its lifetime ends.
void StopOf(tvRecv& t) {
  if (!t.r) return;
  t.r->stop(tvrecv::recvStopped);
  t.r.reset();
}

}  // namespace

tvRecv& tv(UI& ui) {
  auto& states = States();
  // The states of windows that ended are stopped and forgotten.
  for (auto it = states.begin(); it != states.end();) {
    // An entry at this UI's own address is left for the check below, and one that was never owned
    // is kept, as its end can't be told.
    if (it->first != &ui && it->second.owned && it->second.owner.expired()) {
      if (it->second.state) StopOf(*it->second.state);
      it = states.erase(it);
    } else {
      ++it;
    }
  }
  auto& e = states[&ui];
  // A UI made where an ended one was starts afresh; the old receiver is stopped.
  if (e.state && e.owned && e.owner.expired()) {
    e.state->drop();
    e.state.reset();
  }
  if (!e.state) {
    e.state = std::make_unique<tvRecv>();
    // weak_from_this is empty until a shared_ptr holds the UI, and the owner is recorded only
    // here, so a first call from the UI's constructor would leave the entry unowned for good.
    e.owner = ui.weak_from_this();
    e.owned = !e.owner.expired();
  }
  return *e.state;
}

std::function<std::string()>& tvLanLookup() {
  static std::function<std::string()> f = [] { return tvrecv::lanIPv4(); };
  return f;
}

std::function<std::shared_ptr<tvrecv::linkReceiver>(UI&, bool)>& tvRecvMaker() {
  static std::function<std::shared_ptr<tvrecv::linkReceiver>(UI&, bool)> f =
      [](UI& ui, bool settings) -> std::shared_ptr<tvrecv::linkReceiver> {
    app::App* a = ui.app ? ui.app->controller : nullptr;
    if (settings) {
      tvrecv::PanelHost host;
      // Without a controller the panel still opens, but saving a setting fails with a message for
      // the phone.
      if (a) host = tvrecv::panelHostOf(*a);
      else host.updateSettings = [](const std::function<void(settings::Settings&)>&) -> Status {
        return Fail(TvT("这个窗口没有连着 Zorel", "This window isn't connected to Zorel"));
      };
      auto panel = std::make_shared<tvrecv::phonePanel>(std::move(host));
      return tvrecv::linkReceiver::make(nullptr, panel, kRecvSettingsLife);
    }
    // Holds the controller as a plain pointer, so the receiver must be stopped before the
    // controller goes; tvStart registers a shutdown step for that.
    tvrecv::linkReceiver::OnLink add = [a](const std::string& link) -> Status {
      if (!a) return Fail(TvT("这个窗口没有连着 Zorel", "This window isn't connected to Zorel"));
      return tvrecv::recvAddLink(*a, link);
    };
    return tvrecv::linkReceiver::make(std::move(add), nullptr, kRecvLinkLife);
  };
  return f;
}

void tvStart(UI& ui, bool settings, bool inlined) {
  tvRecv& t = tv(ui);
  // The old receiver stops before the new one is made, so a window never has two serving.
  t.drop();
  t.settings = settings;
  t.inlined = inlined;
  t.starting = true;
  t.noNet = false;
  t.failed.clear();
  t.bmp.reset();
  auto& lookup = tvLanLookup();
  std::string addr = lookup ? lookup() : std::string();
  t.starting = false;
  if (addr.empty()) {
    t.noNet = true;
    t.changed();
    return;
  }
  auto r = tvRecvMaker()(ui, settings);
  if (!r) {
    t.failed = TvT("没能开始接收", "Receiving couldn't start");
    t.changed();
    return;
  }
  // The receiver changes on its own threads: the views hear of it on the window's loop.
  std::weak_ptr<UI> weak = ui.weak_from_this();
  // Set before start, so no early change is missed. The posted call looks the state up again
  // through the weak pointer, because window and state may both be gone by then.
  r->changed = [weak] {
    kit::Post([weak] {
      if (auto u = weak.lock()) tv(*u).changed();
    });
  };
  auto url = r->start(addr);
  if (!url) {
    t.failed = std::string(url.error().message());
    t.changed();
    return;
  }
  // Kept only once it has started: after a failure the state holds no receiver, and again() offers
  // another try.
  t.r = r;
  // Quitting stops every receiver and cancels what a phone set going.
  if (app::App* a = ui.app ? ui.app->controller : nullptr)
    a->onShutdown("tv-recv", [] { tvrecv::linkReceiver::stopAll(); });
  // If the address can't be encoded there is just no picture; receiving goes on and the address
  // can still be typed.
  if (auto pic = qr::Encode(*url)) t.bmp = std::move(*pic);
  t.changed();
}

// The page opens last and even after a failed start, so it finds the outcome in place and its
// status line can tell the reason.
void tvOpen(UI& ui, bool settings) {
  tvStart(ui, settings, false);
  tv(ui).open.Set(true);
}

}  // namespace zorel::ui
