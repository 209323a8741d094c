// Program start: the application object, the one window, the event loop.
#include <QApplication>
#include <QScreen>
#include <QStyleFactory>

#include "ui/form.h"
#include "ui/look.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ApplyLook(app);
  TForm1* form = CreateMainWindow();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  form->move(screen.center() - form->rect().center());
  form->show();
  const int rc = app.exec();
  DestroyMainWindow();
  return rc;
}
