// The phone hero's takeover row, way row, issue chip, state sheet and group pick sheet.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/phone/kit/phonekit.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/routes/send_via.h"
#include "ui/desktop/takeover/ways.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"
#include "ui/window/view.h"

namespace zorel::ui {

namespace {

using controls::Fixed;
using controls::FontSpec;
using controls::QS;
using i18n::T;


}  // namespace

// The result callback holds the UI weakly, so an answer that arrives after the window is gone ends
// without touching it. A Status that tests true is success and stays silent. Otherwise the error's
// message goes out as a toast first and failed runs after it, so a caller can put back what it
// changed in advance. failed may be empty, and it does not run when the UI has gone.
bool phoneDo(UI& ui, const std::string& key, std::function<Status()> action, std::function<void()> failed) {
  std::weak_ptr<UI> self = ui.weak_from_this();
  return ui.call<Status>(
      key, [action = std::move(action)](const Context&) { return action(); },
      [self, failed = std::move(failed)](Status st) {
        if (st) return;
        auto u = self.lock();
        if (!u) return;
        u->toast(std::string(st.error().message()));
        if (failed) failed();
      });
}

// Works on its own copy of the text. Matching is by exact bytes, so both spellings of the English
// word have a pair: "Your computer" becomes "Your phone", while "COMPUTER" stays.
std::string phoneDeviceWords(std::string s) {
  static const std::pair<const char*, const char*> swaps[] = {
      {"电脑", "手机"}, {"電腦", "手機"}, {"パソコン", "スマホ"}, {"computer", "phone"}, {"Computer", "Phone"}};
  for (const auto& [from, to] : swaps) {
    // The search goes on behind the inserted word, so the same pair does not scan its own
    // replacement again.
    std::string f(from), t(to);
    for (size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + t.size())) s.replace(at, f.size(), t);
  }
  return s;
}

// ---- takeover ----

kit::Signal<bool>* phoneTakeoverOn(UI& ui, QObject* owner) {
  // The signal lives on the heap and is deleted when owner is destroyed, so nothing may use it for
  // longer than owner lives. It starts from the snapshot's flag and is writable, which lets a tap
  // flip it ahead of the next snapshot.
  UI* u = &ui;
  auto* on = new kit::Signal<bool>(kit::Untracked([u] { return u->snap.Get()->Takeover.On; }));
  QObject::connect(owner, &QObject::destroyed, [on] { delete on; });
  kit::Build(owner, [&] {
    // Only a change of the flag moves the switch: a snapshot that says the same again
    // leaves the user's flip alone.
    auto* flag = kit::MakeMemo<bool>([u] { return u->snap.Get()->Takeover.On; });
    kit::Watch(owner, [flag, on] {
      bool v = flag->Get();
      kit::Untracked([&] {
        on->Set(v);
        return 0;
      });
    });
  });
  return on;
}

// Starts the change but leaves the shown switch to the caller. The pending check keeps a second
// change from starting under the "takeover" key, the same key phoneMasterRow watches to lock its
// row.
void phoneSetTakeover(UI& ui, bool want, std::function<void()> failed) {
  if (!ui.app || !ui.app->setTakeover) return;
  if (kit::Untracked([&] { return ui.pending("takeover"); })) return;
  // The action gets its own copy of the function and of want, so it does not reach back through ui
  // when it runs.
  auto f = ui.app->setTakeover;
  phoneDo(ui, "takeover", [f, want] { return f(want); }, std::move(failed));
}

