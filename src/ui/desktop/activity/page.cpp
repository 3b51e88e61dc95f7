// The activity page: the header with its tabs and live strip, the connections tab (filter
// field, status segments, Close all, the table), the log tab and the devices tab.
#include <QEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "base/files.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/activity/bar.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/activity/page_parts.h"
#include "ui/window/home_tab.h"
#include "ui/window/helpers.h"

namespace zorel::ui {

using namespace activity;
using namespace controls;
using namespace actpage;

namespace actpage {

std::string Tr(const char* zh, const char* en) { return std::string(i18n::T(zh, en)); }

std::string Fmt(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  char buf[160];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}

// A tab's column, and its filter field bound to the text it filters by.
QVBoxLayout* TabColumn(QWidget* w, const char* name) {
  w->setObjectName(name);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  return col;
}

// "Clear filter", shown while filtered.
QWidget* ClearFilter(QWidget* parent, const Pal& p, const std::string& key, std::function<bool()> filtered,
                     std::function<void()> clear) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  auto* l = b->row(0, QMargins(4, 2, 4, 2));
  auto* t = new Text(b, p, FontSpec{12, 400}, [b, p] { return b->hovered() ? p.ink : p.mute; });
  t->setText(Tr("清除筛选", "Clear filter"));
  l->addWidget(t);
  b->setAccessibleName(t->text());
  b->follow();
  b->setMinimumWidth(t->sizeHint().width() + 8);
  kit::Watch(b, [b, filtered] { b->setVisible(filtered()); });
  QObject::connect(b, &QAbstractButton::clicked, [clear] { clear(); });
  return b;
}

}  // namespace actpage

namespace {

// The window's active state, followed through its events. It belongs to the page that made
// it, so a page rebuilt (a look, language or layout change) leaves one watch on the window.
class ActiveWatch : public QObject {
 public:
  ActiveWatch(QWidget* page, QWidget* win, kit::Signal<bool>* active) : QObject(page), active_(active) {
    setObjectName("active-watch");
    active_->Set(win->isActiveWindow());
    win->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) active_->Set(true);
    else if (e->type() == QEvent::WindowDeactivate) active_->Set(false);
    (void)o;
    return false;
  }

 private:
  kit::Signal<bool>* active_;
};

// ---- columns ----

struct Col {
  const char* zh;
  const char* en;
  const char* key;
  int width;
  int grow;  // per cent, flexible columns only
  int min;
  bool right;
};
const Col kCols[11] = {
    {"", "", "", 12, 0, 0, false},
    {"来源", "Source", "app", 72, 0, 0, false},
    {"目标", "Target", "host", 0, 145, 120, false},
    {"协议", "Net", "", 36, 0, 0, false},
    {"命中规则", "Rule", "rule", 0, 120, 80, false},
    {"路由 · 出口", "Route · Exit", "exit", 0, 120, 110, false},
    {"速率", "Rate", "rate", 76, 0, 0, true},
    {"下载", "Down", "down", 66, 0, 0, true},
    {"上传", "Up", "up", 66, 0, 0, true},
    {"时长", "Time", "dur", 60, 0, 0, true},
    {"", "", "", 18, 0, 0, false},
};
constexpr int kRowWidth = 824;
constexpr int kListPad = 26;  // the connection list's side padding

void Place(QHBoxLayout* l, QWidget* w, int i) {
  const Col& c = kCols[i];
  if (c.width > 0) {
    w->setFixedWidth(c.width);
    l->addWidget(w, 0);
  } else {
    w->setMinimumWidth(c.min);
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(w, c.grow);
  }
}

Color StatusColor(const Pal& p, const std::string& s) {
  if (s == "closed") return p.faint;
  if (s == "failed") return p.signal;
  if (s == "blocked") return p.warn;
  return p.good;
}

// The Route · Exit cell: the route group's swatch, then its name and what follows it, each
// span in its own colour, cut with "…" where the cell ends (the whole text as its tooltip).
// The target: the host in the row's primary colour, then ":" and the port a step smaller in
// mute; the host is cut when room is short, the port stays. The whole target is its name and,
// when cut, its tooltip.
class TargetCell : public QWidget {
 public:
  TargetCell(QWidget* parent, const Pal& p) : QWidget(parent), mute_(p.mute) {
    setObjectName("target");
    host_ = MakeFont(p, FontSpec{12.5, 600});
    port_ = MakeFont(p, FontSpec{11, 400, true});
    setFont(host_);
    SetA11y(this, A11y::Text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  void set(const QString& host, const QString& port, Color ink) {
    if (host == host_text_ && port == port_text_ && ink == ink_) return;
    host_text_ = host;
    port_text_ = port;
    ink_ = ink;
    QString full = port.isEmpty() ? host : host + ":" + port;
    setAccessibleName(full);
    setProperty("shownText", full);
    update();
  }
  QSize sizeHint() const override { return QSize(120, QFontMetrics(host_).height()); }
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* he = static_cast<QHelpEvent*>(e);
      if (cut_) QToolTip::showText(he->globalPos(), kit::PlainTip(accessibleName()), this);
      else QToolTip::hideText();
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::TextAntialiasing);
    QFontMetricsF hm(host_), pm(port_);
    QString tail = port_text_.isEmpty() ? QString() : ":" + port_text_;
    double tailW = tail.isEmpty() ? 0 : pm.horizontalAdvance(tail);
    double room = std::max(0.0, width() - tailW);
    QString host = hm.elidedText(host_text_, Qt::ElideRight, room);
    cut_ = host != host_text_;
    g.setFont(host_);
    g.setPen(Q(ink_));
    double base = (height() + hm.ascent() - hm.descent()) / 2.0;
    g.drawText(QPointF(0, base), host);
    if (!tail.isEmpty()) {
      g.setFont(port_);
      g.setPen(Q(mute_));
      g.drawText(QPointF(hm.horizontalAdvance(host), base), tail);
    }
  }

 private:
  QFont host_, port_;
  Color mute_, ink_;
  QString host_text_, port_text_;
  mutable bool cut_ = false;
};

