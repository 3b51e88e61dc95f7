// The desktop's proxy settings on Linux: the GNOME family through `gsettings` and the schema
// "org.gnome.system.proxy", KDE through kioslaverc written with kwriteconfig6/kwriteconfig5
// (and announced with dbus-send). Every desktop operation runs the desktop's own programs
// through the process runner (base/process.h); nothing here edits desktop files directly.
// The package knows nothing of the application's settings or files: the controller says
// which host, port and bypass list to write and keeps the saved settings itself.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace zorel::sysproxy {

// One proxy server entry of a desktop.
struct Endpoint {
  bool On = false;
  std::string Host;  // without brackets
  int Port = 0;      // 0 when no host is set
  bool operator==(const Endpoint&) const = default;
};

// One desktop family's proxy settings.
struct Service {
  std::string Name;  // "gnome" or "kde"
  Endpoint Web, Secure, Socks;
  std::vector<std::string> Bypass;
  std::string PAC;
  bool PACOn = false;
  bool AutoDetect = false;  // KDE only
  bool operator==(const Service&) const = default;
};

// What the controller keeps in sysproxy-before.json: one service per detected desktop.
struct Saved {
  std::vector<Service> Services;
  bool operator==(const Saved&) const = default;
};

// The answer of Check.
struct Status {
  bool On = false;  // some endpoint is on
  std::string Host;  // of the first endpoint that is on (web, secure, socks)
  int Port = 0;
  bool Ours = false;  // web and secure point at the given local port
};

// An entry of the bypass list left out of what was written, and why.
struct Dropped {
  std::string Entry;
  std::string Why;
  bool operator==(const Dropped&) const = default;
};

// A bypass list the system refused, and what was written instead (when anything was).
struct Refused {
  std::string Value;
  std::string Content;
  std::string Error;
  std::string Instead;
  bool operator==(const Refused&) const = default;
};

// The report of what the last write did to the bypass list. No writer of this system keeps
// one, so it is always empty.
struct Written {
  std::string Bypass;
  std::vector<sysproxy::Dropped> Dropped;
  std::optional<sysproxy::Refused> Refused;
  bool Empty() const { return Bypass.empty() && Dropped.empty() && !Refused; }
  // The line worth a log: a refusal, or an entry dropped for another reason than IPv6;
  // empty otherwise.
  std::string Line() const;
};
Json ToJson(const Written& w);

// The default bypass list a service gets when every endpoint it had was ours.
const std::vector<std::string>& DefaultBypass();
// Whether a host is one of "127.0.0.1", "localhost", "::1" (without regard to case).
bool LocalHost(std::string_view host);

// ---- the seven operations (each detects the desktops again, cheaply) ----

// Points every detected desktop at host:port for web, secure and socks with the bypass list,
// switching the PAC URL and automatic detection off. No desktop: the no-desktop error.
zorel::Status Enable(const std::string& host, int port, const std::vector<std::string>& bypass);
// Switches every endpoint of every detected desktop off; keeps everything else.
zorel::Status Disable();
// Reads every detected desktop.
Result<Saved> Snapshot();
// Writes the given services back, one per detected desktop, matched by name; a desktop
// without a saved service is switched off.
zorel::Status Restore(const Context& ctx, const std::vector<Service>& services);
// Whether the first detected desktop points at this port of ours.
Result<Status> Check(int port);
// Whether something accepts TCP connections at host:port (at any of the host's addresses),
// trying for at most 500 ms.
bool Listening(const Context& ctx, const std::string& host, int port);
Written LastWrite();

// Clears the endpoints that point at one of our own ports (so they are never saved); a
// service whose every endpoint was ours gets the default bypass list.
void Forget(Saved& s, const std::vector<int>& ports);
// Sets On of each local endpoint that is on to whether it still listens (one question per
// address).
void TurnOffDead(Saved& s, const std::function<bool(const std::string&, int)>& alive);

// The error for a desktop without a proxy this package can set.
Error NoDesktop();

// ---- JSON of sysproxy-before.json ----
Json ToJson(const Saved& s);
// Strict: anything that is not a well-formed record fails (the caller never restores from a
// guess).
Result<Saved> SavedFromJson(const Json& j);

// ---- the pieces, exposed for tests ----

// GVariant text forms.
std::string gvQuote(std::string_view s);
std::string gvList(const std::vector<std::string>& items);
// A quoted string at the start of v: the text and the rest after the closing quote.
std::pair<std::string, std::string_view> gvTake(std::string_view v);
std::string gvString(std::string_view v);
std::vector<std::string> gvStrings(std::string_view v);
// `gsettings list-recursively org.gnome.system.proxy` output as a service.
Service parseGSettings(std::string_view out);
// The nine (schema, key, value) settings a GNOME write makes, in order.
struct GSet {
  std::string schema, key, value;
};
std::vector<GSet> gnomeSets(const Service& s);
// kioslaverc as a service (missing file: empty text).
Service parseKioslaverc(std::string_view text);
// The keys of the group "[Proxy Settings]" (a key's "[...]" suffix cut off).
std::map<std::string, std::string> kioslaveKeys(std::string_view text);
Endpoint kdeEndpoint(std::string_view value);
// The six (key, value) pairs a KDE write makes, in order.
std::vector<std::pair<std::string, std::string>> kdeSets(const Service& s);
// The bypass list as written to the desktop: trimmed, IPv4 networks completed and cleared.
std::vector<std::string> linuxBypass(const std::vector<std::string>& in);
// A desktop's service pointed at host:port.
Service pointed(Service s, const std::string& host, int port, const std::vector<std::string>& bypass);
Status serviceStatus(const Service& s, int port);

// The user's configuration folder: XDG_CONFIG_HOME, else ~/.config.
std::string configHome();
// Forgets the detection and the cached GNOME reading (tests that change the environment).
void ResetCaches();

}  // namespace zorel::sysproxy
