#include "ui/desktop/takeover/sources_model.h"

#include <algorithm>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/model.h"
#include "routes/services.h"
#include "ui/desktop/takeover/model.h"

namespace zorel::ui::takeover {

using i18n::T;

const devtools::Probe* probeOf(const devtools::Source& s, const std::string& mirror) {
  for (const auto& p : s.Probes)
    if (p.Mirror == mirror) return &p;
  return nullptr;
}

const devtools::Probe* currentProbe(const devtools::Source& s) { return probeOf(s, s.Mirror); }

std::string msWord(const devtools::Probe* p) {
  if (!p) return "";
  if (!p->OK) return std::string(T("连不上", "No answer"));
  return Sprintf(T("%d ms", "%d ms"), static_cast<int64_t>(p->Ms));
}

std::string fixWord(const std::string& kind, const std::string& mirror) {
  if (kind == "mirror") return Sprintf(T("换到镜像 %s", "Switch to the mirror %s"), devtools::MirrorHost(mirror));
  if (kind == "official") return std::string(T("换回官方源", "Go back to the official source"));
  if (kind == "route")
    return std::string(T("让它重新走节点：把它的服务放回默认的路由组",
                         "Send it through a node again: put its service back in its default route group"));
  return "";
}

std::optional<routes::Route> sourceRoute(const settings::Settings& shown, const std::string& id) {
  auto built = routes::Build(shown.Routing, shown.Rules);
  for (const auto& r : built)
    for (const auto& s : r.Services) {
      if (s.ID != id || !s.Builtin) continue;
      if (!s.Off) return r;
      for (const auto& d : built)
        if (d.ID == "default") return d;
      return std::nullopt;
    }
  return std::nullopt;
}

std::string wayName(const std::string& mirror, const settings::Settings& shown, const std::string& id) {
  if (!mirror.empty()) return devtools::MirrorHost(mirror);
  auto r = sourceRoute(shown, id);
  if (!r) return std::string(T("官方源", "Official source"));
  if (r->Direct) return std::string(T("官方源 · 直连", "Official source · direct"));
  return Sprintf(T("官方源 · 经 %s", "Official source · via %s"), routes::Title(*r));
}

void removeSourceService(settings::Settings& s, const std::string& id) {
  s.Rules = s.Routing.RemoveService(s.Rules, id);
}

SourceFix sourceFix(const settings::Settings& shown, const devtools::Source& s) {
  auto r = sourceRoute(shown, s.ID);
  auto [kind, mirror] = s.Fix(r && r->Direct);
  return SourceFix{kind, mirror};
}

std::vector<devtools::Source> fixableSources(const settings::Settings& shown, const std::vector<devtools::Source>& all) {
  std::vector<devtools::Source> out;
  for (const auto& s : all)
    if (s.Down() && !sourceFix(shown, s).kind.empty()) out.push_back(s);
  return out;
}

SourcesHead sourcesHead(const settings::Settings& shown, const std::vector<devtools::Source>& all) {
  std::vector<devtools::Source> down;
  for (const auto& s : all)
    if (s.Down()) down.push_back(s);
  SourcesHead h;
  if (down.empty()) {
    h.line = Sprintf(T("%d 个下载源都能连上", "All %d download sources answer"), static_cast<int64_t>(all.size()));
    return h;
  }
  h.line = sourcesLine(down);
  h.warn = true;
  h.fix = !fixableSources(shown, all).empty();
  return h;
}

}  // namespace zorel::ui::takeover
