// The hero cell's expanded faces: the mode cards, the head with its exit, deck and lock lines,
// and the desktop and narrow-window layouts of the open cell.
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/reach.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/flag_text.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/home/board.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/hero.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/hero_parts.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/routes.h"
#include "ui/base/skin/logo.h"
#include "ui/base/skin/look.h"
#include "ui/window/helpers.h"

namespace zorel::ui::home {

using controls::Fixed;
using controls::MakeText;
using controls::Q;
using controls::QS;
using controls::Text;
using theme::Color;
using theme::Pal;
using namespace heroparts;

// ---- expanded ----

QWidget* ModeCardsView(UI& ui, const Pal& p, QWidget* parent, bool phone) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("mode-cards");
  QBoxLayout* l = phone ? static_cast<QBoxLayout*>(Col(w, 10)) : static_cast<QBoxLayout*>(Row(w, 10));
  l->setContentsMargins(0, 10, 0, 0);
  kit::Build(w, [&] {
    for (const auto& card : modeCards()) {
      auto* b = new controls::Button(w);
      b->setObjectName(QS(card.mode));
      b->setAccessibleName(QS(card.title));
      std::string mode = card.mode;
      auto current = [u, mode] { return u->snap.Get()->Mode == mode; };
      b->rest.radius = pc.r(10);
      // The current card has a 1.5-px ink border on the card colour, a hovered one the hover
      // colour; background and border move there over 150 ms, easing out. cur and hot are how
      // far the card is current and hovered (0 to 1).
      auto cur = std::make_shared<double>(kit::Untracked(current) ? 1 : 0);
      auto hot = std::make_shared<double>(0);
      b->rest.border = [pc, cur] { return theme::Mix(pc.hair, pc.ink, *cur); };
      b->rest.fill = [pc, cur, hot] { return theme::Mix(theme::Alpha(pc.hover, *hot), pc.card, *cur); };
      auto curAnim = std::make_shared<QPointer<QVariantAnimation>>();
      auto hotAnim = std::make_shared<QPointer<QVariantAnimation>>();
      auto move = [b](std::shared_ptr<double> value, std::shared_ptr<QPointer<QVariantAnimation>> anim, double to) {
        if (*anim) (*anim)->stop();
        if (*value == to) return;
        *anim = kit::Animate(b, *value, to, 150, kit::Bezier(0, 0, 0.58, 1), [b, value](double v) {
          *value = v;
          b->update();
        });
      };
      kit::Watch(b, [current, cur, curAnim, move] {
        double to = current() ? 1 : 0;
        kit::Untracked([&] {
          move(cur, curAnim, to);
          return 0;
        });
      });
      kit::Watch(b, [b, hot, hotAnim, move] {
        double to = b->hovered() ? 1 : 0;
        kit::Untracked([&] {
          move(hot, hotAnim, to);
          return 0;
        });
      });
      kit::Watch(b, [b, current] {
        // The border's width steps with the mark; its colour is what moves.
        b->rest.borderWidth = current() ? 1.5f : 1.0f;
        b->update();
      });
      b->follow();
      auto* cl = b->column(6, QMargins(14, 12, 14, 12));
      struct Head {
        bool cur = false, busy = false;
        bool operator==(const Head&) const = default;
      };
      cl->addWidget(kit::Rebuild<Head>(
          b, [u, current] { return Head{current(), current() && u->pending("mode")}; },
          [u, pc, mode, card](QWidget* host) -> QWidget* {
            bool cur = kit::Untracked([&] { return u->snap.Peek()->Mode == mode; });
            bool busy = cur && kit::Untracked([&] { return u->pending("mode"); });
            auto* row = new QWidget(host);
            auto* rl = Row(row, 8);
            rl->addWidget(ModeIcon(row, mode, 17, cur ? pc.ink : pc.mute));
            auto* t = Fixedw(Line(row, pc, card.title, {17, 700, false, 0, true}, pc.ink));
            t->setObjectName("mode-title");
            Share(t, modeWordMatch(mode));
            controls::Shimmer(t, busy, pc);
            rl->addWidget(t);
            if (cur) rl->addWidget(Fixedw(Line(row, pc, std::string(i18n::T("当前", "Current")), {11, 400}, pc.mute)));
            rl->addStretch(1);
            return row;
          }));
      // The description wraps to as many lines as it takes: a narrow card with large text
      // shows all of it.
      cl->addWidget(Line(b, pc, card.desc, {12, 400}, pc.mute, std::numeric_limits<int>::max()));
      // As high as its wrapped description needs at the width it gets (a button's own policy
      // would hold it at the height of its widest layout).
      b->setSizePolicy(phone ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred);
      // A click on the card that is not the snapshot's mode asks for it at once, even while
      // another change is under way: the controller runs mode changes one at a time and ends
      // on the newest asked for. No busy key holds the click back, so a second choice made
      // before the first one's snapshot is never dropped.
      QObject::connect(b, &QAbstractButton::clicked, b, [u, mode] {
        if (u->snap.Peek()->Mode == mode || !u->app || !u->app->setMode) return;
        u->doAction("", [f = u->app->setMode, mode](const Context&) { return f(mode); });
      });
      l->addWidget(b, phone ? 0 : 1);
    }
  });
  return w;
}

