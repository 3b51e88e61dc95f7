/*
 * Draws a pack's layers under a window's content and its ornaments over controls. SkinSurface
 * splits a surface into runs and gives each a RunView, whose paint event hands the run to
 * PaintLayers; the map and the cards call PaintLayers directly. Still layers go through PaintBaked
 * and its bitmap cache, while frames, twinkle and mask-heavy layers are drawn straight to the
 * painter. Nothing here animates by itself: a paint asks for the next one through its Later
 * callback. The cache, the last frame times and the fixed clock are shared by the whole process
 * without a lock, so painting has to stay on one thread.
 */
#include "ui/base/skin/surface.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <map>
#include <unordered_map>

#include "skin/drawer.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/canvas.h"
#include "ui/base/skin/renderer.h"
#include "ui/base/skin/skins.h"

namespace zorel::ui::skin {

namespace sk = zorel::skin;
using theme::Pal;
using Clock = std::chrono::steady_clock;

namespace {

// Two requests share a bitmap only when all four fields are equal. w and h are device pixels
// rounded up: an area 100.5 wide at scale 2 gives 201.
struct BakeKey {
  uint64_t look = 0;
  int w = 0, h = 0;
  float scale = 0;
  bool operator==(const BakeKey&) const = default;
};

// key describes the picture in cv. sized and since record the last new request and when it was
// first seen, so that a resize can settle before anything is baked; again counts the repeat bakes
// still owed.
struct Baked {
  BakeKey key;
  std::unique_ptr<QImage> cv;
  BakeKey sized;
  Clock::time_point since;
  int again = 0;
};

std::unordered_map<std::string, Baked>& Cache() {
  static std::unordered_map<std::string, Baked> c;
  return c;
}
std::unordered_map<std::string, double>& LastFrame() {
  static std::unordered_map<std::string, double> m;
  return m;
}
struct Fixed {
  double time;
  int64_t phase;
};
std::optional<Fixed> gFixed;
int gBakes = 0;

// Frames layers move only on an accelerated renderer. While the answer is not known yet the
// layer shows its still frame and asks to be painted again once the probe has run.
bool Moves(const Later& later) {
  switch (RendererNow()) {
    case Renderer::Accelerated:
      return true;
    case Renderer::Software:
      return false;
    case Renderer::Unknown:
      break;
  }
  ProbeRenderer();
  if (later) later(100);
  return false;
}

// The running hash goes in and comes out, so several values are chained by passing each result to
// the next call; the order of the calls matters.
uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  auto* b = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; i++) {
    h ^= b[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

float DeviceScale(QPainter& p) {
  auto* d = p.device();
  return d ? float(d->devicePixelRatioF()) : 1.f;
}

// Everything besides the palette that changes a baked picture: the pack's load, the batch,
// the language and whether skins move (layers may hold conditions on it).
uint64_t BatchLook(const Pal& pal, const sk::Env& env, int n) {
  // The multiplication spreads small serials over all 64 bits, and the batch number takes the top
  // byte, so batches of one run differ up to number 255. Anything new that can change a still
  // layer has to be added here, or its old bitmap stays on screen.
  uint64_t h = LookOf(pal) ^ (pal.pack->Serial * 0x9e3779b97f4a7c15ULL) ^ (uint64_t(n) << 56);
  h = Fnv(h, env.Lang.data(), env.Lang.size());
  unsigned char flags = (env.Motion ? 1 : 0) | (env.Dark ? 2 : 0) | (env.TabBar ? 4 : 0);
  h = Fnv(h, &flags, 1);
  return Fnv(h, env.Platform.data(), env.Platform.size());
}

}  // namespace

uint64_t LookOf(const Pal& pal) {
  uint64_t h = 0xcbf29ce484222325ULL;
  auto add = [&](theme::Color c) {
    unsigned char b[4] = {c.r, c.g, c.b, c.a};
    h = Fnv(h, b, 4);
  };
  for (const theme::Color& c : {pal.paper, pal.ink, pal.accent, pal.signal, pal.good, pal.warn}) add(c);
  for (const char* id : {"default", "ai", "media", "dev", "direct"}) {
    // A route the palette lacks still adds four zero bytes, so a colour moving from one route to
    // the next changes the hash.
    auto it = pal.route.find(id);
    add(it == pal.route.end() ? theme::Color{0, 0, 0, 0} : it->second);
  }
  // The accent as drawn (an inactive window greys it) and the accent line.
  add(pal.acc());
  add(pal.accLine());
  if (pal.dark) h ^= 1;
  return h;
}

// A name owns one bitmap, so two places painting different sizes under the same name would keep
// replacing each other's. The draw callback gets the scale when it fills a bitmap and 0 when it
// paints straight to the target. An empty area gives up its bitmap.
void PaintBaked(QPainter& p, const std::string& name, uint64_t look,
                const std::function<void(QPainter&, const QRectF&, float)>& draw, const QRectF& area, const Later& later) {
  if (area.width() <= 0 || area.height() <= 0) {
    Cache().erase(name);
    draw(p, area, 0);
    return;
  }
  float scale = DeviceScale(p);
  BakeKey req{look, int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)), scale};
  Baked& e = Cache()[name];
  auto bakeInto = [&](QImage& img) {
    img.fill(Qt::transparent);
    QPainter bp(&img);
    bp.setRenderHint(QPainter::Antialiasing, true);
    bp.scale(scale, scale);
    draw(bp, QRectF(0, 0, area.width(), area.height()), scale);
  };
  auto now = Clock::now();
  // Each new bitmap is drawn a second time on a later paint with the same key. again starts at 1
  // and drops to 0 here, so no third pass is asked for.
  if (e.again > 0 && e.cv && e.key == req) {
    e.again--;
    bakeInto(*e.cv);  // drawn afresh, never over the old picture
    if (e.again > 0 && later) later(40);
  }
  if (!e.cv || !(e.key == req)) {
    // The wait starts over whenever the request differs from the last one, so a window being
    // dragged larger keeps postponing its bake.
    if (!(req == e.sized)) {
      e.sized = req;
      e.since = now;
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - e.since).count();
    // Only a size change waits: the layers are drawn directly until the size has held for 250 ms.
    // If 100 ms have passed, a repaint is asked for in 150. A first bake, a new look or a new
    // scale goes on at once, since there is no matching picture to wait for.
    if (e.cv && e.key.look == req.look && e.key.scale == req.scale && waited < 250) {
      draw(p, area, 0);
      if (later) later(int(250 - waited));
      return;
    }
    e.cv = std::make_unique<QImage>(std::max(1, req.w), std::max(1, req.h), QImage::Format_ARGB32_Premultiplied);
    bakeInto(*e.cv);
    gBakes++;
    e.key = req;
    e.again = 1;
    if (later) later(40);
  }
  // The target is the bitmap's own size over the scale, not the area, so pixels land one to one
  // instead of being squeezed. An area 100.3 wide at scale 1 has 101 pixels and is drawn 101 wide.
  p.drawImage(QRectF(area.x(), area.y(), e.key.w / scale, e.key.h / scale), *e.cv);
}

