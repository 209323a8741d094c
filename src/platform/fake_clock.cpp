// Virtual time. Timers and the clock belong to the window's thread (the
// thread of the test); only FakeNowMs and FakeClockOn may be read from others.
#include "platform/fake_clock.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/timer.h"
#include "platform/timer_backend.h"
#include "platform/window_thread.h"

namespace {
std::atomic<bool> fakeOn{false};
std::atomic<uint64_t> nowMs{0};

class FakeTimerImpl;
std::vector<FakeTimerImpl*> timers;  // every fake timer alive
uint64_t armCounter = 0;             // orders timers due at the same instant

class FakeTimerImpl : public TimerImpl {
 public:
  explicit FakeTimerImpl(TTimer* owner) : owner_(owner) { timers.push_back(this); }
  ~FakeTimerImpl() override { timers.erase(std::find(timers.begin(), timers.end(), this)); }
  void Start(unsigned ms) override {
    armed_ = true;
    interval_ = ms;
    due_ = nowMs.load() + ms;
    order_ = ++armCounter;
  }
  void StartFrom(unsigned ms, int64_t sinceUs) override {
    Start(ms);
    // Whole virtual milliseconds, rounded up; never in the past.
    const int64_t end = sinceUs + static_cast<int64_t>(ms) * 1000;
    const uint64_t due = end <= 0 ? 0 : static_cast<uint64_t>((end + 999) / 1000);
    due_ = std::max(nowMs.load(), due);
  }
  void Stop() override { armed_ = false; }

  // The countdown ran out: the next one starts now, before the handler runs,
  // so that whatever the handler does to its timer wins.
  void Expire() {
    due_ += interval_;
    order_ = ++armCounter;
    owner_->Fire();  // may destroy this
  }

  bool armed_ = false;
  unsigned interval_ = 0;
  uint64_t due_ = 0;
  uint64_t order_ = 0;

 private:
  TTimer* owner_;
};

// The armed timer that is due first, by due time and then by arming order.
FakeTimerImpl* NextDue() {
  FakeTimerImpl* best = nullptr;
  for (FakeTimerImpl* t : timers) {
    if (!t->armed_) continue;
    if (!best || t->due_ < best->due_ || (t->due_ == best->due_ && t->order_ < best->order_)) best = t;
  }
  return best;
}

void RunUntil(uint64_t end) {
  RunPostedWork();
  for (;;) {
    FakeTimerImpl* t = NextDue();
    if (!t || t->due_ > end) break;
    if (t->due_ > nowMs.load()) nowMs.store(t->due_);
    t->Expire();
    RunPostedWork();
  }
  nowMs.store(end);
}
}  // namespace

std::unique_ptr<TimerImpl> MakeFakeTimerImpl(TTimer* owner) { return std::make_unique<FakeTimerImpl>(owner); }

// Turning the clock on starts virtual time at 0 (timers still armed keep the
// time they had left) and drops work queued under an earlier run, whose
// receivers may be gone. Turning it off drops queued work for the same reason.
void UseFakeClock(bool on) {
  if (on) {
    const uint64_t old = nowMs.load();
    for (FakeTimerImpl* t : timers)
      if (t->armed_) t->due_ -= std::min(old, t->due_);
    nowMs.store(0);
  }
  ClearFakePostedWork();
  fakeOn.store(on);
}

bool FakeClockOn() { return fakeOn.load(); }

uint64_t FakeNowMs() { return nowMs.load(); }

void AdvanceClock(uint64_t ms) { RunUntil(nowMs.load() + ms); }

void RunDue() { RunUntil(nowMs.load()); }

int64_t NextTimerInMs() {
  FakeTimerImpl* t = NextDue();
  if (!t) return -1;
  return static_cast<int64_t>(t->due_ - nowMs.load());
}
