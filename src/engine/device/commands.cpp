#include "engine/device/commands.h"

#include "engine/device/registers.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/senders.h"

void SendParameterRead() {
  ExchangeState.Busy = 1;
  SendReadRegisters(RegDeviceType, ParamRegCount);
  ExchangeState.PendingOp = OpReadParams;
}

void SendSearchProbe() {
  SendReadRegisters(RegDeviceType, 1);
  ExchangeState.PendingOp = OpSearchProbe;
}

void SendModuleBaud(int index) {
  ExchangeState.Busy = 1;
  SendWriteRegister(RegBaudCode, BaudCode(index));
  ExchangeState.PendingOp = OpSetBaud;
}

void SendModuleAddress(uint8_t at, uint8_t newAddress) {
  ExchangeState.Busy = 1;
  ExchangeState.DevAddr = at;
  SendWriteRegister(RegSlaveAddress, newAddress);
  ExchangeState.PendingOp = OpSetAddress;
}

void SendResistance(int loop, double ohmPerMetre) {
  WriteLoopResistance(loop == 0 ? RegResistance1 : RegResistance2, static_cast<float>(ohmPerMetre));
  ExchangeState.PendingOp = OpWriteResistance;
}

void SendAlarmReset() {
  SendWriteRegister(RegAlarmReset, AlarmResetCode);
  ExchangeState.PendingOp = OpWrite;
}

uint16_t OutputLogicValue(int loop, bool closed, bool otherLoopClosed) {
  const uint16_t bit[2] = {LogicLoop1Closed, LogicLoop2Closed};
  const int other = 1 - loop;
  return static_cast<uint16_t>((closed ? bit[loop] : 0) | (otherLoopClosed ? bit[other] : 0));
}

void SendOutputLogic(int loop, bool closed, bool otherLoopClosed) {
  SendWriteRegister(RegOutputLogic, OutputLogicValue(loop, closed, otherLoopClosed));
  ExchangeState.PendingOp = OpWrite;
}

// Function 16, two registers from 7 (ШС1) or 9 (ШС2), most significant byte
// first.
void WriteLoopResistance(uint16_t reg, float value) {
  BuildWriteFloatRequest(ExchangeState.Frame, ExchangeState.DevAddr, reg, value);
  SendFrame(ExchangeState.Frame, 13, 8);
}
