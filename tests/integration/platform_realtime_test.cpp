// The real timer and posting backends under Qt's event loop. Waits are
// deadlines on an elapsed timer while the loop runs, never fixed sleeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "platform/timer.h"
#include "platform/window_thread.h"

namespace {

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Runs the event loop until `done` holds or `limitMs` have passed.
bool RunUntil(const std::function<bool()>& done, int limitMs = 3000) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the loop now and then so that the deadline is seen.
  QTimer tick;
  tick.start(20);
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

class RealLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drain what others left queued.
    QCoreApplication::processEvents();
  }
};

TEST_F(RealLoop, FiveMsTimerFiresAboutFiveMsLater) {
  TTimer t;
  QElapsedTimer clock;
  std::vector<double> fires;
  t.SetInterval(5);
  t.SetOnTimer([&] {
    fires.push_back(Ms(clock));
    t.SetEnabled(false);
  });
  clock.start();
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return !fires.empty(); }));
  ASSERT_EQ(fires.size(), 1u);
  std::printf("5 ms timer fired after %.3f ms\n", fires[0]);
  EXPECT_GE(fires[0], 4.95);  // never early
  EXPECT_LT(fires[0], 5.0 + 15.0);
  // Disabled inside its handler: nothing more.
  RunUntil([] { return false; }, 30);
  EXPECT_EQ(fires.size(), 1u);
}

// A restart counted from an earlier instant (the moment a reply was read,
// on another thread) ends that much sooner; one whose end has passed fires
// at once, and the period after it is the new interval.
TEST_F(RealLoop, IntervalFromAnEarlierInstantShortensTheFirstCountdownOnly) {
  TTimer t;
  QElapsedTimer clock;
  std::vector<double> fires;
  t.SetInterval(1000);
  t.SetOnTimer([&] { fires.push_back(Ms(clock)); });
  t.SetEnabled(true);
  clock.start();
  t.SetIntervalFrom(20, TimerNowUs() - 15000);
  ASSERT_TRUE(RunUntil([&] { return fires.size() >= 2; }));
  t.SetEnabled(false);
  std::printf("restart from 15 ms earlier: fires after %.3f and %.3f ms\n", fires[0], fires[1]);
  EXPECT_GE(fires[0], 4.95);
  EXPECT_LT(fires[0], 5.0 + 10.0);
  EXPECT_GE(fires[1] - fires[0], 19.0);

  fires.clear();
  t.SetInterval(1000);
  t.SetEnabled(true);
  clock.restart();
  t.SetIntervalFrom(20, TimerNowUs() - 50000);
  ASSERT_TRUE(RunUntil([&] { return !fires.empty(); }));
  t.SetEnabled(false);
  EXPECT_LT(fires[0], 10.0) << "an end already past fires at once";
}

// A repeating 5 ms timer keeps to its schedule: each fire is measured
// against start + k * 5 ms. Precise timers do not drift and never fire early.
TEST_F(RealLoop, RepeatingTimerKeepsItsSchedule) {
  constexpr int Fires = 100;
  TTimer t;
  QElapsedTimer clock;
  std::vector<double> late;
  t.SetInterval(5);
  t.SetOnTimer([&] {
    late.push_back(Ms(clock) - 5.0 * static_cast<double>(late.size() + 1));
    if (late.size() == Fires) t.SetEnabled(false);
  });
  clock.start();
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return late.size() == Fires; }, 5000));
  std::vector<double> sorted = late;
  std::sort(sorted.begin(), sorted.end());
  const double p99 = sorted[static_cast<size_t>(Fires * 99 / 100) - 1];
  std::printf("5 ms period, %d fires: lateness min %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms\n", Fires,
              sorted.front(), sorted[Fires / 2], p99, sorted.back());
  EXPECT_GE(sorted.front(), -0.05);
  EXPECT_LT(sorted[Fires / 2], 2.0);
}

