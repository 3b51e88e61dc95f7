// The frame the providers screen draws around its text areas (the add field, the composite
// dialog's link): the card fill and a hairline that turns mute under the pointer, and while the
// area has the focus the accent line with a soft ring of the accent around it.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/widgets.h"

namespace zorel::ui::providers {

class FieldFrame : public QWidget {
 public:
  // The ring reaches kRing px past the frame; it is drawn on host (the parent when none),
  // which must leave that much room around the frame.
  static constexpr int kRing = controls::OuterRing::kRing;
  FieldFrame(QWidget* parent, const controls::Pal& p, QWidget* host = nullptr);
  ~FieldFrame() override;
  // The area inside: the frame is focused while it (or a child of it) has the focus.
  void setInner(QWidget* inner);
  bool focused() const { return focused_; }
  bool hovered() const { return hovered_; }
  // The border painted now.
  controls::Color borderNow() const;
  // The ring's layer (shown while focused).
  QWidget* ring() const { return ring_ ? ring_->layer() : nullptr; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  controls::Pal pal_;
  QPointer<QWidget> inner_;
  controls::OuterRing* ring_ = nullptr;
  bool focused_ = false;
  bool hovered_ = false;
  QMetaObject::Connection focus_;
};

}  // namespace zorel::ui::providers
