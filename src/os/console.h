// Where the program's command-line answers (--help, --version,
// --list-ports, a bad option, a port not listed) are printed.
#pragma once
#include <cstdio>

struct ConsoleStreams {
  std::FILE* out;
  std::FILE* err;
};

// Standard output and error, ready for the first print. On Windows the
// program is a windowed one and gets no standard handles when started from a
// command prompt: it attaches to the console of the program that started it
// and prints there (output sent to a pipe or a file stays where it goes).
// Elsewhere: stdout and stderr. The same streams on every call.
ConsoleStreams ParentConsole();