TEST_F(RealLoop, SameValueSettingsDoNotRestartButANewIntervalDoes) {
  struct Case {
    const char* name;
    std::function<void(TTimer&)> change;
    bool restarts;
  };
  const Case cases[] = {
      {"same interval", [](TTimer& t) { t.SetInterval(30); }, false},
      {"enabled again", [](TTimer& t) { t.SetEnabled(true); }, false},
      {"new interval", [](TTimer& t) { t.SetInterval(31); }, true},
      {"new handler", [](TTimer& t) { t.SetOnTimer([&t] { t.SetEnabled(false); }); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTimer t, poke;
    QElapsedTimer clock;
    double changedAt = -1, firedAt = -1;
    t.SetInterval(30);
    t.SetOnTimer([&] {
      firedAt = Ms(clock);
      t.SetEnabled(false);
    });
    poke.SetInterval(15);
    poke.SetOnTimer([&] {
      poke.SetEnabled(false);
      changedAt = Ms(clock);
      c.change(t);
      // The new handler of the last case must still report the fire.
      if (c.restarts) t.SetOnTimer([&] {
          firedAt = Ms(clock);
          t.SetEnabled(false);
        });
    });
    clock.start();
    t.SetEnabled(true);
    poke.SetEnabled(true);
    ASSERT_TRUE(RunUntil([&] { return firedAt >= 0; }));
    ASSERT_GE(changedAt, 0);
    if (c.restarts) {
      EXPECT_GE(firedAt - changedAt, 29.9);
    } else {
      EXPECT_GE(firedAt, 29.95);
      EXPECT_LT(firedAt - changedAt, 25.0) << "countdown restarted at " << changedAt << " ms";
    }
  }
}

TEST_F(RealLoop, HandlerStoppingAnotherTimerDueWithItPreventsItsFire) {
  TTimer a, b;
  int aFires = 0, bFires = 0;
  a.SetInterval(5);
  b.SetInterval(5);
  // Whichever fires first stops the other, even when both are already due.
  a.SetOnTimer([&] {
    ++aFires;
    a.SetEnabled(false);
    b.SetEnabled(false);
  });
  b.SetOnTimer([&] {
    ++bFires;
    a.SetEnabled(false);
    b.SetEnabled(false);
  });
  a.SetEnabled(true);
  b.SetEnabled(true);
  QElapsedTimer spin;  // both become due while the loop is not running
  spin.start();
  while (spin.elapsed() < 12) std::this_thread::yield();
  RunUntil([] { return false; }, 40);
  EXPECT_EQ(aFires + bFires, 1);
}

TEST_F(RealLoop, WorkPostedFromThreadsRunsOnTheWindowThreadInOrder) {
  constexpr int PerThread = 2000;
  const auto window = std::this_thread::get_id();
  std::vector<int> seenA, seenB;
  int offThread = 0;
  auto producer = [&](std::vector<int>* seen) {
    for (int i = 0; i < PerThread; ++i)
      PostToWindowThread([&, seen, i] {
        if (std::this_thread::get_id() != window) ++offThread;
        seen->push_back(i);
      });
  };
  // The producers finish while the window's thread runs no event loop at
  // all: posting does not wait for it.
  std::thread ta(producer, &seenA), tb(producer, &seenB);
  ta.join();
  tb.join();
  EXPECT_TRUE(seenA.empty());
  std::vector<int> mine;
  PostToWindowThread([&] { mine.push_back(1); });  // from the window's thread itself
  ASSERT_TRUE(RunUntil([&] { return seenA.size() == PerThread && seenB.size() == PerThread && !mine.empty(); }));
  std::vector<int> expect(PerThread);
  for (int i = 0; i < PerThread; ++i) expect[i] = i;
  EXPECT_EQ(seenA, expect);
  EXPECT_EQ(seenB, expect);
  EXPECT_EQ(offThread, 0);

  // And while the loop runs.
  seenA.clear();
  std::thread tc(producer, &seenA);
  const bool all = RunUntil([&] { return seenA.size() == PerThread; });
  tc.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(seenA, expect);
}

}  // namespace
