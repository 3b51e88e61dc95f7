#include "ui/desktop/routes/picker_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "routes/services.h"
#include "settings/settings.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/downloads.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/base/controls/accessible.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/picker.h"
#include "ui/desktop/routes/scope.h"
#include "ui/desktop/routes/worked.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"
#include "ui/window/ago_clock.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::ColorFn;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;
using i18n::T;
using theme::Color;
using Pal = theme::Pal;

namespace {


// A drag handle's colour: faint, ink2 while its row is hovered or carried.
controls::ColorFn gripTone(Button* row, const Pal& p) {
  return [row, p] { return row->hovered() || row->property("dragging").toBool() ? p.ink2 : p.faint; };
}

// Draws a text struck through (or not).
void strike(Text* t, bool on) {
  QFont f = t->font();
  f.setStrikeOut(on);
  t->setFont(f);
}


// A row that wraps its children onto more lines when they do not fit.
class Flow : public QLayout {
 public:
  Flow(QWidget* parent, int h, int v) : QLayout(parent), h_(h), v_(v) { setContentsMargins(0, 0, 0, 0); }
  ~Flow() override {
    while (QLayoutItem* it = takeAt(0)) delete it;
  }
  void addItem(QLayoutItem* it) override { items_.push_back(it); }
  int count() const override { return int(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* it = items_[size_t(i)];
    items_.erase(items_.begin() + i);
    return it;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    place(r, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize s;
    for (auto* it : items_) s = s.expandedTo(it->minimumSize());
    return s;
  }

 private:
  int place(const QRect& r, bool apply) const {
    int x = r.x(), y = r.y(), line = 0;
    for (auto* it : items_) {
      if (it->widget() && it->widget()->isHidden()) continue;
      QSize s = it->sizeHint();
      if (x > r.x() && x + s.width() > r.right() + 1) {
        x = r.x();
        y += line + v_;
        line = 0;
      }
      if (apply) it->setGeometry(QRect(QPoint(x, y), s));
      x += s.width() + h_;
      line = std::max(line, s.height());
    }
    return y + line - r.y();
  }
  std::vector<QLayoutItem*> items_;
  int h_, v_;
};

// ---- scope chips ----

void openMenu(QWidget* anchor, const Pal& p, std::vector<controls::MenuEntry> entries) {
  auto* menu = new controls::PopMenu(anchor, p, entries, 320, controls::MenuWidth::AtMost);
  menu->open();
}

// The pill of a scope condition: its label and value, opening the condition's menu.
Button* ScopePill(QWidget* parent, const Pal& p, const scope::Field& f, bool framed) {
  auto* b = new Button(parent);
  b->setObjectName(QS(f.key));
  b->rest.fill = controls::Fixed(framed ? p.hair2 : theme::kClear);
  if (framed) {
    b->rest.border = controls::Fixed(p.hair);
    b->hover.border = controls::Fixed(p.ink);
    b->hover.fill = controls::Fixed(p.hair2);
    b->hasHover = true;
    b->rest.radius = b->hover.radius = 6 * p.round;
  }
  b->follow();
  auto* l = b->row(5, QMargins(8, 2, 7, 2));
  l->addWidget(controls::Word(b, p, f.label, FontSpec{11.5, 400}, controls::Fixed(p.mute)));
  l->addWidget(controls::Word(b, p, f.value, FontSpec{12, 600}, controls::Fixed(p.ink)));
  l->addWidget(controls::Chevron(b, [] { return false; }, controls::Fixed(p.mute)));
  b->setAccessibleName(QS(f.label + " " + f.value));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto build = f.build;
  QObject::connect(b, &QAbstractButton::clicked, b, [b, p, build] { openMenu(b, p, build()); });
  return b;
}

// A set condition as a chip: its pill, a divider and the "×" that lifts it.
// The chip's "×": its hover fill follows the chip's rounded right-hand corners (the chip's
// content is clipped to its frame), square on the left where it meets the divider.
class ChipX : public Button {
 public:
  ChipX(QWidget* parent, Color fill, float radius) : Button(parent), fill_(fill), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (hovered()) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setClipRect(rect());
      painter.setPen(Qt::NoPen);
      painter.setBrush(controls::Q(fill_));
      // Drawn past the left edge, so only the right-hand corners are rounded.
      painter.drawRoundedRect(QRectF(rect()).adjusted(-radius_ - 1, 0, 0, 0), radius_, radius_);
    }
    Button::paintEvent(e);
  }

 private:
  Color fill_;
  float radius_;
};

QWidget* ScopeChip(QWidget* parent, const Pal& p, const scope::Field& f) {
  auto* chip = new Box(parent);
  chip->setObjectName(QS("chip:" + f.key));
  chip->look.fill = controls::Fixed(p.hair2);
  chip->look.border = controls::Fixed(p.hair);
  chip->look.radius = 6 * p.round;
  auto* l = chip->row(0, QMargins(1, 1, 1, 1));
  l->addWidget(ScopePill(chip, p, f, false));
  auto* div = new Box(chip);
  div->setFixedWidth(1);
  div->look.fill = controls::Fixed(p.hair);
  div->setObjectName("chip-div");
  div->setAttribute(Qt::WA_TransparentForMouseEvents);
  controls::SetA11y(div, controls::A11y::Hidden);
  l->addWidget(div);
  // Inside the chip's 1-px border the corners curve by one pixel less.
  auto* x = new ChipX(chip, p.hover, std::max(0.f, 6 * p.round - 1));
  x->setObjectName(QS("x:" + f.key));
  x->hasHover = true;
  x->follow();
  std::string word(T("去掉这个条件", "Remove this condition"));
  x->setAccessibleName(QS(word));
  kit::SetTip(x, word);
  x->row(0, QMargins(6, 0, 6, 0))
      ->addWidget(MakeText(x, p, std::string("×"), FontSpec{13, 500}, [x, p] { return x->hovered() ? p.signal : p.mute; }));
  auto reset = f.reset;
  QObject::connect(x, &QAbstractButton::clicked, x, [reset] { reset(); });
  l->addWidget(x);
  chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return chip;
}

// "＋ Filter": every condition, set or not, as a submenu.
Button* ScopeAdd(QWidget* parent, const Pal& p, std::function<std::vector<scope::Field>()> fields) {
  std::string word(T("＋ 筛选", "＋ Filter"));
  // The quiet frame with a smaller, semi-bold word than a plain quiet button's, so the button
  // reads as the bar's end rather than one more chip.
  auto* b = new Button(parent);
  ColorFn label = controls::CtlFrame(b, p, 4, 26);
  b->layout()->addWidget(controls::CtlWord(b, p, [word] { return word; }, label, 600, 12));
  b->setObjectName("fadd");
  b->setAccessibleName(QS(word));
  QObject::connect(b, &QAbstractButton::clicked, b, [b, p, fields] {
    std::vector<controls::MenuEntry> entries;
    for (const auto& f : fields()) {
      controls::MenuEntry e = controls::Submenu(f.key, f.label, f.build());
      e.trailing = f.value;
      entries.push_back(e);
    }
    openMenu(b, p, entries);
  });
  return b;
}

scope::Ctx scopeCtx(UI& ui, const std::string& id) {
  RoutesUI& r = RoutesOf(ui);
  scope::Ctx c;
  UI* self = &ui;
  c.snap = [self] { return self->snap.Peek(); };
  c.common = [self] { return kit::Untracked([&] { return self->shownSettings().CommonRegions; }); };
  c.group = id;
  c.picking = r.picking.Peek() == id;
  UI* u = &ui;
  c.draft = [u, id](std::function<void(routes::Policy&)> f) { draftPolicy(*u, id, f); };
  c.applyNow = [u, id](std::function<void(routes::Policy&)> f) {
    u->changeRouting([id, f](settings::Settings& s) { s.Routing.ChangePolicy(id, [&](routes::Policy& pol) { f(pol); }); });
  };
  c.editCommon = [u] { RoutesOf(*u).regionsEdit.Set(true); };
  c.setPicking = [u, id](bool on) { RoutesOf(*u).picking.Set(on ? id : std::string()); };
  return c;
}

// ---- the common-regions editor ----

}  // namespace

