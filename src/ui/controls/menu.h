// The shared select-style button and the painted pop-up menu it opens: entries with a label
// and an optional line under it, separators between groups.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/controls/widgets.h"

namespace zorel::ui::controls {

// A drop-down select button: the plain control frame, padding by height, the label and a
// trailing chevron pointing down (up while open() says so).
Button* SelectBtn(QWidget* parent, const Pal& p, TextFn label, std::function<bool()> open, float height);

struct MenuEntry {
  std::string key;    // the entry's object name
  std::string label;  // empty with separator
  std::string sub;    // the line under the label (none when empty)
  std::function<void()> action;
  bool separator = false;
};

// The menu's painted panel with its entries; a click on an entry calls picked, then its action.
QWidget* MenuPanel(QWidget* parent, const Pal& p, const std::vector<MenuEntry>& entries, int width,
                   std::function<void()> picked);

// A pop-up holding a MenuPanel: closes on a click outside, Escape, or a choice (the action runs
// after the pop-up closed). Up and Down move between entries.
class PopMenu : public QWidget {
 public:
  PopMenu(QWidget* anchor, const Pal& p, const std::vector<MenuEntry>& entries, int width = 300);
  // Shows below the anchor (above it when there is no room below), left edges aligned.
  void open();
  std::function<void()> onClosed;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QWidget* anchor_;
};

}  // namespace zorel::ui::controls
