// The download sources section's logic without widgets: the words for probe times and fixes,
// the name of each way, the route group a registry's traffic takes, the fix to suggest, the
// heading's line, and the routing edit of the "route" fix.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devtools/devtools.h"
#include "routes/route.h"
#include "settings/settings.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::takeover {

// The probe of the source's current choice, if it was probed.
const devtools::Probe* currentProbe(const devtools::Source& s);
// The probe of one way (empty mirror: the official source), if it was probed.
const devtools::Probe* probeOf(const devtools::Source& s, const std::string& mirror);

// "" without a probe, "No answer", or "%d ms".
std::string msWord(const devtools::Probe* p);
// The tooltip of a fix: the mirror to switch to, the way back to the official source, or
// the route group to leave; empty for any other kind.
std::string fixWord(const std::string& kind, const std::string& mirror);

// The route group the registry's traffic goes to with these settings: its built-in service's
// group, or "default" while that service is switched off; none when the routing has no
// such service.
std::optional<routes::Route> sourceRoute(const settings::Settings& shown, const std::string& id);
// The name of a way: a mirror's host, or "Official source" with how its traffic goes.
std::string wayName(const std::string& mirror, const settings::Settings& shown, const std::string& id);

// A suggested fix.
struct SourceFix {
  std::string kind;  // "route", "mirror", "official" or empty
  std::string mirror;
  bool operator==(const SourceFix&) const = default;
};
SourceFix sourceFix(const settings::Settings& shown, const devtools::Source& s);

// The "route" fix's edit: the registry's service entry and the rules of that service go, and
// nothing else; the service falls back to its default route group.
void removeSourceService(settings::Settings& s, const std::string& id);

// The section heading's state; the heading is rebuilt only when it changes.
struct SourcesHead {
  std::string line;
  bool warn = false;
  bool fix = false;
  bool operator==(const SourcesHead&) const = default;
};
SourcesHead sourcesHead(const settings::Settings& shown, const std::vector<devtools::Source>& all);
// The down sources that have a fix, in list order.
std::vector<devtools::Source> fixableSources(const settings::Settings& shown, const std::vector<devtools::Source>& all);

}  // namespace zorel::ui::takeover
