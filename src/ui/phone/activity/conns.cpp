// The narrow activity page's connections tab: the idle bar, the empty block, the lazy list of
// two-line rows, and the connection and address-test sheets.
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <tuple>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/activity/parts.h"
#include "ui/phone/activity/phone_activity.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/window/helpers.h"

namespace zorel::ui {

using namespace controls;
using namespace activity;

namespace {

// One connection row: its texts are set again from each poll's data, so a row that scrolls
// out of view is handed to the one coming in.
class PhoneConnRow : public Button {
 public:
  // The constructor lays the row's widgets out once and leaves them blank; set() fills them, and
  // calls again when the row is handed to another connection. Whatever differs between connections
  // therefore has to be written in set(), not here.
  PhoneConnRow(QWidget* parent, const Pal& p, UI& ui) : Button(parent), p_(p), ui_(ui) {
    auto* col = column(4, QMargins(0, 10, 0, 10));
    setMinimumHeight(58);
    ring = Fixed(p.accentLine);
    auto* l1 = new QHBoxLayout();
    l1->setSpacing(8);
    // The painter lambda and dotColor_ share this one colour object, so set() can write a new
    // colour through the pointer and the next paint shows it, with no widget rebuilt. The swatch
    // on the second line works the same way.
    auto color = std::make_shared<Color>(p.good);
    dotColor_ = color;
    dot_ = new phoneact::Painted(this, 7, 7, [color, p](QPainter& g, QRectF r) {
      g.setPen(Qt::NoPen);
      g.setBrush(Q(*color));
      // Half of 7 px is 3.5, so the cap stops the radius at a full circle; a skin whose p.r(4)
      // gives 2 gets a small rounded square instead.
      float rad = std::min(p.r(4), 3.5f);
      g.drawRoundedRect(r, rad, rad);
    });
    l1->addWidget(dot_);
    host_ = new Text(this, p, FontSpec{15, 600}, Fixed(p.ink));
    host_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A minimum width of 0 lets the host shrink in a narrow row, while set() gives the port and
    // the figure minimum widths from their own texts, so the host gives way first.
    host_->setMinimumWidth(0);
    host_->setObjectName("host");
    port_ = new Text(this, p, FontSpec{12, 400}, Fixed(p.mute));
    port_->setSteady(false);
    auto* hostBox = new QHBoxLayout();
    hostBox->setSpacing(0);
    hostBox->addWidget(host_, 0);
    hostBox->addWidget(port_, 0);
    hostBox->addStretch(1);
    l1->addLayout(hostBox, 1);
    fig_ = new Text(this, p, FontSpec{14, 600, true}, Fixed(p.ink2));
    fig_->setObjectName("figure");
    l1->addWidget(fig_, 0);
    col->addLayout(l1);
    auto* l2 = new QHBoxLayout();
    l2->setSpacing(6);
    // The indent of 15 px is the 7-px dot plus the 8-px spacing of the first line, which puts the
    // second line's start under the host name.
    l2->setContentsMargins(15, 0, 0, 0);
    auto swatch = std::make_shared<Color>(p.mute);
    swatch_ = swatch;
    l2->addWidget(new phoneact::Painted(this, 8, 8, [swatch](QPainter& g, QRectF r) {
      g.setPen(Qt::NoPen);
      g.setBrush(Q(*swatch));
      g.drawRoundedRect(r, 2, 2);
    }));
    lan_ = new Text(this, p, FontSpec{13, 400}, Fixed(p.mute));
    route_ = new Text(this, p, FontSpec{13, 400}, Fixed(p.ink2));
    tail_ = new Text(this, p, FontSpec{13, 400}, Fixed(p.ink2));
    auto* spans = new QHBoxLayout();
    spans->setSpacing(0);
    for (Text* t : {lan_, route_, tail_}) {
      t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
      t->setMinimumWidth(0);
      spans->addWidget(t, 0);
    }
    l2->addLayout(spans, 0);
    rule_ = new Text(this, p, FontSpec{12, 400}, Fixed(p.mute));
    rule_->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    // With Ignored and the stretch of 1, the rule text takes whatever width the spans leave and
    // its own length asks for none, so a long rule cannot push the route aside.
    rule_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    rule_->setMinimumWidth(0);
    l2->addWidget(rule_, 1);
    col->addLayout(l2);
    // The row's bottom rule sits on its edge, outside the padding.
    auto* line = new Box(this);
    line->look.fill = Fixed(p.hair2);
    rule0_ = line;
    // The test reads both signals with Get, so the open look is worked out again when another
    // connection is opened and also when this row is given a new id.
    TableRowOpenTouch(this, p, [this] { return Act(ui_).open.Get() == id_.Get(); });
    // The id is read at the moment of the click, so a reused row opens the connection it shows now
    // and not the one it was built for.
    QObject::connect(this, &QAbstractButton::clicked, [this] { Act(ui_).open.Set(id_.Peek()); });
  }

