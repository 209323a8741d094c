// Interval timer of the window's thread.
//
// Contract (what the exchange control relies on):
//  - enabled, it fires every Interval() ms until disabled; handlers run on the
//    window's thread, one at a time;
//  - SetInterval / SetEnabled with the value already held change nothing (a
//    running countdown goes on);
//  - a different interval while enabled, or a new handler while enabled,
//    restarts the countdown from now;
//  - SetEnabled(false) guarantees no further fire, even one already due;
//  - SetIntervalFrom is SetInterval with the restart counted from an
//    earlier instant (a TimerNowUs() reading) instead of from now: the
//    first fire comes `ms` after that instant, at once if that is past;
//  - an interval of 0 never fires (as the system's own timers);
//  - a handler may stop, re-arm or re-time its own timer and others, and
//    give its own timer a new handler.
// Backed by the system's timers, or by the tests' virtual clock, whichever
// is linked (timer_backend.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

class TimerImpl;

// The clock timers count on, in microseconds: the system's monotonic clock,
// or the tests' virtual clock. Any thread may read it.
int64_t TimerNowUs();

class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  void SetInterval(unsigned ms);
  void SetIntervalFrom(unsigned ms, int64_t sinceUs);
  unsigned Interval() const { return interval_; }
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  void SetOnTimer(std::function<void()> handler);

  // Called by the backend when the countdown runs out.
  void Fire();

 private:
  void Restart(int64_t sinceUs = -1);
  unsigned interval_ = 1000;
  bool enabled_ = false;
  std::function<void()> handler_;
  std::unique_ptr<TimerImpl> impl_;
};
