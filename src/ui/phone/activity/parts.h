// Small pieces the narrow activity page's files share (not part of the library's interface).
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QWidget>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

#include "i18n/i18n.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/base/controls/widgets.h"

namespace zorel::ui::phoneact {


// The text (zh, en) in the current language with its printf directives filled from the
// arguments; the compiler checks both texts against them (the catalogue's rows keep the
// directives of their Chinese text).
[[gnu::format(printf, 1, 3), gnu::format(printf, 2, 3)]] inline std::string Fmt(const char* zh, const char* en, ...) {
  std::string f(i18n::T(zh, en));
  va_list args;
  va_start(args, en);
  char buf[200];
  std::vsnprintf(buf, sizeof buf, f.c_str(), args);
  va_end(args);
  return buf;
}

// A widget drawn by a function (icons, dots, faces); hidden from assistive technology.
class Painted : public QWidget {
 public:
  Painted(QWidget* parent, int w, int h, std::function<void(QPainter&, QRectF)> paint)
      : QWidget(parent), paint_(std::move(paint)) {
    setFixedSize(w, h);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    paint_(g, QRectF(rect()));
  }

 private:
  std::function<void(QPainter&, QRectF)> paint_;
};

// The magnifier: a circle of radius 7 at (11, 11) and a handle to (20, 20) in a 24-unit box.
inline QWidget* Magnifier(QWidget* parent, int size, controls::Color c) {
  return new Painted(parent, size, size, [c](QPainter& g, QRectF r) {
    double k = r.width() / 24.0;
    QPen pen(controls::Q(c), 1.8 * k);
    pen.setCapStyle(Qt::RoundCap);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QPointF(11 * k, 11 * k), 7 * k, 7 * k);
    g.drawLine(QPointF(16 * k, 16 * k), QPointF(20 * k, 20 * k));
  });
}

// A 1-px line in the colour, the full width.
inline QWidget* Line(QWidget* parent, controls::Color c) {
  auto* b = new controls::Box(parent);
  b->setFixedHeight(1);
  b->look.fill = controls::Fixed(c);
  return b;
}

// w inside a box with the given padding (a text draws over its whole rect, so padding is a
// box round it). The box follows w's visibility.
inline QWidget* Pad(QWidget* w, QMargins m) {
  auto* box = new QWidget(w->parentWidget());
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(m);
  l->setSpacing(0);
  l->addWidget(w);
  box->setSizePolicy(w->sizePolicy());
  return box;
}

// The palette with the installed monospace face as its body face: the faces Apple systems
// name for code are not on Linux; the skins' own monospace preset lists the installed ones.
inline controls::Pal MonoPal(const controls::Pal& p) {
  controls::Pal m = p;
  m.font = "mono";
  return m;
}

}  // namespace zorel::ui::phoneact
