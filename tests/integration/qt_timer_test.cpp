// The event loop's precise timer, the stand-in where the system has no
// finer one. Waits are deadlines while the loop runs; bounds are wide (the
// machine may be loaded).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <memory>
#include <vector>

#include "os/timer.h"
#include "os/timer_backend.h"

namespace {

bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// The loop's timer drives an owner whose own countdown never runs out here:
// each fire it makes reaches the owner's handler.
class QtTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.SetInterval(3600 * 1000);
    owner_.SetEnabled(true);
    owner_.SetOnTimer([this] { firesUs_.push_back(clock_.nsecsElapsed() / 1000); });
    clock_.start();
  }
  TTimer owner_;
  std::unique_ptr<TimerImpl> qt_ = MakeQtTimer(&owner_);
  QElapsedTimer clock_;
  std::vector<int64_t> firesUs_;
};

TEST_F(QtTimer, RepeatsNeverEarlyAndStopsForGood) {
  clock_.restart();
  qt_->Start(10);
  ASSERT_TRUE(RunUntil([&] { return firesUs_.size() >= 3; }));
  qt_->Stop();
  EXPECT_GE(firesUs_[0], 9000);  // the loop rounds to whole milliseconds
  EXPECT_GE(firesUs_[2], 29000);
  // Stopped: nothing more, however long the loop runs.
  const size_t fired = firesUs_.size();
  RunUntil([] { return false; }, 60);
  EXPECT_EQ(firesUs_.size(), fired);
}

// The first countdown counts from the earlier instant; the ones after it
// are whole intervals again.
TEST_F(QtTimer, IntervalFromAnEarlierInstantShortensTheFirstCountdownOnly) {
  qt_->Start(5000);
  clock_.restart();
  qt_->StartFrom(1000, TimerNowUs() - 950000);  // 50 ms left
  ASSERT_TRUE(RunUntil([&] { return firesUs_.size() >= 2; }));
  qt_->Stop();
  EXPECT_GE(firesUs_[0], 45000);
  EXPECT_LT(firesUs_[0], 700000) << "the first countdown was shortened";
  EXPECT_GE(firesUs_[1] - firesUs_[0], 995000);
}

}  // namespace
