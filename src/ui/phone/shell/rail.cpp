// The navigation rail of touch editions on wide windows: the state button with its popover,
// then one button per phone tab, beside the desktop pages.
#include <QBoxLayout>
#include <QKeyEvent>
#include <QPointer>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/popover.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/shell/shell.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"

namespace zorel::ui {

using namespace controls;

namespace {

// The rail's keyboard group: Up and Down move the focus, wrapping; Home and End go to the ends.
class RailKeys : public QObject {
 public:
  explicit RailKeys(QObject* parent) : QObject(parent) {}
  // In the order of add, which is the order the arrow keys follow. A destroyed widget turns null
  // here and is dropped at the next key press.
  std::vector<QPointer<QWidget>> members;
  void add(QWidget* w) {
    members.push_back(w);
    w->installEventFilter(this);
  }

 protected:
  // Installed on each member, so the watched object is the widget that has the focus. Keys other
  // than the four are passed on, and the button still gets its Space.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Done before counting, so that the positions and the wrap below cover living widgets only.
    std::erase_if(members, [](const QPointer<QWidget>& w) { return !w; });
    int n = static_cast<int>(members.size());
    if (n == 0) return false;
    int at = 0;
    for (int i = 0; i < n; ++i)
      if (members[i] == o) at = i;
    // Adding n before taking 1 keeps the remainder from going negative: with 5 members, Up from 0
    // gives (0 + 5 - 1) % 5 = 4, and Down from 4 gives 0.
    int to = -1;
    switch (k->key()) {
      case Qt::Key_Down: to = (at + 1) % n; break;
      case Qt::Key_Up: to = (at + n - 1) % n; break;
      case Qt::Key_Home: to = 0; break;
      case Qt::Key_End: to = n - 1; break;
      default: return false;
    }
    members[to]->setFocus(Qt::TabFocusReason);
    // The key is used up here, so the focused button does not act on it as well.
    return true;
  }
};

// The state lines as the list shows them (for the watch that closes the popover).
size_t StateCount(UI& ui) {
  // Held in a local so that both calls work on the same snapshot. Get ties a calling watch to the
  // snapshot.
  auto s = ui.snap.Get();
  return stateItems(*s, updateLine(*s)).size();
}

}  // namespace

RailFocus& tvRailFocusHook() { return tvHooks().railFocus; }

// A degraded state shows the short text of its first issue when there is one; otherwise the
// state's own name is used.
std::string railWord(const app::Snapshot& s) {
  if (s.State == "degraded" && s.FirstIssue && !s.FirstIssue->Short.empty()) return s.FirstIssue->Short;
  return stateName(s.State);
}

// A tap on another tab only changes the page and leaves what is open on home as it was. A second
// tap on home closes its open part; on other tabs it does nothing.
void railSelect(UI& ui, const std::string& key) {
  if (ui.page.Peek() != key) {
    ui.page.Set(key);
    return;
  }
  if (key == "home" && !ui.home.x.Peek().empty()) {
    ui.home.x.Set("");
    ui.home.sub.Set("");
  }
}

// The button and its popover meet only in stateOpen: the click flips the signal and a watch builds
// or removes the popover. Other code can thus open or close it by setting the signal.
QWidget* railState(UI& ui, const Pal& p, QWidget* parent) {
  auto* b = new Button(parent);
  b->setObjectName("rail-state");
  SetA11y(b, A11y::Button);
  b->setFixedWidth(80);
  b->setMinimumHeight(44);
  UI* u = &ui;
  Pal pc = p;
  b->ring = [pc] { return pc.accLine(); };
  // Stays lit while the popover is open, not just during the press.
  b->rest.fill = [u, b, pc] {
    bool lit = u->stateOpen.Get() || b->pressedNow();
    return lit ? pc.hair2 : theme::kClear;
  };
  b->follow();
  auto* col = b->column(4, QMargins(0, 6, 0, 6));
  col->setAlignment(Qt::AlignCenter);
  kit::Build(b, [&] {
    auto* dot = new Box(b);
    dot->setObjectName("rail-state-dot");
    dot->setFixedSize(10, 10);
    dot->look.radius = p.r(5);
    dot->look.fill = [u, pc] { return stateColor(pc, u->snap.Get()->State); };
    dot->follow();
    // The colour says nothing to assistive technology; the state word is part of the button's name
    // instead.
    SetA11y(dot, A11y::Hidden);
    col->addWidget(dot, 0, Qt::AlignHCenter);
    auto* word = MakeText(
        b, p, [u] { return railWord(*u->snap.Get()); }, {11, 600}, Fixed(p.ink2));
    word->setObjectName("rail-state-word");
    word->setAlign(Qt::AlignCenter);
    // Leaves 4 px on either side of the 80-px button when an issue's text is long.
    word->setMaximumWidth(72);
    word->setMinimumWidth(0);
    col->addWidget(word, 0, Qt::AlignHCenter);
    kit::Watch(b, [u, b] {
      std::string w = railWord(*u->snap.Get());
      b->setAccessibleName(QS(std::string(i18n::T("查看状态", "See how things stand")) + " · " + w));
    });
    QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->stateOpen.Set(!u->stateOpen.Peek()); });
    // The popover beside the button, with the state list.
    auto pop = std::make_shared<QPointer<Popover>>();
    // Only stateOpen is tracked. The list is built untracked, or its reads would run this watch
    // again with changes that have nothing to do with opening.
    kit::Watch(b, [u, b, pop, pc] {
      bool open = u->stateOpen.Get();
      kit::Untracked([&] {
        if (open && !*pop) {
          auto* w = new Popover(b, pc, std::string(i18n::T("状态", "State")));
          w->setSide(Side::Right, 6);
          w->setWidth(0, false);
          QWidget* list = StateList(*u, pc, w);
          list->setObjectName("rail-state-why");
          w->body()->addWidget(list);
          *pop = w;
          // Gives the popover the same signal, so both sides work from one open state.
          w->bind(&u->stateOpen);
        } else if (!open && *pop) {
          // Deletion waits for the event loop, since the popover may still be handling the event
          // that closed it. The pointer is cleared at once, so reopening makes a new popover.
          pop->data()->deleteLater();
          *pop = nullptr;
        }
        return 0;
      });
    });
    // It closes when the last line goes, and when a question comes up.
    auto count = std::make_shared<size_t>(kit::Untracked([&] { return StateCount(ui); }));
    kit::Watch(b, [u, count] {
      size_t n = StateCount(*u);
      // Only the step down to none closes it: 2 to 1 leaves it open, 1 to 0 closes it. One opened
      // while the list was already empty stays open.
      if (*count > 0 && n == 0) kit::Untracked([&] {
          u->stateOpen.Set(false);
          return 0;
        });
      *count = n;
    });
    kit::Watch(b, [u] {
      // lockAsk holds a text, and counts as a question when it is not empty.
      bool modal = u->quitOpen.Get() || !u->lockAsk.Get().empty() || u->drop.open.Get() || u->linkOpen.Get();
      if (modal) kit::Untracked([&] {
          u->stateOpen.Set(false);
          return 0;
        });
    });
  });
  return b;
}

