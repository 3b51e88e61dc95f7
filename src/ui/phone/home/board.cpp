// The narrow-window home board: its geometry, its cells gliding to their rectangles, opening
// and folding, the routes cell's group and the "/home/group/{id}" page.
#include "ui/phone/home/board.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/hero.h"
#include "ui/desktop/home/map.h"
#include "ui/desktop/home/page.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/rules.h"
#include "ui/phone/kit/hooks.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/home/ghost.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using controls::Q;
using controls::QS;

// The order matters: homePhone creates the cells in it and pairs cells[i] with the lines named
// after ids[i].
const std::vector<std::string>& phoneCellIds() {
  static const std::vector<std::string> ids = {"map", "routes", "apps", "events", "hero"};
  return ids;
}

std::string phoneCellName(const std::string& id) {
  if (id == "map") return std::string(i18n::T("地图与流量", "Map & traffic"));
  if (id == "routes") return std::string(i18n::T("分组策略", "Route groups"));
  if (id == "apps") return std::string(i18n::T("谁在用", "Who's using it"));
  if (id == "events") return std::string(i18n::T("刚刚", "Just now"));
  // Reached for "hero" and for an id that matched none of the tests above.
  return std::string(i18n::T("模式与接管", "Mode & takeover"));
}

// ---- geometry ----

std::map<std::string, PhoneRect> phoneBoardN(const std::string& x, int n, float w, float h) {
  // Lays out the board for the open cell x, where an empty x means that none is open. Neighbours
  // stand 1 pixel apart, and Board's ground shows through that gap as the dividing line, so the
  // sizes in each layout have to leave room for it.
  std::map<std::string, PhoneRect> out;
  // Half of the width without the gap: w = 361 gives 180, so the right cell starts at 181 and is
  // 180 wide too.
  float half = (w - 1) * 0.5f;
  if (x.empty()) {
    float heroH = phoneFlags().mobile ? 244.f : 280.f;
    // Height left for map and routes together, after the hero, the 100 high row of apps and
    // events, and three gaps. With h = 700 and a hero of 280 this is 317.
    float avail = h - heroH - 100 - 3;
    // Counts the rows of 38 that fit beside a map of 120 and the routes cell's fixed 48. An avail
    // of 317 gives 149 / 38, so 3. Five groups then make k = 3, two groups make k = 2, and k does
    // not drop below 1.
    int fit = static_cast<int>((avail - 120 - 40 - 8) / 38);  // truncated toward zero
    int k = std::max(1, std::min(n, fit));
    // The map takes what k rows leave: 317 - 162 = 155 in the example. The outer min wins over the
    // floor of 120, so the routes cell keeps at least 86, one row and its fixed part. At h = 540
    // avail is 157, and the map gets 71, not 120.
    float mapH = std::min(std::max(avail - (38.f * static_cast<float>(k) + 48), 120.f), avail - 86);
    out["map"] = {0, 0, w, mapH};
    out["routes"] = {0, mapH + 1, w, std::max(avail - mapH, 0.f)};
    float appsY = mapH + 1 + (avail - mapH) + 1;
    out["apps"] = {0, appsY, half, 100};
    out["events"] = {half + 1, appsY, w - half - 1, 100};
    // The hero takes the rest, which comes out as heroH again: in the example appsY is 319, so the
    // hero starts at 420 and is 280 high.
    out["hero"] = {0, appsY + 101, w, h - appsY - 101};
    return out;
  }
  // The open routes cell fills the board. The others keep an entry with height 0, which
  // phoneCellViewOf reads as "gone"; their Y decides where they glide to, the map to the top edge
  // and the rest to the bottom.
  if (x == "routes") {
    out["routes"] = {0, 0, w, h};
    out["map"] = {0, 0, w, 0};
    out["apps"] = {0, h, half, 0};
    out["events"] = {half + 1, h, w - half - 1, 0};
    out["hero"] = {0, h, w, 0};
    return out;
  }
  std::vector<std::vector<std::string>> rows;
  // An open apps or events cell gets the full width, so the pair is split into two rows. Otherwise
  // the two share one row as halves.
  if (x == "apps" || x == "events") rows = {{"map"}, {"routes"}, {"apps"}, {"events"}, {"hero"}};
  else rows = {{"map"}, {"routes"}, {"apps", "events"}, {"hero"}};
  // A closed row costs 52 plus its gap. At h = 700 five rows leave 700 - 4 * 53 = 488 for the open
  // one, and four rows leave 700 - 3 * 53 = 541.
  float big = h - static_cast<float>(rows.size() - 1) * 53;
  float y = 0;
  for (const auto& row : rows) {
    bool holds = std::find(row.begin(), row.end(), x) != row.end();
    float rowH = holds ? big : 52;
    if (row.size() == 1) {
      out[row[0]] = {0, y, w, rowH};
    } else {
      out[row[0]] = {0, y, half, rowH};
      out[row[1]] = {half + 1, y, w - half - 1, rowH};
    }
    y += rowH + 1;
  }
  return out;
}

