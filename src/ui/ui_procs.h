// Procedures of the window that other layers call.
#pragma once
#include <cstdio>
#include <string>

class QAction;
class TForm1;

// Rebuilds "Connection" > "Port" from the port list and chooses the port.
void RebuildPortList();
// Clears the check mark of BR_1200 .. BR_57600.
void UncheckBaudItems();
// Gives the controls that show no caption of their own (the output-logic
// marks, the fields, the rate box, the grid, the log) names for screen
// readers: without one such a control is named after its group box, and
// the four output-logic marks all read alike (ui/accessible_names.cpp).
void NameControls(TForm1& form);
// Check mark, panel 1 and port rate for BaudTable index `index` (the baud
// menu's three effects).
void ApplyPcBaud(int index);

// --port NAME|PATH at start: a listed port's name, or a device path under
// the rules of a registered one; what is refused is said on `err`.
void ChoosePortAtStart(TForm1* form, const std::string& name, std::FILE* err);

// Menu items made for the ports at the last build, in menu order.
inline constexpr int PortItemSlots = 32;
extern QAction* PortItems[PortItemSlots];
int PortItemCount();
