// The main window's remembered size and place ("window.json" in the data folder): saved when
// the window hides and when the program quits, restored at start when it still fits a screen.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zorel::ui {

struct WinPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
  bool operator==(const WinPlace&) const = default;
};

std::optional<WinPlace> ReadPlace(const std::string& path);
Status WritePlace(const std::string& path, const WinPlace& p);
// The rectangle to restore: the saved one grown to the minimum size and shrunk to the screen
// it is on, when its top strip (where the title bar is) shows on one of the screens; none when
// nothing sensible was saved or no screen shows it any more (a monitor was unplugged).
std::optional<QRect> PlaceOn(const WinPlace& saved, const std::vector<QRect>& screens, QSize minimum);

}  // namespace zorel::ui
