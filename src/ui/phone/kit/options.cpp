// The phone layout's option controls: list rows, choice rows with their pick lists, action
// sheets, switch rows and the segmented choice that takes the layout's form.
#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <map>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/window/phone_choice.h"

namespace zorel::ui {

using namespace controls;

// ---- open states ----

namespace {

// Each signal sits behind a unique_ptr, so the raw pointers handed out, which PickSheets also uses
// as keys, keep their address while the map grows.
struct OpenTable {
  std::map<std::string, std::unique_ptr<kit::Signal<bool>>> byKey;
};

// Keyed by window address. The null key holds the states asked for without a widget; no window
// ends them, so they stay until the program does.
std::map<const QObject*, OpenTable>& OpenTables() {
  static std::map<const QObject*, OpenTable> t;
  return t;
}

// The live pick list of each open state, so that two rows of one key mount one list.
std::map<kit::Signal<bool>*, QPointer<QWidget>>& PickSheets() {
  // A QPointer reads null once its list is destroyed, so a leftover entry counts as no list and
  // the next mount builds a new one.
  static std::map<kit::Signal<bool>*, QPointer<QWidget>> m;
  return m;
}

}  // namespace

// Finds or makes the window's table, then the key's signal in it. The result is owned by the
// table: callers must not delete it, nor use it after the window is destroyed.
kit::Signal<bool>* phoneSheetOpen(QWidget* in, const std::string& key) {
  QWidget* win = in ? in->window() : nullptr;
  auto& tables = OpenTables();
  auto it = tables.find(win);
  if (it == tables.end()) {
    it = tables.emplace(win, OpenTable{}).first;
    // A window's states end with it: a later window at the same address starts closed.
    if (win) QObject::connect(win, &QObject::destroyed, [win] {
      // By now win is used only as a key: destroyed is emitted from the QObject destructor, when
      // the widget part is already gone, so it must not be dereferenced.
      auto& t = OpenTables();
      auto at = t.find(win);
      if (at == t.end()) return;
      // Goes before the erase below, which frees the signals. A pick list entry left behind would
      // be found again by a new signal that happened to get the same address.
      for (auto& [k, sig] : at->second.byKey) PickSheets().erase(sig.get());
      t.erase(at);
    });
  }
  auto& slot = it->second.byKey[key];
  if (!slot) slot = std::make_unique<kit::Signal<bool>>(false);
  return slot.get();
}

// ---- list rows ----

controls::Button* phoneListRow(QWidget* parent, const Pal& p, const std::string& key,
                               std::function<QWidget*(QWidget*)> icon, const std::string& title,
                               const std::string& subtitle, TextFn value) {
  Button* row = phoneRow(parent, p);
  row->setObjectName(QS(key));
  row->setAccessibleName(QS(title));
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  if (icon) {
    if (QWidget* i = icon(row)) {
      i->setFixedSize(20, 20);
      SetA11y(i, A11y::Hidden);
      l->addWidget(i);
    }
  }
  auto* texts = new QWidget(row);
  // The texts let the pointer through, so a press on them reaches the row button beneath.
  texts->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->setMinimumWidth(0);
  // With the width hint ignored, a long title cannot widen the row; the stretch of 1 gives the
  // texts what the icon, value and chevron leave.
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  auto* t = Word(texts, p, title, {16, 500}, Fixed(p.ink));
  t->setObjectName("row-title");
  tl->addWidget(t);
  if (!subtitle.empty()) {
    auto* s = MakeText(texts, p, subtitle, {13, 400}, Fixed(p.mute));
    s->setWrap(2);
    s->setObjectName("row-sub");
    tl->addWidget(s);
  }
  l->addWidget(texts, 1);
  if (value) {
    auto* v = MakeText(row, p, value, {15, 400}, Fixed(p.mute));
    v->setObjectName("row-value");
    v->setMinimumWidth(0);
    v->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    l->addWidget(v);
    // At most 45 % of the row.
    struct Cap : QObject {
      QWidget* v;
      Cap(QObject* o, QWidget* v) : QObject(o), v(v) {}
      bool eventFilter(QObject* o, QEvent* e) override {
        // The row already has its new width when the resize event arrives, so a 360-px row caps
        // the value at 360 * 45 / 100 = 162 px. The row is the one object this filter is installed
        // on, which makes the cast valid.
        if (e->type() == QEvent::Resize) v->setMaximumWidth(std::max(0, static_cast<QWidget*>(o)->width() * 45 / 100));
        return false;
      }
    };
    // The filter is a child of the row and ends with it.
    row->installEventFilter(new Cap(row, v));
  }
  l->addWidget(phoneChevron(row, false, Fixed(p.faint)));
  return row;
}

// ---- choice rows ----

std::string phoneChoiceLabel(const std::vector<std::string>& labels, int index) {
  // The sign is tested before the lookup, so -1 (no choice) gives an empty label, as does 3 with
  // three labels.
  return index >= 0 && index < static_cast<int>(labels.size()) ? labels[index] : std::string();
}

namespace {

// Builds the pick list of a choice row once the row stands in its window (its open state is
// that window's), unless a row of the same key has one there already.
class ChoiceMount : public QObject {
 public:
  // The object is a child of its row. It keeps ui by reference, so ui must outlive the row; the
  // palette and callbacks are held by value.
  ChoiceMount(UI& ui, Button* row, const Pal& p, std::string key, std::string title, std::vector<std::string> labels,
              std::function<int()> index, std::function<void(int)> set)
      : QObject(row), ui_(ui), row_(row), p_(p), key_(std::move(key)), title_(std::move(title)),
        labels_(std::move(labels)), index_(std::move(index)), set_(std::move(set)) {}

