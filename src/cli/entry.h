// The command line's entry points that the process entry needs.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorel::cli {

// Whether the arguments after the program name ask for the window: none at all, a first
// argument starting with "-psn_", or a first argument holding "://" (one of our links).
bool WantsGUI(const std::vector<std::string>& args);

// Takes the data-directory option out of the arguments ("--data-dir DIR" or
// "--data-dir=DIR"; nothing after "--" is looked at). Returns the rest and the directory
// ("" when none was given; a later option wins).
std::pair<std::vector<std::string>, std::string> DataDir(const std::vector<std::string>& args);

}  // namespace zorel::cli
