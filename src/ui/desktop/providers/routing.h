// The lines under a provider's header about what its own configuration brings for routing,
// with the offer to route by it; the dialog that asks first; and the dialer warning.
#pragma once

#include <QWidget>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// The routing lines of a provider (nullptr when there are none). With actions (the first-run
// setup) the rows to use the configuration or go back show too.
QWidget* ProvRouting(UI& ui, const theme::Pal& p, bool withActions, const app::ProviderView& pv, QWidget* parent);
// The warning about nodes whose dialer proxy the routing in use lacks (nullptr when none).
QWidget* ProvDialers(UI& ui, const theme::Pal& p, const app::ProviderView& pv, QWidget* parent);
// Routes by the provider's configuration (an empty id: back to Zorel's own routing).
void UseRouting(UI& ui, const std::string& id);
// Routes by it at once when nothing of the user's would pause, else asks in the use dialog.
// True when it routed at once.
bool UseStep(UI& ui, const std::string& id);
QWidget* UseDialog(UI& ui, const theme::Pal& p, QWidget* parent);
// All the lines under a provider's head row: a composite's chain and current entry (entry),
// the error, the routing lines above, the dialer warning and the unresolved names (nullptr
// when there are none). The desktop pane and the phone's provider page both show them.
QWidget* DetailLines(UI& ui, const theme::Pal& p, const app::ProviderView& pv, const std::string& entry, QWidget* parent);

}  // namespace zorel::ui::providers
