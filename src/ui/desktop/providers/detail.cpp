// The providers page's open provider: the header row, the actions and the pane around the node table.

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <chrono>

#include "app/switches.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "provider/detect.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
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

namespace zorel::ui::providers {

using namespace controls;
using i18n::T;

Button* ProvBtn(QWidget* parent, const Pal& p, const std::string& text, bool strong) {
  return MakeButton(parent, p, text, strong ? 3 : 0, 28);
}

namespace {

// ---- the detail ----

Button* PlainBtn(QWidget* parent, const Pal& p, const std::string& text, const char* key) {
  auto* b = ProvBtn(parent, p, text, false);
  b->setObjectName(key);
  return b;
}

QWidget* Actions(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("actions");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  std::string id = pv.ID;
  auto busy = [u, id] { return provBusy(u->snap.Get()->Pending, provByID(u->snap.Get()->Providers, id)); };
  if (pv.Enabled && (pv.Kind == "subscription" || pv.Kind == "file")) {
    bool sub = pv.Kind == "subscription";
    auto* b = PlainBtn(w, p, std::string(sub ? T("更新", "Update") : T("重新读取", "Reload")), sub ? "update" : "reload");
    kit::Watch(b, [b, busy] { b->busy = busy(); });
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, sub, busy] {
      if (!u->app || kit::Untracked(busy)) return;
      if (sub) {
        if (!u->app->updateProvider) return;
        auto update = u->app->updateProvider;
        u->call<Status>(
            "provider:" + id, [update, id](const Context& ctx) { return update(ctx, id); },
            [u](Status st) {
              if (!st) u->toast(std::string(st.error().message()));
            });
      } else {
        // From the recorded file, or (a pasted configuration has none) a file the dialog asks for.
        if (!u->app->reloadProvider) return;
        auto reload = u->app->reloadProvider;
        u->call<Status>(
            "provider:" + id, [reload, id](const Context& ctx) { return reload(ctx, id); },
            [u](Status st) {
              if (!st) u->toast(std::string(st.error().message()));
            });
      }
    });
    row->addWidget(b);
  }
  // Test: on a route group's test address; Stop while a test runs.
  if (pv.Enabled && pv.Nodes > 0) {
    auto* test = kit::Rebuild<bool>(
        w, [u, id] { return u->pending("test-provider:" + id); },
        [u, pc, pv](QWidget* at) -> QWidget* {
          std::string id = pv.ID;
          if (kit::Untracked([&] { return u->pending("test-provider:" + id); })) {
            auto* b = new Button(at);
            b->setObjectName("test");
            b->setAccessibleName(QS(std::string(T("停止", "Stop"))));
            ColorFn label = CtlFrame(b, pc, 0, 28);
            b->busy = true;
            auto* l = static_cast<QHBoxLayout*>(b->layout());
            l->setSpacing(6);
            l->addWidget(new Dot(b, 8, pc.r(2), Fixed(pc.signal)), 0, Qt::AlignVCenter);
            auto* word = controls::Word(b, pc, std::string(T("停止", "Stop")), {12, 500}, Fixed(pc.ink));
            Shimmer(word, true, pc);
            l->addWidget(word);
            QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
              if (!u->app || !u->app->stopProviderTest) return;
              auto stop = u->app->stopProviderTest;
              u->call<int>(
                  "", [stop, id](const Context&) {
                    stop(id);
                    return 0;
                  },
                  nullptr);
            });
            return b;
          }
          auto* b = SelectBtn(at, pc, [] { return std::string(T("测速", "Test")); }, [] { return false; }, 28);
          b->setObjectName("test");
          b->setAccessibleName(QS(std::string(T("测速", "Test"))));
          kit::SetTip(b, provTestTip(pv));
          QObject::connect(b, &QAbstractButton::clicked, b, [u, pc, b, pv] {
            std::vector<MenuEntry> items;
            std::string chosen = u->prov.tid.Peek().empty() ? "default" : u->prov.tid.Peek();
            for (const auto& t : provTargets(u->snap.Peek()->Routes)) {
              auto e = MenuCheck("target:" + t.route, t.verb, t.route == chosen, [u, t, id = pv.ID] {
                u->prov.tid.Set(t.route == "default" ? "" : t.route);
                if (!u->app || !u->app->testProviderOn) return;
                auto test = u->app->testProviderOn;
                u->doAction("test-provider:" + id,
                            [test, id, route = t.route](const Context& ctx) { return test(ctx, id, route); });
              });
              e.sub = t.host;
              items.push_back(e);
            }
            items.push_back(MenuSeparator());
            auto note = MenuItem("test-note", testNote(pv), nullptr);
            note.sub = std::string(T("列表里看得到的节点会自动测连通性", "Nodes on screen are checked for connectivity by themselves"));
            note.disabled = true;
            items.push_back(note);
            auto* menu = new PopMenu(b, pc, items, 320);
            menu->open();
          });
          return b;
        });
    row->addWidget(test);
  }
  if (pv.Kind == "subscription" || pv.Kind == "link") {
    auto* copy = PlainBtn(w, p, provCopyWord(pv.Kind), "copy");
    QObject::connect(copy, &QAbstractButton::clicked, copy, [u, pv] { provCopy(*u, pv); });
    row->addWidget(copy);
  }
  if (pv.Chain) {
    auto* ch = PlainBtn(w, p, std::string(T("修改入口和落地", "Change entry and landing")), "chain");
    QObject::connect(ch, &QAbstractButton::clicked, ch, [u, id] {
      ProviderView now = provByID(u->snap.Peek()->Providers, id);
      if (!now.ID.empty()) ChainOpen(*u, &now);
    });
    row->addWidget(ch);
  }
  // More: the less frequent actions.
  auto* more = SelectBtn(w, p, [] { return std::string(T("更多", "More")); }, [] { return false; }, 28);
  more->setObjectName("more");
  more->setAccessibleName(QS(std::string(T("更多", "More"))));
  QObject::connect(more, &QAbstractButton::clicked, more, [u, pc, more, pv] {
    std::vector<MenuEntry> items;
    if (!pv.Source.empty()) {
      auto copy = MenuItem("copy-source", provKindWord(pv.Kind) + " · " + pv.Source, [u, pv] {
        // A link is copied whole, not as the masked source shown.
        if (pv.Kind == "subscription" || pv.Kind == "link") {
          provCopy(*u, pv);
          return;
        }
        QGuiApplication::clipboard()->setText(QS(pv.Source));
        u->toast(std::string(T("已复制 ", "Copied ")) + pv.Source);
      });
      copy.sub = std::string(T("点按复制", "Click to copy"));
      items.push_back(copy);
      items.push_back(MenuSeparator());
    }
    RoutingFacts r = routingOf(pv);
    if (r.problem.empty() && r.groups > 0 && pv.Enabled) {
      items.push_back(MenuCheck("nodes-only", std::string(T("仅使用节点", "Use its nodes only")), !r.inUse, [u, r] {
        if (r.inUse) UseRouting(*u, "");
      }));
      auto cfg = MenuCheck("use-config", std::string(T("使用其提供配置", "Use its config")), r.inUse, [u, r, id = pv.ID] {
        if (!r.inUse) UseStep(*u, id);
      });
      cfg.sub = FillInPage(T("%d 个路由组、%d 条规则", "%d route groups, %d rules"),
                           std::vector<std::string>{std::to_string(r.groups), std::to_string(r.rules)});
      items.push_back(cfg);
      items.push_back(MenuSeparator());
    }
    if (pv.Kind == "subscription") {
      auto change = MenuItem("change-link", std::string(T("修改订阅链接…", "Change link…")), [u, id = pv.ID] { SourceOpen(*u, id); });
      change.sub = std::string(T("名称、节点和路由组不变", "Its name, nodes and route groups stay"));
      items.push_back(change);
    }
    if (pv.Kind == "subscription" || pv.Kind == "link") {
      auto share = MenuItem("share", std::string(T("分享", "Share")), [u, id = pv.ID] { ShareOpen(*u, id); });
      share.sub = std::string(T("二维码和链接", "QR code and link"));
      items.push_back(share);
    }
    auto del = MenuItem("delete", std::string(T("删除", "Delete")), [u, id = pv.ID] {
      u->prov.delID = id;
      u->prov.delOpen.Set(true);
    });
    del.danger = true;
    items.push_back(del);
    auto* menu = new PopMenu(more, pc, items, 360);
    menu->open();
  });
  row->addWidget(more);
  // The Enabled switch: the snapshot says what is true; a refused change comes back as it was.
  auto* en = new QWidget(w);
  en->setObjectName("enabled");
  kit::SetTip(en, std::string(T("关掉就是停用：节点不参与路由组，设置都保留",
                                "Off disables it: its nodes leave the route groups, its settings stay")));
  auto* el = new QHBoxLayout(en);
  el->setContentsMargins(4, 0, 0, 0);
  el->setSpacing(7);
  auto on = std::make_shared<kit::Signal<bool>>(pv.Enabled);
  auto* sw = Toggle(en, p, on.get());
  sw->setObjectName("enabled-switch");
  sw->setAccessibleName(QS(std::string(T("启用", "Enabled"))));
  el->addWidget(sw);
  auto* enWord = MakeText(en, p, std::string(pv.Enabled ? T("启用", "Enabled") : T("已停用", "Disabled")), {12, 600},
                          Fixed(p.ink2));
  enWord->setMinimumWidth(enWord->sizeHint().width());
  el->addWidget(enWord);
  kit::Watch(en, [u, on, pv] {
    bool want = on->Get();
    kit::Untracked([&] {
      if (want != pv.Enabled) SetEnabled(*u, pv, want, [on, pv](bool ok) {
          if (!ok) on->Set(pv.Enabled);
        });
      return 0;
    });
  });
  row->addWidget(en);
  return w;
}

