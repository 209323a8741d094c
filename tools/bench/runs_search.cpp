// A bus search of a line where nobody answers: every probe waits its full
// delay. Timed from "Start" to the not-found line, against what the line
// itself allows for the same probes, and against libmodbus sending the
// same probes with the same waits in the same run.
#include <modbus/modbus.h>
#include <time.h>

#include <QAction>
#include <cerrno>

#include "engine/link/exchange_state.h"
#include "live_tool.h"
#include "widgets/spin_edit.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "ui/form.h"

namespace {
constexpr double kSpacingMs = 5.0;  // from a completion to the next probe
constexpr int kRequestChars = 8;

void SleepUntil(int64_t us) {
  const timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

// The same probes by libmodbus: for each address, the 5 ms spacing, then a
// one-register read with the delay as its response time-out. Milliseconds
// from the first spacing to the last time-out; < 0 when it cannot run.
double LibmodbusSearch(LiveTool& tool, int rate, int delayMs, int probes) {
  tool.Form().ComPort1->Close();
  modbus_t* ctx = modbus_new_rtu(tool.Sim().PortPath().c_str(), rate, 'N', 8, 1);
  if (!ctx) return -1;
  if (modbus_connect(ctx) != 0) {
    Note(std::string("libmodbus cannot open the port: ") + modbus_strerror(errno));
    modbus_free(ctx);
    return -1;
  }
  modbus_set_response_timeout(ctx, 0, static_cast<uint32_t>(delayMs) * 1000);
  modbus_flush(ctx);
  const int64_t t0 = MonoUs();
  int64_t end = t0;
  for (int addr = 248 - probes; addr <= 247; ++addr) {
    SleepUntil(end + static_cast<int64_t>(kSpacingMs * 1000));
    modbus_set_slave(ctx, addr);
    uint16_t reg;
    modbus_read_registers(ctx, 0, 1, &reg);
    end = MonoUs();
  }
  modbus_close(ctx);
  modbus_free(ctx);
  return (end - t0) / 1000.0;
}
}  // namespace

bool RunSearch(LiveTool& tool, int rate, int delayMs, int probes) {
  if (!tool.SetRate(rate)) return false;
  if (delayMs % 50 != 0 || delayMs < 100 || delayMs > 350 || probes < 2 || probes > 247) return false;
  TForm1& f = tool.Form();
  // The module is there but stays silent, as an empty line would.
  if (!tool.Sim().Send("fault random 1 kinds no-reply")) return false;
  f.DelayItem((delayMs - 100) / 50)->trigger();
  const size_t logFirst = tool.Sim().Log().size();
  tool.ClearVerdicts();
  const QString notFound = QString::fromUtf8("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН...");

  const int64_t t0 = MonoUs();
  f.CustomItem5->trigger();  // "Search" > "Start"
  // Fewer probes: the address entry moves the cursor, as the user may.
  if (probes < 247) f.TeSpinEdit1->SetValue(247 - probes);
  const bool ended = tool.WaitFor(
      [&] { return !tool.Verdicts().empty() && tool.Verdicts().back().line == notFound; },
      probes * (delayMs + 60) + 5000);
  if (!ended) {
    tool.Sim().Send("fault clear");
    Note("the search with " + std::to_string(delayMs) + " ms did not end");
    if (ExchangeState.Mode == ModeSearch) f.CustomItem5->trigger();
    return false;
  }
  const double measured = (tool.Verdicts().back().us - t0) / 1000.0;
  std::vector<SimLogEntry> log;
  tool.Sim().WaitForLog(logFirst + static_cast<size_t>(probes), &log, SimMs(3000));
  const size_t seen = log.size() - logFirst;
  std::vector<double> spacing;
  for (size_t k = logFirst + 1; k < log.size(); ++k) spacing.push_back((log[k].rxUs - log[k - 1].rxUs) / 1000.0);

  // What the line allows: a pseudo-terminal takes the request at once (no
  // wire time), nobody replies, so each probe is the design's 5 ms spacing
  // and the delay. (On a real line at 9600 each probe would take 8.3 ms
  // more for the request.)
  const std::string d = std::to_string(delayMs);
  const double lineLimit = probes * (delayMs + kSpacingMs);
  const double libmodbus = LibmodbusSearch(tool, rate, delayMs, probes);
  tool.Sim().Send("fault clear");
  Figure("search_probes_" + d, static_cast<double>(seen), "probes");
  Figure("search_time_" + d, measured, "ms");
  Figure("search_line_limit_" + d, lineLimit, "ms");
  Figure("search_ratio_line_" + d, measured / lineLimit, "x");
  Figure("search_excess_per_probe_" + d, (measured - lineLimit) / probes, "ms");
  if (libmodbus > 0) {
    Figure("search_libmodbus_time_" + d, libmodbus, "ms");
    Figure("search_ratio_libmodbus_" + d, measured / libmodbus, "x");
    Figure("search_libmodbus_ratio_line_" + d, libmodbus / lineLimit, "x");
  }
  // The earlier "theory" counted the request's time on a real line, which
  // the pseudo-terminal never takes; kept for comparison with old runs.
  Figure("search_ratio_wire_theory_" + d, measured / (probes * (CharsMs(kRequestChars, rate) + delayMs + kSpacingMs)),
         "x");
  Figure("search_probe_spacing_p50_" + d, Median(spacing), "ms");
  Figure("search_probe_spacing_p99_" + d, Quantile(spacing, 0.99), "ms");
  if (probes < 247) Figure("search_full_estimate_" + d, measured / probes * 247, "ms");
  return seen == static_cast<size_t>(probes) && libmodbus > 0;
}