  // Writes every text, colour and visibility on each call, even for empty values, because the row
  // may still hold those of another connection. A new field that is set under a condition also
  // needs its other case written, or old content stays on screen.
  void set(const Conn& c, const Ctx& x) {
    id_.Set(c.c.ID);
    ActRowColors k = actRowColors(p_, c.c.Status);
    *dotColor_ = k.dot;
    *swatch_ = p_.routeColor(c.Route);
    std::string host = hostOf(c);
    host_->setColor(Fixed(k.host));
    host_->setText(host);
    CellClipText(host_, host);
    port_->setText(":" + std::to_string(c.c.Port));
    // The width is measured after the text is set, so ":443" and ":50051" each keep just enough
    // room to be read whole.
    port_->setMinimumWidth(port_->sizeHint().width());
    std::string fig;
    Color figColor = k.figure;
    const std::string& s = c.c.Status;
    if (s == "failed") fig = Tr("失败", "Failed");
    else if (s == "blocked") fig = Tr("已拦截", "Blocked");
    else if (s == "active" && c.c.DownRate + c.c.UpRate > 0) {
      // An active connection with traffic shows one combined rate: 300 down and 200 up give the
      // rate for 500. With both rates at 0 it falls to the branch below and shows its totals, as
      // do connections with other statuses.
      fig = fmtRate(c.c.DownRate + c.c.UpRate);
      figColor = k.host;
    } else {
      fig = "↓ " + fmtBytes(c.c.Down) + " ↑ " + fmtBytes(c.c.Up);
      figColor = k.line2;
    }
    fig_->setColor(Fixed(figColor));
    fig_->setText(fig);
    fig_->setMinimumWidth(fig_->sizeHint().width());
    // The source address is looked up among the known devices; one that isn't there gives an empty
    // text, and the span is hidden so that it takes no room.
    auto dv = x.dev.find(c.c.Source);
    std::string lan = dv != x.dev.end() ? std::string("LAN ") + dv->second + " · " : std::string();
    lan_->setText(lan);
    lan_->setVisible(!lan.empty());
    CellClipText(lan_, lan);
    std::string route = routeName(x.routes, c);
    route_->setColor(Fixed(k.line2));
    route_->setText(route);
    CellClipText(route_, route);
    std::string tail;
    Color tailColor = k.line2;
    if (s == "failed") {
      // The node is followed by a space only when there is one: node "n1" with the short error
      // "timeout" reads " · n1 timeout", and without a node " · timeout".
      tail = " · " + (c.Node.empty() ? std::string() : c.Node + " ") + shortErr(c.c.Error);
      tailColor = p_.signal;
    } else if (!c.Node.empty() || !directGroup(c.Route)) {
      tail = " · " + node(c);
    }
    tail_->setColor(Fixed(tailColor));
    tail_->setText(tail);
    tail_->setVisible(!tail.empty());
    CellClipText(tail_, tail);
    // A wording function in the context takes precedence; ruleText is used when none is set.
    std::string rule = x.ruleWord ? x.ruleWord(c) : ruleText(c);
    rule_->setText(rule);
    CellClipText(rule_, rule);
    setAccessibleName(QS(c.c.App + " " + target(c)));
    // The two painters read their colours through shared pointers, so Qt doesn't know that they
    // changed. Without these updates a row whose texts stayed the same could keep its former dot.
    dot_->update();
    update();
  }

  bool hasHeightForWidth() const override { return false; }
  // The height of 58 is the row height given to the VirtualList in actPhoneConns; the two have to
  // change together. The minimum width of 0 lets a row fit a list of any width.
  QSize sizeHint() const override { return QSize(200, 58); }
  QSize minimumSizeHint() const override { return QSize(0, 58); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    Button::resizeEvent(e);
    // The rule belongs to no layout, so nothing else places it; each resize puts it on the last
    // pixel line, for example y = 57 in a row 58 high.
    rule0_->setGeometry(0, height() - 1, width(), 1);
  }

