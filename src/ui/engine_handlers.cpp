// The window's handlers that forward into the engine: each reads the
// controls it needs and hands them over. A command handler passes itself as
// the command to re-run when the engine parks it; re-run, it reads the
// controls anew.
#include <QCheckBox>
#include <QComboBox>

#include "engine/control/completion.h"
#include "engine/control/modes.h"
#include "engine/control/scheduler.h"
#include "engine/control/user_commands.h"
#include "engine/link/search_delays.h"
#include "ui/form.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"

void TForm1::ComPort1RxChar(int /*count*/) { ReceiveOnPortThread(engine_); }
void TForm1::ComPort1LineLost() { PortLineLost(); }
void TForm1::Timer_RxTimer() { CompleteExchange(); }
void TForm1::Timer_ProgrammTimer() { SchedulerTick(); }

void TForm1::TeButton5Click() { ParameterCommand(TeCheckBox1->isChecked(), [this] { TeButton5Click(); }); }
void TForm1::CustomItem5Click() { SearchCommand(); }

void TForm1::ChooseDelay(int index) {
  for (int i = 0; i < SearchDelayCount; ++i) DelayItem(i)->setChecked(i == index);
  ChooseSearchDelay(index);
}
void TForm1::CustomItem7Click() { ChooseDelay(0); }
void TForm1::CustomItem8Click() { ChooseDelay(1); }
void TForm1::CustomItem9Click() { ChooseDelay(2); }
void TForm1::CustomItem10Click() { ChooseDelay(3); }
void TForm1::CustomItem11Click() { ChooseDelay(4); }
void TForm1::CustomItem12Click() { ChooseDelay(5); }

// The fields are read pulled into their ranges: a parked command re-runs
// from Timer_Wait while the user may be typing in a field that has not been
// left yet (typed 0 would be the broadcast address, 300 would wrap to 44).
void TForm1::TeSComboBox1Change() {
  ModuleBaudCommand(TeSComboBox1->currentIndex(), [this] { TeSComboBox1Change(); });
}

// The request goes to the address the entry shows, typed or not.
void TForm1::TeButton1Click() {
  ModuleAddressCommand(TeSpinEdit1->IntValueInRange(), TeSpinEdit2->IntValueInRange(), [this] { TeButton1Click(); });
}

void TForm1::TeButton2Click() {
  ResistanceCommand(A0_Button->Checked() ? 0 : 1, TeSpinEdit3->ValueInRange(), [this] { TeButton2Click(); });
}

void TForm1::TeButton3Click() { AlarmResetCommand([this] { TeButton3Click(); }); }

// The clicked button fixes its own loop's bit; the other loop's bit is what
// the other pair's "closed" button shows now.
void TForm1::B0_ButtonClick() { OutputLogicCommand(0, true, C0_Button->Checked(), [this] { B0_ButtonClick(); }); }
void TForm1::B1_ButtonClick() { OutputLogicCommand(0, false, C0_Button->Checked(), [this] { B1_ButtonClick(); }); }
void TForm1::C0_ButtonClick() { OutputLogicCommand(1, true, B0_Button->Checked(), [this] { C0_ButtonClick(); }); }
void TForm1::C1_ButtonClick() { OutputLogicCommand(1, false, B0_Button->Checked(), [this] { C1_ButtonClick(); }); }
