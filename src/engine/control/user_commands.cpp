#include "engine/control/user_commands.h"

#include "engine/device/commands.h"
#include "engine/link/exchange_state.h"

namespace {
bool Refused(const TCommandHandler& again) {
  if (ExchangeState.Mode == ModeSearch) return true;
  return GuardUserCommand(again);
}
}  // namespace

void ModuleBaudCommand(int index, const TCommandHandler& again) {
  if (Refused(again)) return;
  SendModuleBaud(index);
}

void ModuleAddressCommand(int at, int newAddress, const TCommandHandler& again) {
  if (Refused(again)) return;
  SendModuleAddress(static_cast<uint8_t>(at), static_cast<uint8_t>(newAddress));
}

void ResistanceCommand(int loop, double ohmPerMetre, const TCommandHandler& again) {
  if (Refused(again)) return;
  SendResistance(loop, ohmPerMetre);
}

void AlarmResetCommand(const TCommandHandler& again) {
  if (Refused(again)) return;
  SendAlarmReset();
}

void OutputLogicCommand(int loop, bool closed, bool otherLoopClosed, const TCommandHandler& again) {
  if (ExchangeState.Mode == ModeSearch || ExchangeState.Busy == 1) return;
  if (GuardUserCommand(again)) return;
  SendOutputLogic(loop, closed, otherLoopClosed);
}