// The provider's name on its rename button: the display face, with a dotted rule under the
// drawn name while the pointer is over the button (the rule stays in ink while the name
// shimmers).
// The rename field: the card with a clear 1-px ink border, no ring.
class RenameField : public Field {
 public:
  RenameField(QWidget* parent, const Pal& p, float height) : Field(parent, p, height), pal_(p) { bare = true; }

 protected:
  void paintEvent(QPaintEvent* e) override {
    {
      QPainter g(this);
      g.setRenderHint(QPainter::Antialiasing);
      float r = pal_.r(7);
      g.setPen(QPen(Q(pal_.ink), 1));
      g.setBrush(Q(pal_.card));
      g.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    Field::paintEvent(e);
  }

 private:
  Pal pal_;
};

class ProvNameText : public Text {
 public:
  ProvNameText(Button* b, const Pal& p, const std::string& name)
      : Text(b, p, {24, 700, false, 0, true}, Fixed(p.ink)), button_(b), dots_(p.ink) {
    setText(name);
    kit::Watch(this, [this] {
      hover_ = button_->hovered();
      setProperty("dotted", hover_);
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    Text::paintEvent(e);
    if (!hover_) return;
    QPainter g(this);
    QFontMetricsF fm(font());
    double baseline = (height() - fm.height()) / 2 + fm.ascent();
    double y = std::min(baseline + std::max(1.0, fm.underlinePos()) + 0.5, height() - 1.0);
    double w = std::min<double>(sizeHint().width() - 1, width());
    QPen pen(Q(dots_), 1.5, Qt::DotLine, Qt::FlatCap);
    g.setPen(pen);
    g.drawLine(QPointF(0, y), QPointF(w, y));
  }

 private:
  Button* button_;
  Color dots_;
  bool hover_ = false;
};

// The name: a button that starts renaming, or the rename field while renaming.
QWidget* NameOrField(UI& ui, const Pal& p, const ProviderView& pv, bool busy, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* region = kit::Rebuild<bool>(
      parent, [u, id = pv.ID] { return u->prov.renaming.Get() == id; },
      [u, pc, pv, busy](QWidget* at) -> QWidget* {
        bool editing = kit::Untracked([&] { return u->prov.renaming.Peek() == pv.ID; });
        if (!editing) {
          auto* b = new Button(at);
          b->setObjectName("name");
          b->setAccessibleName(QS(std::string(T("重命名", "Rename"))));
          b->setAccessibleDescription(QS(pv.Name));  // what it renames, for a screen reader
          kit::SetTip(b, std::string(T("点击重命名", "Click to rename")));
          b->setMaximumWidth(340);
          b->setMinimumWidth(0);
          b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
          b->ring = [pc] { return pc.accLine(); };
          auto* t = new ProvNameText(b, pc, pv.Name);
          t->setObjectName("title");
          t->setMinimumWidth(0);
          CellClip(t, pv.Name);
          if (busy) Shimmer(t, true, pc);
          b->row(0)->addWidget(t, 1);
          b->follow();
          QObject::connect(b, &QAbstractButton::clicked, b, [u, pv] {
            u->prov.newName.Set(pv.Name);
            u->prov.renaming.Set(pv.ID);
          });
          return b;
        }
        auto* row = new QWidget(at);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(10);
        auto* f = new RenameField(row, pc, 34);
        f->setObjectName("rename");
        f->setAccessibleName(QS(std::string(T("名称", "Name"))));
        f->setFixedWidth(260);
        f->setFont(MakeFont(pc, {18, 700}));
        f->setText(QS(u->prov.newName.Peek()));
        QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) { u->prov.newName.Set(s.toStdString()); });
        auto commit = [u, id = pv.ID] {
          if (u->prov.renaming.Peek() != id) return;
          RenameProvider(*u, id, u->prov.newName.Peek());
        };
        QObject::connect(f, &QLineEdit::returnPressed, f, commit);
        QObject::connect(f, &QLineEdit::editingFinished, f, commit);
        u->escAway(f, [u] { u->prov.renaming.Set(""); });
        rl->addWidget(f);
        rl->addWidget(MakeText(row, pc, std::string(T("回车保存 · Esc 取消", "Enter to save · Esc to cancel")), {11, 400},
                               Fixed(pc.mute)));
        QTimer::singleShot(0, f, [f] { f->setFocus(); });
        return row;
      });
  return region;
}

// The head row of the open provider: the name, the gauge and the meta line wrapping beside
// one another, then the actions.
QWidget* DetailHeadRow(UI& ui, const Pal& p, const ProviderView& pv, bool busy, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("detail-head");
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  auto* names = new QWidget(w);
  names->setObjectName("head-names");
  auto* wrap = new WrapRow(names, 12, 4);
  wrap->addWidget(NameOrField(ui, p, pv, busy, names));
  if (QWidget* g = ProvGauge(ui, p, pv, names)) wrap->addWidget(g);
  QWidget* meta = ProvMeta(ui, p, pv, names);
  meta->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (meta->layout() && meta->layout()->count() > 0) wrap->addWidget(meta);
  else delete meta;
  names->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(names, 1, Qt::AlignVCenter);
  row->addWidget(Actions(ui, p, pv, w), 0, Qt::AlignVCenter);
  return w;
}

}  // namespace

