// The system's timers on Unix (TTimer keeps the countdown rules; this only
// counts).
//
// The backend: a kernel timer (timerfd on CLOCK_MONOTONIC) watched by the
// window's event loop. The 5 ms settle of a reply, the 500 ms poll gap and
// the search delays are measured against it. The event loop's own timers
// wait in poll(), whose time-out the kernel lets run late by a thousandth
// of its length (0.5 ms on 500 ms) plus the loop's rounding to whole
// milliseconds; a timerfd expires on time, with no slack. Where no timerfd
// can be made, a repeating QTimer with Qt::PreciseTimer stands in. TTimer
// itself filters the calls that must change nothing.
#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cstdint>
#include <ctime>

#include "os/timer.h"
#include "os/timer_backend.h"

namespace {
timespec Span(int64_t us) {
  return {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
}

// Re-arming or disarming the timerfd resets its expiry count, so a readiness
// that the loop saw before a Stop or a new Start reads nothing and fires
// nothing. Each countdown is armed as a single expiry at an absolute time;
// the next one is armed after the fire when the timer is still running. So
// a timer that its handler stops (the way all of the window's timers are
// used) costs no disarming call: it has nothing armed any more.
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
  void Start(unsigned ms) override { StartFrom(ms, TimerNowUs()); }
  // An absolute first expiry; one already past expires at once (a zero
  // expiry would disarm instead).
  void StartFrom(unsigned ms, int64_t sinceUs) override {
    everyUs_ = static_cast<int64_t>(ms) * 1000;
    Arm(sinceUs + everyUs_);
  }
  void Stop() override {
    if (!armed_) return;
    const itimerspec off{};
    ::timerfd_settime(fd_, 0, &off, nullptr);
    armed_ = false;
  }

 private:
  void Arm(int64_t dueUs) {
    dueUs_ = std::max<int64_t>(1, dueUs);
    const itimerspec setting{{0, 0}, Span(dueUs_)};
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &setting, nullptr);
    armed_ = true;
    ++arms_;
  }
  void Expired() {
    uint64_t count = 0;
    if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count) || count == 0) return;
    armed_ = false;
    const uint64_t arms = arms_;
    owner_->Fire();
    // Still running and not restarted by the handler: the next countdown
    // follows on from this one's due time, as a repeating timer's would.
    // Expiries missed while the loop was busy make one fire.
    if (arms == arms_ && owner_->Enabled()) {
      const int64_t now = TimerNowUs();
      int64_t due = dueUs_ + everyUs_;
      if (due <= now && everyUs_ > 0) due += (now - due) / everyUs_ * everyUs_ + everyUs_;
      Arm(due);
    }
  }

  TTimer* owner_;
  int fd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool armed_ = false;   // an expiry is set that has not been read
  int64_t dueUs_ = 0;    // the expiry last set (CLOCK_MONOTONIC)
  int64_t everyUs_ = 0;  // the interval
  uint64_t arms_ = 0;    // one more at every arming
};
}  // namespace

int64_t TimerNowUs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::unique_ptr<TimerImpl> MakeTimerImpl(TTimer* owner) {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd >= 0) return std::make_unique<KernelTimerImpl>(owner, fd);
  return MakeQtTimer(owner);
}
