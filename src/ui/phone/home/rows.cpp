// The open apps and events cells of the phone board: their heads, their rows, each unfolding
// its facts under it, and the row helpers both share.
#include <QAbstractButton>
#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>
#include <ctime>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/show.h"
#include "ui/desktop/home/page.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/home/board.h"

namespace zorel::ui {

using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using controls::Text;
using theme::Color;

namespace {
// At most this many event rows (the tick carries 30) and application rows (it carries 8).
constexpr size_t kEventRows = 30;
constexpr size_t kAppRows = 8;
}  // namespace

// Takes events from the front of the list, up to the cap, and gives each copy a key for its row.
// The index is part of the key because two events can share a timestamp: two at 5 ns in places 0
// and 1 become "ev:5:0" and "ev:5:1".
std::vector<phoneEvent> phoneEventsOf(const std::vector<app::EventView>& events) {
  std::vector<phoneEvent> out;
  size_t n = std::min(events.size(), kEventRows);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(events[i].Time.time_since_epoch()).count();
    out.push_back({events[i], Sprintf("ev:%d:%d", ns, static_cast<int64_t>(i))});
  }
  return out;
}

// Formats in the device's local time zone. The cast brings SysTime to the system clock's own
// duration, which to_time_t requires.
std::string phoneClock(SysTime t) {
  std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  // The result goes into the caller's tm, not into a static buffer shared with other callers.
  localtime_r(&s, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// One key stands for the open row of both cells, so opening a row closes the one that was open
// before. An empty key means that no row is open.
void phoneToggleRow(UI& ui, const std::string& key) {
  if (ui.phone.row.Peek() == key) ui.phone.row.Set("");
  else ui.phone.row.Set(key);
}

// ---- chevrons ----

namespace {

// A chevron drawn around the centre of a 20-px square and turned by an angle that can be animated.
// It takes no mouse events, so a tap on it reaches the row beneath.
class TurnChevron : public QWidget {
 public:
  TurnChevron(QWidget* parent, bool back, ColorFn color) : QWidget(parent), back_(back), color_(std::move(color)) {
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::SetRole(this, QAccessible::NoRole);
    // The colour is read here just to make the watcher depend on it; paintEvent calls color_ again
    // for the actual value.
    kit::Watch(this, [this] {
      (void)color_();
      update();
    });
  }
  // Starts from the angle shown now, not from the last target, so a quick second tap does not make
  // the chevron jump: stopped at 40 degrees on its way to 90, it turns back from 40 to 0.
  void turnTo(double deg) {
    if (anim_) anim_->stop();
    double from = angle_;
    anim_ = kit::Animate(this, from, deg, kit::kSmoothMs, kit::Smooth(), [this](double v) {
      angle_ = v;
      update();
    });
    // No animation means that no frame will set the angle, so the final one is put in place here.
    if (!anim_) {
      angle_ = deg;
      update();
    }
  }
  double angle() const { return angle_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the centre first, so that the rotation turns the chevron in place and
    // not around its corner.
    g.translate(10, 10);
    g.rotate(angle_);
    QPen pen(Q(color_()), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    QPainterPath path;
    // The sign mirrors the shape. Forward, the tip is at (3, 0) and points right; for back it is
    // at (-3, 0) and points left. A turn of 90 degrees takes the forward tip to (0, 3), so it
    // points down.
    double s = back_ ? -1 : 1;
    path.moveTo(-3 * s, -6);
    path.lineTo(3 * s, 0);
    path.lineTo(-3 * s, 6);
    g.drawPath(path);
  }

 private:
  bool back_;
  ColorFn color_;
  double angle_ = 0;
  QPointer<QVariantAnimation> anim_;
};

}  // namespace

// Callers get a plain QWidget, because the class is private to this file; phoneChevronTurn finds
// the class again with a cast.
QWidget* phoneTurnChevron(QWidget* parent, bool back, ColorFn color) {
  auto* c = new TurnChevron(parent, back, std::move(color));
  c->setObjectName("chevron");
  return c;
}

// Ties a chevron to a condition and returns it, so the call can sit inside addWidget. A widget of
// another class is accepted too: it gets just the "turn" property and a repaint. Null comes
// straight back.
QWidget* phoneChevronTurn(QWidget* chevron, std::function<bool()> open) {
  if (!chevron) return chevron;
  kit::Watch(chevron, [chevron, open] {
    // Read outside Untracked, so that the signals behind open() rerun this watcher; what the turn
    // itself reads is kept out of its dependencies.
    bool on = open();
    kit::Untracked([&] {
      if (auto* t = dynamic_cast<TurnChevron*>(chevron)) t->turnTo(on ? 90 : 0);
      chevron->setProperty("turn", on ? 90 : 0);
      chevron->update();
      return 0;
    });
  });
  return chevron;
}

// ---- facts ----

QWidget* phoneFact(QWidget* parent, const Pal& p, const std::string& label, std::function<void(QWidget*, QHBoxLayout*)> add) {
  // Builds a label and value row. The caller's function receives the value holder and its layout
  // and adds the content; an empty function leaves the value blank.
  auto* w = new QWidget(parent);
  w->setObjectName("fact");
  w->setMinimumHeight(44);
  w->setAccessibleName(QS(label));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(16, 4, 16, 4);
  row->setSpacing(12);
  auto* l = MakeText(w, p, label, {13, 400}, Fixed(p.mute));
  // The fixed label width makes the values of stacked facts start at the same x. phoneGroupFact
  // uses the same 84 px and has to change along with it.
  l->setFixedWidth(84);
  row->addWidget(l, 0, Qt::AlignVCenter);
  auto* value = new QWidget(w);
  value->setMinimumWidth(1);
  // The value asks for no width of its own and takes what the label leaves, so a long host or node
  // name cannot widen the row.
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* vl = new QHBoxLayout(value);
  vl->setContentsMargins(0, 0, 0, 0);
  vl->setSpacing(8);
  if (add) add(value, vl);
  row->addWidget(value, 1, Qt::AlignVCenter);
  return w;
}

// Takes a function, so that a value can follow live data, as the connection count of an app does.
// The overload below wraps a fixed string for values that do not change.
Text* phoneFactText(QWidget* parent, const Pal& p, TextFn text) {
  auto* t = MakeText(parent, p, std::move(text), {14, 400}, Fixed(p.ink));
  t->setWrap(2);
  t->setMinimumWidth(0);
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return t;
}

Text* phoneFactText(QWidget* parent, const Pal& p, const std::string& text) {
  return phoneFactText(parent, p, TextFn([text] { return text; }));
}

namespace {
bool RouteKnown(UI& ui, const std::string& id) {
  // An empty id is settled before the snapshot is read. For other ids the read makes a tracked
  // caller depend on the snapshot, so a group that is added or removed later is noticed.
  if (id.empty()) return false;
  for (const auto& r : ui.snap.Get()->Routes)
    if (r.ID == id) return true;
  return false;
}
}  // namespace

// The rebuild key is just whether the group exists. The name is looked up by id through a function
// instead, so a rename reaches the text and the accessible name without the row having to be built
// anew.
QWidget* phoneGroupFact(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  UI* u = &ui;
  // Present only while the group exists.
  return kit::Rebuild<bool>(
      parent, [u, id] { return RouteKnown(*u, id); },
      [u, p, id](QWidget* host) -> QWidget* {
        // The builder is not given the key, so it asks again, untracked, to keep the snapshot from
        // becoming a dependency of the build itself.
        if (!kit::Untracked([&] { return RouteKnown(*u, id); })) return nullptr;
        auto* row = phoneRow(host, p);
        row->setObjectName("group-fact");
        row->setMinimumHeight(44);
        // Relies on phoneRow giving its row a QHBoxLayout. The cast is unchecked, so another kind
        // of layout there would break this row, ToggleRow's callers included.
        auto* l = static_cast<QHBoxLayout*>(row->layout());
        auto* label = MakeText(row, p, std::string(i18n::T("路由组", "Route group")), {13, 400}, Fixed(p.mute));
        label->setFixedWidth(84);
        l->addWidget(label, 0, Qt::AlignVCenter);
        l->addWidget(controls::Swatch(row, 9, p.routeColor(id)), 0, Qt::AlignVCenter);
        auto name = [u, id] { return u->route(id).Name; };
        auto* value = phoneFactText(row, p, name);
        value->setWrap(0);  // one line in the tappable row, cut with "…"
        l->addWidget(value, 1, Qt::AlignVCenter);
        l->addWidget(phoneTurnChevron(row, false, Fixed(p.faint)), 0, Qt::AlignVCenter);
        kit::Watch(row, [row, name] {
          row->setAccessibleName(QS(std::string(i18n::T("路由组", "Route group")) + " " + name()));
        });
        // Captures the id by value, since the tap comes long after this function has returned.
        QObject::connect(row, &QAbstractButton::clicked, row, [u, id] { phoneOpenCell(*u, "routes", id); });
        return row;
      });
}

QWidget* phoneRowDetail(UI&, const Pal& p, QWidget* parent, std::function<void(QWidget*, QVBoxLayout*)> add) {
  // Wraps the facts of an open row in a panel closed by a hairline. The caller's function runs
  // before the rule is added, which is what keeps the rule below the facts.
  auto* panel = new controls::Box(parent);
  panel->setObjectName("row-detail");
  panel->look.fill = Fixed(p.paper);
  auto* col = panel->column(0);
  if (add) add(panel, col);
  auto* rule = new controls::Box(panel);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair2);
  col->addWidget(rule);
  panel->follow();
  // It unfolds from nothing under its row.
  if (!kit::Still()) {
    // Set before the first frame, so the panel does not flash at full height. Under the still flag
    // the cap is not set and the panel stands open at once.
    panel->setMaximumHeight(0);
    QPointer<controls::Box> keep = panel;
    kit::Animate(panel, 0, 1, kit::kSmoothMs, kit::Smooth(), [keep](double t) {
      if (!keep) return;
      if (t >= 1) {
        // The cap is lifted at the end, so that the panel can still grow when a fact appears in it
        // later.
        keep->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
      }
      // Measured on each frame, because facts can come, go or change height while the panel
      // unfolds. A full height of 200 at t = 0.25 gives a cap of 50.
      int full = keep->layout() ? keep->layout()->sizeHint().height() : keep->sizeHint().height();
      keep->setMaximumHeight(static_cast<int>(std::lround(full * t)));
    });
  }
  return panel;
}

// ---- the cells ----

namespace {

// The detail head of an open cell whose collapse folds the phone board.
QWidget* Head(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& kicker,
              const std::string& title, QWidget* trailing) {
  auto* head = home::DetailHead(ui, p, parent, id, kicker, title, trailing);
  // Retargets the shared head's collapse button by its object name. A head without a child named
  // "fold" is returned as it came.
  if (auto* fold = head->findChild<QAbstractButton*>("fold")) {
    // Null for receiver and slot drops whatever was connected to the click before. This has to
    // come before the new connection, which it would otherwise drop as well.
    QObject::disconnect(fold, &QAbstractButton::clicked, nullptr, nullptr);
    UI* u = &ui;
    QObject::connect(fold, &QAbstractButton::clicked, fold, [u] { phoneFold(*u); });
  }
  return head;
}

// A scrolled column as wide as its view: rows share that width and cut their own texts.
class Column : public QWidget {
 public:
  // Reporting no minimum width lets the resizable scroll area hold the column to the viewport.
  // With its natural minimum, one long text could push the column wider than the view, and the
  // horizontal scroll bar that would reach the rest is off.
  QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }
};

QScrollArea* Scroller(QWidget* parent, const std::string& name, QWidget* body) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QS(name));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumHeight(0);
  scroll->viewport()->setAutoFillBackground(false);
  // The scroll area takes ownership of the body, which both callers create without a parent. Its
  // layout must be in place by now, as it is in both cells.
  scroll->setWidget(body);
  body->setAutoFillBackground(false);  // setWidget turned it on
  return scroll;
}

