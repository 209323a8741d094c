// Reply-to-verdict overhead (single reads) and the poll period (cyclic
// polling), both timed against the simulator's log of when each reply's
// last byte left.
#include <sys/resource.h>

#include <QCheckBox>
#include <random>

#include "engine/link/exchange_state.h"
#include "libmodbus_master.h"
#include "live_tool.h"
#include "paint_probe.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "ui/form.h"

namespace {
constexpr double kSettleMs = 5.0;
constexpr double kPollGapMs = 500.0;

// What one exchange painted, on average over `n` exchanges.
void ReportPaints(const std::string& suffix, const PaintTally& t, int n) {
  if (n <= 0) return;
  Figure("paint_events_per_exchange" + suffix, static_cast<double>(t.total.events) / n, "events");
  Figure("paint_kpixels_per_exchange" + suffix, t.total.pixels / 1000.0 / n, "kpx");
  if (t.total.cpuNs > 0) Figure("paint_cpu_per_exchange" + suffix, t.total.cpuNs / 1e6 / n, "ms");
  for (const auto& [name, part] : t.parts) {
    Figure("paint_events_" + name + suffix, static_cast<double>(part.events) / n, "events");
    Figure("paint_kpixels_" + name + suffix, part.pixels / 1000.0 / n, "kpx");
  }
}

std::string Rate(int rate) { return std::to_string(rate); }

// name_p50_<rate>, name_p99_<rate>, name_max_<rate>.
void ReportDistribution(const std::string& name, const std::string& rate, const std::vector<double>& v,
                        const char* unit) {
  Figure(name + "_p50_" + rate, Median(v), unit);
  Figure(name + "_p99_" + rate, Quantile(v, 0.99), unit);
  Figure(name + "_max_" + rate, MaxOf(v), unit);
}

// The log entries the simulator wrote for this run's requests, `first`
// being the count before it began; false when some are missing.
bool TakeLog(LiveTool& tool, size_t first, size_t count, std::vector<SimLogEntry>* out) {
  std::vector<SimLogEntry> all;
  if (!tool.Sim().WaitForLog(first + count, &all, SimMs(5000))) {
    Note("the simulator logged " + std::to_string(all.size() - first) + " of " + std::to_string(count) + " requests");
    return false;
  }
  out->assign(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(first + count));
  return true;
}
}  // namespace

double CharsMs(int chars, int rate) { return chars * 10.0 * 1000.0 / rate; }

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

namespace {
// Splits the simulator's entries of reads that took turns, the tool's
// first: every second entry is the tool's when both read.
void Split(const std::vector<SimLogEntry>& log, bool both, std::vector<SimLogEntry>* first,
           std::vector<SimLogEntry>* second) {
  for (size_t i = 0; i < log.size(); ++i) (both && i % 2 ? second : first)->push_back(log[i]);
}
}  // namespace

