// A windowed program has no console; the C runtime's stdout and stderr then
// lead nowhere unless the parent handed over a pipe or a file. Attached to
// the parent's console (cmd.exe, PowerShell), they are pointed at it. The
// prompt has been printed already by then (cmd does not wait for a
// windowed program), so the text comes after it, as with any such program.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace {
// Whether the handle leads somewhere: a pipe, a file or a console.
bool Usable(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}
}  // namespace

void UseParentConsole() {
  const bool out = Usable(STD_OUTPUT_HANDLE);
  const bool err = Usable(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started from Explorer: nobody reads it
  if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}
