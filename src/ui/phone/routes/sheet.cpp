// The quick node sheet: a bottom sheet over the phone shell that switches a route group's
// node (or an imported select group's member) without opening the group's page. One sheet
// serves every group: its open flag and target live in the window's phone state. Its rows are
// a virtual list, so a sheet over tens of thousands of nodes builds only the rows in view.
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <unordered_map>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/imported_view.h"
#include "ui/desktop/routes/picker_view.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using i18n::T;

namespace {

theme::Color delayColor(const Pal& p, const phoneQuickNodeRow& r) {
  if (!r.tested) return p.mute;
  if (r.delayMs <= 0) return p.signal;
  if (r.delayMs < 200) return p.good;
  if (r.delayMs < 500) return p.warn;
  return p.signal;
}

class Dot : public QWidget {
 public:
  Dot(QWidget* parent, theme::Color c) : QWidget(parent), c_(c) { setFixedSize(6, 6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(controls::Q(c_));
    g.drawEllipse(rect());
  }

 private:
  theme::Color c_;
};

// The layer over the host that holds the sheet: it dims what lies behind, a press on the dim
// part or Escape dismisses, and it follows the host's size.
class Overlay : public QWidget {
 public:
  Overlay(QWidget* host, const Pal& p, std::function<void()> dismiss) : QWidget(host), pal_(p), dismiss_(std::move(dismiss)) {
    host->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
  }
  QWidget* sheet = nullptr;
  float frac = 0.6f;
  std::shared_ptr<void> keep;  // the sheet's state, as long as the sheet lives
  void place() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    if (sheet) {
      int h = std::max(1, static_cast<int>(height() * frac));
      sheet->setGeometry(0, height() - h, width(), h);
    }
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parentWidget() && e->type() == QEvent::Resize) place();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    QColor dim(0, 0, 0, pal_.dark ? 140 : 90);
    g.fillRect(rect(), dim);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (sheet && !sheet->geometry().contains(e->position().toPoint()) && dismiss_) dismiss_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && dismiss_) {
      dismiss_();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  Pal pal_;
  std::function<void()> dismiss_;
};

// Escape in the search field empties it while it holds text; otherwise the key goes on.
class SearchKeys : public QObject {
 public:
  SearchKeys(QObject* owner, std::shared_ptr<kit::Signal<std::string>> q) : QObject(owner), q_(std::move(q)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && !q_->Peek().empty()) {
      q_->Set("");
      return true;
    }
    return false;
  }

 private:
  std::shared_ptr<kit::Signal<std::string>> q_;
};


