#include "engine/link/pc_port.h"

#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/reception.h"
#include "os/com_port.h"

void SetPcBaud(int index) {
  if (index < 0 || index >= BaudCount) return;
  Engine().FrontEnd->PcBaudChanged(index);
  Engine().ComPort1->SetBaudRate(BaudTable[index].Rate);
}

void SetPcPort(const std::string& name) {
  TComPort& port = *Engine().ComPort1;
  if (name != port.Port() && Engine().Reception) Engine().Reception->ForgetLine();
  // The journal's counters since the port was chosen start again with
  // another one.
  JournalPortChosen(name);
  port.SetPort(name);
}
