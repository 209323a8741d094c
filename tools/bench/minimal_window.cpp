// The yardstick of the start-up figures: the smallest Qt Widgets program
// with a window of the tool's size, built with the same compiler flags.
// With --text the window shows one line of text (so the fonts are set up,
// as in any window with text).
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setFixedSize(434, 589);
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) (new QLabel(QStringLiteral("ПАРАМЕТРЫ ИНТЕРФЕЙСА"), &w))->move(20, 20);
  w.show();
  return app.exec();
}
