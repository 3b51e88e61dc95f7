// A QR code on a white rounded square: the modules drawn at a whole number of pixels each and
// centred, so they stay sharp at any size (or, with setFill, filling the room inside the margin);
// an empty white square while no code is given.
#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

#include "qr/qr.h"

namespace zorel::ui::controls {

class QrSquare : public QWidget {
 public:
  // size: the square's side; inner: the white room kept on every side; radius: the corners.
  QrSquare(QWidget* parent, int size, int inner, float radius);
  void show(const std::optional<qr::Picture>& pic);
  bool hasCode() const { return !img_.isNull(); }
  // The code fills the room inside the white margin, scaled nearest-neighbour (modules may then
  // differ by a pixel), instead of a whole number of pixels a module.
  void setFill(bool on) {
    fill_ = on;
    update();
  }
  // Where the code is drawn (empty while there is none).
  QRect codeRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int inner_;
  float radius_;
  QImage img_;
  bool fill_ = false;
};

}  // namespace zorel::ui::controls
