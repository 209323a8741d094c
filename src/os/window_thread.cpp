// Work for the window's thread waits in a queue under our own mutex; one
// queued Qt call on the application object (which lives on the window's
// thread) drains it. The queue and its "wake-up already queued" flag are
// guarded by the mutex, and the wake-up is queued while it is held, so the
// hand-over is ordered for ThreadSanitizer too (Qt's own locks are not
// visible to it). Posting never waits for the window's thread, only for the
// moment it takes the queue out.
#include "os/window_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <deque>
#include <mutex>


namespace {
using Queue = std::deque<std::function<void()>>;

std::mutex realMutex;
Queue realQueue;
bool wakeQueued = false;

// Runs on the window's thread. Work posted by work runs in the next round.
void DrainReal() {
  Queue batch;
  {
    std::lock_guard<std::mutex> l(realMutex);
    batch.swap(realQueue);
    wakeQueued = false;
  }
  for (auto& w : batch) w();
}
}  // namespace

void PostToWindowThread(std::function<void()> work) {
  if (!work) return;
  std::lock_guard<std::mutex> l(realMutex);
  realQueue.push_back(std::move(work));
  // Without an application the work waits for the first post that has one.
  QCoreApplication* app = QCoreApplication::instance();
  if (wakeQueued || !app) return;
  wakeQueued = true;
  // A lambda without captures: the queued call carries no data of ours, so
  // nothing is read on the window's thread before DrainReal takes the mutex.
  QMetaObject::invokeMethod(app, [] { DrainReal(); }, Qt::QueuedConnection);
}
