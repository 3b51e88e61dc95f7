// The routes page's two dialogs over the node picker: a group's test sites and its download test,
// with their operations.
#include "ui/desktop/routes/picker_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "routes/services.h"
#include "settings/settings.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/downloads.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/picker.h"
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"
#include "ui/desktop/routes/scope.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {

using controls::Box;
using controls::Button;
using controls::ColorFn;
using controls::FontSpec;
using controls::MakeText;
using controls::QS;
using controls::Text;
using i18n::T;
using theme::Color;
using Pal = theme::Pal;


// ---- dialogs ----

void openTargets(UI& ui, const std::string& id) {
  // The id and the cleared field state are written before targetsOpen is set. targetsFor is a
  // plain field that RoutesDialogs reads when the flag changes, so raising the flag first could
  // build the dialog for the group opened last time.
  RoutesUI& r = RoutesOf(ui);
  r.targetsFor = id;
  r.targetsNew.Set("");
  r.targetsErr.Set("");
  // Lets the address field take the keyboard the first time it is built in this opening.
  r.targetsFocused = false;
  r.targetsOpen.Set(true);
}

// Gets a plan first and opens the dialog after. With a controller that can plan, the plan comes
// back through ui.call and the dialog appears when it arrives; without one, a plan is put together
// here and shown at once. Both ways end in show, which stores the plan for BandwidthDialog and
// startBandwidth to read.
void openBandwidth(UI& ui, const std::string& id, const std::vector<std::string>& shown) {
  auto show = [&ui, id](speed::bandwidthPlan plan) {
    RoutesUI& r = RoutesOf(ui);
    r.bwPlan = std::move(plan);
    r.bwFor = id;
    // The dialog layer's key is "bw:" plus the group id, and bwPlan takes no part in it. A second
    // plan for a group whose dialog is already open would leave that key as it was, so the flag
    // goes down and up again to give the layer a change to rebuild on.
    r.bwOpen.Set(false);
    r.bwOpen.Set(true);
  };
  auto app = ui.app;
  if (!app || !app->planBandwidth) {
    speed::bandwidthPlan plan;
    plan.Nodes = shown;
    plan.Cap = 52428800;
    // The most the whole test may use: the cap per node times the nodes. Three nodes give 3 *
    // 52428800 = 157286400 bytes. The count is widened to 64 bits before the product is taken; an
    // empty list gives 0, and the dialog then shows its message in place of a plan.
    plan.MaxBytes = plan.Cap * int64_t(shown.size());
    plan.URL = std::string(settings::kDefaultDownloadURL);
    show(plan);
    return;
  }
  ui.call<speed::bandwidthPlan>(
      "bwplan:" + id, [app, id, shown](const Context&) { return app->planBandwidth(id, shown); }, show);
}

// Sends the group's whole new site list, not a change to it; nullopt is what the Reset button
// passes. Nothing here touches the rows on screen: they follow the route's Targets and are built
// again when those change. The call's key, "targets:" plus the id, is the one the dialog watches
// to disable its buttons.
void saveTargets(UI& ui, const std::string& id, std::optional<std::vector<routes::Target>> list) {
  RoutesUI& r = RoutesOf(ui);
  r.targetsErr.Set("");
  auto app = ui.app;
  if (!app || !app->setRouteTargets) return;
  // The answer may come after the window's UI is gone, so the callback holds a weak pointer and
  // gives up when it can't be locked.
  std::weak_ptr<UI> self = ui.weak_from_this();
  ui.call<Status>(
      "targets:" + id, [app, id, list](const Context&) { return app->setRouteTargets(id, list); },
      [self](Status st) {
        auto u = self.lock();
        // A Status that tests true is a success. The error line was already cleared before the
        // call, so there is nothing more to do then.
        if (!u || st) return;
        RoutesOf(*u).targetsErr.Set(std::string(st.error().message()));
      });
}

