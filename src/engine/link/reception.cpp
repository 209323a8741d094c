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

#include <algorithm>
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

constexpr int MaxRead = 255;
}  // namespace

TReception::TReception() {
  // Room enough that a read never allocates on the port's thread.
  queued_.Bytes.reserve(ReplyStreamCapacity);
  queued_.Reads.reserve(ReplyStreamMaxReads);
  readBytes_.reserve(ReplyStreamCapacity);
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
  for (const TReplyStream::Read& r : taken_.Reads)
    Store(taken_.Bytes.data() + r.Offset, r.Count, r.StartUs, r.EndUs, r.Short);
  ClearStream(taken_);
  // The settle counts from the moment the read that completed the reply
  // ended, not from this later moment on the window's thread. Same interval
  // and enabled state on a later hand-over: the countdown already running
  // goes on, so the completion is 5 ms after that read. Bytes that are no
  // reply of this request (a late reply of an earlier one, the echo) leave
  // the reply time-out running: the reply may still follow them.
  const TReplyJudgement j = JudgeStream(request_, received_, line_);
  if (!j.Settled) return;
  replyTimer.SetEnabled(true);
  replyTimer.SetIntervalFrom(5, j.SettledAtUs);
}

void TReception::Store(const uint8_t* bytes, int count, int64_t startUs, int64_t endUs, bool isShort) {
  if (count <= 0) return;
  if (count > static_cast<int>(sizeof ExchangeState.Frame)) count = sizeof ExchangeState.Frame;
  std::memcpy(ExchangeState.Frame, bytes, static_cast<size_t>(count));
  ExchangeState.RxCount = static_cast<uint16_t>(count);
  AppendRead(received_, bytes, count, startUs, endUs, isShort);
}

void TReception::Begin(TComPort& port, const uint8_t* request, int length, uint8_t expectedLen) {
  const std::string name = port.Port();
  if (name != linePort_) {
    ForgetLine();
    linePort_ = name;
  }
  request_ = TRequestSent{};
  length = std::clamp(length, 0, static_cast<int>(sizeof request_.Bytes));
  std::memcpy(request_.Bytes, request, static_cast<size_t>(length));
  request_.Length = length;
  request_.ExpectedLen = expectedLen;
  {
    std::lock_guard<std::mutex> l(m_);
    ++seq_;
    open_ = true;
    shared_ = request_;
    sharedEcho_ = line_.Echoes;
    ClearStream(queued_);
  }
  ClearStream(received_);
  // A read still running for the earlier exchange must not swallow the
  // first bytes of this one's reply.
  port.CancelRead();
}

void TReception::Sent(int64_t startUs, int64_t endUs, int baud) {
  request_.WriteStartUs = startUs;
  request_.WriteEndUs = endUs;
  request_.Baud = baud;
}

void TReception::End() {
  std::lock_guard<std::mutex> l(m_);
  open_ = false;
  ClearStream(queued_);
}

void TReception::LearnEcho(bool echoes) {
  line_.Echoes = echoes;
  if (!echoes) echoReported_ = false;
}

void TReception::ForgetLine() {
  line_ = TLineKnowledge{};
  echoReported_ = false;
}

void TReception::ReceiveOnPortThread(TComPort& port) {
  uint32_t seq;
  bool open;
  {
    std::lock_guard<std::mutex> l(m_);
    seq = seq_;
    open = open_;
    if (open && seq != readSeq_) {
      readSeq_ = seq;
      readRequest_ = shared_;
      readEcho_ = sharedEcho_;
      readBytes_.clear();
    }
  }
  uint8_t buf[MaxRead];
  if (!open) {
    // Nothing awaited: read the stray bytes so they are gone, and drop them.
    if (port.Read(buf, sizeof buf) > 0) {
      std::lock_guard<std::mutex> l(m_);
      ++stats_.dropped;
    }
    return;
  }
  const int want = std::clamp(
      ReplyBytesWanted(readRequest_, readBytes_.data(), static_cast<int>(readBytes_.size()), readEcho_), 1, MaxRead);
  // The event is raised while bytes wait: its first byte is here now.
  const int64_t startUs = TimerNowUs();
  const int n = port.Read(buf, want);
  const int64_t endUs = TimerNowUs();
  if (n <= 0) return;  // a failed read leaves the exchange to its timeout
  if (static_cast<int>(readBytes_.size()) + n <= ReplyStreamCapacity) readBytes_.insert(readBytes_.end(), buf, buf + n);
  bool post = false;
  {
    std::lock_guard<std::mutex> l(m_);
    if (!open_ || seq_ != seq) {
      ++stats_.dropped;
      return;
    }
    if (queuedSeq_ != seq) ClearStream(queued_);
    queuedSeq_ = seq;
    AppendRead(queued_, buf, n, startUs, endUs, n < want);
    if (!posted_) post = posted_ = true;
  }
  if (post) PostToWindowThread(DeliverToEngine);
}

ReceptionStats TReception::Stats() {
  std::lock_guard<std::mutex> l(m_);
  return stats_;
}

void BeginExchange(TComPort& port, const uint8_t* request, int length, uint8_t expectedLen) {
  if (TReception* r = Engine().Reception) r->Begin(port, request, length, expectedLen);
}

void EndExchange() {
  if (TReception* r = Engine().Reception) r->End();
}

ReceptionStats GetReceptionStats() {
  TReception* r = Engine().Reception;
  return r ? r->Stats() : ReceptionStats{0, 0};
}

void StoreReceived(const uint8_t* bytes, int count) {
  const int64_t now = TimerNowUs();
  if (TReception* r = Engine().Reception) r->Store(bytes, count, now, now, true);
}
