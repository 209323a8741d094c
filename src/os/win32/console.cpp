// A windowed program started from a command prompt has no standard handles,
// and the C runtime's stdout and stderr then have no descriptor at all (nor
// can they be opened again). Streams of their own on the console are used
// instead: the parent's, attached to, or the one the program has already
// (wine gives a windowed program its starter's). The prompt has been printed
// by then (cmd does not wait for a windowed program), so the text comes
// after it, as with any such program.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <mutex>

#include "os/console.h"

namespace {
// Whether the handle leads somewhere: a pipe, a file or a console.
bool Usable(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// A stream on the console, or `fallback` when there is none.
std::FILE* OnConsole(DWORD which, std::FILE* fallback) {
  HANDLE h = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallback;
  ::SetStdHandle(which, h);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_TEXT);
  if (fd < 0) {
    ::CloseHandle(h);
    return fallback;
  }
  std::FILE* s = _fdopen(fd, "w");
  if (!s) {
    _close(fd);
    return fallback;
  }
  std::setvbuf(s, nullptr, _IONBF, 0);
  return s;
}
}  // namespace

ConsoleStreams ParentConsole() {
  static std::once_flag once;
  static ConsoleStreams streams{stdout, stderr};
  std::call_once(once, [] {
    const bool out = Usable(STD_OUTPUT_HANDLE);
    const bool err = Usable(STD_ERROR_HANDLE);
    if (out && err) return;
    // "Access denied": the program has a console already. Any other
    // refusal: started from Explorer, nobody would read it.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) return;
    if (!out) streams.out = OnConsole(STD_OUTPUT_HANDLE, stdout);
    if (!err) streams.err = OnConsole(STD_ERROR_HANDLE, stderr);
  });
  return streams;
}
