// The bare module line under wine: a Windows program has no pseudo-terminal
// of its own, so a small Linux relay (python3, started through wine) holds
// one, links a COM port of the prefix to it, appends what the tool sends to
// the file "got" and passes on to the line what is written to the FIFO
// "send". It holds the slave end too, so that the line never hangs up
// between opens, and ends when the file "run" goes (or after ten minutes).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/e2e_helpers.h"
#include "support/win32/unix_folder.h"

namespace {
std::atomic<int> g_count{0};

std::string WinPath(const std::string& unixPath) {
  std::string w = "Z:" + unixPath;
  std::replace(w.begin(), w.end(), '/', '\\');
  return w;
}

bool Exists(const std::string& unixPath) {
  return ::GetFileAttributesA(WinPath(unixPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

const char kRelay[] = R"(import os, pty, select, sys, time, tty
d, link = sys.argv[1], sys.argv[2]
m, s = pty.openpty()
tty.setraw(s)
os.set_blocking(m, False)
tmp = link + ".new"
if os.path.lexists(tmp):
    os.remove(tmp)
os.symlink(os.ttyname(s), tmp)
os.replace(tmp, link)
os.mkfifo(d + "/send")
send = os.open(d + "/send", os.O_RDWR)
got = open(d + "/got", "ab", buffering=0)
open(d + "/ready", "w").close()
end = time.monotonic() + 600
while os.path.exists(d + "/run") and time.monotonic() < end:
    r, _, _ = select.select([m, send], [], [], 0.2)
    if m in r:
        try:
            got.write(os.read(m, 4096))
        except OSError:
            pass
    if send in r:
        os.write(m, os.read(send, 4096))
if os.path.realpath(link) == os.ttyname(s):
    os.remove(link)
for f in ("send", "got", "ready", "relay.py"):
    os.remove(d + "/" + f)
os.rmdir(d)
)";

HANDLE H(int v) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(v)); }
int I(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }
}  // namespace

RawModule::RawModule() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (!prefix || !*prefix) return;
  const int n = g_count++;
  const std::string com = "COM" + std::to_string(60 + n % 20);
  dir_ = MakeUnixFolder("torvraw-wine");
  if (dir_.empty()) return;
  {
    std::ofstream(WinPath(dir_ + "/relay.py"), std::ios::binary) << kRelay;
    std::ofstream(WinPath(dir_ + "/run"), std::ios::binary);
  }
  std::string lower = com;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  std::string line = "Z:\\usr\\bin\\python3 " + dir_ + "/relay.py " + dir_ + " " + prefix + "/dosdevices/" + lower;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
  if (pi.hProcess) ::CloseHandle(pi.hProcess);
  if (pi.hThread) ::CloseHandle(pi.hThread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Exists(dir_ + "/ready") && std::chrono::steady_clock::now() < deadline) ::Sleep(1);
  if (!Exists(dir_ + "/ready")) return;
  HANDLE got = ::CreateFileA(WinPath(dir_ + "/got").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE send = ::CreateFileA(WinPath(dir_ + "/send").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (got == INVALID_HANDLE_VALUE || send == INVALID_HANDLE_VALUE) {
    if (got != INVALID_HANDLE_VALUE) ::CloseHandle(got);
    if (send != INVALID_HANDLE_VALUE) ::CloseHandle(send);
    return;
  }
  slave_ = I(send);
  master_ = I(got);
  path_ = com;
}

RawModule::~RawModule() {
  if (master_ >= 0) ::CloseHandle(H(master_));
  if (slave_ >= 0) ::CloseHandle(H(slave_));
  if (!dir_.empty()) ::DeleteFileA(WinPath(dir_ + "/run").c_str());  // the relay cleans up after itself
}

void RawModule::Take(std::vector<uint8_t>* got) {
  if (master_ < 0) return;
  uint8_t buf[256];
  DWORD n = 0;
  while (::ReadFile(H(master_), buf, sizeof buf, &n, nullptr) && n > 0) got->insert(got->end(), buf, buf + n);
}

bool RawModule::Send(const std::vector<uint8_t>& bytes) {
  DWORD done = 0;
  return slave_ >= 0 && ::WriteFile(H(slave_), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
         done == bytes.size();
}
