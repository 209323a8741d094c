// The three panels of StatusBar1: the port's name, the PC port's rate, the
// device's address and rate.
#pragma once
#include <vector>

#include "widgets/status_bar.h"

// Panel 0 at least 50 wide, growing with the port's name; panel 1 at least
// 100 and as wide as its text at the widest rate; panel 2 the rest, never
// less than its text at the widest rate.
std::vector<TStatusBar::PanelSpec> StatusPanels();
