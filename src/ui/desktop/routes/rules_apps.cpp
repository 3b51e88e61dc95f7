// The application rule field of a service's add-rule input: the chosen programs, the panel that
// lists the running and installed ones, and the folder scan.
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/rules_parts.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QLinearGradient>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/plan.h"
#include "routes/services.h"
#include "routes/shadow.h"
#include "routes/text.h"
#include "routes/user_rule.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/routes/apps_model.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/picker.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/popover.h"
#include "ui/window/tv_moves.h"
#include "ui/window/ui.h"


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
namespace rm = rulesview;
using namespace rulesparts;

namespace rulesparts {

// ---- the application rule field ----

void loadApps(UI& ui) {
  // Two guards keep repeated calls cheap: one listing runs at a time, and a finished one counts as
  // fresh for five seconds. The field calls this when it is built and again on every click, so
  // both guards are met often.
  RulesUI& r = RulesOf(ui);
  // A UI without a window (the headless renderer) shows no list to fill.
  if (!ui.app || !ui.app->runningApps || !ui.hasWindow() || r.picker.busy) return;
  auto now = std::chrono::steady_clock::now();
  // The clock starts when a listing arrives, not when it was asked for. With an arrival at 10.0 s,
  // a call at 14.9 s returns here and one at 15.0 s lists again. The zero time point means that
  // nothing has arrived yet, so the first call passes.
  if (r.picker.at != std::chrono::steady_clock::time_point{} && now - r.picker.at < std::chrono::seconds(5)) return;
  // Set before the worker starts, so that a second call in the same turn stops at the guard. If
  // the work cannot be started, the flag is taken back below; otherwise no later call would get
  // past the guard.
  r.picker.busy = true;
  auto actions = ui.app;
  // The worker holds the window weakly: a slow listing neither keeps a closed window alive nor
  // touches it afterwards.
  std::weak_ptr<UI> self = ui.weak_from_this();
  if (!ui.background([actions, self](const Context&) {
        auto list = actions->runningApps();
        // The result goes back through a post because the tab's state may be touched on the
        // window's loop only.
        kit::Post([self, list = std::move(list)] {
          auto u = self.lock();
          if (!u) return;
          RulesUI& rr = RulesOf(*u);
          // busy and at are plain fields that wake no watcher, so they are written before the
          // signals. A view that recomputes on apps or listed then already reads the finished
          // state.
          rr.picker.busy = false;
          rr.picker.at = std::chrono::steady_clock::now();
          rr.picker.apps.Set(list);
          rr.picker.listed.Set(rr.picker.listed.Peek() + 1);
        });
      }))
    r.picker.busy = false;
}

// A letter tile standing for a program's icon: Linux programs carry no bundle icon.
class LetterTile : public QWidget {
 public:
  LetterTile(QWidget* parent, const Pal& p, std::string letter, int size)
      : QWidget(parent), p_(p), letter_(QS(letter)), size_(size) {
    setFixedSize(size, size);
    // The tile sits inside buttons, so presses have to fall through to them. It is hidden from
    // assistive tools because the name stands as text beside it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(this, controls::A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(controls::Q(p_.hair2));
    // The corner grows with the tile but never drops below 3 px: size 18 gives 4.32, size 15 gives
    // 3.6, and size 12 would give 2.88 and so takes 3.
    double rad = std::max(3.0, size_ * 0.24);
    g.drawRoundedRect(QRectF(0, 0, size_, size_), rad, rad);
    g.setFont(controls::MakeFont(p_, FontSpec{size_ * 0.55, 600}));
    g.setPen(controls::Q(p_.ink2));
    g.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, letter_);
  }

 private:
  Pal p_;
  QString letter_;
  int size_;
};

QWidget* AppIcon(QWidget* parent, const Pal& p, const app::AppChoice& c, int size) {
  return new LetterTile(parent, p, rm::appLetter(c), size);
}

