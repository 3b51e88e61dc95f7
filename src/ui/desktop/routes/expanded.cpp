#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/imported_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;
using Pal = theme::Pal;

namespace expanded {

Motion motionFrom(float listFrom) {
  Motion m;
  m.listFrom = std::max<double>(listFrom, 226);
  bool moves = listFrom > 226;
  m.listIn = moves ? 0 : 1;
  m.fade = moves ? 0 : 1;
  return m;
}

double detailOpacity(double fade) { return std::min(1.4 * fade, 1.0); }

double easeOut(double t) { return 1 - std::pow(1 - t, 3); }

}  // namespace expanded

void closeCell(UI& ui) {
  ui.home.x.Set("");
  ui.home.sub.Set("");
}

namespace {

// Runs an animation of v from `from` to 1 after delay ms (at once under the still flag).
void later(QObject* owner, int delay, double from, double to, int ms, QEasingCurve curve, std::function<void(double)> set) {
  set(from);
  if (from == to) return;
  QPointer<QObject> o(owner);
  QTimer::singleShot(kit::Still() ? 0 : delay, owner, [o, from, to, ms, curve, set] {
    if (o) kit::Animate(o, from, to, ms, curve, set);
  });
}

}  // namespace

QWidget* RoutesExpanded(UI& ui, const Pal& p, float width, QWidget* parent) {
  auto* pane = new QWidget(parent);
  pane->setObjectName("routes-expanded");
  auto* pl = new QHBoxLayout(pane);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  expanded::Motion m = expanded::motionFrom(ui.home.listFrom);
  ui.home.listFrom = 0;
  kit::Build(pane, [&] {
    auto* list = RoutesListColumn(ui, p, pane);
    list->setAccessibleName(controls::QS(std::string(T("分组策略", "Route groups"))));
    pl->addWidget(list);
    auto* line = new controls::Box(pane);
    line->setFixedWidth(1);
    line->look.fill = controls::Fixed(p.hair);
    pl->addWidget(line);
    auto* right = new QWidget(pane);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(24, 8, 14, 0);
    top->addStretch(1);
    auto* collapse = controls::IconBtn(right, p, "×", std::string(T("收起", "Collapse")), 18);
    collapse->setObjectName("collapse");
    UI* u = &ui;
    QObject::connect(collapse, &QAbstractButton::clicked, collapse, [u] { closeCell(*u); });
    top->addWidget(collapse);
    // A route group's detail carries its own collapse button in its head; this one serves the
    // other pages the column shows (an inner group, nothing).
    kit::Watch(collapse, [u, collapse] {
      std::string id = shownSelection(*u);
      collapse->setVisible(id.empty() || id.rfind("g:", 0) == 0);
    });
    rl->addLayout(top);
    rl->addWidget(RoutesDetailColumn(ui, p, right), 1);
    right->setFixedWidth(std::max(0, int(std::lround(width)) - 226));
    pl->addWidget(right, 1);
    // List width: from the board cell's width down to 226.
    later(list, 0, m.listFrom, 226, 400, kit::Bezier(0.32, 0.86, 0.22, 1),
          [list](double v) { list->setFixedWidth(int(std::lround(v))); });
    // The list's items slide in.
    later(list, 220, m.listIn, 1, 320, QEasingCurve(QEasingCurve::OutCubic), [u](double v) {
      (void)v;
      (void)u;
    });
    // The detail fades in.
    auto* eff = new QGraphicsOpacityEffect(right);
    right->setGraphicsEffect(eff);
    later(right, 60, m.fade, 1, 520, kit::Smooth(), [right, eff](double v) {
      double o = expanded::detailOpacity(v);
      if (o >= 1) {
        if (right->graphicsEffect() == eff) right->setGraphicsEffect(nullptr);
        return;
      }
      eff->setOpacity(o);
    });
  });
  return pane;
}

}  // namespace zorel::ui