// The switch and the row around it can both be tapped, and both drive one shared signal. A tap
// changes the signal at once, then phoneSetTakeover asks for the real change. With the signal at
// true, a tap on the row sets false and asks for false; an error brings back the snapshot's true.
QWidget* phoneMasterRow(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  controls::Button* row = phoneRow(parent, p);
  row->setObjectName("master");
  std::string label = Tr("接管", "Take over");
  row->setAccessibleName(QS(label));
  controls::SetA11y(row, controls::A11y::Toggle);
  row->setCheckable(true);
  kit::Build(row, [&] {
    kit::Signal<bool>* on = phoneTakeoverOn(ui, row);
    auto* st = kit::MakeMemo<phoneTakeover>([u, pc] { return phoneTakeoverState(*u, pc); });
    // After a failed change the flag never moved: put the switch back on what is true.
    QPointer<QWidget> alive = row;
    // The answer can come after the row is gone, and the signal is deleted with the row, hence the
    // test of alive before on is touched.
    auto reset = [u, on, alive] {
      if (alive) on->Set(u->snap.Peek()->Takeover.On);
    };
    auto* l = static_cast<QHBoxLayout*>(row->layout());
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    auto* title = controls::Word(row, pc, label, {16, 600}, Fixed(pc.ink));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    head->addWidget(title);
    auto* dot = new controls::Box(row);
    dot->setObjectName("master-dot");
    dot->setFixedSize(8, 8);
    dot->look.radius = pc.r(4);
    dot->look.fill = [st] { return st->Get().dot; };
    dot->follow();
    head->addWidget(dot, 0, Qt::AlignVCenter);
    auto* word = controls::MakeText(row, pc, [st] { return st->Get().word; }, {13, 600}, [st] { return st->Get().col; });
    word->setObjectName("master-word");
    // An ignored width hint and a stretch of 1 give the word whatever the title and the dot leave,
    // so a long word does not widen the row.
    word->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(word, 1);
    col->addLayout(head);
    auto* line = controls::MakeText(
        row, pc,
        [on] { return on->Get() ? Tr("流量经过 Zorel 分流", "Traffic goes through Zorel") : Tr("所有应用直接上网", "Apps go online directly"); },
        {13}, Fixed(pc.mute));
    line->setObjectName("master-line");
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(line);
    l->addLayout(col, 1);
    auto* sw = controls::Toggle(row, pc, on, true);
    sw->setObjectName("takeover");
    sw->setAccessibleName(QS(label));
    sw->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    l->addWidget(sw, 0, Qt::AlignVCenter);
    // The switch has flipped its signal already when clicked reaches here.
    QObject::connect(sw, &QAbstractButton::clicked, sw, [u, on, reset] { phoneSetTakeover(*u, on->Peek(), reset); });
    // A tap on the row does not flip the signal by itself, so this handler does it before asking.
    // The switch's handler above must not do the same, or the signal would turn back.
    QObject::connect(row, &QAbstractButton::clicked, row, [u, on, reset] {
      bool want = !on->Peek();
      on->Set(want);
      phoneSetTakeover(*u, want, reset);
    });
    // Qt flips the checked state of a checkable button on a click. Setting it from the signal
    // keeps the row's reported state equal to the switch, also after a reset or a new snapshot.
    kit::Watch(row, [row, on] { row->setChecked(on->Get()); });
    // While the change is pending the row is disabled, and the switch inside it with it, so
    // neither can start another. The lower line shimmers for the pending call, the state word for
    // the state's own moving flag; the two can differ.
    kit::Watch(row, [u, row, word, line, st, pc] {
      bool busy = u->pending("takeover");
      row->setEnabled(!busy);
      controls::Shimmer(line, busy, pc);
      controls::Shimmer(word, st->Get().moving, pc);
    });
  });
  return row;
}

QWidget* phoneWayRow(UI& ui, const Pal& p, QWidget* parent) {
  // With the mobile flag set there is no way row at all, so a caller must be ready for a null
  // widget.
  if (phoneFlags().mobile) return nullptr;
  auto* w = new QWidget(parent);
  w->setObjectName("way-row");
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(16, 0, 16, 8);
  l->setSpacing(0);
  kit::Build(w, [&] { takeover::AddWayLine(l, takeover::WayLineView(ui, w, p)); });
  return w;
}

// ---- the issue chip ----

namespace {

// Holds just what the chip shows. A new snapshot that gives an equal key leaves the chip's widget
// in place.
struct ChipKey {
  std::string text, level;
  bool operator==(const ChipKey&) const = default;
};

// The first item speaks and the rest are counted: three items whose first reads "Offline" give
// "Offline +2", a single item gives its text alone. An empty list gives two empty strings, which
// phoneIssueChip takes as no chip.
ChipKey chipOf(const std::vector<StateItem>& items) {
  if (items.empty()) return {};
  std::string text = items.front().shortText;
  if (items.size() > 1) text += Sprintf(" +%d", static_cast<int>(items.size() - 1));
  return {text, items.front().level};
}

// The snapshot is read with tracking, so a memo or key function that calls this depends on it. The
// builders below wrap the call in kit::Untracked to stay out of that.
std::vector<StateItem> itemsOf(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  return stateItems(s, updateLine(s));
}

}  // namespace

QWidget* phoneIssueChip(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  return kit::Rebuild<ChipKey>(
      parent, [u] { return chipOf(itemsOf(*u)); },
      [u, pc](QWidget* host) -> QWidget* {
        ChipKey k = kit::Untracked([&] { return chipOf(itemsOf(*u)); });
        if (k.level.empty() && k.text.empty()) return nullptr;
        theme::Color c = dotColor(pc, k.level);
        auto* b = new controls::Button(host);
        b->setObjectName("state-issue");
        b->setAccessibleName(QS(Tr("查看状态", "See how things stand") + " · " + k.text));
        // The button is 44 high and the painted face 32, which leaves 6 above and 6 below that
        // take a tap though nothing is drawn there.
        b->setFixedHeight(44);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* bl = b->row(0, QMargins(0, 0, 0, 0));
        auto* face = new controls::Box(b);
        // Taps on the face fall through to the button beneath it, which holds the click handler.
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->setFixedHeight(32);
        face->look.radius = 16;
        face->look.fill = Fixed(theme::Alpha(c, 0.16));
        face->follow();
        auto* fl = face->row(6, QMargins(10, 0, 10, 0));
        auto* dot = new controls::Box(face);
        dot->setFixedSize(7, 7);
        dot->look.radius = pc.r(4);
        dot->look.fill = Fixed(c);
        fl->addWidget(dot, 0, Qt::AlignVCenter);
        auto* t = controls::MakeText(face, pc, k.text, {12, 600}, Fixed(pc.ink));
        t->setObjectName("state-issue-text");
        t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        t->setMinimumWidth(0);
        fl->addWidget(t, 1);
        bl->addWidget(face, 1, Qt::AlignVCenter);
        QObject::connect(b, &QAbstractButton::clicked, b, [u] { u->stateOpen.Set(true); });
        return b;
      });
}

