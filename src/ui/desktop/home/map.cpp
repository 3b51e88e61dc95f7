// The exit map cell: its model, three painted layers, input and overlays.
#include "ui/desktop/home/map.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/map_draw.h"
#include "ui/desktop/home/page.h"
#include "ui/base/skin/look.h"
#include "ui/base/skin/surface.h"

namespace zorel::ui::home {

// The key has to name everything the measurement depends on: the face list, pixel size, weight,
// padding and text. A new input to the lambda must join the key too, or two labels that differ
// only in it would share one size.
std::pair<float, float> MapLabelSize(const QFont& font, const std::string& text, bool padded) {
  // The whole face list: two lists that start with the same face fall back to different ones.
  QStringList faces = font.families();
  if (faces.isEmpty()) faces << font.family();
  SpanKey k{faces.join(QChar(',')).toStdString(), static_cast<float>(controls::FontPx(font)), font.weight(), padded, text};
  return cachedSpanSize(k, [&] {
    QFontMetricsF fm(font);
    float w = static_cast<float>(fm.horizontalAdvance(QS(text))), h = static_cast<float>(fm.height());
    // The padding is part of the size returned, so a text of 20 by 15 comes back as 26 by 21 and
    // DrawLabel can fill that rectangle as it stands. Callers that ask for the bare size add their
    // own margins.
    if (padded) {  // the backdrop's padding: 3 on every side
      w += 6;
      h += 6;
    }
    return std::make_pair(w, h);
  });
}

using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using theme::Color;
using theme::Pal;

namespace {


// The easing's and the flow's clock: monotonic, so that setting the system clock neither
// jumps a move to its end nor holds it still until the clock catches up.
Ms NowMs() {
  // Only differences and remainders of this value mean anything: the clock's starting point is
  // arbitrary.
  return std::chrono::duration<Ms, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One fully drawn arc as the motion layer needs it, in layer pixels and for one copy of the world.
// ArcsLayer::Draw fills the list whenever it repaints its image, so the tracks match the arcs on
// screen. x1, y1 is the exit's end of the arc, where the ripple opens, while along starts at the
// You mark.
struct Track {
  float x1 = 0, y1 = 0;
  Along along;
  QRectF bounds;  // the arc's sample points
  // The comet's width: 0.9 of the arc's, but at least 2, so an arc 3 wide gives 2.7 and one 1 wide
  // gives 2.
  float cw = 0;
  Color col;
  // Added to the common cycle position, so arcs with different values run out of step with each
  // other.
  float off = 0;
};

// What the layers and overlays of one cell share.
struct Shared {
  UI* ui = nullptr;
  Pal pal;
  std::string view;
  // Set once when the cell is built. compact means narrower than 300 or lower than 170, and tight
  // is compact without the phone's normal view. A 280 by 200 cell is therefore tight on a wide
  // window and drops the lesser labels, but keeps them in the phone's normal view.
  bool phone = false, compact = false, tight = false, phoneNormal = false;
  Color bg;
  MapModel model;
  MapGeom geom;
  // Written by ArcsLayer::Draw and read by MotionLayer, as are yous and youCol below: the second
  // layer works out no arcs of its own.
  std::vector<Track> tracks;
  std::vector<std::pair<float, float>> yous;
  Color youCol;
  // The widget tree owns these widgets; the guarded pointers read null once one is gone, so they
  // are tested before use.
  QPointer<QWidget> land, arcs, motion, stats, legend;
  // Filled from two places in RouteCards: the card's content enters its name and delay at each
  // rebuild, and the builder enters the card itself. ArcsLayer keeps its labels clear of the cards
  // found here.
  std::map<std::string, MapCardEls> cards;
  std::map<std::string, QPointer<QWidget>> legendRows;
  QPointer<QWidget> cell;
  // Empty until MapCell sets it, which is why the layers test it before the call.
  std::function<bool()> visible;
  int rate = 0;  // motion frames per second asked for now
  // The clock of the paint pass under way: the layers painted in one pass read the same time,
  // so the geometry is worked out once and both see the same eased values.
  std::optional<Ms> frameAt;
  Seer seer;
  // The phone's speed badge: what it should keep clear of, and the spot it took.
  kit::Signal<std::vector<Rect2>> speedAvoid;
  // A width of 0 means there is no badge to keep clear of.
  Rect2 speedRect;
};

Color Faded(Color c, double f) { return theme::Alpha(c, f); }
// Replaces the colour's own alpha rather than scaling it, so callers multiply the old alpha in
// first. 0.18 becomes 46 of 255, and values outside 0 to 1 are clamped before the cast, which
// would otherwise wrap them.
Color Opacity(Color c, double x) {
  c.a = static_cast<uint8_t>(std::clamp(std::lround(x * 255), 0L, 255L));
  return c;
}

// Leaves its pen and brush set on the painter, as the other drawing helpers do, so whatever is
// drawn next must set its own.
void FillCircle(QPainter& g, float x, float y, float r, Color c) {
  if (r <= 0) return;
  g.setPen(Qt::NoPen);
  g.setBrush(Q(c));
  g.drawEllipse(QPointF(x, y), r, r);
}

void StrokeCircle(QPainter& g, float x, float y, float r, float w, Color c) {
  // Qt draws a pen of width 0 as a hairline one pixel wide, so without the width test a ring that
  // has thinned out to nothing would show again.
  if (r <= 0 || w <= 0) return;
  g.setBrush(Qt::NoBrush);
  g.setPen(QPen(Q(c), w));
  g.drawEllipse(QPointF(x, y), r, r);
}

// The box around the sampled points, not around the curve's control point. A level arc may give a
// box of no height; the motion layer widens it on every side before testing whether it meets the
// view.
QRectF PointsBox(const Along& a) {
  if (a.pts.empty()) return {};
  float l = a.pts[0].first, r = l, t = a.pts[0].second, b = t;
  for (auto [x, y] : a.pts) {
    l = std::min(l, x);
    r = std::max(r, x);
    t = std::min(t, y);
    b = std::max(b, y);
  }
  return QRectF(l, t, r - l, b - t);
}

// Goes through global coordinates because the overlays and the layer sit under different parents.
// A card at global (900, 120) over a layer at (600, 100) gives (300, 20). A missing or hidden
// widget gives a rectangle of no size.
Rect2 BoundsIn(QWidget* w, QWidget* layer) {
  if (!w || !w->isVisible()) return {};
  QRect r(w->mapToGlobal(QPoint(0, 0)) - layer->mapToGlobal(QPoint(0, 0)), w->size());
  return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
          static_cast<float>(r.height())};
}

// A label: plain text over the cell's background at 0.86 opacity.
struct LabelFace {
  QFont font;
  Color color;
};

std::pair<float, float> LabelSize(const LabelFace& f, const std::string& text, bool padded) {
  return MapLabelSize(f.font, text, padded);
}

// The rectangle must come from a padded size: the text is centred in it, and that leaves the 3
// pixel margin of the backdrop.
void DrawLabel(QPainter& g, const Shared& s, const LabelFace& f, const std::string& text, const Rect2& at) {
  g.setPen(Qt::NoPen);
  g.setBrush(Q(Faded(s.bg, 0.86)));
  g.drawRoundedRect(QRectF(at.x, at.y, at.w, at.h), 3 * s.pal.round, 3 * s.pal.round);
  g.setFont(f.font);
  g.setPen(Q(f.color));
  g.drawText(QRectF(at.x, at.y, at.w, at.h), Qt::AlignCenter | Qt::TextSingleLine, QS(text));
}

// The same font must serve for measuring and for drawing, or the text no longer fits its box. A
// palette without a label face keeps the face MakeFont chose.
QFont Face(const Pal& p, double size, int weight, bool label) {
  QFont f = controls::MakeFont(p, {size, weight});
  if (label && !p.label.empty()) f.setFamilies(controls::FaceFamilies(p.label));
  return f;
}

// The time of this paint pass: read by the first layer that paints, kept for the others until
// the event loop turns.
Ms FrameNow(Shared& s, QObject* layer) {
  if (s.frameAt) return *s.frameAt;
  s.frameAt = NowMs();
  // The bare pointer holds because the timer is bound to the layer: the callback is dropped if the
  // layer goes, and a living layer keeps the shared state alive.
  Shared* sp = &s;
  QTimer::singleShot(0, layer, [sp] { sp->frameAt.reset(); });
  return *s.frameAt;
}

// Run by both the land and the arcs layer before they draw. The easing state comes from the
// window's HeroUI, not from the cell, so a move under way carries on when one view's cell is
// replaced by another's.
void Geometry(Shared& s, QObject* layer, float W, float H) {
  HeroUI& h = heroOf(*s.ui);
  mapGeometry(s.geom, s.model, h.eases, s.view, FrameNow(s, layer), kit::Still(), 0, 0, W, H);
}

// Asks the layers for another frame while something eases (never under the still flag).
void FrameSoon(Shared& s) {
  // A chain of single frames: a painted frame that still eases asks for the next one, so it ends
  // by itself once the easing is over or the cell stops being visible. Both layers may ask in the
  // same pass; Qt merges repeated update() calls into one paint.
  if (kit::Still() || !s.visible || !s.visible()) return;
  QPointer<QWidget> land = s.land, arcs = s.arcs;
  QTimer::singleShot(16, land, [land, arcs] {
    if (land) land->update();
    if (arcs) arcs->update();
  });
}

class Layer : public QWidget {
 public:
  // The layers cover the whole map box, so they let the pointer through to it, and they paint no
  // background, so that the layers below stay visible.
  Layer(QWidget* parent, std::shared_ptr<Shared> s, const char* name) : QWidget(parent), s_(std::move(s)) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    kit::SetRole(this, QAccessible::NoRole);
  }
  const std::shared_ptr<Shared>& shared() const { return s_; }

