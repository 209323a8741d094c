// The window on a screen too small for it. Where the window and its frame
// do not fit the available area (the screen without its panels and task
// bars), the window takes the size the area leaves, at most its own, and
// what lies between the menu bar and the status bar scrolls: the menu bar
// stays at the top, the status bar at the bottom (as wide as the window),
// a scroll bar shows for each direction that does not fit, and a control
// that takes the keyboard focus is scrolled into view. Where the window
// fits, it keeps its size and nothing in it changes.
#pragma once
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;
class TForm1;

// Sizes `form` for `available` (logical pixels of its screen) with the
// window manager's `frame` around the client area. May be called again
// (another screen, the frame known at last): the size follows the area.
void FitToArea(TForm1& form, const QRect& available, const QMargins& frame);

// Scrolls the window's controls so that `w` shows (its top-left part, when
// it is larger than the view); nothing where the window does not scroll.
void BringIntoView(QWidget* w);
