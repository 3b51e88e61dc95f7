// The TV appearance block: skins as a strip of cards with miniatures, light and dark, the text
// size and the theme colour. Every choice writes one settings field through the settings path;
// the window's theme pass then rebuilds everything and the focus comes back by its key.
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <memory>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/skin_cards.h"
#include "ui/tv/nearby/tv_near.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

// The skin strip's room around its cards, and how far it reaches past its place in the block:
// the same at the sides (the page's own side padding), 8 less above and 12 less below, so
// the cards stand 8 under the heading and 12 above the next row.
const QMargins kTvSkinsPad(kTvPageSide, 24, kTvPageSide, 48);
const QMargins kTvSkinsReach(kTvPageSide, 16, kTvPageSide, 36);

std::string LowerHex(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class Dot : public QWidget {
 public:
  Dot(QWidget* parent, int size, theme::Color c) : QWidget(parent), c_(c) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(c_));
    g.drawEllipse(QRectF(rect()));
  }

 private:
  theme::Color c_;
};

class Miniature : public QWidget {
 public:
  Miniature(QWidget* parent, const Pal& window, Pal own) : QWidget(parent), win_(window), own_(std::move(own)) {
    setFixedHeight(80);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    auto fill = [&](double x, double y, double w, double h, double r, theme::Color c) {
      g.setBrush(Q(c));
      g.drawRoundedRect(QRectF(x, y, w, h), r, r);
    };
    double x = 0, y = 0, w = width(), h = height();
    double r = win_.r(10);
    fill(x, y, w, h, r, win_.hair2);
    fill(x + 2, y + 2, w - 4, h - 4, std::max(r - 2, 0.0), own_.paper);
    double cx = x + 10, cy = y + 11, cw = 0.62 * (w - 4) - 8, ch = h - 22;
    fill(cx, cy, cw, ch, own_.r(5), own_.card);
    fill(cx + 7, cy + 8, 0.7 * cw, 6, 2, own_.ink);
    fill(cx + 7, cy + 20, 0.45 * cw, 4, 2, own_.mute);
    fill(cx + 7, cy + ch - 17, 22, 11, 5.5, own_.accent);
    fill(cx + 19, cy + ch - 15.5, 8, 8, 4, own_.onAccent);
    static const char* groups[] = {"ai", "media", "dev", "default"};
    static const double heights[] = {0.55, 0.9, 0.4, 0.7};
    double left = cx + cw + 8;
    double bw = 0.25 * ((x + w - 2) - 8 - left - 9);
    if (bw <= 0) return;
    for (int i = 0; i < 4; ++i) {
      double bh = heights[i] * ch;
      fill(left + i * (bw + 3), cy + ch - bh, bw, bh, 1.5, own_.routeColor(groups[i]));
    }
  }

 private:
  Pal win_, own_;
};

// Keeps a focused child of a sideways strip in view.
class KeepInView : public QObject {
 public:
  KeepInView(QScrollArea* area) : QObject(area), area_(area) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::FocusIn)
      if (auto* w = qobject_cast<QWidget*>(o)) area_->ensureWidgetVisible(w, 40, 0);
    return false;
  }

 private:
  QScrollArea* area_;
};

QWidget* SkinCard(UI& ui, QWidget* parent, const Pal& p, const theme::SkinPals& s, bool current) {
  UI* u = &ui;
  std::string name = tvSkinName(s);
  auto* card = new Button(parent);
  card->setObjectName(QS("tv-skin:" + s.id));
  card->setFixedWidth(148);
  card->rest.radius = p.r(14);
  card->focusRing = false;
  SetA11y(card, A11y::Radio);
  SetChosen(card, current);
  card->setAccessibleName(QS(name));
  auto* col = card->column(8, QMargins(6, 6, 6, 6));
  col->addWidget(tvSkinSwatch(card, p, s));
  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(4, 0, 4, 0);
  nameRow->setSpacing(6);
  nameRow->setAlignment(Qt::AlignVCenter);
  if (current) nameRow->addWidget(tvDot(card, 8, p.accentLine));
  auto* t = MakeText(card, p, name, {tvScale.small, 600}, Fixed(p.ink));
  t->setMinimumWidth(0);
  nameRow->addWidget(t, 1);
  col->addLayout(nameRow);
  std::string id = s.id;
  QObject::connect(card, &QAbstractButton::clicked, card, [u, id, current] {
    if (current) return;
    setwin::SetOpt(*u, "skin", [id](settings::Settings& st) { tvSkinPick(st, id); });
  });
  tvRefocus(ui, card, "tv-skin:" + s.id);
  tvFocusRoom(card, p);
  return card;
}

