#include "engine/link/pc_port.h"

#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/baud_table.h"
#include "os/com_port.h"

void SetPcBaud(int index) {
  if (index < 0 || index >= BaudCount) return;
  Engine().FrontEnd->PcBaudChanged(index);
  Engine().ComPort1->SetBaudRate(BaudTable[index].Rate);
}
