// Program start: the command line, the application object, the one window,
// the event loop.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QString>
#include <cstdio>

#include "app/command_line.h"
#include "app/torv_manual.h"
#include "cli/run_command.h"
#include "os/com_port.h"
#include "os/console.h"
#include "os/end_requests.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/look.h"
#include "ui/placement.h"
#include "ui/port_list_print.h"
#include "ui/ui_procs.h"

#if !defined(TORV_VERSION) || !defined(TORV_APP_ID)
#error "TORV_VERSION and TORV_APP_ID come from CMakeLists.txt"
#endif

namespace {
constexpr const char* kProgram = "torv";

void PrintText(FILE* to, const QString& s) { std::fputs(s.toLocal8Bit().constData(), to); }

void Print(FILE* to, const char* text, const QString& arg2 = QString()) {
  QString s = QString::fromUtf8(text).arg(QString::fromLatin1(kProgram));
  if (!arg2.isNull()) s = s.arg(arg2);
  PrintText(to, s);
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine cl = ParseCommandLine(argc, argv);
  const ConsoleStreams console =
      cl.action == CommandLine::Run ? ConsoleStreams{stdout, stderr} : ParentConsole();
  switch (cl.action) {
    case CommandLine::Help:
      PrintText(console.out, QString::fromStdString(manual::FormatHelp(TorvManual(), kProgram)));
      return 0;
    case CommandLine::Version:
      Print(console.out, txt::VersionLine, QStringLiteral(TORV_VERSION));
      return 0;
    case CommandLine::ListPorts:
      // The port list needs no window (nor a display).
      return PrintPortList(console.out, console.err);
    case CommandLine::Bad:
      Print(console.err, txt::BadCommandLine, QString::fromLocal8Bit(cl.error.c_str()));
      return 2;
    case CommandLine::Command: {
      // No window: the window's libraries are never started.
      const int rc = RunToolCommand(cl, console.out, console.err);
      EndBySignal(EndRequestSignal());
      return rc;
    }
    case CommandLine::Run:
      break;
  }

  // The line is checked: Qt gets none of it (its own options would change
  // the window's caption, place or look).
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QString::fromLatin1(kProgram));
  QApplication::setApplicationVersion(QStringLiteral(TORV_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(TORV_APP_ID));
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QStringLiteral(":/icons/%1.png").arg(size));
  QApplication::setWindowIcon(icon);
  ApplyLook(app);
  TForm1* form = CreateMainWindow();
  // Told to end from outside (a signal, the session's end): the port is
  // released at once, then the window goes the way a close takes it.
  WatchEndRequests([form] {
    form->ComPort1->Close();
    QCoreApplication::quit();
  });
  if (!cl.port.empty()) ChoosePortAtStart(form, cl.port, ParentConsole().err);
  PlaceOnScreen(form);
  form->show();
  const int rc = app.exec();
  DestroyMainWindow();
  EndBySignal(EndRequestSignal());
  return rc;
}
