// The console companion of the windowed program on Windows (torv.com beside
// torv.exe). A command prompt runs torv.com when the user types "torv"
// (.COM comes before .EXE in PATHEXT, in cmd and in PowerShell), waits for
// it and takes its exit status; torv.exe is a windowed program, which a
// prompt neither waits for nor takes a status from. So this program answers
// the command line itself, in the console, and starts the windowed program
// when the line asks for the window.
#include <string>

#include "app/entry.h"
#include "os/console.h"
#include "texts.h"

int main(int argc, char** argv) {
  return RunCommandLine(argc, argv, [](const CommandLine&, int, char**) {
    std::string error;
    const int status = StartWindowedProgram(&error);
    if (status >= 0) return status;
    PrintCommandLineText(ParentConsole().err, txt::WindowedProgramNotStarted, QString::fromStdString(error));
    return 1;
  });
}
