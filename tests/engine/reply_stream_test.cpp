// The judging of what an exchange received (engine/link/reply_stream.h),
// read by read: which bytes are the reply, which the request's echo, which
// stale, and when the exchange may complete.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/link/exchange_state.h"
#include "engine/link/reply_stream.h"
#include "support/frame_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }
Bytes Tail(const Bytes& b, size_t n) { return Bytes(b.end() - static_cast<long>(n), b.end()); }

const Bytes kRead = HexBytes("F7 03 00 00 00 0C 51 59");
const Bytes kReadReply =
    HexBytes("F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44");
const Bytes kReadException = WithCrc(HexBytes("F7 83 04"));
const Bytes kReset = WithCrc(HexBytes("F7 06 00 0C 00 AA"));
const Bytes kLogicWrite = HexBytes("F7 06 00 0B 01 00 ED 0E");
const Bytes kWriteException = WithCrc(HexBytes("F7 86 03"));
const Bytes kProbe = WithCrc(HexBytes("05 03 00 00 00 01"));
const Bytes kProbeReply = WithCrc(HexBytes("05 03 02 00 03"));
const Bytes kWrite16 = WithCrc(HexBytes("F7 10 00 07 00 02 04 3F 19 16 87"));
const Bytes kWrite16Reply = HexBytes("F7 10 00 07 00 02 E4 9F");
// No frame in it, no byte of it a function this tool sends.
const Bytes kGarbage = HexBytes("11 22 33 44 55 66 77 88 99");

struct Read {
  Bytes bytes;
  double atMs;          // its first byte came this long after the write began
  bool isShort = false;  // the line fell silent after it (a pause of the read interval)
};