// A toggle chip; its width is kept for the width text so changing counts do not move it, and
// its text is struck through when struck is set.
Button* ChipStruck(QWidget* parent, const Pal& p, const std::string& key, const std::string& text,
                   const std::string& widthText, bool checked, bool struck, std::function<void()> click) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setCheckable(true);
  b->setChecked(checked);
  b->rest.fill = controls::Fixed(checked ? p.hair2 : theme::kClear);
  b->rest.radius = b->hover.radius = b->press.radius = 99 * p.round;
  b->hover.fill = controls::Fixed(checked ? p.hair2 : p.hover);
  b->press.fill = controls::Fixed(checked ? p.hair2 : p.hair);
  b->hasHover = b->hasPress = true;
  b->follow();
  b->setFixedHeight(26);
  auto* l = b->row(0, QMargins(10, 0, 10, 0));
  auto* t = MakeText(b, p, text, FontSpec{12, checked ? 600 : 500}, controls::Fixed(checked ? p.ink : p.mute));
  strike(t, struck);
  t->setObjectName("chip-text");
  t->setAlign(Qt::AlignCenter);
  l->addWidget(t);
  QFontMetrics fm(controls::MakeFont(p, FontSpec{12, 600}));
  QChar wide = '0';
  for (char d = '0'; d <= '9'; d++)
    if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(wide)) wide = QChar(d);
  QString w = QS(widthText);
  for (auto& ch : w)
    if (ch.isDigit() && ch.unicode() < 128) ch = wide;
  b->setMinimumWidth(20 + fm.horizontalAdvance(w));
  b->setAccessibleName(QS(text));
  QObject::connect(b, &QAbstractButton::clicked, b, [b, checked, click] {
    b->setChecked(checked);
    click();
  });
  return b;
}

Button* Chip(QWidget* parent, const Pal& p, const std::string& key, const std::string& text, const std::string& widthText,
             bool checked, std::function<void()> click) {
  return ChipStruck(parent, p, key, text, widthText, checked, false, std::move(click));
}

namespace {

// What the common-regions editor shows, from one pass over the nodes: per region the nodes the
// group's source scope admits and all of them, and the stored common regions. The editor is
// rebuilt only when this changes, not on every snapshot.
struct CommonKey {
  std::map<std::string, std::pair<int, int>> regions;  // code -> {in the source scope, all}
  std::vector<std::string> stored;
  bool operator==(const CommonKey&) const = default;
};

// What the counts are worked out from.
struct CommonIn {
  std::shared_ptr<const app::Snapshot> snap;
  routes::Policy pol;
  std::vector<std::string> stored;
};

}  // namespace

QWidget* CommonRegionsView(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  auto* row = new Box(parent);
  row->setObjectName("common");
  auto* col = row->column(0, QMargins(0, 0, 0, 4));
  // A hair2 rule along the row's top only.
  auto* rule = new Box(row);
  rule->setObjectName("common-rule");
  rule->look.fill = controls::Fixed(p.hair2);
  rule->setFixedHeight(1);
  rule->setAttribute(Qt::WA_TransparentForMouseEvents);
  controls::SetA11y(rule, controls::A11y::Hidden);
  col->addWidget(rule);
  col->addSpacing(8);
  // The counts walk every node: off the window's loop, and the editor is rebuilt only when
  // what it shows changed.
  auto worked = routesview::Worked<CommonIn, CommonKey>(
      ui, row, [&ui, id] { return CommonIn{ui.snap.Get(), shownPolicy(ui, id), ui.shownSettings().CommonRegions}; },
      [](const CommonIn& in) { return CommonKey{scope::regionScopeCounts(in.snap->Nodes, in.pol), in.stored}; });
  auto key = std::make_shared<CommonKey>();
  auto* body = kit::Rebuild<CommonKey>(
      row,
      [worked, key] {
        *key = worked->Get();
        return *key;
      },
      [&ui, p, key](QWidget* at) -> QWidget* {
        auto* w = new QWidget(at);
        auto* flow = new Flow(w, 2, 4);
        std::vector<std::string> stored = key->stored;
        std::map<std::string, int> counts;
        for (const auto& [code, n] : key->regions) counts[code] = n.second;
        auto label = [&](const std::string& code) {
          auto it = key->regions.find(code);
          int in = it == key->regions.end() ? 0 : it->second.first;
          int all = it == key->regions.end() ? 0 : it->second.second;
          return std::make_pair(code + " " + std::to_string(in), code + " " + std::to_string(all));
        };
        std::vector<std::string> defaults = scope::commonOf({}, counts);
        auto lists = scope::regionLists(stored, stored, counts);
        UI* u = &ui;
        auto change = [u, defaults](std::function<std::vector<std::string>(std::vector<std::string>)> f) {
          u->changeRouting([defaults, f](settings::Settings& s) {
            std::vector<std::string> base = s.CommonRegions.empty() ? defaults : s.CommonRegions;
            s.CommonRegions = f(base);
          });
        };
        flow->addWidget(MakeText(w, p, std::string(T("点选常用地区", "Pick common regions")), FontSpec{11.5, 400}, controls::Fixed(p.mute)));
        for (size_t i = 0; i < lists.common.size(); i++) {
          std::string code = lists.common[i];
          auto [text, width] = label(code);
          flow->addWidget(Chip(w, p, code, text, width, true,
                               [change, code] { change([code](auto l) { return picker::toggled(l, code); }); }));
          if (i > 0) {
            auto* mv = new Button(w);
            mv->setObjectName(QS("move" + code));
            mv->hover.fill = controls::Fixed(p.hover);
            mv->hasHover = true;
            mv->rest.radius = mv->hover.radius = 99 * p.round;
            mv->follow();
            mv->setFixedSize(22, 26);
            std::string word = Sprintf(T("%s 前移", "Move %s earlier"), code);
            mv->setAccessibleName(QS(word));
            kit::SetTip(mv, word);
            auto* t = MakeText(mv, p, std::string("←"), FontSpec{12, 500}, [mv, p] { return mv->hovered() ? p.ink : p.mute; });
            t->setAlign(Qt::AlignCenter);
            mv->row()->addWidget(t);
            QObject::connect(mv, &QAbstractButton::clicked, mv,
                             [change, code] { change([code](auto l) { return scope::movedEarlier(l, code); }); });
            flow->addWidget(mv);
          }
        }
        for (const auto& code : lists.others) {
          auto [text, width] = label(code);
          flow->addWidget(Chip(w, p, code, text, width, false,
                               [change, code] { change([code](auto l) { return picker::toggled(l, code); }); }));
        }
        if (!stored.empty())
          flow->addWidget(Chip(w, p, "reset", std::string(T("恢复默认", "Reset")), std::string(T("恢复默认", "Reset")), false,
                               [u] { u->changeRouting([](settings::Settings& s) { s.CommonRegions.clear(); }); }));
        flow->addWidget(Chip(w, p, "done", std::string(T("完成", "Done")), std::string(T("完成", "Done")), false,
                             [u] { RoutesOf(*u).regionsEdit.Set(false); }));
        return w;
      });
  col->addWidget(body);
  return row;
}