QWidget* PhoneBtnRow(QWidget* parent, const Pal& p, const std::string& label, const std::string& name,
                     std::function<void()> tap) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(16, 8, 16, 12);
  auto* b = phoneBtn(w, p, label, false);
  b->setObjectName(QS(name));
  // The button is the connection's context, so the stored function goes away together with it.
  QObject::connect(b, &QAbstractButton::clicked, b, std::move(tap));
  l->addWidget(b, 1);
  return w;
}

// A row that opens and closes its detail: checked while open, its chevron turned.
controls::Button* ToggleRow(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& label) {
  UI* u = &ui;
  auto* row = phoneRow(parent, p);
  row->setObjectName(QS(key));
  row->setAccessibleName(QS(label));
  row->setCheckable(true);
  // The row signal decides the checked state, not the button. A click flips the button by itself
  // first, then sets the signal, and this brings the two into line; it also unchecks the row when
  // another one opens. setChecked does not emit clicked, so no loop arises.
  kit::Watch(row, [u, row, key] {
    bool open = u->phone.row.Get() == key;
    kit::Untracked([&] {
      row->setChecked(open);
      return 0;
    });
  });
  QObject::connect(row, &QAbstractButton::clicked, row, [u, key] { phoneToggleRow(*u, key); });
  return row;
}