PhoneRect phoneRectOf(const std::map<std::string, PhoneRect>& board, const std::string& id) {
  // An id that the board lacks gives a zero rectangle, and its height of 0 counts as gone further
  // on.
  auto it = board.find(id);
  return it == board.end() ? PhoneRect{} : it->second;
}

// A measured side is used when it is above zero; otherwise the window's side stands in, less 81
// for the height. The result is at least 540 high, which can exceed the page and make it scroll:
// an unmeasured page in a window 600 high gives 519, raised to 540.
std::pair<float, float> phoneBoardFit(float mw, float mh, float winW, float winH) {
  float w = mw > 0 ? mw : winW;
  float h = mh > 0 ? mh : winH - 81;
  if (h < 540) h = 540;
  return {w, h};
}

std::pair<float, float> phoneBoardSize(UI& ui, kit::Signal<QSize>& measured) {
  // Before the first resize is reported the signal holds an invalid QSize, -1 by -1, so both sides
  // take the fallback.
  QSize s = measured.Get();
  float mw = static_cast<float>(s.width()), mh = static_cast<float>(s.height());
  // The window's size is read (tracked) only for the fallbacks, as the board asks for it.
  float winW = mw > 0 ? 0 : static_cast<float>(ui.winW.Get());
  float winH = mh > 0 ? 0 : static_cast<float>(ui.winH.Get());
  return phoneBoardFit(mw, mh, winW, winH);
}

int phoneBoardGroups(UI& ui) {
  // This count becomes n in phoneBoardN, so one group more can make the routes cell taller and the
  // map shorter.
  int n = static_cast<int>(phoneGroupsShown(ui).size());
  // The cheap test of Active comes first, so devNetsShown is not evaluated while nothing is
  // active. Without an app the overlay goes in as null.
  if (ui.tick.Get()->Active > 0 &&
      home::devNetsShown(*ui.snap.Get(), ui.shownSettings(), ui.app ? ui.app->devOverlay : nullptr))
    ++n;
  return n;
}

phoneCellView phoneCellViewOf(const std::string& id, const std::string& open, const PhoneRect& r,
                              const PhoneRect& mapRect) {
  // The returned record decides when a face is built again, so a size is in it just where a change
  // of that size should rebuild. An open cell other than the map reports height 0, and strips
  // report no size, so a new height alone leaves those faces standing.
  if (open.empty()) return {"normal", r.W, r.H};
  if (open == id) return id == "map" ? phoneCellView{"open", r.W, r.H} : phoneCellView{"open", r.W, 0};
  if (r.H <= 0) return {"gone", 0, 0};
  // The map spans the full board in each layout, so a cell under three quarters of its width is
  // one of the halves: on a board 360 wide, 179.5 is below 270 and gives "mini". Cells without
  // height must be sorted out before this test.
  if (r.W < 0.75f * mapRect.W) return {"mini", 0, 0};
  return {"strip", 0, 0};
}

// ---- opening and folding ----

namespace {
// Puts back the tab remembered in tabBefore. The flag is dropped along with it, so further calls
// do nothing until the tab is taken again.
void GiveTabBack(UI& ui) {
  if (!ui.phone.tabTaken) return;
  ui.phone.tabTaken = false;
  ui.home.dtab.Set(ui.phone.tabBefore);
}
}  // namespace

