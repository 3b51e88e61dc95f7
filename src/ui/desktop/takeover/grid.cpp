#include "ui/desktop/takeover/grid.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using theme::Color;

namespace {

// A row of a rows card: a pressable without a look of its own and a hairline on top unless it
// is the first.
class GridRowButton : public controls::Button {
 public:
  GridRowButton(QWidget* parent, Color hair) : controls::Button(parent), hair_(hair) {}
  void setRule(bool on) {
    if (rule_ == on) return;
    rule_ = on;
    setProperty("topRule", on);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    controls::Button::paintEvent(e);
    if (!rule_) return;
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), controls::Q(hair_));
  }

 private:
  Color hair_;
  bool rule_ = false;
};

QHBoxLayout* GridHBox(QWidget* w, int gap, QMargins m = {}) {
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(m);
  l->setSpacing(gap);
  return l;
}

// A reactive one-line text: fixed when the value is, else followed.
controls::Text* GridLiveText(QWidget* parent, const theme::Pal& p, const Live<std::string>& text, FontSpec f,
                             controls::ColorFn color) {
  if (text.fixed()) return controls::MakeText(parent, p, text(), f, std::move(color));
  return controls::MakeText(parent, p, [text] { return text(); }, f, std::move(color));
}

}  // namespace

controls::Button* GridRow(QWidget* parent, const theme::Pal& p, Live<bool> first, const std::string& title,
                          const std::string& sub, const Content& status, const Content& actions, const Content& below,
                          std::function<void()> click) {
  auto* row = new GridRowButton(parent, p.hair2);
  row->setObjectName("row");
  row->focusRing = false;
  row->setFocusPolicy(Qt::NoFocus);
  row->setAccessibleName(QS(title));
  // A row is a group of its texts and controls, not a button of its own.
  controls::SetA11y(row, controls::A11y::Group);
  controls::SetHoldsControls(row, true);
  row->setCursor(click ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QObject::connect(row, &QAbstractButton::clicked, row, [click = std::move(click)] {
    if (click) click();
  });
  if (first.fixed()) row->setRule(!first());
  else kit::Watch(row, [row, first] { row->setRule(!first()); });

  auto* col = row->column(0, {14, 9, 14, 9});
  col->setAlignment(Qt::AlignTop);

  auto* line = new QWidget(row);
  line->setObjectName("row-line");
  line->setMinimumHeight(26);
  auto* ll = GridHBox(line, 14);
  ll->setAlignment(Qt::AlignVCenter);

  // The title block: title and subtitle on one baseline, the subtitle giving way first.
  auto* names = new QWidget(line);
  names->setObjectName("row-names");
  names->setMinimumWidth(0);
  names->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* nl = GridHBox(names, 7);
  FontSpec tf{13, 700};
  tf.display = true;
  auto* t = controls::MakeText(names, p, title, tf, Fixed(p.ink));
  t->setObjectName("row-title");
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  t->setFixedWidth(t->sizeHint().width());
  nl->addWidget(t, 0, Qt::AlignBottom);
  if (!sub.empty()) {
    auto* s = controls::MakeText(names, p, sub, FontSpec{11.5, 400}, Fixed(p.mute));
    s->setObjectName("row-sub");
    s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    s->setMinimumWidth(0);
    // Bottom-aligned texts share a baseline once the smaller one is lifted by the difference
    // of the descents.
    int lift = static_cast<int>(std::lround(QFontMetricsF(t->font()).descent() - QFontMetricsF(s->font()).descent()));
    s->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(names);
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* hl = new QVBoxLayout(holder);
    hl->setContentsMargins(0, 0, 0, std::max(0, lift));
    hl->setSpacing(0);
    hl->addStretch(1);
    hl->addWidget(s);
    nl->addWidget(holder, 1);
  } else {
    nl->addStretch(1);
  }
  ll->addWidget(names, 1);

  auto* st = new QWidget(line);
  st->setObjectName("row-status");
  st->setFixedWidth(76);
  auto* sl = new QVBoxLayout(st);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(0);
  sl->setAlignment(Qt::AlignVCenter);
  if (status) status(st, sl);
  ll->addWidget(st);

  auto* acts = new QWidget(line);
  acts->setObjectName("row-actions");
  acts->setMinimumWidth(206);
  acts->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  auto* al = GridHBox(acts, 6);
  al->addStretch(1);
  if (actions) actions(acts, al);
  for (int i = 1; i < al->count(); ++i)
    if (auto* item = al->itemAt(i); item && item->widget()) al->setAlignment(item->widget(), Qt::AlignVCenter);
  ll->addWidget(acts);
  col->addWidget(line);

  if (below) {
    auto* under = new QWidget(row);
    under->setObjectName("row-below");
    auto* ul = new QVBoxLayout(under);
    ul->setContentsMargins(0, 0, 0, 0);
    ul->setSpacing(0);
    below(under, ul);
    col->addWidget(under);
  }
  row->follow();
  return row;
}

controls::Button* SecHead(QWidget* parent, const theme::Pal& p, const std::string& title, Live<std::string> summary,
                          std::function<void()> click, const Content& right, Live<Color> color) {
  auto* head = new controls::Button(parent);
  head->setObjectName("sec-head");
  head->focusRing = false;
  head->setFocusPolicy(Qt::NoFocus);
  head->setCursor(Qt::PointingHandCursor);
  head->setAccessibleName(QS(title));
  controls::SetA11y(head, controls::A11y::Group);
  controls::SetHoldsControls(head, true);
  QObject::connect(head, &QAbstractButton::clicked, head, [click = std::move(click)] {
    if (click) click();
  });
  auto* l = head->row(10, {0, 22, 0, 8});
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* k = controls::Kicker(head, p, title);
  k->setObjectName("sec-title");
  k->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  k->setFixedWidth(k->sizeHint().width());
  l->addWidget(k, 0, Qt::AlignVCenter);
  controls::ColorFn cf;
  if (color.fixed()) cf = Fixed(color());
  else cf = [color] { return color(); };
  auto* s = GridLiveText(head, p, summary, FontSpec{12, 600}, cf);
  s->setObjectName("sec-summary");
  s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  s->setMinimumWidth(0);
  l->addWidget(s, 1, Qt::AlignVCenter);
  auto* box = new QWidget(head);
  box->setObjectName("sec-right");
  box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  auto* rl = GridHBox(box, 12);
  rl->setAlignment(Qt::AlignVCenter);
  if (right) right(box, rl);
  l->addWidget(box, 0, Qt::AlignVCenter);
  head->follow();
  return head;
}

controls::Button* SecLink(QWidget* parent, const theme::Pal& p, Live<std::string> text) {
  auto* b = new controls::Button(parent);
  b->setObjectName("sec-link");
  theme::Pal pc = p;
  b->ring = [pc] { return pc.accLine(); };
  b->setCursor(Qt::PointingHandCursor);
  auto* l = b->row(0, {0, 4, 0, 4});
  controls::ColorFn c = [pc, b] { return b->hovered() ? pc.ink2 : pc.ink; };
  controls::Text* w = nullptr;
  if (text.fixed()) {
    w = controls::Word(b, p, text(), FontSpec{11.5, 600}, c);
    b->setAccessibleName(QS(text()));
  } else {
    w = controls::WordOf(b, p, [text] { return text(); }, FontSpec{11.5, 600}, c);
    kit::Watch(b, [b, text] { b->setAccessibleName(QS(text())); });
  }
  w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  kit::Watch(w, [w] {
    // Never wrapped nor cut: the word keeps its whole width.
    w->setFixedWidth(w->sizeHint().width());
  });
  l->addWidget(w);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->follow();
  return b;
}

namespace {

// The card's inside, 1 px within its border: its children are clipped to the card's rounded
// shape (the radius less that pixel), so a row's fill or an unfolded part never shows past
// the corners.
class RoundClip : public QWidget {
 public:
  RoundClip(QWidget* parent, float radius) : QWidget(parent), radius_(radius) {}

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    QPainterPath shape;
    float r = std::max(0.0f, radius_ - 1);
    shape.addRoundedRect(QRectF(rect()), r, r);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }

 private:
  float radius_;
};

}  // namespace

