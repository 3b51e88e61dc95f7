// Regular-expression filters for node names and the rule-text helpers shared by the
// route-group rules and the per-device rules of the configuration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::config {

// "^(?:a|b)$" matching exactly one of the names; metacharacters escaped, a backtick (the
// core splits filters at backticks) turned into ".".
std::string exactly(const std::vector<std::string>& names);
// The same, but a backtick becomes "\x60" and the pattern ends with ")\z".
std::string hiddenPattern(const std::vector<std::string>& names);

// Every ASCII character but letters and digits as "\xNN"; other characters unchanged.
std::string quoteRegex(std::string_view s);

// A condition in a form that may stand inside a logic rule, or none.
std::optional<std::string> logicSafe(std::string_view cond);

// The UDP refusal line for a condition of a locked group, or none.
std::optional<std::string> udpHold(std::string_view cond);

// A rule condition with its target: "C,T", or "C,T,no-resolve" when C ends with
// ",no-resolve".
std::string withTarget(std::string_view cond, std::string_view target);

// A condition without its trailing ",no-resolve".
std::string_view withoutNoResolve(std::string_view cond);

}  // namespace zorel::config
