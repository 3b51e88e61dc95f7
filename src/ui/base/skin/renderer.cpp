/*
 * Finds out whether the display draws on a graphics processor and keeps the answer in gRenderer.
 * ProbeRenderer queues Probe on the event loop; Probe gathers the facts, AcceleratedBy judges
 * them, and RendererNow gives Unknown until an answer is stored. The two globals have no lock, so
 * all of this belongs on one thread.
 */
#include "ui/base/skin/renderer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/log.h"

namespace zorel::ui::skin {

namespace {

Renderer gRenderer = Renderer::Unknown;
bool gProbing = false;

// tolower is undefined for most negative values, hence the unsigned char.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool SoftwareAsked() {
  const char* all = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // Set but empty, "0" or "false" in any case counts as not asked.
  if (all && *all && std::string(all) != "0" && Lower(all) != "false") return true;
  const char* qt = std::getenv("QT_OPENGL");
  return qt && Lower(qt) == "software";
}

bool Headless(const std::string& platform) {
  return platform == "offscreen" || platform == "minimal" || platform == "vnc" || platform == "linuxfb" ||
         platform == "vkkhrdisplay";
}

// The OpenGL renderer string of a context on the display; empty when none can be made.
std::string GLRenderer() {
  QOpenGLContext ctx;
  if (!ctx.create()) return {};
  QOffscreenSurface surface;
  // makeCurrent needs a surface whose format is compatible with the context's.
  surface.setFormat(ctx.format());
  surface.create();
  if (!surface.isValid() || !ctx.makeCurrent(&surface)) return {};
  const unsigned char* r = ctx.functions()->glGetString(GL_RENDERER);
  // Copied while the context is still current, since the string belongs to the driver; null
  // becomes empty.
  std::string out = r ? reinterpret_cast<const char*>(r) : "";
  ctx.doneCurrent();
  return out;
}

void Probe() {
  std::string platform = QGuiApplication::platformName().toStdString();
  bool software = SoftwareAsked();
  std::string renderer = Headless(platform) || software ? std::string() : GLRenderer();
  // An answer given through SetRenderer while the probe was queued stands.
  if (gRenderer == Renderer::Unknown)
    gRenderer = AcceleratedBy(platform, software, renderer) ? Renderer::Accelerated : Renderer::Software;
  Logf("skin: renderer %s (%s), moving layers %s", renderer.empty() ? "none" : renderer, platform,
       gRenderer == Renderer::Accelerated ? "move" : "hold still");
  gProbing = false;
}

}  // namespace

bool AcceleratedBy(const std::string& platform, bool softwareAsked, const std::string& renderer) {
  if (softwareAsked || Headless(platform) || renderer.empty()) return false;
  std::string r = Lower(renderer);
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"})
    if (r.find(soft) != std::string::npos) return false;
  return true;
}

Renderer RendererNow() { return gRenderer; }

void ProbeRenderer() {
  // Without an application nothing is marked as started, so a later call can still probe.
  if (gRenderer != Renderer::Unknown || gProbing || !QCoreApplication::instance()) return;
  gProbing = true;
  // With the application as its context, the call is dropped if the application goes first.
  QTimer::singleShot(0, QCoreApplication::instance(), &Probe);
}

void SetRenderer(std::optional<bool> accelerated) {
  gRenderer = !accelerated ? Renderer::Unknown : *accelerated ? Renderer::Accelerated : Renderer::Software;
}

}  // namespace zorel::ui::skin