// Clears what the last open cell left behind, from the search to the drag and the node picker.
// home.x is set last, so whatever reacts to the opening finds that state already reset.
void phoneExpand(UI& ui, const std::string& id) {
  GiveTabBack(ui);
  ui.home.query.Set("");
  ui.home.region.Set("");
  phoneSetGroup(ui, "");
  ui.phone.row.Set("");
  ui.phone.dragging.Set(false);
  ui.phone.groupDirect.Set(false);
  ui.phone.nodePickOpen.Set(false);
  ui.home.x.Set(id);
}

// Leaves the search, the region and groupDirect as they are; phoneExpand clears those at the next
// opening.
void phoneFold(UI& ui) {
  GiveTabBack(ui);
  phoneSetGroup(ui, "");
  ui.phone.row.Set("");
  ui.phone.dragging.Set(false);
  ui.phone.nodePickOpen.Set(false);
  ui.home.x.Set("");
}

void phoneOpenCell(UI& ui, const std::string& id, const std::string& group) {
  // The expansion has to come first, because it clears the group and groupDirect that are set
  // below. A group given for a cell other than routes is ignored.
  phoneExpand(ui, id);
  if (id == "routes" && !group.empty()) {
    phoneSetGroup(ui, group);
    ui.phone.groupDirect.Set(true);
  }
}

// An empty id closes the open group by clearing home.sub; any other id goes through openGroup.
void phoneSetGroup(UI& ui, const std::string& id) {
  if (!id.empty()) openGroup(ui, id);
  else ui.home.sub.Set("");
}

// Percent-decodes one path segment: "a%2Fb" gives "a/b". A malformed escape returns the whole
// input unchanged and not a half-decoded string, so "a%2Fb%" comes back as it was. A plus sign
// stays a plus sign.
std::string phoneDecodeSegment(const std::string& s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return s;  // a percent sign without two digits behind it
    int a = hex(s[i + 1]), b = hex(s[i + 2]);
    if (a < 0 || b < 0) return s;
    // Decoding goes byte by byte, so "%41" gives 4 * 16 + 1 = 65, an "A", and a character of
    // several UTF-8 bytes comes together from consecutive escapes. The step of 2 below skips the
    // digits, and the loop's own step skips the percent sign.
    out += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return out;
}

// Returns true when the group now shows inside the routes cell that is already open. The tests run
// before anything is changed, so a false leaves the UI as it was. The state is peeked at or read
// untracked, which keeps a tracking caller free of dependencies on it.
bool phoneGroupInPlace(UI& ui, const std::string& path) {
  static const std::string prefix = "/home/group/";
  if (path.rfind(prefix, 0) != 0) return false;
  if (ui.page.Peek() != "home") return false;
  if (ui.home.x.Peek() != "routes") return false;
  if (ui.phone.router->canBackPeek()) return false;
  if (!kit::Untracked([&] { return onPhone(ui); })) return false;
  phoneSetGroup(ui, phoneDecodeSegment(path.substr(prefix.size())));
  return true;
}

// ---- the group page ----

QWidget* phoneGroupPage(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
  std::string id = phoneDecodeSegment(route ? route->param("id") : std::string());
  UI* u = &ui;
  // The title is a function, worked out when asked for, and holds its own copy of the id.
  if (route) route->titleFn = [u, id] { return routesPhoneTitle(*u, id); };
  // Opens the group just when it is not the current one, so building the page again for the same
  // id does not repeat openGroup.
  if (kit::Untracked([&] { return ui.home.sub.Get(); }) != id) openGroup(ui, id);
  auto* body = new QWidget(parent);
  body->setObjectName(QS("group:" + id));
  body->setMinimumHeight(0);
  body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  l->addWidget(routesPhoneDetail(ui, p, body, id), 1);
  return body;
}

// ---- the board's widgets ----