  // May be called any number of times: it builds the list only when none is live and returns the
  // open state either way. The window is looked up at each call, so the row must already stand in
  // its final window.
  kit::Signal<bool>* mount() {
    kit::Signal<bool>* open = phoneSheetOpen(row_, "pick:" + key_);
    QPointer<QWidget>& live = PickSheets()[open];
    // The list of the row that mounted first stays in use, with that row's title, labels and
    // callbacks.
    if (live) return open;
    std::vector<phoneOpt> opts;
    // An option's ID is its position as text: the labels A and B get "0" and "1". The current
    // index is turned into text the same way for the comparison, so -1 becomes "-1" and marks no
    // row, and a pick is parsed back with stoi.
    for (size_t i = 0; i < labels_.size(); ++i) opts.push_back({std::to_string(i), labels_[i], "", ""});
    auto index = index_;
    auto set = set_;
    // The callbacks hold copies of index and set rather than this, so the list does not reach back
    // into the mount object.
    live = phonePick(
        ui_, row_, p_, open, title_, [opts] { return opts; }, [index] { return std::to_string(index()); },
        [set](const std::string& id) {
          try {
            if (set) set(std::stoi(id));
          } catch (...) {
          }
        });
    return open;
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    // At the Show event the row has been placed, so window() gives the real window. Mounting in
    // the constructor could file the open state under a parent not yet attached to it.
    if (o == row_ && e->type() == QEvent::Show) mount();
    return false;
  }

