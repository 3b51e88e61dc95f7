#include "ui/desktop/settings/window.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QImage>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/base/skin/skins.h"
#include "ui/base/skin/surface.h"
#include "ui/desktop/settings/hotkey_rec.h"
#include "ui/desktop/settings/places.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/section_icon.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

namespace {

std::map<const UI*, QPointer<QWidget>>& Windows() {
  static std::map<const UI*, QPointer<QWidget>> w;
  return w;
}

// The overlays that show a UI's settings toasts (the window's, the page's, the narrow form's),
// for telling whether a toast queued now is seen now.
std::vector<QPointer<QWidget>>& ToastHosts(const UI& ui) {
  static std::map<const UI*, std::vector<QPointer<QWidget>>> hosts;
  std::vector<QPointer<QWidget>>& v = hosts[&ui];
  std::erase_if(v, [](const QPointer<QWidget>& w) { return w.isNull(); });
  return v;
}

// A strip that moves its window when dragged (the window draws no frame of its own).
class DragStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }
};

}  // namespace

void PlaceRowControl(QHBoxLayout* across, QVBoxLayout* texts, QWidget* control, QSpacerItem*& gap, bool under) {
  across->removeWidget(control);
  texts->removeWidget(control);
  if (gap) {
    texts->removeItem(gap);
    delete gap;
    gap = nullptr;
  }
  if (under) {
    // Under the texts the control keeps the row's gap from them, not the texts' own 2.
    gap = new QSpacerItem(0, std::max(across->spacing() - texts->spacing(), 0), QSizePolicy::Minimum, QSizePolicy::Fixed);
    texts->addItem(gap);
    texts->addWidget(control, 0, Qt::AlignLeft);
  } else {
    across->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
}

namespace {

// An option row's frame: a hairline along its bottom edge, and the control beside the texts
// while a label of 180 px fits beside it, else under them (a narrow window).
class RowBox : public Box {
 public:
  RowBox(QWidget* parent, theme::Color line) : Box(parent), line_(line) {}
  QHBoxLayout* across = nullptr;
  QVBoxLayout* texts = nullptr;
  QWidget* control = nullptr;
  bool under = false;
  int lineFrom = 0;  // where the bottom hairline starts: a sub-option's indent
  // The title a jump lights, and the light's colour while it shows (none at rest).
  QPointer<QWidget> title;
  ColorFn mark;
  float markRadius = 3;
  void place() {
    if (!control || !across || !texts || width() <= 0) return;
    QMargins m = across->contentsMargins();
    int room = width() - m.left() - m.right() - across->spacing() - control->sizeHint().width();
    bool want = room < 180;
    if (want == under) return;
    under = want;
    PlaceRowControl(across, texts, control, gap_, under);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    Box::resizeEvent(e);
    place();
  }
  void paintEvent(QPaintEvent* e) override {
    Box::paintEvent(e);
    QPainter g(this);
    if (mark && title && title->isVisible()) {
      Color c = mark();
      if (c.a != 0) {
        // The title's own text, widened by 4 on every side (a spread-4 shadow of its colour).
        QRect r(title->mapTo(this, QPoint(0, 0)), title->size());
        r.setWidth(std::min(title->width(), title->sizeHint().width()));
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(Qt::NoPen);
        g.setBrush(Q(c));
        g.drawRoundedRect(QRectF(r).adjusted(-4, -4, 4, 4), markRadius + 4, markRadius + 4);
      }
    }
    g.fillRect(QRect(lineFrom, height() - 1, width() - lineFrom, 1), Q(line_));
  }

 private:
  theme::Color line_;
  QSpacerItem* gap_ = nullptr;  // owned by the texts' layout while the control is under them
};

// The level of a jump's flash at ms after it starts: it rises, holds, dips, holds and fades,
// each stretch eased as the mark's timeline gives it.
double FlashLevelAt(double ms) {
  struct Point {
    double at, value;
    int ease;  // 0 linear, 1 ease-out, 2 ease-in-out
  };
  static const Point points[] = {{0, 0, 0},      {120, 1, 1},  {420, 1, 0}, {600, 0.15, 2},
                                 {780, 1, 2},     {1200, 1, 0}, {1900, 0, 2}};
  static const QEasingCurve out = kit::Bezier(0, 0, 0.58, 1), inOut = kit::Bezier(0.42, 0, 0.58, 1);
  if (ms <= 0) return 0;
  for (size_t i = 1; i < std::size(points); ++i) {
    const Point& a = points[i - 1];
    const Point& b = points[i];
    if (ms > b.at) continue;
    double t = (ms - a.at) / (b.at - a.at);
    double e = b.ease == 1 ? out.valueForProgress(t) : b.ease == 2 ? inOut.valueForProgress(t) : t;
    return a.value + (b.value - a.value) * e;
  }
  return 0;
}

// The flash of a row a jump lands on: its title is marked in the accent (the mute colour in
// an inactive window) that rises, dips and fades over 1.9 s; under the still flag it shows
// steadily for that time. A card without a title of its own (the TV's) takes the tint over
// its fill.
void Flash(Box* row, const Pal& p, Color rest = theme::kClear) {
  auto level = std::make_shared<double>(0);
  Pal pal = p;
  ColorFn tint = [level, pal, rest] {
    double t = pal.drawnActive() ? 0.3 * *level : 0.22 * *level;
    Color c = pal.drawnActive() ? pal.accent : pal.mute;
    if (rest.a != 0) return theme::Mix(rest, c, t);
    return theme::Alpha(c, t);
  };
  auto* rb = dynamic_cast<RowBox*>(row);
  if (rb && rb->title && rest.a == 0) {
    rb->mark = tint;
    rb->markRadius = p.r(3);
  } else {
    row->look.fill = tint;
    if (rest.a == 0) row->look.radius = p.r(3);
  }
  auto set = [row, level](double v) {
    *level = v;
    row->setProperty("flash", v);
    row->update();
  };
  // It plays whatever the motion settings say: it is how the eye finds the row.
  auto* a = new QVariantAnimation(row);
  a->setObjectName("settings-flash");
  a->setDuration(1900);
  a->setStartValue(0.0);
  a->setEndValue(1900.0);
  QObject::connect(a, &QVariantAnimation::valueChanged, row, [set](const QVariant& v) { set(FlashLevelAt(v.toDouble())); });
  QObject::connect(a, &QVariantAnimation::finished, row, [set] { set(0); });
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

// Descriptions and notes wrap to as many lines as they take: none is cut short.
constexpr int kWholeText = 1000;

// One row: title and description on the left, the control on the right. During a search
// the title is a button that jumps to the row in its section. control (when given) gets the
// row's control, or null.
QWidget* RowView(UI& ui, const Pal& p, QWidget* parent, const Row& r, const Section& sec, bool search,
                 QWidget** controlOut = nullptr) {
  if (controlOut) *controlOut = nullptr;
  if (r.kind == Row::Heading) {
    // The skin's label face, 0.42 of a row's height above it.
    auto* t = Word(parent, p, r.title, {11.5, 700}, Fixed(p.mute));
    t->setContentsMargins(0, 22, 0, 2);
    t->setAccessible(r.title);
    kit::SetRole(t, QAccessible::Heading);
    return t;
  }
  if (r.kind == Row::Block) {
    QWidget* w = r.control ? r.control(parent, p) : new QWidget(parent);
    if (r.show) {
      auto show = r.show;
      kit::Watch(w, [w, show] { w->setVisible(show()); });
    }
    return w;
  }
  if (r.kind == Row::Note) {
    Row note = r;
    // The note is underlined by a hairline, as the rows are.
    auto* under = new RowBox(parent, p.hair);
    auto* ul = under->column(0, {0, 0, 0, 7});
    auto* t = MakeText(under, p, [note] { return note.live ? note.live() : note.title; }, {11.5, 400}, Fixed(p.mute));
    t->setWrap(kWholeText);
    kit::Watch(t, [t, note] { t->setAccessible(note.live ? note.live() : note.title); });
    ul->addWidget(t);
    return under;
  }
  auto* box = new RowBox(parent, p.hair2);
  box->setObjectName(QS("row:" + r.title));
  box->setMinimumHeight(52);
  // Sub-options are indented under their row; in the results they stand on their own.
  int indent = r.sub && !search ? 16 : 0;
  box->lineFrom = indent;
  auto* l = box->row(18, r.wide ? QMargins(indent, 12, 0, 12) : QMargins(indent, 11, 0, 11));
  auto* texts = new QWidget(box);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  if (search) {
    auto* b = new Button(texts);
    b->setObjectName("title");
    b->setAccessibleName(QS(r.title));
    kit::SetTip(b, Tr("在设置页中显示", "Show on its page"));
    auto* bl = b->row(0);
    auto* t = MakeText(b, p, r.title, {13, 600}, [b, p] { return b->hovered() ? p.accentLine : p.ink; });
    bl->addWidget(t);
    b->rest.radius = b->hover.radius = b->press.radius = p.r(3);
    b->setCursor(Qt::PointingHandCursor);
    std::string id = sec.id, title = r.title;
    UI* u = &ui;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, title] {
      // Posted: the click's own widget ends with the search the jump closes.
      kit::Post([u, id, title] { StateOf(*u).jump(id, title, std::chrono::steady_clock::now()); });
    });
    tl->addWidget(b, 0, Qt::AlignLeft);
  } else {
    auto* t = MakeText(texts, p, r.title, {13, 600}, Fixed(p.ink));
    t->setAccessible(r.title);
    tl->addWidget(t);
    box->title = t;
  }
  // A description that reads empty as the row is built adds nothing.
  if (r.live && !kit::Untracked([&] { return r.live(); }).empty()) {
    auto live = r.live;
    auto* d = MakeText(texts, p, live, {.size = 11.5, .weight = 400, .lineHeight = 1.35}, Fixed(p.mute));
    d->setWrap(kWholeText);
    kit::Watch(d, [d, live] { d->setAccessible(live()); });
    tl->addWidget(d);
  } else if (!r.desc.empty()) {
    auto* d = MakeText(texts, p, r.desc, {.size = 11.5, .weight = 400, .lineHeight = 1.35}, Fixed(p.mute));
    d->setWrap(kWholeText);
    d->setAccessible(r.desc);
    tl->addWidget(d);
  }
  l->addWidget(texts, 1);
  QWidget* control = nullptr;
  if (r.control) {
    control = r.control(r.wide ? static_cast<QWidget*>(texts) : box, p);
    if (control && r.wide) {
      tl->addSpacing(7);
      tl->addWidget(control);
    } else if (control) {
      l->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
      box->across = l;
      box->texts = tl;
      box->control = control;
    }
  }
  // In the results a row's condition decides whether it is listed at all.
  if (r.show && !search) {
    auto show = r.show;
    kit::Watch(box, [box, show] { box->setVisible(show()); });
  }
  if (controlOut) *controlOut = control;
  return box;
}

// A body view: a scroll area over a column of rows.
struct Scroller {
  QScrollArea* sa = nullptr;
  QWidget* inner = nullptr;
  QVBoxLayout* col = nullptr;
};

Scroller MakeScroller(QWidget* parent) {
  Scroller s;
  s.sa = new QScrollArea(parent);
  s.sa->setFrameShape(QFrame::NoFrame);
  s.sa->setWidgetResizable(true);
  s.sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette qp = s.sa->palette();
  qp.setColor(QPalette::Window, Qt::transparent);
  s.sa->setPalette(qp);
  s.sa->viewport()->setAutoFillBackground(false);
  s.inner = new QWidget;
  s.inner->setAutoFillBackground(false);
  s.col = new QVBoxLayout(s.inner);
  s.inner->setObjectName("settings-body-inner");
  int side = 26;
  for (QWidget* w = parent; w; w = w->parentWidget())
    if (w->property("sidePad").isValid()) {
      side = w->property("sidePad").toInt();
      break;
    }
  s.col->setContentsMargins(side, 0, side, 24);
  s.col->setSpacing(2);
  s.sa->setWidget(s.inner);
  return s;
}

// The view's position is kept under key, so returning to it shows the same place.
void KeepScroll(UI& ui, QScrollArea* sa, const std::string& key) {
  State& st = StateOf(ui);
  int keep = st.scrolls.count(key) ? st.scrolls[key] : 0;
  if (keep > 0) QTimer::singleShot(0, sa, [sa, keep] { sa->verticalScrollBar()->setValue(keep); });
  UI* u = &ui;
  QObject::connect(sa->verticalScrollBar(), &QScrollBar::valueChanged, sa,
                   [u, key](int v) { StateOf(*u).scrolls[key] = v; });
}

// A section's view: built the first time the section shows and kept while the window lives,
// so choosing the section again only shows it. Nothing in it reads the nodes, so snapshots
// leave it alone.
struct SectionView {
  Scroller s;
  std::vector<Row> rows;  // as built, for searches to read again
  struct Opt {
    Row row;
    Box* box;
    QWidget* control;
  };
  std::vector<Opt> options;
  // The light of the section's latest showing (none when it came without a jump): a row whose
  // condition turns true while it stands lights as the rows shown at once did.
  std::shared_ptr<std::optional<Light>> lit = std::make_shared<std::optional<Light>>();
};

// Glides the view so that the row's middle is at its middle, once the view is laid out.
void GlideToMiddle(QScrollArea* view, QWidget* row) {
  QPointer<QScrollArea> sa = view;
  QPointer<QWidget> target = row;
  QTimer::singleShot(0, row, [sa, target] {
    if (!sa || !target) return;
    QPoint at = target->mapTo(sa->widget(), QPoint(0, 0));
    int mid = at.y() + target->height() / 2 - sa->viewport()->height() / 2;
    QScrollBar* bar = sa->verticalScrollBar();
    int to = std::clamp(mid, 0, bar->maximum());
    // A short glide to the row, as a scroll into view moves.
    QPointer<QScrollBar> b = bar;
    if (!kit::Animate(bar, bar->value(), to, 250, QEasingCurve::OutCubic, [b](double v) {
          if (b) b->setValue(static_cast<int>(std::lround(v)));
        }))
      bar->setValue(to);
  });
}

// pre: the scroll keys' prefix ("set:" on the main window's page, so that the page and the
// window each keep their own place).
void BuildSection(UI& ui, const Pal& p, QWidget* host, const Section& sec, SectionView& v, const std::string& pre) {
  v.s = MakeScroller(host);
  v.rows = SectionRows(ui, sec.id);
  kit::Build(v.s.inner, [&] {
    for (const Row& r : v.rows) {
      QWidget* control = nullptr;
      QWidget* w = RowView(ui, p, v.s.inner, r, sec, false, &control);
      v.s.col->addWidget(w);
      if (r.kind == Row::Option) v.options.push_back({r, static_cast<Box*>(w), control});
    }
  });
  // A row its condition hid is lit by the standing light when the condition turns true.
  std::string name = sec.name();
  for (const SectionView::Opt& o : v.options) {
    if (!o.row.show) continue;
    auto show = o.row.show;
    auto lit = v.lit;
    Row row = o.row;
    Box* box = o.box;
    Pal pal = p;
    QPointer<QScrollArea> sa = v.s.sa;
    auto was = std::make_shared<bool>(kit::Untracked([&] { return show(); }));
    kit::Watch(box, [show, lit, row, box, pal, sa, name, was] {
      bool now = show();
      bool turned = now && !*was;
      *was = now;
      if (!turned || !*lit) return;
      kit::Untracked([&] {
        if (!Lights(**lit, name, {row.title, row.text()})) return 0;
        Flash(box, pal);
        if ((*lit)->scroll && sa) {
          (*lit)->scroll = false;
          GlideToMiddle(sa, box);
        }
        return 0;
      });
    });
  }
  v.s.col->addStretch(1);
  KeepScroll(ui, v.s.sa, pre + sec.id);
}

// The rows a jump lands on flash, and the first row lit is scrolled to the middle of the view
// once the view is laid out. The keyboard stays where it was.
void LightUp(const Pal& p, SectionView& v, const Section& sec, const Light& lit) {
  bool scrolled = false;
  *v.lit = lit;
  std::string name = sec.name();
  for (const SectionView::Opt& o : v.options) {
    // A row its condition hides is not in the section as shown: it neither lights nor scrolls.
    if (o.row.show && !kit::Untracked([&] { return o.row.show(); })) continue;
    if (!Lights(lit, name, {o.row.title, o.row.text()})) continue;
    Flash(o.box, p);
    if (lit.scroll && !scrolled) {
      scrolled = true;
      GlideToMiddle(v.s.sa, o.box);
    }
  }
  if (scrolled) (*v.lit)->scroll = false;
}

// The search results: kept while a search runs. The rows of every section are read once when
// the search starts; a keystroke compares the words with their prepared texts, and each row
// is built the first time it is listed and then shown, hidden and moved, not built again.
struct SearchView {
  Scroller s;
  std::vector<std::vector<Row>> rows;  // by the section's place in Sections()
  std::map<std::string, size_t> place;  // section id -> place
  std::vector<SearchEntry> index;
  std::map<std::string, QWidget*> heads, built;  // by section id, and by "id#row"
  QWidget* none = nullptr;
  std::vector<QWidget*> shown;
  // Rows are built a screenful at a time: a keystroke's frame shows the first rows found, and
  // a turn of the loop after that frame builds the rest (bumping more).
  kit::Signal<int> more{0};
  bool morePosted = false;
};

// About a screenful of rows: a row with its description is some 56 high.
int ScreenRows(QWidget* view) { return std::max(8, view->height() / 56 + 2); }


// Lays the listed widgets out in order: those no longer listed are taken out and hidden, the
// others put in place; nothing is built or ended here.
void Arrange(SearchView& v, const std::vector<QWidget*>& want) {
  std::set<QWidget*> keep(want.begin(), want.end());
  for (QWidget* w : v.shown)
    if (!keep.count(w)) {
      v.s.col->removeWidget(w);
      w->hide();
    }
  for (size_t i = 0; i < want.size(); ++i) {
    QWidget* w = want[i];
    if (v.s.col->indexOf(w) != static_cast<int>(i)) {
      v.s.col->removeWidget(w);
      v.s.col->insertWidget(static_cast<int>(i), w);
    }
    if (w->isHidden()) w->show();
  }
  v.shown = want;
}

// known gives the rows of a section already built (null when it is not): they are the same
// rows, so a search starting reads only the others.
void BuildSearch(UI& ui, const Pal& p, QWidget* host, std::shared_ptr<SearchView> v,
                 const std::function<const std::vector<Row>*(const std::string&)>& known, const std::string& pre) {
  v->s = MakeScroller(host);
  v->s.col->addStretch(1);
  for (const Section& sec : Sections()) {
    if (!SectionBuilt(sec.id)) continue;
    v->place[sec.id] = v->rows.size();
    // Nearby lists other rows while a search runs.
    const std::vector<Row>* have = sec.id == "nearby" ? nullptr : known(sec.id);
    v->rows.push_back(have ? *have : SectionRows(ui, sec.id));
    std::string name = sec.name();
    const std::vector<Row>& rows = v->rows.back();
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      if (r.kind != Row::Option) continue;
      v->index.push_back(
          {sec.id, i, name, r.title, r.live ? "" : SearchText(name, {r.title, r.desc}), r.live, r.show, r.sub});
    }
  }
  KeepScroll(ui, v->s.sa, pre + "search");
  UI* u = &ui;
  Pal pal = p;
  std::weak_ptr<SearchView> weak = v;
  kit::Build(v->s.inner, [&] {
    kit::Watch(v->s.inner, [u, pal, weak] {
      auto sv = weak.lock();
      if (!sv) return;
      std::vector<std::string> words = SearchWords(StateOf(*u).query.Get());
      if (words.empty()) return;  // the body ends this view
      std::vector<SearchHit> hits = FindRows(sv->index, words);
      sv->more.Get();
      kit::Untracked([&] {
        std::vector<QWidget*> want;
        int budget = ScreenRows(sv->s.sa);
        bool left = false;
        kit::Build(sv->s.inner, [&] {
          for (const SearchHit& h : hits) {
            if (left) break;
            const Section& sec = *SectionByID(h.sec);
            QWidget*& head = sv->heads[h.sec];
            if (!head) head = SearchHead(*u, pal, sv->s.inner, sec);
            want.push_back(head);
            for (size_t i : h.rows) {
              QWidget*& w = sv->built[h.sec + "#" + std::to_string(i)];
              if (!w && budget <= 0) {
                left = true;
                break;
              }
              if (!w) {
                w = RowView(*u, pal, sv->s.inner, sv->rows[sv->place[h.sec]][i], sec, true);
                --budget;
              }
              want.push_back(w);
            }
          }
          if (left && !sv->morePosted) {
            sv->morePosted = true;
            std::weak_ptr<SearchView> later = sv;
            // A timer, not a posted call: posted calls run before the frame's paint.
            QTimer::singleShot(1, sv->s.inner, [later] {
              if (auto v = later.lock()) {
                v->morePosted = false;
                v->more.Update([](int& n) { ++n; });
              }
            });
          }
            if (want.empty()) {
            if (!sv->none) {
              auto* none = MakeText(sv->s.inner, pal, Tr("没有相符的设置", "No settings match"), {13, 400}, Fixed(pal.mute));
              none->setAlign(Qt::AlignCenter);
              none->setContentsMargins(0, 48, 0, 48);
              none->setAccessible(Tr("没有相符的设置", "No settings match"));
              sv->none = none;
            }
            want.push_back(sv->none);
          }
        });
        Arrange(*sv, want);
        return 0;
      });
    });
  });
}

