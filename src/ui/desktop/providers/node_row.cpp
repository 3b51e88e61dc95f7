/*
 * Paints one node of the providers table in a single widget, without child controls for its cells.
 * setRow and a watch on the snapshot bring in data and drop the cached geometry; geo() lays the
 * row out again on demand, and painting, tooltips, mouse hits and the accessible cells' rectangles
 * all read that one result. A click on the tick, a key press or an accessible action ends in
 * clickTick, which asks the app for the change and leaves the row's own state as it is until
 * setRow brings a new row. While in view, the row owns an invisible child that carries its
 * measurement registrations.
 */
#include "ui/desktop/providers/node_row.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QWindow>

#include <array>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

// The palette and fonts that rows draw with, built once and shared through a pointer to const.
// geo() measures with the same fonts paintEvent draws with; a font changed in one place only would
// make the cut-off checks and the right-aligned cells wrong.
struct RowLook {
  Pal p;
  QFont name, nameOff, via, place, proto, num, dash, tag, fail, chip, more;
};

std::shared_ptr<const RowLook> MakeRowLook(const Pal& p) {
  auto l = std::make_shared<RowLook>();
  l->p = p;
  // The tags' words, as the shared tags write them: the skin's label face where it has one.
  auto labelled = [&p](FontSpec f) {
    // The spacing belongs to the spec, so it has to be set before MakeFont; the label families
    // replace the font's own afterwards.
    if (p.caps) f.spacing = 0.6;
    QFont font = MakeFont(p, f);
    if (!p.label.empty()) font.setFamilies(FaceFamilies(p.label));
    return font;
  };
  l->name = MakeFont(p, {12.5, 700});
  l->nameOff = MakeFont(p, {12.5, 500});
  l->via = MakeFont(p, {11, 400});
  l->place = MakeFont(p, {12, 400});
  l->proto = l->place;
  l->num = MakeFont(p, {12, 600, true});
  l->dash = l->place;
  l->tag = labelled({10.5, 600});
  l->fail = labelled({11, 700});
  l->chip = l->place;
  l->more = MakeFont(p, {11, 600});
  return l;
}

// Left edge and width of one column in the row's own pixels.
struct NodeRowSpan {
  int x = 0, w = 0;
};

