// The notice that a route group left a failed node: noticed after each refresh, shown for
// 60 seconds at most and dropped as soon as it no longer holds.
#include "app/app.h"
#include "mcp/cli_server.h"
#include "routes/services.h"

namespace zorel::app {

using namespace std::chrono_literals;

void App::noticeSwitches() {
  settings::Settings s = settings_->Get();
  auto list = routes();  // its own lock; taken before mu_
  std::shared_ptr<const SwitchNote> made;
  {
    std::lock_guard lock(mu_);
    auto note = noticeIn(*list, *proxies_, s, lastNode_, std::chrono::system_clock::now());
    // With nothing new to tell, the previous note stays in switched_, so a quiet refresh does not
    // cut it short.
    if (!note) return;
    made = std::make_shared<const SwitchNote>(std::move(*note));
    switched_ = made;
  }
  hideSwitchAt(made);
}

// The timer keeps its own note and compares pointers, so it clears only that one. With note A made
// at 0 s and B at 40 s, A's timer at 60 s finds B and leaves it; B goes at 100 s.
void App::hideSwitchAt(std::shared_ptr<const SwitchNote> note) {
  timers_->After(60s, [this, note] {
    bool gone = false;
    {
      std::lock_guard lock(mu_);
      if (switched_ == note) {
        switched_.reset();
        gone = true;
      }
    }
    if (gone) emit();
  });
}

// The pointer check spares a newer note stored after the caller took its copy.
void App::dropSwitch(const std::shared_ptr<const SwitchNote>& note) {
  std::lock_guard lock(mu_);
  if (switched_ == note) switched_.reset();
}

std::optional<SwitchNotice> App::switchFor(const settings::Settings& s, const core::Status& cs, bool on) {
  std::shared_ptr<const SwitchNote> note;
  std::shared_ptr<const mihomo::ProxyMap> proxies;
  std::shared_ptr<const ProviderRows> provNodes;
  {
    std::lock_guard lock(mu_);
    note = switched_;
    proxies = proxies_;
    provNodes = provNodes_;
  }
  if (!note) return std::nullopt;
  SysTime now = std::chrono::system_clock::now();
  auto list = routes();
  // Age is tested here as well, so a note 60 s old is refused even if its timer has not fired yet.
  if (!(on || mcp::inContainer()) || cs.state != core::kRunning || now - note->at >= 60s ||
      switchStale(*note, *list, *proxies, s, now)) {
    dropSwitch(note);
    return std::nullopt;
  }
  routes::Route r;
  for (const auto& x : *list)
    if (x.ID == note->route) r = x;
  auto providers = providers_->List();
  return SwitchNotice{routes::Title(r), nodeShown(providers, *provNodes, note->from),
                      nodeShown(providers, *provNodes, note->to)};
}

}  // namespace zorel::app