class RouteCell : public QWidget {
 public:
  using Spans = std::vector<std::pair<QString, Color>>;
  RouteCell(QWidget* parent, const Pal& p) : QWidget(parent) {
    setFont(MakeFont(p, FontSpec{11.5, 400}));
    SetA11y(this, A11y::Text);
  }
  void set(Color swatch, Spans spans) {
    if (swatchSet_ && swatch == swatch_ && spans == spans_) return;
    swatch_ = swatch;
    swatchSet_ = true;
    spans_ = std::move(spans);
    full_.clear();
    for (const auto& s : spans_) full_ += s.first;
    setAccessibleName(full_);
    update();
  }
  QString full() const { return full_; }
  QSize sizeHint() const override { return QSize(110, QFontMetrics(font()).height()); }
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* he = static_cast<QHelpEvent*>(e);
      if (cut_) QToolTip::showText(he->globalPos(), kit::PlainTip(full_), this);
      else QToolTip::hideText();
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    g.setFont(font());
    QFontMetricsF fm(font());
    g.setPen(Qt::NoPen);
    g.setBrush(Q(swatch_));
    g.drawRoundedRect(QRectF(0, (height() - 8) / 2.0, 8, 8), 2, 2);
    double x = 8 + 5;
    cut_ = false;
    for (const auto& [text, color] : spans_) {
      double room = width() - x;
      if (room <= 0) {
        cut_ = true;
        break;
      }
      QString shown = text;
      double w = fm.horizontalAdvance(text);
      if (w > room) {
        shown = fm.elidedText(text, Qt::ElideRight, room);
        w = fm.horizontalAdvance(shown);
        cut_ = true;
      }
      g.setPen(Q(color));
      g.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
      x += w;
      if (cut_) break;
    }
  }

 private:
  Color swatch_;
  bool swatchSet_ = false;
  Spans spans_;
  QString full_;
  bool cut_ = false;
};

// One connection row: its cells are set again from each poll's data.
class ConnRow : public Button {
 public:
  ConnRow(QWidget* parent, const Pal& p, UI& ui) : Button(parent), p_(p), ui_(ui) {
    setObjectName("row");
    auto* l = row(10, QMargins(4, 8, 4, 8));
    status_ = std::make_shared<kit::Signal<std::string>>();
    auto st = status_;
    Pal pc = p;
    Place(l, new Dot(this, 7, [st, pc] { return StatusColor(pc, st->Get()); }, p.r(4)), 0);
    auto cell = [&](int i, QWidget* in) {
      bool number = kCols[i].right;
      auto* t = new Text(in, p, FontSpec{i == 2 ? 12.5 : 11.5, i == 2 ? 600 : 400, number}, nullptr);
      if (number) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
      // Its width comes from the column, whatever it shows: texts set at each poll repaint the
      // cell and never ask the row's layout again.
      t->setSteady(true);
      cells_[i] = t;
      return t;
    };
    // The source: a LAN device's name after its badge, or the app.
    {
      auto* src = new QWidget(this);
      src->setObjectName("source");
      auto* sl = new QHBoxLayout(src);
      sl->setContentsMargins(0, 0, 0, 0);
      sl->setSpacing(5);
      lan_ = new Box(src);
      lan_->setObjectName("lan");
      lan_->look.border = Fixed(p.hair);
      lan_->look.radius = p.r(3);
      auto* ll = lan_->row(0, QMargins(3, 0, 3, 0));
      auto* lt = new Text(lan_, p, FontSpec{9, 700}, Fixed(p.mute));
      lt->setText("LAN");
      ll->addWidget(lt);
      lan_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      lan_->setAccessibleName("LAN");
      sl->addWidget(lan_, 0, Qt::AlignVCenter);
      auto* t = cell(1, src);
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      sl->addWidget(t, 1);
      lan_->hide();
      Place(l, src, 1);
    }
    target_ = new TargetCell(this, p);
    Place(l, target_, 2);
    for (int i = 3; i <= 4; ++i) Place(l, cell(i, this), i);
    route_ = new RouteCell(this, p);
    route_->setObjectName("route");
    Place(l, route_, 5);
    for (int i = 6; i <= 8; ++i) Place(l, cell(i, this), i);
    // The time: a duration, or how it ended (a failure tag on console skins).
    {
      auto* end = new QWidget(this);
      auto* el = new QHBoxLayout(end);
      el->setContentsMargins(0, 0, 0, 0);
      el->setSpacing(0);
      failTag_ = FailTag(end, p, Tr("失败", "Failed"), 10);
      failTag_->setObjectName("fail-tag");
      failTag_->setAccessibleName(QS(Tr("失败", "Failed")));
      failTag_->hide();
      el->addWidget(failTag_, 1, Qt::AlignRight | Qt::AlignVCenter);
      auto* t = cell(9, end);
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      el->addWidget(t, 1);
      Place(l, end, 9);
    }
    // The close button is 26 px square over its 18-px column, reaching into the gap before it
    // and the row's padding after it.
    slot_ = new QWidget(this);
    SetA11y(slot_, A11y::Hidden);
    Place(l, slot_, 10);
    close_ = new Button(this);
    close_->setObjectName("x");
    close_->setFixedSize(26, 26);
    close_->hasHover = true;
    close_->hover.fill = Fixed(theme::Alpha(p.signal, 0.1));
    close_->hover.radius = p.r(6);
    close_->rest.radius = p.r(6);
    auto* xl = close_->row(0, {});
    auto* xt = new Text(close_, p, FontSpec{14, 500}, [pc, b = close_] { return b->hovered() ? pc.signal : pc.mute; });
    xt->setText("×");
    xt->setAlign(Qt::AlignCenter);
    xl->addWidget(xt);
    close_->setAccessibleName(QS(Tr("断开", "Close")));
    kit::SetTip(close_, Tr("断开", "Close"));
    close_->follow();
    QObject::connect(close_, &QAbstractButton::clicked, [this] { ActClose(ui_, {id_.Peek()}); });
    QObject::connect(this, &QAbstractButton::clicked, [this] {
      ActivityState& s = Act(ui_);
      s.open.Set(s.open.Peek() == id_.Peek() ? std::string() : id_.Peek());
    });
    TableRowOpen(this, p, [this] { return Act(ui_).open.Get() == id_.Get(); });
    TableRowRule(this, p);
  }

