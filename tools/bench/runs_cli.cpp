// `torv read` as a whole process, start to exit, against `mbpoll -1`
// reading the same 12 registers from the same simulator in the same run,
// one after the other (A B A B), at each rate. The figure that counts is
// (the tool's median - the 5 ms settle) / mbpoll's median per run, and the
// median of three runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "live_tool.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "support/sim_process.h"

extern char** environ;

namespace {
// The tool's settle: the verdict waits 5 ms after the reply's last byte.
constexpr double kSettleMs = 5;
constexpr int kRuns = 3;

std::string FindInPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Milliseconds from the spawn to the exit; -1 when it did not end with 0.
double TimedRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const int64_t start = MonoUs();
  pid_t pid;
  const int err = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const int64_t end = MonoUs();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return (end - start) / 1000.0;
}
}  // namespace

bool RunCommandLine(const std::string& tool, int rate, int perRun) {
  const std::string mbpoll = FindInPath("mbpoll");
  if (mbpoll.empty()) {
    Note("no mbpoll in PATH: the command line is not compared");
    return true;
  }
  SimProcess sim;
  if (!sim.Start({"--baud", std::to_string(rate), "--turnaround", "2"})) {
    Note("cannot start the simulator: " + sim.Error());
    return false;
  }
  const std::string r = std::to_string(rate);
  const std::vector<std::string> byName = {tool, "read", "--port", sim.PortName(), "--baud", r};
  const std::vector<std::string> byPath = {tool, "read", "--port", sim.PortPath(), "--baud", r};
  const std::vector<std::string> peer = {mbpoll, "-m", "rtu", "-a", "247", "-b", r, "-P", "none", "-t", "4",
                                         "-r", "1", "-c", "12", "-1", sim.PortPath()};
  // Warm the caches (the programs and their libraries) before counting.
  TimedRun(byName);
  TimedRun(peer);
  std::vector<double> ratios, toolAll, pathAll, peerAll;
  int failed = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<double> t, p, m;
    for (int i = 0; i < perRun; ++i) {
      const double a = TimedRun(byName), b = TimedRun(peer), c = TimedRun(byPath);
      if (a < 0 || b < 0 || c < 0) {
        ++failed;
        continue;
      }
      t.push_back(a);
      m.push_back(b);
      p.push_back(c);
    }
    if (t.empty()) continue;
    const std::string n = std::to_string(run + 1);
    Figure("cli_read_p50_" + r + "_run" + n, Median(t), "ms");
    Figure("mbpoll_read_p50_" + r + "_run" + n, Median(m), "ms");
    ratios.push_back((Median(t) - kSettleMs) / Median(m));
    Figure("cli_ratio_" + r + "_run" + n, ratios.back(), "x");
    toolAll.insert(toolAll.end(), t.begin(), t.end());
    pathAll.insert(pathAll.end(), p.begin(), p.end());
    peerAll.insert(peerAll.end(), m.begin(), m.end());
  }
  if (failed) Figure("cli_failed_" + r, failed, "runs");
  if (ratios.empty()) return false;
  Figure("cli_read_p50_" + r, Median(toolAll), "ms");
  Figure("cli_read_by_path_p50_" + r, Median(pathAll), "ms");
  Figure("mbpoll_read_p50_" + r, Median(peerAll), "ms");
  // Goal: at most 1.0.
  Figure("cli_ratio_" + r, Median(ratios), "x");
  return true;
}