struct StreamCase {
  const char* name;
  Bytes request;
  uint8_t expectedLen;
  std::vector<Read> reads;
  TReplyVerdict verdict;
  Bytes reply;  // Frame[0..RxCount-1] afterwards
  int stale = 0;
  int echo = 0;
  TEchoProof proof = TEchoProof::None;
  bool settled = false;
  int baud = 9600;
  bool echoKnown = false;
  bool timed = true;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

TRequestSent Request(const Bytes& bytes, uint8_t expectedLen, int baud) {
  TRequestSent r;
  std::memcpy(r.Bytes, bytes.data(), bytes.size());
  r.Length = static_cast<int>(bytes.size());
  r.ExpectedLen = expectedLen;
  r.Baud = baud;
  r.WriteStartUs = 0;
  r.WriteEndUs = 50;
  return r;
}

TReplyStream Stream(const std::vector<Read>& reads, int baud) {
  TReplyStream s;
  for (const Read& r : reads) {
    const int64_t start = static_cast<int64_t>(r.atMs * 1000);
    const int64_t end = start + static_cast<int64_t>(r.bytes.size() * 10e6 / baud);
    AppendRead(s, r.bytes.data(), static_cast<int>(r.bytes.size()), start, end, r.isShort);
  }
  return s;
}

class JudgeStreamTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(JudgeStreamTable, ReplyEchoStaleAndSettle) {
  const StreamCase& c = GetParam();
  ResetExchangeState();
  std::memset(ExchangeState.Frame, 0xA5, sizeof ExchangeState.Frame);
  const TReplyStream s = Stream(c.reads, c.baud);
  TLineKnowledge line;
  line.Echoes = c.echoKnown;
  line.Timed = c.timed;
  const TReplyJudgement j = JudgeStream(Request(c.request, c.expectedLen, c.baud), s, line);
  EXPECT_EQ(j.Verdict, c.verdict);
  EXPECT_EQ(j.StaleCount, c.stale);
  EXPECT_EQ(j.EchoCount, c.echo);
  EXPECT_EQ(j.Echo, c.proof);
  EXPECT_EQ(j.Settled, c.settled);
  if (j.Settled) {
    // The settle counts from the return of the read that held the reply's
    // last byte (or the damaged reply's last one).
    bool isReturnOfARead = false;
    for (const auto& r : s.Reads) isReturnOfARead |= r.EndUs == j.SettledAtUs;
    EXPECT_TRUE(isReturnOfARead) << j.SettledAtUs;
  }
  TakeReply(s, j);
  ASSERT_EQ(ExchangeState.RxCount, c.reply.size());
  EXPECT_EQ(HexText(Bytes(ExchangeState.Frame, ExchangeState.Frame + c.reply.size())), HexText(c.reply));
  EXPECT_EQ(ExchangeState.Frame[c.reply.size()], 0xA5) << "nothing past the reply is written";
}

// A reply and the bytes that came before or after it, for a parameter read
// (29 bytes awaited) and for a write (the alarm reset, 8). A late reply of an
// earlier request that is, whole and with a good CRC, a reply this request
// could have (an earlier read's reply inside a read, a read's exception
// inside a read) cannot be told from this request's own: it is taken.
INSTANTIATE_TEST_SUITE_P(
    Replies, JudgeStreamTable,
    ::testing::Values(
        StreamCase{"nothing", kRead, 29, {}, TReplyVerdict::NoReply, {}},
        StreamCase{"read_reply", kRead, 29, {{kReadReply, 30}}, TReplyVerdict::Good, kReadReply, 0, 0,
                   TEchoProof::None, true},
        StreamCase{"read_exception_after_the_read_interval", kRead, 29, {{kReadException, 10, true}},
                   TReplyVerdict::Good, kReadException, 0, 0, TEchoProof::None, true},
        // What came before the reply is stale.
        StreamCase{"late_write_reply_before_the_read_reply", kRead, 29, {{Cat({kLogicWrite, kReadReply}), 5}},
                   TReplyVerdict::Good, kReadReply, 8, 0, TEchoProof::None, true},
        StreamCase{"late_write_exception_before_the_read_reply", kRead, 29,
                   {{kWriteException, 5, true}, {kReadReply, 200}}, TReplyVerdict::Good, kReadReply, 5, 0,
                   TEchoProof::None, true},
        StreamCase{"late_read_reply_inside_the_read_is_taken", kRead, 29, {{Cat({kReadReply, kReadReply}), 5}},
                   TReplyVerdict::Good, kReadReply, 0, 0, TEchoProof::None, true},
        StreamCase{"late_read_exception_inside_the_read_is_taken", kRead, 29,
                   {{Cat({kReadException, kReadReply}), 5}}, TReplyVerdict::Good, kReadException, 0, 0,
                   TEchoProof::None, true},
        StreamCase{"tail_of_a_late_reply_before_the_read_reply", kRead, 29,
                   {{Cat({Tail(kReadReply, 10), kReadReply}), 1}}, TReplyVerdict::Good, kReadReply, 10, 0,
                   TEchoProof::None, true},
        StreamCase{"bytes_after_the_reply_are_not_counted", kRead, 29, {{Cat({kReadReply, kLogicWrite}), 5}},
                   TReplyVerdict::Good, kReadReply, 0, 0, TEchoProof::None, true},
        StreamCase{"garbage_before_the_read_reply", kRead, 29, {{Cat({kGarbage, kReadReply}), 5}},
                   TReplyVerdict::Good, kReadReply, 9, 0, TEchoProof::None, true},
        StreamCase{"garbage_a_pause_and_the_read_reply", kRead, 29, {{kGarbage, 5, true}, {kReadReply, 180}},
                   TReplyVerdict::Good, kReadReply, 9, 0, TEchoProof::None, true},
        // Without a reply: whole frames of other requests are stale (no
        // reply), anything else is a damaged reply.
        StreamCase{"only_a_late_write_reply", kRead, 29, {{kLogicWrite, 5, true}}, TReplyVerdict::NoReply, {}, 8},
        StreamCase{"a_reply_of_another_function", kRead, 29, {{WithCrc(HexBytes("F7 04 00 00 00 01")), 5, true}},
                   TReplyVerdict::NoReply, {}, 8},
        StreamCase{"garbage_waits_for_the_timeout", kRead, 29, {{kGarbage, 5, true}}, TReplyVerdict::BadCrc,
                   kGarbage},
        StreamCase{"a_late_reply_then_garbage", kRead, 29, {{Cat({kLogicWrite, kGarbage}), 5, true}},
                   TReplyVerdict::BadCrc, kGarbage, 8},
        StreamCase{"bad_crc", kRead, 29, {{Cat({Head(kReadReply, 28), {0x00}}), 5}}, TReplyVerdict::BadCrc,
                   Cat({Head(kReadReply, 28), {0x00}}), 0, 0, TEchoProof::None, true},
        StreamCase{"truncated_then_silence", kRead, 29, {{Head(kReadReply, 14), 5, true}}, TReplyVerdict::BadCrc,
                   Head(kReadReply, 14), 0, 0, TEchoProof::None, true},
        StreamCase{"truncated_so_far", kRead, 29, {{Head(kReadReply, 14), 5}}, TReplyVerdict::BadCrc,
                   Head(kReadReply, 14)},
        // A pause of the read interval ends a reply; a shorter one does not.
        StreamCase{"split_by_a_short_pause", kRead, 29, {{Head(kReadReply, 14), 5}, {Tail(kReadReply, 15), 120}},
                   TReplyVerdict::Good, kReadReply, 0, 0, TEchoProof::None, true},
        StreamCase{"split_by_the_read_interval", kRead, 29,
                   {{Head(kReadReply, 14), 5, true}, {Tail(kReadReply, 15), 170}}, TReplyVerdict::BadCrc,
                   Head(kReadReply, 14), 0, 0, TEchoProof::None, true},
        StreamCase{"split_by_a_long_pause_after_a_full_read", kRead, 29,
                   {{Head(kReadReply, 14), 5}, {Tail(kReadReply, 15), 5 + 14 * 1.0417 + 151}}, TReplyVerdict::BadCrc,
                   Head(kReadReply, 14), 0, 0, TEchoProof::None, true},
        // Writes: the reply repeats the request's register and value.
        StreamCase{"reset_confirmed", kReset, 8, {{kReset, 12}}, TReplyVerdict::Good, kReset, 0, 0,
                   TEchoProof::None, true},
        StreamCase{"another_writes_confirmation", kReset, 8, {{kLogicWrite, 12, true}}, TReplyVerdict::NoReply, {},
                   8},
        StreamCase{"late_read_reply_before_the_confirmation", kReset, 8, {{Cat({kReadReply, kReset}), 12}},
                   TReplyVerdict::Good, kReset, 29, 0, TEchoProof::None, true},
        StreamCase{"late_read_reply_only", kReset, 8, {{kReadReply, 12}}, TReplyVerdict::NoReply, {}, 29},
        StreamCase{"write_exception", kReset, 8, {{kWriteException, 12, true}}, TReplyVerdict::Good,
                   kWriteException, 0, 0, TEchoProof::None, true},
        StreamCase{"function_16_confirmed", kWrite16, 8, {{kWrite16Reply, 20}}, TReplyVerdict::Good, kWrite16Reply,
                   0, 0, TEchoProof::None, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Through an adapter that echoes: the request's copy at the start, told by
// its content, by what follows it, by the port being known to echo, or (at
// 19200 and below) by its first byte coming before the module could have
// begun to answer (the request's 8 characters plus one after the write
// began: 9.4 ms at 9600).
INSTANTIATE_TEST_SUITE_P(
    Echo, JudgeStreamTable,
    ::testing::Values(
        StreamCase{"read_echo_and_reply", kRead, 29, {{Cat({kRead, kReadReply}), 1}}, TReplyVerdict::Good, kReadReply,
                   0, 8, TEchoProof::Content, true},
        StreamCase{"read_echo_only", kRead, 29, {{kRead, 1, true}}, TReplyVerdict::NoReply, {}, 0, 8,
                   TEchoProof::Content},
        StreamCase{"probe_echo_and_reply", kProbe, 7, {{Cat({kProbe, kProbeReply}), 1}}, TReplyVerdict::Good,
                   kProbeReply, 0, 8, TEchoProof::Content, true},
        StreamCase{"function_16_echo_and_reply", kWrite16, 8, {{Cat({kWrite16, kWrite16Reply}), 1}},
                   TReplyVerdict::Good, kWrite16Reply, 0, 13, TEchoProof::Content, true},
        StreamCase{"write_echo_and_confirmation", kReset, 8, {{kReset, 1}, {kReset, 11}}, TReplyVerdict::Good,
                   kReset, 0, 8, TEchoProof::Content, true},
        StreamCase{"write_echo_and_exception", kReset, 8, {{kReset, 1}, {kWriteException, 11, true}},
                   TReplyVerdict::Good, kWriteException, 0, 8, TEchoProof::Content, true},
        StreamCase{"write_copy_too_soon_for_a_reply", kReset, 8, {{kReset, 1}}, TReplyVerdict::NoReply, {}, 0, 8,
                   TEchoProof::Timing},
        StreamCase{"write_copy_as_late_as_a_reply", kReset, 8, {{kReset, 9.5}}, TReplyVerdict::Good, kReset, 0, 0,
                   TEchoProof::None, true},
        StreamCase{"write_copy_soon_at_19200", kReset, 8, {{kReset, 0.6}}, TReplyVerdict::NoReply, {}, 0, 8,
                   TEchoProof::Timing, false, 19200},
        // Above 19200 the timing is not trusted: a single copy is taken.
        StreamCase{"write_copy_soon_at_57600", kReset, 8, {{kReset, 0.2}}, TReplyVerdict::Good, kReset, 0, 0,
                   TEchoProof::None, true, 57600},
        // A line that answered sooner than a wire allows has no timing.
        StreamCase{"write_copy_soon_on_an_untimed_line", kReset, 8, {{kReset, 1}}, TReplyVerdict::Good, kReset, 0,
                   0, TEchoProof::None, true, 9600, false, false},
        StreamCase{"write_copy_on_a_port_known_to_echo", kReset, 8, {{kReset, 20}}, TReplyVerdict::NoReply, {}, 0,
                   8, TEchoProof::Known, false, 9600, true},
        StreamCase{"write_echo_and_confirmation_known", kReset, 8, {{Cat({kReset, kReset}), 1}},
                   TReplyVerdict::Good, kReset, 0, 8, TEchoProof::Known, true, 57600, true},
        StreamCase{"read_without_echo_on_a_port_known_to_echo", kRead, 29, {{kReadReply, 30}}, TReplyVerdict::Good,
                   kReadReply, 0, 0, TEchoProof::None, true, 9600, true},
        StreamCase{"stale_after_the_echo", kRead, 29, {{Cat({kRead, kLogicWrite, kReadReply}), 1}},
                   TReplyVerdict::Good, kReadReply, 8, 8, TEchoProof::Content, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The size of each read: what completes the frame under way, so that a read
// returns when a reply may be whole.
TEST(ReplyBytesWanted, WhatCompletesTheFrameUnderWay) {
  auto wanted = [](const Bytes& request, uint8_t expected, const Bytes& got, bool echoKnown = false) {
    TRequestSent r = Request(request, expected, 9600);
    return ReplyBytesWanted(r, got.data(), static_cast<int>(got.size()), echoKnown);
  };
  EXPECT_EQ(wanted(kRead, 29, {}), 29) << "the reply, as the read always asked";
  EXPECT_EQ(wanted(kRead, 29, {}, true), 37) << "the echo and the reply";
  EXPECT_EQ(wanted(kRead, 29, Head(kRead, 7)), 30) << "the echo's last byte and the reply";
  EXPECT_EQ(wanted(kRead, 29, kRead), 29);
  EXPECT_EQ(wanted(kRead, 29, Head(kReadReply, 20)), 9) << "the reply's last bytes";
  EXPECT_EQ(wanted(kRead, 29, Head(kLogicWrite, 4)), 4) << "a late write reply's rest";
  EXPECT_EQ(wanted(kRead, 29, kLogicWrite), 29) << "then the reply";
  EXPECT_EQ(wanted(kReset, 8, Head(kReadReply, 8)), 21) << "a late read reply's rest";
  EXPECT_EQ(wanted(kReset, 8, Cat({kReadReply, Head(kReset, 3)})), 5);
  EXPECT_EQ(wanted(kReset, 8, kReset), 8) << "a second copy may follow";
  EXPECT_EQ(wanted(kRead, 29, kReadException), 29);
  EXPECT_EQ(wanted(kRead, 29, Cat({kGarbage, Head(kReadReply, 2)})), 27);
}

TEST(ReplyStream, KeepsTheLatestReadsWithinItsBounds) {
  TReplyStream s;
  std::vector<uint8_t> read(200);
  for (int i = 0; i < 100; ++i) {
    read[0] = static_cast<uint8_t>(i);
    AppendRead(s, read.data(), static_cast<int>(read.size()), i, i, false);
  }
  EXPECT_LE(static_cast<int>(s.Bytes.size()), ReplyStreamCapacity);
  EXPECT_LE(static_cast<int>(s.Reads.size()), ReplyStreamMaxReads);
  ASSERT_FALSE(s.Reads.empty());
  EXPECT_EQ(s.Reads.back().EndUs, 99);
  // The reads left are the last ones, in order, each at its offset.
  for (size_t k = 0; k < s.Reads.size(); ++k) {
    const auto& r = s.Reads[k];
    EXPECT_EQ(r.Count, 200);
    EXPECT_EQ(s.Bytes[static_cast<size_t>(r.Offset)], static_cast<uint8_t>(100 - s.Reads.size() + k));
  }
}

}  // namespace