// The body: the current section's view, or the search results while a search runs. Views
// are layers: one shows, the others wait hidden with their state.
// Builds the next section not built yet, hidden, in an idle turn, and asks for the one after.
void BuildAhead(UI& ui, const Pal& p, kit::Layers* layers, std::shared_ptr<std::map<std::string, SectionView>> secs,
                const std::string& pre) {
  UI* u = &ui;
  Pal pal = p;
  QPointer<kit::Layers> lp = layers;
  QTimer::singleShot(0, layers, [u, pal, lp, secs, pre] {
    if (!lp) return;
    for (const Section& sec : Sections()) {
      // Nearby starts looking for devices when it builds: that waits for its visit.
      if (!SectionBuilt(sec.id) || sec.id == "nearby" || (*secs)[sec.id].s.sa) continue;
      kit::Untracked([&] {
        SectionView& v = (*secs)[sec.id];
        QWidget* shown = nullptr;
        for (QWidget* w : lp->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly))
          if (!w->isHidden()) shown = w;
        lp->layer("sec:" + sec.id, [&](QWidget* host) -> QWidget* {
          BuildSection(*u, pal, host, sec, v, pre);
          return v.s.sa;
        });
        // Laid out and drawn once off screen now, while nothing waits, so that the glyphs and
        // pictures it needs are ready; shown only when chosen.
        if (!lp->size().isEmpty()) {
          QImage warm(lp->size(), QImage::Format_ARGB32_Premultiplied);
          warm.fill(Qt::transparent);
          v.s.sa->render(&warm);
        }
        v.s.sa->hide();
        v.s.sa->setObjectName("settings-body-kept");
        if (shown) shown->raise();
        return 0;
      });
      BuildAhead(*u, pal, lp, secs, pre);
      return;
    }
  });
}

