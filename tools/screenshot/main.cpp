// Takes a picture of the window for the README: optionally picks a port,
// reads the module's parameters once, then saves the window as PNG.
//   torv_screenshot OUT.png [PORT]
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QThread>
#include <cstdio>

#include "link/exchange_state.h"
#include "platform/memo.h"
#include "ui/form.h"
#include "ui/look.h"
#include "ui/ui_procs.h"

namespace {
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: torv_screenshot OUT.png [PORT]\n");
    return 2;
  }
  ApplyLook(app);
  TForm1* form = CreateMainWindow();
  form->show();
  WaitFor([] { return false; }, 200);  // let the window map and paint
  if (argc > 2) {
    QAction* item = nullptr;
    for (int i = 0; i < PortItemCount(); ++i)
      if (PortItems[i]->text() == QString::fromLocal8Bit(argv[2])) item = PortItems[i];
    if (!item) {
      std::fprintf(stderr, "port %s is not in the list\n", argv[2]);
      return 1;
    }
    form->My(item);
    form->TeButton5Click();
    if (!WaitFor([form] { return !form->Timer_Rx.Enabled(); }, 5000)) {
      std::fprintf(stderr, "no completion\n");
      return 1;
    }
    std::printf("%s\n", form->TeMemo1->Lines().join('\n').toLocal8Bit().constData());
  }
  WaitFor([] { return false; }, 200);
  const bool ok = form->grab().save(QString::fromLocal8Bit(argv[1]));
  DestroyMainWindow();
  return ok ? 0 : 1;
}
