// The hero's window-side state that outlives its faces: the map's view, press and easing
// states, the legend's width. One per window root, made when first asked for and dropped
// with the root.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "ui/base/kit/reactive.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/map_geo.h"
#include "ui/desktop/home/map_ease.h"
#include "ui/window/ui.h"

namespace zorel::ui::home {

struct HeroUI {
  kit::Signal<MapView> mapView;
  std::unique_ptr<MapPress> mapPress;  // a press on the map in progress
  bool mapMoved = false;               // the user moved the map since the last easing
  kit::Signal<float> legendW{0};
  // The phone's map pane: the form it was last built for and the height it stands at now, so
  // the next form grows or shrinks it from there.
  std::string paneView;
  float paneH = 0;
  Eases eases;
};

// The hero state of a window root.
HeroUI& heroOf(UI& ui);

// Tells the window which node tests a view shows (node, test address) so the controller keeps
// them fresh: a new list replaces the last one; all are withdrawn with the parent.
class Seer {
 public:
  void show(UI& ui, QWidget* parent, const std::vector<std::pair<std::string, std::string>>& tests);

 private:
  QPointer<QWidget> w_;
  std::vector<std::pair<std::string, std::string>> last_;
  bool has_ = false;
};

}  // namespace zorel::ui::home
