#include "engine/link/reply_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"

void ClearStream(TReplyStream& stream) {
  stream.Bytes.clear();
  stream.Reads.clear();
}

void AppendRead(TReplyStream& stream, const uint8_t* bytes, int count, int64_t startUs, int64_t endUs,
                bool isShort) {
  if (count <= 0) return;
  count = std::min(count, ReplyStreamCapacity);
  // Room for it: the oldest reads go, the offsets of the rest move down.
  size_t drop = 0;
  int freed = 0;
  while (drop < stream.Reads.size() &&
         (static_cast<int>(stream.Bytes.size()) - freed + count > ReplyStreamCapacity ||
          static_cast<int>(stream.Reads.size() - drop) >= ReplyStreamMaxReads))
    freed += stream.Reads[drop++].Count;
  if (drop > 0) {
    stream.Bytes.erase(stream.Bytes.begin(), stream.Bytes.begin() + freed);
    stream.Reads.erase(stream.Reads.begin(), stream.Reads.begin() + static_cast<long>(drop));
    for (TReplyStream::Read& r : stream.Reads) r.Offset -= freed;
  }
  const int offset = static_cast<int>(stream.Bytes.size());
  stream.Bytes.insert(stream.Bytes.end(), bytes, bytes + count);
  stream.Reads.push_back({offset, count, startUs, endUs, isShort});
}

namespace {

constexpr int ExceptionReplyLen = 5;
// The shortest frame there is: address, function, CRC.
constexpr int MinFrameLen = 4;
// Request and reply bytes 2..5 of a function-06 or 16 write: register and
// value (06), first register and count (16).
constexpr int EchoedFrom = 2;
constexpr int EchoedTo = 6;

bool CrcOkAt(const uint8_t* b, int len) {
  if (len < MinFrameLen) return false;
  const uint16_t crc = Crc16(b, static_cast<uint16_t>(len - 2));
  return b[len - 2] == static_cast<uint8_t>(crc & 0xFF) && b[len - 1] == static_cast<uint8_t>(crc >> 8);
}

bool IsWrite(uint8_t function) { return function == 0x06 || function == 0x10; }

// The stream seen as runs: the bytes between two pauses of the read
// interval (a read that came back short, or a read that began that long
// after the one before returned).
class Runs {
 public:
  explicit Runs(const TReplyStream& s) : s_(s), end_(s.Reads.size()), ended_(s.Reads.size()) {
    for (size_t k = s.Reads.size(); k-- > 0;) {
      const bool last = k + 1 == s.Reads.size();
      const bool pauseAfter = s.Reads[k].Short || (!last && s.Reads[k + 1].StartUs - s.Reads[k].EndUs >= ReadIntervalUs);
      if (last || pauseAfter) {
        end_[k] = s.Reads[k].Offset + s.Reads[k].Count;
        ended_[k] = pauseAfter;
      } else {
        end_[k] = end_[k + 1];
        ended_[k] = ended_[k + 1];
      }
    }
  }
  // The end (exclusive) of the run that holds byte p.
  int EndAt(int p) const { return end_[ReadAt(p)]; }
  // Whether that run has ended with a pause (nothing more can join it).
  bool EndedAt(int p) const { return ended_[ReadAt(p)]; }
  // When the read holding byte p returned.
  int64_t ReturnOf(int p) const { return s_.Reads[ReadAt(p)].EndUs; }

