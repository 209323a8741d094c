// Hex form of bytes, the 17-byte dump layout, padded numbers.
#include <gtest/gtest.h>

#include <vector>

#include "engine/link/traffic_log.h"

// Checks the building blocks of the traffic log and then whole lines made of them. Hex bytes and
// padded numbers come first; the dump tests then use ByteToHex to build their expected lines, so a
// fault there is best read from this test.
TEST(ByteToHex, TwoUpperCaseCharacters) {
  const struct {
    uint8_t v;
    const char* s;
  } cases[] = {{0, "00"}, {10, "0A"}, {160, "A0"}, {175, "AF"}, {92, "5C"}, {255, "FF"}, {5, "05"}};
  for (const auto& c : cases) EXPECT_EQ(ByteToHex(c.v), QString(c.s)) << int(c.v);
}

// The width is a minimum: 12345 at width 4 keeps its five digits.
TEST(ZeroPadNumber, PadsAndNeverCuts) {
  EXPECT_EQ(ZeroPadNumber(5, 3), "005");
  EXPECT_EQ(ZeroPadNumber(247, 3), "247");
  EXPECT_EQ(ZeroPadNumber(125, 4), "0125");
  EXPECT_EQ(ZeroPadNumber(0, 4), "0000");
  EXPECT_EQ(ZeroPadNumber(12345, 4), "12345");
  EXPECT_EQ(ZeroPadNumber(65535, 0), "65535");
}

namespace {
// Each byte equals its index, so a byte out of place shows in the dump. The values would repeat
// from 256 on; the longest use here is 255.
std::vector<uint8_t> Seq(int n) {
  std::vector<uint8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}
QString Bytes(int from, int to) {  // "XX " for from..to-1
  QString s;
  for (int i = from; i < to; ++i) s += ByteToHex(static_cast<uint8_t>(i)) + ' ';
  return s;
}
}  // namespace

TEST(DumpLines, LayoutBy17) {
  // The continuation prefix is five blanks, as wide as "RX : ", which keeps the columns aligned.
  const QString rx = "RX : ", cont = "     ";
  struct Case {
    int n;
    QStringList lines;
  };
  // The line breaks straight after its 17th byte, even when nothing follows: 16 bytes give one
  // line, 17 give a full line and a prefix alone.
  const Case cases[] = {
      {1, {rx + Bytes(0, 1)}},
      {8, {rx + Bytes(0, 8)}},
      {13, {rx + Bytes(0, 13)}},
      {16, {rx + Bytes(0, 16)}},
      {17, {rx + Bytes(0, 17), cont}},
      {29, {rx + Bytes(0, 17), cont + Bytes(17, 29)}},
      {34, {rx + Bytes(0, 17), cont + Bytes(17, 34), cont}},
      {35, {rx + Bytes(0, 17), cont + Bytes(17, 34), cont + Bytes(34, 35)}},
  };
  for (const auto& c : cases) {
    const auto b = Seq(c.n);
    EXPECT_EQ(DumpLines(rx, b.data(), c.n), c.lines) << c.n;
  }
}

TEST(DumpLines, LargestReply) {
  const auto b = Seq(255);
  const QStringList lines = DumpLines("RX : ", b.data(), 255);
  ASSERT_EQ(lines.size(), 16);  // 255 = 15 * 17: fifteen full lines and the blank one
  EXPECT_EQ(lines.last(), "     ");
}

TEST(RequestLine, ParameterRead) {
  const uint8_t f[8] = {0xF7, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x51, 0x59};
  const QString line = RequestLine(f);
  EXPECT_EQ(line, "TX : F7 03 00 00 00 0C 51 59 ");
  // Five characters of prefix and eight bytes of three characters, the last blank included: 5 + 24
  // = 29.
  EXPECT_EQ(line.size(), 29);
}
