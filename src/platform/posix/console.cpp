// A program started from a terminal writes to it already.
#include "platform/console.h"

ConsoleStreams ParentConsole() { return {stdout, stderr}; }