QWidget* Body(UI& ui, const Pal& p, QWidget* parent, bool ahead, bool page) {
  const std::string pre = page ? "set:" : "";
  auto* layers = new kit::Layers(parent);
  layers->setObjectName("settings-views");
  auto secs = std::make_shared<std::map<std::string, SectionView>>();
  auto search = std::make_shared<std::shared_ptr<SearchView>>();
  UI* u = &ui;
  Pal pal = p;
  auto showing = [layers](const std::string& name, QScrollArea* sa) {
    // Only the view that shows answers to the body's name.
    for (QScrollArea* other : layers->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly))
      other->setObjectName(other == sa ? "settings-body" : "settings-body-kept");
    layers->show(name);
  };
  kit::Watch(layers, [u, pal, layers, secs, search, showing, pre] {
    State& st = StateOf(*u);
    std::string id = st.current().id;
    bool searching = !SearchKey(st.query.Get()).empty();
    kit::Untracked([&] {
      if (searching) {
        if (!*search) {
          auto v = std::make_shared<SearchView>();
          *search = v;
          layers->layer("search", [&](QWidget* host) -> QWidget* {
            BuildSearch(*u, pal, host, v, [&](const std::string& sid) -> const std::vector<Row>* {
              auto it = secs->find(sid);
              return it != secs->end() && it->second.s.sa ? &it->second.rows : nullptr;
            }, pre);
            return v->s.sa;
          });
        }
        showing("search", (*search)->s.sa);
        return 0;
      }
      if (*search) {
        // The results end with the search; the next one reads the rows afresh.
        search->reset();
        layers->remove("search");
      }
      const Section& sec = *SectionByID(id);
      SectionView& v = (*secs)[id];
      if (!v.s.sa)
        layers->layer("sec:" + id, [&](QWidget* host) -> QWidget* {
          BuildSection(*u, pal, host, sec, v, pre);
          return v.s.sa;
        });
      showing("sec:" + id, v.s.sa);
      if (std::optional<Light> lit = st.lighting(id, std::chrono::steady_clock::now())) LightUp(pal, v, sec, *lit);
      else v.lit->reset();
      return 0;
    });
  });
  if (ahead) {
    // After the first frame: the shown section is laid out and painted before any other.
    UI* self = &ui;
    QPointer<kit::Layers> lp = layers;
    QTimer::singleShot(0, layers, [self, pal, lp, secs, pre] {
      if (lp) BuildAhead(*self, pal, lp, secs, pre);
    });
  }
  return layers;
}

