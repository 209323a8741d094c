// CRC and request layouts, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "support/frame_bytes.h"

namespace {
// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct CrcCase {
  const char* name;
  std::string bytes;  // hex
  uint16_t crc;
};

// The check value and an empty range, then vectors whose CRC was computed
// with pymodbus's computeCRC (an independent implementation; it returns the
// two bytes in wire order, swapped back here).
const CrcCase kCrcCases[] = {
    {"check_value_123456789", "31 32 33 34 35 36 37 38 39", 0x4B37},
    {"empty", "", 0xFFFF},
    {"read_10_regs_addr1", "01 03 00 00 00 0A", 0xCDC5},
    {"read_3_regs_addr17", "11 03 00 6B 00 03", 0x8776},
    {"write_multiple", "01 10 00 01 00 02 04 00 0A 01 02", 0x3092},
    {"twenty_ff", "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", 0x9431},
    {"single_zero", "00", 0x40BF},
};

class CrcTable : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcTable, MatchesReference) {
  const auto b = HexBytes(GetParam().bytes);
  // The empty row passes a length of 0 and expects 0xFFFF, the value a Modbus CRC starts from.
  EXPECT_EQ(Crc16(b.data(), static_cast<uint16_t>(b.size())), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, CrcTable, ::testing::ValuesIn(kCrcCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The input is 255 bytes, running from 0x00 to 0xFE.
TEST(Crc16, AllByteValues) {
  uint8_t all[255];
  for (int i = 0; i < 255; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Crc16(all, 255), 0xADD6);  // pymodbus: d6ad in wire order
}

TEST(RequestLayout, FramesOnTheWire) {
  // The buffer is reused for every frame and not cleared between them, so each comparison takes
  // exactly the length of the frame just built: 8 bytes for the reads and the single write, 13 for
  // the float.
  uint8_t f[256] = {};
  BuildReadRequest(f, 247, 0, 12);
  EXPECT_EQ(std::vector<uint8_t>(f, f + 8), HexBytes("F7 03 00 00 00 0C 51 59"));
  BuildReadRequest(f, 247, 0, 1);
  EXPECT_EQ(std::vector<uint8_t>(f, f + 8), HexBytes("F7 03 00 00 00 01 90 9C"));
  BuildWriteRequest(f, 247, 2, 4);
  EXPECT_EQ(std::vector<uint8_t>(f, f + 8), HexBytes("F7 06 00 02 00 04 3D 5F"));
  // A float fills two registers: after register 7 come the register count 2, the byte count 4 and
  // 1.5 as 3F C0 00 00, high byte first. The CRC goes the other way, low byte first.
  BuildWriteFloatRequest(f, 247, 7, 1.5f);
  EXPECT_EQ(std::vector<uint8_t>(f, f + 13), HexBytes("F7 10 00 07 00 02 04 3F C0 00 00 A3 EA"));
  // A count of zero is written as it stands, neither refused nor raised to 1.
  BuildReadRequest(f, 247, 0, 0);
  EXPECT_EQ(f[4], 0);
  EXPECT_EQ(f[5], 0);
}

TEST(RequestLayout, ReplyLengths) {
  // Five bytes surround the data (address, function, byte count and CRC), and each register adds
  // two: 5 + 2 * 12 = 29. A count of 0 is expected to give the same length as 1.
  EXPECT_EQ(ExpectedReadReplyLen(12), 29);
  EXPECT_EQ(ExpectedReadReplyLen(1), 7);
  EXPECT_EQ(ExpectedReadReplyLen(0), 7);
  EXPECT_EQ(ExpectedReadReplyLen(125), 255);
}

struct ReplyCase {
  const char* name;
  std::string bytes;
  bool ok;
};

// "FF FF" passes because the CRC of no bytes is 0xFFFF, so two such bytes are a matching CRC with
// nothing before it. Anything shorter than a CRC fails.
const ReplyCase kReplyCases[] = {
    {"echo_of_write", "F7 06 00 02 00 04 3D 5F", true},
    {"echo_last_byte_changed", "F7 06 00 02 00 04 3D 5E", false},
    {"exception_reply", "F7 83 02 20 C3", true},
    {"two_bytes_ffff", "FF FF", true},
    {"one_byte", "FF", false},
    {"nothing", "", false},
    {"parameter_reply",
     "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44", true},
};

class ReplyCrcTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCrcTable, Verdict) {
  ResetExchangeState();
  // The filler makes a check that reads beyond RxCount meet bytes that do not belong to the reply.
  std::memset(ExchangeState.Frame, 0xA5, sizeof ExchangeState.Frame);  // never cleared
  const auto b = HexBytes(GetParam().bytes);
  std::copy(b.begin(), b.end(), ExchangeState.Frame);
  ExchangeState.RxCount = static_cast<uint16_t>(b.size());
  EXPECT_EQ(ReplyCrcOk(), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyCrcTable, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeStateStart, LinkStartupValues) {
  // Clears what earlier tests left, so the values below do not depend on the order of the tests.
  ResetExchangeState();
  LinkStartup();
  EXPECT_EQ(ExchangeState.DevAddr, 0);
  EXPECT_EQ(ExchangeState.BaudIndex, 0);
  EXPECT_EQ(ExchangeState.Busy, 0);
  EXPECT_EQ(ExchangeState.Deferred, 0);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(ExchangeState.SearchDelay, 150);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(ExchangeState.ExpectedLen, 0);
}
}  // namespace
