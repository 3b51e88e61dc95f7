/*
 * Keeps at most one open settings window for each UI and fills it with a sidebar, a search field,
 * the rows of a section or of a search, and toasts. What the user has chosen or typed is held in
 * the State that StateOf gives for the UI, not in the widgets, so the pane can be torn down and
 * built again when the look changes. The sidebar and the search field write to that State; the
 * body and the title follow it. Clicks that may end their own widget are posted, so they act after
 * the click has been handled.
 */
#include "ui/settings/window.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <map>

#include "i18n/i18n.h"
#include "ui/controls/widgets.h"
#include "ui/kit/access.h"
#include "ui/kit/motion.h"
#include "ui/kit/qt.h"
#include "ui/kit/tip.h"
#include "ui/settings/hotkey_rec.h"
#include "ui/settings/rows.h"
#include "ui/settings/sections.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

namespace {

// The pointers clear themselves when a window is destroyed, so a closed window reads as null here
// and needs no removal. The map does not own the windows.
std::map<const UI*, QPointer<QWidget>>& Windows() {
  static std::map<const UI*, QPointer<QWidget>> w;
  return w;
}

// A strip that moves its window when dragged (the window draws no frame of its own).
class DragStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A widget has no window handle until its native window exists, hence the check. From here the
    // platform carries the drag, so no move or release events are handled.
    if (e->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }
};

