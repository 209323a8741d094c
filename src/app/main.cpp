// Program start: the application object, the one window, the event loop.
#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>

#include "ui/form.h"
#include "ui/look.h"
#include "ui/port_list_print.h"

int main(int argc, char** argv) {
  // The port list needs no window (nor a display).
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--list-ports") == 0) return PrintPortList(stdout, stderr);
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
