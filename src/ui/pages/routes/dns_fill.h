// The note under an imported configuration's card that offers to copy the configuration's DNS
// entries into Zorel's settings once, with a confirm step that says what will change.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "base/json.h"
#include "ui/kit/reactive.h"
#include "ui/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui {

// The words of the note, in the current language.
std::string dnsFillJoin(const std::vector<std::string>& names);
std::string dnsFillConfirm(const std::vector<std::string>& fill);
// "" when nothing is skipped; the count, the first four and " and more" past four otherwise.
std::string dnsFillSkipped(const std::vector<std::string>& skipped);
std::string dnsFillDone(const std::vector<std::string>& changed);

// The names of the imported view's "dnsFill" and "dnsSkipped" (strings only).
std::vector<std::string> dnsFillNames(const Json& im, const char* key);

// The note ("dns-fill") for the imported view im; asking is on while it is in its confirm
// step (the routes screen's state keeps it, so the step outlives a rebuild of the note).
// Nothing when the view has no entries to copy.
QWidget* ImportedDNSFill(UI& ui, const theme::Pal& p, const Json& im, kit::Signal<bool>* asking, QWidget* parent);

}  // namespace zorel::ui
