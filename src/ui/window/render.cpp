/*
 * Turns JSON into snapshots and paints a window or a single widget into an image without showing
 * it on the screen. SnapshotFromJson supplies the data, FixtureUI puts it in a UI with the render
 * options applied, and RenderWindow builds the widget tree on a host of its own and hands that to
 * RenderWidget to paint. Both render functions switch kit's still mode on and put the earlier
 * value back before returning. They drive Qt's event loop themselves, so they need a running
 * QApplication and belong on its thread.
 */
#include "ui/base/skin/skins.h"
#include "ui/window/render.h"

#include <QApplication>
#include <QWidget>

#include "i18n/i18n.h"
#include "settings/settings.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/window/view.h"

namespace zorel::ui {

namespace {

// A missing key or a value of another type gives the empty string, as it gives false in Bool and 0
// in Int, so a partial fixture still loads.
std::string Str(const Json& j, const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); }
bool Bool(const Json& j, const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); }
int64_t Int(const Json& j, const char* k) { return j.contains(k) && j[k].is_number() ? j[k].get<int64_t>() : 0; }

app::Issue IssueOf(const Json& j) {
  // The values fill Issue by position, so their order here has to follow that type's.
  return {Str(j, "level"), Str(j, "text"), Str(j, "short"), Str(j, "detail"), Str(j, "action"), Str(j, "label")};
}
app::Entry EntryOf(const Json& j) {
  app::Entry e;
  e.Wanted = Bool(j, "wanted");
  e.Status = Str(j, "status");
  e.Detail = Str(j, "detail");
  return e;
}

// Handling events can schedule more work and a flush can cause new events, so the two alternate
// until a pass flushes nothing and leaves nothing scheduled. Ten passes is the limit, which keeps
// work that reschedules itself from looping forever.
void Settle() {
  for (int i = 0; i < 10; ++i) {
    QApplication::processEvents();
    if (kit::Flush() == 0 && kit::Scheduled() == 0) break;
  }
}

}  // namespace

app::Snapshot SnapshotFromJson(const Json& j) {
  app::Snapshot s;
  if (!j.is_object()) return s;
  if (j.contains("state")) s.State = Str(j, "state");
  if (j.contains("issue") && j["issue"].is_object()) s.FirstIssue = IssueOf(j["issue"]);
  // An entry that is not an object becomes an empty issue instead of being dropped, so the list
  // keeps its length and positions.
  if (j.contains("more") && j["more"].is_array())
    for (const auto& m : j["more"]) s.More.push_back(m.is_object() ? IssueOf(m) : app::Issue{});
  s.Mode = Str(j, "mode");
  if (j.contains("takeover") && j["takeover"].is_object()) {
    const Json& t = j["takeover"];
    s.Takeover.On = Bool(t, "on");
    if (t.contains("system")) s.Takeover.System = EntryOf(t["system"]);
    if (t.contains("tun")) s.Takeover.Tun = EntryOf(t["tun"]);
    s.Takeover.Port = static_cast<int>(Int(t, "port"));
  }
  if (j.contains("routes") && j["routes"].is_array())
    for (const auto& r : j["routes"]) {
      app::RouteView v;
      v.ID = Str(r, "id");
      v.Name = Str(r, "name");
      v.Direct = Bool(r, "direct");
      v.Auto = Bool(r, "auto");
      v.Node = Str(r, "node");
      v.Locked = Bool(r, "locked");
      if (r.contains("main") && r["main"].is_object()) v.Main = routes::DecodeTarget(r["main"]);
      s.Routes.push_back(v);
    }
  if (j.contains("nodes") && j["nodes"].is_array())
    for (const auto& n : j["nodes"]) {
      app::NodeView v;
      v.Name = Str(n, "name");
      v.Display = Str(n, "display");
      // Without a display name the node shows under its own name.
      if (v.Display.empty()) v.Display = v.Name;
      v.Provider = Str(n, "provider");
      v.Type = Str(n, "type");
      v.Delay = Int(n, "delay");
      v.Tested = Bool(n, "tested");
      v.Ping = Int(n, "ping");
      if (n.contains("history") && n["history"].is_array())
        for (const auto& h : n["history"])
          if (h.is_number()) v.History.push_back(h.get<int64_t>());
      s.Nodes.push_back(v);
    }
  if (j.contains("providers") && j["providers"].is_array())
    for (const auto& p : j["providers"]) {
      app::ProviderView v;
      v.ID = Str(p, "id");
      v.Name = Str(p, "name");
      v.Kind = Str(p, "kind");
      // Only an absent key means enabled by default: a present value that is not a boolean, such
      // as the string "yes", reads as false.
      v.Enabled = !p.contains("enabled") || Bool(p, "enabled");
      v.Error = Str(p, "error");
      v.Nodes = Int(p, "nodes");
      v.Source = Str(p, "source");
      v.AutoUpdateMinutes = Int(p, "autoUpdateMinutes");
      v.UpdatedAt = Str(p, "updatedAt");
      v.Warn = Str(p, "warn");
      if (p.contains("usage") && p["usage"].is_object()) v.Usage = p["usage"];
      if (p.contains("routing") && p["routing"].is_object()) v.Routing = p["routing"];
      if (p.contains("chain") && p["chain"].is_object()) v.Chain = p["chain"];
      if (p.contains("hidden") && p["hidden"].is_array())
        for (const auto& h : p["hidden"])
          if (h.is_string()) v.Hidden.push_back(h.get<std::string>());
      s.Providers.push_back(v);
    }
  if (j.contains("pending") && j["pending"].is_array())
    for (const auto& k : j["pending"])
      if (k.is_string()) s.Pending.push_back(k.get<std::string>());
  // Without a settings object s.Settings stays unset, and FixtureUI then falls back to the
  // defaults.
  if (j.contains("settings") && j["settings"].is_object()) {
    auto d = settings::DecodeJson(j["settings"]);
    s.Settings = d.settings;
  }
  if (j.contains("update")) s.Update = j["update"];
  if (j.contains("updateInfo")) s.UpdateInfo = j["updateInfo"];
  return s;
}

