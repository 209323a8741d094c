// Virtual time for logic tests, linked in place of the system's clock and
// timers (timer_backend.h): every timer counts virtual milliseconds, and
// work posted to the window's thread is queued until the clock runs.
// Nothing sleeps.
#pragma once
#include <cstdint>

// true: a run starts, the clock at 0. false: the run ends. Either way the
// work still queued is dropped.
void UseFakeClock(bool on);

// Virtual milliseconds since the run started.
uint64_t FakeNowMs();

// Runs posted work, then every timer due up to now + ms in time order (a
// handler may arm or stop timers; a timer armed for a time inside the window
// fires within it). Ends with the clock at now + ms.
void AdvanceClock(uint64_t ms);

// Runs posted work and timers due at the present instant only.
void RunDue();

// Runs the work posted to the window's thread, also work posted by that work
// (nothing when none waits). Window's thread only.
void RunPostedWork();

// Milliseconds until the next enabled fake timer fires, or -1 when none is.
int64_t NextTimerInMs();
