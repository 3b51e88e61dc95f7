// The "Modes and takeover" cell of the home board in its three sizes: normal (the way line,
// the mode line and the developer setup fold with its side rows), compact (the entries in
// use and who the proxy is shared with) and expanded (the takeover switch and the takeover
// table). The board gets them as lent views "home:takeover:<form>".
#pragma once

#include <QWidget>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "ui/desktop/takeover/model.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

// The panel's window-side state: the expanded card's section to scroll to ("" for none) and
// the unfolded lists of its sections.
struct PanelUI {
  kit::Signal<std::string> goSec;
  kit::Signal<bool> srcList{false};
  kit::Signal<bool> toolsList{false};
  // The download source whose ways are open ("" for none).
  kit::Signal<std::string> srcOpen;
};
PanelUI& panelOf(UI& ui);

// The takeover table's status texts of the system proxy and TUN rows.
std::string sysTableStatus(const app::Snapshot& s);
std::string tunTableStatus(const app::Snapshot& s);
// The developer networks row's line: the state word and, while they are kept direct, the
// first fact (Tailscale's); lit and good while kept direct, else faint.
SideLine devnetLine(const theme::Pal& p, const settings::Settings& shown, const Json& dev);
using Pairs = std::vector<std::pair<std::string, std::string>>;
// The detail lines of the table's rows.
Pairs sysDetails(const app::Snapshot& s);
Pairs tunDetails(const app::Snapshot& s);
Pairs portDetails(const app::Snapshot& s);

QWidget* TakeoverNormal(UI& ui, QWidget* parent, const theme::Pal& p);
QWidget* TakeoverCompactCell(UI& ui, QWidget* parent, const theme::Pal& p, const std::string& form);
QWidget* TakeoverExpanded(UI& ui, QWidget* parent, const theme::Pal& p);
QWidget* TakeoverTable(UI& ui, QWidget* parent, const theme::Pal& p);

// Lends the three sizes to the home board.
void RegisterCard();

}  // namespace zorel::ui::takeover