namespace {

// Rows now alive, counted up in the constructor and down in the destructor. A plain long is enough
// because widgets are created and destroyed on the GUI thread.
long gNodeRowsAlive = 0;

// Puts v in place of the first placeholder and returns at once, so a format takes one value;
// without a placeholder it comes back unchanged.
std::string NrFill(std::string f, const std::string& v) {
  for (const char* d : {"%d", "%s"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}

// The eight columns as the column head lays them out: 8 px margins, 12 px gaps, five fixed
// widths and three that share the rest 20 : 11 : 10 (the node column no narrower than 110).
std::array<NodeRowSpan, 8> NrColumns(int width) {
  // A 0 marks a column that shares the free width. At 800 px the free width is 800 - 16 - 84 - 310
  // = 390, split into 190, 105 and 95; the last column then starts at 697 and ends at 792, 8 px
  // before the edge.
  const int fixed[8] = {18, 0, 0, 92, 76, 52, 72, 0};
  // Clamped at 0 for narrow rows. Below 520 px the free width is under the node column's minimum
  // of 110, so the other two shared columns get 0 and the columns run past the right edge.
  int free = std::max(0, width - 16 - 7 * 12 - (18 + 92 + 76 + 52 + 72));
  int w1 = std::max(110, static_cast<int>(std::lround(free * 20.0 / 41.0)));
  int rest = std::max(0, free - w1);
  int w2 = static_cast<int>(std::lround(rest * 11.0 / 21.0));
  // The remainder rather than a rounded share, so that rounding never loses or adds a pixel.
  int w7 = rest - w2;
  std::array<NodeRowSpan, 8> out;
  int x = 8;
  for (int i = 0; i < 8; ++i) {
    int w = fixed[i] ? fixed[i] : i == 1 ? w1 : i == 2 ? w2 : w7;
    out[static_cast<size_t>(i)] = {x, w};
    x += w + 12;
  }
  return out;
}

double NrAdvance(const QFont& f, const QString& s) { return QFontMetricsF(f).horizontalAdvance(s); }
// Rounded up with one spare pixel, so that text drawn into a rectangle of this width isn't elided
// because of a fraction.
int NrTextW(const QFont& f, const QString& s) { return static_cast<int>(std::ceil(NrAdvance(f, s))) + 1; }
int NrTextH(const QFont& f) { return static_cast<int>(std::ceil(QFontMetricsF(f).height())); }

// Draws one line, centred vertically and elided to the rectangle. A column squeezed to no width
// draws nothing.
void NrText(QPainter& g, const QFont& f, Color c, const QRectF& r, const QString& s, Qt::Alignment a = Qt::AlignLeft) {
  if (r.width() <= 0) return;
  g.setFont(f);
  g.setPen(Q(c));
  QFontMetricsF fm(f);
  g.drawText(r, static_cast<int>(a | Qt::AlignVCenter) | Qt::TextSingleLine, fm.elidedText(s, Qt::ElideRight, r.width()));
}

// Draws the 14 px box with its top left corner at the given point; the caller centres it in the 18
// px tick area.
void NrCheck(QPainter& g, const Pal& p, QPointF at, bool checked) {
  QRectF all(at, QSizeF(14, 14));
  float r = p.r(4);
  g.save();
  g.setRenderHint(QPainter::Antialiasing);
  if (!checked) {
    g.setPen(QPen(Q(p.faint), 1.5));
    g.setBrush(Qt::NoBrush);
    // Inset by half the 1.5 px pen, which keeps the outline inside the same 14 px as the filled
    // box.
    g.drawRoundedRect(all.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
    g.restore();
    return;
  }
  g.setPen(Qt::NoPen);
  g.setBrush(Q(p.ink));
  g.drawRoundedRect(all, r, r);
  g.setPen(QPen(Q(p.paper), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  QPainterPath tick;
  tick.moveTo(at + QPointF(3.5, 7.2));
  tick.lineTo(at + QPointF(6, 9.6));
  tick.lineTo(at + QPointF(10.6, 4.6));
  g.drawPath(tick);
  g.restore();
}

// The one of two inks with the higher contrast on bg; b wins a tie.
Color NrReadable(Color bg, Color a, Color b) { return theme::Contrast(a, bg) > theme::Contrast(b, bg) ? a : b; }

std::string NrTickWord(bool hidden) {
  return hidden ? std::string(T("恢复使用", "Bring back into use"))
                : std::string(T("不再使用：路由组不会选它，订阅更新后仍保持",
                                "Take out of use: route groups won't pick it, also after the subscription updates"));
}

std::string NrCompositeTip() {
  return std::string(T("复合节点不测 Ping：流量先到入口，Ping 落地测不到它走的路。看右边的延迟",
                       "A composite node has no ping: its traffic goes to the entry first, which a ping of the "
                       "landing doesn't measure. See the delay"));
}

// ---- what assistive technology reads ----

// One part of a row (the tick or a cell): it has no widget of its own, so it answers for
// itself from the row's geometry and texts.
class NodePartAccess : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  NodePartAccess(NodeRow* row, NodeRow::Part part) : row_(row), part_(part) {}
  // The accessibility cache can hold a part longer than the row lives. The QPointer then turns
  // null, and the methods that need the row answer with empty values.
  bool isValid() const override { return row_ != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return row_ && row_->window() ? row_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return row_ ? QAccessible::queryAccessibleInterface(row_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!row_) return {};
    // The tick is named after what pressing it would do, the cells after their contents.
    if (t == QAccessible::Name) return QS(part_ == NodeRow::Tick ? row_->tickLabel() : row_->partText(part_));
    if (t == QAccessible::Description && part_ == NodeRow::Name) return QS(provStateWord(row_->row().st));
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!row_) return {};
    // The rectangle is worked out at each call from the row's current geometry and moved to screen
    // coordinates, which is what assistive technology expects.
    QRect r = row_->partRect(part_);
    return QRect(row_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return part_ == NodeRow::Tick ? QAccessible::CheckBox : QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!row_) {
      s.invalid = true;
      return s;
    }
    if (!row_->isVisible()) s.invisible = true;
    if (part_ == NodeRow::Tick) {
      s.checkable = true;
      s.checked = row_->ticked();
      // The row widget holds the keyboard focus on behalf of the tick, so the row's focus is
      // reported here.
      s.focusable = true;
      s.focused = row_->hasFocus();
    } else {
      s.readOnly = true;
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // Only the tick can be acted on; a null for the other parts tells the caller that they have no
    // actions.
    if (t == QAccessible::ActionInterface && part_ == NodeRow::Tick) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }
  QStringList actionNames() const override {
    if (part_ != NodeRow::Tick) return {};
    return {toggleAction(), pressAction()};
  }
  void doAction(const QString& name) override {
    if (!row_ || part_ != NodeRow::Tick || (name != toggleAction() && name != pressAction())) return;
    // Queued: the bus call that asked returns first.
    QPointer<NodeRow> row = row_;
    QMetaObject::invokeMethod(
        row_.data(), [row] { if (row) row->clickTick(); }, Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<NodeRow> row_;
  NodeRow::Part part_;
};

// The accessible row. Its children are parts without widgets, made on first request and kept by id
// until this interface goes.
class NodeRowAccess : public QAccessibleWidget {
 public:
  explicit NodeRowAccess(NodeRow* row) : QAccessibleWidget(row, QAccessible::Row) {}
  // The parts were registered without a QObject, so Qt can't drop them with a widget; they have to
  // be deleted here by id.
  ~NodeRowAccess() override {
    for (QAccessible::Id id : ids_)
      if (id) QAccessible::deleteAccessibleInterface(id);
  }
  NodeRow* row() const { return static_cast<NodeRow*>(widget()); }
  // The parts in child order. A composite node has no tick, so its child 0 is the name, while for
  // other nodes child 0 is the tick and child 1 the name.
  std::vector<NodeRow::Part> parts() const {
    std::vector<NodeRow::Part> out;
    if (row()->hasTick()) out.push_back(NodeRow::Tick);
    for (int p = NodeRow::Name; p < NodeRow::kParts; ++p) out.push_back(static_cast<NodeRow::Part>(p));
    return out;
  }
  QAccessibleInterface* part(NodeRow::Part p) const {
    // Indexed by part and not by child position, so an id stays with its part when the tick comes
    // or goes and the positions shift. An id of 0 means not made yet.
    QAccessible::Id& id = ids_[static_cast<size_t>(p)];
    if (!id) id = QAccessible::registerAccessibleInterface(new NodePartAccess(row(), p));
    return QAccessible::accessibleInterface(id);
  }
  int childCount() const override { return static_cast<int>(parts().size()); }
  QAccessibleInterface* child(int index) const override {
    auto ps = parts();
    if (index < 0 || index >= static_cast<int>(ps.size())) return nullptr;
    return part(ps[static_cast<size_t>(index)]);
  }
  // Compares with parts already registered and makes none: an interface that was never handed out
  // can't be the one asked about.
  int indexOfChild(const QAccessibleInterface* c) const override {
    auto ps = parts();
    for (size_t i = 0; i < ps.size(); ++i)
      if (ids_[static_cast<size_t>(ps[i])] && QAccessible::accessibleInterface(ids_[static_cast<size_t>(ps[i])]) == c)
        return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QPoint at = row()->mapFromGlobal(QPoint(x, y));
    for (NodeRow::Part p : parts())
      if (row()->partRect(p).contains(at)) return part(p);
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QS(row()->row().n.Display);
    return QAccessibleWidget::text(t);
  }
  // The row itself offers no action; toggling belongs to its tick child.
  QStringList actionNames() const override { return {}; }

 private:
  mutable std::array<QAccessible::Id, NodeRow::kParts> ids_{};
};

// Returns null for every object that isn't a NodeRow, which leaves it to the other factories. The
// widget check has to come before the static_cast.
QAccessibleInterface* NodeRowFactory(const QString&, QObject* o) {
  if (!o || !o->isWidgetType()) return nullptr;
  if (auto* r = dynamic_cast<NodeRow*>(static_cast<QWidget*>(o))) return new NodeRowAccess(r);
  return nullptr;
}

void NrInstallAccess() {
  static const bool once = [] {
    // After the controls' factory, so that this one is asked first.
    InstallAccessibility();
    QAccessible::installFactory(&NodeRowFactory);
    return true;
  }();
  (void)once;
}

}  // namespace

// Where everything of a row is drawn at its current width.
struct NodeRow::Geo {
  // The size the layout was made for. geo() compares it with the current one and builds anew when
  // they differ.
  int width = -1;
  int height = -1;
  std::array<NodeRowSpan, 8> cols;
  QRectF tick, flag, name, via, place, tag, proto, hist, ping, delay;
  // Whether the text is wider than its room; tipAt then gives the full text.
  bool nameCut = false, placeCut = false, protoCut = false;
  QString viaText, tagText, failText, pingText, delayText;
  UsedFit used;
};

NodeRow::NodeRow(UI& ui, std::shared_ptr<const RowLook> look, const std::string& key, const ListRow& r, QWidget* parent)
    : TableRow(parent, key), ui_(&ui), look_(std::move(look)) {
  NrInstallAccess();
  ++gNodeRowsAlive;
  SetA11y(this, A11y::Row);
  setObjectName(QS(key));
  // The table's estimated row height: a row measures as it was placed.
  setMinimumHeight(32);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  // The value of Get() is dropped: the call is there to make the watch depend on the snapshot, and
  // the refresh itself runs untracked. refreshUsed copes with an empty r_, since the watch is set
  // up before the first setRow.
  kit::Watch(this, [this] {
    (void)ui_->snap.Get();
    kit::Untracked([this] {
      refreshUsed();
      return 0;
    });
  });
  setRow(r);
}

NodeRow::~NodeRow() { --gNodeRowsAlive; }

long NodeRow::alive() { return gNodeRowsAlive; }

// Takes over a row's data. An empty row is ignored, and an equal row in the same group changes
// nothing, so neither layout nor registration is redone for it.
void NodeRow::setRow(const ListRow& lr) {
  if (!lr.it.r) return;
  bool same = r_ == lr.it.r && group_ == lr.it.group;
  if (same) return;
  // Read before r_ is replaced, because hasTick() answers for the current node.
  bool tickWas = r_ && hasTick();
  r_ = lr.it.r;
  group_ = lr.it.group;
  // Needed here although refreshUsed resets it too: that one returns early when the chips are
  // equal, while name, place or numbers may have changed.
  geo_.reset();
  QString name = QS(r_->n.Display);
  if (accessibleName() != name) setAccessibleName(name);
  setFocusPolicy(hasTick() ? Qt::TabFocus : Qt::NoFocus);
  // Changing the focus policy doesn't take away focus the row already has, so a row that turns
  // into a composite node gives it up explicitly.
  if (tickWas && !hasTick() && hasFocus()) clearFocus();
  refreshUsed();
  register_();
  update();
}

// Told from outside whether the row is visible in the table; only a real change touches the
// registration.
void NodeRow::setInView(bool in) {
  if (in == inView_) return;
  inView_ = in;
  register_();
}

// While in view, a node in use is measured: its delay on the default group's address and its
// ping. The registration belongs to a child that ends with the row, when it leaves the view
// or when its node changes.
void NodeRow::register_() {
  std::string url;
  if (!r_->hidden && inView_)
    for (const auto& g : ui_->snap.Peek()->Routes)
      if (g.ID == "default") url = g.Main.URL;
  // The key of the registration: node name and test address, or empty when nothing should be
  // measured. The line break keeps the two apart.
  std::string want = r_->hidden || !inView_ ? std::string() : r_->n.Name + '\n' + url;
  // Nothing to do when the wanted registration already stands, or when none is wanted and none
  // stood. Without this, each new row object for the same node would end the registration and
  // start it again.
  if (want == seenFor_ && (seen_ || want.empty())) return;
  seenFor_ = want;
  // Deleted at once rather than later, so the old registration ends before the new one begins.
  delete seen_;
  seen_ = nullptr;
  if (want.empty()) return;
  seen_ = new QWidget(this);
  seen_->hide();
  SetA11y(seen_, A11y::Hidden);
  // Without a test address for the default group only the ping is registered.
  if (!url.empty()) ui_->seeOn(seen_, "providers", r_->n.Name, url);
  ui_->seePingOn(seen_, "providers", r_->n.Name);
}

// Works out which chips the used-by column shows. A node out of use gets none.
void NodeRow::refreshUsed() {
  std::vector<UsedChip> now;
  if (r_ && !r_->hidden) now = usedChipsOf(*ui_->snap.Peek(), look_->p, r_->n.Name);
  // A snapshot change that leaves this row's chips alone costs neither a new layout nor a repaint.
  if (now == used_) return;
  used_ = std::move(now);
  geo_.reset();
  update();
}

bool NodeRow::hasTick() const { return r_ && !r_->n.Composite; }
bool NodeRow::ticked() const { return r_ && !r_->hidden; }
std::string NodeRow::tickLabel() const { return hasTick() ? NrTickWord(r_->hidden) : std::string(); }

// The row's layout, cached until the size differs or new data resets it. The reference is valid
// only until the next reset or rebuild, so it must not be kept.
const NodeRow::Geo& NodeRow::geo() const {
  if (geo_ && geo_->width == width() && geo_->height == height()) return *geo_;
  geo_ = std::make_unique<Geo>();
  Geo& g = *geo_;
  const RowLook& l = *look_;
  const Row& r = *r_;
  g.width = width();
  g.height = height();
  g.cols = NrColumns(width());
  double h = height();
  auto col = [&](int i) { return g.cols[static_cast<size_t>(i)]; };
  // The tick.
  if (hasTick()) g.tick = QRectF(col(0).x, (h - 18) / 2, 18, 18);
  // The name: an indent when grouped, the flag, the name and, right after it, the dialer note
  // (a long name is cut to leave the note its room).
  double x = col(1).x, end = col(1).x + col(1).w;
  // Rows inside a group are indented. Grouped by place, they also drop the flag.
  if (!group_.empty()) x += 14;
  if (group_ != "place" && !r.hidden) {
    g.flag = QRectF(x, (h - 14) / 2, 14, 14);
    x += 14 + 7;
  }
  if (!r.hidden && !r.n.MissingDialer.empty()) {
    g.viaText = QS(NrFill(std::string(T("经 %s", "via %s")), r.n.MissingDialer));
    double vw = NrTextW(l.via, g.viaText);
    // The name gets what the note and a 7 px gap leave. With 169 px of room, a 60 px note and a
    // 150 px name, the name is cut to 102 and the note ends at the column's edge; a 40 px name
    // keeps its width and the note follows 7 px after it.
    double nameW = std::min<double>(NrTextW(l.name, QS(r.n.Display)), std::max(0.0, end - x - vw - 7));
    double vx = std::max(x, std::min(x + nameW + 7, end - vw));
    g.via = QRectF(vx, 0, std::max(0.0, std::min(vw, end - vx)), h);
    end = std::max(x, vx - 7);
  }
  g.name = QRectF(x, 0, std::max(0.0, end - x), h);
  // Half a pixel of tolerance, so that fractions of the font metrics don't count as a cut.
  g.nameCut = NrAdvance(r.hidden ? l.nameOff : l.name, QS(r.n.Display)) > g.name.width() + 0.5;
  // A node out of use shows dashes from the third column on. The remaining rectangles stay null,
  // and a null rectangle contains no point, so hit tests on them fail.
  if (r.hidden) return g;
  // The exit location, its tag right after it; a long place name is cut to leave the tag room.
  LocFace face = LocTagFace(l.p, r.n.Where->Source);
  g.tagText = QS(l.p.cap(face.text));
  double tw = NrTextW(l.tag, g.tagText) + 12, th = NrTextH(l.tag) + 2;
  double px = col(2).x, pend = col(2).x + col(2).w;
  // In a 105 px column a 40 px tag leaves the place 59 px: an 80 px place is cut and the tag ends
  // at the column's edge, while a 30 px place has the tag 6 px behind it.
  double room = std::max(0.0, pend - px - tw - 6);
  double placeW = NrAdvance(l.place, QS(r.place()));
  g.place = QRectF(px, 0, std::min<double>(room, NrTextW(l.place, QS(r.place()))), h);
  g.placeCut = placeW > room + 0.5;
  // Without room for any place text the tag starts at the column's left edge and is narrowed to
  // the column.
  double tx = room > 0 ? std::min(pend - tw, px + g.place.width() + 6) : px;
  g.tag = QRectF(tx, (h - th) / 2, std::min(tw, pend - tx), th);
  // Protocol, history, ping.
  g.proto = QRectF(col(3).x, 0, col(3).w, h);
  g.protoCut = NrAdvance(l.proto, QS(r.n.Type.str())) > g.proto.width() + 0.5;
  // Room for twelve bars of 4 px with 2 px gaps, 70 px in all. paintEvent steps by the same 6 px.
  if (!r.n.History.empty()) g.hist = QRectF(col(4).x, (h - 14) / 2, 12 * 4 + 11 * 2, 14);
  double dashW = NrTextW(l.dash, QStringLiteral("—"));
  if (r.n.Composite) {
    // Only as wide as the dash at the right edge, so the explanation in tipAt appears over the
    // dash and not over the empty cell.
    g.ping = QRectF(col(5).x + col(5).w - dashW, 0, dashW, h);
  } else {
    // A ping of 0 or less counts as not measured.
    bool pinged = r.n.Ping > 0;
    g.pingText = QS(fmtTest(r.n.Ping, pinged, false));
    double pw = std::min<double>(col(5).w, NrTextW(l.num, g.pingText));
    g.ping = QRectF(col(5).x + col(5).w - pw, 0, pw, h);
  }
  // The delay: its text, or a failure tag on console skins.
  if (timedOut(l.p, r.n)) {
    g.failText = QS(l.p.cap(failWord(r.n.Refused)));
    // The 10 px are the 5 px on either side that paintEvent takes off again for the text.
    double fw = NrTextW(l.fail, g.failText) + 10, fh = NrTextH(l.fail) + 2;
    fw = std::min<double>(fw, col(6).w);
    g.delay = QRectF(col(6).x + col(6).w - fw, (h - fh) / 2, fw, fh);
  } else {
    g.delayText = QS(fmtTest(r.n.Delay, r.n.Tested, r.n.Refused));
    double dw = std::min<double>(col(6).w, NrTextW(l.num, g.delayText));
    g.delay = QRectF(col(6).x + col(6).w - dw, 0, dw, h);
  }
  // The used-by chips that fit, and the count chip.
  g.used = fitUsed(used_, l.chip, l.more, col(7).x, col(7).w, h);
  return g;
}

// The tick answers with its own square, the other parts with their full column at full height.
// Accessible cells therefore cover the blank space too, unlike tipAt, which goes by the drawn
// texts.
QRect NodeRow::partRect(Part part) const {
  const Geo& g = geo();
  auto span = [&](int i) {
    const NodeRowSpan& s = g.cols[static_cast<size_t>(i)];
    return QRect(s.x, 0, s.w, height());
  };
  switch (part) {
    case Tick: return g.tick.toAlignedRect();
    case Name: return span(1);
    case Place: return span(2);
    case Proto: return span(3);
    case Hist: return span(4);
    case Ping: return span(5);
    case Delay: return span(6);
    case Used: return span(7);
    default: return {};
  }
}

QRectF NodeRow::tagRect() const { return geo().tag; }
QRectF NodeRow::viaRect() const { return geo().via; }

// The text of a part as read aloud, never elided. Tick and name come first because a node out of
// use has them too; its other cells read as dashes.
std::string NodeRow::partText(Part part) const {
  const Row& r = *r_;
  const std::string dash = "—";
  switch (part) {
    case Tick: return tickLabel();
    case Name: {
      std::string s = r.n.Display;
      if (!r.hidden && !r.n.MissingDialer.empty()) {
        s += ' ';
        s += NrFill(std::string(T("经 %s", "via %s")), r.n.MissingDialer);
      }
      return s;
    }
    default: break;
  }
  if (r.hidden) return dash;
  switch (part) {
    case Place: {
      std::string s = r.place();
      s += ' ';
      s += LocTagFace(look_->p, r.n.Where->Source).text;
      return s;
    }
    case Proto: return r.n.Type.str();
    case Hist: return r.n.History.empty() ? dash : historyTip(r.n.History);
    case Ping: return r.n.Composite ? dash : fmtTest(r.n.Ping, r.n.Ping > 0, false);
    case Delay: return fmtTest(r.n.Delay, r.n.Tested, r.n.Refused);
    case Used: {
      std::string all = usedNames(used_);
      return all.empty() ? dash : all;
    }
    default: return {};
  }
}

// How many dashes the row shows, by the same conditions as paintEvent: six columns for a node out
// of use, otherwise one each for no history, a composite node and no use. A composite node with
// neither history nor groups gives 3.
int NodeRow::dashes() const {
  const Row& r = *r_;
  if (r.hidden) return 6;
  return (r.n.History.empty() ? 1 : 0) + (r.n.Composite ? 1 : 0) + (used_.empty() ? 1 : 0);
}

bool NodeRow::failTagged() const { return r_ && !r_->hidden && timedOut(look_->p, r_->n); }

std::vector<HistoryBars::Bar> NodeRow::bars() const {
  if (!r_ || r_->hidden || r_->n.History.empty()) return {};
  return historyBars(look_->p, r_->n.History);
}

std::vector<std::string> NodeRow::usedBy() const {
  std::vector<std::string> out;
  for (const auto& g : used_) out.push_back(g.name);
  return out;
}

int NodeRow::chipsShown() const { return geo().used.shown; }

// The tooltip for a point in the row, empty when there is none. Ticks and names answer for all
// nodes, the rest only for nodes in use.
std::string NodeRow::tipAt(QPoint at) const {
  if (!r_) return {};
  const Geo& g = geo();
  const Row& r = *r_;
  QPointF p(at);
  if (g.tick.contains(p)) return tickLabel();
  if (g.name.contains(p)) {
    std::string word = provStateWord(r.st);
    // The state word is given in any case; the full name goes before it only when the drawn one is
    // cut.
    return g.nameCut ? r.n.Display + " · " + word : word;
  }
  if (r.hidden) return {};
  if (g.place.contains(p)) {
    std::string net = ExitNet(r.n.Where);
    // The exit's network comes first; the full place name is only the substitute when no network
    // is known and the place was cut.
    return !net.empty() ? net : g.placeCut ? r.place() : std::string();
  }
  if (g.proto.contains(p)) return g.protoCut ? r.n.Type.str() : std::string();
  if (g.hist.contains(p)) return historyTip(r.n.History);
  if (r.n.Composite && g.ping.contains(p)) return NrCompositeTip();
  // The chip that counts the groups without room lists all groups, including those already drawn.
  if (!g.used.more.isNull() && g.used.more.contains(p)) return partText(Used);
  return {};
}

// Asks the app to take the node out of use or bring it back. Composite nodes have no tick and are
// passed over, as is a UI without the changeHidden function.
void NodeRow::clickTick() {
  if (!hasTick() || !ui_->app || !ui_->app->changeHidden) return;
  UI* u = ui_;
  auto fn = u->app->changeHidden;
  // Copied before the call: the answer comes back through the UI, and by then this row may show
  // another node or be gone. The lambdas therefore capture no this.
  std::string name = r_->n.Name, display = r_->n.Display;
  bool hide = !r_->hidden;
  u->call<Result<app::NodesHidden>>(
      "hide:" + name, [fn, name, hide](const Context&) { return fn({name}, hide); },
      [u, hide, display](Result<app::NodesHidden> r) {
        // The request itself failed, as opposed to the refused re-apply below, where the request
        // did return a result.
        if (!r) {
          u->toast(std::string(r.error().message()));
          return;
        }
        // A refused re-apply is the answer: only its refusal is said.
        if (!r->applied) {
          u->toast(std::string(r->applied.error().message()));
          return;
        }
        // Only taking a node out is confirmed with a message, with the groups that had picked it;
        // bringing it back succeeds without a word.
        if (hide) u->toast(removedWord(display, r->pickedBy));
      });
}

void NodeRow::paintEvent(QPaintEvent*) {
  if (!r_) return;
  const Geo& geom = geo();
  const RowLook& l = *look_;
  const Pal& p = l.p;
  const Row& r = *r_;
  QPainter g(this);
  g.setRenderHint(QPainter::TextAntialiasing);
  double h = height();
  // The tick, with the focus ring while the row has the keyboard.
  if (!geom.tick.isNull()) {
    // Centres the 14 px box in the 18 px tick area.
    NrCheck(g, p, geom.tick.topLeft() + QPointF(2, 2), !r.hidden);
    if (hasFocus()) {
      g.save();
      g.setRenderHint(QPainter::Antialiasing);
      g.setPen(QPen(Q(theme::Alpha(p.accLine(), 0.55)), 2));
      g.setBrush(Qt::NoBrush);
      g.drawRoundedRect(geom.tick.adjusted(1, 1, -1, -1), 1, 1);
      g.restore();
    }
  }
  if (!geom.flag.isNull()) PaintFlagBadge(g, p, geom.flag, NodeFlag(r.n));
  NrText(g, r.hidden ? l.nameOff : l.name, r.hidden ? p.mute : p.ink, geom.name, QS(r.n.Display));
  if (!geom.via.isNull()) NrText(g, l.via, p.signal, geom.via, geom.viaText);
  auto dashAt = [&](int i) {
    const NodeRowSpan& s = geom.cols[static_cast<size_t>(i)];
    // Dashes in the ping and delay columns are aligned right, under the numbers of other rows.
    NrText(g, l.dash, p.faint, QRectF(s.x, 0, s.w, h), QStringLiteral("—"),
           i == 5 || i == 6 ? Qt::AlignRight : Qt::AlignLeft);
  };
  if (r.hidden) {
    // Columns 2 to 7, the six that dashes() reports.
    for (int i = 2; i < 8; ++i) dashAt(i);
  } else {
    NrText(g, l.place, p.ink2, geom.place, QS(r.place()));
    // The location tag.
    {
      LocFace face = LocTagFace(p, r.n.Where->Source);
      Color ink = face.color;
      g.save();
      g.setRenderHint(QPainter::Antialiasing);
      float rad = p.r(4);
      if (p.tags == "outline") {
        g.setPen(QPen(Q(theme::Alpha(face.color, 0.6)), 1));
        g.setBrush(Qt::NoBrush);
        // Half a pixel in, so that the 1 px line falls on whole pixels within the tag.
        g.drawRoundedRect(geom.tag.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
      } else if (p.tags == "solid") {
        g.setPen(Qt::NoPen);
        g.setBrush(Q(face.color));
        g.drawRoundedRect(geom.tag, rad, rad);
        // On a filled tag the tag's own colour would vanish, so the text takes ink or paper,
        // whichever contrasts more.
        ink = theme::Contrast(p.ink, face.color) > theme::Contrast(p.paper, face.color) ? p.ink : p.paper;
      } else {
        g.setPen(Qt::NoPen);
        g.setBrush(Q(theme::Alpha(face.color, 0.12)));
        g.drawRoundedRect(geom.tag, rad, rad);
      }
      g.restore();
      NrText(g, l.tag, ink, geom.tag.adjusted(6, 0, -6, 0), geom.tagText);
    }
    NrText(g, l.proto, p.mute, geom.proto, QS(r.n.Type.str()));
    // geo() leaves this rectangle null when there is no history.
    if (geom.hist.isNull()) {
      dashAt(4);
    } else {
      g.save();
      g.setRenderHint(QPainter::Antialiasing);
      g.setPen(Qt::NoPen);
      double x = geom.hist.x();
      for (const HistoryBars::Bar& b : historyBars(p, r.n.History)) {
        g.setBrush(Q(b.c));
        // The bars stand on a common bottom line and grow upwards.
        g.drawRoundedRect(QRectF(x, geom.hist.bottom() - b.h, 4, b.h), 1, 1);
        x += 6;
      }
      g.restore();
    }
    if (r.n.Composite)
      dashAt(5);
    else
      NrText(g, l.num, delayColor(p, r.n.Ping, r.n.Ping > 0), geom.ping, geom.pingText, Qt::AlignRight);
    // A failure text means geo() made the delay rectangle a tag: it is filled and the text centred
    // within its height, where otherwise the number is drawn plain.
    if (!geom.failText.isEmpty()) {
      g.fillRect(geom.delay, Q(p.signal));
      NrText(g, l.fail, NrReadable(p.signal, theme::kWhite, p.paper), geom.delay.adjusted(5, 0, -5, 0), geom.failText);
    } else {
      NrText(g, l.num, delayColor(p, r.n.Delay, r.n.Tested), geom.delay, geom.delayText, Qt::AlignRight);
    }
    // Used by.
    const NodeRowSpan& uc = geom.cols[7];
    if (used_.empty()) {
      dashAt(7);
    } else {
      g.save();
      // Keeps the chips from being drawn past their column.
      g.setClipRect(QRectF(uc.x, 0, uc.w, h));
      paintUsed(g, p, used_, geom.used, l.chip, l.more, uc.x, h);
      g.restore();
    }
  }
  // The row rule.
  g.fillRect(QRectF(0, h - 1, width(), 1), Q(p.hair2));
}

// Accepting the press makes Qt send the release here too. Any other press is ignored, so it passes
// on to the parent widget.
void NodeRow::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && geo().tick.contains(e->position())) {
    pressTick_ = true;
    e->accept();
    return;
  }
  pressTick_ = false;
  e->ignore();
}

void NodeRow::mouseReleaseEvent(QMouseEvent* e) {
  bool was = pressTick_;
  pressTick_ = false;
  if (was && e->button() == Qt::LeftButton) {
    e->accept();
    // The release has to be on the tick as well, so dragging off it before letting go cancels the
    // click.
    if (geo().tick.contains(e->position())) clickTick();
    return;
  }
  e->ignore();
}

void NodeRow::keyPressEvent(QKeyEvent* e) {
  bool press = e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // With a modifier held the key isn't taken as a press of the tick and goes on to QWidget.
  if (press && e->modifiers() == Qt::NoModifier && hasTick()) {
    clickTick();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void NodeRow::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // The focus ring is part of the painting, so gaining or losing focus needs a repaint.
  update();
}

void NodeRow::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

void NodeRow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  geo_.reset();
}

// Tooltips depend on the point and are worked out when asked for, instead of being set on the
// widget. Where there is no text, one still showing is hidden, and the event counts as handled
// either way.
bool NodeRow::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    std::string tip = tipAt(he->pos());
    if (tip.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), kit::PlainTip(QS(tip)), this);
    return true;
  }
  return QWidget::event(e);
}

}  // namespace zorel::ui::providers