QWidget* DetailLines(UI& ui, const Pal& p, const ProviderView& pv, const std::string& entry, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName("detail-lines");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 6, 0, 0);
  col->setSpacing(6);
  if (pv.Chain) {
    auto* chainRow = new QHBoxLayout;
    chainRow->setSpacing(8);
    std::string line = provKindWord(pv.Kind) + " · " + chainLine(*pv.Chain);
    auto* c = MakeText(w, p, line, {11.5, 400}, Fixed(p.mute));
    c->setObjectName("chain-line");
    c->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    c->setMinimumWidth(0);
    CellClip(c, line);
    chainRow->addWidget(c, 0);
    // Which entry new connections take now.
    auto* cur = new QWidget(w);
    cur->setObjectName("current-entry");
    cur->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* cl = new QHBoxLayout(cur);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(4);
    cl->addWidget(MakeText(cur, p, std::string(T("当前入口", "Current entry")), {11.5, 400}, Fixed(p.mute)), 0,
                  Qt::AlignBaseline);
    auto* e = MakeText(cur, p, entry, {11.5, 600}, Fixed(p.ink2));
    e->setObjectName("entry");
    cl->addWidget(e, 0, Qt::AlignBaseline);
    kit::SetTip(cur, std::string(T("新连接从这个节点进；已经打开的连接还走它们打开时的入口",
                                   "New connections go in by this node; open ones keep the entry they were opened with")));
    cur->setAccessibleName(QS(std::string(T("当前入口", "Current entry")) + " " + entry));
    chainRow->addWidget(cur, 0);
    chainRow->addStretch(1);
    col->addLayout(chainRow);
  }
  if (!pv.Error.empty()) {
    auto* e = MakeText(w, p, pv.Error, {11.5, 400}, Fixed(p.signal));
    e->setObjectName("error");
    e->setWrap(2);
    col->addWidget(e);
  }
  if (QWidget* r = ProvRouting(ui, p, false, pv, w)) col->addWidget(r);
  if (QWidget* d = ProvDialers(ui, p, pv, w)) col->addWidget(d);
  if (pv.Enabled && pv.NamesUnresolved) {
    auto* n = MakeText(w, p, std::string(T("节点域名未解析", "Node names not resolved")), {11.5, 400}, Fixed(p.signal));
    n->setObjectName("names");
    kit::SetTip(n, std::string(T("失败的节点大多是域名没有解析出来，可能要用这个 Provider 自己的 DNS：在 设置 › DNS › 节点域名策略 里为这些域名指定它的服务器",
                                 "Most of the failed nodes' names did not resolve, so they may need this Provider's own DNS: give them its server in Settings › DNS › Policy for node names")));
    col->addWidget(n, 0, Qt::AlignLeft);
  }
  if (col->count() == 0) {
    delete w;
    return nullptr;
  }
  return w;
}

