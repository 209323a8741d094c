// Opening the port off the window's thread: an open that may block (a
// Bluetooth port first tries to reach the remote device, for seconds) runs
// on a thread of its own, so that the window keeps painting and answering.
// The window's thread waits for it a moment (the usual open takes well
// under a millisecond and goes on at once); an open that takes longer ends
// on the window's thread later (OnDone), or is given up.
//
// One TPortOpening lives with each engine (control/engine_parts.h). The
// opening thread holds nothing of it: an open under way when the engine
// goes is left to finish on its own, and what it opens is closed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "os/com_port.h"

struct TPortOpeningShared;

// A request waiting for the open to end (link/senders.h).
struct TWaitingRequest {
  uint8_t Bytes[256] = {};
  int Length = 0;
  uint8_t Expected = 0;
  unsigned TimeoutMs = 0;
};

class TPortOpening {
 public:
  TPortOpening();
  ~TPortOpening();
  TPortOpening(const TPortOpening&) = delete;
  TPortOpening& operator=(const TPortOpening&) = delete;

  // Window's thread: runs `opener` on the opening thread and waits up to
  // `waitMs` for it. True: it has ended; *device is what it opened, or its
  // EComPort is raised here. False: it goes on (Pending); when it ends,
  // OnDone runs on the window's thread.
  bool Start(TDeviceOpener opener, int waitMs, std::unique_ptr<TOpenedDevice>* device);
  // Window's thread: an open is under way (Start returned false, and it has
  // been neither taken nor given up).
  bool Pending() const { return pending_; }
  // Window's thread, from OnDone: what the open that ended opened (its
  // EComPort raised here); nothing is pending afterwards.
  std::unique_ptr<TOpenedDevice> Take();
  // Window's thread: the open under way is given up; what it opens is
  // closed when it ends, and OnDone does not run for it.
  void GiveUp();

  // The request that goes out once the open has ended (its sender's).
  TWaitingRequest Request;

  // What runs on the window's thread when a pending open has ended.
  void SetOnDone(std::function<void()> done) { onDone_ = std::move(done); }
  // The posted hand-over: runs OnDone if the open it was posted for is
  // still the one pending.
  void Ended(uint64_t attempt);

 private:
  std::shared_ptr<TPortOpeningShared> shared_;  // with the opening thread
  bool pending_ = false;
  uint64_t attempt_ = 0;
  std::function<void()> onDone_;
};
