// Where the window goes at start: centred on the screen that shows it, and
// wholly inside that screen's available area (without panels and docks).
// Places are in the screen's logical pixels, so they hold at any scale
// factor.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

class TForm1;

// Top-left corner of a frame of `frame` size centred in `available` and
// clamped into it. A frame larger than the area keeps its top-left corner
// (title and menu bar) at the area's top-left; the rest runs off the right
// or bottom edge.
QPoint StartTopLeft(QSize frame, const QRect& available);

// Sizes the window (not shown yet) for its screen (ui/window_fit.h) and
// moves it to its start place there. The window manager's frame is known
// only once the window is mapped: if the frame then reaches outside the
// area, the window is sized and placed once more with the frame's real
// size. Moved to another screen, the window is sized for that one.
void PlaceOnScreen(TForm1* window);
