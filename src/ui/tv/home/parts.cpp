// The home tab's page and the node picker, lent to the TV shell by name.
#include "ui/tv/home/tv_home.h"

namespace zorel::ui {
namespace {

const bool registered = [] {
  UI::registerPart("tv:home", [](UI& ui, const Pal& p, QWidget* parent) { return tvHome(ui, p, parent); });
  UI::registerPart("tv:picker", [](UI& ui, const Pal& p, QWidget* parent) { return tvPicker(ui, p, parent); });
  return true;
}();

}  // namespace
}  // namespace zorel::ui