namespace {

struct LinkKind {
  std::string rid;
  int kind = 0;
  bool operator==(const LinkKind&) const = default;
};

// The head: exit row, deck line, exit IP, share row and lock line.
QWidget* HeroHead(UI& ui, const Pal& p, QWidget* parent, float width) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("hero-head-body");
  auto* col = Col(w, 0);
  // Room for what reaches out past its place (the pick block's ground, the group button's
  // hover fill); the body reaches as far out itself, so its content stands where it would.
  col->setContentsMargins(10, 4, 0, 0);
  SetOutset(w, QMargins(10, 4, 0, 0));
  // In the phone layout the head follows the phone's rules (its route choice among them).
  bool phone = kit::Untracked([&] {
    int ww = ui.winW.Get();
    return ww > 0 && ww < 600;
  });
  kit::Build(w, [&] {
    NowMemo* m = NowOf(ui, p, phone);
    auto* exitRow = new QHBoxLayout;
    exitRow->setSpacing(14);
    float fw = width - 64;
    auto sizeOf = [pc, fw](const HeroNow& h) {
      double ww = fw - ((h.ok && !pc.pick.empty()) ? 10 : 0);
      return heroSize([pc](const std::string& t, double s) { return Measure(pc, t, s); }, h.headline, h.ok, ww, 26, 20)
          .size;
    };
    AddOutset(exitRow, ExitElement(ui, p, w, m, sizeOf), 1);
    exitRow->addWidget(Switch(ui, p, w, true));
    col->addLayout(exitRow);

    // Deck line.
    col->addWidget(kit::Rebuild<HeroNow>(
        w, [m] { return m->Get(); },
        [u, pc, m](QWidget* host) -> QWidget* {
          HeroNow h = m->Peek();
          auto* d = new QWidget(host);
          d->setObjectName("hero-deck");
          auto* dl = Row(d, 8);
          dl->setContentsMargins(0, (h.switching || h.bad || h.on) ? 8 : 0, 0, 0);
          Said msg = heroDeckMessage(h, false);
          if (!msg.text.empty()) {
            auto* t = Line(d, pc, msg.text, {12.5, 400}, Role(pc, msg.color), 2);
            controls::Shimmer(t, msg.shimmer, pc);
            t->setObjectName("deck-message");
            // The link follows the sentence it ends; the sentence gives way to it when short of room.
            dl->addWidget(t, msg.addProvider ? 0 : 1);
            if (msg.addProvider) {
              auto* link = controls::UnderLink(d, pc, std::string(i18n::T("添加提供商 →", "Add provider →")),
                                               [u] { u->page.Set("providers"); });
              link->setObjectName("add-provider");
              dl->addWidget(link);
              dl->addStretch(1);
            }
            return d;
          }
          if (!h.on || !h.ok) return d;
          app::NodeView n = ExOf(*u, h);
          dl->addWidget(Fixedw(Line(d, pc, h.place, {12.5, 400}, pc.ink2)));
          dl->addWidget(controls::LocTag(d, pc, h.src));
          dl->addWidget(FromLine(d, pc, h, 12.5, true), 1);
          if (!n.History.empty()) {
            std::vector<int64_t> last(n.History.end() - std::min<ptrdiff_t>(8, static_cast<ptrdiff_t>(n.History.size())),
                                      n.History.end());
            auto* bars = HeroStabilityBars(d, pc, last, 3, 16);
            std::string cap = Sprintf(i18n::T("最近 %d 次测速", "Last %d tests"), static_cast<int>(last.size()));
            kit::SetTip(bars, cap);
            bars->setAccessibleName(QS(cap));
            dl->addWidget(bars);
          }
          if (h.tested) {
            if (h.timedOut) {
              dl->addWidget(controls::FailTag(d, pc, controls::fmtTest(n.Delay, n.Tested, n.Refused), 13));
            } else {
              std::string t = controls::fmtTest(n.Delay, n.Tested, n.Refused);
              auto sp = t.find(' ');
              Color c = DelayColor(pc, n.Delay, n.Tested);
              // The number and its unit: a row of their own, 2 apart, on one baseline.
              auto* fig = new QWidget(d);
              fig->setObjectName("deck-delay");
              auto* fl = Row(fig, 2);
              controls::FontSpec numF{22, 650, true, 0, true}, unitF{11.5, 600};
              fl->addWidget(Fixedw(Line(fig, pc, t.substr(0, sp), numF, c)), 0, Qt::AlignBottom);
              if (sp != std::string::npos) {
                auto* unit = Fixedw(Line(fig, pc, t.substr(sp + 1), unitF, c));
                unit->setObjectName("deck-unit");
                // Bottoms aligned, the unit raised by the difference of the two descents.
                double lift = QFontMetricsF(controls::MakeFont(pc, numF)).descent() -
                              QFontMetricsF(controls::MakeFont(pc, unitF)).descent();
                auto* ub = new QWidget(fig);
                auto* ul = Row(ub, 0);
                ul->setContentsMargins(0, 0, 0, std::max(0, static_cast<int>(std::lround(lift))));
                ul->addWidget(unit);
                fl->addWidget(ub, 0, Qt::AlignBottom);
              }
              fig->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
              dl->addWidget(fig, 0, Qt::AlignVCenter);
            }
          } else {
            dl->addWidget(Fixedw(Line(d, pc, std::string(i18n::T("还没测速", "Not tested yet")), {12, 400}, pc.mute)));
          }
          return d;
        }));
    // Exit IP.
    auto* ip = MakeText(w, p, [m] { return std::string(i18n::T("出口 IP ", "Exit IP ")) + m->Get().net; }, {12, 400, true},
                        Fixed(p.mute));
    ip->setObjectName("exit-ip");
    ip->setContentsMargins(0, 4, 0, 0);
    kit::Watch(ip, [ip, m] {
      ip->setVisible(!m->Get().net.empty());
      kit::SetTip(ip, m->Get().net);
    });
    col->addWidget(ip);
    // Share row.
    auto* share = new QWidget(w);
    share->setObjectName("hero-share");
    auto* sl = Row(share, 12);
    // Room for the group button's reach (2 to the left, 1 below), taken back by the row's own.
    sl->setContentsMargins(2, 8, 0, 1);
    SetOutset(share, QMargins(2, 0, 0, 1));
    // The group menu and the share sentence, 6 apart, give way before the action does.
    auto* which = new QWidget(share);
    which->setObjectName("hero-share-words");
    auto* wl = Row(which, 6);
    wl->setContentsMargins(2, 1, 0, 1);
    SetOutset(which, QMargins(2, 1, 0, 1));
    AddOutset(wl, GroupMenu(ui, p, which));
    auto* sw = MakeText(which, p, [m] { return heroShareWord(m->Get()); }, {12.5, 400}, Fixed(p.ink2));
    sw->setObjectName("share-word");
    sw->setMinimumWidth(0);
    wl->addWidget(sw, 1);
    // Its own width, given up when short of room: the action follows the sentence.
    which->setMinimumWidth(0);
    which->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    AddOutset(sl, which, 0);
    sl->addWidget(kit::Rebuild<LinkKind>(
        share,
        [m] {
          const HeroNow& h = m->Get();
          int kind = h.nodes && h.direct && h.choosesExit && h.mode == "rule" && !h.imported ? 1 : 0;
          return LinkKind{h.rid, kind};
        },
        [u, pc, m](QWidget* host) -> QWidget* {
          HeroNow h = m->Peek();
          if (!(h.nodes && h.direct && h.choosesExit && h.mode == "rule" && !h.imported)) return new QWidget(host);
          std::string rid = h.rid;
          auto* link = controls::UnderLink(host, pc, std::string(i18n::T("改为走节点", "Use a node")), [u, rid] { setExitDirectOf(*u, rid, false); });
          link->setObjectName("use-node");
          return link;
        }));
    sl->addStretch(1);
    AddOutset(col, share);
    // Lock line.
    struct LockLook {
      std::string names;
      bool on = false;
      bool operator==(const LockLook&) const = default;
    };
    col->addWidget(kit::Rebuild<LockLook>(
        w,
        [u] {
          const app::Snapshot& s = *u->snap.Get();
          LockLook l;
          for (const auto& r : s.Routes)
            if (r.Locked) l.names += (l.names.empty() ? "" : std::string(i18n::T("、", ", "))) + r.Name;
          l.on = s.Takeover.On;
          return l;
        },
        [u, pc](QWidget* host) -> QWidget* {
          LockLook l = kit::Untracked([&] {
            const app::Snapshot& s = *u->snap.Peek();
            LockLook ll;
            for (const auto& r : s.Routes)
              if (r.Locked) ll.names += (ll.names.empty() ? "" : std::string(i18n::T("、", ", "))) + r.Name;
            ll.on = s.Takeover.On;
            return ll;
          });
          auto* row = new QWidget(host);
          row->setObjectName("hero-lock");
          if (l.names.empty()) return row;
          auto* rl = Row(row, 6);
          rl->setContentsMargins(0, 6, 0, 0);
          rl->addWidget(new HeroPadlock(row, pc.ink2));
          std::string rest = " · " + l.names + std::string(i18n::T("：", ": ")) +
                             (l.on ? std::string(i18n::T("走不了节点时断开，不改走直连", "cut off when no node can carry them, never sent direct"))
                                   : std::string(i18n::T("现在没有接管，这些分组的连接被拦下",
                                               "not taken over now, so their connections are refused")));
          // One text of up to two lines: "Exit lock" in ink and semibold, the rest in ink2, the
          // second line starting under the first word. The names are the user's: escaped.
          std::string word(i18n::T("出口锁定", "Exit lock"));
          auto* t = new QLabel(row);
          t->setObjectName("hero-lock-text");
          t->setTextFormat(Qt::RichText);
          t->setWordWrap(true);
          t->setTextInteractionFlags(Qt::NoTextInteraction);
          t->setFont(controls::MakeFont(pc, {12, 400}));
          auto richAt = [word, pc](const QString& tail) {
            return QString("<span style=\"color:%1;font-weight:600\">%2</span><span style=\"color:%3\">%4</span>")
                .arg(controls::Q(pc.ink).name(), QS(word).toHtmlEscaped(), controls::Q(pc.ink2).name(),
                     tail.toHtmlEscaped());
          };
          t->setText(richAt(QS(rest)));
          // Past two lines the rest is cut with "…", measured at the label's width as it is laid out.
          struct Cut : QObject {
            QLabel* label;
            QString rest;
            std::function<QString(const QString&)> rich;
            Cut(QLabel* l, QString r, std::function<QString(const QString&)> f)
                : QObject(l), label(l), rest(std::move(r)), rich(std::move(f)) {}
            bool eventFilter(QObject*, QEvent* e) override {
              if (e->type() != QEvent::Resize || label->width() <= 0) return false;
              QFontMetricsF fm(label->font());
              double two = 2 * fm.lineSpacing() + 1;
              auto fits = [&](const QString& tail) {
                QTextDocument doc;
                doc.setDefaultFont(label->font());
                doc.setDocumentMargin(0);
                doc.setTextWidth(label->width());
                doc.setHtml(rich(tail));
                return doc.size().height() <= two;
              };
              QString shown = rest;
              if (!fits(shown)) {
                int lo = 0, hi = static_cast<int>(rest.size());
                // Cut only where one character the eye sees ends (never inside a flag or an emoji).
                auto head = [&](int n) {
                  QTextBoundaryFinder b(QTextBoundaryFinder::Grapheme, rest);
                  b.setPosition(n);
                  if (!b.isAtBoundary()) n = static_cast<int>(b.toPreviousBoundary());
                  return rest.left(std::max(0, n));
                };
                while (hi - lo > 1) {
                  int mid = (lo + hi) / 2;
                  (fits(head(mid) + "…") ? lo : hi) = mid;
                }
                shown = head(lo) + "…";
              }
              QString want = rich(shown);
              if (label->text() != want) label->setText(want);
              return false;
            }
          };
          t->installEventFilter(new Cut(t, QS(rest), richAt));
          t->setAccessibleName(QS(word + rest));
          t->setMaximumHeight(static_cast<int>(std::ceil(2 * QFontMetricsF(t->font()).lineSpacing())) + 1);
          t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          rl->addWidget(t, 1);
          return row;
        }));
  });
  return w;
}

}  // namespace

