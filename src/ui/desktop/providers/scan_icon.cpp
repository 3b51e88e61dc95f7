#include "ui/desktop/providers/scan_icon.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/window/view.h"

namespace zorel::ui::providers {

using namespace controls;

ScanMark::ScanMark(QWidget* parent, int size, ColorFn color) : QWidget(parent), color_(std::move(color)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  SetA11y(this, A11y::Hidden);
  // The colour can follow the frame's hover and press.
  kit::Watch(this, [this] {
    (void)color_();
    update();
  });
}

void ScanMark::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  double s = width();
  double lw = std::max(1.5, s / 11.0);
  double in = lw / 2;     // strokes stay inside the box
  double arm = s * 0.3;   // length of a bracket's arm
  double r = s * 0.14;    // rounding of a bracket's corner
  g.setPen(QPen(Q(color_()), lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  QPainterPath path;
  auto corner = [&](double x, double y, double dx, double dy) {
    // From the end of the vertical arm, round the corner, to the end of the horizontal arm.
    path.moveTo(x, y + dy * arm);
    path.lineTo(x, y + dy * r);
    path.quadTo(x, y, x + dx * r, y);
    path.lineTo(x + dx * arm, y);
  };
  corner(in, in, 1, 1);
  corner(s - in, in, -1, 1);
  corner(in, s - in, 1, -1);
  corner(s - in, s - in, -1, -1);
  path.moveTo(s * 0.2, s / 2);
  path.lineTo(s * 0.8, s / 2);
  g.drawPath(path);
}

Button* ProvScanIcon(UI& ui, const theme::Pal& p, QWidget* parent) {
  auto* b = new Button(parent);
  ColorFn label = CtlFrame(b, p, 0, 38);
  b->layout()->setContentsMargins(0, 0, 0, 0);
  b->setFixedWidth(b->height());
  b->setObjectName("scan");
  std::string word(i18n::T("扫码", "Scan QR"));
  b->setAccessibleName(QS(word));
  kit::SetTip(b, word);
  b->layout()->addWidget(new ScanMark(b, 17, label));
  b->follow();
  UI* u = &ui;
  Pal pc = p;
  QObject::connect(b, &QAbstractButton::clicked, b, [u, pc, b] {
    auto* menu = new PopMenu(b, pc, ProvScanMenu(*u));
    menu->open();
  });
  return b;
}

}  // namespace zorel::ui::providers
