#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "os/wall_clock.h"

namespace {
// FILETIME counts 100 ns from 1601-01-01; 11644473600 s lie between that
// and 1970-01-01.
constexpr int64_t kFileTimeTo1970 = 116444736000000000LL;

int64_t Ticks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
}  // namespace

TWallTime WallClockNow() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  TWallTime t;
  t.EpochMs = (Ticks(now) - kFileTimeTo1970) / 10000;
  // The offset the zone rules give at this instant (summer time included).
  SYSTEMTIME utc{}, local{};
  FILETIME localFt{};
  if (::FileTimeToSystemTime(&now, &utc) && ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) &&
      ::SystemTimeToFileTime(&local, &localFt)) {
    // The zone's offsets are whole minutes; the local time keeps whole
    // milliseconds only.
    const int64_t diffMs = Ticks(localFt) / 10000 - Ticks(now) / 10000;
    const int64_t diffMin = (diffMs >= 0 ? diffMs + 30000 : diffMs - 30000) / 60000;
    t.UtcOffsetMin = static_cast<int32_t>(diffMin);
  }
  return t;
}