// Draws one chosen program as a pill. The last listing only supplies the look; a choice without a
// label shows the name as it was chosen.
QWidget* AppTag(QWidget* parent, const Pal& p, const std::vector<app::AppChoice>& listed, const std::string& name) {
  app::AppChoice c = rm::appTagChoice(listed, name);
  auto* tag = new Box(parent);
  // The object name is lower-cased, so "Firefox" and "firefox" both give "tag:firefox".
  tag->setObjectName(QS("tag:" + QString::fromStdString(name).toLower().toStdString()));
  tag->look.fill = controls::Fixed(p.hair2);
  tag->look.radius = 999;  // a pill, whatever the tag's height
  tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = tag->row(4, QMargins(3, 2, 7, 2));
  l->addWidget(AppIcon(tag, p, c, 15));
  l->addWidget(MakeText(tag, p, c.Label.empty() ? name : c.Label, FontSpec{12, 500}, controls::Fixed(p.ink)));
  tag->follow();
  return tag;
}

// Returns an empty string when no group in the list has the id.
std::string groupTitleIn(const std::vector<routes::Route>& list, const std::string& id) {
  auto g = groupOf(list, id);
  return g ? routes::Title(*g) : std::string();
}

// The panel's rows as they stand: the chosen names, the search text and the last listing.
std::vector<rm::AppRow> appRowsNow(UI& ui) {
  // The tracked reads here (chosen names, search text, listing and its counter) decide when a
  // caller inside a watch runs again. Both the list and its height depend on that.
  RulesUI& r = RulesOf(ui);
  rm::AppListInput in;
  in.apps = r.apps.Get();
  in.query = r.rule.Get();
  in.listed = r.picker.apps.Get();
  (void)r.picker.listed.Get();
  // Neither at nor busy is a signal. The read of the counter just above is what brings a watcher
  // back here once a listing has arrived and changed them.
  in.listedYet = r.picker.at != std::chrono::steady_clock::time_point{};
  in.listing = r.picker.busy;
  // BuiltRoutes is a tracked read of the settings; untracked here, a settings change alone does
  // not recompute the rows. The shared pointer stays in this scope because in.built is a bare
  // pointer into it and the title lookup below uses it too.
  auto list = kit::Untracked([&] { return BuiltRoutes(ui); });
  in.built = list.get();
  in.svc = kit::Untracked([&] { return RoutesOf(ui).svc.Get(); });
  auto rows = rm::appRows(in, [&list](const std::string& id) { return groupTitleIn(*list, id); });
  // Two chosen names equal but for letter case keep rows of their own.
  std::set<std::string> seen;
  // The list finds its rows by key, so each key has to be unique. Suffixes pile up on a repeated
  // clash: three rows keyed "app:x" become "app:x", "app:x#2" and "app:x#2#3". The order of the
  // rows decides which one keeps the plain key.
  for (auto& row : rows)
    for (int n = 2; !seen.insert(row.key).second; ++n) row.key += "#" + std::to_string(n);
  return rows;
}

// Heights are fixed per kind, so the panel can size its list without laying out any row. A program
// row takes 40 when it shows a second line and 32 otherwise. The test has to match the one in
// AppOption that adds that line: label "Firefox" with name "firefox" differs in case and counts as
// two lines.
int appRowHeight(const rm::AppRow& row) {
  switch (row.kind) {
    case rm::AppRow::Head: return 24;
    case rm::AppRow::Listing:
    case rm::AppRow::NoMatch: return 40;
    case rm::AppRow::UseTyped: return 30;
    default: return row.choice.Label.empty() || row.choice.Label == row.choice.Name ? 32 : 40;
  }
}

