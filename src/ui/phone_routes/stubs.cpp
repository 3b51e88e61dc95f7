// Placeholder bodies until the route groups' phone pages land.
#include "ui/phone_routes/routes_phone.h"

namespace zorel::ui {

std::string routesPhoneTitle(UI& ui, const std::string& id) { return ui.route(id).Name; }
QWidget* routesPhoneDetail(UI&, const Pal&, QWidget* parent, const std::string&) { return new QWidget(parent); }
QWidget* routesPhoneList(UI&, const Pal&, QWidget* parent) { return new QWidget(parent); }
QWidget* phoneRouteNodeSheet(UI&, const Pal&, QWidget* host) {
  auto* w = new QWidget(host);
  w->hide();
  return w;
}

}  // namespace zorel::ui
