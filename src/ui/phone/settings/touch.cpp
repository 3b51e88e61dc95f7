/*
 * Builds the rows of the touch settings pages and keeps the open state of their pick lists. The
 * rows store no setting of their own: they call the functions they were given inside watches, so a
 * change behind those functions redraws text, switch and accessible name. A tap goes the other
 * way, into an open signal or a callback, and the row changes only once the functions answer
 * differently. Open states sit in a static table outside the widgets, which is why a rebuilt row
 * finds its list as it was.
 */
#include "ui/phone/settings/touch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/desktop/settings/section_icon.h"
#include "ui/window/ui.h"

namespace zorel::ui::phoneset {

using namespace controls;

namespace {

// Keeps a widget at most a share of another's width.
class ShareOfWidth : public QObject {
 public:
  // The filter is a child of the watched widget and ends with it; the held widget may go earlier,
  // which the QPointer notices.
  ShareOfWidth(QWidget* of, QWidget* held, double share) : QObject(of), held_(held), share_(share) {
    of->installEventFilter(this);
  }

 protected:
  // Sets the cap on each resize, rounded down: a row 400 wide with a share of 0.45 leaves the held
  // widget at most 180. Returning false lets the row handle the resize as usual.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && held_)
      held_->setMaximumWidth(static_cast<int>(static_cast<QWidget*>(o)->width() * share_));
    return false;
  }

 private:
  QPointer<QWidget> held_;
  double share_;
};

// Copies the rest radius as it is at the call, so a caller that wants rounded corners sets it
// first, as ChoiceRow does.
void Pressed(Button* b, const Pal& p) {
  b->press.fill = Fixed(p.hair2);
  b->press.radius = b->rest.radius;
  b->hasPress = true;
  b->follow();
}

}  // namespace

kit::Signal<bool>& SheetOpen(UI& ui, const std::string& win, const std::string& key) {
  // Per UI (a UI made where an ended one lay starts afresh), then per window and key.
  struct Slot {
    // Tells a living UI from an ended one whose address was used again, which the map's raw
    // pointer cannot do.
    std::weak_ptr<const UI> owner;
    std::map<std::string, std::unique_ptr<kit::Signal<bool>>> open;
  };
  static std::map<const UI*, Slot> table;
  Slot& s = table[&ui];
  std::weak_ptr<const UI> self = ui.weak_from_this();
  // Neither owner ordering before the other means both share one control block. This works for
  // expired pointers too, where comparing lock() results would not.
  bool same = !s.owner.owner_before(self) && !self.owner_before(s.owner);
  if (!same) {
    // Destroys the signals of the ended UI, so references handed out for it end here. A slot just
    // made passes through here as well, with nothing to clear.
    s.open.clear();
    s.owner = self;
  }
  // The line break keeps the two parts apart, as in "main\npick:lang". Each signal has its own
  // heap object, so the pointer ChoiceRow keeps stays valid while the map grows.
  auto& sig = s.open[win + "\n" + key];
  if (!sig) sig = std::make_unique<kit::Signal<bool>>(false);
  return *sig;
}

// An empty iconID leaves the icon out and an empty value function leaves the value out. The click
// is not connected here; that is left to the caller.
Button* ListRow(QWidget* parent, const Pal& p, const std::string& key, const std::string& iconID,
                const std::string& title, TextFn value) {
  Button* row = phoneRow(parent, p);
  row->setObjectName(QS(key));
  row->setAccessibleName(QS(title));
  row->setMinimumHeight(52);
  // A button's own policy takes its size hint as its least width: a long value would widen
  // the page.
  row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  Pressed(row, p);
  // Relies on phoneRow giving the row a horizontal layout, since the cast is unchecked.
  auto* l = static_cast<QHBoxLayout*>(row->layout());
  if (!iconID.empty()) l->addWidget(setwin::SectionIcon(row, iconID, 20, Fixed(p.ink2)), 0, Qt::AlignVCenter);
  auto* name = Word(row, p, title, {16, 500}, Fixed(p.ink));
  name->setMinimumWidth(0);
  l->addWidget(name, 1);
  if (value) {
    auto* v = MakeText(row, p, value, {15, 400}, Fixed(p.mute));
    v->setObjectName("value");
    v->setMinimumWidth(0);
    v->setAlign(Qt::AlignRight | Qt::AlignVCenter);
    kit::Watch(v, [v, value] { v->setAccessible(value()); });
    // The value gets at most 45% of the row, so a long one cannot push the title away.
    new ShareOfWidth(row, v, 0.45);
    l->addWidget(v, 0);
  }
  l->addWidget(phoneChevron(row, false, Fixed(p.faint)), 0, Qt::AlignVCenter);
  row->setCursor(Qt::PointingHandCursor);
  return row;
}

std::string ChoiceLabel(const std::vector<std::string>& labels, int index) {
  if (index < 0 || index >= static_cast<int>(labels.size())) return "";
  return labels[static_cast<size_t>(index)];
}

