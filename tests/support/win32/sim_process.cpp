// The Linux simulator driven from a Windows test under wine.
//
// Wine starts a Linux program through CreateProcess, without a process
// handle to wait on or a pipe that reaches it: a small shell script
// (run.sh, in a private folder under $TMPDIR or /tmp) starts the simulator with a
// FIFO as its standard input and files for its output, writes its process
// id, links the prefix's COM port to the simulator's pseudo-terminal
// ($WINEPREFIX/dosdevices/comN) and, once the simulator has ended, its exit
// status. The port is listed under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM as a
// serial port driver would list it; the simulator's own (Linux) virtual-port
// registration is left out.
//
// Names: the simulator's --name picks the COM port (the same name, the same
// port, for a module that comes back); PortName() and PortPath() are that
// port's name. Times: the log is stamped with Linux's CLOCK_MONOTONIC, which
// wine's performance counter does not follow exactly (it counts the raw
// clock); SimNowUs() is the counter moved onto the log's clock by the offset
// measured with the simulator's "now" at every start.
//
// Environment: TORV_SIM_UNIX, the simulator's Linux path; WINEPREFIX.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/sim_process.h"
#include "support/win32/unix_folder.h"

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<int> g_counter{0};
std::atomic<int64_t> g_offsetUs{0};

// COM ports given out, by simulator name; above those wine and the serial
// test use.
std::mutex g_namesMutex;
std::map<std::string, int> g_names;
int g_nextCom = 20;

int ComFor(const std::string& name) {
  std::lock_guard<std::mutex> l(g_namesMutex);
  auto it = g_names.find(name);
  if (it != g_names.end()) return it->second;
  g_names[name] = g_nextCom;
  return g_nextCom++;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

int64_t CounterUs() {
  static const int64_t freq = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  return static_cast<int64_t>(c.QuadPart / freq * 1000000 + c.QuadPart % freq * 1000000 / freq);
}

// The Windows name of a Linux path (Z: is the Linux root in every prefix).
std::string WinPath(const std::string& unixPath) {
  std::string w = "Z:" + unixPath;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

// A word for the shell, quoted.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Exists(const std::string& winPath) { return ::GetFileAttributesA(winPath.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFile(const std::string& winPath) {
  std::ifstream f(winPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& winPath, const std::string& text) {
  std::ofstream f(winPath, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

// Re-checks `pred` in 1 ms steps until it holds or the deadline passes.
template <class Pred>
bool PollUntil(Pred pred, Clock::time_point deadline) {
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= deadline) return pred();
    ::Sleep(1);
  }
}

// Starts a Linux command line (wine runs it; there is no handle to it).
bool StartUnix(const std::string& commandLine, std::string* error) {
  std::string line = commandLine;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    *error = "CreateProcess failed (" + std::to_string(::GetLastError()) + ") for " + commandLine;
    return false;
  }
  if (pi.hProcess) ::CloseHandle(pi.hProcess);
  if (pi.hThread) ::CloseHandle(pi.hThread);
  return true;
}

// Runs a shell script to its end (a marker file it writes last).
bool RunShell(const std::string& dirUnix, const std::string& script, SimMs deadline) {
  const int n = g_counter++;
  const std::string file = dirUnix + "/step" + std::to_string(n) + ".sh";
  const std::string done = dirUnix + "/step" + std::to_string(n) + ".done";
  if (!WriteFile(WinPath(file), script + "\n: >" + Quoted(done) + "\n")) return false;
  std::string error;
  if (!StartUnix("Z:\\bin\\sh " + file, &error)) return false;
  const bool ok = PollUntil([&] { return Exists(WinPath(done)); }, Clock::now() + deadline);
  ::DeleteFileA(WinPath(file).c_str());
  ::DeleteFileA(WinPath(done).c_str());
  return ok;
}

constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void ListPort(const std::string& device, const std::string& com) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return;
  const std::wstring data = Wide(com);
  ::RegSetValueExW(key, Wide(device).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

void UnlistPort(const std::string& device) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  ::RegDeleteValueW(key, Wide(device).c_str());
  ::RegCloseKey(key);
}

std::string ArgAfter(const std::vector<std::string>& args, const char* name) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return {};
}

// The file names the script and this side share, in the private folder.
const char* const kFiles[] = {"run.sh", "in", "out", "stderr.txt", "sim.log", "pid", "status", "attached",
                              "linked"};

// The device name in SERIALCOMM of a simulator's port.
std::string DeviceOf(const std::string& com) { return "\\Device\\TorvSim" + com.substr(3); }
}  // namespace

int64_t SimNowUs() { return CounterUs() + g_offsetUs.load(); }

std::string SimProcess::ExecutablePath() { return Env("TORV_SIM_UNIX"); }

// The pseudo-terminals are Linux's: there are some when wine runs this.
bool SimProcess::PtyAvailable() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr &&
         !Env("WINEPREFIX").empty();
}

