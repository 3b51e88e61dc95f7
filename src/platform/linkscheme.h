// The program's link scheme ("zorel") on the desktop: a desktop entry in the user's
// applications folder that opens "x-scheme-handler/zorel" links with this executable, made the
// default handler of that type.
#pragma once

#include <string>

#include "base/error.h"

namespace zorel::platform {

inline constexpr std::string_view kSchemeMime = "x-scheme-handler/zorel";
inline constexpr std::string_view kDesktopFile = "zorel.desktop";

// $XDG_DATA_HOME/applications (default ~/.local/share/applications).
std::string ApplicationsDir();
// The desktop entry that opens links with exe.
std::string DesktopEntry(const std::string& exe);
// Writes the entry when it is missing or names another executable, then makes it the scheme's
// handler (xdg-mime) and refreshes the desktop's cache (update-desktop-database) where those
// tools exist. True when it wrote the entry.
Result<bool> registerLinkScheme(const std::string& exe);

}  // namespace zorel::platform
