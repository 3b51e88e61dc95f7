// A provider's nodes on its phone page: the search field, the filter and ordering pills and a
// virtual list of 52-px rows built only while in view. The list shares the desktop table's
// state (ui.prov: search, filters, sort, grouping, folds, test target) and its stages.
#include <QEvent>
#include <QResizeEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>

#include <optional>
#include <unordered_map>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/phone/activity/filter_sheet.h"
#include "ui/phone/providers/lines.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/phone/providers/widgets.h"

namespace zorel::ui {

using namespace controls;
using app::ProviderView;
using i18n::T;
namespace pv_ = providers;

namespace {

// Whether a field has the focus, as a signal for its box's border.
class NodesFocusWatch : public QObject {
 public:
  NodesFocusWatch(QObject* owner, std::shared_ptr<kit::Signal<bool>> on) : QObject(owner), on_(std::move(on)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::FocusIn) on_->Set(true);
    if (e->type() == QEvent::FocusOut) on_->Set(false);
    return false;
  }

 private:
  std::shared_ptr<kit::Signal<bool>> on_;
};

// The route groups now on a node, drawn as the node table draws them: a swatch in the group's
// colour and its name per chip, as many as fit, then a "+n" chip for the rest.
class UsedChips : public QWidget {
 public:
  UsedChips(QWidget* parent, const Pal& p, std::vector<pv_::UsedChip> chips)
      : QWidget(parent), pal_(p), chips_(std::move(chips)), names_(pv_::usedNames(chips_)) {
    setObjectName("used-by");
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(18);
    setAccessibleName(QS(names_));
  }
  // Every group's name, shown over the "+n" chip.
  const std::string& names() const { return names_; }
  // Where the "+n" chip is drawn (empty while every chip fits).
  QRectF moreBox() const { return fit().more; }
  // The chips that fit at the width now.
  int shown() const { return fit().shown; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    fit_.reset();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setClipRect(rect());
    pv_::paintUsed(g, pal_, chips_, fit(), font(false), font(true), 0, height());
  }
  bool event(QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    auto* he = static_cast<QHelpEvent*>(e);
    QRectF box = moreBox();
    if (box.contains(he->pos())) {
      QToolTip::showText(he->globalPos(), kit::PlainTip(QS(names_)), this, box.toAlignedRect());
    } else {
      QToolTip::hideText();
      e->ignore();
    }
    return true;
  }

