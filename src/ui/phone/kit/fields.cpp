// The phone's field frame: the touch-sized box round a one-line field.
#include <QLayout>

#include <algorithm>

#include "ui/base/controls/outer_ring.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

using namespace controls;

Box* phoneFieldFrame(Field* f, const Pal& p, PhoneFieldLook look) {
  QWidget* parent = f->parentWidget();
  auto* box = new Box(parent);
  box->setObjectName(f->objectName() + "-frame");
  box->setMinimumHeight(look.minHeight);
  // A field of a fixed width keeps it as its frame's; one that grows lets its frame grow.
  if (f->minimumWidth() == f->maximumWidth() && f->maximumWidth() < QWIDGETSIZE_MAX) {
    box->setFixedWidth(f->maximumWidth());
  } else {
    box->setMinimumWidth(0);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  f->setMinimumWidth(0);
  f->setMaximumWidth(QWIDGETSIZE_MAX);
  if (QLayout* pl = parent ? parent->layout() : nullptr) {
    if (QLayoutItem* was = pl->replaceWidget(f, box)) delete was;
  }
  f->setParent(box);
  f->bare = true;
  // The line edit keeps 2 px a side of its own inside its margins.
  f->setTextMargins(0, 0, 0, 0);
  // The field's own face (the settings type in the monospaced one) at the phone's size, as
  // the palette scales it.
  QFont sized = MakeFont(p, {look.text, static_cast<int>(look.weight)});
  QFont font = f->font();
  controls::SetFontPx(font, controls::FontPx(sized));
  font.setWeight(sized.weight());
  f->setFont(font);
  f->setMaximumHeight(QWIDGETSIZE_MAX);
  f->setMinimumHeight(std::max(0, look.minHeight - 2 * look.padV));
  f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  box->look.fill = Fixed(p.card);
  box->look.radius = p.r(look.radius);
  if (look.inkBorder) {
    box->look.border = Fixed(p.ink);
  } else {
    auto* looks = new FieldLooks(box);
    box->installEventFilter(looks);
    f->installEventFilter(looks);
    Pal pc = p;
    box->look.border = [looks, pc] { return looks->focus.Get() ? pc.accentLine : looks->over.Get() ? pc.mute : pc.hair; };
    auto* ring = OuterRing::WhereRoom(box, p, p.r(look.radius));
    kit::Watch(box, [looks, ring] { ring->setOn(looks->focus.Get()); });
  }
  box->follow();
  auto* l = box->row(0, QMargins(std::max(0, look.padH - 2), look.padV, std::max(0, look.padH - 2), look.padV));
  l->addWidget(f, 1, Qt::AlignVCenter);
  box->setFocusProxy(f);
  return box;
}

}  // namespace zorel::ui