Button* SideItem(UI& ui, const Pal& p, QWidget* parent, const Section& sec) {
  State& st = StateOf(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS("nav:" + sec.id));
  b->setAccessibleName(QS(sec.name()));
  SetA11y(b, A11y::Tab);
  std::string id = sec.id;
  auto active = [&st, id] { return !st.searching() && st.current().id == id; };
  // Assistive technology hears which section shows, as with the main window's tabs.
  kit::Watch(b, [b, active] { SetChosen(b, active()); });
  // On skins whose pick is the bracket, the chosen item keeps no fill: the bracket mark goes
  // round it and its icon and name take the accent line's colour.
  bool bracket = p.pick == "bracket";
  b->rest.fill = [active, p, bracket] { return active() && !bracket ? p.accent : theme::kClear; };
  b->rest.radius = p.r(6);
  b->hover.fill = [active, p, bracket] { return active() ? (bracket ? theme::kClear : p.accent) : p.hair2; };
  b->hover.radius = p.r(6);
  b->hasHover = true;
  b->follow();
  auto on = [active, p, bracket](theme::Color off) {
    return [active, p, bracket, off] { return active() ? (bracket ? p.accentLine : p.onAccent) : off; };
  };
  // The icon 8 from the item's left edge, the name 32 from it.
  auto* l = b->row(8, {8, 6, 8, 6});
  l->addWidget(SectionIcon(b, sec.id, 16, on(p.mute)), 0, Qt::AlignVCenter);
  l->addWidget(MakeText(b, p, sec.name(), {13, 500}, on(p.ink2)));
  l->addStretch(1);
  Picked(b, p, active);
  b->setCursor(Qt::PointingHandCursor);
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
    kit::Post([u, id] { StateOf(*u).choose(id, std::chrono::steady_clock::now()); });
  });
  return b;
}