 protected:
  std::shared_ptr<Shared> s_;
};

class LandLayer : public Layer {
 public:
  using Layer::Layer;

 private:
  // Holds every input of the dot image. Anything new that changes the dots belongs here as well,
  // or the old image stays on screen. The pixel ratio is included because the image is made in
  // device pixels.
  struct Key {
    Projection pr;
    float pitch = 0, ox = 0, oy = 0, W = 0, H = 0;
    Color dot;
    double scale = 0;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  QImage cache_;

 protected:
  void paintEvent(QPaintEvent*) override {
    Shared& s = *s_;
    QPainter g(this);
    float W = static_cast<float>(width()), H = static_cast<float>(height());
    Geometry(s, this, W, H);
    const MapGeom& m = s.geom;
    if (m.easing) FrameSoon(s);
    Color dot = theme::ToContrast(1 + m.grid, s.pal.ink, s.bg);
    double scale = devicePixelRatioF();
    // The dots are drawn once into an image and reused until the range, the lattice or the
    // colour change (every frame while they ease, never while the map stands still).
    Key key{m.pr, m.pitch, m.anchorX * W + m.home, m.anchorY * H, W, H, dot, scale};
    if (!(key == key_) || cache_.isNull()) {
      key_ = key;
      // Rounded up so that a fractional pixel ratio loses no edge: 301 wide at 1.25 needs 376.25
      // pixels and gets 377.
      cache_ = QImage(QSize(static_cast<int>(std::ceil(W * scale)), static_cast<int>(std::ceil(H * scale))),
                      QImage::Format_ARGB32_Premultiplied);
      cache_.setDevicePixelRatio(scale);
      cache_.fill(Qt::transparent);
      QPainter c(&cache_);
      QColor qc = Q(dot);
      landDots(m.pr, 0, 0, W, H, m.pitch, m.anchorX * W + m.home, m.anchorY * H, [&](float x, float y) {
        // Each dot is 2 by 2 around its lattice point, with its corner snapped to a whole device
        // pixel so that its edges stay sharp. For x = 10.3 at ratio 2, 9.3 becomes 18.6, rounds to
        // 19 and lands at 9.5.
        double px = std::round((x - 1) * scale) / scale, py = std::round((y - 1) * scale) / scale;
        c.fillRect(QRectF(px, py, 2, 2), qc);
      });
    }
    g.drawImage(QPointF(0, 0), cache_);
    // Painted over the cached dots and never into them, as the surface may ask for repaints on a
    // schedule of its own. The callback holds a guarded pointer because the delay can outlast the
    // layer.
    if (!s.compact) {
      bool inactive = s.visible && !s.visible();
      QPointer<QWidget> self = this;
      skin::MapSurface(g, s.pal, inactive, QRectF(0, 0, W, H), [self](int ms) {
        if (self) QTimer::singleShot(ms, self, [self] {
            if (self) self->update();
          });
      });
    }
  }
};

class ArcsLayer : public Layer {
 public:
  using Layer::Layer;

 private:
  // Everything a painted frame of the arcs, marks and labels depends on. The frame is kept in
  // an image and painted again only when one of these changes: while nothing eases or pans,
  // a repaint (a card fading, the motion layer above) costs one image copy.
  struct Key {
    // The palette, the background and the phone and compact flags are not compared, since they are
    // fixed for the life of the cell. The You text is, since the language can change.
    bool on = false, flowing = false;
    std::string you;
    float W = 0, H = 0, yx = 0, yy = 0;
    std::vector<float> copies;
    std::vector<Drawn> ds;
    std::vector<Rect2> obstacles;
    bool still = false;
    double scale = 0;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  QImage cache_;

 protected:
  void paintEvent(QPaintEvent*) override {
    Shared& s = *s_;
    // Without Draw nothing fills the tracks and You marks either, so on this shell the motion
    // layer has no comets or rings to draw.
    if (s.ui && s.ui->shell == "tv") return;
    float W = static_cast<float>(width()), H = static_cast<float>(height());
    Geometry(s, this, W, H);
    const MapGeom& m = s.geom;
    if (m.easing) FrameSoon(s);
    // Measured again at each paint, so anything that moves an overlay, such as a card still
    // sliding in, changes the key and has the labels placed anew.
    std::vector<Rect2> obstacles;
    if (s.stats) obstacles.push_back(BoundsIn(s.stats, this));
    if (s.speedRect.w > 0) obstacles.push_back(s.speedRect);
    for (auto& [id, c] : s.cards)
      if (c.card) obstacles.push_back(BoundsIn(c.card, this));
    // Goes by the model's arcs, so a row whose arc has left the model no longer holds space. Rows
    // are taken one by one, not the legend as a whole, which leaves the room beside and above them
    // free for labels.
    for (const auto& a : s.model.arcs)
      if (auto it = s.legendRows.find(a.route); it != s.legendRows.end() && it->second)
        obstacles.push_back(BoundsIn(it->second, this));
    double scale = devicePixelRatioF();
    Key key{s.model.on, s.model.flowing, std::string(i18n::T("你", "You")), W, H, m.yx, m.yy, m.copies, m.ds, std::move(obstacles), kit::Still(), scale};
    if (!(key == key_) || cache_.isNull()) {
      // The key moves into place before Draw, because Draw reads the obstacles from there; the
      // local list was moved into the key and is empty by now.
      key_ = std::move(key);
      cache_ = QImage(QSize(static_cast<int>(std::ceil(W * scale)), static_cast<int>(std::ceil(H * scale))),
                      QImage::Format_ARGB32_Premultiplied);
      cache_.setDevicePixelRatio(scale);
      cache_.fill(Qt::transparent);
      QPainter c(&cache_);
      c.setRenderHint(QPainter::Antialiasing);
      Draw(c, s, W, H, key_.obstacles);
    }
    QPainter g(this);
    g.drawImage(QPointF(0, 0), cache_);
  }

