/*
 * Builds two header widgets for one provider: the gauge button with its popover, and the meta line
 * with the auto-update menu. The numbers, words and warning colours come from the model functions
 * and are fixed when a widget is built. What stays live is read through UI: the gauge's open flag,
 * and for the meta line the snapshot's pending work and the shared clock. The lambdas hold copies
 * of the palette and the provider's id but only a pointer to UI, so UI must outlive the widgets. A
 * chosen interval leaves through ProviderChange.
 */
#include "ui/desktop/providers/header.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QMenu>
#include <QPainter>

#include <chrono>

#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/popover.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/providers/header_model.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/page.h"
#include "ui/window/ago_clock.h"

#include "ui/window/ago_clock.h"

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

namespace {


// Whole seconds, the unit provDaysLeft needs to subtract the current time from an expiry.
int64_t NowSecs() {
  return std::chrono::duration_cast<std::chrono::seconds>(controls::Now().time_since_epoch()).count();
}

// The ring of the share left.
class Ring : public QWidget {
 public:
  Ring(QWidget* parent, const Pal& p, double share, Color arc) : QWidget(parent), pal_(p), share_(share), arc_(arc) {
    setFixedSize(20, 20);
    // Clicks and hover must reach the gauge button underneath, not stop at the ring.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("ring");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // At 20 px wide the radius is 8; half of the 3 px pen adds 1.5, so the stroke ends at 9.5 and
    // is not clipped.
    double r = width() / 2.0 - 2;
    QRectF box(width() / 2.0 - r, height() / 2.0 - r, 2 * r, 2 * r);
    g.setPen(QPen(Q(pal_.hair), 3));
    g.drawEllipse(box);
    if (share_ > 0) {
      g.setPen(QPen(Q(arc_), 3, Qt::SolidLine, Qt::FlatCap));
      // Qt counts sixteenths of a degree, counterclockwise from three o'clock. Starting at 90 * 16
      // puts the arc's start at the top, and the negative span runs it clockwise: a share of 0.25
      // gives -1440, a quarter turn. The flat cap keeps the ends from making the share look
      // larger.
      g.drawArc(box, 90 * 16, -static_cast<int>(share_ * 360 * 16));
    }
  }

 private:
  Pal pal_;
  double share_;
  Color arc_;
};

// The stretch between the two texts pushes the value to the right edge. The key becomes the value
// label's object name, so it has to differ between the rows of one panel.
QHBoxLayout* KVRow(QVBoxLayout* col, QWidget* parent, const Pal& p, const std::string& k, const std::string& v, Color c,
                   const char* key) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addWidget(MakeText(parent, p, k, {12, 400}, Fixed(p.mute)));
  row->addStretch(1);
  auto* t = MakeText(parent, p, v, {12, 600, true}, Fixed(c));
  t->setObjectName(key);
  row->addWidget(t);
  col->addLayout(row);
  return row;
}

}  // namespace

