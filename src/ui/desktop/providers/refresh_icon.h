// The stroked refresh icon: a circular arrow, size x size, in a colour read reactively.
#pragma once

#include <QWidget>

#include "ui/base/controls/widgets.h"

namespace zorel::ui {

class RefreshIcon : public QWidget {
 public:
  RefreshIcon(QWidget* parent, int size, controls::ColorFn color);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  controls::ColorFn color_;
};

}  // namespace zorel::ui
