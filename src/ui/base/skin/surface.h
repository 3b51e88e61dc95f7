// Skin surfaces in the window: a pack's layers under the window's content, inside the map and
// on skin cards, and its adornments over controls. Layers that do not move are baked into a
// bitmap per look, size and scale; animated and mask-heavy layers are drawn on every paint.
#pragma once

#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skin/pack.h"
#include "ui/base/theme/palette.h"

class QPainter;

namespace zorel::ui::skin {

// Asks for a repaint after ms milliseconds.
using Later = std::function<void(int ms)>;

// The palette's look hash: its main colours and appearance (FNV-1a, 64 bits).
uint64_t LookOf(const theme::Pal& pal);

// Paints layers in order over the area, baking consecutive still layers into one bitmap.
void PaintLayers(QPainter& p, const theme::Pal& pal, const std::vector<std::shared_ptr<const zorel::skin::Layer>>& layers,
                 const std::string& run, bool inactive, const QRectF& area, const Later& later);
// Paints a batch from the bake cache, baking it first when its key changed.
void PaintBaked(QPainter& p, const std::string& name, uint64_t look, const std::function<void(QPainter&, const QRectF&, float)>& draw,
                const QRectF& area, const Later& later);

// The pack's "map" surface (only when the area reaches its minimum size).
void MapSurface(QPainter& p, const theme::Pal& pal, bool inactive, const QRectF& area, const Later& later);
// The pack's "card" surface (or its window surface), never moving.
void CardSurface(QPainter& p, const theme::Pal& pal, const std::string& run, const QRectF& area);

// One box per run of the surface's layers, each filling the returned widget; add it under the
// view's content. Null when the palette has no pack or the surface has no layers.
QWidget* SkinSurface(QWidget* parent, std::shared_ptr<const theme::Pal> pal, const std::string& surface,
                     const std::string& place);
// The runs of a surface: a frames layer stands alone, others run together.
std::vector<std::vector<std::shared_ptr<const zorel::skin::Layer>>> Runs(const zorel::skin::Surface& s);

// Adornments over a control: a box that follows the control and reaches the pack's room above
// it. Null when the pack does not adorn the target.
QWidget* Adorn(QWidget* control, std::shared_ptr<const theme::Pal> pal, const std::string& target, float radius);

// The still clock of headless renders: frames and twinkle layers use it while set.
void SetFixedClock(double seconds, int64_t phase);
void ClearFixedClock();

// The bake cache: emptied when the window stays hidden; names for tests.
void TrimBakes();
std::vector<std::string> BakeNames();
// How many bitmaps were baked since start (tests and the bench).
int BakeCount();

}  // namespace zorel::ui::skin
