// Operating modes: single read, cyclic polling, bus search, and the gate
// through which user commands pass.
#include "engine/control/scheduler.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

#include "engine/control/completion.h"
#include "engine/link/exchange_state.h"
#include "engine/link/senders.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/spin_edit.h"
#include "texts.h"
#include "ui_text.h"
#include "ui/form.h"

// A command waits for the exchange in flight in idle mode too: sent at once,
// its request would go out while the earlier reply is still coming, and
// that reply would be taken for the command's own. After an address or
// rate change the module would then have moved while the tool stayed
// behind, and could only be found again by a search.
bool GuardUserCommand(TFormHandler handler) {
  TForm1* f = Form1;
  if (ExchangeState.Mode != ModeIdle) f->Timer_Programm.SetEnabled(false);
  if (f->Timer_Rx.Enabled()) {
    // One parking place: a later command replaces the one parked before.
    f->Timer_Wait.SetOnTimer([handler] { (Form1->*handler)(); });
    ExchangeState.Deferred = 1;
    return true;
  }
  f->Timer_Wait.SetEnabled(false);
  ExchangeState.Deferred = 0;
  f->Timer_Programm.SetInterval(500);
  return false;
}

void TForm1::Timer_ProgrammTimer() {
  TExchangeState& s = ExchangeState;
  Timer_Programm.SetEnabled(false);
  // Polling or a search started while an exchange was in flight: its first
  // request waits for that exchange, whose completion starts the scheduler
  // again (for the same reason as a command waits in GuardUserCommand).
  if (Timer_Rx.Enabled()) return;
  if (s.Mode == ModeSearch) {
    // The cursor never passes 247, the last valid slave address (an address
    // entered during the search may have put it there).
    if (s.DevAddr >= 247) {
      EndSearchNotFound();
      ComPort1->Close();
      return;
    }
    ++s.DevAddr;
    TeProgressBar1->setValue(s.DevAddr);
    SendReadRegisters(0, 1, TeMemo1);
    s.PendingOp = OpSearchProbe;
  } else if (s.Mode == ModeCyclic) {
    Timer_Programm.SetInterval(500);
    s.Busy = 1;
    SendReadRegisters(0, 12, TeMemo1);
    s.PendingOp = OpReadParams;
  }
}

void TForm1::TeButton5Click() {
  TExchangeState& s = ExchangeState;
  if (s.Mode == ModeSearch) return;
  if (TeButton5->text() == T(txt::ButtonStop)) {
    TeButton5->setText(T(txt::ButtonRequest));
    TeCheckBox1->setEnabled(true);
    s.Mode = ModeIdle;
    return;
  }
  if (TeCheckBox1->isChecked()) {
    TeButton5->setText(T(txt::ButtonStop));
    TeCheckBox1->setEnabled(false);
    s.Mode = ModeCyclic;
    Timer_Programm.SetInterval(20);
    Timer_Programm.SetEnabled(true);
    return;
  }
  if (GuardUserCommand(&TForm1::TeButton5Click)) return;
  s.Busy = 1;
  SendReadRegisters(0, 12, TeMemo1);
  s.PendingOp = OpReadParams;
}

void TForm1::CustomItem5Click() {
  TExchangeState& s = ExchangeState;
  if (s.Mode == ModeSearch) {
    CustomItem5->setText(T(txt::MenuStart));
    s.Mode = ModeIdle;
    TeProgressBar1->hide();
    if (s.DevAddr == 0) s.DevAddr = 1;  // stopped before the first probe
    TeSpinEdit1->SetValue(s.DevAddr);
    TeMenuBar1->setFocus(Qt::OtherFocusReason);
    return;
  }
  // A command parked while polling is dropped: it would be refused for as
  // long as the search runs and keep the scheduler from probing.
  Timer_Wait.SetEnabled(false);
  s.Deferred = 0;
  // The cursor is raised before each probe, so starting it at 0 makes the
  // first probe go to address 1; the progress bar still starts at 1.
  s.DevAddr = 0;
  TeProgressBar1->setValue(1);
  TeProgressBar1->show();
  CustomItem5->setText(T(txt::MenuStop));
  TeButton5->setText(T(txt::ButtonRequest));
  s.Mode = ModeSearch;
  Timer_Programm.SetInterval(5);
  Timer_Programm.SetEnabled(true);
}

namespace {
void ChooseDelay(int index, uint16_t ms) {
  for (int i = 0; i < 6; ++i) Form1->DelayItem(i)->setChecked(i == index);
  ExchangeState.SearchDelay = ms;
}
}  // namespace

void TForm1::CustomItem7Click() { ChooseDelay(0, 100); }
void TForm1::CustomItem8Click() { ChooseDelay(1, 150); }
void TForm1::CustomItem9Click() { ChooseDelay(2, 200); }
void TForm1::CustomItem10Click() { ChooseDelay(3, 250); }
void TForm1::CustomItem11Click() { ChooseDelay(4, 300); }
void TForm1::CustomItem12Click() { ChooseDelay(5, 350); }
