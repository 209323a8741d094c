// The hand-over of received bytes from the port's monitoring thread to the
// window's thread: the only place where the two threads share data. One
// TReception lives with each port (the window holds it next to ComPort1).
//
// Each exchange has a sequence number. Bytes read while no exchange is open,
// or read for an exchange that has since ended or been replaced, are dropped
// and never reach ExchangeState.Frame.
#pragma once
#include <cstdint>
#include <mutex>

class TComPort;
class TTimer;

// Counters for tests and diagnostics (window's thread).
struct ReceptionStats {
  unsigned delivered;  // reads handed to Frame
  unsigned dropped;    // reads dropped as stray or stale
};

class TReception {
 public:
  // Window's thread. Opens a new exchange whose reply is up to
  // `expectedLen` bytes; any read still running for an earlier one is
  // cancelled first. Call before the request is written.
  void Begin(TComPort& port, uint8_t expectedLen);
  // Window's thread. Ends the open exchange (completion, or a failed
  // write): whatever arrives from now on is dropped.
  void End();

  // Port's thread (from ComPort1RxChar): reads the waiting reply (up to the
  // open exchange's length, 150 ms inter-byte) and hands it over; the
  // window's thread then stores it in Frame / RxCount and sets the link's
  // reply timer to 5 ms, counted from the moment the read ended. Without an
  // open exchange the waiting bytes are read and dropped.
  void ReceiveOnPortThread(TComPort& port);

  // Window's thread: the queued delivery of the latest read to Frame, the
  // settle counted on `replyTimer`.
  void Deliver(TTimer& replyTimer);

  ReceptionStats Stats();

 private:
  std::mutex m_;
  uint32_t seq_ = 0;      // the exchange opened last
  bool open_ = false;     // it still awaits its reply
  uint8_t expected_ = 0;  // its reply length
  bool posted_ = false;   // a delivery is queued to the window's thread
  bool valid_ = false;    // bytes below wait for that delivery
  uint32_t bytesSeq_ = 0;
  int count_ = 0;
  int64_t readAtUs_ = 0;  // when that read returned (TimerNowUs)
  uint8_t bytes_[256];
  ReceptionStats stats_{0, 0};
};

// The exchange hand-over of the link's reception (link.h). Window's thread.
void BeginExchange(TComPort& port, uint8_t expectedLen);
void EndExchange();
ReceptionStats GetReceptionStats();
