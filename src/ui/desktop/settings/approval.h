// The question put to the user when an agent asks to change something under the "ask"
// policy: a window of its own, Deny by default (Enter and Escape refuse, Allow needs a click
// or Alt+A), withdrawn as soon as the agent's request ends.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "mcp/gate.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

// An agent's text made safe to show: control characters (and line breaks) become blanks,
// and at most max characters are kept, "…" marking a cut.
std::string CleanAgentText(const std::string& s, size_t max);

// The dialog for one question. answer is called once: allow with the box's state, or
// refuse (Deny, Enter, Escape, closing). Its objectName is "approval".
QWidget* ApprovalDialog(UI& ui, const std::string& client, const std::string& change, const std::string& detail,
                        std::function<void(bool allow, bool remember)> answer);

// The hook the window gives the change gate: one question at a time; the dialog closes
// unanswered when the request's context ends, which refuses the change with its error.
mcp::AskHook ApprovalHook(std::weak_ptr<UI> ui);

// From any thread: something the settings window shows changed outside it (an agent's change
// was noted); the parts that read it are built again.
std::function<void()> OutsideBump(std::weak_ptr<UI> ui);

}  // namespace zorel::ui::setwin
