// Procedures of the window that other layers call.
#pragma once

class QAction;

// Rebuilds "Connection" > "Port" from the port list and chooses the port.
void RebuildPortList();
// Clears the check mark of BR_1200 .. BR_57600.
void UncheckBaudItems();
// Check mark, panel 1 and port rate for BaudTable index `index` (the baud
// menu's three effects).
void ApplyPcBaud(int index);

// Menu items made for the ports at the last build, in menu order.
inline constexpr int PortItemSlots = 32;
extern QAction* PortItems[PortItemSlots];
int PortItemCount();