QWidget* AppOption(UI& ui, const Pal& p, const rm::AppRow& row, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS(row.key));
  b->setFixedHeight(appRowHeight(row));
  b->hasHover = true;
  b->hover.fill = controls::Fixed(p.hover);
  b->rest.fill = controls::Fixed(theme::kClear);
  b->rest.radius = b->hover.radius = p.r(6);
  b->ring = [p] { return p.accLine(); };
  b->setCheckable(true);
  controls::SetA11y(b, controls::A11y::Toggle);
  b->setAccessibleName(QS(row.text));
  std::string name = row.choice.Name;
  // Reads the chosen names tracked, so the watch that calls it runs again whenever they change.
  // Ticking therefore needs no rebuild of the row.
  auto picked = [&r, name] { return rm::appPicked(r.apps.Get(), name); };
  auto* l = b->row(8, QMargins(8, 0, 8, 0));
  auto* check = new Box(b);
  check->setFixedSize(16, 16);
  check->look.radius = p.r(4);
  check->look.border = controls::Fixed(p.hair);
  check->look.fill = controls::Fixed(p.card);
  check->follow();
  auto* cl = check->row(0, {});
  auto* mark = MakeText(check, p, std::string("✓"), FontSpec{11, 700}, controls::Fixed(p.ink));
  mark->setAlign(Qt::AlignCenter);
  cl->addWidget(mark);
  l->addWidget(check);
  l->addWidget(AppIcon(b, p, row.choice, 18));
  bool noted = !row.note.empty();
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  const auto& c = row.choice;
  auto* main = MakeText(b, p, c.Label.empty() ? c.Name : c.Label, FontSpec{12.5, 500}, controls::Fixed(noted ? p.mute : p.ink));
  // The Ignored width keeps a long name from widening the row; the text gets whatever room the
  // note and the connection count leave.
  main->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(main);
  if (!c.Label.empty() && c.Label != c.Name) {
    auto* sub = MakeText(b, p, c.Name, FontSpec{11, 400}, controls::Fixed(p.mute));
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(sub);
  }
  l->addLayout(names, 1);
  if (noted) l->addWidget(MakeText(b, p, row.note, FontSpec{11, 400}, controls::Fixed(p.mute)));
  if (c.Conns >= 1) l->addWidget(MakeText(b, p, Sprintf(T("%d 个连接", "%d conns"), c.Conns), FontSpec{11, 400}, controls::Fixed(p.mute)));
  b->follow();
  // Qt flips a checkable button by itself on a click. This watch sets the tick and the checked
  // state from the chosen names, which are the one source for both.
  kit::Watch(b, [b, mark, picked] {
    bool on = picked();
    mark->setVisible(on);
    b->setChecked(on);
  });
  // Peek takes the chosen names as they are at the click, not as they were when the row was built.
  QObject::connect(b, &QAbstractButton::clicked, b, [&r, name] {
    clearInput(r);
    r.apps.Set(rm::clickApp(r.apps.Peek(), name));
  });
  return b;
}

// Heads and the two message rows are plain widgets, the typed name is a button of its own, and
// every other kind falls through to AppOption.
QWidget* AppRowWidget(UI& ui, const Pal& p, const rm::AppRow& row, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  switch (row.kind) {
    case rm::AppRow::Head: {
      auto* w = new QWidget(parent);
      w->setObjectName(QS(row.key));
      auto* l = new QHBoxLayout(w);
      l->setContentsMargins(8, 8, 8, 2);
      l->addWidget(MakeText(w, p, row.text, FontSpec{11, 600}, controls::Fixed(p.mute)));
      return w;
    }
    case rm::AppRow::Listing:
    case rm::AppRow::NoMatch: {
      auto* w = new QWidget(parent);
      w->setObjectName(QS(row.key));
      auto* l = new QHBoxLayout(w);
      l->setContentsMargins(8, 6, 8, 6);
      std::string text = row.text;
      auto* t = Line(w, p, [text] { return text; }, 11.5, controls::Fixed(p.faint), 2);
      t->setMinimumWidth(0);
      l->addWidget(t, 1);
      return w;
    }
    case rm::AppRow::UseTyped: {
      auto* b = new Button(parent);
      b->setObjectName("use-typed");
      b->setFixedHeight(appRowHeight(row));
      b->hasHover = true;
      b->hover.fill = controls::Fixed(p.hover);
      b->rest.fill = controls::Fixed(theme::kClear);
      b->rest.radius = b->hover.radius = p.r(6);
      b->ring = [p] { return p.accLine(); };
      b->setAccessibleName(QS(row.text));
      auto* l = b->row(8, QMargins(8, 0, 8, 0));
      auto* plus = MakeText(b, p, std::string("＋"), FontSpec{13, 400}, controls::Fixed(p.mute));
      plus->setFixedWidth(18);
      plus->setAlign(Qt::AlignCenter);
      l->addWidget(plus);
      auto* t = MakeText(b, p, row.text, FontSpec{12.5, 400}, controls::Fixed(p.ink));
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      l->addWidget(t, 1);
      b->follow();
      std::string name = row.choice.Name;
      // The name was copied when the row was built, so emptying the search text afterwards cannot
      // change what is chosen. The empty text also clears the search box through its watch.
      QObject::connect(b, &QAbstractButton::clicked, b, [&r, name] {
        r.apps.Set(picker::toggled(r.apps.Peek(), name));
        r.rule.Set("");
      });
      return b;
    }
    default: return AppOption(ui, p, row, parent);
  }
}

