// Virtual time for logic tests: while the fake clock is on (a time base in
// place of the system's), timers made from then on count virtual
// milliseconds and work posted to the window's thread is queued until the
// clock runs. Nothing sleeps.
#pragma once
#include <cstdint>

// Turn the fake clock on or off; affects timers created afterwards.
void UseFakeClock(bool on);
bool FakeClockOn();

// Virtual milliseconds since the clock was turned on.
uint64_t FakeNowMs();

// Runs posted work, then every timer due up to now + ms in time order (a
// handler may arm or stop timers; a timer armed for a time inside the window
// fires within it). Ends with the clock at now + ms.
void AdvanceClock(uint64_t ms);

// Runs posted work and timers due at the present instant only.
void RunDue();

// Runs the work posted under the fake clock, also work posted by that work
// (nothing when none waits). Window's thread only.
void RunPostedWork();

// Milliseconds until the next enabled fake timer fires, or -1 when none is.
int64_t NextTimerInMs();
