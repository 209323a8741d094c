// The real timer and posting backends under Qt's event loop. Waits are
// deadlines on an elapsed timer while the loop runs, never fixed sleeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <thread>
#include <vector>

#include "os/timer.h"
#include "os/window_thread.h"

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

// What these tests assert holds on any machine, however loaded: timers
// never fire early, fire at all, fire no more once disabled, and restart
// from the instant they were given (told apart from "from now" by hundreds
// of milliseconds). How late they fire is a figure of the benchmark
// (tools/bench, timer_*), not a verdict here.

TEST_F(RealLoop, TimerFiresNeverEarlyAndNotAgainOnceDisabled) {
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
  EXPECT_GE(fires[0], 4.95);
  // Disabled inside its handler: nothing more.
  RunUntil([] { return false; }, 30);
  EXPECT_EQ(fires.size(), 1u);
}

// A restart counted from an earlier instant (the moment a reply was read,
// on another thread) ends that much sooner; one whose end has passed fires
// at once, and the periods after it keep to the schedule of that instant.
TEST_F(RealLoop, IntervalFromAnEarlierInstantShortensTheFirstCountdownOnly) {
  TTimer t;
  QElapsedTimer clock;
  std::vector<double> fires;
  t.SetInterval(5000);
  t.SetOnTimer([&] { fires.push_back(Ms(clock)); });
  t.SetEnabled(true);
  clock.start();
  // 400 ms counted from 300 ms ago: due 100 ms from now, then every 400 ms.
  t.SetIntervalFrom(400, TimerNowUs() - 300000);
  ASSERT_TRUE(RunUntil([&] { return fires.size() >= 2; }));
  t.SetEnabled(false);
  EXPECT_GE(fires[0], 99.95);
  EXPECT_LT(fires[0], 400.0) << "the countdown ran from now, not from the instant given";
  EXPECT_GE(fires[1], 499.95) << "the second fire came before its schedule";

  fires.clear();
  t.SetInterval(5000);
  t.SetEnabled(true);
  clock.restart();
  t.SetIntervalFrom(1000, TimerNowUs() - 1500000);
  ASSERT_TRUE(RunUntil([&] { return !fires.empty(); }));
  t.SetEnabled(false);
  EXPECT_LT(fires[0], 1000.0) << "an end already past fires at once, not a whole interval later";
}

// A repeating 5 ms timer: every fire k comes no earlier than start + k * 5 ms
// (fires missed while the loop was held up merge into one, so there are
// never more fires than periods), and it keeps firing until disabled.
TEST_F(RealLoop, RepeatingTimerKeepsFiringNeverAheadOfItsSchedule) {
  constexpr int Fires = 100;
  TTimer t;
  QElapsedTimer clock;
  std::vector<double> at;
  t.SetInterval(5);
  t.SetOnTimer([&] {
    at.push_back(Ms(clock));
    if (at.size() == Fires) t.SetEnabled(false);
  });
  clock.start();
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return at.size() == Fires; }, 20000));
  for (int k = 0; k < Fires; ++k) EXPECT_GE(at[k], 5.0 * (k + 1) - 0.05) << "fire " << k + 1;
  RunUntil([] { return false; }, 30);
  EXPECT_EQ(at.size(), static_cast<size_t>(Fires));
}

// Settings that change nothing leave the countdown running (the timer fires
// 600 ms after it was enabled, before a countdown restarted at the change,
// 300 ms in, could end); a new interval or handler restarts it from the
// change.
TEST_F(RealLoop, SameValueSettingsDoNotRestartButANewIntervalDoes) {
  struct Case {
    const char* name;
    std::function<void(TTimer&)> change;
    bool restarts;
  };
  const Case cases[] = {
      {"same interval", [](TTimer& t) { t.SetInterval(600); }, false},
      {"enabled again", [](TTimer& t) { t.SetEnabled(true); }, false},
      {"new interval", [](TTimer& t) { t.SetInterval(601); }, true},
      {"new handler", [](TTimer& t) { t.SetOnTimer([&t] { t.SetEnabled(false); }); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTimer t, poke;
    QElapsedTimer clock;
    double changedAt = -1, firedAt = -1;
    t.SetInterval(600);
    t.SetOnTimer([&] {
      firedAt = Ms(clock);
      t.SetEnabled(false);
    });
    poke.SetInterval(300);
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
    ASSERT_GE(changedAt, 0) << "the change came after the fire it was to change";
    if (c.restarts) {
      EXPECT_GE(firedAt - changedAt, 600.0 - 0.1);
    } else {
      EXPECT_GE(firedAt, 599.95);
      EXPECT_LT(firedAt, changedAt + 600.0) << "countdown restarted at " << changedAt << " ms";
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
  ASSERT_TRUE(RunUntil([&] { return aFires + bFires > 0; }));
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
