// The Appearance section's skin cards and theme colour swatches, and their small rules.
#pragma once

#include <map>
#include <string>

#include "ui/desktop/settings/window.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::setwin {

// A skin's name or notes in a language: its own, zh for zh-Hant, else English (maybe empty).
std::string SkinText(const std::map<std::string, std::string>& texts, const std::string& lang);
// The skin grid's columns at a width (3 before the first layout).
int SkinColumns(int width);
// The preview's bar i height for a skin id of idLen bytes, and how many bars fit a strip.
double BarHeight(int i, size_t idLen);
int BarsDrawn(double width);
// The colour a theme colour preset is drawn in on a palette.
theme::Color SwatchColor(const theme::Pal& p, const std::string& value);
// A typed theme colour as it would be stored, and whether it is valid.
std::string AccentTyped(const std::string& typed, bool* ok);
// The words shown for a skin with one mode only (empty when it has both).
std::string OneModeText(const std::string& skinID);

Row AccentRow(UI& ui);
Row SkinsRow(UI& ui);

}  // namespace zorel::ui::setwin
