// The skin command's renderer: one surface, the four adornment targets, or the whole window
// with the demo state, drawn headless into a PNG. Install() hands it to `zorel skin render`.
#pragma once

#include <QImage>

#include <string>

#include "base/error.h"
#include "skinpack/skin_cli.h"

namespace zorel::ui::skinrender {

// Makes this the renderer of `zorel skin render`.
void Install();

// Draws a job (a QApplication is made, offscreen, when none runs).
Result<QImage> RenderImage(const skinpack::RenderJob& job);
// The PNG bytes of a job.
Result<std::string> RenderPNG(const skinpack::RenderJob& job);

}  // namespace zorel::ui::skinrender