 private:
  UI& ui_;
  Button* row_;
  Pal p_;
  std::string key_, title_;
  std::vector<std::string> labels_;
  std::function<int()> index_;
  std::function<void(int)> set_;
};

}  // namespace

controls::Button* phoneChoice(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::vector<std::string> labels, std::function<int()> index,
                              std::function<void(int)> set) {
  auto* row = new Button(parent);
  row->setObjectName(QS(key));
  row->setMinimumHeight(44);
  row->setMinimumWidth(0);
  row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* l = row->row(4, QMargins(10, 0, 4, 0));
  l->setAlignment(Qt::AlignVCenter);
  row->rest.radius = row->press.radius = p.r(8);
  row->hasPress = true;
  row->press.fill = Fixed(p.hair2);
  Pal pc = p;
  row->ring = [pc] { return pc.accLine(); };
  row->follow();
  // Takes its own copies of labels and index, which are moved away into ChoiceMount further down.
  // Without an index function the position is -1 and the label empty.
  auto current = [labels, index] { return phoneChoiceLabel(labels, index ? index() : -1); };
  auto* v = WordOf(row, p, current, {15, 400}, Fixed(p.mute));
  v->setObjectName("choice-value");
  v->setMinimumWidth(0);
  v->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  l->addWidget(v, 1);
  l->addWidget(phoneChevron(row, false, Fixed(p.faint)));
  // Spoken as "title, current label", and set again when the state that index reads changes.
  kit::Watch(row, [row, title, current] { row->setAccessibleName(QS(title + ", " + current())); });
  auto* mount = new ChoiceMount(ui, row, p, key, title, std::move(labels), std::move(index), std::move(set));
  row->installEventFilter(mount);
  // A row that is already visible gets no Show event to mount on, so it is done here.
  if (row->isVisible()) mount->mount();
  // Mounts again before opening, which rebuilds the list if it was destroyed since the row was
  // shown. The mount object is the row's child, so it is there for each click.
  QObject::connect(row, &QAbstractButton::clicked, row, [mount] { mount->mount()->Set(true); });
  return row;
}

namespace {
// The choice row is lent to the desktop cards that the phone layout shows.
const bool kPhoneChoiceLent = (phoneChoiceHook() =
                                   [](UI& ui, QWidget* parent, const Pal& p, const std::string& key,
                                      const std::string& title, std::vector<std::string> labels,
                                      std::function<int()> index, std::function<void(int)> set) -> QWidget* {
                                     // The hook is filled during static initialisation: the comma
                                     // expression runs the assignment and then yields true for the
                                     // constant.
                                     return phoneChoice(ui, parent, p, key, title, std::move(labels), std::move(index),
                                                        std::move(set));
                                   },
                               true);
}  // namespace

// ---- action sheets ----

namespace {

// Has to agree with the band rule in phoneActionRows. A danger row at the top does not count:
// danger then plain gives false, plain then danger gives true.
bool BandAfterFirst(const std::vector<phoneAction>& rows) {
  for (size_t i = 1; i < rows.size(); ++i)
    if (rows[i].danger) return true;
  return false;
}

}  // namespace

float phoneActionsNeed(const Pal& p, const std::vector<phoneAction>& rows, float width) {
  std::vector<phoneLine> lines;
  lines.reserve(rows.size());
  // The label size 16 and the sub text must match what phoneActionRows draws, and the 8 below its
  // band height, or the sheet opens at the wrong height.
  for (const phoneAction& a : rows) lines.push_back({a.label, 16, a.sub});
  return phoneRowsNeed(p, lines, width, 0) + (BandAfterFirst(rows) ? 8 : 0);
}

QWidget* phoneActions(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                      const std::string& sub, std::function<std::vector<phoneAction>()> rows) {
  // Wrapping the fixed subtitle in a TextFn selects the other overload, which does the work.
  return phoneActions(ui, host, p, open, title, TextFn([sub] { return sub; }), std::move(rows));
}

QWidget* phoneActionRows(QWidget* parent, const Pal& p, kit::Signal<bool>* open, const std::vector<phoneAction>& list) {
  Pal pc = p;
  auto* w = new QWidget(parent);
  auto* wl = new QVBoxLayout(w);
  wl->setContentsMargins(0, 0, 0, 0);
  wl->setSpacing(0);
  bool band = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const phoneAction& a = list[i];
    // One band at most, and it replaces the rule at that place. Plain, danger, danger gives the
    // band before the second row and a rule before the third; a danger row at the top gets
    // neither.
    if (a.danger && !band && i > 0) {
      auto* b = new Box(w);
      b->setObjectName("action-band");
      b->setFixedHeight(8);
      b->look.fill = Fixed(pc.paper2);
      SetA11y(b, A11y::Hidden);
      wl->addWidget(b);
      band = true;
    } else if (i > 0) {
      wl->addWidget(phoneRule(w, pc));
    }
    // Being off wins over danger, so an unavailable danger row is faint.
    theme::Color c = a.off ? pc.faint : a.danger ? pc.signal : pc.ink;
    Button* row = phoneRow(w, pc);
    row->setObjectName(QS(std::to_string(i)));  // keyed by its place
    row->setAccessibleName(QS(a.label));
    row->setEnabled(!a.off);
    auto* texts = new QWidget(row);
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* tl = new QVBoxLayout(texts);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    auto* lt = Word(texts, pc, a.label, {16, 400}, Fixed(c));
    lt->setObjectName("action-label");
    tl->addWidget(lt);
    if (!a.sub.empty()) {
      auto* st = MakeText(texts, pc, a.sub, {13, 400}, Fixed(pc.mute));
      st->setObjectName("action-sub");
      st->setWrap(2);
      tl->addWidget(st);
    }
    row->layout()->addWidget(texts);
    // The texts are item 0 of the row's layout and ignore their width hint, so the stretch is what
    // gives them the full width.
    static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
    bool off = a.off;
    // Copied because the click handler outlives the list reference.
    auto run = a.run;
    QObject::connect(row, &QAbstractButton::clicked, row, [open, off, run] {
      if (off) return;
      // Closes before running, so an action that sets this same state true again is not undone
      // afterwards.
      if (open) open->Set(false);
      if (run) run();
    });
    wl->addWidget(row);
  }
  return w;
}

