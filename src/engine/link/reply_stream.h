// The bytes an exchange has received, in the order the port's reads brought
// them, and the judging of the reply among them: the one place that decides
// which bytes are the reply to the request in flight. Window's thread.
#pragma once
#include <cstdint>
#include <vector>

struct TReplyStream {
  struct Read {
    int Offset;     // of its first byte in Bytes
    int Count;      // 1..255
    int64_t EndUs;  // when the read returned (TimerNowUs)
  };
  std::vector<uint8_t> Bytes;
  std::vector<Read> Reads;
};

// Bytes and reads a stream holds at most: when a read would pass either,
// the oldest reads go (an exchange's reply is at most 255 bytes, a read at
// most that).
inline constexpr int ReplyStreamCapacity = 4096;
inline constexpr int ReplyStreamMaxReads = 64;

void ClearStream(TReplyStream& stream);
void AppendRead(TReplyStream& stream, const uint8_t* bytes, int count, int64_t endUs);

// What a stretch of the received stream turned out to be.
enum class TStreamPartKind : uint8_t {
  Reply,  // the reply to the request in flight
  Echo,   // the request itself, returned by an echoing adapter
  Stale,  // bytes that are not this request's reply (left from before, or replaced)
};
struct TStreamPart {
  TStreamPartKind Kind;
  int Offset;  // in the stream's Bytes
  int Count;
};
// The stream's stretches in order, covering all of it.
using TStreamLayout = std::vector<TStreamPart>;

enum class TReplyVerdict : uint8_t {
  NoReply,  // nothing was received
  BadCrc,   // the reply's CRC does not match
  Good,     // the reply's CRC matches (its contents are the decoders' to judge)
};

// Judges what the exchange has received: puts the reply into Frame /
// RxCount (RxCount 0 when there is none) and says what it is.
//
// The reply is the last read: a read starts again at offset 0 of Frame and
// its count replaces the one before, so a reply is never pieced together
// from two reads (a gap of the read interval, 150 ms, ends a reply). Nothing
// else of the bytes is looked at here: not the address, not the function.
// The reads before the last are not the reply: `layout`, when given, tells
// them as stale and the last read as the reply (empty when nothing came).
TReplyVerdict JudgeReply(const TReplyStream& received, TStreamLayout* layout = nullptr);