std::shared_ptr<UI> FixtureUI(const app::Snapshot& s, const RenderOptions& o) {
  skin::LoadSkins();
  auto ui = UI::newUI(nullptr);
  // The options are written into a copy, so the caller can render one snapshot again with another
  // language or skin.
  app::Snapshot snap = s;
  settings::Settings set = snap.Settings ? *snap.Settings : settings::Defaults();
  set.Language = o.lang;
  set.Skin = o.skin;
  set.Accent = o.accent;
  set.SkinStill = true;  // a render shows where every animation ends
  snap.Settings = set;
  ui->setSnapshot(snap);
  ui->dark.Set(o.dark);
  ui->winW.Set(o.width);
  ui->winH.Set(o.height);
  return ui;
}

QImage RenderWidget(QWidget* w, int width, int height) {
  bool still = kit::Still();
  kit::SetStill(true);  // a render shows the end of every animation
  // Set before show(), so the widget gets its show events and layout without a window appearing.
  w->setAttribute(Qt::WA_DontShowOnScreen, true);
  w->resize(width, height);
  w->show();
  Settle();
  // Settling can change the size or the contents, so the requested size is applied again and its
  // effects settled before painting.
  w->resize(width, height);
  Settle();
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; the fill leaves areas the widget does not paint
  // transparent.
  img.fill(Qt::transparent);
  w->render(&img);
  kit::SetStill(still);
  return img;
}

QImage RenderWindow(const std::shared_ptr<UI>& ui, const RenderOptions& o, std::unique_ptr<QWidget>* keep) {
  bool still = kit::Still();
  // Switched on before BuildRoot so that building already runs in still mode. RenderWidget then
  // saves and restores this true, and the caller's value returns only below.
  kit::SetStill(true);
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  host->resize(o.width, o.height);
  // The size signals are set before the build, so anything that reads them while building sees the
  // requested width and not an earlier one.
  ui->winW.Set(o.width);
  ui->winH.Set(o.height);
  BuildRoot(*ui, host.get());
  host->show();
  host->activateWindow();
  // Makes the host the application's active window, so widgets whose look depends on activation
  // paint as active.
  QApplication::setActiveWindow(host.get());
  QImage img = RenderWidget(host.get(), o.width, o.height);
  kit::SetStill(still);
  // With keep the caller takes over the host and can go on inspecting its widgets; otherwise the
  // whole tree is destroyed on return.
  if (keep) *keep = std::move(host);
  return img;
}

}  // namespace zorel::ui