 private:
  size_t ReadAt(int p) const {
    size_t k = 0;
    while (k + 1 < s_.Reads.size() && s_.Reads[k + 1].Offset <= p) ++k;
    return k;
  }
  const TReplyStream& s_;
  std::vector<int> end_;
  std::vector<bool> ended_;
};

// The length this request's reply has when it begins at b[0] with the
// function byte b[1]: 0 when b[1] is neither its function nor its
// exception code.
int ReplyLenFor(const TRequestSent& rq, uint8_t function) {
  const uint8_t f = rq.Bytes[1];
  if (function == f) return rq.ExpectedLen;
  if (function == (f | 0x80)) return ExceptionReplyLen;
  return 0;
}

// This request's reply, whole, at b[0..len).
bool IsReplyAt(const TRequestSent& rq, const uint8_t* b, int available) {
  if (available < 2) return false;
  const int len = ReplyLenFor(rq, b[1]);
  if (len == 0 || len > available || !CrcOkAt(b, len)) return false;
  if (b[1] == rq.Bytes[1] && IsWrite(b[1]))
    return std::memcmp(b + EchoedFrom, rq.Bytes + EchoedFrom, EchoedTo - EchoedFrom) == 0;
  return true;
}

// The first position from `from` where this request's reply lies whole
// inside one run; -1 when there is none.
int FindReply(const TRequestSent& rq, const TReplyStream& s, const Runs& runs, int from) {
  const int n = static_cast<int>(s.Bytes.size());
  for (int p = from; p + 1 < n; ++p)
    if (IsReplyAt(rq, s.Bytes.data() + p, runs.EndAt(p) - p)) return p;
  return -1;
}

// The length of the frame with a good CRC at b[0..available), 0 when there
// is none: a reply of a function this tool uses by its own length; any other
// the longest (a frame's own bytes may hold a good CRC before its end).
int FrameLenAt(const uint8_t* b, int available) {
  if (available < MinFrameLen) return 0;
  const uint8_t f = b[1];
  int len = 0;
  if (f == 0x83 || f == 0x86 || f == 0x90)
    len = ExceptionReplyLen;
  else if (f == 0x03)
    len = b[2] + 5;
  else if (IsWrite(f))
    len = 8;
  if (len > 0 && len <= available && CrcOkAt(b, len)) return len;
  int longest = 0;
  uint16_t crc = Crc16Step(Crc16Step(Crc16Start, b[0]), b[1]);
  for (len = MinFrameLen; len <= available; ++len) {
    if (b[len - 2] == static_cast<uint8_t>(crc & 0xFF) && b[len - 1] == static_cast<uint8_t>(crc >> 8)) longest = len;
    crc = Crc16Step(crc, b[len - 2]);
  }
  return longest;
}

bool StartsWithCopy(const TRequestSent& rq, const TReplyStream& s, const Runs& runs) {
  return rq.Length > 0 && static_cast<int>(s.Bytes.size()) >= rq.Length && runs.EndAt(0) >= rq.Length &&
         std::memcmp(s.Bytes.data(), rq.Bytes, static_cast<size_t>(rq.Length)) == 0;
}

// The copy's first byte came before the request could have left the line
// (its own wire time after the write began) and the module's first byte
// could have been whole (one character more): only the adapter can have
// sent it.
bool CameTooSoonForAReply(const TRequestSent& rq, const TReplyStream& s) {
  if (rq.Baud <= 0 || rq.Baud > EchoTimingMaxBaud || rq.WriteStartUs < 0 || s.Reads.empty()) return false;
  const double charUs = 10e6 / rq.Baud;  // 8 data bits, start and stop bit
  const double earliestReplyUs = static_cast<double>(rq.WriteStartUs) + (rq.Length + 1) * charUs;
  return static_cast<double>(s.Reads.front().StartUs) < earliestReplyUs;
}

}  // namespace

TReplyJudgement JudgeStream(const TRequestSent& rq, const TReplyStream& s, const TLineKnowledge& line) {
  TReplyJudgement j;
  const int n = static_cast<int>(s.Bytes.size());
  if (n == 0) return j;
  const Runs runs(s);

  // The echo: a copy of the request at the start.
  int start = 0;
  if (StartsWithCopy(rq, s, runs)) {
    // A copy of a read or of a function-16 write is no reply of it. A
    // function-06 write's reply is its copy: that copy is the echo only
    // when it is known to be, or its own reply follows, or it came too
    // soon.
    if (rq.Bytes[1] != 0x06)
      j.Echo = TEchoProof::Content;
    else if (line.Echoes)
      j.Echo = TEchoProof::Known;
    else if (FindReply(rq, s, runs, rq.Length) >= 0)
      j.Echo = TEchoProof::Content;
    else if (line.Timed && CameTooSoonForAReply(rq, s))
      j.Echo = TEchoProof::Timing;
    if (j.Echo != TEchoProof::None) start = j.EchoCount = rq.Length;
  }

  const int reply = FindReply(rq, s, runs, start);
  if (reply >= 0) {
    j.Verdict = TReplyVerdict::Good;
    j.ReplyOffset = reply;
    j.ReplyCount = ReplyLenFor(rq, s.Bytes[static_cast<size_t>(reply) + 1]);
    j.StaleCount = reply - start;
    j.Settled = true;
    j.SettledAtUs = runs.ReturnOf(reply + j.ReplyCount - 1);
    return j;
  }

  // No reply: whole frames of no request of this exchange are stale; the
  // first bytes that are no frame are a damaged reply.
  int q = start;
  while (q < n) {
    const int len = FrameLenAt(s.Bytes.data() + q, runs.EndAt(q) - q);
    if (len == 0) break;
    q += len;
  }
  j.StaleCount = q - start;
  if (q == n) return j;  // NoReply, not settled: the reply may still come

  j.Verdict = TReplyVerdict::BadCrc;
  j.ReplyOffset = q;
  j.ReplyCount = std::min(runs.EndAt(q) - q, std::max<int>(rq.ExpectedLen, 1));
  // A damaged reply that has this request's function or exception code is
  // its reply: once it is as long as that reply, or has ended with a
  // pause, nothing better will come. Other bytes wait for the time-out: the
  // reply may follow them.
  const int len = q + 1 < n ? ReplyLenFor(rq, s.Bytes[static_cast<size_t>(q) + 1]) : 0;
  if (len > 0) {
    if (runs.EndAt(q) - q >= len) {
      j.Settled = true;
      j.SettledAtUs = runs.ReturnOf(q + len - 1);
    } else if (runs.EndedAt(q)) {
      j.Settled = true;
      j.SettledAtUs = runs.ReturnOf(runs.EndAt(q) - 1);
    }
  }
  return j;
}

