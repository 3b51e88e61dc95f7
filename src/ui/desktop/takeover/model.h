// The takeover card's and the TUN card's logic without widgets: the status of each way, the
// way line, what a click on a way word does, the names of the entries in use, the developer
// fold's summary and side lines, the TUN status and the TUN options' words. Plain functions
// over the snapshot and the shown settings, so they are tested without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/snapshot.h"
#include "devtools/devtools.h"
#include "settings/settings.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::takeover {

using app::Snapshot;
using theme::Color;
using theme::Pal;

// The way ids and their busy keys.
inline constexpr std::string_view kSys = "sys";
inline constexpr std::string_view kTun = "tun";
std::string busyKey(std::string_view way);  // "entry:sys", "entry:tun"
bool isPending(const Snapshot& s, std::string_view key);

// The way's label: "System proxy" or "TUN".
std::string wayLabel(std::string_view way);
// The way's `Wanted` flag: "tun" reads the TUN entry, any other id the system proxy entry.
bool wayPicked(const Snapshot& s, std::string_view way);
// Takeover on and the TUN entry wanted.
bool tunInUse(const Snapshot& s);

// A status text with its dot and text colours.
struct WayStatus {
  std::string text;
  Color dot;
  Color color;
  bool operator==(const WayStatus&) const = default;
};
WayStatus wayStatus(const Pal& pal, const Snapshot& s, std::string_view way);

// The way line's status: the current way's status, or the word that both ways are on.
struct WayLine {
  WayStatus status;
  bool shimmer = false;  // the current way's busy key is pending
  std::string tip;       // the status text itself
  bool operator==(const WayLine&) const = default;
};
WayLine wayLine(const Pal& pal, const Snapshot& s);

// Whether a click on a way word calls setWay with that way: never without a controller or
// while a way change is pending; not when the way already is the only one wanted.
bool pickWayCalls(const Snapshot& s, std::string_view way, bool haveController);

// The look of a way word; a word is rebuilt only when this changes.
struct WordLook {
  bool picked = false;
  bool on = false;
  bool busy = false;
  bool operator==(const WordLook&) const = default;
};
WordLook wordLook(const Snapshot& s, std::string_view way);

// The mode ids in the order of the mode line, and what a click on one does.
const std::vector<std::string>& modeIds();
std::string modeLabel(std::string_view mode);
std::string modeTip(std::string_view mode);
bool pickModeCalls(const Snapshot& s, std::string_view mode, bool haveController);

// Whether gateway mode shows as on: the requested value while a gateway switch is in flight,
// else the snapshot's gateway `wanted` flag.
bool gatewayShownOn(const Snapshot& s, std::optional<bool> inFlight);

// The traffic entries in use while takeover is on, in order: "System proxy", "TUN", "Gateway".
std::vector<std::string> entryNames(const Snapshot& s);
// The compact card's body (the names joined with " + ", or "Not taken over") and its sub-line
// ("Shared with " and who, or empty).
std::string compactBody(const Snapshot& s);
std::string compactSub(const Snapshot& s, bool gatewayShown);

// "%s can't reach its source" for one source, else "%d download sources can't be reached".
std::string sourcesLine(const std::vector<devtools::Source>& down);
std::vector<devtools::Source> downSources(const Snapshot& s);

// The "Developer setup" fold's summary and its colour.
struct Fold {
  std::string summary;
  Color color;
  bool operator==(const Fold&) const = default;
};
// The tools not on the proxy and the unreachable sources, joined with " · ".
std::string foldProblems(const Snapshot& s);
Fold foldSummary(const Pal& pal, const Snapshot& s, const settings::Settings& shown, bool open, bool gatewayShown);

// One side row's look; compared by value so that a row is rebuilt only when it changes.
struct SideLine {
  bool lit = false;
  bool busy = false;
  Color dot;
  std::string text;
  bool operator==(const SideLine&) const = default;
};
SideLine toolsLine(const Pal& pal, const Snapshot& s);
SideLine sourcesSideLine(const Pal& pal, const Snapshot& s);

// ---- TUN ----

struct TunStatus {
  std::string text;
  bool active = false;
  bool operator==(const TunStatus&) const = default;
};
TunStatus tunStatus(const Snapshot& s);
// The TUN card's status colour: good while active, signal for an error no change is working
// on, else mute.
Color tunStatusColor(const Pal& pal, const Snapshot& s);
// The STUN option's word for (TUN in use, blocking on).
std::string stunWord(bool inUse, bool on);

// The TUN stacks and DNS modes in the order of their segmented controls, with their labels.
const std::vector<std::string>& tunStacks();
std::vector<std::string> tunStackLabels();
const std::vector<std::string>& dnsModes();
std::vector<std::string> dnsModeLabels();
// The selected index: the stack's place in the list, or 0.
int tunStackIndex(const settings::Settings& shown);
// "fake-ip" while gateway mode is set, else the shown DNS mode; 0 when not listed.
int dnsModeIndex(const settings::Settings& shown);

// The takeover table's stack and DNS texts.
std::string tunStackText(std::string_view stack);
std::string tunDNSText(const settings::Settings& s);

}  // namespace zorel::ui::takeover
