#include "ui/fonts.h"

#include <QStringList>

// Where a named font is missing, the first installed font of the same
// widths takes its place: Courier and Courier New are both 0.6 em a
// character, as are Liberation Mono and Cousine (made to Courier New's
// metrics) and Nimbus Mono PS and TeX Gyre Cursor (to Courier's). MS Sans
// Serif has no font of its metrics outside Windows; Microsoft Sans Serif is
// its outline form there, and Arial's metrics (Liberation Sans, Arimo) come
// nearest elsewhere.
namespace {
// Sizes are given as the window's layout gives them, in pixels of a 96 dpi
// screen, and set as points: 11 pixels are 8.25 points. Points follow the
// screen's scale factor with the rest of the window.
QFont Make(const QStringList& families, int pixels) {
  QFont f;
  f.setFamilies(families);
  f.setPointSizeF(pixels * 72.0 / 96.0);
  return f;
}
const QStringList CourierWidths = {"Liberation Mono", "Cousine", "Nimbus Mono PS", "TeX Gyre Cursor",
                                   "DejaVu Sans Mono", "Monospace"};
}  // namespace

QFont WindowFont() { return Make(QStringList{"Courier", "Courier New"} + CourierWidths, 11); }
QFont MonoFont(int pixels) { return Make(QStringList{"Courier New", "Courier"} + CourierWidths, pixels); }
QFont SansFont(int pixels) {
  return Make({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"},
              pixels);
}
