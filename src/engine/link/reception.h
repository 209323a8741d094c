// The hand-over of received bytes from the port's monitoring thread to the
// window's thread: the only place where the two threads share data. One
// TReception lives with each port (its owner, control/engine_parts.h, makes
// it before the port and lets it go after).
//
// Each exchange has a sequence number. Bytes read while no exchange is open,
// or read for an exchange that has since ended or been replaced, are dropped
// and never reach the exchange's stream or ExchangeState.Frame.
#pragma once
#include <cstdint>
#include <mutex>

#include "engine/link/reply_stream.h"

class TComPort;
class TTimer;

// Counters for tests and diagnostics (window's thread).
struct ReceptionStats {
  unsigned delivered;  // hand-overs that brought bytes to the exchange
  unsigned dropped;    // reads dropped as stray or stale
};

class TReception {
 public:
  TReception();

  // Window's thread. Opens a new exchange whose reply is up to
  // `expectedLen` bytes, with nothing received yet; any read still running
  // for an earlier one is cancelled first. Call before the request is
  // written.
  void Begin(TComPort& port, uint8_t expectedLen);
  // Window's thread. Ends the open exchange (completion, or a failed
  // write): whatever arrives from now on is dropped.
  void End();

  // Port's thread (from the received-data event): reads the waiting reply
  // (up to the open exchange's length, 150 ms inter-byte) and queues it for
  // the window's thread. Without an open exchange the waiting bytes are
  // read and dropped.
  void ReceiveOnPortThread(TComPort& port);

  // Window's thread: the queued hand-over. The reads queued for the open
  // exchange join its stream (Store, each in turn), and `replyTimer` is set
  // to the 5 ms settle, counted from the moment the last of them returned.
  void Deliver(TTimer& replyTimer);

  // Window's thread: one read of the open exchange on the window's side: its
  // bytes into Frame from index 0 and its count into RxCount (a later read
  // replaces both), and onto the exchange's stream.
  void Store(const uint8_t* bytes, int count, int64_t endUs);
  // Window's thread: what the exchange has received so far (the completion
  // judges it, link/reply_stream.h).
  const TReplyStream& Received() const { return received_; }

  ReceptionStats Stats();

 private:
  // Shared with the port's thread, under m_.
  std::mutex m_;
  uint32_t seq_ = 0;      // the exchange opened last
  bool open_ = false;     // it still awaits its reply
  uint8_t expected_ = 0;  // its reply length
  bool posted_ = false;   // a hand-over is queued to the window's thread
  TReplyStream queued_;   // reads of exchange queuedSeq_ waiting for it
  uint32_t queuedSeq_ = 0;
  ReceptionStats stats_{0, 0};
  // The window's thread only.
  TReplyStream taken_;     // the reads of one hand-over
  TReplyStream received_;  // the open exchange's stream
};

// The hand-over of the attached engine's reception (engine.h). Window's
// thread.
void BeginExchange(TComPort& port, uint8_t expectedLen);
void EndExchange();
ReceptionStats GetReceptionStats();
// A read of the open exchange arriving on the window's side, as the
// hand-over stores it (Frame, RxCount and the stream), for a caller that has
// the bytes at hand.
void StoreReceived(const uint8_t* bytes, int count);
