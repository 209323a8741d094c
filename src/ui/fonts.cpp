#include "ui/fonts.h"

#include <QStringList>

namespace {
QFont Make(const QStringList& families, int pixels) {
  QFont f;
  f.setFamilies(families);
  f.setPixelSize(pixels);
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