// The state button joins the keyboard group first and the tabs follow in the order of phoneTabs(),
// so Home reaches the state button and End the last tab.
QWidget* navRail(UI& ui, const Pal& p, QWidget* parent) {
  auto* rail = new QWidget(parent);
  rail->setObjectName("rail");
  rail->setFixedWidth(80);
  rail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  SetA11y(rail, A11y::Tabs);
  rail->setAccessibleName(QS(std::string(i18n::T("页面", "Pages"))));
  auto* row = new QHBoxLayout(rail);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* colW = new QWidget(rail);
  auto* col = new QVBoxLayout(colW);
  col->setContentsMargins(0, 8, 0, 8);
  col->setSpacing(2);
  row->addWidget(colW, 1);
  auto* edge = new Box(rail);
  edge->setFixedWidth(1);
  edge->look.fill = Fixed(p.hair2);
  row->addWidget(edge);
  UI* u = &ui;
  Pal pc = p;
  kit::Build(rail, [&] {
    auto* keys = new RailKeys(rail);
    QWidget* state = railState(ui, p, colW);
    col->addWidget(state, 0, Qt::AlignHCenter);
    keys->add(state);
    col->addSpacing(6);
    // Plain pointers suffice: the buttons are descendants of the rail, and the watch that uses the
    // map belongs to the rail too.
    auto buttons = std::make_shared<std::map<std::string, QWidget*>>();
    for (const phoneTabEntry& t : phoneTabs()) {
      std::string key = t.key;
      auto* b = new Button(colW);
      b->setObjectName(QS("rail:" + key));
      SetA11y(b, A11y::Tab);
      std::string label(i18n::T(t.zh, t.en));
      b->setAccessibleName(QS(label));
      b->ring = [pc] { return pc.accLine(); };
      b->setFixedWidth(80);
      b->setMinimumHeight(56);
      // No padding: the 56-px minimum centres the icon and its label.
      auto* bl = b->column(4, QMargins(0, 0, 0, 0));
      bl->setAlignment(Qt::AlignCenter);
      phoneTabFace(ui, p, b, key, t.icon, t.stroke, [u, key] { return phoneTab(*u) == key; }, label);
      b->follow();
      QObject::connect(b, &QAbstractButton::clicked, b, [u, key] { railSelect(*u, key); });
      col->addWidget(b, 0, Qt::AlignHCenter);
      keys->add(b);
      (*buttons)[key] = b;
    }
    col->addStretch(1);
    // A remote-controlled window moves the focus with the tab.
    auto last = std::make_shared<std::string>(kit::Untracked([&] { return phoneTab(ui); }));
    kit::Watch(rail, [u, buttons, last] {
      std::string key = phoneTab(*u);
      if (key == *last) return;
      *last = key;
      kit::Untracked([&] {
        // The hook may be empty, and then the focus stays where it is.
        if (RailFocus& f = tvRailFocusHook()) f(*u, *buttons, key);
        return 0;
      });
    });
  });
  return rail;
}

namespace {
// The shell choice asks the phone layout whether a touch edition's switch is on.
const bool kTouchEdition = [] {
  // Stores a function rather than a result: the flags are read at each call, so a switch turned on
  // later, by another static initializer or a test, still counts.
  UI::touchEdition() = [] {
    const PhoneFlags& f = phoneFlags();
    return f.mobile || f.tablet;
  };
  return true;
}();
}  // namespace

}  // namespace zorel::ui
