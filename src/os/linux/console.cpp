// A program started from a terminal writes to it already.
#include "os/console.h"

ConsoleStreams ParentConsole() { return {stdout, stderr}; }