 private:
  // Paints the image and, on the way, rebuilds the tracks, the You marks and their colour for the
  // motion layer. For each copy of the world the arcs come first, then the room for all marks is
  // reserved, then marks and labels are placed, with the You mark on top.
  void Draw(QPainter& g, Shared& s, float W, float H, const std::vector<Rect2>& obstacles) {
    const MapGeom& m = s.geom;
    const Pal& p = s.pal;
    Color c = s.model.on ? p.ink : p.faint;
    bool hadTracks = !s.tracks.empty();
    s.tracks.clear();
    s.yous.clear();
    s.youCol = c;
    // The area labels may use: 6 in from the sides, and 4 in from top and bottom in the phone's
    // normal view. A phone map of 360 by 200 gives 348 by 192 starting at (6, 4).
    Rect2 bounds{6, s.phoneNormal ? 4.0f : 0.0f, W - 12, H - (s.phoneNormal ? 8.0f : 0.0f)};
    LabelFace youFace{Face(p, 13, 700, true), c};
    std::string youText = p.cap(std::string(i18n::T("你", "You")));
    auto [wy, hy] = LabelSize(youFace, youText, true);
    // F shifts a whole copy of the world sideways in pixels, while the positions in the geometry
    // are fractions of the layer. A You mark at 0.25 of 800 is drawn at 200, and in a copy shifted
    // by -600 at -400, beyond the left edge.
    for (float F : m.copies) {
      float gx = m.yx * W + F, gy = m.yy * H;
      s.yous.emplace_back(gx, gy);
      for (const Drawn& d : m.ds) {
        // Skips only the line of an arc that is nearly invisible or barely begun; its mark is
        // still handed to mergeMarks below.
        if (d.av < 0.01f || d.draw < 0.01f) continue;
        float ex = d.x * W + F, ey = d.y * H;
        float mx = (gx + ex) / 2, my = (gy + ey) / 2, dx = ex - gx, dy = ey - gy, D = std::hypot(dx, dy);
        // The control point sits above the middle by 0.28 of the distance, since y grows
        // downwards, and sideways in proportion to the difference in height. From (100, 200) to
        // (300, 200) it is (200, 144), and the arc's top passes through (200, 172).
        float cx = mx - 0.22f * dy, cy = my - 0.28f * D;
        // The lower limit also keeps the dash lengths below, which divide by w, finite.
        float w = std::max(d.wv, 0.5f);
        Color col = p.routeColor(d.route);
        Along along = alongQuad(gx, gy, cx, cy, ex, ey);
        // An exit without a known place gets one dashed line, cut off at the drawn fraction. It
        // never becomes a track, so no comet runs to it.
        if (!d.known) {
          QPainterPath path(QPointF(gx, gy));
          int n = 48;
          for (int i = 1; i <= n; ++i) {
            auto pt = along.at(std::min(d.draw, 1.0f) * static_cast<float>(i) / n);
            path.lineTo(pt.first, pt.second);
          }
          QPen pen(Q(Faded(col, d.av)), w, Qt::CustomDashLine, Qt::FlatCap);
          // Qt counts dashes in pen widths, so dividing by w gives 3 pixels on and 5 off at any
          // width: for w = 2 the pattern is 1.5 and 2.5.
          pen.setDashPattern({3 / w, 5 / w});
          g.setPen(pen);
          g.setBrush(Qt::NoBrush);
          g.drawPath(path);
          continue;
        }
        int n = arcSegments(d.draw, along.length);
        // Drawn in three equal parts that grow stronger towards the exit. With a full, opaque arc
        // the middles lie at 1/6, 1/2 and 5/6, and the weights given to Mix are about 0.38, 0.55
        // and 0.72. A part drawn arc splits its drawn length in three instead.
        for (int i = 0; i < 3; ++i) {
          float a = static_cast<float>(i) * d.draw / 3, b = static_cast<float>(i + 1) * d.draw / 3;
          QPolygonF poly;
          for (int k = 0; k <= n; ++k) {
            auto pt = along.at(a + static_cast<float>(k) * (b - a) / static_cast<float>(n));
            poly << QPointF(pt.first, pt.second);
          }
          Color mix = theme::Mix(s.bg, col, ((a + b) / 2 * 0.5 + 0.3) * d.av);
          g.setPen(QPen(Q(mix), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
          g.setBrush(Qt::NoBrush);
          g.drawPolyline(poly);
        }
        // Comets run only on an arc that is drawn to its end and at least half visible; otherwise
        // they would run ahead of a line still growing.
        if (d.av >= 0.5f && d.draw >= 0.99f && s.model.flowing) {
          // Taken before the track is built: the braces below are evaluated left to right, so by
          // the time the box is needed there, along has already been moved from.
          QRectF box = PointsBox(along);
          s.tracks.push_back({ex, ey, std::move(along), box, std::max(0.9f * w, 2.0f), col, d.off});
        }
      }
      // Marks and labels.
      auto marks = mergeMarks(m.ds, [&](const Drawn& d) { return std::make_pair(d.x * W + F, d.y * H); });
      // Outside the phone's normal view the You label has this fixed place and is reserved before
      // any other label. In that view it starts empty and placeYou looks for room.
      Rect2 youLabel = s.phoneNormal ? Rect2{} : Rect2{gx + 9, gy - 22, wy, hy};
      // A fresh list for each copy of the world, starting from the overlays. All marks are added
      // before the first label is placed, so an early label also knows of marks drawn later.
      std::vector<Rect2> occupied = obstacles;
      occupied.push_back({gx - 8, gy - 8, 16, 16});
      occupied.push_back(youLabel);
      for (const auto& mk : marks) {
        float r = mk.half(p.marker);
        occupied.push_back({mk.x - r, mk.y - r, 2 * r, 2 * r});
      }
      // Head marks go first and so choose their label spots first. The sort is stable, so marks of
      // equal rank keep their order and their labels don't trade places between repaints.
      std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.head && !b.head; });
      bool youPlaced = !s.phoneNormal;
      // Runs at most once for each copy: after the head marks have their labels and before the
      // first other mark, or after the loop if there was no other mark. The You label thus ranks
      // between the two.
      auto placeYou = [&] {
        if (youPlaced) return;
        youPlaced = true;
        // In order: right and raised, right, left, left and raised, below, above, each 9 pixels
        // from the mark's centre.
        std::vector<Rect2> cands = {{gx + 9, gy - 22, wy, hy},          {gx + 9, gy - hy / 2, wy, hy},
                                    {gx - 9 - wy, gy - hy / 2, wy, hy}, {gx - 9 - wy, gy - 22, wy, hy},
                                    {gx - wy / 2, gy + 9, wy, hy},      {gx - wy / 2, gy - 9 - hy, wy, hy}};
        auto [best, score] = bestSpot(cands, bounds, occupied);
        // With no candidate scoring below 1 the label stays empty, and the width test further down
        // leaves the You mark without text.
        if (score < 1) {
          youLabel = best;
          occupied.push_back(best);
        }
      };
      for (const auto& mk : marks) {
        if (!mk.head) placeYou();
        DrawMark(g, s, mk, bounds, occupied);
      }
      placeYou();
      // The You mark.
      if (!p.marker.empty()) g.fillRect(QRectF(gx - 3, gy - 3, 6, 6), Q(c));
      else FillCircle(g, gx, gy, 5, c);
      // The still ring stands in for the spreading one: while traffic flows the motion layer draws
      // its own ring around each You mark.
      if (!s.model.flowing && !s.compact) StrokeCircle(g, gx, gy, 10, 1, Faded(c, 0.22));
      if (youLabel.w > 0) DrawLabel(g, s, youFace, youText, youLabel);
    }
    if (hadTracks != !s.tracks.empty() && s.motion) s.motion->update();
  }

  // Three forms: a known place under a palette with its own marker, a known place as a ringed
  // disc, and an unknown place as a dashed ring. In each the mark is drawn before its label is
  // tried, so a mark without room for text still shows.
  void DrawMark(QPainter& g, Shared& s, const Mark& mk, const Rect2& bounds, std::vector<Rect2>& occupied) {
    const Pal& p = s.pal;
    float r = mk.half(p.marker);
    if (mk.known && !p.marker.empty()) {
      float sz = mk.head ? 16 : 12, b = sz / 2;
      if (p.marker == "cross") {
        g.fillRect(QRectF(mk.x - 6, mk.y - 0.5, 12, 1), Q(p.ink2));
        g.fillRect(QRectF(mk.x - 0.5, mk.y - 6, 1, 12), Q(p.ink2));
      } else {
        g.fillRect(QRectF(mk.x - b, mk.y - b, sz, sz), Q(p.paper));
        skin::BracketBox(g, false, mk.x - b, mk.y - b, sz, sz, Q(mk.head ? p.accentLine : p.ink));
      }
      // A tight cell has room for the head mark's label only.
      if (s.tight && !mk.head) return;
      LabelFace f{Face(p, mk.head ? 13 : 11.5, mk.head ? 700 : 600, true), p.ink};
      std::string text = p.cap(mk.label);
      auto [tw, th] = LabelSize(f, text, false);
      // The text was measured without padding, so the cross style adds 6 at the sides and 2 above
      // and below: a text of 40 by 14 asks for a box of 52 by 18. The other style asks for the
      // bare size and paints its backdrop slightly beyond it.
      float px = p.marker == "cross" ? 6 : 0, py = p.marker == "cross" ? 2 : 0;
      Rect2 at = labelSpot(mk.x, mk.y, r, b + 6, tw + 2 * px, th + 2 * py, bounds, s.phoneNormal, occupied);
      if (at.w <= 0) return;
      if (p.marker == "cross") {
        if (mk.head) {
          g.fillRect(QRectF(at.x, at.y, at.w, at.h), Q(p.accent));
          f.color = p.onAccent;
        } else {
          g.fillRect(QRectF(at.x, at.y, at.w, at.h), Q(p.sheet));
          g.setPen(QPen(Q(p.hair), 1));
          g.setBrush(Qt::NoBrush);
          // The half pixel inset centres the 1 wide line on whole pixels, so the border stays
          // sharp and inside the filled box.
          g.drawRect(QRectF(at.x + 0.5, at.y + 0.5, at.w - 1, at.h - 1));
        }
      } else {
        if (mk.head) f.color = p.accentLine;
        g.setPen(Qt::NoPen);
        g.setBrush(Q(Faded(s.bg, 0.86)));
        g.drawRoundedRect(QRectF(at.x - 3, at.y - 1, at.w + 6, at.h + 2), 3 * p.round, 3 * p.round);
      }
      g.setFont(f.font);
      g.setPen(Q(f.color));
      g.drawText(QRectF(at.x + px, at.y + py, tw, th), Qt::AlignCenter | Qt::TextSingleLine, QS(text));
      return;
    }
    if (mk.known) {
      float rr = mk.head ? 6 : 4;
      // The disc is filled first to cover the arc's end, then ringed.
      FillCircle(g, mk.x, mk.y, rr, p.paper);
      StrokeCircle(g, mk.x, mk.y, rr, mk.head ? 2.5f : 1.5f, p.ink);
      if (s.tight && !mk.head) return;
      LabelFace f{Face(p, mk.head ? 13 : 11.5, mk.head ? 700 : 600, false), p.ink};
      auto [tw, th] = LabelSize(f, mk.label, true);
      Rect2 at = labelSpot(mk.x, mk.y, r, 10, tw, th, bounds, s.phoneNormal, occupied);
      if (at.w > 0) DrawLabel(g, s, f, mk.label, at);
      return;
    }
    QPen pen(Q(p.warn), 1.5, Qt::CustomDashLine);
    // In pen widths again: 2 pixels on and 3 off for a pen of 1.5.
    pen.setDashPattern({2 / 1.5, 3 / 1.5});
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QPointF(mk.x, mk.y), 9, 9);
    if (s.tight) return;
    LabelFace f{Face(p, 12, 700, false), p.warn};
    auto [tw, th] = LabelSize(f, mk.label, true);
    Rect2 at = labelSpot(mk.x, mk.y, r, 14, tw, th, bounds, s.phoneNormal, occupied);
    if (at.w > 0) DrawLabel(g, s, f, mk.label, at);
  }
};

class MotionLayer : public Layer {
 public:
  MotionLayer(QWidget* parent, std::shared_ptr<Shared> s) : Layer(parent, std::move(s), "map-motion") {
    // The timer is a member as well as a child: it is destroyed, and leaves the child list, before
    // the base class deletes its children, so it is never deleted twice.
    timer_.setParent(this);
    // Each tick asks again: a cell hidden under another page gets no paints that would stop it.
    connect(&timer_, &QTimer::timeout, this, [this] {
      schedule();
      if (s_->rate > 0) update();
    });
  }
  int rate() const { return s_->rate; }
  // Picks the frame rate for the present state and sets the timer to it: 60 with comets, or 30 on
  // a phone; 20 when only the rings around the You marks move; 0 when nothing flows, the cell is
  // not visible, or a compact cell has no comets. Cheap enough to be called from every tick and
  // paint.
  void schedule() {
    Shared& s = *s_;
    int rate = 0;
    if (s.model.flowing && s.visible && s.visible() && isVisible()) {
      if (!s.tracks.empty()) rate = s.phone ? 30 : 60;
      else if (!s.compact) rate = 20;
    }
    s.rate = rate;
    if (rate == 0) {
      timer_.stop();
      return;
    }
    int interval = 1000 / rate;
    // An active timer at the right interval is left alone: starting it again at each paint would
    // push its next tick back every time. The intervals are whole milliseconds, 16, 33 and 50.
    if (!timer_.isActive() || timer_.interval() != interval) timer_.start(interval);
  }