  void set(const Conn& c, const Ctx& x) {
    id_.Set(c.c.ID);
    status_->Set(c.c.Status);
    bool live = c.c.Status == "active";
    Color prim = live ? p_.ink : p_.ink2, sec = live ? p_.ink2 : p_.mute;
    // A cell showing what it showed is left alone: only what changed is painted again.
    auto put = [&](int i, const std::string& s, Color col) {
      if (!colorSet_[i] || colors_[i] != col) {
        cells_[i]->setColor(Fixed(col));
        colors_[i] = col;
        colorSet_[i] = true;
      }
      cells_[i]->setText(s);
      CellClipText(cells_[i], s);
    };
    auto dv = x.dev.find(c.c.Source);
    bool lan = dv != x.dev.end();
    if (lan_->isVisible() != lan) lan_->setVisible(lan);
    put(1, lan ? dv->second : c.c.App, sec);
    target_->set(QS(hostOf(c)), QString::number(c.c.Port), prim);
    put(3, [&] {
      std::string n = c.c.Network;
      for (auto& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return n;
    }(), p_.mute);
    put(4, x.ruleWord ? x.ruleWord(c) : ruleText(c), p_.mute);
    RouteCell::Spans spans{{QS(routeName(x.routes, c)), sec}};
    if (c.c.Status == "failed")
      spans.push_back({QS(" · " + (c.Node.empty() ? "" : c.Node + " ") + shortErr(c.c.Error)), p_.signal});
    else if (!c.Node.empty())
      spans.push_back({QS(" · " + c.Node), sec});
    else if (!x.direct.count(c.Route))
      spans.push_back({QS(" · " + Tr("直连", "Direct")), sec});
    route_->set(p_.routeColor(c.Route), std::move(spans));
    put(6, live ? fmtRate(c.c.DownRate + c.c.UpRate) : "—", prim);
    bool none = (c.c.Status == "failed" || c.c.Status == "blocked") && c.c.Down == 0 && c.c.Up == 0;
    put(7, none ? "—" : fmtBytes(c.c.Down), none ? p_.mute : prim);
    put(8, none ? "—" : fmtBytes(c.c.Up), p_.mute);
    bool tag = c.c.Status == "failed" && p_.console;
    if (failTag_->isVisible() != tag) {
      failTag_->setVisible(tag);
      cells_[9]->setVisible(!tag);
    }
    if (c.c.Status == "failed") put(9, Tr("失败", "Failed"), p_.signal);
    else if (c.c.Status == "blocked") put(9, Tr("已拦截", "Blocked"), p_.warn);
    else put(9, fmtDur(duration(x.now, c)), sec);
    close_->setVisible(live);
    setAccessibleName(QS(c.c.App + " " + target(c)));
  }

  // A row is one line whatever it shows: measured once, not again for each connection it takes.
  bool hasHeightForWidth() const override { return false; }
  QSize sizeHint() const override {
    if (!hint_.isValid()) hint_ = Button::sizeHint();
    return hint_;
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    Button::resizeEvent(e);
    PlaceClose();
  }
  bool event(QEvent* e) override {
    bool r = Button::event(e);
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show) PlaceClose();
    return r;
  }

 private:
  void PlaceClose() {
    if (!slot_ || !close_) return;
    QPoint c = slot_->geometry().center();
    close_->move(c.x() - close_->width() / 2 + 1, c.y() - close_->height() / 2 + 1);
    close_->raise();
  }
  mutable QSize hint_;
  Pal p_;
  UI& ui_;
  kit::Signal<std::string> id_;
  std::shared_ptr<kit::Signal<std::string>> status_;
  Text* cells_[11] = {};
  Color colors_[11] = {};
  bool colorSet_[11] = {};
  Box* lan_ = nullptr;
  RouteCell* route_ = nullptr;
  TargetCell* target_ = nullptr;
  QWidget* failTag_ = nullptr;
  QWidget* slot_ = nullptr;
  Button* close_ = nullptr;
};

// The open connection's detail, unfolding under its row: as tall as the pane times how far
// it has unfolded, the pane clipped to it. The pane is as wide as the row, or as the view
// when the rows are wider than the view (they scroll sideways): it then stays in view, so
// its facts and actions are never off to the side.
class DetailRow : public QWidget {
 public:
  DetailRow(QWidget* parent, UI& ui, const Pal& p, const std::string& id, bool unfold) : QWidget(parent) {
    setObjectName("detail-row");
    pane_ = ActDetail(ui, p, id, this);
    pane_->installEventFilter(this);
    if (auto* l = VirtualList::Of(parent))
      QObject::connect(l->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Place(); });
    shown_ = 1;
    if (unfold) Move(0, 1, nullptr);
  }
  // Folds up and fades, then done() (at once under the still flag).
  void fold(std::function<void()> done) { Move(shown_, 0, std::move(done)); }
  // Opened again while folding: unfolds from where it is.
  void reopen() { Move(shown_, 1, nullptr); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return static_cast<int>(std::lround(Full(PaneWidth(w)) * shown_)); }
  QSize sizeHint() const override { return QSize(width(), heightForWidth(width())); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    Place();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == pane_ && e->type() == QEvent::LayoutRequest)
      QTimer::singleShot(0, this, [this] {
        Place();
        Grow();
      });
    return QWidget::eventFilter(o, e);
  }

 private:
  // The view's width inside the list's side padding (the row's width when it fits).
  int PaneWidth(int w) const {
    auto* l = VirtualList::Of(parentWidget());
    if (!l) return w;
    int vis = l->viewport()->width() - 2 * kListPad;
    return vis > 0 ? std::min(w, vis) : w;
  }
  void Place() {
    auto* l = VirtualList::Of(parentWidget());
    int pw = PaneWidth(width());
    int x = l ? std::clamp(l->horizontalScrollBar()->value(), 0, std::max(0, width() - pw)) : 0;
    pane_->setGeometry(x, 0, pw, Full(pw));
  }
  int Full(int w) const {
    int h = pane_->hasHeightForWidth() ? pane_->heightForWidth(w) : -1;
    return h > 0 ? h : pane_->sizeHint().height();
  }
  void Move(double from, double to, std::function<void()> done) {
    if (kit::Still()) {
      shown_ = to;
      Grow();
      if (done) done();
      return;
    }
    if (anim_) anim_->stop();
    shown_ = from;
    auto* fade = new QGraphicsOpacityEffect(pane_);
    fade->setOpacity(from);
    pane_->setGraphicsEffect(fade);
    anim_ = kit::Animate(this, from, to, kit::kSmoothMs, kit::Smooth(), [this, to, done = std::move(done)](double v) {
      shown_ = v;
      bool end = v == to;
      if (auto* e = dynamic_cast<QGraphicsOpacityEffect*>(pane_->graphicsEffect())) {
        if (end && to >= 1) pane_->setGraphicsEffect(nullptr);
        else e->setOpacity(v);
      }
      Grow();
      if (end && done) done();
    });
  }
  // The list measures the row again and moves the rows under it.
  void Grow() {
    updateGeometry();
    if (auto* l = VirtualList::Of(this)) l->layoutNow();
  }
  QWidget* pane_ = nullptr;
  double shown_ = 1;
  QPointer<QVariantAnimation> anim_;
};

