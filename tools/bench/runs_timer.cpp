// Precision of the window's interval timers (os/timer.h) under the
// real event loop: how late a 5 ms settle, a repeating 5 ms period and a
// countdown restarted from an earlier instant fire. The tests only check
// that they never fire early; these are the figures, with their goals:
//   timer_settle_5ms_late_p50 < 1 ms   (the 5 ms settle after a reply)
//   timer_period_5ms_late_p50 < 2 ms   (fire k against start + k * 5 ms)
//   timer_from_instant_late_p50 < 1 ms (the first fire of SetIntervalFrom)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "os/timer.h"
#include "report.h"
#include "runs.h"
#include "stats.h"

namespace {
double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

bool Loop(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}
}  // namespace

bool RunTimerPrecision(int samples) {
  // One-shot 5 ms, armed afresh each time.
  std::vector<double> settle;
  for (int i = 0; i < samples; ++i) {
    TTimer t;
    QElapsedTimer clock;
    double at = -1;
    t.SetInterval(5);
    t.SetOnTimer([&] {
      at = Ms(clock);
      t.SetEnabled(false);
    });
    clock.start();
    t.SetEnabled(true);
    if (!Loop([&] { return at >= 0; }, 3000)) return false;
    settle.push_back(at - 5.0);
  }
  // A repeating 5 ms timer against its schedule.
  std::vector<double> period;
  {
    TTimer t;
    QElapsedTimer clock;
    t.SetInterval(5);
    t.SetOnTimer([&] {
      period.push_back(Ms(clock) - 5.0 * static_cast<double>(period.size() + 1));
      if (period.size() == static_cast<size_t>(samples)) t.SetEnabled(false);
    });
    clock.start();
    t.SetEnabled(true);
    if (!Loop([&] { return period.size() == static_cast<size_t>(samples); }, 60000)) return false;
  }
  // 20 ms counted from 15 ms ago: due 5 ms from the call.
  std::vector<double> fromInstant;
  for (int i = 0; i < samples; ++i) {
    TTimer t;
    QElapsedTimer clock;
    double at = -1;
    t.SetInterval(1000);
    t.SetOnTimer([&] {
      at = Ms(clock);
      t.SetEnabled(false);
    });
    t.SetEnabled(true);
    clock.start();
    t.SetIntervalFrom(20, TimerNowUs() - 15000);
    if (!Loop([&] { return at >= 0; }, 3000)) return false;
    fromInstant.push_back(at - 5.0);
  }
  Note("timer lateness, goals: settle p50 < 1 ms, period p50 < 2 ms, from-instant p50 < 1 ms");
  Figure("timer_settle_5ms_late_p50", Median(settle), "ms");
  Figure("timer_settle_5ms_late_p99", Quantile(settle, 0.99), "ms");
  Figure("timer_period_5ms_late_p50", Median(period), "ms");
  Figure("timer_period_5ms_late_p99", Quantile(period, 0.99), "ms");
  Figure("timer_from_instant_late_p50", Median(fromInstant), "ms");
  Figure("timer_early_min", std::min({MinOf(settle), MinOf(period), MinOf(fromInstant)}), "ms");
  return true;
}
