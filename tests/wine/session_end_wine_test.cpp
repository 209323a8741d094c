// The end of the session on Windows, under wine: what the system sends a
// windowed program at log-off or shut-down, sent here the way the system
// sends it, to every top-level window of the process: WM_QUERYENDSESSION,
// then WM_ENDSESSION (TRUE: it ends; FALSE: it was called off). Built into
// the end-to-end program (the window against the Linux simulator through a
// COM port of the prefix, tests/support/win32/sim_process.cpp).
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/com_port.h"
#include "os/end_requests.h"
#include "support/live_window.h"
#include "ui/form.h"

namespace {
using Clock = std::chrono::steady_clock;

struct Found {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (pid == found->pid) found->windows.push_back(window);
  return TRUE;
}

std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
  Found found{pid, {}};
  ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

struct Asked {
  int windows = 0;  // top-level windows that answered the question
  int allowed = 0;  // of those, how many let the session end
};

// The session's end as the system runs it: every window is asked, then every
// window is told whether the session ends.
Asked EndSession(DWORD pid, bool ends) {
  Asked a;
  const std::vector<HWND> windows = TopLevelWindowsOf(pid);
  for (HWND w : windows) {
    DWORD_PTR answer = 0;
    if (::SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer)) {
      ++a.windows;
      if (answer) ++a.allowed;
    }
  }
  for (HWND w : windows) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(w, WM_ENDSESSION, ends ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                          &ignored);
  }
  return a;
}

// In this process, with a search holding the port open: a session's end
// that is called off changes nothing; one that goes ahead has closed the
// port by the time its message has been answered (the system may end the
// process at any moment after that).
class SessionEnd : public LiveWindow {};

TEST_F(SessionEnd, ClosesThePortBeforeItsMessageIsAnswered) {
  int ended = 0;
  WatchEndRequests([&] {
    ++ended;
    Form().ComPort1->Close();
  });
  Form().CustomItem5Click();  // Search > Start
  // The event loop runs the search meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return Sim().Log().size() >= 2; }, 5000));
  ASSERT_TRUE(Form().ComPort1->Connected()) << "the search holds the port";

  const Asked called = EndSession(::GetCurrentProcessId(), false);
  EXPECT_GE(called.windows, 1);
  EXPECT_EQ(called.allowed, called.windows) << "nothing holds the session up";
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(Form().ComPort1->Connected()) << "called off: the search goes on";
  const size_t before = Sim().Log().size();
  ASSERT_TRUE(WaitUntil([&] { return Sim().Log().size() > before; }, 5000)) << "the search goes on";

  const Asked ends = EndSession(::GetCurrentProcessId(), true);
  EXPECT_EQ(ends.allowed, ends.windows);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(Form().ComPort1->Connected()) << "closed while the message was handled";
  Form().CustomItem5Click();  // Stop
  WaitIdle();
}

// The program itself (offscreen, as the other tests here): told that the
// session ends, it ends on its own, with status 0.
TEST(SessionEndProgram, TheProgramEndsWithTheSession) {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ASSERT_GT(n, 0u);
  std::wstring program(self, n);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"torv.exe";
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi))
      << "cannot start torv.exe: " << ::GetLastError();
  ::CloseHandle(pi.hThread);
  // Its windows exist once it has started (with a deadline).
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (TopLevelWindowsOf(pi.dwProcessId).empty() && Clock::now() < deadline &&
         ::WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
  }
  const Asked a = EndSession(pi.dwProcessId, true);
  EXPECT_GE(a.windows, 1) << "no window of the program took the session's end";
  EXPECT_EQ(a.allowed, a.windows);
  const DWORD waited = ::WaitForSingleObject(pi.hProcess, 20000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end with the session";
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  ::CloseHandle(pi.hProcess);
}
}  // namespace
