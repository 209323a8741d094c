// The event loop's own repeating timer (Qt::PreciseTimer), for systems or
// machines without a finer one.
#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "os/timer.h"
#include "os/timer_backend.h"

namespace {
class QtTimerImpl : public TimerImpl {
 public:
  explicit QtTimerImpl(TTimer* owner) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(false);
    QObject::connect(&timer_, &QTimer::timeout, [this, owner] {
      Expired();
      owner->Fire();
    });
  }
  void Start(unsigned ms) override {
    interval_ = ms;
    timer_.start(static_cast<int>(ms));
  }
  // The first countdown is shortened; the interval is set back at its end.
  void StartFrom(unsigned ms, int64_t sinceUs) override {
    interval_ = ms;
    const int64_t left = (sinceUs + static_cast<int64_t>(ms) * 1000 - TimerNowUs() + 999) / 1000;
    timer_.start(static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, ms))));
  }
  void Stop() override { timer_.stop(); }

 private:
  void Expired() {
    if (timer_.interval() != static_cast<int>(interval_)) timer_.setInterval(static_cast<int>(interval_));
  }
  QTimer timer_;
  unsigned interval_ = 0;
};
}  // namespace

std::unique_ptr<TimerImpl> MakeQtTimer(TTimer* owner) { return std::make_unique<QtTimerImpl>(owner); }