// ---- the state sheet ----

QWidget* phoneStateBody(UI& ui, const Pal& p, QWidget* parent) {
  UI* u = &ui;
  Pal pc = p;
  auto* w = new QWidget(parent);
  w->setObjectName("state-sheet-body");
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(4, 0, 4, 0);
  l->setSpacing(0);
  kit::Build(w, [&] {
    // The list is rebuilt when what its entries say changes, not with each snapshot, so the
    // widgets stay put through updates that say the same.
    auto* said = kit::MakeMemo<std::vector<StateSaid>>([u] { return stateSaid(*u, itemsOf(*u)); });
    l->addWidget(kit::Rebuild<std::vector<StateSaid>>(
        w, [said] { return said->Get(); },
        [u, pc](QWidget* host) -> QWidget* {
          auto* box = new QWidget(host);
          auto* bl = new QVBoxLayout(box);
          bl->setContentsMargins(0, 0, 0, 0);
          bl->setSpacing(0);
          auto items = kit::Untracked([&] { return itemsOf(*u); });
          if (items.empty()) {
            bool off = kit::Untracked([&] { return u->snap.Peek()->State == "off"; });
            bl->addWidget(StateCalm(*u, pc, box, off));
          } else {
            for (size_t i = 0; i < items.size(); ++i) bl->addWidget(StateEntry(*u, pc, box, items[i], i > 0));
          }
          return box;
        }));
  });
  return w;
}

// One body builder serves both the measuring through phoneBodyNeed and the sheet's content, so it
// should keep nothing between runs. The sheet hangs on stateOpen, the signal the issue chip sets.
QWidget* phoneStateSheet(UI& ui, const Pal& p, QWidget* host) {
  UI* u = &ui;
  Pal pc = p;
  // The sheet fits the state list as its widgets measure, from the first opening on.
  SheetBody body = [u, pc](QWidget* b, QVBoxLayout* col) { col->addWidget(phoneStateBody(*u, pc, b)); };
  QWidget* sheet = phoneSheetFit(ui, host, p, &ui.stateOpen, Tr("状态", "Status"), "", phoneBodyNeed(body), body);
  // A dialog that opens over the window closes the sheet.
  kit::Build(sheet, [&] {
    // One memo over the five conditions makes the watch run when the combined answer changes, not
    // for each dialog's own signal.
    auto* other = kit::MakeMemo<bool>([u] {
      return u->quitOpen.Get() || !u->lockAsk.Get().empty() || u->drop.open.Get() || u->linkOpen.Get() ||
             u->link.open.Get();
    });
    kit::Watch(sheet, [u, other] {
      if (other->Get()) kit::Untracked([&] {
          u->stateOpen.Set(false);
          return 0;
        });
    });
  });
  return sheet;
}

// ---- the hero's group pick sheet ----

std::vector<phoneOpt> phoneHeroOptions(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  std::vector<phoneOpt> out;
  for (const auto& r : home::heroChoices(s, ui.shownSettings())) out.push_back({r.ID, r.Name, "", sendvia::routeExit(s, r)});
  return out;
}

// A pick is written to the settings through changeRouting. The inner closure copies the id, so it
// does not depend on the string the sheet passed in.
QWidget* phoneHeroSheet(UI& ui, const Pal& p, QWidget* host) {
  UI* u = &ui;
  QWidget* sheet = phonePick(
      ui, host, p, &ui.phone.heroPick, Tr("这里显示哪个路由组的出口", "Show the exit of"),
      [u] { return phoneHeroOptions(*u); }, [u] { return phoneHeroRoute(*u); },
      [u](const std::string& id) { u->changeRouting([id](settings::Settings& st) { home::storeHeroRoute(st, id); }); });
  kit::Build(sheet, [&] {
    // An open sheet closes itself once phoneHeroPicks turns false. Clearing heroPick makes this
    // memo false again, so the watch settles after one round.
    auto* stale = kit::MakeMemo<bool>([u] { return u->phone.heroPick.Get() && !phoneHeroPicks(*u); });
    kit::Watch(sheet, [u, stale] {
      if (stale->Get()) kit::Untracked([&] {
          u->phone.heroPick.Set(false);
          return 0;
        });
    });
  });
  return sheet;
}

}  // namespace zorel::ui
