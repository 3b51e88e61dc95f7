// The Appearance section's skin cards and theme colour swatches.
#include "ui/desktop/settings/skin_cards.h"

#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>

#include "i18n/i18n.h"
#include "skin/pack.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/settings/rows.h"
#include "ui/base/skin/look.h"
#include "ui/base/skin/surface.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

// Builds the skin grid and the theme colour row of the Appearance section. SkinsRow fills a Grid
// with one SkinCard per skin, and each card holds a Preview painted in that skin's palette but
// outlined in the window's. A click on a card stores the skin and its accent in one SetOpt change.
// AccentRow sets Swatch buttons before a text field, and both write the same Accent setting, the
// field by way of AccentTyped. Cards and swatches take their selected mark when they are built and
// do not follow the settings themselves. In SkinText an unknown language code reads as zh, and an
// empty text falls back like a missing one.
std::string SkinText(const std::map<std::string, std::string>& texts, const std::string& lang) {
  std::string code = lang == "en" || lang == "ja" || lang == "zh-Hant" ? lang : "zh";
  auto get = [&](const std::string& k) {
    auto it = texts.find(k);
    return it == texts.end() ? std::string() : it->second;
  };
  if (!get(code).empty()) return get(code);
  if (code == "zh-Hant" && !get("zh").empty()) return get("zh");
  return get("en");
}

// A column is at least 157 px plus a 10 px gap, and the last has no gap, hence the added 10: a
// width of 491 gives 501 / 167 = 3 columns, 490 gives 2. The result is at least 1, so Grid can
// divide by it.
int SkinColumns(int width) { return width <= 0 ? 3 : std::max(1, (width + 10) / 167); }

// Mixes the sum of index and id length in 32-bit unsigned arithmetic, where overflow wraps by
// definition, so the same skin gets the same bars on each run. Bar 3 of a 4-byte id is as high as
// bar 2 of a 5-byte one, since both sums are 7.
double BarHeight(int i, size_t idLen) {
  uint32_t n = static_cast<uint32_t>(i) + static_cast<uint32_t>(idLen);
  uint32_t x = n * 0x9E3779B1u;
  uint32_t y = x ^ 0x9E3779B9u;
  y ^= y >> 15;
  uint32_t z = y * 0x85EBCA77u;
  uint32_t h = z ^ (z >> 13);
  // The remainder is 0 to 9999, so the height runs from 5 to just under 18 and fits the 18 px
  // strip the preview keeps for it.
  return 5 + 13.0 * (h % 10000) / 10000;
}

// Bars are 5 wide and start 7 apart, so bar n ends at 7n + 5. A 100 px strip takes 14, the last
// ending at 96; one narrower than 5 takes none. The cap of 18 equals the size of Preview's height
// vector, so its index stays in range.
int BarsDrawn(double width) {
  int n = 0;
  while (n < 18 && 7 * n + 5 <= width) ++n;
  return n;
}

