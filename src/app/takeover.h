// Taking the machine's traffic over: the rules every part asks before it acts, the desktop's
// system proxy as the controller drives it, and the takeover operations (ways, mode, LAN,
// TUN core copy). App plugs these into its SystemProxy and Takeover slots at construction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services.h"
#include "app/snapshot.h"
#include "settings/settings.h"

namespace zorel::core {
class Manager;
}

namespace zorel::app {

class App;

// The TUN-up query that both TUN-up probes ask, through one process-wide slot: {TUN up, answer
// known}. The core manager's TunUp by default; a test puts its own in (an empty one puts the
// default back). The slot is read afresh for every question.
using TunUpQuery = std::function<std::pair<bool, bool>(core::Manager&, const Context&)>;
void setTunUpQuery(TunUpQuery q);
std::pair<bool, bool> askTunUp(core::Manager& m, const Context& ctx);

// Takeover is on: not paused, and the system proxy or TUN chosen.
bool takeoverOn(const settings::Settings& s);
// A lock is in force: no imported routing, and a group other than direct/reject/default has
// its exit locked.
bool lockInForce(const settings::Settings& s);

// The exit lock's entry of the snapshot; none when no lock is in force or it holds the
// ordinary way.
std::optional<Entry> lockEntry(bool locked, bool guarding, bool fallback, bool held, const std::string& proxyErr);
// In container mode an "error" entry explains what TUN's absence means there.
std::optional<Entry> containerLock(std::optional<Entry> e, bool container);
// The issue made from the lock entry.
std::optional<Issue> lockIssue(const std::optional<Entry>& e);
// The TUN entry.
Entry tunEntry(bool wanted, bool on, bool installed, const std::string& fault, const std::string& coreState);
// The system DNS warning's test: the first server lies in one of the prefixes.
bool dnsOutside(const std::vector<std::string>& servers, const std::vector<std::string>& prefixes);
// The system DNS issue, given whether the core runs, DNS is captured (a non-empty dnsHijack),
// TUN is in effect, the last detection's dnsOutside and the system's DNS servers.
std::optional<Issue> dnsIssueOf(bool running, bool hijack, bool tunOn, bool outside,
                                const std::vector<std::string>& defaultDNS);
// The TUN entry's firewall warning: ufw or firewalld on, with a stack other than gvisor or mips.
std::string tunStackDetail(const std::string& stack, bool firewall);
// The issue action "take-dns": clears tunKeepSystemDns through an ordinary settings change when
// it is set; otherwise brings the system DNS in line and refreshes.
Status takeDNSNow(App& a);

// The real slots.
std::shared_ptr<SystemProxy> makeSystemProxy(App& a);
// The system proxy whose desktop write is `enable` instead (container mode: one that always
// fails); everything else runs as ever.
std::shared_ptr<SystemProxy> makeSystemProxy(App& a, std::function<Status()> enable);
// In global mode: the core's "GLOBAL" group selects the default route group's name.
void pointGlobal(App& a);
std::shared_ptr<Takeover> makeTakeover(App& a);

// What an administrator prompt needs of the main window.
class PromptWindow {
 public:
  virtual ~PromptWindow() = default;
  virtual void FlashFrame(bool on) = 0;
  virtual void Focus() = 0;
  virtual void Hide() = 0;
  virtual bool IsMinimized() = 0;
  virtual bool IsVisible() = 0;
  virtual uintptr_t NativeHandle() = 0;
  virtual void Show() = 0;
};
// A prompt's hold on the window: the handle to parent the prompt on (0 without a window) and
// the function that ends it, which does its work once however often it is called.
struct PromptHold {
  uintptr_t handle = 0;
  std::function<void()> finish;
};
// What a prompt's window work goes through.
struct PromptSide {
  std::function<void(std::function<void()>)> onGui;  // runs the work on the GUI thread, waiting for it
  std::function<void()> appFocus;                     // brings the application to the front
  std::function<bool()> stillCurrent;                 // the window is still the controller's
  std::function<bool()> leaving;                      // Zorel is leaving or quitting
  std::function<uint64_t()> showGen;                  // the window show counter
  std::function<void(bool)> asking;                   // sets or clears the asking mark, and emits
};
// Marks the prompt as asking and, with a window, on the GUI thread: shows a hidden window,
// focuses it unless it is a visible minimised one, and flashes its frame. Ending the hold stops
// the flashing, hides a window it showed (when nobody showed it since and it is still the
// controller's), then clears the mark.
PromptHold tunPromptWindow(const std::shared_ptr<PromptWindow>& w, const PromptSide& side);
// The process-wide slot the controller puts its prompt in at start. Nothing on this system
// reads it: pkexec's polkit agent opens its own dialog.
using TunPrompt = std::function<PromptHold()>;
TunPrompt tunPromptSlot();

}  // namespace zorel::app
