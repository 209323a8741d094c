// The command line in a console, on a Russian system (ctest runs this with
// LC_ALL=ru_RU.UTF-8: ANSI code page 1251, the console's OEM one 866).
//
// torv.exe is a windowed program: started from a command prompt it gets no
// standard handles at all and must print to the console of the program
// that started it. torv.com is its console companion: a prompt runs it for
// "torv", waits for it and takes its status; it starts torv.exe for the
// window. Both must write Unicode to a console (what the console holds is
// read back here as UTF-16) and UTF-8 to a pipe.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring BesideThis(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

struct Outcome {
  int status = -1;
  DWORD pid = 0;
  std::string out, err;  // the pipes' bytes, when given
};

// Runs `program` with `args`: with no standard handles at all (as a prompt
// starts a windowed program), on this process's console (as a prompt starts
// a console program), or with pipes for output and errors.
enum class Handles { None, Console, Pipes };
Outcome Start(const wchar_t* program, const std::wstring& args, Handles handles) {
  Outcome r;
  std::wstring line = L"\"" + BesideThis(program) + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (handles == Handles::None) si.dwFlags = STARTF_USESTDHANDLES;  // all three null
  if (handles == Handles::Pipes) {
    // Large enough for every answer: read once the program has ended.
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 1 << 16) || !::CreatePipe(&errRead, &errWrite, &inherit, 1 << 16))
      return r;
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
  }
  PROCESS_INFORMATION pi{};
  const bool started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, handles == Handles::Pipes, 0, nullptr,
                                        nullptr, &si, &pi);
  if (outWrite) ::CloseHandle(outWrite);
  if (errWrite) ::CloseHandle(errWrite);
  if (started) {
    r.pid = pi.dwProcessId;
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
      ::GetExitCodeProcess(pi.hProcess, &code);
    else
      ::TerminateProcess(pi.hProcess, 99);
    r.status = static_cast<int>(code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
  }
  for (auto [from, to] : {std::pair{outRead, &r.out}, std::pair{errRead, &r.err}}) {
    if (!from) continue;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(from, buf, sizeof buf, &got, nullptr) && got > 0) to->append(buf, got);
    ::CloseHandle(from);
  }
  return r;
}

// Everything on the console's screen, as the console holds it (UTF-16).
std::wstring Screen() {
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(out, &info)) return text;
  std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X));
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got);
    std::wstring line(row.data(), got);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  ::CloseHandle(out);
  return text;
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}

const std::wstring kName = L"\"\u0422\u041E\u0420\u0412-\u0418\"";  // "ТОРВ-И" with its quotes
const std::string kNameUtf8 = "\"\xD0\xA2\xD0\x9E\xD0\xA0\xD0\x92-\xD0\x98\"";

// A console of its own for each test, on the Russian system.
class InConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    // Room for everything the test prints (the whole --help and more): what
    // scrolls out of the buffer is not on the screen to be read.
    HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetConsoleScreenBufferSize(out, COORD{120, 2000})) << ::GetLastError();
    ::CloseHandle(out);
    // Else this would not show what it is meant to.
    ASSERT_EQ(::GetACP(), 1251u) << "not run on a Russian system (LC_ALL=ru_RU.UTF-8)";
    ASSERT_EQ(::GetOEMCP(), 866u);  // what a console shows by default
  }
  void TearDown() override { ::FreeConsole(); }
};

TEST_F(InConsole, TheWindowedProgramPrintsToItsStartersConsole) {
  EXPECT_EQ(Start(L"torv.exe", L"--version", Handles::None).status, 0);
  EXPECT_EQ(Start(L"torv.exe", L"--bogus", Handles::None).status, 2);
  EXPECT_EQ(Start(L"torv.exe", L"--help", Handles::None).status, 0);
  const std::wstring screen = Screen();
  EXPECT_NE(screen.find(L"torv " TORV_VERSION), std::wstring::npos) << Narrow(screen);
  EXPECT_NE(screen.find(L"torv: unknown option '--bogus'"), std::wstring::npos) << Narrow(screen);
  EXPECT_NE(screen.find(L"Service tool for the " + kName + L" alarm-loop"), std::wstring::npos) << Narrow(screen);
}

TEST_F(InConsole, TheCompanionAnswersInTheConsoleWithTheStatus) {
  EXPECT_EQ(Start(L"torv.com", L"--version", Handles::Console).status, 0);
  EXPECT_EQ(Start(L"torv.com", L"--port", Handles::Console).status, 2);
  EXPECT_EQ(Start(L"torv.com", L"-h", Handles::Console).status, 0);
  const std::wstring screen = Screen();
  EXPECT_NE(screen.find(L"torv " TORV_VERSION), std::wstring::npos) << Narrow(screen);
  EXPECT_NE(screen.find(L"torv: option '--port' needs a port name"), std::wstring::npos) << Narrow(screen);
  EXPECT_NE(screen.find(L"Service tool for the " + kName + L" alarm-loop"), std::wstring::npos) << Narrow(screen);
}

TEST_F(InConsole, PipesGetUtf8) {
  for (const wchar_t* program : {L"torv.com", L"torv.exe"}) {
    const std::string what = Narrow(program);
    const Outcome help = Start(program, L"--help", Handles::Pipes);
    EXPECT_EQ(help.status, 0) << what;
    EXPECT_NE(help.out.find("Service tool for the " + kNameUtf8 + " alarm-loop"), std::string::npos)
        << what << ": " << help.out;
    EXPECT_EQ(help.err, "") << what;
    const Outcome bad = Start(program, L"--bogus", Handles::Pipes);
    EXPECT_EQ(bad.status, 2) << what;
    EXPECT_EQ(bad.out, "") << what;
    EXPECT_EQ(bad.err, "torv: unknown option '--bogus'\r\nTry 'torv --help' for more information.\r\n") << what;
  }
}

// With nothing for the console to do, the companion starts the windowed
// program and returns at once with status 0 while the window stays.
TEST_F(InConsole, TheCompanionStartsTheWindowAndReturns) {
  const auto start = std::chrono::steady_clock::now();
  const Outcome r = Start(L"torv.com", L"", Handles::Console);
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The windowed program it started, found among its children.
  DWORD child = 0;
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
    if (e.th32ParentProcessID == r.pid && _wcsicmp(e.szExeFile, L"torv.exe") == 0) child = e.th32ProcessID;
  ::CloseHandle(snap);
  ASSERT_NE(child, 0u) << "no torv.exe started by torv.com (" << r.pid << ")";
  HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(::WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the window did not stay";
  ::TerminateProcess(h, 0);
  ::WaitForSingleObject(h, 10000);
  ::CloseHandle(h);
}

}  // namespace