// The header link reaches 8 px into the header's padding above, below and to the right, so
// its 44-px target does not make the header taller: the slot holds the link's place in the
// row at that size less, and the link (the header's child) sits over the slot grown by it.
class LinkSlot : public QWidget {
 public:
  static constexpr int kReach = 8;
  LinkSlot(QWidget* head, QWidget* link) : QWidget(head), link_(link) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override {
    QSize l = link_ ? link_->sizeHint().expandedTo(link_->minimumSize()) : QSize();
    return {std::max(0, l.width() - kReach), std::max(0, l.height() - 2 * kReach)};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void moveEvent(QMoveEvent*) override { place(); }
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  void place() {
    if (link_) link_->setGeometry(geometry().adjusted(0, -kReach, kReach, kReach));
  }
  QPointer<QWidget> link_;
};

struct SheetState {
  std::shared_ptr<kit::Signal<std::string>> q = std::make_shared<kit::Signal<std::string>>(std::string());
  float frac = 0;      // the resting height last computed
  bool wasOpen = false;
  QuickRows rows;
  std::unordered_map<const QWidget*, phoneQuickNodeRow> faces;  // what each built row shows
  std::unordered_map<const QWidget*, std::pair<std::string, size_t>> index;  // its list key and place
};

void tap(UI& ui, const phoneQuickNodeRow& r) {
  ui.phone.nodePickOpen.Set(false);
  std::string id = kit::Untracked([&] { return ui.phone.nodePickGroup.Get(); });
  if (id.empty() || r.kind == "empty") return;
  if (r.kind == "auto" || r.kind == "node") {
    if (!r.chosen) phonePickNode(ui, id, r.kind == "auto" ? std::string() : r.name);
    return;
  }
  if (r.kind == "member" && !r.chosen && ui.app) {
    QuickGroup g = kit::Untracked([&] { return quickGroup(ui, id); });
    if (g.isImp && g.ok) selectMember(ui, g.g.Name, r.name);
  }
}

QWidget* buildRow(UI& ui, const Pal& p, const std::shared_ptr<SheetState>& sp, const std::string& key, size_t i, QWidget* at) {
  SheetState& st = *sp;
  phoneQuickNodeRow r = st.rows.row(i);
  auto* wrap = new QWidget(at);
  auto* wl = new QVBoxLayout(wrap);
  wl->setContentsMargins(0, 0, 0, 0);
  wl->setSpacing(0);
  st.faces[wrap] = r;
  st.index[wrap] = {key, i};
  // The overlay frees the state before Qt deletes its children, so a row going with the
  // overlay finds it gone and has nothing to forget.
  std::weak_ptr<SheetState> weak = sp;
  QObject::connect(wrap, &QObject::destroyed, [weak, wrap] {
    if (auto s = weak.lock()) {
      s->faces.erase(wrap);
      s->index.erase(wrap);
    }
  });
  if (r.kind == "empty") {
    auto* t = MakeText(wrap, p, r.label, FontSpec{14, 400}, controls::Fixed(p.mute));
    t->setObjectName("quick-empty");
    wl->setContentsMargins(16, 16, 16, 16);
    wl->addWidget(t);
    return wrap;
  }
  auto* row = phoneRow(wrap, p);
  row->setObjectName(QS(r.kind == "auto" ? std::string("quick-auto") : r.key));
  row->setAccessibleName(QS(r.label));
  kit::SetRole(row, QAccessible::RadioButton);
  row->setCheckable(true);
  row->setChecked(r.chosen);
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  if (r.kind == "node" || !r.flag.empty()) l->addWidget(controls::FlagBadge(row, p, r.flag, 14));
  auto* col = new QWidget(row);
  col->setMinimumWidth(0);
  col->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* cl = new QVBoxLayout(col);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(2);
  int weight = r.kind == "auto" ? 600 : (r.chosen || r.current) ? 600 : 500;
  auto* label = MakeText(col, p, r.label, FontSpec{15, weight}, controls::Fixed(p.ink));
  label->setObjectName("label");
  label->setMinimumWidth(0);
  cl->addWidget(label);
  if (!r.sub.empty()) {
    auto* sub = MakeText(col, p, r.sub, FontSpec{r.kind == "auto" ? 12.5 : 12, 400}, controls::Fixed(p.mute));
    sub->setObjectName("sub");
    sub->setMinimumWidth(0);
    cl->addWidget(sub);
  }
  l->addWidget(col, 1);
  if (r.kind != "auto" && !r.delay.empty()) {
    if (r.timedOut) {
      l->addWidget(controls::FailTag(row, p, r.delay, 11));
    } else {
      auto* d = MakeText(row, p, r.delay, FontSpec{13, 400, true}, controls::Fixed(delayColor(p, r)));
      d->setObjectName("delay");
      d->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      l->addWidget(d);
    }
  }
  auto* mark = new QWidget(row);
  mark->setFixedWidth(18);
  auto* ml = new QHBoxLayout(mark);
  ml->setContentsMargins(0, 0, 0, 0);
  if (r.chosen) {
    auto* c = MakeText(mark, p, std::string("\xE2\x9C\x93"), FontSpec{16, 700}, controls::Fixed(p.accLine()));
    c->setObjectName("check");
    c->setAlign(Qt::AlignCenter);
    ml->addWidget(c);
  } else if (r.current && r.kind == "node") {
    auto* d = new Dot(mark, p.ink);
    d->setObjectName("current");
    ml->addWidget(d, 0, Qt::AlignCenter);
  }
  l->addWidget(mark);
  wl->addWidget(row);
  auto* rule = new Box(wrap);
  rule->setFixedHeight(1);
  rule->look.fill = controls::Fixed(p.hair2);
  wl->addWidget(rule);
  UI* u = &ui;
  QObject::connect(row, &QAbstractButton::clicked, row, [u, r] { tap(*u, r); });
  if (r.kind == "node" && !r.name.empty() && !r.url.empty()) ui.seeOn(wrap, "home", r.name, r.url);
  return wrap;
}

}  // namespace

