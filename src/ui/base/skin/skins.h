// Skins in the application: the built-in packs registered at start-up, every registered pack
// turned into the window's light and dark palettes, the drawing environment, and the developer
// pack folder (ZOREL_SKIN_DEV) that is reloaded whenever one of its files changes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "skin/pack.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"

class QPainter;

namespace zorel::ui::skin {

// Registers the built-in packs (logging "skins: …" for any that fail), installs the registry's
// listener and makes the first skin list. Once, before the window first reads the list.
void LoadSkins();
// The skin list of the registry's packs in registry order; hands their ids to the settings.
std::vector<theme::SkinPals> MakeSkins();
// A window palette from one of a pack's palettes (null when the pack lacks it).
std::shared_ptr<theme::Pal> PackPal(const zorel::skin::PackPtr& pack, const zorel::skin::Palette* pal);

// Counts the skin list's rebuilds on the GUI loop (a developer reload, a gallery install or
// removal). A window's look key reads it, so its views are built again from the new packs.
kit::Signal<int>& SkinListTurn();

// Whether skins may move now: the user's still setting and reduced motion both off.
bool SkinsMayMove();
// The desktop's reduce-motion preference from what it says: GNOME's animations switch
// ("false" from `gsettings get org.gnome.desktop.interface enable-animations`) or KDE's
// animation speed factor of 0 (the text of kdeglobals). LoadSkins reads both once in the
// background when the window runs on a display.
bool DesktopReducesMotion(std::string_view gnomeAnimations, std::string_view kdeGlobals);
// The desktop's answer, on the GUI thread: it holds the still flag on (kit::SetLessMotion), so
// every animation of the window, not the skins' alone, shows its end at once.
void SetReducedMotion(bool on);
// The drawing environment of a palette for an area of the given width.
zorel::skin::Env SkinEnv(const theme::Pal& pal, float deviceScale, bool inactive, float width);

// Watches ZOREL_SKIN_DEV when it is set: starts a watcher that loads the folder at once, then
// again whenever a file of it changes, and returns. Each call starts the watching afresh; one
// watcher runs at a time, and it ends before the application object does.
void StartSkinDev();
// The id the developer folder's skin.json gives its pack ("" without a folder or an id): what
// the window counts among the skins it has before the watcher's first load is in.
std::string DevSkinID();
// Ends the developer folder's watcher and waits for it.
void StopSkinDev();
// Checks the folder now and then every 400 ms until stop is requested.
void WatchSkinDir(const std::string& dir, std::stop_token stop);
// One check of a watched folder: reloads it when a file is newer than the newest seen.
struct DevWatch {
  std::string dir;
  int64_t newest = 0;  // ns since the epoch
  void Check();
};

}  // namespace zorel::ui::skin
