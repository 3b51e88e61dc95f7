// The activity page's connection detail: the facts of one connection, its route and exit, its
// related log lines and the actions on it.
#include <QEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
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
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/activity/bar.h"
#include "ui/desktop/activity/filter.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/activity/page_parts.h"

namespace zorel::ui::actpage {

namespace {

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
      std::string f = Sprintf(Tr("只让 %s 走", "Only %s via"), host);
      add(ip ? "ip" : "domain", host, f, "via:");
    }
    if (!app.empty() && !u->tick.Peek()->AppsUnknown) {
      std::string f = Sprintf(Tr("让 %s 全部走", "All of %s via"), app);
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

// One log line: its time, its level tag and its text in the level's colours, the text wrapped
// and selectable so that it can be copied. A row can be given another line (the log list
// hands rows leaving the view to lines coming in).
class LogRow : public QWidget {
 public:
  LogRow(QWidget* parent, const Pal& p, int vpad) : QWidget(parent), p_(p) {
    Pal mono = p;
    mono.font = "SF Mono, Menlo, monospace";
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, vpad, 0, vpad);
    l->setSpacing(12);
    time_ = new Text(this, mono, FontSpec{11.5, 400, true}, Fixed(p.faint));
    time_->setObjectName("log-time");
    time_->setFixedWidth(64);
    time_->setSteady(true);
    l->addWidget(time_, 0, Qt::AlignTop);
    tag_ = new Text(this, mono, FontSpec{11.5, 700, true}, Fixed(p.mute));
    tag_->setObjectName("log-tag");
    tag_->setFixedWidth(40);
    tag_->setSteady(true);
    l->addWidget(tag_, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setObjectName("log-text");
    // Rich text only for its line height (1.5); the line itself is escaped and kept as it is.
    text_->setTextFormat(Qt::RichText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(MakeFont(mono, FontSpec{11.5, 400}));
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setMinimumWidth(0);
    l->addWidget(text_, 1);
  }
  void set(const LogLine& line) {
    std::string tag = logTag(line.Level);
    auto [tagC, textC] = actLogColors(p_, line.Level);
    time_->setText(LogClock(line.Time));
    tag_->setColor(Fixed(tagC));
    tag_->setText(tag);
    QPalette tp = text_->palette();
    tp.setColor(QPalette::WindowText, Q(textC));
    tp.setColor(QPalette::Text, Q(textC));
    text_->setPalette(tp);
    // Selectable text wraps at word boundaries, or anywhere in a word longer than the row.
    text_->setText("<div style=\"line-height:150%; white-space:pre-wrap\">" + QS(line.Text).toHtmlEscaped() + "</div>");
    text_->setAccessibleName(QS(tag + " " + line.Text));
    updateGeometry();
  }

 private:
  // The line's local time of day.
  static std::string LogClock(SysTime t) {
    if (t == SysTime{}) return "";
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
  }
  Pal p_;
  Text* time_ = nullptr;
  Text* tag_ = nullptr;
  QLabel* text_ = nullptr;
};

}  // namespace

void SetLogLine(QWidget* row, const LogLine& line) {
  if (auto* r = dynamic_cast<LogRow*>(row)) r->set(line);
}

QWidget* LogLineRow(const Pal& p, const LogLine& line, QWidget* parent, int vpad) {
  auto* r = new LogRow(parent, p, vpad);
  r->set(line);
  TableRowRule(r, p);
  return r;
}

namespace {

// A value of the detail: monospaced, wrapped, in the given colour; on the phone larger and
// selectable, so that it can be copied.
QLabel* DetailValue(QWidget* parent, const Pal& p, bool phone, const std::string& text, Color c) {
  Pal mono = p;
  mono.font = "SF Mono, Menlo, monospace";
  auto* v = new QLabel(parent);
  v->setTextFormat(Qt::PlainText);
  v->setWordWrap(true);
  v->setFont(MakeFont(mono, FontSpec{phone ? 12.5 : 11.5, 400, true}));
  QPalette vp = v->palette();
  vp.setColor(QPalette::WindowText, Q(c));
  vp.setColor(QPalette::Text, Q(c));
  v->setPalette(vp);
  v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  v->setMinimumWidth(0);
  v->setText(QS(text));
  if (phone) v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return v;
}

// A section: labels sized to their text (the widest sets the column), values taking the rest.
class DetailSection {
 public:
  DetailSection(QWidget* parent, const Pal& p, bool phone, const char* key) : p_(p), phone_(phone) {
    w_ = new QWidget(parent);
    w_->setObjectName(key);
    col_ = new QVBoxLayout(w_);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(phone ? 8 : 5);
  }
  // The section, its label column as wide as its widest label.
  QWidget* widget() {
    int w = 0;
    for (Text* k : labels_) w = std::max(w, k->sizeHint().width());
    for (Text* k : labels_) k->setFixedWidth(w);
    if (!ended_) col_->addStretch(1);  // rows from the top, however tall the other section
    ended_ = true;
    return w_;
  }
  // A row whose value is the given widget.
  void add(const std::string& label, QWidget* value) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* k = new Text(w_, p_, FontSpec{phone_ ? 13.0 : 12.0, 400}, Fixed(p_.mute));
    k->setText(label);
    labels_.push_back(k);
    row->addWidget(k, 0, Qt::AlignTop);
    row->addWidget(value, 1);
    col_->addLayout(row);
  }
  // A text row; the value is made after its label, so that a screen reader reads them in
  // that order.
  QLabel* text(const std::string& label, const std::string& value, Color c) {
    auto* v = DetailValue(nullptr, p_, phone_, value, c);
    add(label, v);
    return v;
  }

 private:
  Pal p_;
  bool phone_;
  QWidget* w_ = nullptr;
  QVBoxLayout* col_ = nullptr;
  std::vector<Text*> labels_;
  bool ended_ = false;
};

std::string DetailTraffic(const Conn& c) {
  std::string f = Tr("↓ %s · ↑ %s", "↓ %s · ↑ %s");
  for (const std::string& v : {fmtBytes(c.c.Down), fmtBytes(c.c.Up)})
    if (auto at = f.find("%s"); at != std::string::npos) f.replace(at, 2, v);
  return f;
}

// A start time of day: hours, minutes and seconds on the 24-hour clock, local time.
std::string StartClock(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

}  // namespace

QWidget* DetailPane(UI& ui, const Pal& p, const Detail& d, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  bool phone = st->phone;
  auto* box = new Box(parent);
  box->setObjectName("detail");
  if (!phone) {
    box->look.fill = Fixed(p.paper2);
    // Only its bottom is ruled: the row above already ends in its own line, and the sides run
    // on into the list's.
    TableHeadRule(box, p);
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
    phoneActs->setAlignment(Qt::AlignVCenter);
    scroll->setWidget(inner);
    scroll->setFixedHeight(44);
    actsHost = inner;
    outer->addWidget(scroll);
  }
  // Desktop: the facts, the routing and the actions side by side; phone: one under the other.
  QBoxLayout* bl = phone ? static_cast<QBoxLayout*>(new QVBoxLayout()) : static_cast<QBoxLayout*>(new QHBoxLayout());
  bl->setSpacing(phone ? 14 : 18);
  outer->addLayout(bl);

  DetailSection facts(box, p, phone, "facts");
  for (const auto& [k, v] : d.rows) facts.text(k, v, p.ink);
  DetailSection routing(box, p, phone, "routing");
  {
    auto* r = new QWidget(box);
    r->setObjectName("rule-row");
    auto* v = new QHBoxLayout(r);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    Pal mono = p;
    mono.font = "SF Mono, Menlo, monospace";
    auto* word = new Text(r, mono, FontSpec{phone ? 12.5 : 11.5, 400, true}, Fixed(p.ink));
    word->setObjectName("rule");
    word->setText(d.rule);
    word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    word->setMinimumWidth(40);
    word->setAccessible(d.rule);
    CellClip(word, d.rule);
    v->addWidget(word, 1);
    if (d.at.mine) {
      // The routes screen lends its "Yours" tag; a window without it shows a plain tag.
      auto build = UI::partBuilder("mineTag");
      QWidget* tag = build ? build(*u, p, r) : Tag(r, p, Tr("你的规则", "Yours"), p.ink2);
      tag->setObjectName("mine");
      v->addWidget(tag, 0);
    }
    if (d.at.ok) {
      std::string group = d.at.group, svc = d.at.svc;
      auto* see = controls::UnderLink(r, p, Tr("查看", "View"), [u, st, phone, group, svc] {
        u->openRoutes(group, svc);
        if (phone) st->open.Set("");
      });
      see->setObjectName("see-rule");
      see->setMinimumWidth(see->sizeHint().width());
      v->addWidget(see, 0);
    }
    r->setAccessibleName(QS(Tr("规则", "Rule") + " " + d.rule));
    routing.add(Tr("规则", "Rule"), r);
  }
  {
    std::vector<ChainLine::Item> items;
    items.push_back({d.app, p.ink, false, false, {}});
    items.push_back({d.routeName, p.ink, true, true, p.routeColor(d.route)});
    for (size_t i = 0; i < d.chain.size(); ++i) {
      bool last = i + 1 == d.chain.size();
      items.push_back({d.chain[i], last && d.status == "failed" ? p.signal : p.ink, true, false, {}});
    }
    std::string all;
    for (const auto& it : items) all += (all.empty() ? "" : " → ") + it.text;
    auto* r = new QWidget(box);
    r->setObjectName("chain");
    auto* v = new QHBoxLayout(r);
    v->setContentsMargins(0, 0, 0, 0);
    auto* line = new ChainLine(r, p, std::move(items));
    line->setObjectName("chain-line");
    v->addWidget(line, 1);
    r->setAccessibleName(QS(Tr("链路", "Chain") + " " + all));
    routing.add(Tr("链路", "Chain"), r);
  }
  routing.text(Tr("出口", "Exit"), d.exit, p.ink)->setObjectName("exit");
  QLabel* traffic = routing.text(Tr("流量", "Traffic"), d.traffic, p.ink);
  traffic->setObjectName("traffic");
  if (d.showError) routing.text(Tr("错误", "Error"), d.error, p.signal)->setObjectName("error");
  // The traffic goes on while the pane is read: the line follows each poll in place.
  std::string id = d.id;
  kit::Watch(traffic, [st, traffic, id] {
    for (const auto& c : *st->conns.Get())
      if (c.c.ID == id) {
        QString t = QS(DetailTraffic(c));
        if (traffic->text() != t) traffic->setText(t);
        break;
      }
  });
  if (phone) {
    bl->addWidget(facts.widget());
    bl->addWidget(routing.widget());
  } else {
    // The two sections share the free width equally, each from nothing.
    for (QWidget* sec : {facts.widget(), routing.widget()}) {
      QSizePolicy sp(QSizePolicy::Ignored, QSizePolicy::Preferred);
      sp.setHorizontalStretch(1);
      sp.setHeightForWidth(true);
      sec->setSizePolicy(sp);
      sec->setMinimumWidth(0);
      bl->addWidget(sec, 1);
    }
  }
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
  std::string host = d.host, app = d.app, device = d.device;
  if (d.status == "active") {
    auto* c = MakeButton(actsHost, p, Tr("断开", "Close"), 2, btnH);
    QObject::connect(c, &QAbstractButton::clicked, [u, id] { ActClose(*u, {id}); });
    put(c, "close");
  }
  if (!d.imported)
    if (QWidget* r = RouteBtn(ui, p, d.conn, actsHost)) {
      r->setMinimumWidth(std::max(phone ? 0 : 96, r->sizeHint().width()));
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
    bl->addLayout(acts, 0);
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
    head->setContentsMargins(0, 10, 0, 4);
    auto* ht = Word(in, p, Fmt("相关日志 · %d 行", "Related logs · %d lines", d.related), FontSpec{11, 600, false, 0.4},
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

// The facts of the polled connection id (none: an empty detail). The narrow form's sheet
// still shows its kept copy of the connection once the poll has dropped it, while it slides
// away, so there the copy stands in for a connection no longer polled.
Detail DetailOf(UI& ui, const std::string& id) {
  Detail out;
  if (id.empty()) return out;
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Ctx x = ActCtx(*u);
  auto polled = st->conns.Get();
  const activity::Conn* found = nullptr;
  for (const auto& c : *polled)
    if (c.c.ID == id) {
      found = &c;
      break;
    }
  if (!found && st->phone && st->shownConn.c.ID == id) found = &st->shownConn;
  if (found) {
    const activity::Conn& c = *found;
    if (auto dv = x.dev.find(c.c.Source); dv != x.dev.end())
      out.rows.push_back({Tr("来源", "Source"), dv->second + " · " + c.c.Source});
    out.rows.push_back({Tr("进程", "Process"), c.c.Process.empty() ? c.c.App : c.c.Process});
    out.rows.push_back({Tr("目标", "Target"), target(c)});
    out.rows.push_back({Tr("目标 IP", "Target IP"), c.c.IP.empty() ? "—" : c.c.IP});
    std::string net = c.c.Network;
    for (auto& ch : net) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    out.rows.push_back({Tr("网络", "Network"), net});
    if (c.c.Start != SysTime{}) out.rows.push_back({Tr("开始", "Started"), StartClock(c.c.Start)});
    out.conn = c;
    out.id = c.c.ID;
    out.status = c.c.Status;
    out.host = hostOf(c);
    out.app = c.c.App;
    if (x.dev.count(c.c.Source)) out.device = c.c.Source;
    out.imported = u->snap.Get()->Imported.has_value();
    out.rule = c.c.Payload.empty() ? c.c.Rule : c.c.Rule + "," + c.c.Payload;
    out.route = c.Route;
    out.routeName = routeName(x.routes, c);
    out.chain = chainTail(c, out.routeName);
    out.at = ruleAt(c, u->shownSettings().Rules, *Act(*u).ruleRoutes, out.imported);
    out.exit = kit::Untracked([&] { return connExit(u->snap.Peek()->Nodes, c); });
    out.traffic = DetailTraffic(c);
    out.showError = c.c.Status == "failed" || !c.c.Error.empty();
    if (out.showError) out.error = c.c.Error.empty() ? Tr("连接失败", "Connection failed") : c.c.Error;
    if (c.c.Status == "failed" || c.c.Status == "blocked") {
      Logs all = relatedLogs(*st->logs.Get(), c, kMaxLogs);
      out.related = static_cast<int>(all.size());
      for (size_t i = all.size() > 5 ? all.size() - 5 : 0; i < all.size(); ++i) out.lines.push_back(all[i].Seq);
      out.logs.assign(all.size() > 5 ? all.end() - 5 : all.begin(), all.end());
    }
  }
  return out;
}

}  // namespace zorel::ui::actpage
