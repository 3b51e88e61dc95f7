// The activity page: the header with its tabs and live strip, the connections tab (filter
// field, status segments, Close all, the table), the log tab and the devices tab.
#include <QEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "base/files.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/activity/bar.h"
#include "ui/desktop/activity/state.h"

namespace zorel::ui {

using namespace activity;
using namespace controls;

namespace {

std::string Tr(const char* zh, const char* en) { return std::string(i18n::T(zh, en)); }

std::string Fmt(const std::string& f, long long n) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f.c_str(), n);
  return buf;
}

// The window's active state, followed through its events.
class ActiveWatch : public QObject {
 public:
  ActiveWatch(QWidget* win, kit::Signal<bool>* active) : QObject(win), active_(active) {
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

class Dot : public QWidget {
 public:
  Dot(QWidget* parent, int size, ColorFn c) : QWidget(parent), color_(std::move(c)) {
    setFixedSize(size, size);
    kit::Watch(this, [this] {
      color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    if (width() > height() + 2) {  // a dot placed in a wider cell keeps its size
      int d = std::min(7, height());
      g.setRenderHint(QPainter::Antialiasing);
      g.setPen(Qt::NoPen);
      g.setBrush(Q(color_()));
      g.drawEllipse(QRectF(0, (height() - d) / 2.0, d, d));
      return;
    }
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(color_()));
    int d = std::min(width(), height());
    g.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
  }

 private:
  ColorFn color_;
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

// One connection row: its cells are set again from each poll's data.
class ConnRow : public Button {
 public:
  ConnRow(QWidget* parent, const Pal& p, UI& ui) : Button(parent), p_(p), ui_(ui) {
    setObjectName("row");
    auto* l = row(10, QMargins(4, 8, 4, 8));
    status_ = std::make_shared<kit::Signal<std::string>>();
    auto st = status_;
    Pal pc = p;
    Place(l, new Dot(this, 7, [st, pc] { return StatusColor(pc, st->Get()); }), 0);
    for (int i = 1; i <= 9; ++i) {
      bool number = kCols[i].right;
      auto* t = new Text(this, p, FontSpec{i == 2 ? 12.5 : 11.5, i == 2 ? 600 : 400, number}, nullptr);
      if (number) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
      // Its width comes from the column, whatever it shows: texts set at each poll repaint the
      // cell and never ask the row's layout again.
      t->setSteady(true);
      cells_[i] = t;
      Place(l, t, i);
    }
    close_ = new Button(this);
    close_->setObjectName("x");
    close_->setFixedSize(18, 18);
    auto* xl = close_->row(0, {});
    auto* xt = new Text(close_, p, FontSpec{14, 500}, [pc, b = close_] { return b->hovered() ? pc.signal : pc.mute; });
    xt->setText("×");
    xt->setAlign(Qt::AlignCenter);
    xl->addWidget(xt);
    close_->setAccessibleName(QS(Tr("断开", "Close")));
    kit::SetTip(close_, Tr("断开", "Close"));
    close_->follow();
    QSizePolicy keep = close_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    close_->setSizePolicy(keep);
    Place(l, close_, 10);
    QObject::connect(close_, &QAbstractButton::clicked, [this] { ActClose(ui_, {id_.Peek()}); });
    QObject::connect(this, &QAbstractButton::clicked, [this] {
      ActivityState& s = Act(ui_);
      s.open.Set(s.open.Peek() == id_.Peek() ? std::string() : id_.Peek());
    });
    TableRowOpen(this, p, [this] { return Act(ui_).open.Get() == id_.Get(); });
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
    put(1, dv != x.dev.end() ? "LAN · " + dv->second : c.c.App, sec);
    put(2, target(c), prim);
    put(3, [&] {
      std::string n = c.c.Network;
      for (auto& ch : n) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return n;
    }(), p_.mute);
    put(4, x.ruleWord ? x.ruleWord(c) : ruleText(c), p_.mute);
    std::string exit = routeName(x.routes, c);
    if (c.c.Status == "failed")
      put(5, exit + " · " + (c.Node.empty() ? "" : c.Node + " ") + shortErr(c.c.Error), p_.signal);
    else
      put(5, exit + " · " + node(c), sec);
    put(6, live ? fmtRate(c.c.DownRate + c.c.UpRate) : "—", prim);
    bool none = (c.c.Status == "failed" || c.c.Status == "blocked") && c.c.Down == 0 && c.c.Up == 0;
    put(7, none ? "—" : fmtBytes(c.c.Down), none ? p_.mute : prim);
    put(8, none ? "—" : fmtBytes(c.c.Up), p_.mute);
    if (c.c.Status == "failed") put(9, Tr("失败", "Failed"), p_.signal);
    else if (c.c.Status == "blocked") put(9, Tr("已拦截", "Blocked"), p_.warn);
    else put(9, fmtDur(duration(x.now, c)), sec);
    close_->setVisible(live);
    // The status dot says nothing to a screen reader: an ended row says so in its name.
    std::string state = c.c.Status == "closed"    ? " · " + Tr("已关闭", "Closed")
                        : c.c.Status == "failed"  ? " · " + Tr("失败", "Failed")
                        : c.c.Status == "blocked" ? " · " + Tr("已拦截", "Blocked")
                                                  : std::string();
    setAccessibleName(QS(c.c.App + " " + target(c) + state));
  }

  // A row is one line whatever it shows: measured once, not again for each connection it takes.
  bool hasHeightForWidth() const override { return false; }
  QSize sizeHint() const override {
    if (!hint_.isValid()) hint_ = Button::sizeHint();
    return hint_;
  }

 private:
  mutable QSize hint_;
  Pal p_;
  UI& ui_;
  kit::Signal<std::string> id_;
  std::shared_ptr<kit::Signal<std::string>> status_;
  Text* cells_[11] = {};
  Color colors_[11] = {};
  bool colorSet_[11] = {};
  Button* close_ = nullptr;
};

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
  return head;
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

// A tab's column, and its filter field bound to the text it filters by.
QVBoxLayout* TabColumn(QWidget* w, const char* name) {
  w->setObjectName(name);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 12, 0, 0);
  col->setSpacing(10);
  return col;
}

// ---- the connection detail ----

struct Detail {
  std::string id, status, host, app, device;
  bool imported = false;
  std::vector<std::pair<std::string, std::string>> rows;
  int related = 0;                // log lines naming it (failed and blocked ones)
  std::vector<uint64_t> lines;    // the last five of them
  Conn conn;
  Logs logs;
  // The routing rows: the rule word, where the rule lives, and the chain line.
  std::string rule, route, routeName;
  RuleAt at;
  std::vector<std::string> chain;
  bool operator==(const Detail& o) const {
    return id == o.id && status == o.status && host == o.host && app == o.app && device == o.device &&
           imported == o.imported && rows == o.rows && related == o.related && lines == o.lines && rule == o.rule &&
           route == o.route && routeName == o.routeName && at == o.at && chain == o.chain;
  }
};

// The log tab on every level, searching for text.
void ShowRelated(UI& ui, const std::string& text) {
  ActivityState& st = Act(ui);
  ui.act.tab.Set("logs");
  st.logQ.Set(text);
  st.level.Set(0);
}

// Sends a connection's host, or all of its app, through a route group: a rule of the user's,
// added by the controller, which also moves the connections it takes.
void SendVia(UI& ui, const routes::UserRule& rule, const std::string& name) {
  if (!ui.app || !ui.app->addRule) return;
  std::weak_ptr<UI> wu = ui.weak_from_this();
  std::shared_ptr<Actions> a = ui.app;
  ui.call<Result<int>>(
      "", [a, rule](const Context&) { return a->addRule(rule); },
      [wu, name](Result<int> r) {
        auto u = wu.lock();
        if (!u) return;
        if (!r) {
          u->toast(r.error().message());
          return;
        }
        std::string f = Tr("已改走 %s", "Now going via %s");
        auto at = f.find("%s");
        if (at != std::string::npos) f.replace(at, 2, name);
        u->toast(f);
      });
}

// The "Send via…" button: the routes screen lends its own when it registers "actRouteBtn"
// (it reads the connection from the state's routeConn); otherwise a menu of the route groups
// for this host and, when the core names apps, for all of its app.
QWidget* RouteBtn(UI& ui, const Pal& p, const Conn& c, QWidget* parent) {
  if (auto build = UI::partBuilder("actRouteBtn")) {
    Act(ui).routeConn = c;
    return build(ui, p, parent);
  }
  UI* u = &ui;
  auto* b = MakeButton(parent, p, Tr("让它走…", "Send via…"), 0, 28);
  b->setObjectName("send-via");
  Pal pc = p;
  std::string host = hostOf(c), app = c.c.App;
  bool ip = !c.c.IP.empty() && host == c.c.IP;
  QObject::connect(b, &QAbstractButton::clicked, [u, pc, b, host, app, ip] {
    std::vector<MenuEntry> entries;
    auto add = [&](const std::string& kind, const std::string& value, const std::string& head, const std::string& prefix) {
      entries.push_back(MenuSection(head));
      for (const auto& r : u->snap.Peek()->Routes) {
        if (r.ID.empty()) continue;
        routes::UserRule rule;
        rule.Kind = kind;
        rule.Value = value;
        rule.Route = r.ID;
        std::string name = r.Name.empty() ? r.ID : r.Name;
        entries.push_back(MenuItem(prefix + r.ID, name, [u, rule, name] { SendVia(*u, rule, name); }));
      }
    };
    if (!host.empty()) {
      std::string f = Tr("只让 %s 走", "Only %s via");
      f.replace(f.find("%s"), 2, host);
      add(ip ? "ip" : "domain", host, f, "via:");
    }
    if (!app.empty() && !u->tick.Peek()->AppsUnknown) {
      std::string f = Tr("让 %s 全部走", "All of %s via");
      f.replace(f.find("%s"), 2, app);
      add("app", app, f, "app-via:");
    }
    auto* m = new PopMenu(b, pc, entries, 280);
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->open();
  });
  return b;
}

// The chain line: the app, the route group with its colour, then the chain down to the node,
// "→" between them, in one row that wraps (items 6 px apart, lines 2 px apart). An arrow goes
// to the next line with the name it points at, and the swatch with its group; a name longer
// than a whole line is cut there, the whole chain being in the row's name and the tooltip.
class ChainLine : public QWidget {
 public:
  struct Item {
    std::string text;
    Color color;
    bool arrow = false;   // "→" before it
    bool swatch = false;  // the route group's colour before it
    Color swatchColor;
  };

  ChainLine(QWidget* parent, const Pal& p, std::vector<Item> items) : QWidget(parent), p_(p) {
    setFont(MakeFont(p, FontSpec{12, 600}));
    for (auto& it : items) {
      Shown s;
      s.item = std::move(it);
      s.text = QS(s.item.text);
      all_ += (all_.isEmpty() ? QString() : QStringLiteral(" → ")) + s.text;
      items_.push_back(std::move(s));
    }
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    SetA11y(this, A11y::Text);
    setAccessibleName(all_);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return HeightOf(Lines(w)); }
  QSize sizeHint() const override {
    int w = 0;
    for (const auto& s : items_) w += (w ? kGap : 0) + Width(s, s.text);
    return QSize(w, HeightOf(1));
  }
  QSize minimumSizeHint() const override { return QSize(std::min(sizeHint().width(), 60), HeightOf(1)); }
  // Lines at the current width (for the tests and the accessibility tree's checks).
  int lines() const { return Lines(width()); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      auto* he = static_cast<QHelpEvent*>(e);
      bool cut = false;
      for (const auto& pl : Place(width())) cut = cut || pl.cut;
      if (cut) QToolTip::showText(he->globalPos(), kit::PlainTip(all_), this);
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
    const double lh = fm.height();
    for (const auto& pl : Place(width())) {
      const Shown& s = items_[pl.index];
      double x = pl.x, y = pl.line * (lh + kLineGap);
      if (s.item.arrow) {
        g.setPen(Q(p_.faint));
        g.drawText(QRectF(x, y, ArrowWidth(), lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kArrow());
        x += ArrowWidth() + kGap;
      }
      if (s.item.swatch) {
        g.setPen(Qt::NoPen);
        g.setBrush(Q(s.item.swatchColor));
        g.drawRoundedRect(QRectF(x, y + (lh - 8) / 2, 8, 8), 2, 2);
        g.setBrush(Qt::NoBrush);
        x += 8 + kGap;
      }
      g.setPen(Q(s.item.color));
      // Each name is laid out on its own, so a right-to-left name reads right to left inside
      // its place while the chain still runs left to right.
      g.drawText(QRectF(x, y, pl.textWidth + 1, lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, pl.shown);
    }
  }

 private:
  struct Shown {
    Item item;
    QString text;
  };
  struct Placed {
    size_t index = 0;
    int line = 0;
    double x = 0, textWidth = 0;
    QString shown;
    bool cut = false;
  };
  static constexpr int kGap = 6, kLineGap = 2;
  static QString kArrow() { return QStringLiteral("→"); }

  double ArrowWidth() const { return QFontMetricsF(font()).horizontalAdvance(kArrow()); }
  // What goes before the name: the arrow and the swatch, each with its gap.
  double Lead(const Shown& s) const { return (s.item.arrow ? ArrowWidth() + kGap : 0) + (s.item.swatch ? 8 + kGap : 0); }
  int Width(const Shown& s, const QString& text) const {
    return static_cast<int>(std::ceil(Lead(s) + QFontMetricsF(font()).horizontalAdvance(text)));
  }
  int HeightOf(int lines) const {
    double lh = QFontMetricsF(font()).height();
    return static_cast<int>(std::ceil(std::max(1, lines) * lh + (std::max(1, lines) - 1) * kLineGap));
  }
  int Lines(int w) const {
    int n = 0;
    for (const auto& pl : Place(w)) n = std::max(n, pl.line + 1);
    return std::max(1, n);
  }
  std::vector<Placed> Place(int w) const {
    std::vector<Placed> out;
    QFontMetricsF fm(font());
    w = std::max(w, 1);
    double x = 0;
    int line = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      const Shown& s = items_[i];
      double lead = Lead(s), tw = fm.horizontalAdvance(s.text);
      if (x > 0 && x + lead + tw > w) {  // the next line, unless the line is still empty
        ++line;
        x = 0;
      }
      Placed pl;
      pl.index = i;
      pl.line = line;
      pl.x = x;
      pl.shown = s.text;
      double room = std::max(0.0, w - x - lead);
      if (tw > room) {
        pl.shown = fm.elidedText(s.text, Qt::ElideRight, room);
        pl.cut = true;
        tw = fm.horizontalAdvance(pl.shown);
      }
      pl.textWidth = tw;
      out.push_back(pl);
      x += lead + tw + kGap;
    }
    return out;
  }

  Pal p_;
  std::vector<Shown> items_;
  QString all_;
};

// One log line: its level tag and its text, cut to the row with the whole text on hover. A
// row can be given another line (the log list hands rows leaving the view to lines coming in).
class LogRow : public QWidget {
 public:
  LogRow(QWidget* parent, const Pal& p, int vpad) : QWidget(parent), p_(p) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, vpad, 0, vpad);
    l->setSpacing(10);
    tag_ = new Text(this, p, FontSpec{11, 700, true}, Fixed(p.mute));
    tag_->setFixedWidth(40);
    tag_->setSteady(true);
    l->addWidget(tag_);
    text_ = new Text(this, p, FontSpec{11.5, 400, true}, Fixed(p.ink2));
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setSteady(true);
    l->addWidget(text_, 1);
  }
  void set(const LogLine& line) {
    std::string tag = logTag(line.Level);
    tag_->setColor(Fixed(tag == "ERR" ? p_.signal : tag == "WARN" ? p_.warn : p_.mute));
    tag_->setText(tag);
    text_->setText(line.Text);
    CellClipText(text_, line.Text);
    text_->setAccessible(tag + " " + line.Text);
  }
  // One line whatever it shows: measured once.
  bool hasHeightForWidth() const override { return false; }
  QSize sizeHint() const override {
    if (!hint_.isValid()) hint_ = QWidget::sizeHint();
    return hint_;
  }

 private:
  Pal p_;
  Text* tag_ = nullptr;
  Text* text_ = nullptr;
  mutable QSize hint_;
};

QWidget* LogLineRow(const Pal& p, const LogLine& line, QWidget* parent, int vpad = 2) {
  auto* r = new LogRow(parent, p, vpad);
  r->set(line);
  return r;
}

QWidget* DetailPane(UI& ui, const Pal& p, const Detail& d, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  bool phone = st->phone;
  auto* box = new Box(parent);
  box->setObjectName("detail");
  if (!phone) {
    box->look.fill = Fixed(p.paper2);
    box->look.border = Fixed(p.hair);
  }
  auto* outer = phone ? box->column(14, QMargins(16, 4, 16, 16)) : box->column(0, QMargins(26, 12, 18, 16));
  // The narrow form: the actions first, in one row that scrolls sideways.
  QWidget* actsHost = box;
  QHBoxLayout* phoneActs = nullptr;
  if (phone) {
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName("acts");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget();
    inner->setAutoFillBackground(false);
    phoneActs = new QHBoxLayout(inner);
    phoneActs->setContentsMargins(0, 0, 0, 0);
    phoneActs->setSpacing(8);
    scroll->setWidget(inner);
    scroll->setFixedHeight(44);
    actsHost = inner;
    outer->addWidget(scroll);
  }
  auto* bl = new QHBoxLayout();
  bl->setSpacing(18);
  outer->addLayout(bl);
  auto* facts = new QVBoxLayout();
  facts->setSpacing(5);
  facts->addWidget(KV(box, p, d.rows));
  // A routing row lined up with the facts: a label 110 wide and its value.
  auto routing = [&](const std::string& label, const char* key) {
    auto* r = new QWidget(box);
    r->setObjectName(key);
    auto* l = new QHBoxLayout(r);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* kt = MakeText(r, p, label, {12, 400}, Fixed(p.mute));
    kt->setFixedWidth(110);
    l->addWidget(kt, 0, Qt::AlignTop);
    auto* v = new QHBoxLayout();
    v->setSpacing(6);
    l->addLayout(v, 1);
    facts->addWidget(r);
    return std::make_pair(r, v);
  };
  {
    auto [r, v] = routing(Tr("命中规则", "Rule"), "rule-row");
    auto* word = new Text(r, p, FontSpec{11.5, 400, true}, Fixed(p.ink));
    word->setText(d.rule);
    word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    word->setMinimumWidth(40);
    word->setAccessible(d.rule);
    CellClip(word, d.rule);
    v->addWidget(word, 1);
    if (d.at.mine) {
      auto* tag = Tag(r, p, Tr("你的规则", "Yours"), p.ink2);
      tag->setObjectName("mine");
      v->addWidget(tag, 0);
    }
    if (d.at.ok) {
      std::string group = d.at.group, svc = d.at.svc;
      auto* see = Link(r, p, Tr("查看", "View"), [u, group, svc] { u->openRoutes(group, svc); });
      see->setObjectName("see-rule");
      v->addWidget(see, 0);
    }
  }
  {
    auto [r, v] = routing(Tr("链路", "Chain"), "chain");
    std::vector<ChainLine::Item> items;
    if (!d.app.empty()) items.push_back({d.app, p.ink, false, false, {}});
    items.push_back({d.routeName, p.ink, !items.empty(), true, p.routeColor(d.route)});
    for (size_t i = 0; i < d.chain.size(); ++i) {
      bool last = i + 1 == d.chain.size();
      items.push_back({d.chain[i], last && d.status == "failed" ? p.signal : p.ink, true, false, {}});
    }
    std::string all;
    for (const auto& it : items) all += (all.empty() ? "" : " → ") + it.text;
    auto* line = new ChainLine(r, p, std::move(items));
    line->setObjectName("chain-line");
    v->addWidget(line, 1);
    r->setAccessibleName(QS(Tr("链路", "Chain") + " " + all));
  }
  bl->addLayout(facts, 1);
  auto* acts = new QVBoxLayout();
  acts->setSpacing(6);
  float btnH = phone ? 36 : 28;
  auto put = [&](QWidget* b, const char* key) {
    b->setObjectName(key);
    b->setMinimumWidth(std::max(phone ? 0 : 96, b->sizeHint().width()));
    if (phoneActs) phoneActs->addWidget(b);
    else acts->addWidget(b);
  };
  // In the narrow form the actions that lead elsewhere also close the connection's sheet.
  auto leave = [st, phone] {
    if (phone) st->open.Set("");
  };
  std::string id = d.id, host = d.host, app = d.app, device = d.device;
  if (d.status == "active") {
    auto* c = MakeButton(actsHost, p, Tr("断开", "Close"), 2, btnH);
    QObject::connect(c, &QAbstractButton::clicked, [u, id] { ActClose(*u, {id}); });
    put(c, phone ? "close" : "detail-close");
  }
  if (!d.imported)
    if (QWidget* r = RouteBtn(ui, p, d.conn, actsHost)) {
      if (phoneActs) phoneActs->addWidget(r);
      else acts->addWidget(r);
    }
  auto* copy = MakeButton(actsHost, p, Tr("复制域名", "Copy domain"), 0, btnH);
  QObject::connect(copy, &QAbstractButton::clicked, [u, host] {
    if (auto* cb = QGuiApplication::clipboard()) cb->setText(QS(host));
    u->toast(Tr("已复制 ", "Copied ") + host);
  });
  put(copy, "copy");
  if (!device.empty()) {
    auto* b = MakeButton(actsHost, p, Tr("只看这台设备", "Only this device"), 0, btnH);
    QObject::connect(b, &QAbstractButton::clicked, [u, st, device, leave] {
      st->showConnsOf(*u, "src", device);
      leave();
    });
    put(b, "only-dev");
  } else if (!app.empty()) {
    auto* b = MakeButton(actsHost, p, Tr("只看这个应用", "Only this app"), 0, btnH);
    QObject::connect(b, &QAbstractButton::clicked, [u, st, app, leave] {
      st->showConnsOf(*u, "app", app);
      leave();
    });
    put(b, "only-app");
  }
  auto* rel = MakeButton(actsHost, p, Tr("相关日志", "Related logs"), 0, btnH);
  QObject::connect(rel, &QAbstractButton::clicked, [u, host, leave] {
    ShowRelated(*u, host);
    leave();
  });
  put(rel, "related");
  if (phoneActs) {
    phoneActs->addStretch(1);
    delete acts;
  } else {
    acts->addStretch(1);
    bl->addLayout(acts);
  }
  if (d.related > 0) {
    auto* in = new QWidget(box);
    in->setObjectName("inlog");
    auto* il = new QVBoxLayout(in);
    il->setContentsMargins(0, 12, 0, 0);
    il->setSpacing(2);
    auto* rule = new Box(in);
    rule->setFixedHeight(1);
    rule->look.fill = Fixed(p.hair);
    il->addWidget(rule);
    auto* head = new QHBoxLayout();
    head->setContentsMargins(0, 8, 0, 4);
    auto* ht = Word(in, p, Fmt(Tr("相关日志 · %d 行", "Related logs · %d lines"), d.related), FontSpec{11, 600, false, 0.4},
                    Fixed(p.mute));
    head->addWidget(ht, 1);
    head->addWidget(Link(in, p, Tr("在日志中看全部 →", "See all in the log →"), [u, host, leave] {
      ShowRelated(*u, host);
      leave();
    }));
    il->addLayout(head);
    for (const auto& l : d.logs) il->addWidget(LogLineRow(p, l, in));
    outer->addWidget(in);
  }
  if (phone) outer->addStretch(1);  // a sheet taller than the facts keeps them together
  return box;
}

// The facts of the polled connection id (none: an empty detail).
Detail DetailOf(UI& ui, const std::string& id) {
  Detail out;
  if (id.empty()) return out;
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Ctx x = ActCtx(*u);
  for (const auto& c : *st->conns.Get()) {
    if (c.c.ID != id) continue;
    out.rows = {{Tr("来源", "Source"), source(x.dev, c) + (c.c.Process.empty() ? "" : " · " + c.c.Process)},
                {Tr("目标", "Target"), target(c) + (c.c.IP.empty() || c.c.Host.empty() ? "" : " · " + c.c.IP)},
                {Tr("协议", "Net"), c.c.Network},
                {Tr("路由 · 出口", "Route · Exit"), routeName(x.routes, c) + " · " + node(c)},
                {Tr("下载", "Down"), fmtBytes(c.c.Down)},
                {Tr("上传", "Up"), fmtBytes(c.c.Up)},
                {Tr("时长", "Time"), fmtDur(duration(x.now, c))}};
    if (c.c.Status == "failed") out.rows.push_back({Tr("失败", "Failed"), c.c.Error.empty() ? shortErr("") : c.c.Error});
    out.conn = c;
    out.id = c.c.ID;
    out.status = c.c.Status;
    out.host = hostOf(c);
    out.app = c.c.App;
    if (x.dev.count(c.c.Source)) out.device = c.c.Source;
    out.imported = u->snap.Get()->Imported.has_value();
    out.rule = x.ruleWord ? x.ruleWord(c) : ruleText(c);
    out.route = c.Route;
    out.routeName = routeName(x.routes, c);
    out.chain = chainTail(c, out.routeName);
    out.at = ruleAt(c, u->shownSettings().Rules, *Act(*u).ruleRoutes, out.imported);
    if (c.c.Status == "failed" || c.c.Status == "blocked") {
      Logs all = relatedLogs(*st->logs.Get(), c, kMaxLogs);
      out.related = static_cast<int>(all.size());
      for (size_t i = all.size() > 5 ? all.size() - 5 : 0; i < all.size(); ++i) out.lines.push_back(all[i].Seq);
      out.logs.assign(all.size() > 5 ? all.end() - 5 : all.begin(), all.end());
    }
    break;
  }
  return out;
}

// ---- the connections tab ----

QWidget* ConnsTab(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = TabColumn(w, "tab-conns");
  ActivityState* st = &Act(ui);
  Pal pc = p;

  // Filter bar (with the address tester when the routes screen lends it) and result head.
  QWidget* tester = nullptr;
  if (auto build = UI::partBuilder("addressTester")) tester = build(ui, p, w);
  col->addWidget(ActBar(ui, p, ActConnSrc(ui, p), tester, w));

  auto* result = new QHBoxLayout();
  result->setContentsMargins(26, 0, 26, 0);
  result->setSpacing(12);
  UI* u = &ui;
  auto counts = kit::MakeMemo<std::map<std::string, int>>(
      [u, st] { return activity::counts(*st->conns.Get(), st->q.Get(), st->conds.Get(), ActCtx(*u)); });
  auto rows = kit::MakeMemo<std::shared_ptr<const RowSet>>([u] { return ActRowSet(*u); });
  auto* showing = MakeText(w, p, Tr("筛选出", "Showing"), FontSpec{13, 400}, Fixed(p.ink2));
  showing->setObjectName("showing");
  kit::Watch(showing, [showing, st] { showing->setVisible(st->filtered()); });
  result->addWidget(showing, 0);
  auto* count = MakeText(
      w, p,
      [u, st, rows] {
        int n = static_cast<int>(rows->Get()->size());
        std::string word = statusWord(st->status.Get());
        if (st->conns.Get()->empty() && (word == "active" || word == "all")) n = static_cast<int>(u->tick.Get()->Active);
        std::string unit = word == "active"    ? Tr("活跃", "active ")
                           : word == "closed"  ? Tr("已关闭", "closed ")
                           : word == "failed"  ? Tr("失败", "failed ")
                           : word == "blocked" ? Tr("已拦截", "blocked ")
                                               : std::string();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d ", n);
        std::string f = Tr("个%s连接", "%sconnections");
        auto at = f.find("%s");
        if (at != std::string::npos) f.replace(at, 2, unit);
        return std::string(buf) + f;
      },
      FontSpec{15, 700, true}, Fixed(p.ink));
  count->setObjectName("count");
  kit::Watch(count, [count] { count->setMinimumWidth(count->sizeHint().width()); });
  result->addWidget(count, 0);
  auto* closeAll = new Button(w);
  closeAll->setObjectName("closeall");
  auto frame = CtlFrame(closeAll, p, 0, 28);
  auto* cl = static_cast<QBoxLayout*>(closeAll->layout());
  auto live = [rows] { return rows->Get()->live; };
  auto closeText = [st, live] {
    int n = static_cast<int>(live());
    if (st->armedNow()) return Fmt(Tr("确认断开 %d 个？", "Close %d? Click again"), n);
    if (statusWord(st->status.Get()) == "all") return Fmt(Tr("断开其中 %d 个活跃", "Close the %d active"), n);
    if (st->q.Get().empty() && st->conds.Get().empty()) return Tr("全部断开", "Close all");
    return Fmt(Tr("断开这 %d 个", "Close these %d"), n);
  };
  auto* ct = CtlWord(closeAll, p, closeText, [pc, st, frame] { return st->armedNow() ? pc.signal : frame(); }, 500);
  cl->addWidget(ct);
  kit::Watch(closeAll, [closeAll, st, live, closeText, ct] {
    closeAll->setVisible(live() > 0 || st->armedNow());
    closeAll->setAccessibleName(QS(closeText()));
    closeAll->setMinimumWidth(ct->sizeHint().width() + 2 * static_cast<int>(CtlPad(28)) + 2);
  });
  QObject::connect(closeAll, &QAbstractButton::clicked, [u, st, rows] {
    if (!st->armedNow()) {
      st->arm(true);
      return;
    }
    st->arm(false);
    ActClose(*u, rows->Peek()->liveIDs());
  });
  result->addWidget(closeAll, 0);
  result->addWidget(ClearFilter(w, p, "clear", [st] { return st->filtered(); }, [st] { st->clearFilter(); }), 0);
  result->addStretch(1);
  auto* seg = ActSeg(w, p, &st->status, [counts] { return statusLabels(counts->Get()); });
  seg->setObjectName("status");
  result->addWidget(seg, 0);
  col->addLayout(result);

  // Idle banner.
  auto* banner = new Box(w);
  banner->setObjectName("idle");
  banner->look.fill = Fixed(p.hair2);
  auto* bl = banner->row(8, QMargins(26, 8, 26, 8));
  bl->addWidget(new Dot(banner, 7, Fixed(p.faint)));
  auto* bt = new Text(banner, p, FontSpec{12, 400}, Fixed(p.ink2));
  bt->setText(Tr("Zorel 现在没有接管流量，只有代理指向 Zorel 端口的应用会出现在这里。",
                 "Zorel is not taking over traffic; only apps pointed at its port show up here."));
  bl->addWidget(bt, 1);
  auto* go = Link(banner, p, Tr("去代理开启 →", "Turn on in Proxy →"), [u] { u->page.Set("home"); });
  bl->addWidget(go);
  col->addWidget(banner);
  kit::Watch(banner, [u, st, banner] { banner->setVisible(!u->snap.Get()->Takeover.On && !st->conns.Get()->empty()); });

  // The table: rows are filled from the shown list when built and again after each poll,
  // only the rows in view; a row that leaves the view takes the next one coming in.
  auto shown = std::make_shared<std::shared_ptr<const RowSet>>();
  auto ctx = std::make_shared<Ctx>();
  auto fill = [shown, ctx](QWidget* row, size_t i) {
    if (!*shown || i >= (*shown)->size()) return;
    static_cast<ConnRow*>(row)->set((**shown)[i], *ctx);
  };
  auto* list = new VirtualList(
      w, p,
      [u, p, fill](const std::string&, size_t i, QWidget* parent) -> QWidget* {
        auto* r = new ConnRow(parent, p, *u);
        fill(r, i);
        return r;
      },
      36);
  list->setReuseRows(true);
  list->setObjectName("conns");
  list->setAccessibleName(QS(Tr("连接", "Connections")));
  list->setMinRowWidth(kRowWidth);
  list->setPadding(QMargins(26, 0, 26, 16));
  list->setHead(Head(ui, p, list));
  list->onRefresh = [fill](const std::string&, size_t i, QWidget* row) { fill(row, i); };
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
      FontSpec{15, 600}, Fixed(p.ink2));
  et->setAlign(Qt::AlignCenter);
  el->addWidget(et);
  auto* el2 = new Text(empty, p, FontSpec{12.5, 400}, Fixed(p.mute));
  el2->setText(Tr("开启接管后，经过 Zorel 的连接会显示在这里。", "Turn on Takeover, and connections through Zorel show up here."));
  el2->setAlign(Qt::AlignCenter);
  el->addWidget(el2);
  el->addStretch(1);
  col->addWidget(empty, 1);

  // The open connection's facts, under the table.
  auto facts = kit::MakeMemo<Detail>([u, st] { return DetailOf(*u, st->open.Get()); });
  auto* detail = kit::Rebuild<Detail>(
      w, [facts] { return facts->Get(); },
      [u, pc, facts](QWidget* parent) -> QWidget* {
        Detail d = kit::Untracked([&] { return facts->Peek(); });
        if (d.id.empty()) return nullptr;
        return DetailPane(*u, pc, d, parent);
      });
  col->addWidget(detail);

  kit::Watch(list, [list, empty, el2, rows, shown, ctx, u, st] {
    auto r = rows->Get();
    *shown = r;
    *ctx = kit::Untracked([&] { return ActCtx(*u); });
    std::vector<std::string> keys;
    keys.reserve(r->size());
    for (size_t i = 0; i < r->size(); ++i) keys.push_back((*r)[i].c.ID);
    bool none = r->empty();
    list->setVisible(!none);
    empty->setVisible(none);
    el2->setVisible(none && !u->snap.Get()->Takeover.On && st->conns.Get()->empty());
    list->setKeys(std::move(keys));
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
  col->addWidget(ActBar(ui, p, src, nullptr, w));

  auto shown = kit::MakeMemo<std::shared_ptr<const Logs>>([st] {
    auto all = st->logs.Get();
    const std::string& q = st->logQ.Get();
    if (st->level.Get() == 0 && st->logConds.Get().empty() && q.find_first_not_of(" \t\r\n") == std::string::npos)
      return all;  // nothing filters: the polled lines themselves
    return std::make_shared<const Logs>(filterLogs(*all, st->level.Get(), q, st->logConds.Get()));
  });
  auto* result = new QHBoxLayout();
  result->setContentsMargins(26, 0, 26, 0);
  result->setSpacing(12);
  auto* count = MakeText(
      w, p, [shown] { return std::to_string(shown->Get()->size()) + " " + Tr("行日志", "log lines"); },
      FontSpec{15, 700, true}, Fixed(p.ink));
  count->setObjectName("log-count");
  result->addWidget(count);
  auto* exp = new Button(w);
  exp->setObjectName("export");
  auto expColor = CtlFrame(exp, p, 0, 28);
  auto expText = [shown] { return Fmt(Tr("导出这 %d 行", "Export these %d lines"), static_cast<long long>(shown->Get()->size())); };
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
  result->addWidget(exp);
  result->addWidget(ClearFilter(w, p, "log-clear", [src] { return src->filtered(); },
                                [st] {
                                  st->logQ.Set("");
                                  st->logConds.Set({});
                                  st->pop.Set(false);
                                }),
                    0);
  result->addStretch(1);
  auto* seg = ActSeg(w, p, &st->level,
                     [st] { return levelLabels(levelCounts(*st->logs.Get(), st->logQ.Get(), st->logConds.Get())); });
  seg->setObjectName("log-level");
  result->addWidget(seg);
  col->addLayout(result);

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
    if (*lines && i < (*lines)->size()) static_cast<LogRow*>(row)->set((**lines)[i]);
  };
  list->setReuseRows(true);
  list->setObjectName("logs");
  list->setAccessibleName(QS(Tr("日志", "Log")));
  list->setPadding(QMargins(26, 0, 26, 16));
  list->setFollowEnd(true);
  col->addWidget(list, 1);
  auto* empty = MakeText(
      w, p, [st] { return st->logs.Get()->empty() ? Tr("还没有日志", "No logs yet") : Tr("没有符合条件的日志", "No matching logs"); },
      FontSpec{14, 600}, Fixed(p.mute));
  empty->setAlign(Qt::AlignCenter);
  empty->setObjectName("log-empty");
  col->addWidget(empty, 1);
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

// ---- the devices tab ----

std::string Stamp(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m-%d %H:%M", &tm);
  return buf;
}

// An open device's panel: its route (lent by the gateway's screen when it registers the
// control), its connections, its MAC and its history.
QWidget* DevicePanel(UI& ui, const Pal& p, const Device& d, QWidget* parent) {
  auto* box = new Box(parent);
  box->setObjectName(QS("dev-ev-" + d.key()));
  box->look.fill = Fixed(p.paper2);
  auto* col = box->column(3, QMargins(30, 10, 12, 12));
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  if (auto build = UI::partBuilder("actDevRoute")) {
    st->devFor = d.key();
    if (QWidget* r = build(ui, p, box)) col->addWidget(r);
  }
  if (!d.IP.empty()) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 6);
    std::string ip = d.IP;
    auto* b = Btn(box, p, Tr("查看它的连接", "See its connections"));
    b->setObjectName("its-conns");
    QObject::connect(b, &QAbstractButton::clicked, [u, st, ip] { st->showConnsOf(*u, "src", ip); });
    row->addWidget(b);
    row->addStretch(1);
    col->addLayout(row);
  }
  if (!d.MAC.empty()) {
    auto* mac = new Text(box, p, FontSpec{11, 400, true}, Fixed(p.faint));
    mac->setText(d.MAC);
    mac->setAccessible(d.MAC);
    mac->setContentsMargins(0, 0, 0, 3);
    col->addWidget(mac);
  }
  if (d.Events.empty()) col->addWidget(MakeText(box, p, Tr("还没有记录", "Nothing recorded yet"), FontSpec{11.5, 400}, Fixed(p.mute)));
  int i = 0;
  for (const auto& e : d.Events) {
    auto* r = new QWidget(box);
    r->setObjectName(QS("ev-" + std::to_string(i++)));
    auto* l = new QHBoxLayout(r);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    auto* at = new Text(r, p, FontSpec{11.5, 400, true}, Fixed(p.faint));
    at->setText(Stamp(e.At));
    at->setFixedWidth(96);
    l->addWidget(at);
    bool on = e.Kind == "on";
    auto* word = new Text(r, p, FontSpec{11.5, 700}, Fixed(on ? p.good : p.mute));
    word->setText(on ? Tr("上线", "Online") : Tr("离线", "Offline"));
    word->setFixedWidth(52);
    l->addWidget(word);
    auto* note = new Text(r, p, FontSpec{11.5, 400}, Fixed(p.ink2));
    note->setText(on && e.Note == "first" ? Tr("第一次经过这里", "First time through here") : "");
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(note, 1);
    col->addWidget(r);
  }
  return box;
}

constexpr int kDevCols[] = {7, 0, 130, 64, 190, 150, 10};

QWidget* DeviceRow(UI& ui, const Pal& p, const Device& d, bool open, QWidget* parent,
                   std::shared_ptr<kit::Signal<int>> clock) {
  ActivityState* st = &Act(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS("dev-" + d.key()));
  auto* l = b->row(12, QMargins(4, 8, 4, 8));
  l->addWidget(new Dot(b, 7, Fixed(d.Online ? p.good : p.faint)));
  auto* name = new Text(b, p, FontSpec{14, 600, false, 0, true}, Fixed(d.Online ? p.ink : p.mute));
  name->setText(d.name());
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  CellClip(name, d.name());
  l->addWidget(name, 1);
  if (auto build = UI::partBuilder("actDevRouteTag")) {
    st->devFor = d.key();
    if (QWidget* tag = build(ui, p, b)) l->addWidget(tag);
  }
  auto cell = [&](const std::string& text, int width, FontSpec f, Color c, bool right = false) {
    auto* t = new Text(b, p, f, Fixed(c));
    t->setText(text);
    t->setFixedWidth(width);
    if (right) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    CellClip(t, text);
    l->addWidget(t);
  };
  cell(d.IP, kDevCols[2], FontSpec{11.5, 400, true}, p.ink2);
  cell(d.Via == "auto" ? Tr("自动", "Automatic") : Tr("手动", "Manual"), kDevCols[3], FontSpec{12, 400}, p.ink2);
  {
    // "Offline · 5 min ago" moves on with the clock of relative times.
    auto* now = new Text(b, p, FontSpec{12, 400}, Fixed(p.mute));
    now->setObjectName("dev-now");
    now->setFixedWidth(kDevCols[4]);
    kit::Watch(now, [now, clock, d, b] {
      if (clock) clock->Get();
      std::string t = deviceNow(d);
      now->setText(t);
      CellClip(now, t);
      b->setAccessibleName(QS(d.name() + " " + d.IP + " " + t));
    });
    l->addWidget(now);
  }
  cell(d.Down + d.Up > 0 ? "↓ " + fmtBytes(d.Down) + "  ↑ " + fmtBytes(d.Up) : "—", kDevCols[5], FontSpec{12, 400, true},
       p.ink2, true);
  auto* chev = Chevron(b, [open] { return open; }, Fixed(p.mute));
  l->addWidget(chev);
  TableRowOpen(b, p, [open] { return open; });
  std::string key = d.key();
  QObject::connect(b, &QAbstractButton::clicked, [st, key] {
    st->devOpen.Set(st->devOpen.Peek() == key ? std::string() : key);
  });
  return b;
}

QWidget* DevicesTab(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = TabColumn(w, "tab-devices");
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  auto src = ActDevSrc(ui, p);
  col->addWidget(ActBar(ui, p, src, nullptr, w));
  // The clock of the rows' relative times: a tick every 30 s while the tab is shown.
  auto clock = std::make_shared<kit::Signal<int>>(0);
  auto* tick = new QTimer(w);
  tick->setObjectName("dev-clock");
  tick->setInterval(30000);
  QObject::connect(tick, &QTimer::timeout, w, [clock] { clock->Set(clock->Peek() + 1); });
  tick->start();
  auto all = kit::MakeMemo<std::shared_ptr<const std::vector<Device>>>(
      [u] { return std::make_shared<const std::vector<Device>>(devicesOf(u->snap.Get()->Devices)); });
  auto shown = kit::MakeMemo<std::shared_ptr<const std::vector<Device>>>([all, st] {
    return std::make_shared<const std::vector<Device>>(
        filterDevices(*all->Get(), st->devSt.Get(), st->devQ.Get(), st->devConds.Get()));
  });

  auto* result = new QHBoxLayout();
  result->setContentsMargins(26, 0, 26, 0);
  result->setSpacing(12);
  auto* showing = MakeText(w, p, Tr("筛选出", "Showing"), FontSpec{13, 400}, Fixed(p.ink2));
  kit::Watch(showing, [showing, src] { showing->setVisible(src->filtered()); });
  result->addWidget(showing);
  auto* count = MakeText(
      w, p, [shown] { return std::to_string(shown->Get()->size()) + " " + Tr("台设备", "devices"); },
      FontSpec{15, 700, true}, Fixed(p.ink));
  count->setObjectName("dev-count");
  kit::Watch(count, [count] { count->setMinimumWidth(count->sizeHint().width()); });
  result->addWidget(count);
  result->addWidget(ClearFilter(w, p, "dev-clear", [src] { return src->filtered(); },
                                [st] {
                                  st->devQ.Set("");
                                  st->devConds.Set({});
                                  st->pop.Set(false);
                                }));
  result->addStretch(1);
  auto* seg = ActSeg(w, p, &st->devSt, [all, st] {
    int kept = 0, on = 0;
    for (const auto& d : *all->Get())
      if (devKept(d, st->devQ.Get(), st->devConds.Get())) {
        ++kept;
        on += d.Online;
      }
    return std::vector<std::string>{Fmt(Tr("全部 %d", "All %d"), kept), Fmt(Tr("在线 %d", "Online %d"), on),
                                    Fmt(Tr("离线 %d", "Offline %d"), kept - on)};
  });
  seg->setObjectName("devst");
  result->addWidget(seg);
  col->addLayout(result);

  auto* head = new QWidget(w);
  head->setObjectName("dev-head");
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(30, 4, 30, 6);
  hl->setSpacing(12);
  const char* heads[][2] = {{"", ""}, {"设备", "Device"}, {"地址", "Address"}, {"接入", "Via"}, {"现在", "Now"}, {"流量", "Traffic"}, {"", ""}};
  for (int i = 0; i < 7; ++i) {
    auto* t = TableHeadText(head, p, *heads[i][0] ? Tr(heads[i][0], heads[i][1]) : std::string(), Fixed(p.mute));
    if (kDevCols[i]) t->setFixedWidth(kDevCols[i]);
    if (i == 5) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    hl->addWidget(t, kDevCols[i] ? 0 : 1);
  }
  col->addWidget(head);

  auto* scroll = new QScrollArea(w);
  scroll->setObjectName("devices");
  scroll->setAccessibleName(QS(Tr("设备", "Devices")));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget();
  inner->setAutoFillBackground(false);
  auto* il = new QVBoxLayout(inner);
  il->setContentsMargins(26, 0, 26, 16);
  il->setSpacing(0);
  auto* rows = kit::List<Device>(
      inner, [shown] { return *shown->Get(); }, [](const Device& d) { return d.key(); },
      [u, pc, st, all, clock](const Device& d, QWidget* at) -> QWidget* {
        std::string key = d.key();
        return kit::Rebuild<std::string>(
            at,
            [u, st, key] {
              std::string k = st->devOpen.Get() == key ? "1" : "0";
              for (const auto& x : u->snap.Get()->Devices)
                if (GetString(x, "ip") == key || (GetString(x, "ip").empty() && GetString(x, "mac") == key))
                  return k + x.dump();
              return k;
            },
            [u, pc, st, key, all, clock](QWidget* parent) -> QWidget* {
              Device d;
              for (const auto& x : *kit::Untracked([&] { return all->Peek(); }))
                if (x.key() == key) d = x;
              bool open = kit::Untracked([&] { return st->devOpen.Peek() == key; });
              auto* box = new QWidget(parent);
              auto* l = new QVBoxLayout(box);
              l->setContentsMargins(0, 0, 0, 0);
              l->setSpacing(0);
              l->addWidget(DeviceRow(*u, pc, d, open, box, clock));
              auto* rule = new Box(box);
              rule->setFixedHeight(1);
              rule->look.fill = Fixed(pc.hair2);
              l->addWidget(rule);
              if (open) l->addWidget(DevicePanel(*u, pc, d, box));
              return box;
            });
      });
  il->addWidget(rows);
  il->addStretch(1);
  scroll->setWidget(inner);
  col->addWidget(scroll, 1);

  auto* empty = MakeText(
      w, p,
      [u, all] {
        if (!GetBool(u->snap.Get()->Takeover.Gateway, "wanted"))
          return Tr("网关没有打开。在「代理」页的「接管」里打开后，经过这台电脑的设备会列在这里。",
                    "The gateway is off. Turn it on under Takeover on the Proxy page, and the devices that go through "
                    "this computer are listed here.");
        return all->Get()->empty() ? Tr("还没有设备经过这里", "No device has come through yet")
                                   : Tr("没有符合条件的设备", "No matching devices");
      },
      FontSpec{13, 400}, Fixed(p.mute));
  empty->setObjectName("dev-empty");
  empty->setWrap(3);
  empty->setAlign(Qt::AlignHCenter | Qt::AlignTop);
  empty->setContentsMargins(26, 40, 26, 40);
  col->addWidget(empty, 1);
  kit::Watch(scroll, [scroll, empty, head, shown] {
    bool none = shown->Get()->empty();
    scroll->setVisible(!none);
    head->setVisible(!none);
    empty->setVisible(none);
  });
  return w;
}

// ---- header ----

QWidget* Header(UI& ui, const Pal& p, QWidget* parent) {
  auto* h = new Box(parent);
  h->setObjectName("act-head");
  Pal pc = p;
  h->look.border = nullptr;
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
    label->setText(Tr(t.zh, t.en));
    bl->addWidget(label);
    if (id == "devices") {
      auto* n = MakeText(
          b, p,
          [u] {
            int on = 0, all = 0;
            for (const auto& d : u->snap.Get()->Devices) {
              ++all;
              if (d.is_object() && d.contains("online") && d["online"].is_boolean() && d["online"].get<bool>()) ++on;
            }
            return std::to_string(on) + " / " + std::to_string(all);
          },
          FontSpec{12.5, 600, true}, Fixed(p.mute));
      bl->addWidget(n);
    }
    auto* under = new Box(b);
    under->setFixedHeight(3);
    under->look.fill = [u, id, pc] { return u->act.tab.Get() == id ? pc.ink : theme::kClear; };
    under->follow();
    outer->addWidget(under);
    b->setAccessibleName(QS(Tr(t.zh, t.en)));
    b->follow();
    QObject::connect(b, &QAbstractButton::clicked, [u, id] { u->act.tab.Set(id); });
    l->addWidget(b, 0, Qt::AlignBottom);
  }

