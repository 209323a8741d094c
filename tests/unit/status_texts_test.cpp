// Value texts of the status table: resistance, loop status, latching mode.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/device/status_texts.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

struct ResistanceCase {
  const char* name;
  // The sign and the top of the exponent are in the last byte: 00 00 A0 3E is 0x3EA00000, which is
  // 0.3125.
  uint8_t lsbFirst[4];
  const char* text;
};

// Rounding works on the exact value of the single. 0.3125 is a true tie and becomes 0.313, while
// the next single below it gives 0.312; 0.9995 cannot be stored exactly, falls just under the half
// and gives 0.999. Minus zero loses its sign, but a negative value that only rounds to zero keeps
// it. The two neighbours 0x7B4097CE and 0x7B4097CF pin the switch from fixed point to the exponent
// form.
const ResistanceCase kResistance[] = {
    {"nearest single to 0.598", {0x87, 0x16, 0x19, 0x3F}, "    0.598"},
    {"nearest single to 0.161", {0x2F, 0xDD, 0x24, 0x3E}, "    0.161"},
    {"exact tie 0.3125 goes up", {0x00, 0x00, 0xA0, 0x3E}, "    0.313"},
    {"exact tie 0.0625 goes up", {0x00, 0x00, 0x80, 0x3D}, "    0.063"},
    {"negative tie goes away from zero", {0x00, 0x00, 0xA0, 0xBE}, "    -0.313"},
    {"just below the tie 0.3125", {0xFF, 0xFF, 0x9F, 0x3E}, "    0.312"},
    {"0.9995 as a single is below the half", {0x3B, 0xDF, 0x7F, 0x3F}, "    0.999"},
    {"rounds up into the units", {0x00, 0xF0, 0x7F, 0x3F}, "    1.000"},  // 0.999755859375
    {"one", {0x00, 0x00, 0x80, 0x3F}, "    1.000"},
    {"123.4567", {0xD5, 0xE9, 0xF6, 0x42}, "    123.457"},
    {"a million, no leading blanks or zeros", {0x00, 0x24, 0x74, 0x49}, "    1000000.000"},
    {"zero", {0x00, 0x00, 0x00, 0x00}, "    0.000"},
    {"negative zero has no sign", {0x00, 0x00, 0x00, 0x80}, "    0.000"},
    {"smallest denormal", {0x01, 0x00, 0x00, 0x00}, "    0.000"},
    {"negative denormal keeps its sign", {0x01, 0x00, 0x00, 0x80}, "    -0.000"},
    {"minus one and a half", {0x00, 0x00, 0xC0, 0xBF}, "    -1.500"},
    {"quiet NaN", {0x00, 0x00, 0xC0, 0x7F}, "    Nan"},
    {"all ones is a NaN", {0xFF, 0xFF, 0xFF, 0xFF}, "    Nan"},
    {"signalling NaN", {0x01, 0x00, 0x80, 0x7F}, "    Nan"},
    {"plus infinity", {0x00, 0x00, 0x80, 0x7F}, "    +Inf"},
    {"minus infinity", {0x00, 0x00, 0x80, 0xFF}, "    -Inf"},
    // Fixed point holds below 1e36 ...
    {"largest single below 1e36", {0xCE, 0x97, 0x40, 0x7B}, "    999999961690316245365415600208216064.000"},
    {"1e35", {0x0C, 0x13, 0x9A, 0x79}, "    100000004091847875962975319375216640.000"},
    // ... and from 1e36 on four significant digits with an exponent.
    {"smallest single from 1e36 on", {0xCF, 0x97, 0x40, 0x7B}, "    1.000E+36"},
    {"largest single", {0xFF, 0xFF, 0x7F, 0x7F}, "    3.403E+38"},
    {"largest negative single", {0xFF, 0xFF, 0x7F, 0xFF}, "    -3.403E+38"},
    {"carry into the exponent", {0x0F, 0x75, 0x96, 0x7E}, "    1.000E+38"},  // 9.9996e37
};
}  // namespace

TEST(ResistanceText, FixedPointThreeDecimalsHalfAwayFromZero) {
  for (const auto& c : kResistance) EXPECT_EQ(ResistanceText(c.lsbFirst), U(c.text)) << c.name;
}

TEST(ResistanceText, BytesAreLeastSignificantFirst) {
  // 0.598's bytes in the write order (most significant first) read back as
  // the single 0x8716193F, a tiny negative number.
  const uint8_t msbFirst[4] = {0x3F, 0x19, 0x16, 0x87};
  // The value is not zero, so the minus stays although every digit shown is 0.
  EXPECT_EQ(ResistanceText(msbFirst), QString("    -0.000"));
}

// Codes are matched as whole numbers, not as bits: 3 is 1 + 2, yet it counts as unknown. The
// distance is padded to at least four digits, so 12 gives 0012 and 65535 keeps all five.
TEST(LoopStatusText, CodesAndAlarmDistance) {
  const struct {
    uint8_t status;
    uint16_t distance;
    const char* text;
  } cases[] = {
      {1, 0, "    КЗ"},
      {1, 500, "    КЗ"},
      {2, 125, "    ТРЕВОГА :  L = 0125м"},
      {2, 12, "    ТРЕВОГА :  L = 0012м"},
      {2, 10000, "    ТРЕВОГА :  L = 10000м"},
      {2, 0, "    ТРЕВОГА :  L = 0000м"},
      {2, 65535, "    ТРЕВОГА :  L = 65535м"},
      {4, 0, "    НОРМА"},
      {4, 777, "    НОРМА"},  // distance not shown outside an alarm
      {8, 3, "    ОБРЫВ"},
      {0, 0, "    -??"},
      {3, 0, "    -??"},
      {5, 0, "    -??"},
      {6, 1, "    -??"},
      {7, 0, "    -??"},
      {9, 0, "    -??"},
      {16, 0, "    -??"},
      {255, 9, "    -??"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LoopStatusText(c.status, c.distance), U(c.text)) << int(c.status) << " / " << c.distance;
}

// Mode 0 is the one with latching and 1 the one without, the reverse of what a plain on/off flag
// would suggest.
TEST(LatchingText, Modes) {
  EXPECT_EQ(LatchingText(0), U("    С ФИКСАЦИЕЙ ТРЕВОГИ"));
  EXPECT_EQ(LatchingText(1), U("    БЕЗ ФИКСАЦИИ ТРЕВОГИ"));
  EXPECT_EQ(LatchingText(2), U("    -??"));
  EXPECT_EQ(LatchingText(255), U("    -??"));
}
