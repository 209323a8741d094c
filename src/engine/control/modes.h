// The operating modes as the user changes them: a single read, cyclic
// polling, the bus search, and the wait a search probe is given. Window's
// thread.
#pragma once
#include <cstdint>

#include "engine/control/scheduler.h"

// The parameter command: refused during a search; stops polling while it
// runs; else starts polling when `cyclic` (the first poll 20 ms later), or
// sends a single read through the gate (`again` re-runs the command when it
// is parked).
void ParameterCommand(bool cyclic, const TCommandHandler& again);

// Starts a search (from idle or polling; the first probe 5 ms later, to
// the first address of the engine's range, 1 unless its front end chose
// another), or stops the one that runs.
void SearchCommand();

// The wait of each search probe from the next one on (SearchDelays row).
void ChooseSearchDelay(int index);
