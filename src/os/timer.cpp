// TTimer keeps the countdown rules; the backend only counts (the system's,
// or the tests' virtual clock: timer_backend.h).
#include "os/timer.h"

#include "os/timer_backend.h"

TTimer::TTimer() : impl_(MakeTimerImpl(this)) {}

TTimer::~TTimer() { impl_->Stop(); }

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  if (enabled_) Restart();
}

void TTimer::SetIntervalFrom(unsigned ms, int64_t sinceUs) {
  if (ms == interval_) return;
  interval_ = ms;
  if (enabled_) Restart(sinceUs);
}

void TTimer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  Restart();
}

void TTimer::SetOnTimer(std::function<void()> handler) {
  handler_ = std::move(handler);
  if (enabled_) Restart();
}

void TTimer::Restart(int64_t sinceUs) {
  if (!enabled_ || interval_ == 0)
    impl_->Stop();
  else if (sinceUs >= 0)
    impl_->StartFrom(interval_, sinceUs);
  else
    impl_->Start(interval_);
}

void TTimer::Fire() {
  if (!enabled_ || interval_ == 0) return;
  // A copy: the handler may give this timer a new handler while it runs.
  std::function<void()> h = handler_;
  if (h) h();
}