void scanFolder(UI& ui);

QWidget* AppsPanel(UI& ui, const Pal& p, QWidget* parent) {
  RulesUI& r = RulesOf(ui);
  UI* u = &ui;
  auto* w = new QWidget(parent);
  w->setObjectName("apps-panel");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  // The search box, which also takes a name that is not running.
  auto* f = new controls::Field(w, p, 32);
  f->setObjectName("rule");
  f->setAccessibleName(QS(std::string(T("新规则", "New rule"))));
  f->setPlaceholderText(QS(std::string(T("搜索，或写应用、进程的名字", "Search, or type an app's or a program's name"))));
  f->setFont(mono(p, 12.5));
  f->setText(QS(r.rule.Peek()));
  // Follows changes made elsewhere, such as the text being emptied after a choice. The comparison
  // matters while typing: setText would move the cursor to the end, so an edit in the middle of a
  // word must find the text equal and leave the box alone.
  kit::Watch(f, [f, &r] {
    QString want = QS(r.rule.Get());
    if (f->text() != want) f->setText(want);
  });
  // textEdited fires for the user's edits only, not for setText, so the watch above cannot loop
  // back into this handler.
  QObject::connect(f, &QLineEdit::textEdited, f, [&r](const QString& s) {
    r.rule.Set(s.toStdString());
    clearInput(r);
  });
  // Return takes the typed text as a name whether or not a listed program matches. Outer spaces
  // are trimmed first, so "  steam " is passed on as "steam", and a blank text does nothing.
  QObject::connect(f, &QLineEdit::returnPressed, f, [&r] {
    std::string typed(routes::trimSpace(r.rule.Peek()));
    if (typed.empty()) return;
    r.apps.Set(rm::typedApp(r.apps.Peek(), typed));
    r.rule.Set("");
  });
  // A guarded pointer: it turns null by itself when the panel is destroyed on closing.
  r.ruleEl = f;
  col->addWidget(f);
  // A folder's executables.
  auto* frow = new QHBoxLayout();
  frow->setSpacing(6);
  auto* folder = controls::MakeButton(w, p, std::string(T("从目录添加…", "Add from folder…")), 0, 28);
  folder->setObjectName("apps-folder");
  folder->setAccessibleName(QS(std::string(T("从目录添加…", "Add from folder…"))));
  QObject::connect(folder, &QAbstractButton::clicked, folder, [u] { scanFolder(*u); });
  frow->addWidget(folder);
  auto* hint = Line(w, p, [] { return std::string(T("递归扫描可执行文件，已添加的会跳过", "Recursively scans executables; existing rules are skipped")); },
                    11, controls::Fixed(p.faint), 2);
  hint->setMinimumWidth(0);
  frow->addWidget(hint, 1);
  col->addLayout(frow);
  auto* note = Line(w, p, [&r] { return r.appNote.Get(); }, 11, controls::Fixed(p.mute), 2);
  note->setObjectName("apps-note");
  kit::Watch(note, [note, &r] { note->setVisible(!r.appNote.Get().empty()); });
  col->addWidget(note);
  // The list: chosen names no program has, the typed name, then the running programs.
  auto rows = [u] { return appRowsNow(*u); };
  // A row keeps its key ("app:" + name) across listings, but what it shows (its text and
  // accessible name with the connections, the note, the label) comes from the listing it was
  // built from: a row that shows something else now is built again. Whether it is ticked
  // follows the chosen names by itself.
  auto builtAs = std::make_shared<std::unordered_map<std::string, rm::AppRow>>();
  // The builder records the row each widget was made from, and the update callback compares the
  // new row with that record. Both share one map, which lives as long as either callback does.
  auto* list = controls::VList<rm::AppRow>(
      w, p, rows, [](const rm::AppRow& row) { return row.key; },
      [u, p, builtAs](const rm::AppRow& row, QWidget* at) {
        (*builtAs)[row.key] = row;
        return AppRowWidget(*u, p, row, at);
      },
      [builtAs](QWidget* shown, const rm::AppRow& row) {
        // Equal in kind, text, choice and note means that the widget still shows the right thing
        // and is kept. Otherwise the row is built again, and the builder overwrites the record, so
        // the next comparison runs against what is then on show.
        auto was = builtAs->find(row.key);
        if (was != builtAs->end() && was->second.kind == row.kind && was->second.text == row.text &&
            was->second.choice == row.choice && was->second.note == row.note)
          return;
        if (auto* l = controls::VirtualList::Of(shown)) l->rebuildRow(row.key);
      },
      32);
  list->setObjectName("apps");
  list->setAccessibleName(QS(std::string(T("选择应用", "Choose apps"))));
  // Heads and message rows hold nothing to press. They are recognised by their key strings, so a
  // key renamed where the rows are made has to be renamed here as well.
  list->setSkip([](const std::string& k) { return k.rfind("head:", 0) == 0 || k == "listing" || k == "no-match"; });
  QPointer<controls::VirtualList> lp(list);
  // Calling rows() inside the watch makes the height follow the search text, the chosen names and
  // the listing. Each row counts its height plus 1, with 4 more at the end. A head and three 32 px
  // rows give 25 + 99 + 4 = 128; eight such rows give 268 and are held at 260, where the list
  // scrolls; no rows give 4, raised to 30.
  kit::Watch(list, [lp, rows] {
    int h = 0;
    for (const auto& row : rows()) h += appRowHeight(row) + 1;
    if (lp) lp->setFixedHeight(std::clamp(h + 4, 30, 260));
  });
  col->addWidget(list);
  return w;
}