 private:
  // Tells whether a route goes out directly, in which case set() leaves out the tail unless the
  // connection has a node. The id "direct" needs no lookup; an id missing from the snapshot counts
  // as not direct, so its node text is shown. The snapshot is read without subscribing to it.
  bool directGroup(const std::string& route) {
    if (route == "direct") return true;
    auto snap = kit::Untracked([&] { return ui_.snap.Peek(); });
    for (const auto& r : snap->Routes)
      if (r.ID == route) return r.Direct;
    return false;
  }

  Pal p_;
  UI& ui_;
  // A signal and not a plain string, so that the open-row test notices when the row changes hands.
  kit::Signal<std::string> id_;
  std::shared_ptr<Color> dotColor_, swatch_;
  QWidget* dot_ = nullptr;
  Text *host_ = nullptr, *port_ = nullptr, *fig_ = nullptr, *lan_ = nullptr, *route_ = nullptr, *tail_ = nullptr,
       *rule_ = nullptr;
  QWidget* rule0_ = nullptr;
};

// A connection compared by everything it shows, so that a poll bringing the same data is no
// change.
struct SameConn {
  Conn c;
  // std::tie makes a tuple of references into c, so the result must not outlive the connection it
  // was made from. A field that the sheet comes to show has to be added here too, or a change in
  // that field alone compares as equal.
  static auto key(const Conn& c) {
    return std::tie(c.c.ID, c.c.App, c.c.Process, c.c.Host, c.c.IP, c.c.Port, c.c.Network, c.c.Rule, c.c.Payload,
                    c.c.Chains, c.c.Down, c.c.Up, c.c.DownRate, c.c.UpRate, c.c.Start, c.c.End, c.c.Status, c.c.Error,
                    c.c.Source, c.Route, c.Node, c.Chain);
  }
  bool operator==(const SameConn& o) const { return key(c) == key(o.c); }
};

// Passes its arguments on in another order: height comes last here so that it can be left out, but
// goes before body in phoneSheetOf.
QWidget* Sheet(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub, SheetBody body,
               std::function<float(float)> height = nullptr) {
  return phoneSheetOf(ui, host, p, open, std::move(title), std::move(sub), std::move(height), std::move(body));
}

}  // namespace

// Builds the tab as three stacked parts. The idle bar depends on takeover and the unfiltered
// connections; the empty block and the list take turns depending on whether the filtered rows are
// empty.
QWidget* actPhoneConns(UI& ui, const Pal& p, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("tab-pconns");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // The lambdas below run long after this call returns, so they hold pointers to the UI and its
  // state and a copy of the palette, never a reference to the parameter p.
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  kit::Build(w, [&] {
    // Idle bar.
    auto* idle = new Box(w);
    idle->setObjectName("idle");
    idle->look.fill = Fixed(p.hair2);
    auto* il = idle->row(10, QMargins(16, 8, 16, 8));
    auto* note = new Text(idle, p, FontSpec{13, 400}, Fixed(p.ink2));
    note->setText(actIdleNoteOn("linux"));
    note->setWrap(3);
    // The note asks for no width of its own and wraps in what the button leaves, so a long text
    // cannot widen the page.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    note->setMinimumWidth(0);
    il->addWidget(note, 1);
    auto* on = Btn(idle, p, Tr("去开启 →", "Turn on →"));
    on->setObjectName("idle-on");
    QObject::connect(on, &QAbstractButton::clicked, [u] { u->page.Set("home"); });
    il->addWidget(on, 0);
    kit::Watch(idle, [idle, u, st] { idle->setVisible(!u->snap.Get()->Takeover.On && !st->conns.Get()->empty()); });
    col->addWidget(idle);

    auto rows = ActRowsMemo(ui);
    // Empty block.
    auto* empty = new QWidget(w);
    empty->setObjectName("empty");
    auto* el = new QVBoxLayout(empty);
    el->setContentsMargins(0, 48, 0, 48);
    el->setSpacing(6);
    // Looks at st->conns and not at the filtered rows, so a filter that hides everything isn't
    // mistaken for having no traffic.
    auto nothing = [u, st] { return !u->snap.Get()->Takeover.On && st->conns.Get()->empty(); };
    auto* et = MakeText(
        empty, p,
        [u] {
          return u->trafficSeen() ? Tr("现在没有经过 Zorel 的连接", "No connections through Zorel right now")
                                  : Tr("流量现在不经过 Zorel", "Traffic isn’t going through Zorel");
        },
        FontSpec{17, 700}, Fixed(p.ink2));
    et->setObjectName("empty-title");
    et->setAlign(Qt::AlignCenter);
    el->addWidget(et);
    // With traffic taken over, or connections there but filtered away, only a quiet line.
    auto* none = new Text(empty, p, FontSpec{13, 400}, Fixed(p.mute));
    none->setObjectName("empty-none");
    none->setText(Tr("没有符合条件的连接", "No matching connections"));
    none->setAlign(Qt::AlignCenter);
    el->addWidget(none);
    auto* e2 = new Text(empty, p, FontSpec{13, 400}, Fixed(p.mute));
    e2->setText(Tr("开启接管后，经过 Zorel 的连接会显示在这里。", "Turn on Takeover, and connections through Zorel show up here."));
    e2->setAlign(Qt::AlignCenter);
    e2->setWrap(3);
    el->addWidget(e2);
    auto* go = Btn(empty, p, Tr("去主控开启 →", "Turn on in Control →"));
    go->setObjectName("empty-on");
    QObject::connect(go, &QAbstractButton::clicked, [u] { u->page.Set("home"); });
    auto* gl = new QHBoxLayout();
    gl->setContentsMargins(0, 10, 0, 0);
    gl->addStretch(1);
    gl->addWidget(go);
    gl->addStretch(1);
    el->addLayout(gl);
    el->addStretch(1);
    col->addWidget(empty, 1);
    // The quiet line and the three invitation widgets are never shown together. With takeover off,
    // three connections and a filter that matches none, nothing() is false: the quiet line stands
    // here while the idle bar above invites to turn takeover on.
    kit::Watch(empty, [et, none, e2, go, nothing] {
      bool n = nothing();
      et->setVisible(n);
      none->setVisible(!n);
      e2->setVisible(n);
      go->setVisible(n);
    });

    // The rows: built only while in view, each given the poll's data again.
    auto shown = std::make_shared<std::shared_ptr<const RowSet>>();
    // The row set and the context sit in plain shared holders. The list's callbacks read the
    // latest values from them when a row is built or refreshed, without subscribing to anything
    // themselves.
    auto ctx = std::make_shared<Ctx>();
    // Rows are found by index, so an index past the current set leaves the row as it is. The cast
    // holds because the builder below makes nothing but PhoneConnRow.
    auto fill = [shown, ctx](QWidget* row, size_t i) {
      if (!*shown || i >= (*shown)->size()) return;
      static_cast<PhoneConnRow*>(row)->set((**shown)[i], *ctx);
    };
    auto* list = new VirtualList(
        w, p,
        [u, pc, fill](const std::string&, size_t i, QWidget* parent) -> QWidget* {
          auto* r = new PhoneConnRow(parent, pc, *u);
          fill(r, i);
          return r;
        },
        58);
    list->setReuseRows(true);
    // Rows that change place glide to it with the shared list move.
    list->setMoveMotion(true);
    list->setObjectName("pconns");
    list->setAccessibleName(QS(Tr("连接", "Connections")));
    list->setPadding(QMargins(16, 0, 16, 16));
    list->onRefresh = [fill](const std::string&, size_t i, QWidget* row) { fill(row, i); };
    col->addWidget(list, 1);
    // The new rows and context are stored before setKeys, since the rows built or refreshed for
    // those keys read them through fill. The context is taken untracked, so the row set alone
    // makes this run again.
    kit::Watch(list, [list, empty, rows, shown, ctx, u] {
      auto r = rows->Get();
      *shown = r;
      *ctx = kit::Untracked([&] { return ActCtx(*u); });
      // Keys must stand in the same order as the rows: the list passes back a key with its index,
      // and fill goes by the index alone.
      std::vector<std::string> keys;
      keys.reserve(r->size());
      for (size_t i = 0; i < r->size(); ++i) keys.push_back((*r)[i].c.ID);
      list->setVisible(!r->empty());
      empty->setVisible(r->empty());
      list->setKeys(std::move(keys));
    });
    // The rows keep their order while pointed at or while one is open.
    kit::Watch(list, [list, st, rows] {
      // The pointer state is read into a local first, so it stays tracked even when the row set is
      // empty and the rest of the condition is skipped. An empty list holds nothing, even with a
      // connection open.
      bool over = list->pointerOver().Get();
      st->hold.Set(!rows->Get()->empty() && (over || !st->open.Get().empty()));
    });
  });
  return w;
}

// The body is keyed by the connection's id, so polls that bring new figures for the same
// connection don't rebuild the details; a different id does.
QWidget* actPhoneConnBody(UI& ui, const Pal& p, QWidget* parent) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  auto* holder = new QWidget(parent);
  holder->setObjectName("conn-body");
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(holder, [&] {
    l->addWidget(kit::Rebuild<std::string>(
        holder, [u, st] { return actShownConn(*u) ? actShownConn(*u)->c.ID : st->shownConn.c.ID; },
        [u, pc, st](QWidget* at) -> QWidget* {
          // Works the id out again without tracking, so that rebuilding depends on the key
          // function alone. When the connection is gone, the stored copy still gives its id and
          // the details stay up; an empty id builds nothing.
          std::string id = kit::Untracked([&] {
            auto c = actShownConn(*u);
            return c ? c->c.ID : st->shownConn.c.ID;
          });
          if (id.empty()) return nullptr;
          return ActDetail(*u, pc, id, at);
        }));
  });
  return holder;
}

