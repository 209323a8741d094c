// Program start: the command line, the application object, the one window,
// the event loop.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QString>
#include <cstdio>

#include "app/command_line.h"
#include "app/torv_manual.h"
#include "engine/link/journal_text.h"
#include "os/com_port.h"
#include "os/console.h"
#include "os/end_requests.h"
#include "os/journal_file.h"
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

// --port: the same choice as the user's click on the item.
void ChoosePort(TForm1* form, const std::string& name) {
  const QString wanted = QString::fromLocal8Bit(name.c_str());
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i] && PortItems[i]->data().toString() == wanted) {
      form->My(PortItems[i]);
      return;
    }
  Print(ParentConsole().err, txt::PortNotListed, wanted);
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
    case CommandLine::Run:
      break;
  }

  // The journal's file is opened before anything else, so that one that
  // cannot be used stops the start with its reason (and needs no display).
  std::unique_ptr<TJournalFile> journal;
  if (!cl.journal.empty()) {
    TFileProblem why;
    journal = OpenJournalFile(FileNameArgument(cl.journal), JournalCsvHeader(), &why);
    if (!journal) {
      Print(console.err, txt::JournalRefused, QString::fromStdString(why.system));
      return 1;
    }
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
  TWindowParts parts;
  parts.JournalFile = journal.get();
  TForm1* form = CreateMainWindow(std::move(parts));
  // Told to end from outside (a signal, the session's end): the port is
  // released at once, then the window goes the way a close takes it.
  WatchEndRequests([form] {
    form->ComPort1->Close();
    QCoreApplication::quit();
  });
  if (!cl.port.empty()) ChoosePort(form, cl.port);
  PlaceOnScreen(form);
  form->show();
  const int rc = app.exec();
  DestroyMainWindow();
  journal.reset();  // its last lines put on the disk, its lock let go
  EndBySignal(EndRequestSignal());
  return rc;
}
