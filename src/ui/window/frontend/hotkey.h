// The desktop-wide shortcut that shows or hides the main window: the accelerator text as the
// settings store it, its display label, the one-shortcut state (registered, swapped, paused
// while the shortcut editor records) and what carries it out: the X11 key grab, or in a
// Wayland session the desktop portal's global shortcuts (hotkey_portal.h). Without either,
// registering answers an error that says so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace zorel::ui {

// An accelerator: modifier names and a key joined by "+" ("Ctrl+Alt+Z", "CommandOrControl+F9").
struct Accel {
  bool ctrl = false, alt = false, shift = false, super = false;
  std::string key;      // the key's name as written ("Z", "F9", "Space")
  uint32_t keysym = 0;  // the X11 key symbol of the key
  bool operator==(const Accel&) const = default;
};
Result<Accel> ParseAccel(const std::string& text);
// The label shown for an accelerator: the modifiers present in the order Ctrl, Alt, Shift,
// Super, then the key, joined by "+" (the text itself when it does not parse).
std::string HotkeyLabel(const std::string& text);

// At most one registered shortcut, swapped safely.
class Hotkeys {
 public:
  using Register = std::function<Status(const std::string& accel, std::function<void()> action)>;
  using Unregister = std::function<void(const std::string& accel)>;
  // Whether a registered accelerator is still held: the desktop portal may refuse one after
  // its registration answered (null: always).
  using Holds = std::function<bool(const std::string& accel)>;
  Hotkeys(Register reg, Unregister unreg, std::function<void()> action, Holds holds = nullptr)
      : reg_(std::move(reg)), unreg_(std::move(unreg)), holds_(std::move(holds)), action_(std::move(action)) {}
  // Makes accel the registered one (empty: none). While paused nothing is registered and no
  // error is answered. A refused accelerator leaves the previous one registered. The same one
  // again registers nothing new, unless the desktop dropped it since.
  Status set(const std::string& accel);
  // The shortcut editor records: the registered one is lifted.
  void pause();
  // The editor stopped; true when it was paused (the caller registers the stored setting).
  bool resume();
  std::string registered() const;

 private:
  Register reg_;
  Unregister unreg_;
  Holds holds_;
  std::function<void()> action_;
  mutable std::mutex mu_;
  std::string acc_;
  bool paused_ = false;
};

// The registration of the running window system: the desktop portal in a Wayland session that
// has one, else an X11 key grab on the root window, or an error on a window system with
// neither. The actions run on the GUI loop. Made on the GUI loop without waiting for the
// desktop: the portal is asked in the background.
struct HotkeyRegistrar {
  Hotkeys::Register reg;
  Hotkeys::Unregister unreg;
  Hotkeys::Holds holds;  // may be null
};
HotkeyRegistrar SystemHotkeys();

// Whether the X server's input focus is in the window (itself or one of its children). A
// shortcut's own key grab tells the focused window it lost the focus for as long as the key is
// held, so the toolkit's idea of the active window can be wrong at the moment of the press; the
// server's focus is not. False without an X11 connection.
bool X11FocusWithin(uint64_t window);

}  // namespace zorel::ui
