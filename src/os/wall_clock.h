// The wall clock: the date and time the user's system shows, with the
// offset of its local time from UTC at that instant. For the journal's time
// stamps only; every waiting counts on the monotonic clock (timer.h), which
// a change of the wall clock does not move.
#pragma once
#include <cstdint>

struct TWallTime {
  int64_t EpochMs = 0;       // milliseconds since 1970-01-01T00:00:00Z
  int32_t UtcOffsetMin = 0;  // local time minus UTC at that instant, in minutes
};

// Now, from the system (any thread).
TWallTime WallClockNow();