// The detail under a row while the row is open: built when it opens, folded away (its height
// running down with the board's motion) and then dropped when it closes.
QWidget* OpenWhile(UI& ui, QWidget* parent, const std::string& key, std::function<QWidget*(QWidget*)> build) {
  // Keeps a holder under the row permanently and puts the detail into it just while the row signal
  // equals key. The shared pointer to the current detail outlives this call inside the watcher and
  // tells it whether there is something to build or to fold.
  UI* u = &ui;
  auto* holder = new QWidget(parent);
  holder->setObjectName("row-open");
  auto* lay = new QVBoxLayout(holder);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto panel = std::make_shared<QPointer<QWidget>>();
  kit::Watch(holder, [u, key, build, holder, lay, panel] {
    bool open = u->phone.row.Get() == key;
    kit::Untracked([&] {
      // Both tests check for a change of state, so a rerun that finds the row as it was neither
      // builds a second detail nor folds one twice.
      if (open && !*panel) {
        // The guard lasts to the end of this block, so build runs under a null scope and not under
        // the one this watcher runs in.
        kit::WithScope none(nullptr);
        QWidget* w = build(holder);
        lay->addWidget(w);
        // The holder is normally visible by now, and a child added to a visible parent has to be
        // shown explicitly.
        w->show();
        *panel = w;
      } else if (!open && *panel) {
        // The shared pointer is cleared before the fold starts, so reopening the row during the
        // fold builds a fresh detail instead of reusing the one that is on its way out.
        QPointer<QWidget> going = *panel;
        *panel = nullptr;
        // The fold runs down from the height at the moment of closing: 160 px at t = 0.5 gives a
        // cap of 80.
        int from = going->height();
        auto* a = kit::Animate(going, 1, 0, kit::kSmoothMs, kit::Smooth(), [going, from](double t) {
          if (!going) return;
          going->setMaximumHeight(static_cast<int>(std::lround(from * t)));
          // Deferred to the event loop, so the widget is not destroyed from inside its own
          // animation's callback.
          if (t <= 0) going->deleteLater();
        });
        // Without an animation t never gets to 0, so the detail is deleted on the spot.
        if (!a) delete going.data();
      }
      return 0;
    });
  });
  return holder;
}

