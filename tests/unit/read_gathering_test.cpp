// The serial port's read: when it pauses for several bytes at once and when
// it waits for each byte (the plan only; the waits are the integration
// tests' SerialPort* cases over a pseudo-terminal).
#include "os/linux/read_gathering.h"

#include <gtest/gtest.h>

namespace rg = read_gathering;

namespace {

struct NextCase {
  const char* name;
  int baud, got, count;
  int64_t sinceFirstUs, sinceLastUs;
  int64_t pauseUs;  // 0: no pause, byte by byte for the rest of the read
};

class ReadGatheringNextPause : public ::testing::TestWithParam<NextCase> {};

TEST_P(ReadGatheringNextPause, PausesOnlyWhileTheLineKeepsItsPace) {
  const NextCase& c = GetParam();
  EXPECT_EQ(rg::NextPauseUs(c.got, c.count, rg::CharUs(c.baud), c.sinceFirstUs, c.sinceLastUs), c.pauseUs);
}

// 9600 baud: a character is 1041.7 µs; 57600: 173.6 µs; 1200: 8333 µs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadGatheringNextPause,
    ::testing::Values(
        // The first byte of a reply of 29: the rest takes 29 ms, the
        // pause is capped at 10 ms.
        NextCase{"firstByte", 9600, 1, 29, 0, 0, 10000},
        NextCase{"fiveAtPace", 9600, 5, 29, 4200, 10, 10000},
        // A write's reply, 8 bytes: until two characters before its last.
        NextCase{"writeReply", 9600, 1, 8, 0, 0, 7291 - 2083},
        // Near the end: until the margin (two characters, 2083 µs) before
        // the last byte can come; 3 to come, the last byte read 100 µs ago.
        NextCase{"threeLeft", 9600, 26, 29, 26000, 100, 3125 - 2083 - 100},
        // Two to come: less than the shortest pause, the rest byte by byte.
        NextCase{"twoLeft", 9600, 27, 29, 27000, 100, 0},
        // 57600: the margin is 1 ms (more than two characters, 347 µs).
        NextCase{"fast", 57600, 5, 29, 700, 0, 4166 - 1000},
        NextCase{"fastNearEnd", 57600, 22, 29, 3700, 0, 0},
        // 1200: the cap holds a pause to 10 ms of the 200 ms the rest takes.
        NextCase{"slow", 1200, 5, 29, 33400, 0, 10000},
        // Came faster than the line could carry them (an adapter that holds
        // bytes back and hands them over at once): no pauses for this read,
        // whose last bytes may come at any moment.
        NextCase{"burstAtOnce", 9600, 10, 29, 0, 0, 0},
        NextCase{"burstAfterAWhile", 9600, 20, 29, 5000, 0, 0},
        // Two at once at the start is within the slack (the first had come
        // before the read began, a second may come with it).
        NextCase{"twoAtOnce", 9600, 2, 29, 0, 0, 10000},
        NextCase{"threeAtOnce", 9600, 3, 29, 0, 0, 0},
        // All there, or no rate set: nothing to gather.
        NextCase{"complete", 9600, 29, 29, 30000, 0, 0},
        NextCase{"noRate", 0, 5, 29, 5000, 0, 0}),
    [](const ::testing::TestParamInfo<NextCase>& i) { return std::string(i.param.name); });

TEST(ReadGathering, APauseKeepsThePaceWhenItBringsWhatTheLineCould) {
  const double c = rg::CharUs(9600);
  // 10 ms at 9600 is 9.6 characters: 8 or more kept the pace.
  EXPECT_TRUE(rg::KeptPace(10, 10000, c));
  EXPECT_TRUE(rg::KeptPace(8, 10000, c));
  EXPECT_FALSE(rg::KeptPace(7, 10000, c));
  // Nothing came (the sender paused, or the reply was shorter than asked).
  EXPECT_FALSE(rg::KeptPace(0, 10000, c));
  // A pause cut short by a wake-up brings what it could.
  EXPECT_TRUE(rg::KeptPace(0, 900, c));
  EXPECT_FALSE(rg::KeptPace(5, 10000, 0));
}

TEST(ReadGathering, BytesAPauseBroughtCountAsComeAtTheLinesPaceFromItsStart) {
  const double c = rg::CharUs(9600);
  // An exception reply's last four bytes in a pause of 10 ms: the last of
  // them came four characters after it began, and the silence counts from
  // there, not from the pause's end.
  EXPECT_EQ(rg::LastBroughtUs(4, 10000, c), 4166);
  // As many as the pause could hold: at its end, never later.
  EXPECT_EQ(rg::LastBroughtUs(12, 10000, c), 10000);
  EXPECT_EQ(rg::LastBroughtUs(1, 500, c), 500);
}

}  // namespace
