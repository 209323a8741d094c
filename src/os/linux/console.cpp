// A program started from a terminal writes to it already, in UTF-8.
#include "os/console.h"

ConsoleStreams ParentConsole() { return {stdout, stderr}; }

void ConsoleWrite(std::FILE* stream, const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}