 private:
  // Fitted once per width: the names are shaped there alone.
  const pv_::UsedFit& fit() const {
    if (!fit_) fit_ = pv_::fitUsed(chips_, font(false), font(true), 0, std::max(1, width()), height());
    return *fit_;
  }
  QFont font(bool more) const { return more ? MakeFont(pal_, {11, 600}) : MakeFont(pal_, {12, 400}); }
  Pal pal_;
  std::vector<pv_::UsedChip> chips_;
  std::string names_;
  mutable std::optional<pv_::UsedFit> fit_;
};

// What the list shows, from the shared table state.
pv_::View ViewNow(UI& ui) {
  pv_::View v;
  v.q = ui.prov.q.Get();
  v.states = ui.prov.states.Get();
  v.regions = ui.prov.regions.Get();
  v.sortCol = ui.prov.sortCol.Get();
  v.sortDir = ui.prov.sortDir.Get();
  v.group = ui.prov.group.Get();
  return v;
}

// One node: the check button, the name line with the delay, the meta line and the groups on it.
// What a row shows, as a short key: a row whose key changed is built again. A node's row
// writes the node's JSON text straight into the key, with no tree made for it.
// What a row shows, as one text: a row is built again when it changes. A node's row counts in
// the route groups on it, by id and name (two groups can swap nodes, or one be renamed).
std::string phoneNodeRowPrint(const pv_::ListRow& r, const std::vector<app::RouteView>& routes) {
  std::string text;
  if (r.kind == 0 && r.it.r) {
    app::AppendNodeJson(text, r.it.r->n);
    text += r.it.r->st;
    text += std::to_string(r.it.r->used);
    if (r.it.r->used > 0)
      for (const auto& g : routes)
        if (!g.Node.empty() && g.Node == r.it.r->n.Name) text += '\0' + g.ID + '\0' + g.Name;
    text += '\0' + r.it.group;  // grouped by place, the row leaves its flag out
  } else {
    text = r.msg + std::to_string(r.more) + std::to_string(r.kind);
  }
  return std::to_string(std::hash<std::string>{}(text));
}

QWidget* NodeRowOf(UI& ui, const Pal& p, const pv_::Row& r, const std::string& group, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  const app::NodeView& n = r.n;
  std::string display = pv_::shownName(n.Name, n.Display);
  auto* row = new QWidget(parent);
  row->setObjectName("node");
  row->setAccessibleName(QS(display));
  row->setMinimumHeight(52);
  auto* outer = new QVBoxLayout(row);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* l = new QHBoxLayout;
  l->setContentsMargins(4, 4, 16, 4);
  l->setSpacing(4);
  outer->addLayout(l, 1);
  auto* rule = new Box(row);
  rule->setFixedHeight(1);
  rule->look.fill = Fixed(p.hair2);
  outer->addWidget(rule);

  if (n.Composite) {
    auto* space = new QWidget(row);
    space->setFixedSize(44, 44);
    l->addWidget(space, 0, Qt::AlignVCenter);
  } else {
    auto* ck = new Button(row);
    ck->setObjectName("ck");
    ck->setFixedSize(44, 44);
    ck->press.radius = p.r(8);
    ck->press.fill = Fixed(p.hair2);
    ck->hasPress = true;
    ck->ring = [pc] { return pc.accLine(); };
    ck->setAccessibleName(QS(std::string(
        r.hidden ? T("恢复使用", "Bring back into use")
                 : T("不再使用：路由组不会选它，订阅更新后仍保持",
                     "Take out of use: route groups won't pick it, also after the subscription updates"))));
    auto* cl = ck->row(0);
    cl->setAlignment(Qt::AlignCenter);
    cl->addWidget(new pv_::CheckMark(ck, p, !r.hidden, false));
    ck->follow();
    std::string name = n.Name;
    bool hidden = r.hidden;
    QObject::connect(ck, &QAbstractButton::clicked, ck, [u, name, display, hidden] {
      if (!u->app || !u->app->changeHidden) return;
      auto change = u->app->changeHidden;
      u->call<Result<app::NodesHidden>>(
          "hide:" + name, [change, name, hidden](const Context&) { return change({name}, !hidden); },
          [u, display, hidden](Result<app::NodesHidden> res) {
            if (!res) {
              u->toast(std::string(res.error().message()));
              return;
            }
            // A refused re-apply is the answer: only its refusal is said.
            if (!res->applied) {
              u->toast(std::string(res->applied.error().message()));
              return;
            }
            if (!hidden) u->toast(pv_::removedWord(display, res->pickedBy));
          });
    });
    l->addWidget(ck, 0, Qt::AlignVCenter);
  }

  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  col->setContentsMargins(0, 0, 0, 0);
  l->addLayout(col, 1);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(8);
  if (!r.hidden && group != "place") {
    // A node with no known place still gets its badge: the dashed unknown mark.
    auto* flag = FlagBadge(row, p, NodeFlag(n), 14);
    flag->setObjectName("flag");
    nameLine->addWidget(flag);
  }
  auto* nm = MakeText(row, p, display, {15, r.hidden ? 500 : 700}, Fixed(r.hidden ? p.mute : p.ink));
  nm->setObjectName("name");
  nm->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // its own width, less when the line is full
  nm->setMinimumWidth(0);
  CellClip(nm, display);
  nameLine->addWidget(nm);
  ui.holdFull(row, [nm] { return nm->elided(); }, display);
  if (!std::string(n.MissingDialer).empty()) {
    // "via …" follows the name at its full width: it neither wraps nor shrinks.
    auto* via = MakeText(row, p, provFill(std::string(T("经 %s", "via %s")), std::string(n.MissingDialer)), {12, 400},
                         Fixed(p.signal));
    via->setObjectName("via");
    via->setMinimumWidth(via->sizeHint().width());
    nameLine->addWidget(via);
  }
  nameLine->addStretch(1);
  if (r.hidden) {
    nameLine->addWidget(MakeText(row, p, std::string(T("不使用", "Not in use")), {13, 400}, Fixed(p.faint)));
    col->addLayout(nameLine);
    return row;
  }
  nameLine->addWidget(MakeText(row, p, std::string(T("经节点", "Via node")), {12, 400}, Fixed(p.mute)));
  // The row's node already carries the chosen test target's results (its own Routes are
  // cleared), so they are read as its own.
  speed::NodeTest t = pv_::resultsOn(n, "");
  bool failed = t.Tested && t.Delay <= 0;
  if (pc.console && failed) {
    nameLine->addWidget(FailTag(row, p, fmtTest(t.Delay, t.Tested, n.Refused), 12));
  } else {
    auto* d = MakeText(row, p, fmtTest(t.Delay, t.Tested, n.Refused), {14, 600, true},
                       Fixed(pv_::delayColor(p, t.Delay, t.Tested)));
    d->setObjectName("delay");
    d->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    d->setMinimumWidth(d->sizeHint().width());
    nameLine->addWidget(d);
  }
  col->addLayout(nameLine);

  // The meta line wraps: place, its source, the protocol, the direct ping, the last 12 at the end.
  auto* metaBox = new QWidget(row);
  metaBox->setObjectName("meta");
  auto* meta = new controls::WrapRow(metaBox, 6, 2);
  auto* place = MakeText(metaBox, p, PlaceName(n), {13, 400}, Fixed(p.ink2));
  place->setObjectName("place");
  meta->addWidget(place);
  meta->addWidget(LocTag(metaBox, p, n.Where->Source));
  if (!std::string(n.Type).empty()) {
    // The protocol keeps to the line's width: a long one is cut with "…".
    auto* proto = MakeText(metaBox, p, "· " + std::string(n.Type), {13, 400}, Fixed(p.mute));
    proto->setObjectName("proto");
    proto->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    proto->setMinimumWidth(0);
    CellClip(proto, "· " + std::string(n.Type));
    meta->addWidget(proto);
  }
  if (!n.Composite && n.Ping > 0) {
    auto* ping = new QWidget(metaBox);
    auto* pl = new QHBoxLayout(ping);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(6);
    pl->addWidget(MakeText(ping, p, std::string(T("· 直连 Ping", "· Direct ping")), {13, 400}, Fixed(p.mute)));
    pl->addWidget(MakeText(ping, p, provFill("%d ms", std::to_string(n.Ping)), {13, 600, true},
                           Fixed(pv_::delayColor(p, n.Ping, true))));
    meta->addWidget(ping);
  }
  if (!t.History.empty()) {
    auto* bars = new pv_::HistoryBars(metaBox, p, t.History);
    bars->setToolTip(QS(pv_::historyTip(t.History)));
    meta->addWidget(bars);
    meta->setEnd(bars);
  }
  col->addWidget(metaBox);
  if (r.used > 0) {
    std::vector<pv_::UsedChip> used = pv_::usedChipsOf(*u->snap.Peek(), p, n.Name);
    auto* inUse = new QHBoxLayout;
    inUse->setSpacing(6);
    inUse->addWidget(MakeText(row, p, std::string(T("正在用", "In use by")), {12, 400}, Fixed(p.mute)));
    inUse->addWidget(new UsedChips(row, p, std::move(used)), 1);
    col->addLayout(inUse);
  }
  // Measured while in view (the list tells, see SeeInView).
  if (!r.hidden) row->setProperty("seeNode", QS(n.Name));
  return row;
}

// A node row in the list's view registers its node to be measured: its delay on the default
// group's address and its ping. The registration is a child of the row that goes when the row
// leaves the view or ends.
void SeeInView(UI& ui, QWidget* row, bool in) {
  QString node = row->property("seeNode").toString();
  if (node.isEmpty()) return;
  QWidget* was = row->findChild<QWidget*>("seen", Qt::FindDirectChildrenOnly);
  if (!in) {
    delete was;
    return;
  }
  if (was) return;
  auto* seen = new QWidget(row);
  seen->setObjectName("seen");
  seen->hide();
  SetA11y(seen, A11y::Hidden);
  std::string name = node.toStdString(), url;
  for (const auto& g : ui.snap.Peek()->Routes)
    if (g.ID == "default") url = g.Main.URL;
  if (!url.empty()) ui.seeOn(seen, "providers", name, url);
  ui.seePingOn(seen, "providers", name);
}

QWidget* OtherRow(UI& ui, const Pal& p, const pv_::ListRow& r, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setSpacing(0);
  if (r.kind == 1) {
    w->setObjectName("msg");
    l->setContentsMargins(16, 12, 16, 12);
    auto* t = MakeText(w, p, r.msg, {14, 400}, Fixed(p.mute));
    t->setWrap(3);
    l->addWidget(t);
  } else if (r.kind == 2) {
    w->setObjectName("more");
    l->setContentsMargins(16, 8, 16, 8);
    l->addWidget(MakeText(w, p, provFill(std::string(T("还有 %d 个节点…", "%d more nodes…")), std::to_string(r.more)),
                          {13, 400}, Fixed(p.mute)));
  } else if (r.kind == 3) {
    w->setObjectName("note");
    l->setContentsMargins(16, 12, 16, 0);
    auto* t = MakeText(w, p,
                       provFill(std::string(T("慢或不稳：延迟 %d ms 以上，或最近 12 次里失败 3 次以上。取消勾选的节点不再使用：路由组不会选它，订阅更新后仍保持，也不再测速。",
                                          "Slow or unsteady: %d ms or more, or 3 failures in the last 12. An unticked node "
                                          "is not in use: route groups don't pick it, it stays so when the subscription "
                                          "updates, and it isn't tested.")),
                            "200"),
                       {13, 400, false, 0, false, false, 1.5}, Fixed(p.mute));
    t->setWrap(6);
    l->addWidget(t);
  } else if (r.it.head) {
    // The node table's own group head: the many-tick that takes the whole group out of use or
    // brings it back, and the fold button with the chevron, the flag, the word and the count.
    w->setObjectName("head");
    l->setContentsMargins(16, 0, 16, 0);
    l->addWidget(pv_::provGroupRow(ui, p, r.it.group, r.it.key, r.it.members ? *r.it.members : pv_::Rows(), w));
  }
  return w;
}

// A multi filter's pill: its options with their counts in the filter sheet, applied together.
// The 44-px target shows a 36-px capsule: the marks and names of the chosen options, or the
// no-choice text with the total (a negative total: none), and a chevron. Its outline turns
// 1.5 px ink while a choice holds.
QWidget* MultiPill(UI& ui, const Pal& p, const std::string& dim, kit::Signal<std::set<std::string>>* set,
                   std::function<std::vector<provMultiOpt>()> options, std::function<int()> total, QWidget* parent,
                   QWidget* host) {
  Pal pc = p;
  kit::Signal<bool>* open = provSheetOpen("multi:" + dim);
  bool states = dim == "states";
  // The desktop popover's signal: the phone never sets it, so the chevron stays closed here.
  kit::Signal<bool>* popOpen = states ? &ui.prov.stOpen : &ui.prov.regOpen;
  std::string all(states ? T("全部状态", "All states") : T("全部地区", "All regions"));
  auto* b = new ProvPillTarget(parent);
  b->setObjectName(QS(dim));
  b->setAccessibleName(QS(all));
  b->setFixedHeight(44);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->rest.radius = b->press.radius = std::min(p.r(9999), 18.f);
  b->rest.fill = Fixed(p.card);
  b->press.fill = Fixed(p.hair2);
  b->hasPress = true;
  b->ring = [pc] { return pc.accLine(); };
  kit::Watch(b, [b, set, popOpen, pc] {
    bool chosen = !set->Get().empty();
    bool ink = chosen || popOpen->Get();
    b->rest.border = b->press.border = Fixed(ink ? pc.ink : pc.hair);
    b->rest.borderWidth = b->press.borderWidth = chosen ? 1.5f : 1.f;
    b->update();
  });
  auto* l = b->row(6, QMargins(12, 0, 12, 0));
  auto sig = [set, options, total] {
    std::string s;
    for (const auto& k : set->Get()) s += k + ",";
    for (const auto& o : options()) s += "|" + o.key + "\x1f" + o.word;
    return s + "|" + std::to_string(total());
  };
  auto* content = kit::Rebuild<std::string>(b, sig, [pc, dim, states, all, set, options, total, b](QWidget* at) -> QWidget* {
    auto* w = new QWidget(at);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* cl = new QHBoxLayout(w);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(6);
    std::set<std::string> chosen = kit::Untracked([&] { return set->Peek(); });
    std::vector<provMultiOpt> opts = kit::Untracked(options);
    std::string words;
    int marks = 0;
    for (const auto& o : opts) {
      if (!chosen.count(o.key)) continue;
      if (marks++ < 4) {
        QWidget* m = states ? pv_::StateDotOf(w, pc, o.key) : FlagBadge(w, pc, pv_::provFlagOf(o.key), 14);
        m->setObjectName("mark");
        cl->addWidget(m, 0, Qt::AlignVCenter);
      }
      words += (words.empty() ? "" : std::string(T("、", ", "))) + (states ? o.word : pv_::provRegionName(o.key));
    }
    std::string name;
    if (!words.empty()) {
      auto* t = MakeText(w, pc, words, {14, 600}, Fixed(pc.ink));
      t->setObjectName("chosen");
      t->setMaximumWidth(170);
      t->setMinimumWidth(std::min(170, t->sizeHint().width()));
      cl->addWidget(t);
      name = words;
    } else {
      auto* t = MakeText(w, pc, all, {14, 400}, Fixed(pc.ink));
      t->setObjectName("none");
      t->setMinimumWidth(t->sizeHint().width());
      cl->addWidget(t);
      name = all;
      int n = kit::Untracked(total);
      if (n >= 0) {
        auto* c = MakeText(w, pc, std::to_string(n), {14, 400, true}, Fixed(pc.mute));
        c->setObjectName("total");
        c->setMinimumWidth(c->sizeHint().width());
        cl->addWidget(c);
        name += " " + std::to_string(n);
      }
    }
    // Named as the filter ("All states"), as on the desktop; what it holds now is its description.
    b->setAccessibleDescription(QS(name));
    return w;
  });
  l->addWidget(content);
  l->addWidget(Chevron(b, [popOpen] { return popOpen->Get(); }, Fixed(p.mute)));
  b->follow();
  QObject::connect(b, &QAbstractButton::clicked, b, [open] { open->Set(true); });
  phoneFilterSheet(ui, host, p, open, [dim, set, options] {
    return provMultiSheet(dim, set->Peek(), options(), [set](std::set<std::string> v) { set->Set(std::move(v)); });
  });
  return b;
}

}  // namespace

