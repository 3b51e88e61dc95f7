// The skin drawer's canvas on a QPainter, and the image decoder the window installs for packs.
#pragma once

#include <QPainter>

#include "skin/drawer.h"

namespace zorel::ui::skin {

QColor ToQ(zorel::skin::Color c);

class QtCanvas final : public zorel::skin::Canvas {
 public:
  explicit QtCanvas(QPainter& p) : p_(p) {}
  void Save() override;
  void Restore() override;
  void Concat(const zorel::skin::Affine& m) override;
  void ClipRoundRect(float x, float y, float w, float h, float r) override;
  void ClipPath(const zorel::skin::PathData& p) override;
  void FillRoundRect(float x, float y, float w, float h, float r, const zorel::skin::Fill& f) override;
  void StrokeRoundRect(float x, float y, float w, float h, float r, float width, zorel::skin::Color c) override;
  void Line(float x0, float y0, float x1, float y1, float width, zorel::skin::Color c) override;
  void FillPath(const zorel::skin::PathData& p, const zorel::skin::Fill& f) override;
  void StrokePath(const zorel::skin::PathData& p, const zorel::skin::Stroke& s, const zorel::skin::Fill& f) override;
  void DrawImage(const zorel::skin::Bitmap& b, float x, float y, float w, float h) override;
  void Text(const std::string& text, const zorel::skin::TextStyle& st, float x, float y) override;
  void Particles(const std::vector<float>& squares, const std::vector<float>& inst, zorel::skin::Color c) override;

 private:
  QPainter& p_;
};

QPainterPath ToPath(const zorel::skin::PathData& d);

// Decodes pack images with Qt (PNG, and WebP or SVG where Qt's plugins read them) after the
// engine checked their type and size. Installed once.
void InstallImageDecoder();

}  // namespace zorel::ui::skin
