// The requests the tool sends to the module, each with what it sets in
// ExchangeState (Busy, DevAddr, PendingOp after the sender has returned,
// also when the port failed). Each returns whether the request went out
// (link/senders.h). No refusals here: the commands' refusals and their gate
// are control/user_commands.h. Window's thread.
#pragma once
#include <cstdint>

// The parameter read, registers 0..11 (a single read and every poll); sets
// Busy.
bool SendParameterRead();
// A search probe: register 0 of DevAddr.
bool SendSearchProbe();
// The module's rate to BaudTable row `index` (its code is index + 1); sets
// Busy.
bool SendModuleBaud(int index);
// The module at `at` is given `newAddress`; DevAddr becomes `at`, so that
// the request goes there. Sets Busy.
bool SendModuleAddress(uint8_t at, uint8_t newAddress);
// The resistance per metre of loop 0 (ШС1) or 1 (ШС2), as the single
// nearest to `ohmPerMetre`.
bool SendResistance(int loop, double ohmPerMetre);
bool SendAlarmReset();
// The output logic: `loop` (0 ШС1, 1 ШС2) closed or open in alarm, the other
// loop as it stands (`otherLoopClosed`).
bool SendOutputLogic(int loop, bool closed, bool otherLoopClosed);

// The value of the output-logic register for those choices.
uint16_t OutputLogicValue(int loop, bool closed, bool otherLoopClosed);
// Builds the function-16 write of `value` to the two registers from `reg`
// in Frame and sends it (reply of 8 bytes).
bool WriteLoopResistance(uint16_t reg, float value);