SimProcess::SimProcess() = default;

SimProcess::~SimProcess() {
  if (pid_ > 0 && !reaped_ && !Stop(SimMs(2000))) Kill();
  CloseInput();
  if (out_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(out_)));
  out_ = -1;
  if (!dir_.empty()) {
    for (const char* f : kFiles) ::DeleteFileA(WinPath(dir_ + "/" + f).c_str());
    ::RemoveDirectoryA(WinPath(dir_).c_str());
  }
}

bool SimProcess::Start(const std::vector<std::string>& userArgs, SimMs deadlineMs) {
  const auto deadline = Clock::now() + deadlineMs;
  const std::string exe = ExecutablePath();
  const std::string prefix = Env("WINEPREFIX");
  if (exe.empty() || prefix.empty()) {
    error_ = "TORV_SIM_UNIX and WINEPREFIX name the simulator and the prefix (scripts/test-windows.sh)";
    return false;
  }
  dir_ = MakeUnixFolder("torvsim-wine");
  if (dir_.empty()) {
    error_ = "cannot make a folder for the simulator's files under $TMPDIR or /tmp";
    return false;
  }
  stderrPath_ = WinPath(dir_ + "/stderr.txt");

  // The simulator's own arguments: its Linux registration is no use here.
  std::vector<std::string> args;
  std::string name;
  bool listed = true;
  for (size_t i = 0; i < userArgs.size(); ++i) {
    if (userArgs[i] == "--name" && i + 1 < userArgs.size()) {
      name = userArgs[++i];
      continue;
    }
    if (userArgs[i] == "--no-register") {
      listed = false;
      continue;
    }
    args.push_back(userArgs[i]);
  }
  args.push_back("--no-register");
  std::string logUnix = ArgAfter(args, "--log");
  if (logUnix.empty()) {
    logUnix = dir_ + "/sim.log";
    args.insert(args.end(), {"--log", logUnix});
  }
  logPath_ = WinPath(logUnix);
  if (name.empty()) name = dir_;
  const std::string com = "COM" + std::to_string(ComFor(name));
  std::string lower = com;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  const std::string link = prefix + "/dosdevices/" + lower;

  // fd 3 holds the FIFO open for writing until this side has opened it, so
  // that neither the simulator's open nor wine's blocks; the simulator does
  // not inherit it, so its input ends when this side closes its end.
  std::string cmd = Quoted(exe);
  for (const std::string& a : args) cmd += " " + Quoted(a);
  const std::string script =
      "cd " + Quoted(dir_) + " || exit 1\n"
      "mkfifo in || exit 1\n"
      "exec 3<>in\n" +
      cmd + " <in >out 2>stderr.txt 3>&- &\n"
      "sim=$!\n"
      "echo $sim >pid.tmp && mv pid.tmp pid\n"
      "i=0; while [ ! -e attached ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
      "exec 3>&-\n"
      "i=0; while [ ! -s out ] && [ $i -lt 1000 ]; do sleep 0.005; i=$((i+1)); done\n"
      "pty=$(head -n 1 out)\n"
      "case $pty in /dev/*) ln -sfn \"$pty\" " + Quoted(link) + " ;; esac\n"
      ": >linked\n"
      "exec 2>/dev/null\n"  // no word from the shell on a killed simulator
      "wait $sim\n"
      "code=$?\n"
      "[ \"$(readlink " + Quoted(link) + ")\" = \"$pty\" ] && rm -f " + Quoted(link) + "\n"
      "rm -f in\n"  // wine does not delete a FIFO
      "echo $code >status.tmp && mv status.tmp status\n";
  if (!WriteFile(WinPath(dir_ + "/run.sh"), script)) {
    error_ = "cannot write the start script";
    return false;
  }
  if (!StartUnix("Z:\\bin\\sh " + dir_ + "/run.sh", &error_)) return false;
  if (!PollUntil([&] { return Exists(WinPath(dir_ + "/pid")); }, deadline)) {
    error_ = "the start script did not start the simulator";
    return false;
  }
  pid_ = std::atoi(ReadFile(WinPath(dir_ + "/pid")).c_str());
  HANDLE in = ::CreateFileA(WinPath(dir_ + "/in").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    error_ = "cannot open the simulator's input";
    Kill();
    return false;
  }
  in_ = static_cast<int>(reinterpret_cast<intptr_t>(in));
  WriteFile(WinPath(dir_ + "/attached"), "");
  if (!PollUntil([&] { return Exists(WinPath(dir_ + "/out")); }, deadline)) {
    error_ = "no output file from the simulator";
    Kill();
    return false;
  }
  HANDLE out = ::CreateFileA(WinPath(dir_ + "/out").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    error_ = "cannot read the simulator's output";
    Kill();
    return false;
  }
  out_ = static_cast<int>(reinterpret_cast<intptr_t>(out));
  std::string line;
  if (!ReadLine(&line, deadline) || line.rfind("/dev/", 0) != 0) {
    error_ = "no port line from the simulator ('" + line + "'); stderr: " + Stderr();
    Kill();
    return false;
  }
  if (!PollUntil([&] { return Exists(WinPath(dir_ + "/linked")); }, deadline)) {
    error_ = "the COM port was not linked to " + line;
    Kill();
    return false;
  }
  port_ = com;
  if (listed) {
    name_ = com;
    ListPort(DeviceOf(com), com);
  }
  // The log's clock against the counter: the answer's stamp lies between
  // the two readings around the shortest of a few asks.
  int64_t best = -1;
  for (int i = 0; i < 5; ++i) {
    const int64_t before = CounterUs();
    std::string answer;
    if (!Send("now", &answer)) break;
    const int64_t after = CounterUs();
    if (answer.rfind("ok now=", 0) != 0) break;
    if (best < 0 || after - before < best) {
      best = after - before;
      g_offsetUs = std::stoll(answer.substr(7)) - (before + after) / 2;
    }
  }
  if (best < 0) {
    error_ = "the simulator does not tell its time; stderr: " + Stderr();
    Kill();
    return false;
  }
  return true;
}