// Keeps the layers' order while baking as much as it can: still layers collect in pending, and a
// layer that must be drawn alone first flushes them, so they end up beneath it. The run name
// prefixes the cache names and has to be distinct for each place painted.
void PaintLayers(QPainter& p, const Pal& pal, const std::vector<std::shared_ptr<const sk::Layer>>& layers,
                 const std::string& run, bool inactive, const QRectF& area, const Later& later) {
  if (!pal.pack) return;
  const sk::Pack& pack = *pal.pack;
  float scale = DeviceScale(p);
  sk::Env env = SkinEnv(pal, scale, inactive, float(area.width()));
  int64_t now = NowNs();
  std::vector<const sk::Layer*> pending;
  int n = 0;
  float W = float(area.width()), H = float(area.height());
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  auto flush = [&] {
    if (pending.empty()) return;
    // The batch is taken out and pending cleared explicitly, because a moved-from vector has no
    // guaranteed content. The raw layer pointers stay good since PaintBaked calls the lambda
    // before it returns.
    auto batch = std::move(pending);
    pending.clear();
    uint64_t look = BatchLook(pal, env, n);
    PaintBaked(
        p, run + "#" + std::to_string(n), look,
        [&](QPainter& bp, const QRectF& a, float bake) {
          sk::Env e = env;
          e.Bake = bake;
          QtCanvas c(bp);
          for (const auto* l : batch) sk::DrawLayer(pack, &c, *l, e, float(a.x()), float(a.y()), float(a.width()), float(a.height()));
        },
        area, later);
    n++;
  };
  QtCanvas canvas(p);
  for (const auto& lp : layers) {
    const sk::Layer& l = *lp;
    // A layer that is off is skipped before any flush, so it does not split the batch around it.
    if (!sk::LayerOn(pack, l, env, W, H)) continue;
    if (l.Motion == "frames") {
      flush();
      sk::Env e = env;
      // The fixed clock comes before every motion check and asks for no repaint, which makes the
      // result repeatable.
      if (gFixed) {
        e.Time = gFixed->time;
      } else if (env.Motion && Moves(later)) {
        // Seconds within the current hour, from 0 up to 3600; the time falls back to 0 when the
        // hour turns.
        e.Time = double(now % 3600000000000LL) / 1e9;
        LastFrame()[run] = e.Time;
        // A missing rate or one above 30 becomes 30: that waits 33 ms between frames, and a rate
        // of 12 waits 83.
        float fps = l.FPS <= 0 || l.FPS > 30 ? 30 : l.FPS;
        if (later) later(std::max(1, int(1000 / fps)));
      } else if (inactive && area.width() >= 700 && SkinsMayMove()) {
        auto it = LastFrame().find(run);
        e.Time = it == LastFrame().end() ? 0 : it->second;
      }
      sk::DrawLayer(pack, &canvas, l, e, float(area.x()), float(area.y()), W, H);
    } else if (l.Motion == "twinkle") {
      flush();
      sk::Env e = env;
      if (gFixed) {
        e.Phase = gFixed->phase;
      } else if (env.Motion) {
        // The phase steps once a period; the loader keeps the period at 1 ms or more.
        int64_t period = int64_t(std::max(pack.Twinkle, 1)) * 1000000;
        e.Phase = now / period;
        // Sleeps until the phase changes, with 1 ms added so the paint does not land just before
        // the step. With a period of 4000 ms and 1500 gone, that is 2501.
        if (later) later(int((period - now % period) / 1000000) + 1);
      }
      sk::DrawLayer(pack, &canvas, l, e, float(area.x()), float(area.y()), W, H);
    } else if (sk::Masks(pack, l, env, W, H) <= 12) {
      pending.push_back(&l);
    } else {
      flush();
      sk::DrawLayer(pack, &canvas, l, env, float(area.x()), float(area.y()), W, H);
    }
  }
  flush();
  // Drops bitmaps left from a paint that had more batches. If the run had four and now has two, #2
  // and #3 go; the numbers are consecutive, so the first missing name ends the search.
  for (int k = n;; k++) {
    auto it = Cache().find(run + "#" + std::to_string(k));
    if (it == Cache().end()) break;
    Cache().erase(it);
  }
  p.restore();
}