controls::Box* RowsCard(QWidget* parent, const theme::Pal& p, const Content& children) {
  auto* card = new controls::Box(parent);
  card->setObjectName("rows-card");
  card->look.radius = p.r(11);
  card->look.fill = Fixed(p.card);
  card->look.border = Fixed(p.hair);
  card->look.borderWidth = 1;
  auto* outer = card->column(0, {1, 1, 1, 1});
  auto* clip = new RoundClip(card, card->look.radius);
  clip->setObjectName("rows-clip");
  auto* l = new QVBoxLayout(clip);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  outer->addWidget(clip);
  if (children) children(clip, l);
  card->follow();
  return card;
}

controls::Button* TbIn(QWidget* parent, const theme::Pal& p, Live<std::string> label, bool primary, Live<bool> warn) {
  auto* b = new controls::Button(parent);
  b->setObjectName("tb");
  controls::ColorFn frame = controls::CtlFrame(b, p, primary ? 1 : 0, 28);
  // The warning colours are laid over whatever the frame gave.
  controls::Look rest = b->rest, hover = b->hover, press = b->press;
  auto over = [warn](controls::ColorFn base, Color w) -> controls::ColorFn {
    return [warn, base, w] { return warn() ? w : (base ? base() : theme::kClear); };
  };
  Color wc = p.warn;
  Color wHover = theme::Mix(wc, theme::kBlack, 0.08), wPress = theme::Mix(wc, theme::kBlack, 0.15);
  b->rest.fill = over(rest.fill, wc);
  b->rest.border = over(rest.border, wc);
  b->hover.fill = over(hover.fill, wHover);
  b->hover.border = over(hover.border, wHover);
  b->press.fill = over(press.fill, wPress);
  b->press.border = over(press.border, wPress);
  b->rest.borderWidth = b->hover.borderWidth = b->press.borderWidth = 1;
  // The accent frame's glow does not belong to the warning look.
  for (auto* look : {&b->rest, &b->hover, &b->press})
    if (look->shadow) look->shadow = over(look->shadow, theme::kClear);
  controls::ColorFn text = [warn, frame] { return warn() ? theme::kWhite : frame(); };
  auto* w = controls::CtlWord(b, p, [label] { return label(); }, text, 600);
  b->layout()->addWidget(w);
  if (label.fixed()) b->setAccessibleName(QS(label()));
  else kit::Watch(b, [b, label] { b->setAccessibleName(QS(label())); });
  kit::Watch(b, [b, warn] {
    b->setProperty("warn", warn());
    b->update();
  });
  b->follow();
  return b;
}

}  // namespace zorel::ui::takeover
