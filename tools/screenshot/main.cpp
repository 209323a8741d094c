// Takes pictures of the real window for the README and the docs.
//   torv_screenshot OUT.png [PORT]        reads the module once (when PORT is
//                                         given), saves the window
//   torv_screenshot --rate-list OUT.png   opens the module rate list with a
//                                         key, as a user does; saves the
//                                         screen around the window and list
//   torv_screenshot --polling OUT.png PORT  polls with "В ЦИКЛЕ" checked and
//                                         saves the window after two polls
//   torv_screenshot --placed OUT.png [PORT]  places the window as the
//                                         program does (sized for a small
//                                         screen), reads once, saves the
//                                         whole screen
//   torv_screenshot --pc-rate N OUT.png   chooses the PC rate N (0..7) from
//                                         the menu; saves the status bar,
//                                         three times enlarged
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "ui/form.h"
#include "ui/look.h"
#include "ui/placement.h"
#include "ui/ui_procs.h"
#include "widgets/status_bar.h"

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

void Settle() { WaitFor([] { return false; }, 200); }  // let windows map and paint

bool ChoosePort(TForm1* form, const char* name) {
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]->text() == QString::fromLocal8Bit(name)) {
      form->My(PortItems[i]);
      return true;
    }
  std::fprintf(stderr, "port %s is not in the list\n", name);
  return false;
}

int Usage() {
  std::fprintf(stderr, "usage: torv_screenshot [--rate-list | --polling | --placed | --pc-rate N] OUT.png [PORT]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int arg = 1;
  enum { Window, RateList, Polling, Placed, PcRate } mode = Window;
  int rate = -1;
  if (arg < argc && std::strcmp(argv[arg], "--rate-list") == 0) mode = RateList, ++arg;
  else if (arg < argc && std::strcmp(argv[arg], "--polling") == 0) mode = Polling, ++arg;
  else if (arg < argc && std::strcmp(argv[arg], "--placed") == 0) mode = Placed, ++arg;
  else if (arg + 1 < argc && std::strcmp(argv[arg], "--pc-rate") == 0) mode = PcRate, rate = std::atoi(argv[arg + 1]), arg += 2;
  if (arg >= argc || (mode == PcRate && (rate < 0 || rate > 7))) return Usage();
  const QString out = QString::fromLocal8Bit(argv[arg++]);
  const char* port = arg < argc ? argv[arg] : nullptr;
  if (mode == Polling && !port) return Usage();

  ApplyLook(app);
  TForm1* form = CreateMainWindow();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  if (mode == Placed)
    PlaceOnScreen(form);
  else
    form->move(screen.center() - form->rect().center());
  form->show();
  Settle();
  if (port && !ChoosePort(form, port)) return 1;

  QPixmap shot;
  if ((mode == Window || mode == Placed) && port) {
    form->TeButton5Click();
    if (!WaitFor([form] { return !form->Timer_Rx.Enabled(); }, 5000)) {
      std::fprintf(stderr, "no completion\n");
      return 1;
    }
    std::printf("%s\n", form->TeMemo1->Lines().join('\n').toLocal8Bit().constData());
  } else if (mode == Polling) {
    form->TeCheckBox1->setChecked(true);
    form->TeButton5Click();
    int completions = 0;
    QObject::connect(form->TeMemo1, &TMemo::LinesChanged, [form, &completions] {
      if (form->TeMemo1->Count() > 0 && form->TeMemo1->Lines().last() == QString::fromUtf8("   : ОК.")) ++completions;
    });
    if (!WaitFor([&completions] { return completions >= 2; }, 5000)) {
      std::fprintf(stderr, "no polls\n");
      return 1;
    }
    std::printf("%s\n", form->TeMemo1->Lines().join('\n').toLocal8Bit().constData());
  } else if (mode == RateList) {
    form->activateWindow();
    form->TeSComboBox1->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(form->TeSComboBox1, &key);
    QWidget* list = form->TeSComboBox1->view()->window();
    if (!WaitFor([list] { return list->isVisible(); }, 2000)) {
      std::fprintf(stderr, "the list did not open\n");
      return 1;
    }
    Settle();
    // The list is a window of its own: take the screen where both are.
    const QRect area = form->frameGeometry().united(list->frameGeometry());
    shot = form->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  }
  if (mode == PcRate) {
    form->BaudItem(rate)->trigger();
    Settle();
    const QImage bar = form->StatusBar1->grab().toImage();
    shot = QPixmap::fromImage(bar.scaled(bar.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  Settle();
  if (mode == Placed) shot = form->screen()->grabWindow(0);
  if (shot.isNull()) shot = form->grab();
  const bool ok = shot.save(out);
  DestroyMainWindow();
  return ok ? 0 : 1;
}