void MapSurface(QPainter& p, const Pal& pal, bool inactive, const QRectF& area, const Later& later) {
  if (!pal.pack) return;
  auto it = pal.pack->Surfaces.find("map");
  if (it == pal.pack->Surfaces.end()) return;
  const sk::Surface& s = *it->second;
  if (area.width() < s.MinSize[0] || area.height() < s.MinSize[1]) return;
  PaintLayers(p, pal, s.Layers, "map", inactive, area, later);
}

// Passes inactive and no Later, so a card asks for no repaint; the repeat pass of a fresh bitmap
// waits until the card is painted for another reason.
void CardSurface(QPainter& p, const Pal& pal, const std::string& run, const QRectF& area) {
  if (!pal.pack) return;
  const sk::Surface* s = pal.pack->GetSurface("card");
  if (!s) return;
  PaintLayers(p, pal, s->Layers, run, true, area, nullptr);
}

// Still, still, frames, still gives three runs. Twinkle layers stay with the still ones, and
// PaintLayers separates them when painting.
std::vector<std::vector<std::shared_ptr<const sk::Layer>>> Runs(const sk::Surface& s) {
  std::vector<std::vector<std::shared_ptr<const sk::Layer>>> runs;
  std::vector<std::shared_ptr<const sk::Layer>> cur;
  for (const auto& l : s.Layers) {
    if (l->Motion == "frames") {
      if (!cur.empty()) runs.push_back(std::move(cur));
      cur.clear();
      runs.push_back({l});
    } else {
      cur.push_back(l);
    }
  }
  if (!cur.empty()) runs.push_back(std::move(cur));
  return runs;
}

namespace {

// One run of a surface, filling its parent.
class RunView : public QWidget {
 public:
  RunView(QWidget* parent, std::shared_ptr<const Pal> pal, std::vector<std::shared_ptr<const sk::Layer>> layers,
          std::string run)
      : QWidget(parent), pal_(std::move(pal)), layers_(std::move(layers)), run_(std::move(run)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    kit::SetRole(this, QAccessible::NoRole);  // drawing only: screen readers skip it
    // Single shot, so motion lasts only while each paint asks for another. A hidden view gets no
    // paint events and therefore stops by itself.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    bool inactive = !isActiveWindow() || !pal_->drawnActive();
    PaintLayers(p, *pal_, layers_, run_, inactive, QRectF(rect()), [this](int ms) {
      // the soonest request wins
      if (!timer_.isActive() || timer_.remainingTime() > ms) timer_.start(ms);
    });
  }
  // A change of activation can start or stop motion, and a stopped view has no timer running, so
  // this repaint is what sets it going again.
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange) update();
    QWidget::changeEvent(e);
  }

 private:
  std::shared_ptr<const Pal> pal_;
  std::vector<std::shared_ptr<const sk::Layer>> layers_;
  std::string run_;
  QTimer timer_;
};

