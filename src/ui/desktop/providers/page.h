// The providers page: the add bar, the side list of providers (drag to reorder), the open
// provider's header with its actions and its nodes, and the delete dialog.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

QWidget* ProvidersPage(UI& ui, const theme::Pal& p, QWidget* parent);
// The providers screen's dialogs (change link, delete, use config, share, composite node) over
// page: a layer that covers it while one is open (and when(), if given, holds). It ends with page.
QWidget* ProvDialogs(UI& ui, const theme::Pal& p, QWidget* page, std::function<bool()> when = nullptr);
// Registers the page as "providers" (done once at start; tests call it themselves).
void RegisterProvidersPage();

// The window-side reorder: the snapshot's copy at once (a new value), the controller in the
// background; a refusal puts the order from before the drop back and says why in a toast.
void MoveProvider(UI& ui, const std::string& moved, const std::string& target);
// The change-link dialog: opening it for a provider, and saving the typed link.
void SourceOpen(UI& ui, const std::string& id);
void SourceSave(UI& ui);
// Ends renaming; renames the provider when the trimmed name is new.
void RenameProvider(UI& ui, const std::string& id, const std::string& name);
// Switches a provider on or off; the message about its routing shows once the change is made.
void SetEnabled(UI& ui, const app::ProviderView& pv, bool on, std::function<void(bool ok)> done = nullptr);
// The providers screen's action button, 28 px high: the shared button's bordered plain style,
// or, strong, its filled style in the signal colour with white text.
controls::Button* ProvBtn(QWidget* parent, const theme::Pal& p, const std::string& text, bool strong);
// Deletes the provider of the delete dialog; its message shows once the delete is done.
void DeleteProvider(UI& ui, const std::string& id);
// A change of one provider, run in the background; a refusal from the controller is a toast.
void ProviderChange(UI& ui, std::function<Status(const Context&)> change);

}  // namespace zorel::ui::providers
