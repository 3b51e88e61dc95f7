// Whether the window's renderer is accelerated. Widgets paint on the CPU, into an image the
// display server shows; what differs between machines is whether the display itself runs on a
// graphics processor. Where it does not (a software OpenGL driver such as llvmpipe, no OpenGL
// at all, a virtual or remote display without a GPU, the headless platforms), every repaint of
// a moving layer costs the whole desktop, so frames layers hold still there.
#pragma once

#include <optional>
#include <string>

namespace zorel::ui::skin {

// The rule over what a probe found: the Qt platform's name, whether software rendering was
// asked for in the environment (LIBGL_ALWAYS_SOFTWARE, QT_OPENGL=software), and the OpenGL
// renderer string of a context made on the display (empty when none could be made).
bool AcceleratedBy(const std::string& platform, bool softwareAsked, const std::string& renderer);

// The answer for this display: probed once, on the UI thread, outside painting (the probe is
// scheduled on the event loop; a painter that asked repaints a moment later to read it).
enum class Renderer { Unknown, Software, Accelerated };
Renderer RendererNow();
void ProbeRenderer();
// Tests set the answer (none: probe again).
void SetRenderer(std::optional<bool> accelerated);

}  // namespace zorel::ui::skin
