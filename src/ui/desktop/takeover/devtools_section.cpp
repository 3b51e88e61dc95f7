/*
 * Builds the developer tools section: a heading with its links and, while the list is open, one
 * row per tool and a footer. Rows read a memo of the snapshot's tools and the window's state from
 * toolsOf, which holds running and finished tests, the armed button and the change being planned.
 * A press is judged by the devtools_model functions, then the app's functions do the work through
 * call or doAction. Their keys, such as "tool:" with the id, "tools" and "tools-detect", must
 * match the ones the widgets ask pending about, or no busy form shows.
 */
#include "ui/desktop/takeover/devtools_section.h"

#include <QTimer>
#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>

#include <algorithm>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/takeover/card.h"
#include "ui/desktop/takeover/grid.h"
#include "ui/desktop/takeover/preview.h"
#include "ui/window/helpers.h"
#include "ui/window/held.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using devtools::Tool;
using i18n::T;

namespace {

// Items left to right, wrapping onto further lines when the width runs out.
class ToolsFootFlow : public QLayout {
 public:
  // The zero margins matter: place works on the full rectangle and takes no margins into account.
  ToolsFootFlow(QWidget* parent, int gap) : QLayout(parent), gap_(gap) { setContentsMargins(0, 0, 0, 0); }
  // The layout owns its items, and takeAt hands each one over, so the loop ends when the list is
  // empty.
  ~ToolsFootFlow() override {
    while (QLayoutItem* it = takeAt(0)) delete it;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    QLayoutItem* it = items_[i];
    items_.erase(items_.begin() + i);
    return it;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // Runs the same placement as setGeometry without moving anything, so the height asked for and
  // the rows drawn can't disagree.
  int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    place(r, true);
  }
  // The preferred size is a single line. Hidden items are skipped together with their gap, as they
  // are in place.
  QSize sizeHint() const override {
    int w = 0, h = 0;
    for (auto* it : items_) {
      if (it->isEmpty()) continue;
      w += it->sizeHint().width() + (w ? gap_ : 0);
      h = std::max(h, it->sizeHint().height());
    }
    return {w, h};
  }
  QSize minimumSize() const override {
    QSize s;
    for (auto* it : items_) s = s.expandedTo(it->minimumSize());
    return s;
  }

