#include "engine/link/reply_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/link/exchange_state.h"

void ClearStream(TReplyStream& stream) {
  stream.Bytes.clear();
  stream.Reads.clear();
}

void AppendRead(TReplyStream& stream, const uint8_t* bytes, int count, int64_t endUs) {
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
  stream.Reads.push_back({offset, count, endUs});
}

TReplyVerdict JudgeReply(const TReplyStream& received, TStreamLayout* layout) {
  TExchangeState& s = ExchangeState;
  if (layout) layout->clear();
  if (received.Reads.empty()) {
    s.RxCount = 0;
    return TReplyVerdict::NoReply;
  }
  const TReplyStream::Read& reply = received.Reads.back();
  const int n = std::min(reply.Count, static_cast<int>(sizeof s.Frame));
  std::memcpy(s.Frame, received.Bytes.data() + reply.Offset, static_cast<size_t>(n));
  s.RxCount = static_cast<uint16_t>(n);
  if (layout) {
    if (reply.Offset > 0) layout->push_back({TStreamPartKind::Stale, 0, reply.Offset});
    layout->push_back({TStreamPartKind::Reply, reply.Offset, reply.Count});
  }
  return ReplyCrcOk() ? TReplyVerdict::Good : TReplyVerdict::BadCrc;
}