  auto* errs = new Button(h);
  errs->setObjectName("errors");
  auto* el = errs->row(6, {});
  el->addWidget(new Dot(errs, 6, Fixed(p.signal)));
  auto* et = MakeText(
      errs, p, [st] { return Fmt(Tr("%d 条错误日志", "%d error logs"), st->newErrors()); }, FontSpec{12, 600, false, 0, false, true},
      Fixed(p.signal));
  el->addWidget(et);
  kit::SetTip(errs, Tr("打开日志，只看错误", "Open the log, errors only"));
  QObject::connect(errs, &QAbstractButton::clicked, [u, st] { st->showErrors(*u); });
  kit::Watch(errs, [errs, st, u, et] {
    bool show = st->newErrors() > 0 && u->act.tab.Get() != "logs";
    errs->setVisible(show);
    errs->setAccessibleName(et->text());
  });
  l->addWidget(errs);

  auto* traffic = MakeText(
      h, p,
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
  traffic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  traffic->setMinimumWidth(60);
  traffic->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  l->addWidget(traffic, 1);

  l->addWidget(new Dot(h, 7, [st, pc] { return st->paused.Get() ? pc.faint : pc.good; }));
  auto* word = MakeText(
      h, p, [st] { return st->paused.Get() ? Tr("已暂停", "Paused") : Tr("实时", "Live"); }, FontSpec{12, 400},
      Fixed(p.ink2));
  kit::Watch(word, [word] { word->setMinimumWidth(word->sizeHint().width()); });
  l->addWidget(word);
  auto* pause = new Button(h);
  pause->setObjectName("pause");
  auto pauseColor = CtlFrame(pause, p, 0, 28);
  auto pauseText = [st] { return st->paused.Get() ? Tr("▶ 继续", "▶ Resume") : Tr("❙❙ 暂停", "❙❙ Pause"); };
  auto* pl = static_cast<QBoxLayout*>(pause->layout());
  pl->addWidget(CtlWord(pause, p, pauseText, pauseColor, 500));
  auto* pw = static_cast<Text*>(pl->itemAt(0)->widget());
  kit::Watch(pause, [pause, pauseText, pw] {
    pause->setAccessibleName(QS(pauseText()));
    pause->setMinimumWidth(pw->sizeHint().width() + 2 * static_cast<int>(CtlPad(28)) + 2);
  });
  QObject::connect(pause, &QAbstractButton::clicked, [st] { st->paused.Set(!st->paused.Peek()); });
  l->addWidget(pause);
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
    if (QWidget* win = ui.window()) new ActiveWatch(win, &st->winActive);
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
    kit::Watch(page, [u, st, page] {
      if (u->page.Get() == "activity" && !st->open.Get().empty())
        kit::Untracked([&] {
          // Escape closes the detail while one is open, and belongs to the window again after.
          u->escAway(page, [st] { st->open.Set(""); }, [st] { return !st->open.Peek().empty(); });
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
