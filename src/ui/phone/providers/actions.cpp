// A provider's controls on its phone page: the meta line with the auto-update pill, the action
// row, the test control with its target sheet, the enabled switch and the more sheet.
#include <QPainter>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/providers/composite.h"
#include "ui/desktop/providers/header_model.h"
#include "ui/desktop/providers/model.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/routing.h"
#include "ui/desktop/providers/routing_model.h"
#include "ui/desktop/providers/share.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/phone/providers/widgets.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;
using app::ProviderView;
using i18n::T;
namespace pv_ = providers;

namespace {

// A provider call through the actions bridge under its busy key (errors become toasts).
void Run(UI& ui, const std::string& key, std::function<Status(const Context&)> fn) {
  if (!ui.app) return;
  ui.doAction(key, std::move(fn));
}

}  // namespace

// Shared look of the page's text buttons: 44 high and as wide as the contents. The label's hint
// becomes its minimum width, so a tight row can't cut the word.
Button* provPhoneBtn(QWidget* parent, const Pal& p, const std::string& label, bool chevron) {
  Pal pc = p;
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  b->setFixedHeight(44);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->rest.radius = b->press.radius = p.r(8);
  b->rest.fill = Fixed(p.card);
  b->rest.border = Fixed(p.hair);
  b->press.fill = Fixed(p.hair2);
  b->press.border = Fixed(p.ink);
  b->hasPress = true;
  b->ring = [pc] { return pc.accLine(); };
  auto* l = b->row(5, QMargins(14, 0, 14, 0));
  l->setAlignment(Qt::AlignCenter);
  auto* word = controls::Word(b, p, label, {14, 500}, Fixed(p.ink));
  word->setObjectName("label");
  word->setMinimumWidth(word->sizeHint().width());
  l->addWidget(word);
  if (chevron) l->addWidget(Chevron(b, [] { return false; }, Fixed(p.mute)));
  b->follow();
  return b;
}

// Shows one value of a fixed list and opens a pick list to change it. The key names the widget
// and, after "pill:", its open signal, so each pill needs its own. The pill itself stores no
// choice: index says what is chosen and set is told of a new position.
QWidget* provPhonePill(UI& ui, const Pal& p, const std::string& key, const std::string& title,
                       std::vector<std::string> labels, std::function<int()> index,
                       std::function<QWidget*(QWidget*)> extra, std::function<void(int)> set, QWidget* parent,
                       QWidget* host) {
  Pal pc = p;
  kit::Signal<bool>* open = provSheetOpen("pill:" + key);
  auto current = [labels, index] {
    // An index outside the list gives an empty text: with 3 labels, -1 and 3 both do.
    int i = index();
    return i >= 0 && i < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(i)] : std::string();
  };
  auto* b = new ProvPillTarget(parent);
  b->setObjectName(QS(key));
  b->setFixedHeight(44);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->rest.radius = b->press.radius = std::min(p.r(9999), 18.f);
  b->rest.fill = Fixed(p.card);
  b->rest.border = Fixed(p.hair);
  b->press.fill = Fixed(p.hair2);
  b->press.border = Fixed(p.ink);
  b->hasPress = true;
  b->ring = [pc] { return pc.accLine(); };
  auto* l = b->row(6, QMargins(12, 4, 12, 4));
  l->setAlignment(Qt::AlignVCenter);
  auto* t = MakeText(b, p, title, {13, 400}, Fixed(p.mute));
  t->setMinimumWidth(t->sizeHint().width());
  l->addWidget(t);
  auto* cur = MakeText(b, p, current, {14, 600}, Fixed(p.ink));
  cur->setObjectName("current");
  l->addWidget(cur);
  if (extra) l->addWidget(extra(b));
  l->addWidget(Chevron(b, [] { return false; }, Fixed(p.mute)));
  b->follow();
  // Text first, then the width: the hint is read from the new text, so the pill grows and shrinks
  // with the value.
  kit::Watch(b, [b, cur, title, current] {
    std::string now = current();
    cur->setText(now);
    cur->setMinimumWidth(cur->sizeHint().width());
    b->setAccessibleName(QS(title + ", " + now));
  });
  QObject::connect(b, &QAbstractButton::clicked, b, [open] { open->Set(true); });
  phonePick(
      ui, host, p, open, title,
      [labels] {
        std::vector<phoneOpt> out;
        // The option's ID is its position, so the third label has the ID 2, and index is turned
        // into the same form for the check.
        for (size_t i = 0; i < labels.size(); ++i) out.push_back({std::to_string(i), labels[i], "", ""});
        return out;
      },
      [index] { return std::to_string(index()); },
      [index, set](const std::string& id) {
        char* end = nullptr;
        long i = std::strtol(id.c_str(), &end, 10);
        // Accepts a whole number and nothing else: 2 passes, 2x stops at the x and is dropped. The
        // empty ID needs its own test, because strtol leaves end at the terminator there as well.
        if (id.empty() || *end) return;
        if (static_cast<int>(i) == kit::Untracked(index)) return;
        set(static_cast<int>(i));
      });
  return b;
}

