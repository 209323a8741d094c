// The command line's console on Windows.
//
// The windowed program. Started from a command prompt it has no standard
// handles, and the C runtime's stdout and stderr then have no descriptor at
// all (nor can they be opened again). Streams of their own on the console
// are used instead: the parent's, attached to, or the one the program has
// already (wine gives a windowed program its starter's). A command prompt
// does not wait for a windowed program, so its text would come after the
// next prompt and its status never reach %ERRORLEVEL%: that is what the
// console companion is for (StartWindowedProgram below).
//
// Text. A console shows its own code page (the OEM one, 866 on a Russian
// system), not the program's (the ANSI one, 1251), so bytes in either come
// out wrong there ("ТОРВ-И" as "╥╬╨┬-╚", or "????-?" on other systems):
// text goes to a console as UTF-16 through WriteConsoleW, and to a pipe or
// a file as UTF-8.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <mutex>

#include "os/console.h"
#include "os/win32/win_text.h"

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

// The console behind `stream`, or null when it leads elsewhere (or nowhere).
HANDLE ConsoleOf(std::FILE* stream) {
  const int fd = _fileno(stream);
  if (fd < 0) return nullptr;
  const intptr_t os = _get_osfhandle(fd);
  if (os == -1 || os == 0) return nullptr;
  HANDLE h = reinterpret_cast<HANDLE>(os);
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) ? h : nullptr;
}

// The arguments of a command line as typed, after the program's own name
// (which the system reads up to the next space, or between quotes, with no
// escapes), with the blank before them.
std::wstring ArgumentsOf(const wchar_t* line) {
  const wchar_t* p = line;
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  return p;
}

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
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

void ConsoleWrite(std::FILE* stream, const std::string& utf8) {
  std::fflush(stream);
  if (HANDLE console = ConsoleOf(stream)) {
    const std::wstring text = Utf8ToWide(utf8);
    size_t at = 0;
    while (at < text.size()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - at, 4096));
      // A pair of surrogates stays in one piece.
      if (at + chunk < text.size() && IS_HIGH_SURROGATE(text[at + chunk - 1])) --chunk;
      DWORD wrote = 0;
      if (!::WriteConsoleW(console, text.data() + at, chunk, &wrote, nullptr) || wrote == 0) break;
      at += wrote;
    }
    return;
  }
  // A text stream: "\n" becomes "\r\n" in the file or pipe, the bytes stay.
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  std::fflush(stream);
}

// The windowed program is this one's name with ".exe" (torv.com beside
// torv.exe). It gets no standard handles of this console: it is no console
// program, and the prompt comes back while its window stays. Until its
// window is up (WaitForInputIdle), what it prints still reaches this console
// (it attaches to its parent's) and a start that fails shows in the status.
int StartWindowedProgram(std::string* error) {
  std::wstring self = OwnPath();
  const size_t dot = self.find_last_of(L'.');
  const size_t slash = self.find_last_of(L"\\/");
  if (self.empty() || dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) {
    *error = "the windowed program: this program's own name is not known";
    return -1;
  }
  const std::wstring program = self.substr(0, dot) + L".exe";
  std::wstring line = L"\"" + program + L"\"" + ArgumentsOf(::GetCommandLineW());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    *error = WideToUtf8(program) + ": " + SystemMessage(::GetLastError());
    return -1;
  }
  ::CloseHandle(pi.hThread);
  // Up to 10 s: the window takes well under one to come up.
  bool ended = false;
  for (int slice = 0; slice < 100 && !ended; ++slice) {
    if (::WaitForInputIdle(pi.hProcess, 100) == 0) break;
    ended = ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  }
  DWORD code = 0;
  if (!ended || !::GetExitCodeProcess(pi.hProcess, &code)) code = 0;
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
