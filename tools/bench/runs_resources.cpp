// Resident memory, and the start-up time of the program as a separate
// process (the real program start, src/app/main.cpp, with a probe that
// reports when the window is first exposed).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "live_tool.h"
#include "report.h"
#include "runs.h"
#include "stats.h"

extern char** environ;

namespace {
long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

// Runs the probe once; *exposeMs gets spawn-to-expose, *rssKb its memory.
bool StartOnce(const std::string& exe, double* exposeMs, double* rssKb) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid;
  const int64_t t0 = MonoUs();
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  std::string text;
  char buf[512];
  ssize_t r;
  while ((r = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream in(text);
  std::string key;
  int64_t exposeUs = -1;
  long rss = -1;
  while (in >> key) {
    if (key == "expose_us") in >> exposeUs;
    if (key == "rss_kb") in >> rss;
  }
  if (exposeUs < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  *exposeMs = (exposeUs - t0) / 1000.0;
  *rssKb = static_cast<double>(rss);
  return true;
}
}  // namespace

void ReportMemory(const std::string& prefix) {
  Figure(prefix + "_rss", StatusKb("VmRSS:") / 1024.0, "MiB");
  Figure(prefix + "_rss_peak", StatusKb("VmHWM:") / 1024.0, "MiB");
}

bool RunStartup(const std::string& probeExe, int runs) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::vector<double> times, rss;
  for (int i = 0; i < runs; ++i) {
    double t, kb;
    if (!StartOnce(probeExe, &t, &kb)) {
      Note("start-up probe " + probeExe + " failed");
      return false;
    }
    times.push_back(t);
    rss.push_back(kb);
  }
  Figure("startup_first", times.front(), "ms");
  Figure("startup_p50", Median(times), "ms");
  Figure("startup_max", MaxOf(times), "ms");
  Figure("startup_rss", Median(rss) / 1024.0, "MiB");
  return true;
}
