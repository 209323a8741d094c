// torv_bench: the tool's performance figures against the paced module
// simulator. Prints one figure per line, "name value unit".
//
//   torv_bench [--ci] [--xvfb] [--data DIR] [--only NAMES]
//
// --ci: a short run (well under a minute and a half) with fewer exchanges
// and shorter windows; the figures are the same, with fewer samples.
// --xvfb: the window on a private virtual X server (Xvfb) instead of
// offscreen; every figure's name ends in "_xvfb", and polling runs 100
// polls. Without Xvfb on the machine nothing is measured (status 3).
// --data DIR: raw samples for the plots (overhead_<rate>.dat, poll_<rate>.dat).
// --only: comma-separated parts: startup,timer,memo,idle,overhead,libmodbus,polling,search,cli,echo.
// The ratios to libmodbus are printed at the end, from the figures of the
// same run.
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
#include "xvfb.h"

namespace {
std::string SelfDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

struct Plan {
  int startupRuns, idleSeconds, reads, polls, searchProbes, cliReads;
};

// The goals' ratios: the tool against libmodbus, both from this run, the
// two taking turns read by read (or poll by poll). Medians against medians:
// on a shared machine a few exchanges that met a busy moment move a mean;
// the ratio of the means is printed too ("_mean").
void ReportRatios() {
  for (const char* r : {"9600", "57600"}) {
    const std::string rate = r;
    RatioFigure("beyond_wire_ratio_libmodbus_" + rate, "tool_beyond_wire_p50_" + rate,
                "libmodbus_beyond_wire_p50_" + rate);
    RatioFigure("cpu_per_read_ratio_libmodbus_" + rate, "cpu_per_exchange_p50_" + rate,
                "libmodbus_cpu_per_read_p50_" + rate);
    RatioFigure("cpu_per_read_ratio_libmodbus_mean_" + rate, "cpu_per_exchange_" + rate,
                "libmodbus_cpu_per_read_" + rate);
  }
  RatioFigure("cpu_per_poll_ratio_libmodbus_9600", "cpu_per_poll_p50_9600", "libmodbus_cpu_per_poll_p50_9600");
  RatioFigure("cpu_per_poll_ratio_libmodbus_mean_9600", "cpu_per_poll_9600", "libmodbus_cpu_per_poll_9600");
}
}  // namespace

int main(int argc, char** argv) {
  bool ci = false, xvfb = false;
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ci")) {
      ci = true;
    } else if (!std::strcmp(argv[i], "--xvfb")) {
      xvfb = true;
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      SetDataDir(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      std::stringstream s(argv[++i]);
      std::string part;
      while (std::getline(s, part, ',')) only.insert(part);
    } else {
      std::fprintf(stderr, "usage: %s [--ci] [--xvfb] [--data DIR] [--only startup,timer,memo,idle,overhead,libmodbus,polling,search,cli,echo]\n",
                   argv[0]);
      return 2;
    }
  }
  auto want = [&](const char* part) { return only.empty() || only.count(part) > 0; };
  Plan plan = ci ? Plan{3, 10, 60, 24, 20, 3} : Plan{10, 60, 300, 220, 247, 20};
  if (xvfb && !ci) plan.polls = 100;

  if (SimProcess::ExecutablePath().empty() || !SimProcess::PtyAvailable()) {
    Note("no simulator or no pseudo-terminals here: nothing measured");
    return 3;
  }
  Xvfb server;
  if (xvfb) {
    if (!server.Start()) {
      Note("no Xvfb here: nothing measured on a virtual X server");
      return 3;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", (":" + std::to_string(server.display)).c_str(), 1);
    SetFigureSuffix("_xvfb");
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  BenchApplication app(argc, argv);
  ApplyLook(app);
  Note(std::string(ci ? "short run (--ci)" : "full run") + (xvfb ? " on Xvfb :" + std::to_string(server.display) : "") +
       ", pid " + std::to_string(getpid()));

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
  for (int rate : {9600, 57600})
    if (want("overhead") || want("libmodbus")) ok &= RunExchanges(tool, rate, plan.reads, want("overhead"), want("libmodbus"));
  if (want("polling")) ok &= RunPolling(tool, 9600, plan.polls, want("libmodbus"));
  if (want("search")) {
    ok &= RunSearch(tool, 9600, 100, plan.searchProbes);
    ok &= RunSearch(tool, 9600, 150, plan.searchProbes);
  }
  ReportMemory("mem_end");
  ReportRatios();
  tool.Stop();
  // Last: its lines' memory stays with the process.
  if (want("memo")) ok &= RunMemoGrowth(10, ci ? 200 : 1000);
  Note(ok ? "all parts ran" : "some parts could not run");
  return ok ? 0 : 1;
}