QWidget* provPhoneNodes(UI& ui, const Pal& p, const std::string& id, QWidget* parent, QWidget* host) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("phone-nodes");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  kit::Memo<provHeld>* view = nullptr;
  kit::Memo<pv_::Rows>* rows = nullptr;
  kit::Memo<pv_::Idx>* shown = nullptr;
  kit::Memo<std::vector<pv_::Slot>>* slots = nullptr;
  kit::Memo<pv_::FilterCounts>* counts = nullptr;
  kit::Memo<std::vector<std::string>>* picks = nullptr;
  kit::Build(w, [&] {
    // The route groups' nodes, by group: the rows' "In use by" chips follow them.
    picks = kit::MakeMemo<std::vector<std::string>>([u] {
      std::vector<std::string> out;
      for (const auto& g : u->snap.Get()->Routes)
        if (!g.Node.empty()) out.push_back(g.Node + '\0' + g.ID + '\0' + g.Name);
      return out;
    });
    view = kit::MakeMemo<provHeld>([u, id] { return provHeld{pv_::provByID(u->snap.Get()->Providers, id)}; });
    auto last = std::make_shared<pv_::Rows>();
    // Skips the provider's nodes in a snapshot that did not change them (the snapshot's index).
    auto watch = std::make_shared<pv_::ProviderWatch>(id);
    auto since = std::make_shared<pv_::RowsSince>();
    rows = kit::MakeMemo<pv_::Rows>(
        [u, view, last, watch, since] {
          pv_::Rows next = since->rows(*u->snap.Get(), view->Get().pv, u->prov.tid.Get(), *last);
          *last = next;
          return next;
        },
        pv_::sameRows);
    // While the pointer rests on a sorted, ungrouped list, new results don't move its rows:
    // the rows last shown keep their order, new ones follow, gone ones drop out.
    shown = kit::MakeMemo<pv_::Idx>([u, rows, id] {
      pv_::View v = ViewNow(*u);
      const pv_::Rows& rs = rows->Get();
      pv_::Idx fresh = pv_::provShownAt(rs, v);
      std::string sig = provPhoneSig(id, v);
      bool hold = u->prov.hold.Get();
      pv_::Idx out = fresh;
      if (provPhoneHolds(hold, sig, u->prov.heldSig, v.sortCol, v.group)) {
        std::vector<std::string> names;
        std::unordered_map<std::string, uint32_t> at;
        for (uint32_t i : fresh) {
          names.push_back(rs[i]->n.Name);
          at[rs[i]->n.Name] = i;
        }
        out.clear();
        for (const auto& n : HeldOrder(u->prov.held, names)) out.push_back(at[n]);
      }
      u->prov.held.clear();
      for (uint32_t i : out) u->prov.held.push_back(rs[i]->n.Name);
      u->prov.heldSig = sig;
      return out;
    });
    slots = kit::MakeMemo<std::vector<pv_::Slot>>([u, rows, shown, view] {
      return pv_::provSlots(rows->Get(), shown->Get(), u->prov.group.Get(), u->prov.shut.Get(), view->Get().pv);
    });
    counts = kit::MakeMemo<pv_::FilterCounts>(
        [u, rows] { return pv_::provFilterCounts(rows->Get(), u->prov.q.Get(), u->prov.regions.Get()); });
  });

  // ---- the filters ----
  auto* filters = new QWidget(w);
  filters->setObjectName("filters");
  auto* fl = new QVBoxLayout(filters);
  // The chips strip runs to the card's edges; the search field keeps 16 px a side.
  fl->setContentsMargins(0, 12, 0, 8);
  fl->setSpacing(8);
  auto* qbox = new Box(filters);
  qbox->setObjectName("q-box");
  qbox->setFixedHeight(44);
  qbox->look.fill = Fixed(p.card);
  qbox->look.radius = 8 * p.round;
  auto* q = new Field(qbox, p, 44);
  q->bare = true;
  // The box gives the 12-px padding; the line edit keeps 2 px a side of its own.
  q->setTextMargins(0, 0, 0, 0);
  auto qfocus = std::make_shared<kit::Signal<bool>>(false);
  qbox->look.border = [qfocus, p] { return qfocus->Get() ? p.ink : p.hair; };
  qbox->follow();
  qbox->row(0, QMargins(12, 0, 12, 0))->addWidget(q, 1);
  q->installEventFilter(new NodesFocusWatch(q, qfocus));
  q->setObjectName("q");
  q->setAccessibleName(QS(std::string(T("筛选节点", "Filter nodes"))));
  q->setPlaceholderText(QS(std::string(T("关键字，多个用逗号分开", "Keywords, separated by commas"))));
  q->setFont(MakeFont(p, {14, 400}));
  q->setText(QS(ui.prov.q.Peek()));
  QObject::connect(q, &QLineEdit::textEdited, q, [u](const QString& s) { u->prov.q.Set(s.toStdString()); });
  kit::Watch(q, [u, q] {
    QString now = QS(u->prov.q.Get());
    if (q->text() != now) q->setText(now);
  });
  auto* qrow = new QWidget(filters);
  auto* qrl = new QVBoxLayout(qrow);
  qrl->setContentsMargins(16, 0, 16, 0);
  qbox->setParent(qrow);
  qrl->addWidget(qbox);
  fl->addWidget(qrow);
  auto* strip = new QScrollArea(filters);
  strip->setObjectName("chips");
  strip->setFrameShape(QFrame::NoFrame);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setWidgetResizable(true);
  strip->setFixedHeight(44);
  strip->viewport()->setAutoFillBackground(false);
  auto* chips = new QWidget;
  chips->setAutoFillBackground(false);
  auto* cl = new QHBoxLayout(chips);
  cl->setContentsMargins(16, 0, 16, 0);
  cl->setSpacing(8);
  auto stateOpts = [u, counts] { return provMultiOpts("states", counts->Get(), u->prov.states.Get()); };
  cl->addWidget(MultiPill(ui, p, "states", &ui.prov.states, stateOpts, [counts] { return counts->Get().total(); }, chips,
                          host));
  auto regionOpts = [u, counts] { return provMultiOpts("regions", counts->Get(), u->prov.regions.Get()); };
  auto* regions = MultiPill(ui, p, "regions", &ui.prov.regions, regionOpts, [] { return -1; }, chips, host);
  kit::Watch(regions, [regions, counts] { regions->setVisible(counts->Get().order.size() > 1); });
  cl->addWidget(regions);
  auto sorts = provPhoneSortWords();
  std::vector<std::string> sortKeys, sortLabels;
  for (auto& [k, wd] : sorts) {
    sortKeys.push_back(k);
    sortLabels.push_back(wd);
  }
  cl->addWidget(provPhonePill(
      ui, p, "sort", std::string(T("排序", "Sort")), sortLabels,
      [u, sortKeys] { return provPhoneIndex(sortKeys, u->prov.sortCol.Get()); },
      [u, pc](QWidget* at) -> QWidget* {
        return kit::Rebuild<int>(
            at, [u] { return u->prov.sortCol.Get().empty() ? 0 : u->prov.sortDir.Get(); },
            [u, pc](QWidget* at2) -> QWidget* {
              int dir = kit::Untracked([&] { return u->prov.sortCol.Peek().empty() ? 0 : u->prov.sortDir.Peek(); });
              if (dir == 0) return nullptr;
              auto* m = SortMark(at2, dir > 0, pc.ink);
              m->setObjectName("sort-mark");
              return m;
            });
      },
      [u, sortKeys](int i) {
        if (i < 0 || i >= static_cast<int>(sortKeys.size())) return;
        u->prov.sortCol.Set(sortKeys[static_cast<size_t>(i)]);
        u->prov.sortDir.Set(sortKeys[static_cast<size_t>(i)].empty() ? 0 : 1);
      },
      chips, host));
  std::vector<std::string> groupKeys, groupLabels;
  for (auto& [k, wd] : pv_::provGroupWords()) {
    groupKeys.push_back(k);
    groupLabels.push_back(wd);
  }
  cl->addWidget(provPhonePill(
      ui, p, "group", std::string(T("分组", "Group")), groupLabels,
      [u, groupKeys] { return provPhoneIndex(groupKeys, u->prov.group.Get()); }, nullptr,
      [u, groupKeys](int i) {
        if (i >= 0 && i < static_cast<int>(groupKeys.size())) u->prov.group.Set(groupKeys[static_cast<size_t>(i)]);
      },
      chips, host));
  auto* clear = Link(chips, p, std::string(T("清除", "Clear")), [u] {
    u->prov.states.Set({});
    u->prov.regions.Set({});
    u->prov.q.Set("");
  });
  clear->setObjectName("clear");
  kit::Watch(clear, [u, clear] {
    clear->setVisible(!u->prov.states.Get().empty() || !u->prov.regions.Get().empty() || !u->prov.q.Get().empty());
  });
  cl->addWidget(clear);
  cl->addStretch(1);
  strip->setWidget(chips);
  chips->setAutoFillBackground(false);
  fl->addWidget(strip);
  col->addWidget(filters);

  // ---- the list ----
  auto rowAt = [u, rows, shown, slots, view](size_t i) {
    return pv_::provSlotRow(slots->Peek()[i], rows->Peek(), shown->Peek(), u->prov.group.Peek(), view->Peek().pv);
  };
  auto* list = new VirtualList(
      w, p,
      [u, pc, rowAt](const std::string&, size_t i, QWidget* at) -> QWidget* {
        pv_::ListRow r = rowAt(i);
        QWidget* row = r.kind == 0 && !r.it.head && r.it.r ? NodeRowOf(*u, pc, *r.it.r, r.it.group.empty() ? u->prov.group.Peek() : r.it.group, at)
                                                           : OtherRow(*u, pc, r, at);
        row->setProperty("row", QString::fromStdString(phoneNodeRowPrint(r, u->snap.Peek()->Routes)));
        return row;
      },
      52);
  list->setObjectName("nodes");
  list->setOverscanView(true);
  // The message, the count of nodes not listed and the closing note are always there.
  list->setAlwaysBuilt({"msg", "more", "note"});
  list->onInView = [u](const std::string&, QWidget* row, bool in) { SeeInView(*u, row, in); };
  // The pointer resting on the list while it shows nodes holds their order.
  kit::Watch(list, [u, list, shown] {
    bool hold = list->pointerOver().Get() && !shown->Get().empty();
    kit::Untracked([&] {
      if (u->prov.hold.Peek() != hold) u->prov.hold.Set(hold);
      return 0;
    });
  });
  // The list may go after the UI (a window that holds the last reference to it lets it go
  // before its children): the hold is let go only while the UI is still there.
  QObject::connect(list, &QObject::destroyed, [wu = ui.weak_from_this()] {
    if (auto uu = wu.lock()) uu->prov.hold.Set(false);
  });
  list->setMinimumHeight(0);
  // A row whose content changed under its key is built again.
  list->onRefresh = [u, list, rowAt](const std::string& key, size_t i, QWidget* row) {
    pv_::ListRow r = rowAt(i);
    std::string now = phoneNodeRowPrint(r, u->snap.Peek()->Routes);
    if (row->property("row").toString().toStdString() != now || (r.kind == 0 && r.it.head)) list->rebuildRow(key);
  };
  kit::Watch(list, [u, list, rows, shown, slots, picks] {
    const auto& sl = slots->Get();
    picks->Get();
    // Equal slots can stand for other rows: a node taken out of use can keep its place, and
    // its group head then has a new key. The rows are read too, so that the keys and the
    // rows built follow them.
    rows->Get();
    shown->Get();
    kit::Untracked([&] {
      list->setKeys(pv_::provSlotKeys(sl, rows->Peek(), shown->Peek(), u->prov.group.Peek()));
      return 0;
    });
  });
  col->addWidget(list, 1);
  return w;
}

}  // namespace zorel::ui
