// The language of a process that has no controller (the command line, container seeding):
// chosen from ZOREL_LANG, the language saved in settings.json, or the locale variables. A
// controller speaks ZOREL_LANG's language when it was started with one, else the saved one,
// and answers each command in the language the command line sends with it.
#pragma once

#include <string>

namespace zorel::app {

// ZOREL_LANG when it is one of the four codes exactly, else empty.
std::string envLanguage();
// envLanguage, else savedLanguage.
std::string cliLanguage(const std::string& dataDir);
// The `language` of dataDir/settings.json when the file can be read ("zh" when it is broken
// or holds no known code); without a readable file, LC_ALL, LC_MESSAGES, LANG in that order
// (the first non-empty one decides), and "en" when none is set.
std::string savedLanguage(const std::string& dataDir);

}  // namespace zorel::app
