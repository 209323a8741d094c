// Between TTimer and its two backends (Qt's precise timers, the fake clock).
// Window's thread only.
#pragma once
#include <memory>

class TTimer;

class TimerImpl {
 public:
  virtual ~TimerImpl() = default;
  // Starts the countdown of `ms` from now, replacing one already running;
  // the backend then calls owner->Fire() every `ms` until Stop().
  virtual void Start(unsigned ms) = 0;
  // The same, with the first countdown ending `ms` after `sinceUs` (a
  // TimerNowUs() reading), at once when that has passed.
  virtual void StartFrom(unsigned ms, int64_t sinceUs) = 0;
  // No Fire() follows, not even for a countdown that has already run out.
  virtual void Stop() = 0;
};

std::unique_ptr<TimerImpl> MakeFakeTimerImpl(TTimer* owner);  // fake_clock.cpp

// Work queued under the fake clock (window_thread.cpp).
void ClearFakePostedWork();