bool SimProcess::ReadLine(std::string* line, Clock::time_point deadline) {
  for (;;) {
    const size_t nl = outBuf_.find('\n');
    if (nl != std::string::npos) {
      *line = outBuf_.substr(0, nl);
      outBuf_.erase(0, nl + 1);
      return true;
    }
    if (out_ < 0) return false;
    char buf[1024];
    DWORD n = 0;
    // A file: a read at its end returns nothing until more is written.
    if (::ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(out_)), buf, sizeof buf, &n, nullptr) && n > 0) {
      outBuf_.append(buf, n);
      continue;
    }
    if (Clock::now() >= deadline) return false;
    if (reaped_ || Exists(WinPath(dir_ + "/status"))) {
      // Gone: what it wrote last has been read above.
      if (::ReadFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(out_)), buf, sizeof buf, &n, nullptr) && n > 0) {
        outBuf_.append(buf, n);
        continue;
      }
      return false;
    }
    ::Sleep(1);
  }
}

std::string SimProcess::Stderr() const { return ReadFile(stderrPath_); }

bool SimProcess::Send(const std::string& command, std::string* answer, SimMs deadlineMs) {
  const auto deadline = Clock::now() + deadlineMs;
  std::string dummy;
  std::string& a = answer ? *answer : dummy;
  if (in_ < 0) {
    a = "input closed";
    return false;
  }
  const std::string line = command + "\n";
  DWORD done = 0;
  if (!::WriteFile(reinterpret_cast<HANDLE>(static_cast<intptr_t>(in_)), line.data(),
                   static_cast<DWORD>(line.size()), &done, nullptr) ||
      done != line.size()) {
    a = "cannot write to the simulator";
    return false;
  }
  if (!ReadLine(&a, deadline)) {
    a = "no answer to '" + command + "'";
    return false;
  }
  return a.rfind("ok", 0) == 0;
}

std::vector<SimLogEntry> SimProcess::Log() const { return ReadSimLog(logPath_); }

bool SimProcess::WaitForLog(size_t count, std::vector<SimLogEntry>* out, SimMs deadlineMs) {
  std::vector<SimLogEntry> entries;
  const bool ok = PollUntil(
      [&] {
        entries = Log();
        return entries.size() >= count;
      },
      Clock::now() + deadlineMs);
  if (out) *out = std::move(entries);
  return ok;
}

void SimProcess::CloseInput() {
  if (in_ >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(in_)));
  in_ = -1;
}

bool SimProcess::WaitExit(SimMs deadlineMs, int* status) {
  if (pid_ <= 0) return true;
  if (!reaped_) {
    const std::string file = WinPath(dir_ + "/status");
    if (!PollUntil([&] { return Exists(file); }, Clock::now() + deadlineMs)) return false;
    reaped_ = true;
    status_ = std::atoi(ReadFile(file).c_str());
    // The port has gone with it, as an unplugged adapter's does.
    if (!name_.empty()) UnlistPort(DeviceOf(name_));
  }
  if (status) *status = status_;
  return true;
}

bool SimProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  return !WaitExit(SimMs(0));
}

bool SimProcess::Stop(SimMs deadlineMs) {
  if (pid_ <= 0) return false;
  if (!reaped_) {
    Send("quit", nullptr, deadlineMs);
    CloseInput();
    if (!WaitExit(deadlineMs)) {
      Kill();
      return false;
    }
  }
  return status_ == 0;
}

void SimProcess::Kill() {
  if (pid_ <= 0 || reaped_) return;
  RunShell(dir_, "kill -KILL " + std::to_string(pid_), SimMs(5000));
  WaitExit(SimMs(5000));
  if (!name_.empty()) UnlistPort(DeviceOf(name_));
}
