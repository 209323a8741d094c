// The hand-over of received bytes from the port's monitoring thread to the
// window's thread: the only place where the two threads share data. One
// TReception lives with each port (its owner, control/engine_parts.h, makes
// it before the port and lets it go after).
//
// Each exchange has a sequence number. Bytes read while no exchange is open,
// or read for an exchange that has since ended or been replaced, are dropped
// and never reach the exchange's stream or ExchangeState.Frame.
//
// It also keeps what the line is known to do with the bytes the PC sends:
// whether it echoes them (a two-wire adapter that hears its own
// transmitter), learnt by the judging of the exchanges on the port chosen.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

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

  // Window's thread. Opens a new exchange for `request` (`length` bytes,
  // its normal reply `expectedLen` bytes), with nothing received yet; any
  // read still running for an earlier one is cancelled first. Call before
  // the request is written. What was learnt of the line holds for the port
  // it was learnt on: on another port it is forgotten here.
  void Begin(TComPort& port, const uint8_t* request, int length, uint8_t expectedLen);
  // Window's thread: the request went out, the write beginning at
  // `startUs` and returning at `endUs` (TimerNowUs), at `baud`.
  void Sent(int64_t startUs, int64_t endUs, int baud);
  // Window's thread. Ends the open exchange (completion, or a failed
  // write): whatever arrives from now on is dropped.
  void End();

  // Port's thread (from the received-data event): reads the waiting bytes
  // (as many as complete the frame under way, link/reply_stream.h; 150 ms
  // inter-byte) and queues them for the window's thread. Without an open
  // exchange the waiting bytes are read and dropped.
  void ReceiveOnPortThread(TComPort& port);

  // Window's thread: the queued hand-over. The reads queued for the open
  // exchange join its stream; once the stream holds the request's reply
  // (JudgeStream settles), `replyTimer` is set to the 5 ms settle, counted
  // from the moment the read that completed it returned.
  void Deliver(TTimer& replyTimer);

  // Window's thread: one read of the open exchange on the window's side: its
  // bytes into Frame from index 0 and its count into RxCount (a later read
  // replaces both, as the port's read does), and onto the exchange's stream.
  void Store(const uint8_t* bytes, int count, int64_t startUs, int64_t endUs, bool isShort);
  // Window's thread: what the exchange has sent and received so far (the
  // completion judges it, link/reply_stream.h).
  const TReplyStream& Received() const { return received_; }
  const TRequestSent& Request() const { return request_; }

  // Window's thread: what the exchanges on this port have shown of its line
  // (forgotten by ForgetLine), and whether the log has said that it echoes.
  const TLineKnowledge& Line() const { return line_; }
  bool EchoKnown() const { return line_.Echoes; }
  void LearnEcho(bool echoes);
  void LearnUntimed() { line_.Timed = false; }
  bool EchoReported() const { return echoReported_; }
  void SetEchoReported() { echoReported_ = true; }
  // Another port is chosen: nothing of this line holds for it.
  void ForgetLine();

  ReceptionStats Stats();

 private:
  // Shared with the port's thread, under m_.
  std::mutex m_;
  uint32_t seq_ = 0;      // the exchange opened last
  bool open_ = false;     // it still awaits its reply
  TRequestSent shared_;   // its request (bytes and lengths)
  bool sharedEcho_ = false;  // the line was known to echo when it was opened
  bool posted_ = false;   // a hand-over is queued to the window's thread
  TReplyStream queued_;   // reads of exchange queuedSeq_ waiting for it
  uint32_t queuedSeq_ = 0;
  ReceptionStats stats_{0, 0};
  // The port's thread only: the exchange it reads for and its bytes so far.
  uint32_t readSeq_ = 0;
  TRequestSent readRequest_;
  bool readEcho_ = false;
  std::vector<uint8_t> readBytes_;
  // The window's thread only.
  TReplyStream taken_;     // the reads of one hand-over
  TReplyStream received_;  // the open exchange's stream
  TRequestSent request_;   // and its request
  std::string linePort_;   // the port line_ was learnt on
  TLineKnowledge line_;
  bool echoReported_ = false;
};

// The hand-over of the attached engine's reception (engine.h). Window's
// thread.
void BeginExchange(TComPort& port, const uint8_t* request, int length, uint8_t expectedLen);
void EndExchange();
ReceptionStats GetReceptionStats();
// A read of the open exchange arriving on the window's side, as the
// hand-over stores it (Frame, RxCount and the stream), for a caller that has
// the bytes at hand.
void StoreReceived(const uint8_t* bytes, int count);
