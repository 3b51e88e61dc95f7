// The narrow window's filter sheet: a bottom sheet over a phoneFilterSpec, with one
// collapsible section per dimension, a working copy of the picks that nothing outside sees
// until Apply, and Reset. Dismissing it drops the working copy.
#pragma once

#include <QWidget>

#include <functional>

#include "ui/phone/activity/filter_form.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

// The sheet, shown while *open; the form is asked (untracked) at each opening.
QWidget* phoneFilterSheet(UI& ui, QWidget* host, const theme::Pal& p, kit::Signal<bool>* open,
                          std::function<phoneFilterSpec()> form);
// The sheet's content for one opening (a fresh working copy from a fresh form): the header,
// the sections and the foot. Apply hands the picks over and sets *open false.
QWidget* phoneFilterContent(const theme::Pal& p, kit::Signal<bool>* open, std::function<phoneFilterSpec()> form,
                            QWidget* parent);

}  // namespace zorel::ui
