// Ends from outside on Windows. A windowed program gets no console events;
// the end of the session (log-off, shut-down) reaches it as two messages to
// each of its top-level windows: WM_QUERYENDSESSION (may the session end?)
// and WM_ENDSESSION (it ends now, or it was called off). After WM_ENDSESSION
// has been answered the system may end the process at any moment, so the
// port is closed inside it.
//
// A hidden top-level window of our own takes them, whatever windows the
// display plugin makes (none at all offscreen). It is never shown; a
// message-only window would not do, as it gets no broadcast. Its messages
// are dispatched by the event loop of the thread that made it, the window's.
//
// Nothing outlives the process on Windows: the system releases a port with
// its last handle, so a crash needs no handler here.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "os/end_requests.h"

namespace {
constexpr const wchar_t* kClassName = L"TorvSessionEnd";
std::function<void()> onEnd;

LRESULT CALLBACK SessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      // The tool keeps nothing to save: it never holds a session's end up.
      return TRUE;
    case WM_ENDSESSION:
      // wParam FALSE: the end was called off, and the tool goes on.
      if (wParam && onEnd) {
        const std::function<void()> end = std::move(onEnd);
        onEnd = nullptr;
        end();
      }
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}
}  // namespace

void WatchEndRequests(std::function<void()> end) {
  onEnd = std::move(end);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = SessionWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  ::RegisterClassW(&wc);
  ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
}

int EndRequestSignal() { return 0; }

void EndBySignal(int) {}
