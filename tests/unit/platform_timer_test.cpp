// Interval timers and posted work under the fake clock: the countdown rules
// the exchange control relies on, in virtual milliseconds.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "os/timer.h"
#include "os/window_thread.h"

namespace {

// Drives interval timers and posted work under a clock that the tests move themselves, so no test
// waits for real time to pass. The table runs one timer per case: each step advances the clock to
// its instant and acts on the timer, and the recorded firing instants are then compared with the
// expected ones. The tests after it cover what one scripted timer cannot show: ties between
// timers, handlers that change or destroy timers, posted work, and a second start of the clock.
// Handlers run inside the clock calls, on the thread that makes them.
class FakeClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFakeClock(true); }
  void TearDown() override { UseFakeClock(false); }
};

// One timer of 10 ms, a script of actions at virtual instants, and the
// instants at which it fired.
struct Harness {
  TTimer timer;
  std::vector<uint64_t> fires;
  // The handler captures this harness by address, so the harness must stay in place as long as the
  // handler is installed. The instant is stored before `also` runs, so `also` sees its own firing
  // already counted in `fires`.
  std::function<void()> Recorder(std::function<void(Harness&)> also = {}) {
    return [this, also] {
      fires.push_back(FakeNowMs());
      if (also) also(*this);
    };
  }
};

// `at` is an instant counted from the start of the case, not a delay after the previous step.
// Steps stand in time order, and two may share an instant.
struct Step {
  uint64_t at;
  std::function<void(Harness&)> act;
};

struct ContractCase {
  std::string name;
  std::vector<Step> steps;
  // The instant the clock is run to after the last step. A firing due exactly then still counts:
  // running to 30 with a period of 10 gives 10, 20, 30.
  uint64_t until;
  std::vector<uint64_t> fires;
};

// googletest finds this through the parameter's namespace, so it must stay beside ContractCase.
// Failures then show the case's name instead of its raw bytes.
void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TimerContract : public FakeClockTest, public ::testing::WithParamInterface<ContractCase> {};

TEST_P(TimerContract, FiresAtTheExpectedInstants) {
  const ContractCase& c = GetParam();
  Harness h;
  // Interval and handler are set while the timer is still disabled, so no countdown runs until a
  // step enables it.
  h.timer.SetInterval(10);
  h.timer.SetOnTimer(h.Recorder());
  for (const Step& s : c.steps) {
    // The difference below is unsigned: a step placed before the present instant would wrap round
    // to an enormous advance.
    ASSERT_GE(s.at, FakeNowMs());
    // A timer due at the step's own instant fires during this advance, before the step acts.
    AdvanceClock(s.at - FakeNowMs());
    s.act(h);
  }
  AdvanceClock(c.until - FakeNowMs());
  EXPECT_EQ(h.fires, c.fires);
  // The clock must stop at the instant asked for, not at the last firing.
  EXPECT_EQ(FakeNowMs(), c.until);
}

auto Enable = [](Harness& h) { h.timer.SetEnabled(true); };
auto Disable = [](Harness& h) { h.timer.SetEnabled(false); };
auto Interval = [](unsigned ms) { return [ms](Harness& h) { h.timer.SetInterval(ms); }; };
// The new handler does the same as the old one, but installing it still restarts a running
// countdown: done at 4 with a period of 10, the next firing is at 14.
auto NewRecorder = [](Harness& h) { h.timer.SetOnTimer(h.Recorder()); };
// SetIntervalFrom with the instant given in virtual milliseconds.
auto IntervalFrom = [](unsigned ms, int64_t sinceMs) {
  // The timer takes the instant in microseconds. With a period of 3 counted from 2 and set at 4,
  // firing comes at 2 + 3 = 5; counted from 1 and set at 8, the end (4) is past, so it fires at 8
  // and then at 11.
  return [ms, sinceMs](Harness& h) { h.timer.SetIntervalFrom(ms, sinceMs * 1000); };
};

