// The shared widgets of the board's cells and the traffic cell.
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/page.h"

namespace zorel::ui::home {

using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using controls::Text;
using theme::Color;
using theme::Pal;

namespace {

}  // namespace

// Lines up texts of different sizes in a row on their baseline: each stands at the row's
// bottom, raised by the depth the deepest of them reaches below its baseline less its own.
// A single-line text is drawn centred in its box, so its baseline lies half the box's spare
// height plus the face's descent above the box's bottom.
double BelowBaseline(const QWidget* w) {
  // A holder whose content is one line of text names that text's font (BaselineFont).
  QVariant named = w->property("baselineFont");
  QFontMetricsF fm(named.isValid() ? named.value<QFont>() : w->font());
  double box = std::ceil(fm.height());
  return (box - fm.height()) / 2 + fm.descent();
}

void OnBaseline(QBoxLayout* row, const std::vector<QWidget*>& items) {
  auto below = [](const QWidget* w) { return BelowBaseline(w); };
  double deepest = 0;
  for (const QWidget* w : items) deepest = std::max(deepest, below(w));
  for (QWidget* w : items) {
    QMargins m = w->contentsMargins();
    m.setBottom(m.bottom() + static_cast<int>(std::lround(deepest - below(w))));
    w->setContentsMargins(m);
    row->setAlignment(w, Qt::AlignBottom);
  }
}


QWidget* CellKicker(QWidget* parent, const Pal& p, const std::string& text) {
  auto* k = controls::Kicker(parent, p, text);
  k->setObjectName("kicker");
  // A kicker whose text changes morphs into the new one.
  if (auto* t = dynamic_cast<controls::Text*>(k)) t->setMorph(true);
  return k;
}

QWidget* CellKicker(QWidget* parent, const Pal& p, const std::string& id, const std::string& text) {
  auto* k = CellKicker(parent, p, text);
  if (!id.empty()) Share(k, kickMatch(id));
  return k;
}

QWidget* DetailHead(UI& ui, const Pal& p, QWidget* parent, const std::string& kicker, const std::string& title,
                    QWidget* actions) {
  return DetailHead(ui, p, parent, std::string(), kicker, title, actions);
}

QWidget* DetailHead(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& kicker,
                    const std::string& title, QWidget* actions) {
  auto* head = new controls::Box(parent);
  head->setObjectName("detail-head");
  head->look.border = Fixed(p.hair);
  auto* col = head->column(4, QMargins(24, 16, 24, 12));
  // Only the bottom edge carries the rule: the box paints a full border, so draw it ourselves.
  head->look.border = nullptr;
  col->addWidget(CellKicker(head, p, id, kicker));
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  auto* t = controls::MakeText(head, p, title, {22, 700, false, 0, true}, Fixed(p.ink));
  t->setObjectName("detail-title");
  row->addWidget(t, 1);
  if (actions) row->addWidget(actions);
  auto* close = controls::IconBtn(head, p, "×", std::string(i18n::T("收起", "Collapse")), 18);
  close->setObjectName("fold");
  UI* u = &ui;
  QObject::connect(close, &QAbstractButton::clicked, close, [u] { u->home.fold(); });
  // The button reaches 4 px above and below its place in the row and 6 px past its end, so
  // it never makes the row taller than the title and its glyph lines up with the padding: the
  // row holds a place 6 px narrower and 8 px lower, and the button stands over it.
  struct Place : QWidget {
    QWidget* button;
    Place(QWidget* parent, QWidget* b) : QWidget(parent), button(b) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      QSize s = b->sizeHint();
      setFixedSize(std::max(0, s.width() - 6), std::max(0, s.height() - 8));
    }
    void follow() { button->setGeometry(x(), y() - 4, width() + 6, height() + 8); }
    void moveEvent(QMoveEvent*) override { follow(); }
    void resizeEvent(QResizeEvent*) override { follow(); }
  };
  auto* place = new Place(head, close);
  place->setObjectName("fold-place");
  row->addWidget(place);
  close->raise();
  col->addLayout(row);
  struct Rule : QWidget {
    Color c;
    Rule(QWidget* parent, Color color) : QWidget(parent), c(color) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setFixedHeight(1);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Q(c)); }
  };
  auto* wrap = new QWidget(parent);
  auto* wl = new QVBoxLayout(wrap);
  wl->setContentsMargins(0, 0, 0, 0);
  wl->setSpacing(0);
  head->setParent(wrap);
  wl->addWidget(head);
  wl->addWidget(new Rule(wrap, p.hair));
  return wrap;
}

