// The narrow-window shell: a router over the four tabs (home, activity, providers, settings)
// and the sub-pages pushed above them, the bottom tab bar, the splash of its first build, and
// the navigation rail that touch editions show beside the desktop pages on wide windows.
#pragma once

#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/controls/widgets.h"
#include "ui/phone/kit/phonekit.h"

class QObject;

namespace zorel::ui {

// ---- the shell and its router ----

// The whole phone shell: the window's bar, the router over the tabs page and the sub-pages,
// the skin's decoration, then the quick node sheet and the splash. Registered as "phone:view".
QWidget* phoneView(UI& ui, const Pal& p, QWidget* parent);
// The root page: the four tab holders (each built on its first visit, then kept) and the bar.
QWidget* phoneTabsPage(UI& ui, const Pal& p, QWidget* parent);
// A sub-page's frame: the 60-px bar with the back button and the title, above the body.
QWidget* phoneSubPage(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, const PhoneBuild& build,
                      QWidget* parent);
// The page the window reports for a router path: the tab at the root, "providers" under
// "/providers", else "home".
std::string phoneShownPage(const std::string& path, const std::string& tab);
// One step of Back: the top sub-page, then the home board's open cell, then the home tab.
void phoneEscape(UI& ui);
// Folds the open home cell (the home board's fold when it has set one).
void phoneFoldHome(UI& ui);
// Back belongs to the phone shell now (tracked).
bool phoneTakesBack(UI& ui);

// ---- the tab bar ----

struct phoneTabEntry {
  std::string key;
  const char* zh;
  const char* en;
  QPainterPath icon;  // in a 24-unit square
  float stroke = 1.8f;
};
// The four tabs in order; built once.
const std::vector<phoneTabEntry>& phoneTabs();
// The bar shows while the bottom safe-area inset is at most 120 px (tracked).
bool phoneTabBarShown(UI& ui);
QWidget* phoneTabBar(UI& ui, const Pal& p, QWidget* parent);
// Fills b with a tab's face (pill, press, glyph, the providers' warning dot and the label).
controls::Button* phoneTabFace(UI& ui, const Pal& p, controls::Button* b, const std::string& key,
                               const QPainterPath& icon, float stroke, std::function<bool()> current,
                               const std::string& label);
// The selection pill's colour: the accent over the card, kept apart from the card and the ink.
theme::Color phoneTabIndicator(const Pal& p);
// A tap on a tab: switches the page, or folds the open home cell on the home tab.
void phoneTabTap(UI& ui, const std::string& key);
// The skin draws a bottom-edge decoration in its window surface (never under the TV flag).
bool packFoot(const Pal& p);
// The height kept clear at the bottom of a phone page (tracked on the window's width).
float decoFoot(UI& ui, const Pal& p);
float decoFootAt(bool foot, int width);

// ---- the splash ----

// Starts a one-shot step after ms on owner's loop; tests give a clock of their own.
using SplashAfter = std::function<void(QObject* owner, int ms, std::function<void()> step)>;
// The splash over host the first time a UI builds its phone shell; null when it has ended.
QWidget* phoneSplash(UI& ui, const Pal& p, QWidget* host, SplashAfter after = nullptr);
// The logo mark drawn up to progress() (0 to 1), h px high, in colour c.
QWidget* logoDrawing(QWidget* parent, std::function<double()> progress, float h, theme::Color c);
// The points of the mark's polyline drawn at a progress (0 below two).
int logoPointsAt(double progress);

// ---- the navigation rail ----

QWidget* navRail(UI& ui, const Pal& p, QWidget* parent);
QWidget* railState(UI& ui, const Pal& p, QWidget* parent);
// A tap on a rail tab.
void railSelect(UI& ui, const std::string& key);
// The state button's word: the leading issue's short text while degraded, else the state's name.
std::string railWord(const app::Snapshot& s);
// Where a remote-controlled window moves the focus to the new tab's button: the TV kit's, in
// a program that carries it (tvHooks().railFocus); empty in the desktop and tablet builds.
using RailFocus = std::function<void(UI&, const std::map<std::string, QWidget*>&, const std::string&)>;
RailFocus& tvRailFocusHook();

}  // namespace zorel::ui
