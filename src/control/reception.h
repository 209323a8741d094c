// The hand-over of received bytes from the port's monitoring thread to the
// window's thread: the only place where the two threads share data.
//
// Each exchange has a sequence number. Bytes read while no exchange is open,
// or read for an exchange that has since ended or been replaced, are dropped
// and never reach ExchangeState.Frame.
#pragma once
#include <cstdint>

class TComPort;

// Window's thread. Opens a new exchange whose reply is up to `expectedLen`
// bytes; any read still running for an earlier one is cancelled first.
// Call before the request is written.
void BeginExchange(TComPort& port, uint8_t expectedLen);
// Window's thread. Ends the open exchange (completion, or a failed write):
// whatever arrives from now on is dropped.
void EndExchange();

// Port's thread (from ComPort1RxChar): reads the waiting reply (up to the
// open exchange's length, 150 ms inter-byte) and hands it over; the window's
// thread then stores it in Frame / RxCount and sets Timer_Rx to 5 ms, counted
// from the moment the read ended.
// Without an open exchange the waiting bytes are read and dropped.
void ReceiveOnPortThread(TComPort& port);

// Counters for tests and diagnostics (window's thread).
struct ReceptionStats {
  unsigned delivered;  // reads handed to Frame
  unsigned dropped;    // reads dropped as stray or stale
};
ReceptionStats GetReceptionStats();
void ResetReception();