QWidget* phoneRouteNodeSheet(UI& ui, const Pal& p, QWidget* host) {
  UI* u = &ui;
  auto st = std::make_shared<SheetState>();
  auto close = [u] { u->phone.nodePickOpen.Set(false); };
  auto* over = new Overlay(host, p, close);
  over->setObjectName("quick-node-overlay");
  over->hide();
  over->keep = st;
  ui.escAway(over, close);
  kit::Build(over, [&] {
    auto* sheet = new Box(over);
    sheet->setObjectName("quick-node-frame");
    sheet->look.fill = controls::Fixed(p.sheet);
    sheet->look.radius = 14 * p.round;
    sheet->setAccessibleName(QS(std::string(T("切换节点", "Switch node"))));
    kit::SetRole(sheet, QAccessible::Dialog);
    over->sheet = sheet;
    auto* content = new QWidget(sheet);
    content->setObjectName("quick-node-sheet");
    auto* sl = sheet->column(0, QMargins(0, 8, 0, 0));
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    sl->addWidget(content, 1);

    // The grabber.
    auto* grab = new Box(content);
    grab->setFixedSize(36, 5);
    grab->look.fill = controls::Fixed(p.hair);
    grab->look.radius = 2.5f;
    cl->addWidget(grab, 0, Qt::AlignHCenter);
    cl->addSpacing(8);

    auto* head = new QWidget(content);
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(16, 4, 16, 8);
    hl->setSpacing(8);
    auto* title = controls::WordOf(
        head, p,
        [u] {
          std::string id = u->phone.nodePickGroup.Get();
          QuickGroup g = quickGroup(*u, id);
          if (g.ok) return Sprintf(T("换「%s」的节点", "Change %s's node"), g.name);
          return std::string(T("切换节点", "Switch node"));
        },
        FontSpec{17, 650}, controls::Fixed(p.ink));
    title->setObjectName("quick-title");
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hl->addWidget(title, 1);
    auto* link = new Button(head);
    link->setObjectName("quick-detail");
    link->press.fill = controls::Fixed(p.hair2);
    link->press.radius = 8 * p.round;
    link->hasPress = true;
    link->follow();
    link->setMinimumHeight(44);
    link->setAccessibleName(QS(std::string(T("策略与规则", "Strategy & rules"))));
    link->row(0, QMargins(8, 0, 8, 0))
        ->addWidget(MakeText(link, p, std::string(T("策略与规则", "Strategy & rules")) + " \xE2\x80\xBA", FontSpec{13, 600},
                             controls::Fixed(p.accLine())));
    QObject::connect(link, &QAbstractButton::clicked, link, [u] {
      u->phone.nodePickOpen.Set(false);
      std::string id = kit::Untracked([&] { return u->phone.nodePickGroup.Get(); });
      if (!id.empty()) routesPhoneOpen(*u, id);
    });
    hl->addWidget(new LinkSlot(head, link), 0, Qt::AlignVCenter);
    link->raise();
    cl->addWidget(head);

    auto q = st->q;
    cl->addWidget(kit::Rebuild<bool>(
        content, [u] { return quickCount(*u, u->phone.nodePickGroup.Get()) >= 7; },
        [u, p, q, content](QWidget* at) -> QWidget* {
          auto* w = new QWidget(at);
          if (!kit::Untracked([&] { return quickCount(*u, u->phone.nodePickGroup.Get()) >= 7; })) {
            w->setFixedHeight(0);
            return w;
          }
          w->setObjectName("quick-search-wrap");
          auto* wl = new QHBoxLayout(w);
          wl->setContentsMargins(16, 0, 16, 8);
          auto* field = new Box(w);
          field->setObjectName("quick-search");
          field->look.fill = controls::Fixed(p.card);
          auto* looks = new controls::FieldLooks(field);
          field->installEventFilter(looks);
          field->look.border = [looks, p] { return looks->focus.Get() ? p.accentLine : looks->over.Get() ? p.mute : p.hair; };
          field->look.radius = 7 * p.round;
          field->follow();
          // The soft accent glow round the box while its input has the focus. The wrap has no
          // room above the box, so the glow lies on the sheet's content, over the header's
          // bottom padding.
          auto* ring = new controls::OuterRing(field, p, 7 * p.round, content);
          kit::Watch(field, [looks, ring] { ring->setOn(looks->focus.Get()); });
          field->setMinimumHeight(32);
          auto* fl = field->row(6, QMargins(10, 2, 4, 2));
          SearchGlyph(field, p.faint);
          auto* input = new controls::Field(field, p, 30);
          input->bare = true;
          input->setObjectName("quick-q");
          input->setPlaceholderText(QS(std::string(T("搜索节点", "Search nodes"))));
          input->setAccessibleName(QS(std::string(T("搜索节点", "Search nodes"))));
          input->setFont(controls::MakeFont(p, FontSpec{14, 400}));
          input->installEventFilter(new SearchKeys(input, q));
          input->installEventFilter(looks);
          QObject::connect(input, &QLineEdit::textEdited, input, [q](const QString& s) { q->Set(s.toStdString()); });
          kit::Watch(input, [input, q] {
            QString now = QS(q->Get());
            if (input->text() != now) input->setText(now);
          });
          fl->addWidget(input, 1);
          auto* clear = new Button(field);
          clear->setObjectName("quick-q-clear");
          clear->setMinimumWidth(32);
          clear->setAccessibleName(QS(std::string(T("清除搜索", "Clear the search"))));
          auto* x = MakeText(clear, p, std::string("\xC3\x97"), FontSpec{15, 400}, controls::Fixed(p.mute));
          x->setAlign(Qt::AlignCenter);
          clear->row(0)->addWidget(x, 1);
          QObject::connect(clear, &QAbstractButton::clicked, clear, [q] { q->Set(""); });
          kit::Watch(clear, [clear, q] { clear->setVisible(!q->Get().empty()); });
          fl->addWidget(clear);
          wl->addWidget(field, 1);
          return w;
        }));

    SheetState* sp = st.get();
    std::weak_ptr<SheetState> weak = st;
    auto* list = new controls::VirtualList(
        content, p,
        [u, p, weak](const std::string& key, size_t i, QWidget* at) -> QWidget* {
          auto s = weak.lock();
          return s ? buildRow(*u, p, s, key, i, at) : new QWidget(at);
        },
        52);
    list->setObjectName("quick-nodes");
    list->setFrameShape(QFrame::NoFrame);
    list->setAccessibleName(QS(std::string(T("切换节点", "Switch node"))));
    QPointer<controls::VirtualList> lp(list);
    // A built row whose key stayed is made anew only when what it shows changed.
    list->onRefresh = [sp, lp](const std::string& key, size_t i, QWidget* row) {
      auto it = sp->faces.find(row);
      if (!lp || i >= sp->rows.size()) return;
      sp->index[row] = {key, i};
      if (it == sp->faces.end() || !(it->second == sp->rows.row(i))) lp->rebuildRow(key);
    };
    cl->addWidget(list, 1);

    // The rows follow the target, the search, the snapshot and the shown settings while the
    // sheet is open; a closed sheet holds none.
    kit::Watch(list, [u, p, sp, lp, q] {
      bool open = u->phone.nodePickOpen.Get();
      QuickRows rows;
      if (open) rows = quickRows(*u, p, u->phone.nodePickGroup.Get(), q->Get());
      kit::Untracked([&] {
        bool same = rows.sameEntries(sp->rows);
        sp->rows = std::move(rows);
        if (!lp) return 0;
        if (!same) {
          lp->setKeys(sp->rows.listKeys());
          return 0;
        }
        // The same rows in the same order: only the built ones whose look changed are made anew.
        bool changed = false;
        for (const auto& [w, face] : sp->faces) {
          auto at = sp->index.find(w);
          if (at == sp->index.end() || at->second.second >= sp->rows.size()) continue;
          if (!(face == sp->rows.row(at->second.second))) {
            lp->rebuildRow(at->second.first);
            changed = true;
          }
        }
        if (changed) lp->layoutNow();
        return 0;
      });
    });

    // Opening: an empty search and the resting height for this target, computed once.
    QPointer<Overlay> op(over);
    kit::Watch(over, [u, p, sp, op, q] {
      bool open = u->phone.nodePickOpen.Get();
      kit::Untracked([&] {
        if (!op) return 0;
        if (open && (!sp->wasOpen || sp->frac == 0)) {
          q->Set("");
          QWidget* host = op->parentWidget();
          float W = host ? static_cast<float>(host->width()) : 0.f, H = host ? static_cast<float>(host->height()) : 0.f;
          int count = quickCount(*u, u->phone.nodePickGroup.Peek());
          sp->frac = quickSheetHeight(p, count, W, H, 0, 0, 0, 0);
          op->frac = sp->frac;
        }
        sp->wasOpen = open;
        op->place();
        op->setVisible(open);
        if (open) {
          op->raise();
          op->setFocus();
        }
        return 0;
      });
    });
    // A target that stops resolving (deleted, no longer selectable, "direct") closes it.
    kit::Watch(over, [u] {
      if (!u->phone.nodePickOpen.Get()) return;
      if (!quickGroup(*u, u->phone.nodePickGroup.Get()).ok) kit::Untracked([&] { return u->phone.nodePickOpen.Set(false), 0; });
    });
  });
  return over;
}

}  // namespace zorel::ui
