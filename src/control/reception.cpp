// Received bytes cross from the port's monitoring thread to the window's
// thread here and nowhere else.
//
// Each exchange gets a sequence number when its request is about to be
// written. The port's thread reads for the exchange open at the start of its
// read; its bytes are handed over only if that same exchange is still open
// when the read ends, and checked again on the window's thread before they
// reach Frame. So a reply that comes after its exchange was completed by
// timeout, or was replaced by a newer request, is dropped, and stray bytes
// between exchanges never touch Frame.
#include "control/reception.h"

#include <cstring>
#include <mutex>

#include "link/exchange_state.h"
#include "platform/com_port.h"
#include "platform/timer.h"
#include "platform/window_thread.h"
#include "ui/form.h"

namespace {
struct Handover {
  std::mutex m;
  uint32_t seq = 0;      // the exchange opened last
  bool open = false;     // it still awaits its reply
  uint8_t expected = 0;  // its reply length
  bool posted = false;   // a delivery is queued to the window's thread
  bool valid = false;    // bytes below wait for that delivery
  uint32_t bytesSeq = 0;
  int count = 0;
  int64_t readAtUs = 0;  // when that read returned (TimerNowUs)
  uint8_t bytes[256];
  ReceptionStats stats{0, 0};
};
Handover h;

// Window's thread: the queued delivery of the latest read.
void Deliver() {
  uint8_t bytes[256];
  int count;
  int64_t readAtUs;
  {
    std::lock_guard<std::mutex> l(h.m);
    h.posted = false;
    if (!h.valid) return;
    h.valid = false;
    if (!h.open || h.bytesSeq != h.seq) {
      ++h.stats.dropped;
      return;
    }
    count = h.count;
    readAtUs = h.readAtUs;
    std::memcpy(bytes, h.bytes, static_cast<size_t>(count));
    ++h.stats.delivered;
  }
  // A later read of the same exchange starts again at offset 0 and its
  // count replaces the first (the reply is never accumulated).
  std::memcpy(ExchangeState.Frame, bytes, static_cast<size_t>(count));
  ExchangeState.RxCount = static_cast<uint16_t>(count);
  // The settle counts from the moment the read ended, not from this later
  // moment on the window's thread. Same interval and enabled state on a
  // later read: the countdown already running goes on, so the completion is
  // 5 ms after the first read.
  Form1->Timer_Rx.SetEnabled(true);
  Form1->Timer_Rx.SetIntervalFrom(5, readAtUs);
}
}  // namespace

void BeginExchange(TComPort& port, uint8_t expectedLen) {
  {
    std::lock_guard<std::mutex> l(h.m);
    ++h.seq;
    h.open = true;
    h.expected = expectedLen;
    h.valid = false;
  }
  // A read still running for the earlier exchange must not swallow the
  // first bytes of this one's reply.
  port.CancelRead();
}

void EndExchange() {
  std::lock_guard<std::mutex> l(h.m);
  h.open = false;
  h.valid = false;
}

void ReceiveOnPortThread(TComPort& port) {
  uint32_t seq;
  int want;
  {
    std::lock_guard<std::mutex> l(h.m);
    seq = h.seq;
    want = h.open ? h.expected : 0;
  }
  uint8_t buf[256];
  if (want == 0) {
    // Nothing awaited: read the stray bytes so they are gone, and drop them.
    if (port.Read(buf, sizeof buf) > 0) {
      std::lock_guard<std::mutex> l(h.m);
      ++h.stats.dropped;
    }
    return;
  }
  const int n = port.Read(buf, want);
  const int64_t readAtUs = TimerNowUs();
  if (n <= 0) return;  // a failed read leaves the exchange to its timeout
  bool post = false;
  {
    std::lock_guard<std::mutex> l(h.m);
    if (!h.open || h.seq != seq) {
      ++h.stats.dropped;
      return;
    }
    std::memcpy(h.bytes, buf, static_cast<size_t>(n));
    h.count = n;
    h.readAtUs = readAtUs;
    h.bytesSeq = seq;
    h.valid = true;
    if (!h.posted) post = h.posted = true;
  }
  if (post) PostToWindowThread(Deliver);
}

ReceptionStats GetReceptionStats() {
  std::lock_guard<std::mutex> l(h.m);
  return h.stats;
}

void ResetReception() {
  std::lock_guard<std::mutex> l(h.m);
  h.open = false;
  h.valid = false;
  h.posted = false;
  h.stats = {0, 0};
}
