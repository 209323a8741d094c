// Virtual time. Timers and the clock belong to the window's thread (the
// thread of the test); FakeNowMs and TimerNowUs may be read from others, and
// any thread may post.
#include "support/fake_clock.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "os/timer.h"
#include "os/timer_backend.h"
#include "os/window_thread.h"

namespace {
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

// Work posted to the window's thread; any thread may post.
class PostQueue {
 public:
  void Push(std::function<void()> work) {
    std::lock_guard<std::mutex> l(m_);
    queue_.push_back(std::move(work));
  }
  // False when nothing was queued.
  bool RunBatch() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> l(m_);
      if (queue_.empty()) return false;
      batch.swap(queue_);
    }
    for (auto& w : batch) w();
    return true;
  }
  void Clear() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> l(m_);
    dropped.swap(queue_);
  }

 private:
  std::mutex m_;
  std::deque<std::function<void()>> queue_;
};

PostQueue& Posted() {
  static PostQueue queue;
  return queue;
}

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

int64_t TimerNowUs() { return static_cast<int64_t>(nowMs.load()) * 1000; }

std::unique_ptr<TimerImpl> MakeTimerImpl(TTimer* owner) { return std::make_unique<FakeTimerImpl>(owner); }

void PostToWindowThread(std::function<void()> work) {
  if (work) Posted().Push(std::move(work));
}

// A run starts virtual time at 0 (timers still armed keep the time they had
// left) and drops work queued under an earlier run, whose receivers may be
// gone. Its end drops queued work for the same reason.
void UseFakeClock(bool on) {
  if (on) {
    const uint64_t old = nowMs.load();
    for (FakeTimerImpl* t : timers)
      if (t->armed_) t->due_ -= std::min(old, t->due_);
    nowMs.store(0);
  }
  Posted().Clear();
}

void RunPostedWork() {
  while (Posted().RunBatch()) {
  }
}

uint64_t FakeNowMs() { return nowMs.load(); }

void AdvanceClock(uint64_t ms) { RunUntil(nowMs.load() + ms); }

void RunDue() { RunUntil(nowMs.load()); }

int64_t NextTimerInMs() {
  FakeTimerImpl* t = NextDue();
  if (!t) return -1;
  return static_cast<int64_t>(t->due_ - nowMs.load());
}
