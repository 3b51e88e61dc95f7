// The add bar's QR scan button: a square icon button that opens the scan menu (camera, screen,
// a picture file, a picture on the clipboard).
#pragma once

#include <QWidget>

#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// The scan mark: four rounded corner brackets with a bar across the middle, size × size, in
// the colour.
class ScanMark : public QWidget {
 public:
  ScanMark(QWidget* parent, int size, controls::ColorFn color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  controls::ColorFn color_;
};

// 38 × 38 in the plain control frame, named and tipped "Scan QR".
controls::Button* ProvScanIcon(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui::providers
