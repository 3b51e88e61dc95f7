#include "ui/base/controls/choice.h"

#include <QBoxLayout>

#include "ui/base/controls/dress.h"
#include "ui/base/controls/menu.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"

namespace zorel::ui::controls {

QWidget* SegmentedBy(QWidget* parent, const Pal& p, int count, std::function<std::string(int)> label,
                     std::function<int()> selected, std::function<void(int)> choose, float height) {
  return SegmentedBy(parent, p, count, std::move(label), std::move(selected), std::move(choose), height, SegOptions{});
}

QWidget* SegmentedBy(QWidget* parent, const Pal& p, int count, std::function<std::string(int)> label,
                     std::function<int()> selected, std::function<void(int)> choose, float height,
                     const SegOptions& opts) {
  auto* track = new Box(parent);
  track->setObjectName("segmented");
  kit::SetRole(track, QAccessible::Grouping);
  track->look.fill = Fixed(p.hair2);
  track->look.radius = p.r(8);
  track->setFixedHeight(static_cast<int>(height));
  auto* l = track->row(0, QMargins(2, 2, 2, 2));
  Pal pc = p;
  Color selFill = p.dark ? theme::Mix(p.paper, p.ink, 0.14) : p.card;
  bool bracket = p.pick == "bracket";
  for (int i = 0; i < count; ++i) {
    auto* b = new Button(track);
    b->setObjectName(opts.key ? QS(opts.key(i)) : QString("segment-%1").arg(i));
    kit::SetRole(b, QAccessible::RadioButton);
    b->setCheckable(true);
    b->ring = [pc] { return pc.accLine(); };
    b->hasHover = b->hasPress = true;
    // A segment is the track's height less its padding, not its caption's: the lifted card,
    // the hover fill and the click target all reach the track's inner edges.
    b->setSizePolicy(b->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    b->rest.radius = b->hover.radius = b->press.radius = p.r(6);
    auto on = [selected, i] { return selected() == i; };
    b->rest.fill = [on, selFill, bracket] { return on() && !bracket ? selFill : theme::kClear; };
    b->rest.shadow = [on, bracket] { return on() && !bracket ? Color{0, 0, 0, 36} : theme::kClear; };
    b->rest.sy = 1;
    b->rest.blur = 2;
    b->hover = b->rest;
    b->hover.fill = [on, selFill, bracket, pc] { return on() && !bracket ? selFill : pc.hover; };
    b->press = b->rest;
    b->press.fill = [on, selFill, bracket, pc] { return on() && !bracket ? selFill : pc.hair; };
    auto* bl = b->row(0, QMargins(opts.pad, 0, opts.pad, 0));
    // A filling segment lets its caption take its whole width (centring it itself), so the
    // caption is cut only when the segment is narrower than it.
    if (!opts.fill) bl->setAlignment(Qt::AlignCenter);
    auto* t = CtlWord(b, p, [label, i] { return label(i); }, [on, pc] { return on() ? pc.ink : pc.ink2; }, 500);
    if (opts.fill) {
      // The text elides to whatever width the segment gets.
      t->setMinimumWidth(0);
      t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      t->setAlign(Qt::AlignCenter);
      b->setMinimumWidth(0);
      b->setSizePolicy(QSizePolicy::Ignored, b->sizePolicy().verticalPolicy());
    }
    if (opts.enabled && !opts.enabled(i)) b->setEnabled(false);
    if (opts.tip) {
      std::string tip = opts.tip(i);
      if (!tip.empty()) kit::SetTip(b, tip);
    }
    kit::Watch(t, [t, on] {
      QFont f = t->font();
      f.setWeight(on() ? QFont::DemiBold : QFont::Medium);
      t->setFont(f);
    });
    bl->addWidget(t);
    kit::Watch(b, [b, on, label, i] {
      bool chosen = on();
      b->setChecked(chosen);
      b->setProperty("selected", chosen);
      b->setAccessibleName(QS(label(i)));
    });
    QObject::connect(b, &QAbstractButton::clicked, b, [b, choose, on, i] {
      choose(i);
      // A click on the chosen segment leaves it chosen.
      b->setChecked(kit::Untracked(on));
    });
    // Bracket skins mark the chosen segment with their bracket box in place of the lifted card.
    Picked(b, p, on);
    b->follow();
    l->addWidget(b, opts.fill ? 1 : 0);
  }
  track->follow();
  if (opts.fill) {
    track->setMinimumWidth(0);
    track->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    track->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  return track;
}

QWidget* ActSeg(QWidget* parent, const Pal& p, kit::Signal<int>* index, std::function<std::vector<std::string>()> labels) {
  int count = static_cast<int>(kit::Untracked([&] { return labels(); }).size());
  return SegmentedBy(
      parent, p, count,
      [labels](int i) {
        std::vector<std::string> ls = labels();
        return i < static_cast<int>(ls.size()) ? ls[i] : std::string();
      },
      [index] { return index->Get(); }, [index](int i) { index->Set(i); }, 28);
}

QWidget* ActSeg(QWidget* parent, const Pal& p, kit::Signal<int>* index, const std::vector<std::string>& labels) {
  return ActSeg(parent, p, index, [labels] { return labels; });
}

}  // namespace zorel::ui::controls
