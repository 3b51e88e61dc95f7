// Pieces the phone hero's files share among themselves.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui {

// Runs a controller operation under a busy key through the window's actions bridge; a failure
// shows as a toast and then runs failed (the caller puts its control back on the snapshot).
bool phoneDo(UI& ui, const std::string& key, std::function<Status()> action, std::function<void()> failed);

// The device wording swap of the touch edition: the words for computer become the words
// for phone.
std::string phoneDeviceWords(std::string s);

// The exit part of a group line: live (a node with its result; tone "mute", "fail", "good",
// "warn" or "signal") or one word; busy while the group's node is being switched.
struct phoneExitFace {
  bool live = false, busy = false;
  std::string node, url, flag, text, result, tone;
  bool operator==(const phoneExitFace&) const = default;
};
phoneExitFace phoneExitFaceOf(const app::Snapshot& s, const app::RouteView& r);

// The add-rule sheet's note while an imported configuration routes.
QWidget* phoneAddRuleNote(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui
