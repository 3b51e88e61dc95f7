// The sheet pieces the providers pages use: the process-wide open states of their sheets and
// an action sheet of rows, drawn by the phone kit's action sheet (phoneActions) so that every
// phone action sheet looks alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

// The open state of the sheet named key: one per key, closed at first, shared by every window
// and kept for the life of the process.
kit::Signal<bool>* provSheetOpen(const std::string& key);

// One row of an action sheet.
struct provAct {
  std::string key, label, sub;
  bool off = false;     // shown unavailable; a tap does nothing
  bool danger = false;  // set apart at the end, in the signal colour
  std::function<void()> run;
};

// An action sheet bound to open: a tapped row closes it, then runs. rows is asked each time
// the body is built; title is read once.
QWidget* provActs(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
                  std::function<std::vector<provAct>()> rows);
// The rows' body alone (the sheet's content; tests draw it).
void provActsBody(UI& ui, const Pal& p, kit::Signal<bool>* open, const std::vector<provAct>& rows, QWidget* body,
                  QVBoxLayout* col);

}  // namespace zorel::ui
