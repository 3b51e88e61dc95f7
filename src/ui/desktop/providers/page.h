// The providers page: the add bar, the side list of providers (drag to reorder), the open
// provider's header with its actions and its nodes, and the delete dialog.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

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
// Deletes the provider of the delete dialog; its message shows once the delete is done.
// While the provider is busy (updated, tested, switched) nothing is deleted, the selection
// stays and a toast says why.
void DeleteProvider(UI& ui, const std::string& id);
// A change of one provider under its busy key ("provider:" + id): refused while that key is
// busy, with a toast naming the provider; a refusal from the controller is a toast as well.
// True when the change was started.
bool ProviderChange(UI& ui, const std::string& id, std::function<Status(const Context&)> change);
// The toast of a change refused because the provider is busy.
std::string BusyProviderWord(const std::string& name);

}  // namespace zorel::ui::providers
