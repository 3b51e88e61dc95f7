// The built-in tailnet node: a Tailscale node the proxy core runs as its outbound
// "Tailscale-net". Its overlay sends the tailnet's ranges and names to it; the core's log lines
// about it give its status. Everything here exists in every build; whether the node reaches
// the core is decided by the build's tailnet switch (TailnetBuilt).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devnet/overlay.h"
#include "settings/settings.h"

namespace zorel::devnet {

// The build's tailnet switch (the ZOREL_TAILNET option); fixed for the life of the process.
bool TailnetBuilt();

inline constexpr std::string_view kTailnetHost = "zorel-android";
inline constexpr std::string_view kTailnetDir = "tailscale";

// A state id as the program makes them: 12 lower-case hexadecimal digits. Only such an id ever
// names a folder.
bool validStateID(std::string_view id);
// A new state id from the system's random source.
std::string newTailnetStateID();

Tsnet tsnetOf(const settings::Tailnet& t);
// The node's own overlay: the outbound and its rules.
Overlay TsnetOverlay(const std::string& host, const std::string& authKey, const std::string& controlURL,
                     const std::string& domain, const std::string& stateDir);
// The overlay with the node put over it; the receiver is not changed.
Overlay WithTsnet(const Overlay& ov, const Tsnet& node);
// The last step of every overlay: the node when the build has it and the setting is on.
Overlay withTailnet(const settings::Settings& s, const Overlay& ov);
Overlay withTailnetIf(bool built, const settings::Settings& s, const Overlay& ov);

// The node's status.
struct tailnetStatus {
  std::string State;  // "off", "idle", "starting", "login", "on", "error"
  std::string LoginURL;
  std::string Error;
  std::string Hostname;
  bool operator==(const tailnetStatus&) const = default;
};

// Reads one core log line into the status (nothing unless it is about the node).
void tailnetRead(std::string_view line, tailnetStatus& st);
// A login link the user may be sent to: http or https with a host; empty otherwise.
std::string safeLoginURL(std::string_view url);

// The core's log lines about the node, and the status parsed from them.
class tailnetLog {
 public:
  bool take(std::string_view line);
  void forget();
  std::vector<std::string> Lines() const;
  tailnetStatus status() const;
  // How many lines were ever kept: a mark for forgetBefore.
  uint64_t taken() const;
  // Forgets the lines kept before the mark and reads the status anew from the rest: what a
  // new node said while its change was applied stays.
  void forgetBefore(uint64_t mark);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  tailnetStatus st_;
  uint64_t taken_ = 0;
};

// A new control server: the record gets the new state id, an auth key and (back on the
// service's own server) a domain left from before are cleared. True when it moved.
bool tailnetMoved(settings::Tailnet& changed, const std::string& newID, const settings::Tailnet& before);
// Deletes every entry of the folder but keep.
void tailnetRemoveOthers(const std::string& dir, const std::string& keep);

}  // namespace zorel::devnet
