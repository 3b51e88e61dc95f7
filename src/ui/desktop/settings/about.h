// The About section: what runs (the application, the core and its configuration), the
// notices, the project's pages, the update row, the running configuration in the file
// manager and the reset of the core options behind a two-press button.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/window.h"

namespace zorel::ui::setwin {

// The project's documentation site (a setting of the build).
std::string_view DocsURL();

// The information pairs, label and value, read from the snapshot.
std::vector<std::pair<std::string, std::string>> AboutRows(const app::Snapshot& s);
// The user guide for a language: the Chinese edition for Simplified and Traditional Chinese,
// the English one otherwise.
std::string GuideURL(const std::string& lang);

// The two-press danger button: the first press arms it for 4 s, a press while armed runs run.
// Its size: height, side padding and corner radius (before the skin's roundness).
struct DangerSize {
  int height = 28, pad = 12;
  float radius = 7, text = 12.5f;
};
controls::Button* DangerButton(QWidget* parent, const theme::Pal& p, const std::string& label, std::function<void()> run,
                               DangerSize size = {});

std::vector<Row> AboutSection(UI& ui);

}  // namespace zorel::ui::setwin