namespace {

// Rounds the edges and derives the size from them, so cells keep their gap on whole pixels. On a
// board 360 wide the left half ends at 179.5, which rounds to 180, and the right one starts at
// 180.5, which rounds to 181 and ends at 360. Rounding the width of 179.5 by itself would reach
// 361.
QRect Snap(const PhoneRect& r) {
  int l = static_cast<int>(std::lround(r.X)), t = static_cast<int>(std::lround(r.Y));
  int rr = static_cast<int>(std::lround(r.X + r.W)), b = static_cast<int>(std::lround(r.Y + r.H));
  return QRect(l, t, std::max(0, rr - l), std::max(0, b - t));
}

// One cell: a pressable frame that glides to its rectangle with the board's motion (a jump
// the first time and under the still flag).
class Cell : public controls::Button {
 public:
  Cell(QWidget* parent, std::string id) : Button(parent), id_(std::move(id)) {}
  // A call with the current target changes nothing, so a running glide is not restarted. A new
  // target stops the glide and starts from the geometry reached so far, without a jump. The cell
  // is shown before it grows, because land hid it if it had no height.
  void glide(const QRect& r) {
    if (r == target_ && !first_) return;
    QRect from = geometry();
    bool first = first_;
    first_ = false;
    target_ = r;
    if (anim_) anim_->stop();
    if (r.height() > 0) show();
    if (first || kit::Still() || from == r) {
      land();
      return;
    }
    anim_ = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [this, from, r](double t) {
      auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
      setGeometry(QRect(QPoint(mix(from.left(), r.left()), mix(from.top(), r.top())),
                        QSize(mix(from.width(), r.width()), mix(from.height(), r.height()))));
      if (t >= 1) land();
    });
  }
  QRect target() const { return target_; }

 private:
  // At rest: a cell without height is out of the way of taps and of assistive technology.
  void land() {
    setGeometry(target_);
    if (target_.height() <= 0) hide();
  }
  std::string id_;
  QRect target_;
  bool first_ = true;
  QPointer<QVariantAnimation> anim_;
};

// The twisted look's wavy lines along the cells' inner sides, following them as they glide.
class Lines : public QWidget {
 public:
  // One cell's lines, keyed "line-" + the cell's id.
  Lines(QWidget* parent, const Pal& p, QPointer<QWidget> cell, const std::string& id)
      : QWidget(parent), pal_(p), cells_{std::move(cell)} {
    setObjectName(QString::fromStdString("line-" + id));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    kit::SetRole(this, QAccessible::NoRole);
  }
  // The size the outer edges are told by. homePhone's watch sets both before it asks for a
  // repaint.
  float boardW = 0, boardH = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Q(theme::Over(pal_.hair2, pal_.paper)), 1));
    for (const auto& c : cells_) {
      if (!c || !c->isVisible()) continue;
      QRect r = c->geometry();  // on the cells' field, which stands one pixel down
      home::Rect cell{static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                      static_cast<float>(r.height())};
      home::Edges e;
      // Marks the sides that lie on the board's outer edge, with half a pixel of tolerance. A cell
      // without area gets all four marks, as does a cell that fills the board, and both are
      // skipped below.
      if (cell.W <= 0 || cell.H <= 0) {
        e = {true, true, true, true};
      } else {
        e.left = cell.X < 0.5f;
        e.top = cell.Y < 0.5f;
        e.right = cell.X + cell.W > boardW - 0.5f;
        e.bottom = cell.Y + cell.H > boardH - 0.5f;
      }
      if (e.left && e.top && e.right && e.bottom) continue;
      home::LinePaths lines = home::cellLines(cell, e);
      // Drawing right and bottom alone covers a border between two cells once, since one cell's
      // right or bottom side is its neighbour's left or top.
      for (const auto* line : {&lines.right, &lines.bottom}) {
        for (auto [a, b] : home::strokePieces(static_cast<int>(line->size()))) {
          const auto& pts = *line;
          // A piece runs from point a to point b, both included. The y + 1 moves from the cells'
          // field to this widget, which covers the whole board with its top border.
          QPainterPath path(QPointF(pts[static_cast<size_t>(a)].x, pts[static_cast<size_t>(a)].y + 1));
          for (int i = a + 1; i <= b; ++i) path.lineTo(pts[static_cast<size_t>(i)].x, pts[static_cast<size_t>(i)].y + 1);
          g.drawPath(path);
        }
      }
    }
  }

 private:
  Pal pal_;
  std::vector<QPointer<QWidget>> cells_;
};

