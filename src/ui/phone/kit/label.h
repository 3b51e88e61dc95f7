// The phone layout's text: a plain text with its own padding, line height and line limit,
// measured the way it is painted, so that a padded title or a wrapped caption takes exactly
// the room its lines need.
#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>

class QPainter;

#include "ui/base/controls/widgets.h"

namespace zorel::ui::phonekit {

class PadText : public controls::Text {
 public:
  PadText(QWidget* parent, const theme::Pal& p, controls::FontSpec f, controls::ColorFn color);
  // Room around the lines (top, right, bottom, left as QMargins(left, top, right, bottom)).
  void setPad(QMargins m);
  QMargins pad() const { return pad_; }
  // The line box as a factor of the font size (0: the face's own line spacing).
  void setLineHeight(double factor);
  // 1: one line cut with "…"; n > 1: wrapped, at most n lines, the last cut; 0: no limit.
  void setLines(int n);
  int lines() const { return lines_; }
  // A glow behind the lines: a shadow without offset, blurred by blur px (clear: none).
  void setGlow(QColor c, int blur);
  // The height of one line box.
  double lineBox() const;
  // The lines as painted at a text width.
  QStringList linesAt(int w) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return lines_ != 1; }
  int heightForWidth(int w) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintLines(QPainter& p, const QRectF& inner, QColor c) const;
  QMargins pad_;
  double lh_ = 0;
  int lines_ = 1;
  QColor glow_;
  int blur_ = 0;
  // The blurred glow, kept while the text, size and colour stay.
  mutable QImage glowImg_;
  mutable QString glowKey_;
};

// A PadText following text() reactively; word: the palette's label treatment (the skin's label
// face, capitals and their spacing on capitals skins, the unchanged text as accessible name).
PadText* MakePad(QWidget* parent, const theme::Pal& p, controls::TextFn text, controls::FontSpec f,
                 controls::ColorFn color, bool word);

}  // namespace zorel::ui::phonekit