// The click only sets the open signal, and phonePick is given the same signal to show the list by.
// The labels are copied at the call; index is asked again whenever the text or the current pick is
// needed.
Button* ChoiceRow(UI& ui, QWidget* parent, const Pal& p, const std::string& win, const std::string& key,
                  const std::string& title, std::vector<std::string> labels, std::function<int()> index,
                  std::function<void(int)> choose) {
  kit::Signal<bool>* open = &SheetOpen(ui, win, "pick:" + key);
  auto current = [labels, index] { return ChoiceLabel(labels, index()); };
  auto* b = new Button(parent);
  b->setObjectName(QS("choice-" + key));
  b->rest.radius = p.r(8);
  Pressed(b, p);
  auto* l = b->row(4, {10, 0, 4, 0});
  b->setMinimumHeight(44);
  b->setMinimumWidth(0);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* word = WordOf(b, p, current, {15, 400}, Fixed(p.mute));
  word->setMinimumWidth(0);
  l->addWidget(word, 1);
  l->addWidget(phoneChevron(b, false, Fixed(p.faint)), 0, Qt::AlignVCenter);
  kit::Watch(b, [b, title, current] { b->setAccessibleName(QS(title + ", " + current())); });
  b->setCursor(Qt::PointingHandCursor);
  QObject::connect(b, &QAbstractButton::clicked, b, [open] { open->Set(true); });
  std::vector<phoneOpt> opts;
  // An option's id is its position as text: three labels give "0", "1" and "2". Equal labels
  // therefore stay separate choices.
  for (size_t i = 0; i < labels.size(); ++i) opts.push_back({std::to_string(i), labels[i], "", ""});
  phonePick(
      ui, b, p, open, title, [opts] { return opts; }, [index] { return std::to_string(index()); },
      [choose](const std::string& id) {
        int i = -1;
        // std::stoi throws on text that is no number or does not fit an int; such an id is dropped
        // without calling choose.
        try {
          i = std::stoi(id);
        } catch (...) {
          return;
        }
        if (choose) choose(i);
      });
  return b;
}

Button* SwitchRow(QWidget* parent, const Pal& p, const std::string& key, const std::string& label, TextFn desc,
                  std::function<bool()> checked, std::function<bool()> disabled, std::function<void(bool)> toggle) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  SetA11y(b, A11y::Toggle);
  b->setCheckable(true);
  b->setMinimumHeight(52);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without a disabled function the row counts as enabled.
  auto off = [disabled] { return disabled && disabled(); };
  b->press.fill = [off, p] { return off() ? theme::kClear : p.hair2; };
  b->hasPress = true;
  b->follow();
  auto* l = b->row(12, {0, 10, 0, 10});
  auto* texts = new QWidget(b);
  // Taps on the texts fall through to the button beneath them.
  texts->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* tl = new QVBoxLayout(texts);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(2);
  // Label and description wrap to every line they need: a cut setting name or note hides
  // what the switch does.
  auto* name = phonekit::MakePad(texts, p, [label] { return label; }, {16, 600}, Fixed(p.ink), false);
  name->setObjectName("switch-label");
  name->setLines(0);
  name->setMinimumWidth(0);
  tl->addWidget(name);
  if (desc) {
    auto* d = phonekit::MakePad(texts, p, desc, {13, 400}, Fixed(p.mute), false);
    d->setObjectName("switch-desc");
    d->setLines(0);
    d->setLineHeight(1.35);
    d->setMinimumWidth(0);
    kit::Watch(d, [d, desc] {
      std::string t = desc();
      d->setVisible(!t.empty());
      d->setAccessible(t);
    });
    tl->addWidget(d);
  }
  texts->setMinimumWidth(0);
  // Ignored makes the layout disregard the texts' width hint, so long wording wraps in the space
  // left of the mark.
  texts->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->addWidget(texts, 1, Qt::AlignVCenter);
  // The mark's knob: 1 on, 0 off, moving over 180 ms (ease-out) from where it is.
  auto* value = new kit::Signal<float>(kit::Untracked([&] { return checked() ? 1.0f : 0.0f; }));
  QObject::connect(b, &QObject::destroyed, [value] { delete value; });
  auto anim = std::make_shared<QPointer<QVariantAnimation>>();
  // Only checked() is tracked. The old animation is stopped first, so two never write the knob at
  // once: turned off while at 0.6, the knob runs from 0.6 to 0.
  kit::Watch(b, [b, value, checked, anim] {
    float to = checked() ? 1.0f : 0.0f;
    kit::Untracked([&] {
      if (*anim) (*anim)->stop();
      *anim = kit::Animate(b, value->Peek(), to, 180, kit::Bezier(0, 0, 0.58, 1),
                           [value](double v) { value->Set(static_cast<float>(v)); });
      return 0;
    });
  });
  Pal pc = p;
  // The mark is made anew when the disabled state flips. The knob's signal lives outside it, so
  // the position carries over.
  l->addWidget(kit::Rebuild<bool>(b, off, [pc, value, off](QWidget* region) -> QWidget* {
                 bool o = kit::Untracked([&] { return off(); });
                 auto* mark = phoneSwitchMark(region, pc, [value] { return value->Get(); }, o);
                 mark->setObjectName("switch-mark");
                 mark->setAttribute(Qt::WA_TransparentForMouseEvents);
                 return mark;
               }),
               0, Qt::AlignVCenter);
  kit::Watch(b, [b, checked, off] {
    b->setChecked(checked());
    // Disabled: no press, no highlight, and assistive technology hears it.
    b->setEnabled(!off());
  });
  // Qt flips a checkable button before it emits clicked. With checked() false, the click shows
  // true, setChecked puts false back and toggle(true) is called; the watch above then shows
  // whatever checked() has become.
  QObject::connect(b, &QAbstractButton::clicked, b, [b, checked, off, toggle] {
    // The row shows what checked() says, not the click's own flip.
    bool c = kit::Untracked([&] { return checked(); });
    b->setChecked(c);
    if (kit::Untracked([&] { return off(); })) return;
    if (toggle) toggle(!c);
  });
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace zorel::ui::phoneset