std::string Rate(int64_t n) { return controls::fmtBytes(n) + "/s"; }

}  // namespace

QWidget* phoneAppsExpanded(UI& ui, const Pal& p, QWidget* parent) {
  // Data runs from the tick through a watcher into the items signal, and from there into the list.
  // Rows are keyed by application name and look up their own figures by that name, so a new tick
  // changes texts in place, and an open detail survives it as long as its application stays
  // listed.
  UI* u = &ui;
  auto* v = new QWidget(parent);
  v->setObjectName("apps-open");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* all = controls::Btn(v, p, std::string(i18n::T("活动 →", "Activity →")));
  all->setObjectName("apps-activity");
  QObject::connect(all, &QAbstractButton::clicked, all, [u] {
    showAllConns(*u);
    u->page.Set("activity");
  });
  col->addWidget(Head(ui, p, v, "apps", std::string(i18n::T("谁在用", "Who's using it")), std::string(i18n::T("应用", "Apps")), all));
  auto* body = new Column;
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(0, 6, 0, 18);
  bl->setSpacing(0);
  // Decided once, when the cell is built. On iOS the application rows come first in the column.
  if (!phoneFlags().ios) {
    auto* cards = new QWidget(body);
    cards->setObjectName("lan-box");
    auto* cl = new QVBoxLayout(cards);
    cl->setContentsMargins(16, 0, 16, 0);
    cl->addWidget(lanCards(ui, p, cards));
    bl->addWidget(cards);
  }
  // Shared, because the list, the row getters and the watcher below use it after this function has
  // returned.
  auto items = std::make_shared<kit::Signal<std::vector<app::AppRate>>>();
  auto* rows = kit::List<app::AppRate>(
      body, [items] { return items->Get(); }, [](const app::AppRate& a) { return a.App; },
      [u, p, items](const app::AppRate& a, QWidget* parent) -> QWidget* {
        std::string name = a.App;
        // Reads the current figures on each call; holding on to the entry passed in would freeze
        // the row at its first tick. If the application has left the list, a default entry is
        // returned, so a text that is still being updated has something to read. With duplicate
        // names the first one wins.
        auto get = [items, name] {
          for (const auto& x : items->Get())
            if (x.App == name) return x;
          return app::AppRate{};
        };
        // The prefix keeps application keys apart from event keys, which start with "ev:", since
        // both are stored in the same row signal.
        std::string key = "app:" + name;
        auto* box = new QWidget(parent);
        box->setObjectName(QS("app-" + name));
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        auto* row = ToggleRow(*u, p, box, key, name);
        auto* l = static_cast<QHBoxLayout*>(row->layout());
        auto* nm = MakeText(row, p, name, {15, 700}, Fixed(p.ink));
        nm->setMinimumWidth(0);
        nm->setMaximumWidth(150);
        controls::CellClip(nm, name);
        l->addWidget(nm, 0, Qt::AlignVCenter);
        auto* host = MakeText(row, p, [get] { return get().Host; }, {12, 400}, Fixed(p.mute));
        host->setMinimumWidth(0);
        // The host gives up its width first: the name is capped at 150 px, the rate keeps its own
        // size, and the host gets what is left between them.
        host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        l->addWidget(host, 1, Qt::AlignVCenter);
        l->addWidget(MakeText(row, p, [get] { return Rate(get().Down); }, {13, 400, true}, Fixed(p.ink)), 0, Qt::AlignVCenter);
        l->addWidget(phoneChevronTurn(phoneTurnChevron(row, false, Fixed(p.faint)), [u, key] { return u->phone.row.Get() == key; }),
                     0, Qt::AlignVCenter);
        row->follow();
        bl->addWidget(row);
        // Captures are by value because the builder runs when the row is opened, not now.
        bl->addWidget(OpenWhile(*u, box, key, [u, p, get, name](QWidget* host) {
          return phoneRowDetail(*u, p, host, [u, p, get, name](QWidget* panel, QVBoxLayout* into) {
            into->addWidget(phoneFact(panel, p, std::string(i18n::T("下载 / 上传", "Down / up")), [p, get](QWidget* w, QHBoxLayout* l) {
              auto* t = MakeText(w, p, [get] { return Rate(get().Down) + " ↓  " + Rate(get().Up) + " ↑"; }, {14, 400, true},
                                 Fixed(p.ink));
              t->setMinimumWidth(0);
              l->addWidget(t, 1);
            }));
            into->addWidget(phoneFact(panel, p, std::string(i18n::T("连接", "Connections")), [p, get](QWidget* w, QHBoxLayout* l) {
              l->addWidget(phoneFactText(w, p, [get] { return std::to_string(get().Conns); }), 1);
            }));
            // Keyed by the host, so the fact vanishes while the host is empty and is built again
            // when it changes. That is why the text inside can be a fixed string.
            into->addWidget(kit::Rebuild<std::string>(
                panel, [get] { return get().Host; },
                [p, get](QWidget* h) -> QWidget* {
                  std::string host = kit::Untracked([&] { return get().Host; });
                  if (host.empty()) return nullptr;
                  return phoneFact(h, p, std::string(i18n::T("最忙的去处", "Busiest to")), [p, host](QWidget* w, QHBoxLayout* l) {
                    l->addWidget(phoneFactText(w, p, host), 1);
                  });
                }));
            // phoneGroupFact is bound to one id for life, so a change of route needs a new one.
            // This rebuild handles the change of id, and the one inside it handles the group being
            // added or removed.
            into->addWidget(kit::Rebuild<std::string>(
                panel, [get] { return get().Route; },
                [u, p, get](QWidget* h) -> QWidget* {
                  return phoneGroupFact(*u, p, h, kit::Untracked([&] { return get().Route; }));
                }));
            into->addWidget(PhoneBtnRow(panel, p, std::string(i18n::T("在活动中查看它的连接 →", "Its connections in Activity →")),
                                        "app-conns", [u, name] {
                                          // The connections are narrowed to this application
                                          // before the page switches, so the activity page does
                                          // not come up first with the previous selection.
                                          showConnsOf(*u, "app", name);
                                          u->page.Set("activity");
                                        }));
          });
        }));
        return box;
      });
  rows->setObjectName("app-rows");
  kit::Watch(rows, [u, items] {
    // A copy, so the trimming leaves the tick's own list untouched. Ten applications become the
    // first eight, in the tick's order.
    auto apps = u->tick.Get()->Apps;
    if (apps.size() > kAppRows) apps.resize(kAppRows);
    items->Set(std::move(apps));
  });
  bl->addWidget(rows);
  auto* none = MakeText(body, p, std::string(i18n::T("现在没有经过 Zorel 的连接", "No connections through Zorel right now")),
                        {13, 400}, Fixed(p.mute));
  none->setObjectName("apps-none");
  none->setContentsMargins(16, 20, 16, 20);
  // Asks the tick directly, not the items signal. The two agree on emptiness, since trimming to
  // eight never empties a list that had entries.
  kit::Watch(none, [u, none] { none->setVisible(u->tick.Get()->Apps.empty()); });
  bl->addWidget(none);
  // Takes up the spare height, so that a short list stays at the top instead of spreading over the
  // view.
  bl->addStretch(1);
  col->addWidget(Scroller(v, "apps-x", body), 1);
  return v;
}

