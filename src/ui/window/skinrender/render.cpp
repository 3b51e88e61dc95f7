/*
 * Turns a render job into an image, and the image into PNG bytes, without putting a window on
 * screen. A job for app or app-map registers the pack, builds the view tree over the demo state
 * and renders that widget; any other job loads the pack from its folder and paints straight onto
 * an image. The window path changes process-wide state (clocks, language, skin registry) and puts
 * it back on the way out, so renders in one process must run one after the other. The application
 * object and the image decoder are set up before either path.
 */
#include "ui/window/skinrender/render.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <memory>

#include "ui/base/theme/palette.h"
#include "ui/base/skin/skins.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "skin/color.h"
#include "skin/drawer.h"
#include "skin/pack.h"
#include "skin/registry.h"
#include "ui/base/controls/format.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/skin/canvas.h"
#include "ui/base/skin/skins.h"
#include "ui/base/skin/surface.h"
#include "ui/window/skinrender/fixture.h"
#include "ui/base/theme/palette.h"
#include "ui/window/view.h"


namespace zorel::ui::skinrender {

namespace sk = zorel::skin;

namespace {

void EnsureApp() {
  // An application that already runs is used as it is, with the platform plugin it was started
  // with.
  if (QApplication::instance()) return;
  // A render never shows a window.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps using argc and argv for as long as it lives, so both are static like the
  // application itself, which is never deleted.
  static int argc = 1;
  static char name[] = "zorel";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Undoes a change of process-wide state when the render ends, however it ends.
struct Later {
  std::function<void()> fn;
  ~Later() {
    if (fn) fn();
  }
};

// The pixel size is the logical size times the scale, rounded, and at least 1 a side: 300 × 200 at
// 1.5 gives 450 × 300. The device pixel ratio lets the painters go on using logical coordinates.
QImage Canvas(const skinpack::RenderJob& job) {
  QImage img(std::max(1, int(std::lround(job.width * job.scale))), std::max(1, int(std::lround(job.height * job.scale))),
             QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(job.scale);
  // A new QImage starts with uninitialised pixels, so it is cleared before anything is painted.
  img.fill(Qt::transparent);
  return img;
}

bool ParseHex(const std::string& s, sk::Color& c) {
  if (s.size() != 7 || s[0] != '#') return false;
  auto r = sk::FixedColor(std::string_view(s));
  if (!r) return false;
  c = *r;
  return true;
}

void RenderAdorn(QPainter& qp, const sk::Pack& p, const sk::Palette& pal, const sk::Env& env, float x, float y, float w, float h) {
  struct Box {
    const char* target;
    float w, h, r;
    sk::Color fill;
  };
  sk::Color primary;
  // An accent that is not in the seven-character # form gives way to the palette's default route
  // colour.
  if (!ParseHex(p.Accent, primary)) {
    auto it = pal.Route.find("default");
    primary = it == pal.Route.end() ? sk::Color{} : it->second;
  }
  const Box boxes[] = {{"tab-track", 220, 32, 16, pal.Paper2},
                       {"status-pill", 96, 28, 14, pal.Card},
                       {"round-button", 40, 40, 20, pal.Card},
                       {"primary-button", 120, 36, 18, primary}};
  // The boxes stand in one row with 32 between them: with x at 0 their left edges fall at 24, 276,
  // 404 and 476.
  float left = x + 24;
  float top = y + h / 2 - 10;
  (void)w;
  skin::QtCanvas canvas(qp);
  for (const auto& b : boxes) {
    QPainterPath path;
    path.addRoundedRect(QRectF(left, top, b.w, b.h), b.r, b.r);
    qp.fillPath(path, skin::ToQ(b.fill));
    qp.setPen(QPen(skin::ToQ(pal.Hair), 1));
    qp.setBrush(Qt::NoBrush);
    qp.drawPath(path);
    sk::Env e = env;
    e.Radius = b.r;
    sk::DrawAdorn(p, &canvas, b.target, e, left, top, b.w, b.h);
    left += b.w + 32;
  }
}

Result<QImage> RenderSurface(const skinpack::RenderJob& job) {
  auto loaded = sk::LoadDir(job.folder);
  if (!loaded) return std::unexpected(loaded.error());
  const sk::Pack& p = **loaded;
  const sk::Palette& pal = p.GetPalette(job.dark);
  sk::Env env;
  env.Dark = job.dark;
  env.Platform = job.platform;
  env.Motion = true;
  env.Phase = job.phase;
  env.Time = job.time;
  env.Lang = job.lang;
  env.Scale = float(job.scale);
  // The name adorn is no surface of the pack: it leaves the pointer null, which picks the sample
  // boxes below. Any other name without a surface is an error.
  const sk::Surface* surface = job.surface == "adorn" ? nullptr : p.GetSurface(job.surface);
  if (job.surface != "adorn" && !surface) return Fail("render: " + p.ID + " has no surface " + sk::Quote(job.surface));
  QImage img = Canvas(job);
  QPainter qp(&img);
  qp.setRenderHint(QPainter::Antialiasing);
  qp.setRenderHint(QPainter::SmoothPixmapTransform);
  float w = float(job.width), h = float(job.height);
  qp.fillRect(QRectF(0, 0, w, h), skin::ToQ(job.surface == "card" ? pal.Card : pal.Paper));
  if (!surface) {
    RenderAdorn(qp, p, pal, env, 0, 0, w, h);
  } else {
    skin::QtCanvas canvas(qp);
    for (const auto& l : surface->Layers) {
      // An empty list draws all layers. The surface's own order holds, whatever the order of the
      // job's list.
      if (!job.only.empty() && std::find(job.only.begin(), job.only.end(), l->ID) == job.only.end()) continue;
      if (sk::LayerOn(p, *l, env, w, h)) sk::DrawLayer(p, &canvas, *l, env, 0, 0, w, h);
    }
  }
  qp.end();
  return img;
}

Result<QImage> RenderApp(const skinpack::RenderJob& job) {
  skin::LoadSkins();
  auto reg = sk::Register(job.folder);
  if (!reg) return Fail("render: " + reg.error().message());
  std::string id = (*reg)->ID;
  std::string lang(i18n::Lang());
  i18n::Set(job.lang);
  skin::SetFixedClock(job.time, job.phase);
  SetFixtureClock([] { return DemoMoment(); });
  // The views age what they show (updated 10 minutes ago, events days old) against their own
  // clock: it stands at the demo moment too, so a render does not depend on the day it is made.
  auto viewsNow = controls::SetNow([] { return controls::Clock::time_point(DemoMoment()); });
  // The guard refers to locals declared above it, which therefore outlive it. The window and the
  // UI root are declared below it, so they are destroyed first, while the demo clocks and the pack
  // still stand.
  Later undo{[&] {
    controls::SetNow(std::move(viewsNow));
    SetFixtureClock(nullptr);
    skin::ClearFixedClock();
    i18n::Set(lang);
    sk::Unregister(id);
    theme::SetSkins(skin::MakeSkins());
  }};
  // The registry's listener rebuilds the skin list on the GUI loop; a render reads it now.
  auto skins = skin::MakeSkins();
  theme::SetSkins(skins);
  settings::Settings set = settings::Defaults();
  set.Skin = id;
  set.Accent = skins.empty() ? "" : skins.front().accent;
  for (const auto& s : skins) {
    if (s.id == id) set.Accent = s.accent;
  }
  set.Appearance = job.dark ? "dark" : "light";
  set.Language = job.lang;
  auto ui = fixtureUI(set, job.dark, job.width, job.height);
  bool still = kit::Still();
  kit::SetStill(true);
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  host->resize(job.width, job.height);
  BuildRoot(*ui, host.get());
  if (job.surface == "app-map") ui->home.x.Set("map");
  host->show();
  // Events and deferred work can give rise to more of each other, so both run until nothing is
  // left. The limit of 20 rounds ends the wait for a view that never settles.
  for (int i = 0; i < 20; i++) {
    QApplication::processEvents();
    if (kit::Flush() == 0 && kit::Scheduled() == 0) break;
  }
  host->resize(job.width, job.height);
  QApplication::processEvents();
  kit::Flush();
  QImage img = Canvas(job);
  host->render(&img);
  kit::SetStill(still);
  return img;
}

}  // namespace

Result<QImage> RenderImage(const skinpack::RenderJob& job) {
  EnsureApp();
  skin::InstallImageDecoder();
  if (job.surface == "app" || job.surface == "app-map") return RenderApp(job);
  return RenderSurface(job);
}

Result<std::string> RenderPNG(const skinpack::RenderJob& job) {
  auto img = RenderImage(job);
  if (!img) return std::unexpected(img.error());
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!img->save(&buf, "PNG")) return Fail("render: the image could not be encoded as PNG");
  return std::string(bytes.constData(), size_t(bytes.size()));
}

void Install() { skinpack::SetRenderer([](const skinpack::RenderJob& job) { return RenderPNG(job); }); }

}  // namespace zorel::ui::skinrender