QWidget* phoneActions(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                      TextFn sub, std::function<std::vector<phoneAction>()> rows) {
  Pal pc = p;
  auto contentH = [pc, rows](float w) { return phoneActionsNeed(pc, rows(), w); };
  auto body = [pc, open, rows](QWidget* box, QVBoxLayout* col) {
    // Shared through a pointer so that copies of the key function count on together.
    auto turn = std::make_shared<int>(0);
    col->addWidget(kit::Rebuild<int>(
        box,
        [rows, turn] {
          (void)rows();
          // phoneAction holds a std::function and cannot be compared, so the key is a counter:
          // calling rows() subscribes to what it reads, and each run returns a new number (1, then
          // 2), which forces a rebuild.
          return ++*turn;
        },
        [pc, open, rows](QWidget* parent) -> QWidget* {
          // Read untracked, since the key function above already carries the dependency.
          return phoneActionRows(parent, pc, open, kit::Untracked([&] { return rows(); }));
        }));
  };
  return phoneSheetOf(ui, host, p, open, [title] { return title; }, std::move(sub), contentH, body);
}

// ---- the segmented choice ----

OptSegTv& optSegTvHook() {
  static OptSegTv hook;
  return hook;
}

QWidget* optSeg(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                std::function<int()> index, std::vector<std::string> labels, std::function<void(int)> set) {
  if (auto& tv = optSegTvHook()) {
    // A null result means the TV form does not apply here, and the choice falls through to the
    // next form. Hence the arguments are passed on without being moved.
    if (QWidget* w = tv(ui, parent, p, key, title, index, labels, set)) return w;
  }
  // The width is read untracked: the form is settled at build time, and a later resize does not
  // make the surrounding builder depend on it.
  if (kit::Untracked([&] { return onPhone(ui); })) return phoneChoice(ui, parent, p, key, title, labels, index, set);
  // Starts at the current index, so the first pass of the reporting watch below finds both equal
  // and does not call set. The signal is freed when the segment is destroyed.
  auto* value = new kit::Signal<int>(kit::Untracked([&] { return index ? index() : -1; }));
  QWidget* seg = ActSeg(parent, p, value, labels);
  seg->setObjectName(QS(key));
  seg->setAccessibleName(QS(title));
  QObject::connect(seg, &QObject::destroyed, [value] { delete value; });
  kit::Watch(seg, [value, index] {
    if (index) value->Set(index());
  });
  // Reports a change only when it differs from index(). With index 0, a tap on the third label
  // makes value 2 and calls set(2); once index() is 2 the watch above writes 2 back, the two agree
  // and the loop ends.
  kit::Watch(seg, [value, index, set] {
    int mine = value->Get();
    // Untracked, so that value alone triggers this watch, not the state that index or set reads.
    kit::Untracked([&] {
      if (set && (!index || mine != index())) set(mine);
      return 0;
    });
  });
  return seg;
}

