// The user commands that write to the module, each with its refusals, in
// this order: nothing during a bus search; the output-logic command also
// nothing while Busy (a parameter reply being shown checks the window's
// radio buttons from code, and that must not send); then the gate, which
// may park the command (`again`) to be re-run after the exchange in flight.
// A refused command logs nothing. What each sends: device/commands.h.
// Window's thread.
#pragma once
#include <cstdint>

#include "engine/control/scheduler.h"

void ModuleBaudCommand(int index, const TCommandHandler& again);
// `at`, `newAddress`: 1..247 (the caller pulls its fields into range).
void ModuleAddressCommand(int at, int newAddress, const TCommandHandler& again);
void ResistanceCommand(int loop, double ohmPerMetre, const TCommandHandler& again);
void AlarmResetCommand(const TCommandHandler& again);
void OutputLogicCommand(int loop, bool closed, bool otherLoopClosed, const TCommandHandler& again);
