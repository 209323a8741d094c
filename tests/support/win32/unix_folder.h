// A folder on the Linux side for the files a test under wine shares with a
// Linux helper it starts (the simulator's script, the relay).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>

// Makes a new folder under $TMPDIR when that names a Linux folder
// (scripts/test-user.sh gives each run a private one), else under /tmp,
// named after `stem`, wine's process id, a count and a random word, and
// never one that is there already: wine's process ids repeat from run to
// run, and a folder that a killed run left behind (or another run of the
// same user made) must not be taken for this one's. Returns its Linux path,
// or "" when none could be made.
inline std::string MakeUnixFolder(const std::string& stem) {
  static std::atomic<int> count{0};
  static std::mt19937 words{std::random_device{}() ^ static_cast<unsigned>(::GetTickCount64())};
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string dir = base + "/" + stem + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(count++) + "-" + std::to_string(words() % 1000000);
    std::string win = "Z:" + dir;
    for (char& c : win) c = c == '/' ? '\\' : c;
    if (::CreateDirectoryA(win.c_str(), nullptr)) return dir;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}