// The line is built for one state of the provider: pv, busy and the interval's index are copies,
// so a changed provider shows once the line is built anew.
QWidget* provPhoneMeta(UI& ui, const Pal& p, bool busy, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("meta");
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  auto text = [pv, busy] { return pv_::provMetaWord(pv, busy); };
  if (!kit::Untracked(text).empty()) {
    auto* t = MakeText(w, p, text, {13, 400}, Fixed(p.mute));
    t->setObjectName("meta-text");
    // Short texts keep their full width; longer ones may shrink to 300 to leave room for the pill.
    t->setMinimumWidth(std::min(t->sizeHint().width(), 300));
    if (busy) Shimmer(t, true, p);
    l->addWidget(t, 1);
  }
  if (pv.Kind == "subscription") {
    // mins and words run in parallel, so the position picked in the pill finds its interval in
    // mins.
    std::vector<int64_t> mins = pv_::provAutoOptions(pv);
    std::vector<std::string> words;
    for (int64_t m : mins) words.push_back(pv_::provAutoWord(m));
    std::string id = pv.ID;
    int at = provPhoneAutoIndex(pv);
    l->addWidget(provPhonePill(
        ui, p, "auto:" + id, std::string(T("自动更新", "Auto-update")), words, [at] { return at; }, nullptr,
        [u, id, mins](int i) {
          if (i < 0 || i >= static_cast<int>(mins.size()) || !u->app || !u->app->setAutoUpdate) return;
          // A copy, so the call needs neither u nor the app when it runs.
          auto set = u->app->setAutoUpdate;
          int64_t m = mins[static_cast<size_t>(i)];
          Run(*u, "", [set, id, m](const Context&) { return set(id, m); });
        },
        w, w));
  }
  return w;
}

// The switch and the word both just flip one signal; the watcher is the single place that sends
// the change.
QWidget* provPhoneEnabled(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  auto* en = new QWidget(parent);
  en->setObjectName("enabled");
  en->setMinimumHeight(44);
  auto* l = new QHBoxLayout(en);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(7);
  // Toggle gets a bare pointer. The captures in the word's click handler and in the watcher keep
  // the signal alive as long as they exist.
  auto on = std::make_shared<kit::Signal<bool>>(pv.Enabled);
  auto* sw = Toggle(en, p, on.get(), true);
  sw->setObjectName("enabled-switch");
  sw->setAccessibleName(QS(std::string(T("启用", "Enabled"))));
  l->addWidget(sw, 0, Qt::AlignVCenter);
  std::string word(pv.Enabled ? T("启用", "Enabled") : T("已停用", "Disabled"));
  auto* wb = new Button(en);
  wb->setObjectName("word");
  wb->setAccessibleName(QS(word));
  wb->setMinimumHeight(44);
  wb->focusRing = false;
  wb->setFocusPolicy(Qt::NoFocus);  // the switch is the keyboard's way
  auto* wt = MakeText(wb, p, word, {14, 600}, Fixed(p.ink2));
  wt->setMinimumWidth(wt->sizeHint().width());
  wb->row(0)->addWidget(wt);
  l->addWidget(wb);
  QObject::connect(wb, &QAbstractButton::clicked, wb, [on] { on->Set(!on->Peek()); });
  kit::Watch(en, [u, on, pv] {
    bool want = on->Get();
    kit::Untracked([&] {
      // Nothing is sent on the first run, as the signal starts at pv.Enabled. If a switch from
      // true to false fails, the signal returns to true, the watcher runs again, finds no
      // difference and sends nothing.
      if (want != pv.Enabled) pv_::SetEnabled(*u, pv, want, [on, pv](bool ok) {
          if (!ok) on->Set(pv.Enabled);
        });
      return 0;
    });
  });
  (void)sw;
  return en;
}

