// torv.exe is a windowed program: started from a command prompt it gets no
// standard output of its own (no handles at all), and must print its
// command-line answers to the console of the program that started it. This
// test is that program: it makes a console of its own, starts torv.exe with
// no standard handles, and reads the console's screen afterwards.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring ProgramBesideThis() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"torv.exe";
}

// Runs torv.exe with `args` and no standard handles; its exit code, or -1.
int RunWithoutHandles(const std::wstring& args) {
  std::wstring line = L"\"" + ProgramBesideThis() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;  // all three null
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (::WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) ::GetExitCodeProcess(pi.hProcess, &code);
  else ::TerminateProcess(pi.hProcess, 99);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// Everything on the console's screen, lines joined by '\n'.
std::string Screen() {
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::string text;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(out, &info)) return text;
  std::vector<char> row(static_cast<size_t>(info.dwSize.X));
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    DWORD got = 0;
    ::ReadConsoleOutputCharacterA(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got);
    std::string line(row.data(), got);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  ::CloseHandle(out);
  return text;
}

class ParentConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
  }
  void TearDown() override { ::FreeConsole(); }
};

TEST_F(ParentConsole, VersionAndBadOptionReachTheStartersConsole) {
  EXPECT_EQ(RunWithoutHandles(L"--version"), 0);
  EXPECT_EQ(RunWithoutHandles(L"--bogus"), 2);
  const std::string screen = Screen();
  EXPECT_NE(screen.find("torv " TORV_VERSION), std::string::npos) << screen;
  EXPECT_NE(screen.find("torv: unknown option '--bogus'"), std::string::npos) << screen;
}

}  // namespace