// Stretches its direct children over itself on each resize. The runs are created before the box
// has its final size and get their geometry from here.
class SurfaceBox : public QWidget {
 public:
  explicit SurfaceBox(QWidget* parent) : QWidget(parent) { kit::SetRole(this, QAccessible::NoRole); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (auto* c : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) c->setGeometry(rect());
  }
};

class AdornView final : public kit::Beside {
 public:
  AdornView(QWidget* control, std::shared_ptr<const Pal> pal, std::string target, float radius)
      : kit::Beside(control), control_(control), pal_(std::move(pal)), target_(std::move(target)), radius_(radius) {
    setObjectName(QString::fromStdString("adorn-" + target_));
    kit::SetRole(this, QAccessible::NoRole);  // an ornament: screen readers skip it
    // It reaches above the control: it lies beside it, over it.
    place();
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The pointer to the control turns null when the control is destroyed, so a late paint or
    // placement does nothing.
    if (!control_ || !pal_->pack) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The control's box where place() put it: the whole pixels of room above it.
    float room = float(Room());
    sk::Env env = SkinEnv(*pal_, float(devicePixelRatioF()), true, float(width()));
    env.Radius = radius_;
    QtCanvas c(p);
    sk::DrawAdorn(*pal_->pack, &c, target_, env, 0, room, float(width()), float(height()) - room);
  }

 private:
  // The pack's room above the control, in whole pixels (a view's geometry has no fractions).
  int Room() const { return int(std::ceil(std::max(0.f, pal_->pack ? pal_->pack->Room : 0.f))); }
  // With a room of 6.4, rounded up to 7, a control at y 40 and 30 high gets a view at y 33 and 37
  // high. paintEvent uses the same rounded room, so the ornament's box matches the control
  // exactly.
  void place() override {
    if (!control_) return;
    int room = Room();
    QRect g = control_->geometry();
    setGeometry(g.x(), g.y() - room, g.width(), g.height() + room);
    setVisible(control_->isVisible());
    raise();
  }

  QPointer<QWidget> control_;
  std::shared_ptr<const Pal> pal_;
  std::string target_;
  float radius_;
};

}  // namespace

// The runs are created from bottom to top, since later siblings lie above earlier ones. Place and
// surface go into the cache names, for example home/card/0#1, so a place name should not be used
// for two boxes of the same surface.
QWidget* SkinSurface(QWidget* parent, std::shared_ptr<const Pal> pal, const std::string& surface, const std::string& place) {
  if (!pal || !pal->pack) return nullptr;
  const sk::Surface* s = pal->pack->GetSurface(surface);
  if (!s || s->Layers.empty()) return nullptr;
  auto* box = new SurfaceBox(parent);
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setObjectName(QString::fromStdString("skin-" + surface));
  auto runs = Runs(*s);
  for (size_t j = 0; j < runs.size(); j++) {
    auto* v = new RunView(box, pal, runs[j], place + "/" + surface + "/" + std::to_string(j));
    v->setObjectName(QString::fromStdString("skin-" + surface + "-" + std::to_string(j)));
  }
  return box;
}

// A parent is required because the control's geometry is in its parent's coordinates, and the view
// is placed from it.
QWidget* Adorn(QWidget* control, std::shared_ptr<const Pal> pal, const std::string& target, float radius) {
  if (!control || !control->parentWidget() || !pal || !pal->pack || !pal->pack->HasAdorn(target)) return nullptr;
  return new AdornView(control, std::move(pal), target, radius);
}

void SetFixedClock(double seconds, int64_t phase) { gFixed = Fixed{seconds, phase}; }
void ClearFixedClock() { gFixed.reset(); }

// Visible surfaces bake again at once on their next paint, with no 250 ms wait, because their
// entries are gone. The last frame times are kept.
void TrimBakes() { Cache().clear(); }

std::vector<std::string> BakeNames() {
  std::vector<std::string> out;
  for (const auto& [k, v] : Cache()) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

int BakeCount() { return gBakes; }

}  // namespace zorel::ui::skin