const std::string kDetailKey = "detail:";

QWidget* Head(UI& ui, const Pal& p, QWidget* parent) {
  auto* head = new QWidget(parent);
  head->setObjectName("conns-head");
  auto* l = new QHBoxLayout(head);
  l->setContentsMargins(4, 6, 4, 6);
  l->setSpacing(10);
  ActivityState* st = &Act(ui);
  for (int i = 0; i < 11; ++i) {
    const Col& c = kCols[i];
    QWidget* w;
    if (*c.key) {
      std::string key = c.key;
      bool right = c.right;
      auto* b = TableSortHead(
          head, p, Tr(c.zh, c.en),
          [st, key] {
            const std::string& s = st->sort.Get();
            return s == key || (s.empty() && key == "rate");
          },
          [st] { return st->asc.Get(); }, !right, right,
          [st, key, right] {
            const std::string& s = st->sort.Peek();
            if (s == key || (s.empty() && key == "rate")) st->asc.Set(!st->asc.Peek());
            else {
              st->sort.Set(key);
              st->asc.Set(!right);
            }
          });
      b->setObjectName(QS("sort:" + key));
      w = b;
    } else {
      w = TableHeadText(head, p, Tr(c.zh, c.en), Fixed(p.mute));
    }
    Place(l, w, i);
  }
  TableHeadRule(head, p);
  return head;
}


// ---- the connections tab ----

