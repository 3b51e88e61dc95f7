// The providers page's side list: "Update all", the entries with their state strips, drag to reorder.

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <chrono>

#include "app/switches.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/desktop/providers/composite.h"
#include "ui/desktop/providers/composite_model.h"
#include "ui/desktop/providers/header.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/routing.h"
#include "ui/desktop/providers/routing_model.h"
#include "ui/desktop/providers/scan_icon.h"
#include "ui/desktop/providers/share.h"
#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/window/tv_base.h"
#include "ui/window/tv_moves.h"
#include "ui/window/view.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/page_parts.h"
#include "ui/desktop/providers/refresh_icon.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {

// The side list's rows stand 1 px apart: each row leaves it free below itself (the list lays
// its rows edge to edge).
constexpr int kGap = 1;
// The key of the update-all row, the list's first while some subscription is enabled.
constexpr const char* kUpdateAll = "update-all";

// A provider entry: its face (fill, border, focus ring) stops kGap px short of its bottom edge,
// so the faces of neighbouring entries never touch.
class EntryButton : public Button {
 public:
  using Button::Button;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    QRectF face = QRectF(rect()).adjusted(0, 0, 0, -kGap);
    PaintLook(g, face, drawnLook());
    paintFocusRing(g, face);
  }
};

// The state strip: good, slow, bad and untested shares of a 3 px bar.
class Strip : public QWidget {
 public:
  Strip(QWidget* parent, const Pal& p, std::function<std::pair<Count, bool>()> counts)
      : QWidget(parent), pal_(p), counts_(std::move(counts)) {
    setFixedHeight(3);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      now_ = counts_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    float r = pal_.r(2);
    clip.addRoundedRect(QRectF(rect()), r, r);
    g.setClipPath(clip);
    g.fillRect(rect(), Q(pal_.hair2));
    if (!now_.second) return;
    const Count& c = now_.first;
    int parts[] = {c.good, c.slow, c.bad, c.untested};
    Color colors[] = {pal_.good, pal_.warn, pal_.signal, pal_.hair};
    int total = c.good + c.slow + c.bad + c.untested;
    if (total <= 0) return;
    int shown = 0;
    for (int v : parts) shown += v > 0;
    double room = width() - (shown - 1);
    double x = 0;
    for (int i = 0; i < 4; ++i) {
      if (parts[i] <= 0) continue;
      double w = room * parts[i] / total;
      g.fillRect(QRectF(x, 0, w, height()), Q(colors[i]));
      x += w + 1;
    }
  }

 private:
  Pal pal_;
  std::function<std::pair<Count, bool>()> counts_;
  std::pair<Count, bool> now_;
};


// ---- the side list ----

QWidget* UpdateAll(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  // The list's first row (it scrolls with the entries), there only while some subscription is
  // enabled: the list's padding gives its sides.
  auto* wrap = new QWidget(parent);
  wrap->setObjectName("update-all-box");
  auto* col = new QVBoxLayout(wrap);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto count = [u] {
    int n = 0;
    for (const auto& pv : u->snap.Get()->Providers) n += pv.Enabled && pv.Kind == "subscription";
    return n;
  };
  auto* b = new Button(wrap);
  b->setObjectName("update-all");
  b->setAccessibleName(QS(std::string(T("全部更新", "Update all"))));
  b->setFixedHeight(32);
  b->rest.radius = b->hover.radius = b->press.radius = p.r(8);
  b->hasHover = true;
  b->hover.fill = Fixed(p.hover);
  b->ring = [pc] { return pc.accLine(); };
  auto* r = b->row(7, QMargins(10, 0, 10, 0));
  auto* icon = new RefreshIcon(b, 14, [b, pc] { return b->hovered() ? pc.ink : pc.ink2; });
  icon->setObjectName("update-all-icon");
  r->addWidget(icon, 0, Qt::AlignVCenter);
  auto* text = MakeText(b, p, "", {12.5, 600}, [b, pc] { return b->hovered() ? pc.ink : pc.ink2; });
  text->setObjectName("update-all-text");
  r->addWidget(text, 1);
  auto* num = MakeText(b, p, [count] { return std::to_string(count()); }, {11, 400, true}, Fixed(p.faint));
  r->addWidget(num);
  b->follow();
  col->addWidget(b);
  auto* rule = new Box(wrap);
  rule->setObjectName("update-all-rule");
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair2);
  col->addSpacing(6);
  // 10 px in from the list's sides (its padding keeps 6 of them).
  auto* ruleRow = new QHBoxLayout;
  ruleRow->setContentsMargins(4, 0, 4, 0);
  ruleRow->addWidget(rule);
  col->addLayout(ruleRow);
  col->addSpacing(6);
  kit::Watch(wrap, [u, text, count, b, pc] {
    int n = count();
    bool busy = u->pending("providers");
    text->setText(busy ? FillInPage(std::string(T("正在更新 %d 个订阅…", "Updating %d subscriptions…")), std::to_string(n))
                       : std::string(T("全部更新", "Update all")));
    if (busy != text->property("shimmer").toBool()) Shimmer(text, busy, pc);
    b->busy = busy;
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [u] {
    if (!u->app || !u->app->updateAll) return;
    auto all = u->app->updateAll;
    u->call<Status>(
        "providers", [all](const Context& ctx) { return all(ctx); },
        [u](Status st) {
          if (!st) u->toast(std::string(st.error().message()));
        });
  });
  return wrap;
}