bool CameSoonerThanAWireAllows(const TRequestSent& rq, const TReplyStream& s, const TReplyJudgement& j) {
  return j.Verdict == TReplyVerdict::Good && j.Echo == TEchoProof::None && j.ReplyOffset == 0 &&
         CameTooSoonForAReply(rq, s);
}

void TakeReply(const TReplyStream& s, const TReplyJudgement& j) {
  TExchangeState& st = ExchangeState;
  const int n = std::min(j.ReplyCount, static_cast<int>(sizeof st.Frame));
  if (n > 0) std::memcpy(st.Frame, s.Bytes.data() + j.ReplyOffset, static_cast<size_t>(n));
  st.RxCount = static_cast<uint16_t>(n);
}

int ReplyBytesWanted(const TRequestSent& rq, const uint8_t* b, int n, bool echoKnown) {
  const int reply = std::max<int>(rq.ExpectedLen, 1);
  const int m = rq.Length;
  if (n <= 0) return echoKnown ? m + reply : reply;
  int p = 0;
  // A copy of the request: the echo (then the reply), or a write's reply.
  if (m > 0 && std::memcmp(b, rq.Bytes, static_cast<size_t>(std::min(n, m))) == 0) {
    if (n < m) return m - n + reply;
    p = m;
  }
  while (p < n) {
    if (p + 1 >= n) return p + reply - n;
    int len = ReplyLenFor(rq, b[p + 1]);
    if (len == 0) {
      // A reply to another request of this tool: its length by its function.
      const uint8_t f = b[p + 1];
      if (f == 0x83 || f == 0x86 || f == 0x90) {
        len = ExceptionReplyLen;
      } else if (f == 0x03) {
        if (p + 2 >= n) return 1;
        len = b[p + 2] + 5;
      } else if (IsWrite(f)) {
        len = 8;
      }
    }
    if (len == 0) {
      ++p;  // no frame begins here
      continue;
    }
    if (p + len > n) return std::min(p + len - n, 255);
    p += CrcOkAt(b + p, len) ? len : 1;
  }
  return reply;
}

TStreamLayout StreamLayout(const TReplyJudgement& j, int streamBytes) {
  TStreamLayout parts;
  int at = 0;
  auto add = [&](TStreamPartKind kind, int offset, int count) {
    if (count <= 0 || offset < at || offset + count > streamBytes) return;
    if (offset > at) parts.push_back({TStreamPartKind::Stale, at, offset - at});
    parts.push_back({kind, offset, count});
    at = offset + count;
  };
  add(TStreamPartKind::Echo, 0, j.EchoCount);
  add(TStreamPartKind::Stale, j.EchoCount, j.StaleCount);
  if (j.Verdict != TReplyVerdict::NoReply) add(TStreamPartKind::Reply, j.ReplyOffset, j.ReplyCount);
  if (at < streamBytes) parts.push_back({TStreamPartKind::Stale, at, streamBytes - at});
  return parts;
}
