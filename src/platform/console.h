// The console the program's command-line answers (--help, --version,
// --list-ports, a bad option) are printed to.
#pragma once

// Before the first print. On Windows the program is a windowed one, started
// without a console of its own: its output goes to the console of the
// program that started it (a command prompt), when there is one and the
// output is not already sent elsewhere (a pipe or a file). Nothing to do on
// other systems.
void UseParentConsole();