// Node counts of every provider, worked out once per snapshot (and test target) for all the
// side list's entries.
struct SideCounts {
  kit::Memo<std::map<std::string, Count>>* counts = nullptr;
  kit::Memo<std::map<std::string, int64_t>>* nodes = nullptr;
};

QWidget* Entry(UI& ui, const Pal& p, const ProviderView& first, SideCounts sc, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = first.ID;
  // The entry follows its provider in every snapshot.
  auto view = [u, id] { return provByID(u->snap.Get()->Providers, id); };
  auto counts = [sc, id] {
    const auto& all = sc.counts->Get();
    auto it = all.find(id);
    return it == all.end() ? Count{} : it->second;
  };
  auto inSnapshot = [sc, id] {
    const auto& all = sc.nodes->Get();
    auto it = all.find(id);
    return it == all.end() ? int64_t(0) : it->second;
  };
  auto* b = new EntryButton(parent);
  b->setObjectName(QS(id));
  b->setAccessibleName(QS(first.Name));
  b->rest.radius = b->hover.radius = b->press.radius = p.r(8);
  b->hasHover = true;
  b->rest.fill = [u, id, pc] { return u->prov.open.Get() == id ? pc.hair2 : theme::kClear; };
  b->hover.fill = [u, id, pc] { return u->prov.open.Get() == id ? pc.hair2 : pc.hover; };
  b->ring = [pc] { return pc.accLine(); };
  QVBoxLayout* col = b->column(5, QMargins(9, 8, 9, 8 + kGap));
  auto* l1 = new QHBoxLayout;
  l1->setSpacing(8);
  auto* dot = new Dot(b, 7, p.r(4), [view, counts, pc] { return statusDot(pc, view(), counts()); });
  dot->setObjectName("status-dot");
  l1->addWidget(dot, 0, Qt::AlignVCenter);
  // The name shimmers while the provider is worked on.
  // The name shimmers while the provider is worked on; a new name or state builds it again.
  auto* name = kit::Rebuild<std::pair<bool, std::string>>(
      b, [u, view] { return std::make_pair(provBusy(u->snap.Get()->Pending, view()), view().Name); },
      [u, view, pc](QWidget* at) -> QWidget* {
        ProviderView now = kit::Untracked(view);
        auto* t = MakeText(at, pc, now.Name, {13, 600}, [view, pc] { return view().Enabled ? pc.ink : pc.mute; });
        t->setObjectName("name");
        if (provBusy(u->snap.Peek()->Pending, now)) Shimmer(t, true, pc);
        CellClip(t, now.Name);
        return t;
      });
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l1->addWidget(name, 1);
  auto* left = MakeText(b, p, [view, pc] { return provLeft(pc, view(), NowSecsInPage()).text; }, {11.5, 400, true},
                        [view, pc] { return provLeft(pc, view(), NowSecsInPage()).color; });
  left->setObjectName("left");
  l1->addWidget(left);
  col->addLayout(l1);
  auto* l2 = new QHBoxLayout;
  l2->setSpacing(8);
  l2->setContentsMargins(15, 0, 0, 0);
  auto* count = MakeText(
      b, p,
      [view, counts, inSnapshot] { return countWord(view(), counts(), inSnapshot()); },
      {11, 400, true}, Fixed(p.mute));
  count->setObjectName("count");
  l2->addWidget(count);
  l2->addWidget(new Strip(b, p, [view, counts] { return std::make_pair(counts(), view().Enabled); }), 1,
                Qt::AlignVCenter);
  col->addLayout(l2);
  b->follow();
  kit::Watch(b, [b, view] { b->setAccessibleName(QS(view().Name)); });
  // The drag handle: the entry's left 24 px while there is more than one provider. Over it
  // the pointer shows a hand that grabs and the tooltip says what dragging does; the grip at
  // the second line's left edge shows while the entry is hovered or dragged, in ink2 while
  // the handle is hovered or the entry dragged. The list marks the dragged row with its
  // "dragging" property; the handle turns that into a signal.
  auto handleHover = std::make_shared<kit::Signal<bool>>(false);
  auto dragging = std::make_shared<kit::Signal<bool>>(false);
  auto many = [u] { return u->snap.Get()->Providers.size() > 1; };
  auto* grip = controls::Grip(b, 10, [handleHover, dragging, pc] {
    return handleHover->Get() || dragging->Get() ? pc.ink2 : pc.faint;
  });
  grip->setObjectName("grip");
  kit::Watch(grip, [grip, b, many, dragging] { grip->setVisible(many() && (b->hovered() || dragging->Get())); });
  b->setMouseTracking(true);
  struct Handle : QObject {
    Button* entry = nullptr;
    QWidget* grip = nullptr;
    QWidget* line = nullptr;
    std::shared_ptr<kit::Signal<bool>> hover, dragging;
    std::function<bool()> many;
    bool over(QPoint at) const { return at.x() < 24 && kit::Untracked(many); }
    bool eventFilter(QObject*, QEvent* e) override {
      switch (e->type()) {
        case QEvent::MouseMove: {
          bool on = over(static_cast<QMouseEvent*>(e)->position().toPoint());
          hover->Set(on);
          entry->setCursor(on ? Qt::OpenHandCursor : Qt::PointingHandCursor);
          break;
        }
        case QEvent::Leave:
          hover->Set(false);
          entry->setCursor(Qt::PointingHandCursor);
          break;
        case QEvent::ToolTip: {
          auto* he = static_cast<QHelpEvent*>(e);
          if (over(he->pos()))
            QToolTip::showText(he->globalPos(),
                               kit::PlainTip(QS(std::string(T("拖动调整顺序，节点按这个顺序排列", "Drag to reorder; nodes are listed in this order")))),
                               entry);
          else
            QToolTip::hideText();
          return true;
        }
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
          if (line) grip->move(7, line->geometry().center().y() - grip->height() / 2 + 1);
          break;
        case QEvent::DynamicPropertyChange:
          if (static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "dragging")
            dragging->Set(entry->property("dragging").toBool());
          break;
        default:
          break;
      }
      return false;
    }
  };
  auto* handle = new Handle;
  handle->setParent(b);
  handle->entry = b;
  handle->grip = grip;
  handle->line = count;
  handle->hover = handleHover;
  handle->dragging = dragging;
  handle->many = many;
  b->installEventFilter(handle);
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] { u->provSelect(id); });
  return b;
}

