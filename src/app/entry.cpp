#include "app/entry.h"

#include <QString>

#include "app/manual.h"
#include "app/torv_manual.h"
#include "cli/run_command.h"
#include "os/console.h"
#include "os/end_requests.h"
#include "texts.h"
#include "ui/port_list_print.h"

#ifndef TORV_VERSION
#error "TORV_VERSION comes from the project's version (CMakeLists.txt)"
#endif

void PrintCommandLineText(std::FILE* to, const char* text, const QString& arg2) {
  QString s = QString::fromUtf8(text).arg(QString::fromLatin1(kProgramName));
  if (!arg2.isNull()) s = s.arg(arg2);
  ConsoleWrite(to, s.toStdString());
}

int RunCommandLine(int argc, char** argv, WindowStart startWindow) {
  const CommandLine cl = ParseCommandLine(argc, argv);
  if (cl.action == CommandLine::Run) return startWindow(cl, argc, argv);
  const ConsoleStreams console = ParentConsole();
  switch (cl.action) {
    case CommandLine::Help:
      ConsoleWrite(console.out, manual::FormatHelp(TorvManual(), kProgramName));
      return 0;
    case CommandLine::Version:
      PrintCommandLineText(console.out, txt::VersionLine, QStringLiteral(TORV_VERSION));
      return 0;
    case CommandLine::ListPorts:
      // The port list needs no window (nor a display).
      return PrintPortList(console.out, console.err);
    case CommandLine::Bad:
      PrintCommandLineText(console.err, txt::BadCommandLine, QString::fromLocal8Bit(cl.error.c_str()));
      return 2;
    case CommandLine::Command: {
      // No window: the window's libraries are never started. Told to end
      // by a signal, the program ends by it once the port is released.
      const int rc = RunToolCommand(cl, console.out, console.err);
      EndBySignal(EndRequestSignal());
      return rc;
    }
    case CommandLine::Run:
      break;
  }
  return startWindow(cl, argc, argv);
}