namespace {
// The desktop cards that the phone and TV layouts show (the TUN card's stack) take the same
// form-picking choice.
const bool kOptSegLent = (optSegHook() =
                              [](UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                                 std::function<int()> index, std::vector<std::string> labels,
                                 std::function<void(int)> set) -> QWidget* {
                                return optSeg(ui, parent, p, key, title, std::move(index), std::move(labels),
                                              std::move(set));
                              },
                          true);
}  // namespace

// ---- switch rows ----

std::function<bool(UI&, const std::string&, const std::string&)>& phoneOptMatchHook() {
  static std::function<bool(UI&, const std::string&, const std::string&)> hook;
  return hook;
}

namespace {

// The disabled look is fixed at construction, so a change of it needs a new mark; only the
// progress is read afresh at each paint.
class SwitchMark : public QWidget {
 public:
  SwitchMark(QWidget* parent, const Pal& p, std::function<float()> progress, bool disabled)
      : QWidget(parent), pal_(p), progress_(std::move(progress)), disabled_(disabled) {
    setFixedSize(51, 31);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
    setObjectName("switch-mark");
  }
  float progress() const { return progress_ ? progress_() : 0; }
  bool disabled() const { return disabled_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Clamped because progress comes from the caller: 1.2 is painted as fully on.
    PaintSwitchFace(p, pal_, QRectF(rect()), std::clamp(progress(), 0.0f, 1.0f), disabled_);
  }

 private:
  Pal pal_;
  std::function<float()> progress_;
  bool disabled_;
};

// The row: hair2 while pressed (not while disabled), a 1-px hair2 line along its bottom. It
// reports its state as a switch and never flips itself: checked() is the state.
class SwitchRow : public Button {
 public:
  SwitchRow(QWidget* parent, const Pal& p) : Button(parent), hair2_(p.hair2) {
    // The ring function outlives the constructor's reference, so it keeps its own palette copy.
    Pal pc = p;
    ring = [pc] { return pc.accLine(); };
    setCheckable(true);
  }

 protected:
  // Qt calls this on every click of a checkable button and would flip the check by default. Left
  // empty, the state changes only through setChecked.
  void nextCheckState() override {}
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (isDown() && isEnabled()) p.fillRect(rect(), Q(hair2_));
    // The line starts where the row's content does (a sub-option's stands in by its margin).
    int in = contentsMargins().left();
    p.fillRect(QRect(in, height() - 1, width() - in, 1), Q(hair2_));
    if (hasFocus() && ring) {
      p.setRenderHint(QPainter::Antialiasing);
      // The 2-px pen is centred on its path, so the 1-px inset keeps it inside the row. At a
      // height of 52 the lower edge runs at 50 and covers 49 to 51, leaving the bottom line at 51
      // visible.
      p.setPen(QPen(Q(theme::Alpha(ring(), 0.55)), 2));
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -2), 6, 6);
    }
  }

 private:
  theme::Color hair2_;
};

}  // namespace

QWidget* phoneSwitchMark(QWidget* parent, const Pal& p, std::function<float()> progress, bool disabled) {
  auto* m = new SwitchMark(parent, p, progress, disabled);
  // Reads progress just to subscribe to it; the painting itself happens later, outside the watch.
  kit::Watch(m, [m, progress] {
    if (progress) (void)progress();
    m->update();
  });
  return m;
}