// Offers Test or, while one is running, Stop in the same place, with a sheet to choose the target.
// The sheet is made outside the rebuilt region, so swapping the buttons leaves it alone.
QWidget* provPhoneTest(UI& ui, const Pal& p, const ProviderView& pv, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = pv.ID;
  kit::Signal<bool>* open = provSheetOpen("prov-test:" + id);
  auto* region = kit::Rebuild<bool>(
      parent, [u, id] { return u->pending("test-provider:" + id); },
      [u, pc, id, open, pv](QWidget* at) -> QWidget* {
        // The key function above does the tracking; this read is untracked so that the builder
        // adds no dependency of its own.
        if (kit::Untracked([&] { return u->pending("test-provider:" + id); })) {
          auto* b = provPhoneBtn(at, pc, std::string(T("停止测速", "Stop test")), false);
          b->setObjectName("stop");
          QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
            if (!u->app || !u->app->stopProviderTest) return;
            auto stop = u->app->stopProviderTest;
            u->background([stop, id](const Context&) { stop(id); });
          });
          return b;
        }
        auto* b = provPhoneBtn(at, pc, std::string(T("测速", "Test")), true);
        b->setObjectName("test");
        QObject::connect(b, &QAbstractButton::clicked, b, [open] { open->Set(true); });
        return b;
      });
  region->setObjectName("test-box");
  // The target sheet.
  Pal pp = p;
  // Peeked, so the routes are read when the height is worked out and when the body is built, which
  // happens at an opening. An open sheet keeps its rows even if the routes change.
  auto targets = [u] { return pv_::provTargets(u->snap.Peek()->Routes); };
  phoneSheetFit(
      ui, parent, p, open, std::string(T("测速", "Test")), pv_::testNote(pv),
      [pp, targets](float w) {
        std::vector<phoneLine> lines;
        // These sizes and the 30 beside the texts have to agree with the rows below, as the
        // sheet's height rests on them.
        for (const auto& t : targets()) lines.push_back({t.verb, 15, t.host});
        return phoneRowsNeed(pp, lines, w, 30);
      },
      [u, pp, id, open, targets](QWidget* body, QVBoxLayout* col) {
        bool first = true;
        for (const auto& t : targets()) {
          if (!first) col->addWidget(phoneRule(body, pp));
          first = false;
          auto* row = phoneRow(body, pp);
          row->setObjectName(QS(t.route));
          row->setAccessibleName(QS(t.verb));
          auto* texts = new QVBoxLayout;
          texts->setSpacing(2);
          texts->addWidget(MakeText(row, pp, t.verb, {15, 500}, Fixed(pp.ink)));
          auto* host = MakeText(row, pp, t.host, {13, 400}, Fixed(pp.mute));
          host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          texts->addWidget(host);
          static_cast<QHBoxLayout*>(row->layout())->addLayout(texts, 1);
          std::string route = t.route;
          auto* check = MakeText(
              row, pp,
              [u, route] {
                // A tracked read, so the check moves with the choice. No stored target means the
                // default route, which the click handler stores the same way.
                std::string tid = u->prov.tid.Get();
                return tid == route || (tid.empty() && route == "default") ? std::string("\u2713") : std::string();
              },
              {16, 700}, Fixed(pp.accLine()));
          check->setFixedWidth(18);
          row->layout()->addWidget(check);
          QObject::connect(row, &QAbstractButton::clicked, row, [u, id, route, open] {
            open->Set(false);
            // The choice is kept even when no test can be started.
            u->prov.tid.Set(route == "default" ? "" : route);
            if (!u->app || !u->app->testProviderOn) return;
            auto test = u->app->testProviderOn;
            // This must be the key the region watches: while it is pending, the Test button gives
            // way to Stop.
            u->doAction("test-provider:" + id, [test, id, route](const Context& ctx) { return test(ctx, id, route); });
          });
          col->addWidget(row);
        }
      });
  return region;
}