// Takes the typed address from targetsNew, parses it and sends the current list with the new site
// at its end. Both the Add button and Enter in the field come here.
void addTarget(UI& ui, const std::string& id) {
  RoutesUI& r = RoutesOf(ui);
  std::string text = QS(r.targetsNew.Peek()).trimmed().toStdString();
  // Enter reaches this even while the Add button is disabled, so the button's two conditions are
  // tested again. Without the pending test, a second Enter during a save would send a list made
  // from Targets that may not hold the first new site yet.
  if (text.empty() || kit::Untracked([&] { return ui.pending("targets:" + id); })) return;
  auto parsed = routes::ParseTarget(text);
  if (!parsed) {
    // Returning before the field is cleared leaves the typed text in place, to be corrected.
    r.targetsErr.Set(std::string(parsed.error().message()));
    return;
  }
  r.targetsNew.Set("");
  // The rows are built again with the new site, the field with them: the new field takes the
  // keyboard, so the next address can be typed at once.
  r.targetsFocused = false;
  std::vector<routes::Target> list = kit::Untracked([&] { return ui.route(id).Targets; });
  // Added last, so the main target at index 0 keeps its place: [A, B] with C becomes [A, B, C]. In
  // an empty list the new site becomes the main one.
  list.push_back({parsed->first, parsed->second});
  saveTargets(ui, id, list);
}

void startBandwidth(UI& ui, const std::string& id) {
  RoutesUI& r = RoutesOf(ui);
  r.bwOpen.Set(false);
  auto app = ui.app;
  if (!app || !app->testBandwidth) return;
  // A copy, taken by value into the action as well, so a later openBandwidth that replaces bwPlan
  // can't change the test already asked for.
  speed::bandwidthPlan plan = r.bwPlan;
  // Not keyed on the group's busy key: a round already running is the controller's to refuse,
  // and its refusal shows as a toast rather than the press doing nothing.
  ui.doAction("", [app, id, plan](const Context& ctx) { return app->testBandwidth(ctx, id, plan); });
}