QWidget* CompactWith(UI& ui, const Pal& p, QWidget* parent, const std::string& form, const std::string& id,
                     const CompactParts& parts) {
  (void)ui;
  // The content keeps its natural height; the cell's frame cuts what does not fit.
  auto* outer = new QWidget(parent);
  outer->setObjectName(QS("compact-" + form));
  // The routes cell's rows are cut 12 px above the frame's bottom: its body lies in a clip
  // that much shorter than the frame, laid out on the frame's whole height.
  const int cut = id == "routes" ? 12 : 0;
  QWidget* clip = outer;
  if (cut > 0) {
    clip = new QWidget(outer);
    clip->setObjectName("compact-clip");
  }
  auto* w = new QWidget(clip);
  struct Fit : QObject {
    QWidget* body;
    QWidget* clip;
    int cut;
    Fit(QWidget* b, QWidget* c, int n) : QObject(b), body(b), clip(c), cut(n) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) {
        auto* frame = static_cast<QWidget*>(o);
        if (clip != frame) clip->setGeometry(0, 0, frame->width(), std::max(0, frame->height() - cut));
        int h = std::max(frame->height(), body->sizeHint().height());
        body->setGeometry(0, 0, frame->width(), h);
      }
      return false;
    }
  };
  outer->installEventFilter(new Fit(w, clip, cut));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(18, 12, 18, 12);
  col->setSpacing(5);
  const bool split = form == "column" && parts.headExtra;
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  QWidget* k = id == "hero" && parts.logo ? parts.logo(w) : CellKicker(w, p, id, parts.title);
  k->setSizePolicy(QSizePolicy::Fixed, k->sizePolicy().verticalPolicy());
  if (form == "strip") {
    QMargins m = k->contentsMargins();
    k->setContentsMargins(m.left(), 4, m.right(), m.bottom());
  }
  head->addWidget(k);
  if (!split && parts.headExtra) {
    parts.headExtra(w, head);
  } else {
    head->addStretch(1);
    if (split && parts.side) {
      if (QWidget* side = parts.side(w)) head->addWidget(side, 0, Qt::AlignVCenter);
    }
  }
  col->addLayout(head);
  if (split) {
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    parts.headExtra(w, second);
    col->addLayout(second);
  }
  auto* value = new QHBoxLayout;
  value->setSpacing(10);
  double size = form == "wide" ? 24 : 17;
  QWidget* shown = parts.value ? parts.value(w, size) : nullptr;
  // A value that grows along its row (its width policy expands, as the routes cell's share bar
  // does, or ignores its own size) takes the row's spare width; one of its own size leaves the
  // rest to what follows.
  const bool grows = shown && (shown->sizePolicy().horizontalPolicy() & (QSizePolicy::ExpandFlag | QSizePolicy::IgnoreFlag));
  if (shown) value->addWidget(shown, grows || (parts.side && !split) ? 1 : 0);
  if (form == "strip" && parts.sub) {
    auto sub = parts.sub;
    auto* s = MakeText(w, p, sub, {11.5, 400}, Fixed(p.mute));
    s->setObjectName("sub");
    s->setMinimumWidth(0);
    value->addWidget(s, 1);
    kit::Watch(s, [s, sub] { s->setVisible(!sub().empty()); });
    // The inline sub text stands on the value's baseline (a value that is a text, or holds one
    // line of it and names its font).
    if (shown && (dynamic_cast<Text*>(shown) || shown->property("baselineFont").isValid())) OnBaseline(value, {shown, s});
  } else if (!(parts.side && !split) && !grows) {
    value->addStretch(1);
  }
  if (parts.side && !split) {
    if (QWidget* side = parts.side(w)) value->addWidget(side, 0, Qt::AlignVCenter);
  }
  col->addLayout(value);
  if (form == "column" || form == "wide") {
    if (parts.sub) {
      auto* s = MakeText(w, p, parts.sub, {11.5, 400}, Fixed(p.mute));
      s->setObjectName("sub");
      s->setWrap(2);
      col->addWidget(s);
      auto sub = parts.sub;
      kit::Watch(s, [s, sub] { s->setVisible(!sub().empty()); });
    }
    if (parts.extras) {
      auto* ex = new QVBoxLayout;
      ex->setSpacing(8);
      ex->setContentsMargins(0, 8, 0, 0);
      parts.extras(w, ex);
      col->addLayout(ex);
    }
  }
  col->addStretch(1);
  return outer;
}