namespace {

// The collapse button's reach past its place: 4 px up, 6 px right.
const QMargins kCloseReach(0, 4, 6, 0);

// The place the landed exit takes in the bar's row: as wide as the exit once at 16 px, and the
// one item of the row that gives way when the row runs short (the mode word, the switch and the
// collapse button keep their width).
class ExitRoom : public QWidget {
 public:
  explicit ExitRoom(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFixedHeight(1);
  }
  void setRoom(int w) {
    if (w == w_) return;
    w_ = w;
    updateGeometry();
  }
  int room() const { return w_; }
  QSize sizeHint() const override { return {w_, 1}; }
  QSize minimumSizeHint() const override { return {0, 1}; }

 private:
  int w_ = 0;
};

// The flying exit: the head's exit text painted at a scale as it moves into the bar.
class FlyingExit : public QWidget {
 public:
  FlyingExit(QWidget* parent, const Pal& p, NowMemo* m) : QWidget(parent), pal_(p), m_(m) {
    setObjectName("hero-bar-exit");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  double size = 16, scale = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    const HeroNow& h = m_->Peek();
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    double s = size * scale;
    QFont f = controls::MakeFont(pal_, {s, 700, false, -0.8 * s / 46, true});
    double x = 0;
    if (h.ok) {
      double badge = std::round(0.8 * s);
      QRectF r(0, (height() - badge) / 2, badge, badge);
      controls::PaintFlagBadge(g, pal_, r, h.flag);
      x = badge + std::round(0.34 * s);
    }
    g.setFont(f);
    g.setPen(Q(h.bad ? pal_.signal : h.on ? pal_.ink : pal_.mute));
    controls::DrawFlagText(g, QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, QS(h.headline));
  }

