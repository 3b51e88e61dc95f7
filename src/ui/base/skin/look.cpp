#include "ui/base/skin/look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace zorel::ui::skin {

namespace {
QColor Q(theme::Color c) { return QColor(c.r, c.g, c.b, c.a); }
}  // namespace

void CornerBrackets(QPainter& p, double x, double y, double w, double h, double a, double t, QColor c) {
  for (double left : {x, x + w - a}) {
    p.fillRect(QRectF(left, y, a, t), c);
    p.fillRect(QRectF(left, y + h - t, a, t), c);
  }
  for (double top : {y, y + h - a}) {
    p.fillRect(QRectF(x, top, t, a), c);
    p.fillRect(QRectF(x + w - t, top, t, a), c);
  }
}

void BracketBox(QPainter& p, bool ticks, double x, double y, double w, double h, QColor c) {
  p.save();
  QPainterPath path;
  path.moveTo(x + 0.5, y + 0.5);
  path.lineTo(x + w - 0.5, y + 0.5);
  path.lineTo(x + w - 0.5, y + h - 0.5);
  path.lineTo(x + 0.5, y + h - 0.5);
  path.closeSubpath();
  QColor faint = c;
  faint.setAlpha(theme::Alpha(theme::Color{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()), uint8_t(c.alpha())}, 0.55).a);
  QPen pen(faint, 1);
  pen.setDashPattern({3, 3});
  pen.setDashOffset(0);
  p.strokePath(path, pen);
  double a = std::min(std::min(w, h) / 3, 8.0);
  CornerBrackets(p, x, y, w, h, a, 2, c);
  if (ticks) {
    p.fillRect(QRectF(x + w / 2 - 1, y - 5, 2, 5), c);
    p.fillRect(QRectF(x + w / 2 - 1, y + h, 2, 5), c);
    p.fillRect(QRectF(x - 5, y + h / 2 - 1, 5, 2), c);
    p.fillRect(QRectF(x + w, y + h / 2 - 1, 5, 2), c);
  }
  p.restore();
}

void PaintPicked(QPainter& p, const theme::Pal& pal, const QRectF& box, bool chosen) {
  if (pal.pick != "bracket" || !chosen) return;
  // The accent line itself: a chosen item keeps its mark while the window is inactive.
  BracketBox(p, false, box.x(), box.y(), box.width(), box.height(), Q(pal.accentLine));
}

bool DisplayGlows(const theme::Pal& pal, theme::Color text) {
  if (pal.glow.a == 0) return false;
  return text == pal.ink || theme::Contrast(text, pal.paper) >= 4.5;
}

QColor LitGlow(const theme::Pal& pal) {
  if (pal.glow.a == 0 || pal.console) return QColor(0, 0, 0, 0);
  return Q(theme::Alpha(pal.accent, 0.5));
}

QPalette ThemeOf(const theme::Pal& pal) {
  QPalette q;
  q.setColor(QPalette::Window, Q(pal.paper));
  q.setColor(QPalette::WindowText, Q(pal.ink));
  q.setColor(QPalette::Base, Q(pal.card));
  q.setColor(QPalette::AlternateBase, Q(pal.paper2));
  q.setColor(QPalette::Text, Q(pal.ink));
  q.setColor(QPalette::PlaceholderText, Q(pal.mute));
  q.setColor(QPalette::Button, Q(pal.card));
  q.setColor(QPalette::ButtonText, Q(pal.ink));
  q.setColor(QPalette::Mid, Q(pal.hair));
  // Selection (and a menu's current item) is a pale tint of the accent line under the ink.
  // The accent line itself, not the one drawn in an inactive window: the palette is built
  // once, often before its window is shown, and menus and dialogs keep it until the next build.
  q.setColor(QPalette::Highlight, Q(theme::Alpha(pal.accentLine, 0.25)));
  q.setColor(QPalette::HighlightedText, Q(pal.ink));
  q.setColor(QPalette::ToolTipBase, Q(pal.ink));
  q.setColor(QPalette::ToolTipText, Q(pal.paper));
  q.setColor(QPalette::Disabled, QPalette::Text, Q(pal.faint));
  q.setColor(QPalette::Disabled, QPalette::WindowText, Q(pal.faint));
  q.setColor(QPalette::Disabled, QPalette::ButtonText, Q(pal.faint));
  q.setColor(QPalette::Light, Q(pal.card));
  q.setColor(QPalette::Midlight, Q(pal.paper2));
  q.setColor(QPalette::Dark, Q(pal.hair));
  q.setColor(QPalette::Shadow, Q(pal.hair));
  q.setColor(QPalette::BrightText, Q(pal.paper));
  q.setColor(QPalette::Link, Q(pal.accent));
  return q;
}

void ApplyTheme(const theme::Pal& pal) {
  QPalette q = ThemeOf(pal);
  // Setting the application's palette reaches every widget: only when the skin changed it.
  if (QApplication::palette() != q) QApplication::setPalette(q);
  if (QToolTip::palette() != q) QToolTip::setPalette(q);
}

}  // namespace zorel::ui::skin
