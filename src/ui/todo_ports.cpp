// TEMPORARY placeholders: port list and baud menu.
#include "ui/form.h"
#include "ui/ui_procs.h"
// ui/port_list.cpp defines this array and the port procedures too, so one program can link only
// one of the two.
QAction* PortItems[PortItemSlots] = {};
// Zero keeps loops over PortItems from touching the null entries.
int PortItemCount() { return 0; }
void RebuildPortList() {}
void UncheckBaudItems() {}
void ApplyPcBaud(int) {}
void TForm1::TeMenuBar1MouseDown(Qt::MouseButton) {}
void TForm1::My(QAction*) {}
void TForm1::BR_1200Click() {}
void TForm1::BR_2400Click() {}
void TForm1::BR_4800Click() {}
void TForm1::BR_9600Click() {}
void TForm1::BR_14400Click() {}
void TForm1::BR_19200Click() {}
void TForm1::BR_38400Click() {}
void TForm1::BR_57600Click() {}
