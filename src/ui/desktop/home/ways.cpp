/*
 * Builds the takeover cards and the exit-lock line from the current snapshot. The text functions
 * keep no state; the widgets call them inside watched or rebuilt closures, so a new snapshot
 * reaches the screen without the cards being rebuilt by hand. A click starts an action under the
 * key from wayKey, and the pending state of that same key drives the card's border, shimmer and
 * note. The closures hold a plain pointer to the UI, which therefore has to outlive the widgets.
 */
#include "ui/desktop/home/ways.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/flights.h"

namespace zorel::ui::home {

using controls::Button;
using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using theme::Color;
using theme::Pal;

// The click handler and the busy test both go through this, so they agree on the key: "sys" gives
// "entry:sys".
std::string wayKey(const std::string& id) { return "entry:" + id; }

std::string tunNote(const app::Snapshot& s) {
  if (s.Takeover.Tun.Status == "install")
    return std::string(i18n::T("所有应用 · 首次需要授权", "All apps · Needs authorization the first time"));
  return std::string(i18n::T("所有应用，包括不认系统代理的", "All apps, including those that ignore the system proxy"));
}

std::string wayNote(const app::Snapshot& s, const std::string& id, bool busy, const std::string& note) {
  if (!busy) return note;
  // Only a TUN card whose core is still to be installed mentions the system dialog; other busy
  // cards get the general wording below.
  if (id == "tun" && s.Takeover.Tun.Status == "install")
    return std::string(i18n::T("正在安装，请在系统弹窗中确认…", "Installing; confirm in the system dialog…"));
  return std::string(i18n::T("正在接管…", "Taking over…"));
}

std::vector<std::string> entryNames(const app::Snapshot& s) {
  std::vector<std::string> out;
  // The wanted flags count only while takeover is on, so a way that is wanted but idle is not
  // listed.
  if (!s.Takeover.On) return out;
  if (s.Takeover.System.Wanted) out.emplace_back(i18n::T("系统代理", "System proxy"));
  if (s.Takeover.Tun.Wanted) out.emplace_back("TUN");
  const Json& g = s.Takeover.Gateway;
  // The gateway is raw JSON, so its shape is tested before the value is read. A missing key or a
  // "wanted" that is not a boolean counts as not wanted, where get<bool> on another type would
  // throw.
  if (g.is_object() && g.contains("wanted") && g["wanted"].is_boolean() && g["wanted"].get<bool>())
    out.emplace_back(i18n::T("网关", "Gateway"));
  return out;
}

LockLine lockLine(const app::Snapshot& s) {
  LockLine l;
  // Without a lock the default LockLine goes back with shown false, which LockWord turns into an
  // empty region.
  if (!s.Takeover.Lock) return l;
  l.shown = true;
  std::string names;
  for (const auto& r : s.Routes) {
    if (!r.Locked) continue;
    // The separator goes in only once a name is there: locked routes A and C around an unlocked B
    // read "A, C".
    if (!names.empty()) names += i18n::T("、", ", ");
    names += r.Name;
  }
  l.text = std::string(i18n::T("出口锁定 · 经系统代理拦下 ", "Exit lock · refusing via the system proxy: ")) + names;
  l.tip = std::string(i18n::T("没开 TUN 时，出口锁定只管得住跟随系统代理的程序；不读系统代理的命令行工具、SDK 和应用仍会直连",
                              "Without TUN the exit lock only holds programs that follow the system proxy; "
                              "command-line tools, SDKs and apps that ignore it still go direct"));
  // A detail on the lock replaces both the text and the tip, so the list of locked routes built
  // above is then not shown.
  if (!s.Takeover.Lock->Detail.empty()) l.text = l.tip = s.Takeover.Lock->Detail;
  l.error = s.Takeover.Lock->Status == "error";
  return l;
}

QWidget* WayChoice(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& title,
                   const std::string& note) {
  UI* u = &ui;
  auto* b = new Button(parent);
  b->setObjectName(QS(id));
  b->setAccessibleName(QS(title));
  // Reads the pending state at each call, so a watcher that calls it runs again when the action
  // starts or ends.
  auto busy = [u, id] { return u->pending(wayKey(id)); };
  // Under the pointer and while busy the card takes a 1.5-px ink border on the card colour;
  // the width changes at once, only the colours move there over 150 ms.
  auto hot = std::make_shared<double>(0);
  b->rest.radius = p.r(12);
  b->rest.border = [p, hot] { return theme::Mix(p.hair, p.ink, *hot); };
  b->rest.fill = [p, hot] { return theme::Alpha(p.card, *hot); };
  b->rest.borderWidth = 1;
  b->ring = [p] { return p.accLine(); };
  auto anim = std::make_shared<QPointer<QVariantAnimation>>();
  // Runs again when the hover or busy state changes. The hot value is a plain shared double that
  // the colour closures read, not a signal, so each animation step has to ask for a repaint
  // itself.
  kit::Watch(b, [b, busy, hot, anim] {
    double to = b->hovered() || busy() ? 1 : 0;
    b->rest.borderWidth = to > 0 ? 1.5f : 1.0f;
    // Starting the animation is kept out of tracking, so nothing read here becomes a reason for
    // the watcher to run again.
    kit::Untracked([&] {
      // The earlier run is stopped first, or two animations would write the same value. The new
      // one starts from the current value: a pointer leaving at 0.4 fades from 0.4 to 0 without a
      // jump. The QPointer turns null if the animation has been deleted.
      if (*anim) (*anim)->stop();
      *anim = kit::Animate(b, *hot, to, 150, QEasingCurve(QEasingCurve::OutCubic), [b, hot](double v) {
        *hot = v;
        b->update();
      });
      return 0;
    });
  });
  auto* col = b->column(3, QMargins(18, 14, 18, 14));
  // The title: rebuilt when the busy state changes, shimmering while busy.
  auto* title_ = kit::Rebuild<bool>(b, busy, [p, title, busy](QWidget* parent) -> QWidget* {
    auto* t = MakeText(parent, p, title, {22, 700, false, 0, true}, Fixed(p.ink));
    t->setObjectName("way-title");
    // Untracked, because the surrounding rebuild already depends on the busy state.
    controls::Shimmer(t, kit::Untracked(busy), p);
    return t;
  });
  Share(title_, entryMatch(id));
  col->addWidget(title_);
  // The note is computed again from the snapshot and the busy state, but its idle text is the
  // string captured when the card was built.
  auto* n = MakeText(b, p, [u, id, busy, note] { return wayNote(*u->snap.Get(), id, busy(), note); }, {12, 400},
                     Fixed(p.mute));
  n->setObjectName("way-note");
  n->setWrap(2);
  col->addWidget(n);
  // A click only ever turns a way on.
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
    if (!u->app) return;
    auto act = id == "sys" ? u->app->setSystemProxy : u->app->setTun;
    // An action that is not set makes the click do nothing. The function is copied, so the task
    // started below does not go back to u->app for it.
    if (!act) return;
    u->doAction(wayKey(id), [act](const Context&) { return act(true); });
  });
  b->follow();
  return b;
}