QWidget* phoneEventsExpanded(UI& ui, const Pal& p, QWidget* parent) {
  // Built like the apps cell, with one difference: an event does not change once it has happened,
  // so its rows keep a copy and show fixed texts, with no signal between the source and the list.
  // The exception is the route group, which is looked up live.
  UI* u = &ui;
  auto* v = new QWidget(parent);
  v->setObjectName("events-open");
  auto* col = new QVBoxLayout(v);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* all = controls::Btn(v, p, std::string(i18n::T("全部连接 →", "All connections →")));
  all->setObjectName("events-activity");
  QObject::connect(all, &QAbstractButton::clicked, all, [u] {
    showAllConns(*u);
    u->page.Set("activity");
  });
  col->addWidget(Head(ui, p, v, "events", std::string(i18n::T("刚刚", "Just now")), std::string(i18n::T("实时事件", "Live events")), all));
  auto* body = new Column;
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(0, 6, 0, 8);
  bl->setSpacing(0);
  auto rows = kit::List<phoneEvent>(
      body, [u] { return phoneEventsOf(home::ShownEvents(*u)); }, [](const phoneEvent& e) { return e.key; },
      [u, p](const phoneEvent& pe, QWidget* parent) -> QWidget* {
        const std::string key = pe.key;
        // The list's argument is a reference, and the detail may be built much later, so the row
        // keeps its own copy.
        const app::EventView e = pe.Event;
        auto* box = new QWidget(parent);
        box->setObjectName(QS("row-" + key));
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        auto* row = ToggleRow(*u, p, box, key, e.Text);
        row->setMinimumHeight(44);
        auto* l = static_cast<QHBoxLayout*>(row->layout());
        auto* line = home::EventLine(*u, p, row, key, false, e);
        line->setMinimumWidth(1);  // 0 would leave the layout's minimum in force
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The line covers most of the row; letting the mouse through makes a tap on it toggle the
        // row.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(line, 1, Qt::AlignVCenter);
        l->addWidget(phoneChevronTurn(phoneTurnChevron(row, false, Fixed(p.faint)), [u, key] { return u->phone.row.Get() == key; }),
                     0, Qt::AlignVCenter);
        row->follow();
        bl->addWidget(row);
        bl->addWidget(OpenWhile(*u, box, key, [u, p, e](QWidget* host) {
          return phoneRowDetail(*u, p, host, [u, p, e](QWidget* panel, QVBoxLayout* into) {
            into->addWidget(phoneFact(panel, p, std::string(i18n::T("时间", "Time")), [p, e](QWidget* w, QHBoxLayout* l) {
              l->addWidget(MakeText(w, p, phoneClock(e.Time), {14, 400, true}, Fixed(p.ink)), 1);
            }));
            into->addWidget(phoneFact(panel, p, std::string(i18n::T("结果", "Result")), [p, e](QWidget* w, QHBoxLayout* l) {
              auto* dot = new controls::Box(w);
              dot->setFixedSize(8, 8);
              // The dot's colour and the word beside it come from the same flag, so the result can
              // be read without telling the colours apart.
              dot->look.fill = Fixed(e.Failed ? p.signal : p.good);
              dot->look.radius = p.r(4);
              l->addWidget(dot, 0, Qt::AlignVCenter);
              l->addWidget(phoneFactText(w, p, e.Failed ? std::string(i18n::T("失败", "Failed"))
                                                         : std::string(i18n::T("已连上", "Connected"))),
                           1);
            }));
            into->addWidget(phoneFact(panel, p, std::string(i18n::T("出口", "Exit")), [p, e](QWidget* w, QHBoxLayout* l) {
              // An event without a node went out directly, and the fact says so instead of staying
              // blank.
              l->addWidget(phoneFactText(w, p, e.Node.empty() ? std::string(i18n::T("直接连接", "Direct")) : e.Node), 1);
            }));
            // Adds nothing visible when the event has no route or its group is no longer in the
            // snapshot.
            into->addWidget(phoneGroupFact(*u, p, panel, e.Route));
            into->addWidget(PhoneBtnRow(panel, p, std::string(i18n::T("完整日志 →", "Full log →")), "event-log", [u] {
              // The tab is chosen before the page switches, so the activity page opens on the
              // logs.
              u->act.tab.Set("logs");
              u->page.Set("activity");
            }));
          });
        }));
        return box;
      });
  rows->setObjectName("event-rows");
  bl->addWidget(rows);
  bl->addStretch(1);
  col->addWidget(Scroller(v, "events-x", body), 1);
  // Placed outside the scroller, so the foot stays in view while the events scroll above it.
  auto* foot = new QWidget(v);
  auto* fl = new QVBoxLayout(foot);
  fl->setContentsMargins(16, 0, 16, 14);
  fl->addWidget(home::EventsFoot(ui, p, foot, false));
  col->addWidget(foot);
  return v;
}

}  // namespace zorel::ui
