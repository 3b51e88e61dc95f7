/*
 * Copies a grayscale picture into an image and paints it centred on a white rounded square.
 * Showing a new picture only stores it and asks for a repaint; the paint handler takes its
 * position from the same rectangle that callers can query.
 */
#include "ui/base/controls/qr_square.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace zorel::ui::controls {

QrSquare::QrSquare(QWidget* parent, int size, int inner, float radius)
    : QWidget(parent), inner_(inner), radius_(radius) {
  setFixedSize(size, size);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QrSquare::show(const std::optional<qr::Picture>& pic) {
  // A missing, empty or too short picture clears the code, so the copy below can't read past the
  // buffer.
  if (!pic || pic->Width <= 0 || pic->Height <= 0 ||
      pic->Pix.size() < static_cast<size_t>(pic->Width) * static_cast<size_t>(pic->Height)) {
    img_ = QImage();
  } else {
    QImage img(pic->Width, pic->Height, QImage::Format_Grayscale8);
    // QImage pads its rows to 4 bytes while the source rows are packed, so a 33-wide picture needs
    // a copy per row.
    for (int y = 0; y < pic->Height; ++y)
      std::memcpy(img.scanLine(y), pic->Pix.data() + static_cast<size_t>(y) * pic->Width,
                  static_cast<size_t>(pic->Width));
    img_ = img;
  }
  update();
}

void QrSquare::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor("#ffffff"));
  g.drawRoundedRect(QRectF(rect()), radius_, radius_);
  if (img_.isNull()) return;
  g.setRenderHint(QPainter::Antialiasing, false);
  g.setRenderHint(QPainter::SmoothPixmapTransform, false);
  g.drawImage(codeRect(), img_);
}

QRect QrSquare::codeRect() const {
  if (img_.isNull()) return {};
  int room = std::max(1, std::min(width(), height()) - 2 * inner_);
  // A 220 px square with margin 10 has room 200; 33 modules get 6 px each, 198 in all, starting at
  // 11. A room smaller than the picture still gives 1 px a module.
  int side = fill_ ? room : std::max(1, room / img_.width()) * img_.width();
  return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

}  // namespace zorel::ui::controls
