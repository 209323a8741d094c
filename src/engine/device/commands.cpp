// The user commands that write to the module.
//
// Each starts with its refusals, in this order: nothing during a bus search;
// the output-logic buttons also nothing while Busy (a parameter reply being
// shown checks them from code, and that must not send); then the gate, which
// may park the command on Timer_Wait to be re-run after the poll in flight.
// A refused command logs nothing. PendingOp is set after the sender returns,
// also when the port failed.
//
// The fields are read pulled into their ranges: a parked command re-runs
// from Timer_Wait while the user may be typing in a field that has not been
// left yet (typed 0 would be the broadcast address, 300 would wrap to 44).
#include <QComboBox>

#include "engine/control/scheduler.h"
#include "engine/device/device_protocol.h"
#include "engine/device/registers.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/senders.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "ui/form.h"

namespace {

bool Searching() { return ExchangeState.Mode == ModeSearch; }

// The clicked button fixes its own loop's bit; the other loop's bit is what
// the other pair's "closed" button shows now.
void SendOutputLogic(uint16_t ownBit, bool otherClosed, uint16_t otherBit) {
  const uint16_t value = static_cast<uint16_t>(ownBit | (otherClosed ? otherBit : 0));
  SendWriteRegister(RegOutputLogic, value, Form1->TeMemo1);
  ExchangeState.PendingOp = OpWrite;
}

bool OutputLogicRefused(TFormHandler self) {
  if (Searching() || ExchangeState.Busy == 1) return true;
  return GuardUserCommand(self);
}

}  // namespace

void TForm1::TeSComboBox1Change() {
  if (Searching()) return;
  if (GuardUserCommand(&TForm1::TeSComboBox1Change)) return;
  ExchangeState.Busy = 1;
  // The module's baud register holds the table index + 1.
  SendWriteRegister(RegBaudCode, static_cast<uint16_t>(TeSComboBox1->currentIndex() + 1), TeMemo1);
  ExchangeState.PendingOp = OpSetBaud;
}

void TForm1::TeButton1Click() {
  if (Searching()) return;
  if (GuardUserCommand(&TForm1::TeButton1Click)) return;
  ExchangeState.Busy = 1;
  // The request goes to the address the entry shows, typed or not.
  ExchangeState.DevAddr = static_cast<uint8_t>(TeSpinEdit1->IntValueInRange());
  SendWriteRegister(RegSlaveAddress, static_cast<uint8_t>(TeSpinEdit2->IntValueInRange()), TeMemo1);
  ExchangeState.PendingOp = OpSetAddress;
}

void TForm1::TeButton2Click() {
  if (Searching()) return;
  if (GuardUserCommand(&TForm1::TeButton2Click)) return;
  WriteLoopResistance();
  ExchangeState.PendingOp = OpWriteResistance;
}

void TForm1::TeButton3Click() {
  if (Searching()) return;
  if (GuardUserCommand(&TForm1::TeButton3Click)) return;
  SendWriteRegister(RegAlarmReset, AlarmResetCode, TeMemo1);
  ExchangeState.PendingOp = OpWrite;
}

void TForm1::B0_ButtonClick() {
  if (OutputLogicRefused(&TForm1::B0_ButtonClick)) return;
  SendOutputLogic(LogicLoop1Closed, C0_Button->Checked(), LogicLoop2Closed);
}

void TForm1::B1_ButtonClick() {
  if (OutputLogicRefused(&TForm1::B1_ButtonClick)) return;
  SendOutputLogic(0, C0_Button->Checked(), LogicLoop2Closed);
}

void TForm1::C0_ButtonClick() {
  if (OutputLogicRefused(&TForm1::C0_ButtonClick)) return;
  SendOutputLogic(LogicLoop2Closed, B0_Button->Checked(), LogicLoop1Closed);
}

void TForm1::C1_ButtonClick() {
  if (OutputLogicRefused(&TForm1::C1_ButtonClick)) return;
  SendOutputLogic(0, B0_Button->Checked(), LogicLoop1Closed);
}

// Function 16, two registers from 7 (ШС1) or 9 (ШС2), the single nearest to
// the entered value, most significant byte first; reply of 8 bytes.
void WriteLoopResistance() {
  TForm1& w = *Form1;
  const uint16_t reg = w.A0_Button->Checked() ? RegResistance1 : RegResistance2;
  const float value = static_cast<float>(w.TeSpinEdit3->ValueInRange());
  BuildWriteFloatRequest(ExchangeState.Frame, ExchangeState.DevAddr, reg, value);
  SendFrame(ExchangeState.Frame, 13, 8, w.TeMemo1);
}