  bool ticking() const { return timer_.isActive(); }

 protected:
  void hideEvent(QHideEvent*) override { schedule(); }
  void paintEvent(QPaintEvent*) override {
    Shared& s = *s_;
    schedule();
    if (!s.model.flowing) return;
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    int64_t t = static_cast<int64_t>(NowMs());
    // The position in a cycle of 3.4 seconds, from 0 up to 1; 1700 ms into it gives 0.5. It comes
    // from the clock alone, so a repaint or a rebuilt track list doesn't set the comets back.
    double c = static_cast<double>(t % 3400) / 3400;
    QRectF view(rect());
    for (const Track& tr : s.tracks) {
      // A track of another copy of the world that lies wholly outside the layer (with room for
      // the departure ripple) draws nothing.
      if (!tr.bounds.adjusted(-18, -18, 18, 18).intersects(view)) continue;
      // Opacity() replaces a colour's alpha, so the track's own alpha is multiplied into each
      // value below.
      double A = tr.col.a / 255.0;
      float f = tailFraction(tr.along.length);
      float D = 0.5f * tr.cw + 1.2f;
      // Two comets share each arc, half a cycle apart. The floor wraps the sum: an offset of 0.7
      // at cycle position 0.6 gives 1.8 for the second one, which becomes 0.8.
      for (int i = 0; i < 2; ++i) {
        double gph = tr.off + c + 0.5 * i;
        gph -= std::floor(gph);
        // Slows the comet at both ends: its speed is 0.45 of the average there and 1.55 in the
        // middle. A quarter into the cycle it has covered about 0.16 of the arc. A factor below 1
        // keeps it from ever moving backwards.
        double l = gph - 0.55 * std::sin(2 * M_PI * gph) / (2 * M_PI);
        // Fades in over the first 8 % of the way and out over the last 10 %: at 0.04 and at 0.95
        // the factor is 0.5.
        double o = std::min({l / 0.08, 1.0, (1 - l) / 0.1});
        o = std::max(o, 0.0);
        if (o > 0) {
          // The tail is six short pieces, oldest first. Width grows from about 0.54 to the full
          // width and opacity with the square, from 1/36 to 1. A piece that would end before the
          // arc's start is skipped, and one that straddles it is cut there.
          for (int j = 0; j < 6; ++j) {
            double e = l - (5 - j) * f / 6.0;
            if (e <= 0) continue;
            double st = std::max(l - (6 - j) * f / 6.0, 0.0);
            double I = (j + 1) / 6.0;
            auto a = tr.along.at(static_cast<float>(st)), b = tr.along.at(static_cast<float>(e));
            g.setPen(QPen(Q(Opacity(tr.col, A * I * I * o)), (0.45 + 0.55 * I) * tr.cw, Qt::SolidLine, Qt::FlatCap));
            g.drawLine(QPointF(a.first, a.second), QPointF(b.first, b.second));
          }
          // The head: glow, disc and white core, each at the comet's fade.
          auto pt = tr.along.at(static_cast<float>(l));
          FillCircle(g, pt.first, pt.second, D + 3, Opacity(tr.col, A * 0.18 * o));
          FillCircle(g, pt.first, pt.second, D, Opacity(tr.col, A * o));
          FillCircle(g, pt.first, pt.second, std::max(0.45f * D, 0.9f), Opacity(theme::kWhite, 0.95 * o));
        }
        // gph wraps from 1 to 0 just as a comet has reached the exit and faded, so the ring opens
        // at that end of the arc as the comet goes out.
        if (gph < 0.3) {
          // The departure ripple over the first 30 % of the cycle.
          double Q2 = 1 - gph / 0.3;
          // Halfway through, at gph = 0.15, Q2 is 0.5: the ring has radius 10.5, width 0.9 and a
          // quarter of its first opacity.
          Color rc = Opacity(tr.col, A * 0.45 * Q2 * Q2);
          if (rc.a > 0)
            StrokeCircle(g, tr.x1, tr.y1, static_cast<float>(5 + 11 * gph / 0.3), static_cast<float>(0.3 + 1.2 * Q2), rc);
        }
      }
    }
    // The ring around a You mark grows from radius 8 to 22 every 840 ms. Its opacity starts at 0.3
    // and reaches 0 at m = 13.8, just before the radius jumps back, so the jump is not seen.
    double m = std::fmod(static_cast<double>(t) / 60, 14);
    double a = std::max(0.3 - m / 46, 0.0) * (s.youCol.a / 255.0);
    for (auto [x, y] : s.yous) StrokeCircle(g, x, y, static_cast<float>(8 + m), 1, Opacity(s.youCol, a));
  }

