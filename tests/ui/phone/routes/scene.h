// The phone route pages' test scene: the phone fixture's nodes under a plan with groups of
// the user's, built-in groups and "default".
#pragma once

#include <fstream>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::phonetest {

using theme::Pal;

inline Json readFixture(const std::string& name) {
  std::ifstream f(std::string(ZOREL_FIXTURES) + "/" + name);
  return Json::parse(f);
}

// The ids of the scene's own groups.
struct Scene {
  std::string ai, rtl, fixedG;
};

inline void place(app::NodeView& n, const std::string& country, const std::string& city, const std::string& flag) {
  n.Where.edit().Place = app::Place{.Country = country, .City = city, .Flag = flag};
}

// The phone fixture's nodes under a plan with three groups of the user's (a long CJK name, a
// right-to-left one, one fixed on a node), the built-in groups and "default".
inline app::Snapshot sceneSnap(Scene* sc) {
  app::Snapshot snap = SnapshotFromJson(readFixture("phone_routes.json"));
  for (auto& n : snap.Nodes) n.Tested = n.Delay != 0;
  place(snap.Nodes[0], "JP", "Tokyo", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
  place(snap.Nodes[1], "DE", "Frankfurt", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
  place(snap.Nodes[2], "IL", "Tel Aviv", "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1");
  place(snap.Nodes[3], "EG", "Cairo", "\xF0\x9F\x87\xAA\xF0\x9F\x87\xAC");
  place(snap.Nodes[5], "HK", "Hong Kong", "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0");
  settings::Settings s;
  sc->ai = s.Routing.AddGroup(s.Rules, "AI 助手 · 很长很长的路由组名字用来测试省略号");
  sc->rtl = s.Routing.AddGroup(s.Rules, "שירותי סטרימינג");
  sc->fixedG = s.Routing.AddGroup(s.Rules, "Fixed");
  s.Routing.PickNode(sc->fixedG, snap.Nodes[1].Name);
  snap.Settings = s;
  int i = 0;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    v.Direct = r.ID == "direct" || r.ID == "reject";
    v.Reject = r.ID == "reject";
    v.Rules = (i++ % 4) * 3;
    v.Main = {.Name = "gstatic.com", .URL = "https://www.gstatic.com/generate_204"};
    if (!v.Direct) v.Node = r.ID == sc->fixedG ? snap.Nodes[1].Name : snap.Nodes[0].Name;
    if (r.ID == sc->rtl) v.Node = snap.Nodes[2].Name;
    snap.Routes.push_back(v);
  }
  return snap;
}

inline std::shared_ptr<UI> sceneUI(Scene* sc, const RenderOptions& o) {
  i18n::Set(o.lang);
  return FixtureUI(sceneSnap(sc), o);
}

inline void setRoute(UI& ui, const std::string& id, const std::function<void(app::RouteView&)>& edit) {
  ui.snap.Update([&](app::Snapshot& s) {
    for (auto& r : s.Routes)
      if (r.ID == id) edit(r);
  });
}

}  // namespace zorel::ui::phonetest