// The board: paper cells on a hair2 ground (paper when twisted), a 1-px hair2 top border.
class Board : public QWidget {
 public:
  Board(QWidget* parent, const Pal& p) : QWidget(parent), pal_(p) {
    setObjectName("phone-board");
    // Tells Qt not to clear the background, so paintEvent has to keep filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  bool twisted = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    // hair2 is translucent: it shows as a line over paper.
    theme::Color line = theme::Over(pal_.hair2, pal_.paper);
    // The straight dividers are not drawn as lines: this ground shows through the gaps between the
    // cells. In the twisted look the ground is paper, so the gaps disappear and the Lines widgets
    // draw the borders.
    g.fillRect(rect(), Q(twisted ? pal_.paper : line));
    g.fillRect(QRect(0, 0, width(), 1), Q(line));
  }

 private:
  Pal pal_;
};

// Reports a widget's size into a signal.
class SizeTap : public QObject {
 public:
  // The filter is a child of the widget it watches and goes with it. into is kept as a plain
  // pointer, so the signal has to stay alive for as long as resizes can arrive.
  SizeTap(QWidget* w, kit::Signal<QSize>* into) : QObject(w), into_(into) { w->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) into_->Set(static_cast<QWidget*>(o)->size());
    return false;
  }

 private:
  kit::Signal<QSize>* into_;
};

// Fades a new face in over 120 ms with a cubic ease-out.
void FadeIn(QWidget* w) {
  if (kit::Still() || !w) return;
  // setGraphicsEffect makes the widget the effect's owner. At the end the effect is removed, which
  // deletes fx, so that must stay the last use of it. A face replaced during the fade is caught by
  // keep.
  auto* fx = new QGraphicsOpacityEffect(w);
  fx->setOpacity(0);
  w->setGraphicsEffect(fx);
  QPointer<QWidget> keep = w;
  kit::Animate(w, 0, 1, 120, QEasingCurve(QEasingCurve::OutCubic), [keep, fx](double t) {
    if (!keep) return;
    fx->setOpacity(t);
    if (t >= 1) keep->setGraphicsEffect(nullptr);
  });
}

struct BoardState {
  kit::Signal<QSize> measured{QSize()};
  kit::Memo<std::pair<float, float>>* size = nullptr;
  kit::Memo<int>* n = nullptr;
};

}  // namespace