QWidget* Sidebar(UI& ui, const Pal& p, QWidget* parent, Field** findOut, bool page) {
  State& st = StateOf(ui);
  auto* side = new Box(parent);
  side->setObjectName("settings-side");
  side->setFixedWidth(p.mono() ? 220 : 196);
  side->look.fill = Fixed(p.paper2);
  side->look.border = Fixed(p.hair2);
  side->look.borderWidth = 0;
  auto* col = side->column(0);
  // The window form's top drags the window; the page form has a small gap instead.
  if (page) {
    col->addSpacing(12);
  } else {
    auto* drag = new DragStrip(side);
    drag->setFixedHeight(50);
    col->addWidget(drag);
  }

  auto* find = new Field(side, p, 30);
  find->setObjectName("settings-find");
  find->setPlaceholderText(QS(Tr("搜索设置", "Search settings")));
  find->setAccessibleName(QS(Tr("搜索设置", "Search settings")));
  kit::SetTip(find, Tr("搜索设置", "Search settings") + " Ctrl+F");
  find->setText(QS(st.query.Peek()));
  QObject::connect(find, &QLineEdit::textEdited, find, [&st](const QString& t) { st.query.Set(t.toStdString()); });
  // Enter in the search field goes to the first row found.
  UI* ui0 = &ui;
  QObject::connect(find, &QLineEdit::returnPressed, find, [ui0] {
    State& s = StateOf(*ui0);
    std::vector<std::string> words = SearchWords(s.query.Peek());
    if (words.empty()) return;
    for (const Section& sec : Sections()) {
      if (!SectionBuilt(sec.id)) continue;
      for (const Row& r : SectionRows(*ui0, sec.id))
        if (r.kind == Row::Option && RowMatches(words, sec.name(), {r.title, r.text()}) &&
            !(r.show && !r.sub && !r.show())) {
          std::string id = sec.id, title = r.title;
          kit::Post([ui0, id, title] { StateOf(*ui0).jump(id, title, std::chrono::steady_clock::now()); });
          return;
        }
    }
  });
  kit::Watch(find, [find, &st] {
    QString q = QS(st.query.Get());
    if (find->text() != q) find->setText(q);
  });
  auto* fr = new QHBoxLayout;
  fr->setContentsMargins(10, 0, 10, 10);
  fr->addWidget(find);
  col->addLayout(fr);
  *findOut = find;

  auto* nav = new QWidget(side);
  nav->setAccessibleName(QS(Tr("设置", "Settings")));
  auto* nl = new QVBoxLayout(nav);
  nl->setContentsMargins(10, 0, 10, 0);
  nl->setSpacing(1);
  for (const Group& g : Groups()) {
    std::vector<const Section*> secs;
    for (const Section* s : GroupSections(g))
      if (SectionBuilt(s->id)) secs.push_back(s);
    if (secs.empty()) continue;
    if (!g.zh.empty()) {
      auto* t = MakeText(nav, p, std::string(i18n::T(g.zh, g.en)), {11, 600}, Fixed(p.mute));
      t->setContentsMargins(12, 10, 0, 4);
      kit::SetRole(t, QAccessible::Heading);
      t->setAccessible(std::string(i18n::T(g.zh, g.en)));
      nl->addWidget(t);
    } else {
      nl->addSpacing(10);
    }
    for (const Section* s : secs) nl->addWidget(SideItem(ui, p, nav, *s));
  }
  nl->addStretch(1);
  col->addWidget(nav, 1);

  auto* foot = new QWidget(side);
  auto* fl = new QHBoxLayout(foot);
  fl->setContentsMargins(18, 12, 18, 16);
  fl->setSpacing(7);
  UI* u = &ui;
  auto* dot = new Box(foot);
  dot->setFixedSize(6, 6);
  dot->look.radius = p.r(3);
  dot->look.fill = [u, p] {
    std::string s = u->snap.Get()->Core.State;
    return s == "running" ? p.good : s == "starting" ? p.warn : s == "error" ? p.signal : p.faint;
  };
  dot->follow();
  fl->addWidget(dot, 0, Qt::AlignVCenter);
  auto coreText = [u] {
    std::string v = u->snap.Get()->Core.Version;
    return v.empty() ? std::string("mihomo") : "mihomo " + v;
  };
  auto* ver = MakeText(foot, p, coreText, {11.5, 400}, Fixed(p.mute));
  kit::Watch(ver, [ver, coreText] {
    std::string t = coreText();
    kit::SetTip(ver, t);
    ver->setAccessible(t);
  });
  fl->addWidget(ver, 1);
  col->addWidget(foot);
  return side;
}