// Ties the sheet to the open connection in both directions: one watch opens or closes it as the
// connection appears or goes, the other clears the open id once the sheet has closed, whichever
// way that happened.
QWidget* actPhoneConnSheet(UI& ui, const Pal& p, QWidget* host) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  QWidget* sheet = nullptr;
  kit::Build(host, [&] {
    auto shown = kit::MakeMemo<SameConn>([u, st] {
      auto c = actShownConn(*u);
      return SameConn{c ? *c : st->shownConn};
    });
    // Opens while the connection is polled; the copy stays while the sheet slides away.
    kit::Watch(host, [u, st, shown] {
      // This is the one tracked read. When the connection goes, the stored copy is left untouched
      // and only connSheet turns false, so the title and details keep their last values. When it
      // is there, the copy is stored before the sheet is told to open.
      bool has = actShownConn(*u).has_value();
      kit::Untracked([&] {
        if (has) st->shownConn = shown->Peek().c;
        st->connSheet.Set(has);
        return 0;
      });
    });
    // Remembers the previous state so that only a change from open to closed clears the id. The
    // first run usually finds the sheet closed, and without this it would wipe an id that was
    // already set.
    auto was = std::make_shared<bool>(false);
    kit::Watch(host, [st, was] {
      bool on = st->connSheet.Get();
      if (*was && !on) kit::Untracked([&] {
          st->open.Set("");
          return 0;
        });
      *was = on;
    });
    sheet = Sheet(
        ui, host, p, &st->connSheet, [shown] { return hostOf(shown->Get().c); },
        [st, shown] {
          // The value is dropped on purpose: reading it subscribes to the polls. The status word
          // depends on the current time, so it must be worked out again even when the connection
          // itself compares as equal.
          st->conns.Get();
          return actPhoneStatusWord(std::chrono::system_clock::now(), shown->Get().c);
        },
        [u, pc](QWidget* body, QVBoxLayout* col) { col->addWidget(actPhoneConnBody(*u, pc, body)); });
  });
  return sheet;
}