namespace {

// The rule of RowLine: laid over its row and following the row's size.
class RowLineView : public QWidget {
 public:
  RowLineView(QWidget* row, Color color, bool top, std::function<bool()> drawn)
      : QWidget(row), drawn_(std::move(drawn)), c_(color), top_(top) {
    setObjectName(top ? "row-top-rule" : "row-rule");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::SetRole(this, QAccessible::NoRole);
    setGeometry(row->rect());
    row->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    if (!drawn_ || drawn_()) QPainter(this).fillRect(QRect(0, top_ ? 0 : height() - 1, width(), 1), Q(c_));
  }

 private:
  std::function<bool()> drawn_;
  Color c_;
  bool top_;
};

}  // namespace

QWidget* RowLine(QWidget* row, Color c, bool top, std::function<bool()> drawn) {
  auto* line = new RowLineView(row, c, top, drawn);
  if (drawn) kit::Watch(line, [line, drawn] {
      (void)drawn();
      line->update();
    });
  return line;
}

// ---- traffic ----

namespace {

class BarsView : public QWidget {
 public:
  BarsView(UI& ui, const Pal& p, QWidget* parent, int n) : QWidget(parent), ui_(ui), pal_(p), n_(n) {
    setObjectName("bars");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A picture behind the figures, which say the same in words: hidden from assistive
    // technology, as the pieces the board flies are.
    kit::SetRole(this, QAccessible::NoRole);
    // Painted again only when the bars drawn would differ: a tick that moved nothing the bars
    // show (an idle second, the core's memory) leaves them as they are.
    kit::Watch(this, [this] {
      (void)ui_.home.histVer.Get();
      bool on = ui_.snap.Get()->Takeover.On;
      if (drawn_ && bars(on) == shown_) return;
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    shown_ = bars(ui_.snap.Peek()->Takeover.On);
    drawn_ = true;
    if (shown_.baseline) {
      g.fillRect(QRectF(0, height() - 1, width(), 1), Q(pal_.hair));
      return;
    }
    for (const auto& s : shown_.segs)
      g.fillRect(QRectF(s.r.X, s.r.Y, s.r.W, s.r.H), Q(theme::Alpha(pal_.routeColor(s.route), 0.85)));
  }

 private:
  Bars bars(bool on) const {
    Rect box{0, 0, static_cast<float>(width()), static_cast<float>(height())};
    return trafficBars(ui_.home.hist, n_, box, on);
  }

  UI& ui_;
  Pal pal_;
  int n_;
  bool drawn_ = false;
  Bars shown_;  // what the last paint drew
};

const Tick& Now(UI& ui) { return *ui.tick.Get(); }

QWidget* BarSlot(UI& ui, const Pal& p, QWidget* parent, int height) {
  auto* b = new BarsView(ui, p, parent, 90);
  b->setMinimumHeight(height);
  Share(b, boxMatch("bars"), false);
  return b;
}

std::string Caption(const Pal& p, float w) {
  if (p.largeText && w < 360) return std::string(i18n::T("最近 90 秒", "Last 90 seconds"));
  return std::string(i18n::T("最近 90 秒 · 颜色 = 路由", "Last 90 seconds · Color = route"));
}

std::string Today(UI& ui) {
  return Sprintf(i18n::T("今日 %s", "Today %s"), controls::fmtBytes(Now(ui).TodayDown));
}

}  // namespace

QWidget* TrafficBarsView(UI& ui, const Pal& p, QWidget* parent, int n) { return new BarsView(ui, p, parent, n); }

QWidget* SpeedLine(UI& ui, const Pal& p, QWidget* parent, bool narrow) {
  auto* w = new QWidget(parent);
  w->setObjectName("speed");
  Share(w, speedMatch());
  // One row for both halves (gap 20 between them, 3 inside each), so that the numbers and
  // the units of both stand on one baseline.
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  UI* u = &ui;
  std::vector<QWidget*> texts;
  auto half = [&](bool down) {
    auto num = [u, down] {
      const Tick& t = Now(*u);
      return std::string(down ? "↓ " : "↑ ") + controls::splitRate(down ? t.Down : t.Up).first;
    };
    auto unit = [u, down] {
      const Tick& t = Now(*u);
      return controls::splitRate(down ? t.Down : t.Up).second;
    };
    auto* n = down ? MakeText(w, p, num, {24, 600, true, 0, true}, Fixed(p.ink))
                   : MakeText(w, p, num, {15, 600, true}, Fixed(p.ink2));
    n->setObjectName(down ? "down" : "up");
    auto* un = MakeText(w, p, unit, {11.5, 400}, Fixed(p.mute));
    un->setObjectName(down ? "down-unit" : "up-unit");
    // The figures never shrink.
    for (Text* t : {n, un}) t->setSizePolicy(QSizePolicy::Fixed, t->sizePolicy().verticalPolicy());
    if (!down) row->addSpacing(20);
    row->addWidget(n);
    row->addSpacing(3);
    row->addWidget(un);
    texts.push_back(n);
    texts.push_back(un);
  };
  half(true);
  if (!narrow) half(false);
  OnBaseline(row, texts);
  row->addStretch(1);
  return w;
}

QWidget* TrafficNormal(UI& ui, const Pal& p, QWidget* parent, float w) {
  bool narrow = w < 230 || (w < 290 && p.largeText);
  auto* v = new QWidget(parent);
  v->setObjectName("traffic-normal");
  UI* u = &ui;
  std::string title(i18n::T("流量", "Traffic"));
  if (w < 480) {
    auto* col = new QVBoxLayout(v);
    col->setContentsMargins(24, 14, 24, 18);
    col->setSpacing(6);
    col->addWidget(CellKicker(v, p, "traffic", title));
    col->addWidget(SpeedLine(ui, p, v, narrow));
    col->addWidget(BarSlot(ui, p, v, 8), 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* today = MakeText(v, p, [u] { return Today(*u); }, {11, 400}, Fixed(p.mute));
    today->setObjectName("traffic-today");
    today->setSizePolicy(QSizePolicy::Fixed, today->sizePolicy().verticalPolicy());
    row->addWidget(today);
    // The caption takes all the room the total leaves (a stretch beside it would take half),
    // so it is cut only when the cell is really too narrow.
    auto* cap = MakeText(v, p, Caption(p, w), {11, 400}, Fixed(p.mute));
    cap->setObjectName("traffic-caption");
    cap->setMinimumWidth(0);
    row->addWidget(cap, 1);
    cap->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    col->addLayout(row);
    return v;
  }
  auto* row = new QHBoxLayout(v);
  row->setContentsMargins(24, 14, 24, 18);
  row->setSpacing(24);
  auto* left = new QVBoxLayout;
  left->setSpacing(6);
  left->addWidget(CellKicker(v, p, "traffic", title));
  left->addWidget(SpeedLine(ui, p, v, narrow));
  left->addStretch(1);
  left->addWidget(MakeText(
      v, p,
      [u] {
        const Tick& t = Now(*u);
        return Sprintf(i18n::T("今日 %s · 本月 %s", "Today %s · This month %s"), controls::fmtBytes(t.TodayDown),
                       controls::fmtBytes(t.MonthDown));
      },
      {11, 400}, Fixed(p.mute)));
  row->addLayout(left);
  auto* right = new QVBoxLayout;
  right->setSpacing(5);
  right->addWidget(BarSlot(ui, p, v, 20), 1);
  auto* cap = MakeText(v, p, Caption(p, 1000), {11, 400}, Fixed(p.mute));
  cap->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  right->addWidget(cap);
  row->addLayout(right, 1);
  return v;
}

QWidget* TrafficCompact(UI& ui, const Pal& p, QWidget* parent, const std::string& form) {
  UI* u = &ui;
  CompactParts parts;
  parts.title = std::string(i18n::T("流量", "Traffic"));
  parts.value = [u, p](QWidget* w, double size) -> QWidget* {
    auto* t = MakeText(w, p, [u] { return "↓ " + controls::fmtBytes(Now(*u).Down) + "/s"; },
                       {size, 600, true, 0, true}, Fixed(p.ink));
    t->setObjectName("down");
    Share(t, speedMatch());
    return t;
  };
  parts.sub = [u] { return Today(*u); };
  parts.extras = [u, p](QWidget* w, QBoxLayout* into) { into->addWidget(BarSlot(*u, p, w, 40)); };
  return CompactWith(ui, p, parent, form, "traffic", parts);
}

QWidget* SpeedDetail(UI& ui, const Pal& p, QWidget* parent) {
  auto* v = new QWidget(parent);
  v->setObjectName("speed-detail");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(SpeedLine(ui, p, v, false));
  col->addSpacing(10);
  col->addWidget(BarSlot(ui, p, v, 110));
  col->addSpacing(6);
  auto* cap = MakeText(v, p, std::string(i18n::T("最近 90 秒 · 按路由着色", "Last 90 seconds · Colored by route")),
                       {11, 400}, Fixed(p.mute));
  col->addWidget(cap);
  return v;
}

QWidget* TrafficExpanded(UI& ui, const Pal& p, QWidget* parent, float w) {
  auto* v = new QWidget(parent);
  v->setObjectName("traffic-expanded");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(DetailHead(ui, p, v, "traffic", std::string(i18n::T("流量", "Traffic")),
                            std::string(i18n::T("流量分析", "Traffic analysis"))));
  auto* scroll = new QScrollArea(v);
  scroll->setObjectName("ana-detail");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(24, 14, 24, 22);
  bl->setSpacing(0);
  bl->addWidget(SpeedDetail(ui, p, body));
  bl->addWidget(AnaDetail(ui, p, body, w - 48));
  bl->addStretch(1);
  scroll->setWidget(body);
  body->setAutoFillBackground(false);
  col->addWidget(scroll, 1);
  // The detail fades in with the board motion, 110 ms after the cell opens.
  scroll->setGraphicsEffect(new QGraphicsOpacityEffect(scroll));
  QPointer<QScrollArea> sc = scroll;
  kit::AnimateIn(scroll, 0, 1, kit::kSmoothMs, kit::Smooth(), [sc](double t) {
    if (!sc) return;
    if (t >= 1) {
      sc->setGraphicsEffect(nullptr);
      return;
    }
    if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(sc->graphicsEffect())) e->setOpacity(t);
  }, 110);
  return v;
}

}  // namespace zorel::ui::home
