// The bytes an exchange has received, in the order the port's reads brought
// them, and the judging of the reply among them: the one place that decides
// which bytes are the reply to the request in flight, which are the
// request's own echo and which belong to nothing of this request.
#pragma once
#include <cstdint>
#include <vector>

struct TReplyStream {
  struct Read {
    int Offset;      // of its first byte in Bytes
    int Count;       // 1..255
    int64_t StartUs; // when the received-data event that read it began: its first byte was there (TimerNowUs)
    int64_t EndUs;   // when the read returned (TimerNowUs)
    bool Short;      // it returned before it had what it asked for: the line fell silent for the read interval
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
void AppendRead(TReplyStream& stream, const uint8_t* bytes, int count, int64_t startUs, int64_t endUs,
                bool isShort);

// The request of the exchange as it went out.
struct TRequestSent {
  uint8_t Bytes[256] = {};
  int Length = 0;           // 8 (functions 03, 06) or 13 (function 16)
  uint8_t ExpectedLen = 0;  // the length of its normal reply
  int Baud = 0;             // the PC port's rate while it went out
  int64_t WriteStartUs = -1;  // the write began (TimerNowUs): no byte of it was on the line before
  int64_t WriteEndUs = -1;    // the write returned
};

// A pause this long between two bytes ends a reply: the port's read-interval
// time-out, after which a read returns with what it has.
inline constexpr int64_t ReadIntervalUs = 150000;
// The echo's timing is trusted up to this rate; above it the request's
// wire time is shorter than the batches some adapters deliver in.
inline constexpr int EchoTimingMaxBaud = 19200;

enum class TReplyVerdict : uint8_t {
  NoReply,  // nothing of this request's reply came: nothing at all, or only its echo and bytes of no reply of it
  BadCrc,   // bytes came that are no frame: the damaged reply (shown, "CRC ERROR.")
  Good,     // this request's reply, whole and with a good CRC (its contents are the decoders' to judge)
};

// How the copy of the request at the start of the stream was told to be the
// adapter's echo.
enum class TEchoProof : uint8_t {
  None,     // no echo there
  Known,    // the port is known to echo
  Content,  // the copy can be no reply (a read's, a function-16 write's), or the reply followed it
  Timing,   // it began before the module could have begun to answer
};

// What the judging found, as offsets into the stream's Bytes.
struct TReplyJudgement {
  TReplyVerdict Verdict = TReplyVerdict::NoReply;
  int ReplyOffset = 0;  // the reply (Good), or the damaged bytes shown for it (BadCrc)
  int ReplyCount = 0;   // 0 when NoReply
  int EchoCount = 0;    // the request's echo at the stream's start, set aside (0: none)
  TEchoProof Echo = TEchoProof::None;
  // Bytes after the echo and before the reply (after the echo and all of
  // them when NoReply): late replies of earlier requests, stray bytes. They
  // never decide the verdict.
  int StaleCount = 0;
  // Nothing that may still come can change the verdict: the reply is whole
  // (or a damaged one has ended), so the exchange may complete. While an
  // exchange runs only; its reply time-out ends it otherwise.
  bool Settled = false;
  int64_t SettledAtUs = -1;  // when the read that settled it returned
};

// What a stretch of the received stream turned out to be.
enum class TStreamPartKind : uint8_t {
  Reply,  // the reply to the request in flight (or the damaged bytes shown for it)
  Echo,   // the request itself, returned by an echoing adapter
  Stale,  // bytes that belong to no reply of this request
};
struct TStreamPart {
  TStreamPartKind Kind;
  int Offset;  // in the stream's Bytes
  int Count;
};
// A stream's stretches in order.
using TStreamLayout = std::vector<TStreamPart>;
// The judgement's stretches: the echo, the stale bytes, the reply; what
// follows the reply (bytes past it) is stale too.
TStreamLayout StreamLayout(const TReplyJudgement& judgement, int streamBytes);

// What the exchanges on the port chosen have shown of its line.
struct TLineKnowledge {
  bool Echoes = false;  // it returns what the PC sends
  // Replies come no sooner than a wire allows (a module hears a request
  // only once it has left the line). False where a reply came sooner (a
  // pseudo-terminal or a virtual port with a program behind it): there the
  // echo's timing tells nothing.
  bool Timed = true;
};

// Judges what the exchange has received so far on a line known as `line`.
//
// The reply is the first frame in the stream that is this request's reply:
// after any first byte (the slave address is not compared), the request's
// function code with the length that function's reply has, or its
// exception code with 5 bytes; a good CRC; for a function-06 or 16 reply
// the request's register and value or count repeated; all its bytes
// without a pause of the read interval among them (such a pause ends a
// reply: a reply is never pieced together across it). Before it, the
// echo: a stream that begins with a copy of the request is the adapter's
// echo when the copy can be no reply of it (a read, a function-16 write),
// when this request's reply follows it, when the port is known to echo, or
// (up to EchoTimingMaxBaud, on a timed line) when it began before the
// request could have left the line and the module begun: earlier than the
// request's own wire time plus one character after the write began. Anything else before the
// reply is stale. Without a reply: when all that came after the echo are
// whole frames with a good CRC (replies of no request of this exchange)
// there was no reply; else the bytes from the first one that is no such
// frame, to the next pause (at most ExpectedLen of them), are the damaged
// reply.
TReplyJudgement JudgeStream(const TRequestSent& request, const TReplyStream& received, const TLineKnowledge& line);

// A reply that came, at the stream's start and without an echo, sooner than
// the request's wire time and one character after the write began (up to
// EchoTimingMaxBaud): the line has no wire behind it, its timing tells
// nothing.
bool CameSoonerThanAWireAllows(const TRequestSent& request, const TReplyStream& received,
                               const TReplyJudgement& judgement);

// Puts the judged reply into Frame / RxCount (RxCount 0 when there is none).
void TakeReply(const TReplyStream& received, const TReplyJudgement& judgement);

// How many bytes the next read of the exchange should ask for, given the
// `count` bytes it has received so far: what completes the frame under way
// (the request's echo, this request's reply, or a frame of no request of
// it), so that a read returns as soon as a reply may be whole instead of
// waiting out the read interval for bytes that do not come. Any thread:
// looks at its arguments only.
int ReplyBytesWanted(const TRequestSent& request, const uint8_t* bytes, int count, bool echoKnown);

// An exchange as its completion has judged it: what a front end is told
// (front_end.h, ExchangeJudged).
struct TExchangeSeen {
  const TRequestSent& Request;
  const TReplyStream& Received;
  const TReplyJudgement& Judgement;
};