QWidget* AppsField(UI& ui, const Pal& p, const routes::Service& service, QWidget* parent) {
  (void)service;
  RulesUI& r = RulesOf(ui);
  UI* u = &ui;
  // The listing is asked for as soon as the field appears, so it may already be there when the
  // panel is first opened.
  loadApps(ui);
  auto* b = new Button(parent);
  b->setObjectName("apps-pick");
  b->setAccessibleName(QS(std::string(T("选择应用", "Choose apps"))));
  b->rest.fill = controls::Fixed(p.card);
  b->hover.fill = controls::Fixed(p.hover);
  b->hasHover = true;
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(6, QMargins(9, 0, 9, 0));
  auto* tags = kit::Rebuild<std::vector<std::string>>(
      b, [&r] { return r.apps.Get(); },
      [&r, p](QWidget* at) -> QWidget* {
        auto a = r.apps.Peek();
        if (a.empty()) {
          auto* t = MakeText(at, p, std::string(T("选择应用…", "Choose apps…")), FontSpec{12.5, 400}, controls::Fixed(p.faint));
          t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
          return t;
        }
        auto* w = new QWidget(at);
        w->setObjectName("apps-tags");
        // However many tags there are, they do not widen the field; its width comes from the
        // layout around it.
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* hl = new QHBoxLayout(w);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(4);
        // Peeked, so the tags take their labels from the listing at hand when they are built; a
        // change of the chosen names is what builds them anew.
        auto listed = r.picker.apps.Peek();
        for (const auto& name : a) hl->addWidget(AppTag(w, p, listed, name));
        hl->addStretch(1);
        return w;
      });
  l->addWidget(tags, 1);
  l->addWidget(controls::Chevron(b, [&r] { return r.appsOpen.Get(); }, controls::Fixed(p.mute)));
  b->follow();
  // The panel, below the field while it is open.
  auto* pop = new controls::Popover(b, p, std::string(T("选择应用", "Choose apps")));
  pop->setObjectName("apps-pop");
  pop->setWidth(260, true);
  pop->setSide(controls::Side::Below, 4);
  // The popover can also close without the field's button being pressed. Writing that back keeps
  // the signal true to the screen, and the chevron and the panel's content follow it.
  pop->onClosed = [&r] { r.appsOpen.Set(false); };
  QWidget* content = nullptr;
  kit::Build(pop, [&] {
    // The panel exists only while the signal is on, so each opening builds a new one and a closed
    // field keeps no list or watches alive.
    content = kit::Rebuild<bool>(
        pop->card(), [&r] { return r.appsOpen.Get(); },
        [u, p](QWidget* at) -> QWidget* {
          if (!RulesOf(*u).appsOpen.Peek()) return nullptr;
          return AppsPanel(*u, p, at);
        });
  });
  pop->body()->addWidget(content);
  QPointer<controls::Popover> pp(pop);
  QPointer<QWidget> ap(b);
  // Only appsOpen is tracked. The rest runs untracked, so that nothing read while opening or
  // closing makes this watch run again.
  kit::Watch(pop, [pp, ap, &r] {
    bool on = r.appsOpen.Get();
    kit::Untracked([&] {
      if (!on) {
        if (pp && pp->isVisible()) pp->close();
        return 0;
      }
      // Opened once the field is laid out (a field made in this same turn has no place yet).
      kit::Post([pp, ap, &r] {
        // Everything is checked again because the post runs later: by then the field may be gone
        // or hidden, or the panel closed again. Turned on, off and on within one turn, two posts
        // are waiting; the first opens the popover and the second only adjusts its size.
        if (!pp || !ap || !ap->isVisible() || !r.appsOpen.Peek()) return;
        if (pp->isVisible()) pp->adjustSize();
        else pp->open();
      });
      return 0;
    });
  });
  // Loading comes before the toggle, so a listing that starts now has already set busy when the
  // panel computes its first rows.
  QObject::connect(b, &QAbstractButton::clicked, b, [u, &r] {
    loadApps(*u);
    r.appsOpen.Set(!r.appsOpen.Peek());
  });
  return b;
}

