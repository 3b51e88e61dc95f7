// The composite node dialog: an entry node, then a landing node (of another provider or a
// pasted link), created or changed through the controller.
#pragma once

#include <QWidget>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// The add bar's "Create composite node…" button.
QWidget* ChainBtn(UI& ui, const theme::Pal& p, QWidget* parent);
// Fills the form (new with none, else from the composite's chain) and opens the dialog.
void ChainOpen(UI& ui, const app::ProviderView* pv);
QWidget* ChainDialog(UI& ui, const theme::Pal& p, QWidget* parent);
// Sends the form to the controller; an error stays in the dialog, success opens the composite.
void ChainSubmit(UI& ui);

}  // namespace zorel::ui::providers
