// The eight line rates, once: index 0..7, the module's baud register holds
// index + 1; the rate's text (menus, the rate box, the status bar) and the
// reply time-out of a function-03 request while the module is at that rate.
// Adding a rate is one row here (and its item in the window's baud menu).
#pragma once
#include <cstdint>

struct TBaudRow {
  int Rate;                // bit/s
  const char* Text;        // the rate in decimal
  unsigned ReadTimeoutMs;  // reply time-out of a read at this rate
};

inline constexpr TBaudRow BaudTable[] = {
    {1200, "1200", 3000},   {2400, "2400", 1500},   {4800, "4800", 700},    {9600, "9600", 350},
    {14400, "14400", 350},  {19200, "19200", 350},  {38400, "38400", 350},  {57600, "57600", 350},
};
inline constexpr int BaudCount = static_cast<int>(sizeof BaudTable / sizeof BaudTable[0]);
inline constexpr int BaudDefaultIndex = 3;  // 9600

// The code the module's baud register holds for row `index`, and back
// (-1: no row has that code).
constexpr uint16_t BaudCode(int index) { return static_cast<uint16_t>(index + 1); }
constexpr int BaudIndexOfCode(int code) { return code >= 1 && code <= BaudCount ? code - 1 : -1; }
