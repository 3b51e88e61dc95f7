#pragma once

#include <QMargins>

#include <functional>
#include <string>

#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {

class UI;

// The providers' add field, shared by the providers page and the first-run setup: a text area
// of minLines to maxLines bound to the add text, keyed "add", named "Add provider", with the
// long placeholder. Enter without modifiers (the keypad's too) hands its text to submit. A
// focus request (prov.focus) is taken once: the field focuses and the request goes, so a later
// build leaves the focus where it is. room is kept clear around the text (the add bar's file
// button); the caller styles it further.
controls::Area* provField(UI& ui, const theme::Pal& p, QWidget* parent, std::function<void(const std::string&)> submit,
                          int minLines, int maxLines, QMargins room = {});

}  // namespace zorel::ui