QWidget* Detail(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = pv.ID;
  auto* w = new QWidget(parent);
  w->setObjectName(QS("main:" + id));
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  // The pane is built once per provider. Its head row follows the provider's view and busy
  // state, the lines under it the view and the provider's nodes, while the node table below
  // keeps its rows and scroll position.
  auto* header = new QWidget(w);
  header->setObjectName("header");
  auto* hl = new QVBoxLayout(header);
  hl->setContentsMargins(26, 14, 26, 12);
  hl->setSpacing(0);  // the lines keep their 6 px above themselves, and go with it when there are none
  struct RowKey {
    ProviderView v;
    bool busy = false;
    bool operator==(const RowKey& o) const { return busy == o.busy && provViewSame(v, o.v); }
  };
  // What the lines show: the view, the composite's current entry and the dialers its nodes
  // lack (a switch of another provider's routing changes those with the same nodes).
  struct LinesKey {
    ProviderView v;
    int64_t nodes = 0;
    std::string entry;
    std::vector<std::string> dialers;
    bool operator==(const LinesKey& o) const {
      return nodes == o.nodes && entry == o.entry && dialers == o.dialers && provViewSame(v, o.v);
    }
  };
  ProviderView first = pv;
  auto viewNow = [id, first](const app::Snapshot& s) {
    ProviderView v = provByID(s.Providers, id);
    return v.ID.empty() ? first : v;
  };
  auto rowKey = [u, viewNow] {
    std::shared_ptr<const app::Snapshot> s = u->snap.Get();
    RowKey k;
    k.v = viewNow(*s);
    k.busy = provBusy(s->Pending, k.v);
    return k;
  };
  auto linesKey = [u, id, viewNow] {
    std::shared_ptr<const app::Snapshot> s = u->snap.Get();
    LinesKey k;
    k.v = viewNow(*s);
    k.nodes = provNodeCount(*s, id);
    if (k.v.Chain) k.entry = provCurrentEntry(*s, id);
    k.dialers = provMissingDialers(*s, id);
    return k;
  };
  hl->addWidget(kit::Rebuild<RowKey>(header, rowKey, [u, pc, rowKey](QWidget* at) -> QWidget* {
    RowKey k = kit::Untracked(rowKey);
    return DetailHeadRow(*u, pc, k.v, k.busy, at);
  }));
  auto* lines = kit::Rebuild<LinesKey>(header, linesKey, [u, pc, linesKey](QWidget* at) -> QWidget* {
    LinesKey k = kit::Untracked(linesKey);
    return DetailLines(*u, pc, k.v, k.entry, at);
  });
  hl->addWidget(lines);
  col->addWidget(header);
  // The body: the node table on the card, under a hairline.
  auto* body = new Box(w);
  body->setObjectName("body");
  body->look.fill = Fixed(p.card);
  body->follow();
  auto* bl = body->column(0);
  auto* rule = new Box(body);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair);
  rule->follow();
  bl->addWidget(rule);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(26, 12, 26, 0);
  inner->setSpacing(0);
  inner->addWidget(NodeTable(ui, p, pv, body), 1);
  bl->addLayout(inner, 1);
  body->setMinimumHeight(0);
  col->addWidget(body, 1);
  return w;
}

}  // namespace zorel::ui::providers