 private:
  QTimer timer_;
};

// The map element: takes the pointer in the expanded cell.
class MapBox : public QWidget {
 public:
  MapBox(QWidget* parent, std::shared_ptr<Shared> s) : QWidget(parent), s_(std::move(s)) {
    setObjectName("map");
    kit::SetRole(this, QAccessible::Graphic);
  }
  // Set for the expanded view only. While false, the pointer handlers defer to QWidget, which
  // ignores the events, so they go on to the parent.
  bool input = false;

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (QObject* o : children())
      if (auto* w = qobject_cast<QWidget*>(o); w && w->inherits("QWidget") && dynamic_cast<Layer*>(w))
        w->setGeometry(rect());
  }
  // Peek reads the view without subscribing to it. mapMoved must be set before Set: the model's
  // watch reacts to the new view, hands the flag to easeMap and clears it, so a flag raised later
  // would be counted for the next change.
  void change(const std::function<MapView(MapView)>& f) {
    HeroUI& h = heroOf(*s_->ui);
    MapView v = f(h.mapView.Peek());
    h.mapMoved = true;
    h.mapView.Set(v);
  }
  void cancelPress() {
    release(heroOf(*s_->ui).mapPress, true);
    setCursor(Qt::OpenHandCursor);
  }
  // The press is kept in the window's HeroUI, where moves, the release and a cancel all find it.
  void mousePressEvent(QMouseEvent* e) override {
    if (!input) return QWidget::mousePressEvent(e);
    pressAt(heroOf(*s_->ui).mapPress, e->button() == Qt::LeftButton, static_cast<float>(e->position().x()),
            static_cast<float>(e->position().y()));
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!input) return QWidget::mouseMoveEvent(e);
    HeroUI& h = heroOf(*s_->ui);
    bool other = (e->buttons() & ~Qt::LeftButton) != Qt::NoButton;
    InputStep st = moveTo(h.mapPress, other, static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
    // The closed hand appears only once moveTo reports a pan, so a press that has not become a
    // drag keeps the open hand.
    if (st.pan) {
      setCursor(Qt::ClosedHandCursor);
      Projection f = s_->model.fitted;
      float W = static_cast<float>(width()), H = static_cast<float>(height());
      change([&](MapView v) { return panView(v, f, W, H, st.dx, st.dy); });
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!input) return QWidget::mouseReleaseEvent(e);
    setCursor(Qt::OpenHandCursor);
    // release() ends the press and tells whether it should fold the view; with true, as in
    // cancelPress, it is given up instead.
    InputStep st = release(heroOf(*s_->ui).mapPress, false);
    if (st.fold) s_->ui->home.fold();
    e->accept();
  }
  void wheelEvent(QWheelEvent* e) override {
    if (!input) return QWidget::wheelEvent(e);
    Projection f = s_->model.fitted;
    float W = static_cast<float>(width()), H = static_cast<float>(height());
    QPoint px = e->pixelDelta();
    if (!px.isNull() && !(e->modifiers() & Qt::ControlModifier)) {
      // Qt's pixel delta is how far the content should move (positive: down or right), as
      // every scroll view of the window reads it; the map moves the same way as under a drag.
      change([&](MapView v) { return panView(v, f, W, H, static_cast<float>(px.x()), static_cast<float>(px.y())); });
    } else {
      // A mouse wheel, or pixel scrolling with Ctrl held, zooms about the pointer. A notch up is
      // 120 units, so the factor is exp(0.48), about 1.6. As factors multiply, a notch back down
      // undoes it exactly, as far as zoomView's limits allow.
      double dy = -(px.isNull() ? e->angleDelta().y() : px.y());
      float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
      change([&](MapView v) { return zoomView(v, f, W, H, x, y, std::exp(-0.004 * dy)); });
    }
    e->accept();
  }
  bool event(QEvent* e) override {
    if (input && e->type() == QEvent::NativeGesture) {
      auto* g = static_cast<QNativeGestureEvent*>(e);
      if (g->gestureType() == Qt::ZoomNativeGesture) {
        Projection f = s_->model.fitted;
        float W = static_cast<float>(width()), H = static_cast<float>(height());
        float x = static_cast<float>(g->position().x()), y = static_cast<float>(g->position().y());
        // The gesture reports the change since its last event, so a value of 0.05 zooms by 1.05.
        change([&](MapView v) { return zoomView(v, f, W, H, x, y, 1 + g->value()); });
        return true;
      }
    }
    // The press ends without a release when the grab goes elsewhere: a popup opens, the window
    // turns inactive or the map is hidden. Under the implicit grab of a press Qt sends no
    // Leave, so a Leave also means the grab is gone. A cancelled press never folds the cell.
    if (input) switch (e->type()) {
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::UngrabMouse:
          cancelPress();
          break;
        case QEvent::ActivationChange:
          // This event comes both when the window turns active and when it turns inactive; only
          // the second ends the press.
          if (!isActiveWindow()) cancelPress();
          break;
        default:
          break;
      }
    // The window turning active or inactive starts or stops the motion: repaint every layer.
    if (e->type() == QEvent::ActivationChange || e->type() == QEvent::Show)
      for (QObject* o : children())
        if (auto* l = dynamic_cast<QWidget*>(o)) l->update();
    return QWidget::event(e);
  }

 private:
  std::shared_ptr<Shared> s_;
};

// ---- overlays ----


// Holds one route card and shifts it sideways by dx while it slides in; sized as the card.
class SlideBox : public QWidget {
 public:
  // The layout sees this box in place of the card, so the card's size policy and least width are
  // copied here once, while its size hints are asked for anew each time.
  SlideBox(QWidget* parent, QWidget* inner) : QWidget(parent), inner_(inner) {
    inner->setParent(this);
    setSizePolicy(inner->sizePolicy());
    setMinimumWidth(inner->minimumWidth());
  }
  QSize sizeHint() const override { return inner_ ? inner_->sizeHint() : QSize(); }
  QSize minimumSizeHint() const override { return inner_ ? inner_->minimumSizeHint() : QSize(); }
  void setDx(int dx) {
    if (dx == dx_) return;
    dx_ = dx;
    place();
  }
  int dx() const { return dx_; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // Only the card moves inside the box. The box keeps its place, so sliding needs no new layout of
  // the list, and the part pushed past the edge is clipped.
  void place() {
    if (inner_) inner_->setGeometry(dx_, 0, width(), height());
  }
  QPointer<QWidget> inner_;
  int dx_ = 0;
};

// What a route card shows; a change rebuilds its content.
struct MapCardKey {
  std::string name, display, route;
  int64_t delay = 0;
  bool tested = false, refused = false;
  app::Located where;
  bool operator==(const MapCardKey&) const = default;
};

// A card's entrance (0 to 1) and its resting opacity (1 live, 0.4 not): target is the opacity
// drawn now, goal the one it moves to; gen tells a pending move that a newer one replaced it.
struct CardFx {
  // Entrance and resting opacity are kept apart so that both can move at once. The opacity drawn
  // is their product: half entered and resting at 0.4 gives 0.2, with the card 9 pixels to the
  // right.
  double enter = 1, target = 1, goal = 1;
  int gen = 0;
  QPointer<QVariantAnimation> fade;
  QPointer<QGraphicsOpacityEffect> eff;
  QPointer<SlideBox> box;
  void apply() {
    double o = target * enter;
    if (eff) {
      eff->setOpacity(o);
      // An enabled opacity effect has Qt draw the card into a pixmap first; switched off at full
      // opacity, the card paints directly.
      eff->setEnabled(o < 0.999);
    }
    if (box) box->setDx(static_cast<int>(std::lround(18 * (1 - enter))));
  }
};

// Runs f whenever the watched widget's layout asks to be done again (a row came or went), or
// on another event of the watched widget's (its resize).
class MapRelayout : public QObject {
 public:
  // A child of the watched widget, so it goes with it. The filter passes the event on, and f runs
  // before the widget handles it.
  MapRelayout(QObject* watched, std::function<void()> f, QEvent::Type on = QEvent::LayoutRequest)
      : QObject(watched), f_(std::move(f)), on_(on) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == on_) f_();
    return false;
  }

 private:
  std::function<void()> f_;
  QEvent::Type on_;
};

QWidget* Legend(UI& ui, const Pal& p, QWidget* parent, std::shared_ptr<Shared> s, kit::Memo<std::vector<MapArc>>* arcs) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("map-legend-column");
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(3);
  Pal pc = p;
  QWidget* rows = kit::List<MapArc>(
      w, [arcs] { return arcs->Get(); }, [](const MapArc& a) { return a.route; },
      [u, pc, s, arcs](const MapArc& a, QWidget* par) -> QWidget* {
        auto* row = new QWidget(par);
        row->setObjectName(QS("legend-" + a.route));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(6);
        rl->addStretch(1);
        std::string id = a.route;
        auto* name = MakeText(row, pc, [u, id] { return u->route(id).Name; }, {11, 400}, Fixed(pc.ink2));
        rl->addWidget(name);
        auto* bar = new controls::Box(row);
        bar->look.fill = Fixed(pc.routeColor(id));
        bar->look.radius = pc.round;
        bar->setFixedSize(14, 2);
        rl->addWidget(bar, 0, Qt::AlignVCenter);
        // Dim while its group carries no traffic.
        auto* eff = new QGraphicsOpacityEffect(row);
        row->setGraphicsEffect(eff);
        eff->setOpacity(a.live ? 1 : 0.35);
        eff->setEnabled(!a.live);
        // A row is built once for its route, so the live flag it was built with grows old; the
        // watch looks it up in the present list. The effect is changed untracked so that only the
        // list triggers this again.
        kit::Watch(row, [arcs, id, eff] {
          bool live = false;
          for (const MapArc& x : arcs->Get())
            if (x.route == id && x.live) live = true;
          kit::Untracked([&] {
            eff->setOpacity(live ? 1 : 0.35);
            eff->setEnabled(!live);
            return 0;
          });
        });
        s->legendRows[id] = row;
        // The row leaves the registry with itself (a row built again under its id keeps its place).
        std::weak_ptr<Shared> ws = s;
        QObject::connect(row, &QObject::destroyed, [ws, id, row] {
          auto sh = ws.lock();
          if (!sh) return;
          // A guarded pointer may already read null by the time its widget reports its end, so an
          // empty entry counts as this row's too.
          if (auto it = sh->legendRows.find(id); it != sh->legendRows.end() && (!it->second || it->second == row))
            sh->legendRows.erase(it);
        });
        return row;
      },
      false, 3);
  rows->setObjectName("legend-rows");
  col->addWidget(rows);
  return w;
}