// The window's toasts: each queued text shows for 4 seconds; a text equal to one still
// shown restarts its time instead of showing twice.
QWidget* Toasts(UI& ui, const Pal& p, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("settings-toasts");
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 16);
  l->setSpacing(6);
  l->addStretch(1);
  auto shown = std::make_shared<std::map<std::string, QPointer<Box>>>();
  State& st = StateOf(ui);
  ToastHosts(ui).push_back(box);
  kit::Watch(box, [box, l, p, shown, &st] {
    std::vector<std::string> q = st.toasts.Get();
    if (q.empty()) return;
    for (const std::string& text : q) {
      QPointer<Box>& t = (*shown)[text];
      if (!t) {
        t = new Box(box);
        t->setObjectName("settings-toast");
        t->look.fill = Fixed(p.ink);
        t->look.radius = p.r(8);
        auto* tl = t->row(0, {14, 8, 14, 8});
        auto* word = MakeText(t, p, text, {12.5, 500}, Fixed(p.paper));
        word->setWrap(3);
        word->setAccessible(text);
        kit::SetRole(word, QAccessible::StaticText);
        tl->addWidget(word);
        t->setMaximumWidth(440);
        l->addWidget(t, 0, Qt::AlignHCenter);
        t->show();
      }
      auto* timer = t->findChild<QTimer*>("life");
      if (!timer) {
        timer = new QTimer(t);
        timer->setObjectName("life");
        timer->setSingleShot(true);
        QPointer<Box> self = t;
        QObject::connect(timer, &QTimer::timeout, box, [self, shown, text] {
          shown->erase(text);
          if (self) self->deleteLater();
        });
      }
      timer->start(4000);
    }
    kit::Untracked([&] { st.toasts.Set({}); });
  });
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  return box;
}

// Below 720 px the sidebar is 12 narrower, in the window and on the main window's page; the
// window form also tightens the side padding of the header and the body to 14 (26 otherwise).
class Tighten : public QObject {
 public:
  Tighten(QWidget* pane, QWidget* side, int sideWidth, QHBoxLayout* head)
      : QObject(pane), pane_(pane), side_(side), sideWidth_(sideWidth), head_(head) {
    pane->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show) apply();
    return false;
  }

 private:
  void apply() {
    QWidget* win = pane_->window();
    bool windowForm = win && win->objectName() == "settings-window";
    int w = win ? win->width() : 0;
    bool narrow = w > 0 && w < 720;
    int pad = windowForm && narrow ? 14 : 26;
    int shown = pad * 2 + (narrow ? 1 : 0);
    if (shown == shown_) return;
    shown_ = shown;
    pane_->setProperty("sidePad", pad);
    side_->setFixedWidth(sideWidth_ - (narrow ? 12 : 0));
    QMargins hm = head_->contentsMargins();
    head_->setContentsMargins(pad, hm.top(), pad, hm.bottom());
    for (QWidget* inner : pane_->findChildren<QWidget*>("settings-body-inner"))
      if (auto* l = inner->layout()) {
        QMargins m = l->contentsMargins();
        l->setContentsMargins(pad, m.top(), pad, m.bottom());
      }
  }
  QWidget* pane_;
  QWidget* side_;
  int sideWidth_;
  QHBoxLayout* head_;
  int shown_ = -1;
};

// Keeps a layer the size of its parent (the skin's surface under the pane).
class FillParent : public QObject {
 public:
  explicit FillParent(QWidget* layer) : QObject(layer), layer_(layer) {
    layer->parentWidget()->installEventFilter(this);
    layer->setGeometry(layer->parentWidget()->rect());
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) layer_->setGeometry(layer_->parentWidget()->rect());
    return false;
  }

 private:
  QWidget* layer_;
};

// The main window's settings page stands under a hairline along its top edge.
class PageTopEdge : public QObject {
 public:
  PageTopEdge(QWidget* pane, const Pal& p) : QObject(pane), pane_(pane), edge_(new Box(pane)) {
    edge_->setObjectName("settings-page-edge");
    edge_->look.fill = Fixed(p.hair2);
    edge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pane->installEventFilter(this);
    place();
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::ChildAdded) place();
    return false;
  }

 private:
  void place() {
    edge_->setGeometry(0, 0, pane_->width(), 1);
    edge_->raise();
  }
  QWidget* pane_;
  Box* edge_;
};

// What the window shows before its content first paints: the paper of the built-in look in
// the light or the dark, not the desktop's own window colour.
void PrePaint(QWidget* win, bool dark) {
  QPalette qp = win->palette();
  qp.setColor(QPalette::Window, dark ? QColor(0x17, 0x16, 0x15) : QColor(0xf6, 0xf4, 0xef));
  win->setPalette(qp);
  win->setAutoFillBackground(true);
}

class SettingsWin : public QWidget {
 public:
  explicit SettingsWin(std::shared_ptr<UI> ui) : ui_(std::move(ui)) {
    setWindowFlag(Qt::Window);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("settings-window");
    setWindowTitle(QS(Tr("设置", "Settings")));
    resize(760, 660);
    // On the desktop the window form is always the one used; a touch edition may go narrower
    // than 600 px, where the window takes the narrow layout's form.
    bool touch = UI::touchEdition() && UI::touchEdition()();
    setMinimumSize(touch ? 320 : 680, 440);
    // It opens where and as large as it was when it last closed, in this run or an earlier one.
    RememberWindowPlace(*ui_, this, "settings");
  }
  // The content width (0 before the first layout), for the choice of form.
  kit::Signal<int> contentW{0};