// On TV a row holds the entry and, beside it, its up and down buttons.
QWidget* TvEntry(UI& ui, const Pal& p, const ProviderView& pv, SideCounts sc, QWidget* parent) {
  UI* u = &ui;
  std::string id = pv.ID;
  auto* row = new QWidget(parent);
  row->setObjectName(QS("tv:" + id));
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  kit::Build(row, [&] {
    l->addWidget(Entry(ui, p, pv, sc, row), 1);
    // The neighbours in the stored provider order (the snapshot's list), looked up at the press.
    auto near = [u, id] {
      const auto& list = u->snap.Get()->Providers;
      std::pair<std::string, std::string> out;
      for (size_t i = 0; i < list.size(); i++) {
        if (list[i].ID != id) continue;
        if (i > 0) out.first = list[i - 1].ID;
        if (i + 1 < list.size()) out.second = list[i + 1].ID;
      }
      return out;
    };
    if (auto* moves = tvMovesFor(
            ui, p, row, "prov:" + id, [u, id] { return provByID(u->snap.Get()->Providers, id).Name; },
            [near] {
              auto n = near();
              return std::make_pair(!n.first.empty(), !n.second.empty());
            },
            [u, id, near](bool up) {
              auto n = kit::Untracked(near);
              const std::string& target = up ? n.first : n.second;
              if (!target.empty()) MoveProvider(*u, id, target);
            }))
      l->addWidget(moves, 0, Qt::AlignVCenter);
  });
  return row;
}

QWidget* SideItem(UI& ui, const Pal& p, const ListItem& it, SideCounts sc, QWidget* parent) {
  if (it.kind == "prov") return tvNative() && tvMovesHook() ? TvEntry(ui, p, it.pv, sc, parent) : Entry(ui, p, it.pv, sc, parent);
  if (it.kind == kUpdateAll) return UpdateAll(ui, p, parent);
  auto* w = new QWidget(parent);
  w->setObjectName(QS(it.kind));
  auto* l = new QVBoxLayout(w);
  if (it.kind == "rule") {
    l->setContentsMargins(10, 8, 10, 8 + kGap);
    auto* line = new Box(w);
    line->setFixedHeight(1);
    line->look.fill = Fixed(p.hair2);
    l->addWidget(line);
    return w;
  }
  l->setContentsMargins(10, 12, 10, 4 + kGap);
  std::string head = it.kind == "local" ? std::string(T("本地节点", "LOCAL NODES")) : std::string(T("已停用", "DISABLED"));
  l->addWidget(controls::Word(w, p, head, {10.5, 600, false, 1.2}, Fixed(p.mute)));
  return w;
}


}  // namespace

