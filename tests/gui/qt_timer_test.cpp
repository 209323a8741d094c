// The event loop's precise timer, the stand-in where the system has no
// finer one: TTimer's rules hold on it too. Waits are deadlines while the
// loop runs; bounds are wide (the machine may be loaded).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <functional>
#include <memory>
#include <vector>

#include "platform/timer.h"
#include "platform/timer_backend.h"

namespace {

// The system's clock and event loop, with the loop's timer in place of the
// system's.
class QtTimerBase : public TimeBase {
 public:
  int64_t NowUs() override { return SystemNowUs(); }
  std::unique_ptr<TimerImpl> MakeTimer(TTimer* owner) override { return MakeQtTimer(owner); }
  void Post(std::function<void()> work) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
  }
};

bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

class QtTimer : public ::testing::Test {
 protected:
  void SetUp() override { UseTimeBase(&base_); }
  void TearDown() override { UseTimeBase(nullptr); }
  QtTimerBase base_;
};

TEST_F(QtTimer, RepeatsNeverEarlyAndStopsForGood) {
  TTimer t;
  QElapsedTimer clock;
  std::vector<int64_t> firesUs;
  t.SetInterval(10);
  t.SetOnTimer([&] {
    firesUs.push_back(clock.nsecsElapsed() / 1000);
    if (firesUs.size() == 3) t.SetEnabled(false);
  });
  clock.start();
  t.SetEnabled(true);
  ASSERT_TRUE(RunUntil([&] { return firesUs.size() == 3; }));
  EXPECT_GE(firesUs[0], 9000);  // the loop rounds to whole milliseconds
  EXPECT_GE(firesUs[2], 29000);
  // Disabled: nothing more, however long the loop runs.
  bool more = false;
  t.SetOnTimer([&] { more = true; });
  RunUntil([] { return false; }, 60);
  EXPECT_FALSE(more);
}

// The first countdown counts from the earlier instant; the ones after it
// are whole intervals again.
TEST_F(QtTimer, IntervalFromAnEarlierInstantShortensTheFirstCountdownOnly) {
  TTimer t;
  QElapsedTimer clock;
  std::vector<int64_t> firesUs;
  t.SetInterval(5000);
  t.SetOnTimer([&] {
    firesUs.push_back(clock.nsecsElapsed() / 1000);
    if (firesUs.size() == 2) t.SetEnabled(false);
  });
  t.SetEnabled(true);
  clock.start();
  t.SetIntervalFrom(1000, TimerNowUs() - 950000);  // 50 ms left
  ASSERT_TRUE(RunUntil([&] { return firesUs.size() == 2; }));
  EXPECT_GE(firesUs[0], 45000);
  EXPECT_LT(firesUs[0], 700000) << "the first countdown was shortened";
  EXPECT_GE(firesUs[1] - firesUs[0], 995000);
}

}  // namespace
