// Where the program's command-line answers (--help, --version,
// --list-ports, a bad option, a port not listed) are printed, and how.
#pragma once
#include <cstdio>
#include <string>

struct ConsoleStreams {
  std::FILE* out;
  std::FILE* err;
};

// Standard output and error, ready for the first print. On Windows a
// windowed program started from a command prompt gets no standard handles:
// it attaches to the console of the program that started it and prints
// there (output sent to a pipe or a file stays where it goes). Elsewhere,
// and in a console program: stdout and stderr. The same streams on every
// call.
ConsoleStreams ParentConsole();

// Writes `utf8` to `stream` (stdout, stderr or one of ParentConsole's). On
// a Windows console it goes as Unicode text (WriteConsoleW), whatever code
// page the console shows; to a pipe or a file, and on Linux, as the UTF-8
// bytes it is.
void ConsoleWrite(std::FILE* stream, const std::string& utf8);

// Windows only, for the console companion of the windowed program (the
// program users start by typing its name in a command prompt): starts the
// windowed program beside this one with this process's own arguments, and
// returns once its window is up, with status 0 (or its own exit status
// when it ended before that); -1 with `*error` (the program and the
// system's reason) when it could not be started.
int StartWindowedProgram(std::string* error);