QWidget* actPhoneTestSheet(UI& ui, const Pal& p, QWidget* host) {
  ActivityState* st = &Act(ui);
  UI* u = &ui;
  Pal pc = p;
  // The height function given last ignores its argument and returns a fixed 60 px (4 + 36 + 4 +
  // 16), so the height doesn't follow the tester's content.
  return Sheet(
      ui, host, p, &st->testSheet, [] { return Tr("测试地址", "Test an address"); },
      [] { return Tr("输入域名或 IP，看它会走哪个路由", "Type a domain or IP to see the route it takes"); },
      [u, pc](QWidget* body, QVBoxLayout* col) {
        auto* scroll = new QScrollArea(body);
        scroll->setObjectName("test-body");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        // Made without a parent because setWidget below takes ownership of it. If no tester is
        // registered, or its builder returns null, the sheet opens with this widget empty.
        auto* inner = new QWidget();
        inner->setAutoFillBackground(false);
        auto* l = new QHBoxLayout(inner);
        l->setContentsMargins(16, 4, 16, 4);
        // The tester, shown while no imported configuration routes (it tells Zorel's routes).
        if (auto build = UI::partBuilder("addressTester"))
          if (QWidget* t = build(*u, pc, inner)) {
            l->addWidget(t, 1);
            kit::Watch(t, [t, u] { t->setVisible(!u->snap.Get()->Imported.has_value()); });
          }
        scroll->setWidget(inner);
        col->addWidget(scroll);
      },
      [](float) { return 4 + 36 + 4 + 16.f; });
}

}  // namespace zorel::ui