// Sets up one cell from three reactions to home.x: a watch that moves the frame, a watch that sets
// role and cursor, and a rebuilt region for the face. The frame widget itself stays through all of
// them, which is what lets it glide.
QWidget* phoneCell(UI& ui, const Pal& p, QWidget* parent, const std::string& id, PhoneRectOf rectOf) {
  auto* cell = new Cell(parent, id);
  cell->setObjectName(QS("cell:" + id));
  cell->setAccessibleName(QS(phoneCellName(id)));
  // A cell's face holds controls of its own (the mode line, the takeover switch, exits): a
  // screen reader reaches them inside the cell.
  controls::SetHoldsControls(cell, true);
  cell->rest.fill = controls::Fixed(p.paper);
  cell->rest.border = nullptr;
  cell->ring = [p] { return p.accLine(); };
  cell->setAutoFillBackground(false);
  auto* lay = new QVBoxLayout(cell);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  UI* u = &ui;
  kit::Build(cell, [&] {
    kit::Watch(cell, [u, cell, id, rectOf] {
      PhoneRect r = rectOf(id, u->home.x.Get());
      bool gone = r.H <= 0;
      kit::Untracked([&] {
        // A cell on its way out stops taking taps and focus at once, since land hides it only when
        // the glide has ended.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents, gone);
        cell->setFocusPolicy(gone ? Qt::NoFocus : Qt::StrongFocus);
        cell->glide(Snap(r));
        return 0;
      });
    });
    kit::Watch(cell, [u, cell, id] {
      bool open = u->home.x.Get() == id;
      kit::SetRole(cell, open ? QAccessible::Grouping : QAccessible::Button);
      cell->setCursor(open ? Qt::ArrowCursor : Qt::PointingHandCursor);
    });
    QObject::connect(cell, &QAbstractButton::clicked, cell, [u, id] {
      std::string open = u->home.x.Peek();
      // A closed cell opens on a tap. An open map, apps or hero cell folds on a tap that reaches
      // its own ground; open routes and events cells ignore it.
      if (open != id) phoneExpand(*u, id);
      else if (id == "map" || id == "apps" || id == "hero") phoneFold(*u);
    });
    // The face is built again only when its view record changes; a change of kind
    // cross-fades: the old face's picture fades out as the new face fades in, while the
    // elements both faces share (the takeover switch, a kicker) fly from the old place to the
    // new one on the board's flight layer.
    auto last = std::make_shared<std::optional<phoneCellView>>();
    auto built = std::make_shared<std::string>();
    auto shown = std::make_shared<QPointer<QWidget>>();
    // This key function also does work: on a change of kind it takes the old face's picture and
    // its flying elements while that face still exists. It stores the record in last before
    // returning, and the builder relies on that when it reads **last. A mere change of size,
    // "normal" to "normal", makes no ghost.
    auto view = [u, id, rectOf, last, shown, cell] {
      std::string open = u->home.x.Get();
      phoneCellView v = phoneCellViewOf(id, open, rectOf(id, open), rectOf("map", open));
      if (*last && (*last)->v != v.v && *shown)
        kit::Untracked([&] {
          phonehome::FlyOut(*shown);
          phonehome::Ghost(*shown, cell, 120, QEasingCurve(QEasingCurve::OutCubic));
          return 0;
        });
      *last = v;
      return v;
    };
    QWidget* region = kit::Rebuild<phoneCellView>(cell, view, [u, p, id, last, built, shown](QWidget* host) -> QWidget* {
      phoneCellView v = **last;
      // The first face appears without a fade, as does one rebuilt with the same kind. built
      // therefore remembers the kind of the last face made.
      bool swapped = !built->empty() && *built != v.v;
      *built = v.v;
      QWidget* face = nullptr;
      if (v.v == "open") {
        if (id == "map") face = home::AnaCell(*u, p, host, "expanded", v.w, v.h);
        else face = phoneCellExpanded(*u, p, host, id, v.w);
      } else if (v.v == "normal") {
        face = phoneCellNormal(*u, p, host, id, {0, 0, v.w, v.h});
      } else if (v.v == "mini" || v.v == "strip") {
        face = phoneStrip(*u, p, host, id, v.v);
      }
      // A "gone" cell, or a builder that returned null, gets an empty widget, so shown can be set
      // in either case.
      if (!face) face = new QWidget(host);
      face->setObjectName(face->objectName().isEmpty() ? QS("face-" + v.v) : face->objectName());
      face->setProperty("kind", QS(v.v));
      *shown = face;
      if (swapped) {
        FadeIn(face);
        if (auto* fl = phonehome::FlightsOver(face)) fl->entering(face, false);
      }
      return face;
    });
    region->setObjectName("face");
    lay->addWidget(region);
  });
  cell->follow();
  return cell;
}

