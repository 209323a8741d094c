#include "ui/fonts.h"

#include <QStringList>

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
}  // namespace

QFont WindowFont() {
  return Make({"Courier", "Courier New", "Liberation Mono", "DejaVu Sans Mono", "Monospace"}, 11);
}
QFont MonoFont(int pixels) {
  return Make({"Courier New", "Liberation Mono", "DejaVu Sans Mono", "Monospace"}, pixels);
}
QFont SansFont(int pixels) {
  return Make({"MS Sans Serif", "Liberation Sans", "DejaVu Sans", "Sans Serif"}, pixels);
}