// The flash of a row a jump lands on: the accent (the mute colour in an inactive window)
// rises, dips and fades over 1.9 s; under the still flag it shows steadily for that time.
void Flash(Box* row, const Pal& p) {
  // Shared by the paint function and by the timer or animation, all of which run after this call
  // has returned. The palette is copied for the same reason.
  auto level = std::make_shared<double>(0);
  Pal pal = p;
  row->look.fill = [level, pal] {
    // The level scales the opacity: 0.3 at the peak in an active window, and 0.3 * 0.15 = 0.045 at
    // the bottom of the dip. The window's activity is read at each paint, so the colour can change
    // midway.
    Color c = pal.drawnActive() ? theme::Alpha(pal.accent, 0.3 * *level) : theme::Alpha(pal.mute, 0.22 * *level);
    return c;
  };
  row->look.radius = p.r(3);
  if (kit::Still()) {
    *level = 1;
    row->update();
    // The row is the timer's context, so nothing runs if the row is gone before the time is up.
    QTimer::singleShot(1900, row, [row, level] {
      *level = 0;
      row->update();
    });
    return;
  }
  // A child of the row, so a rebuild that deletes the row also ends the animation.
  auto* a = new QVariantAnimation(row);
  a->setDuration(1900);
  a->setStartValue(0.0);
  // Key positions are fractions of the duration, so the times are divided by the same 1900 and
  // must change with it. The level is full from 120 to 420 ms, down to 0.15 at 600, full again
  // from 780 to 1200, and then falls to zero at 1900.
  a->setKeyValueAt(120.0 / 1900, 1.0);
  a->setKeyValueAt(420.0 / 1900, 1.0);
  a->setKeyValueAt(600.0 / 1900, 0.15);
  a->setKeyValueAt(780.0 / 1900, 1.0);
  a->setKeyValueAt(1200.0 / 1900, 1.0);
  a->setEndValue(0.0);
  QObject::connect(a, &QVariantAnimation::valueChanged, row, [row, level](const QVariant& v) {
    *level = v.toDouble();
    row->update();
  });
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

// One row: title and description on the left, the control on the right. During a search
// the title is a button that jumps to the row in its section.
QWidget* RowView(UI& ui, const Pal& p, QWidget* parent, const Row& r, const Section& sec, bool search,
                 std::optional<Light>* lit, QScrollArea* scroll) {
  State& st = StateOf(ui);
  // Headings, blocks and notes each return early. What follows below is for option rows, so the
  // early kinds are not lit by a jump.
  if (r.kind == Row::Heading) {
    auto* t = MakeText(parent, p, r.title, {11.5, 700}, Fixed(p.mute));
    t->setContentsMargins(0, 18, 0, 4);
    t->setAccessible(r.title);
    kit::SetRole(t, QAccessible::Heading);
    return t;
  }
  // The control is the whole row here, without a title or padding around it. A missing control
  // still gives an empty widget, so the caller has something to add to its layout.
  if (r.kind == Row::Block) {
    QWidget* w = r.control ? r.control(parent, p) : new QWidget(parent);
    if (r.show) {
      auto show = r.show;
      kit::Watch(w, [w, show] { w->setVisible(show()); });
    }
    return w;
  }
  if (r.kind == Row::Note) {
    // The row belongs to a list that is gone once the page is built, while the text functions
    // below go on being called, so they hold a copy.
    Row note = r;
    auto* t = MakeText(parent, p, [note] { return note.live ? note.live() : note.title; }, {12, 400}, Fixed(p.mute));
    t->setWrap(3);
    t->setContentsMargins(0, 6, 0, 6);
    kit::Watch(t, [t, note] { t->setAccessible(note.live ? note.live() : note.title); });
    return t;
  }
  auto* box = new Box(parent);
  box->setObjectName(QS("row:" + r.title));
  auto* l = box->row(16, {8, 10, 8, 10});
  // A sub row starts 20 pixels further in than the others, at 28 instead of 8.
  if (r.sub) l->setContentsMargins(28, 10, 8, 10);
  auto* texts = new QWidget(box);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(3);
  if (search) {
    auto* b = new Button(texts);
    b->setAccessibleName(QS(r.title));
    auto* bl = b->row(0);
    auto* t = MakeText(b, p, r.title, {13, 600}, [b, p] { return b->hovered() ? p.accentLine : p.ink; });
    bl->addWidget(t);
    bl->addStretch(1);
    b->setCursor(Qt::PointingHandCursor);
    // Copied, since the row behind the reference no longer exists by the time of a click.
    std::string id = sec.id, title = r.title;
    UI* u = &ui;
    QObject::connect(b, &QAbstractButton::clicked, b, [u, id, title] {
      // Posted: the click's own widget ends with the rebuild the jump causes.
      kit::Post([u, id, title] { StateOf(*u).jump(id, title, std::chrono::steady_clock::now()); });
    });
    tl->addWidget(b);
  } else {
    auto* t = MakeText(texts, p, r.title, {13, 600}, Fixed(p.ink));
    t->setAccessible(r.title);
    tl->addWidget(t);
  }
  // A live text takes the place of the fixed description; a row that has both shows the live one.
  if (r.live) {
    auto live = r.live;
    auto* d = MakeText(texts, p, live, {11.5, 400}, Fixed(p.mute));
    d->setWrap(3);
    kit::Watch(d, [d, live] { d->setAccessible(live()); });
    tl->addWidget(d);
  } else if (!r.desc.empty()) {
    auto* d = MakeText(texts, p, r.desc, {11.5, 400}, Fixed(p.mute));
    d->setWrap(3);
    d->setAccessible(r.desc);
    tl->addWidget(d);
  }
  l->addWidget(texts, 1);
  QWidget* control = nullptr;
  if (r.control) {
    // A wide control goes under the description, inside the text column, and so needs that column
    // as its parent; others sit at the right edge of the box. The function may also return null,
    // and then nothing is placed.
    control = r.control(r.wide ? static_cast<QWidget*>(texts) : box, p);
    if (control && r.wide) {
      tl->addSpacing(6);
      tl->addWidget(control);
    } else if (control) {
      l->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  // In a search the rows that are not to be shown were left out before this call, so the condition
  // is followed only in a section's own page.
  if (r.show && !search) {
    auto show = r.show;
    kit::Watch(box, [box, show] { box->setVisible(show()); });
  }
  // Both levels can be empty: lit is null in search results and in SectionRowsView, and the
  // optional inside it has no value when there is nothing to light up.
  if (lit && *lit && Lights(**lit, sec.name(), {r.title, r.text()})) {
    Flash(box, p);
    // A jump to this very row takes the keyboard to its control.
    if (control && !(*lit)->title.empty()) {
      // The control itself is taken if Tab can reach it, otherwise the first child that Tab can
      // reach. SwitchRow, for one, returns a plain holder, so the search goes on to what is inside
      // it.
      QWidget* target = control->focusPolicy() & Qt::TabFocus ? control : nullptr;
      for (QWidget* c : control->findChildren<QWidget*>())
        if (!target && (c->focusPolicy() & Qt::TabFocus)) target = c;
      QPointer<QWidget> t = target;
      // Left for the event loop, because the row is still being built and is not yet in the page's
      // layout.
      if (target) QTimer::singleShot(0, target, [t] {
          if (t) t->setFocus(Qt::OtherFocusReason);
        });
    }
    if ((*lit)->scroll) {
      (*lit)->scroll = false;
      QPointer<QScrollArea> sa = scroll;
      QPointer<QWidget> target = box;
      QTimer::singleShot(0, box, [sa, target] {
        if (!sa || !target) return;
        QPoint at = target->mapTo(sa->widget(), QPoint(0, 0));
        // The scroll value that puts the middle of the row at the middle of the view. A row at 900
        // of height 60 in a view of 500 gives 900 + 30 - 250 = 680; one at 40 gives -180, which is
        // raised to 0.
        int mid = at.y() + target->height() / 2 - sa->viewport()->height() / 2;
        sa->verticalScrollBar()->setValue(std::max(0, mid));
      });
    }
  }
  (void)st;
  return box;
}

QWidget* Body(UI& ui, const Pal& p, QWidget* parent) {
  State& st = StateOf(ui);
  // The body is rebuilt when this pair changes. It holds SearchKey's result and not the raw text,
  // so an edit that leaves the key the same keeps the page as it is.
  auto key = std::function<std::pair<std::string, std::string>()>(
      [&st] { return std::make_pair(st.current().id, SearchKey(st.query.Get())); });
  UI* u = &ui;
  Pal pal = p;
  return kit::Rebuild<std::pair<std::string, std::string>>(parent, key, [u, pal](QWidget* region) -> QWidget* {
    State& st = StateOf(*u);
    // Untracked, since the key above already decides when to rebuild; a tracked read here would be
    // a second cause for the same change.
    std::string id = kit::Untracked([&] { return st.current().id; });
    std::vector<std::string> words = SearchWords(kit::Untracked([&] { return st.query.Get(); }));
    bool search = !words.empty();
    // All searches share one stored position, while each section has its own.
    std::string scrollKey = search ? "search" : id;
    auto* sa = new QScrollArea(region);
    sa->setObjectName("settings-body");
    sa->setFrameShape(QFrame::NoFrame);
    sa->setWidgetResizable(true);
    sa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette qp = sa->palette();
    // The scroll area and its content paint no background, so the pane's paper colour shows
    // through.
    qp.setColor(QPalette::Window, Qt::transparent);
    sa->setPalette(qp);
    sa->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(26, 0, 26, 24);
    col->setSpacing(2);
    // The scroll area takes ownership of the content here. The layout has to be set first, or the
    // content would not show.
    sa->setWidget(inner);
    kit::Build(inner, [&] {
      if (search) {
        int hits = 0;
        for (const Section& sec : Sections()) {
          if (!SectionBuilt(sec.id)) continue;
          // The section's heading is made with its first match, so a section without matches
          // leaves no trace in the results.
          bool headed = false;
          for (const Row& r : SectionRows(*u, sec.id)) {
            if (r.kind != Row::Option || !RowMatches(words, sec.name(), {r.title, r.text()})) continue;
            // Checked once for each rebuild: a row whose condition changes while the results are
            // open appears or goes with the next rebuild.
            if (r.show && !kit::Untracked([&] { return r.show(); })) continue;
            if (!headed) {
              headed = true;
              auto* h = new Button(inner);
              h->setAccessibleName(QS(sec.name()));
              kit::SetTip(h, Tr("打开这一页", "Open this page"));
              auto* hl = h->row(6, {5, 16, 7, 3});
              hl->addWidget(MakeText(h, pal, sec.name(), {11.5, 700}, [h, pal] { return h->hovered() ? pal.ink2 : pal.mute; }));
              hl->addStretch(1);
              std::string sid = sec.id;
              QObject::connect(h, &QAbstractButton::clicked, h, [u, sid] {
                // An empty title opens the section without a particular row, so RowView leaves the
                // keyboard focus where it is.
                kit::Post([u, sid] { StateOf(*u).jump(sid, "", std::chrono::steady_clock::now()); });
              });
              col->addWidget(h);
            }
            ++hits;
            col->addWidget(RowView(*u, pal, inner, r, sec, true, nullptr, sa));
          }
        }
        if (hits == 0) {
          auto* none = MakeText(inner, pal, Tr("没有相符的设置", "No settings match"), {13, 400}, Fixed(pal.mute));
          none->setAlign(Qt::AlignCenter);
          none->setContentsMargins(0, 48, 0, 48);
          none->setAccessible(Tr("没有相符的设置", "No settings match"));
          col->addWidget(none);
        }
      } else {
        // The id has to name a known section, as the pointer is dereferenced for each row.
        const Section* sec = SectionByID(id);
        // One light is shared by the whole loop. The first row that asks for the scroll clears the
        // flag in it, so further lit rows flash but do not ask again.
        std::optional<Light> lit = st.lighting(id, std::chrono::steady_clock::now());
        for (const Row& r : SectionRows(*u, id)) col->addWidget(RowView(*u, pal, inner, r, *sec, false, &lit, sa));
      }
    });
    // Takes up the spare height, so a short page keeps its rows at the top instead of spreading
    // them.
    col->addStretch(1);
    // The position of each view is kept, so returning to a section shows the same place.
    int keep = st.scrolls.count(scrollKey) ? st.scrolls[scrollKey] : 0;
    QTimer::singleShot(0, sa, [sa, keep] { sa->verticalScrollBar()->setValue(keep); });
    QObject::connect(sa->verticalScrollBar(), &QScrollBar::valueChanged, sa,
                     [u, scrollKey](int v) { StateOf(*u).scrolls[scrollKey] = v; });
    return sa;
  });
}

Button* SideItem(UI& ui, const Pal& p, QWidget* parent, const Section& sec) {
  State& st = StateOf(ui);
  auto* b = new Button(parent);
  b->setObjectName(QS("nav:" + sec.id));
  b->setAccessibleName(QS(sec.name()));
  kit::SetRole(b, QAccessible::PageTab);
  std::string id = sec.id;
  // During a search no item counts as active, since the results come from many sections. The fill
  // and the text colour both ask this, so they change together.
  auto active = [&st, id] { return !st.searching() && st.current().id == id; };
  b->rest.fill = [active, p] { return active() ? p.accent : theme::kClear; };
  b->rest.radius = p.r(6);
  b->hover.fill = [active, p] { return active() ? p.accent : p.hair2; };
  b->hover.radius = p.r(6);
  b->hasHover = true;
  b->follow();
  auto* l = b->row(0, {12, 6, 8, 6});
  l->addWidget(MakeText(b, p, sec.name(), {13, 500}, [active, p] { return active() ? p.onAccent : p.ink2; }));
  l->addStretch(1);
  b->setCursor(Qt::PointingHandCursor);
  UI* u = &ui;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, id] {
    kit::Post([u, id] { StateOf(*u).choose(id, std::chrono::steady_clock::now()); });
  });
  return b;
}

// Builds the column from top to bottom: drag strip, search field, sections by group and the core's
// state. The search field is also handed back through findOut, which must not be null.
QWidget* Sidebar(UI& ui, const Pal& p, QWidget* parent, Field** findOut) {
  State& st = StateOf(ui);
  auto* side = new Box(parent);
  side->setObjectName("settings-side");
  side->setFixedWidth(p.mono() ? 220 : 196);
  side->look.fill = Fixed(p.paper2);
  side->look.border = Fixed(p.hair2);
  side->look.borderWidth = 0;
  auto* col = side->column(0);
  auto* drag = new DragStrip(side);
  // As high as the strip over the body, so the two together form one even band for dragging along
  // the top of the window.
  drag->setFixedHeight(50);
  col->addWidget(drag);

  auto* find = new Field(side, p, 30);
  find->setObjectName("settings-find");
  find->setPlaceholderText(QS(Tr("搜索设置", "Search settings")));
  find->setAccessibleName(QS(Tr("搜索设置", "Search settings")));
  kit::SetTip(find, Tr("搜索设置", "Search settings") + " Ctrl+F");
  // Starts from the stored query, so a rebuild of the pane in the middle of a search keeps the
  // text.
  find->setText(QS(st.query.Peek()));
  // Signals typing only. Text put in by setText does not come through here, so the Watch below
  // cannot feed its own change back into the query.
  QObject::connect(find, &QLineEdit::textEdited, find, [&st](const QString& t) { st.query.Set(t.toStdString()); });
  // Enter in the search field goes to the first row found.
  UI* ui0 = &ui;
  QObject::connect(find, &QLineEdit::returnPressed, find, [ui0] {
    State& s = StateOf(*ui0);
    std::vector<std::string> words = SearchWords(s.query.Peek());
    if (words.empty()) return;
    for (const Section& sec : Sections()) {
      if (!SectionBuilt(sec.id)) continue;
      // The same test and the same order as in the body's search, so Enter goes to the row that
      // stands first in the results. The two must be changed together.
      for (const Row& r : SectionRows(*ui0, sec.id))
        if (r.kind == Row::Option && RowMatches(words, sec.name(), {r.title, r.text()}) &&
            !(r.show && !r.show())) {
          std::string id = sec.id, title = r.title;
          kit::Post([ui0, id, title] { StateOf(*ui0).jump(id, title, std::chrono::steady_clock::now()); });
          return;
        }
    }
  });
  kit::Watch(find, [find, &st] {
    QString q = QS(st.query.Get());
    // Compared first, because setText moves the cursor to the end: without the check, typing in
    // the middle of a word would throw the cursor out of place at each key. The call is needed
    // when the query changes from outside, as when Escape clears it.
    if (find->text() != q) find->setText(q);
  });
  auto* fr = new QHBoxLayout;
  fr->setContentsMargins(10, 0, 10, 10);
  fr->addWidget(find);
  col->addLayout(fr);
  *findOut = find;

  auto* nav = new QWidget(side);
  nav->setAccessibleName(QS(Tr("设置", "Settings")));
  auto* nl = new QVBoxLayout(nav);
  nl->setContentsMargins(10, 0, 10, 0);
  nl->setSpacing(1);
  for (const Group& g : Groups()) {
    std::vector<const Section*> secs;
    for (const Section* s : GroupSections(g))
      if (SectionBuilt(s->id)) secs.push_back(s);
    // A group with none of its sections built gets neither a heading nor a gap.
    if (secs.empty()) continue;
    // A group without a name is set apart by a gap of 10 pixels instead of a heading.
    if (!g.zh.empty()) {
      auto* t = MakeText(nav, p, std::string(i18n::T(g.zh, g.en)), {11, 600}, Fixed(p.mute));
      t->setContentsMargins(12, 10, 0, 4);
      kit::SetRole(t, QAccessible::Heading);
      t->setAccessible(std::string(i18n::T(g.zh, g.en)));
      nl->addWidget(t);
    } else {
      nl->addSpacing(10);
    }
    for (const Section* s : secs) nl->addWidget(SideItem(ui, p, nav, *s));
  }
  nl->addStretch(1);
  col->addWidget(nav, 1);

  auto* foot = new QWidget(side);
  auto* fl = new QHBoxLayout(foot);
  fl->setContentsMargins(18, 12, 18, 16);
  fl->setSpacing(7);
  UI* u = &ui;
  auto* dot = new Box(foot);
  dot->setFixedSize(6, 6);
  dot->look.radius = p.r(3);
  dot->look.fill = [u, p] {
    std::string s = u->snap.Get()->Core.State;
    // A state other than these three, the empty one included, shows the faint colour.
    return s == "running" ? p.good : s == "starting" ? p.warn : s == "error" ? p.signal : p.faint;
  };
  dot->follow();
  fl->addWidget(dot, 0, Qt::AlignVCenter);
  auto coreText = [u] {
    std::string v = u->snap.Get()->Core.Version;
    return v.empty() ? std::string("mihomo") : "mihomo " + v;
  };
  auto* ver = MakeText(foot, p, coreText, {11.5, 400}, Fixed(p.mute));
  // The tip and the accessible text are plain copies, so they are renewed here when the version
  // arrives or changes.
  kit::Watch(ver, [ver, coreText] {
    std::string t = coreText();
    kit::SetTip(ver, t);
    ver->setAccessible(t);
  });
  fl->addWidget(ver, 1);
  col->addWidget(foot);
  return side;
}

// The window's toasts: each queued text shows for 4 seconds; a text equal to one still
// shown restarts its time instead of showing twice.
QWidget* Toasts(UI& ui, const Pal& p, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("settings-toasts");
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 16);
  l->setSpacing(6);
  // The stretch above pushes the toasts to the bottom edge, with the newest lowest.
  l->addStretch(1);
  // Which text is on screen in which box. The timers keep it too, so it lasts as long as any of
  // them may still fire.
  auto shown = std::make_shared<std::map<std::string, QPointer<Box>>>();
  State& st = StateOf(ui);
  kit::Watch(box, [box, l, p, shown, &st] {
    std::vector<std::string> q = st.toasts.Get();
    // Emptying the queue at the end of this function sets off one more run, which stops here.
    if (q.empty()) return;
    for (const std::string& text : q) {
      // Null for a text that is new or whose box has been destroyed; both cases build a box. Being
      // a reference, the assignment below stores the box in the map.
      QPointer<Box>& t = (*shown)[text];
      if (!t) {
        t = new Box(box);
        t->setObjectName("settings-toast");
        t->look.fill = Fixed(p.ink);
        t->look.radius = p.r(8);
        auto* tl = t->row(0, {14, 8, 14, 8});
        auto* word = MakeText(t, p, text, {12.5, 500}, Fixed(p.paper));
        word->setWrap(3);
        word->setAccessible(text);
        kit::SetRole(word, QAccessible::StaticText);
        tl->addWidget(word);
        t->setMaximumWidth(440);
        l->addWidget(t, 0, Qt::AlignHCenter);
        t->show();
      }
      // The timer is found again by name under its toast. Starting a running timer begins its time
      // anew, so a text queued again after 3 seconds goes 7 seconds after it first appeared.
      auto* timer = t->findChild<QTimer*>("life");
      if (!timer) {
        timer = new QTimer(t);
        timer->setObjectName("life");
        timer->setSingleShot(true);
        QPointer<Box> self = t;
        QObject::connect(timer, &QTimer::timeout, box, [self, shown, text] {
          // Forgotten before the box is deleted, so the same text arriving in between gets a new
          // box and not the one about to go.
          shown->erase(text);
          if (self) self->deleteLater();
        });
      }
      timer->start(4000);
    }
    // The queue is emptied once its texts are on screen; otherwise the next text added would
    // restart the time of all the earlier ones.
    kit::Untracked([&] { st.toasts.Set({}); });
  });
  // The box lies over the whole body, so clicks and the wheel must pass through it to the rows
  // beneath.
  box->setAttribute(Qt::WA_TransparentForMouseEvents);
  return box;
}

