// Shared pieces of the phone hero's tests: snapshots made in code or read from the window's
// fixtures, and a UI over one.
#pragma once

#include <QFile>
#include <QWidget>

#include <memory>
#include <string>

#include "app/snapshot.h"
#include "base/json.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::phonetest {

inline app::Snapshot Fixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

inline app::RouteView Route(const std::string& id, const std::string& name, const std::string& node = "") {
  app::RouteView r;
  r.ID = id;
  r.Name = name;
  r.Node = node;
  r.Main.URL = "https://example.test/" + id;
  return r;
}

inline app::NodeView Node(const std::string& name, int64_t delay, bool tested = true) {
  app::NodeView n;
  n.Name = name + "\u200b‹p1";
  n.Display = name;
  n.Delay = delay;
  n.Tested = tested;
  return n;
}

// Rule mode, taken over: "default" exits by the first node, "g1" by the second.
inline app::Snapshot Base() {
  app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  s.Nodes = {Node("Tokyo 01", 84), Node("Frankfurt 02", 230)};
  s.Routes = {Route("g1", "AI", s.Nodes[1].Name), Route("default", "Default", s.Nodes[0].Name)};
  s.Exit = app::Exit{s.Nodes[0].Name, s.Nodes[0].Where};
  s.Settings = settings::Defaults();
  return s;
}

inline std::shared_ptr<UI> UIOf(const app::Snapshot& s, const std::string& lang = "en") {
  i18n::Set(lang);
  RenderOptions o;
  o.lang = lang;
  return FixtureUI(s, o);
}

inline theme::Pal Light() { return theme::WindowPal(*theme::Palette(false), nullptr, false); }
inline theme::Pal Dark() { return theme::WindowPal(*theme::Palette(true), nullptr, false); }

}  // namespace zorel::ui::phonetest