QWidget* ConnsTab(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = TabColumn(w, "tab-conns");
  ActivityState* st = &Act(ui);
  Pal pc = p;

  // Filter bar (with the address tester when the routes screen lends it) and the result head,
  // which ends in the status segments with their counts.
  QWidget* tester = nullptr;
  if (auto build = UI::partBuilder("addressTester")) tester = build(ui, p, w);
  UI* u = &ui;
  auto counts = kit::MakeMemo<std::map<std::string, int>>(
      [u, st] { return activity::counts(*st->conns.Get(), st->q.Get(), st->conds.Get(), ActCtx(*u)); });
  auto* seg = ActSeg(w, p, &st->status, [counts] { return statusLabels(counts->Get()); });
  seg->setObjectName("status");
  col->addWidget(ActBar(ui, p, ActConnSrc(ui, p), tester, ActResultHead(ui, p, seg, w), w));
  auto rows = ActRowsMemo(ui);

  // Idle banner.
  auto* banner = new Box(w);
  banner->setObjectName("idle");
  banner->look.fill = Fixed(p.hair2);
  auto* bl = banner->row(8, QMargins(26, 8, 26, 8));
  bl->addWidget(new Dot(banner, 7, Fixed(p.faint)));
  auto* bt = new Text(banner, p, FontSpec{12, 400}, Fixed(p.ink2));
  bt->setText(actIdleNoteOn("linux"));
  bl->addWidget(bt, 1);
  auto* go = Link(banner, p, HomeTabText(ui, "去主控开启 →", "Turn on in Control →", "去代理开启 →", "Turn on in Proxy →"),
                  [u] { u->page.Set("home"); });
  bl->addWidget(go);
  col->addWidget(banner);
  kit::Watch(banner, [u, st, banner] { banner->setVisible(!u->snap.Get()->Takeover.On && !st->conns.Get()->empty()); });

  // The table: rows are filled from the shown list when built and again after each poll,
  // only the rows in view; a row that leaves the view takes the next one coming in. The open
  // connection's detail is a row of its own right under it.
  auto shown = std::make_shared<std::shared_ptr<const RowSet>>();
  auto ctx = std::make_shared<Ctx>();
  auto details = std::make_shared<std::vector<size_t>>();  // the details' places among the keys
  auto unfold = std::make_shared<std::string>();  // the id whose detail is opening now
  auto folding = std::make_shared<std::string>();  // the id whose detail is folding up
  auto fill = [shown, ctx, details](const std::string& key, QWidget* row, size_t i) {
    auto* r = dynamic_cast<ConnRow*>(row);
    if (!r || key.starts_with(kDetailKey)) return;
    size_t before = 0;
    for (size_t d : *details) before += d < i;
    i -= before;
    if (!*shown || i >= (*shown)->size()) return;
    r->set((**shown)[i], *ctx);
  };
  auto* list = new VirtualList(
      w, p,
      [u, p, fill, unfold](const std::string& key, size_t i, QWidget* parent) -> QWidget* {
        if (key.starts_with(kDetailKey)) {
          std::string id = key.substr(kDetailKey.size());
          bool now = *unfold == id;
          unfold->clear();
          return new DetailRow(parent, *u, p, id, now);
        }
        auto* r = new ConnRow(parent, p, *u);
        fill(key, r, i);
        return r;
      },
      36);
  list->setReuseRows(true);
  list->setOwnRows([](const std::string& key) { return key.starts_with(kDetailKey); });
  // Rows a new order moves glide to their new places.
  list->setMoveMotion(true);
  list->setObjectName("conns");
  list->setAccessibleName(QS(Tr("连接", "Connections")));
  list->setMinRowWidth(kRowWidth);
  list->setPadding(QMargins(kListPad, 0, kListPad, 16));
  list->setHead(Head(ui, p, list));
  list->onRefresh = [fill](const std::string& key, size_t i, QWidget* row) { fill(key, row, i); };
  col->addWidget(list, 1);

  auto* empty = new QWidget(w);
  empty->setObjectName("empty");
  auto* el = new QVBoxLayout(empty);
  el->setContentsMargins(26, 48, 26, 48);
  el->setSpacing(6);
  auto* et = MakeText(
      empty, p,
      [u, st] {
        bool nothing = !u->snap.Get()->Takeover.On && st->conns.Get()->empty();
        if (!nothing) return Tr("没有符合条件的连接", "No matching connections");
        return u->trafficSeen() ? Tr("现在没有经过 Zorel 的连接", "No connections through Zorel right now")
                                : Tr("流量现在不经过 Zorel", "Traffic isn’t going through Zorel");
      },
      FontSpec{15, 600}, [u, st, pc] {
        // The title of nothing taken over reads as a heading; "No matching connections" is muted.
        bool nothing = !u->snap.Get()->Takeover.On && st->conns.Get()->empty();
        return nothing ? pc.ink2 : pc.mute;
      });
  et->setObjectName("empty-title");
  et->setAlign(Qt::AlignCenter);
  el->addWidget(et);
  auto* el2 = new Text(empty, p, FontSpec{12.5, 400}, Fixed(p.mute));
  el2->setText(Tr("开启接管后，经过 Zorel 的连接会显示在这里。", "Turn on Takeover, and connections through Zorel show up here."));
  el2->setAlign(Qt::AlignCenter);
  el->addWidget(el2);
  // The banner's way to the switch, 10 px lower.
  auto* goRow = new QWidget(empty);
  goRow->setObjectName("empty-go");
  auto* gl = new QHBoxLayout(goRow);
  gl->setContentsMargins(0, 4, 0, 0);
  gl->addStretch(1);
  gl->addWidget(Link(goRow, p, HomeTabText(ui, "去主控开启 →", "Turn on in Control →", "去代理开启 →", "Turn on in Proxy →"),
                     [u] { u->page.Set("home"); }));
  gl->addStretch(1);
  el->addWidget(goRow);
  el->addStretch(1);
  col->addWidget(empty, 1);

  // The rows' keys, the open connection's detail right under its row (and the one folding
  // up under its own).
  auto setKeys = [list, shown, details, folding](const std::string& open) {
    const auto& r = *shown;
    std::vector<std::string> keys;
    keys.reserve(r->size() + 2);
    details->clear();
    for (size_t i = 0; i < r->size(); ++i) {
      const std::string& id = (*r)[i].c.ID;
      keys.push_back(id);
      if (!id.empty() && (id == open || id == *folding)) {
        details->push_back(keys.size());
        keys.push_back(kDetailKey + id);
      }
    }
    list->setKeys(std::move(keys));
  };
  auto lastOpen = std::make_shared<std::string>();
  kit::Watch(list, [list, empty, el2, goRow, rows, shown, ctx, unfold, folding, lastOpen, setKeys, u, st] {
    auto r = rows->Get();
    const std::string& open = st->open.Get();
    *shown = r;
    *ctx = kit::Untracked([&] { return ActCtx(*u); });
    bool none = r->empty();
    list->setVisible(!none);
    empty->setVisible(none);
    bool nothing = none && !u->snap.Get()->Takeover.On && st->conns.Get()->empty();
    el2->setVisible(nothing);
    goRow->setVisible(nothing);
    int at = -1;
    for (size_t i = 0; i < r->size() && at < 0; ++i)
      if (!open.empty() && (*r)[i].c.ID == open) at = static_cast<int>(i);
    bool opened = open != *lastOpen && at >= 0;
    // The detail that was open folds up under its row before it goes.
    if (open != *lastOpen && !lastOpen->empty())
      if (auto* was = dynamic_cast<DetailRow*>(list->rowWidget(kDetailKey + *lastOpen))) {
        *folding = *lastOpen;
        std::string gone = *lastOpen;
        was->fold([folding, gone, setKeys, st] {
          if (*folding != gone) return;
          folding->clear();
          setKeys(st->open.Peek());
        });
      }
    bool again = opened && *folding == open;
    if (again) {
      folding->clear();
      if (auto* back = dynamic_cast<DetailRow*>(list->rowWidget(kDetailKey + open))) back->reopen();
    }
    *lastOpen = open;
    if (opened && !again) *unfold = open;
    setKeys(open);
    // A row just opened glides to the top of the view while its detail unfolds under it.
    if (opened) {
      std::string id = open;
      QScrollBar* bar = list->verticalScrollBar();
      int from = bar->value();
      kit::Animate(list, 0, 1, kit::kSmoothMs, kit::Smooth(), [list, bar, id, from](double t) {
        int at = list->indexOf(id);
        if (at < 0) return;
        int to = list->rowTop(static_cast<size_t>(at));
        bar->setValue(static_cast<int>(std::lround(from + (to - from) * t)));
      });
    }
  });
  kit::Watch(list, [list, st, rows] {
    bool over = list->pointerOver().Get();
    st->hold.Set(!rows->Get()->empty() && (over || !st->open.Get().empty()));
  });
  return w;
}

// ---- the log tab ----