// Setting a value the timer already has leaves its countdown alone, while a changed interval
// restarts it: 8 set at 4 gives 12, 20, 28. Names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TimerContract,
    ::testing::Values(
        ContractCase{"EnabledFiresEveryInterval", {{0, Enable}}, 35, {10, 20, 30}},
        ContractCase{"DisabledNeverFires", {}, 35, {}},
        ContractCase{"SameIntervalKeepsCountdown", {{0, Enable}, {4, Interval(10)}}, 35, {10, 20, 30}},
        ContractCase{"SameEnabledKeepsCountdown", {{0, Enable}, {4, Enable}, {14, Enable}}, 35, {10, 20, 30}},
        ContractCase{"SameDisabledChangesNothing", {{0, Disable}, {3, Enable}}, 35, {13, 23, 33}},
        ContractCase{"ChangedIntervalRestartsFromNow", {{0, Enable}, {4, Interval(8)}}, 35, {12, 20, 28}},
        ContractCase{"LongerIntervalRestartsFromNow", {{0, Enable}, {9, Interval(20)}}, 50, {29, 49}},
        ContractCase{"NewHandlerRestarts", {{0, Enable}, {4, NewRecorder}}, 35, {14, 24, 34}},
        ContractCase{"NewHandlerWhileDisabledStartsNothing", {{0, NewRecorder}, {5, Enable}}, 26, {15, 25}},
        ContractCase{"IntervalWhileDisabledStartsNothing", {{0, Interval(4)}, {6, Enable}}, 15, {10, 14}},
        ContractCase{"DisableStopsCountdown", {{0, Enable}, {15, Disable}}, 50, {10}},
        ContractCase{"ReEnableStartsAFreshCountdown", {{0, Enable}, {4, Disable}, {6, Enable}}, 27, {16, 26}},
        ContractCase{"DisableInsideHandler",
                     {{0,
                       [](Harness& h) {
                         // Disabling from inside the handler must also cancel the next period, so
                         // 10 stays the only firing up to 50.
                         h.timer.SetOnTimer(h.Recorder([](Harness& x) { x.timer.SetEnabled(false); }));
                         h.timer.SetEnabled(true);
                       }}},
                     50,
                     {10}},
        ContractCase{"NewIntervalInsideHandler",
                     {{0,
                       [](Harness& h) {
                         // The first firing changes 10 to 3 and counts from there, giving 13.
                         // Later firings set the 3 already in force, which leaves the period as it
                         // is: 16, 19.
                         h.timer.SetOnTimer(h.Recorder([](Harness& x) { x.timer.SetInterval(3); }));
                         h.timer.SetEnabled(true);
                       }}},
                     20,
                     {10, 13, 16, 19}},
        ContractCase{"ReArmInsideHandler",  // one-shot use: stop, then start again
                     {{0,
                       [](Harness& h) {
                         h.timer.SetOnTimer(h.Recorder([](Harness& x) {
                           x.timer.SetEnabled(false);
                           // The present firing is already in `fires`. At 10 the size is 1, so 5
                           // is set and the next comes at 15; there the size is 2, so 10 gives 25;
                           // at 25 the size is 3 and the timer stays off.
                           x.timer.SetInterval(x.fires.size() == 1 ? 5 : 10);
                           if (x.fires.size() < 3) x.timer.SetEnabled(true);
                         }));
                         h.timer.SetEnabled(true);
                       }}},
                     60,
                     {10, 15, 25}},
        ContractCase{"SameIntervalInsideHandlerKeepsPeriod",
                     {{0,
                       [](Harness& h) {
                         h.timer.SetOnTimer(h.Recorder([](Harness& x) {
                           // Both calls repeat what is already set, so they must neither stop the
                           // timer nor add a firing.
                           x.timer.SetInterval(10);
                           x.timer.SetEnabled(true);
                         }));
                         h.timer.SetEnabled(true);
                       }}},
                     30,
                     {10, 20, 30}},
        ContractCase{"IntervalZeroNeverFires", {{0, Interval(0)}, {0, Enable}}, 50, {}},
        ContractCase{"IntervalFromCountsFromTheEarlierInstant", {{0, Enable}, {4, IntervalFrom(3, 2)}}, 12, {5, 8, 11}},
        ContractCase{"IntervalFromAPastEndFiresAtOnce", {{0, Enable}, {8, IntervalFrom(3, 1)}}, 12, {8, 11}},
        ContractCase{"IntervalFromSameIntervalKeepsCountdown", {{0, Enable}, {4, IntervalFrom(10, 0)}}, 35, {10, 20, 30}},
        ContractCase{"IntervalFromWhileDisabledStartsNothing", {{0, IntervalFrom(4, 0)}, {6, Enable}}, 15, {10, 14}}),
    [](const ::testing::TestParamInfo<ContractCase>& i) { return i.param.name; });

