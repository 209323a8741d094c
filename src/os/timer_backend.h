// Between TTimer and what counts for it: the system's clock and timers
// (linux/ or win32/timer_backend.cpp, in the torvclock library the program
// links), or the tests' virtual clock (tests/support/fake_clock.cpp, which
// the logic tests link in its place). TimerNowUs (timer.h) and
// PostToWindowThread (window_thread.h) come from the same side.
#pragma once
#include <cstdint>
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

// The countdown of a new timer. Window's thread.
std::unique_ptr<TimerImpl> MakeTimerImpl(TTimer* owner);

// The event loop's repeating precise timer (qt_timer.cpp), where the system
// has no finer one; it counts on TimerNowUs().
std::unique_ptr<TimerImpl> MakeQtTimer(TTimer* owner);
