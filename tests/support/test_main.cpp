// Test entry point: an offscreen QApplication for every test binary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <cstdio>

#include "ui/look.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Without a single font Qt draws every glyph as an empty box of the
  // font's height: text widths, blanks and clipping would all be measured
  // wrong. (The offscreen plugin on Windows reads QT_QPA_FONTDIR, and wine
  // passes that on only as WINEQT_QPA_FONTDIR.)
  if (QFontDatabase::families().isEmpty()) {
    std::fprintf(stderr, "no fonts found: set QT_QPA_FONTDIR to a folder of TrueType fonts\n");
    return 2;
  }
  ApplyLook(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
