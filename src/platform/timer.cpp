// TTimer keeps the countdown rules; the backend only counts.
//
// Real backend: a kernel timer (timerfd on CLOCK_MONOTONIC) watched by the
// window's event loop. The 5 ms settle of a reply, the 500 ms poll gap and
// the search delays are measured against it. The event loop's own timers
// wait in poll(), whose time-out the kernel lets run late by a thousandth
// of its length (0.5 ms on 500 ms) plus the loop's rounding to whole
// milliseconds; a timerfd expires on time, with no slack. Where no timerfd
// can be made, a repeating QTimer with Qt::PreciseTimer stands in. TTimer
// itself filters the calls that must change nothing.
#include "platform/timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>

#include "platform/fake_clock.h"
#include "platform/timer_backend.h"

namespace {
// Re-arming or disarming the timerfd resets its expiry count, so a readiness
// that the loop saw before a Stop or a new Start reads nothing and fires
// nothing.
class KernelTimerImpl : public TimerImpl {
 public:
  KernelTimerImpl(TTimer* owner, int fd)
      : owner_(owner), fd_(fd), notifier_(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read)) {
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Expired(); });
  }
  // The loop stops watching the descriptor before it is closed.
  ~KernelTimerImpl() override {
    notifier_.reset();
    ::close(fd_);
  }
  void Start(unsigned ms) override {
    const timespec every{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    const itimerspec setting{every, every};
    ::timerfd_settime(fd_, 0, &setting, nullptr);
  }
  void Stop() override {
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
  }

 private:
  void Expired() {
    uint64_t count = 0;
    // Several expiries missed while the loop was busy make one fire, as
    // with the loop's own timers.
    if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count) || count == 0) return;
    owner_->Fire();
  }
  TTimer* owner_;
  int fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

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
  if (FakeClockOn()) {
    impl_ = MakeFakeTimerImpl(this);
    return;
  }
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd >= 0)
    impl_ = std::make_unique<KernelTimerImpl>(this, fd);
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