class SettingsWin : public QWidget {
 public:
  // The window shares ownership of the UI, because the widgets in it hold plain pointers to it.
  // Closing deletes the window, which is also what clears its entry in Windows.
  explicit SettingsWin(std::shared_ptr<UI> ui) : ui_(std::move(ui)) {
    setWindowFlag(Qt::Window);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("settings-window");
    setWindowTitle(QS(Tr("设置", "Settings")));
    resize(760, 660);
    setMinimumSize(680, 440);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The order matters: a recording still under way is ended and the edits are kept while the
    // typed texts are still in the State, before they are cleared below.
    EndHotkeyRec(*ui_);
    KeepEdits(*ui_);
    // Typed texts (passwords too) do not outlive the window.
    StateOf(*ui_).fields.clear();
    StateOf(*ui_).webdavFilled = false;
    QWidget::closeEvent(e);
  }
  // Gets the keys that the focused widget has not used up itself.
  void keyPressEvent(QKeyEvent* e) override {
    State& st = StateOf(*ui_);
    // Escape goes one step at a time. In a text field other than the search it does nothing to the
    // window, with a search open it clears the query, and otherwise it closes. Repeats of a held
    // key are left out, so one long press cannot clear the search and then close the window too.
    if (e->key() == Qt::Key_Escape && !e->isAutoRepeat()) {
      QWidget* f = QApplication::focusWidget();
      bool textFocus = f && f->objectName() != "settings-find" && qobject_cast<QLineEdit*>(f);
      if (textFocus) return;
      if (!SearchKey(st.query.Peek()).empty()) {
        st.query.Set("");
        return;
      }
      close();
      return;
    }
    // The modifiers must match exactly, so Ctrl+Shift+W does not close the window.
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_W) {
      close();
      return;
    }
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_F) {
      if (auto* f = findChild<QLineEdit*>("settings-find")) {
        f->setFocus(Qt::ShortcutFocusReason);
        // Selected as a whole, so typing replaces the old query.
        f->selectAll();
      }
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  std::shared_ptr<UI> ui_;
};

}  // namespace

