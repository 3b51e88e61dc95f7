// A LAN device's own route: the picker at the top of its opened detail in the activity
// screen's devices tab, and the short tag of its row.
#pragma once

#include <QWidget>

#include "app/snapshot.h"
#include "gateway/devices.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

using theme::Pal;

// The device record of a snapshot's device entry.
gateway::DeviceView deviceOf(const Json& entry);
// The device of the snapshot whose row key (devKey) is key; none when it left.
std::optional<gateway::DeviceView> deviceByKey(const app::Snapshot& s, const std::string& key);

// The picker and the line under it.
QWidget* DeviceRoute(UI& ui, QWidget* parent, const Pal& p, const gateway::DeviceView& d);
// The route tag; null when the device follows the rules.
QWidget* DeviceRouteTag(QWidget* parent, const Pal& p, const gateway::DeviceView& d);

// Lends the picker ("actDevRoute") and the tag ("actDevRouteTag", for the row of the device
// whose key is the tab's devFor) to the devices tab.
void RegisterDeviceRoute();

}  // namespace zorel::ui::takeover