void scanFolder(UI& ui) {
  RulesUI& r = RulesOf(ui);
  // The folder dialog needs a window to stand over.
  if (!ui.app || !ui.app->pickFolder || !ui.window()) return;
  // Each click its own dialog and scan; `scanning` tells that the last one started still runs.
  r.scanning.Set(true);
  auto actions = ui.app;
  std::weak_ptr<UI> self = ui.weak_from_this();
  // The first function runs off the loop and waits for the dialog and the scan; the second takes
  // the result to the tab's state. The bool tells a dialog that ended without a folder (false)
  // from a finished scan that found nothing (true with no names).
  bool started = ui.call<std::pair<Result<app::Scanned>, bool>>(
      "",
      [actions](const Context& ctx) -> std::pair<Result<app::Scanned>, bool> {
        auto folder = actions->pickFolder(ctx);
        // A dialog that failed, was cancelled or gave no path ends it without a word.
        if (!folder || folder->empty()) return {app::Scanned{}, false};
        // Declared before the thread that writes it. Locals are destroyed in reverse order, so the
        // thread is joined while the flag still exists.
        std::atomic<bool> stop{false};
        // The scan stops with the window's work.
        std::jthread watch([&stop, &ctx](std::stop_token st) {
          while (!st.stop_requested() && !ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          // Reached when the work is cancelled, noticed within about 50 ms, and also after a
          // normal end, when the scan has already returned and the flag no longer matters.
          stop = true;
        });
        auto r = app::appsInDirectory(*folder, {}, &stop);
        // Ends the polling loop. The thread's destructor then joins it, which can hold up the
        // return by one sleep of 50 ms at most.
        watch.request_stop();
        return {std::move(r), true};
      },
      [self](std::pair<Result<app::Scanned>, bool> res) {
        auto u = self.lock();
        if (!u) return;
        RulesUI& rr = RulesOf(*u);
        // Cleared before the outcome is looked at, so that cancelling, failing and succeeding all
        // end the scanning state.
        rr.scanning.Set(false);
        if (!res.second) return;  // cancelled: no folder chosen
        // A failed scan shows its message and leaves the chosen names and the earlier note as they
        // were.
        if (!res.first) {
          rr.ruleErr.Set(res.first.error().message());
          return;
        }
        const app::Scanned& s = *res.first;
        // Merged into the names chosen at this moment, since the user may have ticked others while
        // the dialog or the scan was running.
        rr.apps.Set(rm::withFound(rr.apps.Peek(), s.names));
        rr.ruleErr.Set("");
        rr.appNote.Set(app::stoppedWord(s));
      });
  // When the call did not start, the flag set above is taken back here.
  if (!started) r.scanning.Set(false);
}

}  // namespace rulesparts
}  // namespace zorel::ui
