// Copying a provider's share text and the share dialog: the text, its QR code and saving the
// code as a picture.
#pragma once

#include <QWidget>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// "Copy links" for a link list, "Copy link" otherwise.
std::string provCopyWord(const std::string& kind);
// What a copy took, for its toast.
std::string provCopyWhat(const std::string& kind);
// The provider's share text, or why there is none ("Cannot share" without a controller).
Result<std::string> provShareText(UI& ui, const std::string& id);
// Copies the share text to the clipboard and says so (or why not) in a toast.
void provCopy(UI& ui, const app::ProviderView& pv);
// Fills the share dialog for the provider and opens it.
void ShareOpen(UI& ui, const std::string& id);
QWidget* ShareDialog(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui::providers
