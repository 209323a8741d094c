// Received bytes cross from the port's monitoring thread to the window's
// thread here and nowhere else.
//
// Each exchange gets a sequence number when its request is about to be
// written. The port's thread reads for the exchange open at the start of its
// read; its bytes are queued only if that same exchange is still open when
// the read ends, and checked again on the window's thread before they reach
// the exchange's stream and Frame. So a reply that comes after its exchange
// was completed by timeout, or was replaced by a newer request, is dropped,
// and stray bytes between exchanges never touch Frame.
#include "engine/link/reception.h"

#include <cstring>

#include "engine/engine.h"
#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "os/timer.h"
#include "os/window_thread.h"

namespace {
// The hand-over carries no pointer of ours: it runs on the reception
// attached when it runs, and an engine attached since has a new one, which
// has nothing queued and delivers nothing.
void DeliverToEngine() {
  const TEngine& e = Engine();
  if (e.Reception && e.Timer_Rx) e.Reception->Deliver(*e.Timer_Rx);
}
}  // namespace

TReception::TReception() {
  // Room enough that a read never allocates on the port's thread.
  queued_.Bytes.reserve(ReplyStreamCapacity);
  queued_.Reads.reserve(ReplyStreamMaxReads);
  taken_.Bytes.reserve(ReplyStreamCapacity);
  taken_.Reads.reserve(ReplyStreamMaxReads);
  received_.Bytes.reserve(ReplyStreamCapacity);
  received_.Reads.reserve(ReplyStreamMaxReads);
}

void TReception::Deliver(TTimer& replyTimer) {
  {
    std::lock_guard<std::mutex> l(m_);
    posted_ = false;
    if (queued_.Reads.empty()) return;
    if (!open_ || queuedSeq_ != seq_) {
      ++stats_.dropped;
      ClearStream(queued_);
      return;
    }
    // Both hold room for a full stream: swapping them allocates nothing.
    taken_.Bytes.swap(queued_.Bytes);
    taken_.Reads.swap(queued_.Reads);
    ++stats_.delivered;
  }
  // Every read joins the stream; Frame and RxCount are the last one's (a
  // later read replaces what an earlier one left there).
  const size_t last = taken_.Reads.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    const TReplyStream::Read& r = taken_.Reads[i];
    AppendRead(received_, taken_.Bytes.data() + r.Offset, r.Count, r.EndUs);
  }
  const TReplyStream::Read lastRead = taken_.Reads[last];
  Store(taken_.Bytes.data() + lastRead.Offset, lastRead.Count, lastRead.EndUs);
  ClearStream(taken_);
  // The settle counts from the moment the read ended, not from this later
  // moment on the window's thread. Same interval and enabled state on a
  // later hand-over: the countdown already running goes on, so the
  // completion is 5 ms after the first read.
  replyTimer.SetEnabled(true);
  replyTimer.SetIntervalFrom(5, lastRead.EndUs);
}

void TReception::Store(const uint8_t* bytes, int count, int64_t endUs) {
  if (count <= 0) return;
  if (count > static_cast<int>(sizeof ExchangeState.Frame)) count = sizeof ExchangeState.Frame;
  std::memcpy(ExchangeState.Frame, bytes, static_cast<size_t>(count));
  ExchangeState.RxCount = static_cast<uint16_t>(count);
  AppendRead(received_, bytes, count, endUs);
}

void TReception::Begin(TComPort& port, uint8_t expectedLen) {
  {
    std::lock_guard<std::mutex> l(m_);
    ++seq_;
    open_ = true;
    expected_ = expectedLen;
    ClearStream(queued_);
  }
  ClearStream(received_);
  // A read still running for the earlier exchange must not swallow the
  // first bytes of this one's reply.
  port.CancelRead();
}

void TReception::End() {
  std::lock_guard<std::mutex> l(m_);
  open_ = false;
  ClearStream(queued_);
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
    if (queuedSeq_ != seq) ClearStream(queued_);
    queuedSeq_ = seq;
    AppendRead(queued_, buf, n, readAtUs);
    if (!posted_) post = posted_ = true;
  }
  if (post) PostToWindowThread(DeliverToEngine);
}

ReceptionStats TReception::Stats() {
  std::lock_guard<std::mutex> l(m_);
  return stats_;
}

void BeginExchange(TComPort& port, uint8_t expectedLen) {
  if (TReception* r = Engine().Reception) r->Begin(port, expectedLen);
}

void EndExchange() {
  if (TReception* r = Engine().Reception) r->End();
}

ReceptionStats GetReceptionStats() {
  TReception* r = Engine().Reception;
  return r ? r->Stats() : ReceptionStats{0, 0};
}

void StoreReceived(const uint8_t* bytes, int count) {
  if (TReception* r = Engine().Reception) r->Store(bytes, count, TimerNowUs());
}