namespace {

// ---- the test button ----

QWidget* TestButton(UI& ui, const Pal& p, const std::string& id, std::function<std::vector<std::string>()> shown,
                    QWidget* parent) {
  struct Key {
    bool testing = false, downloading = false, by = false;
    bool operator==(const Key&) const = default;
  };
  return kit::Rebuild<Key>(
      parent,
      [&ui, id] {
        routes::Policy pol = shownPolicy(ui, id);
        return Key{ui.pending("test:" + id), ui.pending("bandwidth:" + id),
                   (pol.Mode.empty() || pol.Mode == "auto") && pol.DownloadEvery > 0 && !pol.Follow && !ui.route(id).Direct};
      },
      [&ui, p, id, shown](QWidget* at) -> QWidget* {
        Key k = kit::Untracked([&] {
          routes::Policy pol = shownPolicy(ui, id);
          return Key{ui.pending("test:" + id), ui.pending("bandwidth:" + id),
                     (pol.Mode.empty() || pol.Mode == "auto") && pol.DownloadEvery > 0 && !pol.Follow && !ui.route(id).Direct};
        });
        if (k.testing || k.downloading) {
          std::string word(k.downloading ? T("下载测速中…", "Downloading…") : T("测速中…", "Testing…"));
          auto* b = controls::BusyButton(at, p, "", word, 0, [] { return true; }, 32, true);
          b->setObjectName("test");
          b->setAccessibleName(QS(word));
          return b;
        }
        auto open = std::make_shared<kit::Signal<bool>>(false);
        auto* b = controls::SelectBtn(at, p, [] { return std::string(T("测速", "Test")); }, [open] { return open->Get(); }, 32);
        b->setObjectName("test");
        b->setAccessibleName(QS(std::string(T("测速", "Test"))));
        bool by = k.by;
        QObject::connect(b, &QAbstractButton::clicked, b, [&ui, p, id, b, open, by, shown] {
          std::vector<controls::MenuEntry> entries;
          entries.push_back(controls::MenuItem("test-all", std::string(T("全部测速", "Test all")), [&ui, id] {
            auto app = ui.app;
            if (!app || !app->testRoute) return;
            ui.doAction("test:" + id, [app, id](const Context& ctx) { return app->testRoute(ctx, id); });
          }));
          entries.back().sub = T("测列表里每个节点的延迟，在这个分组的测速站点上",
                                 "Tests the delay of every node listed, on this group's test sites");
          auto plan = [&ui, id, shown] { openBandwidth(ui, id, shown()); };
          if (by) {
            entries.push_back(controls::MenuItem("test-round", std::string(T("现在测一轮", "Test round now")), plan));
            entries.back().sub = T("不等下一轮，现在就测，测完换到下载最快的节点，下一轮从测完时算起；开始前会先告诉你用掉多少流量",
                                   "Run the next round now instead of waiting: the fastest download is chosen, and the "
                                   "next round is counted from then. You're told how much traffic it uses before it starts");
          } else {
            entries.push_back(controls::MenuItem("test-down", std::string(T("测下载", "Downloads")), plan));
            entries.back().sub = T("经延迟最低的几个节点各下载一个测速文件，比较真实的下载速度；会用掉一些流量，开始前会先告诉你",
                                   "Download a test file through the few nodes with the lowest delay, to compare real "
                                   "download speeds. It uses some traffic; you're told how much before it starts");
          }
          entries.push_back(controls::MenuSeparator());
          entries.push_back(controls::MenuItem("test-sites", std::string(T("测速站点…", "Test sites…")),
                                               [&ui, id] { openTargets(ui, id); }));
          entries.back().sub = T("延迟按第一个站点测，其余的经当前节点测来参考",
                                 "Delays are tested on the first site; the rest only through the current node, for reference");
          auto* menu = new controls::PopMenu(b, p, entries, 320);
          open->Set(true);
          menu->onClosed = [open] { open->Set(false); };
          menu->open();
        });
        return b;
      });
}

// ---- the search field ----

// The search field inside the filter bar: the bar draws the frame, so the field has none.
class SearchField : public QLineEdit {
 public:
  SearchField(QWidget* parent, const Pal& p, UI* ui) : QLineEdit(parent), ui_(ui) {
    setFrame(false);
    setFixedHeight(26);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, controls::Q(p.ink));
    pal.setColor(QPalette::PlaceholderText, controls::Q(p.faint));
    setPalette(pal);
    setAttribute(Qt::WA_MacShowFocusRect, false);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      if (!text().isEmpty()) {
        ui_->home.query.Set("");
        e->accept();
        return;
      }
      e->ignore();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }

 private:
  UI* ui_;
};

}  // namespace

void SearchGlyph(QWidget* w, Color c) {
  struct Glyph : QWidget {
    Color c;
    void paintEvent(QPaintEvent*) override {
      QPainter g(this);
      g.setRenderHint(QPainter::Antialiasing);
      g.setPen(QPen(controls::Q(c), 1.3));
      g.drawEllipse(QPointF(5, 5), 4, 4);
      g.drawLine(QPointF(8, 8), QPointF(11.5, 11.5));
    }
  };
  auto* g = new Glyph;
  g->c = c;
  g->setParent(w);
  g->setFixedSize(12, 12);
  g->setObjectName("search-glyph");
  controls::SetA11y(g, controls::A11y::Hidden);
  w->layout()->addWidget(g);
}