 private:
  // Returns the height used. With a width of 100 and a gap of 4, items 60 and 50 wide don't share
  // a line: the second would start at 64 and end at 114, so it moves to the next one.
  int place(const QRect& r, bool apply) const {
    int x = r.x(), y = r.y(), line = 0;
    for (auto* it : items_) {
      if (it->isEmpty()) continue;
      QSize s = it->sizeHint();
      // The first item of a line never wraps, even when it is wider than the line, or it would
      // leave an empty line above it. The 1 is added because QRect's right edge is the last pixel
      // inside.
      if (x > r.x() && x + s.width() > r.right() + 1) {
        x = r.x();
        y += line + gap_;
        line = 0;
      }
      if (apply) it->setGeometry(QRect(QPoint(x, y), s));
      x += s.width() + gap_;
      line = std::max(line, s.height());
    }
    return y + line - r.y();
  }
  std::vector<QLayoutItem*> items_;
  int gap_;
};

QVBoxLayout* ToolsVBox(QWidget* w, int gap) {
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(gap);
  return l;
}

QFont ToolsMonoFont(const theme::Pal& p, double size) {
  QFont f;
  f.setFamilies({"SF Mono", "Menlo", "monospace"});
  f.setStyleHint(QFont::Monospace);
  // Large text scales it by a quarter: 11.5 becomes 14.375 px.
  controls::SetFontPx(f, size * (p.largeText ? 1.25 : 1.0));
  return f;
}

// A missing or non-string entry gives an empty string.
std::string ToolsExports(const app::Snapshot& s) {
  auto it = s.Dev.find("exports");
  return it != s.Dev.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The tool of the shown list with this id (the last one known when it left the list).
Tool ToolIn(const std::vector<Tool>& list, const std::string& id, const Tool& fallback) {
  for (const auto& t : list)
    if (t.ID == id) return t;
  return fallback;
}

// The planned button's key when it is one of this tool's buttons, else "".
std::string PlanningOf(const std::string& planning, const std::string& id) {
  // The key is an id followed by an action, so the rest after the id has to be a known action.
  // Without that test, an id that only begins like another tool's id could claim the other's key.
  if (!planning.starts_with(id)) return {};
  std::string_view action = std::string_view(planning).substr(id.size());
  for (const char* a : {"apply", "update", "undo", "direct"})
    if (action == a) return planning;
  return {};
}

// The action cell is rebuilt when any of these changes.
struct ToolActsKey {
  ToolPhase phase = ToolPhase::None;
  // Compared whole: the buttons keep a copy of the tool, and any change to it has to build them
  // again with the new one.
  Tool tool;
  std::string planning;  // the key of this tool's button whose change is being planned
  bool operator==(const ToolActsKey&) const = default;
};

// Refreshes the tool list now and every minute while owner lives, when more than a minute has
// passed since this window last started a refresh (the time is kept across mounts, so mounting
// again within the minute does not refresh). The timer is a precise one: it never fires early,
// so each minute's step finds more than a minute gone.
void KeepToolsFresh(UI& ui, QWidget* owner) {
  if (!ui.app || !ui.app->refreshTools) return;
  constexpr auto kEvery = std::chrono::seconds(60);
  // The timer step and the background work hold the window weakly, so neither keeps it alive.
  std::weak_ptr<UI> self = ui.weak_from_this();
  auto step = [self, kEvery] {
    auto u = self.lock();
    if (!u) return;
    ToolsUI& st = toolsOf(*u);
    auto now = std::chrono::steady_clock::now();
    // A default time means that no refresh has been started yet. Exactly sixty seconds still
    // counts as fresh.
    if (st.at != std::chrono::steady_clock::time_point{} && now - st.at <= kEvery) return;
    // Set when the refresh starts, not when it ends, so a second mount in between doesn't start
    // another.
    st.at = now;
    u->background([f = u->app->refreshTools](const Context&) { f(); });
  };
  step();
  auto* t = new QTimer(owner);
  t->setTimerType(Qt::PreciseTimer);
  t->setInterval(static_cast<int>(std::chrono::milliseconds(kEvery).count()));
  QObject::connect(t, &QTimer::timeout, owner, step);
  t->start();
}

controls::Text* ToolsBusyWord(QWidget* parent, const theme::Pal& p, const std::string& text, FontSpec f) {
  auto* t = controls::MakeText(parent, p, text, f, Fixed(p.ink2));
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The width is fixed to the text as it is now, which is fine because these words are replaced,
  // never changed.
  t->setFixedWidth(t->sizeHint().width());
  controls::Shimmer(t, true, p);
  return t;
}

// One button of a row's action cell.
QWidget* ToolControl(UI& ui, QWidget* parent, const theme::Pal& p, const Tool& t, const ToolCtl& c) {
  UI* u = &ui;
  if (c.kind == "note") {
    auto* n = controls::MakeText(parent, p, c.label, FontSpec{12, 400}, Fixed(p.mute));
    n->setObjectName("tool-note");
    n->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    n->setFixedWidth(n->sizeHint().width());
    return n;
  }
  if (c.kind == "copy" || c.kind == "test") {
    auto* b = TbIn(parent, p, c.label, false);
    b->setObjectName(QS(c.kind));
    kit::SetTip(b, c.tip);
    if (c.kind == "copy") {
      // The command is read at the click, so it is the one of the latest snapshot and not of the
      // moment the button was made.
      QObject::connect(b, &QAbstractButton::clicked, b, [u] {
        if (auto* cb = QGuiApplication::clipboard()) cb->setText(QS(ToolsExports(*u->snap.Peek())));
        u->toast(std::string(T("已复制代理命令", "Proxy command copied")));
      });
    } else {
      QObject::connect(b, &QAbstractButton::clicked, b, [u, t] { testToolNow(*u, t); });
    }
    return b;
  }
  // The pointer is kept by the label and the armed look below, so the held state has to outlive
  // the button.
  ToolsUI* st = &toolsOf(ui);
  std::string key = armKey(t, c.action);
  auto* b = TbIn(
      parent, p, Live<std::string>([st, t, c, key] {
        // While the change is being planned the plain label shows, not the request for a second
        // press.
        if (st->planning.Get() == key) return c.label;
        return toolButtonLabel(t, c, st->armed.Get());
      }),
      c.primary, Live<bool>([st, t, c] { return toolArmed(t, c.action, st->armed.Get()); }));
  b->setObjectName(QS(c.action));
  if (!c.tip.empty()) kit::SetTip(b, c.tip);
  // The pressed button's busy form while its change is planned (the cell is built again when
  // the plan is back).
  if (kit::Untracked([&] { return st->planning.Peek() == key; })) {
    b->busy = true;
    if (auto* word = b->findChild<controls::Text*>()) controls::Shimmer(word, true, p);
  }
  std::string action = c.action;
  bool preview = c.preview;
  // The action and the tool are the ones this button was built with. What the press does is
  // decided at the click, from the armed key of that moment.
  QObject::connect(b, &QAbstractButton::clicked, b, [u, t, action, preview] { pressToolAction(*u, t, action, preview); });
  return b;
}

QWidget* ToolActions(UI& ui, QWidget* parent, const theme::Pal& p, const ToolActsKey& k) {
  auto* box = new QWidget(parent);
  box->setObjectName("tool-actions");
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  // Pushes the controls to the right edge of the cell.
  l->addStretch(1);
  // During a write or a test the word takes the place of all the buttons, so the row offers
  // nothing to press until it ends.
  if (k.phase != ToolPhase::None) {
    auto* w = ToolsBusyWord(box, p, toolPhaseWord(k.phase, k.tool), FontSpec{12, 400});
    w->setObjectName("tool-phase");
    l->addWidget(w, 0, Qt::AlignVCenter);
    return box;
  }
  for (const ToolCtl& c : toolControls(k.tool)) l->addWidget(ToolControl(ui, box, p, k.tool, c), 0, Qt::AlignVCenter);
  return box;
}

// The row is built once per list key and then kept, so its parts ask current for the tool each
// time instead of using first. First serves only for the name, the sub-line and as a fallback once
// the tool has left the list.
QWidget* ToolRow(UI& ui, QWidget* parent, const theme::Pal& p, kit::Memo<std::vector<Tool>>* tools, const Tool& first) {
  UI* u = &ui;
  std::string id = first.ID;
  auto current = [tools, id, first] { return ToolIn(tools->Get(), id, first); };
  // Worked out live, since another row can become the first while both stay in place.
  auto isFirst = [tools, id] {
    const auto& l = tools->Get();
    return !l.empty() && l.front().ID == id;
  };
  auto status = [p, current](QWidget* host, QBoxLayout* l) {
    auto* s = controls::MakeText(host, p, [p, current] { return toolStateWord(p, current().State).text; }, FontSpec{12, 600},
                                 [p, current] { return toolStateWord(p, current().State).color; });
    s->setObjectName("tool-state");
    s->setWrap(2);
    // The column is 76 px wide: a two-line word takes its height.
    kit::Watch(s, [s, current, p] {
      (void)toolStateWord(p, current().State);
      // The state is read above only so that this runs again when the word changes.
      s->setMinimumHeight(s->heightForWidth(76));
    });
    l->addWidget(s);
  };
  auto actions = [u, p, current, id](QWidget* host, QBoxLayout* l) {
    l->addWidget(kit::Rebuild<ToolActsKey>(
        host,
        [u, current, id] {
          ToolsUI& st = toolsOf(*u);
          Tool t = current();
          bool testing = st.running.Get().count(id) > 0;
          const std::string& pl = st.planning.Get();
          // "tool:" with the id is the key that pressToolAction hands to doAction; this is how a
          // press turns into the writing phase.
          return ToolActsKey{toolPhase(u->pending("tool:" + id), testing), t, PlanningOf(pl, id)};
        },
        [u, p, current, id](QWidget* region) -> QWidget* {
          ToolsUI& st = toolsOf(*u);
          // The key is worked out a second time for the build, untracked, so only a change of the
          // key above builds the cell anew.
          ToolActsKey k = kit::Untracked([&] {
            return ToolActsKey{toolPhase(u->pending("tool:" + id), st.running.Peek().count(id) > 0), current(),
                               PlanningOf(st.planning.Peek(), id)};
          });
          return ToolActions(*u, region, p, k);
        }));
  };
  auto below = [u, p, current, id](QWidget* host, QBoxLayout* l) {
    l->addSpacing(2);
    // The text, the colour, the visibility and the tip all come from this one function, so they
    // can't drift apart.
    auto detail = [u, p, current, id] {
      ToolsUI& st = toolsOf(*u);
      const auto& done = st.done.Get();
      auto it = done.find(id);
      return toolDetail(p, current(), shownMixedPort(*u->snap.Get()), st.running.Get().count(id) > 0,
                        it == done.end() ? nullptr : &it->second);
    };
    auto* t = controls::MakeText(host, p, [detail] { return detail().text; }, FontSpec{11.5, 400},
                                 [detail] { return detail().color; });
    t->setObjectName("tool-detail");
    t->setWrap(2);
    // The line wraps at two lines, and the tip holds the whole text for what doesn't fit. An empty
    // text, as during a test, hides the line.
    kit::Watch(t, [t, detail] {
      std::string s = detail().text;
      t->setVisible(!s.empty());
      kit::SetTip(t, s);
    });
    l->addWidget(t);
  };
  return GridRow(parent, p, Live<bool>(isFirst), toolName(id), toolSubOf(first), status, actions, below);
}

}  // namespace

ToolsUI& toolsOf(UI& ui) {
  auto& state = HeldFor<ToolsUI>(ui);
  // The open state of the list belongs to the panel; the pointer is set on each call, so go
  // through toolsOf before using list.
  state.list = &panelOf(ui).toolsList;
  return state;
}

// Opens the list through the panel's own signal, so a mounted section unfolds at once and a later
// one is built open.
void showTools(UI& ui) { toolsOf(ui).list->Set(true); }

int shownMixedPort(const app::Snapshot& s) { return SettingsOf(s).MixedPort; }

// Uses tracked reads, so a watch that calls it runs again when a test starts or ends. Running and
// found can both be true: an earlier result stays stored while a new test runs.
ToolCheckGet toolCheckOf(UI& ui, const std::string& id) {
  ToolsUI& st = toolsOf(ui);
  ToolCheckGet g;
  g.running = st.running.Get().count(id) > 0;
  const auto& done = st.done.Get();
  if (auto it = done.find(id); it != done.end()) {
    g.check = it->second;
    g.found = true;
  }
  return g;
}

void redetectTools(UI& ui) {
  ToolsUI& st = toolsOf(ui);
  // Old results are dropped before anything else, even when the app offers no new detection.
  st.done.Set({});
  if (!ui.app || !ui.app->redetectTools) return;
  std::weak_ptr<UI> self = ui.weak_from_this();
  // Both functions are copied out here, so the work doesn't have to reach into the window.
  auto redetect = ui.app->redetectTools;
  auto list = ui.app->tools;
  ui.call<int>(
      "tools-detect",
      [redetect, list](const Context&) {
        // The detection has to come before the count, or the message would give the number of the
        // list before it.
        redetect();
        return list ? static_cast<int>(list().size()) : 0;
      },
      [self](int n) {
        if (auto u = self.lock()) u->toast(Sprintf(T("重新检测到 %d 个开发工具", "Detected %d developer tools again"), n));
      });
}

void testToolNow(UI& ui, const Tool& t) {
  ToolsUI& st = toolsOf(ui);
  // One test per tool at a time; a second press while it runs does nothing. Different tools can be
  // tested side by side.
  if (st.running.Peek().count(t.ID)) return;
  if (!ui.app || !ui.app->testTool) return;
  // The state is noted at the start, because toolDetail shows the result only while the tool is
  // still in that state.
  std::string id = t.ID, state = t.State;
  // Marked before the call, so the row turns to its testing word at once.
  st.running.Set(withKey(st.running.Peek(), id, true));
  std::weak_ptr<UI> self = ui.weak_from_this();
  auto test = ui.app->testTool;
  bool queued = ui.call<devtools::Check>(
      "", [test, id](const Context&) { return test(id); },
      [self, id, state](devtools::Check c) {
        auto u = self.lock();
        if (!u) return;
        ToolsUI& s = toolsOf(*u);
        s.running.Set(withoutKey(s.running.Peek(), id));
        s.done.Set(withKey(s.done.Peek(), id, ToolCheck{state, std::move(c)}));
      });
  // The callback won't come for a call that wasn't taken, so the mark is removed here; otherwise
  // the row would stay in its testing phase and refuse further tests.
  if (!queued) st.running.Set(withoutKey(st.running.Peek(), id));
}

// Stores the new armed key before acting on it. For a tool that restarts Colima the first press
// ends there; the second clears the key and goes on to the preview or straight to the change. For
// other tools the first press already goes on, and it disarms whatever was armed.
void pressToolAction(UI& ui, const Tool& t, const std::string& action, bool preview) {
  ToolsUI& st = toolsOf(ui);
  ToolPress pr = toolPress(t, action, preview, st.armed.Peek());
  st.armed.Set(pr.armed);
  if (pr.what == PressDo::Arm) return;
  if (pr.what == PressDo::Preview) {
    previewTool(ui, action, t);
    return;
  }
  if (!ui.app || !ui.app->changeTool) return;
  // Captures the function, the id and the action by value, as the button and its tool may be gone
  // when the work runs.
  ui.doAction("tool:" + t.ID, [f = ui.app->changeTool, id = t.ID, action](const Context&) { return f(id, action); });
}

void pressUndoAll(UI& ui) {
  ToolsUI& st = toolsOf(ui);
  auto list = ui.snap.Peek()->Tools;
  // Decided from the tools as they are at this press. The flag is stored even when nothing runs,
  // which is how the label turns to its request for a second press.
  UndoAllPress pr = undoAllPress(list, st.allArmed.Peek());
  st.allArmed.Set(pr.allArmed);
  if (!pr.run || !ui.app || !ui.app->undoAllTools) return;
  ui.doAction("tools", [f = ui.app->undoAllTools](const Context&) { return f(); });
}

QWidget* ToolsSection(UI& ui, QWidget* parent, const theme::Pal& p) {
  UI* u = &ui;
  ToolsUI* st = &toolsOf(ui);
  auto* w = new QWidget(parent);
  w->setObjectName("tools-section");
  auto* col = ToolsVBox(w, 0);
  // Counts the mounted sections; the destroyed handler below takes this one off again.
  st->mounts++;
  std::weak_ptr<UI> self = ui.weak_from_this();
  QObject::connect(w, &QObject::destroyed, [self] {
    // The state lives as long as its root; a section outliving its root has nothing to tell.
    if (auto root = self.lock()) toolsOf(*root).mounts--;
  });
  KeepToolsFresh(ui, w);
  ToolPreviewDialog(ui, w, p);
  // One memo for the heading, the rows and the footer. It is made inside Build for w, and the
  // functions below keep its plain pointer, so they must not be used beyond this section.
  kit::Memo<std::vector<Tool>>* tools = nullptr;
  kit::Build(w, [&] { tools = kit::MakeMemo<std::vector<Tool>>([u] { return u->snap.Get()->Tools; }); });

  auto right = [u, p, st, tools](QWidget* host, QBoxLayout* l) {
    l->addWidget(kit::Rebuild<bool>(
        host, [u] { return u->pending("tools-detect"); },
        [u, p](QWidget* region) -> QWidget* {
          // Shows a plain word instead of the link, so a second detection can't be started from
          // here while one runs.
          if (kit::Untracked([&] { return u->pending("tools-detect"); })) {
            auto* t = ToolsBusyWord(region, p, std::string(T("正在检测…", "Detecting…")), FontSpec{11.5, 600});
            t->setObjectName("tools-detecting");
            return t;
          }
          auto* link = SecLink(region, p, std::string(T("重新检测", "Detect again")));
          link->setObjectName("tools-detect");
          QObject::connect(link, &QAbstractButton::clicked, link, [u] { redetectTools(*u); });
          return link;
        }));
    // The undo-all link, shimmering while everything is undone (built again when that ends).
    auto* undoRegion = kit::Rebuild<bool>(host, [u] { return u->pending("tools"); }, [u, p, st, tools](QWidget* region) -> QWidget* {
      auto* undo = SecLink(region, p, Live<std::string>([st, tools] { return undoAllLabel(tools->Get(), st->allArmed.Get()); }));
      undo->setObjectName("tools-undo");
      if (kit::Untracked([&] { return u->pending("tools"); })) {
        undo->busy = true;
        if (auto* word = undo->findChild<controls::Text*>()) controls::Shimmer(word, true, p);
      }
      QObject::connect(undo, &QAbstractButton::clicked, undo, [u] { pressUndoAll(*u); });
      return undo;
    });
    // Hidden when no tool has a setting written by Zorel, as the link would then offer to undo 0.
    kit::Watch(undoRegion, [undoRegion, tools] { undoRegion->setVisible(zorelTools(tools->Get()) > 0); });
    l->addWidget(undoRegion);
    // This button and the heading itself flip the same signal; both read it with Peek, as a click
    // needs its value only once.
    auto* sel = controls::SelectBtn(
        host, p, [st] { return st->list->Get() ? std::string(T("收起", "Hide")) : std::string(T("展开", "Show")); },
        [st] { return st->list->Get(); }, 28);
    sel->setObjectName("tools-list");
    kit::Watch(sel, [sel, st] { controls::SetExpanded(sel, st->list->Get()); });
    QObject::connect(sel, &QAbstractButton::clicked, sel, [st] { st->list->Set(!st->list->Peek()); });
    l->addWidget(sel);
  };
  auto* head = SecHead(
      w, p, std::string(T("开发工具", "Developer tools")),
      Live<std::string>([p, tools] { return toolsSummary(p, tools->Get()).text; }), [st] { st->list->Set(!st->list->Peek()); },
      right, Live<theme::Color>([p, tools] { return toolsSummary(p, tools->Get()).color; }));
  head->setObjectName("tools-head");
  col->addWidget(head);

  col->addWidget(kit::Rebuild<bool>(w, [st] { return st->list->Get(); }, [u, p, st, tools](QWidget* region) -> QWidget* {
    // A closed list has no body at all, so its rows and their watches exist only while it is open.
    if (!kit::Untracked([&] { return st->list->Peek(); })) return nullptr;
    auto* body = new QWidget(region);
    body->setObjectName("tools-body");
    auto* bl = ToolsVBox(body, 0);
    auto* card = RowsCard(body, p, [u, p, tools](QWidget* host, QBoxLayout* l) {
      l->addWidget(kit::List<Tool>(
          host, [tools] { return tools->Get(); },
          // A terminal whose shell changed gets its new sub-line.
          [](const Tool& t) { return t.ID == "shell" ? t.ID + "\n" + toolSubOf(t) : t.ID; },
          [u, p, tools](const Tool& t, QWidget* par) { return ToolRow(*u, par, p, tools, t); }));
    });
    card->setObjectName("tools-card");
    bl->addWidget(card);
    bl->addSpacing(8);
    auto* foot = new QWidget(body);
    foot->setObjectName("tools-foot");
    auto* fl = new ToolsFootFlow(foot, 4);
    auto* absent = controls::MakeText(foot, p, [tools] { return absentLine(tools->Get()); }, FontSpec{11.5, 400}, Fixed(p.mute));
    absent->setObjectName("tools-absent");
    kit::Watch(absent, [absent] {
      // Hiding the empty line makes the flow skip it together with its gap; the geometry update
      // makes the flow measure again when the text changes.
      absent->setVisible(!absent->text().isEmpty());
      absent->updateGeometry();
    });
    fl->addWidget(absent);
    auto* undoWord = controls::MakeText(foot, p, std::string(T("在终端里全部撤销：", "To undo all in a terminal: ")),
                                        FontSpec{11.5, 400}, Fixed(p.mute));
    fl->addWidget(undoWord);
    auto* cmd = new QLabel(foot);
    cmd->setObjectName("tools-off-cmd");
    cmd->setTextFormat(Qt::PlainText);
    // A literal command, so it isn't translated and can be selected by mouse or keyboard to be
    // copied.
    cmd->setText("zorel devtools off");
    cmd->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cmd->setFont(ToolsMonoFont(p, 11.5));
    // A plain QLabel takes its colour from the palette, unlike the Text controls, which are given
    // theirs.
    QPalette qp = cmd->palette();
    qp.setColor(QPalette::WindowText, controls::Q(p.ink2));
    cmd->setPalette(qp);
    fl->addWidget(cmd);
    bl->addWidget(foot);
    return body;
  }));
  return w;
}

namespace {
// Registers the section during static initialisation under the name by which it is asked for; the
// comma expression only gives the constant its value.
const bool kToolsPart = (UI::registerPart("takeover:tools",
                                          [](UI& ui, const theme::Pal& p, QWidget* parent) { return ToolsSection(ui, parent, p); }),
                         true);
}  // namespace

}  // namespace zorel::ui::takeover
