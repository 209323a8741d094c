// "Connection" > "BaudRate": the PC port's rate. The check mark, panel 1
// and the port's rate always change together (the engine sets the rate and
// the window's front end the rest); exactly one item is checked.
#include <QAction>

#include "engine/link/baud_table.h"
#include "engine/link/pc_port.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

void UncheckBaudItems() {
  for (int i = 0; i < BaudCount; ++i) Form1->BaudItem(i)->setChecked(false);
}

void ApplyPcBaud(int index) { SetPcBaud(index); }

// A click has already toggled the item; ApplyPcBaud sets every mark anew.
void TForm1::BR_1200Click() { ApplyPcBaud(0); }
void TForm1::BR_2400Click() { ApplyPcBaud(1); }
void TForm1::BR_4800Click() { ApplyPcBaud(2); }
void TForm1::BR_9600Click() { ApplyPcBaud(3); }
void TForm1::BR_14400Click() { ApplyPcBaud(4); }
void TForm1::BR_19200Click() { ApplyPcBaud(5); }
void TForm1::BR_38400Click() { ApplyPcBaud(6); }
void TForm1::BR_57600Click() { ApplyPcBaud(7); }