namespace {

// ---- the head ----

// Room around the bar's frame for its focus ring.
constexpr int kBarRing = 3;

QWidget* FilterBar(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  auto* bar = new Box(parent);
  bar->setObjectName("nfbar");
  // The pointer over the bar (the search field's own crossings leave it alone) and the keyboard
  // in its search field, for its field look.
  auto* looks = new controls::FieldLooks(bar);
  bar->installEventFilter(looks);
  // The field look: the hairline turns mute under the pointer, and the accent line with its
  // soft ring while the search has the keyboard.
  bar->shadowRoom = kBarRing;
  bar->look.fill = controls::Fixed(p.card);
  bar->look.border = [p, looks] { return looks->focus.Get() ? p.accentLine : looks->over.Get() ? p.mute : p.hair; };
  bar->look.radius = 7 * p.round;
  bar->look.spread = kBarRing;
  bar->look.shadow = [p, looks] { return looks->focus.Get() ? theme::Alpha(p.accentLine, 0.16) : theme::kClear; };
  bar->follow();
  bar->setMinimumHeight(32 + 2 * kBarRing);
  bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // A wrapping row: chips that leave the search less than its least width push it, and what
  // follows, onto a line of their own.
  auto* l = new controls::WrapRow(bar, 6, 4);
  l->setContentsMargins(4 + kBarRing, 3 + kBarRing, 4 + kBarRing, 3 + kBarRing);
  auto fields = std::make_shared<std::vector<scope::Field>>();
  // What the bar shows: the automatic group's scope, or the list's region filter with the face
  // of its region (found among the nodes, and its flag). Menus read the snapshot when they open,
  // so nothing here walks the whole node list on a snapshot.
  // The "From" chip names its sources: their names as the snapshot has them now, so a
  // renamed or deleted source shows at once (the sources are few; no node is walked).
  struct ChipKey {
    std::string pol;
    bool picking = false;
    std::string region;
    bool regionFound = false;
    std::string regionFlag;
    std::vector<std::string> sources;
    bool operator==(const ChipKey&) const = default;
  };
  auto* chips = kit::Rebuild<ChipKey>(
      bar,
      [&ui, id] {
        routes::Policy pol = shownPolicy(ui, id);
        std::string key = pol.Mode + "|" + Join(pol.Regions, ",") + "|" + Join(pol.Providers, ",") + "|" +
                          (pol.ExceptProviders ? "x" : "") + "|" + std::to_string(pol.Nodes.size()) +
                          (pol.ExceptNodes ? "x" : "") + "|" + std::to_string(pol.DownloadEvery);
        ChipKey k{key, RoutesOf(ui).picking.Get() == id, ui.home.region.Get()};
        if (pol.Mode.empty() || pol.Mode == "auto") {
          const auto& provs = ui.snap.Get()->Providers;
          for (const auto& want : pol.Providers) {
            auto it = std::find_if(provs.begin(), provs.end(), [&](const auto& pv) { return pv.ID == want; });
            // A removed source is marked apart from any name a source may have.
            k.sources.push_back(it == provs.end() ? std::string("\x01") : it->Name);
          }
        } else if (!k.region.empty() && k.region != "?") {
          // The first node of the region gives its flag, as the region list does.
          for (const auto& n : ui.snap.Get()->Nodes)
            if (n.Where->Place && n.Where->Place->Country == k.region) {
              k.regionFound = true;
              k.regionFlag = n.Where->Place->Flag;
              break;
            }
        }
        return k;
      },
      [&ui, p, id, fields](QWidget* at) -> QWidget* {
        auto* w = new QWidget(at);
        // The chips wrap among themselves too when the bar is narrower than they are.
        auto* cl = new controls::WrapRow(w, 4, 4);
        routes::Policy pol = kit::Untracked([&] { return shownPolicy(ui, id); });
        fields->clear();
        if (pol.Mode.empty() || pol.Mode == "auto") {
          *fields = scope::scopeFields(scopeCtx(ui, id), pol);
          for (const auto& f : *fields)
            if (f.set) cl->addWidget(ScopeChip(w, p, f));
          if (RoutesOf(ui).picking.Peek() == id) {
            UI* u = &ui;
            auto* done = controls::Link(w, p, std::string(T("完成", "Done")), [u] { RoutesOf(*u).picking.Set(""); });
            done->setObjectName("done");
            if (auto* t = done->findChild<Text*>()) {
              QFont f = t->font();
              f.setUnderline(true);
              t->setFont(f);
            }
            cl->addWidget(done);
          }
        } else {
          UI* u = &ui;
          // The entries the value needs: all regions, the filter's own region when a node has
          // it, and the unknown one (the menu lists them all when it opens).
          std::string region = ui.home.region.Peek();
          std::vector<picker::NodeRegion> entries{{"", "-", std::string(T("全部", "All"))}};
          if (!region.empty() && region != "?") {
            for (const auto& n : ui.snap.Peek()->Nodes)
              if (n.Where->Place && n.Where->Place->Country == region) {
                entries.push_back({region, n.Where->Place->Flag, region});
                break;
              }
          }
          entries.push_back({"?", "", std::string(T("未知", "Unknown"))});
          scope::Field f = scope::regionFilter([u] { return u->snap.Peek(); }, entries, region,
                                               [u](const std::string& r) { u->home.region.Set(r); });
          fields->push_back(f);
          if (f.set) cl->addWidget(ScopeChip(w, p, f));
        }
        if (cl->count() == 0) w->setFixedWidth(0);
        return w;
      });
  l->addWidget(chips);
  // The search: its glyph, the field and its clear button, taking what is left of its line.
  auto* search = new QWidget(bar);
  search->setObjectName("q-box");
  auto* sl = new QHBoxLayout(search);
  sl->setContentsMargins(4, 0, 0, 0);
  sl->setSpacing(6);
  SearchGlyph(search, p.faint);
  auto* q = new SearchField(search, p, &ui);
  q->installEventFilter(looks);
  q->setObjectName("q");
  std::string ph(T("搜索节点", "Search nodes"));
  q->setPlaceholderText(QS(ph));
  q->setAccessibleName(QS(ph));
  q->setFrame(false);
  q->setMinimumWidth(90);
  q->setFont(controls::MakeFont(p, FontSpec{12.5, 400}));
  UI* u = &ui;
  QObject::connect(q, &QLineEdit::textEdited, q, [u](const QString& s) { u->home.query.Set(s.toStdString()); });
  kit::Watch(q, [q, u] {
    QString now = QS(u->home.query.Get());
    if (q->text() != now) q->setText(now);
  });
  sl->addWidget(q, 1);
  auto* clear = controls::IconBtn(search, p, "×", std::string(T("清除搜索", "Clear the search")), 13);
  clear->setObjectName("q-clear");
  QObject::connect(clear, &QAbstractButton::clicked, clear, [u] { u->home.query.Set(""); });
  kit::Watch(clear, [clear, u] { clear->setVisible(!u->home.query.Get().empty()); });
  sl->addWidget(clear);
  l->addWidget(search);
  l->setGrow(search);
  l->addWidget(ScopeAdd(bar, p, [fields] { return *fields; }));
  return bar;
}

QWidget* SiteStrip(UI& ui, const Pal& p, const std::string& id, const std::string& place, QWidget* parent) {
  struct Key {
    std::vector<speed::SiteDelay> sites;
    std::string node;
    bool testing = false;
    // The current node is one of the snapshot's: only then are the sites measured through it,
    // so a node the snapshot lists only later registers its measurement when it appears.
    bool known = false;
    bool operator==(const Key& o) const {
      if (node != o.node || testing != o.testing || known != o.known || sites.size() != o.sites.size()) return false;
      for (size_t i = 0; i < sites.size(); i++) {
        const auto &a = sites[i], &b = o.sites[i];
        if (a.Name != b.Name || a.URL != b.URL || a.Delay != b.Delay || a.Tested != b.Tested || a.Refused != b.Refused)
          return false;
      }
      return true;
    }
  };
  return kit::Rebuild<Key>(
      parent,
      [&ui, id] {
        app::RouteView r = ui.route(id);
        return Key{r.Sites, r.Node, ui.pending("test:" + id), ui.node(r.Node).has_value()};
      },
      [&ui, p, id, place](QWidget* at) -> QWidget* {
        app::RouteView r = kit::Untracked([&] { return ui.route(id); });
        bool testing = kit::Untracked([&] { return ui.pending("test:" + id); });
        if (r.Sites.empty()) return new QWidget(at);
        auto* row = new Box(at);
        row->setObjectName("sites");
        auto* l = row->row(10, QMargins(0, 6, 0, 6));
        controls::TableHeadRule(row, p)->setObjectName("sites-rule");  // a hair along the strip's bottom
        auto* label = MakeText(row, p, std::string(T("经当前节点", "Through this node")), FontSpec{11.5, 400}, controls::Fixed(p.mute));
        kit::SetTip(label, std::string(T("经当前节点请求各站点的耗时，不是下载速度",
                                         "Time to request each site through this node, not its download speed")));
        l->addWidget(label);
        auto* sites = new QWidget(row);
        auto* flow = new Flow(sites, 12, 4);
        bool known = kit::Untracked([&] { return ui.node(r.Node).has_value(); });
        for (const auto& s : r.Sites) {
          auto* one = new QWidget(sites);
          one->setObjectName(QS(s.URL));
          kit::SetTip(one, s.URL);
          auto* ol = new QHBoxLayout(one);
          ol->setContentsMargins(0, 0, 0, 0);
          ol->setSpacing(5);
          auto* name = MakeText(one, p, s.Name, FontSpec{11.5, 500}, controls::Fixed(p.ink2));
          name->setMaximumWidth(150);
          ol->addWidget(name);
          if (testing) {
            auto* bar = new Box(one);
            Color c = p.mute;
            c.a = uint8_t(c.a / 5);
            bar->look.fill = controls::Fixed(c);
            bar->look.radius = 3;
            bar->setFixedSize(36, 10);
            ol->addWidget(bar);
          } else {
            std::string word = controls::fmtTest(s.Delay, s.Tested, s.Refused);
            Color c = p.mute;
            switch (downloads::siteTone(s.Delay, s.Tested)) {
              case downloads::SiteTone::Good: c = p.good; break;
              case downloads::SiteTone::Warn: c = p.warn; break;
              case downloads::SiteTone::Signal: c = p.signal; break;
              default: break;
            }
            if (p.console && s.Tested && s.Delay <= 0) ol->addWidget(controls::FailTag(one, p, word, 11));
            else ol->addWidget(MakeText(one, p, word, FontSpec{11.5, 500, true}, controls::Fixed(c)));
          }
          if (known) ui.seeOn(one, place, r.Node, s.URL);
          flow->addWidget(one);
        }
        l->addWidget(sites, 1);
        return row;
      });
}

// What the notes are worked out from: the shared snapshot and small copies, all read on the
// GUI thread (the worker reads no signal). The 30-s clock is read with them, so the notes are
// worked out again as it ticks and "Tested 5 min ago" ages, seen at now.
struct NotesIn {
  std::shared_ptr<const app::Snapshot> snap;
  app::RouteView route;
  routes::Policy pol;
  std::string query;
  bool picking = false;
  int ago = 0;
  std::chrono::system_clock::time_point now;
};

}  // namespace

