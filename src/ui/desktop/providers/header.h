// The provider header's usage gauge with its popover, and the line of its last update with
// the auto-update choice.
#pragma once

#include <QWidget>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// The gauge button (nullptr when the provider reports no limit nor expiry).
QWidget* ProvGauge(UI& ui, const theme::Pal& p, const app::ProviderView& pv, QWidget* parent);
// The popover's panel (built when it opens; tests draw it on its own).
QWidget* GaugePanel(const theme::Pal& p, const app::ProviderView& pv, QWidget* parent);
// "Updated 5 min ago · …" and, for a subscription, the auto-update choice.
QWidget* ProvMeta(UI& ui, const theme::Pal& p, const app::ProviderView& pv, QWidget* parent);

}  // namespace zorel::ui::providers