TEST_F(FakeClockTest, HandlerReplacingItsOwnHandlerKeepsRunningSafely) {
  TTimer t;
  std::vector<std::string> log;
  t.SetInterval(5);
  // The running handler is replaced from inside itself (as a parked command
  // rebinding the wait timer); the old one must finish intact.
  std::string tag = "first";
  // `tag` is copied into the handler's own closure and read after the replacement. Were the
  // running closure destroyed by SetOnTimer, that read would touch freed memory.
  t.SetOnTimer([&, tag] {
    t.SetOnTimer([&] { log.push_back("second@" + std::to_string(FakeNowMs())); });
    log.push_back(tag + "@" + std::to_string(FakeNowMs()));
  });
  t.SetEnabled(true);
  AdvanceClock(20);
  // The new handler restarted the countdown at 5: it fires at 10, 15, 20.
  EXPECT_EQ(log, (std::vector<std::string>{"first@5", "second@10", "second@15", "second@20"}));
}

TEST_F(FakeClockTest, TimersFireInTimeOrderAndTiesInArmingOrder) {
  TTimer a, b, c;
  std::vector<std::string> log;
  // `n` is copied because the parameter is gone when the handler runs, while `t` refers to the
  // caller's timer. Each handler disables its timer, otherwise b would fire again at 6 and 9.
  auto rec = [&](const char* n, TTimer& t) {
    t.SetOnTimer([&, n] {
      log.push_back(std::string(n) + std::to_string(FakeNowMs()));
      t.SetEnabled(false);
    });
  };
  rec("a", a);
  rec("b", b);
  rec("c", c);
  c.SetInterval(7);
  b.SetInterval(3);
  a.SetInterval(7);
  c.SetEnabled(true);  // armed before a: fires before a at the same instant
  b.SetEnabled(true);
  a.SetEnabled(true);
  // The answer is the time left to the nearest armed timer; with none armed, as at the end of this
  // test, it is -1.
  EXPECT_EQ(NextTimerInMs(), 3);
  AdvanceClock(10);
  EXPECT_EQ(log, (std::vector<std::string>{"b3", "c7", "a7"}));
  EXPECT_EQ(NextTimerInMs(), -1);
}

TEST_F(FakeClockTest, HandlerStopsAnotherTimerDueAtTheSameInstant) {
  TTimer first, second;
  int secondFires = 0;
  first.SetInterval(10);
  second.SetInterval(10);
  // `first` was armed first, so at 10 it runs first, when `second` is already due. The stop must
  // still hold `second` back.
  first.SetOnTimer([&] { second.SetEnabled(false); });
  second.SetOnTimer([&] { ++secondFires; });
  first.SetEnabled(true);
  second.SetEnabled(true);
  AdvanceClock(50);
  EXPECT_EQ(secondFires, 0);
}

TEST_F(FakeClockTest, TimerArmedByAHandlerFiresWithinTheSameAdvance) {
  TTimer rx, next;
  std::vector<uint64_t> nextFires;
  rx.SetInterval(5);
  next.SetInterval(5);
  rx.SetOnTimer([&] {
    rx.SetEnabled(false);
    next.SetEnabled(true);  // due at 10, inside the window
  });
  next.SetOnTimer([&] {
    nextFires.push_back(FakeNowMs());
    next.SetEnabled(false);
  });
  rx.SetEnabled(true);
  // rx fires at 5 and arms `next` for 10, so the advance has to look for due timers again after
  // each handler. The handler sees the clock at 10, not at the advance's end.
  AdvanceClock(12);
  EXPECT_EQ(nextFires, std::vector<uint64_t>{10});
  EXPECT_EQ(FakeNowMs(), 12u);
}

TEST_F(FakeClockTest, TimerDestroyedByAnotherHandlerNeverFires) {
  auto victim = std::make_unique<TTimer>();
  TTimer killer;
  int victimFires = 0;
  victim->SetInterval(4);
  victim->SetOnTimer([&] { ++victimFires; });
  killer.SetInterval(4);
  killer.SetOnTimer([&] { victim.reset(); });
  // Armed before the victim, the killer wins the tie at 4 and destroys a timer that is due at that
  // very instant. Its later firings reset an empty pointer, which does nothing.
  killer.SetEnabled(true);
  victim->SetEnabled(true);
  AdvanceClock(20);
  EXPECT_EQ(victimFires, 0);
  EXPECT_EQ(victim, nullptr);
}

