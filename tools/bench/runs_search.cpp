// A bus search of a line where nobody answers: every probe waits its full
// delay. Timed from "Start" to the not-found line, against the sum of what
// each probe must take.
#include <QAction>

#include "link/exchange_state.h"
#include "live_tool.h"
#include "platform/spin_edit.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "ui/form.h"

namespace {
constexpr double kSpacingMs = 5.0;  // from a completion to the next probe
constexpr int kRequestChars = 8;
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
  tool.Sim().Send("fault clear");
  if (!ended) {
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

  const std::string d = std::to_string(delayMs);
  const double wire = CharsMs(kRequestChars, rate);
  const double theory = probes * (wire + delayMs + kSpacingMs);
  const double noWire = probes * (delayMs + kSpacingMs);
  Figure("search_probes_" + d, static_cast<double>(seen), "probes");
  Figure("search_time_" + d, measured, "ms");
  Figure("search_theory_" + d, theory, "ms");
  Figure("search_ratio_" + d, measured / theory, "x");
  // A pseudo-terminal takes the request at once: against the delay and the
  // spacing alone, the ratio shows what the tool itself adds per probe.
  Figure("search_ratio_nowire_" + d, measured / noWire, "x");
  Figure("search_excess_per_probe_" + d, (measured - noWire) / probes, "ms");
  Figure("search_probe_spacing_p50_" + d, Median(spacing), "ms");
  Figure("search_probe_spacing_p99_" + d, Quantile(spacing, 0.99), "ms");
  if (probes < 247) Figure("search_full_estimate_" + d, measured / probes * 247, "ms");
  return seen == static_cast<size_t>(probes);
}