QWidget* homePhone(UI& ui, const Pal& p, QWidget* parent) {
  auto* root = new QWidget(parent);
  root->setObjectName("home-phone-tab");
  auto* rl = new QVBoxLayout(root);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  auto* scroll = new QScrollArea(root);
  scroll->setObjectName("home-phone");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page scrolls by touch and wheel when it is shorter than the board; no bar shows.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The board sets its own fixed size in the watch below, so the scroll area must not stretch it
  // to the viewport.
  scroll->setWidgetResizable(false);
  scroll->setMinimumHeight(0);
  scroll->viewport()->setAutoFillBackground(false);
  rl->addWidget(scroll, 1);
  auto* board = new Board(nullptr, p);
  scroll->setWidget(board);
  auto st = std::make_shared<BoardState>();
  new SizeTap(scroll->viewport(), &st->measured);
  UI* u = &ui;
  kit::Build(root, [&] {
    st->size = kit::MakeMemo<std::pair<float, float>>([u, st] { return phoneBoardSize(*u, st->measured); });
    st->n = kit::MakeMemo<int>([u] { return phoneBoardGroups(*u); });
    std::weak_ptr<BoardState> ws = st;
    // The cells' closures hold the state weakly and do not keep it alive. Once it is gone they get
    // a zero rectangle. Size and group count are read with tracking, so a watch that calls this
    // moves its cell when either changes.
    PhoneRectOf rectOf = [ws](const std::string& id, const std::string& x) -> PhoneRect {
      auto s = ws.lock();
      if (!s) return {};
      auto [w, h] = s->size->Get();
      return phoneRectOf(phoneBoardN(x, s->n->Get(), w, h), id);
    };
    kit::Watch(board, [st, board] {
      auto [w, h] = st->size->Get();
      kit::Untracked([&] {
        // One more pixel for the top border the cells stand under.
        board->setFixedSize(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)) + 1);
        return 0;
      });
    });
    // The cells stand one pixel down, under the board's top border.
    auto* field = new QWidget(board);
    field->setObjectName("phone-cells");
    field->setAttribute(Qt::WA_NoSystemBackground);
    kit::Watch(field, [st, field] {
      auto [w, h] = st->size->Get();
      field->setGeometry(0, 1, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
    });
    std::vector<QPointer<QWidget>> cells;
    for (const auto& id : phoneCellIds()) cells.emplace_back(phoneCell(ui, p, field, id, rectOf));
    // One line element per cell, over the whole board (a cell's lines reach its neighbours).
    std::vector<Lines*> lines;
    // The lines are siblings made after the field, so they stack above the cells. They let the
    // mouse through, which keeps the cells beneath them usable.
    for (size_t i = 0; i < cells.size(); ++i) lines.push_back(new Lines(board, p, cells[i], phoneCellIds()[i]));
    // The flight layer over the cells and their lines.
    auto* flights = new home::Flights(board);
    flights->raise();
    // Reading home.x here has no use for its value; it makes the lines repaint when a cell opens
    // or folds. The raise calls depend on their order: the lines first, then the flight layer over
    // them all.
    kit::Watch(board, [u, st, board, lines, flights] {
      bool twisted = u->shownSettings().Borders == "twisted";
      auto [w, h] = st->size->Get();
      (void)u->home.x.Get();
      kit::Untracked([&] {
        board->twisted = twisted;
        board->update();
        for (Lines* l : lines) {
          l->boardW = w;
          l->boardH = h;
          l->setGeometry(0, 0, static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)) + 1);
          l->setVisible(twisted);
          l->raise();
          l->update();
        }
        flights->raise();
        return 0;
      });
    });
    // A cell's lines repaint while it glides.
    struct Follow : QObject {
      QWidget* lines;
      explicit Follow(QWidget* l) : QObject(l), lines(l) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && lines->isVisible()) lines->update();
        return false;
      }
    };
    for (size_t i = 0; i < cells.size(); ++i)
      if (cells[i]) cells[i]->installEventFilter(new Follow(lines[i]));
  });
  // The sheets that open over the home tab.
  phoneAddRuleSheet(ui, p, root);
  phoneStateSheet(ui, p, root);
  phoneHeroSheet(ui, p, root);
  return root;
}

// Runs during static initialisation through kRegistered below. The paged flag keeps a second call
// from registering the group page twice, while the hooks are simply assigned again.
void phoneHomeRegister() {
  // The desktop board's map and hero lend their faces to the phone cells.
  home::RegisterMap();
  home::RegisterHero();
  home::RegisterRouteLinks();
  UI::registerPart("phone:home", [](UI& ui, const Pal& p, QWidget* parent) { return homePhone(ui, p, parent); });
  static bool paged = false;
  if (!paged) {
    paged = true;
    phonePage("/home/group/{id}", [](UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent) {
      return phoneGroupPage(ui, p, std::move(route), parent);
    });
  }
  phoneGroupInPlaceHook() = [](UI& ui, const std::string& path) { return phoneGroupInPlace(ui, path); };
  // Back and Escape in the shell, and the hero's taps, fold and open the board's cells.
  PhoneHomeHooks& hooks = phoneHomeHooks();
  hooks.fold = [](UI& ui) { phoneFold(ui); };
  hooks.setGroup = [](UI& ui, const std::string& id) { phoneSetGroup(ui, id); };
  hooks.service = [](UI& ui) { return RoutesOf(ui).svc.Peek(); };
  hooks.popService = [](UI& ui) { popService(ui); };
  phoneOpenCellHook() = [](UI& ui, const std::string& cell, const std::string& group) { phoneOpenCell(ui, cell, group); };
  phoneFoldHook() = [](UI& ui) { phoneFold(ui); };
}

namespace {
// The comma expression runs the registration for its effect and gives the constant its value of
// true.
const bool kRegistered = (phoneHomeRegister(), true);
}

}  // namespace zorel::ui
