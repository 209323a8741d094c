// The system's timers on Windows (TTimer keeps the countdown rules; this
// only counts).
//
// The backend: a high-resolution waitable timer (Windows 10 1803 and later;
// a plain waitable timer where the system has none) watched by the window's
// event loop through QWinEventNotifier. The event loop's own timers
// (SetTimer) have a floor of a clock tick, 15.6 ms on most machines, which
// would turn the 5 ms settle of a reply into 16; timeSetEvent fires early.
//
// Each countdown is one one-shot expiry at a time that this side keeps
// (`due_`, on the performance counter): an activation before it (the
// system firing early, or one queued before a Stop or a new Start) is
// ignored and the timer set again for what is left; an activation at or
// after it fires once and sets the next expiry one interval on, skipping
// those already missed (several expiries missed while the loop was busy
// make one fire, as with the loop's own timers).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <QWinEventNotifier>
#include <algorithm>
#include <cstdint>
#include <memory>

#include "os/timer.h"
#include "os/timer_backend.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

HANDLE MakeWaitableTimer() {
  // Auto-reset: the wait that reports the expiry also ends it.
  HANDLE h = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!h) h = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  return h;
}

class WaitableTimerImpl : public TimerImpl {
 public:
  WaitableTimerImpl(TTimer* owner, HANDLE h) : owner_(owner), h_(h), notifier_(std::make_unique<QWinEventNotifier>(h)) {
    QObject::connect(notifier_.get(), &QWinEventNotifier::activated, [this] { Activated(); });
  }
  // The loop stops watching the handle before it is closed.
  ~WaitableTimerImpl() override {
    ::CancelWaitableTimer(h_);
    notifier_.reset();
    ::CloseHandle(h_);
  }
  void Start(unsigned ms) override { Arm(ms, TimerNowUs() + static_cast<int64_t>(ms) * 1000); }
  void StartFrom(unsigned ms, int64_t sinceUs) override { Arm(ms, sinceUs + static_cast<int64_t>(ms) * 1000); }
  void Stop() override {
    armed_ = false;
    ::CancelWaitableTimer(h_);
  }

 private:
  void Arm(unsigned ms, int64_t dueUs) {
    intervalUs_ = static_cast<int64_t>(ms) * 1000;
    due_ = dueUs;
    armed_ = true;
    SetFor(due_ - TimerNowUs());
  }

  // One expiry `us` from now (at once when not in the future).
  void SetFor(int64_t us) {
    LARGE_INTEGER due;
    // Relative, in units of 100 ns; -1 is the shortest wait there is.
    due.QuadPart = -std::max<int64_t>(1, us * 10);
    ::SetWaitableTimer(h_, &due, 0, nullptr, nullptr, FALSE);
  }

  void Activated() {
    if (!armed_) return;
    const int64_t now = TimerNowUs();
    if (now < due_) {
      SetFor(due_ - now);
      return;
    }
    // The next expiry one interval after the last, not after now, so that
    // the rhythm does not drift; one fire however many were missed.
    if (intervalUs_ > 0) due_ += ((now - due_) / intervalUs_ + 1) * intervalUs_;
    SetFor(due_ - now);
    owner_->Fire();  // may stop, re-arm or destroy this
  }

  TTimer* owner_;
  HANDLE h_;
  std::unique_ptr<QWinEventNotifier> notifier_;
  bool armed_ = false;
  int64_t intervalUs_ = 0;
  int64_t due_ = 0;  // TimerNowUs() of the next fire
};

int64_t CounterFrequency() {
  LARGE_INTEGER f;
  ::QueryPerformanceFrequency(&f);  // never fails on Windows XP and later
  return f.QuadPart;
}

}  // namespace

int64_t TimerNowUs() {
  static const int64_t frequency = CounterFrequency();
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  return c.QuadPart / frequency * 1000000 + c.QuadPart % frequency * 1000000 / frequency;
}

std::unique_ptr<TimerImpl> MakeTimerImpl(TTimer* owner) {
  HANDLE h = MakeWaitableTimer();
  if (!h) return MakeQtTimer(owner);  // no kernel timer left: the loop's own
  return std::make_unique<WaitableTimerImpl>(owner, h);
}