bool RunExchanges(LiveTool& tool, int rate, int count, bool toolReads, bool libmodbusReads) {
  if (!tool.SetRate(rate)) return false;
  TForm1& f = tool.Form();
  f.TeCheckBox1->setChecked(false);
  LibmodbusMaster lm;
  if (libmodbusReads && !lm.Open(tool.Sim().PortPath(), rate)) return false;
  const size_t logFirst = tool.Sim().Log().size();
  tool.ClearVerdicts();
  std::mt19937 rng(static_cast<unsigned>(rate));
  std::uniform_int_distribution<int> gap(2, 20);
  std::vector<int64_t> clickUs;
  auto flushed = [&](size_t i) { return tool.Verdicts().size() > i && tool.Verdicts()[i].flushedUs >= 0; };
  tool.ClearPaints();
  double cpu = 0;
  int64_t threadNs = 0;
  std::vector<double> cpuEach;
  for (int i = 0; i < count; ++i) {
    // A varying pause, so that the next click does not fall into step with
    // the event loop's own rhythm.
    if (toolReads) {
      tool.Idle(gap(rng));
      const size_t before = tool.Verdicts().size();
      const double cpu0 = CpuSeconds();
      const int64_t thread0 = ThreadCpuNs();
      clickUs.push_back(MonoUs());
      f.TeButton5Click();
      if (!tool.WaitFor([&] { return tool.Verdicts().size() > before; }, 3000)) {
        Note("no verdict for read " + std::to_string(i) + " at " + Rate(rate));
        return false;
      }
      // The verdict on screen before the next read, so that each
      // exchange's paints and CPU are its own.
      tool.WaitFor([&] { return flushed(before); }, 1000);
      cpuEach.push_back(1000.0 * (CpuSeconds() - cpu0));
      cpu += cpuEach.back() / 1000.0;
      threadNs += ThreadCpuNs() - thread0;
    }
    if (lm.IsOpen()) {
      tool.Idle(gap(rng));
      lm.Read();
    }
  }
  lm.Close();
  const PaintTally paints = tool.Paints();
  const size_t perRound = (toolReads ? 1 : 0) + (libmodbusReads ? 1 : 0);
  std::vector<SimLogEntry> all, log, lmLog;
  if (!TakeLog(tool, logFirst, static_cast<size_t>(count) * perRound, &all)) return false;
  Split(all, toolReads && libmodbusReads, toolReads ? &log : &lmLog, &lmLog);
  const std::string r = Rate(rate);
  if (libmodbusReads) lm.Report(r, lmLog);
  if (!toolReads) return true;
  std::vector<double> overhead, shown, onScreen, flushedMs, request, beyond;
  int bad = 0;
  for (int i = 0; i < count; ++i) {
    const SimLogEntry& e = log[static_cast<size_t>(i)];
    const VerdictStamp& v = tool.Verdicts()[static_cast<size_t>(i)];
    if (e.result != "reply" || e.txLastUs < 0 || v.line != QString::fromUtf8("   : ОК.")) {
      ++bad;
      continue;
    }
    overhead.push_back((v.us - e.txLastUs) / 1000.0 - kSettleMs);
    if (v.shownUs >= 0) shown.push_back((v.shownUs - e.txLastUs) / 1000.0 - kSettleMs);
    if (v.paintedUs >= 0) onScreen.push_back((v.paintedUs - e.txLastUs) / 1000.0 - kSettleMs);
    if (v.flushedUs >= 0) flushedMs.push_back((v.flushedUs - e.txLastUs) / 1000.0 - kSettleMs);
    request.push_back((e.rxUs - clickUs[static_cast<size_t>(i)]) / 1000.0);
    beyond.push_back((v.us - clickUs[static_cast<size_t>(i)] - (e.txLastUs - e.rxUs)) / 1000.0 - kSettleMs);
  }
  Figure("reads_" + r, overhead.size(), "exchanges");
  if (bad) Figure("reads_bad_" + r, bad, "exchanges");
  ReportDistribution("overhead", r, overhead, "ms");
  ReportDistribution("overhead_in_document", r, shown, "ms");
  ReportDistribution("overhead_painted", r, onScreen, "ms");
  ReportDistribution("overhead_flushed", r, flushedMs, "ms");
  ReportDistribution("request_latency", r, request, "ms");
  ReportDistribution("tool_beyond_wire", r, beyond, "ms");
  std::vector<std::vector<double>> rows;
  for (double o : overhead) rows.push_back({o});
  WriteSamples("overhead_" + r + ".dat", rows);
  rows.clear();
  for (double o : onScreen) rows.push_back({o});
  WriteSamples("overhead_painted_" + r + ".dat", rows);
  rows.clear();
  for (double o : flushedMs) rows.push_back({o});
  WriteSamples("overhead_flushed_" + r + ".dat", rows);
  // CPU of each exchange, from the click to the verdict flushed: the
  // process (both threads, the harness's log hook included, which is tiny)
  // and the window's thread alone; the pauses are left out, as they are
  // from libmodbus's reads.
  Figure("cpu_per_exchange_" + r, 1000.0 * cpu / count, "ms");
  Figure("cpu_per_exchange_p50_" + r, Median(cpuEach), "ms");
  Figure("cpu_window_thread_per_exchange_" + r, threadNs / 1e6 / count, "ms");
  ReportPaints("_" + r, paints, count);
  return true;
}

