// The estimates behind a sheet's resting height: text heights in the body face, the height of
// a list of rows, and the detent from the window, its insets and the content.
#include <QTextLayout>

#include <algorithm>

#include "ui/base/controls/widgets.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

// Sums real line heights at the given width; maxLines 0 means no limit, lineHeight 0 the face's
// own height.
float phoneTextH(const Pal& p, const std::string& text, int maxLines, float size, float lineHeight, float width) {
  QFont font = controls::MakeFont(p, {size, 400});
  QTextLayout layout(QString::fromStdString(text), font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  float h = 0;
  int n = 0;
  float box = lineHeight > 0 ? static_cast<float>(controls::FontPx(font)) * lineHeight : 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max<qreal>(1, width));
    h += lineHeight > 0 ? box : static_cast<float>(line.height());
    if (maxLines > 0 && ++n >= maxLines) break;
  }
  layout.endLayout();
  return h;
}

float phoneRowsNeed(const Pal& p, const std::vector<phoneLine>& lines, float width, float reserved) {
  float textW = std::max(1.0f, width - 32 - reserved);
  float sum = 0;
  for (const phoneLine& l : lines) {
    float h = phoneTextH(p, l.label, 2, l.size, 0, textW);
    if (!l.sub.empty()) h = h + 2 + phoneTextH(p, l.sub, 2, 13, 0, textW);
    // Mirrors phoneRow: 8 px above and below, at least 52, then 1 for the rule. A text height of
    // 20 gives 36, so the row counts 53.
    sum += std::max(h + 16, 52.0f) + 1;
  }
  return sum;
}

// The tallest share of the window a sheet may take: H 800 and top 44 give 700 / 800 = 0.875.
float phoneSheetMax(float H, float top) {
  if (H <= 0) return 0.6f;
  float c = (H - top - 56) / H;
  return std::clamp(c, 0.4f, 1.0f);
}

float phoneSheetDetent(const Pal& p, const std::string& title, const std::string& sub, float W, float H, float top,
                       float right, float bottom, float left, float content) {
  (void)right;
  (void)left;
  float cap = phoneSheetMax(H, top);
  // Without a content height the sheet rests at its cap; the H test also keeps the division below
  // from zero.
  if (content <= 0 || H <= 0) return cap;
  float header = 28;
  if (!title.empty()) {
    header = 12 + phoneTextH(p, title, 0, 17, 0, W - 32) + 28;
    // A subtitle counts only under a title.
    if (!sub.empty()) header += 2 + phoneTextH(p, sub, 0, 13, 1.35f, W - 32);
  }
  float fit = std::max((bottom + header + content + 24) / H, 0.15f);
  // The cap is never below 0.4, so it cannot undercut the 0.15 floor.
  return std::min(fit, cap);
}

}  // namespace zorel::ui