QWidget* EntryChoices(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("entry-choices");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);
  col->addWidget(WayChoice(ui, p, w, "sys", std::string(i18n::T("系统代理", "System proxy")),
                           std::string(i18n::T("浏览器和大多数应用 · 推荐", "Browsers and most apps · Recommended"))));
  // The TUN card is rebuilt when its note changes.
  col->addWidget(kit::Rebuild<std::string>(w, [u] { return tunNote(*u->snap.Get()); }, [u, p](QWidget* parent) {
    // WayChoice takes its idle note as a fixed string, so a new note needs a new card. The key
    // above and this read use the same function; here it is untracked because the key already
    // watches it. The system proxy card has a constant note and needs no rebuild.
    return WayChoice(*u, p, parent, "tun", "TUN", kit::Untracked([u] { return tunNote(*u->snap.Get()); }));
  }));
  return w;
}

namespace {

// The padlock: a 14 × 10 body at (5, 11) and a shackle rising to y 7 over a radius of 4, in
// a 24-unit box, stroke 1.8 with round caps and joins.
class Padlock : public QWidget {
 public:
  // The colour is a function read at each paint. Mouse events pass through the icon to the widget
  // beneath it.
  Padlock(QWidget* parent, std::function<Color()> color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(11, 11);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // The drawing stays in 24-unit coordinates and is scaled to the widget: at 11 px the factor is
    // about 0.46, so the 1.8 stroke comes out near 0.8 px.
    g.scale(width() / 24.0, height() / 24.0);
    QPen pen(Q(color_()), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    QPainterPath shackle(QPointF(8, 11));
    shackle.lineTo(8, 7);
    // The box is centred on (12, 7) with radius 4. Starting at 180 degrees and sweeping by -180
    // goes clockwise over the top, from (8, 7) to (16, 7); a positive sweep would bulge downward
    // into the body.
    shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
    shackle.lineTo(16, 11);
    g.drawPath(shackle);
  }

 private:
  std::function<Color()> color_;
};

}  // namespace

QWidget* LockWord(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  // The key is the whole LockLine, so a change in the text, tip or error state rebuilds the line.
  // A field added to the struct joins the comparison through its defaulted operator==.
  auto* region = kit::Rebuild<LockLine>(parent, [u] { return lockLine(*u->snap.Get()); }, [u, p](QWidget* parent) -> QWidget* {
    LockLine l = kit::Untracked([u] { return lockLine(*u->snap.Get()); });
    if (!l.shown) return nullptr;
    auto* w = new QWidget(parent);
    w->setObjectName("lock-line");
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    struct Dashed : QWidget {
      Color c;
      Dashed(QWidget* parent, Color color) : QWidget(parent), c(color) { setFixedHeight(1); }
      void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        QPen pen(Q(c), 1, Qt::DashLine);
        g.setPen(pen);
        // A y of 0.5 centres the 1 px pen on the widget's single pixel row.
        g.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
      }
    };
    col->addWidget(new Dashed(w, p.hair));
    auto* row = new QWidget(w);
    row->setObjectName("lock-word");
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 6, 0, 6);
    rl->setSpacing(6);
    Color c = l.error ? p.signal : p.ink2;
    rl->addWidget(new Padlock(row, [c] { return c; }));
    auto* t = MakeText(row, p, l.text, {11.5, 400}, Fixed(c));
    t->setObjectName("lock-text");
    // Lets the row become narrower than its text, so a long list of route names does not force the
    // parent wider.
    t->setMinimumWidth(0);
    kit::SetTip(t, l.tip);
    rl->addWidget(t, 1);
    col->addWidget(row);
    return w;
  });
  region->setObjectName("lock-region");
  return region;
}

namespace {
// The first-run setup's ready step shows the way cards.
const bool kWaysLent = (UI::registerPart("entryChoices", [](UI& ui, const Pal& p, QWidget* parent) -> QWidget* {
                          return EntryChoices(ui, p, parent);
                        }),
                        true);
}  // namespace

}  // namespace zorel::ui::home
