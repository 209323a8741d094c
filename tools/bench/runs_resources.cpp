// Resident memory, and the start-up time of the program as a separate
// process (the real program start, src/app/main.cpp, with a probe that
// reports when the window's first paint has been handled), next to a bare
// window of the same size, offscreen and on a virtual X server.
#include <fcntl.h>
#include <signal.h>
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
#include "xvfb.h"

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

struct StartFigures {
  double paintedMs = 0;  // spawn to the first paint handled
  double rssKb = 0, hwmKb = 0;
};

// Runs `exe` once with `env`; false when it did not report.
bool StartOnce(const std::string& exe, const std::vector<std::string>& env, StartFigures* out,
               const char* arg = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg), nullptr};
  pid_t pid;
  const int64_t t0 = MonoUs();
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return false;
  }
  std::string text;
  char buf[512];
  ssize_t r;
  while ((r = read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(r));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream in(text);
  std::string key;
  int64_t paintedUs = -1;
  long rss = -1, hwm = -1;
  while (in >> key) {
    if (key == "painted_us") in >> paintedUs;
    if (key == "rss_kb") in >> rss;
    if (key == "hwm_kb") in >> hwm;
  }
  if (paintedUs < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  out->paintedMs = (paintedUs - t0) / 1000.0;
  out->rssKb = static_cast<double>(rss);
  out->hwmKb = static_cast<double>(hwm);
  return true;
}

// This process's environment with `name` set to `value`.
std::vector<std::string> EnvWith(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& [name, value] : set)
      if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') replaced = true;
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

// Rounds of starts on one display: the tool, the bare window, the bare
// window with a line of text, the same window in stock Qt widgets; the
// figures of each and their ratios.
struct StartupExes {
  std::string tool, minimal, plainQt;
};

bool RunStartupOn(const std::string& where, const std::vector<std::string>& env, const StartupExes& exe, int runs) {
  std::vector<double> tool, bare, text, plain, toolHwm, bareHwm, textHwm, plainHwm, toolRss, pairRatio, plainPair;
  for (int i = 0; i < runs; ++i) {
    StartFigures a, b, c, d;
    if (!StartOnce(exe.tool, env, &a) || !StartOnce(exe.minimal, env, &b) ||
        !StartOnce(exe.minimal, env, &c, "--text") || !StartOnce(exe.plainQt, env, &d)) {
      Note("start-up probe failed on " + where);
      return false;
    }
    tool.push_back(a.paintedMs);
    bare.push_back(b.paintedMs);
    toolHwm.push_back(a.hwmKb / 1024.0);
    bareHwm.push_back(b.hwmKb / 1024.0);
    toolRss.push_back(a.rssKb / 1024.0);
    text.push_back(c.paintedMs);
    textHwm.push_back(c.hwmKb / 1024.0);
    plain.push_back(d.paintedMs);
    plainHwm.push_back(d.hwmKb / 1024.0);
    pairRatio.push_back(a.paintedMs / b.paintedMs);
    plainPair.push_back(a.paintedMs / d.paintedMs);
  }
  Figure("startup_painted_first_" + where, tool.front(), "ms");
  Figure("startup_painted_p50_" + where, Median(tool), "ms");
  Figure("startup_painted_max_" + where, MaxOf(tool), "ms");
  Figure("startup_minimal_painted_p50_" + where, Median(bare), "ms");
  Figure("startup_ratio_" + where, Median(tool) / Median(bare), "x");
  Figure("startup_ratio_pairs_p50_" + where, Median(pairRatio), "x");
  Figure("startup_rss_" + where, Median(toolRss), "MiB");
  Figure("startup_rss_peak_" + where, Median(toolHwm), "MiB");
  Figure("startup_minimal_rss_peak_" + where, Median(bareHwm), "MiB");
  Figure("startup_rss_peak_ratio_" + where, Median(toolHwm) / Median(bareHwm), "x");
  // The bare window with one line of text: what setting up the fonts costs.
  Figure("startup_minimal_text_painted_p50_" + where, Median(text), "ms");
  Figure("startup_minimal_text_rss_peak_" + where, Median(textHwm), "MiB");
  Figure("startup_ratio_to_text_" + where, Median(tool) / Median(text), "x");
  Figure("startup_rss_peak_ratio_to_text_" + where, Median(toolHwm) / Median(textHwm), "x");
  // The same window in stock Qt widgets: the peer of the goals.
  Figure("startup_plain_qt_painted_p50_" + where, Median(plain), "ms");
  Figure("startup_plain_qt_rss_peak_" + where, Median(plainHwm), "MiB");
  Figure("startup_plain_qt_ratio_to_bare_" + where, Median(plain) / Median(bare), "x");
  Figure("startup_ratio_plain_qt_" + where, Median(tool) / Median(plain), "x");
  Figure("startup_ratio_plain_qt_pairs_p50_" + where, Median(plainPair), "x");
  Figure("startup_rss_peak_ratio_plain_qt_" + where, Median(toolHwm) / Median(plainHwm), "x");
  return true;
}
}  // namespace

void ReportMemory(const std::string& prefix) {
  Figure(prefix + "_rss", StatusKb("VmRSS:") / 1024.0, "MiB");
  Figure(prefix + "_rss_peak", StatusKb("VmHWM:") / 1024.0, "MiB");
}

bool RunStartup(const std::string& dir, int runs) {
  const StartupExes exe{dir + "/torv_bench_startup", dir + "/torv_bench_minimal", dir + "/torv_bench_plain_qt"};
  bool ok = RunStartupOn("offscreen", EnvWith({{"QT_QPA_PLATFORM", "offscreen"}}), exe, runs);
  Xvfb x;
  if (!x.Start()) {
    Note("no Xvfb here: no start-up figures on a real display");
    return ok;
  }
  ok &= RunStartupOn("xvfb", EnvWith({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + std::to_string(x.display)}}),
                     exe, runs);
  return ok;
}
