// Text painted straight onto a widget that may lead with a flag emoji (node and group names):
// the flag is drawn as the bundled round flag, as the shared text control draws it.
#pragma once

#include <QRectF>
#include <QString>

class QPainter;

namespace zorel::ui::controls {

// Draws one line of text in rect with the painter's font and pen, elided to fit; a leading
// flag emoji is drawn as the round flag, never as boxes.
void DrawFlagText(QPainter& painter, const QRectF& rect, int align, const QString& text);

}  // namespace zorel::ui::controls
