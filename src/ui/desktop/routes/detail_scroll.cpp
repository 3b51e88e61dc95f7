/*
 * Copies a scroll area's offset and range into a shared state, publishes that state for the detail
 * to follow, and decides from successive offsets whether the title row folds. Scroll bar signals
 * write to the state directly, while publishing waits for a posted call. A state held on a widget
 * can be stored again later with its serial unchanged.
 */
#include "ui/desktop/routes/detail_scroll.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <atomic>
#include <cmath>

#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

namespace {
std::atomic<uint64_t> scrollSerials{0};
}  // namespace

std::shared_ptr<ScrollState> detailScrollState(UI& ui, QAbstractScrollArea* area) {
  return detailScrollState(ui, area, nullptr);
}

std::shared_ptr<ScrollState> detailScrollState(UI& ui, QAbstractScrollArea* area, std::function<bool()> shown) {
  auto st = std::make_shared<ScrollState>();
  // The first serial is 1, so 0 stays free to mean no scroll view in HeadFold::step.
  st->serial = ++scrollSerials;
  if (area) {
    QScrollBar* bar = area->verticalScrollBar();
    st->y.Set(bar->value());
    st->ymax.Set(bar->maximum());
    std::weak_ptr<ScrollState> weak = st;
    QObject::connect(bar, &QScrollBar::valueChanged, area, [weak](int v) {
      if (auto s = weak.lock()) s->y.Set(v);
    });
    QObject::connect(bar, &QScrollBar::rangeChanged, area, [weak](int, int hi) {
      if (auto s = weak.lock()) s->ymax.Set(hi);
    });
  }
  std::weak_ptr<UI> self = ui.weak_from_this();
  // A null area leaves this null too: the caller gets a state of zeros that is not published.
  QPointer<QAbstractScrollArea> alive(area);
  kit::Post([self, st, alive, shown = std::move(shown)] {
    auto u = self.lock();
    // A body dropped before the loop came round publishes nothing.
    if (!u || !alive) return;
    if (shown && !shown()) return;
    RoutesOf(*u).dsc.Set(st);
  });
  return st;
}

namespace {
class HeldScroll : public QObject {
 public:
  explicit HeldScroll(QObject* parent) : QObject(parent) { setObjectName("held-scroll"); }
  std::shared_ptr<ScrollState> state;
};

HeldScroll* heldOn(QWidget* body) {
  for (QObject* c : body->children())
    if (auto* h = dynamic_cast<HeldScroll*>(c)) return h;
  return nullptr;
}
}  // namespace

void holdScroll(QWidget* body, std::shared_ptr<ScrollState> state) {
  if (!body) return;
  HeldScroll* h = heldOn(body);
  if (!h) h = new HeldScroll(body);
  h->state = std::move(state);
}

std::shared_ptr<ScrollState> heldScroll(QWidget* body) {
  HeldScroll* h = body ? heldOn(body) : nullptr;
  return h ? h->state : nullptr;
}

void republishScroll(UI& ui, std::shared_ptr<ScrollState> state) { RoutesOf(ui).dsc.Set(std::move(state)); }

bool HeadFold::step(uint64_t serial, float y, float ymax, float titleH, bool held) {
  // These cases only take y as the new reference; folding needs a later step.
  if (serial == 0 || !known_ || serial != seen_ || held) {
    seen_ = serial;
    known_ = serial != 0;
    y0_ = y;
    folded_ = false;
    return folded_;
  }
  // With y0_ at 100, a y of 102 changes nothing and keeps y0_, so slow scrolling adds up until 103
  // can fold. A drop that ends at the bottom, as when the range shrinks, does not unfold.
  if (y <= 4) folded_ = false;
  else if (y > y0_ + 2 && (folded_ || ymax > titleH + 4)) folded_ = true;
  else if (y < y0_ - 2 && y < ymax - 1) folded_ = false;
  if (y <= 4 || std::fabs(y - y0_) > 2) y0_ = y;
  return folded_;
}

}  // namespace zorel::ui