QWidget* Skins(UI& ui, QWidget* parent, const Pal& p, const theme::SkinPals& current) {
  auto* area = new QScrollArea(parent);
  area->setObjectName("tv-skins");
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidgetResizable(true);
  area->setFocusPolicy(Qt::NoFocus);
  area->viewport()->setAutoFillBackground(false);
  area->setStyleSheet(QString());
  QPalette qp = area->palette();
  qp.setColor(QPalette::Window, Qt::transparent);
  area->setPalette(qp);
  area->viewport()->setPalette(qp);
  SetA11y(area, A11y::Choices);
  kit::FocusGroup(area, Qt::Horizontal);
  area->setAccessibleName(QS(TvT("皮肤", "Skin")));
  auto* strip = new QWidget(area);
  strip->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(strip);
  // Room around the cards for the focus lift's shadow; the block lays the strip out reaching
  // as far past its place (tvLookBlock), so the first card stands flush with the page's column
  // and the cards scroll on out to the page's edges.
  row->setContentsMargins(kTvSkinsPad);
  row->setSpacing(14);
  auto* keep = new KeepInView(area);
  for (const auto& s : theme::Skins()) {
    QWidget* c = SkinCard(ui, strip, p, s, s.id == current.id);
    c->installEventFilter(keep);
    row->addWidget(c);
  }
  row->addStretch(1);
  area->setWidget(strip);
  area->setFixedHeight(strip->sizeHint().height());
  return area;
}

QWidget* Appearance(UI& ui, QWidget* parent, const Pal& p, const theme::SkinPals& current) {
  UI* u = &ui;
  std::string fixed = tvSkinFixed(current);
  if (!fixed.empty()) {
    auto* line = tvLine(parent, p);
    line->setObjectName("tv-looks");
    auto* l = static_cast<QHBoxLayout*>(line->layout());
    l->addWidget(MakeText(line, p, TvT("深浅色", "Light and dark"), {tvScale.body, 400}, Fixed(p.ink2)), 1);
    l->addWidget(MakeText(line, p, setwin::OneModeText(current.id), {tvScale.small, 400}, Fixed(p.mute)));
    return line;
  }
  std::vector<std::string> keys, labels{TvT("跟随系统", "System"), TvT("浅色", "Light"), TvT("深色", "Dark")};
  for (const auto& l : tvLooks()) keys.push_back("tv-look:" + l);
  return tvWords(
      ui, parent, p, "tv-looks", TvT("深浅色", "Light and dark"), keys, labels,
      [u] { return tvLookIndex(u->shownSettings().Appearance); },
      [u](int i) {
        std::string look = tvLooks()[static_cast<size_t>(std::clamp(i, 0, 2))];
        setwin::SetOpt(*u, "appearance", [look](settings::Settings& s) { s.Appearance = look; });
      });
}

class AccentDot : public Button {
 public:
  AccentDot(QWidget* parent, theme::Color dot, theme::Color mark, theme::Color paper, bool selected)
      : Button(parent), dot_(dot), mark_(mark), paper_(paper), selected_(selected) {
    setFixedSize(54, 54);
    focusRing = false;
    // Lifted, the dot keeps its colour: a round lifted face under it, the dot painted over.
    rest.radius = 27;
    setProperty("tvOwnFace", true);
  }
  std::function<void(bool)> onFocus;

 protected:
  void paintEvent(QPaintEvent* e) override {
    Button::paintEvent(e);
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    double w = width();
    QPointF c(w / 2, height() / 2.0);
    if (hasFocus()) {
      g.setBrush(Q(paper_));
      g.drawEllipse(c, (w - 10) / 2, (w - 10) / 2);
    }
    g.setBrush(Q(dot_));
    g.drawEllipse(c, (w - 16) / 2, (w - 16) / 2);
    if (selected_) {
      double d = 0.3 * (w - 16);
      g.setBrush(Q(mark_));
      g.drawEllipse(c, d / 2, d / 2);
    }
  }
  void focusInEvent(QFocusEvent* e) override {
    Button::focusInEvent(e);
    if (onFocus) onFocus(true);
    update();
  }
  void focusOutEvent(QFocusEvent* e) override {
    Button::focusOutEvent(e);
    if (onFocus) onFocus(false);
    update();
  }

 private:
  theme::Color dot_, mark_, paper_;
  bool selected_;
};

