// CLOCK_MONOTONIC, the clock of the request log and of the tests that read it.
#pragma once
#include <time.h>

#include <cerrno>
#include <cstdint>

inline int64_t MonoNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Absolute-deadline sleep: errors of one wake-up do not add up over a reply.
inline void SleepUntilNs(int64_t deadline) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline / 1000000000);
  ts.tv_nsec = static_cast<long>(deadline % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// One character on the wire: start bit, 8 data bits, stop bit.
inline int64_t CharTimesNs(int64_t chars, int rate) { return chars * 10 * 1000000000LL / rate; }