 private:
  Pal pal_;
  NowMemo* m_;
};

}  // namespace

QWidget* HeroExpandedPhone(UI& ui, const Pal& p, QWidget* parent, float W) {
  UI* u = &ui;
  Pal pc = p;
  auto* v = new QWidget(parent);
  v->setObjectName("hero-expanded-phone");
  kit::Build(v, [&] { SeeExit(ui, v, true); });
  auto* col = Col(v, 0);
  auto* scroll = new QScrollArea(v);
  scroll->setObjectName("hero-scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget;
  auto* bl = Col(body, 0);
  auto* head = new controls::Button(body);
  head->setObjectName("hero-head");
  head->setMinimumWidth(1);
  head->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  head->focusRing = false;
  head->rest.fill = head->hover.fill = head->press.fill = Fixed(p.paper);
  head->follow();
  head->setCursor(Qt::PointingHandCursor);
  // The head folds the cell when clicked, but it is no button to a screen reader and has no
  // name: a plain container (the kit's NoRole would hide the exit's texts inside it too).
  kit::SetRole(head, QAccessible::Client);
  QObject::connect(head, &QAbstractButton::clicked, head, [u] { u->home.fold(); });
  auto* hl = head->column(0, QMargins(26, 18, 26, 14));
  auto* top = new QHBoxLayout;
  QWidget* headBody = nullptr;
  auto* close = controls::IconBtn(head, p, "×", std::string(i18n::T("收起", "Collapse")), 18);
  close->setObjectName("hero-close");
  QObject::connect(close, &QAbstractButton::clicked, close, [u] { u->home.fold(); });
  kit::Build(head, [&] { headBody = HeroHead(ui, p, head, std::min(W - 92, 640.0f)); });
  AddOutset(top, headBody, 1, Qt::AlignTop);
  top->addSpacing(12);
  // It reaches 4 px up and 6 px right into the head's padding, its neighbours left in place.
  controls::AddReaching(top, close, kCloseReach, 0, Qt::AlignTop);
  hl->addLayout(top);
  bl->addWidget(head);
  auto* rule = new controls::Box(body);
  rule->look.fill = Fixed(p.hair);
  rule->setFixedHeight(1);
  bl->addWidget(rule);
  auto* sec = new QWidget(body);
  auto* sl = Col(sec, 0);
  sl->setContentsMargins(26, 16, 26, 18);
  sl->addWidget(controls::Kicker(sec, p, std::string(i18n::T("模式", "Mode"))));
  sl->addWidget(ModeCardsView(ui, p, sec, true));
  sl->addSpacing(22);
  sl->addWidget(controls::Kicker(sec, p, std::string(i18n::T("接管范围", "What it takes over"))));
  // On Linux the takeover is the system proxy or TUN: no VPN section, the TUN card only.
  sl->addSpacing(14);
  // The column ends with the TUN card: the developer tools have their own row on the phone's
  // takeover page.
  if (auto build = UI::partBuilder("tunCard")) sl->addWidget(build(ui, p, sec));
  bl->addWidget(sec);
  bl->addStretch(1);
  body->setMinimumWidth(1);
  scroll->setWidget(body);
  body->setAutoFillBackground(false);
  col->addWidget(scroll, 1);

  // The bar over the scroll view's top.
  QPointer<QWidget> anchor = headBody->findChild<QWidget*>("hero-exit");
  auto* paper = new controls::Box(v);
  paper->setObjectName("hero-bar-paper");
  paper->look.fill = Fixed(p.paper);
  paper->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* paperRule = new controls::Box(paper);
  paperRule->look.fill = Fixed(p.hair);
  auto* row = new QWidget(v);
  row->setObjectName("hero-bar");
  row->setAutoFillBackground(false);
  auto* rl = Row(row, 12);
  // 20 on the right less the 6 the collapse button reaches into it.
  rl->setContentsMargins(26, 0, 14, 0);
  NowMemo* m = nullptr;
  FlyingExit* fly = nullptr;
  ExitRoom* room = nullptr;
  QWidget* rowExit = nullptr;
  kit::Build(row, [&] {
    m = NowOf(ui, p, true);
    room = new ExitRoom(row);
    room->setObjectName("exit-room");
    rl->addWidget(room);
    // Without a morph to fly (the head's exit not laid out) the exit stands in the row at 16 px.
    struct RowExitLook {
      bool ok = false;
      std::string flag;
      bool operator==(const RowExitLook&) const = default;
    };
    rowExit = kit::Rebuild<RowExitLook>(
        row,
        [m] {
          const HeroNow& h = m->Get();
          return RowExitLook{h.ok, h.flag};
        },
        [u, pc, m](QWidget* host) -> QWidget* {
          HeroNow h = m->Peek();
          // At its natural width, giving way when the row runs short.
          auto text = [&](QWidget* par) {
            Text* t = ExitText(par, pc, m, 16, false, false);
            t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            return t;
          };
          if (!h.ok) return text(host);
          QWidget* f = controls::Flagged(host, pc, text, 16, ExOf(*u, h));
          f->setMinimumWidth(0);
          return f;
        });
    rowExit->setObjectName("bar-exit-text");
    rowExit->setMinimumWidth(0);
    rl->addWidget(rowExit);
    auto* mode = Fixedw(MakeText(row, pc, [u] { return modeWord(u->snap.Get()->Mode); }, {12, 400}, Fixed(pc.mute)));
    mode->setObjectName("bar-mode");
    rl->addWidget(mode);
    rl->addStretch(1);
    auto* sw = Switch(ui, pc, row, false);
    sw->setObjectName("bar-takeover");
    rl->addWidget(sw);
    auto* bc = controls::IconBtn(row, pc, "×", std::string(i18n::T("收起", "Collapse")), 18);
    bc->setObjectName("bar-close");
    QObject::connect(bc, &QAbstractButton::clicked, bc, [u] { u->home.fold(); });
    rl->addWidget(bc);
    fly = new FlyingExit(v, pc, m);
  });
  auto* paperFx = new QGraphicsOpacityEffect(paper);
  paper->setGraphicsEffect(paperFx);
  auto* rowFx = new QGraphicsOpacityEffect(row);
  row->setGraphicsEffect(rowFx);
  QPointer<QScrollArea> sp = scroll;
  auto layoutBar = [=]() {
    if (!sp) return;
    float scrollY = static_cast<float>(sp->verticalScrollBar()->value());
    HeroMorph morph;
    // The exit's own place in the head, without the pick block's reach past it.
    QMargins reach = OutsetOf(anchor);
    if (anchor && anchor->height() - reach.top() - reach.bottom() > 0) {
      QPoint at = anchor->mapToGlobal(QPoint(reach.left(), reach.top())) - sp->mapToGlobal(QPoint(0, 0));
      morph = heroExitMorph(scrollY, static_cast<float>(at.x()), static_cast<float>(at.y()),
                            static_cast<float>(anchor->height() - reach.top() - reach.bottom()),
                            anchor->property("exitSize").toFloat());
    }
    HeroBarLook b = heroBarLook(scrollY, morph);
    int w = v->width();
    paper->setGeometry(0, 0, w, 50);
    paperRule->setGeometry(0, 49, w, 1);
    row->setGeometry(0, 0, w, 50);
    paper->setVisible(b.present);
    row->setVisible(b.present);
    paperFx->setOpacity(b.paper);
    rowFx->setOpacity(b.row);
    row->setAttribute(Qt::WA_TransparentForMouseEvents, !b.rowInput);
    if (anchor) anchor->setVisible(true);
    if (anchor) {
      auto* fx = qobject_cast<QGraphicsOpacityEffect*>(anchor->graphicsEffect());
      if (!fx) {
        fx = new QGraphicsOpacityEffect(anchor);
        anchor->setGraphicsEffect(fx);
      }
      fx->setOpacity(b.k > 0 && b.flying ? 0 : 1);
    }
    fly->setVisible(b.present && b.flying);
    // The landed exit takes the pointer, so its tooltip (the whole headline) shows.
    fly->setAttribute(Qt::WA_TransparentForMouseEvents, b.k < 1);
    if (m) kit::SetTip(fly, m->Peek().headline);
    rowExit->setVisible(b.present && !b.flying);
    if (b.flying) {
      // The exit as wide as its headline and flag at the head's size (not the head's whole
      // exit slot), at most half the window; the scale then shrinks it, and the room in the
      // row is what it takes once landed at 16 px.
      const HeroNow& h = m->Peek();
      double natural = LandedExitWidth(pc, h.headline, morph.size, h.ok);
      double maxW = std::max(0.5 * u->winW.Peek(), 0.0);
      if (maxW > 0) natural = std::min(natural, maxW);
      double shown = natural * b.scale;
      fly->size = morph.size;
      fly->scale = b.scale;
      fly->setGeometry(static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(std::max(shown, 1.0)),
                       static_cast<int>(std::max(morph.h * b.scale, 1.0f)));
      fly->update();
      room->setRoom(static_cast<int>(std::ceil(natural * 16 / std::max(morph.size, 1.0f))));
    } else {
      room->setRoom(0);
    }
    paper->raise();
    row->raise();
    fly->raise();
  };
  QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, v, [layoutBar](int) { layoutBar(); });
  struct Fit : QObject {
    std::function<void()> f;
    explicit Fit(QObject* o, std::function<void()> fn) : QObject(o), f(std::move(fn)) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize || e->type() == QEvent::Move || e->type() == QEvent::Show) f();
      return false;
    }
  };
  v->installEventFilter(new Fit(v, layoutBar));
  // The head's exit moves and changes height as its text does.
  if (anchor) anchor->installEventFilter(new Fit(anchor, layoutBar));
  // The flying exit paints the hero record and takes its width from it, so a new headline (a
  // switch ending, the takeover lost) or a new window width places it again while the bar shows.
  kit::Watch(row, [m, u, layoutBar] {
    if (m) m->Get();
    u->winW.Get();
    kit::Untracked(layoutBar);
  });
  return v;
}

