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
#include "engine/link/reception.h"

#include <cstring>

#include "engine/link/exchange_state.h"
#include "engine/link/link.h"
#include "os/com_port.h"
#include "os/timer.h"
#include "os/window_thread.h"

namespace {
// The delivery carries no pointer of ours: it runs on the reception the
// link holds when it runs, and a window made since has a new one, which has
// nothing waiting and delivers nothing.
void DeliverToLink() {
  const TLink& link = Link();
  if (link.Reception && link.ReplyTimer) link.Reception->Deliver(*link.ReplyTimer);
}
}  // namespace

void TReception::Deliver(TTimer& replyTimer) {
  uint8_t bytes[256];
  int count;
  int64_t readAtUs;
  {
    std::lock_guard<std::mutex> l(m_);
    posted_ = false;
    if (!valid_) return;
    valid_ = false;
    if (!open_ || bytesSeq_ != seq_) {
      ++stats_.dropped;
      return;
    }
    count = count_;
    readAtUs = readAtUs_;
    std::memcpy(bytes, bytes_, static_cast<size_t>(count));
    ++stats_.delivered;
  }
  // A later read of the same exchange starts again at offset 0 and its
  // count replaces the first (the reply is never accumulated).
  std::memcpy(ExchangeState.Frame, bytes, static_cast<size_t>(count));
  ExchangeState.RxCount = static_cast<uint16_t>(count);
  // The settle counts from the moment the read ended, not from this later
  // moment on the window's thread. Same interval and enabled state on a
  // later read: the countdown already running goes on, so the completion is
  // 5 ms after the first read.
  replyTimer.SetEnabled(true);
  replyTimer.SetIntervalFrom(5, readAtUs);
}

void TReception::Begin(TComPort& port, uint8_t expectedLen) {
  {
    std::lock_guard<std::mutex> l(m_);
    ++seq_;
    open_ = true;
    expected_ = expectedLen;
    valid_ = false;
  }
  // A read still running for the earlier exchange must not swallow the
  // first bytes of this one's reply.
  port.CancelRead();
}

void TReception::End() {
  std::lock_guard<std::mutex> l(m_);
  open_ = false;
  valid_ = false;
}

void TReception::ReceiveOnPortThread(TComPort& port) {
  uint32_t seq;
  int want;
  {
    std::lock_guard<std::mutex> l(m_);
    seq = seq_;
    want = open_ ? expected_ : 0;
  }
  uint8_t buf[256];
  if (want == 0) {
    // Nothing awaited: read the stray bytes so they are gone, and drop them.
    if (port.Read(buf, sizeof buf) > 0) {
      std::lock_guard<std::mutex> l(m_);
      ++stats_.dropped;
    }
    return;
  }
  const int n = port.Read(buf, want);
  const int64_t readAtUs = TimerNowUs();
  if (n <= 0) return;  // a failed read leaves the exchange to its timeout
  bool post = false;
  {
    std::lock_guard<std::mutex> l(m_);
    if (!open_ || seq_ != seq) {
      ++stats_.dropped;
      return;
    }
    std::memcpy(bytes_, buf, static_cast<size_t>(n));
    count_ = n;
    readAtUs_ = readAtUs;
    bytesSeq_ = seq;
    valid_ = true;
    if (!posted_) post = posted_ = true;
  }
  if (post) PostToWindowThread(DeliverToLink);
}

ReceptionStats TReception::Stats() {
  std::lock_guard<std::mutex> l(m_);
  return stats_;
}

void BeginExchange(TComPort& port, uint8_t expectedLen) {
  if (TReception* r = Link().Reception) r->Begin(port, expectedLen);
}

void EndExchange() {
  if (TReception* r = Link().Reception) r->End();
}

ReceptionStats GetReceptionStats() {
  TReception* r = Link().Reception;
  return r ? r->Stats() : ReceptionStats{0, 0};
}
