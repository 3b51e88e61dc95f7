// The entry point of the window module (see window_module.h).
#include "window_module.h"

#include "ui/window/frontend/entry.h"
#include "ui/window/skinrender/render.h"

extern "C" __attribute__((visibility("default"))) const zorel::WindowModule* zorel_window_module() {
  static const zorel::WindowModule m = [] {
    zorel::WindowModule w;
    w.handOver = &zorel::ui::handOver;
    w.run = &zorel::ui::runWindow;
    w.render = &zorel::ui::skinrender::RenderPNG;
    return w;
  }();
  return &m;
}