namespace {

// An id that is not in the list gives the first skin, so a stored id with no matching skin still
// resolves. The list must not be empty.
const theme::SkinPals& SkinByID(const std::string& id) {
  for (const auto& s : theme::Skins())
    if (s.id == id) return s;
  return theme::Skins().front();
}

// The card's preview in the skin's own colours.
class Preview : public QWidget {
 public:
  // Both palettes are kept as copies: own colours the content, while win is used for the outline
  // alone.
  Preview(QWidget* parent, Pal win, Pal own, std::string id) : QWidget(parent), win_(win), own_(own), id_(std::move(id)) {
    setFixedHeight(92);
    // Clicks and hover pass through to the card under the preview, which is the actual button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The heights depend on the id alone, so they are worked out once here and not on each paint.
    bars_ = std::vector<double>(18);
    for (int i = 0; i < 18; ++i) bars_[i] = BarHeight(i, id_.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px outline on whole pixels, so it stays sharp.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    float radius = std::max(2.0f, 8 * own_.round);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    // Everything up to setClipping(false) is cut to the rounded shape, the skin's texture
    // included.
    p.setClipPath(clip);
    p.fillRect(r, Q(own_.paper));
    // Three pills, the route name and the bars.
    double x = 10, y = 9;
    p.setPen(Qt::NoPen);
    // The first pill is lit: the skin's accent glow around it.
    if (QColor glow = skin::LitGlow(own_); glow.alpha() > 0)
      kit::PaintShadow(p, QRectF(x, y, 26, 8), 4 * own_.round, 0, 0, 14, 0, glow);
    p.setBrush(Q(own_.accent));
    p.drawRoundedRect(QRectF(x, y, 26, 8), 4 * own_.round, 4 * own_.round);
    p.setBrush(Q(own_.hair));
    p.drawRoundedRect(QRectF(x + 29, y, 18, 8), 4 * own_.round, 4 * own_.round);
    p.drawRoundedRect(QRectF(x + 50, y, 18, 8), 4 * own_.round, 4 * own_.round);
    QFont f = MakeFont(own_, {19, 700, false, 0, true});
    p.setFont(f);
    p.setPen(Q(own_.ink));
    QFontMetricsF fm(f);
    double ty = y + 8 + 5;
    QString route = QString::fromStdString(std::string(i18n::T("香港 03", "Tokyo 03")));
    QPointF at(x, ty + fm.ascent());
    // The display type's glow, as the skin gives its big type everywhere: the text's own shape
    // blurred 12 px in the glow colour, made once per size (the preview never moves).
    if (own_.glow.a != 0) {
      // A default QImage has size 0 x 0, so the first paint makes the glow; later paints reuse it
      // until the widget's size changes.
      if (glowImg_.size() != size()) {
        glowImg_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        glowImg_.fill(Qt::transparent);
        {
          // The inner block ends this painter before BlurAlpha works on the same image; two users
          // of its pixels at once would clash.
          QPainter g(&glowImg_);
          g.setRenderHint(QPainter::Antialiasing);
          g.setFont(f);
          g.setPen(Qt::black);
          g.drawText(at, route);
        }
        kit::BlurAlpha(glowImg_, 4);
        QPainter t(&glowImg_);
        // SourceIn keeps the blurred alpha and replaces the colour, which is why the text could be
        // drawn in plain black.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(glowImg_.rect(), Q(own_.glow));
      }
      p.drawImage(0, 0, glowImg_);
    }
    // The sharp text goes over its glow, at the same point, so the order of the two draws matters.
    p.drawText(at, route);
    double stripTop = ty + fm.height() + 5, stripW = width() - 20;
    static const char* groups[] = {"media", "default", "ai", "dev", "media", "default"};
    int n = BarsDrawn(stripW);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
      p.setBrush(Q(own_.routeColor(groups[i % 6])));
      // Bars stand on a common baseline at stripTop + 18: one 7 high starts at stripTop + 11.
      double h = bars_[i];
      p.drawRect(QRectF(x + 7 * i, stripTop + 18 - h, 5, h));
    }
    if (own_.pack) skin::CardSurface(p, own_, "pick-" + id_, r);
    // The outline is drawn unclipped, as the clip follows the same path and would cut off the
    // outer half of its line.
    p.setClipping(false);
    p.setPen(QPen(Q(win_.hair), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
  }

 private:
  Pal win_, own_;
  std::string id_;
  std::vector<double> bars_;
  QImage glowImg_;
};

// Adds the bracket mark to a picked card. Other pick styles show the selection through the border
// colour that SkinCard sets.
class Card : public Button {
 public:
  Card(QWidget* parent, Pal win, bool selected) : Button(parent), win_(std::move(win)), selected_(selected) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    // The base paints first so that the brackets lie on top of the card's own fill and border.
    Button::paintEvent(e);
    if (selected_ && win_.pick == "bracket") {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      skin::PaintPicked(p, win_, QRectF(rect()).adjusted(1, 1, -1, -1), true);
    }
  }

 private:
  Pal win_;
  bool selected_;
};

QWidget* SkinCard(UI& ui, QWidget* parent, const Pal& p, const theme::SkinPals& s, bool selected) {
  UI* u = &ui;
  // The skin follows the window's mode where it can: a dark window takes its dark palette if it
  // has one, and a light window takes the dark one only when there is no light one. A skin must
  // therefore have at least one of the two, as the pointer is dereferenced next.
  const Pal* base = (p.dark && s.dark) || !s.light ? s.dark.get() : s.light.get();
  // A copy, so that setting the skin's accent leaves the shared palette unchanged.
  Pal own = *base;
  own.setAccent(s.accent);
  std::string lang(i18n::Lang());
  // A skin without a pack shows its id as its name and has no notes.
  std::string name = own.pack ? SkinText(own.pack->Names, lang) : s.id;
  std::string notes = own.pack ? SkinText(own.pack->Notes, lang) : "";
  auto* card = new Card(parent, p, selected);
  card->setObjectName(QS("skin-" + s.id));
  // A button to assistive technology, though its "skin-" name would read as a skin's layer.
  SetA11y(card, A11y::Auto);
  card->setAccessibleName(QS(name));
  kit::SetTip(card, notes);
  card->rest.radius = 12 * p.round;
  card->rest.borderWidth = 1.5;
  bool bracket = p.pick == "bracket";
  // On a bracket skin the border stays clear even when picked, leaving the mark to Card's
  // paintEvent.
  card->rest.border = Fixed(selected && !bracket ? p.ink : theme::kClear);
  card->hover = card->rest;
  // Under the pointer only a card not picked shows the hairline: the picked one keeps its ink,
  // or its brackets alone on a bracket skin.
  card->hover.border = Fixed(!selected ? p.hair : bracket ? theme::kClear : p.ink);
  card->hasHover = true;
  card->follow();
  // Lets the grid squeeze the card below the width its name would ask for.
  card->setMinimumWidth(0);
  auto* col = card->column(7, {4, 4, 4, 4});
  col->addWidget(new Preview(card, p, own, s.id));
  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(2, 0, 2, 2);
  nameRow->setSpacing(6);
  auto* t = MakeText(card, p, name, {12.5, 600}, Fixed(p.ink));
  t->setMinimumWidth(0);
  nameRow->addWidget(t);
  if (!s.light) {
    auto* tag = MakeText(card, p, Tr("深色", "Dark"), {10.5, 400}, Fixed(p.mute));
    nameRow->addWidget(tag);
  }
  nameRow->addStretch(1);
  col->addLayout(nameRow);
  card->setCursor(Qt::PointingHandCursor);
  std::string id = s.id;
  QObject::connect(card, &QAbstractButton::clicked, card, [u, id, selected] {
    // Without this return, a click on the card already in use would overwrite a theme colour the
    // user chose with the skin's own.
    if (selected) return;
    std::string accent = SkinByID(id).accent;
    // Skin and accent change in one step, so the new skin is not stored with the old skin's
    // accent.
    SetOpt(*u, "skin", [id, accent](settings::Settings& st) {
      st.Skin = id;
      st.Accent = accent;
    });
  });
  return card;
}

// The grid lays its cards out again when its width gives another column count.
class Grid : public QWidget {
 public:
  explicit Grid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(10);
    setMinimumWidth(0);
  }
  void add(QWidget* w) {
    cards_.push_back(w);
    place();
  }
  int columns() const { return cols_; }
  // As high as the rows the current column count gives, whatever the cards would like.
  QSize sizeHint() const override { return {0, rowsHeight(cols_)}; }
  // The minimum equals the hint, so a parent layout that respects it cannot press the rows
  // together.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    int c = SkinColumns(e->size().width());
    // Laying out again only on a new column count matters: place() calls updateGeometry, which can
    // bring another resize.
    if (c != cols_) {
      cols_ = c;
      place();
    }
  }

