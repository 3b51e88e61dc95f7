/*
 * Shows and changes the route of one LAN device. A registered part looks the device up by the key
 * in the devices tab's devFor, reads it from the snapshot's JSON and builds the picker or the tag
 * from it. A pick travels from the Select through the value signal to a watch, which sends it with
 * routeDevice under the key "gateway:device" and sets the picker back when it is refused or fails.
 * The widgets are built from one snapshot and don't follow later ones by themselves, apart from
 * the picker's fading.
 */
#include "ui/desktop/takeover/device_route.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QPointer>

#include "base/json.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/takeover/gateway.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;

namespace {


bool Busy(const app::Snapshot& s) {
  return std::find(s.Pending.begin(), s.Pending.end(), "gateway:device") != s.Pending.end();
}

}  // namespace

gateway::DeviceView deviceOf(const Json& e) {
  gateway::DeviceView d;
  d.IP = GetString(e, "ip");
  d.MAC = GetString(e, "mac");
  d.Name = GetString(e, "name");
  d.Route = GetString(e, "route");
  d.RouteName = GetString(e, "routeName");
  d.Bypass = GetBool(e, "bypass");
  d.Away = GetBool(e, "away");
  d.Note = GetString(e, "note");
  return d;
}

// The record is built for each entry because devKey works on the record, not on the JSON. With two
// equal keys the first entry wins.
std::optional<gateway::DeviceView> deviceByKey(const app::Snapshot& s, const std::string& key) {
  if (!s.Devices.is_array()) return std::nullopt;
  for (const auto& e : s.Devices) {
    if (!e.is_object()) continue;
    gateway::DeviceView d = deviceOf(e);
    if (devKey(d) == key) return d;
  }
  return std::nullopt;
}

QWidget* DeviceRoute(UI& ui, QWidget* parent, const Pal& p, const gateway::DeviceView& d) {
  UI* u = &ui;
  const app::Snapshot& now = *ui.snap.Peek();
  // Shared, since the watch below still needs the labels after this function has returned.
  auto choices = std::make_shared<RouteChoices>(deviceRouteChoices(now.Routes, now.Imported.has_value()));
  std::string current = choices->labels[deviceRouteIndex(d, *choices)];
  std::string key = deviceSendKey(d);

  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* row = new QWidget(w);
  row->setObjectName(QS("dev-route-" + key));
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 0, 0, 6);
  rl->setSpacing(10);
  auto* cap = controls::MakeText(row, p, std::string(T("路由", "Route")), FontSpec{11.5, 600}, Fixed(p.mute));
  cap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  rl->addWidget(cap);
  std::vector<controls::Choice> items;
  for (const auto& l : choices->labels) items.push_back({l, l});
  // The in-flight mark: a second pick before the first one's answer does nothing, besides the
  // controller's busy key, which arrives with a later snapshot.
  auto* value = new kit::Signal<std::string>(current);
  QObject::connect(row, &QObject::destroyed, [value] { delete value; });
  // The recorded choice is the resting point: a run whose label equals current sends nothing. So
  // with "A" recorded, picking "B" sends B; if that fails, setting the value back to "A" runs this
  // again and it stops at the first test.
  kit::Watch(row, [u, row, value, choices, key, current] {
    std::string label = value->Get();
    // Only value may run this watch again. Were the pending state tracked here, the end of a call
    // could run it with the same label and send the choice a second time.
    kit::Untracked([&] {
      if (label == current) return 0;
      // Posted: the row (and value with it) may be gone by then, when the panel is rebuilt.
      QPointer<QWidget> shown = row;
      auto back = [value, current, shown] {
        kit::Post([value, current, shown] {
          if (shown) value->Set(current);
        });
      };
      // A refused pick is set back without a message, so the picker never shows a choice that
      // wasn't sent.
      if (Busy(*u->snap.Peek()) || u->pending("gateway:device") || !u->app || !u->app->routeDevice) {
        back();
        return 0;
      }
      std::string v = deviceRoutePick(*choices, label);
      std::weak_ptr<UI> self = u->weak_from_this();
      QPointer<QWidget> alive = row;
      u->call<Status>(
          "gateway:device", [f = u->app->routeDevice, key, v](const Context&) { return f(key, v); },
          [self, alive, value, current](Status st) {
            auto ui = self.lock();
            // On success the picker stays on the new label.
            if (!ui || st) return;
            ui->toast(std::string(st.error().message()));
            // The picker keeps showing the device's recorded choice.
            if (alive) value->Set(current);
          });
      return 0;
    });
  });
  auto* sel = controls::Select(row, p, value, items);
  sel->setObjectName("dev-route");
  sel->setAccessibleName(QS(std::string(T("这台设备的路由", "This device's route"))));
  sel->setFixedWidth(230);
  auto* fade = new QGraphicsOpacityEffect(sel);
  sel->setGraphicsEffect(fade);
  // The fading is only the look of being busy; it doesn't disable the picker. Picks made meanwhile
  // are turned away in the watch above.
  kit::Watch(sel, [u, fade] { fade->setOpacity(Busy(*u->snap.Get()) || u->pending("gateway:device") ? 0.45 : 1.0); });
  rl->addWidget(sel);
  rl->addStretch(1);
  col->addWidget(row);
  std::string under;
  Color c = p.mute;
  // The device's own note comes first. The hint is for a device with neither a route nor a bypass;
  // one that has either and no note gets no line.
  if (!d.Note.empty()) {
    under = d.Note;
  } else if (d.Route.empty() && !d.Bypass) {
    under = std::string(T("选一个路由组，这台设备的流量就全部走它；拦截和锁了出口的路由组对它照样生效。",
                "Pick a route group and all of this device's traffic goes there; Block and groups with the exit lock "
                "still hold for it."));
    c = p.faint;
  }
  if (!under.empty()) {
    auto* t = controls::MakeText(w, p, under, FontSpec{11.5}, Fixed(c));
    t->setObjectName("dev-route-note");
    t->setWrap(1000);  // the whole note, however long
    t->setContentsMargins(0, 0, 0, 6);
    col->addWidget(t);
  }
  return w;
}

QWidget* DeviceRouteTag(QWidget* parent, const Pal& p, const gateway::DeviceView& d) {
  std::string word = deviceRouteWord(d);
  if (word.empty()) return nullptr;
  // A tag, so the skin's label face (a word, not body text).
  auto* t = controls::Word(parent, p, word, FontSpec{11.5, 600}, Fixed(d.Away ? p.faint : p.ink2));
  t->setObjectName("dev-route-tag");
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return t;
}

// Both parts read devFor while they are built, so the tab has to set it before it asks for them. A
// device that has left the snapshot gives null.
void RegisterDeviceRoute() {
  UI::registerPart("actDevRoute", [](UI& ui, const Pal& p, QWidget* parent) -> QWidget* {
    auto d = deviceByKey(*ui.snap.Peek(), Act(ui).devFor);
    if (!d) return nullptr;
    return DeviceRoute(ui, parent, p, *d);
  });
  UI::registerPart("actDevRouteTag", [](UI& ui, const Pal& p, QWidget* parent) -> QWidget* {
    auto d = deviceByKey(*ui.snap.Peek(), Act(ui).devFor);
    return d ? DeviceRouteTag(parent, p, *d) : nullptr;
  });
}

namespace {
// Runs the registration during static initialisation; the comma expression only supplies a value
// to store.
const bool kRegisteredDeviceRoute = (RegisterDeviceRoute(), true);
}

}  // namespace zorel::ui::takeover