QWidget* RouteCards(UI& ui, const Pal& p, QWidget* parent, std::shared_ptr<Shared> s, kit::Memo<std::vector<MapArc>>* arcs) {
  UI* u = &ui;
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName("map-routes");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  Pal pc = p;
  QWidget* list = kit::List<MapArc>(
      nullptr, [arcs] { return arcs->Get(); }, [](const MapArc& a) { return a.route; },
      [u, pc, s, arcs](const MapArc& a, QWidget* par) -> QWidget* {
        auto* card = new controls::Button(par);
        std::string id = a.route;
        card->setObjectName(QS(id));
        card->setMinimumWidth(10);
        // The width hint is ignored, so a long name cannot widen the list: the card takes the
        // width the scroll area gives it.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        card->rest.fill = card->hover.fill = card->press.fill = Fixed(theme::Alpha(pc.sheet, 0.88));
        card->rest.border = card->hover.border = card->press.border = Fixed(pc.hair);
        card->rest.radius = card->hover.radius = card->press.radius = pc.r(8);
        card->follow();
        // The content follows the arc's exit node (its name, flag, place and delay) and the
        // group's name: rebuilt when any of them changes.
        auto arcOf = [arcs, id] {
          for (const MapArc& x : arcs->Get())
            if (x.route == id) return x;
          // For the moment when the arc has left the list but its card still stands: the key can
          // still be worked out, from a node without data.
          MapArc none;
          none.route = id;
          return none;
        };
        auto key = [u, arcOf, id] {
          MapArc x = arcOf();
          return MapCardKey{x.node.Name, x.node.Display, u->route(id).Name, x.node.Delay, x.node.Tested, x.node.Refused, *x.node.Where};
        };
        auto* l = card->row(0, QMargins(10, 8, 10, 8));
        std::weak_ptr<Shared> ws = s;
        auto* content = kit::Rebuild<MapCardKey>(card, key, [u, pc, card, arcOf, id, ws](QWidget* at) -> QWidget* {
          // Read untracked because the key alone decides when the content is rebuilt.
          MapArc a = kit::Untracked(arcOf);
          std::string routeName = kit::Untracked([&] { return u->route(id).Name; });
          card->setAccessibleName(QS(a.node.Display));
          card->setAccessibleDescription(QS(routeName + " · " + controls::PlaceName(a.node) + " · " +
                                            controls::fmtTest(a.node.Delay, a.node.Tested, a.node.Refused)));
          kit::SetTip(card, a.node.Display);
          auto* w = new QWidget(at);
          w->setObjectName("card-content");
          w->setAttribute(Qt::WA_TransparentForMouseEvents);
          auto* row = new QHBoxLayout(w);
          row->setContentsMargins(0, 0, 0, 0);
          row->setSpacing(10);
          row->addWidget(controls::Swatch(w, 8, pc.routeColor(id)));
          auto* colw = new QWidget(w);
          auto* cl = new QVBoxLayout(colw);
          cl->setContentsMargins(0, 0, 0, 0);
          cl->setSpacing(2);
          cl->addWidget(controls::Flagged(
              colw, pc,
              [&](QWidget* par2) {
                auto* t = MakeText(par2, pc, a.node.Display, {14, 600}, Fixed(pc.ink));
                t->setObjectName("card-name");
                t->setMinimumWidth(0);
                return t;
              },
              14, a.node));
          auto* sub = new QWidget(colw);
          auto* sl = new QHBoxLayout(sub);
          sl->setContentsMargins(0, 0, 0, 0);
          sl->setSpacing(6);
          auto* where = MakeText(sub, pc, routeName + " · " + controls::PlaceName(a.node), {11.5, 400}, Fixed(pc.mute));
          where->setObjectName("card-where");
          where->setMinimumWidth(0);
          std::string net = controls::ExitNet(a.node.Where);
          if (!net.empty()) kit::SetTip(where, net);
          sl->addWidget(where, 1);
          sl->addWidget(controls::LocTag(sub, pc, a.node.Where->Source));
          cl->addWidget(sub);
          colw->setMinimumWidth(0);
          row->addWidget(colw, 1);
          QWidget* delay;
          if (pc.console && a.node.Tested && a.node.Delay < 1) {
            delay = controls::FailTag(w, pc, controls::fmtTest(a.node.Delay, a.node.Tested, a.node.Refused), 11);
          } else {
            // Untested is muted; 0 or less is a failed test; 1 to 199 is good, 200 to 499 a
            // warning, and from 500 on it takes the same colour as a failure.
            Color dc = !a.node.Tested ? pc.mute : a.node.Delay <= 0 ? pc.signal : a.node.Delay < 200 ? pc.good
                                                                                  : a.node.Delay < 500 ? pc.warn
                                                                                                       : pc.signal;
            delay = MakeText(w, pc, controls::fmtTest(a.node.Delay, a.node.Tested, a.node.Refused), {12, 400, true},
                             Fixed(dc));
          }
          delay->setObjectName("card-delay");
          row->addWidget(delay);
          // Each rebuild makes new labels, so the registry entry must be pointed at them again.
          // The weak pointer leaves this out once the cell's shared state is gone.
          if (auto sh = ws.lock()) {
            MapCardEls& els = sh->cards[id];
            els.name = w->findChild<QWidget*>("card-name");
            els.delay = delay;
          }
          return w;
        });
        content->setMinimumWidth(0);
        l->addWidget(content, 1);
        QObject::connect(card, &QAbstractButton::clicked, card, [u, id] { u->openRoutes(id, ""); });
        // Cards slide in from 18 px to the right and fade in one after another; a card whose
        // group carries no traffic stays dim, and follows when its group starts or stops.
        auto* box = new SlideBox(par, card);
        box->setObjectName(QS("slide-" + id));
        auto fx = std::make_shared<CardFx>();
        fx->eff = new QGraphicsOpacityEffect(card);
        card->setGraphicsEffect(fx->eff);
        fx->box = box;
        // Under the still flag the card starts fully entered, as no entrance animation will run to
        // bring it in.
        fx->enter = kit::Still() ? 1 : 0;
        fx->target = fx->goal = a.live ? 1.0 : 0.4;
        fx->apply();
        // A group that starts or stops carrying traffic moves its card's opacity as the card
        // came in: over 360 ms, after 120 ms + 40 ms for each card before it.
        QPointer<QWidget> self = card;
        kit::Watch(card, [arcs, id, fx, self] {
          double t = 0.4;
          int at = 0, i = 0;
          for (const MapArc& x : arcs->Get()) {
            if (x.route == id) {
              at = i;
              if (x.live) t = 1;
            }
            ++i;
          }
          kit::Untracked([&] {
            // Any change to the arcs runs this watch; only a changed goal may go on, or every
            // snapshot would start the fade over.
            if (t == fx->goal) return 0;
            fx->goal = t;
            // Stopping the fade does not reach a start still waiting on its timer; the raised
            // number does. The new fade begins at the opacity drawn now, so a group that stops and
            // starts again quickly causes no jump. The third card waits 200 ms.
            int gen = ++fx->gen;
            if (fx->fade) fx->fade->stop();
            if (kit::Still()) {
              fx->target = t;
              fx->apply();
              return 0;
            }
            QTimer::singleShot(cardDelay(at), self, [self, fx, gen, t] {
              if (!self || fx->gen != gen) return;
              fx->fade = kit::Animate(self, fx->target, t, 360, kit::Smooth(), [fx](double v) {
                fx->target = v;
                fx->apply();
              });
            });
            return 0;
          });
        });
        if (!kit::Still()) {
          QPointer<QWidget> cp = card;
          int at = 0;
          for (const MapArc& x : arcs->Peek()) {
            if (x.route == id) break;
            ++at;
          }
          // A route not found in the list would otherwise wait longer than every card; it starts
          // with the first instead.
          if (at >= static_cast<int>(arcs->Peek().size())) at = 0;
          QTimer::singleShot(cardDelay(at), card, [cp, fx] {
            if (!cp) return;
            kit::Animate(cp, 0, 1, 360, kit::Smooth(), [fx](double v) {
              fx->enter = v;
              fx->apply();
            });
          });
        }
        // In the registry while the card lives (the content registered its title and delay).
        s->cards[id].card = card;
        std::weak_ptr<Shared> wcards = s;
        // The address is kept only to compare it; the card is being destroyed and must not be used
        // through it.
        QObject::connect(card, &QObject::destroyed, [wcards, id, gone = static_cast<QWidget*>(card)] {
          auto sh = wcards.lock();
          if (!sh) return;
          // A card made again under the same id before this one went keeps its entry.
          auto it = sh->cards.find(id);
          if (it != sh->cards.end() && (!it->second.card || it->second.card == gone)) sh->cards.erase(it);
        });
        return box;
      },
      false, 8);
  auto* inner = new QWidget;
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(0, 0, 0, 0);
  il->addWidget(list);
  // Takes up the spare height so that the cards stay at the top.
  il->addStretch(1);
  inner->setMinimumWidth(10);
  inner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  scroll->setWidget(inner);
  // Must follow setWidget(), which turns the background fill on for the widget it is given; set
  // earlier, it would be undone and the list would cover the map.
  inner->setAutoFillBackground(false);
  scroll->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

std::string mapViewSay(const Projection& fitted, const MapView& v) {
  Projection q = viewOf(fitted, v);
  // The centre may lie beyond the date line when the range does, so the longitude is brought back
  // to within 180 degrees: 190 becomes -170 and is written as 170.0°W.
  double lat = (q.lat0 + q.lat1) / 2, lon = std::remainder((q.lon0 + q.lon1) / 2, 360.0);
  if (!std::isfinite(lat) || !std::isfinite(lon)) lat = lon = 0;
  char la[32], lo[32], zo[32];
  // "-0.0" reads oddly: round first, then pick the side.
  double rl = std::round(lat * 10) / 10, rn = std::round(lon * 10) / 10;
  // Both signs name the same meridian, so it is always written as east.
  if (rn == -180) rn = 180;
  // The side comes from the rounded value: -0.04 rounds to zero, which is not below 0, and reads
  // 0.0°N.
  std::snprintf(la, sizeof la, "%.1f°%s", std::fabs(rl), rl < 0 ? "S" : "N");
  std::snprintf(lo, sizeof lo, "%.1f°%s", std::fabs(rn), rn < 0 ? "W" : "E");
  // A zoom of 0 is the untouched view, shown as 1.0.
  std::snprintf(zo, sizeof zo, "%.1f", v.zoom == 0 ? 1.0 : v.zoom);
  return Sprintf(i18n::T("中心 %s，%s · 缩放 %s×", "Centre %s, %s · zoom %s×"), std::string(la), std::string(lo),
                 std::string(zo));
}

// Builds the cell for one view at one size. W, H and the phone flag are read here once and kept,
// so another size needs a new cell. The layers come first, then the watches that keep the model
// current and repaint them, then the overlays, whose bounds the arcs layer reads back to keep its
// labels clear.
QWidget* MapCell(UI& ui, const Pal& p, QWidget* parent, const std::string& view, float W, float H) {
  UI* u = &ui;
  auto s = std::make_shared<Shared>();
  s->ui = &ui;
  s->pal = p;
  s->view = view;
  s->phone = kit::Untracked([&] {
    int w = ui.winW.Get();
    // 599 is a phone and 600 is not; a width of 0 counts as no phone.
    return w > 0 && w < 600;
  });
  bool expanded = view == "expanded";
  s->compact = W < 300 || H < 170;
  s->phoneNormal = s->phone && view == "normal";
  s->tight = s->compact && !s->phoneNormal;
  s->bg = expanded ? p.sheet : p.paper;
  auto* cell = new QWidget(parent);
  cell->setObjectName("map-cell");
  s->cell = cell;
  auto* box = new MapBox(cell, s);
  box->setGeometry(0, 0, static_cast<int>(W), static_cast<int>(H));
  auto* land = new LandLayer(box, s, "map-land");
  auto* arcs = new ArcsLayer(box, s, "map-arcs");
  auto* motion = new MotionLayer(box, s);
  for (QWidget* l : {static_cast<QWidget*>(land), static_cast<QWidget*>(arcs), static_cast<QWidget*>(motion)})
    l->setGeometry(0, 0, static_cast<int>(W), static_cast<int>(H));
  s->land = land;
  s->arcs = arcs;
  s->motion = motion;
  box->setAccessibleName(QS(std::string(i18n::T("出口地图", "Exit map"))));
  QPointer<QWidget> cellp = cell;
  // Decides whether anything may move: the cell is shown, the home page is open and the window is
  // active. A window that is kept off the screen, or a root without one, counts as active. It
  // holds only a guarded pointer to the cell, so the shared state doesn't keep itself alive.
  s->visible = [u, cellp] {
    if (!cellp || !cellp->isVisible()) return false;
    QWidget* win = cellp->window();
    bool active = !win || win->isActiveWindow() || win->testAttribute(Qt::WA_DontShowOnScreen) || !u->hasWindow();
    return active && kit::Untracked([&] { return u->onPage("home"); });
  };
  auto repaint = [s] {
    if (s->land) s->land->update();
    if (s->arcs) s->arcs->update();
    if (s->motion) {
      s->motion->update();
      // Called at once besides the update: a hidden layer gets no paint, so the timer would not be
      // set from there.
      static_cast<MotionLayer*>(s->motion.data())->schedule();
    }
  };
  kit::Build(cell, [&] {
    if (!expanded) {
      kit::Watch(cell, [u] {
        HeroUI& hh = heroOf(*u);
        // A view other than the expanded one always starts from the fitted map. The comparison
        // keeps the watch, which reads the signal it sets, from running itself again without end.
        if (!(hh.mapView.Get() == MapView{})) kit::Untracked([&] {
            hh.mapView.Set(MapView{});
            return 0;
          });
      });
    }
    bool phone = s->phone;
    auto* arcMemo = kit::MakeMemo<std::vector<MapArc>>([u, phone] { return mapArcs(*u->snap.Get(), phone); });
    // The model follows the snapshot, the arcs, the legend's width and (expanded) the view.
    QPointer<MapBox> boxp(box);
    kit::Watch(cell, [u, s, arcMemo, view, W, H, expanded, repaint, boxp] {
      const app::Snapshot& snap = *u->snap.Get();
      (void)arcMemo->Get();
      HeroUI& hh = heroOf(*u);
      // Each view subscribes only to what it uses: the expanded one to the pan and zoom, the
      // others to the legend's width, which takes room from the map.
      float legend = expanded ? 0 : hh.legendW.Get();
      MapView mv = expanded ? hh.mapView.Get() : MapView{};
      HeroExit ex = heroExitNode(snap, "default");
      s->model = mapModel(snap, s->phone, view, 0, 0, W, H, legend, mv, ex.node, ex.found);
      // Screen readers (and the window tests) learn where the map looks.
      if (expanded && boxp) boxp->setAccessibleDescription(QS(mapViewSay(s->model.fitted, mv)));
      // Untracked, because this part reads and writes state that must not become a reason to run
      // the watch again.
      kit::Untracked([&] {
        std::vector<std::pair<std::string, std::string>> tests;
        for (const auto& a : s->model.arcs) tests.emplace_back(a.node.Name, u->route(a.route).Main.URL);
        // Called at every change of the model, but Seer does nothing while the list of tests is
        // the same.
        if (s->cell) s->seer.show(*u, s->cell, tests);
        // The order matters: easeMap needs the moved flag, which is cleared after it, and the
        // geometry is marked stale before the repaint that works it out again.
        easeMap(hh.eases, hh.mapMoved, view, s->model);
        if (s->phoneNormal) s->speedAvoid.Set(speedAvoid(s->model, W, H));
        hh.mapMoved = false;
        s->geom.valid = false;
        return 0;
      });
      repaint();
    });
    if (expanded) {
      box->input = true;
      box->setCursor(Qt::OpenHandCursor);
    }
    // Turning the page changes what visible() answers without touching the model, so the layers
    // have to be asked again.
    kit::Watch(cell, [u, repaint] {
      (void)u->page.Get();
      repaint();
    });
    if (!s->compact && W >= 420) {
      // The four live figures, 16 from the top and 20 from the right.
      s->stats = MapStats(ui, p, cell);
    }
    if (s->phoneNormal) {
      // The phone's speed badge, in the corner that covers the least of the map.
      auto* region = kit::Rebuild<std::vector<Rect2>>(
          cell, [s] { return s->speedAvoid.Get(); },
          [u, p, s, W, H](QWidget* host) -> QWidget* {
            auto* layer = new QWidget(host);
            layer->setAttribute(Qt::WA_TransparentForMouseEvents);
            std::vector<Rect> avoid;
            for (const Rect2& r : s->speedAvoid.Peek()) avoid.push_back({r.x, r.y, r.w, r.h});
            auto [badge, at] = phoneMapSpeed(*u, p, layer, avoid, W, H, s->bg);
            // From here the arcs layer treats the badge as an obstacle.
            s->speedRect = Rect2{at.X, at.Y, at.W, at.H};
            QObject::connect(badge, &QObject::destroyed, [s] { s->speedRect = Rect2{}; });
            return layer;
          });
      region->setAttribute(Qt::WA_TransparentForMouseEvents);
      region->setGeometry(0, 0, static_cast<int>(W), static_cast<int>(H));
      region->raise();
    }
    // The statistics row's height as it is measured now (0 without the row), followed by the
    // card list and the legend whenever the row changes its size.
    QPointer<QWidget> statsRow = s->stats;
    auto statsH = [statsRow] { return statsRow ? static_cast<float>(statsRow->height()) : 0.0f; };
    if (expanded && W >= 600) {
      auto* cards = RouteCards(ui, p, cell, s, arcMemo);
      QPointer<QScrollArea> cs = qobject_cast<QScrollArea*>(cards);
      // Places the list 270 wide and 18 from the right, under the statistics. With H = 500 and a
      // row 60 high, top is 90 and the room is 410; without the row, top is 50 and the room 450.
      auto fitCards = [cs, W, H, statsH] {
        if (!cs || !cs->widget()) return;
        float sh = statsH();
        int top = static_cast<int>(std::max(16 + sh + 14, 50.0f));
        int maxH = static_cast<int>(std::max(H - sh - 18, 0.0f));
        // Only as tall as its cards (at most the room it has): below the last card the map
        // itself takes the drags and the wheel.
        int room = std::max(0, std::min(maxH, static_cast<int>(H) - top));
        QLayout* l = cs->widget()->layout();
        int want = l ? l->sizeHint().height() : cs->widget()->sizeHint().height();
        cs->setGeometry(static_cast<int>(W) - 18 - 270, top, 270, std::clamp(want, 0, room));
      };
      fitCards();
      if (cs && cs->widget()) new MapRelayout(cs->widget(), fitCards);
      if (statsRow) new MapRelayout(statsRow, fitCards, QEvent::Resize);
      // The list fades in over 140 ms as the cell opens. As the view goes, the board fades a
      // picture of the list on its own over 140 ms (Flights::leaving).
      if (!kit::Still()) {
        auto* fx = new QGraphicsOpacityEffect(cards);
        fx->setOpacity(0);
        cards->setGraphicsEffect(fx);
        QPointer<QWidget> cp = cards;
        kit::Animate(cards, 0, 1, 140, kit::Smooth(), [cp](double v) {
          if (!cp) return;
          if (v >= 1) {
            // The fade drops its effect at the end, which deletes it. That is why each step asks
            // the widget for its present effect instead of keeping a pointer to it.
            cp->setGraphicsEffect(nullptr);
            return;
          }
          if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(cp->graphicsEffect())) e->setOpacity(v);
        });
      }
    }
    if (!expanded && !s->compact) {
      // A scroll view: rows past its room scroll instead of being cut off. While they all fit
      // it lets the pointer through to the cell.
      auto* legendScroll = new QScrollArea(cell);
      QPointer<QScrollArea> legendHost = legendScroll;
      legendHost->setObjectName("map-legend");
      legendHost->setFrameShape(QFrame::NoFrame);
      legendHost->setWidgetResizable(true);
      legendHost->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      legendHost->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      legendHost->viewport()->setAutoFillBackground(false);
      legendHost->setAutoFillBackground(false);
      auto* leg = Legend(ui, p, nullptr, s, arcMemo);
      legendHost->setWidget(leg);
      // Again after setWidget(), which switches the fill on.
      leg->setAutoFillBackground(false);
      s->legend = leg;
      auto place = [legendHost, leg, W, H, statsH] {
        if (!legendHost) return;
        // The room between the statistics row and the bottom margin: H = 300 without the row
        // leaves 262. Rows 280 high then scroll, the host widens by the scroll bar and stands at y
        // = 24.
        int maxH = static_cast<int>(std::max(H - 14 - statsH() - 16 - 8, 0.0f));
        QSize sz = leg->layout() ? leg->layout()->sizeHint() : leg->sizeHint();
        bool scrolls = sz.height() > maxH;
        int w = sz.width() + (scrolls ? legendHost->verticalScrollBar()->sizeHint().width() : 0);
        int h = std::min(sz.height(), maxH);
        legendHost->setGeometry(static_cast<int>(W) - 20 - w, static_cast<int>(H) - 14 - h, w, h);
        legendHost->setAttribute(Qt::WA_TransparentForMouseEvents, !scrolls);
      };
      // The legend's own relayout (a row come or gone, a name laid out anew) places it again
      // and tells the map's fit its new width. The rows' list lays itself out without always
      // asking the legend to, so both are watched.
      auto relaid = [u, legendHost, leg, place] {
        place();
        // A hidden legend keeps its width of 0. The test is against the parent, so it also holds
        // before the cell itself is shown.
        if (legendHost && legendHost->isVisibleTo(legendHost->parentWidget()))
          heroOf(*u).legendW.Set(static_cast<float>(leg->sizeHint().width()));
      };
      new MapRelayout(leg, relaid);
      if (QWidget* rows = leg->findChild<QWidget*>("legend-rows")) new MapRelayout(rows, relaid);
      if (statsRow) new MapRelayout(statsRow, place, QEvent::Resize);
      kit::Watch(legendHost, [u, legendHost, leg, place, phone] {
        // Either condition can be settled without reading the snapshot; the line after reads it
        // regardless, so the watch stays subscribed to it.
        bool show = u->home.x.Get().empty() && (phone || u->snap.Get()->Takeover.On);
        (void)u->snap.Get();
        kit::Untracked([&] {
          place();
          legendHost->setVisible(show);
          // The width goes to the model's watch, which fits the map beside the legend; 0 gives the
          // map the full width.
          heroOf(*u).legendW.Set(show ? static_cast<float>(leg->sizeHint().width()) : 0.0f);
          return 0;
        });
      });
      std::weak_ptr<UI> wu = u->weak_from_this();
      // The width lives in the window's state and outlasts this cell, so it is reset here or the
      // next map would leave room for a legend that is gone. The weak pointer skips this once the
      // window root itself is gone.
      QObject::connect(legendHost, &QObject::destroyed, [wu] {
        if (auto ui = wu.lock()) heroOf(*ui).legendW.Set(0);
      });
    }
  });
  return cell;
}

