// The controller's monitor slot filled with the connection and traffic monitor.
#pragma once

#include <memory>
#include <string>

#include "app/services.h"

namespace zorel::app {

std::shared_ptr<Monitor> newMonitorSlot(const std::string& statsPath);

}  // namespace zorel::app