 protected:
  void resizeEvent(QResizeEvent* e) override {
    contentW.Set(width());
    QWidget::resizeEvent(e);
  }
  // The accent takes its inactive look while another window has the focus; the palette's
  // groups are alike, so Qt would not repaint on its own.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange) update();
  }
  void closeEvent(QCloseEvent* e) override {
    EndHotkeyRec(*ui_);
    KeepEdits(*ui_);
    // Typed texts (passwords too) do not outlive the window.
    StateOf(*ui_).fields.clear();
    StateOf(*ui_).webdavFilled = false;
    QWidget::closeEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    State& st = StateOf(*ui_);
    if (e->key() == Qt::Key_Escape && !e->isAutoRepeat()) {
      QWidget* f = QApplication::focusWidget();
      // A control that takes text keeps its Escape, the search field's included.
      bool textFocus = f && (qobject_cast<QLineEdit*>(f) || qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QTextEdit*>(f));
      if (textFocus) return;
      if (!SearchKey(st.query.Peek()).empty()) {
        st.query.Set("");
        return;
      }
      // The narrow form steps back from a section to its list first.
      if (NarrowForm(contentW.Peek()) && !st.winSec.Peek().empty()) {
        st.winSec.Set("");
        return;
      }
      close();
      return;
    }
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_W) {
      close();
      return;
    }
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_F) {
      // The narrow form's field is "find".
      auto* f = findChild<QLineEdit*>("settings-find");
      if (!f) f = findChild<QLineEdit*>("find");
      if (f) {
        f->setFocus(Qt::ShortcutFocusReason);
        f->selectAll();
      }
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  std::shared_ptr<UI> ui_;
};

}  // namespace

QWidget* SearchHead(UI& ui, const Pal& p, QWidget* parent, const Section& sec, const std::string& key,
                   std::function<void()> opened) {
  // A row 16 below what comes before, holding the heading's button at its natural width.
  auto* row = new QWidget(parent);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 16, 0, 0);
  rl->setSpacing(0);
  auto* h = new Button(row);
  h->setObjectName(QS(key));
  h->setAccessibleName(QS(sec.name()));
  kit::SetTip(h, Tr("打开这一页", "Open this page"));
  h->hasHover = true;
  h->hover.fill = Fixed(p.hair2);
  h->rest.radius = h->hover.radius = h->press.radius = p.r(6);
  h->press = h->hover;
  h->hasPress = true;
  h->follow();
  auto* hl = h->row(6, {5, 3, 7, 3});
  ColorFn ink = [h, p] { return h->hovered() ? p.ink2 : p.mute; };
  hl->addWidget(SectionIcon(h, sec.id, 13, ink), 0, Qt::AlignVCenter);
  hl->addWidget(MakeText(h, p, sec.name(), {11.5, 700}, ink));
  h->setCursor(Qt::PointingHandCursor);
  rl->addWidget(h);
  rl->addStretch(1);
  std::string sid = sec.id;
  UI* u = &ui;
  QObject::connect(h, &QAbstractButton::clicked, h, [u, sid, opened] {
    kit::Post([u, sid, opened] {
      StateOf(*u).jump(sid, "", std::chrono::steady_clock::now());
      if (opened) opened();
    });
  });
  return row;
}

QWidget* SettingsToasts(UI& ui, const Pal& p, QWidget* parent) { return Toasts(ui, p, parent); }

bool SettingsToastsShown(UI& ui) {
  for (const QPointer<QWidget>& w : ToastHosts(ui))
    if (w->isVisible()) return true;
  return false;
}

void ToastWhereSeen(UI& ui, const std::string& text) {
  if (SettingsToastsShown(ui)) StateOf(ui).toast(text);
  else ui.toast(text);
}

bool NarrowForm(int width) { return width > 0 && width < 600 && UI::partBuilder("phone:settingsWindow") != nullptr; }

