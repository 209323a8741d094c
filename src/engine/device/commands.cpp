#include "engine/device/commands.h"

#include "engine/device/registers.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/senders.h"

namespace {
// PendingOp is set after the sender has returned, also when the request did
// not go out: the caller ends such an exchange at once (control/completion.h).
bool Pending(bool sent, uint8_t op) {
  ExchangeState.PendingOp = op;
  return sent;
}
}  // namespace

bool SendParameterRead() {
  ExchangeState.Busy = 1;
  return Pending(SendReadRegisters(RegDeviceType, ParamRegCount), OpReadParams);
}

bool SendSearchProbe() { return Pending(SendReadRegisters(RegDeviceType, 1), OpSearchProbe); }

bool SendModuleBaud(int index) {
  ExchangeState.Busy = 1;
  return Pending(SendWriteRegister(RegBaudCode, BaudCode(index)), OpSetBaud);
}

bool SendModuleAddress(uint8_t at, uint8_t newAddress) {
  ExchangeState.Busy = 1;
  ExchangeState.DevAddr = at;
  return Pending(SendWriteRegister(RegSlaveAddress, newAddress), OpSetAddress);
}

bool SendResistance(int loop, double ohmPerMetre) {
  return Pending(WriteLoopResistance(loop == 0 ? RegResistance1 : RegResistance2, static_cast<float>(ohmPerMetre)),
                 OpWriteResistance);
}

bool SendAlarmReset() { return Pending(SendWriteRegister(RegAlarmReset, AlarmResetCode), OpWrite); }

uint16_t OutputLogicValue(int loop, bool closed, bool otherLoopClosed) {
  const uint16_t bit[2] = {LogicLoop1Closed, LogicLoop2Closed};
  const int other = 1 - loop;
  return static_cast<uint16_t>((closed ? bit[loop] : 0) | (otherLoopClosed ? bit[other] : 0));
}

bool SendOutputLogic(int loop, bool closed, bool otherLoopClosed) {
  return Pending(SendWriteRegister(RegOutputLogic, OutputLogicValue(loop, closed, otherLoopClosed)), OpWrite);
}

// Function 16, two registers from 7 (ШС1) or 9 (ШС2), most significant byte
// first.
bool WriteLoopResistance(uint16_t reg, float value) {
  BuildWriteFloatRequest(ExchangeState.Frame, ExchangeState.DevAddr, reg, value);
  return SendFrame(ExchangeState.Frame, 13, 8);
}