QWidget* PickNotesView(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  // The notes walk every node (the search's out-of-range matches, the range's tally): at
  // users' scale that is worked out off the window's loop, and the view is rebuilt only when
  // the sentences change.
  auto* holder = new QWidget(parent);
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(0, 0, 0, 0);
  auto notes = routesview::Worked<NotesIn, std::vector<picker::Note>>(
      ui, holder,
      [&ui, id] {
        return NotesIn{ui.snap.Get(), ui.route(id), shownPolicy(ui, id), ui.home.query.Get(),
                       RoutesOf(ui).picking.Get() == id, AgoClock().Get(), controls::Now()};
      },
      [](const NotesIn& in) { return picker::pickNotes(*in.snap, in.route, in.pol, in.query, in.picking, in.now); });
  hl->addWidget(kit::Rebuild<std::vector<picker::Note>>(
      holder, [notes] { return notes->Get(); },
      [p, notes](QWidget* at) -> QWidget* {
        const auto& list = notes->Peek();
        auto* w = new QWidget(at);
        w->setObjectName("notes");
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, list.empty() ? 0 : 4, 0, 0);
        l->setSpacing(3);
        for (const auto& n : list) {
          auto* t = MakeText(w, p, n.text, FontSpec{12, 400}, controls::Fixed(n.warn ? p.signal : p.mute));
          t->setWrap(4);
          l->addWidget(t);
        }
        return w;
      }));
  return holder;
}

