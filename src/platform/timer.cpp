// TTimer keeps the countdown rules; the backend only counts.
//
// Real backend: a repeating QTimer with Qt::PreciseTimer on the window's
// thread. Precise, because the 5 ms settle of a reply and the poll period are
// measured against it: a coarse timer may fire up to 5 % early or late. A
// bare QTimer restarts on every setInterval, even with the same value, so
// TTimer itself filters the calls that must change nothing.
#include "platform/timer.h"

#include <QTimer>

#include "platform/fake_clock.h"
#include "platform/timer_backend.h"

namespace {
class QtTimerImpl : public TimerImpl {
 public:
  explicit QtTimerImpl(TTimer* owner) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(false);
    QObject::connect(&timer_, &QTimer::timeout, [owner] { owner->Fire(); });
  }
  void Start(unsigned ms) override { timer_.start(static_cast<int>(ms)); }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};
}  // namespace

TTimer::TTimer() {
  if (FakeClockOn())
    impl_ = MakeFakeTimerImpl(this);
  else
    impl_ = std::make_unique<QtTimerImpl>(this);
}

TTimer::~TTimer() { impl_->Stop(); }

void TTimer::SetInterval(unsigned ms) {
  if (ms == interval_) return;
  interval_ = ms;
  if (enabled_) Restart();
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

void TTimer::Restart() {
  if (enabled_ && interval_ > 0)
    impl_->Start(interval_);
  else
    impl_->Stop();
}

void TTimer::Fire() {
  if (!enabled_ || interval_ == 0) return;
  // A copy: the handler may give this timer a new handler while it runs.
  std::function<void()> h = handler_;
  if (h) h();
}