QWidget* Side(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* side = new Box(parent);
  side->setObjectName("side");
  readsProviderIndex(side);
  side->setFixedWidth(200);
  auto* col = side->column(0, QMargins(0, 0, 1, 0));
  auto* edge = new Box(side);
  edge->look.fill = Fixed(p.hair2);
  SideCounts sc;
  kit::Build(side, [&] {
    sc.counts = kit::MakeMemo<std::map<std::string, Count>>(
        [u] { return countsByProvider(*u->snap.Get(), u->prov.tid.Get()); });
    sc.nodes = kit::MakeMemo<std::map<std::string, int64_t>>([u] { return nodesByProvider(*u->snap.Get()); });
  });
  auto* list = VList<ListItem>(
      side, p,
      [u] {
        const auto& all = u->snap.Get()->Providers;
        std::vector<ListItem> items = provListItems(all);
        if (std::any_of(all.begin(), all.end(), [](const ProviderView& pv) { return pv.Enabled && pv.Kind == "subscription"; }))
          items.insert(items.begin(), ListItem{kUpdateAll, {}});
        return items;
      },
      [](const ListItem& it) { return it.key(); },
      [u, pc, sc](const ListItem& it, QWidget* at) { return SideItem(*u, pc, it, sc, at); }, nullptr, 52);
  list->setObjectName("list");
  // Providers added grow in, removed ones shrink away.
  list->setRowMotion(true);
  list->setSkip([](const std::string& key) { return key.rfind("p:", 0) != 0; });
  list->onActivate = [u](const std::string& key) {
    if (key.rfind("p:", 0) == 0) u->provSelect(key.substr(2));
  };
  list->onMove = [u, list](const std::string& key, size_t to) {
    const auto& keys = list->keys();
    if (to >= keys.size() || key.rfind("p:", 0) != 0) return;
    const std::string& target = keys[to];
    if (target.rfind("p:", 0) != 0) return;
    MoveProvider(*u, key.substr(2), target.substr(2));
  };
  kit::Watch(list, [u, list] { list->setReorderable(u->snap.Get()->Providers.size() > 1, 24); });
  // The list puts its drop mark by the order of its rows; a dropped provider goes where the
  // snapshot's order puts it, which differs across sections. The mark follows that order: under
  // the target when the dragged provider stands before it in the snapshot's list, over it
  // otherwise.
  struct MarkSide : QObject {
    VirtualList* list = nullptr;
    UI* ui = nullptr;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() != QEvent::Move && e->type() != QEvent::Show) return false;
      auto* mark = static_cast<QWidget*>(o);
      const auto& keys = list->keys();
      int at = list->dropTarget();
      if (at < 0 || size_t(at) >= keys.size() || keys[size_t(at)].rfind("p:", 0) != 0) return false;
      std::string dragged;
      for (const auto& k : keys)
        if (QWidget* r = list->rowWidget(k); r && r->property("dragging").toBool()) dragged = k;
      QWidget* row = list->rowWidget(keys[size_t(at)]);
      if (!row || dragged.rfind("p:", 0) != 0) return false;
      const auto& all = ui->snap.Peek()->Providers;
      auto place = [&](const std::string& key) {
        auto it = std::find_if(all.begin(), all.end(), [&](const ProviderView& pv) { return "p:" + pv.ID == key; });
        return it == all.end() ? -1 : int(it - all.begin());
      };
      int from = place(dragged), to = place(keys[size_t(at)]);
      if (from < 0 || to < 0) return false;
      int y = from < to ? row->geometry().bottom() : row->y() - 1;
      if (mark->y() != y) mark->move(mark->x(), y);
      return false;
    }
  };
  auto* markSide = new MarkSide;
  markSide->setParent(list);
  markSide->list = list;
  markSide->ui = u;
  list->dropMark()->installEventFilter(markSide);
  col->addWidget(list, 1);
  // The hairline along the right edge.
  auto place = [side, edge] { edge->setGeometry(side->width() - 1, 0, 1, side->height()); };
  struct Fit : QObject {
    std::function<void()> fn;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) fn();
      return false;
    }
  };
  auto* fit = new Fit;
  fit->setParent(side);
  fit->fn = place;
  side->installEventFilter(fit);
  return side;
}

}  // namespace zorel::ui::providers