QWidget* Accents(UI& ui, QWidget* parent, const Pal& p, const theme::SkinPals& current, const settings::Settings& set) {
  UI* u = &ui;
  auto sw = std::make_shared<std::vector<tvSwatch>>(tvSwatches(current.accent));
  int selected = tvSwatchSelected(*sw, set.Accent);
  auto* holder = new QWidget(parent);
  holder->setObjectName("tv-accents");
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 6, 0, 6);
  l->setSpacing(4);
  std::string title = TvT("主题色", "Theme color");
  auto* t = MakeText(holder, p, title, {tvScale.body, 400}, Fixed(p.ink2));
  // As wide as the word rows' titles.
  t->setFixedWidth(kTvWordsTitleW);
  l->addSpacing(2);
  l->addWidget(t, 0, Qt::AlignVCenter);
  auto* group = new QWidget(holder);
  SetA11y(group, A11y::Choices);
  kit::FocusGroup(group, Qt::Horizontal);
  group->setAccessibleName(QS(title));
  auto* gl = new QHBoxLayout(group);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->setSpacing(4);
  // The dot holding the focus (-1 none), for the name beside the dots.
  auto focused = std::make_shared<kit::Signal<int>>(-1);
  for (size_t i = 0; i < sw->size(); ++i) {
    const tvSwatch& s = (*sw)[i];
    auto [dot, mark] = tvSwatchColors(p, s.hex);
    bool on = static_cast<int>(i) == selected;
    auto* b = new AccentDot(group, dot, mark, p.paper, on);
    std::string key = "tv-accent:" + LowerHex(s.hex);
    b->setObjectName(QS(key));
    SetA11y(b, A11y::Radio);
    SetChosen(b, on);
    b->setAccessibleName(QS(s.name));
    int idx = static_cast<int>(i);
    b->onFocus = [focused, idx](bool in) {
      if (in) focused->Set(idx);
      else if (focused->Peek() == idx) focused->Set(-1);
    };
    std::string hex = s.hex;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, hex, on] {
      if (on) return;
      setwin::SetOpt(*u, "accent", [hex](settings::Settings& st) { st.Accent = hex; });
    });
    tvRefocus(ui, b, key);
    tvFocusRoom(b, p);
    gl->addWidget(b);
  }
  l->addWidget(group, 0, Qt::AlignVCenter);
  auto* name = MakeText(
      holder, p, [sw, focused, selected] { return tvSwatchName(*sw, focused->Get(), selected); }, {tvScale.small, 400},
      Fixed(p.mute));
  name->setObjectName("tv-accent-name");
  l->addSpacing(6);
  l->addWidget(name, 1, Qt::AlignVCenter);
  return holder;
}

}  // namespace

QWidget* tvDot(QWidget* parent, int size, theme::Color c) { return new Dot(parent, size, c); }

QWidget* tvSkinSwatch(QWidget* parent, const Pal& window, const theme::SkinPals& s) {
  return new Miniature(parent, window, tvPreviewPal(s, window.dark));
}

QWidget* tvLookBlock(UI& ui, const Pal& p, QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setObjectName("tv-look");
  // The block takes the page's side padding in (its parent lays it out reaching that far) and
  // keeps its rows in the page's column, so that the skin strip alone runs out to the edges.
  tvSetReach(block, QMargins(kTvPageSide, 0, kTvPageSide, 0));
  auto* col = new QVBoxLayout(block);
  col->setContentsMargins(kTvPageSide, 0, kTvPageSide, 0);
  col->setSpacing(0);
  kit::Build(block, [&] {
    settings::Settings set = kit::Untracked([&] { return ui.shownSettings(); });
    const theme::SkinPals& current = tvSkinByID(set.Skin);
    col->addWidget(tvSection(block, p, TvT("外观", "Appearance")));
    // Over the heading's room below and the next row's room above; the rows after it stand
    // over it, so their choices keep their clicks.
    tvAddReaching(col, Skins(ui, block, p, current), kTvSkinsReach);
    col->addWidget(Appearance(ui, block, p, current));
    std::vector<std::string> keys{"tv-text:standard", "tv-text:large"};
    UI* u = &ui;
    col->addWidget(tvWords(
        ui, block, p, "tv-text", TvT("字号", "Text size"), keys, textSizes(), [u] { return textSize(*u); },
        [u](int i) { setTextSize(*u, i); }));
    col->addWidget(Accents(ui, block, p, current, set));
  });
  return block;
}

}  // namespace zorel::ui