QWidget* HeroExpanded(UI& ui, const Pal& p, QWidget* parent, float W) {
  bool phone = kit::Untracked([&] {
    int w = ui.winW.Get();
    return w > 0 && w < 600;
  });
  if (phone) return HeroExpandedPhone(ui, p, parent, W);
  UI* u = &ui;
  auto* v = new QWidget(parent);
  v->setObjectName("hero-expanded");
  kit::Build(v, [&] { SeeExit(ui, v, false); });
  auto* col = Col(v, 0);
  auto* head = new controls::Button(v);
  head->setObjectName("hero-head");
  head->focusRing = false;
  head->setCursor(Qt::PointingHandCursor);
  // The head folds the cell when clicked, but it is no button to a screen reader and has no
  // name: a plain container (the kit's NoRole would hide the exit's texts inside it too).
  kit::SetRole(head, QAccessible::Client);
  QObject::connect(head, &QAbstractButton::clicked, head, [u] { u->home.fold(); });
  auto* hl = head->column(0, QMargins(26, 18, 26, 6));
  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  float hw = std::min(W - 92, 640.0f);
  auto* headBody = HeroHead(ui, p, head, hw);
  AddOutset(top, headBody, 1, Qt::AlignTop);
  auto* close = controls::IconBtn(head, p, "×", std::string(i18n::T("收起", "Collapse")), 18);
  close->setObjectName("hero-close");
  QObject::connect(close, &QAbstractButton::clicked, close, [u] { u->home.fold(); });
  top->addSpacing(12);
  // It reaches 4 px up and 6 px right into the head's padding, its neighbours left in place.
  controls::AddReaching(top, close, kCloseReach, 0, Qt::AlignTop);
  hl->addLayout(top);
  hl->addSpacing(14);
  hl->addWidget(controls::Kicker(head, p, std::string(i18n::T("模式", "Mode"))));
  hl->addWidget(ModeCardsView(ui, p, head, false));
  col->addWidget(head);
  // The nodes area: the strategy tab of the hero's group, lent by the routes screen.
  auto* nodes = new QWidget(v);
  nodes->setObjectName("hero-nodes");
  auto* nl = Col(nodes, 0);
  struct NodesKey {
    std::string rid;
    bool imported = false;
    bool operator==(const NodesKey&) const = default;
  };
  Pal pc = p;
  nl->addWidget(kit::Rebuild<NodesKey>(
      nodes,
      [u] {
        const app::Snapshot& s = *u->snap.Get();
        return NodesKey{heroRoute(s, u->shownSettings()), s.Imported.has_value()};
      },
      [u, pc, W](QWidget* host) -> QWidget* {
        std::string rid = kit::Untracked([&] { return heroRoute(*u->snap.Peek(), u->shownSettings()); });
        host->setProperty("route", QS(rid));
        host->setProperty("place", "home");
        host->setProperty("width", static_cast<double>(W));
        if (auto build = UI::partBuilder("groupPolicyTabOn")) return build(*u, pc, host);
        return new QWidget(host);
      }),
      1);
  col->addWidget(nodes, 1);
  return v;
}

}  // namespace zorel::ui::home
