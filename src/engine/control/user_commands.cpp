/*
 * Turns a user command into at most one request to the module. The outcome of each send goes
 * through Sent, so that a request that never left does not keep the exchange open.
 */
#include "engine/control/user_commands.h"

#include "engine/control/completion.h"
#include "engine/device/commands.h"
#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/exchange_state.h"

namespace {
// True means dropped (search) or parked, and the caller returns either way. The search is tested
// first because the gate would stop Timer_Programm, and the search with it.
bool Refused(const TCommandHandler& again) {
  if (ExchangeState.Mode == ModeSearch) return true;
  return GuardUserCommand(again);
}
// A request that did not go out ends its exchange at once.
void Sent(bool sent) {
  if (!sent) EndUnsentExchange();
}
}  // namespace

void ModuleBaudCommand(int index, const TCommandHandler& again) {
  if (ExchangeState.Mode == ModeSearch) {
    // Nothing is sent: the rate chosen is not the module's.
    Engine().FrontEnd->ModuleBaudKept(ExchangeState.BaudIndex);
    return;
  }
  if (GuardUserCommand(again)) return;
  Sent(SendModuleBaud(index));
}

void ModuleAddressCommand(int at, int newAddress, const TCommandHandler& again) {
  if (Refused(again)) return;
  Sent(SendModuleAddress(static_cast<uint8_t>(at), static_cast<uint8_t>(newAddress)));
}

void ResistanceCommand(int loop, double ohmPerMetre, const TCommandHandler& again) {
  if (Refused(again)) return;
  Sent(SendResistance(loop, ohmPerMetre));
}

void AlarmResetCommand(const TCommandHandler& again) {
  if (Refused(again)) return;
  Sent(SendAlarmReset());
}

void OutputLogicCommand(int loop, bool closed, bool otherLoopClosed, const TCommandHandler& again) {
  // Busy is tested before the gate, so a change made while a parameter read is under way is
  // dropped, not parked.
  if (ExchangeState.Mode == ModeSearch || ExchangeState.Busy == 1) return;
  if (GuardUserCommand(again)) return;
  Sent(SendOutputLogic(loop, closed, otherLoopClosed));
}