// A total of zero or less drops the figures and the bar and reads as unlimited; an expiry of zero
// or less reads as never expiring. The two are decided separately, so a plan with only one of them
// still gets a sensible panel.
QWidget* GaugePanel(const Pal& p, const app::ProviderView& pv, QWidget* parent) {
  GaugeFacts g = gaugeOf(pv);
  auto* w = new QWidget(parent);
  w->setObjectName("gauge-pop");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(16, 14, 16, 14);
  col->setSpacing(10);
  if (g.total > 0) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* left = MakeText(w, p, fmtBytes(g.left), {22, 700, false, 0, true}, Fixed(p.ink));
    left->setObjectName("gauge-left");
    row->addWidget(left, 0, Qt::AlignBottom);
    row->addWidget(MakeText(w, p, "/ " + fmtBytes(g.total), {12, 400}, Fixed(p.mute)), 0, Qt::AlignBottom);
    row->addStretch(1);
    col->addLayout(row);
    auto* bar = new Box(w);
    bar->setFixedHeight(4);
    bar->look.fill = Fixed(p.hair);
    bar->look.radius = p.r(2);
    auto* fill = new Box(bar);
    fill->look.fill = Fixed(provWarnColor(p, pv));
    fill->look.radius = p.r(2);
    double share = g.share;
    // The fill sits in the bar without a layout, so something has to size it whenever the bar's
    // width changes. With a share of 0.25, a bar resized to 200 px gets a fill 50 px wide.
    // Returning false lets the bar handle the event as well.
    struct Fit : QObject {
      QWidget *bar, *fill;
      double share;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) fill->setGeometry(0, 0, static_cast<int>(bar->width() * share), bar->height());
        return false;
      }
    };
    auto* fit = new Fit;
    // The bar owns the filter, so the filter and the raw pointers it holds go away with the bar.
    fit->setParent(bar);
    fit->bar = bar;
    fit->fill = fill;
    fit->share = share;
    bar->installEventFilter(fit);
    col->addWidget(bar);
  }
  if (g.total <= 0) {
    KVRow(col, w, p, std::string(T("流量", "Data")), std::string(T("不限流量", "Unlimited")), p.ink, "gauge-data");
  } else {
    KVRow(col, w, p, std::string(T("剩余", "Left")), std::to_string(g.percent) + "%", p.ink, "gauge-percent");
    KVRow(col, w, p, std::string(T("已用", "Used")), fmtBytes(g.used), p.ink, "gauge-used");
  }
  if (g.expire <= 0) {
    KVRow(col, w, p, std::string(T("到期", "Expires")), std::string(T("不过期", "Never expires")), p.ink, "gauge-expires");
  } else {
    KVRow(col, w, p, std::string(T("到期", "Expires")), expiryDate(g.expire), p.ink, "gauge-expires");
    Word days = provDaysLeft(p, pv, NowSecs());
    KVRow(col, w, p, std::string(T("还剩", "Time left")), days.text, days.color, "gauge-days");
  }
  return w;
}

// The gauge is a button holding an optional ring and one word, with the popover as its child.
// Callers must handle nullptr, the answer when usage has neither a total nor an expiry.
QWidget* ProvGauge(UI& ui, const Pal& p, const app::ProviderView& pv, QWidget* parent) {
  GaugeFacts g = gaugeOf(pv);
  if (!g.shown) return nullptr;
  UI* u = &ui;
  // The fill and ring lambdas run after this call has returned, so they take a copy of the palette
  // and not the reference.
  Pal pc = p;
  auto* b = new Button(parent);
  b->setObjectName("gauge");
  b->setAccessibleName(QS(std::string(T("剩余流量", "Data left"))));
  kit::SetTip(b, std::string(T("剩余流量和到期时间", "Data left and expiry")));
  b->rest.radius = b->hover.radius = b->press.radius = p.r(99);
  b->hasHover = true;
  b->hover.fill = Fixed(p.hover);
  // While the popover's flag is set the button keeps its hover fill, so it looks pressed in even
  // after the pointer has moved to the panel.
  b->rest.fill = [u, pc] { return u->prov.gauge.Get() ? pc.hover : theme::kClear; };
  b->ring = [pc] { return pc.accLine(); };
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = b->row(6, QMargins(6, 3, 10, 3));
  // A plan with only an expiry has no share to draw and shows the word alone.
  if (g.total > 0) l->addWidget(new Ring(b, p, g.share, provWarnColor(p, pv)), 0, Qt::AlignVCenter);
  Word left = provLeft(p, pv, NowSecs());
  auto* t = MakeText(b, p, left.text, {13, 600, true}, Fixed(left.color));
  t->setObjectName("gauge-word");
  l->addWidget(t);
  // A screen reader hears what the gauge shows, not only what it is.
  b->setAccessibleDescription(QS(left.text));
  b->follow();
  auto* pop = new Popover(b, p, std::string(T("剩余流量", "Data left")));
  pop->setObjectName("gauge-popover");
  pop->setWidth(250, false);
  pop->setSide(Side::Below, 6);
  // The panel on the sheet colour, rounder than a menu's card, its own padding the only one.
  pop->card()->look.fill = Fixed(p.sheet);
  pop->card()->look.radius = p.r(12);
  pop->body()->setContentsMargins(0, 0, 0, 0);
  // The panel is built here, together with the button, from the same pv, so the word and the panel
  // agree with each other.
  pop->body()->addWidget(GaugePanel(p, pv, pop->card()));
  pop->bind(&ui.prov.gauge);
  // The click only flips the flag. The popover is bound to the same flag, so neither side has to
  // call the other.
  QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->prov.gauge.Set(!u->prov.gauge.Peek()); });
  return b;
}