 private:
  // Rounds the row count up and gives each row the height of the tallest card. Seven cards in 3
  // columns make (7 + 2) / 3 = 3 rows, so the height is 3h plus two gaps of 10.
  int rowsHeight(int cols) const {
    if (cards_.empty()) return 0;
    int rows = (static_cast<int>(cards_.size()) + cols - 1) / cols;
    int h = 0;
    for (QWidget* w : cards_) h = std::max(h, w->sizeHint().height());
    return rows * h + (rows - 1) * grid_->spacing();
  }
  void place() {
    // Takes the cards out of the layout without deleting them, so that each can be given its new
    // cell below.
    for (QWidget* w : cards_) grid_->removeWidget(w);
    // Every column in use takes an equal share; columns left over from a wider layout take none.
    for (int c = 0, n = std::max(cols_, grid_->columnCount()); c < n; ++c)
      grid_->setColumnStretch(c, c < cols_ ? 1 : 0);
    for (size_t i = 0; i < cards_.size(); ++i)
      grid_->addWidget(cards_[i], static_cast<int>(i) / cols_, static_cast<int>(i) % cols_);
    // The height hint depends on the cards and columns, so the parent layout has to be told to ask
    // again.
    updateGeometry();
  }
  QGridLayout* grid_;
  std::vector<QWidget*> cards_;
  // The same 3 that SkinColumns gives before there is a width.
  int cols_ = 3;
};