// Builds everything inside the window for one palette. It reads the State but keeps nothing of its
// own that a rebuild would lose, apart from the toasts on screen.
QWidget* SettingsPane(UI& ui, const Pal& p, QWidget* parent) {
  auto* pane = new Box(parent);
  pane->setObjectName("settings-pane");
  pane->look.fill = Fixed(p.paper);
  // The style's own parts (scroll bars, a field's caret and selection) take the palette's
  // colours, not the desktop's light ones.
  QPalette qp = pane->palette();
  // All three groups get the same colours, so the parts do not fall back to the desktop's when the
  // window is inactive or a control is disabled.
  for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    qp.setColor(g, QPalette::Window, Q(p.paper));
    qp.setColor(g, QPalette::Base, Q(p.card));
    qp.setColor(g, QPalette::AlternateBase, Q(p.paper2));
    qp.setColor(g, QPalette::Button, Q(p.paper2));
    qp.setColor(g, QPalette::Light, Q(p.hair2));
    qp.setColor(g, QPalette::Midlight, Q(p.hair2));
    qp.setColor(g, QPalette::Mid, Q(p.hair));
    qp.setColor(g, QPalette::Dark, Q(p.hair));
    qp.setColor(g, QPalette::Shadow, Q(p.hair));
    qp.setColor(g, QPalette::WindowText, Q(p.ink));
    qp.setColor(g, QPalette::Text, Q(p.ink));
    qp.setColor(g, QPalette::ButtonText, Q(p.ink));
    qp.setColor(g, QPalette::PlaceholderText, Q(p.mute));
    // Only partly opaque, since selected text keeps the normal ink colour and has to stay readable
    // on it.
    qp.setColor(g, QPalette::Highlight, Q(theme::Alpha(p.accentLine, 0.35)));
    qp.setColor(g, QPalette::HighlightedText, Q(p.ink));
  }
  pane->setPalette(qp);
  auto* row = pane->row(0);
  Field* find = nullptr;
  row->addWidget(Sidebar(ui, p, pane, &find));
  auto* right = new QWidget(pane);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(0);
  auto* head = new DragStrip(right);
  head->setFixedHeight(50);
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(26, 0, 14, 0);
  hl->setSpacing(12);
  State& st = StateOf(ui);
  UI* u = &ui;
  auto* title = MakeText(
      head, p, [&st] { return st.searching() ? Tr("搜索", "Search") : st.current().name(); }, {18, 700, false, 0, true},
      Fixed(p.ink));
  kit::Watch(title, [title, &st] { title->setAccessible(st.searching() ? Tr("搜索", "Search") : st.current().name()); });
  kit::SetRole(title, QAccessible::Heading);
  hl->addWidget(title);
  hl->addWidget(NearbyNetChip(ui, head, p), 0, Qt::AlignVCenter);
  hl->addStretch(1);
  auto* applying = MakeText(head, p, Tr("正在应用…", "Applying…"), {12, 500}, Fixed(p.mute));
  applying->setAccessible(Tr("正在应用…", "Applying…"));
  // Shown while the snapshot lists "settings" among its pending work. The shimmer is told the same
  // state, so it stops when the text is hidden.
  kit::Watch(applying, [applying, u, pal = p] {
    bool on = false;
    for (const std::string& k : u->snap.Get()->Pending) on = on || k == "settings";
    applying->setVisible(on);
    Shimmer(applying, on, pal);
  });
  hl->addWidget(applying);
  auto* close = IconBtn(head, p, "×", Tr("关闭", "Close"), 16);
  close->setObjectName("settings-close");
  // Asks whichever window holds the pane to close, so the button goes through closeEvent just as
  // Escape and Ctrl+W do.
  QObject::connect(close, &QAbstractButton::clicked, close, [close] { close->window()->close(); });
  hl->addWidget(close);
  rl->addWidget(head);
  auto* layers = new QWidget(right);
  auto* grid = new QGridLayout(layers);
  grid->setContentsMargins(0, 0, 0, 0);
  // The body and the toasts share one grid cell and so cover the same area; the raise below keeps
  // the toasts in front.
  grid->addWidget(Body(ui, p, layers), 0, 0);
  auto* toasts = Toasts(ui, p, layers);
  grid->addWidget(toasts, 0, 0);
  toasts->raise();
  rl->addWidget(layers, 1);
  row->addWidget(right, 1);
  return pane;
}

