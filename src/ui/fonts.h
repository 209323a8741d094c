// Fonts of the window, with the fall-backs that a Linux desktop has.
#pragma once
#include <QFont>

QFont WindowFont();          // "Courier", 11 pixels
QFont MonoFont(int pixels);  // "Courier New"
QFont SansFont(int pixels);  // "MS Sans Serif"