bool RunPolling(LiveTool& tool, int rate, int polls, bool libmodbusReads) {
  if (!tool.SetRate(rate)) return false;
  TForm1& f = tool.Form();
  LibmodbusMaster lm;
  if (libmodbusReads && !lm.Open(tool.Sim().PortPath(), rate)) return false;
  const size_t logFirst = tool.Sim().Log().size();
  tool.ClearVerdicts();
  f.TeCheckBox1->setChecked(true);
  tool.ClearPaints();
  // Nothing of the harness's own in the window thread while it polls (so
  // that a count of system calls per poll is the tool's).
  BenchApplication::TimePaints(false);
  const int64_t thread0 = ThreadCpuNs();
  const double cpu0 = CpuSeconds();
  const int64_t t0 = MonoUs();
  f.TeButton5Click();  // "В ЦИКЛЕ" checked: polling starts
  bool done = true;
  // The tool's CPU in each cycle between libmodbus's reads (its poll and
  // its pause); libmodbus's own in each of its reads.
  std::vector<double> cycleCpu;
  double cycleStart = cpu0;
  for (size_t k = 0; k < static_cast<size_t>(polls) && done; ++k) {
    done = tool.WaitFor([&] { return tool.Verdicts().size() > k && tool.Verdicts()[k].flushedUs >= 0; },
                        static_cast<int>(kPollGapMs) + 3000);
    // libmodbus reads in the tool's pause, once its verdict is on the
    // screen: done some 45 ms later, long before the tool's next poll.
    if (done && lm.IsOpen()) {
      const double before = CpuSeconds();
      if (k > 0) cycleCpu.push_back(1000.0 * (before - cycleStart));
      lm.Read();
      cycleStart = CpuSeconds();
    }
  }
  const int64_t t1 = MonoUs();
  const double cpu1 = CpuSeconds();
  const int64_t thread1 = ThreadCpuNs();
  BenchApplication::TimePaints(true);
  const PaintTally paints = tool.Paints();
  f.TeButton5Click();  // "СТОП"
  tool.WaitFor([&] { return !f.Timer_Rx.Enabled(); }, 2000);
  f.TeCheckBox1->setChecked(false);
  lm.Close();
  if (!done) {
    Note("polling at " + Rate(rate) + " gave " + std::to_string(tool.Verdicts().size()) + " of " +
         std::to_string(polls) + " verdicts");
    return false;
  }
  // The simulator may have logged the tool's next request (or more) by now.
  std::vector<SimLogEntry> all, log, lmLog;
  const size_t perPoll = lm.Samples().empty() ? 1 : 2;
  if (!TakeLog(tool, logFirst, static_cast<size_t>(polls) * perPoll, &all)) return false;
  Split(all, perPoll == 2, &log, &lmLog);

  std::vector<double> error, atMin, period, overhead;
  std::vector<std::vector<double>> rows;
  for (size_t k = 0; k + 1 < log.size(); ++k) {
    const SimLogEntry& e = log[k];
    if (e.result != "reply" || e.txLastUs < 0) continue;
    const double exchange = (e.txLastUs - e.rxUs) / 1000.0 + kSettleMs;
    const double p = (log[k + 1].rxUs - e.rxUs) / 1000.0;
    const double err = p - (exchange + kPollGapMs);
    period.push_back(p);
    error.push_back(err);
    atMin.push_back((e.rxUs - log[0].rxUs) / 60e6);
    rows.push_back({static_cast<double>(k), p, err});
  }
  for (size_t k = 0; k < log.size(); ++k)
    if (log[k].txLastUs >= 0) overhead.push_back((tool.Verdicts()[k].us - log[k].txLastUs) / 1000.0 - kSettleMs);
  const std::string r = Rate(rate);
  Figure("polls_" + r, static_cast<double>(period.size()), "periods");
  Figure("poll_period_p50_" + r, Median(period), "ms");
  ReportDistribution("poll_error", r, error, "ms");
  Figure("poll_error_min_" + r, MinOf(error), "ms");
  // Drift: the slope of the error over the run (0 when each period stands
  // on its own completion, as it should).
  const double slope = Slope(atMin, error);
  Figure("poll_drift_" + r, slope, "ms/min");
  Figure("poll_drift_over_run_" + r, slope * (atMin.empty() ? 0 : atMin.back()), "ms");
  Figure("poll_drift_robust_" + r, RobustSlope(atMin, error), "ms/min");
  const size_t half = error.size() / 2;
  Figure("poll_error_p50_first_half_" + r, Median({error.begin(), error.begin() + static_cast<long>(half)}), "ms");
  Figure("poll_error_p50_second_half_" + r, Median({error.begin() + static_cast<long>(half), error.end()}), "ms");
  ReportDistribution("poll_overhead", r, overhead, "ms");
  // The tool's CPU: the run's, less libmodbus's reads in its pauses.
  const double wall = (t1 - t0) / 1e6;
  const double toolCpu = cpu1 - cpu0 - lm.CpuS();
  Figure("cpu_polling", 100.0 * toolCpu / wall, "%");
  Figure("cpu_polling_window", wall, "s");
  const int n = polls;
  Figure("cpu_per_poll_" + r, 1000.0 * toolCpu / n, "ms");
  Figure("cpu_window_thread_per_poll_" + r, (thread1 - thread0 - lm.ThreadNs()) / 1e6 / n, "ms");
  if (!lm.Samples().empty()) {
    int failed = 0;
    for (const auto& s : lm.Samples()) failed += s.ok ? 0 : 1;
    Figure("libmodbus_polls_" + r, static_cast<double>(lm.Samples().size() - failed), "exchanges");
    if (failed) Figure("libmodbus_polls_failed_" + r, failed, "exchanges");
    Figure("libmodbus_cpu_per_poll_" + r, 1000.0 * lm.CpuS() / lm.Samples().size(), "ms");
    std::vector<double> each;
    for (const auto& s : lm.Samples()) each.push_back(1000.0 * s.cpuS);
    Figure("libmodbus_cpu_per_poll_p50_" + r, Median(each), "ms");
    // Whole cycles only: the first began with the click, not a read.
    Figure("cpu_per_poll_p50_" + r, Median(cycleCpu), "ms");
  }
  ReportPaints("_poll_" + r, paints, n);
  WriteSamples("poll_" + r + ".dat", rows);
  return true;
}

bool RunIdleCpu(LiveTool& tool, int seconds) {
  // The window's first paints and the port list are start-up work, not idling.
  tool.Idle(2000);
  const double cpu0 = CpuSeconds();
  const int64_t t0 = MonoUs();
  tool.Idle(seconds * 1000);
  const double wall = (MonoUs() - t0) / 1e6;
  Figure("cpu_idle", 100.0 * (CpuSeconds() - cpu0) / wall, "%");
  Figure("cpu_idle_window", wall, "s");
  return true;
}
