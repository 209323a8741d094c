// The opening thread takes one open at a time from the shared record and
// puts its result back there, under the record's mutex. An open still stuck
// when the next one starts keeps its thread and record; the next gets new
// ones. The window's
// thread waits on the same record for a moment; an open that ends after
// that is announced by a posted call that carries its attempt number only
// (no pointer of ours), so that an engine attached since finds nothing of
// it.
#include "engine/link/port_opening.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/engine.h"
#include "os/window_thread.h"

struct TPortOpeningShared {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;      // started by the first Start
  bool quit = false;       // the engine has gone
  bool busy = false;       // an opener runs
  bool hasJob = false;
  TDeviceOpener job;
  uint64_t jobAttempt = 0;
  uint64_t current = 0;    // the attempt the window's thread wants (0: none)
  bool waiting = false;    // the window's thread waits for it now: nothing to post
  bool done = false;       // the result of `current` is here
  std::unique_ptr<TOpenedDevice> device;
  std::exception_ptr error;
};

namespace {

void Announce(uint64_t attempt) {
  if (TPortOpening* o = Engine().Opening) o->Ended(attempt);
}

void Work(std::shared_ptr<TPortOpeningShared> s) {
  for (;;) {
    TDeviceOpener job;
    uint64_t attempt;
    {
      std::unique_lock<std::mutex> l(s->m);
      s->cv.wait(l, [&] { return s->quit || s->hasJob; });
      if (s->quit) return;
      job = std::move(s->job);
      s->job = nullptr;
      s->hasJob = false;
      attempt = s->jobAttempt;
      s->busy = true;
    }
    std::unique_ptr<TOpenedDevice> device;
    std::exception_ptr error;
    try {
      device = job();
    } catch (...) {
      error = std::current_exception();
    }
    job = nullptr;
    bool post = false;
    {
      std::lock_guard<std::mutex> l(s->m);
      s->busy = false;
      if (attempt == s->current && !s->quit) {
        s->device = std::move(device);
        s->error = error;
        s->done = true;
        post = !s->waiting;
      }
    }
    s->cv.notify_all();
    // An open given up, or one the engine no longer waits for: what it
    // opened is closed here.
    device.reset();
    if (post) PostToWindowThread([attempt] { Announce(attempt); });
  }
}
}  // namespace

TPortOpening::TPortOpening() : shared_(std::make_shared<TPortOpeningShared>()) {}

TPortOpening::~TPortOpening() {
  bool busy;
  {
    std::lock_guard<std::mutex> l(shared_->m);
    shared_->quit = true;
    shared_->current = 0;
    busy = shared_->busy;
  }
  shared_->cv.notify_all();
  if (!shared_->thread.joinable()) return;
  // An opener still blocked in the driver's open is not waited for: the
  // thread ends when it returns, and closes what it opened.
  if (busy)
    shared_->thread.detach();
  else
    shared_->thread.join();
}

bool TPortOpening::Start(TDeviceOpener opener, int waitMs, std::unique_ptr<TOpenedDevice>* device) {
  {
    // An open given up may still be stuck in the driver: it is left to end
    // on its own thread, and this one gets a thread of its own.
    std::lock_guard<std::mutex> l(shared_->m);
    if (shared_->busy) {
      shared_->quit = true;
      shared_->cv.notify_all();
      shared_->thread.detach();
    }
  }
  if (shared_->quit) shared_ = std::make_shared<TPortOpeningShared>();
  TPortOpeningShared& s = *shared_;
  if (!s.thread.joinable()) {
    try {
      s.thread = std::thread(Work, shared_);
    } catch (const std::system_error&) {
      // No thread to be had: the open runs here, as a plain Open would.
      *device = opener();
      return true;
    }
  }
  const uint64_t attempt = ++attempt_;
  std::unique_lock<std::mutex> l(s.m);
  s.job = std::move(opener);
  s.jobAttempt = attempt;
  s.hasJob = true;
  s.current = attempt;
  s.done = false;
  s.device.reset();
  s.error = nullptr;
  s.waiting = true;
  s.cv.notify_all();
  s.cv.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return s.done; });
  s.waiting = false;
  if (!s.done) {
    pending_ = true;
    return false;
  }
  s.current = 0;
  s.done = false;
  *device = std::move(s.device);
  const std::exception_ptr error = s.error;
  s.error = nullptr;
  l.unlock();
  if (error) std::rethrow_exception(error);
  return true;
}

std::unique_ptr<TOpenedDevice> TPortOpening::Take() {
  pending_ = false;
  std::unique_lock<std::mutex> l(shared_->m);
  shared_->current = 0;
  shared_->done = false;
  std::unique_ptr<TOpenedDevice> device = std::move(shared_->device);
  const std::exception_ptr error = shared_->error;
  shared_->error = nullptr;
  l.unlock();
  if (error) std::rethrow_exception(error);
  return device;
}

void TPortOpening::GiveUp() {
  pending_ = false;
  std::unique_ptr<TOpenedDevice> device;
  {
    std::lock_guard<std::mutex> l(shared_->m);
    shared_->current = 0;
    shared_->done = false;
    device = std::move(shared_->device);
    shared_->error = nullptr;
  }
}

void TPortOpening::Ended(uint64_t attempt) {
  if (!pending_ || attempt != attempt_ || !onDone_) return;
  onDone_();
}
