/*
 * Picks a layout name from the cell's size and builds the cell for it. The name is settled once,
 * at the build, while the texts keep reading the live snapshot, so new data needs no new build but
 * a new size does.
 */
#include "ui/desktop/takeover/compact.h"

#include <QBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/takeover/model.h"

namespace zorel::ui::takeover {

using controls::Fixed;
using controls::FontSpec;

// Height decides first, and 120 and 260 already count as tall and wide: 259 by 119 gives "mini",
// 260 by 119 "strip", 259 by 120 "column".
std::string compactViewFor(int width, int height) {
  if (height < 120) return width < 260 ? "mini" : "strip";
  return width < 260 ? "column" : "wide";
}

QWidget* TakeoverCompact(UI& ui, QWidget* parent, const theme::Pal& p, const std::string& view) {
  UI* u = &ui;
  auto* cell = new controls::Box(parent);
  cell->setObjectName("takeover-compact");
  auto* col = cell->column(5, {18, 12, 18, 12});
  col->addWidget(controls::Kicker(cell, p, std::string(i18n::T("模式与接管", "Modes and takeover"))));

  auto* bodyRow = new QWidget(cell);
  auto* row = new QHBoxLayout(bodyRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  FontSpec bodyF{view == "wide" ? 24.0 : 17.0, 600};
  bodyF.display = true;
  auto* body = controls::MakeText(
      bodyRow, p, [u] { return compactBody(*u->snap.Get()); }, bodyF, Fixed(p.ink));
  body->setObjectName("takeover-entries");
  body->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  row->addWidget(body, view == "strip" ? 0 : 1);
  col->addWidget(bodyRow);

  if (view != "mini") {
    // The gateway shows as its snapshot says until the gateway switch's own state joins it.
    auto sub = [u] {
      const auto& s = *u->snap.Get();
      return compactSub(s, gatewayShownOn(s, std::nullopt));
    };
    auto* subT = controls::MakeText(view == "strip" ? bodyRow : cell, p, sub, FontSpec{11.5}, Fixed(p.mute));
    subT->setObjectName("takeover-shared");
    // In the strip this line shares the entries' row; its ignored width hint lets it shrink to the
    // space left instead of pushing the entries.
    if (view == "strip") {
      subT->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      row->addWidget(subT, 1);
    } else {
      subT->setWrap(2);
      col->addWidget(subT);
    }
    // Hidden while empty, so the column keeps no gap for it.
    kit::Watch(subT, [subT, sub] { subT->setVisible(!sub().empty()); });
  }
  col->addStretch(1);
  return cell;
}

}  // namespace zorel::ui::takeover