// Adds the controls that fit the provider; a disabled one gets no update, reload or test. More and
// the switch are added for every provider.
void provPhoneActions(UI& ui, const Pal& p, bool busy, kit::Signal<bool>* moreOpen, const ProviderView& pv,
                      QWidget* parent, QLayout* row) {
  UI* u = &ui;
  Pal pc = p;
  std::string id = pv.ID;
  if (pv.Enabled && (pv.Kind == "subscription" || pv.Kind == "file")) {
    bool sub = pv.Kind == "subscription";
    auto* b = provPhoneBtn(parent, p, std::string(sub ? T("更新", "Update") : T("重新读取", "Reload")), false);
    b->setObjectName(sub ? "update" : "reload");
    b->busy = busy;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, sub, busy] {
      if (busy || !u->app) return;
      if (sub) {
        if (!u->app->updateProvider) return;
        auto update = u->app->updateProvider;
        Run(*u, "provider:" + id, [update, id](const Context& ctx) { return update(ctx, id); });
      } else {
        // From the recorded file, or (a pasted configuration has none) a file the dialog asks for.
        if (!u->app->reloadProvider) return;
        auto reload = u->app->reloadProvider;
        Run(*u, "provider:" + id, [reload, id](const Context& ctx) { return reload(ctx, id); });
      }
    });
    row->addWidget(b);
  }
  if (pv.Enabled && pv.Nodes > 0) row->addWidget(provPhoneTest(ui, p, pv, parent));
  if (pv.Kind == "subscription" || pv.Kind == "link") {
    auto* copy = new Button(parent);
    copy->setObjectName("copy");
    copy->setAccessibleName(QS(pv_::provCopyWord(pv.Kind)));
    copy->setFixedSize(44, 44);
    copy->rest.radius = copy->press.radius = p.r(8);
    copy->rest.fill = Fixed(p.card);
    copy->rest.border = Fixed(p.hair);
    copy->press.fill = Fixed(p.hair2);
    copy->press.border = Fixed(p.ink);
    copy->hasPress = true;
    copy->ring = [pc] { return pc.accLine(); };
    auto* cl = copy->row(0);
    cl->setAlignment(Qt::AlignCenter);
    cl->addWidget(new CopyIcon(copy, 18, Fixed(p.ink)));
    copy->follow();
    QObject::connect(copy, &QAbstractButton::clicked, copy, [u, pv] { pv_::provCopy(*u, pv); });
    row->addWidget(copy);
  }
  if (pv.Chain) {
    auto* ch = provPhoneBtn(parent, p, std::string(T("修改入口和落地", "Change entry and landing")), false);
    ch->setObjectName("chain");
    QObject::connect(ch, &QAbstractButton::clicked, ch, [u, id] {
      // Looked up again at the click, since pv is a copy that may have aged. A provider that is
      // gone comes back without an ID and nothing opens.
      ProviderView now = pv_::provByID(u->snap.Peek()->Providers, id);
      if (!now.ID.empty()) pv_::ChainOpen(*u, &now);
    });
    row->addWidget(ch);
  }
  auto* more = provPhoneBtn(parent, p, std::string(T("更多", "More")), true);
  more->setObjectName("more");
  QObject::connect(more, &QAbstractButton::clicked, more, [moreOpen] { moreOpen->Set(true); });
  row->addWidget(more);
  QWidget* en = provPhoneEnabled(ui, p, pv, parent);
  row->addWidget(en);
  // A wrapping row is told which widget is its end; in any other layout the switch is simply the
  // last item.
  if (auto* flow = dynamic_cast<controls::WrapRow*>(row)) flow->setEnd(en);
}