QWidget* ProvMeta(UI& ui, const Pal& p, const app::ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("meta");
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  std::string id = pv.ID;
  bool sub = pv.Kind == "subscription";
  // Looks the provider up by id in the current snapshot each time, because pv is only the state at
  // build time.
  auto busy = [u, id] { return provBusy(u->snap.Get()->Pending, provByID(u->snap.Get()->Providers, id)); };
  std::string usage = provUsageWord(pv);
  // The time and the usage word are captured by value below, so new ones show only once the line
  // is built again; only the age and the busy state move in between.
  Clock::time_point at = provUpdatedAt(pv);
  bool updated = at != Clock::time_point{};
  auto text = [busy, sub, usage, at, updated] {
    // Read the shared 30-second clock so that the age stays current.
    (void)AgoClock().Get();
    std::string s;
    if (busy())
      s = std::string(T("正在更新…", "Updating…"));
    else if (sub || updated)
      s = std::string(T("更新于 ", "Updated ")) + agoNow(at);
    if (!usage.empty()) s += (s.empty() ? "" : " · ") + usage;
    return s;
  };
  // Asked once at build time: a provider that is idle, never updated, not a subscription and
  // without usage has nothing to say and gets no label.
  if (!kit::Untracked(text).empty()) {
    auto* t = MakeText(w, p, text, {12, 400}, Fixed(p.mute));
    t->setObjectName("meta-text");
    // The watch can run again without busy having changed, so the label's shimmer property is
    // compared first and Shimmer is called only on a real switch.
    kit::Watch(t, [t, busy, pc] {
      bool on = busy();
      if (on != t->property("shimmer").toBool()) Shimmer(t, on, pc);
    });
    l->addWidget(t);
  }
  if (sub) {
    l->addWidget(MakeText(w, p, "·", {12, 400}, Fixed(p.faint)));
    auto* b = new Button(w);
    b->setObjectName("auto");
    b->setAccessibleName(QS(std::string(T("自动更新", "Auto update"))));
    ColorFn label = CtlFrame(b, p, 0, 28);
    b->layout()->setContentsMargins(static_cast<int>(CtlPad(28)), 0, 8, 0);
    static_cast<QHBoxLayout*>(b->layout())->setSpacing(6);
    b->layout()->addWidget(MakeText(b, p, std::string(T("自动更新", "Auto-update")), {12, 400}, Fixed(p.mute)));
    // This word serves twice: as the button's text and, in the menu, to tell which choice is the
    // current one.
    std::string now = provAutoWord(pv.AutoUpdateMinutes);
    auto* word = CtlWord(b, p, [now] { return now; }, label, 600);
    word->setObjectName("auto-word");
    b->layout()->addWidget(word);
    b->layout()->addWidget(Chevron(b, [] { return false; }, Fixed(p.mute)));
    b->follow();
    std::vector<int64_t> opts = provAutoOptions(pv);
    QObject::connect(b, &QAbstractButton::clicked, b, [u, b, opts, now, id] {
      // A snapshot that changes the provider (an automatic update starting) rebuilds the head
      // while the menu is open: the menu is the button's alone and goes with it.
      QMenu* menu = OwnedMenu(b);
      // One choice of several: an exclusive group, shown and read as radio items.
      auto* group = new QActionGroup(menu);
      group->setExclusive(true);
      for (int64_t m : opts) {
        std::string wd = provAutoWord(m);
        QAction* a = menu->addAction(kit::PlainMenuText(QS(wd)));
        a->setCheckable(true);
        // Comparing words and not minutes lets a negative interval tick the 0 entry, since both
        // read as off.
        a->setChecked(wd == now);
        group->addAction(a);
        QObject::connect(a, &QAction::triggered, b, [u, m, wd, now, id] {
          // Picking the current interval again does nothing, and so does any pick when the app
          // offers no setAutoUpdate.
          if (wd == now || !u->app || !u->app->setAutoUpdate) return;
          // The function, the id and the minutes are copied into the change, so it needs neither
          // the menu nor u->app afterwards.
          auto set = u->app->setAutoUpdate;
          ProviderChange(*u, [set, id, m](const Context&) { return set(id, m); });
        });
      }
      // popup returns at once, unlike exec, so the menu must live on past this handler.
      menu->popup(b->mapToGlobal(QPoint(0, b->height())));
    });
    l->addWidget(b);
  }
  (void)pc;
  return w;
}

}  // namespace zorel::ui::providers
