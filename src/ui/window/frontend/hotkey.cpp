#include "ui/window/frontend/hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "ui/window/frontend/hotkey_portal.h"

namespace zorel::ui {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The key symbols of the named keys (X11's keysym values).
uint32_t NamedKey(const std::string& lower) {
  static const std::map<std::string, uint32_t> names = {
      {"space", 0x20},       {"tab", 0xff09},      {"enter", 0xff0d},    {"return", 0xff0d},   {"escape", 0xff1b},
      {"esc", 0xff1b},       {"backspace", 0xff08}, {"delete", 0xffff},  {"del", 0xffff},      {"insert", 0xff63},
      {"home", 0xff50},      {"end", 0xff57},      {"pageup", 0xff55},   {"pagedown", 0xff56}, {"up", 0xff52},
      {"down", 0xff54},      {"left", 0xff51},     {"right", 0xff53},    {"plus", 0x2b},       {"printscreen", 0xff61},
      {"capslock", 0xffe5},  {"numlock", 0xff7f},  {"scrolllock", 0xff14}};
  auto it = names.find(lower);
  return it == names.end() ? 0 : it->second;
}

// A Wayland session, whichever platform the toolkit itself runs on (it may be X11 through
// the session's X server).
bool WaylandSession() {
  if (qGuiApp && QGuiApplication::platformName().startsWith("wayland")) return true;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string(type) == "wayland") return true;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

}  // namespace

Result<Accel> ParseAccel(const std::string& text) {
  Accel a;
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "+" is the separator, except as the key itself at the end ("Ctrl++").
    if (c == '+' && !cur.empty()) {
      parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  parts.push_back(cur);
  auto bad = [&] { return Fail(Sprintf("not a shortcut: %s", text)); };
  if (TrimSpace(text).empty()) return bad();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = Lower(std::string(TrimSpace(parts[i])));
    if (m == "ctrl" || m == "control" || m == "commandorcontrol" || m == "cmdorctrl" || m == "command" || m == "cmd")
      a.ctrl = true;
    else if (m == "alt" || m == "option" || m == "altgr")
      a.alt = true;
    else if (m == "shift")
      a.shift = true;
    else if (m == "super" || m == "meta" || m == "win")
      a.super = true;
    else
      return bad();
  }
  std::string key(TrimSpace(parts.back()));
  if (key.empty()) return bad();
  std::string lower = Lower(key);
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(lower[0]);
    if (c < 0x21 || c > 0x7e) return bad();
    a.keysym = c;
  } else if (lower[0] == 'f' && lower.size() <= 3 && lower.find_first_not_of("0123456789", 1) == std::string::npos) {
    int n = std::stoi(lower.substr(1));
    if (n < 1 || n > 24) return bad();
    a.keysym = 0xffbe + static_cast<uint32_t>(n - 1);
  } else {
    a.keysym = NamedKey(lower);
    if (a.keysym == 0) return bad();
  }
  if (!a.ctrl && !a.alt && !a.super && !(a.keysym >= 0xffbe && a.keysym <= 0xffd5)) {
    // A plain key (or Shift and a key) taken from every program would stop it being typed.
    return Fail(Sprintf("a shortcut needs Ctrl, Alt or Super: %s", text));
  }
  a.key = key.size() == 1 ? std::string(1, static_cast<char>(key[0] >= 'a' && key[0] <= 'z' ? key[0] - 'a' + 'A' : key[0]))
                          : key;
  return a;
}

std::string HotkeyLabel(const std::string& text) {
  auto a = ParseAccel(text);
  if (!a) return text;
  std::string out;
  auto add = [&](const std::string& s) { out += out.empty() ? s : "+" + s; };
  if (a->ctrl) add("Ctrl");
  if (a->alt) add("Alt");
  if (a->shift) add("Shift");
  if (a->super) add("Super");
  add(a->key);
  return out;
}

Status Hotkeys::set(const std::string& accel) {
  std::lock_guard lock(mu_);
  if (paused_) return Ok();
  // One the desktop dropped after its registration answered (the portal refusing it later) is
  // asked for again, and is no previous one to go back to.
  bool held = acc_.empty() || !holds_ || holds_(acc_);
  if (accel == acc_ && held) return Ok();
  std::string prev = held ? acc_ : std::string();
  if (!acc_.empty()) {
    unreg_(acc_);
    acc_.clear();
  }
  if (accel.empty()) return Ok();
  Status st = reg_(accel, action_);
  if (st) {
    acc_ = accel;
    return Ok();
  }
  if (!prev.empty() && reg_(prev, action_)) acc_ = prev;
  return Fail(Sprintf(i18n::T("无法使用快捷键 %s：%v", "Can't use the shortcut %s: %v"), HotkeyLabel(accel),
                      st.error().message()));
}

void Hotkeys::pause() {
  std::lock_guard lock(mu_);
  if (!acc_.empty()) {
    unreg_(acc_);
    acc_.clear();
  }
  paused_ = true;
}

bool Hotkeys::resume() {
  std::lock_guard lock(mu_);
  bool was = paused_;
  paused_ = false;
  return was;
}

std::string Hotkeys::registered() const {
  std::lock_guard lock(mu_);
  return acc_;
}

namespace {

// Key grabs on the X11 root window; key presses arrive through Qt's native event filter.
class X11Grabs : public QAbstractNativeEventFilter {
 public:
  X11Grabs(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}

