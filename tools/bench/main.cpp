// torv_bench: the tool's performance figures against the paced module
// simulator. Prints one figure per line, "name value unit".
//
//   torv_bench [--ci] [--data DIR] [--only NAMES]
//
// --ci: a short run (well under a minute and a half) with fewer exchanges
// and shorter windows; the figures are the same, with fewer samples.
// --data DIR: raw samples for the plots (overhead_<rate>.dat, poll_<rate>.dat).
// --only: comma-separated parts: startup,timer,idle,overhead,libmodbus,polling,search,cli,echo.
//
// Exit status: 0 when every part ran, 1 when a part could not be carried
// out, 2 for bad arguments, 3 when this machine cannot run it at all (no
// simulator in the build, no pseudo-terminals).
#include <unistd.h>

#include <QApplication>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "live_tool.h"
#include "paint_probe.h"
#include "report.h"
#include "runs.h"
#include "ui/look.h"

namespace {
std::string SelfDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

struct Plan {
  int startupRuns, idleSeconds, reads, libmodbusReads, polls, searchProbes, cliReads;
};
}  // namespace

int main(int argc, char** argv) {
  bool ci = false;
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ci")) {
      ci = true;
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      SetDataDir(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      std::stringstream s(argv[++i]);
      std::string part;
      while (std::getline(s, part, ',')) only.insert(part);
    } else {
      std::fprintf(stderr, "usage: %s [--ci] [--data DIR] [--only startup,timer,idle,overhead,libmodbus,polling,search,cli,echo]\n",
                   argv[0]);
      return 2;
    }
  }
  auto want = [&](const char* part) { return only.empty() || only.count(part) > 0; };
  const Plan plan = ci ? Plan{3, 10, 60, 60, 24, 20, 3} : Plan{10, 60, 300, 300, 220, 247, 20};

  if (SimProcess::ExecutablePath().empty() || !SimProcess::PtyAvailable()) {
    Note("no simulator or no pseudo-terminals here: nothing measured");
    return 3;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  BenchApplication app(argc, argv);
  ApplyLook(app);
  Note(std::string(ci ? "short run (--ci)" : "full run") + ", pid " + std::to_string(getpid()));

  bool ok = true;
  if (want("startup")) ok &= RunStartup(SelfDir(), plan.startupRuns);
  if (want("timer")) ok &= RunTimerPrecision(ci ? 100 : 1000);
  if (want("cli"))
    for (int rate : {9600, 57600}) ok &= RunCommandLine(TORV_TOOL_PATH, rate, plan.cliReads);
  if (want("echo"))
    for (int rate : {9600, 19200, 57600}) ok &= RunEchoTiming(rate, ci ? 20 : 200);

  LiveTool tool;
  if (!tool.Start({"--turnaround", "2"})) {
    Note("cannot start: " + tool.Error());
    return 1;
  }
  ReportMemory("mem_started");
  if (want("idle")) ok &= RunIdleCpu(tool, plan.idleSeconds);
  for (int rate : {9600, 57600}) {
    if (want("overhead")) ok &= RunOverhead(tool, rate, plan.reads);
    if (want("libmodbus")) ok &= RunLibmodbus(tool, rate, plan.libmodbusReads);
  }
  if (want("polling")) ok &= RunPolling(tool, 9600, plan.polls);
  if (want("search")) {
    ok &= RunSearch(tool, 9600, 100, plan.searchProbes);
    ok &= RunSearch(tool, 9600, 150, plan.searchProbes);
  }
  ReportMemory("mem_end");
  tool.Stop();
  Note(ok ? "all parts ran" : "some parts could not run");
  return ok ? 0 : 1;
}