// Finds the shared state through the arcs layer's object name and returns a copy, so the caller's
// map doesn't follow later changes, though its widget pointers are the live ones. A null cell or
// one without that layer gives an empty map.
std::map<std::string, MapCardEls> MapCards(QWidget* cell) {
  auto* l = dynamic_cast<Layer*>(cell ? cell->findChild<QWidget*>("map-arcs") : nullptr);
  if (!l || !l->shared()) return {};
  return l->shared()->cards;
}

Rect phoneMapSpeedAt(const std::vector<Rect>& avoid, float w, float h) {
  std::vector<Rect2> away;
  for (const Rect& r : avoid) away.push_back({r.X, r.Y, r.W, r.H});
  Rect2 at = speedSpot(away, w, h);
  return {at.x, at.y, at.w, at.h};
}

std::pair<QWidget*, Rect> phoneMapSpeed(UI& ui, const Pal& p, QWidget* parent, const std::vector<Rect>& avoid, float w,
                                        float h, Color bg) {
  Rect at = phoneMapSpeedAt(avoid, w, h);
  auto* badge = new controls::Box(parent);
  badge->setObjectName("map-speed");
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->look.fill = Fixed(theme::Alpha(bg, 0.86));
  badge->look.radius = p.r(3);
  auto* row = badge->row(0, QMargins(4, 1, 4, 1));
  UI* u = &ui;
  auto* t = MakeText(badge, p, std::string(), {12, 600, true}, Fixed(p.ink));
  row->addWidget(t);
  badge->move(static_cast<int>(std::lround(at.X)), static_cast<int>(std::lround(at.Y)));
  // The badge takes the size of the rate it shows now, as the rate changes every tick.
  kit::Watch(badge, [u, badge, t] {
    std::string text = "↓ " + controls::fmtBytes(u->tick.Get()->Down) + "/s";
    kit::Untracked([&] {
      t->setText(text);
      badge->adjustSize();
      return 0;
    });
  });
  return {badge, at};
}

int MapFrameRate(QWidget* cell) {
  auto* m = cell ? cell->findChild<QWidget*>("map-motion") : nullptr;
  auto* ml = dynamic_cast<MotionLayer*>(m);
  if (!ml) return 0;
  // Worked out anew first, so the answer holds for the present state and not for the last paint.
  ml->schedule();
  return ml->rate();
}

void RegisterMap() {
  for (const char* v : {"normal", "compact", "expanded"}) {
    std::string view = v;
    // The size is read from the parent when the part is built, so the parent must have its final
    // size by then.
    UI::registerPart("home:map:" + view, [view](UI& ui, const Pal& p, QWidget* parent) {
      QSize s = parent ? parent->size() : QSize();
      return MapCell(ui, p, parent, view, static_cast<float>(s.width()), static_cast<float>(s.height()));
    });
  }
}

namespace {
// The comma expression runs the registration while the program's static objects are set up; the
// value itself only gives the call a place to stand.
const bool kMapRegistered = (RegisterMap(), true);
}

}  // namespace zorel::ui::home