  Status grab(const std::string& text, std::function<void()> action) {
    auto a = ParseAccel(text);
    if (!a) return Fail(a.error());
    xcb_keycode_t code = keycodeOf(a->keysym);
    if (code == 0) return Fail(Sprintf("the keyboard has no key %s", a->key));
    uint16_t mods = ModsOf(*a);
    {
      std::lock_guard lock(mu_);
      for (const auto& [t, g] : grabs_)
        if (g.code == code && g.mods == mods) return Fail("already registered");
    }
    // The grab holds whatever Caps Lock and Num Lock are.
    const uint16_t extras[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    std::vector<uint16_t> done;
    for (uint16_t extra : extras) {
      xcb_void_cookie_t ck = xcb_grab_key_checked(c_, 1, root_, static_cast<uint16_t>(mods | extra), code,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* e = xcb_request_check(c_, ck)) {
        uint8_t kind = e->error_code;
        free(e);
        for (uint16_t d : done) xcb_ungrab_key(c_, code, root_, static_cast<uint16_t>(mods | d));
        xcb_flush(c_);
        if (kind == 10) return Fail("another program holds this shortcut");  // BadAccess
        return Fail(Sprintf("the X server refused the key grab (error %d)", static_cast<int>(kind)));
      }
      done.push_back(extra);
    }
    xcb_flush(c_);
    std::lock_guard lock(mu_);
    grabs_[text] = Grab{code, mods, std::move(action)};
    return Ok();
  }

  bool holds(const std::string& text) {
    std::lock_guard lock(mu_);
    return grabs_.count(text) > 0;
  }

  void ungrab(const std::string& text) {
    Grab g;
    {
      std::lock_guard lock(mu_);
      auto it = grabs_.find(text);
      if (it == grabs_.end()) return;
      g = std::move(it->second);
      grabs_.erase(it);
    }
    const uint16_t extras[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (uint16_t extra : extras) xcb_ungrab_key(c_, g.code, root_, static_cast<uint16_t>(g.mods | extra));
    xcb_flush(c_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
    uint16_t state = k->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    std::function<void()> action;
    {
      std::lock_guard lock(mu_);
      for (const auto& [t, g] : grabs_)
        if (g.code == k->detail && g.mods == state) action = g.action;
    }
    if (!action) return false;
    action();
    return true;
  }

 private:
  struct Grab {
    xcb_keycode_t code = 0;
    uint16_t mods = 0;
    std::function<void()> action;
  };

  static uint16_t ModsOf(const Accel& a) {
    uint16_t m = 0;
    if (a.ctrl) m |= XCB_MOD_MASK_CONTROL;
    if (a.alt) m |= XCB_MOD_MASK_1;
    if (a.shift) m |= XCB_MOD_MASK_SHIFT;
    if (a.super) m |= XCB_MOD_MASK_4;
    return m;
  }

  // The first key code whose symbols hold keysym.
  xcb_keycode_t keycodeOf(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    uint8_t lo = setup->min_keycode, hi = setup->max_keycode;
    auto ck = xcb_get_keyboard_mapping(c_, lo, static_cast<uint8_t>(hi - lo + 1));
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(c_, ck, nullptr);
    if (!r) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    int per = r->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int code = lo; code <= hi && !found; ++code)
      for (int i = 0; i < per; ++i)
        if (syms[(code - lo) * per + i] == keysym) {
          found = static_cast<xcb_keycode_t>(code);
          break;
        }
    free(r);
    return found;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  std::mutex mu_;
  std::map<std::string, Grab> grabs_;
};

}  // namespace

HotkeyRegistrar SystemHotkeys() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  // In a Wayland session an X11 grab sees only the keys typed into X11 windows: the desktop
  // portal binds the shortcut there, where it has one.
  // The toolkit's stand-in platforms (offscreen, minimal) have no desktop to ask.
  std::string platform = qGuiApp ? QGuiApplication::platformName().toStdString() : "none";
  bool desktop = platform != "offscreen" && platform != "minimal" && platform != "none";
  // What registers where the portal has no global shortcuts, or is not asked.
  HotkeyRegistrar local;
  if (c) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Lives as long as the application: the event filter stays installed.
    auto grabs = std::make_shared<X11Grabs>(c, root);
    QCoreApplication::instance()->installNativeEventFilter(grabs.get());
    local = {[grabs](const std::string& accel, std::function<void()> action) { return grabs->grab(accel, std::move(action)); },
             [grabs](const std::string& accel) { grabs->ungrab(accel); },
             [grabs](const std::string& accel) { return grabs->holds(accel); }};
  } else {
    std::string why = Sprintf("global shortcuts need an X11 session or the desktop portal's global shortcuts (this one is %s)",
                              platform);
    local = {[why](const std::string&, std::function<void()>) -> Status { return Fail(why); }, [](const std::string&) {},
             [](const std::string&) { return false; }};
  }
  // Asked without waiting: the window's first show never waits for a portal still starting.
  if (desktop && (WaylandSession() || !c)) return PortalHotkeys(QDBusConnection::sessionBus(), std::move(local));
  return local;
}

bool X11FocusWithin(uint64_t window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c || !window) return false;
  xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (!f) return false;
  xcb_window_t w = f->focus;
  free(f);
  // Up the tree from the focused window: a window manager may focus a child of ours; the
  // depth is bounded in case the tree changes under us.
  for (int depth = 0; depth < 32 && w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
    if (w == window) return true;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!t) return false;
    xcb_window_t parent = t->parent, root = t->root;
    free(t);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

}  // namespace zorel::ui
