// The setup's illustration: the logo's line drawing itself, a bright segment running along it
// while a provider is being added, and the flags of the exits appearing along it.
#pragma once

#include <QPointF>
#include <QWidget>

#include <memory>
#include <vector>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

class QPainter;
class QSvgRenderer;

namespace zorel::ui {

// The logo mark's polyline in its 200 × 200 design square (the skin engine's mark); a caller
// may replace it.
void SetLogoPoints(std::vector<QPointF> pts);
const std::vector<QPointF>& LogoPoints();

// Up to 7 flag codes of the nodes' exits, first seen first, only those with a built-in image.
std::vector<std::string> setupFlags(const std::vector<app::NodeView>& nodes, const std::function<std::string(const app::NodeView&)>& flagOf);

void setupDraw(QPainter& p, const std::vector<std::string>& flags, QRectF r, double intro, double loop, double ready,
               theme::Color fg);

QWidget* SetupArt(UI& ui, const theme::Pal& p, QWidget* parent, theme::Color bg, theme::Color fg);
// How far the flags of a panel made by SetupArt have grown in (0 to 1); -1 for another widget.
double SetupArtReady(const QWidget* art);

}  // namespace zorel::ui
