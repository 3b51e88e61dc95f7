// The display face's glow for a text drawn in a colour of its own.
#pragma once

#include "ui/base/theme/palette.h"

namespace zorel::ui::controls {

class Text;

// A display-face text in the colour it is given keeps the skin's glow only while that colour
// is the ink colour or reads at 4.5:1 or better on paper; in a fainter colour it keeps the face
// alone. (Any other display-face text glows whatever its colour.)
void DispIn(Text* text, const theme::Pal& p);

}  // namespace zorel::ui::controls