QWidget* LogTab(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = TabColumn(w, "tab-logs");
  ActivityState* st = &Act(ui);
  Pal pc = p;
  auto src = ActLogSrc(ui, p);
  auto shown = kit::MakeMemo<std::shared_ptr<const Logs>>([st] {
    auto all = st->logs.Get();
    const std::string& q = st->logQ.Get();
    if (st->level.Get() == 0 && st->logConds.Get().empty() && q.find_first_not_of(" \t\r\n") == std::string::npos)
      return all;  // nothing filters: the polled lines themselves
    return std::make_shared<const Logs>(filterLogs(*all, st->level.Get(), q, st->logConds.Get()));
  });
  auto* exp = new Button(w);
  exp->setObjectName("export");
  auto expColor = CtlFrame(exp, p, 0, 28);
  auto expText = [shown] { return Fmt("导出这 %d 行", "Export these %d lines", static_cast<int>(shown->Get()->size())); };
  auto* el0 = static_cast<QBoxLayout*>(exp->layout());
  auto* ew = CtlWord(exp, p, expText, expColor, 500);
  el0->addWidget(ew);
  kit::SetTip(exp, Tr("导出现在列出的行：当前的级别和筛选都算在内", "Exports the lines listed now: the level and the filter as they are"));
  kit::Watch(exp, [exp, expText, ew, shown] {
    exp->setAccessibleName(QS(expText()));
    exp->setMinimumWidth(ew->sizeHint().width() + 2 * static_cast<int>(CtlPad(28)) + 2);
    exp->setEnabled(!shown->Get()->empty());
  });
  UI* u = &ui;
  QObject::connect(exp, &QAbstractButton::clicked, [u, shown, exp] {
    auto lines = shown->Peek();
    std::string text = logFileText(*lines);
    QString path = QFileDialog::getSaveFileName(exp->window(), QS(Tr("导出日志", "Export log")),
                                                QS(HomeDir() + "/" + exportName(std::chrono::system_clock::now())));
    if (path.isEmpty()) return;
    ActExport(*u, path.toStdString(), std::move(text), static_cast<int>(lines->size()));
  });
  auto* seg = ActSeg(w, p, &st->level,
                     [st] { return levelLabels(levelCounts(*st->logs.Get(), st->logQ.Get(), st->logConds.Get())); });
  seg->setObjectName("level");
  // The count is what the list shows; the words and conditions make it "Showing", the level
  // alone does not.
  col->addWidget(ActBar(ui, p, src, nullptr,
                        ActResultLine(
                            ui, p, src, [shown] { return static_cast<int>(shown->Get()->size()); },
                            [] { return Tr("行日志", "log lines"); }, {exp}, seg, w),
                        w));

  auto lines = std::make_shared<std::shared_ptr<const Logs>>();
  auto* list = new VirtualList(
      w, p,
      [pc, lines](const std::string&, size_t i, QWidget* parent) -> QWidget* {
        return LogLineRow(pc, *lines && i < (*lines)->size() ? (**lines)[i] : LogLine{}, parent, 3);
      },
      24);
  // Following the end, each poll brings rows in and takes as many out: those leaving are
  // given the lines coming.
  list->onRefresh = [lines](const std::string&, size_t i, QWidget* row) {
    if (*lines && i < (*lines)->size()) SetLogLine(row, (**lines)[i]);
  };
  list->setReuseRows(true);
  list->setObjectName("logs");
  list->setAccessibleName(QS(Tr("日志", "Log")));
  list->setPadding(QMargins(26, 4, 26, 16));
  list->setFollowEnd(true);
  col->addWidget(list, 1);
  auto* empty = MakeText(
      w, p, [st] { return st->logs.Get()->empty() ? Tr("还没有日志", "No logs yet") : Tr("没有符合条件的日志", "No matching logs"); },
      FontSpec{14, 600}, Fixed(p.mute));
  // The note stands 40 px under the bar, centred across.
  empty->setAlign(Qt::AlignHCenter | Qt::AlignTop);
  empty->setObjectName("log-empty");
  empty->setContentsMargins(26, 40, 26, 40);
  col->addWidget(empty);
  col->addStretch(0);
  kit::Watch(list, [list, empty, shown, lines] {
    auto s = shown->Get();
    *lines = s;
    std::vector<std::string> keys;
    keys.reserve(s->size());
    for (const auto& l : *s) keys.push_back(std::to_string(l.Seq));
    list->setVisible(!s->empty());
    empty->setVisible(s->empty());
    list->setKeys(std::move(keys));
  });
  return w;
}

// ---- header ----

// The header's box: a hairline along its bottom, under the tabs, so the current tab's
// underline lies over it.
class HeadBox : public Box {
 public:
  HeadBox(QWidget* parent, Color rule) : Box(parent), rule_(rule) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    Box::paintEvent(e);
    QPainter g(this);
    g.fillRect(QRect(0, height() - 1, width(), 1), Q(rule_));
  }

 private:
  Color rule_;
};

int OnlineDevices(UI& ui) {
  int on = 0;
  for (const auto& d : ui.snap.Get()->Devices)
    if (d.is_object() && d.contains("online") && d["online"].is_boolean() && d["online"].get<bool>()) ++on;
  return on;
}

// The live strip: the dot, "Live" or "Paused" and the Pause button, 6 apart, never shrinking.
QWidget* LiveStrip(UI& ui, const Pal& p, QWidget* parent) {
  ActivityState* st = &Act(ui);
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("live");
  w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  auto* dot = new Dot(w, 7, [st, pc] { return st->paused.Get() ? pc.faint : pc.good; }, p.r(4));
  dot->setObjectName("live-dot");
  l->addWidget(dot);
  auto* word = MakeText(
      w, p, [st] { return st->paused.Get() ? Tr("已暂停", "Paused") : Tr("实时", "Live"); }, FontSpec{12, 400},
      Fixed(p.ink2));
  word->setObjectName("live-word");
  kit::Watch(word, [word] { word->setMinimumWidth(word->sizeHint().width()); });
  l->addWidget(word);
  auto* pause = new Button(w);
  pause->setObjectName("pause");
  auto pauseColor = CtlFrame(pause, p, 0, 28);
  auto pauseText = [st] { return st->paused.Get() ? Tr("▶ 继续", "▶ Resume") : Tr("❙❙ 暂停", "❙❙ Pause"); };
  auto* pl = static_cast<QBoxLayout*>(pause->layout());
  auto* pw = CtlWord(pause, p, pauseText, pauseColor, 500);
  pl->addWidget(pw);
  kit::Watch(pause, [pause, pauseText, pw] {
    pause->setAccessibleName(QS(pauseText()));
    pause->setMinimumWidth(pw->sizeHint().width() + 2 * static_cast<int>(CtlPad(28)) + 2);
  });
  QObject::connect(pause, &QAbstractButton::clicked, [st] { st->paused.Set(!st->paused.Peek()); });
  l->addWidget(pause);
  return w;
}

