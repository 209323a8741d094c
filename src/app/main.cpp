// The windowed program: the command line, then the application object,
// the one window and the event loop.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QString>

#include "app/entry.h"
#include "engine/link/journal_text.h"
#include "os/com_port.h"
#include "os/console.h"
#include "os/end_requests.h"
#include "os/journal_file.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/look.h"
#include "ui/placement.h"
#include "ui/translations.h"
#include "ui/ui_procs.h"

#if !defined(TORV_VERSION) || !defined(TORV_APP_ID)
#error "TORV_VERSION and TORV_APP_ID come from CMakeLists.txt"
#endif

namespace {

int RunWindow(const CommandLine& cl, int argc, char** argv) {
  // The journal's file is opened before anything else, so that one that
  // cannot be used stops the start with its reason (and needs no display).
  std::unique_ptr<TJournalFile> journal;
  if (!cl.journal.empty()) {
    TFileProblem why;
    journal = OpenJournalFile(FileNameArgument(cl.journal), JournalCsvHeader(), &why);
    if (!journal) {
      PrintCommandLineText(ParentConsole().err, txt::JournalRefused, QString::fromStdString(why.system));
      return 2;
    }
  }

  // The line is checked: Qt gets none of it (its own options would change
  // the window's caption, place or look).
  (void)argc;
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName(QString::fromLatin1(kProgramName));
  QApplication::setApplicationVersion(QStringLiteral(TORV_VERSION));
  InstallQtTranslations(app);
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
  if (!cl.port.empty()) ChoosePortAtStart(form, cl.port, ParentConsole().err);
  PlaceOnScreen(form);
  form->show();
  const int rc = app.exec();
  DestroyMainWindow();
  journal.reset();  // its last lines put on the disk, its lock let go
  EndBySignal(EndRequestSignal());
  return rc;
}

}  // namespace

int main(int argc, char** argv) { return RunCommandLine(argc, argv, RunWindow); }