namespace {

// Builds the test sites dialog and returns its scrim, which DialogCard hands back through the
// pointer; the card's content goes into the returned column. The frame is built once per opening,
// while the site rows inside are rebuilt with each change of the group's Targets.
QWidget* TargetsDialog(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "targets-dialog", 440, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  auto* title = MakeText(card, p, [u, id] { return Sprintf(T("%s的测速站点", "Test sites of %s"), u->route(id).Name); },
                         FontSpec{18, 700}, controls::Fixed(p.ink));
  col->addWidget(title);
  auto* ex = MakeText(card, p,
                      std::string(T("第一个是主目标：节点列表的延迟和自动选择都按它。其余的只经当前节点测，用来参考。",
                                    "The first is the main target: the node list's delays and Auto go by it. The others are "
                                    "only tested through the current node, for reference.")),
                      FontSpec{12, 400}, controls::Fixed(p.mute));
  ex->setWrap(4);
  col->addWidget(ex);
  // Must stay the same string as the key in saveTargets and addTarget. With another one the
  // buttons would stay enabled during a save and the "Trying…" text would not show.
  std::string key = "targets:" + id;
  auto* rows = kit::Rebuild<std::vector<routes::Target>>(
      card, [u, id] { return u->route(id).Targets; },
      [u, p, id, key](QWidget* at) -> QWidget* {
        // Read untracked, since the key function above already follows Targets and decides when
        // this builder runs again.
        auto list = kit::Untracked([&] { return u->route(id).Targets; });
        auto* w = new QWidget(at);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        for (size_t i = 0; i < list.size(); i++) {
          auto* row = new Box(w);
          row->setObjectName(QS(list[i].URL));
          auto* rl = row->row(8, QMargins(0, 6, 0, 6));
          auto* names = new QWidget(row);
          auto* nl = new QVBoxLayout(names);
          nl->setContentsMargins(0, 0, 0, 0);
          nl->setSpacing(1);
          auto* n = MakeText(names, p, list[i].Name, FontSpec{13, 600}, controls::Fixed(p.ink));
          n->setMinimumWidth(0);
          nl->addWidget(n);
          auto* url = MakeText(names, p, list[i].URL, FontSpec{11, 400}, controls::Fixed(p.mute));
          url->setMinimumWidth(0);
          kit::SetTip(url, list[i].URL);
          nl->addWidget(url);
          rl->addWidget(names, 1);
          // The main target gets a label in place of buttons. As it can't be removed here,
          // removing sites in this dialog leaves at least one in the list.
          if (i == 0) {
            rl->addWidget(MakeText(row, p, std::string(T("主目标", "Main")), FontSpec{12, 500}, controls::Fixed(p.ink2)));
          } else {
            auto* mk = controls::MakeButton(row, p, std::string(T("设为主目标", "Make main")), 0, 28);
            mk->setObjectName(QS("main:" + list[i].URL));
            auto* rm = controls::MakeButton(row, p, std::string(T("移除", "Remove")), 0, 28);
            rm->setObjectName(QS("remove:" + list[i].URL));
            // One watcher serves both buttons: they belong to the same row and are destroyed
            // together.
            kit::Watch(mk, [mk, rm, u, key] {
              bool busy = u->pending(key);
              mk->setEnabled(!busy);
              rm->setEnabled(!busy);
            });
            QObject::connect(mk, &QAbstractButton::clicked, mk, [u, id, list, i] {
              auto next = list;
              // Trades places with the main target rather than moving the others down: with [A, B,
              // C], making C the main one gives [C, B, A]. The list is the copy this row was built
              // from, so i still fits it.
              std::swap(next[0], next[i]);
              saveTargets(*u, id, next);
            });
            QObject::connect(rm, &QAbstractButton::clicked, rm, [u, id, list, i] {
              auto next = list;
              next.erase(next.begin() + long(i));
              saveTargets(*u, id, next);
            });
            rl->addWidget(mk);
            rl->addWidget(rm);
          }
          auto* rule = new Box(w);
          rule->setFixedHeight(1);
          rule->look.fill = controls::Fixed(p.hair);
          l->addWidget(row);
          l->addWidget(rule);
        }
        // The field for a new site is offered up to five sites; at six it is left out, and comes
        // back when one is removed.
        if (list.size() < 6) {
          auto* add = new QHBoxLayout();
          add->setSpacing(8);
          auto* f = new controls::Field(w, p, 32);
          f->setObjectName("target-new");
          std::string ph = std::string(T("网址，比如 ", "An address, like ")) + std::string(T("www.baidu.com", "www.wikipedia.org"));
          f->setPlaceholderText(QS(ph));
          f->setAccessibleName(QS(ph));
          // The half-typed address lives in targetsNew, not in the field, so it survives a rebuild
          // of the rows, such as after another site is removed.
          f->setText(QS(RoutesOf(*u).targetsNew.Peek()));
          // textEdited fires for the user's typing and not for setText, so the watcher below can
          // write to the field without being answered by another Set.
          QObject::connect(f, &QLineEdit::textEdited, f, [u](const QString& s) { RoutesOf(*u).targetsNew.Set(s.toStdString()); });
          kit::Watch(f, [f, u] {
            QString now = QS(RoutesOf(*u).targetsNew.Get());
            // Written when the text differs, because setText moves the cursor to the end; without
            // the test, typing in the middle of an address would throw the cursor there at each
            // key.
            if (f->text() != now) f->setText(now);
          });
          QObject::connect(f, &QLineEdit::returnPressed, f, [u, id] { addTarget(*u, id); });
          // Focus is taken once, until openTargets or addTarget clears the flag. A rebuild for
          // another reason, such as a new main target, leaves the keyboard where it is.
          if (!RoutesOf(*u).targetsFocused) {
            RoutesOf(*u).targetsFocused = true;
            // Put off to the next turn of the event loop, when the field has been placed in its
            // dialog. With f as the context, the call is dropped if the field is destroyed before
            // then.
            QTimer::singleShot(0, f, [f] { f->setFocus(); });
          }
          add->addWidget(f, 1);
          auto* b = controls::MakeButton(w, p, std::string(T("添加", "Add")), 1, 32);
          b->setObjectName("target-add");
          kit::Watch(b, [b, u, key] {
            // Trimmed as in addTarget, so an address of nothing but spaces doesn't enable a button
            // that would do nothing.
            b->setEnabled(!u->pending(key) && !QS(RoutesOf(*u).targetsNew.Get()).trimmed().isEmpty());
          });
          QObject::connect(b, &QAbstractButton::clicked, b, [u, id] { addTarget(*u, id); });
          add->addWidget(b);
          l->addSpacing(8);
          l->addLayout(add);
        }
        return w;
      });
  col->addWidget(rows);
  auto* err = MakeText(card, p, [u] { return RoutesOf(*u).targetsErr.Get(); }, FontSpec{12, 500}, controls::Fixed(p.warn));
  err->setObjectName("targets-error");
  err->setWrap(4);
  kit::Watch(err, [err, u] { err->setVisible(!RoutesOf(*u).targetsErr.Get().empty()); });
  col->addWidget(err);
  auto* bottom = new QHBoxLayout();
  bottom->setSpacing(8);
  auto* reset = controls::MakeButton(card, p, std::string(T("恢复默认", "Reset")), 0, 32);
  reset->setObjectName("targets-reset");
  kit::Watch(reset, [reset, u, key] { reset->setEnabled(!u->pending(key)); });
  // nullopt asks for the defaults, which an empty list would not say.
  QObject::connect(reset, &QAbstractButton::clicked, reset, [u, id] { saveTargets(*u, id, std::nullopt); });
  bottom->addWidget(reset);
  bottom->addStretch(1);
  auto* trying = MakeText(card, p, std::string(T("测试中…", "Trying…")), FontSpec{12, 400}, controls::Fixed(p.mute));
  kit::Watch(trying, [trying, u, key] { trying->setVisible(u->pending(key)); });
  bottom->addWidget(trying);
  auto* done = controls::MakeButton(card, p, std::string(T("完成", "Done")), 1, 32);
  done->setObjectName("targets-done");
  // Closes without saving: each change was already sent when its button was pressed.
  QObject::connect(done, &QAbstractButton::clicked, done, [u] { RoutesOf(*u).targetsOpen.Set(false); });
  bottom->addWidget(done);
  col->addLayout(bottom);
  ui.escAway(scrim, [u] { RoutesOf(*u).targetsOpen.Set(false); });
  return scrim;
}

// Shows the plan openBandwidth stored, as it stood when the dialog was built. The plan and the
// snapshot are read once here, so names and flags stay still while it is open; the "Current" marks
// are watched and move if the group changes node.
QWidget* BandwidthDialog(UI& ui, const Pal& p, const std::string& id, QWidget* parent) {
  UI* u = &ui;
  RoutesUI& r = RoutesOf(ui);
  speed::bandwidthPlan plan = r.bwPlan;
  auto snap = ui.snap.Peek();
  // Stays a default view if the group is not in the snapshot; the title then has an empty name and
  // the rest is still built.
  app::RouteView route;
  for (const auto& v : snap->Routes)
    if (v.ID == id) route = v;
  Box* scrim = nullptr;
  auto* col = DialogCard(ui, p, parent, "bandwidth-dialog", 440, &scrim);
  col->setSpacing(12);
  auto* card = col->parentWidget();
  col->addWidget(MakeText(card, p, Sprintf(T("测%s的下载速度", "Test downloads on %s"), route.Name), FontSpec{18, 700}, controls::Fixed(p.ink)));
  auto close = [u] { RoutesOf(*u).bwOpen.Set(false); };
  // With no node to test there is an explanation and a Close button but no Start, so an empty plan
  // can't be started from here.
  if (plan.Nodes.empty()) {
    auto* t = MakeText(card, p,
                       std::string(T("列表里的节点还没有测得通延迟的。先点「全部测速」，再来测下载。",
                                     "None of the nodes listed has answered a delay test yet. Click Test all first, then test "
                                     "downloads.")),
                       FontSpec{12, 400}, controls::Fixed(p.mute));
    t->setWrap(4);
    col->addWidget(t);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* b = controls::MakeButton(card, p, std::string(T("关闭", "Close")), 0, 28);
    b->setObjectName("bw-close");
    QObject::connect(b, &QAbstractButton::clicked, b, close);
    row->addWidget(b);
    col->addLayout(row);
  } else {
    auto* ex = MakeText(
        card, p,
        plan.Round
            ? Sprintf(T("现在就测一轮：经下面 %d 个节点依次下载测速文件，每个最多 %d 秒。测完换到下载最快的节点（正在用的慢不到五分之一就不换），下一轮从测完时算起。",
                        "A round, now: the test file is downloaded through each of these %d nodes in turn, for up to %d "
                        "seconds each. The fastest download is then used (the node in use stays if it came within a fifth "
                        "of it), and the next round is counted from then."),
                      int(plan.Nodes.size()), 5)
            : Sprintf(T("经下面 %d 个节点依次下载测速文件，每个最多 %d 秒，比较真实的下载速度。测完不会自动换节点，由你来选。",
                        "The test file is downloaded through each of these %d nodes in turn, for up to %d seconds each, to "
                        "compare real download speeds. No node is switched to afterwards: you choose."),
                      int(plan.Nodes.size()), 5),
        FontSpec{12, 400}, controls::Fixed(p.mute));
    ex->setWrap(5);
    col->addWidget(ex);
    auto* list = new QWidget(card);
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    for (const auto& name : plan.Nodes) {
      auto* row = new Box(list);
      row->setObjectName(QS(name));
      auto* rl = row->row(10, QMargins(0, 6, 0, 6));
      // A planned node that has left the snapshot keeps this default view, so it still gets its
      // row, matching the node count in the text above.
      app::NodeView n;
      for (const auto& v : snap->Nodes)
        if (v.Name == name) n = v;
      auto* fb = new QWidget(row);
      // A fixed width keeps the names in one column whatever the flag badge's own width.
      fb->setFixedWidth(22);
      auto* fl = new QHBoxLayout(fb);
      fl->setContentsMargins(0, 0, 0, 0);
      fl->addWidget(controls::FlagBadge(fb, p, controls::NodeFlag(n), 12));
      rl->addWidget(fb);
      auto* t = MakeText(row, p, routesview::nodeDisplay(*snap, name), FontSpec{13, 600}, controls::Fixed(p.ink));
      t->setMinimumWidth(0);
      rl->addWidget(t, 1);
      auto* cur = MakeText(row, p, std::string(T("当前", "Current")), FontSpec{11, 600}, controls::Fixed(p.ink2));
      kit::Watch(cur, [cur, u, id, name] { cur->setVisible(u->route(id).Node == name); });
      rl->addWidget(cur);
      ll->addWidget(row);
      auto* rule = new Box(list);
      rule->setFixedHeight(1);
      rule->look.fill = controls::Fixed(p.hair2);
      ll->addWidget(rule);
    }
    col->addWidget(list);
    auto* traffic = MakeText(card, p,
                             Sprintf(T("最多会用掉约 %s 流量（每个节点最多 %s）。订阅按流量计费的话请留意；有的服务商不允许测速。",
                                       "This uses up to about %s of traffic (%s at most per node). Mind it if your subscription "
                                       "is metered; some providers don't allow speed tests."),
                                     controls::fmtBytes(plan.MaxBytes), controls::fmtBytes(plan.Cap)),
                             FontSpec{12, 400}, controls::Fixed(p.ink2));
    traffic->setWrap(4);
    col->addWidget(traffic);
    auto* file = MakeText(card, p, Sprintf(T("测速文件：%s（可以在设置里换）", "Test file: %s (you can change it in Settings)"), plan.URL),
                          FontSpec{11, 400}, controls::Fixed(p.mute));
    file->setWrap(2);
    kit::SetTip(file, plan.URL);
    col->addWidget(file);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->setContentsMargins(0, 4, 0, 0);
    row->addStretch(1);
    auto* cancel = controls::MakeButton(card, p, std::string(T("取消", "Cancel")), 0, 32);
    cancel->setObjectName("bw-cancel");
    QObject::connect(cancel, &QAbstractButton::clicked, cancel, close);
    auto* start = controls::MakeButton(card, p, std::string(T("开始测试", "Start")), 1, 32);
    start->setObjectName("bw-start");
    QObject::connect(start, &QAbstractButton::clicked, start, [u, id] { startBandwidth(*u, id); });
    row->addWidget(cancel);
    row->addWidget(start);
    col->addLayout(row);
  }
  ui.escAway(scrim, close);
  return scrim;
}

}  // namespace