// The header: the three tabs, a flexible space, and the right-hand group (devices online on
// the devices tab, the traffic line, the new errors, the live strip), 14 apart and free to
// shrink: the traffic line gives way first, cut short.
QWidget* Header(UI& ui, const Pal& p, QWidget* parent) {
  auto* h = new HeadBox(parent, p.hair);
  h->setObjectName("act-head");
  Pal pc = p;
  auto* l = h->row(28, QMargins(26, 14, 26, 0));
  UI* u = &ui;
  ActivityState* st = &Act(ui);
  struct TabDef {
    const char* id;
    const char* key;
    const char* zh;
    const char* en;
  };
  for (const TabDef& t : {TabDef{"conns", "conns", "连接", "Connections"}, TabDef{"logs", "corelog", "日志", "Log"},
                          TabDef{"devices", "devices", "设备", "Devices"}}) {
    auto* b = new Button(h);
    b->setObjectName(t.key);
    b->focusRing = true;
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* outer = b->column(0, {});
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    line->setContentsMargins(0, 0, 0, 6);
    outer->addLayout(line);
    auto* bl = line;
    std::string id = t.id;
    auto* label = new Text(b, p, FontSpec{24, 700, false, -0.3, true}, [u, id, pc, b] {
      return u->act.tab.Get() == id ? pc.ink : b->hovered() ? pc.ink2 : pc.mute;
    });
    controls::DispIn(label, pc);
    label->setText(Tr(t.zh, t.en));
    label->setMinimumWidth(label->sizeHint().width());
    bl->addWidget(label, 0, Qt::AlignBaseline);
    if (id == "devices") {
      auto* n = MakeText(
          b, p,
          [u] { return std::to_string(OnlineDevices(*u)) + " / " + std::to_string(u->snap.Get()->Devices.size()); },
          FontSpec{12.5, 600, true}, Fixed(p.mute));
      n->setObjectName("devices-count");
      kit::Watch(n, [n] { n->setMinimumWidth(n->sizeHint().width()); });
      bl->addWidget(n, 0, Qt::AlignBaseline);
    }
    auto* under = new Box(b);
    under->setObjectName("underline");
    under->setFixedHeight(3);
    under->look.fill = [u, id, pc] { return u->act.tab.Get() == id ? pc.ink : theme::kClear; };
    under->follow();
    outer->addWidget(under);
    b->setAccessibleName(QS(Tr(t.zh, t.en)));
    b->follow();
    QObject::connect(b, &QAbstractButton::clicked, [u, st, id] {
      u->act.tab.Set(id);
      st->pop.Set(false);
    });
    l->addWidget(b, 0);
  }
  l->addStretch(1);

  auto* right = new QWidget(h);
  right->setObjectName("act-right");
  right->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* rl = new QHBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(14);

  // The devices tab's online count.
  auto* online = MakeText(
      right, p, [u] { return Fmt("%d 台设备在线", "%d devices online", OnlineDevices(*u)); }, FontSpec{12, 600},
      Fixed(p.ink2));
  online->setObjectName("devices-online");
  kit::Watch(online, [online, u] {
    online->setVisible(u->act.tab.Get() == "devices");
    online->setMinimumWidth(online->sizeHint().width());
  });
  rl->addWidget(online);

  auto* traffic = MakeText(
      right, p,
      [u] {
        auto t = u->tick.Get();
        std::string f = Tr("↓ %s · ↑ %s · 今日 %s", "↓ %s · ↑ %s · Today %s");
        for (const std::string& v : {fmtRate(t->Down), fmtRate(t->Up), fmtBytes(t->TodayDown + t->TodayUp)}) {
          auto at = f.find("%s");
          if (at != std::string::npos) f.replace(at, 2, v);
        }
        return f;
      },
      FontSpec{11.5, 400, true}, Fixed(p.faint));
  traffic->setObjectName("traffic");
  traffic->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  rl->addWidget(traffic, 1);

  auto* errs = new Button(right);
  errs->setObjectName("errors");
  auto* el = errs->row(6, {});
  el->addWidget(new Dot(errs, 6, Fixed(p.signal), p.r(3)));
  auto* et = MakeText(
      errs, p, [st] { return Fmt("%d 条错误日志", "%d error logs", st->newErrors()); }, FontSpec{12, 600, false, 0, false, true},
      Fixed(p.signal));
  el->addWidget(et);
  errs->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  kit::SetTip(errs, Tr("打开日志，只看错误", "Open the log, errors only"));
  QObject::connect(errs, &QAbstractButton::clicked, [u, st] { st->showErrors(*u); });
  kit::Watch(errs, [errs, st, u, et] {
    bool show = st->newErrors() > 0 && u->act.tab.Get() != "logs";
    errs->setVisible(show);
    errs->setAccessibleName(et->text());
    et->setMinimumWidth(et->sizeHint().width());
  });
  rl->addWidget(errs);
  rl->addWidget(LiveStrip(ui, p, right));
  l->addWidget(right, 0);
  return h;
}

}  // namespace

