/*
 * Derives epoch milliseconds and the local UTC offset from one clock reading.
 */
#include "os/wall_clock.h"

#include <time.h>

TWallTime WallClockNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  TWallTime t;
  t.EpochMs = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  tm local{};
  const time_t secs = ts.tv_sec;
  // Seconds east of UTC become minutes: 7200 gives 120.
  if (::localtime_r(&secs, &local)) t.UtcOffsetMin = static_cast<int32_t>(local.tm_gmtoff / 60);
  return t;
}