QWidget* phoneSwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                     TextFn desc, std::function<bool()> checked, std::function<bool()> disabled,
                     std::function<void(bool)> toggle) {
  std::string d = desc ? kit::Untracked([&] { return desc(); }) : std::string();
  // Decided before anything is created, so a rejected row leaves no widget in parent. Callers must
  // handle the null result.
  if (auto& match = phoneOptMatchHook(); match && !match(ui, label, d)) return nullptr;
  auto* row = new SwitchRow(parent, p);
  row->setObjectName(QS(key));
  row->setAccessibleName(QS(label));
  SetA11y(row, A11y::Toggle);
  row->setMinimumHeight(52);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* l = row->row(12, QMargins(0, 10, 0, 10));
  auto isChecked = [checked] { return checked && checked(); };
  auto isOff = [disabled] { return disabled && disabled(); };
  kit::Watch(row, [row, isChecked] { row->setChecked(isChecked()); });
  kit::Watch(row, [row, isOff] { row->setEnabled(!isOff()); });

  // The animated value: 1 on, 0 off, over 180 ms with ease-out.
  auto* value = new kit::Signal<float>(kit::Untracked([&] { return isChecked() ? 1.0f : 0.0f; }));
  QObject::connect(row, &QObject::destroyed, [value] { delete value; });
  // The watch needs one slot that lasts between its runs. The QPointer inside turns null if the
  // animation is deleted on its own, so stop() is not called on a dead object.
  auto anim = std::make_shared<QPointer<QVariantAnimation>>();
  kit::Watch(row, [row, value, isChecked, anim] {
    float to = isChecked() ? 1.0f : 0.0f;
    kit::Untracked([&] {
      // The old run is stopped first, or two animations would write to value. Switched off at 0.4
      // on the way up, the mark travels from 0.4 to 0, not from 1.
      if (*anim) (*anim)->stop();
      *anim = kit::Animate(row, value->Peek(), to, 180, kit::Bezier(0, 0, 0.58, 1),
                           [value](double v) { value->Set(static_cast<float>(v)); });
      return 0;
    });
  });

  auto* texts = new QWidget(row);
  texts->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  // Label and description wrap to every line they need: a cut setting name or note hides
  // what the switch does.
  auto* lt = phonekit::MakePad(texts, p, [label] { return label; }, {16, 600}, Fixed(p.ink), false);
  lt->setObjectName("switch-label");
  lt->setLines(0);
  lt->setMinimumWidth(0);
  lt->setAccessible(label);
  tl->addWidget(lt);
  if (desc) {
    auto* dt = phonekit::MakePad(texts, p, desc, {13, 400}, Fixed(p.mute), false);
    dt->setObjectName("switch-desc");
    dt->setLines(0);
    dt->setLineHeight(1.35);
    // An empty description is hidden, so it takes no line or spacing below the label.
    kit::Watch(dt, [dt, desc] { dt->setVisible(!desc().empty()); });
    tl->addWidget(dt);
  }
  l->addWidget(texts, 1, Qt::AlignVCenter);
  Pal pc = p;
  // Only a change of the disabled state builds a new mark. The value belongs to the row, so the
  // new mark stands where the old one did.
  l->addWidget(kit::Rebuild<bool>(row, isOff, [pc, value, isOff](QWidget* region) -> QWidget* {
                 bool off = kit::Untracked([&] { return isOff(); });
                 return phoneSwitchMark(region, pc, [value] { return value->Get(); }, off);
               }),
               0, Qt::AlignVCenter);
  QObject::connect(row, &QAbstractButton::clicked, row, [isOff, isChecked, toggle] {
    if (kit::Untracked([&] { return isOff(); })) return;
    // The next state is the opposite of checked() as read at the click, not of the button's own
    // check. If toggle changes that state, the watches above update the check and start the
    // animation.
    bool now = kit::Untracked([&] { return isChecked(); });
    if (toggle) toggle(!now);
  });
  return row;
}

}  // namespace zorel::ui