QWidget* SettingsPane(UI& ui, const Pal& p, QWidget* parent, bool ahead, bool page) {
  auto* pane = new Box(parent);
  pane->setObjectName("settings-pane");
  pane->look.fill = Fixed(p.paper);
  // The style's own parts (scroll bars, a field's caret and selection) take the palette's
  // colours, not the desktop's light ones.
  QPalette qp = pane->palette();
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    qp.setColor(g, QPalette::Window, Q(p.paper));
    qp.setColor(g, QPalette::Base, Q(p.card));
    qp.setColor(g, QPalette::AlternateBase, Q(p.paper2));
    qp.setColor(g, QPalette::Button, Q(p.paper2));
    qp.setColor(g, QPalette::Light, Q(p.hair2));
    qp.setColor(g, QPalette::Midlight, Q(p.hair2));
    qp.setColor(g, QPalette::Mid, Q(p.hair));
    qp.setColor(g, QPalette::Dark, Q(p.hair));
    qp.setColor(g, QPalette::Shadow, Q(p.hair));
    qp.setColor(g, QPalette::WindowText, Q(p.ink));
    qp.setColor(g, QPalette::Text, Q(p.ink));
    qp.setColor(g, QPalette::ButtonText, Q(p.ink));
    qp.setColor(g, QPalette::PlaceholderText, Q(p.mute));
    qp.setColor(g, QPalette::Highlight, Q(theme::Alpha(p.accentLine, 0.25)));
    qp.setColor(g, QPalette::HighlightedText, Q(p.ink));
  }
  pane->setPalette(qp);
  // The page leaves its top pixel to the hairline over it.
  auto* row = pane->row(0, QMargins(0, page ? 1 : 0, 0, 0));
  if (page) new PageTopEdge(pane, p);
  Field* find = nullptr;
  QWidget* side = Sidebar(ui, p, pane, &find, page);
  row->addWidget(side);
  // The sidebar's right edge: a hairline.
  auto* edge = new Box(pane);
  edge->setObjectName("settings-side-edge");
  edge->setFixedWidth(1);
  edge->look.fill = Fixed(p.hair2);
  row->addWidget(edge);
  auto* right = new QWidget(pane);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  auto* head = new DragStrip(right);
  head->setObjectName("settings-head");
  // The page's header is 56 high; the window's is as high as its title bar.
  head->setFixedHeight(page ? 56 : 50);
  auto* hl = new QHBoxLayout(head);
  // Side padding on both sides: the title bar has no inset on the right, its button sits on the
  // left over the sidebar.
  hl->setContentsMargins(26, 0, 26, 0);
  hl->setSpacing(12);
  State& st = StateOf(ui);
  UI* u = &ui;
  auto* title = MakeText(
      head, p, [&st] { return st.searching() ? Tr("搜索", "Search") : st.current().name(); }, {18, 700, false, 0, true},
      Fixed(p.ink));
  kit::Watch(title, [title, &st] { title->setAccessible(st.searching() ? Tr("搜索", "Search") : st.current().name()); });
  kit::SetRole(title, QAccessible::Heading);
  hl->addWidget(title, 1);
  if (!page) hl->addWidget(NearbyNetChip(ui, head, p), 0, Qt::AlignVCenter);
  auto* applying = MakeText(head, p, Tr("正在应用…", "Applying…"), {12, 500}, Fixed(p.mute));
  applying->setAccessible(Tr("正在应用…", "Applying…"));
  kit::Watch(applying, [applying, u, pal = p] {
    bool on = false;
    for (const std::string& k : u->snap.Get()->Pending) on = on || k == "settings";
    applying->setVisible(on);
    Shimmer(applying, on, pal);
  });
  hl->addWidget(applying);
  rl->addWidget(head);
  auto* layers = new QWidget(right);
  auto* grid = new QGridLayout(layers);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(Body(ui, p, layers, ahead, page), 0, 0);
  auto* toasts = Toasts(ui, p, layers);
  grid->addWidget(toasts, 0, 0);
  toasts->raise();
  rl->addWidget(layers, 1);
  row->addWidget(right, 1);
  new Tighten(pane, side, p.mono() ? 220 : 196, hl);
  // Only the window closes, with its own button where a hidden title bar has its buttons (its
  // mark at 18, 18, over the sidebar's top); the page is left by the main window's navigation.
  if (!page) {
    auto* close = IconBtn(pane, p, "×", Tr("关闭", "Close"), 16);
    close->setObjectName("settings-close");
    close->move(kWindowButtonAt);
    close->raise();
    QObject::connect(close, &QAbstractButton::clicked, close, [close] { close->window()->close(); });
  }
  return pane;
}

QWidget* SettingsWindow(UI& ui) { return Windows()[&ui].data(); }

QWidget* SettingsPage(UI& ui, const Pal& p, QWidget* parent) {
  QWidget* pane = SettingsPane(ui, p, parent, false, true);
  pane->setObjectName("settings-page");
  return pane;
}

namespace {
[[maybe_unused]] const bool kSettingsPage = [] {
  UI::registerPage("settings", [](UI& ui, const Pal& p, QWidget* parent) { return SettingsPage(ui, p, parent); });
  // The main window's settings page is built again with the window's look.
  UI::lookLeaving() = [](UI& ui) {
    EndHotkeyRec(ui);
    CarryEdits(ui);
  };
  UI::settingsToaster() = [](UI& ui, const std::string& text) { StateOf(ui).toast(text); };
  UI::settingsRedrawer() = [](UI& ui) { StateOf(ui).outside.Update([](int& n) { ++n; }); };
  return true;
}();
}  // namespace


void OpenSettings(UI& ui) {
  QPointer<QWidget>& w = Windows()[&ui];
  if (w) {
    w->showNormal();
    w->raise();
    w->activateWindow();
    return;
  }
  StateOf(ui);
  if (!ui.app) {
    StateOf(ui).opened++;
    return;
  }
  auto* win = new SettingsWin(ui.shared_from_this());
  w = win;
  auto* lay = new QVBoxLayout(win);
  lay->setContentsMargins(0, 0, 0, 0);
  UI* u = &ui;
  kit::Build(win, [&] {
    auto wasKey = std::make_shared<std::optional<std::string>>();
    lay->addWidget(kit::Rebuild<std::string>(
        win,
        [u, win, wasKey] {
          bool narrow = NarrowForm(win->contentW.Get());
          std::string key = LookKey(*u) + (narrow ? "|narrow" : "");
          // A text being typed goes on in the new field, and a shortcut being recorded ends,
          // when the pane is built again under it: for the other form, or a new look (the
          // desktop turning dark, a skin that finished downloading).
          if (*wasKey && **wasKey != key) kit::Untracked([u] {
              EndHotkeyRec(*u);
              CarryEdits(*u);
              return 0;
            });
          *wasKey = key;
          return key;
        },
        [u, win](QWidget* region) {
          PrePaint(win, u->dark.Peek());
          Pal p = LookPal(*u, win);
          // The settings window rings the focused control in the ink at 0.75, 2 px outside it.
          controls::SetFocusLook(win, {theme::Alpha(p.ink, 0.75), 2, 2});
          if (NarrowForm(kit::Untracked([win] { return win->contentW.Get(); })))
            return UI::partBuilder("phone:settingsWindow")(*u, p, region);
          QWidget* pane = SettingsPane(*u, p, region, true);
          // The skin's window surface lies under the pane's content.
          if (QWidget* deco = skin::SkinSurface(pane, std::make_shared<const Pal>(p), "window", "settings")) {
            new FillParent(deco);
            deco->lower();
          }
          return pane;
        }));
  });
  win->show();
  win->raise();
  win->activateWindow();
}

void FlashRow(controls::Box* row, const Pal& p, theme::Color rest) { Flash(row, p, rest); }
double FlashLevel(double ms) { return FlashLevelAt(ms); }

QWidget* SectionRowsView(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  if (const Section* sec = SectionByID(id))
    for (const Row& r : SectionRows(ui, id)) col->addWidget(RowView(ui, p, w, r, *sec, false, nullptr));
  return w;
}

QWidget* SectionRowView(UI& ui, const Pal& p, QWidget* parent, const Row& r, const std::string& id) {
  const Section* sec = SectionByID(id);
  if (!sec) return new QWidget(parent);
  return RowView(ui, p, parent, r, *sec, false, nullptr);
}

}  // namespace zorel::ui::setwin
