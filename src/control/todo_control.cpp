// TEMPORARY placeholders: exchange control.
#include "control/reception.h"
#include "control/scheduler.h"
#include "ui/form.h"
void TForm1::Timer_RxTimer() {}
void TForm1::Timer_ProgrammTimer() {}
void TForm1::ComPort1RxChar(int) {}
void TForm1::TeButton5Click() {}
void TForm1::CustomItem5Click() {}
void TForm1::CustomItem7Click() {}
void TForm1::CustomItem8Click() {}
void TForm1::CustomItem9Click() {}
void TForm1::CustomItem10Click() {}
void TForm1::CustomItem11Click() {}
void TForm1::CustomItem12Click() {}
// Gives false for whichever handler is passed, and does not call it.
bool GuardUserCommand(TFormHandler) { return false; }
void BeginExchange(TComPort&, uint8_t) {}
void EndExchange() {}
// Takes nothing from the port, so waiting bytes are left unread.
void ReceiveOnPortThread(TComPort&) {}
// Both counts are constant zeros; no tally is kept here.
ReceptionStats GetReceptionStats() { return {0, 0}; }
void ResetReception() {}