namespace {

// ---- the rows ----

void Dots(QWidget* parent, QHBoxLayout* l, const Pal& p, const std::vector<int64_t>& history) {
  struct Dots : QWidget {
    std::vector<int64_t> h;
    Pal p;
    void paintEvent(QPaintEvent*) override {
      QPainter g(this);
      g.setRenderHint(QPainter::Antialiasing);
      g.setPen(Qt::NoPen);
      for (size_t i = 0; i < h.size(); i++) {
        Color c = h[i] > 0 && h[i] < 200 ? p.good : h[i] >= 200 && h[i] < 500 ? p.warn : p.signal;
        g.setBrush(controls::Q(c));
        g.drawRoundedRect(QRectF(8.0 * double(i), 0, 5, 5), 2, 2);
      }
    }
  };
  auto* d = new Dots;
  d->h = history;
  d->p = p;
  d->setParent(parent);
  int n = std::max<int>(1, int(history.size()));
  d->setFixedSize(n * 8 - 3, 5);
  d->setObjectName("dots");
  controls::SetA11y(d, controls::A11y::Hidden);
  l->addWidget(d, 0, Qt::AlignVCenter);
}

// A row of the list: the list it belongs to (shared by every row, with the snapshot its
// nodes live in) and its place there; the column row and the empty row have none.
struct Item {
  enum Kind : char { Row, Cols, Empty, Head };
  const PickList* list = nullptr;  // kept by the picker while these items are the list's
  const app::Snapshot* snap = nullptr;
  size_t i = 0;
  Kind kind = Row;
  PickRow row() const { return list->row(i); }
  bool heading() const { return list->entries[i].head >= 0; }
  const PickCols& cols() const { return list->cols; }
};

// What a node row shows, as one hash: the row is built again when it changes.
size_t rowLook(const PickRow& r, const PickCols& c) {
  size_t h = r.face;
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(size_t(r.adding) | size_t(r.on) << 1 | size_t(r.picked) << 2 | size_t(r.sw) << 3 | size_t(r.gone) << 4 |
      size_t(c.picking) << 5 | size_t(c.except) << 6 | size_t(c.testing) << 7 | size_t(c.downloading) << 8 |
      size_t(c.downloads) << 9 | size_t(c.byOrder) << 10 | size_t(c.fixed) << 11);
  mix(size_t(r.place));
  mix(c.orderLen);
  mix(std::hash<std::string>{}(c.url));
  mix(std::hash<std::string>{}(r.display));
  mix(std::hash<std::string>{}(r.name));
  return h;
}

QWidget* HeadingRow(const Pal& p, const std::string& text, QWidget* parent) {
  auto* box = new Box(parent);
  box->look.fill = controls::Fixed(p.sheet);
  box->setFixedHeight(30);
  box->row(0, QMargins(12, 8, 12, 2))->addWidget(MakeText(box, p, text, FontSpec{11.5, 700}, controls::Fixed(p.ink2)));
  box->setObjectName(QS("heading:" + text));
  return box;
}

// One node: its mark, flag and name with place and protocol under it, stability, ping, delay,
// download, and for the backup order its arrows.
QWidget* NodeRow(UI& ui, const Pal& p, const std::string& group, const std::string& place, const Item& it, QWidget* parent) {
  PickRow r = it.row();
  picker::withFace(*it.snap, r);
  const PickCols& c = it.cols();
  // In the phone layout the ping, the download and the stability move to a third line.
  const bool phone = ui.shell == "phone";
  const bool third = phone && !r.gone;
  const int height = third ? 60 : 44;
  auto* row = new Button(parent);
  row->setObjectName(QS("node:" + r.name));
  row->setProperty("zorelLook", qulonglong(rowLook(r, c)));
  row->setFixedHeight(height);
  row->rest.fill = controls::Fixed(r.on ? p.hover : p.sheet);
  row->hover.fill = controls::Fixed(p.hover);
  row->hasHover = r.place == 0;
  row->follow();
  std::string shownName = !r.gone ? r.display
                         : c.picking && r.picked && c.except
                             ? std::string(T("已不存在的节点", "Node no longer exists"))
                             : std::string(T("节点已不存在，会被跳过", "This node is gone and will be skipped"));
  row->setAccessibleName(QS(r.gone ? r.display + " · " + shownName : shownName));
  // A row of the backup order does nothing when clicked: not a button to a screen reader, a
  // named group whose arrows are the controls.
  if (r.place > 0) controls::SetA11y(row, controls::A11y::Group);
  auto* l = row->row(8, QMargins(r.place > 0 ? 1 : 12, 0, 12, 0));
  if (r.place > 0) {
    // The handle the list drags the row by: a strip of 26 px, 1 px in from the left edge.
    // It shows the grab hand; a press on it goes on to the row, where the list starts the drag.
    auto* strip = new QWidget(row);
    strip->setObjectName(QS("grip:" + r.name));
    strip->setFixedWidth(26);
    strip->setCursor(Qt::OpenHandCursor);
    kit::SetTip(strip, std::string(T("拖动调整顺序", "Drag to reorder")));
    kit::SetRole(strip, QAccessible::NoRole);
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(0, 0, 0, 0);
    // The icon at the strip's left, so 1 px from the row's edge.
    sl->addWidget(controls::Grip(strip, 8, gripTone(row, p)), 0, Qt::AlignLeft | Qt::AlignVCenter);
    l->addWidget(strip);
  }
  if (r.on) {
    // The current node's bar: 2 px of ink along the row's left edge, over the row.
    auto* bar = new Box(row);
    bar->setObjectName("current-bar");
    bar->look.fill = controls::Fixed(p.ink);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::SetRole(bar, QAccessible::NoRole);
    bar->setGeometry(0, 0, 2, height);
    bar->raise();
  }
  // The row's rule: a hair along its bottom edge.
  controls::TableHeadRule(row, p);
  // The place in the backup order (a blank for a node not in it).
  if (c.byOrder) {
    auto* at = MakeText(row, p, r.place > 0 ? std::to_string(r.place) : std::string(), FontSpec{12, 600, true},
                        controls::Fixed(p.mute));
    at->setObjectName("place");
    at->setFixedWidth(14);
    l->addWidget(at);
  }
  auto* mid = new QWidget(row);
  auto* ml = new QVBoxLayout(mid);
  ml->setContentsMargins(0, 0, 0, 0);
  ml->setSpacing(1);
  auto* top = new QHBoxLayout();
  top->setSpacing(6);
  // Every row has its badge, so the names line up: a node without a place, and a gone name,
  // show the dashed mark of an unknown place.
  auto* badge = controls::FlagBadge(mid, p, r.flag, 12);
  badge->setObjectName("flag");
  top->addWidget(badge);
  auto* name = MakeText(mid, p, r.display, FontSpec{13, 600}, controls::Fixed(p.ink));
  name->setObjectName("node-name");
  // A ticked node of an excluding list is struck through.
  strike(name, c.picking && r.picked && c.except);
  name->setMinimumWidth(0);
  controls::CellClip(name, r.display);
  // The node the group is switching away from shimmers until the switch is saved.
  if (r.sw) controls::Shimmer(name, true, p);
  top->addWidget(name, 1);
  ml->addLayout(top);
  // Line 2: the city, how the node was located (unless from its name) and the rest.
  auto* line2 = new QHBoxLayout();
  line2->setSpacing(4);
  if (r.gone) {
    auto* sub = MakeText(mid, p, shownName, FontSpec{11, 400}, controls::Fixed(p.mute));
    sub->setMinimumWidth(0);
    line2->addWidget(sub, 1);
  } else {
    if (r.showPlace && !r.placeName.empty())
      line2->addWidget(MakeText(mid, p, r.placeName, FontSpec{11, 400}, controls::Fixed(p.mute)));
    if (!r.locSource.empty() && r.locSource != "name") line2->addWidget(controls::LocTag(mid, p, r.locSource));
    auto* sub = MakeText(mid, p, r.more, FontSpec{11, 400}, controls::Fixed(p.mute));
    sub->setObjectName("more");
    sub->setMinimumWidth(0);
    controls::CellClip(sub, r.more);
    line2->addWidget(sub, 1);
  }
  ml->addLayout(line2);
  l->addWidget(mid, 1);
  // Line 3 (phone layout): the direct ping, the download and the stability.
  QHBoxLayout* line3 = nullptr;
  if (third) {
    line3 = new QHBoxLayout();
    line3->setSpacing(6);
    line3->addWidget(MakeText(mid, p, std::string(T("直连 Ping", "Direct ping")), FontSpec{11, 400}, controls::Fixed(p.mute)));
    ml->addLayout(line3);
  }
  if (r.gone) {
    // A name no node has any more: nothing to measure, its figures a dash.
    auto dash = [&](const char* key) {
      auto* t = MakeText(row, p, std::string("\u2014"), FontSpec{12, 400, true}, controls::Fixed(p.mute));
      t->setObjectName(key);
      t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
      t->setFixedWidth(56);
      l->addWidget(t);
    };
    if (!phone) dash("ping");
    dash("delay");
    if (c.downloads && !phone) dash("down");
  } else {
    QWidget* cells = third ? mid : row;
    QHBoxLayout* at = third ? line3 : l;
    Color pingTone = p.mute;
    switch (routesview::delayTone(r.ping, r.ping > 0, false)) {
      case routesview::DelayTone::Good: pingTone = p.good; break;
      case routesview::DelayTone::Warn: pingTone = p.warn; break;
      case routesview::DelayTone::Bad: pingTone = p.signal; break;
      default: break;
    }
    auto* ping = MakeText(cells, p, r.ping > 0 ? Sprintf("%d ms", int(r.ping)) : std::string("\u2014"),
                          FontSpec{third ? 11.0 : 12.0, 400, true}, controls::Fixed(pingTone));
    ping->setObjectName("ping");
    ping->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    if (!third) ping->setFixedWidth(56);
    // The stability: while the group's test runs, the dots wait behind a faint bar.
    auto stability = [&] {
      if (c.testing) {
        Color faint = p.mute;
        faint.a = uint8_t(faint.a / 5);
        auto* wait = new Box(cells);
        wait->setObjectName("stability-wait");
        wait->look.fill = controls::Fixed(faint);
        wait->look.radius = 2;
        wait->setFixedSize(36, 5);
        kit::SetRole(wait, QAccessible::NoRole);
        at->addWidget(wait, 0, Qt::AlignVCenter);
      } else {
        Dots(cells, at, p, r.history);
      }
    };
    if (third) {
      at->addWidget(ping);
    } else {
      // The ping column: the ping with the stability under it.
      auto* col = new QWidget(row);
      col->setObjectName("ping-col");
      col->setFixedWidth(56);
      auto* cv = new QVBoxLayout(col);
      cv->setContentsMargins(0, 0, 0, 0);
      cv->setSpacing(3);
      ping->setParent(col);
      cv->addStretch(1);
      cv->addWidget(ping);
      auto* under = new QHBoxLayout();
      under->setContentsMargins(0, 0, 0, 0);
      under->addStretch(1);
      cells = col;
      at = under;
      stability();
      cv->addLayout(under);
      cv->addStretch(1);
      cells = row;
      at = l;
      at->addWidget(col);
    }
    Color tone = p.mute;
    switch (routesview::delayTone(r.delay, r.tested, r.refused)) {
      case routesview::DelayTone::Good: tone = p.good; break;
      case routesview::DelayTone::Warn: tone = p.warn; break;
      case routesview::DelayTone::Bad: tone = p.signal; break;
      default: break;
    }
    if (c.testing && !r.tested) tone.a = uint8_t(tone.a / 2);
    std::string delayWord = controls::fmtTest(r.delay, r.tested, r.refused);
    if (p.console && r.tested && r.delay <= 0) {
      // The console look shows a failure as a tag.
      auto* cell = new QWidget(row);
      cell->setObjectName("delay");
      cell->setFixedWidth(56);
      auto* cl = new QHBoxLayout(cell);
      cl->setContentsMargins(0, 0, 0, 0);
      cl->addStretch(1);
      cl->addWidget(controls::FailTag(cell, p, delayWord, 11));
      l->addWidget(cell);
    } else {
      auto* delay = MakeText(row, p, delayWord, FontSpec{12, 500, true}, controls::Fixed(tone));
      delay->setObjectName("delay");
      delay->setAlign(Qt::AlignRight | Qt::AlignVCenter);
      delay->setFixedWidth(56);
      l->addWidget(delay);
    }
    if (!c.url.empty() && !r.name.empty()) ui.seeOn(row, place, r.name, c.url);
    // The direct ping is measured only for the rows in view, as the delay is.
    if (!r.name.empty()) ui.seePingOn(row, place, r.name);
    if (c.downloads) {
      Color dc = !r.download || r.download->Failed ? p.mute : p.ink2;
      if (!r.download && c.downloading) dc.a = uint8_t(dc.a / 2);
      auto* down = MakeText(cells, p, downloads::fmtMbps(r.download), FontSpec{third ? 11.0 : 12.0, 400, true},
                            controls::Fixed(dc));
      down->setObjectName("down");
      down->setAlign(Qt::AlignRight | Qt::AlignVCenter);
      if (!third) down->setFixedWidth(56);
      if (r.download) kit::SetTip(down, Sprintf(T("%s测的", "Tested %s"), agoNow(r.download->At)));
      at->addWidget(down);
    }
    if (third) {
      stability();
      line3->addStretch(1);
    }
  }
  // The mark: a check for a ticked node of a naming list or for the fixed node, else a dot for
  // the current node.
  auto* markCell = new QWidget(row);
  markCell->setObjectName("mark-cell");
  markCell->setFixedWidth(14);
  auto* mcl = new QHBoxLayout(markCell);
  mcl->setContentsMargins(0, 0, 0, 0);
  if ((c.picking && r.picked && !c.except) || (r.on && c.fixed)) {
    auto* tick = MakeText(markCell, p, std::string("✓"), FontSpec{12, 600}, controls::Fixed(p.ink));
    tick->setObjectName("mark");
    mcl->addWidget(tick, 0, Qt::AlignCenter);
  } else if (r.on) {
    auto* dot = new Box(markCell);
    dot->setObjectName("current-dot");
    dot->look.fill = controls::Fixed(p.ink);
    dot->look.radius = 3;
    dot->setFixedSize(6, 6);
    kit::SetRole(dot, QAccessible::NoRole);
    mcl->addWidget(dot, 0, Qt::AlignCenter);
  }
  l->addWidget(markCell);
  // The backup order's actions: the arrows and the remove button of a node in the order, the
  // "＋" of one to add.
  if (c.byOrder) {
    auto* acts = new QWidget(row);
    acts->setObjectName("order-acts");
    acts->setFixedWidth(98);
    auto* al = new QHBoxLayout(acts);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(4);
    al->addStretch(1);
    if (r.place > 0) {
      auto arrow = [&](const std::string& glyph, const std::string& label, int step, bool shown) {
        if (!shown) {
          auto* blank = new QWidget(acts);
          blank->setFixedWidth(26);
          al->addWidget(blank);
          return;
        }
        auto* b = controls::IconBtn(acts, p, glyph, label, 12);
        b->setObjectName(QS(r.name + (step < 0 ? ":up" : step > 0 ? ":down" : ":remove")));
        b->setFixedWidth(26);
        QObject::connect(b, &QAbstractButton::clicked, b, [&ui, group, n = r.name, step] {
          if (step == 0) dropFromOrder(ui, group, n);
          else shiftOrder(ui, group, n, step);
        });
        al->addWidget(b);
        if (step == 0) return;
        std::string key = orderKey(group, r.name, step < 0 ? "up" : "down");
        // Each time the focus key names this arrow it takes the focus; the key is cleared a
        // moment later, so that a later remake of the rows does not move the focus again.
        UI* u = &ui;
        auto named = std::make_shared<bool>(false);
        kit::Watch(b, [b = QPointer<QWidget>(b), u, key, named] {
          bool now = RoutesOf(*u).orderFocus.Get() == key;
          bool began = now && !*named;
          *named = now;
          if (!began) return;
          kit::Post([b, u, key] {
            if (b && RoutesOf(*u).orderFocus.Peek() == key) b->setFocus();
          });
          std::weak_ptr<UI> self = u->weak_from_this();
          QTimer::singleShot(200, [self, key] {
            auto ui = self.lock();
            if (ui && RoutesOf(*ui).orderFocus.Peek() == key) RoutesOf(*ui).orderFocus.Set("");
          });
        });
      };
      arrow("↑", std::string(T("上移", "Move up")), -1, r.place > 1);
      arrow("↓", std::string(T("下移", "Move down")), 1, r.place < int(c.orderLen));
      arrow("×", std::string(T("移除", "Remove")), 0, true);
    } else if (r.adding) {
      auto* add = MakeText(acts, p, std::string("＋"), FontSpec{13, 600}, controls::Fixed(p.ink));
      add->setObjectName("add");
      add->setFixedWidth(26);
      add->setAlign(Qt::AlignCenter);
      al->addWidget(add);
    }
    l->addWidget(acts);
  }
  r.node = nullptr;  // the click keeps the row's words, not the snapshot's node
  QObject::connect(row, &QAbstractButton::clicked, row, [&ui, group, r, picking = c.picking] { pickNode(ui, group, r, picking); });
  return row;
}

// The keys of the list's own rows: a zero byte and the kind, which no node's name begins with.
const std::string kHeadKey("\0head", 5);
const std::string kColsKey("\0cols", 5);
const std::string kEmptyKey("\0empty", 6);

// Everything the column heads show: the blanks of a backup order, the Down head, the via-node
// label and its tooltip's URL, and the sorted column.
QString colsLook(const PickCols& c) {
  return QS(std::string(c.byOrder ? "o" : "-") + (c.downloads ? "d" : "-") + "\x02" + c.mainName + "\x02" + c.url +
            "\x02" + c.sortBy);
}

// The sortable column heads over the rows.
QWidget* ColsRow(UI& ui, const Pal& p, const PickCols& c, QWidget* parent) {
  auto* row = new Box(parent);
  row->setObjectName("cols");
  row->setProperty("zorelCols", colsLook(c));
  row->look.fill = controls::Fixed(p.sheet);
  row->setFixedHeight(28);
  auto* l = row->row(8, QMargins(12, 0, 12, 0));
  auto* rule = new Box(row);
  rule->look.fill = controls::Fixed(p.hair);
  rule->setAttribute(Qt::WA_TransparentForMouseEvents);
  UI* u = &ui;
  const bool phone = ui.shell == "phone";
  auto head = [&](const std::string& key, const std::string& label, const std::string& tip, bool right) {
    auto* h = controls::TableSortHead(
        row, p, label, [u, key] { return RoutesOf(*u).sortBy.Get() == key; }, [] { return true; }, true, right,
        [u, key] { RoutesOf(*u).sortBy.Set(key); });
    h->setObjectName(QS("sort" + key));
    kit::SetTip(h, tip + std::string(T("。点击按它排序", ". Click to sort by it")));
    // On the phone the heads may shrink; elsewhere none does, and a number column lines up
    // over its cells.
    if (!phone) {
      if (right) h->setFixedWidth(56);
      else h->setMinimumWidth(h->sizeHint().width());
    }
    return h;
  };
  // Blanks over the rows' cells that have no head (blank widgets: the row's gaps lie around
  // them as around the rows' cells).
  auto blank = [&](int w) {
    auto* b = new QWidget(row);
    b->setFixedWidth(w);
    kit::SetRole(b, QAccessible::NoRole);
    l->addWidget(b);
  };
  if (c.byOrder && !phone) blank(14);  // over the rows' place numbers
  l->addWidget(head("name", std::string(T("名称", "Name")), std::string(T("按节点名称", "By the node's name")), false));
  l->addWidget(head("source", std::string(T("来源顺序", "Source order")), std::string(T("按来源顺序", "By source order")), false));
  l->addStretch(1);
  l->addWidget(head("ping", "Ping",
                    std::string(T("从这台电脑 ping 节点服务器的耗时，不经过节点；服务器不回应时显示 —",
                                  "Time for the node's server to answer a ping from this computer, not going through the "
                                  "node. — if it doesn't answer")),
                    true));
  l->addWidget(head("", phone ? std::string(T("经节点", "Via node")) : c.mainName.empty() ? std::string("URL") : c.mainName,
                    Sprintf(T("经节点请求 %s 的耗时，自动选择也按它", "Time to request %s through the node, which Auto also goes by"),
                            c.url),
                    true));
  if (c.downloads)
    l->addWidget(head("down", std::string(T("下载", "Down")),
                      std::string(T("经节点下载测速文件的速度，点「测下载」时才测",
                                    "How fast the test file came down through the node, tested when you click Downloads")),
                      true));
  // Over the rows' mark cell and, for a backup order, their order actions.
  if (!phone) {
    blank(14);
    if (c.byOrder) blank(98);
  }
  rule->setParent(row);
  rule->setGeometry(0, 27, 4000, 1);
  return row;
}

}  // namespace

