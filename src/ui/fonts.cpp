#include "ui/fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

// Where a named font is missing, the first installed font of the same
// widths takes its place: Courier and Courier New are both 0.6 em a
// character, as are Liberation Mono and Cousine (made to Courier New's
// metrics) and Nimbus Mono PS and TeX Gyre Cursor (to Courier's). MS Sans
// Serif has no font of its metrics outside Windows; Microsoft Sans Serif is
// its outline form there, and Arial's metrics (Liberation Sans, Arimo) come
// nearest elsewhere.
//
// A Courier that is installed but has other widths is passed over like a
// missing one: on Windows "Courier" is a bitmap font of a few fixed sizes,
// 8 pixels a character in the smallest (wine's outline copy of it draws 7
// to 8 at 11 pixels), where the window's texts were laid out for 6.6.
namespace {
// Sizes are given as the window's layout gives them, in pixels of a 96 dpi
// screen, and set as points: 11 pixels are 8.25 points. Points follow the
// screen's scale factor with the rest of the window.
// Hinted vertically only: glyph advances keep their design widths (6.6
// pixels for Courier's at 11) rather than being rounded to whole pixels, as
// Windows' default rendering does; a whole 7 would clip "BaudRate = 9600"
// in its panel of 100.
QFont Make(const QStringList& families, int pixels) {
  QFont f;
  f.setFamilies(families);
  f.setPointSizeF(pixels * 72.0 / 96.0);
  f.setHintingPreference(QFont::PreferVerticalHinting);
  return f;
}
const QStringList CourierWidths = {"Liberation Mono", "Cousine", "Nimbus Mono PS", "TeX Gyre Cursor",
                                   "DejaVu Sans Mono", "Monospace"};

// The named families that are installed with Courier's widths at `pixels`,
// then the substitutes.
QStringList WithCourierWidths(const QStringList& named, int pixels) {
  QStringList families;
  for (const QString& family : named) {
    // Measured in pixels whatever the screen's scale.
    QFont f(family);
    f.setPixelSize(pixels);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    if (QFontInfo(f).family() != family) continue;  // not installed
    if (std::abs(QFontMetricsF(f).horizontalAdvance(QStringLiteral("0123456789")) - 10 * 0.6 * pixels) > 0.5) continue;
    families << family;
  }
  return families + CourierWidths;
}
}  // namespace

QFont WindowFont() { return Make(WithCourierWidths({"Courier", "Courier New"}, 11), 11); }
QFont MonoFont(int pixels) { return Make(WithCourierWidths({"Courier New", "Courier"}, pixels), pixels); }
QFont SansFont(int pixels) {
  return Make({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"},
              pixels);
}