// Null when the window has not been opened or has been closed. The caller does not own the result.
QWidget* SettingsWindow(UI& ui) { return Windows()[&ui].data(); }

void OpenSettings(UI& ui) {
  // A reference into the map, which stays valid when other entries are added, so the new window
  // can be stored through it below.
  QPointer<QWidget>& w = Windows()[&ui];
  if (w) {
    // Brings a minimized window back before raising it; a second call makes no second window.
    w->showNormal();
    w->raise();
    w->activateWindow();
    return;
  }
  StateOf(ui);
  // Without an app the call is only counted, and no window is made.
  if (!ui.app) {
    StateOf(ui).opened++;
    return;
  }
  auto* win = new SettingsWin(ui.shared_from_this());
  // Stored before the content is built, so SettingsWindow already finds the window while its pane
  // is under construction.
  w = win;
  auto* lay = new QVBoxLayout(win);
  lay->setContentsMargins(0, 0, 0, 0);
  UI* u = &ui;
  kit::Build(win, [&] {
    // A change of the look key replaces the whole pane, with the palette worked out anew for this
    // window. The window stays, so its size and place do too.
    lay->addWidget(kit::Rebuild<std::string>(win, [u] { return LookKey(*u); }, [u, win](QWidget* region) {
      Pal p = LookPal(*u, win);
      return SettingsPane(*u, p, region);
    }));
  });
  win->show();
  win->raise();
  win->activateWindow();
}

// The rows of one section without the window around them: no scroll area, search or lighting,
// which is why RowView gets null for both pointers. An unknown id gives an empty widget, not null.
QWidget* SectionRowsView(UI& ui, const Pal& p, QWidget* parent, const std::string& id) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  if (const Section* sec = SectionByID(id))
    for (const Row& r : SectionRows(ui, id)) col->addWidget(RowView(ui, p, w, r, *sec, false, nullptr, nullptr));
  return w;
}

}  // namespace zorel::ui::setwin
