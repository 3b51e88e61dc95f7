// The built-in tailnet node as the controller drives it. The node runs inside the core, so
// everything known of it comes from the core's log, and the only way to make it act is to
// send something through its outbound "Tailscale-net". Nothing here acts unless the build's
// tailnet switch is on (the status and the settings operations work in every build).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "devnet/tailnet.h"

namespace zorel::app {

class App;

class TailnetNode {
 public:
  TailnetNode(App& a, bool built);
  ~TailnetNode();
  TailnetNode(const TailnetNode&) = delete;
  TailnetNode& operator=(const TailnetNode&) = delete;

  // The node's status now: "off" with the setting off; "idle" while the core is not running
  // or has said nothing of the node; else what the core's lines say.
  devnet::tailnetStatus status();
  // The core's lines about the node, oldest first (at most 200).
  std::vector<std::string> lines() const;
  // After every apply that reached the core: starts reading the core's log (once), and with
  // automatic login brings the node up.
  void applied();
  // Asks the core, in the background, to start the node (one request at a time).
  void kick();
  // Brings the node up and waits (at most loginWait, or until ctx ends) until it says where
  // it stands: running, an error, or a link to log in on. Blocks; never on the GUI thread.
  std::pair<devnet::tailnetStatus, Status> login(const Context& ctx);
  // Forgets the node's lines and deletes the state folders of every id but keep.
  void forget(const std::string& keep);
  // How many lines the node has kept so far: taken before a change that brings a new node,
  // forgetBefore(mark, …) then drops only what the old node said.
  uint64_t mark() const;
  // Forgets the lines kept before mark and deletes the state folders of every id but keep.
  void forgetBefore(uint64_t mark, const std::string& keep);

  // A new control server: the node gets a state of its own (and logs in anew there); the
  // old node's lines and states go once the change is stored, none when it is refused.
  Status setControl(const std::string& text);
  // Logs out: a new state id, the auth key dropped, the old node's lines and states gone once
  // the change is stored (none when it is refused).
  Status logout();
  // Opens a login link in the browser; only http and https links are opened.
  Status openLogin(const std::string& url);

  // How long login waits for the node (shorter in tests).
  Duration loginWait = std::chrono::seconds(15);
  // How the link is opened (the desktop's opener; replaced in tests).
  std::function<Status(const std::string&)> opener;

 private:
  void said();
  void removeOthers(const std::string& keep);

  App& a_;
  bool built_;
  devnet::tailnetLog log_;
  std::once_flag reader_;
  std::function<void()> unsubscribe_;
  std::shared_ptr<std::atomic<bool>> kicking_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zorel::app