TEST_F(FakeClockTest, RunDueRunsOnlyWhatIsDueNow) {
  TTimer t;
  int fires = 0;
  t.SetInterval(5);
  t.SetOnTimer([&] { ++fires; });
  t.SetEnabled(true);
  // This call does not move time, so a timer with 5 ms left, or 1 ms as further down, stays
  // waiting.
  RunDue();
  EXPECT_EQ(fires, 0);
  AdvanceClock(4);
  RunDue();
  EXPECT_EQ(fires, 0);
  EXPECT_EQ(NextTimerInMs(), 1);
  AdvanceClock(1);
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(FakeNowMs(), 5u);
  EXPECT_EQ(NextTimerInMs(), 5);
}

TEST_F(FakeClockTest, PostedWorkWaitsForTheClockAndRunsInOrderBeforeTimers) {
  std::vector<std::string> log;
  TTimer t;
  t.SetInterval(1);
  t.SetOnTimer([&] {
    log.push_back("timer");
    t.SetEnabled(false);
    PostToWindowThread([&] { log.push_back("posted by timer"); });
  });
  t.SetEnabled(true);
  PostToWindowThread([&] {
    log.push_back("a");
    // Work posted by running work joins the end of the queue, so it comes after "b", yet still
    // runs within the same call.
    PostToWindowThread([&] { log.push_back("posted by a"); });
  });
  PostToWindowThread([&] { log.push_back("b"); });
  EXPECT_TRUE(log.empty());
  // An advance of zero runs the posted work but leaves the timer, due at 1, alone.
  AdvanceClock(0);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "posted by a"}));
  AdvanceClock(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "posted by a", "timer", "posted by timer"}));
}

TEST_F(FakeClockTest, RunPostedWorkRunsQueuedWorkWithoutMovingTime) {
  int runs = 0;
  PostToWindowThread([&] { ++runs; });
  RunPostedWork();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(FakeNowMs(), 0u);
}

TEST_F(FakeClockTest, WorkPostedFromOtherThreadsIsKeptAndRunsOnTheCallingThread) {
  constexpr int PerThread = 500;
  std::vector<int> seenA, seenB;
  std::atomic<int> offThread{0};
  const auto me = std::this_thread::get_id();
  auto producer = [&](std::vector<int>* seen) {
    for (int i = 0; i < PerThread; ++i)
      PostToWindowThread([&, seen, i] {
        if (std::this_thread::get_id() != me) ++offThread;
        // No lock is needed: the work runs on the thread that drains the queue, and that thread
        // alone reads the vectors.
        seen->push_back(i);
      });
  };
  std::thread ta(producer, &seenA), tb(producer, &seenB);
  // Drain while they post.
  while (seenA.size() + seenB.size() < 2 * PerThread) {
    // The loop ends only once all 1000 items have run, so a lost item would show as a test that
    // never finishes.
    RunPostedWork();
    std::this_thread::yield();
  }
  ta.join();
  tb.join();
  RunPostedWork();
  std::vector<int> expect(PerThread);
  for (int i = 0; i < PerThread; ++i) expect[i] = i;
  EXPECT_EQ(seenA, expect);  // each thread's work in its own order
  EXPECT_EQ(seenB, expect);
  EXPECT_EQ(offThread.load(), 0);
}

TEST_F(FakeClockTest, TurningTheClockOnAgainStartsAtZeroAndDropsStaleWork) {
  TTimer t;
  int fires = 0, stale = 0;
  t.SetInterval(10);
  t.SetOnTimer([&] { ++fires; });
  t.SetEnabled(true);
  AdvanceClock(7);
  PostToWindowThread([&] { ++stale; });
  // The clock goes back from 7 to 0 and the timer, with 3 of its 10 ms left, becomes due at 3. The
  // queued work is dropped, so the advance below must not run it.
  UseFakeClock(true);
  EXPECT_EQ(FakeNowMs(), 0u);
  EXPECT_EQ(NextTimerInMs(), 3);  // the countdown keeps what it had left
  AdvanceClock(3);
  EXPECT_EQ(fires, 1);
  EXPECT_EQ(stale, 0);
}

}  // namespace