// Builds the one layer that shows the routes page's dialogs. A string key says which dialog is
// open and for what; a change of key replaces the dialog, and an empty key hides the layer.
QWidget* RoutesDialogs(UI& ui, const Pal& p, QWidget* page, std::function<bool()> mine) {
  UI* u = &ui;
  // Turns the open flags into a key, such as "bw:g1". The order decides which dialog shows if
  // several flags are up: test sites, downloads, group deletion, then the rule item. A page whose
  // mine returns false gets an empty key, so it shows none of them.
  auto which = [u, mine] {
    if (mine && !mine()) return std::string();
    RoutesUI& r = RoutesOf(*u);
    if (r.targetsOpen.Get()) return "targets:" + r.targetsFor;
    if (r.bwOpen.Get()) return "bw:" + r.bwFor;
    // Needs the group as well as the flag, so a deletion with no group named opens nothing.
    if (r.delOpen.Get() && !r.delOf.Get().empty()) return "del:" + r.delOf.Get();
    if (RulesOf(*u).itemOpen.Get()) return std::string("item");
    return std::string();
  };
  auto* layer = kit::Rebuild<std::string>(page, which, [u, p, which](QWidget* at) -> QWidget* {
    std::string now = kit::Untracked(which);
    // rfind with position 0 tests for a prefix, and substr skips that prefix's length: 8 for
    // "targets:", 3 for "bw:", 4 for "del:". "bw:g1" gives "g1". An id that itself holds a colon
    // comes through whole.
    if (now.rfind("targets:", 0) == 0) return TargetsDialog(*u, p, now.substr(8), at);
    if (now.rfind("bw:", 0) == 0) return BandwidthDialog(*u, p, now.substr(3), at);
    if (now.rfind("del:", 0) == 0) return GroupDeleteDialog(*u, p, now.substr(4), at);
    if (now == "item") return rulesparts::ItemDialog(*u, p, at);
    return nullptr;
  });
  layer->setObjectName("routes-dialog-layer");
  // The layer is in no layout, so this filter on the page gives it the page's size on each resize
  // or show and puts it back above its siblings. Returning false lets the page handle the event as
  // usual.
  struct Cover : QObject {
    QWidget* page;
    QWidget* layer;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
        layer->setGeometry(page->rect());
        layer->raise();
      }
      return false;
    }
  };
  // The layer's own, so that a layer replaced on its page leaves no filter behind.
  auto* cover = new Cover;
  cover->setParent(layer);
  cover->page = page;
  cover->layer = layer;
  page->installEventFilter(cover);
  // The layer covers the whole page, so it must be hidden when no dialog is open, or it would take
  // the clicks meant for the page. On opening it is sized and raised at once, as no resize event
  // need come.
  kit::Watch(layer, [layer, page, which] {
    bool open = !which().empty();
    layer->setVisible(open);
    if (open) {
      layer->setGeometry(page->rect());
      layer->raise();
    }
  });
  return layer;
}

}  // namespace zorel::ui
