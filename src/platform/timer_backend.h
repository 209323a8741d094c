// Between TTimer and what counts for it. The system's backend (posix/ or
// win32/timer_backend.cpp) is used unless a time base is put in its place
// (tests put a virtual clock there).
#pragma once
#include <cstdint>
#include <functional>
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

// The system's clock and kernel timers (one file per system).
int64_t SystemNowUs();                                       // any thread
std::unique_ptr<TimerImpl> MakeSystemTimer(TTimer* owner);  // window's thread

// A clock, its timers and the hand-over to the window's thread, together:
// work posted while time stands still must wait for the same clock.
class TimeBase {
 public:
  virtual ~TimeBase() = default;
  virtual int64_t NowUs() = 0;                                 // any thread
  virtual std::unique_ptr<TimerImpl> MakeTimer(TTimer* owner) = 0;  // window's thread
  virtual void Post(std::function<void()> work) = 0;           // any thread, never blocks
};

// Puts `base` in place of the system's clock, timers and event loop
// (nullptr puts the system's back). Timers made before keep their backend;
// `base` must outlive the timers made from it.
void UseTimeBase(TimeBase* base);
TimeBase* ActiveTimeBase();  // nullptr: the system's