// Lists the actions of the more sheet for the state given in pv. The closures hold copies of what
// they need, so they work after the caller's provider is gone; the UI is held by pointer.
std::vector<provAct> provPhoneMoreActs(UI& ui, const ProviderView& pv) {
  UI* u = &ui;
  std::string id = pv.ID;
  std::vector<provAct> out;
  out.push_back({"rename", std::string(T("重命名", "Rename")), "", false, false, [u, pv] {
                   // The name is filled in before renaming is set, so whatever reacts to it finds
                   // the name ready.
                   u->prov.newName.Set(pv.Name);
                   u->prov.renaming.Set(pv.ID);
                 }});
  std::vector<std::string> ids;
  for (const auto& x : u->snap.Peek()->Providers) ids.push_back(x.ID);
  provPhoneMoves m = provPhoneMoveRows(ids, id);
  if (m.shown) {
    std::string up = m.up, down = m.down;
    // With nothing to move to, the row is kept but off.
    out.push_back({"move-up", std::string(T("上移", "Move up")),
                   std::string(T("节点按来源的顺序排列", "Nodes are listed in the sources' order")), up.empty(), false,
                   [u, id, up] { pv_::MoveProvider(*u, id, up); }});
    out.push_back({"move-down", std::string(T("下移", "Move down")), "", down.empty(), false,
                   [u, id, down] { pv_::MoveProvider(*u, id, down); }});
  }
  pv_::RoutingFacts r = pv_::routingOf(pv);
  // The two routing rows need routing without a problem, at least one group and an enabled
  // provider.
  if (r.problem.empty() && r.groups > 0 && pv.Enabled) {
    std::string mark = "\u2713 ";
    // Just one of the two rows carries the check: this one while the config isn't in use, the next
    // while it is. Choosing the checked row does nothing.
    out.push_back({"nodes-only", (r.inUse ? "" : mark) + std::string(T("仅使用节点", "Use its nodes only")), "", false,
                   false, [u, r] {
                     if (r.inUse) pv_::UseRouting(*u, "");
                   }});
    // The inner call fills the first %d and the outer one the second: 3 groups and 120 rules read
    // as 3 route groups, 120 rules.
    std::string sub = provFill(provFill(std::string(T("%d 个路由组、%d 条规则", "%d route groups, %d rules")),
                                std::to_string(r.groups)),
                           std::to_string(r.rules));
    out.push_back({"use-config", (r.inUse ? mark : "") + std::string(T("使用其提供配置", "Use its config")), sub, false,
                   false, [u, r, id] {
                     if (r.inUse) return;
                     pv_::UseStep(*u, id);
                   }});
  }
  if (pv.Kind == "subscription")
    out.push_back({"change-link", std::string(T("修改订阅链接…", "Change link…")),
                   std::string(T("名称、节点和路由组不变", "Its name, nodes and route groups stay")), false, false,
                   [u, id] { pv_::SourceOpen(*u, id); }});
  if (pv.Kind == "subscription" || pv.Kind == "link")
    out.push_back({"share", std::string(T("分享", "Share")), std::string(T("二维码和链接", "QR code and link")), false,
                   false, [u, id] { pv_::ShareOpen(*u, id); }});
  out.push_back({"delete", std::string(T("删除", "Delete")), "", false, true, [u, id] {
                   // Nothing is deleted here. The ID is a plain assignment, so it must be in place
                   // before the signal is set.
                   u->prov.delID = id;
                   u->prov.delOpen.Set(true);
                 }});
  return out;
}

// The title and the line under it come from pv and stay as built; just the rows follow the
// snapshot.
QWidget* provPhoneMore(UI& ui, const Pal& p, kit::Signal<bool>* open, const ProviderView& pv, QWidget* host) {
  UI* u = &ui;
  std::string sub;
  if (!pv.Source.empty()) sub = provKindWord(pv.Kind) + " · " + phoneTrim(pv.Source);
  // The rows read the providers in the snapshot now in force (their order decides the moves,
  // their routing the checks), so an open sheet follows a snapshot that changes them.
  auto rows = [u, pv] {
    auto snap = u->snap.Get();
    // Starts from pv, so a provider missing from the snapshot keeps its last known rows.
    ProviderView cur = pv;
    for (const auto& x : snap->Providers)
      if (x.ID == pv.ID) cur = x;
    std::vector<phoneAction> out;
    // Both flags are plain bools, so swapping danger and off would compile and go unnoticed.
    for (auto& a : provPhoneMoreActs(*u, cur)) out.push_back({a.label, a.sub, a.danger, a.off, a.run});
    return out;
  };
  return phoneActions(ui, host, p, open, pv.Name, sub, rows);
}

}  // namespace zorel::ui
