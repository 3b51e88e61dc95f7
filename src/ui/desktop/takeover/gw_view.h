// Gateway mode's widgets: the switch with its confirmation rule, the status line, the setup
// guides (the settings window's full one and the takeover card's compact one), the automatic
// handing-out block and its dialog, and the side rows of the takeover card (LAN and gateway).
// The window-side state of a flip and of a waiting confirmation lives in one GatewayUI per
// window root.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "ui/base/kit/reactive.h"
#include "ui/desktop/takeover/gateway.h"
#include "ui/desktop/takeover/model.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

struct GatewayUI {
  kit::Signal<bool> want{false};
  kit::Signal<bool> flipping{false};
  // The confirmation waiting for an answer: "", "off" or "manual".
  kit::Signal<std::string> ask;
  kit::Signal<bool> dialog{false};
  // The waiting confirmation came with the dialog's opening: closing the dialog drops it.
  bool askHere = false;
};

// The gateway state of a window root.
GatewayUI& gatewayOf(UI& ui);
// The flip in flight (tracked).
GatewayFlip flipOf(UI& ui);
// Gateway mode shows as on: the asked value while a flip is in flight, else the snapshot's.
bool gwShownOn(UI& ui);

using Sink = std::function<void(const std::string&)>;
// Flips gateway mode; an error's text goes to sink.
void setGatewayUI(UI& ui, bool on, Sink sink);
// A switch's ask for gateway mode on or off: turning it off while addresses are handed out
// only asks first (the confirmation waits, opener runs if there is one) and gives false; else
// it flips (setGatewayUI) and gives true.
bool askGatewayUI(UI& ui, bool on, Sink sink, std::function<void()> opener);
// Turns automatic handing-out on or off (clears the waiting confirmation).
void setGatewayAutoUI(UI& ui, bool on, Sink sink);

std::string gatewayDesc();
std::string gatewayDHCPTip();
std::string gatewayWiFiTip();

// The gateway switch keyed key. Turning it off while addresses are handed out asks first:
// the switch springs back on, the confirmation waits and opener (if any) runs.
QWidget* GatewaySwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, Sink sink,
                       std::function<void()> opener);
// The opener of the switch outside the settings window: opens the handing-out dialog with the
// confirmation in it.
std::function<void()> gatewaySwitchAsk(UI& ui);

// A copy line: the label (when given), the value in a tabular face and a "Copy" button keyed
// key that puts the value on the clipboard and tells sink "Copied <value>".
QWidget* copyLine(QWidget* parent, const Pal& p, const std::string& key, const std::string& label, const std::string& value,
                  Sink sink);
// A tip line: a dot of the colour and the wrapped text.
QWidget* GatewayTip(QWidget* parent, const Pal& p, const std::string& text, Color c);
// The settings window's setup guide (addresses, the handing-out block, warnings).
QWidget* GatewayGuide(UI& ui, QWidget* parent, const Pal& p, Sink sink);
// The takeover table's compact guide (one copy line, short warnings, the handing-out link row).
QWidget* GwGuide(UI& ui, QWidget* parent, const Pal& p);
// The automatic handing-out block.
QWidget* GatewayAuto(UI& ui, QWidget* parent, const Pal& p, Sink sink);
// Mounts the handing-out dialog for as long as owner lives: it shows over owner's window while
// the gateway state's dialog flag is set.
void GwAutoDialog(UI& ui, QWidget* owner, const Pal& p);

// One side row of the takeover card: label and status from line(), the control on the right.
QWidget* SideSwitch(QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                    std::function<SideLine()> line, QWidget* control);
// The LAN row and the gateway row.
QWidget* LanSwitches(UI& ui, QWidget* parent, const Pal& p);

}  // namespace zorel::ui::takeover