QWidget* NodePicker(UI& ui, const Pal& p, const std::string& id, QWidget* lead, QWidget* parent, const std::string& place) {
  auto* w = new QWidget(parent);
  w->setObjectName(QS("picker:" + id));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  // The head (the lead block, the filter bar with the search and the test button, the
  // common-regions row, the notes and the test-sites strip) is the node list's first row, so
  // it scrolls away with the nodes. The list keeps that row built wherever the view is, so the
  // search field keeps its focus and typed text, and the kind choice its state.
  // The names the list shows, read when a test starts.
  auto memo = std::make_shared<std::function<std::vector<std::string>()>>();
  QPointer<QWidget> leadBlock(lead);
  // Held out of sight until the head row takes it.
  if (lead) {
    lead->setParent(w);
    lead->hide();
  }
  auto headRowOf = [&ui, p, id, place, memo, leadBlock](QWidget* at) -> QWidget* {
    auto* box = new QWidget(at);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 8);
    bl->setSpacing(8);
    if (leadBlock) {
      leadBlock->setParent(box);
      bl->addWidget(leadBlock);
      leadBlock->show();
    }
    // The filter bar and the test button, over a hair2 rule; the bar's focus ring stands out
    // of the row's edges.
    auto* head = new QWidget(box);
    head->setObjectName("head-row");
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(-kBarRing, -kBarRing, 0, 8 - kBarRing);
    headRow->setSpacing(8 - kBarRing);
    headRow->addWidget(FilterBar(ui, p, id, head), 1);
    // The button stays level with the bar's first line when the bar wraps.
    auto* side = new QWidget(head);
    auto* sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, kBarRing, 0, 0);
    sv->addWidget(TestButton(ui, p, id, [memo] { return *memo ? (*memo)() : std::vector<std::string>(); }, side));
    sv->addStretch(1);
    headRow->addWidget(side);
    controls::TableRowRule(head, p)->setObjectName("head-rule");
    bl->addWidget(head);
    bl->addWidget(kit::Rebuild<bool>(
        box, [&ui, id] {
          routes::Policy pol = shownPolicy(ui, id);
          return (pol.Mode.empty() || pol.Mode == "auto") && RoutesOf(ui).regionsEdit.Get();
        },
        [&ui, p, id](QWidget* in) -> QWidget* {
          bool on = kit::Untracked([&] {
            routes::Policy pol = shownPolicy(ui, id);
            return (pol.Mode.empty() || pol.Mode == "auto") && RoutesOf(ui).regionsEdit.Get();
          });
          if (!on) return new QWidget(in);
          return CommonRegionsView(ui, p, id, in);
        }));
    bl->addWidget(PickNotesView(ui, p, id, box));
    bl->addWidget(SiteStrip(ui, p, id, place, box));
    return box;
  };
  // The rows, from one memo over everything the list reads. A row is keyed on its node and
  // built again only when what it shows changed, so a new result redraws its row alone.
  UI* u = &ui;
  // The list of the items in use and its snapshot: the items point into them.
  auto held = std::make_shared<std::pair<std::shared_ptr<const PickList>, std::shared_ptr<const app::Snapshot>>>();
  *memo = [held] { return held->first ? held->first->shown() : std::vector<std::string>(); };
  auto* list = controls::VList<Item>(
      w, p,
      [u, id, held] {
        RoutesUI& r = RoutesOf(*u);
        PickInput in;
        std::shared_ptr<const app::Snapshot> snap = u->snap.Get();
        in.snap = snap.get();
        in.route = u->route(id);
        in.route.ID = id;
        in.pol = shownPolicy(*u, id);
        if (in.pol.Mode.empty()) in.pol.Mode = "auto";
        in.query = u->home.query.Get();
        in.region = u->home.region.Get();
        in.sortBy = r.sortBy.Get();
        in.picking = in.pol.Mode == "auto" && r.picking.Get() == id;
        if (!in.picking) in.hold = r.nodeHold.Get();
        in.keep = snap;
        auto pl = std::make_shared<const PickList>(kit::Untracked([&] { return picker::pickRows(in, r.mem); }));
        held->first = pl;
        std::shared_ptr<const app::Snapshot> old = std::exchange(held->second, snap);
        // The snapshot this list held last goes off the window's thread when nothing else
        // holds it: tens of thousands of nodes take a while to free.
        if (old && old != snap && old.use_count() == 1 && old->Nodes.size() >= 1000)
          u->background([old = std::move(old)](const Context&) mutable { old.reset(); });
        std::vector<Item> items;
        items.reserve(pl->size() + 3);
        items.push_back({pl.get(), snap.get(), 0, Item::Head});
        // The column heads stand over rows only: an empty list shows its note alone.
        if (pl->entries.empty()) items.push_back({pl.get(), snap.get(), 0, Item::Empty});
        else items.push_back({pl.get(), snap.get(), 0, Item::Cols});
        for (size_t i = 0; i < pl->size(); i++) items.push_back({pl.get(), snap.get(), i, Item::Row});
        return items;
      },
      [](const Item& it) {
        if (it.kind == Item::Head) return kHeadKey;
        if (it.kind == Item::Cols) return kColsKey;
        if (it.kind == Item::Empty) return kEmptyKey;
        return it.list->key(it.i);
      },
      [u, p, id, place, headRowOf](const Item& it, QWidget* at) -> QWidget* {
        if (it.kind == Item::Head) return headRowOf(at);
        if (it.kind == Item::Cols) return ColsRow(*u, p, it.cols(), at);
        if (it.kind == Item::Empty) {
          auto* t = MakeText(at, p, std::string(T("没有符合条件的节点", "No nodes match")), FontSpec{12.5, 400}, controls::Fixed(p.mute));
          t->setObjectName("empty");
          t->setAlign(Qt::AlignCenter);
          t->setFixedHeight(60);
          return t;
        }
        if (it.heading()) return HeadingRow(p, it.row().heading, at);
        return NodeRow(*u, p, id, place, it, at);
      },
      [](QWidget* row, const Item& it) {
        if (it.kind == Item::Head) return;
        // The column row is built again when what its heads show changed.
        if (it.kind == Item::Cols) {
          if (row->property("zorelCols").toString() != colsLook(it.cols()))
            if (auto* l = controls::VirtualList::Of(row)) l->rebuildRow(kColsKey);
          return;
        }
        if (it.kind != Item::Row || it.heading()) return;
        PickRow r = it.row();
        picker::withFace(*it.snap, r);
        if (row->property("zorelLook").toULongLong() == qulonglong(rowLook(r, it.cols()))) return;
        if (auto* l = controls::VirtualList::Of(row)) l->rebuildRow(it.list->key(it.i));
      },
      44);
  list->setObjectName("nodes");
  list->setFrameShape(QFrame::NoFrame);
  list->setMinimumHeight(200);
  list->setAccessibleName(QS(std::string(T("节点", "Nodes"))));
  list->setAlwaysBuilt({kHeadKey});
  // The column row, the empty note and the headings: the keyboard and the selection pass over.
  list->setSkip([](const std::string& k) { return !k.empty() && (k[0] == '\0' || k[0] == '\x01'); });
  // The backup order's rows move by their grip (or Alt+Up / Alt+Down) onto one another, as a
  // draft; the other rows stay where their sort puts them.
  auto orderEntry = [list, held](const std::string& key) -> const PickEntry* {
    int i = list->indexOf(key) - 2;  // after the head and the column row
    const PickList* pl = held->first.get();
    if (!pl || i < 0 || size_t(i) >= pl->size()) return nullptr;
    const PickEntry& e = pl->entries[size_t(i)];
    return e.place > 0 && e.node ? &e : nullptr;
  };
  list->setReorderable(true, 27);
  list->setMovable([orderEntry](const std::string& key) { return orderEntry(key) != nullptr; });
  list->onMove = [u, id, list, orderEntry](const std::string& key, size_t to) {
    const PickEntry* from = orderEntry(key);
    const PickEntry* onto = to < list->count() ? orderEntry(list->keys()[to]) : nullptr;
    if (!from || !onto || from == onto) return;
    std::string node = from->node->Name, target = onto->node->Name;
    draftPolicy(*u, id, [&](routes::Policy& pol) { pol.MoveOrder(node, target); });
  };
  kit::Watch(list, [list, u] {
    bool over = list->pointerOver().Get();
    kit::Untracked([&] {
      RoutesOf(*u).nodeHold.Set(over);
      return 0;
    });
  });
  l->addWidget(list, 1);
  // Away from the routes page (the home board's hero and routes cell) the picker's "Test
  // sites…" and "Downloads" open their dialogs over the window.
  if (place != "routes") MountRoutesDialogs(*u, p, w);
  return w;
}

void MountRoutesDialogs(UI& ui, const Pal& p, QWidget* view) {
  // The first such view shown mounts one layer on its window, which stands aside while the
  // routes page (with its own) shows. The layer outlives the window's content, which a skin or
  // light/dark switch rebuilds: a view of another look than the layer's mounts a new one in its
  // own colours (a dialog open then shows again in them).
  struct Mount : QObject {
    UI* u;
    Pal p;
    QWidget* view;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::Show) return false;
      QWidget* top = view->window();
      if (!top || top == view) return false;
      QString look = QS(kit::Untracked([this] { return LookKey(*u); }));
      if (QWidget* old = top->findChild<QWidget*>("picker-dialog-layer", Qt::FindDirectChildrenOnly)) {
        if (old->property("look").toString() == look) return false;
        delete old;
      }
      UI* ui = u;
      QWidget* layer = RoutesDialogs(*u, p, top, [ui] { return ui->page.Get() != "routes"; });
      layer->setObjectName("picker-dialog-layer");
      layer->setProperty("look", look);
      return false;
    }
  };
  auto* mount = new Mount;
  mount->setParent(view);
  mount->u = &ui;
  mount->p = p;
  mount->view = view;
  view->installEventFilter(mount);
}

}  // namespace zorel::ui