class Swatch : public Button {
 public:
  // A phone's swatch is a 44-px touch target around a 26 dot; the desktop's is 26 around 17.
  // The ring stands 9 px wider than the dot.
  Swatch(QWidget* parent, Pal p, Color c, bool selected, bool phone)
      : Button(parent), pal_(std::move(p)), c_(c), selected_(selected), dot_(phone ? 26 : 17) {
    int size = phone ? 44 : 26;
    setFixedSize(size, size);
    focusRing = true;
  }
  double dot() const { return dot_; }
  double ring() const { return dot_ + 9; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    Button::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double ring = this->ring(), dot = dot_;
    // Inset by half the 1.5 px pen, so the stroke's outer edge meets the ring's size exactly: 26
    // on the desktop, filling the button, and 35 of 44 on a phone.
    QRectF rr((width() - ring) / 2 + 0.75, (height() - ring) / 2 + 0.75, ring - 1.5, ring - 1.5);
    if (selected_) {
      p.setPen(QPen(Q(pal_.ink), 1.5));
      p.setBrush(Qt::NoBrush);
      // The palette's roundness scales the corner: 1 gives a full circle, 0 a square. The dot
      // below follows the same rule.
      double rad = 0.5 * ring * pal_.round;
      p.drawRoundedRect(rr, rad, rad);
    }
    QRectF dr((width() - dot) / 2, (height() - dot) / 2, dot, dot);
    p.setPen(QPen(Q(pal_.hair), 1));
    p.setBrush(Q(c_));
    double rad = 0.5 * dot * pal_.round;
    p.drawRoundedRect(dr.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
  }

 private:
  Pal pal_;
  Color c_;
  bool selected_;
  double dot_;
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Hex digits match in either case, so a stored "#aabbcc" still marks the preset "#AABBCC".
bool SameAccent(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

}  // namespace

// "ink" follows the palette's text colour; other values are resolved for the palette's light or
// dark mode first. A value that does not parse is drawn as ink too.
Color SwatchColor(const Pal& p, const std::string& value) {
  if (value == "ink") return p.ink;
  auto c = theme::ParseHex(theme::AccentHex(value, p.dark));
  return c ? *c : p.ink;
}

// " 3a7bd5 " becomes "#3A7BD5", and an empty or blank text becomes "ink", the value AccentRow's
// field shows as empty. The text is returned even when invalid, so the caller must look at ok,
// which must not be null.
std::string AccentTyped(const std::string& typed, bool* ok) {
  std::string t = Upper(typed);
  size_t a = t.find_first_not_of(" \t\r\n");
  t = a == std::string::npos ? "" : t.substr(a, t.find_last_not_of(" \t\r\n") - a + 1);
  if (t.empty()) t = "ink";
  else if (t[0] != '#') t = "#" + t;
  *ok = settings::ValidAccent(t);
  return t;
}

Row AccentRow(UI& ui) {
  UI* u = &ui;
  Row field = TextRow(
      ui, Tr("主题色", "Theme color"), Tr("按钮、开关和选中项的颜色", "The color of buttons, switches and what is selected"),
      "accent", [](const settings::Settings& s) { return s.Accent == "ink" ? std::string() : s.Accent; },
      [](settings::Settings& s, const std::string& typed) {
        bool ok = false;
        std::string v = AccentTyped(typed, &ok);
        // A returned message refuses the text and leaves the setting as it was; an empty string
        // means it was taken.
        if (!ok) return Tr("主题色要写成 #RRGGBB", "The theme color must be #RRGGBB");
        s.Accent = v;
        return std::string();
      },
      {86, "", false, false});
  // Keeps the text row's own field builder, which the wider control below calls to put the field
  // after the swatches.
  auto fieldOf = field.control;
  field.control = [u, fieldOf](QWidget* parent, const Pal& p) -> QWidget* {
    auto* holder = new QWidget(parent);
    bool phone = kit::Untracked([u] { return onPhone(*u); });
    // On a phone six 44-px swatches and the phone's wider field don't always fit one line:
    // the row wraps there (the field goes under the swatches) rather than widening the page.
    QLayout* l = nullptr;
    if (phone) {
      l = new WrapRow(holder, 0, 8);
    } else {
      auto* row = new QHBoxLayout(holder);
      row->setSpacing(4);
      l = row;
    }
    l->setContentsMargins(0, 0, 0, 0);
    // Read untracked, as is the phone check, so building the control does not subscribe the
    // surrounding view to the settings.
    std::string current = kit::Untracked([u] { return u->shownSettings().Accent; });
    for (const theme::AccentPreset& a : theme::AccentPresets()) {
      std::string name = std::string(i18n::T(a.zh, a.en));
      auto* sw = new Swatch(holder, p, SwatchColor(p, a.hex), SameAccent(a.hex, current), phone);
      sw->setObjectName(QS("accent-" + a.hex));
      sw->setAccessibleName(QS(name));
      kit::SetTip(sw, name);
      std::string value = a.hex;
      QObject::connect(sw, &QAbstractButton::clicked, sw,
                       [u, value] { SetOpt(*u, "accent", [value](settings::Settings& s) { s.Accent = value; }); });
      l->addWidget(sw);
    }
    // The field stands 6 to the right of the swatches.
    auto* fieldBox = new QWidget(holder);
    auto* fl = new QHBoxLayout(fieldBox);
    fl->setContentsMargins(6, 0, 0, 0);
    fl->addWidget(fieldOf(fieldBox, p));
    l->addWidget(fieldBox);
    return holder;
  };
  return field;
}

Row SkinsRow(UI& ui) {
  UI* u = &ui;
  Row r = Opt(Tr("皮肤", "Skin"),
              Tr("整个界面的颜色、字体、圆角与质感；主题色随之换成皮肤自己的",
                 "The whole interface's colors, type, corners and texture; the theme color changes to the skin's own"),
              [u](QWidget* parent, const Pal& p) -> QWidget* {
                auto* grid = new Grid(parent);
                grid->setObjectName("skins");
                std::string current = kit::Untracked([u] { return u->shownSettings().Skin; });
                const auto& skins = theme::Skins();
                // When the stored id matches no skin, the first card is marked, in line with
                // SkinByID's fallback.
                bool known = false;
                for (const auto& s : skins) known = known || s.id == current;
                for (size_t i = 0; i < skins.size(); ++i)
                  grid->add(SkinCard(*u, grid, p, skins[i], known ? skins[i].id == current : i == 0));
                return grid;
              });
  r.wide = true;
  return r;
}

// An unknown id is answered for the first skin, since the lookup goes through SkinByID.
std::string OneModeText(const std::string& skinID) {
  const theme::SkinPals& s = SkinByID(skinID);
  if (!s.light) return Tr("这款皮肤只有深色", "This skin is dark only");
  if (!s.dark) return Tr("这款皮肤只有浅色", "This skin is light only");
  return "";
}

}  // namespace zorel::ui::setwin
