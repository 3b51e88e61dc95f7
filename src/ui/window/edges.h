// Resizing a window without a system frame by its edges and corners: a press within a few
// pixels of an edge hands the drag to the window system (QWindow::startSystemResize, on X11
// and Wayland); where the system can't take it (no window manager, an offscreen run), the
// window follows the drag itself. Near an edge the pointer shows the matching resize cursor.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace zorel::ui {

// How far in from the window's border a press resizes.
constexpr int kEdgeGrip = 6;

// The edges a point of a window of size `size` is near (none inside the band's inner side).
Qt::Edges gripEdges(QPoint at, QSize size, int grip = kEdgeGrip);
// The cursor for those edges.
Qt::CursorShape gripCursor(Qt::Edges edges);
// The window's geometry after the pointer moved by `moved` from a drag of `edges` that started
// at `start`, kept within min and max (the opposite edges stay put).
QRect gripResize(QRect start, Qt::Edges edges, QPoint moved, QSize min, QSize max);

// Gives the top-level window w edge resizing for as long as it lives (call once it has a
// native window, or before its first show: the grip waits for the window's handle).
void EdgeResize(QWidget* w);

}  // namespace zorel::ui
