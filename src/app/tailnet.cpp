#include "app/tailnet.h"

#include <thread>

#include "app/app.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "platform/reveal.h"

namespace zorel::app {

using namespace std::chrono_literals;

namespace {

// The node starts when its outbound is first used: a plain request to the tailnet's own
// service address does that.
constexpr const char* kKickURL = "http://100.100.100.100/";

}  // namespace

TailnetNode::TailnetNode(App& a, bool built) : opener(platform::openURL), a_(a), built_(built) {}

TailnetNode::~TailnetNode() {
  if (unsubscribe_) unsubscribe_();
}

devnet::tailnetStatus TailnetNode::status() {
  settings::Settings s = a_.settings().Get();
  devnet::tailnetStatus out;
  out.Hostname = s.Tailnet.Hostname.empty() ? std::string(devnet::kTailnetHost) : s.Tailnet.Hostname;
  if (!s.Tailnet.On) {
    out.State = "off";
    return out;
  }
  out.State = "idle";
  devnet::tailnetStatus parsed = log_.status();
  if (a_.core().Status().state == core::kRunning && !parsed.State.empty()) {
    out.State = parsed.State;
    out.LoginURL = parsed.LoginURL;
    out.Error = parsed.Error;
  }
  return out;
}

std::vector<std::string> TailnetNode::lines() const { return log_.Lines(); }

void TailnetNode::said() {
  if (a_.frontend().hasUI()) a_.frontend().settingsRedraw();
}

void TailnetNode::applied() {
  if (!built_) return;
  std::call_once(reader_, [this] {
    for (const auto& line : a_.core().Logs()) log_.take(line);
    unsubscribe_ = a_.core().Subscribe([this](const std::string& line) {
      if (log_.take(line)) said();
    });
  });
  settings::Settings s = a_.settings().Get();
  if (s.Tailnet.On && s.Tailnet.AutoLogin.value_or(true)) kick();
}

void TailnetNode::kick() {
  if (!built_ || !a_.settings().Get().Tailnet.On) return;
  if (a_.core().Status().state != core::kRunning) return;
  auto client = a_.core().Client();
  if (!client) return;
  bool idle = false;
  if (!kicking_->compare_exchange_strong(idle, true)) return;
  auto c = *client;
  auto flag = kicking_;
  Context ctx = Context::WithTimeout(a_.lifetime(), 20s);
  a_.go([c, flag, ctx] {
    // The answer does not matter: the node reports in the core's log.
    (void)c->ProxyDelay(ctx, std::string(devnet::kTailscaleOut), kKickURL, "", 15s);
    flag->store(false);
  });
}

std::pair<devnet::tailnetStatus, Status> TailnetNode::login(const Context& ctx) {
  if (!a_.settings().Get().Tailnet.On) return {status(), Ok()};
  if (a_.core().Status().state != core::kRunning)
    return {status(), Fail(i18n::T("先开启 VPN", "Turn the VPN on first"))};
  kick();
  auto deadline = std::chrono::steady_clock::now() + loginWait;
  for (;;) {
    devnet::tailnetStatus st = status();
    if (st.State == "on" || st.State == "error" || !st.LoginURL.empty()) return {st, Ok()};
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) return {st, Ok()};
    if (ctx.WaitFor(std::min<Duration>(300ms, std::chrono::duration_cast<Duration>(left)))) return {status(), ctx.Err()};
  }
}

void TailnetNode::removeOthers(const std::string& keep) {
  // Only an id of the program's own form is kept: any other would leave the folder's own
  // state (the node without an id) and delete the rest by a name that names nothing.
  if (devnet::validStateID(keep))
    devnet::tailnetRemoveOthers(a_.core().Dir() + "/" + std::string(devnet::kTailnetDir), keep);
}

void TailnetNode::forget(const std::string& keep) {
  log_.forget();
  removeOthers(keep);
  said();
}

uint64_t TailnetNode::mark() const { return log_.taken(); }

// A new node comes with the change. The old node's lines and state folders go only once the
// change is stored: a refused change leaves the node as it was, its status included. The new
// node's first lines may arrive while the change is applied (automatic login kicks it), so
// only the lines kept before the change began are forgotten.
void TailnetNode::forgetBefore(uint64_t mark, const std::string& keep) {
  log_.forgetBefore(mark);
  removeOthers(keep);
  said();
}

Status TailnetNode::setControl(const std::string& text) {
  std::string id = devnet::newTailnetStateID();
  std::string url(TrimAsciiSpace(text));
  bool moved = false;
  uint64_t mark = log_.taken();
  Status st = a_.updateSettingsAnd([&](settings::Settings& s) {
    settings::Tailnet before = s.Tailnet;
    s.Tailnet.ControlURL = url;
    moved = devnet::tailnetMoved(s.Tailnet, id, before);
  });
  if (!st) return st;
  if (moved) forgetBefore(mark, id);
  return Ok();
}

Status TailnetNode::logout() {
  std::string id = devnet::newTailnetStateID();
  uint64_t mark = log_.taken();
  Status st = a_.updateSettingsAnd([&](settings::Settings& s) {
    s.Tailnet.AuthKey.clear();
    s.Tailnet.StateID = id;
  });
  if (!st) return st;
  forgetBefore(mark, id);
  return Ok();
}

Status TailnetNode::openLogin(const std::string& url) {
  std::string safe = devnet::safeLoginURL(url);
  if (safe.empty()) return Fail(i18n::T("这不是可以打开的登录链接", "That isn't a login link that can be opened"));
  return opener(safe);
}

}  // namespace zorel::app
