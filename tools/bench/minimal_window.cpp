// The yardstick of the start-up figures: the smallest Qt Widgets program
// with a window of the tool's size, built with the same compiler flags.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setFixedSize(434, 589);
  w.show();
  return app.exec();
}