void ActExport(UI& ui, const std::string& path, std::string text, int lines) {
  std::weak_ptr<UI> wu = ui.weak_from_this();
  std::string name = std::filesystem::path(path).filename().string();
  ui.call<Status>(
      "", [path, text = std::move(text)](const Context&) { return writeExport(path, text); },
      [wu, name, lines](Status s) {
        auto u = wu.lock();
        if (!u) return;
        if (!s) {
          u->toast(s.error().message());
          return;
        }
        std::string f = Tr("已导出 %d 行到 %s", "Exported %d lines to %s");
        auto at = f.find("%d");
        if (at != std::string::npos) f.replace(at, 2, std::to_string(lines));
        at = f.find("%s");
        if (at != std::string::npos) f.replace(at, 2, name);
        u->toast(f);
      });
}

QWidget* ActivityPage(UI& ui, const Pal& p, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("page-activity");
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  kit::Build(page, [&] {
    // The shown rows, one memo for every view of the page; it goes with the page unless a
    // newer page took its place.
    auto rows = std::make_shared<RowsMemo>([u] { return ActRowSet(*u); });
    st->rows = rows;
    kit::Scope::current()->onDispose([ws = std::weak_ptr<ActivityState>(ui.act.st), wr = std::weak_ptr<RowsMemo>(rows)] {
      auto s = ws.lock();
      auto r = wr.lock();
      if (s && r && s->rows == r) s->rows.reset();
    });
    if (QWidget* win = ui.window()) new ActiveWatch(page, win, &st->winActive);
    // Polls while the page is on, not paused and the window active.
    kit::Watch(page, [u, st] {
      bool on = u->page.Get() == "activity" && !st->paused.Get() && st->winActive.Get();
      if (on) kit::Untracked([&] { ActPoll(*u); });
    });
    // Error lines that come while the log tab is shown count as seen.
    kit::Watch(page, [u, st] {
      if (u->page.Get() != "activity" || u->act.tab.Get() != "logs") return;
      st->logs.Get();
      st->errSeen.Set(st->lastSeq);
    });
    auto escOwner = std::make_shared<QPointer<QWidget>>();
    kit::Watch(page, [u, st, page, escOwner] {
      if (u->page.Get() == "activity" && !st->open.Get().empty())
        kit::Untracked([&] {
          // Escape closes the detail while one is open, and belongs to the window again after.
          // Each opened detail registers anew, as the newest; the registration before goes
          // with its owner, an empty child of the page (shown and hidden with it).
          delete escOwner->data();
          auto* g = new QWidget(page);
          g->setObjectName("activity-escape");
          g->setGeometry(0, 0, 0, 0);
          g->show();
          *escOwner = g;
          u->escAway(g, [st] { st->open.Set(""); }, [st] { return !st->open.Peek().empty(); });
        });
    });
    // The narrow window's form while the window is under 600 px and the phone layout's
    // library lent it; the same state and the same poll either way.
    col->addWidget(kit::Rebuild<bool>(
                       page,
                       [u] {
                         int w = u->winW.Get();
                         return w > 0 && w < 600 && ActPhoneForm() != nullptr;
                       },
                       [u, st, pc](QWidget* parent) -> QWidget* {
                         bool phone = kit::Untracked([&] {
                           int w = u->winW.Peek();
                           return w > 0 && w < 600 && ActPhoneForm() != nullptr;
                         });
                         st->phone = phone;
                         if (phone) return ActPhoneForm()(*u, pc, parent);
                         auto* body = new QWidget(parent);
                         auto* bl = new QVBoxLayout(body);
                         bl->setContentsMargins(0, 0, 0, 0);
                         bl->setSpacing(0);
                         bl->addWidget(Header(*u, pc, body));
                         // While the core cannot name the apps behind connections.
                         auto* note = MakeText(body, pc,
                                               Tr("内核现在认不出这台电脑上的连接来自哪个应用，按应用的规则不会生效。",
                                                  "The core can't tell which app on this computer opened a connection, so "
                                                  "rules for apps won't match for now."),
                                               FontSpec{12, 400}, Fixed(pc.signal));
                         note->setObjectName("apps-unknown");
                         note->setWrap(2);
                         auto* notePad = new QWidget(body);
                         auto* nl = new QVBoxLayout(notePad);
                         nl->setContentsMargins(26, 8, 26, 0);
                         nl->addWidget(note);
                         note->setParent(notePad);
                         kit::Watch(notePad, [notePad, u] { notePad->setVisible(u->tick.Get()->AppsUnknown); });
                         bl->addWidget(notePad);
                         bl->addWidget(kit::Rebuild<std::string>(
                                           body, [u] { return u->act.tab.Get(); },
                                           [u, pc](QWidget* parent) -> QWidget* {
                                             std::string tab = kit::Untracked([&] { return u->act.tab.Peek(); });
                                             if (tab == "logs") return LogTab(*u, pc, parent);
                                             if (tab == "devices") return DevicesTab(*u, pc, parent);
                                             return ConnsTab(*u, pc, parent);
                                           }),
                                       1);
                         return body;
                       }),
                   1);
  });
  return page;
}

std::function<QWidget*(UI&, const theme::Pal&, QWidget*)>& ActPhoneForm() {
  static std::function<QWidget*(UI&, const theme::Pal&, QWidget*)> form;
  return form;
}

QWidget* ActDetail(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* holder = new QWidget(parent);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(holder, [&] {
    auto facts = kit::MakeMemo<Detail>([u, id] { return DetailOf(*u, id); });
    l->addWidget(kit::Rebuild<Detail>(
        holder, [facts] { return facts->Get(); },
        [u, pc, facts](QWidget* parent) -> QWidget* {
          Detail d = kit::Untracked([&] { return facts->Peek(); });
          if (d.id.empty()) return nullptr;
          return DetailPane(*u, pc, d, parent);
        }));
  });
  return holder;
}

std::vector<std::pair<std::string, std::string>> ActSortCols() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Col& c : kCols)
    if (*c.key) out.emplace_back(c.key, Tr(c.zh, c.en));
  return out;
}

namespace {
const bool kRegistered = [] {
  UI::registerPage("activity", [](UI& ui, const Pal& p, QWidget* parent) { return ActivityPage(ui, p, parent); });
  return true;
}();
}  // namespace

}  // namespace zorel::ui
